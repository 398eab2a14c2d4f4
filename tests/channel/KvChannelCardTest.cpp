// The channel facades on the default simulated card, as the analyser's inventory uses them: every
// port of that card has frame memory (MATRIX), so a probe-only attach answers whether the port is
// free, and a full attach waits for the frame-buffer channels.

#include <gtest/gtest.h>

#include <memory>

#include <kvapi/KvDevice.h>
#include <kvapi/KvInpChannel.h>
#include <kvapi/KvOutpChannel.h>

#include "device/DeviceScanAll.h"
#include "device/IDevice.h"
#include "device/IKvHal.h"
#include "device/ScanKvaDevices.h"
#include "drivers/kva/SimKvaDriver.h"
#include "hw/SimHardware.h"

namespace {

constexpr int kInputs = 4;
constexpr int kOutputPort = 5;

class KvChannelCardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterDeviceFamilyScan(KvDeviceFamily::OlderPcie, ScanKvaDevicesFamily);
        ASSERT_TRUE(SimHardware::InstallDefault());
        m_Card = SimHardware::Card(0);
        ASSERT_NE(m_Card, nullptr);
        ASSERT_EQ(m_Device.AttachToSerial(m_Card->Card().Fixture().m_Serial), KVAPI_OK);
    }
    void TearDown() override
    {
        m_Device.Detach();
        SimHardware::RemoveAll();
    }

    // The probe of port (1-based) through the facade that fits its direction.
    KVAPI_RESULT Probe(int port)
    {
        if (port == kOutputPort)
            return KvOutpChannel().AttachToPort(&m_Device, port, true);
        return KvInpChannel().AttachToPort(&m_Device, port, true, true);
    }

    std::shared_ptr<SimKvaDriver> m_Card;
    KvDevice m_Device;
};

TEST_F(KvChannelCardTest, ProbeOnlyAttachTellsWhetherAPortIsFree)
{
    for (int port = 1; port <= kOutputPort; ++port) {
        SCOPED_TRACE(port);
        EXPECT_EQ(Probe(port), KVAPI_OK);

        // Held through another handle of the card.
        KvDevice other;
        ASSERT_EQ(other.AttachToSerial(m_Card->Card().Fixture().m_Serial), KVAPI_OK);
        IKvHal* portHal = nullptr;
        ASSERT_EQ(other.GetDevice()->GetHal()->OpenInstance(&portHal, port - 1, 0), KVAPI_OK);
        std::unique_ptr<IKvHal> owned(portHal);
        ASSERT_EQ(portHal->ExclusiveAccess(1, port - 1), KVAPI_OK);
        EXPECT_EQ(Probe(port), KVAPI_E_IN_USE);
        ASSERT_EQ(portHal->ExclusiveAccess(2, port - 1), KVAPI_OK);
        EXPECT_EQ(Probe(port), KVAPI_OK);

        // Held by another process: the card's fault.
        m_Card->Card().SetHeldElsewhere(port - 1, true);
        EXPECT_EQ(Probe(port), KVAPI_E_IN_USE);
        m_Card->Card().SetHeldElsewhere(port - 1, false);
        EXPECT_EQ(Probe(port), KVAPI_OK);
    }
    // The wrong direction for the port.
    EXPECT_EQ(KvOutpChannel().AttachToPort(&m_Device, 1, true), KVAPI_E_NO_KV_OUTPUT);
    EXPECT_EQ(KvInpChannel().AttachToPort(&m_Device, kOutputPort, true, true), KVAPI_E_NO_KV_INPUT);
    EXPECT_EQ(KvInpChannel().AttachToPort(&m_Device, kOutputPort + 1, true, true), KVAPI_E_NO_SUCH_PORT);
}

TEST_F(KvChannelCardTest, FullAttachOfAFrameMemoryPortWaitsForItsChannel)
{
    KvInpChannel in;
    EXPECT_EQ(in.AttachToPort(&m_Device, 1, true, false), KVAPI_E_NOT_SUPPORTED);
    KvOutpChannel out;
    EXPECT_EQ(out.AttachToPort(&m_Device, kOutputPort, false), KVAPI_E_NOT_SUPPORTED);
    // Nothing was taken on the way.
    EXPECT_EQ(Probe(1), KVAPI_OK);
    EXPECT_EQ(Probe(kOutputPort), KVAPI_OK);
    int bytes = 0;
    EXPECT_EQ(in.GetMaxFifoSize(bytes), KVAPI_E_NOT_ATTACHED);

    KvDevice detached;
    EXPECT_EQ(in.AttachToPort(&detached, 1, true, false), KVAPI_E_DEVICE);
}

} // namespace
