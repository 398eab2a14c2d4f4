#include "channel/TsRateMath.h"

#include <gtest/gtest.h>

namespace {

// The register value computed independently: round(rate * 2^k / c) with the constants of each length.
uint64_t ExpectedReg(uint64_t rate, int length)
{
    uint64_t q;
    if (length == 192)
        q = rate * 0x30000000ull / 19828125ull;
    else if (length == 204)
        q = rate * 0x11000000ull / 6609375ull;
    else
        q = rate * (1ull << 24) / 421875ull;
    return (q + 1) / 2;
}

} // namespace

TEST(TsRateMath, PacketLengthOfTransmitModes)
{
    const std::pair<int, int> rows[] = {{0x11, 188}, {0x12, 192}, {0x13, 204}, {0x14, 204}, {0x15, 204},
                                        {0x17, 188}, {0x18, 188}, {0x1100, 188}};
    for (auto [mode, length] : rows)
        EXPECT_EQ(TsPacketLength(mode), length) << std::hex << mode;
}

TEST(TsRateMath, RoundTripAndLimitPerPacketLength)
{
    struct Row {
        int length;
        int highest;   // the highest rate accepted
        int readBack;  // what the held register reads back as at that rate
    };
    const Row rows[] = {{188, 216000000, 216000000}, {192, 211500000, 211500000}, {204, 199058824, 199058823}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.length);
        for (int rate : {1, 10000000}) {
            const uint32_t reg = TsRateToReg(rate, row.length);
            EXPECT_EQ(reg, ExpectedReg(static_cast<uint64_t>(rate), row.length));
            EXPECT_EQ(TsRegToRate(reg, row.length), rate);
        }
        EXPECT_TRUE(TsRateAccepted(row.highest, row.length));
        EXPECT_FALSE(TsRateAccepted(row.highest + 1, row.length));
        EXPECT_FALSE(TsRateAccepted(-1, row.length));
        // The formula reaches 2^32 (or just above) here: the register is held at its largest value
        // instead of wrapping to almost nothing.
        EXPECT_GE(ExpectedReg(static_cast<uint64_t>(row.highest), row.length), 1ull << 32);
        EXPECT_EQ(TsRateToReg(row.highest, row.length), 0xFFFFFFFFu);
        EXPECT_EQ(TsRegToRate(0xFFFFFFFFu, row.length), row.readBack);
    }
}

TEST(TsRateMath, RegisterReadBackRoundsHalfUp)
{
    // 1 bit/s at 188 bytes is register 20 (19.88 rounded); register 20 reads as 1.006 -> 1, and 30 as
    // 1.509 -> 2 (the half-up rounding of the doubled quotient).
    EXPECT_EQ(TsRateToReg(1, 188), 20u);
    EXPECT_EQ(TsRegToRate(30, 188), 2);
    EXPECT_EQ(TsRegToRate(0, 188), 0);
}

TEST(TsRateMath, PqncoPairIsScaledToTheTopBit)
{
    uint32_t num = 1, den = 1;
    PqncoScale(num, den);
    EXPECT_EQ(num, 0x80000000u);
    EXPECT_EQ(den, 0x80000000u);
    num = 5, den = 3; // numerator above the denominator is held at it
    PqncoScale(num, den);
    EXPECT_EQ(num, den);
    num = 1234, den = 0; // rate mode: the numerator is the rate register itself
    PqncoScale(num, den);
    EXPECT_EQ(num, 1234u);
    EXPECT_EQ(den, 0u);
}
