// Frames of the default simulated card, taken by a pane of an analyser instance in video rows (Input
// Select) and in raw rows (Analyser), through the frame intake: the converted samples equal the frame
// the card's pattern generator made, identified by its burn-in.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <kvapi/KvVidStd.h>

#include "ParSet.h"
#include "SteppedCard.h"
#include "engine/AnalyserPipeline.h"
#include "engine/AnalysisPool.h"
#include "engine/FrameIntake.h"
#include "engine/MxAvRecorderDemo.h"
#include "engine/PaneStart.h"
#include "hw/SimHardware.h"
#include "hw/SimKvaFixture.h"
#include "os/IXpCritSec.h"
#include "signal/FrameSource.h"

namespace
{

// An intake of its own, fed from the instance's callback: the slot it fills is read and handed back
// before the next frame.
struct IntakeRig
{
    IntakeRig()
    {
        prev = std::make_unique<ParSet>();
        cur = std::make_unique<ParSet>();
        pool.MakeSlots(0, false);
        P.prev = prev.get();
        P.cur = cur.get();
        P.pool = &pool;
        P.sleep = [](int) {};
        P.contexts[0].pane = 1;
        P.contexts[1].index = 1;
        P.contexts[1].active = 1;
        P.pane_window_size[1][0] = 64;
        P.pane_window_size[1][1] = 36;
        for (ParSet* set : {prev.get(), cur.get()})
        {
            set->panes[1].pane_type = 4;
            set->panes[1].shown = 1;
            set->panes[1].instance_id = P.identity;
        }
    }

    std::mutex mutex;
    std::unique_ptr<ParSet> prev;
    std::unique_ptr<ParSet> cur;
    AnalysisPool pool;
    AnalyserPipeline P;
    int raw = 0;
    std::vector<std::vector<uint16_t>> taken; // samples of the first frames queued
    size_t queued = 0;                        // every frame queued
    int64_t callbacks = 0;                    // every frame the instance handed over, whatever its status
    std::map<int, int> statuses;              // frames handed over by status
    int pixel_format = -1;                    // of the video rows' field buffers
    int64_t field_bytes = 0;
    int refused = 0;
};

IntakeRig* g_Rig = nullptr;
constexpr size_t kCompared = 3; // frames whose samples are compared with the generator's
// The engine's waits are real time: a sanitizer's slowdown, which is not the engine's, makes it fill
// stepped frame times in as late frames. There the test checks the samples only.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kCountsChecked = false;
#else
constexpr bool kCountsChecked = true;
#endif

int TakeFrame(MxAvRecorderDemo&, KvMxFrame* frame, int context, int64_t n)
{
    IntakeRig& rig = *g_Rig;
    std::lock_guard<std::mutex> lock(rig.mutex);
    if (!frame || context != 0)
        return 0;
    ++rig.callbacks;
    ++rig.statuses[frame->m_Status];
    rig.P.contexts[0].raw = rig.raw;
    if (OnNewRawFrame2Buffer(rig.P, *frame, 0, n) != 1)
    {
        ++rig.refused;
        return 0;
    }
    ++rig.queued;
    rig.pixel_format = frame->m_Video[0].m_PixelFormat;
    rig.field_bytes = frame->m_Video[0].m_Planes[0].m_Size;
    rig.pool.QueueLock()->Lock();
    AnalysisSlot& slot = rig.pool.Slot(rig.pool.m_InputQueue.back());
    // A run of bad frames (a sanitizer's slowdown) is queued as one blank frame: not the card's.
    if (rig.taken.size() < kCompared && frame->m_Status == 0)
        rig.taken.emplace_back(slot.samples.get(), slot.samples.get() + slot.bytes / 2);
    rig.pool.m_InputQueue.clear();
    slot.state = kSlotDone;
    rig.pool.QueueLock()->Unlock();
    return 1;
}

// The active words of one field's lines as a video row delivers them: every word (4:2:2), or the luma
// words alone (a luma-only row).
std::vector<uint16_t> FieldWords(const KvVidStdInfo& info, const std::vector<uint16_t>& raw, int field, bool lumaOnly)
{
    const size_t offset = static_cast<size_t>(info.m_NumSymsEav + info.m_NumSymsHanc + info.m_NumSymsSav);
    const size_t words = static_cast<size_t>(info.m_Width) * 2;
    const int32_t* lines = field == 0 ? info.m_Field1 : info.m_Field2;
    std::vector<uint16_t> out;
    for (int line = lines[2]; line <= lines[3]; ++line)
    {
        const uint16_t* src = raw.data() + static_cast<size_t>(line - 1) * info.m_NumSymsPerLine + offset;
        for (size_t i = lumaOnly ? 1 : 0; i < words; i += lumaOnly ? 2 : 1)
            out.push_back(src[i]);
    }
    return out;
}

// The first sample at which `got` (from `at` on) differs from `want`, or want.size().
size_t FirstDifference(const std::vector<uint16_t>& got, size_t at, const std::vector<uint16_t>& want)
{
    size_t i = 0;
    while (i < want.size() && at + i < got.size() && got[at + i] == want[i])
        ++i;
    return i;
}

class IntakeCard : public testing::TestWithParam<int> // the ribbon category: 0 video rows, 1 raw rows
{
protected:
    void SetUp() override
    {
        SimKvaFixture f = SimKvaDefaultFixture(0);
        f.m_SteppedClock = true;
        f.m_ClockStart = 1000000;
        ASSERT_TRUE(SimHardware::Install({f}));
        rig = std::make_unique<IntakeRig>();
        g_Rig = rig.get();
        in = std::make_unique<MxAvRecorderDemo>();
        in->m_Log = [this](const char* line) {
            std::lock_guard<std::mutex> lock(logMutex);
            log += line;
        };
        in->m_Sleep = [](int) {};
        in->m_Hooks.new_raw_frame = TakeFrame;
        ASSERT_EQ(in->InitDeviceList(), 5);
    }
    void TearDown() override
    {
        in.reset();
        g_Rig = nullptr;
        rig.reset();
        SimHardware::RemoveAll();
    }

    std::unique_ptr<IntakeRig> rig;
    std::unique_ptr<MxAvRecorderDemo> in;
    std::mutex logMutex;
    std::string log;
};

TEST_P(IntakeCard, SamplesEqualTheGeneratorsFrame)
{
    const int category = GetParam();
    ParSet& set = *in->m_pCurParSet;
    set.ribbon_category = category;
    set.panes[1].pane_type = 4;
    set.panes[1].source.card_id = 0;
    // A scaling factor of 0 asks for the full SDI frame (raw rows), 1 for the picture at full size.
    set.panes[1].source.quad_split_scale = category == 0 ? 1 : 0;
    set.panes[1].source.device_index = -1;
    SteppedCard card;
    ASSERT_EQ(main_zivra_sub_output_pane(*in, 1), 1);
    rig->raw = in->m_InputContexts[0].raw;
    EXPECT_EQ(rig->raw, category == 0 ? 0 : 1);
    PatternSource generator;
    KvVidStdInfo info{};
    ASSERT_TRUE(KvapiSucceeded(KvapiGetVidStdInfo(generator.VidStd(), info)));
    // More than a second of frames, so that the one-second window closed at least once.
    const int fps = static_cast<int>(info.m_Fps + 0.1);
    const size_t wanted = kCountsChecked ? static_cast<size_t>(fps + 5) : kCompared;
    auto done = [&] {
        std::lock_guard<std::mutex> lock(rig->mutex);
        return rig->queued >= wanted && rig->taken.size() >= kCompared;
    };
    int64_t advanced = 0;
    while (advanced < 400 && !done() && card.Step(in->m_InputMatrix))
        ++advanced;
    // The frames already moved reach the callback.
    for (int spin = 0; spin < 5000 && !done(); ++spin)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    in->MxStop(-1);

    std::lock_guard<std::mutex> lock(rig->mutex);
    std::lock_guard<std::mutex> logLock(logMutex);
    ASSERT_GE(rig->queued, wanted) << "card frames " << advanced << ", handed over " << rig->callbacks << log;
    ASSERT_EQ(rig->taken.size(), kCompared);
    const StatInfo_& stat = rig->cur->Stat();
    EXPECT_EQ(stat.frames_dropped, 0);
    std::string statuses;
    for (const auto& [status, count] : rig->statuses)
        statuses += std::to_string(status) + ": " + std::to_string(count) + " ";
    if (kCountsChecked)
    {
        SCOPED_TRACE("frames by status " + statuses);
        EXPECT_EQ(stat.analysis_rate, fps);
        EXPECT_EQ(stat.frames_skipped, 0);
    }
    // Luma-only rows (16-bit luma, the row format the capture set-up asks for) or 4:2:2 rows; each
    // field lands at twice its section's size in bytes.
    const bool lumaOnly = rig->pixel_format == 8;
    if (!rig->raw)
    {
        EXPECT_TRUE(lumaOnly || rig->pixel_format == 0 || rig->pixel_format == 1) << rig->pixel_format;
    }
    int64_t last = -1;
    for (const auto& samples : rig->taken)
    {
        const int64_t index = rig->raw ? PatternSource::ReadBurnIn(info, samples.data())
                                       : PatternSource::ReadBurnInActive(info, samples.data(), lumaOnly ? 2 : 4);
        ASSERT_GE(index, 0);
        EXPECT_GT(index, last);
        last = index;
        auto frame = generator.Frame(index, 0);
        ASSERT_NE(frame, nullptr);
        const std::vector<uint16_t> words = frame->Words();
        if (rig->raw)
        {
            ASSERT_EQ(samples.size(), words.size());
            EXPECT_EQ(FirstDifference(samples, 0, words), words.size()) << "frame " << index;
            continue;
        }
        for (int f = 0; f < (info.m_IsInterlaced ? 2 : 1); ++f)
        {
            std::vector<uint16_t> want = FieldWords(info, words, f, lumaOnly);
            // An 8-bit row carries the upper eight bits of each word; the intake widens them back.
            if (rig->pixel_format == 0)
                for (uint16_t& w : want)
                    w = static_cast<uint16_t>(w & ~3u);
            const size_t at = static_cast<size_t>(f * rig->field_bytes);
            ASSERT_LE(at + want.size(), samples.size());
            EXPECT_EQ(FirstDifference(samples, at, want), want.size()) << "frame " << index << " field " << f;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, IntakeCard, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int>& p) { return p.param == 0 ? "Video" : "Raw"; });

} // namespace
