// The input-status object on the simulated card: attach, the receiver's video-standard report, the
// audio status of the channel pairs and the Dolby metadata embedded in the port's signal.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <kvapi/KvAvInputStatus.h>
#include <kvapi/KvDevice.h>
#include <kvapi/KvVidStd.h>

#include "device/DeviceScanAll.h"
#include "device/DolbyMetadataTestSupport.h"
#include "device/DrvVidStd.h"
#include "device/ScanKvaDevices.h"
#include "drivers/kva/SimKvaDriver.h"
#include "hw/SimHardware.h"
#include "hw/SimKvaFixtureKinds.h"
#include "signal/SdiSignalGenerator.h"

namespace {

// Compares what KvAvInputStatus returns on a simulated card with values known beforehand. Each
// test installs a card fixture, attaches m_Kv to it by serial and then a status object to a port
// of m_Kv, in that order, because a status object refuses a device that is not attached. Expected
// values come from the fixture's own signal or from replies queued with ScriptNext under
// kFnPortCmd, which let a test choose the driver's answer byte by byte. The card's trace shows
// which request went out.
constexpr int kFnPortCmd = 3115;

// Lays out each word as four bytes, lowest first, as the scripted replies need it. The shift works
// on the unsigned value, so -1 becomes four 0xFF bytes and 44100 (0xAC44) becomes 44 AC 00 00.
Bytes Words(std::initializer_list<int32_t> words)
{
    Bytes b;
    for (int32_t w : words)
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(w) >> (8 * i)));
    return b;
}

class KvAvInputStatusCardTest : public ::testing::Test {
protected:
    void SetUp() override { RegisterDeviceFamilyScan(KvDeviceFamily::OlderPcie, ScanKvaDevicesFamily); }
    void TearDown() override
    {
        // The facade lets go of the card before the simulated hardware is removed. The status
        // objects are locals of the test bodies and are already gone.
        m_Kv.Detach();
        SimHardware::RemoveAll();
    }
    void Install(const SimKvaFixture& fixture)
    {
        ASSERT_TRUE(SimHardware::Install({fixture}));
        // The driver side of the same card, kept so that a test can script replies, read the trace
        // or take the card away.
        m_Card = SimHardware::Card(0);
        ASSERT_EQ(m_Kv.AttachToSerial(fixture.m_Serial), KVAPI_OK);
    }
    // On the plain default card the audio and metadata calls answer KVAPI_E_NOT_SUPPORTED; the
    // tests that read either need this variant.
    static SimKvaFixture WithReceivers()
    {
        SimKvaFixture f = SimKvaDefaultFixture();
        SimKvaGiveSdiReceivers(f);
        return f;
    }

    std::shared_ptr<SimKvaDriver> m_Card;
    KvDevice m_Kv;
};

TEST_F(KvAvInputStatusCardTest, AttachOnTheDefaultCard)
{
    KvAvInputStatus status;
    // m_Kv is not attached yet, so even a valid port number fails, with the device's error and not
    // a port error.
    EXPECT_EQ(status.AttachToPort(&m_Kv, 1), KVAPI_E_DEVICE);
    Install(SimKvaDefaultFixture());
    struct Row {
        int port;
        KVAPI_RESULT expected;
    } rows[] = {{0, KVAPI_E_NO_SUCH_PORT}, {6, KVAPI_E_NO_SUCH_PORT}, {5, KVAPI_E_NOT_SUPPORTED}};
    for (const Row& row : rows)
        EXPECT_EQ(status.AttachToPort(&m_Kv, row.port), row.expected) << row.port;
    ASSERT_EQ(status.AttachToPort(&m_Kv, 2), KVAPI_OK);
    EXPECT_EQ(status.AttachToPort(&m_Kv, 3), KVAPI_E_ATTACHED);
    EXPECT_EQ(status.PortDescriptor().m_Port, 2);
    // Ports count from 1 and the index within a direction from 0, so port 2 is input index 1.
    EXPECT_EQ(status.PortDescriptor().m_DirIndex, 1);

    // Without a receiver the port has neither audio status nor metadata to read.
    std::vector<AvAudioStatus> audio;
    std::vector<AvDolbyMetadata> metadata;
    EXPECT_EQ(status.GetAudioStatus(audio), KVAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(status.GetDolbyMetadata(metadata), KVAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(status.Detach(), KVAPI_OK);
}

TEST_F(KvAvInputStatusCardTest, DetectVidStdFromTheReceiversReply)
{
    Install(SimKvaDefaultFixture());
    KvAvInputStatus status;
    ASSERT_EQ(status.AttachToPort(&m_Kv, 3), KVAPI_OK);
    struct Row {
        int drvVidStd;
        uint32_t payload;
        int vidStd, linkStd, link;
    } rows[] = {
        {VidStdToDrvVidStd(KVAPI_VIDSTD_1080I50), 0x01018589, KVAPI_VIDSTD_1080I50, -1, -1},
        {VidStdToDrvVidStd(KVAPI_VIDSTD_1080P50), 0x80C90097, KVAPI_VIDSTD_2160P50, KVAPI_VIDLNK_4K_QUAD_2SI, 3},
        {VidStdToDrvVidStd(KVAPI_VIDSTD_2160P59_94), 0x000000CE, KVAPI_VIDSTD_2160P59_94, KVAPI_VIDLNK_4K_SMPTE2082, 1},
        {0, 0, -1, -1, -1}, // no signal
    };
    for (const Row& row : rows) {
        // The reply is four words, 16 bytes: the driver's standard, the payload word, a 7 that has
        // to come back in m_Value4, and a 0.
        m_Card->ScriptNext(kFnPortCmd, 6, 0, Words({row.drvVidStd, static_cast<int32_t>(row.payload), 7, 0}), 16);
        KvDetVidStd detected;
        ASSERT_EQ(status.DetectVidStd(detected), KVAPI_OK) << row.drvVidStd;
        EXPECT_EQ(detected.m_VidStd, row.vidStd) << row.drvVidStd;
        // In the second row the driver reports 1080p50, yet with the payload the result is link 3
        // of a 2160p50 quad link. Rows without link information expect -1 for both link fields.
        EXPECT_EQ(detected.m_LinkStd, row.linkStd) << row.drvVidStd;
        EXPECT_EQ(detected.m_LinkNum, row.link) << row.drvVidStd;
        EXPECT_EQ(static_cast<uint32_t>(detected.m_PayloadId), row.payload);
        EXPECT_EQ(detected.m_Value4, 7);
        const SimKvaTraceEntry last = m_Card->Trace().back();
        EXPECT_EQ(last.m_Sub, 6);
        // The request carries the port counted from 0, so the facade's port 3 shows up as 2.
        EXPECT_EQ(last.m_Port, 2);
    }

    // The card taken away: the failure comes back with payload and receiver value cleared.
    m_Card->Remove();
    KvDetVidStd detected;
    // Non-zero values beforehand, so that the zeros checked below must come from the failing call.
    detected.m_PayloadId = 0x1234;
    detected.m_Value4 = 9;
    EXPECT_TRUE(KvapiFailed(status.DetectVidStd(detected)));
    EXPECT_EQ(detected.m_PayloadId, 0);
    EXPECT_EQ(detected.m_Value4, 0);
}

TEST_F(KvAvInputStatusCardTest, AudioStatusOfEveryChannelPair)
{
    Install(WithReceivers());
    KvAvInputStatus status;
    ASSERT_EQ(status.AttachToPort(&m_Kv, 1), KVAPI_OK);
    std::vector<AvAudioStatus> audio;
    ASSERT_EQ(status.GetAudioStatus(audio), KVAPI_OK);
    ASSERT_EQ(audio.size(), 8u);
    SdiSignalGenerator generator(KVAPI_VIDSTD_1080I50);
    for (int pair = 0; pair < 8; ++pair) {
        const AvAudioStatus& s = audio[static_cast<size_t>(pair)];
        EXPECT_EQ(s.m_Index, pair);
        EXPECT_TRUE(s.m_Present);
        EXPECT_EQ(s.m_Value, 48000);
        EXPECT_EQ(s.m_Mode, 0);
        ASSERT_EQ(s.m_NumStatusBytes, 24);
        // A pair is checked against its first channel, counted from 0: pair 3 against channel 6 of
        // the generator.
        EXPECT_EQ(std::memcmp(s.m_StatusBytes, generator.ChannelStatus(2 * pair).m_Bytes, 24), 0) << pair;
    }

    // Scripted replies: the receiver's mode -1 is 3; more than 24 status bytes is the driver's fault.
    Bytes reply = Words({1, 0, 1, 44100, -1, 2});
    // One count word and one 44-byte record made of five words (20 bytes) and 24 status bytes. The
    // first status byte is therefore at 4 + 20 = 24, and the record declares 2 status bytes.
    reply.resize(4 + 44, 0);
    reply[24] = 0xA5;
    m_Card->ScriptNext(kFnPortCmd, 9, 0, reply, reply.size());
    ASSERT_EQ(status.GetAudioStatus(audio), KVAPI_OK);
    ASSERT_EQ(audio.size(), 1u);
    EXPECT_EQ(audio[0].m_Mode, 3);
    EXPECT_EQ(audio[0].m_Value, 44100);
    EXPECT_EQ(audio[0].m_NumStatusBytes, 2);
    EXPECT_EQ(audio[0].m_StatusBytes[0], 0xA5);
    reply = Words({1, 0, 1, 48000, 0, 25});
    // The length is again right for one record, so it is the 25 that gets refused.
    reply.resize(4 + 44, 0);
    m_Card->ScriptNext(kFnPortCmd, 9, 0, reply, reply.size());
    EXPECT_EQ(status.GetAudioStatus(audio), KVAPI_E_DEV_DRIVER);
}

TEST_F(KvAvInputStatusCardTest, DolbyMetadataEmbeddedByThePatternSourceReadsBack)
{
    // Streams written from the segments' field widths: the programme's with segments 1, 2 and 3,
    // pair 0's with segments 1 and 4, pair 14's with segment 6 in the second subframe.
    const std::vector<int> s1 = [] { auto f = SampleFields(1, 3); f[0] = 10; return f; }();
    const std::vector<int> programs = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::vector<int> s2 = SampleFields(2, 4), s3 = SampleFields(3, 5);
    const std::vector<int> s1b = [] { auto f = SampleFields(1, 6); f[0] = 12; return f; }();
    // Segment 6 shares the field layout of segment 4 and is read back into m_Segment4, so both are
    // built with Segment4Payload.
    const std::vector<int> s4 = SampleFields(4, 7), s6 = SampleFields(4, 8);
    const Bytes programme = MetadataStream(
        {Segment(1, Segment1Payload(s1, programs)), Segment(2, Segment2Payload(s2)), Segment(3, Segment3Payload(s3))}, {});
    const Bytes pair0 = MetadataStream({Segment(1, Segment1Payload(s1b, {200, 100})), Segment(4, Segment4Payload(s4))}, {});
    const Bytes pair14 = MetadataStream({}, {Segment(6, Segment4Payload(s6))});

    SimKvaFixture f = WithReceivers();
    // Slot 0 holds the programme's stream and slot 1 + pair / 2 that of a channel pair, a pair
    // being named by its first channel: pair 0 is slot 1 and pair 14 is slot 8, hence nine slots.
    f.m_Ports[0].m_Metadata.resize(9);
    f.m_Ports[0].m_Metadata[0] = programme;
    f.m_Ports[0].m_Metadata[1] = pair0;
    f.m_Ports[0].m_Metadata[8] = pair14;
    Install(f);
    KvAvInputStatus status;
    ASSERT_EQ(status.AttachToPort(&m_Kv, 1), KVAPI_OK);
    std::vector<AvDolbyMetadata> records;
    ASSERT_EQ(status.GetDolbyMetadata(records), KVAPI_OK);
    // The six slots left empty give no record, and the records keep the order of the slots.
    ASSERT_EQ(records.size(), 3u);
    auto fields = [](const int* p, size_t n) { return std::vector<int>(p, p + n); };
    EXPECT_EQ(records[0].m_ChannelPair, -1);
    EXPECT_EQ(fields(records[0].m_Segment1, 11), s1);
    EXPECT_EQ(records[0].m_Programs, programs);
    EXPECT_EQ(fields(records[0].m_Segment2, 3), s2);
    EXPECT_EQ(fields(records[0].m_Segment3, 39), s3);
    EXPECT_FALSE(records[0].m_HasSegment4);
    EXPECT_EQ(records[1].m_ChannelPair, 0);
    EXPECT_EQ(fields(records[1].m_Segment1, 11), s1b);
    EXPECT_EQ(records[1].m_Programs, (std::vector<int>{200, 100}));
    EXPECT_EQ(fields(records[1].m_Segment4, 13), s4);
    EXPECT_EQ(records[2].m_ChannelPair, 14);
    EXPECT_EQ(fields(records[2].m_Segment4, 13), s6);
    EXPECT_FALSE(records[2].m_HasSegment1);

    // Another port without metadata has nothing to report.
    KvAvInputStatus other;
    ASSERT_EQ(other.AttachToPort(&m_Kv, 2), KVAPI_OK);
    // The list still holds the three records of port 1, so the call has to empty it. A port with a
    // receiver but no metadata is a success, unlike one without a receiver.
    ASSERT_EQ(other.GetDolbyMetadata(records), KVAPI_OK);
    EXPECT_TRUE(records.empty());
}

} // namespace
