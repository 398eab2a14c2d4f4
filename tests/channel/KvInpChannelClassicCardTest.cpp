// The input facade on the simulated classic ASI/SDI card: the analyser's raw SD capture end to end,
// every receive mode's frames against the generator, waits, overflow, detection and removal, in
// stepped card time.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <kvapi/KvChannelDefs.h>
#include <kvapi/KvInpChannel.h>
#include <kvapi/KvIoConfigList.h>
#include <kvapi/KvSdi.h>
#include <kvapi/KvVidStd.h>

#include "ClassicCardTestSupport.h"
#include "hw/SimHardware.h"
#include "signal/FrameSource.h"

namespace {

constexpr int kFnSetIoConfig = 3114;
constexpr int kFrameRoom = 2 << 20;

// The receive control bits the HAL sets for a receive mode.
uint32_t RxControl(int mode)
{
    uint32_t c = 1u << 5;
    if ((mode & 0x1F00) == 0x1200)
        c |= 1;
    if ((mode & 0x4000) != 0)
        c |= 1u << 25;
    if ((mode & 0x2000) != 0)
        c |= 1u << 26;
    return c;
}

int StampWords(int mode) { return (mode & 0x2000000) != 0 ? 2 : (mode & 0x1000000) != 0 ? 1 : 0; }

SdiFrameFormat Format(int lines, int mode)
{
    return ((mode & 0x1F00) == 0x1200 ? KVAPI_SDIFMT_ACTIVE : KVAPI_SDIFMT_FULL) |
           (lines == 525 ? KVAPI_SDIFMT_525 : KVAPI_SDIFMT_625) |
           ((mode & 0x4000) != 0 ? KVAPI_SDIFMT_10BIT : KVAPI_SDIFMT_8BIT);
}

class KvInpChannelClassicCardTest : public ClassicCardTest {
protected:
    // The analyser's set-up of a raw SD input on port (1-based).
    void SetUpCapture(KvInpChannel& in, int port, int lines, int mode)
    {
        ASSERT_EQ(in.SetRxControl(KVAPI_RXCTRL_IDLE), KVAPI_OK);
        ASSERT_EQ(in.ClearFifo(), KVAPI_OK);
        ASSERT_EQ(in.ClearFlags(-1), KVAPI_OK);
        ASSERT_EQ(in.SetIoConfig(KVAPI_IOCONFIG_IOSTD, KVAPI_IOCONFIG_SDI,
                                 lines == 525 ? KVAPI_IOCONFIG_525I59_94 : KVAPI_IOCONFIG_625I50),
                  KVAPI_OK);
        ASSERT_EQ(in.SetRxMode(mode), KVAPI_OK);
        (void)port;
    }

    // Reads one frame and checks it against frame k of the signal the card writes, where k follows
    // the frame before (k < 0: the first frame, whichever it is). Returns the frame's index.
    int64_t ReadAndCheck(KvInpChannel& in, int lines, int mode, int64_t previous)
    {
        int size = kFrameRoom;
        const KVAPI_RESULT r = in.ReadFrame(m_Buffer.Data(), size, -1);
        EXPECT_EQ(r, KVAPI_OK);
        if (r != KVAPI_OK)
            return -1;
        const int ts = StampWords(mode);
        const uint8_t* frame = m_Buffer.Data() + 4 * ts;
        const int frameBytes = size - 4 * ts;
        const uint32_t control = RxControl(mode);
        // The frame's index: from its stamp where it has one, else by content near the present.
        int64_t k = previous + 1;
        const int64_t period = SimKvaFifoPorts::PeriodTicks(lines);
        if (ts > 0) {
            int64_t stamp = m_Buffer.m_Words[0];
            if (ts == 2) {
                stamp |= static_cast<int64_t>(m_Buffer.m_Words[1]) << 32;
            } else {
                // One word holds the clock's low half: the high half is the present's.
                stamp |= Now() & ~int64_t{0xFFFFFFFF};
                if (stamp > Now())
                    stamp -= int64_t{1} << 32;
            }
            EXPECT_EQ(stamp % period, 0);
            if (previous >= 0) {
                EXPECT_EQ(static_cast<uint32_t>(stamp - m_LastStamp), static_cast<uint32_t>(period));
            }
            m_LastStamp = stamp;
            k = stamp / period;
        } else if (previous < 0) {
            for (k = Now() / period; k >= 0; --k) {
                const std::vector<uint8_t> candidate = SimKvaFifoPorts::CardFrame(lines, control, k);
                if (static_cast<int>(candidate.size()) == frameBytes &&
                    std::equal(candidate.begin(), candidate.end(), frame))
                    break;
            }
        }
        const std::vector<uint8_t> expected = SimKvaFifoPorts::CardFrame(lines, control, k);
        EXPECT_EQ(frameBytes, static_cast<int>(expected.size()));
        EXPECT_TRUE(frameBytes == static_cast<int>(expected.size()) && std::equal(expected.begin(), expected.end(), frame))
            << "frame " << k;
        const SdiFrameFormat format = Format(lines, mode);
        if ((mode & 0x2000) == 0) {
            EXPECT_EQ(KvSdiUtility::CheckFrame(frame, frameBytes, format), KVAPI_OK);
        } else {
            // The SDK's codec gives back a frame in sync, and for full frames the uncompressed form.
            std::vector<uint8_t> plain(static_cast<size_t>(KvSdiUtility::GetFrameSize(format)));
            int inSize = frameBytes, outSize = static_cast<int>(plain.size());
            EXPECT_EQ(m_Codec.Decompress(frame, inSize, format | KVAPI_SDIFMT_COMPRESSED, plain.data(), outSize, format),
                      KVAPI_OK);
            EXPECT_EQ(KvSdiUtility::CheckFrame(plain.data(), outSize, format), KVAPI_OK);
            if ((mode & 0x1F00) == 0x1100) {
                const std::vector<uint8_t> raw = SimKvaFifoPorts::CardFrame(lines, control & ~(1u << 26), k);
                EXPECT_TRUE(raw == std::vector<uint8_t>(plain.begin(), plain.begin() + outSize)) << "frame " << k;
            }
        }
        return k;
    }

    WordBuffer m_Buffer{kFrameRoom};
    int64_t m_LastStamp = 0;
    KvSdiUtility m_Codec;
};

TEST_F(KvInpChannelClassicCardTest, AnalysersRawCaptureRunsEndToEnd)
{
    KvInpChannel in;
    ASSERT_EQ(in.AttachToPort(&m_Device, 1, true, false), KVAPI_OK);
    SetUpCapture(in, 1, 625, 0x7100);
    int value = -1, subValue = -1;
    ASSERT_EQ(in.DetectIoStd(value, subValue), KVAPI_OK);
    ASSERT_EQ(in.SetIoConfig(KVAPI_IOCONFIG_IOSTD, value, subValue), KVAPI_OK);
    ASSERT_EQ(in.SetRxControl(KVAPI_RXCTRL_RCV), KVAPI_OK);

    int64_t k = -1;
    for (int i = 0; i < kCaptureFrames / 2 && !HasFailure(); ++i) {
        const int64_t next = ReadAndCheck(in, 625, 0x7100, k);
        if (k >= 0) {
            EXPECT_EQ(next, k + 1);
        }
        k = next;
    }
    // The compressed frames are the generator's frames: the burn-in says which.
    const std::vector<uint8_t> raw = SimKvaFifoPorts::CardFrame(625, RxControl(0x5100), k);
    std::vector<uint16_t> words(1080000);
    int inSize = static_cast<int>(raw.size());
    int outSize = static_cast<int>(words.size() * 2);
    KvSdi converter;
    ASSERT_EQ(converter.ConvertFrame(raw.data(), inSize, Format(625, 0x5100), words.data(), outSize,
                                     KVAPI_SDIFMT_FULL | KVAPI_SDIFMT_625 | KVAPI_SDIFMT_16BIT),
              KVAPI_OK);
    PatternSource::Options o;
    o.m_VidStd = KVAPI_VIDSTD_625I50;
    PatternSource pattern(o);
    EXPECT_EQ(words, pattern.Frame(k, 0)->Words());
    EXPECT_EQ(PatternSource::ReadBurnIn(pattern.Frame(k, 0)->m_Info, words.data()), k);

    int status = 0, latched = 0;
    ASSERT_EQ(in.GetFlags(status, latched), KVAPI_OK);
    EXPECT_EQ(latched, 0);
    EXPECT_EQ(in.Detach(KVAPI_INSTANT_DETACH), KVAPI_OK);
    EXPECT_EQ(RxReg(1, 4) & (1u << 5), 0u) << "receive left on";
}

struct ModeCase {
    int m_Lines;
    int m_Mode;
};

// Receive modes one channel goes through in turn, each set over the one before: the plain ones,
// the stamped ones and the compressed full and active ones are a test each, so that none runs long
// under a sanitizer.
struct ModeSequence {
    const char* m_Name;
    std::vector<ModeCase> m_Cases;
};

class RawCaptureModesTest : public KvInpChannelClassicCardTest,
                            public ::testing::WithParamInterface<ModeSequence> {};

TEST_P(RawCaptureModesTest, RawCaptureInEveryReceiveMode)
{
    KvInpChannel in;
    ASSERT_EQ(in.AttachToPort(&m_Device, 1, true, false), KVAPI_OK);
    for (const ModeCase& c : GetParam().m_Cases) {
        SCOPED_TRACE(testing::Message() << c.m_Lines << " lines, mode 0x" << std::hex << c.m_Mode);
        Fifos().SetSignal(0, c.m_Lines);
        SetUpCapture(in, 1, c.m_Lines, c.m_Mode);
        ASSERT_EQ(in.SetRxControl(KVAPI_RXCTRL_RCV), KVAPI_OK);
        int64_t k = -1;
        for (int i = 0; i < kCaptureFrames && !HasFailure(); ++i) {
            const int64_t next = ReadAndCheck(in, c.m_Lines, c.m_Mode, k);
            if (k >= 0) {
                EXPECT_EQ(next, k + 1);
            }
            k = next;
        }
        int status = 0, latched = 0;
        ASSERT_EQ(in.GetFlags(status, latched), KVAPI_OK);
        EXPECT_EQ(latched & 2, 0);
        if (HasFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, RawCaptureModesTest,
    ::testing::Values(ModeSequence{"plain", {{625, 0x1100}, {625, 0x5100}, {525, 0x1100}, {525, 0x5100}}},
                      ModeSequence{"stamped", {{625, 0x1001100}, {625, 0x2005100}, {525, 0x1005100}, {525, 0x2001100}}},
                      ModeSequence{"compressed_full", {{625, 0x3100}, {625, 0x7100}}},
                      ModeSequence{"compressed_active", {{625, 0x7200}, {525, 0x3200}}}),
    [](const ::testing::TestParamInfo<ModeSequence>& info) { return std::string(info.param.m_Name); });

TEST_F(KvInpChannelClassicCardTest, ReadFrameWaitsForASignal)
{
    KvInpChannel in;
    ASSERT_EQ(in.AttachToPort(&m_Device, 1, true, false), KVAPI_OK);
    SetUpCapture(in, 1, 625, 0x2005100);
    ASSERT_EQ(in.SetRxControl(KVAPI_RXCTRL_RCV), KVAPI_OK);
    Fifos().SetSignal(0, 0);

    // No signal: the time-out in card time, nothing read.
    int size = kFrameRoom;
    const int64_t start = Now();
    EXPECT_EQ(in.ReadFrame(m_Buffer.Data(), size, 100), KVAPI_E_TIMEOUT);
    EXPECT_EQ(size, 0);
    EXPECT_GE(Now() - start, 100 * 54000);
    EXPECT_LE(Now() - start, 120 * 54000);

    // Without a limit the read takes the first whole frame after the signal comes back.
    std::atomic<int64_t> back{-1};
    std::thread restore([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        back = Now();
        Fifos().SetSignal(0, 625);
    });
    const int64_t k = ReadAndCheck(in, 625, 0x2005100, -1);
    restore.join();
    EXPECT_GE(k * SimKvaFifoPorts::PeriodTicks(625), back.load());

    // Detach from another thread ends a waiting read.
    Fifos().SetSignal(0, 0);
    std::atomic<KVAPI_RESULT> read{KVAPI_OK};
    std::atomic<int> readSize{-1};
    std::thread reader([&] {
        int n = kFrameRoom;
        read = in.ReadFrame(m_Buffer.Data(), n, -1);
        readSize = n;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(in.Detach(KVAPI_INSTANT_DETACH), KVAPI_OK);
    reader.join();
    EXPECT_EQ(read.load(), KVAPI_E_CANCELLED);
    EXPECT_EQ(readSize.load(), 0);
}

TEST_F(KvInpChannelClassicCardTest, OverflowTearsTheStreamButNoTornFrameIsDelivered)
{
    constexpr int kMode = 0x1005100;
    KvInpChannel in;
    ASSERT_EQ(in.AttachToPort(&m_Device, 1, true, false), KVAPI_OK);
    SetUpCapture(in, 1, 625, kMode);
    ASSERT_EQ(in.SetRxControl(KVAPI_RXCTRL_RCV), KVAPI_OK);
    // More than 16 MiB of stream (12.4 frames) unread.
    StepMs(1000);
    int status = 0, latched = 0;
    ASSERT_EQ(in.GetFlags(status, latched), KVAPI_OK);
    EXPECT_EQ(latched & 2, 2);
    int load = 0;
    ASSERT_EQ(in.GetFifoLoad(load), KVAPI_OK);
    EXPECT_EQ(load, 16 << 20);
    StepMs(100);
    ASSERT_EQ(in.GetFlags(status, latched), KVAPI_OK);
    EXPECT_EQ(latched & 2, 2) << "latched until cleared";
    ASSERT_EQ(in.ClearFlags(2), KVAPI_OK);
    ASSERT_EQ(in.GetFlags(status, latched), KVAPI_OK);
    EXPECT_EQ(latched & 2, 0);

    // Every frame read is whole; frames went missing where the stream tore. The FIFO held some
    // twelve frames, so under a sanitizer twenty reads still pass the tear.
    int64_t k = -1;
    bool gap = false;
    for (int i = 0; i < TestScaled(30, 20) && !HasFailure(); ++i) {
        const int64_t next = ReadAndCheck(in, 625, kMode, -1);
        if (k >= 0) {
            EXPECT_GT(next, k);
            gap = gap || next > k + 1;
        }
        k = next;
    }
    EXPECT_TRUE(gap);
}

TEST_F(KvInpChannelClassicCardTest, DetectIoStdBySignal)
{
    KvInpChannel in;
    ASSERT_EQ(in.AttachToPort(&m_Device, 1, true, false), KVAPI_OK);
    int value = -1, subValue = -1;

    // No signal: ASI, then the two SD standards are tried, and the port keeps its standard.
    Fifos().SetSignal(0, 0);
    int64_t start = Now();
    EXPECT_EQ(in.DetectIoStd(value, subValue), KVAPI_E_NO_VIDSTD);
    EXPECT_EQ(Now() - start, (500 + 100 + 100) * 54000);
    int io = -1, ioSub = -1;
    ASSERT_EQ(m_Device.GetIoConfig(1, KVAPI_IOCONFIG_IOSTD, io, ioSub), KVAPI_OK);
    EXPECT_EQ(io, KVAPI_IOCONFIG_ASI);

    // A 625-line signal on a port set to it: answered from the status, no standard set.
    Fifos().SetSignal(0, 625);
    ASSERT_EQ(in.SetIoConfig(KVAPI_IOCONFIG_IOSTD, KVAPI_IOCONFIG_SDI, KVAPI_IOCONFIG_625I50), KVAPI_OK);
    StepMs(1);
    m_Card->ClearTrace();
    ASSERT_EQ(in.DetectIoStd(value, subValue), KVAPI_OK);
    EXPECT_EQ(value, 45);
    EXPECT_EQ(subValue, 87);
    EXPECT_EQ(CountRequests(kFnSetIoConfig), 0);

    // A 525-line signal on a port set to ASI is found by probing; ASI comes back.
    Fifos().SetSignal(0, 525);
    ASSERT_EQ(in.SetIoConfig(KVAPI_IOCONFIG_IOSTD, KVAPI_IOCONFIG_ASI, -1), KVAPI_OK);
    ASSERT_EQ(in.DetectIoStd(value, subValue), KVAPI_OK);
    EXPECT_EQ(value, 45);
    EXPECT_EQ(subValue, 86);
    ASSERT_EQ(m_Device.GetIoConfig(1, KVAPI_IOCONFIG_IOSTD, io, ioSub), KVAPI_OK);
    EXPECT_EQ(io, KVAPI_IOCONFIG_ASI);
}

TEST_F(KvInpChannelClassicCardTest, RemovalEndsWaitsAndLaterCalls)
{
    KvInpChannel in;
    ASSERT_EQ(in.AttachToPort(&m_Device, 1, true, false), KVAPI_OK);
    SetUpCapture(in, 1, 625, 0x5100);
    ASSERT_EQ(in.SetRxControl(KVAPI_RXCTRL_RCV), KVAPI_OK);
    Fifos().SetSignal(0, 0);
    std::atomic<KVAPI_RESULT> read{KVAPI_OK};
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        int n = kFrameRoom;
        read = in.ReadFrame(m_Buffer.Data(), n, -1);
    });
    std::thread poller([&] {
        while (!stop) {
            int s = 0, l = 0;
            if (in.GetFlags(s, l) == KVAPI_E_EVENT_REMOVAL)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    m_Card->Remove();
    reader.join();
    stop = true;
    poller.join();
    // The card's driver ends its event waits with its power record as it goes; the device's
    // removal may follow from the global watcher. Either ends every bracketed call from then on.
    const auto gone = [](KVAPI_RESULT r) { return r == KVAPI_E_EVENT_REMOVAL || r == KVAPI_E_EVENT_POWER; };
    EXPECT_TRUE(gone(read.load())) << read.load();
    int s = 0, l = 0;
    EXPECT_TRUE(gone(in.GetFlags(s, l)));
    EXPECT_TRUE(gone(in.SetRxControl(KVAPI_RXCTRL_IDLE)));
    EXPECT_EQ(in.Detach(KVAPI_INSTANT_DETACH), KVAPI_OK);
}

TEST_F(KvInpChannelClassicCardTest, CallsFromManyThreadsWhileReading)
{
    KvInpChannel in;
    ASSERT_EQ(in.AttachToPort(&m_Device, 1, true, false), KVAPI_OK);
    SetUpCapture(in, 1, 625, 0x1005100);
    ASSERT_EQ(in.SetRxControl(KVAPI_RXCTRL_RCV), KVAPI_OK);
    std::atomic<bool> stop{false};
    std::vector<std::thread> pollers;
    for (int t = 0; t < 3; ++t) {
        pollers.emplace_back([&, t] {
            while (!stop) {
                int a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
                switch (t) {
                case 0: in.GetFlags(a, b); break;
                case 1: in.GetFifoLoad(a); break;
                default:
                    in.GetStatus(a, b, c, d, e, f);
                    in.ClearFlags(2);
                    break;
                }
                std::this_thread::yield();
            }
        });
    }
    std::thread changer([&] {
        for (int i = 0; i < 3 && !stop; ++i) {
            in.SetRxMode(0x1005100);
            in.ClearFifo();
            int v = 0, s = 0;
            in.DetectIoStd(v, s);
            in.SetRxControl(KVAPI_RXCTRL_RCV);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    // A read may time out while the probe holds the port on another standard; a frame read is whole.
    int whole = 0;
    for (int i = 0; i < 20; ++i) {
        int n = kFrameRoom;
        const KVAPI_RESULT r = in.ReadFrame(m_Buffer.Data(), n, 500);
        ASSERT_TRUE(r == KVAPI_OK || r == KVAPI_E_TIMEOUT) << r;
        if (r == KVAPI_OK) {
            ++whole;
            EXPECT_EQ(KvSdiUtility::CheckFrame(m_Buffer.Data() + 4, n - 4, Format(625, 0x5100)), KVAPI_OK);
        }
    }
    changer.join();
    stop = true;
    for (std::thread& t : pollers)
        t.join();
    EXPECT_GT(whole, 0);
    EXPECT_EQ(in.Detach(KVAPI_INSTANT_DETACH), KVAPI_OK);
}

TEST_F(KvInpChannelClassicCardTest, OneOfTwoConcurrentAttachesWins)
{
    for (int round = 0; round < 20; ++round) {
        KvInpChannel in;
        std::atomic<KVAPI_RESULT> a{KVAPI_OK}, b{KVAPI_OK};
        std::thread t1([&] { a = in.AttachToPort(&m_Device, 1, true, false); });
        std::thread t2([&] { b = in.AttachToPort(&m_Device, 1, true, false); });
        t1.join();
        t2.join();
        EXPECT_TRUE((a == KVAPI_OK && b == KVAPI_E_ATTACHED) || (a == KVAPI_E_ATTACHED && b == KVAPI_OK))
            << a.load() << " " << b.load();
        // Attach and detach racing each other leave the facade either way, never half.
        std::thread t3([&] { in.Detach(KVAPI_INSTANT_DETACH); });
        std::thread t4([&] { in.AttachToPort(&m_Device, 1, true, false); });
        t3.join();
        t4.join();
        in.Detach(KVAPI_INSTANT_DETACH);
        EXPECT_EQ(in.AttachToPort(&m_Device, 1, true, true), KVAPI_OK) << "the port was left held";
    }
}

} // namespace
