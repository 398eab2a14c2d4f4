#include "channel/NumBytesForSymbols.h"

#include <gtest/gtest.h>

#include <climits>

#include <kvapi/KvVidStd.h>

TEST(NumBytesForSymbols, FormatsAndGranularities)
{
    struct Row {
        int64_t symbols;
        int format;
        int granularity;
        int32_t bytes;
    };
    const Row rows[] = {
        {1920, 64, 64, 2400}, {3, 64, 64, 8}, {3, 64, 8, 4}, {3, 256, 8, 4}, {3, 32, 8, 3}, {3, 128, 8, 6},
        {3, 32, 256, 32},     {0, 64, 64, 0}, {1, 128, 64, 8},
        // Unknown formats, including the bit values of the known ones combined.
        {1920, 0, 64, 0},     {1920, 8, 8, 0}, {1920, 16, 8, 0}, {1920, 96, 8, 0}, {1920, -64, 8, 0},
        // Granularities that are not a positive multiple of 8.
        {1920, 64, 0, 0},     {1920, 64, 4, 0}, {1920, 64, 12, 0}, {1920, 64, -8, 0},
        // Counts that are negative or do not fit.
        {-1, 64, 8, 0},       {INT64_MAX, 32, 8, 0}, {int64_t{INT32_MAX} + 1, 32, 8, 0},
        {int64_t{INT32_MAX}, 32, 8, INT32_MAX}, {int64_t{INT32_MAX} / 2 + 1, 128, 8, 0},
        {1, 32, INT32_MAX - 7, (INT32_MAX - 7) / 8}, {int64_t{INT32_MAX - 7} + 1, 32, INT32_MAX - 7, 0},
    };
    for (const Row& row : rows)
        EXPECT_EQ(NumBytesForSymbols(row.symbols, row.format, row.granularity), row.bytes)
            << row.symbols << " " << row.format << " " << row.granularity;
}

TEST(NumBytesForSymbols, FramesOfNamedStandards)
{
    struct Row {
        int vidStd;
        int32_t stride10; // 10-bit symbols, 64-bit granularity
        int32_t exact10;
    };
    const Row rows[] = {
        {KVAPI_VIDSTD_625I50, 1350000, 1350000},
        {KVAPI_VIDSTD_1080I50, 7425000, 7425000},
        {KVAPI_VIDSTD_720P59_94, 3093752, 3093750},
        {KVAPI_VIDSTD_720P60, 3093752, 3093750},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(KvapiVidStd2Str(row.vidStd));
        KvVidStdInfo info{};
        ASSERT_EQ(KvapiGetVidStdInfo(row.vidStd, info), KVAPI_OK);
        EXPECT_EQ(NumBytesForSymbols(info.m_NumSymsPerFrame, 64, 64), row.stride10);
        EXPECT_EQ(NumBytesForSymbols(info.m_NumSymsPerFrame, 64, 8), row.exact10);
    }
}

// Every single-link standard: exact sizes are whole bytes of the symbols, strides the next multiple of
// 8 bytes, in the 8-, 10- and 16-bit forms.
TEST(NumBytesForSymbols, FramesOfEverySingleLinkStandard)
{
    int checked = 0;
    for (int vidStd = KVAPI_VIDSTD_FIRST_SDI; vidStd <= KVAPI_VIDSTD_LAST_SDI; vidStd++) {
        if (KvVidStdIs4k(vidStd))
            continue;
        SCOPED_TRACE(KvapiVidStd2Str(vidStd));
        KvVidStdInfo info{};
        ASSERT_EQ(KvapiGetVidStdInfo(vidStd, info), KVAPI_OK);
        const int64_t symbols = info.m_NumSymsPerFrame;
        ASSERT_GT(symbols, 0);
        const struct {
            int format;
            int64_t bitsPerSymbol;
        } forms[] = {{32, 8}, {64, 10}, {256, 10}, {128, 16}};
        for (const auto& form : forms) {
            SCOPED_TRACE(form.format);
            const int64_t bits = symbols * form.bitsPerSymbol;
            // Every standard's frame is a whole number of bytes in each form.
            ASSERT_EQ(bits % 8, 0);
            EXPECT_EQ(NumBytesForSymbols(symbols, form.format, 8), bits / 8);
            const int32_t stride = NumBytesForSymbols(symbols, form.format, 64);
            EXPECT_EQ(stride % 8, 0);
            EXPECT_GE(stride, bits / 8);
            EXPECT_LT(stride, bits / 8 + 8);
            const int32_t slot = NumBytesForSymbols(symbols, form.format, 256);
            EXPECT_EQ(slot % 32, 0);
            EXPECT_GE(slot, bits / 8);
            EXPECT_LT(slot, bits / 8 + 32);
        }
        checked++;
    }
    EXPECT_EQ(checked, 29); // 1080p 3G (6), 1080i/p/psf and 720p HD (21), 525i and 625i
}
