#include "core/AlignedMalloc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

TEST(AlignedMalloc, PowersOfTwoAndOtherAlignments)
{
    // Besides the powers of two: the lcm of 32 and an application's 48-byte alignment, and odd ones.
    std::vector<int> alignments = {3, 96, 1000, 4095};
    for (int alignment = 1; alignment <= 8192; alignment *= 2)
        alignments.push_back(alignment);
    for (int alignment : alignments) {
        for (int size : {0, 1, 7, 1000}) {
            void* p = AlignedMalloc(alignment, size);
            ASSERT_NE(nullptr, p);
            EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(p) % static_cast<uintptr_t>(alignment));
            std::memset(p, 0xA5, static_cast<size_t>(size)); // the whole block is ours
            AlignedFree(p);
        }
    }
    AlignedFree(nullptr);
}

TEST(AlignedMalloc, RefusesBadArguments)
{
    EXPECT_EQ(nullptr, AlignedMalloc(0, 16));
    EXPECT_EQ(nullptr, AlignedMalloc(-64, 16));
    EXPECT_EQ(nullptr, AlignedMalloc(32, -1));
}

TEST(AlignedMalloc, PageSize)
{
    const int page = XpGetPageSize();
    EXPECT_GE(page, 4096);
    EXPECT_EQ(0, page & (page - 1));
}

} // namespace
