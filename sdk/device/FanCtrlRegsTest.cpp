/*
 * Runs the fan-speed reading against a simulated register space. The tests set the pulse word and
 * the scale word, read the speed through both layouts, and check the rounding, the order of
 * register reads and what stays unchanged on failure.
 */
#include "device/FanCtrlRegs.h"

#include <gtest/gtest.h>

#include <climits>

#include "device/KvHalTestSupport.h"

namespace {

// Not zero, so a read that left out the base would miss the registers set here.
constexpr int kBase = 0x40;

// Packs the count into bits 0-9 and the reference into bits 10-19; both arguments must fit 10
// bits.
uint32_t PulseWord(uint32_t n, uint32_t d)
{
    return n | (d << 10) | (0xFFFu << 20); // bits above the two fields are not theirs
}

TEST(FanCtrlRegsTest, SpeedIsNOverDTimesTheScaleRoundedDownToAMultipleOf20)
{
    RegisterSpaceHal hal;
    FanCtrlRegs fan(kBase, &hal);
    struct Row {
        uint32_t m_N, m_D, m_ScaleWord;
        int m_First, m_Second; // the 16-bit and the 24-bit layout
    };
    // Row 2: 300 / 150 x 1013 is 2026, rounded down to 2020. Row 3: the 16-bit layout sees 0x2710,
    // which is 10000, and gives 20000; the 24-bit one sees 75536 and gives 151060. In the last row
    // the 24-bit product passes the int range and is held at INT_MAX before rounding.
    for (const Row& row : std::vector<Row>{{300, 150, 1000, 2000, 2000},
                                           {300, 150, 1013, 2020, 2020},
                                           {300, 150, 0x00012710, 20000, 2 * 0x012710 / 20 * 20},
                                           {1, 3, 100, 20, 20},
                                           {0, 7, 5000, 0, 0},
                                           {1023, 1, 0xFFFFFFFF, 1023 * 65535 / 20 * 20, INT_MAX / 20 * 20}}) {
        hal.Reg(RegBlock::General, kBase + 4) = PulseWord(row.m_N, row.m_D);
        hal.Reg(RegBlock::General, kBase + 12) = row.m_ScaleWord;
        int speed = -1;
        ASSERT_EQ(fan.GetFanSpeed(speed), KVAPI_OK);
        EXPECT_EQ(speed, row.m_First) << row.m_N << "/" << row.m_D << " x " << row.m_ScaleWord;
        ASSERT_EQ(fan.GetFanSpeedRef24(speed), KVAPI_OK);
        EXPECT_EQ(speed, row.m_Second) << row.m_N << "/" << row.m_D << " x " << row.m_ScaleWord;
    }
    // Pulses and reference in two reads of the same word, then the scale.
    hal.Log().clear();
    int speed = 0;
    ASSERT_EQ(fan.GetFanSpeed(speed), KVAPI_OK);
    EXPECT_EQ(hal.Log(), (std::vector<RegAccess>{{RegBlock::General, false, kBase + 4},
                                                 {RegBlock::General, false, kBase + 4},
                                                 {RegBlock::General, false, kBase + 12}}));
}

TEST(FanCtrlRegsTest, NoReferenceOrAFailedReadLeavesTheSpeedUntouched)
{
    RegisterSpaceHal hal;
    FanCtrlRegs fan(kBase, &hal);
    // The filler bits above the reference stay set, so they must not be taken for a non-zero
    // reference.
    hal.Reg(RegBlock::General, kBase + 4) = PulseWord(300, 0);
    hal.Reg(RegBlock::General, kBase + 12) = 1000;
    // 77 is not a multiple of 20, so no calculated speed could be mistaken for it.
    int speed = 77;
    EXPECT_EQ(fan.GetFanSpeed(speed), KVAPI_E_DEVICE);
    EXPECT_EQ(fan.GetFanSpeedRef24(speed), KVAPI_E_DEVICE);
    EXPECT_EQ(speed, 77);

    // A valid reference again, so the failed read is the one cause of error left.
    hal.Reg(RegBlock::General, kBase + 4) = PulseWord(300, 150);
    // A failure at +4 ends the reading at its first access; one at +12 comes after both pulse
    // reads have succeeded.
    for (int failing : {kBase + 4, kBase + 12}) {
        hal.m_OnRead = [&](RegBlock, int offset, uint32_t&) {
            return offset == failing ? KVAPI_E_COMMUNICATION : KVAPI_OK;
        };
        EXPECT_EQ(fan.GetFanSpeed(speed), KVAPI_E_COMMUNICATION);
        EXPECT_EQ(speed, 77);
    }
}

} // namespace
