#pragma once
// The slicers of the data standard-definition pictures carry in a luma line: CEA-608 captions on
// line 21 of 525-line pictures and wide-screen signalling on the first active line of 625-line
// pictures. Both read the first 720 luma samples of one 8-bit line and recognise the clock run-in
// and start code by run lengths, so that any level offset or ringing short of a threshold crossing
// does not matter.

#include <cstdint>

#include <kvapi/KvMxFrame.h>
#include <kvapi/KvapiResult.h>

namespace Hlm1_0 {

// Samples a slicer reads of a line.
inline constexpr int kMxLineDataSamples = 720;

// Two caption bytes and the valid flag; a line without the run-in leaves the record as it was.
// `luma` holds `count` samples (fewer than 720 are read as far as they go).
KVAPI_RESULT DecodeLine21(MxLine21Data& record, const uint8_t* luma, int count);
// The WSS bits (4, 8, 11 or 14 of them); the record is cleared first, so a line without WSS
// leaves it empty.
KVAPI_RESULT DecodeWss(MxWssData& record, const uint8_t* luma, int count);

} // namespace Hlm1_0
