/*
 * Finds the first word in a range whose kFixedMask bits are all 0 or all 1, testing single words
 * or blocks of eight, and returns end when there is none.
 */
#include "frame/MxAncWordSearch.h"

#include <emmintrin.h>

#include <bit>

#include "frame/MxAncWords.h"

namespace {

bool IsFixed(uint16_t w)
{
    const int v = w & MxAncWords::kFixedMask;
    return v == 0 || v == MxAncWords::kFixedMask;
}

} // namespace

int MxAncFindFixedGeneric(const uint16_t* words, int from, int end)
{
    for (int i = from; i < end; ++i)
        if (IsFixed(words[i]))
            return i;
    return end;
}

int MxAncFindFixedSse2(const uint16_t* words, int from, int end)
{
    const __m128i mask = _mm_set1_epi16(MxAncWords::kFixedMask);
    const __m128i zero = _mm_setzero_si128();
    int i = from;
    // Whole blocks only, so no load reaches past end: from 0 to 20, the last four words go to the
    // generic loop.
    for (; i + 8 <= end; i += 8)
    {
        const __m128i v = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(words + i)), mask);
        const __m128i hit = _mm_or_si128(_mm_cmpeq_epi16(v, zero), _mm_cmpeq_epi16(v, mask));
        // The byte mask has two bits per word, so a first hit in word 3 sets bit 6, and 6 / 2 = 3.
        if (const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(hit)); m != 0)
            return i + std::countr_zero(m) / 2;
    }
    return MxAncFindFixedGeneric(words, i, end);
}

MxAncFindFixedFn MxAncChooseFindFixed(const CpuFeatures& cpu)
{
    if (cpu.m_Avx2)
        return MxAncFindFixedAvx2;
    if (cpu.m_Sse2)
        return MxAncFindFixedSse2;
    return MxAncFindFixedGeneric;
}
