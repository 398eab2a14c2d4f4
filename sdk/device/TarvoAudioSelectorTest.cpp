/*
 * Runs the selector against a register-space HAL from the test support, checking which property
 * and register it uses and what happens to the binding and the output value when a call fails.
 */
#include "device/TarvoAudioSelector.h"

#include <gtest/gtest.h>

#include "device/KvHalTestSupport.h"

namespace {

TEST(TarvoAudioSelectorTest, ReadsBit0OfTheRegisterAt8OfThePortsBlock)
{
    RegisterSpaceHal hal;
    hal.SetPortProperty("REGISTERS_FWB", 1, 0x20);
    TarvoAudioSelector selector;
    ASSERT_EQ(selector.AttachRegisters(&hal, 1), KVAPI_OK);
    EXPECT_EQ(hal.m_PropertyCalls.back(), (RegisterSpaceHal::PropertyCall{"REGISTERS_FWB", 1, -1, -1, 0, 0, -1, 8}));

    bool selected = false;
    // Base 0x20 plus offset 8 gives 0x28. The two values differ in bit 0 but also carry many other
    // set bits, so a test of the whole word would fail here.
    hal.Reg(RegBlock::General, 0x28) = 0xFFFFFFF1;
    ASSERT_EQ(selector.GetState(selected), KVAPI_OK);
    EXPECT_TRUE(selected);
    hal.Reg(RegBlock::General, 0x28) = 0xFFFFFFFE;
    ASSERT_EQ(selector.GetState(selected), KVAPI_OK);
    EXPECT_FALSE(selected);

    hal.m_OnRead = [](RegBlock, int, uint32_t&) { return KVAPI_E_COMMUNICATION; };
    // Preset to true so that an overwrite by the failing read would show.
    selected = true;
    EXPECT_EQ(selector.GetState(selected), KVAPI_E_COMMUNICATION);
    EXPECT_TRUE(selected);
}

TEST(TarvoAudioSelectorTest, AFailedBaseReadLeavesTheSelectorUnboundAndReadingNothing)
{
    RegisterSpaceHal hal;
    hal.SetPortProperty("REGISTERS_FWB", 0, 0x20);
    TarvoAudioSelector selector;
    bool selected = true;
    EXPECT_EQ(selector.GetState(selected), KVAPI_E_NOT_INITIALIZED);
    ASSERT_EQ(selector.AttachRegisters(&hal, 0), KVAPI_OK);
    EXPECT_TRUE(selector.IsBound());

    // Port 2 has no block: the earlier binding goes too, and nothing is read.
    EXPECT_EQ(selector.AttachRegisters(&hal, 2), KVAPI_E_NOT_FOUND);
    EXPECT_FALSE(selector.IsBound());
    // Clearing the log leaves only accesses made by the following GetState, which must be none.
    hal.Log().clear();
    EXPECT_EQ(selector.GetState(selected), KVAPI_E_NOT_INITIALIZED);
    EXPECT_TRUE(selected);
    EXPECT_TRUE(hal.Log().empty());
    EXPECT_EQ(selector.AttachRegisters(nullptr, 0), KVAPI_E_INVALID_ARG);
}

} // namespace
