// The 12G card against the device object: its 12G port's capabilities, the companion ports the device
// learns from the port's sub-port table, and the IO standard that follows the 12G port to them.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <kvapi/IoConfigItem.h>
#include <kvapi/KvDetVidStdEx.h>
#include <kvapi/KvFrameBufTrPars.h>
#include <kvapi/KvCaps.h>
#include <kvapi/KvIoConfigList.h>

#include "device/KvaDevice.h"
#include "device/FrameBufDmaPars.h"
#include "device/KvaHal.h"
#include "device/ScanKvaDevices.h"
#include "hw/SimHardware.h"
#include "frame/SdiPayloadId.h"
#include "hw/SimKvaFixtureKinds.h"
#include "signal/FrameSource.h"
#include "startup/KvProcessTables.h"

namespace {

// Drives a device object, found by the regular scan, on top of a simulated card. Open installs the
// fixture and keeps the scanned device; the tests then read capabilities, set and detect IO
// standards, and finally fetch a line of a frame through a separate HAL handle. Device methods
// take port indices from zero, while configuration items and sub-port lists number ports from one.
class KvaDevice12GTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { KvapiInitProcessTables(); }
    // The device is released while its card still exists; only then is the hardware removed. The
    // pointer is null if Open failed early.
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
        // The fixture's serial is passed along so that the scan yields this card's device.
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
    // Numbers 6, 7 and 8 are the indices 5, 6 and 7 used below: five main ports and three
    // companions make up the eight.
    EXPECT_EQ(m_Dev->GetSubPorts(0), (std::vector<int32_t>{6, 7, 8}));
    EXPECT_TRUE(m_Dev->GetSubPorts(1).empty());
    for (int port : {0, 5, 6, 7}) {
        SCOPED_TRACE(port);
        EXPECT_TRUE(Caps(port).Has(KVAPI_CAP_12GSDI));
        EXPECT_TRUE(Caps(port).Has(KVAPI_CAP_2160P50));
    }
    EXPECT_FALSE(Caps(1).Has(KVAPI_CAP_12GSDI));

    // Only port 1 is configured. The loop then reads the same standard back from the companions,
    // which shows that the device passed it on.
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
    // The same item that the 12G card accepts on port 1 must be refused here.
    const IoConfigItem item = Std12G(1);
    EXPECT_EQ(m_Dev->SetIoConfig(&item, 1), KVAPI_E_CONFIG);
}

// The 12G cable is detected as one 2160p50 link (code 4102, link word 3, the 12G identifier), which
// the device reads as link standard 3, link 1, and as the 12G IO standard. Switched to four 3G links,
// the port and its companions deliver the two-sample-interleave sub-images of the picture.
TEST_F(KvaDevice12GTest, TheTwelveGSignalIsOneLinkOnTheCableAndFourSubImagesAs3G)
{
    // With a stepped clock, frames come only from AdvanceFrames, so the frame read below does not
    // depend on the machine's speed.
    SimKvaFixture f = SimKva12GFixture(0);
    f.m_SteppedClock = true;
    f.m_ClockStart = 1000000;
    Open(f);
    // The link argument counts from zero but the detected link number from one: argument 1 belongs
    // to the row for port 5, which expects link 2.
    const auto id12G = static_cast<int>(VidStd2PayloadId(KVAPI_VIDSTD_2160P50, KVAPI_VIDLNK_4K_SMPTE2082, 0, false));
    const auto idLink2 = static_cast<int>(VidStd2PayloadId(KVAPI_VIDSTD_2160P50, KVAPI_VIDLNK_4K_QUAD_2SI, 1, false));
    struct Row {
        int port;
        KvDetVidStdEx expected;
    };
    const Row rows[] = {
        {0, {KVAPI_VIDSTD_2160P50, KVAPI_VIDLNK_4K_SMPTE2082, 1, id12G, 0, 3}},
        {5, {KVAPI_VIDSTD_2160P50, KVAPI_VIDLNK_4K_QUAD_2SI, 2, idLink2, 0, 0}},
        {1, {KVAPI_VIDSTD_1080I50, -1, -1, static_cast<int>(VidStd2PayloadId(KVAPI_VIDSTD_1080I50, -1, 0, false)), 0, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.port);
        // Filled with 7 so that a link number or trailing value the call leaves unwritten shows up
        // as a mismatch.
        KvDetVidStdEx d{7, 7, 7, 7, 7, 7};
        ASSERT_EQ(m_Dev->DetectVidStd(row.port, d), KVAPI_OK);
        EXPECT_EQ(d.m_VidStd, row.expected.m_VidStd);
        EXPECT_EQ(d.m_LinkStd, row.expected.m_LinkStd);
        EXPECT_EQ(d.m_LinkNum, row.expected.m_LinkNum);
        EXPECT_EQ(d.m_PayloadId, row.expected.m_PayloadId);
        EXPECT_EQ(d.m_Value4, row.expected.m_Value4);
        EXPECT_EQ(d.m_Value5, row.expected.m_Value5);
    }
    int value = 0, subValue = 0;
    ASSERT_EQ(m_Dev->DetectIoStd(0, value, subValue), KVAPI_OK);
    EXPECT_EQ(value, KVAPI_IOCONFIG_12GSDI);
    EXPECT_EQ(subValue, KVAPI_IOCONFIG_2160P50);

    // As four 3G links: the second active line of sub-image 1 on port 1 (the first carries the burn-in)
    // holds picture line 3, even pixel pairs.
    const IoConfigItem as3G = {1, KVAPI_IOCONFIG_IOSTD, KVAPI_IOCONFIG_3GSDI, KVAPI_IOCONFIG_1080P50, -1, -1};
    ASSERT_EQ(m_Dev->SetIoConfig(&as3G, 1), KVAPI_OK);
    KvaHal hal;
    ASSERT_EQ(hal.Open(0, 0, 0), KVAPI_OK);
    // This command comes before the frames are stepped and the wait after them: test and card
    // share one thread, so nothing would step a frame during the wait.
    ASSERT_EQ(hal.FrameCmd24(0, 0, false, false, 0, 0, 0, false), KVAPI_OK);
    ASSERT_TRUE(SimHardware::AdvanceFrames(0, 0, 2));
    int64_t buffer = -1, start = 0, end = 0, frame = 0;
    int field = 0;
    ASSERT_EQ(hal.WaitFrameInterrupt(0, buffer, 1000, start, end, frame, field), KVAPI_OK);
    FrameBufDmaPars pars;
    pars.SetFrame(buffer);
    pars.m_StartLine = 43;
    pars.m_NumLines = 1;
    pars.m_Region = 2;
    pars.m_DataFormat = KV_FRAMEBUF_FMT_16B;
    // One line of 1920 pixels in 4:2:2 has two 16-bit samples per pixel: 3840 samples, 7680 bytes.
    alignas(64) uint16_t line[3840] = {};
    int size = sizeof(line);
    ASSERT_EQ(hal.DmaReadFrame(line, size, pars), KVAPI_OK);
    ASSERT_EQ(size, static_cast<int>(sizeof(line)));
    // Mismatches are counted and compared once, so a bad line gives one failure with its extent
    // instead of up to 960.
    int wrong = 0;
    for (int j = 0; j < 960; ++j) {
        int pictureLine = 0, pair = 0;
        PatternSource::QuadSource(KVAPI_VIDLNK_4K_QUAD_2SI, 0, 1, j, pictureLine, pair);
        // A pixel pair is stored as Cb, Y, Cr, Y, with both chroma samples taken at the even
        // pixel. Sub-image 1 holds every other pair of the picture: j = 3 comes from picture pair
        // 6, pixels 12 and 13.
        const uint16_t expected[4] = {PatternSource::QuadSample(2 * pair, pictureLine, 1),
                                      PatternSource::QuadSample(2 * pair, pictureLine, 0),
                                      PatternSource::QuadSample(2 * pair, pictureLine, 2),
                                      PatternSource::QuadSample(2 * pair + 1, pictureLine, 0)};
        wrong += std::memcmp(line + 4 * j, expected, sizeof(expected)) != 0 ? 1 : 0;
    }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
