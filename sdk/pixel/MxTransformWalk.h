#pragma once
// The picture walks of the slots that the vector variants override. A walk owns everything about
// geometry (strides, line counts, missing pieces, clamping, what both sides hold) and hands the
// inner run of each line to a body: the generic slot passes none, a vector variant passes its
// kernel. A body converts a prefix of the run it is given, in whole steps, and returns how much it
// did; the walk converts the rest with the scalar rule. So every variant writes the same bytes over
// the same geometry, and only the inner loops differ.

#include <cstdint>

#include "pixel/MxTfPlane.h"

namespace Hlm1_0::TfWalk {

using P = const MxTfPlane&;
using L = const MxTfPlaneList&;

// Halving: `pairs` destination pairs from source lines l0 and l1, with no clamping needed.
using ScaleBody = int (*)(uint8_t* dst, const uint8_t* l0, const uint8_t* l1, int pairs);
void Scale2Uyvy8(P src, P dst, ScaleBody body);
void Scale2Uyvy10(P src, P dst, ScaleBody body);
void Scale2Uyvy16(P src, P dst, ScaleBody body);

// Two-sample-interleave combine into a packed line: m pairs of each piece (2m picture pairs).
using Combine2siBody = int (*)(uint8_t* dst, const uint8_t* a, const uint8_t* b, int m);
void Combine2siUyvy8(L src, P dst, Combine2siBody body);
void Combine2siUyvy10(L src, P dst, Combine2siBody body);
void Combine2siUyvy10ToUyvy16(L src, P dst, Combine2siBody body);

// Two-sample-interleave combine into three planes: m pairs of each piece.
using Combine2siPlanarBody = int (*)(uint8_t* y, uint8_t* cb, uint8_t* cr, const uint8_t* a, const uint8_t* b,
                                     int m);
void Combine2siUyvy8ToYuv422P8(L src, L dst, Combine2siPlanarBody body);
void Combine2siUyvy16ToYuv422P16(L src, L dst, Combine2siPlanarBody body);

// Square-division combine into 4:2:0: the luma of `pixels` pixels of a piece line, and the mean
// chroma of `pixels` chroma samples of two piece lines.
using LumaBody = int (*)(uint8_t* y, const uint8_t* s, int pixels);
using ChromaMeanBody = int (*)(uint8_t* c, const uint8_t* a, const uint8_t* b, int samples);
void CombineSqdUyvy8ToYuv420P2_8(L src, L dst, LumaBody luma, ChromaMeanBody chroma);

// Square-division combine into three 16-bit planes: `pairs` Uyvy10 groups of a piece line.
using Unpack10PlanarBody = int (*)(uint8_t* y, uint8_t* cb, uint8_t* cr, const uint8_t* s, int pairs);
void CombineSqdUyvy10ToYuv422P16(L src, L dst, Unpack10PlanarBody body);

// Raw interleave of four link streams, the pieces given in stream order 3, 1, 2, 0: `words` words
// of each piece (4 x words combined words).
using RawCombineBody = int (*)(uint8_t* dst, const uint8_t* const* pieces, int words);
using RawSplitBody = int (*)(uint8_t* const* pieces, const uint8_t* src, int words);
void CombineRaw10(L src, P dst, RawCombineBody body);
void CombineRaw16(L src, P dst, RawCombineBody body);
void SplitRaw10(P src, L dst, RawSplitBody body);
void SplitRaw16(P src, L dst, RawSplitBody body);

// Two-sample-interleave split of a packed line: m pairs to each piece.
using Split2siBody = int (*)(uint8_t* a, uint8_t* b, const uint8_t* src, int m);
void Split2siUyvy10(P src, L dst, Split2siBody body);

} // namespace Hlm1_0::TfWalk
