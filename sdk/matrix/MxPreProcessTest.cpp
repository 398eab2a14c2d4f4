// The input pre-process over a scripted card: port attach and its undoing, the row check in its
// order with the receive mode each row kind sets, and the thread creation's refusals.

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <kvapi/KvIoConfigList.h>
#include <kvapi/KvVidStd.h>

#include "core/IoConfigTable.h"
#include "frame/MxRowConfig.h"
#include "matrix/HdChannelPcie.h"
#include "matrix/HdChannelTestSupport.h"
#include "matrix/MxPortList.h"
#include "matrix/MxPreProcess.h"

using namespace Hlm1_0;

namespace {

// A scripted card whose direction requests and per-port capabilities a test chooses.
class PreTestDevice : public ChannelTestDevice
{
public:
    // The script is shared with the fixture, so a test can still read what the channels did to the
    // card through its own pointer.
    explicit PreTestDevice(std::shared_ptr<FrameScript> script) : ChannelTestDevice(std::move(script)) {}
    // Ignores the requested items and returns the result the test chose, which lets a test drive
    // the refusal path of the port attach without a real direction change.
    KVAPI_RESULT SetIoConfig(const IoConfigItem*, int) override { return m_DirectionResult; }
    int TypeNumber() override { return m_Type; }
    KvCaps& GetPortCaps(KvCaps& caps, int port) override
    {
        // The base class fills the capabilities first, then MATRIX2 is masked out for the chosen
        // port. The argument counts from 0 and m_NoMatrixPort from 1, so a value of 2 hits
        // argument 1; the default -1 gives -2, which matches no port.
        ChannelTestDevice::GetPortCaps(caps, port);
        if (port == m_NoMatrixPort - 1)
            caps = caps & ~KvCaps(KVAPI_CAP_MATRIX2);
        return caps;
    }
    KVAPI_RESULT m_DirectionResult = KVAPI_OK;
    int m_Type = 2100;
    int m_NoMatrixPort = -1; // 1-based
};

// Member order matters here: pre is declared last and so destroyed first, while the device and
// script its channels work on still exist.
struct PreProcessTest : ::testing::Test
{
    std::shared_ptr<FrameScript> script = std::make_shared<FrameScript>();
    PreTestDevice device{script};
    MxPreProcess pre;

    PreProcessTest()
    {
        // The I/O standard bits for 1080i50 come from the configuration table, so they agree with
        // the standard that Ports() sets by default. MATRIX2 and INPUT are added because the
        // attach asks for both.
        KvCaps io;
        IoConfigTable::Instance().ToCaps(KVAPI_IOCONFIG_IOSTD, KVAPI_IOCONFIG_HDSDI, KVAPI_IOCONFIG_1080I50, io);
        device.m_Caps = io | KvCaps(KVAPI_CAP_MATRIX2) | KvCaps(KVAPI_CAP_INPUT);
    }
    // Builds a list on the one scripted device. The standard belongs to the list, not to its
    // ports, and -1 stands for none set.
    MxPortList Ports(std::initializer_list<int> ports, int vidStd = KVAPI_VIDSTD_1080I50)
    {
        MxPortList list;
        for (int p : ports)
            list.Append(&device, p, 0, 0);
        list.m_VidStd = vidStd;
        return list;
    }
};

TEST_F(PreProcessTest, AttachFailuresLeaveNoChannel)
{
    // The device's own code is not passed through: the attach answers a refused direction with
    // KVAPI_E_NO_SUCH_INPUT, whatever the device returned.
    device.m_DirectionResult = KVAPI_E_CONFIG;
    EXPECT_EQ(pre.AttachPorts(Ports({1}), -1), KVAPI_E_NO_SUCH_INPUT);
    EXPECT_EQ(pre.GetNumChannels(), 0);
    device.m_DirectionResult = KVAPI_OK;

    // The second port lacks MATRIX2: the first one's channel is undone and its port given back.
    device.m_NoMatrixPort = 2;
    EXPECT_EQ(pre.AttachPorts(Ports({1, 2}), -1), KVAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(pre.GetNumChannels(), 0);
    EXPECT_EQ(script->m_HeldBy, -1);
    EXPECT_EQ(script->m_Instances, 0);
    device.m_NoMatrixPort = -1;

    device.m_Type = 320; // a USB Matrix device
    EXPECT_EQ(pre.AttachPorts(Ports({1}), -1), KVAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(pre.GetNumChannels(), 0);
    device.m_Type = 2100;

    // The frame mode is the port's place among the MATRIX2 ports.
    device.m_NoMatrixPort = 1;
    // With MATRIX2 taken from port 1, port 2 has place 0 and port 3 place 1, hence the expected
    // frame mode 1 rather than 2.
    ASSERT_EQ(pre.AttachPorts(Ports({3}), -1), KVAPI_OK);
    EXPECT_EQ(pre.GetChannel(0)->GetFrameMode(), 1);
    EXPECT_TRUE(pre.GetChannel(0)->IsExclusive());
    // A second attach is refused even for the identical list; the ports have to be detached first.
    EXPECT_EQ(pre.AttachPorts(Ports({3}), -1), KVAPI_E_ATTACHED);
    EXPECT_TRUE(pre.IsSamePortList(Ports({3})));
    EXPECT_FALSE(pre.IsSamePortList(Ports({2})));
    EXPECT_EQ(pre.DetachPorts(), KVAPI_OK);
    EXPECT_EQ(script->m_HeldBy, -1);
}

// Starts from one valid 10-bit video row, applies a single edit per case and compares both the
// result code and the receive mode left on the channel. A refused row must leave the mode alone,
// since the check is also what programs it.
TEST_F(PreProcessTest, RowCheckCodesInOrderAndTheReceiveModeEachRowSets)
{
    ASSERT_EQ(pre.AttachPorts(Ports({1}), -1), KVAPI_OK);
    auto* channel = static_cast<HdChannelPcie*>(pre.GetChannel(0));
    auto video = [](int format) {
        KvMxRowConfig c;
        c.m_Enable = true;
        c.m_VideoEnable = true;
        c.m_PixelFormat = format;
        return c;
    };
    // One table entry: the edit made to the base row, the code expected from the check, and the
    // mode expected on the channel.
    struct Case
    {
        const char* m_Name;
        std::function<void(KvMxRowConfig&)> m_Edit;
        KVAPI_RESULT m_Result;
        int m_RxMode; // -1: unchanged
    };
    const std::vector<Case> cases = {
        {"disabled", [](KvMxRowConfig& c) { c.m_Enable = false; }, KVAPI_E_NOT_SUPPORTED, -1},
        {"raw with video", [](KvMxRowConfig& c) { c.m_RawMode = true; }, KVAPI_E_CONFIG, -1},
        {"format 3", [](KvMxRowConfig& c) { c.m_PixelFormat = 3; }, KVAPI_E_CONFIG, -1},
        {"format 15", [](KvMxRowConfig& c) { c.m_PixelFormat = 15; }, KVAPI_E_CONFIG, -1},
        {"line alignment 96", [](KvMxRowConfig& c) { c.m_LineAlignment = 96; }, KVAPI_E_CONFIG, -1},
        {"data alignment 8192", [](KvMxRowConfig& c) { c.m_BufAlignment = 8192; }, KVAPI_E_CONFIG, -1},
        {"video flag", [](KvMxRowConfig& c) { c.m_VideoFlag = true; }, KVAPI_E_CONFIG, -1},
        {"half size of part of a field", [](KvMxRowConfig& c) { c.m_Scaling = 2; c.m_StartLine1 = 2; },
         KVAPI_E_CONFIG, -1},
        {"10-bit, alignments 64 and 4096", [](KvMxRowConfig& c) { c.m_LineAlignment = 64; c.m_BufAlignment = 4096; },
         KVAPI_OK, 0x10007},
        {"8-bit", [](KvMxRowConfig& c) { c.m_PixelFormat = 0; }, KVAPI_OK, 0x10008},
        {"8-bit with ANC", [](KvMxRowConfig& c) { c.m_PixelFormat = 0; c.m_AncEnable = true; c.m_Anc.m_Packets.m_Enable = true; },
         KVAPI_OK, 0x10004},
        {"10-bit with audio", [](KvMxRowConfig& c) { c.m_AudioEnable = true; }, KVAPI_OK, 0x10003},
        {"ANC only", [](KvMxRowConfig& c) { c.m_VideoEnable = false; c.m_AncEnable = true; c.m_Anc.m_All = true; },
         KVAPI_OK, 0x10004},
        {"raw", [](KvMxRowConfig& c) { c.m_VideoEnable = false; c.m_RawMode = true; }, KVAPI_OK, 0x10002},
        {"raw 8-bit", [](KvMxRowConfig& c) { c.m_VideoEnable = false; c.m_RawMode = true; c.m_RawSymbolFormat = 0; },
         KVAPI_E_CONFIG, -1},
        {"audio channel twice",
         [](KvMxRowConfig& c) { c.m_AudioEnable = true; c.m_AudioChannels = {KvMxRowConfigChannel{3}, KvMxRowConfigChannel{3}}; },
         KVAPI_E_CONFIG, -1},
        {"audio group split",
         [](KvMxRowConfig& c) {
             c.m_AudioEnable = true;
             c.m_AudioChannels = {KvMxRowConfigChannel{5, 0, 0, 0}};
         },
         KVAPI_E_CONFIG, -1},
        {"ANC reserved int", [](KvMxRowConfig& c) { c.m_AncEnable = true; c.m_Anc.m_Reserved = 1; }, KVAPI_E_CONFIG, -1},
        {"WSS wanted", [](KvMxRowConfig& c) { c.m_AncEnable = true; c.m_Anc.m_LineData625.m_Enable = true; },
         KVAPI_OK, 0x10007},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        int64_t frame = 0;
        // Seeds a mode that no case expects, so an untouched channel can be told from a programmed
        // one. After "8-bit" the channel must read 0x10008; after "format 3" it must still read
        // 0x1234.
        channel->SetRxMode(0x1234, frame);
        KvMxRowConfig row = video(1);
        c.m_Edit(row);
        // The configuration is made after the edit because it is built from the row as it stands.
        // It is reference counted, and the Release at the end of the loop body gives back this
        // iteration's reference.
        MxRowConfig* config = MxRowConfig::Create(row);
        EXPECT_EQ(pre.CheckRowConfig(*config), c.m_Result);
        EXPECT_EQ(channel->GetRxMode(), c.m_RxMode == -1 ? 0x1234 : c.m_RxMode);
        config->Release();
    }
    // The input has one port attached, and a request to serve two rows with it is refused.
    EXPECT_EQ(pre.CreateThreads(2, 1), KVAPI_E_NOT_SUPPORTED);
}

// Checks that four channels without a video standard are refused when the standard is applied, for
// link standards 0 and 1 alike.
TEST_F(PreProcessTest, AQuadListNeedsAStandard)
{
    for (int linkStd : {0, 1})
    {
        SCOPED_TRACE(linkStd);
        MxPreProcess quad;
        MxPortList list = Ports({1}, -1);
        list.m_LinkStd = linkStd;
        // Four channels over the scripted card, which keeps one holder of exclusive access.
        ASSERT_EQ(quad.AttachPorts(list, -1), KVAPI_OK);
        for (int port = 2; port <= 4; ++port)
        {
            // Clears the recorded holder before the next attach; otherwise the previous port's
            // exclusive access would make the script refuse this one. Ports 2 to 4 join port 1,
            // which gives four channels.
            script->m_HeldBy = -1;
            ASSERT_EQ(quad.AttachPort(&device, port, -1), KVAPI_OK);
        }
        EXPECT_EQ(quad.ApplyVidStd(), KVAPI_E_NO_VIDSTD);
    }
}

} // namespace
