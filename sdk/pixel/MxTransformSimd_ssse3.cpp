// SSSE3 inner loops of the line transform. Unaligned loads and stores throughout: line starts move
// with cropping and with back-to-back lines, so no alignment is assumed.

#include <tmmintrin.h>

#include "pixel/MxTransformSimdKernels.h"

namespace Hlm1_0::TfSsse3 {

namespace {

inline __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline void Store8(uint8_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }

// Luma bytes (odd positions) of 32 Uyvy8 bytes, in order.
inline __m128i Luma16(__m128i lo, __m128i hi)
{
    const __m128i odd = _mm_setr_epi8(1, 3, 5, 7, 9, 11, 13, 15, -1, -1, -1, -1, -1, -1, -1, -1);
    return _mm_unpacklo_epi64(_mm_shuffle_epi8(lo, odd), _mm_shuffle_epi8(hi, odd));
}

// The truncating mean (a + b) >> 1 of unsigned bytes: the rounding average less the odd bit.
inline __m128i MeanDown(__m128i a, __m128i b)
{
    return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
}

} // namespace

int Scale2Uyvy8(uint8_t* dst, const uint8_t* l0, const uint8_t* l1, int pairs)
{
    // Four destination pairs from 32 bytes of each line.
    const __m128i ones = _mm_set1_epi8(1);
    const __m128i chroma = _mm_setr_epi8(0, 2, 8, 10, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    int j = 0;
    for (; j + 4 <= pairs; j += 4) {
        const uint8_t *a = l0 + 8 * j, *b = l1 + 8 * j;
        const __m128i a0 = Load(a), a1 = Load(a + 16), b0 = Load(b), b1 = Load(b + 16);
        const __m128i sums = _mm_add_epi16(_mm_maddubs_epi16(Luma16(a0, a1), ones), _mm_maddubs_epi16(Luma16(b0, b1), ones));
        const __m128i y = _mm_packus_epi16(_mm_srli_epi16(sums, 2), _mm_setzero_si128()); // Y0 Y1 of each pair
        // Cb Cr of source pairs 0 and 2 of each 16-byte half of line 1.
        const __m128i c = _mm_unpacklo_epi32(_mm_shuffle_epi8(b0, chroma), _mm_shuffle_epi8(b1, chroma));
        // c: Cb0 Cr0 Cb1 Cr1 | Cb2 Cr2 Cb3 Cr3 in bytes 0-7; interleave with the lumas.
        const __m128i ycr = _mm_unpacklo_epi8(c, y);  // Cb0 Y00 Cr0 Y01 Cb1 Y10 Cr1 Y11 ...
        Store(dst + 4 * j, ycr);
    }
    return j;
}

int Combine2siUyvy8ToYuv422P8(uint8_t* y, uint8_t* cb, uint8_t* cr, const uint8_t* a, const uint8_t* b, int m)
{
    // Eight pairs of each piece (32 bytes each) give 32 lumas, 16 Cb and 16 Cr.
    const __m128i lumaOf = _mm_setr_epi8(1, 3, 5, 7, 9, 11, 13, 15, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i cbOf = _mm_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i crOf = _mm_setr_epi8(2, 6, 10, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    int q = 0;
    for (; q + 8 <= m; q += 8) {
        const __m128i a0 = Load(a + 4 * q), a1 = Load(a + 4 * q + 16), b0 = Load(b + 4 * q), b1 = Load(b + 4 * q + 16);
        // Picture pairs alternate a, b: interleave the 32-bit pairs.
        const __m128i p0 = _mm_unpacklo_epi32(a0, b0), p1 = _mm_unpackhi_epi32(a0, b0);
        const __m128i p2 = _mm_unpacklo_epi32(a1, b1), p3 = _mm_unpackhi_epi32(a1, b1);
        Store(y + 4 * q, _mm_unpacklo_epi64(_mm_shuffle_epi8(p0, lumaOf), _mm_shuffle_epi8(p1, lumaOf)));
        Store(y + 4 * q + 16, _mm_unpacklo_epi64(_mm_shuffle_epi8(p2, lumaOf), _mm_shuffle_epi8(p3, lumaOf)));
        const auto four = [](__m128i v0, __m128i v1, __m128i v2, __m128i v3, __m128i sel) {
            return _mm_unpacklo_epi64(_mm_unpacklo_epi32(_mm_shuffle_epi8(v0, sel), _mm_shuffle_epi8(v1, sel)),
                                      _mm_unpacklo_epi32(_mm_shuffle_epi8(v2, sel), _mm_shuffle_epi8(v3, sel)));
        };
        Store(cb + 2 * q, four(p0, p1, p2, p3, cbOf));
        Store(cr + 2 * q, four(p0, p1, p2, p3, crOf));
    }
    return q;
}

int Uyvy8Luma(uint8_t* y, const uint8_t* s, int pixels)
{
    int x = 0;
    for (; x + 16 <= pixels; x += 16)
        Store(y + x, Luma16(Load(s + 2 * x), Load(s + 2 * x + 16)));
    return x;
}

int Uyvy8ChromaMean(uint8_t* c, const uint8_t* a, const uint8_t* b, int samples)
{
    const __m128i even = _mm_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, -1, -1, -1, -1, -1, -1, -1, -1);
    int x = 0;
    for (; x + 16 <= samples; x += 16) {
        const __m128i ca = _mm_unpacklo_epi64(_mm_shuffle_epi8(Load(a + 2 * x), even), _mm_shuffle_epi8(Load(a + 2 * x + 16), even));
        const __m128i cb = _mm_unpacklo_epi64(_mm_shuffle_epi8(Load(b + 2 * x), even), _mm_shuffle_epi8(Load(b + 2 * x + 16), even));
        Store(c + x, MeanDown(ca, cb));
    }
    (void)Store8;
    return x;
}

} // namespace Hlm1_0::TfSsse3
