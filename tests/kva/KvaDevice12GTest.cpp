// The 12G card against the device object: its 12G port's capabilities, the companion ports the device
// learns from the port's sub-port table, and the IO standard that follows the 12G port to them.

#include <gtest/gtest.h>

#include <vector>

#include <kvapi/IoConfigItem.h>
#include <kvapi/KvCaps.h>
#include <kvapi/KvIoConfigList.h>

#include "device/KvaDevice.h"
#include "device/KvaHal.h"
#include "device/ScanKvaDevices.h"
#include "hw/SimHardware.h"
#include "hw/SimKvaFixtureKinds.h"
#include "startup/KvProcessTables.h"

namespace {

class KvaDevice12GTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { KvapiInitProcessTables(); }
    void TearDown() override
    {
        if (m_Dev != nullptr)
            m_Dev->Release();
        SimHardware::RemoveAll();
    }
    void Open(const SimKvaFixture& f)
    {
        ASSERT_TRUE(SimHardware::Install({f}));
        int count = 0, typeCounter = 0;
        IDevice* dev = nullptr;
        ASSERT_EQ(ScanKvaDevices(1, 0, 0, count, nullptr, &dev, -1, -1, -1, 0, typeCounter, f.m_Serial, false),
                  KVAPI_OK);
        m_Dev = dynamic_cast<KvaDevice*>(dev);
        ASSERT_NE(m_Dev, nullptr);
    }
    static IoConfigItem Std12G(int port)
    {
        return {port, KVAPI_IOCONFIG_IOSTD, KVAPI_IOCONFIG_12GSDI, KVAPI_IOCONFIG_2160P50, -1, -1};
    }

    KvCaps Caps(int port)
    {
        KvCaps caps;
        return m_Dev->GetPortCaps(caps, port);
    }

    KvaDevice* m_Dev = nullptr;
};

TEST_F(KvaDevice12GTest, TheTwelveGPortHasItsCompanionsAndPassesItsStandardOn)
{
    Open(SimKva12GFixture(0));
    EXPECT_EQ(m_Dev->PortCount(), 8);
    EXPECT_EQ(m_Dev->MainPortCount(), 5);
    EXPECT_EQ(m_Dev->GetSubPorts(0), (std::vector<int32_t>{6, 7, 8}));
    EXPECT_TRUE(m_Dev->GetSubPorts(1).empty());
    for (int port : {0, 5, 6, 7}) {
        SCOPED_TRACE(port);
        EXPECT_TRUE(Caps(port).Has(KVAPI_CAP_12GSDI));
        EXPECT_TRUE(Caps(port).Has(KVAPI_CAP_2160P50));
    }
    EXPECT_FALSE(Caps(1).Has(KVAPI_CAP_12GSDI));

    const IoConfigItem item = Std12G(1);
    ASSERT_EQ(m_Dev->SetIoConfig(&item, 1), KVAPI_OK);
    for (int port : {0, 5, 6, 7}) {
        SCOPED_TRACE(port);
        int value = 0, subValue = 0;
        ASSERT_EQ(m_Dev->GetIoConfig(port, KVAPI_IOCONFIG_IOSTD, value, subValue), KVAPI_OK);
        EXPECT_EQ(value, KVAPI_IOCONFIG_12GSDI);
        EXPECT_EQ(subValue, KVAPI_IOCONFIG_2160P50);
    }
    // A 3G port beside it is refused the 12G standard by the card.
    const IoConfigItem other = Std12G(2);
    EXPECT_EQ(m_Dev->SetIoConfig(&other, 1), KVAPI_E_CONFIG);
}

TEST_F(KvaDevice12GTest, TheDefaultCardHasNoTwelveGAndNoSubPorts)
{
    Open(SimKvaDefaultFixture(0));
    EXPECT_EQ(m_Dev->PortCount(), 5);
    for (int port = 0; port < 5; ++port)
        EXPECT_TRUE(m_Dev->GetSubPorts(port).empty()) << port;
    const IoConfigItem item = Std12G(1);
    EXPECT_EQ(m_Dev->SetIoConfig(&item, 1), KVAPI_E_CONFIG);
}

}  // namespace
