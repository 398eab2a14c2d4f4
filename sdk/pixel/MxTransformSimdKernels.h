#pragma once
// Inner loops of the vector variants of the line transform, one namespace per instruction set.
// Each is compiled only into its own _ssse3/_sse41/_avx2 file and called only by a variant that
// the processor can run. They take plain line pointers (no shared inline code is compiled for a
// wider instruction set), accept any alignment, convert a prefix of the run in whole steps and
// return how much they did; the caller's scalar walk does the rest.

#include <cstdint>

#include "pixel/MxColourMatrix.h"

namespace Hlm1_0::TfSsse3 {
int Scale2Uyvy8(uint8_t* dst, const uint8_t* l0, const uint8_t* l1, int pairs);
int Combine2siUyvy8ToYuv422P8(uint8_t* y, uint8_t* cb, uint8_t* cr, const uint8_t* a, const uint8_t* b, int m);
int Uyvy8Luma(uint8_t* y, const uint8_t* s, int pixels);
int Uyvy8ChromaMean(uint8_t* c, const uint8_t* a, const uint8_t* b, int samples);
int Uyvy10ToYuyv16(uint8_t* d, const uint8_t* s, int pairs);
int Uyvy10ToUyvy16(uint8_t* d, const uint8_t* s, int pairs);
int SwapBytes16(uint8_t* d, const uint8_t* s, int pixels);
int SwapWords32(uint8_t* d, const uint8_t* s, int pixels);
int Uyvy8ToLumaChroma(uint8_t* y, uint8_t* c, const uint8_t* s, int pixels);
int Uyvy16ToLumaChroma(uint8_t* y, uint8_t* c, const uint8_t* s, int pixels);
int Uyvy8ToPlanes(uint8_t* y, uint8_t* cb, uint8_t* cr, const uint8_t* s, int pairs);
int Uyvy16ToPlanes(uint8_t* y, uint8_t* cb, uint8_t* cr, const uint8_t* s, int pairs);
int Uyvy16Luma(uint8_t* y, const uint8_t* s, int pixels);
int Scale2Uyvy10(uint8_t* dst, const uint8_t* l0, const uint8_t* l1, int pairs);
int Scale2Uyvy16(uint8_t* dst, const uint8_t* l0, const uint8_t* l1, int pairs);
int Uyvy10ToUyvy8(uint8_t* d, const uint8_t* s, int groups);
int Combine2siUyvy10(uint8_t* dst, const uint8_t* a, const uint8_t* b, int m);
int Combine2siUyvy10ToUyvy16(uint8_t* dst, const uint8_t* a, const uint8_t* b, int m);
int Combine2siUyvy16ToYuv422P16(uint8_t* y, uint8_t* cb, uint8_t* cr, const uint8_t* a, const uint8_t* b, int m);
int Uyvy10ToPlanes16(uint8_t* y, uint8_t* cb, uint8_t* cr, const uint8_t* s, int pairs);
int Split2siUyvy10(uint8_t* a, uint8_t* b, const uint8_t* src, int m);
} // namespace Hlm1_0::TfSsse3

namespace Hlm1_0::TfSse41 {
int CombineRaw10(uint8_t* dst, const uint8_t* const* pieces, int words);
int SplitRaw10(uint8_t* const* pieces, const uint8_t* src, int words);
int CombineRaw16(uint8_t* dst, const uint8_t* const* pieces, int words);
int SplitRaw16(uint8_t* const* pieces, const uint8_t* src, int words);
} // namespace Hlm1_0::TfSse41

namespace Hlm1_0::TfAvx2 {
int CombineRaw10(uint8_t* dst, const uint8_t* const* pieces, int words);
int SplitRaw10(uint8_t* const* pieces, const uint8_t* src, int words);
int Combine2siUyvy8(uint8_t* dst, const uint8_t* a, const uint8_t* b, int m);
int SplitRaw16(uint8_t* const* pieces, const uint8_t* src, int words);
// Colour conversions: `f` the folded matrix of the matrix-specialised forms, `m` the slot's own.
int Uyvy8ToBgr8Folded(uint8_t* d, const uint8_t* s, int pairs, const MxYccToRgbCoeffs& f);
int Uyvy8ToBgrx8Folded(uint8_t* d, const uint8_t* s, int pairs, const MxYccToRgbCoeffs& f);
int Uyvy10ToBgr8(uint8_t* d, const uint8_t* s, int pairs, const MxYccToRgbCoeffs& m);
int Bgr8ToUyvy8Folded(uint8_t* d, const uint8_t* s, int pairs, const MxRgbToYccCoeffs& m);
} // namespace Hlm1_0::TfAvx2
