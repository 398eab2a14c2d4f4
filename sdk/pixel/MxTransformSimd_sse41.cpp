// SSE4.1 inner loops of the line transform: the raw interleaves of four link streams.

#include "pixel/MxTransformSimdKernels.h"
#include "pixel/MxTransformSimdVector.h"

namespace Hlm1_0::TfSse41 {

// Joins four streams of 16-bit words into one line and separates them again, 16 bytes per vector.
// The written-out loops are inverses: word k of stream p sits at byte 8k + 2p of the joined line.
// Each step takes eight words per stream, and the return value counts words per stream, so a tail
// shorter than eight is left untouched.
int CombineRaw10(uint8_t* dst, const uint8_t* const* pieces, int words) { return Hlm1_0::CombineRaw10<V128>(dst, pieces, words); }
int SplitRaw10(uint8_t* const* pieces, const uint8_t* src, int words) { return Hlm1_0::SplitRaw10<V128>(pieces, src, words); }

int CombineRaw16(uint8_t* dst, const uint8_t* const* pieces, int words)
{
    int k = 0;
    for (; k + 8 <= words; k += 8) {
        const __m128i s0 = Load(pieces[0] + 2 * k), s1 = Load(pieces[1] + 2 * k), s2 = Load(pieces[2] + 2 * k),
                      s3 = Load(pieces[3] + 2 * k);
        // First of two transpose stages: lo01 holds words 0 to 3 of streams 0 and 1, hi01 words 4
        // to 7. The 32-bit unpacks then set all four streams side by side.
        const __m128i lo01 = _mm_unpacklo_epi16(s0, s1), hi01 = _mm_unpackhi_epi16(s0, s1);
        const __m128i lo23 = _mm_unpacklo_epi16(s2, s3), hi23 = _mm_unpackhi_epi16(s2, s3);
        uint8_t* d = dst + 8 * k;
        Store(d, _mm_unpacklo_epi32(lo01, lo23));
        Store(d + 16, _mm_unpackhi_epi32(lo01, lo23));
        Store(d + 32, _mm_unpacklo_epi32(hi01, hi23));
        Store(d + 48, _mm_unpackhi_epi32(hi01, hi23));
    }
    return k;
}

int SplitRaw16(uint8_t* const* pieces, const uint8_t* src, int words)
{
    // Each 16 bytes hold two words of each stream; group them by stream, then gather.
    const __m128i byStream = _mm_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
    int k = 0;
    for (; k + 8 <= words; k += 8) {
        const uint8_t* s = src + 8 * k;
        const __m128i v0 = _mm_shuffle_epi8(Load(s), byStream), v1 = _mm_shuffle_epi8(Load(s + 16), byStream);
        const __m128i v2 = _mm_shuffle_epi8(Load(s + 32), byStream), v3 = _mm_shuffle_epi8(Load(s + 48), byStream);
        // a and b gather words 0 to 3 of streams 0, 1 and 2, 3; c and d hold words 4 to 7
        // likewise.
        const __m128i a = _mm_unpacklo_epi32(v0, v1), b = _mm_unpackhi_epi32(v0, v1);
        const __m128i c = _mm_unpacklo_epi32(v2, v3), d = _mm_unpackhi_epi32(v2, v3);
        Store(pieces[0] + 2 * k, _mm_unpacklo_epi64(a, c));
        Store(pieces[1] + 2 * k, _mm_unpackhi_epi64(a, c));
        Store(pieces[2] + 2 * k, _mm_unpacklo_epi64(b, d));
        Store(pieces[3] + 2 * k, _mm_unpackhi_epi64(b, d));
    }
    return k;
}

} // namespace Hlm1_0::TfSse41
