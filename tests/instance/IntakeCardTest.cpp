// Frames of the default simulated card, taken by a pane of an analyser instance in video rows (Input
// Select) and in raw rows (Analyser), through the frame intake: the converted samples equal the frame
// the card's pattern generator made, identified by its burn-in.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <kvapi/KvVidStd.h>

#include "ParSet.h"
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
    std::vector<std::vector<uint16_t>> taken; // samples of the frames queued
    int pixel_format = -1;                    // of the video rows' field buffers
    int64_t field_bytes = 0;
    int refused = 0;
};

IntakeRig* g_Rig = nullptr;
constexpr size_t kFrames = 3;

int TakeFrame(MxAvRecorderDemo&, KvMxFrame* frame, int context, int64_t n)
{
    IntakeRig& rig = *g_Rig;
    std::lock_guard<std::mutex> lock(rig.mutex);
    if (!frame || context != 0 || rig.taken.size() >= kFrames)
        return 0;
    rig.P.contexts[0].raw = rig.raw;
    if (OnNewRawFrame2Buffer(rig.P, *frame, 0, n) != 1)
    {
        ++rig.refused;
        return 0;
    }
    rig.pixel_format = frame->m_Video[0].m_PixelFormat;
    rig.field_bytes = frame->m_Video[0].m_Planes[0].m_Size;
    rig.pool.QueueLock()->Lock();
    AnalysisSlot& slot = rig.pool.Slot(rig.pool.m_InputQueue.back());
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
        in->m_Log = [this](const char* line) { log += line; };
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
    size_t Taken()
    {
        std::lock_guard<std::mutex> lock(rig->mutex);
        return rig->taken.size();
    }

    std::unique_ptr<IntakeRig> rig;
    std::unique_ptr<MxAvRecorderDemo> in;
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
    ASSERT_EQ(main_zivra_sub_output_pane(*in, 1), 1) << log;
    rig->raw = in->m_InputContexts[0].raw;
    EXPECT_EQ(rig->raw, category == 0 ? 0 : 1);
    for (int step = 0; step < 400 && Taken() < kFrames; ++step)
    {
        SimHardware::AdvanceFrames(0, 0, 1);
        for (int spin = 0; spin < 50 && Taken() < kFrames; ++spin)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    in->MxStop(-1);

    std::lock_guard<std::mutex> lock(rig->mutex);
    ASSERT_EQ(rig->taken.size(), kFrames) << log;
    EXPECT_EQ(rig->cur->Stat().frames_dropped, 0);
    PatternSource generator;
    KvVidStdInfo info{};
    ASSERT_TRUE(KvapiSucceeded(KvapiGetVidStdInfo(generator.VidStd(), info)));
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
