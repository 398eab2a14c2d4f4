/*
 * Checks the code table against a second copy written out by hand, then the answers for codes
 * outside it. The copy gives each standard both as the SDK constant and as a plain number, so a
 * renumbered constant is noticed as well as a changed row. The rows stand in the same order as the
 * table, because the test compares them by position.
 */
#include "device/DrvVidStd.h"

#include <gtest/gtest.h>

#include <kvapi/KvVidStd.h>

namespace {

// One expected pair, with the SDK side given twice so that the constant can be checked against its
// number.
struct Row {
    int m_DrvCode;
    int m_Constant; // the KvVidStd constant the row names
    int m_Number;   // and its number as written down
};

// clang-format off
constexpr Row kRows[] = {
    {0x001, KVAPI_VIDSTD_1080PSF23_98, 73},  {0x002, KVAPI_VIDSTD_1080PSF24, 74},
    {0x003, KVAPI_VIDSTD_1080PSF25, 75},     {0x004, KVAPI_VIDSTD_1080PSF29_97, 76},
    {0x005, KVAPI_VIDSTD_1080PSF30, 77},     {0x006, KVAPI_VIDSTD_480P59_94, 1000},
    {0x007, KVAPI_VIDSTD_525P59_94, 1001},   {0x008, KVAPI_VIDSTD_625P50, 1002},
    {0x100, KVAPI_VIDSTD_720P60, 85},        {0x102, KVAPI_VIDSTD_720P30, 82},
    {0x104, KVAPI_VIDSTD_720P50, 83},        {0x106, KVAPI_VIDSTD_720P25, 80},
    {0x108, KVAPI_VIDSTD_720P24, 79},        {0x10A, KVAPI_VIDSTD_1080P60, 58},
    {0x10B, KVAPI_VIDSTD_1080P30, 72},       {0x10C, KVAPI_VIDSTD_1080P50, 54},
    {0x10D, KVAPI_VIDSTD_1080P25, 70},       {0x110, KVAPI_VIDSTD_1080P24, 69},
    {0x14A, KVAPI_VIDSTD_1080I60, 67},       {0x14C, KVAPI_VIDSTD_1080I50, 65},
    {0x158, KVAPI_VIDSTD_625I50, 87},        {0x180, KVAPI_VIDSTD_720P59_94, 84},
    {0x182, KVAPI_VIDSTD_720P29_97, 81},     {0x188, KVAPI_VIDSTD_720P23_98, 78},
    {0x18A, KVAPI_VIDSTD_1080P59_94, 56},    {0x18B, KVAPI_VIDSTD_1080P29_97, 71},
    {0x190, KVAPI_VIDSTD_1080P23_98, 68},    {0x1CA, KVAPI_VIDSTD_1080I59_94, 66},
    {0x1D6, KVAPI_VIDSTD_525I59_94, 86},     {0x30A, KVAPI_VIDSTD_1080P60B, 59},
    {0x30C, KVAPI_VIDSTD_1080P50B, 55},      {0x38A, KVAPI_VIDSTD_1080P59_94B, 57},
    {0x1001, KVAPI_VIDSTD_2160P23_98, 60},   {0x1002, KVAPI_VIDSTD_2160P24, 61},
    {0x1003, KVAPI_VIDSTD_2160P25, 62},      {0x1004, KVAPI_VIDSTD_2160P29_97, 63},
    {0x1005, KVAPI_VIDSTD_2160P30, 64},      {0x1006, KVAPI_VIDSTD_2160P50, 48},
    {0x1007, KVAPI_VIDSTD_2160P59_94, 50},   {0x1008, KVAPI_VIDSTD_2160P60, 52},
};
// clang-format on

TEST(DrvVidStdTest, EveryPairConvertsBothWaysAndMatchesItsNamedStandard)
{
    // The sizes must agree before the loop, which uses one index for both tables.
    ASSERT_EQ(std::size(kRows), DrvVidStdPairs().size());
    for (size_t i = 0; i < std::size(kRows); ++i) {
        const Row& row = kRows[i];
        // The trace prints the code in decimal: 0x10A appears as 266.
        SCOPED_TRACE(row.m_DrvCode);
        // Fails when the SDK's constant changes, even if both tables follow it through the shared
        // name.
        EXPECT_EQ(row.m_Constant, row.m_Number);
        // Comparing by index also checks the order of the table, not just its content.
        EXPECT_EQ(DrvVidStdPairs()[i].m_DrvCode, row.m_DrvCode);
        EXPECT_EQ(DrvVidStdPairs()[i].m_VidStd, row.m_Number);
        EXPECT_EQ(DrvVidStdToVidStd(row.m_DrvCode), row.m_Constant);
        EXPECT_EQ(VidStdToDrvVidStd(row.m_Constant), row.m_DrvCode);
        // The full round trip must return to the driver code it started from.
        EXPECT_EQ(VidStdToDrvVidStd(DrvVidStdToVidStd(row.m_DrvCode)), row.m_DrvCode);
    }
}

TEST(DrvVidStdTest, NoneAndUnknownCodesMapToNoneOnTheOtherSide)
{
    EXPECT_EQ(DrvVidStdToVidStd(-1), 0);
    EXPECT_EQ(VidStdToDrvVidStd(0), -1);
    // Near misses: 9 follows 0x008, 0x101 lies in the gap before 0x102, and 0x1009 is one past the
    // last row. The -2 shows that negative codes other than -1 count as unknown, not as "none".
    for (int code : {0, 9, 0x101, 0x1009, 0x7FFFFFFF, -2})
        EXPECT_EQ(DrvVidStdToVidStd(code), -1) << code;
    // 47 and 88 lie just outside the table's numbers 48 to 87, and 999 and 1003 just outside 1000
    // to 1002.
    for (int vidStd : {-1, 1, 47, 88, 999, 1003})
        EXPECT_EQ(VidStdToDrvVidStd(vidStd), 0) << vidStd;
    // The drivers do not number the level-B forms of the 2160-line standards.
    for (int vidStd : {KVAPI_VIDSTD_2160P50B, KVAPI_VIDSTD_2160P59_94B, KVAPI_VIDSTD_2160P60B})
        EXPECT_EQ(VidStdToDrvVidStd(vidStd), 0) << vidStd;
}

} // namespace
