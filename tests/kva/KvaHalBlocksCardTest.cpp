// The register blocks of the modulator card (type 2938) through the PCIe HAL: its MOD, RF and GPS
// accessors act on the card's register page where the card's properties place the blocks; on any
// other type the HAL has no GPS block.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "device/KvaHal.h"
#include "hw/SimHardware.h"
#include "hw/SimKvaFixtureKinds.h"

namespace {

class KvaHalBlocksCardTest : public ::testing::Test {
protected:
    void TearDown() override { SimHardware::RemoveAll(); }
    uint32_t Word(int offset) const
    {
        uint32_t v = 0;
        std::memcpy(&v, SimHardware::Card(0)->Card().RegisterPage() + offset, sizeof(v));
        return v;
    }
};

TEST_F(KvaHalBlocksCardTest, ModRfAndGpsAccessorsActOnTheCardsPage)
{
    ASSERT_TRUE(SimHardware::Install({SimKva2938Fixture(0)}));
    KvaHal hal;
    ASSERT_EQ(hal.Open(0, 0, 0), KVAPI_OK);
    struct Row {
        const char* name;
        int block;
        std::function<KVAPI_RESULT(int, uint32_t)> write;
        std::function<KVAPI_RESULT(int, uint32_t&)> read;
    };
    const Row rows[] = {
        {"MOD", kSimKvaModBlock, [&](int o, uint32_t v) { return hal.WriteModRegister(o, v); },
         [&](int o, uint32_t& v) { return hal.ReadModRegister(o, v); }},
        {"RF", kSimKvaRfBlock, [&](int o, uint32_t v) { return hal.WriteRfRegister(o, v); },
         [&](int o, uint32_t& v) { return hal.ReadRfRegister(o, v); }},
        {"GPS", kSimKvaGpsBlock, [&](int o, uint32_t v) { return hal.WriteGpsRegister(o, v); },
         [&](int o, uint32_t& v) { return hal.ReadGpsRegister(o, v); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const uint32_t value = 0xA5000000u | static_cast<uint32_t>(row.block);
        ASSERT_EQ(row.write(20, value), KVAPI_OK);
        EXPECT_EQ(Word(row.block + 20), value);
        EXPECT_EQ(Word(row.block + 16), 0u);
        EXPECT_EQ(Word(row.block + 24), 0u);
        uint32_t back = 0;
        ASSERT_EQ(row.read(20, back), KVAPI_OK);
        EXPECT_EQ(back, value);
    }

    // Field accessors change their own bits only.
    const uint32_t rf64 = 0x00FF00E1u;
    ASSERT_EQ(hal.WriteRfRegister(64, rf64), KVAPI_OK);
    ASSERT_EQ(hal.SetRfR64B4(true), KVAPI_OK);
    EXPECT_EQ(Word(kSimKvaRfBlock + 64), rf64 | 0x10u);
    bool flag = false;
    ASSERT_EQ(hal.GetRfR64B4(flag), KVAPI_OK);
    EXPECT_TRUE(flag);
    ASSERT_EQ(hal.SetRfR64B4(false), KVAPI_OK);
    EXPECT_EQ(Word(kSimKvaRfBlock + 64), rf64);
    ASSERT_EQ(hal.SetModR36B31(1), KVAPI_OK);
    EXPECT_EQ(Word(kSimKvaModBlock + 36), 0x80000000u);

    // The same properties on another type: no GPS block, the page untouched.
    SimHardware::RemoveAll();
    SimKvaFixture other = SimKva2938Fixture(0);
    other.m_TypeNumber = 2100;
    ASSERT_TRUE(SimHardware::Install({other}));
    KvaHal plain;
    ASSERT_EQ(plain.Open(0, 0, 0), KVAPI_OK);
    EXPECT_NE(plain.WriteGpsRegister(20, 1), KVAPI_OK);
    EXPECT_EQ(Word(kSimKvaGpsBlock + 20), 0u);
    EXPECT_EQ(plain.WriteModRegister(20, 7), KVAPI_OK);
    EXPECT_EQ(Word(kSimKvaModBlock + 20), 7u);
}

}  // namespace
