/*
 * Checks the format and rate arithmetic against literal results, concentrating on odd widths,
 * alignment, unknown codes and values at the edge of int. The calls are static and stateless, so
 * the order of the tests does not matter.
 */
#include "video/MxFormatMath.h"

#include <gtest/gtest.h>

#include <climits>

#include <kvapi/KvVidStd.h>

// Odd widths such as 1919 separate rounding up from truncation: 2 * 960 = 1920 for format 10. For
// INT_MAX pixels, 4 bytes each exceed int, and the expected answer is 0 rather than a wrapped
// number.
TEST(MxFormatMath, LineBytes)
{
    struct Case { int format; int plane; int pixels; int alignment; int bytes; };
    const Case cases[] = {
        {16, 0, 1920, -1, 5120},  // V210
        {1, 0, 1920, -1, 4800},   // 10-bit packed 4:2:2
        {9, 1, 1919, -1, 960},    // chroma plane of 8-bit planar 4:2:2
        {0, 0, 1918, 256, 3840},  // 3,836 rounded up
        {10, 2, 1919, -1, 1920},
        {2, 0, 720, -1, 2880},
        {14, 0, 1920, 64, 5760},
        {13, 1, 1920, -1, 1920},
        {15, 0, 1920, -1, 0},     // no line layout here
        {3, 0, 0, 32, 0},
        {0, 0, -5, -1, 0},
        {2, 0, INT_MAX, -1, 0},   // beyond int
    };
    for (const Case& c : cases)
        EXPECT_EQ(MxFormatMath::GetLineNumBytes(c.format, c.plane, c.pixels, c.alignment), c.bytes)
            << c.format << " " << c.pixels;
}

TEST(MxFormatMath, RoundUpPlanesAndSymbolFormats)
{
    EXPECT_EQ(MxFormatMath::RoundUp(100, 64), 128);
    EXPECT_EQ(MxFormatMath::RoundUp(128, 64), 128);
    EXPECT_EQ(MxFormatMath::RoundUp(100, -1), 100);
    EXPECT_EQ(MxFormatMath::RoundUp(100, 0), 100);
    // The next multiple of 32 would be 2^31, one past int, so the result saturates.
    EXPECT_EQ(MxFormatMath::RoundUp(INT_MAX, 32), INT_MAX);
    EXPECT_EQ(MxFormatMath::GetNumPlanes(9), 3);
    EXPECT_EQ(MxFormatMath::GetNumPlanes(13), 2);
    EXPECT_EQ(MxFormatMath::GetNumPlanes(16), 1);
    EXPECT_EQ(MxFormatMath::GetNumPlanes(15), 0);
    EXPECT_EQ(MxFormatMath::PxFmt2SymFmt(5), 0x40);
    EXPECT_EQ(MxFormatMath::PxFmt2SymFmt(8), 0x80);
    EXPECT_EQ(MxFormatMath::PxFmt2SymFmt(3), 0x100);
    EXPECT_EQ(MxFormatMath::PxFmt2SymFmt(7), 0x20);
    // Format 9 has a plane count but no symbol flag; the two methods cover different sets of
    // codes.
    EXPECT_EQ(MxFormatMath::PxFmt2SymFmt(9), -1);
}

TEST(MxFormatMath, FrameRates)
{
    // Indexed by code minus 48, so the rows must stay in code order. Interlaced standards are
    // listed by frames, not fields: 1080i50 reads 2500.
    const int expected[40] = {
        5000, 5000, 5994, 5994, 6000, 6000, // 2160p 50..60B
        5000, 5000, 5994, 5994, 6000, 6000, // 1080p 50..60B
        2398, 2400, 2500, 2997, 3000,       // 2160p 23.98..30
        2500, 2997, 3000,                   // 1080i
        2398, 2400, 2500, 2997, 3000,       // 1080p
        2398, 2400, 2500, 2997, 3000,       // 1080psf
        2398, 2400, 2500, 2997, 3000, 5000, 5994, 6000, // 720p
        2997, 2500,                         // 525i, 625i
    };
    for (int code = 48; code <= 87; ++code)
        EXPECT_EQ(MxFormatMath::GetFrameRate100(code), expected[code - 48]) << code;
    EXPECT_EQ(MxFormatMath::GetFrameRate100(KVAPI_VIDSTD_1080I50), 2500);
    // 47 and 88 are the direct neighbours of the valid range, where the fallback to 2997 must not
    // apply.
    EXPECT_EQ(MxFormatMath::GetFrameRate100(47), -1);
    EXPECT_EQ(MxFormatMath::GetFrameRate100(88), -1);
    EXPECT_EQ(MxFormatMath::GetFrameRate100(-1), -1);
}

