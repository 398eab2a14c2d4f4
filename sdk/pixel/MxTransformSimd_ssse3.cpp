// SSSE3 inner loops of the line transform. Unaligned loads and stores throughout: line starts move
// with cropping and with back-to-back lines, so no alignment is assumed.

#include "pixel/MxTransformSimdKernels.h"
#include "pixel/MxTransformSimdVector.h"

namespace Hlm1_0::TfSsse3 {

namespace {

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


// Sixteen samples (four pairs, twenty bytes) of a packed 10-bit line as two vectors of words, read
// with two loads that end exactly at the twentieth byte.
struct Unpack10x16 {
    Unpack10<V128> first, second;
    explicit Unpack10x16(const int (&order)[8]) : first(0, order), second(6, order) {}
    void operator()(const uint8_t* s, __m128i& lo, __m128i& hi) const
    {
        lo = first(Load(s));
        hi = second(Load(s + 4));
    }
};

// Four 16-bit Uyvy pairs per vector, eight pairs in all, to their luma, Cb and Cr words.
inline void Uyvy16ToPlanes(uint8_t* y, uint8_t* cb, uint8_t* cr, __m128i p0, __m128i p1, __m128i p2, __m128i p3)
{
    // Each vector: Cb Cb Cr Cr Y Y Y Y (words).
    const __m128i sort = _mm_setr_epi8(0, 1, 8, 9, 4, 5, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15);
    p0 = _mm_shuffle_epi8(p0, sort), p1 = _mm_shuffle_epi8(p1, sort);
    p2 = _mm_shuffle_epi8(p2, sort), p3 = _mm_shuffle_epi8(p3, sort);
    Store(y, _mm_unpackhi_epi64(p0, p1));
    Store(y + 16, _mm_unpackhi_epi64(p2, p3));
    const __m128i c01 = _mm_unpacklo_epi32(p0, p1), c23 = _mm_unpacklo_epi32(p2, p3);
    Store(cb, _mm_unpacklo_epi64(c01, c23));
    Store(cr, _mm_unpackhi_epi64(c01, c23));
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
    return x;
}

namespace {

// Packed 10-bit pairs to 16-bit words, each pair's samples in the order `order`.
int Unpack10To16(uint8_t* d, const uint8_t* s, int pairs, const int (&order)[8])
{
    const Unpack10x16 unpack(order);
    int k = 0;
    for (; k + 4 <= pairs; k += 4) {
        __m128i lo, hi;
        unpack(s + 5 * k, lo, hi);
        Store(d + 8 * k, lo);
        Store(d + 8 * k + 16, hi);
    }
    return k;
}

} // namespace

int Uyvy10ToUyvy16(uint8_t* d, const uint8_t* s, int pairs) { return Unpack10To16(d, s, pairs, kInOrder); }
int Uyvy10ToYuyv16(uint8_t* d, const uint8_t* s, int pairs) { return Unpack10To16(d, s, pairs, kPairSwapped); }

int Uyvy10ToUyvy8(uint8_t* d, const uint8_t* s, int groups)
{
    const Unpack10x16 unpack(kInOrder);
    int k = 0;
    for (; k + 4 <= groups; k += 4) {
        __m128i lo, hi;
        unpack(s + 5 * k, lo, hi);
        Store(d + 4 * k, _mm_packus_epi16(_mm_srli_epi16(lo, 2), _mm_srli_epi16(hi, 2)));
    }
    return k;
}

namespace {

// The whole 32-byte blocks of `bytes` bytes, each 16 reordered by `order`; returns the bytes done.
int Reorder32(uint8_t* d, const uint8_t* s, int bytes, __m128i order)
{
    int x = 0;
    for (; x + 32 <= bytes; x += 32) {
        Store(d + x, _mm_shuffle_epi8(Load(s + x), order));
        Store(d + x + 16, _mm_shuffle_epi8(Load(s + x + 16), order));
    }
    return x;
}

} // namespace

int SwapBytes16(uint8_t* d, const uint8_t* s, int pixels)
{
    return Reorder32(d, s, 2 * pixels, _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14)) / 2;
}

int SwapWords32(uint8_t* d, const uint8_t* s, int pixels)
{
    return Reorder32(d, s, 4 * pixels, _mm_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13)) / 4;
}

int Uyvy8ToLumaChroma(uint8_t* y, uint8_t* c, const uint8_t* s, int pixels)
{
    const __m128i split = _mm_setr_epi8(1, 3, 5, 7, 9, 11, 13, 15, 0, 2, 4, 6, 8, 10, 12, 14);
    int x = 0;
    for (; x + 16 <= pixels; x += 16) {
        const __m128i a = _mm_shuffle_epi8(Load(s + 2 * x), split), b = _mm_shuffle_epi8(Load(s + 2 * x + 16), split);
        Store(y + x, _mm_unpacklo_epi64(a, b));
        Store(c + x, _mm_unpackhi_epi64(a, b));
    }
    return x;
}

int Uyvy16ToLumaChroma(uint8_t* y, uint8_t* c, const uint8_t* s, int pixels)
{
    const __m128i split = _mm_setr_epi8(2, 3, 6, 7, 10, 11, 14, 15, 0, 1, 4, 5, 8, 9, 12, 13);
    int x = 0;
    for (; x + 8 <= pixels; x += 8) {
        const __m128i a = _mm_shuffle_epi8(Load(s + 4 * x), split), b = _mm_shuffle_epi8(Load(s + 4 * x + 16), split);
        Store(y + 2 * x, _mm_unpacklo_epi64(a, b));
        Store(c + 2 * x, _mm_unpackhi_epi64(a, b));
    }
    return x;
}

int Uyvy8ToPlanes(uint8_t* y, uint8_t* cb, uint8_t* cr, const uint8_t* s, int pairs)
{
    // Each 16 bytes sorted to Y x8 | Cb x4 | Cr x4.
    const __m128i sort = _mm_setr_epi8(1, 3, 5, 7, 9, 11, 13, 15, 0, 4, 8, 12, 2, 6, 10, 14);
    int k = 0;
    for (; k + 8 <= pairs; k += 8) {
        const __m128i a = _mm_shuffle_epi8(Load(s + 4 * k), sort), b = _mm_shuffle_epi8(Load(s + 4 * k + 16), sort);
        Store(y + 2 * k, _mm_unpacklo_epi64(a, b));
        const __m128i c = _mm_unpackhi_epi32(a, b); // Cb(a) Cb(b) Cr(a) Cr(b)
        Store8(cb + k, c);
        Store8(cr + k, _mm_srli_si128(c, 8));
    }
    return k;
}

int Uyvy16ToPlanes(uint8_t* y, uint8_t* cb, uint8_t* cr, const uint8_t* s, int pairs)
{
    int k = 0;
    for (; k + 8 <= pairs; k += 8) {
        const uint8_t* p = s + 8 * k;
        Uyvy16ToPlanes(y + 4 * k, cb + 2 * k, cr + 2 * k, Load(p), Load(p + 16), Load(p + 32), Load(p + 48));
    }
    return k;
}

int Uyvy16Luma(uint8_t* y, const uint8_t* s, int pixels)
{
    const __m128i odd = _mm_setr_epi8(2, 3, 6, 7, 10, 11, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1);
    int x = 0;
    for (; x + 8 <= pixels; x += 8)
        Store(y + 2 * x, _mm_unpacklo_epi64(_mm_shuffle_epi8(Load(s + 4 * x), odd), _mm_shuffle_epi8(Load(s + 4 * x + 16), odd)));
    return x;
}

int Scale2Uyvy16(uint8_t* dst, const uint8_t* l0, const uint8_t* l1, int pairs)
{
    // Two destination pairs from 32 bytes (four source pairs) of each line, in 32-bit sums.
    const __m128i low = _mm_set1_epi32(0xFFFF);
    int j = 0;
    for (; j + 2 <= pairs; j += 2) {
        const uint8_t *a = l0 + 16 * j, *b = l1 + 16 * j;
        const __m128i b0 = Load(b), b1 = Load(b + 16);
        const __m128i s0 = _mm_add_epi32(_mm_srli_epi32(Load(a), 16), _mm_srli_epi32(b0, 16));
        const __m128i s1 = _mm_add_epi32(_mm_srli_epi32(Load(a + 16), 16), _mm_srli_epi32(b1, 16));
        const __m128i luma = _mm_srli_epi32(_mm_hadd_epi32(s0, s1), 2);
        // Cb Cr of the first source pair of each destination pair, from the block's last line.
        const __m128i chroma = _mm_unpacklo_epi64(_mm_and_si128(b0, low), _mm_and_si128(b1, low));
        Store(dst + 8 * j, _mm_or_si128(chroma, _mm_slli_epi32(luma, 16)));
    }
    return j;
}

int Scale2Uyvy10(uint8_t* dst, const uint8_t* l0, const uint8_t* l1, int pairs)
{
    // Four destination pairs from 40 bytes (eight source pairs) of each line; sums in 16 bits hold
    // two lines' samples, the four of a block in 32.
    const Unpack10x16 unpack(kInOrder);
    const Pack10<V128> pack;
    const __m128i low = _mm_set1_epi32(0xFFFF);
    int j = 0;
    for (; j + 4 <= pairs; j += 4) {
        for (int half = 0; half < 2; ++half) { // destination pairs j + 2 half, j + 2 half + 1
            __m128i a0, a1, b0, b1;
            unpack(l0 + 10 * j + 20 * half, a0, a1);
            unpack(l1 + 10 * j + 20 * half, b0, b1);
            const __m128i s0 = _mm_srli_epi32(_mm_add_epi16(a0, b0), 16), s1 = _mm_srli_epi32(_mm_add_epi16(a1, b1), 16);
            const __m128i luma = _mm_srli_epi32(_mm_hadd_epi32(s0, s1), 2);
            const __m128i chroma = _mm_unpacklo_epi64(_mm_and_si128(b0, low), _mm_and_si128(b1, low));
            Store10(dst + 5 * j + 10 * half, pack(_mm_or_si128(chroma, _mm_slli_epi32(luma, 16))));
        }
    }
    return j;
}

int Combine2siUyvy10(uint8_t* dst, const uint8_t* a, const uint8_t* b, int m)
{
    // Three pairs (fifteen bytes) of each piece make thirty bytes: bytes 0-15 and 14-29.
    const __m128i a0 = _mm_setr_epi8(0, 1, 2, 3, 4, -1, -1, -1, -1, -1, 5, 6, 7, 8, 9, -1);
    const __m128i b0 = _mm_setr_epi8(-1, -1, -1, -1, -1, 0, 1, 2, 3, 4, -1, -1, -1, -1, -1, 5);
    const __m128i a1 = _mm_setr_epi8(9, -1, -1, -1, -1, -1, 10, 11, 12, 13, 14, -1, -1, -1, -1, -1);
    const __m128i b1 = _mm_setr_epi8(-1, 5, 6, 7, 8, 9, -1, -1, -1, -1, -1, 10, 11, 12, 13, 14);
    int q = 0;
    for (; q + 4 <= m; q += 3) {
        const __m128i va = Load(a + 5 * q), vb = Load(b + 5 * q);
        uint8_t* d = dst + 10 * q;
        Store(d, _mm_or_si128(_mm_shuffle_epi8(va, a0), _mm_shuffle_epi8(vb, b0)));
        Store(d + 14, _mm_or_si128(_mm_shuffle_epi8(va, a1), _mm_shuffle_epi8(vb, b1)));
    }
    return q;
}

int Split2siUyvy10(uint8_t* a, uint8_t* b, const uint8_t* src, int m)
{
    // Thirty bytes (bytes 0-15 and 14-29) to three pairs of each piece, each written as bytes 0-7
    // and 7-14.
    const __m128i aLo0 = _mm_setr_epi8(0, 1, 2, 3, 4, 10, 11, 12, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i aHi0 = _mm_setr_epi8(12, 13, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i aHi1 = _mm_setr_epi8(-1, -1, -1, 6, 7, 8, 9, 10, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i bLo0 = _mm_setr_epi8(5, 6, 7, 8, 9, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i bLo1 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 3, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i bHi1 = _mm_setr_epi8(3, 4, 5, 11, 12, 13, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1);
    int q = 0;
    for (; q + 3 <= m; q += 3) {
        const uint8_t* s = src + 10 * q;
        const __m128i v0 = Load(s), v1 = Load(s + 14);
        Store8(a + 5 * q, _mm_shuffle_epi8(v0, aLo0));
        Store8(a + 5 * q + 7, _mm_or_si128(_mm_shuffle_epi8(v0, aHi0), _mm_shuffle_epi8(v1, aHi1)));
        Store8(b + 5 * q, _mm_or_si128(_mm_shuffle_epi8(v0, bLo0), _mm_shuffle_epi8(v1, bLo1)));
        Store8(b + 5 * q + 7, _mm_shuffle_epi8(v1, bHi1));
    }
    return q;
}

int Combine2siUyvy10ToUyvy16(uint8_t* dst, const uint8_t* a, const uint8_t* b, int m)
{
    const Unpack10x16 unpack(kInOrder);
    int q = 0;
    for (; q + 4 <= m; q += 4) {
        __m128i a0, a1, b0, b1;
        unpack(a + 5 * q, a0, a1);
        unpack(b + 5 * q, b0, b1);
        uint8_t* d = dst + 16 * q;
        Store(d, _mm_unpacklo_epi64(a0, b0));
        Store(d + 16, _mm_unpackhi_epi64(a0, b0));
        Store(d + 32, _mm_unpacklo_epi64(a1, b1));
        Store(d + 48, _mm_unpackhi_epi64(a1, b1));
    }
    return q;
}

int Combine2siUyvy16ToYuv422P16(uint8_t* y, uint8_t* cb, uint8_t* cr, const uint8_t* a, const uint8_t* b, int m)
{
    int q = 0;
    for (; q + 4 <= m; q += 4) {
        const __m128i a0 = Load(a + 8 * q), a1 = Load(a + 8 * q + 16), b0 = Load(b + 8 * q), b1 = Load(b + 8 * q + 16);
        Uyvy16ToPlanes(y + 8 * q, cb + 4 * q, cr + 4 * q, _mm_unpacklo_epi64(a0, b0), _mm_unpackhi_epi64(a0, b0),
                       _mm_unpacklo_epi64(a1, b1), _mm_unpackhi_epi64(a1, b1));
    }
    return q;
}

int Uyvy10ToPlanes16(uint8_t* y, uint8_t* cb, uint8_t* cr, const uint8_t* s, int pairs)
{
    const Unpack10x16 unpack(kInOrder);
    int k = 0;
    for (; k + 8 <= pairs; k += 8) {
        __m128i p0, p1, p2, p3;
        unpack(s + 5 * k, p0, p1);
        unpack(s + 5 * k + 20, p2, p3);
        Uyvy16ToPlanes(y + 4 * k, cb + 2 * k, cr + 2 * k, p0, p1, p2, p3);
    }
    return k;
}

} // namespace Hlm1_0::TfSsse3
