// The raw input path: frames read from an input channel into the segmented ring, converted by the
// SD-SDI converter and taken in, through to the pane drivers.

#include "engine/PipelineThreads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <kvapi/KvSdi.h>

#include "engine/FrameIntake.h"
#include "engine/PipelineTestSupport.h"
#include "engine/RenderSwitch.h"

namespace {

// A scripted input that plays queued frames, or endless short reads, to the raw-read thread. The
// mutex covers the queue, the timeouts and read_count, and the atomics may be touched while that
// thread runs. rx_control and cleared have no lock, so tests read them only after joining the
// reader.
class FakeRawInput : public IRawFrameInput
{
public:
    int GetMaxFifoSize(int& bytes) override
    {
        // Twice the 4 MiB that GetFifoLoad reports, so the fifo looks half full whenever data is
        // ready.
        bytes = 8 << 20;
        return 0;
    }
    int GetFifoLoad(int& bytes) override
    {
        // The input delivers at the pace the pipeline takes frames (a pipeline faster than the signal).
        const bool ready = !ready_fn || ready_fn();
        // Taken only after ready_fn has run: the predicate set by the frame test locks this same
        // non-recursive mutex, and calling it under the lock would deadlock.
        std::lock_guard<std::mutex> lock(mutex);
        bytes = (endless || (!frames.empty() && ready)) ? 4 << 20 : 0;
        return 0;
    }
    int ReadFrame(void* buffer, int& bytes, int timeoutMs) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        timeouts.push_back(timeoutMs);
        // An endless read reports 128 bytes but leaves the buffer, read_count and the clock alone;
        // the tests that use it check the reader's control flow, not the data.
        if (endless) {
            bytes = 128;
            return 0;
        }
        if (frames.empty())
            return KVAPI_E_TIMEOUT;
        const auto& f = frames.front();
        // On entry bytes is the room in the buffer, on return the frame's size. A frame that does
        // not fit stays at the front of the queue.
        if (static_cast<int>(f.size()) > bytes)
            return KVAPI_E_INVALID_SIZE;
        std::memcpy(buffer, f.data(), f.size());
        bytes = static_cast<int>(f.size());
        frames.pop_front();
        ++read_count;
        if (clock)
            *clock += static_cast<uint64_t>(period_ms);
        return 0;
    }
    int GetSdiMode(int& mode) override
    {
        mode = sdi_mode;
        return 0;
    }
    int GetFlags(int& status, int& latched) override
    {
        status = 0;
        // The exchange hands a latched flag out once, so one overflow is seen by a single poll and
        // not by every later one.
        latched = latch.exchange(0);
        return 0;
    }
    int ClearFifo() override { return ++clear_fifo, 0; }
    int SetRxControl(int control) override
    {
        rx_control.push_back(control);
        return 0;
    }
    int ClearFlags(int latched) override
    {
        if (latched)
            cleared.push_back(latched);
        return 0;
    }
    int Detach() override { return ++detached, 0; }

    std::mutex mutex;
    std::deque<std::vector<uint8_t>> frames;
    std::vector<int> timeouts;
    bool endless = false;
    std::function<bool()> ready_fn;
    int read_count = 0;
    int sdi_mode = 2;
    int period_ms = 40;
    std::atomic<uint64_t>* clock = nullptr;
    PipelineHarness* harness = nullptr;
    std::atomic<int> latch{0};
    std::atomic<int> clear_fifo{0};
    std::vector<int> rx_control;
    std::vector<int> cleared;
    std::atomic<int> detached{0};
};

// Puts the checking driver on kCheckCode for the length of a test and links pane slot 1 to it. The
// driver table is shared by the whole process, so TearDown has to put the earlier driver back.
class RawThreads : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Saved = FindRenderDriver(kCheckCode);
        RegisterRenderDriver(kCheckCode, CheckExpectedFrame);
        h.LinkPane(0, 1, kCheckCode, 0);
        h.pipeline->raw_input = &input;
        h.pipeline->assigned_pane = 1;
        input.clock = &h.now;
        input.harness = &h;
    }
    void TearDown() override
    {
        // The threads stop first, because until then a pane may still be calling the driver that
        // is about to be replaced.
        threads.Stop();
        RegisterRenderDriver(kCheckCode, m_Saved);
    }
    template <class Pred>
    bool WaitFor(Pred pred, int ms = 5000)
    {
        for (int i = 0; i < ms; ++i) {
            if (pred())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // One last look after the final sleep, so a condition that came true during it still
        // counts.
        return pred();
    }

    // Declaration order matters: threads comes after h and input and so is destroyed before them,
    // while the pipeline and input it runs on still exist.
    PipelineHarness h;
    FakeRawInput input;
    PipelineThreadSet threads;

private:
    RenderDriver m_Saved = nullptr;
};

// An SD standard as the raw input delivers it: packed and compressed, with the receive modes that say so.
struct SdStandard
{
    const char* name;
    const char* std;
    int packedMode;
    int compressedMode;
    int frames;
};

class RawSdFrames : public RawThreads, public ::testing::WithParamInterface<SdStandard>
{
};

// Generates a recording, packs it to 10 bits and plays it through the running threads twice, once
// packed and once compressed. Both passes are held to the same expected frames, so compression
// must not change what a pane sees.
TEST_P(RawSdFrames, ReachThePanesAsTheGeneratorMadeThem)
{
    const SdStandard& c = GetParam();
    const bool is525 = std::string(c.std) == "525I59_94";
    const int line = is525 ? KVAPI_SDIFMT_525 : KVAPI_SDIFMT_625;
    const int f16 = KVAPI_SDIFMT_FULL | line | KVAPI_SDIFMT_16BIT;
    const int f10 = KVAPI_SDIFMT_FULL | line | KVAPI_SDIFMT_10BIT;
    KvSdi converter;
    // The packed and the compressed form carry the same recording: it is made, packed and realigned once.
    KvVidStdInfo info{};
    std::vector<std::vector<uint8_t>> packed;
    std::vector<std::vector<uint8_t>> expected;
    {
        TempFolder folder;
        const std::string path = folder.File("raw.kvsdi");
        ASSERT_TRUE(GenerateRecording(path, std::string("--bits 16 --std ") + c.std + " --frames " + std::to_string(c.frames)));
        std::vector<std::vector<uint8_t>> words;
        ASSERT_TRUE(LoadRecordingFrames(path, words, info));
        // Checks the choice made from the standard's name against the standard the recording
        // itself reports; the expected carry lines below depend on it.
        ASSERT_EQ(info.m_VidStd == 86, is525);
        // The wire form, and what the panes must see.
        for (size_t k = 0; k < words.size(); ++k) {
            std::vector<uint8_t> p(2 << 20);
            int in = static_cast<int>(words[k].size());
            // ConvertFrame takes the room in the output here and leaves the size written, which
            // the resize below trims the buffer to.
            int out = static_cast<int>(p.size());
            ASSERT_EQ(converter.ConvertFrame(words[k].data(), in, f16, p.data(), out, f10), KVAPI_OK);
            p.resize(static_cast<size_t>(out));
            packed.push_back(std::move(p));
            std::vector<uint8_t> e = words[k];
            if (is525) {
                // Three lines of the previous frame (of the frame itself for the first) lead the frame.
                const size_t carry = kRealignCarrySamples * 2;
                const std::vector<uint8_t>& from = k == 0 ? words[0] : words[k - 1];
                // Offsets are in bytes and samples take two, hence the factor 2. The first frame
                // has no predecessor and takes the carry from a fixed place in itself; frame 1
                // takes the last carry bytes of frame 0.
                const size_t at = k == 0 ? static_cast<size_t>(kRealignFirstCarry) * 2 : from.size() - carry;
                std::memcpy(e.data(), from.data() + at, carry);
                // The frame's own data moves back by the carry and its last three lines fall off
                // the end. They lead the next expected frame, so the size stays the same.
                std::memcpy(e.data() + carry, words[k].data(), words[k].size() - carry);
            }
            expected.push_back(std::move(e));
        }
    }

    for (const bool compressed : {false, true}) {
        SCOPED_TRACE(compressed ? "compressed" : "packed");
        input.frames.clear();
        input.read_count = 0;
        ExpectedFrames().Reset();
        for (const std::vector<uint8_t>& p : packed) {
            if (!compressed) {
                input.frames.push_back(p);
                continue;
            }
            std::vector<uint8_t> stream(2 << 20);
            int pin = static_cast<int>(p.size());
            int sout = static_cast<int>(stream.size());
            ASSERT_EQ(converter.ConvertFrame(p.data(), pin, f10, stream.data(), sout, f10 | KVAPI_SDIFMT_COMPRESSED), KVAPI_OK);
            stream.resize(static_cast<size_t>(sout));
            input.frames.push_back(std::move(stream));
        }
        {
            std::lock_guard<std::mutex> lock(ExpectedFrames().mutex);
            ExpectedFrames().frames = expected;
            ExpectedFrames().info = info;
        }
        input.sdi_mode = compressed ? c.compressedMode : c.packedMode;
        // Lets the next frame out only when the panes have seen every frame read so far and the
        // pipeline is empty. After the first read read_count is 1, so the input stays silent until
        // seen holds one entry. That keeps drops and skips at zero on a slow machine. The two
        // locks are taken one after the other, not nested.
        input.ready_fn = [&] {
            size_t seen = 0;
            {
                std::lock_guard<std::mutex> lock(ExpectedFrames().mutex);
                seen = ExpectedFrames().seen.size();
            }
            std::lock_guard<std::mutex> lock(input.mutex);
            return seen == static_cast<size_t>(input.read_count) && h.InPipeline() == 0;
        };
        // Whole milliseconds, rounded down: 25 frames a second give 40, and 29.97 give 33.
        input.period_ms = static_cast<int>(1000.0 / info.m_Fps);
        h.pipeline->sources[0].rx_mode = kRxMode10Bit | (compressed ? kRxModeCompressed : 0);
        // Time moves by one frame period per frame read: waiting for the pipeline takes no stepped time.
        h.hold_clock = true;
        // The harness outlives both passes, so what the packed pass left behind is cleared here.
        // The first compressed frame is again expected to take its carry from itself, not from the
        // last packed frame.
        h.pipeline->realign_primed = 0;
        h.cur->Stat() = StatInfo_();
        h.pool.MakeSlots(0, false);
        ASSERT_TRUE(h.pipeline->StartGroups(2));
        ASSERT_TRUE(threads.Start(*h.pipeline, PipelineThreadSet::Source::Raw));
        // A bound against a hang only: a sanitized build on a loaded machine takes seconds for the frames.
        const bool all = WaitFor(
            [&] {
                std::lock_guard<std::mutex> lock(ExpectedFrames().mutex);
                return ExpectedFrames().seen.size() >= static_cast<size_t>(c.frames);
            },
            60000);
        if (!all)
            for (const auto& l : h.Logs())
                std::fprintf(stderr, "%s", l.c_str());
        ASSERT_TRUE(all);
        // Stopping before the checks means the statistics and input.timeouts are read with no
        // thread still writing them.
        threads.Stop();

        std::lock_guard<std::mutex> lock(ExpectedFrames().mutex);
        // Entry i must be frame i, which catches lost, repeated and reordered frames alike.
        for (size_t i = 0; i < ExpectedFrames().seen.size(); ++i)
            EXPECT_EQ(ExpectedFrames().seen[i], static_cast<int64_t>(i));
        EXPECT_EQ(ExpectedFrames().mismatches, 0);
        EXPECT_EQ(ExpectedFrames().geometry_errors, 0);
        const StatInfo_& I = h.cur->Stat();
        // Adding 0.1 before truncating gives the nominal rate: 25 stays 25, and 29.97 becomes
        // 30.07 and then 30.
        EXPECT_EQ(I.analysis_rate, static_cast<int>(info.m_Fps + 0.1));
        EXPECT_EQ(I.frames_dropped, 0);
        EXPECT_EQ(I.frames_skipped, 0);
        // At least one, not exactly one: the count is not reset between the packed and the
        // compressed pass.
        EXPECT_GE(input.detached.load(), 1);
        for (int t : input.timeouts)
            EXPECT_GT(t, 0) << "reads wait a bounded time, so a stop is seen";
    }
}

// A second of frames each: the rate is counted over one.
INSTANTIATE_TEST_SUITE_P(Sd, RawSdFrames,
                         ::testing::Values(SdStandard{"625i50", "625I50", 2, 87, 25},
                                           SdStandard{"525i59", "525I59_94", 1, 86, 30}),
                         [](const auto& info) { return std::string(info.param.name); });

// No converting thread runs here, so nothing empties the ring and the endless input must fill it.
// The reader's wait shows up as a 4 ms sleep in the harness's record.
TEST_F(RawThreads, FullRingMakesTheReaderWait)
{
    input.endless = true;
    std::thread reader([&] { RawReadThread(*h.pipeline); });
    EXPECT_TRUE(WaitFor([&] {
        const auto s = h.Sleeps();
        return std::find(s.begin(), s.end(), 4) != s.end();
    }));
    *h.pipeline->read_stop = 1;
    reader.join();
    EXPECT_EQ(input.detached.load(), 1);
    EXPECT_GE(h.CountLogs("STARTED: read_KvInputChannel_thread"), 1);
}

TEST_F(RawThreads, FifoOverflowClearsTheFifoAndRestartsReception)
{
    input.endless = true;
    // Set before the reader starts and handed out once. That single value must give one fifo
    // clear, one SetRxControl(1) and an acknowledgement carrying the same 2.
    input.latch = 2;
    std::thread reader([&] { RawReadThread(*h.pipeline); });
    EXPECT_TRUE(WaitFor([&] { return input.clear_fifo.load() >= 1; }));
    *h.pipeline->read_stop = 1;
    reader.join();
    EXPECT_EQ(input.clear_fifo.load(), 1);
    ASSERT_EQ(input.rx_control.size(), 1u);
    EXPECT_EQ(input.rx_control[0], 1);
    ASSERT_FALSE(input.cleared.empty());
    EXPECT_EQ(input.cleared[0], 2);
    EXPECT_EQ(h.CountLogs("=> KvInpCh->ClearFifo()"), 1);
}

TEST_F(RawThreads, SilentInputGivesANoSignalFrameEverySecond)
{
    h.hold_clock = true;
    h.pipeline->segments->Init();
    std::thread converter([&] { RawConvertThread(*h.pipeline); });
    // The clock may only move once the thread has logged its start, so that the first step falls
    // within its waiting time.
    ASSERT_TRUE(WaitFor([&] { return h.CountLogs("STARTED") == 1; }));
    for (int second = 1; second <= 2; ++second) {
        // One millisecond more than a second, so the one-second limit is passed and not just
        // touched. Two steps must give two no-signal frames, which the counts at the end confirm.
        h.now += 1001;
        // Each no-signal frame the intake skips sleeps 5 ms (the harness records sleeps under its lock;
        // the run counters belong to the converting thread).
        EXPECT_TRUE(WaitFor([&] {
            const auto sleeps = h.Sleeps();
            return std::count(sleeps.begin(), sleeps.end(), 5) == second;
        })) << second;
        // Let the thread note the frame's time before the clock moves on.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // One waiting line per 500 ms of waiting (250 empty polls of 2 ms).
    EXPECT_TRUE(WaitFor([&] { return h.CountLogs("waiting for Input Data") >= 1; }, 10000));
    *h.pipeline->convert_stop = 1;
    converter.join();
    EXPECT_EQ(h.CountLogs("KV_FRMSTATUS_NO_SIGNAL"), 2);
    EXPECT_EQ(h.cur->Stat().frames_skipped, 2);
}

} // namespace
