/*
 * Tests KvAvInputStatus against a scripted card, with no hardware or driver. A fixture builds a
 * test device with three ports and attaches a KvDevice to it; the port HALs that the card opens
 * call handlers which a test can swap while it is attached. The tests cover the order of the
 * attach checks, the mapping of received standards, the audio and metadata queries, and a Detach
 * that meets a call running on another thread. Objects under test are locals, so they are gone
 * before TearDown releases the device.
 */
#include <kvapi/KvAvInputStatus.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <kvapi/KvDevice.h>
#include <kvapi/KvVidStd.h>

#include "device/AvInputStatus.h"
#include "device/DeviceTestSupport.h"
#include "device/DolbyMetadataTestSupport.h"
#include "device/KvDeviceTestSupport.h"
#include "device/KvaHalRecords.h"

namespace {

// What the port HALs answer; shared by every port HAL the card opens.
struct PortScript {
    // An empty handler makes the matching HAL call answer KVAPI_E_NOT_SUPPORTED. The port that a
    // handler receives is 0-based.
    std::function<KVAPI_RESULT(int port, int& vidStd, int& payload, int& value, int& mode)> m_Detect;
    std::function<KVAPI_RESULT(int port, std::vector<KvaPortListEntry>& entries)> m_PortList;
    std::function<KVAPI_RESULT(int port, uint8_t* out, int room, int& length)> m_Anc;
};

class ScriptedPortHal : public KvaPortHal {
public:
    ScriptedPortHal(std::shared_ptr<PortHals> shared, int port, std::shared_ptr<PortScript> script)
        : KvaPortHal(std::move(shared), port), m_Script(std::move(script))
    {
    }
    KVAPI_RESULT DetectVidStd(int port, int& vidStd, int& payload, int& value, int& mode) override
    {
        return m_Script->m_Detect ? m_Script->m_Detect(port, vidStd, payload, value, mode) : KVAPI_E_NOT_SUPPORTED;
    }
    KVAPI_RESULT GetPortList(int port, std::vector<KvaPortListEntry>& entries) override
    {
        return m_Script->m_PortList ? m_Script->m_PortList(port, entries) : KVAPI_E_NOT_SUPPORTED;
    }
    KVAPI_RESULT Fn3139Read(int port, uint8_t* out, int room, int& length) override
    {
        return m_Script->m_Anc ? m_Script->m_Anc(port, out, room, length) : KVAPI_E_NOT_SUPPORTED;
    }

private:
    std::shared_ptr<PortScript> m_Script;
};

// Hands out a new port HAL for each successful open, which the object under test then owns.
// m_PortHals steers the result: m_OpenResult can refuse the open, and m_WithKva picks between the
// scripted HAL and one without the PCIe interface.
class ScriptedCardHal : public RegisterSpaceHal {
public:
    std::shared_ptr<PortScript> m_Script = std::make_shared<PortScript>();
    KVAPI_RESULT OpenInstance(IKvHal** hal, int port, int flags) override
    {
        m_Calls.push_back("OpenInstance(" + std::to_string(port) + ", " + std::to_string(flags) + ")");
        *hal = nullptr;
        // A refused open leaves *hal null and is not listed in m_Opened.
        if (KvapiFailed(m_PortHals->m_OpenResult))
            return m_PortHals->m_OpenResult;
        m_PortHals->m_Opened.push_back(port);
        if (m_PortHals->m_WithKva)
            *hal = new ScriptedPortHal(m_PortHals, port, m_Script);
        else
            *hal = new PlainPortHal(m_PortHals, port);
        return KVAPI_OK;
    }
};

// A card of three main ports: an SDI input with a receiver, an output, an HDMI input without one.
class KvAvInputStatusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_pHal = new ScriptedCardHal;
        m_pDevice = new TestFamilyDevice(m_pHal);
        DescribeCard(*m_pHal, Card(3, 3,
                                   {{KVAPI_CAP_INPUT, KVAPI_CAP_MATRIX2, KVAPI_CAP_SDIRX},
                                    {KVAPI_CAP_OUTPUT, KVAPI_CAP_MATRIX2},
                                    {KVAPI_CAP_INPUT, KVAPI_CAP_MATRIX2}}));
    }
    void TearDown() override
    {
        // The facade lets go of the device before the fixture gives up its own reference.
        m_Kv.Detach();
        m_pDevice->Release();
    }
    KVAPI_RESULT Attach(int firmwareState = 0)
    {
        // The state has to be set before the attach, because KvDevice reads it there to choose its
        // result.
        m_pDevice->m_IdFirmwareState = firmwareState;
        EXPECT_EQ(m_pDevice->Init(), KVAPI_OK);
        m_Families[KvDeviceFamily::OlderPcie].m_Answer = KVAPI_OK;
        m_Families[KvDeviceFamily::OlderPcie].m_pDevice = m_pDevice;
        // Serial 1 lies outside the network range, so network devices are not searched; the
        // OlderPcie family answers with the test device.
        return m_Kv.AttachToSerial(1);
    }
    PortScript& Script() { return *m_pHal->m_Script; }

    ScriptedFamilies m_Families;
    ScriptedCardHal* m_pHal = nullptr;
    TestFamilyDevice* m_pDevice = nullptr;
    KvDevice m_Kv;
};

// Walks through the attach checks one at a time. Without an attached device even a valid port
// number gives KVAPI_E_DEVICE; after that, ports 0 and 4 are out of range on a card of three, and
// port 2 fails because it is an output.
TEST_F(KvAvInputStatusTest, AttachFollowsThePartsOrder)
{
    KvAvInputStatus status;
    EXPECT_EQ(status.AttachToPort(nullptr, 1), KVAPI_E_DEVICE);
    EXPECT_EQ(status.AttachToPort(&m_Kv, 1), KVAPI_E_DEVICE);
    ASSERT_EQ(Attach(), KVAPI_OK);
    EXPECT_EQ(status.AttachToPort(&m_Kv, 0), KVAPI_E_NO_SUCH_PORT);
    EXPECT_EQ(status.AttachToPort(&m_Kv, 4), KVAPI_E_NO_SUCH_PORT);
    EXPECT_EQ(status.AttachToPort(&m_Kv, 2), KVAPI_E_NOT_SUPPORTED);
    EXPECT_TRUE(m_pHal->m_PortHals->m_Opened.empty());
    KvDetVidStd detected;
    EXPECT_EQ(status.DetectVidStd(detected), KVAPI_E_NOT_ATTACHED);

    ASSERT_EQ(status.AttachToPort(&m_Kv, 1), KVAPI_OK);
    // Public port 1 reaches OpenInstance as index 0.
    EXPECT_EQ(m_pHal->m_PortHals->m_Opened, std::vector<int>{0});
    EXPECT_EQ(status.PortDescriptor().m_Port, 1);
    EXPECT_EQ(status.PortDescriptor().m_PortType, KVAPI_PORTTYPE_INPUT);
    // Port 3 would be valid, but the attached state is tested before the port.
    EXPECT_EQ(status.AttachToPort(&m_Kv, 3), KVAPI_E_ATTACHED);
    // The port HAL of its own is closed and deleted with the detach.
    EXPECT_EQ(status.Detach(), KVAPI_OK);
    EXPECT_EQ(m_pHal->m_PortHals->m_Closed, 1);
    EXPECT_EQ(m_pHal->m_PortHals->m_Deleted, 1);
    EXPECT_EQ(status.Detach(), KVAPI_E_NOT_ATTACHED);
    EXPECT_EQ(status.DetectVidStd(detected), KVAPI_E_NOT_ATTACHED);

    // A port HAL that cannot be opened leaves the object detached.
    m_pHal->m_PortHals->m_OpenResult = KVAPI_E_IN_USE;
    EXPECT_EQ(status.AttachToPort(&m_Kv, 1), KVAPI_E_IN_USE);
    // Had the failed attach kept its implementation, this would answer KVAPI_OK.
    EXPECT_EQ(status.Detach(), KVAPI_E_NOT_ATTACHED);
}

// KvDevice attaches to a card in firmware state 4 or 5 and reports it with a special success code,
// while KvAvInputStatus turns the same state into an error.
TEST_F(KvAvInputStatusTest, FirmwareStatesRefuseTheAttach)
{
    for (const auto& [state, attach, expected] :
         {std::tuple{4, KVAPI_OK_TAINTED_FW, KVAPI_E_TAINTED_FW}, std::tuple{5, KVAPI_OK_OBSOLETE_FW, KVAPI_E_OBSOLETE_FW}}) {
        // Nothing is attached in the first round and the result is ignored; in the second it frees
        // m_Kv, which would otherwise answer KVAPI_E_ATTACHED.
        m_Kv.Detach();
        ASSERT_EQ(Attach(state), attach);
        KvAvInputStatus status;
        EXPECT_EQ(status.AttachToPort(&m_Kv, 1), expected);
        EXPECT_EQ(status.Detach(), KVAPI_E_NOT_ATTACHED);
    }
}

// Feeds received standards and payload words through the HAL and checks the standard, link
// standard and link number that come out, then the fields after a failed request.
TEST_F(KvAvInputStatusTest, DetectVidStdMapsWhatTheReceiverReports)
{
    ASSERT_EQ(Attach(), KVAPI_OK);
    KvAvInputStatus status;
    ASSERT_EQ(status.AttachToPort(&m_Kv, 1), KVAPI_OK);
    // In the quad-link rows the link number is the top two bits of the payload plus one:
    // 0x80C90097 has 2 there and gives link 3, 0xC0C90097 has 3 and gives link 4. The low byte has
    // to fit the standard: 0x97 goes with the plain 1080p rates and 0x98 with the B ones,
    // otherwise the row stays 1080p with -1 for both link fields.
    struct Row {
        int received;
        uint32_t payload;
        int vidStd, linkStd, link;
    } rows[] = {
        {KVAPI_VIDSTD_2160P59_94, 0, KVAPI_VIDSTD_2160P59_94, KVAPI_VIDLNK_4K_SMPTE2082, 1},
        {KVAPI_VIDSTD_2160P50, 0, KVAPI_VIDSTD_2160P50, KVAPI_VIDLNK_4K_SMPTE2082, 1},
        {KVAPI_VIDSTD_2160P60, 0, KVAPI_VIDSTD_2160P60, KVAPI_VIDLNK_4K_SMPTE2082, 1},
        {KVAPI_VIDSTD_1080P50, 0x80C90097, KVAPI_VIDSTD_2160P50, KVAPI_VIDLNK_4K_QUAD_2SI, 3},
        {KVAPI_VIDSTD_1080P59_94, 0x00C90097, KVAPI_VIDSTD_2160P59_94, KVAPI_VIDLNK_4K_QUAD_2SI, 1},
        {KVAPI_VIDSTD_1080P60, 0xC0C90097, KVAPI_VIDSTD_2160P60, KVAPI_VIDLNK_4K_QUAD_2SI, 4},
        {KVAPI_VIDSTD_1080P50, 0x80C9008A, KVAPI_VIDSTD_1080P50, -1, -1},
        {KVAPI_VIDSTD_1080P50B, 0x40C90098, KVAPI_VIDSTD_2160P50B, KVAPI_VIDLNK_4K_QUAD_2SI, 2},
        {KVAPI_VIDSTD_1080P59_94B, 0x00C90098, KVAPI_VIDSTD_2160P59_94B, KVAPI_VIDLNK_4K_QUAD_2SI, 1},
        {KVAPI_VIDSTD_1080P60B, 0x00C90098, KVAPI_VIDSTD_2160P60B, KVAPI_VIDLNK_4K_QUAD_2SI, 1},
        {KVAPI_VIDSTD_1080P50B, 0x00C90097, KVAPI_VIDSTD_1080P50B, -1, -1},
        {KVAPI_VIDSTD_2160P23_98, 0, KVAPI_VIDSTD_2160P23_98, KVAPI_VIDLNK_4K_SMPTE2081, 1},
        {KVAPI_VIDSTD_2160P24, 0, KVAPI_VIDSTD_2160P24, KVAPI_VIDLNK_4K_SMPTE2081, 1},
        {KVAPI_VIDSTD_2160P25, 0, KVAPI_VIDSTD_2160P25, KVAPI_VIDLNK_4K_SMPTE2081, 1},
        {KVAPI_VIDSTD_2160P29_97, 0, KVAPI_VIDSTD_2160P29_97, KVAPI_VIDLNK_4K_SMPTE2081, 1},
        {KVAPI_VIDSTD_2160P30, 0, KVAPI_VIDSTD_2160P30, KVAPI_VIDLNK_4K_SMPTE2081, 1},
        {-1, 0, -1, -1, -1},
    };
    for (const Row& row : rows) {
        // Captures row by reference, which holds because the handler is replaced in every round
        // and again after the loop.
        Script().m_Detect = [&](int port, int& vidStd, int& payload, int& value, int& mode) {
            EXPECT_EQ(port, 0);
            vidStd = row.received;
            payload = static_cast<int>(row.payload);
            value = 0x1234;
            mode = 2;
            return KVAPI_OK;
        };
        KvDetVidStd detected;
        ASSERT_EQ(status.DetectVidStd(detected), KVAPI_OK) << row.received;
        EXPECT_EQ(detected.m_VidStd, row.vidStd) << row.received;
        EXPECT_EQ(detected.m_LinkStd, row.linkStd) << row.received;
        EXPECT_EQ(detected.m_LinkNum, row.link) << row.received;
        EXPECT_EQ(static_cast<uint32_t>(detected.m_PayloadId), row.payload);
        EXPECT_EQ(detected.m_Value4, 0x1234);
        EXPECT_EQ(detected.m_Value5, 2);
    }

    // A failing request clears the payload and receiver value and answers the failure.
    Script().m_Detect = [](int, int& vidStd, int& payload, int& value, int&) {
        // The handler fills its outputs and still fails, to show that these values do not reach
        // the caller.
        vidStd = 7;
        payload = 0x1234;
        value = 99;
        return KVAPI_E_DEV_DRIVER;
    };
    KvDetVidStd detected;
    detected.m_PayloadId = 5;
    EXPECT_EQ(status.DetectVidStd(detected), KVAPI_E_DEV_DRIVER);
    EXPECT_EQ(detected.m_PayloadId, 0);
    EXPECT_EQ(detected.m_Value4, 0);
    EXPECT_EQ(detected.m_VidStd, -1);
}

// Port 1 has the receiver capability and a PCIe HAL and gets answers; later, port 3 lacks the
// first and a plain HAL on port 1 lacks the second.
TEST_F(KvAvInputStatusTest, AudioStatusAndMetadataNeedAReceiverAndAPcieHal)
{
    ASSERT_EQ(Attach(), KVAPI_OK);
    KvAvInputStatus status;
    ASSERT_EQ(status.AttachToPort(&m_Kv, 1), KVAPI_OK);
    Script().m_PortList = [](int port, std::vector<KvaPortListEntry>& entries) {
        EXPECT_EQ(port, 0);
        KvaPortListEntry e;
        e.m_A = 3;
        e.m_B = true;
        e.m_C = 48000;
        e.m_State = 3;
        e.m_Length = 24;
        for (int i = 0; i < 24; ++i)
            e.m_Data[i] = static_cast<uint8_t>(i * 7);
        entries = {e, e};
        entries[1].m_A = 4;
        entries[1].m_Length = 2;
        return KVAPI_OK;
    };
    // Starts with one stale record; a size of 2 and not 3 after the call shows that the list was
    // cleared.
    std::vector<AvAudioStatus> audio = {AvAudioStatus{}};
    ASSERT_EQ(status.GetAudioStatus(audio), KVAPI_OK);
    ASSERT_EQ(audio.size(), 2u);
    EXPECT_EQ(audio[0].m_Index, 3);
    EXPECT_TRUE(audio[0].m_Present);
    EXPECT_EQ(audio[0].m_Value, 48000);
    EXPECT_EQ(audio[0].m_Mode, 3);
    EXPECT_EQ(audio[0].m_NumStatusBytes, 24);
    EXPECT_EQ(audio[0].m_StatusBytes[23], 23 * 7);
    EXPECT_EQ(audio[1].m_NumStatusBytes, 2);

    // An entry of more status bytes than the record holds is the driver's fault.
    Script().m_PortList = [](int, std::vector<KvaPortListEntry>& entries) {
        entries.resize(1);
        entries[0].m_Length = 25;
        return KVAPI_OK;
    };
    EXPECT_EQ(status.GetAudioStatus(audio), KVAPI_E_DEV_DRIVER);

    // The captured words, read only up to the length reported.
    const Bytes stream = MetadataStream({Segment(2, Segment2Payload({9, 8, 7}))}, {});
    const Bytes words = PackCapturedAnc(StreamPackets(1, stream));
    Script().m_Anc = [&](int port, uint8_t* out, int room, int& length) {
        EXPECT_EQ(port, 0);
        EXPECT_GE(room, 4096);
        std::copy(words.begin(), words.end(), out);
        length = static_cast<int>(words.size());
        return KVAPI_OK;
    };
    std::vector<AvDolbyMetadata> metadata;
    ASSERT_EQ(status.GetDolbyMetadata(metadata), KVAPI_OK);
    ASSERT_EQ(metadata.size(), 1u);
    EXPECT_EQ(metadata[0].m_ChannelPair, -1);
    EXPECT_EQ(metadata[0].m_Segment2[2], 7);
    Script().m_Anc = [](int, uint8_t*, int, int&) { return KVAPI_E_DEV_DRIVER; };
    EXPECT_EQ(status.GetDolbyMetadata(metadata), KVAPI_E_DEV_DRIVER);

    // A port without a receiver, and a port HAL without the PCIe interface.
    KvAvInputStatus noReceiver;
    ASSERT_EQ(noReceiver.AttachToPort(&m_Kv, 3), KVAPI_OK);
    EXPECT_EQ(noReceiver.GetAudioStatus(audio), KVAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(noReceiver.GetDolbyMetadata(metadata), KVAPI_E_NOT_SUPPORTED);
    // Read when a port is opened, so it affects the next attach and not the HALs already open for
    // status and noReceiver.
    m_pHal->m_PortHals->m_WithKva = false;
    KvAvInputStatus plain;
    ASSERT_EQ(plain.AttachToPort(&m_Kv, 1), KVAPI_OK);
    EXPECT_EQ(plain.GetAudioStatus(audio), KVAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(plain.GetDolbyMetadata(metadata), KVAPI_E_NOT_SUPPORTED);
    KvDetVidStd detected;
    // The capability test passes here; the refusal comes from the missing PCIe interface.
    EXPECT_EQ(plain.DetectVidStd(detected), KVAPI_E_NOT_SUPPORTED);
}

// A detection that waits until the test lets it go.
struct Gate {
    std::mutex m_Mutex;
    std::condition_variable m_Cv;
    bool m_Entered = false;
    bool m_Open = false;
    // Reports the arrival, then blocks until Open. The wait gives the mutex up, otherwise Open
    // could not set its flag.
    void Enter()
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Entered = true;
        m_Cv.notify_all();
        m_Cv.wait(lock, [&] { return m_Open; });
    }
    void WaitEntered()
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        // The predicate also covers an Enter that came before this wait.
        m_Cv.wait(lock, [&] { return m_Entered; });
    }
    void Open()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Open = true;
        m_Cv.notify_all();
    }
};

// A call blocked in the HAL keeps the counter in use, so Detach has to give up with a timeout and
// leave the object attached; once the call is through, both detection and Detach work again.
TEST_F(KvAvInputStatusTest, DetachTimesOutWhileACallIsHeldAndStaysUsable)
{
    ASSERT_EQ(Attach(), KVAPI_OK);
    KvAvInputStatus status;
    ASSERT_EQ(status.AttachToPort(&m_Kv, 1), KVAPI_OK);
    Gate gate;
    Script().m_Detect = [&](int, int& vidStd, int&, int&, int&) {
        gate.Enter();
        vidStd = KVAPI_VIDSTD_2160P50;
        return KVAPI_OK;
    };
    std::thread caller([&] {
        KvDetVidStd detected;
        EXPECT_EQ(status.DetectVidStd(detected), KVAPI_OK);
    });
    // Without this, Detach could run before the call holds the counter and would simply succeed.
    gate.WaitEntered();
    // The sleeps between the tries are stepped, not slept: 110 ms of them pass at once.
    int slept = 0;
    status.SetDetachSleep([](void* ctx, int ms) { *static_cast<int*>(ctx) += ms; }, &slept);
    EXPECT_EQ(status.Detach(), KVAPI_E_TIMEOUT);
    EXPECT_GE(slept, 90); // nine sleeps between the ten tries
    gate.Open();
    caller.join();
    // Replaced after the join, because until then the caller thread may be running the old
    // handler.
    Script().m_Detect = [](int, int& vidStd, int&, int&, int&) {
        vidStd = KVAPI_VIDSTD_2160P50;
        return KVAPI_OK;
    };
    KvDetVidStd detected;
    EXPECT_EQ(status.DetectVidStd(detected), KVAPI_OK);
    EXPECT_EQ(status.Detach(), KVAPI_OK);
}

// Races a loop of calls against Detach. Each call has to end either in KVAPI_OK with a proper
// result or in KVAPI_E_NOT_ATTACHED, and the loop ends at the first refusal.
TEST_F(KvAvInputStatusTest, DetachWaitsForRunningCallsAndLaterCallsAreRefused)
{
    ASSERT_EQ(Attach(), KVAPI_OK);
    KvAvInputStatus status;
    ASSERT_EQ(status.AttachToPort(&m_Kv, 1), KVAPI_OK);
    std::atomic<int> calls{0};
    Script().m_Detect = [&](int, int& vidStd, int&, int&, int&) {
        ++calls;
        vidStd = KVAPI_VIDSTD_1080P50;
        return KVAPI_OK;
    };
    std::atomic<bool> refused{false};
    std::thread caller([&] {
        for (;;) {
            KvDetVidStd detected;
            const KVAPI_RESULT r = status.DetectVidStd(detected);
            if (r == KVAPI_E_NOT_ATTACHED) {
                refused = true;
                return;
            }
            EXPECT_EQ(r, KVAPI_OK);
            EXPECT_EQ(detected.m_VidStd, KVAPI_VIDSTD_1080P50);
        }
    });
    while (calls.load() < 50)
        std::this_thread::yield();
    KVAPI_RESULT r = KVAPI_E_TIMEOUT;
    // A timeout leaves the object attached, so trying again is allowed.
    while (r == KVAPI_E_TIMEOUT)
        r = status.Detach();
    EXPECT_EQ(r, KVAPI_OK);
    caller.join();
    EXPECT_TRUE(refused.load());
}

} // namespace
