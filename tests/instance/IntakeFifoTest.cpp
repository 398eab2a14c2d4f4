// SD frames of a classic card's FIFO port (no Matrix), taken by a pane of an analyser instance through
// the raw channel, the segmented ring, the SD-SDI converter and the frame intake: the samples the
// analysis stage sees equal the card's pattern generator's frame, 525-line frames three lines late as
// the intake realigns them. The card runs in stepped time at the standard's frame rate.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <kvapi/KvCapsList.h>
#include <kvapi/KvVidStd.h>

#include "ParSet.h"
#include "PipelineIdle.h"
#include "engine/AnalyserPipeline.h"
#include "engine/AnalysisBuffer.h"
#include "engine/AnalysisPool.h"
#include "engine/FrameIntake.h"
#include "engine/MxAvRecorderDemo.h"
#include "engine/PaneStart.h"
#include "engine/RenderSwitch.h"
#include "engine/SegmentedBuffer.h"
#include "hw/SimHardware.h"
#include "hw/SimKvaCard.h"
#include "hw/SimKvaClassicCard.h"
#include "hw/SimKvaFifoPorts.h"
#include "signal/FrameSource.h"
#include "TestScale.h"

namespace
{

constexpr int64_t kCardTicksPerMs = 54000;
constexpr int kRxLoadRegister = 24; // bytes in a receive FIFO

// What the analysis stage saw: the samples of each frame by its number (the pane groups draw in turn,
// so not necessarily in order), and how often a frame was drawn twice.
struct Seen
{
    std::mutex mutex;
    std::map<int64_t, std::vector<uint16_t>> frames;
    int twice = 0;
};
Seen* g_Seen = nullptr;

size_t FramesSeen()
{
    std::lock_guard<std::mutex> lock(g_Seen->mutex);
    return g_Seen->frames.size();
}

// Stands in for the picture pane's driver: keeps the slot's samples.
int KeepSamples(SubAnalyser&, AnalysisBuffer& b, int k)
{
    if (k != 1 || !b.samples || b.sample_bytes <= 0 || !g_Seen)
        return 0;
    std::lock_guard<std::mutex> lock(g_Seen->mutex);
    if (!g_Seen->frames.try_emplace(b.frame_number, b.samples, b.samples + b.sample_bytes / 2).second)
        ++g_Seen->twice;
    return 0;
}

// The frame index a pattern frame carries in its burn-in, or -1.
int64_t BurnIn(const KvVidStdInfo& info, const uint16_t* words) { return PatternSource::ReadBurnIn(info, words); }

size_t FirstDifference(const uint16_t* got, const uint16_t* want, size_t count)
{
    size_t i = 0;
    while (i < count && got[i] == want[i])
        ++i;
    return i;
}

struct Case
{
    const char* name;
    int port; // 1-based: port 1 receives with Huffman compression, port 4 without
    int lines;
    int rx_mode;
    int vid_std;
};

class IntakeFifo : public testing::TestWithParam<Case>
{
};

TEST_P(IntakeFifo, ConvertedSamplesEqualTheGeneratorsFrames)
{
    const Case& c = GetParam();
    RegisterDefaultRenderDrivers();
    // The picture pane's own driver comes back however the test ends.
    struct Restore
    {
        RenderDriver picture = FindRenderDriver(kRenderCodePicture);
        ~Restore()
        {
            RegisterRenderDriver(kRenderCodePicture, picture);
            g_Seen = nullptr;
            SimHardware::RemoveAll();
        }
    } restore;
    ASSERT_TRUE(RegisterRenderDriver(kRenderCodePicture, KeepSamples));
    Seen seen;
    g_Seen = &seen;
    SimKvaFixture card = SimKvaClassicFixture(0);
    card.m_SteppedClock = true;
    card.m_ClockStart = 1000000;
    auto& port = card.m_Ports[static_cast<size_t>(c.port - 1)];
    port.m_Fifo.m_SignalLines = c.lines;
    port.m_Caps |= KvCaps(KVAPI_CAP_625I50);
    port.m_Caps |= KvCaps(KVAPI_CAP_525I59_94);
    ASSERT_TRUE(SimHardware::Install({card}));

    std::mutex logMutex;
    std::string log;
    auto logText = [&] {
        std::lock_guard<std::mutex> lock(logMutex);
        return log;
    };
    // The pipeline's clock is the card's: a second without frames is virtual, never a slow host.
    std::atomic<int64_t> cardTicks{0};
    auto in = std::make_unique<MxAvRecorderDemo>();
    in->m_Log = [&](const char* line) {
        std::lock_guard<std::mutex> lock(logMutex);
        log += line;
    };
    in->m_Pipeline = std::make_unique<AnalyserPipeline>();
    in->m_Pipeline->ticks = [&cardTicks] { return static_cast<uint64_t>(1000 + cardTicks.load() / kCardTicksPerMs); };
    ASSERT_GE(in->InitDeviceList(), 1);
    int entry = -1;
    for (int n = 0; n < in->m_DeviceListCount; ++n)
        if (in->m_DeviceList[n].port == c.port)
            entry = n;
    ASSERT_GE(entry, 0) << logText();
    // What the change handling and the main window give a first instance showing pane 1.
    in->m_AssignedPane = 1;
    in->m_PaneArea[1][0] = 320;
    in->m_PaneArea[1][1] = 180;
    for (ParSet* set : {in->m_pCurParSet, in->m_pPrevParSet})
    {
        PaneRecord& pane = set->panes[1];
        pane.pane_type = kRenderCodePicture;
        pane.shown = 1;
        pane.started = 1;
        pane.instance_id = 1;
        pane.source.card_id = entry;
        pane.source.quad_split_scale = 1;
        pane.source.device_index = -1;
    }
    ASSERT_EQ(main_zivra_sub_output_pane(*in, 1), 1) << logText();
    ASSERT_EQ(in->m_DeviceList[entry].rx_mode, c.rx_mode);

    KvVidStdInfo info{};
    ASSERT_TRUE(KvapiSucceeded(KvapiGetVidStdInfo(c.vid_std, info)));
    const int fps = static_cast<int>(info.m_Fps + 0.1);
    // More than a second of frames, so that the one-second window closed at least once. Under a
    // sanitizer, where a frame costs most of a second, only the 625-line Huffman form does that (its
    // frames come unevenly, a few to a segment); the other forms take eight frames: each is still
    // compared whole and in sequence, the 525-line carries included, and the 525-line Huffman frames
    // still come a few to a segment, but no rate window closes there.
    const bool windowed = !kTestSanitized || (c.port == 1 && c.lines == 625);
    const size_t wanted = windowed ? static_cast<size_t>(fps + 5) : 8;
    const int64_t period = SimKvaFifoPorts::PeriodTicks(c.lines);
    // One frame period per step, as a live input gives them: each step starts with every slot
    // through the pipeline, however slow the host (a sanitizer build, a loaded machine), so that
    // the intake never runs out of slots because the test outpaced the frame rate. The reader
    // takes a frame only once the FIFO holds more than a segment, so the first frames come a few
    // periods late, and compressed frames (a few to a segment) now and then two in one period and
    // none in the next: a step whose FIFO holds a frame for the reader waits until it is drawn,
    // any other a little for a frame still on its way.
    SimKvaCard& hw = SimHardware::Card(0)->Card();
    std::atomic_ref<uint32_t> fifoLoad(
        *reinterpret_cast<uint32_t*>(hw.RegisterPage() + SimKvaRxBlock(c.port - 1) + kRxLoadRegister));
    const int64_t queuedBefore = IntakeQueuedCount().load();
    auto settled = [&] {
        for (int spin = 0; spin < 20000 && !PipelineIdle(in->m_Pool); ++spin)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    int longest = 0;
    for (int step = 0; step < 400 && FramesSeen() < wanted; ++step)
    {
        const size_t before = FramesSeen();
        ASSERT_TRUE(SimHardware::Advance(0, period));
        cardTicks += period;
        const bool due = fifoLoad.load() > static_cast<uint32_t>(MxExamples::SegmentedBuffer::kSegmentBytes);
        const int patience = due ? 20000 : std::min(3000, 100 + 4 * longest);
        int spin = 0;
        for (; spin < patience && FramesSeen() == before; ++spin)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (spin < patience)
            longest = std::max(longest, spin);
        settled();
    }
    // Every frame the intake queued is drawn before the stop.
    for (int spin = 0; spin < 20000 && static_cast<int64_t>(FramesSeen()) < IntakeQueuedCount().load() - queuedBefore;
         ++spin)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    settled();
    in->MxStop(-1);
    const StatInfo_& stat = in->m_pCurParSet->Stat();
    if (windowed)
    {
        EXPECT_EQ(stat.analysis_rate, fps) << logText();
    }
    EXPECT_EQ(stat.frames_dropped, 0);
    EXPECT_EQ(stat.frames_skipped, 0);
    in.reset();
    SimHardware::RemoveAll();

    std::lock_guard<std::mutex> lock(seen.mutex);
    ASSERT_GE(seen.frames.size(), wanted) << logText();
    EXPECT_EQ(seen.twice, 0);
    const size_t words = static_cast<size_t>(info.m_NumSymsPerFrame);
    // 525-line frames reach the analysis three lines late: each starts with the last three
    // lines of the frame before (the first with lines 262-264 of its own).
    const size_t shift = c.lines == 525 ? static_cast<size_t>(kRealignCarrySamples) : 0;
    PatternSource::Options options;
    options.m_VidStd = c.vid_std;
    PatternSource generator(options);
    std::vector<uint16_t> previous;
    int64_t last = -1;
    int64_t lastNumber = -1;
    for (const auto& [f, got] : seen.frames)
    {
        ASSERT_EQ(got.size(), words) << "frame " << f;
        // The first frame drawn is the first the intake realigned: the numbers have no gap.
        if (lastNumber >= 0)
        {
            EXPECT_EQ(f, lastNumber + 1);
        }
        const bool first = lastNumber < 0;
        lastNumber = f;
        // The burn-in is read from the frame as it was on the wire.
        std::vector<uint16_t> wire(got.begin() + static_cast<ptrdiff_t>(shift), got.end());
        wire.resize(words, 0);
        const int64_t index = BurnIn(info, wire.data());
        ASSERT_GE(index, 0) << "frame " << f;
        // Consecutive frames of the FIFO: nothing was skipped on the way.
        if (last >= 0)
        {
            EXPECT_EQ(index, last + 1) << "frame " << f;
        }
        last = index;
        auto frame = generator.Frame(index, 0);
        ASSERT_NE(frame, nullptr);
        const std::vector<uint16_t> want = frame->Words();
        ASSERT_EQ(want.size(), words);
        EXPECT_EQ(FirstDifference(got.data() + shift, want.data(), words - shift), words - shift)
            << "frame " << f << " (index " << index << ")";
        if (shift > 0)
        {
            const uint16_t* carry = first ? want.data() + kRealignFirstCarry : previous.data() + words - shift;
            EXPECT_EQ(FirstDifference(got.data(), carry, shift), shift) << "carry of frame " << f;
        }
        previous = want;
    }
}

// Each form is a test of its own: a case makes and converts more than a second of frames.
const Case kCases[] = {{"Huffman625i50", 1, 625, 0x7100, KVAPI_VIDSTD_625I50},
                       {"Uncompressed625i50", 4, 625, 0x5100, KVAPI_VIDSTD_625I50},
                       {"Huffman525i59", 1, 525, 0x7100, KVAPI_VIDSTD_525I59_94},
                       {"Uncompressed525i59", 4, 525, 0x5100, KVAPI_VIDSTD_525I59_94}};

INSTANTIATE_TEST_SUITE_P(Forms, IntakeFifo, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
