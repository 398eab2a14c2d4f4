/*
 * Tests the input channel against a simulated card and clock. A sleep in the channel code steps
 * the clock and, through m_OnSleep, lets the card advance by the same time, so durations can be
 * compared with exact numbers. StartCapture brings a port to receiving; the capture tests then
 * read frames and compare them with those the card generates for the same burn-in number. Some
 * tests replace m_OnSleep to stop the card, change the signal or act in the middle of a wait. The
 * threaded ones set reads against a detach, a removal and a reconfiguration.
 */
#include <kvapi/KvInpChannel.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include <kvapi/KvCapsList.h>
#include <kvapi/KvIoConfigList.h>
#include <kvapi/KvSdi.h>

#include "TestScale.h"
#include "channel/AsiSdiInpChannel.h"
#include "channel/ChannelTestSupport.h"
#include "frame/KvSdiTestSupport.h"

namespace {

constexpr int kSdiPort = 1;   // 1-based: input with SDI extras
constexpr int kBidirPort = 2;
constexpr int kOutPort = 3;
constexpr int kPlainPort = 4; // input with ASI and SDI only

// Gives each test its own four-port card, stepped clock and unattached channel. The ports are
// counted from 1 as in the facade; the card's own arrays and SetIoConfig count from 0.
class InpChannelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DescribeClassicCard(m_Dev);
        ASSERT_EQ(m_Dev.Init(), KVAPI_OK);
        // The card produces data only when it is advanced. Without this hook a waiting read would
        // see the clock move but no frame arrive.
        m_Time.m_OnSleep = [this](int ms) { m_Dev.Card().Advance(ms); };
    }
    ChannelTestPort& Port(int port1) { return m_Dev.Card().m_Ports[port1 - 1]; }
    void SetSignal(int port1, int lines)
    {
        // The card's mutex is needed because a reader thread may be using the card while a test
        // switches its signal.
        std::lock_guard<std::recursive_mutex> lock(m_Dev.Card().m_Mutex);
        Port(port1).m_SignalLines = lines;
    }

    // The analyser's raw capture set-up on a classic card.
    void StartCapture(int rxMode, int lines, int port = kSdiPort)
    {
        SetSignal(port, lines);
        ASSERT_EQ(m_In.AttachToDevice(&m_Dev, port, true, false), KVAPI_OK);
        ASSERT_EQ(m_In.SetRxControl(KVAPI_RXCTRL_IDLE), KVAPI_OK);
        ASSERT_EQ(m_In.ClearFifo(), KVAPI_OK);
        ASSERT_EQ(m_In.ClearFlags(-1), KVAPI_OK);
        // Always 625 lines, also for a 525-line signal: the detection below then has to answer
        // with the signal's variant and not with the configured one.
        ASSERT_EQ(m_In.SetIoConfig(KVAPI_IOCONFIG_IOSTD, KVAPI_IOCONFIG_SDI, KVAPI_IOCONFIG_625I50), KVAPI_OK);
        ASSERT_EQ(m_In.SetRxMode(rxMode), KVAPI_OK);
        int value = 0, subValue = 0;
        ASSERT_EQ(m_In.DetectIoStd(value, subValue), KVAPI_OK);
        ASSERT_EQ(value, KVAPI_IOCONFIG_SDI);
        ASSERT_EQ(subValue, lines == 525 ? KVAPI_IOCONFIG_525I59_94 : KVAPI_IOCONFIG_625I50);
        // Detecting leaves the port's previous standard in place, so the one found has to be set
        // explicitly.
        ASSERT_EQ(m_In.SetIoConfig(KVAPI_IOCONFIG_IOSTD, value, subValue), KVAPI_OK);
        ASSERT_EQ(m_In.SetRxControl(KVAPI_RXCTRL_RCV), KVAPI_OK);
    }

    // The burn-in number of the compressed 625-line 10-bit frame of n bytes at the buffer's start.
    uint32_t CompressedFrameNumber(int n)
    {
        const SdiFrameFormat format = KVAPI_SDIFMT_FULL | KVAPI_SDIFMT_625 | KVAPI_SDIFMT_10BIT;
        KvSdiUtility codec;
        std::vector<uint8_t> decoded(2 << 20);
        int inSize = n, outSize = static_cast<int>(decoded.size());
        EXPECT_EQ(codec.Decompress(reinterpret_cast<const uint8_t*>(m_Buffer.data()), inSize,
                                   format | KVAPI_SDIFMT_COMPRESSED, decoded.data(), outSize, format),
                  KVAPI_OK);
        // 0x5100 is the capture mode 0x7100 without its compression bit 0x2000, matching the
        // decompressed bytes.
        return FrameNumberOf(decoded.data(), 625, 0x5100);
    }

    // The order of these members matters. They are destroyed from the last to the first, so m_In
    // goes before m_Dev and m_Time, and its destructor still detaches from a living device.
    RecordingEventSource m_Events;
    SteppedChannelTime m_Time;
    ChannelTestDevice m_Dev;
    KvInpChannel m_In;
    std::vector<uint32_t> m_Buffer = std::vector<uint32_t>(1 << 20);
};

TEST_F(InpChannelTest, AttachChecksInOrder)
{
    // One attach attempt. setup, where not null, changes the card before it is initialised; its
    // port indexes count from 0, so index 1 is port 2.
    struct Row {
        const char* name;
        std::function<void(ChannelTestDevice&)> setup;
        bool nullDevice;
        int port;
        bool exclusive;
        KVAPI_RESULT result;
    };
    const Row rows[] = {
        {"input, exclusive", nullptr, false, kSdiPort, true, KVAPI_OK},
        {"input, shared", nullptr, false, kSdiPort, false, KVAPI_OK},
        {"no device", nullptr, true, kSdiPort, true, KVAPI_E_DEVICE},
        {"port 0", nullptr, false, 0, true, KVAPI_E_NO_SUCH_PORT},
        {"port count + 1", nullptr, false, 5, true, KVAPI_E_NO_SUCH_PORT},
        {"output port", nullptr, false, kOutPort, true, KVAPI_E_NO_KV_INPUT},
        {"bidirectional set to input", nullptr, false, kBidirPort, true, KVAPI_OK},
        {"bidirectional set to output",
         [](ChannelTestDevice& d) { d.SetIoConfig(1, KVAPI_IOCONFIG_IODIR, KVAPI_IOCONFIG_OUTPUT); }, false,
         kBidirPort, true, KVAPI_E_NO_KV_INPUT},
        {"held elsewhere", [](ChannelTestDevice& d) { d.Card().m_HeldElsewhere = true; }, false, kSdiPort, true,
         KVAPI_E_IN_USE},
        {"another port has fail-safe on",
         [](ChannelTestDevice& d) { d.SetIoConfig(1, KVAPI_IOCONFIG_FAILSAFE, KVAPI_IOCONFIG_TRUE); }, false,
         kSdiPort, true, KVAPI_OK_FAILSAFE},
        {"tainted firmware", [](ChannelTestDevice& d) { d.m_IdFirmwareState = 4; }, false, kSdiPort, true,
         KVAPI_E_TAINTED_FW},
        {"obsolete firmware", [](ChannelTestDevice& d) { d.m_IdFirmwareState = 5; }, false, kSdiPort, true,
         KVAPI_E_OBSOLETE_FW},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new device and channel for each row, so a held port or a changed configuration cannot
        // reach the next one.
        ChannelTestDevice dev;
        DescribeClassicCard(dev);
        if (row.setup)
            row.setup(dev);
        ASSERT_EQ(dev.Init(), KVAPI_OK);
        KvInpChannel in;
        EXPECT_EQ(in.AttachToDevice(row.nullDevice ? nullptr : &dev, row.port, row.exclusive, false), row.result);
        // KVAPI_OK_FAILSAFE counts as a success too, so the fail-safe row goes through the same
        // follow-up checks as a plain KVAPI_OK.
        if (KvapiSucceeded(row.result)) {
            EXPECT_EQ(in.AttachToDevice(&dev, row.port, row.exclusive, false), KVAPI_E_ATTACHED);
            int flags = 0, latched = 0, bytes = 0;
            // Reading the flags needs exclusive access while the FIFO size does not, which shows
            // that the exclusive argument of the attach took effect.
            EXPECT_EQ(in.GetFlags(flags, latched), row.exclusive ? KVAPI_OK : KVAPI_E_EXCL_ACCESS_REQD);
            EXPECT_EQ(in.GetMaxFifoSize(bytes), KVAPI_OK);
            EXPECT_EQ(bytes, 16 << 20);
            EXPECT_EQ(in.Detach(KVAPI_INSTANT_DETACH), KVAPI_OK);
        }
        // Holds for the refused rows as well: an attach that fails must not leave the port held.
        EXPECT_TRUE(dev.Card().m_Holders.empty());
    }

    // An IP port needs exclusive access.
    ChannelTestDevice ip;
    DescribeCard(ip.Card(), Card(1, 1, {{KVAPI_CAP_IP}}));
    ASSERT_EQ(ip.Init(), KVAPI_OK);
    EXPECT_EQ(m_In.AttachToDevice(&ip, 1, false, false), KVAPI_E_EXCL_MANDATORY);
    // The probe succeeds although the real attach below cannot: it returns before an
    // implementation for the port is looked up.
    EXPECT_EQ(m_In.AttachToDevice(&ip, 1, true, true), KVAPI_OK);
    EXPECT_EQ(m_In.AttachToDevice(&ip, 1, true, false), KVAPI_E_NOT_SUPPORTED) << "no IP channel in this build";
}

TEST_F(InpChannelTest, ProbeOnlyAttachHoldsNothing)
{
    EXPECT_EQ(m_In.AttachToDevice(&m_Dev, kSdiPort, true, true), KVAPI_OK);
    KvInpChannel holder;
    // That this attach succeeds shows that the probe before it left the port free. The second
    // probe then has to report the port as held.
    ASSERT_EQ(holder.AttachToDevice(&m_Dev, kSdiPort, true, false), KVAPI_OK);
    EXPECT_EQ(m_In.AttachToDevice(&m_Dev, kSdiPort, true, true), KVAPI_E_IN_USE);
    for (auto [ioDir, result] : {std::pair{KVAPI_IOCONFIG_INPUT, KVAPI_OK},
                                 std::pair{KVAPI_IOCONFIG_OUTPUT, KVAPI_E_NO_KV_INPUT}}) {
        // The same port passes or fails by its current direction: a bidirectional port set to
        // output is no input for the probe.
        m_Dev.SetIoConfig(kBidirPort - 1, KVAPI_IOCONFIG_IODIR, ioDir);
        EXPECT_EQ(m_In.AttachToDevice(&m_Dev, kBidirPort, true, true), result);
    }
    int bytes = 0;
    // After all the probes, even the successful ones, m_In is still unattached.
    EXPECT_EQ(m_In.GetMaxFifoSize(bytes), KVAPI_E_NOT_ATTACHED);
}

TEST_F(InpChannelTest, SharedAttachAllowsOnlyStatusReads)
{
    ASSERT_EQ(m_In.AttachToDevice(&m_Dev, kPlainPort, false, false), KVAPI_OK);
    int a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
    EXPECT_EQ(m_In.GetStatus(a, b, c, d, e, f), KVAPI_OK);
    EXPECT_EQ(m_In.SetRxControl(KVAPI_RXCTRL_RCV), KVAPI_E_EXCL_ACCESS_REQD);
    // 0x11 breaks no mode rule and needs no special capability, so the refusal can only come from
    // the missing exclusive access.
    EXPECT_EQ(m_In.SetRxMode(0x11), KVAPI_E_EXCL_ACCESS_REQD);
    EXPECT_EQ(m_In.ClearFifo(), KVAPI_E_EXCL_ACCESS_REQD);
    EXPECT_EQ(m_In.DetectIoStd(a, b), KVAPI_E_EXCL_ACCESS_REQD);
    // The assignment yields a itself, so it binds to the in-out size. 64 is a valid size, which
    // takes the call past the argument checks to the access check.
    EXPECT_EQ(m_In.ReadFrame(m_Buffer.data(), a = 64, -1), KVAPI_E_EXCL_ACCESS_REQD);
    // A shared attach sees the port's configuration change from elsewhere.
    m_Dev.SetIoConfig(kPlainPort - 1, KVAPI_IOCONFIG_IOSTD, KVAPI_IOCONFIG_SDI, KVAPI_IOCONFIG_625I50);
    SetSignal(kPlainPort, 625);
    EXPECT_EQ(m_In.GetStatus(a, b, c, d, e, f), KVAPI_OK);
    // Packet size 2 stands for 625 lines. The channel sees it only because a shared attach rereads
    // the configuration before the status.
    EXPECT_EQ(a, 2);
    EXPECT_EQ(c, 1);
    EXPECT_EQ(m_In.Detach(0), KVAPI_OK);
}

// Runs modes through SetRxMode on a port with the SDI extras and on one without, and checks both
// the result and what arrives at the card.
TEST_F(InpChannelTest, ReceiveModeRules)
{
    ASSERT_EQ(m_In.AttachToDevice(&m_Dev, kSdiPort, true, false), KVAPI_OK);
    // Port 4 lacks the video-standard capabilities the facade asks for: its standard is set on the card.
    m_Dev.SetIoConfig(kPlainPort - 1, KVAPI_IOCONFIG_IOSTD, KVAPI_IOCONFIG_SDI, KVAPI_IOCONFIG_625I50);
    KvInpChannel plain;
    ASSERT_EQ(plain.AttachToDevice(&m_Dev, kPlainPort, true, false), KVAPI_OK);
    struct Row {
        KvInpChannel* channel;
        int ioStd;
        int mode;
        KVAPI_RESULT result;
        int sent; // what reaches the card, -1 for nothing
    };
    const int sdi = KVAPI_IOCONFIG_SDI, asi = KVAPI_IOCONFIG_ASI;
    // Not all refusals come from the facade. It lets 0x11 on SDI and 0x1100 on ASI pass, as well
    // as 0x18 and the plain port's 0x1005100, so those results come from the implementation.
    const Row rows[] = {
        {&m_In, sdi, 0x1000, KVAPI_OK, 0x1100},
        {&m_In, sdi, 0x1200, KVAPI_E_INVALID_MODE, -1},
        {&m_In, sdi, 0x3200, KVAPI_OK, 0x3200},
        {&m_In, sdi, 0x1011, KVAPI_E_INVALID_MODE, -1},
        {&m_In, sdi, 0x7001100, KVAPI_E_INVALID_MODE, -1},
        {&m_In, sdi, 0x1005100, KVAPI_OK, 0x1005100},
        {&m_In, sdi, 0x2005100, KVAPI_OK, 0x2005100},
        {&m_In, sdi, 0x7100, KVAPI_OK, 0x7100},
        {&m_In, sdi, 0x11, KVAPI_E_INVALID_STREAMFMT, -1},
        {&m_In, asi, 0x1100, KVAPI_E_INVALID_STREAMFMT, -1},
        {&m_In, asi, 0x1000014, KVAPI_E_INVALID_MODE, -1},
        {&m_In, asi, 0x18, KVAPI_E_INVALID_MODE, -1}, // raw ASI needs RAWASI
        {&m_In, asi, 0x15, KVAPI_E_INVALID_MODE, -1}, // L3 needs L3MODE
        {&m_In, asi, 0x19, KVAPI_E_INVALID_MODE, -1}, // transparent packets need TRPMODE
        {&m_In, asi, 0x8011, KVAPI_E_INVALID_MODE, -1},
        {&m_In, asi, 0x14, KVAPI_OK, -1},
        {&plain, sdi, 0x2005100, KVAPI_E_INVALID_MODE, -1}, // no TIMESTAMP64
        {&plain, sdi, 0x1005100, KVAPI_E_INVALID_MODE, -1}, // no SDITIME
        {&plain, sdi, 0x3100, KVAPI_E_INVALID_MODE, -1},    // no HUFFMAN
        {&plain, sdi, 0x5100, KVAPI_OK, 0x5100},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << row.mode);
        const int port = row.channel == &m_In ? kSdiPort : kPlainPort;
        if (row.channel == &m_In) {
            // Only m_In changes its standard from row to row; the plain channel keeps the SDI
            // setting made on the card.
            ASSERT_EQ(m_In.SetIoConfig(KVAPI_IOCONFIG_IOSTD, row.ioStd, row.ioStd == sdi ? KVAPI_IOCONFIG_625I50 : -1),
                      KVAPI_OK);
        }
        {
            std::lock_guard<std::recursive_mutex> lock(m_Dev.Card().m_Mutex);
            // Marks the card's mode as untouched. Without it a value left by the previous row
            // could be taken for one this row has sent.
            Port(port).m_SdiMode = -1;
        }
        EXPECT_EQ(row.channel->SetRxMode(row.mode), row.result);
        std::lock_guard<std::recursive_mutex> lock(m_Dev.Card().m_Mutex);
        // The accepted ASI row 0x14 has sent -1 and a good result, so neither branch applies and
        // only its return value is checked.
        if (row.sent != -1) {
            EXPECT_EQ(Port(port).m_SdiMode, row.sent);
        } else if (!KvapiSucceeded(row.result)) {
            EXPECT_EQ(Port(port).m_SdiMode, -1) << "a refused mode reaches nothing";
        }
    }
}

TEST_F(InpChannelTest, ReadFrameRefusesBadArgumentsAndConsumesNothing)
{
    StartCapture(0x5100, 625);
    // 200 ms are five 625-line frames of 40 ms each, so there is data that a wrongly accepted call
    // could consume.
    m_Dev.Card().Advance(200);
    int load = 0;
    ASSERT_EQ(m_In.GetFifoLoad(load), KVAPI_OK);
    ASSERT_GT(load, 0);
    auto* bytes = reinterpret_cast<uint8_t*>(m_Buffer.data());
    struct Row {
        void* buffer;
        int size;
        int timeout;
        KVAPI_RESULT result;
    };
    // The rows follow the order of the checks: size 0 is caught before the other size rules, and 6
    // fails for not being a multiple of 4. The last row passes all argument checks, but 4096 bytes
    // cannot hold a frame of 1,350,000.
    const Row rows[] = {
        {m_Buffer.data(), 0, -1, KVAPI_E_BUF_TOO_SMALL},   {m_Buffer.data(), 6, -1, KVAPI_E_INVALID_SIZE},
        {m_Buffer.data(), -4, -1, KVAPI_E_INVALID_SIZE},  {m_Buffer.data(), 4096, 0, KVAPI_E_INVALID_TIMEOUT},
        {m_Buffer.data(), 4096, -2, KVAPI_E_INVALID_TIMEOUT}, {bytes + 1, 4096, -1, KVAPI_E_INVALID_BUF},
        {nullptr, 4096, -1, KVAPI_E_INVALID_BUF},         {m_Buffer.data(), 4096, -1, KVAPI_E_BUF_TOO_SMALL},
    };
    for (const Row& row : rows) {
        int n = row.size;
        EXPECT_EQ(m_In.ReadFrame(row.buffer, n, row.timeout), row.result) << row.size << " " << row.timeout;
        // The in-out size has to come back as 0, or a caller ignoring the result would take its
        // buffer for filled.
        EXPECT_EQ(n, 0);
    }
    int after = 0;
    ASSERT_EQ(m_In.GetFifoLoad(after), KVAPI_OK);
    // An exact comparison works because the card advances only in sleeps, and none of the refused
    // calls sleeps, not even those with timeout -1.
    EXPECT_EQ(after, load);

    // Now the receiver is in a transport-stream mode: arguments that are valid in themselves are
    // refused for the mode.
    ASSERT_EQ(m_In.SetIoConfig(KVAPI_IOCONFIG_IOSTD, KVAPI_IOCONFIG_ASI, -1), KVAPI_OK);
    ASSERT_EQ(m_In.SetRxMode(0x11), KVAPI_OK);
    int n = 4096;
    EXPECT_EQ(m_In.ReadFrame(m_Buffer.data(), n, 100), KVAPI_E_NOT_SDI_MODE);
    EXPECT_EQ(n, 0);
}

// One capture set-up. The name becomes part of the test's name; mode is passed to SetRxMode and
// lines is the generated signal, 525 or 625.
struct CaptureRow {
    const char* name;
    int mode;
    int lines;
};

class RawCaptureTest : public InpChannelTest, public ::testing::WithParamInterface<CaptureRow> {};

// Takes each frame read back to plain bytes by decompressing it or cutting off its time stamps,
// finds its number and has the card's generator build that frame again. Equal bytes prove the
// frame whole, and numbers rising by one prove that none was lost or repeated.
TEST_P(RawCaptureTest, EveryFrameIsWholeInSyncAndTheGeneratedOne)
{
    const CaptureRow row = GetParam();
    StartCapture(row.mode, row.lines);
    const bool compressed = (row.mode & 0x2000) != 0;
    // The number of 32-bit words in front of a plain frame: 0x1005100 has one, 0x2005100 two,
    // 0x5100 none.
    const int stamps = (row.mode & 0x1000000) != 0 ? 1 : (row.mode & 0x2000000) != 0 ? 2 : 0;
    // Removes the compression bit and the frame selection: 0x7200 becomes 0x4000, from which
    // fullMode is 0x5100 and the active variant further down 0x5200.
    const int plainMode = row.mode & ~0x2000 & ~0x1F00; // the uncompressed frame the stream codes
    const int fullMode = plainMode | 0x1100;
    const SdiFrameFormat format = sdsditest::FormatOf(row.lines, (row.mode & 0x1F00) != 0x1200,
                                                      (row.mode & 0x4000) != 0 ? KVAPI_SDIFMT_10BIT
                                                                               : KVAPI_SDIFMT_8BIT);
    KvSdiUtility codec;
    std::vector<uint8_t> decoded(2 << 20);
    uint32_t first = 0;
    uint64_t lastStamp = 0;
    // Under a sanitizer twelve: each frame is still checked whole against the card's, and twelve in a
    // row show that none is lost or repeated.
    constexpr int kFrames = TestScaled(100, 12);
    for (int i = 0; i < kFrames; ++i) {
        SCOPED_TRACE(i);
        // ReadFrame overwrites n with the frame's size, so the capacity has to be set again before
        // each call.
        int n = static_cast<int>(m_Buffer.size() * 4);
        ASSERT_EQ(m_In.ReadFrame(m_Buffer.data(), n, -1), KVAPI_OK);
        const auto* frame = reinterpret_cast<const uint8_t*>(m_Buffer.data());
        std::vector<uint8_t> plain;
        if (compressed) {
            int inSize = n, outSize = static_cast<int>(decoded.size());
            ASSERT_EQ(codec.Decompress(frame, inSize, format | KVAPI_SDIFMT_COMPRESSED, decoded.data(), outSize, format),
                      KVAPI_OK);
            plain.assign(decoded.begin(), decoded.begin() + outSize);
        } else {
            ASSERT_EQ(KvSdiUtility::CheckFrame(frame + stamps * 4, n - stamps * 4, format), KVAPI_OK);
            plain.assign(frame + stamps * 4, frame + n);
            uint64_t stamp = 0;
            // Copies 0, 4 or 8 bytes over a zeroed variable, so a stream without stamps leaves it
            // at 0.
            std::memcpy(&stamp, frame, static_cast<size_t>(stamps) * 4);
            if (stamps == 1)
                stamp &= 0xFFFFFFFFu;
            if (stamps != 0 && i > 0) {
                // A one-word stamp wraps at 2^32, so its difference is taken in 32 bits: from
                // 0xFFFFFFF0 to 0x10 it gives 0x20. The first frame has no predecessor to compare
                // with.
                EXPECT_EQ(stamps == 1 ? static_cast<uint32_t>(stamp - lastStamp) : stamp - lastStamp,
                          static_cast<uint64_t>(FramePeriodTicks(row.lines)));
            }
            lastStamp = stamp;
        }
        const bool active = (row.mode & 0x1F00) == 0x1200;
        const int frameMode = active ? (plainMode | 0x1200) : fullMode;
        uint32_t number = 0;
        if (active) {
            // The number sits outside the known place of a full frame: find the first frame among
            // the card's first ones, then the rest follow it.
            if (i == 0) {
                // If none of the 64 frames matches, first stays 0 and the comparison with frame 0
                // below fails, so a miss cannot go unnoticed.
                for (uint32_t k = 0; k < 64; ++k)
                    if (CardFrameBytes(row.lines, frameMode, k) == plain) {
                        first = k;
                        break;
                    }
            }
            // Counted rather than read from the frame, so a lost or repeated active frame shows up
            // as different bytes.
            number = first + static_cast<uint32_t>(i);
        } else {
            number = FrameNumberOf(plain.data(), row.lines, plainMode);
            if (i == 0)
                first = number;
            EXPECT_EQ(number, first + static_cast<uint32_t>(i)) << "consecutive burn-in numbers";
        }
        const std::vector<uint8_t> expected = CardFrameBytes(row.lines, frameMode, number);
        ASSERT_EQ(plain.size(), expected.size());
        ASSERT_TRUE(plain == expected) << "the generator's frame, packed by the card";
    }
    int status = 0, latched = 0;
    ASSERT_EQ(m_In.GetFlags(status, latched), KVAPI_OK);
    // An overflow would mean that the reads had not kept up with the card, and gaps in the numbers
    // would then be no fault of the assembly.
    EXPECT_EQ(latched & 2, 0) << "no overflow";
    EXPECT_EQ(m_In.Detach(KVAPI_INSTANT_DETACH), KVAPI_OK);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, RawCaptureTest,
    ::testing::Values(CaptureRow{"625 8-bit", 0x1100, 625}, CaptureRow{"625 10-bit", 0x5100, 625},
                      CaptureRow{"525 10-bit", 0x5100, 525}, CaptureRow{"525 8-bit", 0x1100, 525},
                      CaptureRow{"one stamp", 0x1005100, 625}, CaptureRow{"two stamps", 0x2005100, 625},
                      CaptureRow{"two stamps 525", 0x2001100, 525}, CaptureRow{"compressed", 0x7100, 625},
                      CaptureRow{"compressed 8-bit 525", 0x3100, 525}, CaptureRow{"compressed active", 0x7200, 625},
                      CaptureRow{"compressed one stamp", 0x1007100, 625},
                      CaptureRow{"compressed two stamps", 0x2007100, 625}),
    [](const ::testing::TestParamInfo<CaptureRow>& info) {
        // A gtest parameter name may hold only letters, digits and underscores and must be unique:
        // "625 8-bit" becomes "625_8_bit". Rows added later must still differ after this
        // replacement.
        std::string name = info.param.name;
        for (char& c : name)
            if (!isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

TEST_F(InpChannelTest, ReadFrameWaits)
{
    StartCapture(0x5100, 625);
    // No time passes between the start of reception and this line, so the FIFO is still empty and
    // the read has nothing but the limit to end it.
    SetSignal(kSdiPort, 0);
    int n = static_cast<int>(m_Buffer.size() * 4);
    const uint64_t before = m_Time.NowMs();
    EXPECT_EQ(m_In.ReadFrame(m_Buffer.data(), n, 100), KVAPI_E_TIMEOUT);
    EXPECT_EQ(n, 0);
    EXPECT_GE(m_Time.NowMs() - before, 100u);
    // The polls come every 10 ms and the limit must be exceeded, so the read still waits at 100 ms
    // and gives up at 110. 120 leaves one poll of slack.
    EXPECT_LE(m_Time.NowMs() - before, 120u);

    // Without a limit it returns the first whole frame once the signal is back.
    int slept = 0;
    m_Time.m_OnSleep = [&](int ms) {
        slept += ms;
        // The signal is set again at each later sleep, which changes nothing. It comes before the
        // advance, so the card already generates during this step.
        if (slept >= 300)
            SetSignal(kSdiPort, 625);
        m_Dev.Card().Advance(ms);
    };
    n = static_cast<int>(m_Buffer.size() * 4);
    ASSERT_EQ(m_In.ReadFrame(m_Buffer.data(), n, -1), KVAPI_OK);
    // 625 lines of 1728 samples with 10 bits each: 625 * 1728 * 10 / 8 = 1,350,000 bytes.
    EXPECT_EQ(n, 1350000);
    EXPECT_EQ(KvSdiUtility::CheckFrame(m_Buffer.data(), n, KVAPI_SDIFMT_FULL | KVAPI_SDIFMT_625 | KVAPI_SDIFMT_10BIT),
              KVAPI_OK);
    EXPECT_GE(slept, 300);
}

// The analyser reads with a short limit. A compressed frame can span two reads; when the limit ends
// between them, the frame's first part has left the FIFO, and the next call must still return that
// frame whole instead of the one after it.
TEST_F(InpChannelTest, ReadFrameTimingOutMidFrameLosesNoFrame)
{
    StartCapture(0x7100, 625);
    int n = static_cast<int>(m_Buffer.size() * 4);
    ASSERT_EQ(m_In.ReadFrame(m_Buffer.data(), n, -1), KVAPI_OK);
    uint32_t last = CompressedFrameNumber(n);
    // Without new data the frames already read come first; the call after them takes the next
    // frame's first part and times out waiting for its end.
    m_Time.m_OnSleep = nullptr;
    int timeouts = 0;
    // The bound of 40 calls makes the test fail at the count below instead of running on if the
    // timeout never comes.
    for (int i = 0; i < 40 && timeouts == 0; ++i) {
        n = static_cast<int>(m_Buffer.size() * 4);
        const KVAPI_RESULT r = m_In.ReadFrame(m_Buffer.data(), n, 100);
        if (r == KVAPI_E_TIMEOUT) {
            ++timeouts;
            continue;
        }
        ASSERT_EQ(r, KVAPI_OK);
        const uint32_t number = CompressedFrameNumber(n);
        // Checked while draining too, so that a loss before the timeout is not blamed on it.
        EXPECT_EQ(number, last + 1);
        last = number;
    }
    ASSERT_EQ(timeouts, 1);
    m_Time.m_OnSleep = [this](int ms) { m_Dev.Card().Advance(ms); };
    // The first pass has to return the very frame the timeout cut in two: its beginning was kept
    // by FrameReadKeep and its end arrives only now. Were the beginning dropped, the number would
    // jump to last + 2 or more.
    for (int i = 0; i < 5; ++i) {
        n = static_cast<int>(m_Buffer.size() * 4);
        ASSERT_EQ(m_In.ReadFrame(m_Buffer.data(), n, -1), KVAPI_OK);
        const uint32_t number = CompressedFrameNumber(n);
        EXPECT_EQ(number, last + 1) << "after the timeout";
        last = number;
    }
}

// A FIFO clear while a compressed read waits mid-frame: the words the read holds are older than the
// clear, and neither that call nor the next may join them to what the card sends afterwards.
TEST_F(InpChannelTest, FifoClearDuringAWaitingReadFrameTearsNoFrame)
{
    StartCapture(0x7100, 625);
    int n = static_cast<int>(m_Buffer.size() * 4);
    ASSERT_EQ(m_In.ReadFrame(m_Buffer.data(), n, -1), KVAPI_OK);
    // No new data: the reads drain the FIFO until one holds a frame's first part and waits for its
    // end. The FIFO is cleared during that wait, which then runs out.
    bool cleared = false;
    m_Time.m_OnSleep = [&](int) {
        if (!cleared) {
            cleared = true;
            // Runs on the reading thread itself, inside its sleep. That cannot deadlock, because
            // ReadLocked gives up m_Mutex before it sleeps. Doing it once is enough; later sleeps
            // only let the time run out.
            EXPECT_EQ(m_In.ClearFifo(), KVAPI_OK);
        }
    };
    KVAPI_RESULT r = KVAPI_OK;
    for (int i = 0; i < 40 && r == KVAPI_OK; ++i) {
        n = static_cast<int>(m_Buffer.size() * 4);
        r = m_In.ReadFrame(m_Buffer.data(), n, 100);
    }
    ASSERT_EQ(r, KVAPI_E_TIMEOUT);
    // Shows that the timed-out call did wait, and that the clear therefore fell into a wait.
    ASSERT_TRUE(cleared);
    m_Time.m_OnSleep = [this](int ms) { m_Dev.Card().Advance(ms); };
    uint32_t last = 0;
    for (int i = 0; i < 4; ++i) {
        n = static_cast<int>(m_Buffer.size() * 4);
        ASSERT_EQ(m_In.ReadFrame(m_Buffer.data(), n, -1), KVAPI_OK);
        const uint32_t number = CompressedFrameNumber(n);
        // The clear discards an unknown number of frames, so the first number after it cannot be
        // predicted, only that the following ones are consecutive. Decompressing the first frame
        // already checks that it was not joined from old and new words.
        if (i > 0) {
            EXPECT_EQ(number, last + 1) << "frame " << i << " after the clear";
        }
        last = number;
    }
}

// The read has no limit and no signal, so only the detach can end it. The detach in turn can
// finish only after the read has given up the use counter.
TEST_F(InpChannelTest, DetachEndsAWaitingReadFrame)
{
    StartCapture(0x5100, 625);
    SetSignal(kSdiPort, 0);
    std::atomic<bool> waiting{false};
    const std::thread::id detacher = std::this_thread::get_id();
    m_Time.m_OnSleep = [&](int ms) {
        // Both threads sleep through this hook, the reader in its polls and the detach between its
        // tries, so they are told apart by thread id.
        if (std::this_thread::get_id() == detacher) {
            // The detach's tries stand for 10 ms each: give the reader real time to see the flag.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return;
        }
        waiting = true;
        m_Dev.Card().Advance(ms);
    };
    KVAPI_RESULT readResult = KVAPI_OK;
    int n = static_cast<int>(m_Buffer.size() * 4);
    std::thread reader([&] { readResult = m_In.ReadFrame(m_Buffer.data(), n, -1); });
    // Only when the reader has slept once is it certain to be inside the wait loop; detaching
    // earlier could find it not yet attached to the counter.
    while (!waiting)
        std::this_thread::yield();
    EXPECT_EQ(m_In.Detach(KVAPI_INSTANT_DETACH), KVAPI_OK);
    reader.join();
    // The plain variables readResult and n may be read here because the join has ended the thread
    // that wrote them.
    EXPECT_EQ(readResult, KVAPI_E_CANCELLED);
    EXPECT_EQ(n, 0);
}

TEST_F(InpChannelTest, OverflowTearsTheStreamButNoTornFrameIsDelivered)
{
    StartCapture(0x5100, 625);
    int n = static_cast<int>(m_Buffer.size() * 4);
    ASSERT_EQ(m_In.ReadFrame(m_Buffer.data(), n, -1), KVAPI_OK);
    // Twenty frames of 1,350,000 bytes do not fit in 16 MiB.
    m_Dev.Card().Advance(20 * 40);
    int status = 0, latched = 0;
    ASSERT_EQ(m_In.GetFlags(status, latched), KVAPI_OK);
    EXPECT_EQ(latched & 2, 2);
    // Remembered so that the check at the end sees only the resets caused by reading the torn
    // stream.
    const size_t resets = Port(kSdiPort).m_RxResets.size();
    const SdiFrameFormat format = KVAPI_SDIFMT_FULL | KVAPI_SDIFMT_625 | KVAPI_SDIFMT_10BIT;
    for (int i = 0; i < 20; ++i) {
        n = static_cast<int>(m_Buffer.size() * 4);
        ASSERT_EQ(m_In.ReadFrame(m_Buffer.data(), n, -1), KVAPI_OK);
        ASSERT_EQ(KvSdiUtility::CheckFrame(m_Buffer.data(), n, format), KVAPI_OK) << i;
        const auto* frame = reinterpret_cast<const uint8_t*>(m_Buffer.data());
        // The expected frame is built from the number found in the frame itself, since numbers may
        // jump where the stream was torn. Only wholeness is asked for here, not an unbroken
        // sequence.
        EXPECT_TRUE(CardFrameBytes(625, 0x5100, FrameNumberOf(frame, 625, 0x5100)) ==
                    std::vector<uint8_t>(frame, frame + n))
            << "frame " << i << " is whole";
    }
    EXPECT_GT(Port(kSdiPort).m_RxResets.size(), resets) << "the torn stream was dropped and capture restarted";
    ASSERT_EQ(m_In.ClearFlags(2), KVAPI_OK);
    ASSERT_EQ(m_In.GetFlags(status, latched), KVAPI_OK);
    // The overflow flag stays latched while frames are read normally again, until ClearFlags
    // removes it.
    EXPECT_EQ(latched & 2, 0);
}

TEST_F(InpChannelTest, DetectIoStd)
{
    ASSERT_EQ(m_In.AttachToDevice(&m_Dev, kSdiPort, true, false), KVAPI_OK);
    // No signal: ASI 500 ms, then both SDI standards 100 ms each; the previous standard stays.
    int value = 0, subValue = 0;
    uint64_t before = m_Time.NowMs();
    EXPECT_EQ(m_In.DetectIoStd(value, subValue), KVAPI_E_NO_VIDSTD);
    // An exact value is possible because the settle times are the only sleeps: 500 + 100 + 100.
    // The port has no SPI capability that would add to them.
    EXPECT_EQ(m_Time.NowMs() - before, 700u);
    EXPECT_EQ(m_Dev.IoConfigValue(kSdiPort - 1, KVAPI_IOCONFIG_IOSTD), KVAPI_IOCONFIG_ASI);

    // A 625 signal on a port already set to it: answered from the status, nothing set.
    SetSignal(kSdiPort, 625);
    ASSERT_EQ(m_In.SetIoConfig(KVAPI_IOCONFIG_IOSTD, KVAPI_IOCONFIG_SDI, KVAPI_IOCONFIG_625I50), KVAPI_OK);
    // Together with the clock, this count shows that the answer came from the status: probing
    // would add at least one set and one settle time.
    const size_t sets = m_Dev.Card().m_IoConfigSets.size();
    before = m_Time.NowMs();
    ASSERT_EQ(m_In.DetectIoStd(value, subValue), KVAPI_OK);
    EXPECT_EQ(value, KVAPI_IOCONFIG_SDI);
    EXPECT_EQ(subValue, KVAPI_IOCONFIG_625I50);
    EXPECT_EQ(m_Dev.Card().m_IoConfigSets.size(), sets);
    EXPECT_EQ(m_Time.NowMs(), before);

    // A 525 signal on a port set to ASI: found by probing, and ASI put back.
    SetSignal(kSdiPort, 525);
    ASSERT_EQ(m_In.SetIoConfig(KVAPI_IOCONFIG_IOSTD, KVAPI_IOCONFIG_ASI, -1), KVAPI_OK);
    // The configured ASI does not fit the signal, so all goes through the probe: the ASI candidate
    // finds nothing, and the first SDI candidate, 525 lines, already matches.
    ASSERT_EQ(m_In.DetectIoStd(value, subValue), KVAPI_OK);
    EXPECT_EQ(value, KVAPI_IOCONFIG_SDI);
    EXPECT_EQ(subValue, KVAPI_IOCONFIG_525I59_94);
    EXPECT_EQ(m_Dev.IoConfigValue(kSdiPort - 1, KVAPI_IOCONFIG_IOSTD), KVAPI_IOCONFIG_ASI);

    // A port without any standard to detect.
    ChannelTestDevice other;
    DescribeCard(other.Card(), Card(1, 1, {{KVAPI_CAP_INPUT, KVAPI_CAP_DEMOD}}));
    ASSERT_EQ(other.Init(), KVAPI_OK);
    EXPECT_EQ(KvInpChannel().DetectIoStd(value, subValue), KVAPI_E_NOT_ATTACHED);
}

TEST_F(InpChannelTest, AsiStatusRateAndGenlockReference)
{
    // The implementation's rate: the ASI rate corrected for 204-byte packets unless raw.
    {
        // Sets the port's simulated readings directly: a raw rate of 40,000,000 and the packet
        // size code for 204-byte packets.
        std::lock_guard<std::recursive_mutex> lock(m_Dev.Card().m_Mutex);
        Port(kPlainPort).m_TsRate = 40000000;
        Port(kPlainPort).m_PacketSize = 3;
        Port(kPlainPort).m_ClockDetect = 1;
    }
    // Uses an implementation directly, without the facade. It stays attached to port 4 until the
    // test ends, so the genlock part below works on port 1.
    AsiSdiInpChannel impl(kPlainPort - 1);
    ASSERT_EQ(impl.AttachToHal(&m_Dev, true), KVAPI_OK);
    ASSERT_EQ(impl.SetRxMode(0x11), KVAPI_OK);
    int rate = 0;
    ASSERT_EQ(impl.GetTsRateBps(rate), KVAPI_OK);
    // 40,000,000 * 188 / 204 = 36,862,745 after dropping the fraction: only 188 of each 204 bytes
    // count.
    EXPECT_EQ(rate, 36862745);
    ASSERT_EQ(impl.SetRxMode(0x14), KVAPI_OK);
    ASSERT_EQ(impl.GetTsRateBps(rate), KVAPI_OK);
    EXPECT_EQ(rate, 40000000) << "raw mode with exclusive access";
    int counter = -1;
    ASSERT_EQ(impl.GetRxCounter(counter), KVAPI_OK);

    // Port 1 as genlock reference: SDI modes only; in a transport-stream mode the status reports the
    // genlock.
    m_Dev.SetIoConfig(kSdiPort - 1, KVAPI_IOCONFIG_GENREF, KVAPI_IOCONFIG_TRUE);
    ASSERT_EQ(m_In.AttachToDevice(&m_Dev, kSdiPort, true, false), KVAPI_OK);
    EXPECT_EQ(m_In.SetRxMode(0x11), KVAPI_E_INVALID_MODE);
    ASSERT_EQ(m_In.Detach(0), KVAPI_OK);
    // Attached as shared, so each GetStatus refreshes the configuration first and reads the card's
    // current state.
    ASSERT_EQ(m_In.AttachToDevice(&m_Dev, kSdiPort, false, false), KVAPI_OK);
    for (bool locked : {true, false}) {
        {
            std::lock_guard<std::recursive_mutex> lock(m_Dev.Card().m_Mutex);
            Port(kSdiPort).m_GenLock = locked;
        }
        // The starting values differ from the expected ones, -2 against 0 or 1 and 0 against -1,
        // so a value that was never written would fail the checks.
        int a = 0, b = 0, c = 0, asiLock = -2, rateOk = 0, inverted = 0;
        ASSERT_EQ(m_In.GetStatus(a, b, c, asiLock, rateOk, inverted), KVAPI_OK);
        EXPECT_EQ(asiLock, locked ? 1 : 0);
        EXPECT_EQ(rateOk, -1);
    }
}

// Fires a removal event while one thread waits in a read without a limit and another polls the
// flags. Both must end by themselves, or the joins would hang.
TEST_F(InpChannelTest, RemovalEndsAWaitingReadAndEveryLaterCall)
{
    StartCapture(0x5100, 625);
    const auto subs = m_Events.Registered();
    ASSERT_EQ(subs.size(), 2u);
    // Two subscriptions with separate masks; the event fired below with 2 is for the first of
    // them.
    EXPECT_EQ(subs[0].m_Mask, 2u);
    EXPECT_EQ(subs[1].m_Mask, 4u);
    SetSignal(kSdiPort, 0);
    std::atomic<bool> stop{false}, waiting{false};
    m_Time.m_OnSleep = [&](int ms) {
        waiting = true;
        m_Dev.Card().Advance(ms);
    };
    KVAPI_RESULT readResult = KVAPI_OK, flagsResult = KVAPI_OK;
    std::thread reader([&] {
        int n = static_cast<int>(m_Buffer.size() * 4);
        readResult = m_In.ReadFrame(m_Buffer.data(), n, -1);
    });
    std::thread poller([&] {
        int s = 0, l = 0;
        // Polls without m_Mutex alongside the reader and leaves the loop at the first failing
        // call, or at stop if it has seen none.
        while (!stop && (flagsResult = m_In.GetFlags(s, l)) == KVAPI_OK)
            std::this_thread::yield();
    });
    while (!waiting)
        std::this_thread::yield();
    // Fired only after the reader has slept, so that it is the check inside the wait loop that has
    // to notice the removal.
    m_Events.Fire(2, m_Dev.Serial());
    reader.join();
    stop = true;
    poller.join();
    EXPECT_EQ(readResult, KVAPI_E_EVENT_REMOVAL);
    int s = 0, l = 0;
    EXPECT_EQ(m_In.GetFlags(s, l), KVAPI_E_EVENT_REMOVAL);
    EXPECT_EQ(m_In.SetRxControl(KVAPI_RXCTRL_IDLE), KVAPI_E_EVENT_REMOVAL);
    // Detaching must still work on a removed device, or the channel could never be freed or
    // attached again.
    EXPECT_EQ(m_In.Detach(KVAPI_INSTANT_DETACH), KVAPI_OK);

    ChannelTestDevice netdev(KV_DEVICE_CATEGORY_NETWORK_DEVICE);
    DescribeClassicCard(netdev);
    ASSERT_EQ(netdev.Init(), KVAPI_OK);
    KvInpChannel in;
    ASSERT_EQ(in.AttachToDevice(&netdev, kSdiPort, true, false), KVAPI_OK);
    // The list holds the same two entries as after the first attach; subscriptions for the network
    // device would have added to them.
    EXPECT_EQ(m_Events.Registered().size(), 2u) << "a network-attached device gets no subscriptions";
}

// Lets one thread read frames while another reconfigures the port and three more poll its state.
// The reader decides the end: after 15 calls it sets stop, which the other loops watch.
TEST_F(InpChannelTest, ConcurrentCallsDuringCapture)
{
    StartCapture(0x5100, 625);
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        for (int i = 0; i < 15; ++i) {
            int n = static_cast<int>(m_Buffer.size() * 4);
            const KVAPI_RESULT r = m_In.ReadFrame(m_Buffer.data(), n, 500);
            // The configurer can clear the FIFO or hold the mutex between two polls of a read, so
            // running into the 500 ms limit is an ordinary outcome here.
            EXPECT_TRUE(r == KVAPI_OK || r == KVAPI_E_TIMEOUT || r == KVAPI_E_NOT_SDI_MODE) << r;
        }
        stop = true;
    });
    std::thread configurer([&] {
        int v = 0, sv = 0;
        while (!stop) {
            m_In.SetRxMode(0x5100);
            m_In.ClearFifo();
            m_In.DetectIoStd(v, sv);
            std::this_thread::yield();
        }
    });
    std::vector<std::thread> pollers;
    for (int t = 0; t < 3; ++t)
        pollers.emplace_back([&] {
            int a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
            while (!stop) {
                // These calls must succeed whatever the configurer is doing: three of them take no
                // m_Mutex, and GetStatus waits for it, so it never sees a half-finished probe.
                EXPECT_EQ(m_In.GetFlags(a, b), KVAPI_OK);
                EXPECT_EQ(m_In.GetFifoLoad(a), KVAPI_OK);
                EXPECT_EQ(m_In.GetStatus(a, b, c, d, e, f), KVAPI_OK);
                EXPECT_EQ(m_In.ClearFlags(2), KVAPI_OK);
            }
        });
    reader.join();
    configurer.join();
    for (std::thread& t : pollers)
        t.join();
    EXPECT_EQ(m_In.Detach(KVAPI_INSTANT_DETACH), KVAPI_OK);
}

TEST_F(InpChannelTest, AttachAndDetachRaces)
{
    std::atomic<int> ok{0}, attached{0};
    auto attach = [&] {
        // Any result other than KVAPI_OK is counted in attached.
        const KVAPI_RESULT r = m_In.AttachToDevice(&m_Dev, kSdiPort, true, false);
        (r == KVAPI_OK ? ok : attached)++;
    };
    std::thread t1(attach), t2(attach);
    t1.join();
    t2.join();
    // Exactly one attach wins, as the check for an existing implementation and the attach itself
    // happen under one lock.
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(attached, 1);
    ASSERT_EQ(m_In.Detach(0), KVAPI_OK);

    std::atomic<bool> stop{false};
    // Detaches as fast as it can while the main thread attaches, so detaches fall before, into and
    // after the GetFlags calls.
    std::thread detacher([&] {
        while (!stop)
            m_In.Detach(KVAPI_INSTANT_DETACH);
    });
    for (int i = 0; i < 200; ++i) {
        const KVAPI_RESULT r = m_In.AttachToDevice(&m_Dev, kSdiPort, true, false);
        // KVAPI_E_ATTACHED is expected whenever the detacher has not yet undone the previous
        // round's attach.
        EXPECT_TRUE(r == KVAPI_OK || r == KVAPI_E_ATTACHED) << r;
        int s = 0, l = 0;
        const KVAPI_RESULT q = m_In.GetFlags(s, l);
        // The channel may be detached between the attach and this call. It then has to say so,
        // never touch a deleted implementation.
        EXPECT_TRUE(q == KVAPI_OK || q == KVAPI_E_NOT_ATTACHED) << q;
    }
    stop = true;
    detacher.join();
    // The detacher may have stopped before the last attach, so one more detach makes sure; with
    // nothing attached it merely returns an error.
    m_In.Detach(0);
    EXPECT_TRUE(m_Dev.Card().m_Holders.empty());
}

} // namespace
