// Slots 40-45: luma by the truncated mean of each 2 x 2 or 4 x 4 block, chroma taken unchanged from
// the first pair of the block's last line. Blocks at the right and bottom edges of a picture whose
// size does not divide clamp to the last source pixel and line, so nothing outside the source is
// read whatever the geometry.

#include "pixel/MxTransformScale.h"

#include <algorithm>

#include "pixel/MxTransform.h"
#include "pixel/MxTransformLines.h"
#include "pixel/MxTransformWalk.h"

namespace Hlm1_0 {

namespace {

using namespace TfLines;

// Any width other than 8 or 10 yields Uyvy16, so the template is meant to be used with 8, 10 and
// 16 only.
template <int Bits>
constexpr F PackedFormat()
{
    return Bits == 8 ? F::Uyvy8 : Bits == 10 ? F::Uyvy10 : F::Uyvy16;
}

// Writes pixel pair j in the order Cb, Y0, Cr, Y1. A pair takes 4, 5 or 8 bytes for 8, 10 or 16
// bits, which is why j is scaled differently in each branch.
template <int Bits>
inline void PutPair(uint8_t* d, int j, unsigned cb, unsigned y0, unsigned cr, unsigned y1)
{
    if constexpr (Bits == 8) {
        uint8_t* p = d + 4 * static_cast<size_t>(j);
        p[0] = static_cast<uint8_t>(cb), p[1] = static_cast<uint8_t>(y0), p[2] = static_cast<uint8_t>(cr),
        p[3] = static_cast<uint8_t>(y1);
    } else if constexpr (Bits == 10) {
        Packed10::StoreGroup(d + 5 * static_cast<size_t>(j), Packed10::MakeGroup(cb, y0, cr, y1));
    } else {
        S64(d + 8 * static_cast<size_t>(j), uint64_t(cb) | uint64_t(y0) << 16 | uint64_t(cr) << 32 | uint64_t(y1) << 48);
    }
}

// The destination sets how many pairs and lines are produced; the source only limits where samples
// are read. An optional body handles the leading pairs of each line, and the loop after it
// finishes the rest, so both must compute the same values.
template <int Bits, int Factor>
void Scale(const MxTfPlane& src, const MxTfPlane& dst, TfWalk::ScaleBody body)
{
    using S = Packed<Bits>;
    const int W = Pixels422(src), H = NonNeg(src.lines);
    const int pairs = Pixels422(dst) / 2, n = NonNeg(dst.lines);
    if (W < 2 || H == 0 || src.data == nullptr || dst.data == nullptr)
        return; // no whole source pair: nothing to take the chroma from
    const Lines s = LinesOf(src, PackedFormat<Bits>()), d = LinesOf(dst, PackedFormat<Bits>());
    // Luma clamps to a pixel but chroma to a whole pair. For a source 7 pixels wide, lastPixel is
    // 6 and lastPair is 2, so the lone last pixel adds luma without being asked for a Cr. For a
    // width of 10 and Factor 2, inner is at most 10 / 4 = 2; pair 2 would need pixels 8 to 11 and
    // takes the clamped path.
    const int lastPixel = W - 1, lastPair = W / 2 - 1;
    // Pairs whose block lies inside the source line.
    const int inner = std::min(pairs, W / (2 * Factor));
    for (int i = 0; i < n; ++i) {
        const uint8_t* rows[Factor];
        for (int r = 0; r < Factor; ++r)
            rows[r] = s[std::min(Factor * i + r, H - 1)];
        uint8_t* dl = d[i];
        // The body sees only the first and last row of the block, which is the whole block for
        // Factor 2. It returns the number of pairs it wrote, where the loop below resumes.
        int j = body != nullptr && inner > 0 ? body(dl, rows[0], rows[Factor - 1], inner) : 0;
        for (; j < pairs; ++j) {
            // Even 16 samples of 65535 add up to 1048560, which fits. The division truncates: 1,
            // 2, 2, 2 sum to 7 and give 1.
            unsigned sum[2] = {0, 0};
            for (int half = 0; half < 2; ++half)
                for (int r = 0; r < Factor; ++r)
                    for (int c = 0; c < Factor; ++c) {
                        // For Factor 2, pair 1 and its second half, x is 6 and 7. Luma sits at the
                        // odd sample positions, hence 2 * x + 1.
                        const int x = std::min(2 * Factor * j + Factor * half + c, lastPixel);
                        sum[half] += S::Get(rows[r], 2 * static_cast<size_t>(x) + 1);
                    }
            // Sample index of the chroma pair: with Factor 2, destination pair 1 starts at source
            // pair 2, so Cb is sample 8 and Cr sample 10.
            const size_t q = 4 * static_cast<size_t>(std::min(Factor * j, lastPair));
            const uint8_t* last = rows[Factor - 1];
            PutPair<Bits>(dl, j, S::Get(last, q), sum[0] / (Factor * Factor), S::Get(last, q + 2),
                          sum[1] / (Factor * Factor));
        }
    }
}

} // namespace

// These entries accept a body and exist for halving only, as a body is not given the middle rows
// that quartering would need.
void TfWalk::Scale2Uyvy8(P src, P dst, ScaleBody body) { Scale<8, 2>(src, dst, body); }
void TfWalk::Scale2Uyvy10(P src, P dst, ScaleBody body) { Scale<10, 2>(src, dst, body); }
void TfWalk::Scale2Uyvy16(P src, P dst, ScaleBody body) { Scale<16, 2>(src, dst, body); }

void MxTransform::Scale2Uyvy8(P src, P dst) { Scale<8, 2>(src, dst, nullptr); }   // 40
void MxTransform::Scale4Uyvy8(P src, P dst) { Scale<8, 4>(src, dst, nullptr); }   // 41
void MxTransform::Scale2Uyvy10(P src, P dst) { Scale<10, 2>(src, dst, nullptr); } // 42
void MxTransform::Scale4Uyvy10(P src, P dst) { Scale<10, 4>(src, dst, nullptr); } // 43
void MxTransform::Scale2Uyvy16(P src, P dst) { Scale<16, 2>(src, dst, nullptr); } // 44
void MxTransform::Scale4Uyvy16(P src, P dst) { Scale<16, 4>(src, dst, nullptr); } // 45

KVAPI_RESULT MxTransformScale(MxTransform& t, const MxTfPlane& src, int srcFormat, int srcScale, const MxTfPlane& dst,
                              int dstScale)
{
    const auto validScale = [](int code) { return code >= kMxScaleFull && code <= kMxScaleQuarter; };
    if (!validScale(srcScale) || !validScale(dstScale) || dstScale <= srcScale)
        return KVAPI_E_NOT_SUPPORTED;
    // Only full to quarter reduces by 4. Full to half and half to quarter are each one step and
    // use the halving slots.
    const bool quarter = srcScale == kMxScaleFull && dstScale == kMxScaleQuarter;
    using Slot = void (MxTransform::*)(MxTransform::P, MxTransform::P);
    // The default case returns, so the pointer is set whenever the call below is reached.
    Slot slot = nullptr;
    switch (static_cast<F>(srcFormat)) {
    case F::Uyvy8: slot = quarter ? &MxTransform::Scale4Uyvy8 : &MxTransform::Scale2Uyvy8; break;
    case F::Uyvy10: slot = quarter ? &MxTransform::Scale4Uyvy10 : &MxTransform::Scale2Uyvy10; break;
    case F::Uyvy16: slot = quarter ? &MxTransform::Scale4Uyvy16 : &MxTransform::Scale2Uyvy16; break;
    default: return KVAPI_E_NOT_SUPPORTED;
    }
    // Comes after the format and scale checks but before the data check: an empty destination
    // succeeds without data, yet an unsupported request is still refused.
    if (dst.lines <= 0)
        return KVAPI_OK;
    if (src.data == nullptr || dst.data == nullptr)
        return KVAPI_E_INVALID_ARG;
    (t.*slot)(src, dst);
    return KVAPI_OK;
}

KVAPI_RESULT MxTransformScale(const MxTfPlane& src, int srcFormat, int srcScale, const MxTfPlane& dst, int dstScale)
{
    return MxTransformScale(MxTransform::Impl(), src, srcFormat, srcScale, dst, dstScale);
}

} // namespace Hlm1_0
