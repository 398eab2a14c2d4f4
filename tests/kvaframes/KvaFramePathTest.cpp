// Frames of the simulated card through the PCIe HAL in stepped time: the buffer protocol, frame
// numbers, stamps, transfer sizes and content, detection and the reference clock.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <kvapi/KvIoConfigList.h>

#include <bitstream/smpte/291.h>

#include "KvaFrameTestSupport.h"
#include "device/KvaHal.h"
#include "hw/SimHardware.h"
#include "hw/SimKvaFrames.h"
#include "frame/SdiPayloadId.h"
#include "signal/FrameSource.h"

namespace {

// Capture tests start a port with FrameCmd24, move the stepped clock on by whole frame periods
// with SimHardware::AdvanceFrames, and then read the completed buffer back with DmaReadFrame. The
// first boundary after the start only arms the port, so frame j is complete after j + 2
// boundaries. Content is judged through the burn-in: the number is read from the captured picture,
// the same frame is generated again apart from the card, and the two are compared. The fixture's
// Frames() goes behind the HAL to the simulated card, for counters, faults, sources and the clock
// that the HAL calls alone could not set or show.
constexpr int64_t kPeriod1080i50 = 2160000;

// Gives each test a newly installed card, so clock, counters, faults and sources do not carry over
// from one test to the next.
class KvaFramePathTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Card = TestInstallSteppedCard();
        ASSERT_NE(m_Card, nullptr);
    }
    // Runs after the test body has returned, also when a fatal assertion ended it early, so the
    // KvaHal objects local to the body are destroyed before the card is removed.
    void TearDown() override { SimHardware::RemoveAll(); }
    SimKvaFrames& Frames() { return m_Card->Card().Frames(); }

    std::shared_ptr<SimKvaDriver> m_Card;
};

// What the engine thread notes for one captured frame. The main thread checks these after join(),
// so no lock is needed around them. The -1 defaults cannot be taken for a real buffer, frame
// number or burn-in.
struct EngineFrame {
    int64_t m_Buffer = -1, m_Start = 0, m_End = 0, m_Frame = -1;
    int m_Field = 0;
    int m_NextSet = -1;
    int64_t m_BurnIn = -1;
    bool m_ContentOk = false;
    KVAPI_RESULT m_Result = KVAPI_OK;
};

TEST_F(KvaFramePathTest, HundredFramesOfTheBufferProtocolThroughTheHal)
{
    // Under a sanitizer twenty: by then the next buffers the engine sets, (5j + 3) mod 16, have been
    // every buffer of the ring, and the content of frames 0 and 10 is checked.
    constexpr int kFrames = TestScaled(100, 20);
    KvaHal hal;
    ASSERT_EQ(hal.Open(0, 0, 0), KVAPI_OK);
    ASSERT_EQ(hal.FrameCmd24(0, 0, false, false, 0, 0, 0, false), KVAPI_OK);
    const int firstNext = 7;
    // Set before any boundary has passed, so this becomes the buffer of frame 1. Frame 0 goes to
    // buffer 0, named in FrameCmd24.
    ASSERT_EQ(hal.FrameCmd20(firstNext, 1), KVAPI_OK);

    KvVidStdInfo info{};
    ASSERT_EQ(KvapiGetVidStdInfo(KVAPI_VIDSTD_1080I50, info), KVAPI_OK);
    // Field 1 video, 10-bit at the analyser's stride, and the whole raw frame.
    const TestRegion video{2, 21, 540, 10, false, false, false, 1, false, 4800};
    const TestRegion raw{7, 1, 1125, 10, false, false, false, 1, false, -1};

    std::vector<EngineFrame> seen(kFrames);
    std::mutex mutex;
    std::condition_variable cond;
    int done = -1;
    std::thread engine([&] {
        // The raw buffer is the 7425000 bytes of the transfer rounded up to a multiple of 32:
        // 232032 * 32 = 7425024.
        TestMemory videoBuf(2592000), rawBuf(7425024);
        for (int j = 0; j < kFrames; ++j) {
            EngineFrame& e = seen[static_cast<size_t>(j)];
            int64_t value = j;
            // value goes in as the frame number wanted and comes back as the number delivered.
            // Failures are stored in m_Result instead of asserted: a fatal assertion would leave
            // the lambda before done is set, and the main thread would wait out its 30 seconds.
            e.m_Result = hal.WaitFrameInterrupt(0, e.m_Buffer, 1000, e.m_Start, e.m_End, value, e.m_Field);
            e.m_Frame = value;
            if (e.m_Result == KVAPI_OK) {
                // Gives 3, 8, 13, 2 and so on. As 5 and 16 have no common factor, sixteen frames
                // in a row set sixteen different buffers. The buffer set here is also neither the
                // one being read nor the one being filled: at j = 1 those are 7 and 3, and 8 is
                // set.
                e.m_NextSet = (j * 5 + 3) % 16;
                // Has to come before done is published, because the main thread then moves the
                // clock over the next boundary, where the card takes up this buffer.
                e.m_Result = hal.FrameCmd20(e.m_NextSet, 1);
                int size = 0;
                const FrameBufDmaPars vp = TestPars(e.m_Buffer, video);
                // GetTransferSize fills in size, which DmaReadFrame then takes as the room
                // available. The chain stops at the first error and keeps its code in m_Result.
                if (e.m_Result == KVAPI_OK && (e.m_Result = hal.GetTransferSize(vp, size)) == KVAPI_OK) {
                    EXPECT_EQ(size, 2592000);
                    e.m_Result = hal.DmaReadFrame(videoBuf.Data(), size, vp);
                }
                if (e.m_Result == KVAPI_OK) {
                    // The burn-in line is the first video line of field 1.
                    const std::vector<uint16_t> line = TestUnpack10(videoBuf.Data(), 3840);
                    e.m_BurnIn = PatternSource::ReadBurnInActive(info, line.data());
                }
                // Every tenth frame: both pieces against the frame made apart from the card.
                if (e.m_Result == KVAPI_OK && j % 10 == 0) {
                    int rawSize = 7425024;
                    const FrameBufDmaPars rp = TestPars(e.m_Buffer, raw);
                    e.m_Result = hal.DmaReadFrame(rawBuf.Data(), rawSize, rp);
                    // Generated from the burn-in number, not from j, since the source's count need
                    // not start at 0 with the capture.
                    const std::vector<uint16_t> frame = TestGeneratedFrame(KVAPI_VIDSTD_1080I50, e.m_BurnIn);
                    // The raw read was offered 7425024 bytes, so rawSize equal to 7425000 shows
                    // that DmaReadFrame writes back the length really transferred.
                    e.m_ContentOk = e.m_Result == KVAPI_OK && rawSize == 7425000 &&
                                    TestTransferMatches(info, frame.data(), video, videoBuf.Data(), 2592000) &&
                                    TestTransferMatches(info, frame.data(), raw, rawBuf.Data(), 7425000);
                }
            }
            {
                // Published even when the frame failed, so the main thread goes on. Changing done
                // under the mutex keeps the notification from falling between the main thread's
                // test of done and its sleep.
                std::lock_guard<std::mutex> lock(mutex);
                done = j;
            }
            cond.notify_all();
        }
    });
    // The first boundary after the start arms the capture; each later one completes a frame.
    ASSERT_TRUE(SimHardware::AdvanceFrames(0, 0, 1));
    // Lock-step with the engine: the clock moves on only after frame j has been read and the next
    // buffer set. Without the wait, boundaries could pass first and the buffer order checked below
    // would depend on thread timing.
    for (int j = 0; j < kFrames; ++j) {
        ASSERT_TRUE(SimHardware::AdvanceFrames(0, 0, 1));
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate is also tested before sleeping, so an engine that finished early is not
        // missed.
        ASSERT_TRUE(cond.wait_for(lock, std::chrono::seconds(30), [&] { return done >= j; }));
    }
    engine.join();

    for (int j = 0; j < kFrames; ++j) {
        const EngineFrame& e = seen[static_cast<size_t>(j)];
        SCOPED_TRACE(j);
        ASSERT_EQ(e.m_Result, KVAPI_OK);
        EXPECT_EQ(e.m_Frame, j);
        EXPECT_EQ(e.m_Field, 1);
        // When frame j completes, the card already fills the buffer for j + 1, so what the engine
        // sets then is used for j + 2. Frame 2 therefore lands in buffer 3, set at j = 0, and
        // frame 3 in buffer 8, set at j = 1.
        const int64_t expected = j == 0 ? 0 : j == 1 ? firstNext : seen[static_cast<size_t>(j - 2)].m_NextSet;
        EXPECT_EQ(e.m_Buffer, expected);
        // A 1080i50 frame lasts 1/25 s, and 2160000 ticks in that time make 54 million ticks a
        // second.
        EXPECT_EQ(e.m_End - e.m_Start, kPeriod1080i50);
        if (j > 0) {
            EXPECT_EQ(e.m_Start, seen[static_cast<size_t>(j - 1)].m_End);
            EXPECT_EQ(e.m_BurnIn, seen[static_cast<size_t>(j - 1)].m_BurnIn + 1);
        }
        if (j % 10 == 0) {
            EXPECT_TRUE(e.m_ContentOk);
        }
    }
    const SimKvaPortCounters c = Frames().Counters(0);
    EXPECT_EQ(c.m_CaptureReads, 0);
    EXPECT_EQ(c.m_UnwrittenReads, 0);
    // The clock crossed kFrames + 1 boundaries; the one that armed the capture completes nothing.
    EXPECT_EQ(c.m_Completions, kFrames);
}

TEST_F(KvaFramePathTest, TransferSizesOfTheEngineRows)
{
    // One IO standard, one region and the byte count expected for it. The region's numbers after
    // the first are the first line, the line count, the bits per sample, then the reduction factor
    // and, last, the stride in bytes, where -1 leaves it to the transfer.
    struct Row {
        const char* name;
        int ioValue, ioSub;
        TestRegion region;
        int bytes;
    };
    // Sizes are lines times bytes per line. Field 1 in 10-bit has 3840 samples in 4800 bytes,
    // times 540 lines, which is 2592000. Half size has 270 lines of 2400 bytes. Quarter size has
    // 135 lines whose 1200 bytes of samples sit in a stride of 1216, which gives 164160.
    const Row rows[] = {
        {"video field 1, 10-bit", KVAPI_IOCONFIG_HDSDI, KVAPI_IOCONFIG_1080I50, {2, 21, 540, 10, false, false, false, 1, false, 4800}, 2592000},
        {"video field 2", KVAPI_IOCONFIG_HDSDI, KVAPI_IOCONFIG_1080I50, {2, 584, 540, 10, false, false, false, 1, false, 4800}, 2592000},
        {"video field 1, 8-bit", KVAPI_IOCONFIG_HDSDI, KVAPI_IOCONFIG_1080I50, {2, 21, 540, 8, false, false, false, 1, false, 3840}, 2073600},
        {"half size", KVAPI_IOCONFIG_HDSDI, KVAPI_IOCONFIG_1080I50, {2, 21, 540, 10, false, false, false, 2, false, 2400}, 648000},
        {"quarter size", KVAPI_IOCONFIG_HDSDI, KVAPI_IOCONFIG_1080I50, {2, 21, 540, 10, false, false, false, 4, false, 1216}, 164160},
        {"VANC before field 1", KVAPI_IOCONFIG_HDSDI, KVAPI_IOCONFIG_1080I50, {2, 1, 20, 16, false, false, false, 1, false, -1}, 153600},
        {"VANC after field 1", KVAPI_IOCONFIG_HDSDI, KVAPI_IOCONFIG_1080I50, {2, 561, 3, 16, false, false, false, 1, false, -1}, 23040},
        {"VANC before field 2", KVAPI_IOCONFIG_HDSDI, KVAPI_IOCONFIG_1080I50, {2, 564, 20, 16, false, false, false, 1, false, -1}, 153600},
        {"VANC after field 2", KVAPI_IOCONFIG_HDSDI, KVAPI_IOCONFIG_1080I50, {2, 1124, 2, 16, false, false, false, 1, false, -1}, 15360},
        {"HANC with timing references", KVAPI_IOCONFIG_HDSDI, KVAPI_IOCONFIG_1080I50, {1, 1, 1125, 16, false, false, false, 1, true, -1}, 3240000},
        {"raw 10-bit", KVAPI_IOCONFIG_HDSDI, KVAPI_IOCONFIG_1080I50, {7, 1, 1125, 10, false, false, false, 1, false, -1}, 7425000},
        {"raw 16-bit", KVAPI_IOCONFIG_HDSDI, KVAPI_IOCONFIG_1080I50, {7, 1, 1125, 16, false, false, false, 1, false, -1}, 11880000},
        {"2160p50 link video", KVAPI_IOCONFIG_3GSDI, KVAPI_IOCONFIG_1080P50, {2, 42, 1080, 10, false, false, false, 1, false, 4800}, 5184000},
        {"2160p50 link HANC", KVAPI_IOCONFIG_3GSDI, KVAPI_IOCONFIG_1080P50, {1, 1, 1125, 10, false, false, false, 1, false, -1}, 2025000},
        {"2160p50 link VANC top", KVAPI_IOCONFIG_3GSDI, KVAPI_IOCONFIG_1080P50, {2, 1, 41, 16, false, false, false, 1, false, -1}, 314880},
        {"2160p50 link VANC bottom", KVAPI_IOCONFIG_3GSDI, KVAPI_IOCONFIG_1080P50, {2, 1122, 4, 16, false, false, false, 1, false, -1}, 30720},
        {"625i50 raw 10-bit", KVAPI_IOCONFIG_SDI, KVAPI_IOCONFIG_625I50, {7, 1, 625, 10, false, false, false, 1, false, -1}, 1350000},
        {"625i50 raw 16-bit", KVAPI_IOCONFIG_SDI, KVAPI_IOCONFIG_625I50, {7, 1, 625, 16, false, false, false, 1, false, -1}, 2160000},
        {"625i50 video field 1, 8-bit", KVAPI_IOCONFIG_SDI, KVAPI_IOCONFIG_625I50, {2, 23, 288, 8, false, false, false, 1, false, -1}, 414720},
    };
    KvaHal card;
    ASSERT_EQ(card.Open(0, -1, 0), KVAPI_OK);
    KvaHal port;
    ASSERT_EQ(port.Open(0, 1, 0), KVAPI_OK);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Ports count from 1 in an IoConfigItem and from 0 in KvaHal::Open, so port 2 here is the
        // port opened above as 1.
        const IoConfigItem std = {2, KVAPI_IOCONFIG_IOSTD, row.ioValue, row.ioSub, -1, -1};
        ASSERT_EQ(card.SetIoConfig(&std, 1), KVAPI_OK);
        int size = 0;
        // The size follows from the port's present standard and the region alone; no capture has
        // been started.
        ASSERT_EQ(port.GetTransferSize(TestPars(0, row.region), size), KVAPI_OK);
        EXPECT_EQ(size, row.bytes);
    }
}

TEST_F(KvaFramePathTest, ReferenceCounterIsMonotonicAcrossALowWordWrap)
{
    // Stepped: from just below a wrap, in steps that cross it.
    SimHardware::RemoveAll();
    // SetUp has already installed a card with another clock start, so that one is removed first.
    // The low 32 bits of this start are 1000 ticks short of wrapping.
    m_Card = TestInstallSteppedCard((int64_t{5} << 32) - 1000);
    ASSERT_NE(m_Card, nullptr);
    KvaHal hal;
    ASSERT_EQ(hal.Open(0, -1, 0), KVAPI_OK);
    int64_t last = 0;
    ASSERT_EQ(hal.GetRefClkCnt(last), KVAPI_OK);
    // Read before the stepper thread exists, as the exact value can be expected only while the
    // clock stands still.
    EXPECT_EQ(last, (int64_t{5} << 32) - 1000);
    std::atomic<bool> stop{false};
    std::thread stepper([&] {
        while (!stop.load())
            SimHardware::Advance(0, 97);
    });
    bool crossed = false;
    const auto give = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!crossed && std::chrono::steady_clock::now() < give) {
        int64_t t = 0;
        ASSERT_EQ(hal.GetRefClkCnt(t), KVAPI_OK);
        // Catches a value joined from the high word before the wrap and the low word after it,
        // which would be 2^32 too small.
        ASSERT_GE(t, last);
        crossed = t >= (int64_t{5} << 32);
        last = t;
    }
    stop.store(true);
    stepper.join();
    EXPECT_TRUE(crossed);

    // Real: the ticker writes while the HAL reads; the offset puts the wrap a few ms ahead.
    auto& clock = Frames().Clock();
    Frames().SetReal();
    // The offset makes the clock read 270000 ticks below 9 * 2^32, which is 5 ms at 54000 ticks
    // per ms. The multiple lies above the 5 used before, so the counter still moves forward when
    // the clock changes over.
    clock.SetOffset((int64_t{9} << 32) - SimClock::MonotonicTicks() - 54000 * 5);
    Frames().Refresh();
    // Starts the comparison afresh from the real clock.
    ASSERT_EQ(hal.GetRefClkCnt(last), KVAPI_OK);
    crossed = false;
    while (!crossed && std::chrono::steady_clock::now() < give + std::chrono::seconds(10)) {
        int64_t t = 0;
        ASSERT_EQ(hal.GetRefClkCnt(t), KVAPI_OK);
        ASSERT_GE(t, last);
        crossed = t >= (int64_t{9} << 32);
        last = t;
    }
    EXPECT_TRUE(crossed);
}

TEST_F(KvaFramePathTest, DetectionAndPortStatusFollowTheSignal)
{
    KvaHal hal;
    ASSERT_EQ(hal.Open(0, -1, 0), KVAPI_OK);
    // value and link start at -1, so the zeros expected below show that the call really wrote
    // them.
    int vidStd = 0, payload = 0, value = -1, link = -1;
    ASSERT_EQ(hal.DetectVidStd(0, vidStd, payload, value, link), KVAPI_OK);
    EXPECT_EQ(vidStd, KVAPI_VIDSTD_1080I50);
    // Byte 1 of the payload identifier is in bits 0-7; the mask leaves the other three bytes out
    // of this check.
    EXPECT_EQ(payload & 0xFF, 0x85);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(link, 0);
    KvaPortStatus status;
    ASSERT_EQ(hal.GetPortStatus(0, status), KVAPI_OK);
    EXPECT_EQ(status.m_Flags & 3, 3);

    // The clock is not stepped after this, so both detection and port status must show the loss at
    // once, without waiting for a frame boundary.
    Frames().Inject(0, [](SimKvaPortFaults& f) { f.m_SignalLost = true; });
    ASSERT_EQ(hal.DetectVidStd(0, vidStd, payload, value, link), KVAPI_OK);
    EXPECT_EQ(vidStd, -1);  // driver code 0: no signal, not "another standard"
    EXPECT_EQ(payload, 0);
    ASSERT_EQ(hal.GetPortStatus(0, status), KVAPI_OK);
    EXPECT_EQ(status.m_Flags & 1, 0);
    // The output carries nothing.
    ASSERT_EQ(hal.DetectVidStd(4, vidStd, payload, value, link), KVAPI_OK);
    EXPECT_EQ(vidStd, -1);
}

TEST_F(KvaFramePathTest, QuadLinksOnOneScheduleRecombineToThePicture)
{
    KvaHal card;
    ASSERT_EQ(card.Open(0, -1, 0), KVAPI_OK);
    IoConfigItem stds[4];
    for (int p = 0; p < 4; ++p)
        stds[p] = {p + 1, KVAPI_IOCONFIG_IOSTD, KVAPI_IOCONFIG_3GSDI, KVAPI_IOCONFIG_1080P50, -1, -1};
    // One call sets the standard of all four ports. Each link of the 2160p50 picture is a 1080p50
    // signal by itself.
    ASSERT_EQ(card.SetIoConfig(stds, 4), KVAPI_OK);
    KvaHal ports[4];
    for (int p = 0; p < 4; ++p)
        ASSERT_EQ(ports[p].Open(0, p, 0), KVAPI_OK);
    const TestRegion video{2, 42, 1080, 10, false, false, false, 1, false, 4800};
    std::vector<uint8_t> mem(5184000 + 32);
    // Moves up to the next 32-byte boundary, for which the vector has 32 spare bytes. The outer
    // remainder turns a step of 32 into 0 when the address is aligned already.
    uint8_t* at = mem.data() + (32 - reinterpret_cast<uintptr_t>(mem.data()) % 32) % 32;
    for (int linkStd : {1, 0}) {
        SCOPED_TRACE(linkStd);
        PatternSource::Options o;
        o.m_VidStd = KVAPI_VIDSTD_2160P50;
        o.m_LinkStd = linkStd;
        const int source = Frames().AddSource(std::make_shared<PatternSource>(o));
        ASSERT_GE(source, 0);
        for (int p = 0; p < 4; ++p) {
            Frames().FeedPort(p, source, p);
            // All four ports are started before the clock moves, so they arm at the same boundary
            // and their frames get equal stamps.
            ASSERT_EQ(ports[p].FrameCmd24(0, 0, false, false, 0, 0, 0, false), KVAPI_OK);
        }
        ASSERT_TRUE(SimHardware::AdvanceFrames(0, 0, 2));
        int64_t buffer = -1, start = 0, end = 0, value = 0;
        int field = 0;
        // Only port 0 is waited for; the other three are checked by the stamps of the same buffer
        // number.
        ASSERT_EQ(ports[0].WaitFrameInterrupt(0, buffer, 100, start, end, value, field), KVAPI_OK);
        EXPECT_EQ(end - start, 1080000);
        int bad = 0;
        for (int p = 0; p < 4; ++p) {
            SCOPED_TRACE(p);
            int64_t s = 0, e = 0;
            ASSERT_EQ(ports[p].FrameQuery21(static_cast<int>(buffer), 0, s, e), KVAPI_OK);
            EXPECT_EQ(s, start);
            EXPECT_EQ(e, end);
            int vidStd = 0, payload = 0, v = 0, link = 0;
            ASSERT_EQ(card.DetectVidStd(p, vidStd, payload, v, link), KVAPI_OK);
            EXPECT_EQ(vidStd, KVAPI_VIDSTD_1080P50);
            // Detection sees a plain 1080p50 link, while the payload identifier names the 2160p50
            // picture, the mapping and the link number p.
            EXPECT_EQ(static_cast<uint32_t>(payload), VidStd2PayloadId(KVAPI_VIDSTD_2160P50, linkStd, p, false));
            int size = 5184000;
            ASSERT_EQ(ports[p].DmaReadFrame(at, size, TestPars(buffer, video)), KVAPI_OK);
            // Link line m (after the burn-in line), pixel pair j, by the test's reading of the mapping.
            for (int m = 1; m < 1080; m += 7) {
                const std::vector<uint16_t> line = TestUnpack10(at + static_cast<size_t>(m) * 4800, 3840);
                for (int j = 0; j < 960; j += 3) {
                    int y = 0, x = 0;
                    // With mapping 1 each link is a quadrant, with mapping 0 it takes every second
                    // line and every second pixel pair. For p = 3, m = 8, j = 3 the first gives y
                    // = 1088, x = 1926 and the second y = 17, x = 14.
                    if (linkStd == 1) {
                        y = (p >= 2 ? 1080 : 0) + m;
                        x = (p % 2 == 1 ? 1920 : 0) + 2 * j;
                    } else {
                        y = 2 * m + (p >= 2 ? 1 : 0);
                        x = 4 * j + 2 * (p % 2);
                    }
                    // A pixel pair is four words: the two colour samples, taken at x, and between
                    // and after them the luma of x and x + 1.
                    bad += line[static_cast<size_t>(4 * j)] != PatternSource::QuadSample(x, y, 1) ||
                           line[static_cast<size_t>(4 * j + 1)] != PatternSource::QuadSample(x, y, 0) ||
                           line[static_cast<size_t>(4 * j + 2)] != PatternSource::QuadSample(x, y, 2) ||
                           line[static_cast<size_t>(4 * j + 3)] != PatternSource::QuadSample(x + 1, y, 0);
                }
            }
        }
        EXPECT_EQ(bad, 0);
        // Ends this pass on every port, so that the next mapping can start again with FrameCmd24
        // and ask for frame 0.
        for (int p = 0; p < 4; ++p)
            ASSERT_EQ(ports[p].FrameCmd4(), KVAPI_OK);
    }
}

TEST_F(KvaFramePathTest, GeneratedContentReadAsRawFrames)
{
    KvaHal hal;
    ASSERT_EQ(hal.Open(0, 0, 0), KVAPI_OK);
    ASSERT_EQ(hal.FrameCmd24(0, 0, false, false, 0, 0, 0, false), KVAPI_OK);
    KvVidStdInfo info{};
    ASSERT_EQ(KvapiGetVidStdInfo(KVAPI_VIDSTD_1080I50, info), KVAPI_OK);
    const TestRegion raw{7, 1, 1125, 16, false, false, false, 1, false, -1};
    std::vector<uint8_t> mem(11880000 + 32);
    uint8_t* at = mem.data() + (32 - reinterpret_cast<uintptr_t>(mem.data()) % 32) % 32;
    const int perLine = info.m_NumSymsPerLine;
    // Offset of the first active word in a line, counted in words of both interleaved streams.
    const int activeAt = info.m_NumSymsEav + info.m_NumSymsHanc + info.m_NumSymsSav;
    int64_t lastNumber = -1, lastTimecode = -1;
    ASSERT_TRUE(SimHardware::AdvanceFrames(0, 0, 1));
    for (int j = 0; j < 3; ++j) {
        SCOPED_TRACE(j);
        ASSERT_TRUE(SimHardware::AdvanceFrames(0, 0, 1));
        int size = 11880000;
        // No FrameCmd20 is given in this test, so it relies on the capture moving through buffers
        // 0, 1 and 2 by itself.
        ASSERT_EQ(hal.DmaReadFrame(at, size, TestPars(j, raw)), KVAPI_OK);
        std::vector<uint16_t> w(static_cast<size_t>(info.m_NumSymsPerFrame));
        std::memcpy(w.data(), at, w.size() * 2);

        // The burn-in says the frame number; frames follow one another.
        const int64_t number = PatternSource::ReadBurnIn(info, w.data());
        ASSERT_GE(number, 0);
        if (lastNumber >= 0) {
            EXPECT_EQ(number, lastNumber + 1);
        }
        lastNumber = number;
        // Shows that capture and transfer changed no word. The checks after it look at the
        // generated content itself, which a comparison with the same generator could not judge.
        EXPECT_EQ(w, TestGeneratedFrame(KVAPI_VIDSTD_1080I50, number));

        // Line CRCs against a bit-serial CRC.
        int badCrc = 0;
        // Starts at the second line, because the CRC of the first covers the last line of the
        // frame before, which is not in this buffer.
        for (int row = 1; row < info.m_NumLines; ++row) {
            const uint16_t* prev = w.data() + static_cast<size_t>(row - 1) * perLine + activeAt;
            const uint16_t* eav = w.data() + static_cast<size_t>(row) * perLine;
            std::vector<uint16_t> covered(prev, prev + info.m_NumSymsActive);
            // Twelve words are six of each stream: the four of the timing reference and the two of
            // the line number. The CRC words follow directly.
            covered.insert(covered.end(), eav, eav + 12);
            for (int s = 0; s < 2; ++s) {
                const uint32_t crc = TestLineCrc(covered.data(), covered.size(), s);
                // The 18-bit CRC is split over two words of its stream, low nine bits first. The
                // mask drops bit 9, which is not part of the CRC.
                badCrc += (eav[12 + s] & 0x1FF) != (crc & 0x1FF) || (eav[14 + s] & 0x1FF) != (crc >> 9);
            }
        }
        EXPECT_EQ(badCrc, 0);

        // Every ANC packet of either stream, HANC and VANC: parity and checksum by libbitstream.
        int packets = 0, bad = 0;
        for (int line = 1; line <= info.m_NumLines; ++line) {
            const uint16_t* row = w.data() + static_cast<size_t>(line - 1) * perLine;
            for (int s = 0; s < 2; ++s) {
                std::vector<uint16_t> stream;
                // Takes one stream out of the interleaved line, colour for s = 0 and luma for s =
                // 1, starting after the EAV group.
                for (int i = info.m_NumSymsEav + s; i < perLine; i += 2)
                    stream.push_back(row[i]);
                for (size_t i = 0; i + 7 < stream.size(); ++i) {
                    if (stream[i] != 0 || stream[i + 1] != 0x3FF || stream[i + 2] != 0x3FF)
                        continue;
                    const uint16_t* p = stream.data() + i;
                    // A packet is seven words plus its data count. One that would run past the end
                    // of the line is not counted, and the rest of the line is left.
                    if (i + 7 + s291_get_dc(p) > stream.size())
                        break;
                    ++packets;
                    // Compares whole 10-bit words, so the parity bits count as well: a DID of 0x60
                    // has an even number of ones and must stand as 0x260.
                    bad += !s291_check_cs(p) || p[3] != (s291_get_did(p) | s291_parity(s291_get_did(p))) ||
                           p[4] != (s291_get_sdid(p) | s291_parity(s291_get_sdid(p))) ||
                           p[5] != (s291_get_dc(p) | s291_parity(s291_get_dc(p)));
                    if (s291_get_did(p) == 0x60 && s291_get_sdid(p) == 0x60) {
                        // Timecode: units and tens of frames in the first two user words' high nibbles.
                        const uint16_t* u = s291_get_udw(p);
                        const int64_t tc = ((u[0] >> 4) & 0xF) + 10 * ((u[1] >> 4) & 0x3);
                        if (lastTimecode >= 0) {
                            // The count runs from 0 to 24 at 25 frames a second. lastTimecode
                            // moves on with each such packet, not each frame, so a second one
                            // repeating the count within a frame would fail here.
                            EXPECT_EQ(tc, (lastTimecode + 1) % 25);
                        }
                        lastTimecode = tc;
                    }
                    // With the loop's own increment this passes over the whole packet: a data
                    // count of 16 makes 22 here and 23 in all.
                    i += 6 + s291_get_dc(p);
                }
            }
        }
        // Keeps the check of bad from passing merely because no packets were found.
        EXPECT_GT(packets, 100);
        EXPECT_EQ(bad, 0);
    }
    // Still -1 if no timecode packet turned up, in which case the sequence check above never ran.
    EXPECT_GE(lastTimecode, 0);
}

}  // namespace
