/*
 * Compares sixteen words per step and leaves the last ones, fewer than sixteen, to the SSE2 form.
 */
#include <immintrin.h>

#include <bit>

#include "frame/MxAncWordSearch.h"
#include "frame/MxAncWords.h"

int MxAncFindFixedAvx2(const uint16_t* words, int from, int end)
{
    const __m256i mask = _mm256_set1_epi16(MxAncWords::kFixedMask);
    const __m256i zero = _mm256_setzero_si256();
    int i = from;
    for (; i + 16 <= end; i += 16)
    {
        const __m256i v = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + i)), mask);
        const __m256i hit = _mm256_or_si256(_mm256_cmpeq_epi16(v, zero), _mm256_cmpeq_epi16(v, mask));
        // The byte mask has two bits per word: a first hit in word 3 sets bits 6 and 7, and 6 / 2
        // gives 3.
        if (const unsigned m = static_cast<unsigned>(_mm256_movemask_epi8(hit)); m != 0)
            return i + std::countr_zero(m) / 2;
    }
    return MxAncFindFixedSse2(words, i, end);
}
