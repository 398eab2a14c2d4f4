// AVX2 bodies of the YCbCr/RGB line transforms, eight pixel pairs per step. Each repeats, lane for
// lane, the single-precision operations of the form it stands in for (same constants, same order,
// no fused multiply-add), so it writes that form's bytes; only the loads and stores are wider.

#include "pixel/MxColourMatrix.h"
#include "pixel/MxTransformSimdKernels.h"
#include "pixel/MxTransformSimdVector.h"

namespace Hlm1_0::TfAvx2 {

namespace {

inline __m256i Load32(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline void Store32(uint8_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

inline __m256i Bytes16(int8_t a0, int8_t a1, int8_t a2, int8_t a3, int8_t a4, int8_t a5, int8_t a6, int8_t a7, int8_t a8,
                       int8_t a9, int8_t a10, int8_t a11, int8_t a12, int8_t a13, int8_t a14, int8_t a15)
{
    return _mm256_broadcastsi128_si256(_mm_setr_epi8(a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15));
}

// The six channels of eight pairs (int32, pair order: pairs 0-3 in the low lane, 4-7 in the high),
// saturated to bytes and written as sixteen pixels B G R [x].
template <int Bpp>
inline void StorePixels(uint8_t* d, __m256i be, __m256i ge, __m256i re, __m256i bo, __m256i go, __m256i ro)
{
    // Per lane P: B G R of the pairs' first pixels, B of the second; Q: G R of the second.
    const __m256i p = _mm256_packus_epi16(_mm256_packs_epi32(be, ge), _mm256_packs_epi32(re, bo));
    const __m256i q = _mm256_packus_epi16(_mm256_packs_epi32(go, ro), _mm256_setzero_si256());
    if constexpr (Bpp == 3) {
        const __m256i out0 = _mm256_or_si256(_mm256_shuffle_epi8(p, Bytes16(0, 4, 8, 12, -1, -1, 1, 5, 9, 13, -1, -1, 2, 6, 10, 14)),
                                             _mm256_shuffle_epi8(q, Bytes16(-1, -1, -1, -1, 0, 4, -1, -1, -1, -1, 1, 5, -1, -1, -1, -1)));
        const __m256i out1 = _mm256_or_si256(_mm256_shuffle_epi8(p, Bytes16(-1, -1, 3, 7, 11, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1)),
                                             _mm256_shuffle_epi8(q, Bytes16(2, 6, -1, -1, -1, -1, 3, 7, -1, -1, -1, -1, -1, -1, -1, -1)));
        Store(d, _mm256_castsi256_si128(out0));
        Store8(d + 16, _mm256_castsi256_si128(out1));
        Store(d + 24, _mm256_extracti128_si256(out0, 1));
        Store8(d + 40, _mm256_extracti128_si256(out1, 1));
    } else {
        const __m256i alpha = _mm256_set1_epi32(int(0xFF000000));
        const __m256i out0 = _mm256_or_si256(
            _mm256_or_si256(_mm256_shuffle_epi8(p, Bytes16(0, 4, 8, -1, 12, -1, -1, -1, 1, 5, 9, -1, 13, -1, -1, -1)),
                            _mm256_shuffle_epi8(q, Bytes16(-1, -1, -1, -1, -1, 0, 4, -1, -1, -1, -1, -1, -1, 1, 5, -1))),
            alpha);
        const __m256i out1 = _mm256_or_si256(
            _mm256_or_si256(_mm256_shuffle_epi8(p, Bytes16(2, 6, 10, -1, 14, -1, -1, -1, 3, 7, 11, -1, 15, -1, -1, -1)),
                            _mm256_shuffle_epi8(q, Bytes16(-1, -1, -1, -1, -1, 2, 6, -1, -1, -1, -1, -1, -1, 3, 7, -1))),
            alpha);
        Store(d, _mm256_castsi256_si128(out0));
        Store(d + 16, _mm256_castsi256_si128(out1));
        Store(d + 32, _mm256_extracti128_si256(out0, 1));
        Store(d + 48, _mm256_extracti128_si256(out1, 1));
    }
}

// The folded Uyvy8 form: chroma less 128, luma less 16 times 1/219, channels rounded to nearest.
template <int Bpp>
int Uyvy8ToRgbFolded(uint8_t* d, const uint8_t* s, int pairs, const MxYccToRgbCoeffs& f)
{
    const __m256 k255 = _mm256_set1_ps(255.0f), yScale = _mm256_set1_ps(0.00456621f);
    const __m256 c128 = _mm256_set1_ps(128.0f), y16 = _mm256_set1_ps(16.0f);
    const __m256 bCb = _mm256_set1_ps(f.bCb), gCb = _mm256_set1_ps(f.gCb), gCr = _mm256_set1_ps(f.gCr),
                 rCr = _mm256_set1_ps(f.rCr);
    const __m256i low = _mm256_set1_epi32(0xFF);
    int k = 0;
    for (; k + 8 <= pairs; k += 8) {
        const __m256i g = Load32(s + 4 * k); // eight Cb Y0 Cr Y1 groups
        const auto sample = [&](int i) { return _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(g, 8 * i), low)); };
        const __m256 cb = _mm256_sub_ps(sample(0), c128), cr = _mm256_sub_ps(sample(2), c128);
        const __m256 ya = _mm256_mul_ps(_mm256_sub_ps(sample(1), y16), yScale);
        const __m256 yb = _mm256_mul_ps(_mm256_sub_ps(sample(3), y16), yScale);
        const __m256 bC = _mm256_mul_ps(bCb, cb), gC = _mm256_add_ps(_mm256_mul_ps(gCb, cb), _mm256_mul_ps(gCr, cr)),
                     rC = _mm256_mul_ps(rCr, cr);
        const auto channel = [k255](__m256 y, __m256 c) { return _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_add_ps(y, c), k255)); };
        StorePixels<Bpp>(d + 2 * Bpp * k, channel(ya, bC), channel(ya, gC), channel(ya, rC), channel(yb, bC), channel(yb, gC),
                         channel(yb, rC));
    }
    return k;
}

} // namespace

int Uyvy8ToBgr8Folded(uint8_t* d, const uint8_t* s, int pairs, const MxYccToRgbCoeffs& f)
{
    return Uyvy8ToRgbFolded<3>(d, s, pairs, f);
}

int Uyvy8ToBgrx8Folded(uint8_t* d, const uint8_t* s, int pairs, const MxYccToRgbCoeffs& f)
{
    return Uyvy8ToRgbFolded<4>(d, s, pairs, f);
}

int Uyvy10ToBgr8(uint8_t* d, const uint8_t* s, int pairs, const MxYccToRgbCoeffs& m)
{
    // Samples scaled by division, as the slot's tables are filled (correctly rounded either way);
    // each channel summed and scaled in the slot's order and rounded as its 0.5-in-double rule does:
    // the integer part plus one where the (exact) fraction reaches one half.
    constexpr int kSplit[8] = {0, 4, 2, 6, 1, 5, 3, 7}; // Cb Cb Cr Cr Y0 Y0 Y1 Y1 of two pairs
    const Unpack10<V256> first(0, kSplit), second(6, kSplit);
    const __m256 k255 = _mm256_set1_ps(255.0f), half = _mm256_set1_ps(0.5f);
    const __m256 cRange = _mm256_set1_ps(896.0f), yRange = _mm256_set1_ps(876.0f);
    const __m256i c0 = _mm256_set1_epi32(512), y0 = _mm256_set1_epi32(64);
    const __m256 bCb = _mm256_set1_ps(m.bCb), gCb = _mm256_set1_ps(m.gCb), gCr = _mm256_set1_ps(m.gCr),
                 rCr = _mm256_set1_ps(m.rCr);
    const __m256i zero = _mm256_setzero_si256();
    const auto bytes = [&](__m256 v) {
        const __m256i i = _mm256_cvttps_epi32(v);
        const __m256 fraction = _mm256_sub_ps(v, _mm256_cvtepi32_ps(i));
        return _mm256_sub_epi32(i, _mm256_castps_si256(_mm256_cmp_ps(fraction, half, _CMP_GE_OQ)));
    };
    int k = 0;
    for (; k + 8 <= pairs; k += 8) {
        // Pairs 0-1 and 4-5, then 2-3 and 6-7: forty bytes, read exactly.
        const __m256i a = first(V256::Load(s + 5 * k, 20)), b = second(V256::Load(s + 5 * k + 4, 20));
        const __m256i chroma = _mm256_unpacklo_epi32(a, b), luma = _mm256_unpackhi_epi32(a, b);
        const auto scaled = [](__m256i v, __m256i offset, __m256 range) {
            return _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_sub_epi32(v, offset)), range);
        };
        const __m256 cb = scaled(_mm256_unpacklo_epi16(chroma, zero), c0, cRange);
        const __m256 cr = scaled(_mm256_unpackhi_epi16(chroma, zero), c0, cRange);
        const __m256 ya = scaled(_mm256_unpacklo_epi16(luma, zero), y0, yRange);
        const __m256 yb = scaled(_mm256_unpackhi_epi16(luma, zero), y0, yRange);
        const __m256 bC = _mm256_mul_ps(bCb, cb), gB = _mm256_mul_ps(gCb, cb), gR = _mm256_mul_ps(gCr, cr),
                     rC = _mm256_mul_ps(rCr, cr);
        const auto two = [&](__m256 y, __m256 c) { return bytes(_mm256_mul_ps(_mm256_add_ps(y, c), k255)); };
        const auto three = [&](__m256 y) { return bytes(_mm256_mul_ps(_mm256_add_ps(_mm256_add_ps(y, gB), gR), k255)); };
        StorePixels<3>(d + 6 * k, two(ya, bC), three(ya), two(ya, rC), two(yb, bC), three(yb), two(yb, rC));
    }
    return k;
}

int Bgr8ToUyvy8Folded(uint8_t* d, const uint8_t* s, int pairs, const MxRgbToYccCoeffs& m)
{
    const __m256 inv255 = _mm256_set1_ps(0.003921569f);
    const __m256 y219 = _mm256_set1_ps(219.0f), c224 = _mm256_set1_ps(224.0f);
    const __m256 yOff = _mm256_set1_ps(16.5f), cOff = _mm256_set1_ps(128.5f);
    const auto row = [](const float* c, __m256 r, __m256 g, __m256 b) {
        return _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(c[0]), r), _mm256_mul_ps(_mm256_set1_ps(c[1]), g)),
                             _mm256_mul_ps(_mm256_set1_ps(c[2]), b));
    };
    const __m256i order = Bytes16(0, 8, 4, 12, 1, 9, 5, 13, 2, 10, 6, 14, 3, 11, 7, 15);
    int k = 0;
    for (; k + 8 <= pairs; k += 8) {
        // 48 bytes as two lane pairs: v holds pairs 0-1 and 4-5 from byte 0 of each lane, w pairs
        // 2-3 and 6-7 from byte 4.
        const uint8_t* p = s + 6 * k;
        const __m128i x0 = Load(p), x1 = Load(p + 16), x2 = Load(p + 32);
        const __m256i v = _mm256_setr_m128i(x0, _mm_alignr_epi8(x2, x1, 8));
        const __m256i w = _mm256_setr_m128i(_mm_alignr_epi8(x1, x0, 8), x2);
        const auto channel = [&](int8_t c) {
            const __m256i i = _mm256_or_si256(
                _mm256_shuffle_epi8(v, Bytes16(c, -1, -1, -1, int8_t(6 + c), -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1)),
                _mm256_shuffle_epi8(w, Bytes16(-1, -1, -1, -1, -1, -1, -1, -1, int8_t(4 + c), -1, -1, -1, int8_t(10 + c), -1, -1, -1)));
            return _mm256_mul_ps(_mm256_cvtepi32_ps(i), inv255);
        };
        const __m256 b0 = channel(0), g0 = channel(1), r0 = channel(2), b1 = channel(3), g1 = channel(4), r1 = channel(5);
        const __m256i ya = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(row(m.y, r0, g0, b0), y219), yOff));
        const __m256i yb = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(row(m.y, r1, g1, b1), y219), yOff));
        const __m256i cb = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(row(m.cb, r0, g0, b0), c224), cOff));
        const __m256i cr = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(row(m.cr, r0, g0, b0), c224), cOff));
        const __m256i packed = _mm256_packus_epi16(_mm256_packs_epi32(cb, cr), _mm256_packs_epi32(ya, yb));
        Store32(d + 4 * k, _mm256_shuffle_epi8(packed, order));
    }
    return k;
}

} // namespace Hlm1_0::TfAvx2
