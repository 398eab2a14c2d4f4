// The frame channel and the engine's actions on the simulated card in stepped time: the requests
// each operation sends as the card decodes them, the frame clock, transfer sizes and bytes, and the
// ANC decode of what the card delivers.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <kvapi/KvIoConfigList.h>
#include <kvapi/KvVidStd.h>

#include "KvaFrameTestSupport.h"
#include "device/IDevice.h"
#include "device/ScanKvaDevices.h"
#include "frame/MxDataBuf.h"
#include "frame/MxFrameTestSupport.h"
#include "hw/SimHardware.h"
#include "hw/SimKvaFrames.h"
#include "matrix/HdChannelPcie.h"
#include "frame/MxAncTestSupport.h"
#include "frame/MxFrameData.h"
#include "matrix/MxActionAnc.h"
#include "matrix/MxActionAudioPostProc.h"
#include "matrix/MxActionDma.h"
#include "matrix/MxActionTestSupport.h"
#include "matrix/MxActionTf.h"
#include "signal/SdiSignalGenerator.h"
#include "frame/MxRawSdiBuf.h"
#include "signal/FrameSource.h"
#include "startup/KvProcessTables.h"

namespace {

// One 1080i50 frame in the ticks of the card's stamps. At 25 frames a second a frame lasts 40 ms,
// so the stamps run at 2160000 * 25 = 54,000,000 ticks a second.
constexpr int64_t kPeriod1080i50 = 2160000;

// Owns zeroed memory on a 32-byte boundary, the target of the card reads below. The size is
// rounded up to a multiple of 32 because aligned_alloc wants a multiple of the alignment: 7425000
// bytes would become 7425024, while 8192 stays as it is. Copying is deleted, as two owners would
// free the same block twice.
struct AlignedBuffer {
    explicit AlignedBuffer(size_t n)
        : m_Size((n + 31) / 32 * 32), m_Data(static_cast<uint8_t*>(std::aligned_alloc(32, m_Size)))
    {
        std::memset(m_Data, 0, m_Size);
    }
    ~AlignedBuffer() { std::free(m_Data); }
    AlignedBuffer(const AlignedBuffer&) = delete;
    AlignedBuffer& operator=(const AlignedBuffer&) = delete;
    size_t m_Size;
    uint8_t* m_Data;
};

// Gives each test a freshly installed card in stepped time and a device scanned from it by serial
// number. Frames arrive only when a test calls AdvanceFrames, so the tests can state exact frame
// numbers, buffers and stamps. Channels are locals of the test bodies and hold references to
// m_Dev, which TearDown checks.
class HdChannelLiveTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { KvapiInitProcessTables(); }
    void SetUp() override
    {
        m_Card = TestInstallSteppedCard();
        // A fatal failure here skips the test body, but gtest still runs TearDown, which is why
        // m_Dev starts as null and is tested there before its release.
        ASSERT_NE(m_Card, nullptr);
        int count = 0, typeCounter = 0;
        ASSERT_EQ(ScanKvaDevices(1, 0, 0, count, nullptr, &m_Dev, -1, -1, -1, 0, typeCounter,
                                 SimKvaDefaultFixture(0).m_Serial, false),
                  KVAPI_OK);
        ASSERT_NE(m_Dev, nullptr);
    }
    void TearDown() override
    {
        if (m_Dev != nullptr) {
            // The channels of the test body are already destroyed here, so the count falls to 0
            // only if their destructors detached those that the test left attached. The device is
            // released before its card is removed.
            EXPECT_EQ(m_Dev->Release(), 0); // every channel gave its reference back
        }
        SimHardware::RemoveAll();
    }
    // Requests of function `fn` (and sub-command, -1 any) traced since the last clear, as words.
    std::vector<std::vector<int32_t>> Sent(int fn, int sub)
    {
        std::vector<std::vector<int32_t>> out;
        // The words are copied out, so a result stays valid after a later ClearTrace. The first
        // word of a request repeats its sub-command, as in {24, 0, ...} for sub-command 24.
        for (const SimKvaTraceEntry& e : m_Card->Trace())
            if (e.m_Function == fn && (sub == -1 || e.m_Sub == sub))
                out.push_back(e.m_Words);
        return out;
    }
    // Takes at most n words. A request shorter than n gives a shorter vector, so the comparison
    // fails cleanly instead of reading past the end.
    static std::vector<int32_t> Head(const std::vector<int32_t>& w, size_t n)
    {
        return std::vector<int32_t>(w.begin(), w.begin() + static_cast<std::ptrdiff_t>(std::min(n, w.size())));
    }

    std::shared_ptr<SimKvaDriver> m_Card;
    IDevice* m_Dev = nullptr;
};

TEST_F(HdChannelLiveTest, OperationsOnPortOneAsTheCardDecodesThem)
{
    HdChannelPcie ch(false);
    m_Card->ClearTrace();
    // The last argument false asks for the port exclusively, which must show as one 3115 request.
    // The third argument, 2, must come back as the third word of the 3127 request with sub-command
    // 8.
    ASSERT_EQ(ch.Attach(m_Dev, 1, 2, -1, false), KVAPI_OK);
    auto excl = Sent(3115, 1);
    ASSERT_EQ(excl.size(), 1u);
    EXPECT_EQ(Head(excl[0], 3), (std::vector<int32_t>{1, 0, 1}));
    auto mode = Sent(3127, 8);
    ASSERT_EQ(mode.size(), 1u);
    EXPECT_EQ(Head(mode[0], 3), (std::vector<int32_t>{8, 0, 2}));

    // A second channel on the port is refused; a shared one sends no exclusive request.
    HdChannelPcie second(false), shared(false);
    // The port is still held by ch, so this attach must fail. The trace is cleared only
    // afterwards, so that whatever the refused attempt sent can't be taken for a request of the
    // shared one.
    EXPECT_EQ(second.Attach(m_Dev, 1, 0, -1, false), KVAPI_E_IN_USE);
    m_Card->ClearTrace();
    ASSERT_EQ(shared.Attach(m_Dev, 1, 0, -1, true), KVAPI_OK);
    EXPECT_TRUE(Sent(3115, 1).empty());
    EXPECT_EQ(shared.Detach(), KVAPI_OK);
    // Detaching a channel whose attach was refused is no error.
    EXPECT_EQ(second.Detach(), KVAPI_OK);

    EXPECT_EQ(ch.GetNumFrameBuffers(), 16);
    m_Card->ClearTrace();
    ASSERT_EQ(ch.Start(0, 0, false, false, 0, 0, 0, false), KVAPI_OK);
    auto start = Sent(3127, 24);
    ASSERT_EQ(start.size(), 1u);
    EXPECT_EQ(Head(start[0], 8), (std::vector<int32_t>{24, 0, 0, 0, 1, 0, 0, 0}));

    int64_t frame = 0, t0 = 0, t1 = 0;
    int status = -1, rxMode = 0;
    // The clock has not been stepped since Start, so the frame number returned is -1. The mode
    // itself is accepted at once and read back through GetFrameInfo for buffer 0.
    EXPECT_EQ(ch.SetRxMode(0x10004, frame), KVAPI_OK);
    EXPECT_EQ(frame, -1);
    EXPECT_EQ(ch.GetFrameInfo(0, status, rxMode, t0, t1), KVAPI_OK);
    EXPECT_EQ(rxMode, 0x10004);
    EXPECT_EQ(ch.ResetReceiver(), KVAPI_E_NOT_SUPPORTED);

    // The item's port is left at -1. The channel fills in its own port, which is why the record
    // sent to the driver must carry 0 for port 1.
    IoConfigItem std{-1, KVAPI_IOCONFIG_IOSTD, KVAPI_IOCONFIG_3GSDI, KVAPI_IOCONFIG_1080P50, -1, -1};
    m_Card->ClearTrace();
    EXPECT_EQ(ch.SetIoConfig(std), KVAPI_OK);
    auto io = Sent(3114, -1);
    ASSERT_EQ(io.size(), 1u);
    EXPECT_EQ(io[0][0], 1);       // one item
    EXPECT_EQ(io[0][2], 0);       // for the channel's port, 0-based in the driver's record
    // A 12G standard is refused by the channel itself: the caller gets the error, and the empty
    // trace proves that no configuration request reached the card.
    IoConfigItem lacking{-1, KVAPI_IOCONFIG_IOSTD, KVAPI_IOCONFIG_12GSDI, KVAPI_IOCONFIG_2160P50, -1, -1};
    m_Card->ClearTrace();
    EXPECT_EQ(ch.SetIoConfig(lacking), KVAPI_E_NOT_SUPPORTED);
    EXPECT_TRUE(Sent(3114, -1).empty());

    m_Card->ClearTrace();
    EXPECT_EQ(ch.Stop(), KVAPI_OK);
    auto stop = Sent(3127, 4);
    ASSERT_EQ(stop.size(), 1u);
    EXPECT_EQ(Head(stop[0], 2), (std::vector<int32_t>{4, 0}));
    // Counted after Stop, so that the difference of one handle is the work of Detach alone.
    const int handles = m_Card->OpenHandles();
    EXPECT_EQ(ch.Detach(), KVAPI_OK);
    EXPECT_EQ(m_Card->OpenHandles(), handles - 1);
    HdChannelPcie again(false);
    EXPECT_EQ(again.Attach(m_Dev, 1, 0, -1, false), KVAPI_OK); // the port is free again
}

// Proves that the skip clears bit 0 in the register block of the channel's own port and leaves
// both its neighbour and the general registers alone.
TEST_F(HdChannelLiveTest, SkipFrameTouchesOnlyItsOwnPort)
{
    HdChannelPcie ch(false);
    ASSERT_EQ(ch.Attach(m_Dev, 2, 1, -1, true), KVAPI_OK);
    SimKvaCard& card = m_Card->Card();
    // A port's block starts at 0x1000 plus 0x200 for each port before it, so the same register
    // lies at 0x1004 for port 1 and 0x1204 for port 2.
    const int rx4Port1 = 0x1000 + 4, rx4Port2 = 0x1000 + 0x200 + 4;
    uint32_t* page = reinterpret_cast<uint32_t*>(card.RegisterPage());
    // The page is indexed in 32-bit words, hence the division by 4: 0x1204 becomes index 0x481.
    // The bit is set for both ports first, as otherwise a clear of the wrong port would go unseen.
    page[rx4Port1 / 4] |= 1;
    page[rx4Port2 / 4] |= 1;
    // Offset 4 without a port's base. Comparing it afterwards shows that the write didn't land in
    // the general registers.
    const uint32_t general4 = card.ReadRegister(4);
    EXPECT_EQ(ch.SkipFrame(), KVAPI_OK);
    EXPECT_EQ(card.ReadRegister(rx4Port2) & 1, 0u);
    EXPECT_EQ(card.ReadRegister(rx4Port1) & 1, 1u);
    EXPECT_EQ(card.ReadRegister(4), general4);
}

// One thread plays the engine: it waits for frame j, picks a later buffer and reads the frame's
// stamps back. The test thread steps the clock by one frame and waits until the engine has dealt
// with j before it steps again. Without this lockstep a buffer choice could come after the
// boundary it was meant for, and the expected buffers would no longer be fixed.
TEST_F(HdChannelLiveTest, TheFrameClockThroughTheChannel)
{
    constexpr int kFrames = 20;
    HdChannelPcie ch(false);
    ASSERT_EQ(ch.Attach(m_Dev, 1, 0, -1, false), KVAPI_OK);
    int vidStd = 0;
    ASSERT_EQ(ch.DetectVidStd(vidStd), KVAPI_OK);
    EXPECT_EQ(vidStd, KVAPI_VIDSTD_1080I50);
    ASSERT_EQ(ch.Start(0, 0, false, false, 0, 0, 0, false), KVAPI_OK);

    struct Seen {
        int64_t buffer = -1, start = 0, end = 0, count = -1, infoStart = -1, infoEnd = -1;
        int next = -1;
        KVAPI_RESULT result = KVAPI_E_INTERNAL;
    };
    std::vector<Seen> seen(kFrames);
    std::mutex mutex;
    std::condition_variable cond;
    int done = -1;
    std::thread engine([&] {
        for (int j = 0; j < kFrames; ++j) {
            Seen& s = seen[static_cast<size_t>(j)];
            int field = 0;
            s.count = j; // the frame the engine expects next
            // A wait may time out before the clock is stepped, so it is repeated. The result
            // starts as an error, which lets the loop begin, and if it never turns to OK the
            // engine still reports j below, so the test thread isn't left waiting for it.
            for (int tries = 0; tries < 100 && s.result != KVAPI_OK; ++tries)
                s.result = ch.WaitForFrame(s.buffer, s.start, s.end, s.count, field);
            if (s.result == KVAPI_OK) {
                // Gives 5, 8, 11, 14, 1, 4 and so on. As 3 and 16 have no common factor, sixteen
                // choices in a row are all different, and since they don't count up by one, a card
                // that ignored them and went on in ring order would be noticed.
                s.next = (j * 3 + 5) % 16;
                s.result = ch.SetNextFrame(s.next, 1);
                int status = 0, mode = 0;
                if (s.result == KVAPI_OK)
                    s.result = ch.GetFrameInfo(s.buffer, status, mode, s.infoStart, s.infoEnd);
            }
            {
                // The frame's record is complete before done is published under the lock, so the
                // test thread can't miss the change between checking its condition and going to
                // sleep.
                std::lock_guard<std::mutex> lock(mutex);
                done = j;
            }
            cond.notify_all();
        }
    });
    // The first boundary after Start only begins a capture; the frame is complete at the next one.
    // One step here and kFrames in the loop therefore give exactly frames 0 to 19.
    ASSERT_TRUE(SimHardware::AdvanceFrames(0, 0, 1));
    for (int j = 0; j < kFrames; ++j) {
        ASSERT_TRUE(SimHardware::AdvanceFrames(0, 0, 1));
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(cond.wait_for(lock, std::chrono::seconds(30), [&] { return done >= j; }));
    }
    engine.join();
    for (int j = 0; j < kFrames; ++j) {
        SCOPED_TRACE(j);
        const Seen& s = seen[static_cast<size_t>(j)];
        ASSERT_EQ(s.result, KVAPI_OK);
        // When frame j completes, frame j + 1 is already being written, so a choice made then
        // takes effect with j + 2. Frames 0 and 1 use buffers 0 and 1; frame 2 goes to buffer 5,
        // chosen at frame 0, and frame 3 to buffer 8, chosen at frame 1.
        const int64_t expected = j == 0 ? 0 : j == 1 ? 1 : seen[static_cast<size_t>(j - 2)].next;
        EXPECT_EQ(s.buffer, expected);
        EXPECT_EQ(s.count, j);
        EXPECT_EQ(s.infoStart, s.start);
        EXPECT_EQ(s.infoEnd, s.end);
        EXPECT_EQ(s.end - s.start, kPeriod1080i50);
    }
    int64_t first = 0, last = 0;
    ASSERT_EQ(ch.GetLastFrame(first, last), KVAPI_OK);
    EXPECT_EQ(last, kFrames - 1);
    // With 20 frames captured the last is 19 and the first is 5, a span of 15 frames, one fewer
    // than the 16 buffers.
    EXPECT_EQ(first, last - 14);

    // The card's fault plan counts ports from 0, so index 0 is the channel's port 1. A lost signal
    // isn't a failed detection: the call succeeds and the standard is -1.
    m_Card->Card().Frames().Inject(0, [](SimKvaPortFaults& f) { f.m_SignalLost = true; });
    EXPECT_EQ(ch.DetectVidStd(vidStd), KVAPI_OK);
    EXPECT_EQ(vidStd, -1);
    m_Card->Card().Frames().Inject(0, [](SimKvaPortFaults& f) { f.m_SignalLost = false; });
    EXPECT_EQ(ch.DetectVidStd(vidStd), KVAPI_OK);
    EXPECT_EQ(vidStd, KVAPI_VIDSTD_1080I50);
}

// Four raw reads must get through while another thread sits in WaitForFrame on the same channel.
// If the wait kept the channel to itself, the reads would stall, because the frame it waits for
// comes only after they have finished.
TEST_F(HdChannelLiveTest, ReadsCompleteWhileTheChannelWaitsForAFrame)
{
    HdChannelPcie ch(false);
    ASSERT_EQ(ch.Attach(m_Dev, 1, 0, -1, false), KVAPI_OK);
    ASSERT_EQ(ch.Start(0, 0, false, false, 0, 0, 0, false), KVAPI_OK);
    ASSERT_TRUE(SimHardware::AdvanceFrames(0, 0, 2)); // frame 0 in buffer 0
    std::atomic<bool> waiting{true};
    std::atomic<KVAPI_RESULT> waitResult{KVAPI_E_INTERNAL};
    int64_t buffer = -1, t0 = 0, t1 = 0, frame = 1;
    std::thread waiter([&] {
        int field = 0;
        // Frame 1 does not come until the test moves the clock; the frame waits time out meanwhile.
        KVAPI_RESULT r;
        do {
            // The frame number is passed by reference, so it is set again before each try.
            // Timeouts are not stored, which lets waitResult keep its starting value for as long
            // as no frame has come.
            frame = 1;
            r = ch.WaitForFrame(buffer, t0, t1, frame, field);
            if (r != KVAPI_E_TIMEOUT)
                waitResult = r;
        } while (r == KVAPI_E_TIMEOUT && waiting.load());
    });
    std::vector<std::thread> readers;
    std::atomic<int> done{0};
    for (int k = 0; k < 4; ++k)
        readers.emplace_back([&] {
            // A whole 10-bit frame: 1125 lines of 2 * 2640 = 5280 words make 7425000 bytes,
            // rounded up to 32 gives 7425024.
            AlignedBuffer b(7425024);
            KvFrameBufTrParsRaw p;
            p.SetTransfer(0, b.m_Data, static_cast<int>(b.m_Size), KV_FRAMEBUF_FMT_10B, 1, 1125);
            // The sync check runs only after a successful read, on the reader's own buffer.
            // Successes are counted in an atomic and judged on the test thread once the readers
            // have been joined.
            if (ch.ReadRaw(p, 200) == KVAPI_OK && CheckSdiFrameSync(b.m_Data, p.m_BufSize, KVAPI_VIDSTD_1080I50,
                                                                     KV_FRAMEBUF_FMT_10B) == KVAPI_OK)
                ++done;
        });
    for (std::thread& t : readers)
        t.join();
    EXPECT_EQ(done.load(), 4);
    EXPECT_EQ(waitResult.load(), KVAPI_E_INTERNAL); // still waiting while every read completed
    ASSERT_TRUE(SimHardware::AdvanceFrames(0, 0, 1));
    waiter.join();
    waiting = false;
    EXPECT_EQ(waitResult.load(), KVAPI_OK);
    EXPECT_EQ(frame, 1);
}

// Checks the sizes the channel computes, then reads each kind of piece and compares it byte for
// byte with the same piece cut from a frame that the test generates itself.
TEST_F(HdChannelLiveTest, SizesAndBytesOfTheCardsPieces)
{
    HdChannelPcie ch(false);
    ASSERT_EQ(ch.Attach(m_Dev, 1, 0, -1, false), KVAPI_OK);
    int raw = 0, hanc = 0, hanc2 = -1, video = 0;
    KvFrameBufTrParsRaw rawPars(0, -1);
    rawPars.m_Frame = 0;
    rawPars.m_StartLine = 1;
    rawPars.m_NumLines = 1125;
    KvFrameBufTrParsAnc2 hancPars(2, 1);
    hancPars.m_Frame = 0;
    hancPars.m_DataFormat = KV_FRAMEBUF_FMT_16B;
    hancPars.m_StartLine = 1;
    hancPars.m_NumLines = 1125;
    KvFrameBufTrParsVideo videoPars(1, 1, 4800, 0);
    videoPars.m_Frame = 0;
    videoPars.m_StartLine = 21;
    videoPars.m_NumLines = 540;
    ASSERT_EQ(ch.GetRawSize(rawPars, raw), KVAPI_OK);
    ASSERT_EQ(ch.GetAncSize(hancPars, hanc, hanc2), KVAPI_OK);
    ASSERT_EQ(ch.GetVideoSize(videoPars, video), KVAPI_OK);
    // Raw is 7425000 bytes rounded up to 32. HANC is 2 * (2640 - 1920) = 1440 words of two bytes
    // on 1125 lines, or 3240000. Video is 540 lines at a stride of 4800, or 2592000. The last two
    // are already multiples of 32.
    EXPECT_EQ(raw, 7425024);
    EXPECT_EQ(hanc, 3240000);
    EXPECT_EQ(video, 2592000);

    ASSERT_EQ(ch.Start(0, 0, false, false, 0, 0, 0, false), KVAPI_OK);
    ASSERT_TRUE(SimHardware::AdvanceFrames(0, 0, 2)); // one frame in buffer 0
    KvVidStdInfo info{};
    ASSERT_EQ(KvapiGetVidStdInfo(KVAPI_VIDSTD_1080I50, info), KVAPI_OK);

    struct Row {
        const char* name;
        TestRegion region;
    };
    const Row rows[] = {
        {"video 10-bit, stride 4800", {2, 21, 540, 10, false, false, false, 1, false, 4800}},
        {"video 8-bit packed", {2, 21, 540, 8, false, false, false, 1, false, -1}},
        {"video half size", {2, 21, 540, 10, false, false, false, 2, false, 2400}},
        {"video quarter size", {2, 21, 540, 10, false, false, false, 4, false, 1216}},
        {"raw 10-bit", {7, 1, 1125, 10, false, false, false, 1, false, -1}},
        {"raw 16-bit", {7, 1, 1125, 16, false, false, false, 1, false, -1}},
        {"VANC 16-bit", {2, 1, 20, 16, false, false, false, 1, false, -1}},
        {"HANC with timing references", {1, 1, 1125, 16, false, false, false, 1, true, -1}},
    };
    std::vector<uint16_t> frame;  // made once, from the number of the first piece's burn-in
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const TestRegion& r = row.region;
        const int format = r.m_Bits == 8 ? KV_FRAMEBUF_FMT_8B : r.m_Bits == 16 ? KV_FRAMEBUF_FMT_16B : KV_FRAMEBUF_FMT_10B;
        // 12582912 bytes, enough for the largest row, the 16-bit raw frame of 1125 * 5280 * 2 =
        // 11880000.
        AlignedBuffer buf(12 << 20);
        KVAPI_RESULT result = KVAPI_E_INTERNAL;
        int moved = 0;
        if (r.m_Kind == 7) {
            KvFrameBufTrParsRaw p(0, r.m_Stride);
            p.SetTransfer(0, buf.m_Data, static_cast<int>(buf.m_Size), format, r.m_FirstLine, r.m_Lines);
            result = ch.ReadRaw(p, 200);
            moved = p.m_BufSize;
        } else if (r.m_Kind == 1) {
            KvFrameBufTrParsAnc2 p(2, r.m_TimingRefs ? 1 : 0);
            p.SetTransfer(0, buf.m_Data, static_cast<int>(buf.m_Size), format, r.m_FirstLine, r.m_Lines);
            result = ch.ReadAnc(p, 200);
            moved = p.m_BufSize;
        } else {
            // The transfer codes quarter size as 3, while full and half size are passed as 1 and
            // 2.
            KvFrameBufTrParsVideo p(1, r.m_Scale == 4 ? 3 : r.m_Scale, r.m_Stride, 0);
            p.SetTransfer(0, buf.m_Data, static_cast<int>(buf.m_Size), format, r.m_FirstLine, r.m_Lines);
            result = ch.ReadVideo(p, 200);
            moved = p.m_BufSize;
        }
        ASSERT_EQ(result, KVAPI_OK);
        // Later rows reuse this frame: the clock isn't stepped inside the loop, so buffer 0 keeps
        // the same picture.
        if (frame.empty()) {
            // The frame number the card burnt into the picture.
            const std::vector<uint16_t> line = TestUnpack10(buf.m_Data, 3840);
            frame = TestGeneratedFrame(KVAPI_VIDSTD_1080I50, PatternSource::ReadBurnInActive(info, line.data()));
            ASSERT_FALSE(frame.empty());
        }
        const std::vector<uint8_t> want = TestPack(TestRegionWords(info, frame.data(), r), r);
        // The reported size is rounded up to 32 bytes, but only the bytes of the region are
        // compared. For 10-bit raw that is 7425024 reported and 7425000 compared.
        EXPECT_EQ(moved, static_cast<int>((want.size() + 31) / 32 * 32));
        EXPECT_EQ(std::memcmp(want.data(), buf.m_Data, want.size()), 0);
    }
}

// Runs a raw and an ANC transfer through the engine's action, then stalls the card to see that a
// failed transfer also ends as done and withdraws the data size of the earlier one.
TEST_F(HdChannelLiveTest, DmaActionsFillTheirBuffersAndATimeoutLeavesNoData)
{
    HdChannelPcie ch(false);
    ASSERT_EQ(ch.Attach(m_Dev, 1, 0, -1, false), KVAPI_OK);
    ASSERT_EQ(ch.Start(0, 0, false, false, 0, 0, 0, false), KVAPI_OK);
    ASSERT_TRUE(SimHardware::AdvanceFrames(0, 0, 2));

    MxTestCollection coll;
    MxFrame frame{&coll, 0, KVAPI_VIDSTD_1080I50, -1};
    const MxFramePropsSdi props(KVAPI_VIDSTD_1080I50);
    auto* raw = new MxDataBufRawSdi(nullptr, -1);
    KvMxRawConfig cfg;
    cfg.m_RawNumLines = 1125;
    ASSERT_EQ(raw->Init(cfg, props, 1), KVAPI_OK);
    auto* rawDma = new Hlm1_0::MxActionDma();
    rawDma->SetDataBuf(raw);
    // The action took its own reference in SetDataBuf, so the test gives up its one here. The raw
    // pointer may be used until rawDma is released, and not after.
    raw->Release();
    ASSERT_EQ(rawDma->AllocateOutput(&frame), KVAPI_OK);
    auto rawPars = std::make_unique<KvFrameBufTrParsRaw>();
    rawPars->m_StartLine = 1;
    rawPars->m_NumLines = 1125;
    rawDma->SetTransferPars(std::move(rawPars));
    ASSERT_EQ(rawDma->InitTransferFrame(0), KVAPI_OK);
    EXPECT_EQ(rawDma->ExecuteDma(0, &ch, true), KVAPI_OK);
    EXPECT_TRUE(rawDma->IsDone());
    EXPECT_EQ(CheckSdiFrameSync(raw->GetRaw()->m_pData, raw->GetRaw()->m_Size, KVAPI_VIDSTD_1080I50,
                                KV_FRAMEBUF_FMT_10B),
              KVAPI_OK);
    rawDma->Release();

    auto* anc = new MxDataBufAnc();
    KvFrameBufTrParsAnc2 areaPars(2, 1);
    areaPars.m_DataFormat = KV_FRAMEBUF_FMT_16B;
    areaPars.m_StartLine = 1;
    areaPars.m_NumLines = 1125;
    ASSERT_EQ(anc->InitFromTransfer(areaPars, props, 0), KVAPI_OK);
    auto* ancDma = new Hlm1_0::MxActionDma();
    ancDma->SetDataBuf(anc);
    anc->Release();
    ASSERT_EQ(ancDma->AllocateOutput(&frame), KVAPI_OK);
    // The action owns its parameters, so it gets a clone and areaPars stays with the test.
    ancDma->SetTransferPars(areaPars.Clone());
    ASSERT_EQ(ancDma->InitTransferFrame(0), KVAPI_OK);
    EXPECT_EQ(ancDma->ExecuteDma(0, &ch, true), KVAPI_OK);
    // Counted in words, not bytes: 1440 * 1125 = 1620000 words, half of the 3240000 bytes moved.
    EXPECT_EQ(anc->GetDataSize(), 1440 * 1125);

    m_Card->Card().Frames().Inject(0, [](SimKvaPortFaults& f) { f.m_DmaStall = true; });
    // The action is still done from the first run and has to be reset before it can run again.
    ancDma->ResetDone();
    EXPECT_EQ(ancDma->ExecuteDma(0, &ch, true), KVAPI_E_TIMEOUT);
    // The buffer still has the first transfer's memory, so a size of 0 is what keeps a reader from
    // taking the old packets for new ones.
    EXPECT_EQ(anc->GetDataSize(), 0);
    EXPECT_TRUE(ancDma->IsDone());
    ancDma->Release();
}

} // namespace

namespace {

// An ANC area read from the card into a buffer of the transfer's own layout (16-bit, one stream).
struct CardArea {
    MxDataBufAnc* m_pBuf = nullptr;
    Hlm1_0::MxActionDma* m_pDma = nullptr;
    // Either pointer may still be null when MakeCardArea stopped at a failed assertion. The action
    // drops its reference to the buffer first, then the area drops its own.
    ~CardArea()
    {
        if (m_pDma != nullptr)
            m_pDma->Release();
        if (m_pBuf != nullptr)
            m_pBuf->Release();
    }
};

// Returns void because the ASSERT macros leave the function with a plain return. The area keeps
// its reference to the buffer beside the action's, so the tests can hand the buffer on as a
// source.
void MakeCardArea(CardArea& a, IMxFrame& frame, const MxFramePropsSdi& props, int kind, int first, int lines,
                  int timingRefs)
{
    KvFrameBufTrParsAnc2 pars(kind, timingRefs);
    pars.m_Frame = 0;
    pars.m_DataFormat = KV_FRAMEBUF_FMT_16B;
    pars.m_StartLine = first;
    pars.m_NumLines = lines;
    a.m_pBuf = new MxDataBufAnc();
    ASSERT_EQ(a.m_pBuf->InitFromTransfer(pars, props, 0), KVAPI_OK);
    a.m_pDma = new Hlm1_0::MxActionDma();
    a.m_pDma->SetDataBuf(a.m_pBuf);
    ASSERT_EQ(a.m_pDma->AllocateOutput(&frame), KVAPI_OK);
    a.m_pDma->SetTransferPars(pars.Clone());
}

// Follows ancillary data along the engine's whole path for an HD and an SD standard: transfer from
// the card, transform into the parser's layout, packet decode, audio post-processing. The outcome
// is compared with what the signal generator says it put into that very frame.
TEST(HdChannelLiveAnc, DecodeAndPostProcessingOfTheCardsAncillaryData)
{
    KvapiInitProcessTables();
    for (int vidStd : {KVAPI_VIDSTD_1080I50, KVAPI_VIDSTD_625I50}) {
        SCOPED_TRACE(KvapiVidStd2Str(vidStd));
        SimKvaFixture f = SimKvaDefaultFixture(0);
        f.m_SteppedClock = true;
        f.m_ClockStart = 1000000;
        SimKvaSourceFixture source;
        source.m_VidStd = vidStd;
        source.m_Ports = {0};
        // One source of the chosen standard feeds port 0. The card is installed afresh for each
        // standard and removed at the end of the pass, so both passes can use card index 0.
        f.m_Sources = {source};
        ASSERT_TRUE(SimHardware::Install({f}));
        int count = 0, typeCounter = 0;
        IDevice* dev = nullptr;
        ASSERT_EQ(ScanKvaDevices(1, 0, 0, count, nullptr, &dev, -1, -1, -1, 0, typeCounter, f.m_Serial, false),
                  KVAPI_OK);
        {
            // The channel lives in an inner block so that it is gone, with its reference to the
            // device, before the release below is expected to return 0.
            HdChannelPcie ch(false);
            ASSERT_EQ(ch.Attach(dev, 1, 0, -1, false), KVAPI_OK);
            const bool sd = vidStd == KVAPI_VIDSTD_625I50;
            IoConfigItem io{-1, KVAPI_IOCONFIG_IOSTD, sd ? KVAPI_IOCONFIG_SDI : KVAPI_IOCONFIG_HDSDI,
                            sd ? KVAPI_IOCONFIG_625I50 : KVAPI_IOCONFIG_1080I50, -1, -1};
            ASSERT_EQ(ch.SetIoConfig(io), KVAPI_OK);
            ASSERT_EQ(ch.Start(0, 0, false, false, 0, 0, 0, false), KVAPI_OK);
            ASSERT_TRUE(SimHardware::AdvanceFrames(0, 0, 2)); // frame 0 of the capture in buffer 0

            MxContextTestFrame rx(vidStd, -1, MxAncReceiverRow());
            ASSERT_EQ(rx.build, KVAPI_OK);
            MxAncParseContext parse;
            rx->m_pParse = &parse;
            const MxFramePropsSdi& props = rx->m_Props.GetFrameProps();
            KvVidStdInfo info{};
            ASSERT_EQ(KvapiGetVidStdInfo(vidStd, info), KVAPI_OK);

            // The frame's number, from the burn-in line of the picture.
            AlignedBuffer line(8192);
            KvFrameBufTrParsVideo vp(1, 1, -1, 0);
            vp.SetTransfer(0, line.m_Data, static_cast<int>(line.m_Size), KV_FRAMEBUF_FMT_10B,
                           PatternSource::BurnInLine(info), 1);
            ASSERT_EQ(ch.ReadVideo(vp, 200), KVAPI_OK);
            // The expected samples are all computed from this number, so it is read from the
            // picture instead of being assumed from the count of steps.
            const int64_t number =
                PatternSource::ReadBurnInActive(info, TestUnpack10(line.m_Data, static_cast<size_t>(info.m_NumSymsActive)).data());
            ASSERT_GE(number, 0);

            // HANC with timing references and the VANC of field 1, as the engine reads them, then into
            // the parser's layout: timing references removed, HD split into luma and chroma.
            CardArea hanc, vanc;
            MakeCardArea(hanc, *rx.frame, props, 2, 1, props.GetNumLines(), 1);
            MakeCardArea(vanc, *rx.frame, props, 4, 1, props.GetFirstActiveLine(1) - 1, 0);
            ASSERT_EQ(hanc.m_pDma->ExecuteDma(0, &ch, true), KVAPI_OK);
            ASSERT_EQ(vanc.m_pDma->ExecuteDma(0, &ch, true), KVAPI_OK);
            const int parserFormat = MxAncPixelFormat(props);
            MxHeld hancOut(new MxDataBufAnc()), vancOut(new MxDataBufAnc());
            ASSERT_EQ(hancOut->InitFrom(*hanc.m_pBuf, parserFormat, 0), KVAPI_OK);
            ASSERT_EQ(vancOut->InitFrom(*vanc.m_pBuf, parserFormat, 0), KVAPI_OK);
            MxHeld hancTf(new Hlm1_0::MxActionTf()), vancTf(new Hlm1_0::MxActionTf());
            hancTf->SetSource(hanc.m_pBuf);
            hancTf->SetDataBuf(hancOut.get());
            vancTf->SetSource(vanc.m_pBuf);
            vancTf->SetDataBuf(vancOut.get());
            ASSERT_EQ(hancTf->Prepare(rx.frame.get()), KVAPI_OK);
            ASSERT_EQ(vancTf->Prepare(rx.frame.get()), KVAPI_OK);
            // The HANC area was read with its timing references and the parser's layout has none,
            // so the transform must have chosen to strip them.
            EXPECT_EQ(hancTf->GetFlags() & Hlm1_0::MX_TF_TRS, Hlm1_0::MX_TF_TRS);
            ASSERT_EQ(hancTf->Execute(rx.frame.get(), true), KVAPI_OK);
            ASSERT_EQ(vancTf->Execute(rx.frame.get(), true), KVAPI_OK);

            MxHeld hancDec(new Hlm1_0::MxActionAncDec(rx.frame.get())), vancDec(new Hlm1_0::MxActionAncDec(rx.frame.get()));
            hancDec->SetDataBufAsReader(hancOut.get());
            vancDec->SetDataBufAsReader(vancOut.get());
            MxHeld post(new Hlm1_0::MxActionAudioPostProc());
            post->AddPrerequisite(hancDec.get());
            ASSERT_EQ(vancDec->Execute(rx.frame.get(), true), KVAPI_OK);
            EXPECT_EQ(vancDec->GetResult(), KVAPI_OK);
            ASSERT_EQ(hancDec->Execute(rx.frame.get(), true), KVAPI_OK);
            EXPECT_EQ(hancDec->GetResult(), KVAPI_OK);
            // Post-processing works on the audio from the HANC decode, so it runs last, and the
            // outcome of its prerequisite decides the flag it is executed with.
            ASSERT_EQ(post->Execute(rx.frame.get(), post->WaitForPrerequisites() == KVAPI_OK), KVAPI_OK);

            // The 16 tones sample for sample, as plain left-aligned PCM, with the generator's status.
            const SdiSignalGenerator gen(vidStd);
            const int64_t before = gen.SamplesBefore(number);
            int wrong = 0;
            for (int c = 0; c < 16; ++c) {
                SCOPED_TRACE(c);
                const KvMxAudioChannel& chn = rx->m_AudioChannels[static_cast<size_t>(c)];
                ASSERT_GT(chn.m_NumValid, 0);
                // The difference of two running totals gives the samples of this frame alone:
                // 48000 / 25 = 1920 for both standards.
                EXPECT_EQ(chn.m_NumValid, static_cast<int>(gen.SamplesBefore(number + 1) - before));
                for (int i = 0; i < chn.m_NumValid; ++i)
                    wrong += static_cast<int32_t>(chn.m_pBuf[i]) != gen.ToneSample(c, before + i);
                EXPECT_TRUE(chn.m_Status.m_Valid);
                EXPECT_EQ(std::memcmp(chn.m_Status.m_Bytes, gen.ChannelStatus(c).m_Bytes, 24), 0);
            }
            EXPECT_EQ(wrong, 0);
            // Services follow the status: pairs of PCM channels at 48 kHz, in the cadence's one position.
            const KvMxAudioService& s0 = rx->m_AudioServices[0];
            // The upper four bits of status byte 1 decide the grouping: a byte of 0x20 gives 2 and
            // so a service of one channel, a byte of 0x00 gives a service of two.
            EXPECT_EQ(s0.m_Channels.size(), gen.ChannelStatus(0).m_Bytes[1] >> 4 == 2 ? 1u : 2u);
            EXPECT_EQ(s0.m_SampleRate, 48000);
            EXPECT_FALSE(s0.m_NonPcm);
            EXPECT_EQ(s0.m_CadencePos, 1);

            // The packet lists hold the payload identifier and the timecode.
            bool payloadId = false, timecode = false;
            // Looks through both the HANC list, 2, and the VANC list, 4, so a packet counts
            // wherever it was carried.
            for (int kind : {2, 4})
                for (const MxAncTocEntry& e : rx->m_pCommon->m_AncToc[0].GetList(kind)) {
                    payloadId |= e.m_Did == 0x41 && e.m_Sdid == 0x01;
                    timecode |= e.m_Did == 0x60 && e.m_Sdid == 0x60;
                }
            EXPECT_TRUE(payloadId);
            EXPECT_TRUE(timecode);
        }
        EXPECT_EQ(dev->Release(), 0);
        SimHardware::RemoveAll();
    }
}

} // namespace
