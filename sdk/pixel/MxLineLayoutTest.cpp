/*
 * Pins the line sizes, rounding and plane counts to literal values for every format code from 0 to
 * 16 and for codes just outside.
 */
#include "pixel/MxLineLayout.h"

#include <gtest/gtest.h>

using Hlm1_0::MxLineLayout;

TEST(MxLineLayout, LineBytesPerFormatAndPlane)
{
    struct Case {
        int format, plane, pixels, alignment, bytes;
    };
    // Odd pixel counts expose the rounding: 3 pixels of format 3 are 60 bits and need 8 bytes, and
    // 9 pixels of format 9 need 5 bytes in a chroma plane. The last three rows are the codes that
    // must give 0.
    const Case cases[] = {
        {0, 0, 1920, -1, 3840},  {4, 0, 7, -1, 14},      {8, 0, 5, -1, 10},     {12, 1, 5, -1, 10},
        {1, 0, 1920, -1, 4800},  {3, 0, 3, -1, 8},       {5, 0, 1, -1, 3},      {2, 0, 3, -1, 12},
        {6, 0, 1, -1, 4},        {7, 0, 9, -1, 9},       {11, 1, 9, -1, 9},     {13, 1, 9, -1, 9},
        {9, 0, 9, -1, 9},        {9, 1, 9, -1, 5},       {9, 2, 8, -1, 4},      {10, 0, 9, -1, 18},
        {10, 2, 9, -1, 10},      {14, 0, 5, -1, 15},     {16, 0, 1920, -1, 5120}, {16, 0, 1280, -1, 3416},
        {16, 0, 1280, 128, 3456}, {0, 0, 1920, 64, 3840}, {7, 0, 10, 16, 16},    {15, 0, 100, -1, 0},
        {17, 0, 100, -1, 0},     {-1, 0, 100, -1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.bytes, MxLineLayout::GetLineNumBytes(c.format, c.plane, c.pixels, c.alignment))
            << "format " << c.format << " plane " << c.plane << " pixels " << c.pixels << " alignment " << c.alignment;
}

TEST(MxLineLayout, RoundUpAndPlaneCounts)
{
    EXPECT_EQ(3416, MxLineLayout::RoundUp(3416, -1));
    EXPECT_EQ(3456, MxLineLayout::RoundUp(3416, 128));
    EXPECT_EQ(3456, MxLineLayout::RoundUp(3456, 128));
    EXPECT_EQ(7, MxLineLayout::RoundUp(7, 0)); // no alignment rather than a division by zero
    // Indexed by format code. The 0 at index 15 is the one code inside the range that has no plane
    // count.
    const int planes[] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 3, 3, 2, 2, 2, 1, 0, 1};
    for (int f = 0; f <= 16; ++f)
        EXPECT_EQ(planes[f], MxLineLayout::GetNumPlanes(f)) << "format " << f;
    EXPECT_EQ(0, MxLineLayout::GetNumPlanes(17));
}
