// g++ 12 warns inside its own 512-bit intrinsics, whose undefined start values it reads as uninitialised.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <immintrin.h>

#include <bit>

#include "frame/MxAncWordSearch.h"

// Bits 2-9 are all zero or all one exactly when adding 4 leaves bits 3-9 clear (255 + 1 carries out of
// them, 0 + 1 stays in bit 2), whatever bits 0-1 and 10-15 hold: one add and one test per 32 words.
int MxAncFindFixedAvx512(const uint16_t* words, int from, int end)
{
    const __m512i four = _mm512_set1_epi16(4);
    const __m512i bits3To9 = _mm512_set1_epi16(0x3F8);
    int i = from;
    for (; i + 64 <= end; i += 64)
    {
        const __m512i a = _mm512_add_epi16(_mm512_loadu_si512(words + i), four);
        const __m512i b = _mm512_add_epi16(_mm512_loadu_si512(words + i + 32), four);
        const uint64_t hits = _mm512_testn_epi16_mask(a, bits3To9) | uint64_t(_mm512_testn_epi16_mask(b, bits3To9)) << 32;
        if (hits != 0)
            return i + std::countr_zero(hits);
    }
    for (; i < end; i += 32)
    {
        // Lanes past the end load as zero, which would read as fixed: the test leaves them out.
        const int left = end - i;
        const __mmask32 valid = left >= 32 ? ~__mmask32(0) : static_cast<__mmask32>((1u << left) - 1);
        const __m512i v = _mm512_add_epi16(_mm512_maskz_loadu_epi16(valid, words + i), four);
        if (const __mmask32 hits = _mm512_mask_testn_epi16_mask(valid, v, bits3To9); hits != 0)
            return i + std::countr_zero(static_cast<uint32_t>(hits));
    }
    return end;
}
