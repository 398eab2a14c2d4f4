#pragma once
// The compressor of SD-SDI frames (see KvSdiCode.h for the code).

#include <kvapi/KvapiResult.h>

#include "frame/SdSdiGeometry.h"

class KvSdiCompress {
public:
    // Codes a frame of `in` (uncompressed, already checked to be of exactly its frame size) into a stream
    // for `out`. Only the EAV and SAV words are left out: the decoder regenerates them. capacity is the
    // room in `out`; the stream stops there and the call answers KVAPI_E_OUTBUF_TOO_SMALL. On success
    // outSize holds the stream bytes, a whole number of 32-bit words.
    KVAPI_RESULT Compress(const void* in, const sdsdi::Format& inFormat, void* out, int capacity, int& outSize,
                          const sdsdi::Format& outFormat) const;
};
