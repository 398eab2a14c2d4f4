// Ten seconds of raw 625-line capture from the simulated classic card on its real-time clock: the
// card's ticker fills the FIFO at the line rate while ReadFrame waits in real sleeps.

#include <gtest/gtest.h>

#include <kvapi/KvChannelDefs.h>
#include <kvapi/KvInpChannel.h>
#include <kvapi/KvIoConfigList.h>
#include <kvapi/KvSdi.h>

#include "ClassicCardTestSupport.h"

namespace {

class KvInpChannelRealTimeTest : public ClassicCardTest {
protected:
    KvInpChannelRealTimeTest() : ClassicCardTest(false) {}
};

TEST_F(KvInpChannelRealTimeTest, TenSecondsOfRawCaptureKeepUp)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The card's ticker fills the FIFO at the line rate; a sanitizer's build of the reader cannot.
    GTEST_SKIP() << "a sanitizer's build cannot keep the pace of real time";
#endif
    constexpr int kMode = 0x1005100;  // 10-bit full frames with one stamp word
    constexpr int kFrames = 250;
    constexpr int64_t kPeriod = 2160000;
    const SdiFrameFormat format = KVAPI_SDIFMT_FULL | KVAPI_SDIFMT_625 | KVAPI_SDIFMT_10BIT;
    KvInpChannel in;
    ASSERT_EQ(in.AttachToPort(&m_Device, 1, true, false), KVAPI_OK);
    ASSERT_EQ(in.SetRxControl(KVAPI_RXCTRL_IDLE), KVAPI_OK);
    ASSERT_EQ(in.ClearFifo(), KVAPI_OK);
    ASSERT_EQ(in.ClearFlags(-1), KVAPI_OK);
    ASSERT_EQ(in.SetIoConfig(KVAPI_IOCONFIG_IOSTD, KVAPI_IOCONFIG_SDI, KVAPI_IOCONFIG_625I50), KVAPI_OK);
    ASSERT_EQ(in.SetRxMode(kMode), KVAPI_OK);
    ASSERT_EQ(in.SetRxControl(KVAPI_RXCTRL_RCV), KVAPI_OK);

    WordBuffer buffer(2 << 20);
    uint32_t previous = 0;
    for (int i = 0; i < kFrames; ++i) {
        int size = 2 << 20;
        ASSERT_EQ(in.ReadFrame(buffer.Data(), size, 1000), KVAPI_OK) << "frame " << i;
        ASSERT_EQ(size, 4 + 1350000);
        ASSERT_EQ(KvSdiUtility::CheckFrame(buffer.Data() + 4, size - 4, format), KVAPI_OK) << "frame " << i;
        const uint32_t stamp = buffer.m_Words[0];
        // One frame period apart: no frame lost, none read twice.
        if (i > 0) {
            ASSERT_EQ(stamp - previous, static_cast<uint32_t>(kPeriod)) << "frame " << i;
        }
        previous = stamp;
    }
    int status = 0, latched = 0;
    ASSERT_EQ(in.GetFlags(status, latched), KVAPI_OK);
    EXPECT_EQ(latched & 2, 0) << "the FIFO overflowed";
    EXPECT_EQ(in.Detach(KVAPI_INSTANT_DETACH), KVAPI_OK);
}

} // namespace
