// AVX2 inner loops of the line transform: the two-sample-interleave combine of 8-bit pieces and
// the raw interleaves of four link streams, 256 bits per step.

#include "pixel/MxTransformSimdKernels.h"
#include "pixel/MxTransformSimdVector.h"

namespace Hlm1_0::TfAvx2 {

namespace {

// Interleaves and separates link streams 32 bytes at a time through unaligned loads and stores.
// The loops written out here run only while a whole block fits and return the count done, so the
// tail beyond it is left unwritten. The 10-bit raw pair forwards to shared templates instantiated
// with V256. AVX2 unpacks stay within 128-bit lanes, so each loop ends in cross-lane permutes that
// restore memory order.
inline __m256i Load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline void Store(uint8_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

} // namespace

int CombineRaw10(uint8_t* dst, const uint8_t* const* pieces, int words) { return Hlm1_0::CombineRaw10<V256>(dst, pieces, words); }
int SplitRaw10(uint8_t* const* pieces, const uint8_t* src, int words) { return Hlm1_0::SplitRaw10<V256>(pieces, src, words); }

int Combine2siUyvy8(uint8_t* dst, const uint8_t* a, const uint8_t* b, int m)
{
    int q = 0;
    for (; q + 8 <= m; q += 8) {
        const __m256i va = Load(a + 4 * q), vb = Load(b + 4 * q);
        const __m256i lo = _mm256_unpacklo_epi32(va, vb), hi = _mm256_unpackhi_epi32(va, vb);
        // The low unpack holds pairs 0, 1 and 4, 5 of both pieces, the high one 2, 3 and 6, 7.
        // Selector 0x20 joins the low lanes into pairs 0 to 3, and 0x31 the high lanes into 4 to
        // 7.
        Store(dst + 8 * q, _mm256_permute2x128_si256(lo, hi, 0x20));
        Store(dst + 8 * q + 32, _mm256_permute2x128_si256(lo, hi, 0x31));
    }
    return q;
}

int SplitRaw16(uint8_t* const* pieces, const uint8_t* src, int words)
{
    const __m256i byStream = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 0, 1, 8, 9, 2, 3,
                                              10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
    const __m256i quads = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const auto group = [&](const uint8_t* p) { return _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(Load(p), byStream), quads); };
    int k = 0;
    for (; k + 16 <= words; k += 16) {
        const uint8_t* s = src + 8 * k;
        // Each grouped vector: four words of streams 0, 1 in the low lane and 2, 3 in the high one.
        const __m256i v0 = group(s), v1 = group(s + 32), v2 = group(s + 64), v3 = group(s + 96);
        const __m256i lo01 = _mm256_unpacklo_epi64(v0, v1), hi01 = _mm256_unpackhi_epi64(v0, v1);
        const __m256i lo23 = _mm256_unpacklo_epi64(v2, v3), hi23 = _mm256_unpackhi_epi64(v2, v3);
        // The low halves carry streams 0 and 2 and the high halves 1 and 3, hence the store order
        // 0, 2, 1, 3.
        Store(pieces[0] + 2 * k, _mm256_permute2x128_si256(lo01, lo23, 0x20));
        Store(pieces[2] + 2 * k, _mm256_permute2x128_si256(lo01, lo23, 0x31));
        Store(pieces[1] + 2 * k, _mm256_permute2x128_si256(hi01, hi23, 0x20));
        Store(pieces[3] + 2 * k, _mm256_permute2x128_si256(hi01, hi23, 0x31));
    }
    return k;
}

} // namespace Hlm1_0::TfAvx2
