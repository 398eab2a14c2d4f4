/*
 * Holds the vector forms of the search to the answers of the generic one, which is itself checked
 * first against a short hand-made array. The AVX2 form runs only where the processor reports it.
 * The last test drives the chooser through KVAPI_SIMD_LEVEL, changing the variable just while a
 * CpuFeatures is built.
 */
#include "frame/MxAncWordSearch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

// Words that are fixed on bits 2-9 whatever their two low bits hold, and words that only nearly are.
constexpr uint16_t kFixed[] = {0x000, 0x001, 0x003, 0x3FF, 0x3FC, 0x3FD};
constexpr uint16_t kNear[] = {0x004, 0x3FB, 0x200, 0x040, 0x1FF, 0x2FF, 0x3F8, 0x0FC};

std::vector<uint16_t> Words(std::mt19937& rng, size_t n, int fixedPerThousand)
{
    std::vector<uint16_t> w(n);
    for (uint16_t& x : w)
    {
        // At density 20, draws 20 to 299 give near misses; at density 300 that branch is never
        // reached. Fully random words are fixed in about 2 of 256 cases, so even density 0 can
        // hold hits.
        const int r = static_cast<int>(rng() % 1000);
        if (r < fixedPerThousand)
            x = kFixed[rng() % std::size(kFixed)];
        else if (r < 300)
            x = kNear[rng() % std::size(kNear)];
        else
            x = static_cast<uint16_t>(rng() & 0xFFFF); // bits above the tenth must not matter
    }
    return w;
}

void ExpectSameAsGeneric(MxAncFindFixedFn find)
{
    std::mt19937 rng(44);
    for (int density : {0, 1, 20, 300})
    {
        const std::vector<uint16_t> w = Words(rng, 200, density);
        // The uneven steps give odd starts, empty ranges, ranges shorter than one vector and tails
        // of varying length.
        for (int from = 0; from <= 200; from += 1 + static_cast<int>(rng() % 5))
            for (int end = from; end <= 200; end += 1 + static_cast<int>(rng() % 7))
                ASSERT_EQ(find(w.data(), from, end), MxAncFindFixedGeneric(w.data(), from, end))
                    << "density " << density << " from " << from << " end " << end;
    }
}

CpuFeatures WithLevel(const char* level)
{
    // The old value is copied before setenv, which may invalidate the pointer that getenv
    // returned.
    const char* old = std::getenv("KVAPI_SIMD_LEVEL");
    const std::string saved = old != nullptr ? old : "";
    setenv("KVAPI_SIMD_LEVEL", level, 1);
    CpuFeatures cpu;
    if (old != nullptr)
        setenv("KVAPI_SIMD_LEVEL", saved.c_str(), 1);
    else
        unsetenv("KVAPI_SIMD_LEVEL");
    return cpu;
}

TEST(MxAncWordSearch, GenericFindsFixedWordsOnBitsTwoToNine)
{
    const uint16_t w[] = {0x200, 0x040, 0x3FB, 0x004, 0x003, 0x3FE};
    // Index 4 holds 0x003, whose set bits are both below bit 2; the four words before it each
    // differ somewhere in bits 2-9.
    EXPECT_EQ(MxAncFindFixedGeneric(w, 0, 6), 4);
    EXPECT_EQ(MxAncFindFixedGeneric(w, 5, 6), 5);
    EXPECT_EQ(MxAncFindFixedGeneric(w, 0, 4), 4); // none before the end
    EXPECT_EQ(MxAncFindFixedGeneric(w, 3, 3), 3);
}

TEST(MxAncWordSearch, EveryLevelAnswersAsTheGenericForm)
{
    ExpectSameAsGeneric(MxAncFindFixedSse2);
    if (CpuFeatures().m_Avx2)
        ExpectSameAsGeneric(MxAncFindFixedAvx2);
}

TEST(MxAncWordSearch, EnvironmentSwitchChoosesANarrowerForm)
{
    EXPECT_EQ(MxAncChooseFindFixed(WithLevel("generic")), &MxAncFindFixedGeneric);
    const CpuFeatures cpu;
    if (cpu.m_Sse2)
    {
        EXPECT_EQ(MxAncChooseFindFixed(WithLevel("sse41")), &MxAncFindFixedSse2);
    }
    if (cpu.m_Avx2)
    {
        EXPECT_EQ(MxAncChooseFindFixed(cpu), &MxAncFindFixedAvx2);
    }
}

} // namespace
