/*
 * Runs the dispatch and collect threads against a test pipeline, feeding frames straight to the
 * intake without a producer thread. A fixture swaps in a render driver that records which
 * sub-analyser rendered which frame, so tests can check group order and repeated renders. The
 * other checks read the pane lists, the output queue, the slot states, the drop counter and the
 * log after the threads have stopped. Time is stepped by the harness, but waiting for the pipeline
 * to drain uses real sleeps.
 */
#include "engine/PipelineThreads.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/FrameIntake.h"
#include "engine/PipelineTestSupport.h"
#include "engine/RenderSwitch.h"
#include "engine/AudioRing.h"
#include "os/IXpCritSec.h"
#include "os/Xp.h"

#include "TestScale.h"

namespace {

// The pane type whose driver SetUp replaces; a pane linked with it is rendered by RecordRender.
constexpr int kRecordedCode = 12;
// The standard code that the raw converter also gives to 625-line frames.
constexpr int k625 = 87;

// Which sub-analyser rendered which frame.
std::mutex g_Mutex;
// Filled from the analysis side while the test thread may clear or read it, so g_Mutex must be
// held for each access.
std::vector<std::pair<int64_t, const SubAnalyser*>> g_Renders;

int RecordRender(SubAnalyser& sub, AnalysisBuffer& buffer, int)
{
    std::lock_guard<std::mutex> lock(g_Mutex);
    g_Renders.emplace_back(buffer.frame_number, &sub);
    return 1;
}

// Holds the harness, the thread set and a raw frame that the tests queue again and again under new
// numbers. The thread set is declared after the harness and so destroyed first, while the pipeline
// its threads use still exists.
class PipelineThreads : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Saved = FindRenderDriver(kRecordedCode);
        RegisterRenderDriver(kRecordedCode, RecordRender);
        std::lock_guard<std::mutex> lock(g_Mutex);
        g_Renders.clear();
    }
    void TearDown() override
    {
        // Stopped before the driver is put back, so no render is running while the table changes;
        // this also covers a test that left early on a failed assertion.
        threads.Stop();
        RegisterRenderDriver(kRecordedCode, m_Saved);
    }

    // Makes a fresh pipeline with context 0 feeding pane 1, with 4 slots for category 0 or 8
    // otherwise. It destroys the previous harness, so the threads must be stopped before a second
    // call. A failed assertion here leaves only Build, not the test.
    void Build(int ribbonCategory, int groups)
    {
        h = std::make_unique<PipelineHarness>(ribbonCategory);
        h->LinkPane(0, 1, kRecordedCode);
        h->pipeline->contexts[0].raw = 1;
        SetRawFrame(frame, k625, words);
        ASSERT_TRUE(h->pipeline->StartGroups(groups));
    }
    // Waits (really) until the pipeline holds fewer than `below` slots.
    void WaitBelow(int below)
    {
        // Gives up silently after 5000 sleeps of 1 ms, so a stuck pipeline shows up in the checks
        // that follow and does not hang the run.
        for (int i = 0; i < 5000 && h->InPipeline() >= below; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Finds the group by comparing addresses in the analysis sets of the current harness. A
    // sub-analyser of an earlier harness is not found and gives -1.
    int GroupOf(const SubAnalyser* sub)
    {
        for (int g = 0; g < kMaxPaneGroups; ++g)
            for (auto& s : h->pipeline->groups[g].m_Analysis.m_Subs)
                if (s.get() == sub)
                    return g;
        return -1;
    }

    std::unique_ptr<PipelineHarness> h;
    PipelineThreadSet threads;
    StackFrame frame;
    std::vector<uint16_t> words;

private:
    RenderDriver m_Saved = nullptr;
};

// Frame n must be rendered by group (n - 1) % groups: with three groups, frame 5 belongs to group
// 1. Nine frames go through eight slots, so a slot is reused too.
TEST_F(PipelineThreads, FramesGoRoundRobinOverTheUsedGroups)
{
    for (int groups : {1, 3}) {
        SCOPED_TRACE(groups);
        Build(1, groups);
        {
            // Drops the records of the previous round, whose sub-analysers went with the old
            // harness.
            std::lock_guard<std::mutex> lock(g_Mutex);
            g_Renders.clear();
        }
        ASSERT_TRUE(threads.Start(*h->pipeline, PipelineThreadSet::Source::Matrix));
        for (int n = 1; n <= 9; ++n) {
            ASSERT_EQ(OnNewRawFrame2Buffer(*h->pipeline, frame, 0, n), 1);
            // Empties the pipeline before the next frame, so a free slot is there for it.
            WaitBelow(1);
        }
        threads.Stop();
        std::lock_guard<std::mutex> lock(g_Mutex);
        ASSERT_EQ(g_Renders.size(), 9u);
        for (const auto& [n, sub] : g_Renders)
            EXPECT_EQ(GroupOf(sub), static_cast<int>((n - 1) % groups)) << "frame " << n;
        // No slot may be left in a busy state after the stop.
        for (int i = 0; i < h->pool.SlotsInUse(); ++i)
            EXPECT_TRUE(h->pool.Slot(i).state == kSlotDone || h->pool.Slot(i).state == kSlotFree);
    }
}

// A long run at a pace the pipeline can follow: nothing may be dropped, no frame doubled, no pane
// list may outgrow the slots, and the output queue must stay empty because sdi_out is 1 and not 2.
TEST_F(PipelineThreads, ThousandFramesReachThePaneListsAndNoOutputQueue)
{
    // 200 under a sanitizer: still fifty rounds of the four slots through both groups.
    constexpr int kFrames = TestScaled(1000, 200);
    Build(0, 2);
    h->LinkPane(1, 2, kRecordedCode);
    h->pipeline->contexts[0].sdi_out = 1; // linked to a pane, not to an output
    h->pipeline->contexts[1].sdi_out = 1;
    ASSERT_TRUE(threads.Start(*h->pipeline, PipelineThreadSet::Source::Matrix));
    const int slots = h->pool.SlotsInUse();
    int queued = 0;
    size_t longest = 0;
    for (int n = 1; n <= kFrames; ++n) {
        // Lets at most two of the four slots be in the pipeline, so the intake finds a free one
        // and no frame is dropped.
        WaitBelow(slots - 1);
        queued += OnNewRawFrame2Buffer(*h->pipeline, frame, 0, n);
        h->pool.QueueLock()->Lock();
        for (auto& list : h->pool.m_PaneLists)
            longest = std::max(longest, list.size());
        // EXPECT and not ASSERT: an early return here would leave the queue lock held.
        EXPECT_TRUE(h->pool.m_SdiOutQueue.empty());
        h->pool.QueueLock()->Unlock();
    }
    WaitBelow(1);
    threads.Stop();
    EXPECT_EQ(queued, kFrames);
    EXPECT_EQ(h->cur->Stat().frames_dropped, 0);
    EXPECT_LE(longest, static_cast<size_t>(slots));
    // Outside file playback the limit is the number of slots, so after the run the list holds all
    // four.
    EXPECT_EQ(h->pool.m_PaneLists[1].size(), static_cast<size_t>(slots));
    EXPECT_TRUE(h->pool.m_SdiOutQueue.empty());
    EXPECT_EQ(h->CountLogs("DOUBLE"), 0);
}

// Two contexts ask for output, yet each slot is queued once. Nothing reads the queue here, so
// after 20 frames it holds only as many entries as there are slots, four of them.
TEST_F(PipelineThreads, OutputContextsQueueEachSlotOnceAndBounded)
{
    Build(0, 1);
    h->pipeline->contexts[0].sdi_out = 2;
    h->pipeline->contexts[1].sdi_out = 2;
    ASSERT_TRUE(threads.Start(*h->pipeline, PipelineThreadSet::Source::Matrix));
    for (int n = 1; n <= 20; ++n) {
        WaitBelow(1);
        ASSERT_EQ(OnNewRawFrame2Buffer(*h->pipeline, frame, 0, n), 1);
    }
    WaitBelow(1);
    threads.Stop();
    EXPECT_EQ(h->pool.m_SdiOutQueue.size(), static_cast<size_t>(h->pool.SlotsInUse()));
}

// Checks both the shorter limit and the skip rules of the analysis collector: pane 1 is filled,
// while panes 2 and 3 stay empty because the buffers are marked as skipped.
TEST_F(PipelineThreads, PaneListsKeepOneSlotLessDuringFilePlaybackAndSkipUnaccumulatedPanes)
{
    Build(0, 1);
    h->LinkPane(1, 2, 2);             // vectorscope
    h->LinkPane(2, 3, 4);             // waveform 1 with an RGB component
    // 0x08 lies in the 0xB8 mask that the collector tests together with skip_rgb.
    h->prev->panes[3].component_mask = 0x08;
    h->cur->panes[3].component_mask = 0x08;
    for (int i = 0; i < kAnalysisBufferCount; ++i) {
        h->pool.Buffer(i).skip_vectorscope = 1;
        h->pool.Buffer(i).skip_rgb = 1;
    }
    // Set by hand, as no file thread runs; it lowers the limit from four to three.
    h->cur->Stat().file_playback = 1;
    ASSERT_TRUE(threads.Start(*h->pipeline, PipelineThreadSet::Source::Matrix));
    for (int n = 1; n <= 12; ++n) {
        WaitBelow(1);
        ASSERT_EQ(OnNewRawFrame2Buffer(*h->pipeline, frame, 0, n), 1);
    }
    WaitBelow(1);
    threads.Stop();
    // Three entries remain of the twelve frames, numbers 10, 11 and 12.
    EXPECT_EQ(h->pool.m_PaneLists[1].size(), static_cast<size_t>(h->pool.SlotsInUse() - 1));
    EXPECT_TRUE(h->pool.m_PaneLists[2].empty()) << "vectorscope not accumulated";
    EXPECT_TRUE(h->pool.m_PaneLists[3].empty()) << "RGB waveform not accumulated";
    // The oldest entry leaves first: the list holds the newest frames in order.
    int64_t last = 0;
    for (int index : h->pool.m_PaneLists[1]) {
        EXPECT_GT(h->pool.Slot(index).frame_number, last);
        last = h->pool.Slot(index).frame_number;
    }
    EXPECT_EQ(last, 12);
}

// Queues eight frames and stops at once, without waiting for them. After each of three cycles all
// sets must be free again, and the same thread set must be able to start anew.
TEST_F(PipelineThreads, StopWithFramesInFlightEndsCleanlyInJoinOrder)
{
    for (int cycle = 0; cycle < 3; ++cycle) {
        Build(1, 4);
        std::vector<std::string> order;
        // Refers to this cycle's vector and is replaced before the next Start; the Stop in
        // TearDown joins nothing, so it does not call it again.
        threads.on_join = [&](const char* name) { order.emplace_back(name); };
        ASSERT_TRUE(threads.Start(*h->pipeline, PipelineThreadSet::Source::Matrix));
        for (int n = 1; n <= 8; ++n)
            OnNewRawFrame2Buffer(*h->pipeline, frame, 0, n);
        threads.Stop();
        // Only four names: a Matrix source has no producer threads, and Join does not report
        // threads that were not started.
        EXPECT_EQ(order, (std::vector<std::string>{"analysis_dispatch", "analysis_collect", "decode_dispatch",
                                                   "decode_collect"}));
        for (int g = 0; g < 4; ++g) {
            EXPECT_EQ(h->pipeline->groups[g].m_Decode.Free(), 1);
            EXPECT_EQ(h->pipeline->groups[g].m_Analysis.Free(), 1);
        }
    }
}

// Four groups take frames as fast as the producer can hand them over; every frame is queued or counted
// as dropped, none is rendered twice and every slot comes back.
TEST_F(PipelineThreads, FourGroupsAtFullRate)
{
    Build(1, 4);
    // A second pane on the recorded driver adds render work for each frame.
    h->LinkPane(1, 2, kRecordedCode);
    // A frame without a free slot waits for the pipeline, so drops never run into a reconnection.
    h->drain_on_sleep = true;
    ASSERT_TRUE(threads.Start(*h->pipeline, PipelineThreadSet::Source::Matrix));
    // 300 under a sanitizer: still many more than the eight slots, handed to all four groups.
    constexpr int kFrames = TestScaled(1500, 300);
    int queued = 0;
    for (int n = 1; n <= kFrames; ++n)
        queued += OnNewRawFrame2Buffer(*h->pipeline, frame, 0, n);
    WaitBelow(1);
    threads.Stop();
    const StatInfo_& I = h->cur->Stat();
    // Each frame offered must end up in one of the two counts.
    EXPECT_EQ(queued + I.frames_dropped, kFrames);
    EXPECT_GT(queued, 0);
    // The part common to the repeat messages of the decode dispatcher and both collectors.
    EXPECT_EQ(h->CountLogs("DOUBLE"), 0);
    std::lock_guard<std::mutex> lock(g_Mutex);
    // Keyed by frame and sub-analyser together, because different sub-analysers may render the
    // same frame for different panes.
    std::map<std::pair<int64_t, const SubAnalyser*>, int> seen;
    for (const auto& r : g_Renders)
        EXPECT_EQ(++seen[r], 1) << "frame " << r.first << " rendered twice";
    for (int i = 0; i < h->pool.SlotsInUse(); ++i)
        EXPECT_FALSE(h->pool.Slot(i).InPipeline()) << i;
}

// Two instances share the process-wide intake words, the parameter sets with their StatInfo_, the
// intake section and the first instance's audio ring, each with its own threads and producer.
TEST_F(PipelineThreads, TwoInstancesAtOnce)
{
    Build(1, 2);
    std::unique_ptr<IXpCritSec> section(GetXp()->CreateCritSec());
    ASSERT_EQ(section->Init(), KVAPI_OK);
    PipelineHarness second(1);
    h->drain_on_sleep = true;
    second.drain_on_sleep = true;
    AnalyserPipeline& A = *h->pipeline;
    AnalyserPipeline& B = *second.pipeline;
    A.intake_section = section.get();
    B.intake_section = section.get();
    // B now works on A's parameter sets, so the statistics checked at the end count both
    // instances.
    B.prev = A.prev;
    B.cur = A.cur;
    B.identity = A.identity;
    B.first = &A;
    B.audio_lock = &A.own_audio_lock;
    AllocateAudioDisplayBuffers(A, h->pool.SlotsInUse());
    A.audio_active = 1;
    B.audio_active = 1;
    // Each instance analyses for a pane of its own, as the engine's instances do: the intake writes
    // the pane's source format under the shared hold of the set.
    B.contexts[0].pane = 2;
    B.contexts[0].index = 2;
    B.contexts[0].active = 1;
    B.contexts[0].raw = 1;
    B.contexts[2].index = 2;
    B.contexts[2].active = 1;
    B.pane_window_size[2][0] = 64;
    B.pane_window_size[2][1] = 36;
    // Both sets are changed alike, since the current and the previous one are each used while
    // frames are processed.
    for (ParSet* set : {A.prev, A.cur}) {
        set->panes[2].pane_type = kRecordedCode;
        set->panes[2].shown = 1;
        set->panes[2].instance_id = B.identity;
    }
    ASSERT_TRUE(B.StartGroups(2));
    PipelineThreadSet threadsB;
    ASSERT_TRUE(threads.Start(A, PipelineThreadSet::Source::Matrix));
    ASSERT_TRUE(threadsB.Start(B, PipelineThreadSet::Source::Matrix));

    // The counter is shared by the whole process and may hold frames of earlier tests, so only the
    // difference is compared.
    const int64_t before = IntakeQueuedCount().load();
    // 100 each under a sanitizer: still many rounds of both pools, with the ring drained a dozen times.
    constexpr int kFrames = TestScaled(400, 100);
    // Atomic because both producer threads add to it.
    std::atomic<int> queued{0};
    auto produce = [&](AnalyserPipeline& P, StackFrame& f) {
        for (int n = 1; n <= kFrames; ++n) {
            queued += OnNewRawFrame2Buffer(P, f, 0, n);
            // The audio output drains the ring now and then.
            if (n % 8 == 0) {
                std::lock_guard<std::mutex> lock(*A.audio_lock);
                for (auto& slot : A.audio_ring)
                    slot.frame_number = -1;
            }
        }
    };
    StackFrame frameB;
    std::vector<uint16_t> wordsB;
    SetRawFrame(frameB, k625, wordsB);
    std::thread a(produce, std::ref(A), std::ref(frame));
    std::thread b(produce, std::ref(B), std::ref(frameB));
    a.join();
    b.join();
    // Watches only the first harness; the loop below does the same for the second.
    WaitBelow(1);
    for (int i = 0; i < 5000 && second.InPipeline() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    threadsB.Stop();
    threads.Stop();
    const StatInfo_& I = h->cur->Stat();
    EXPECT_EQ(IntakeQueuedCount().load() - before, queued.load());
    // Queued and dropped frames of both instances must add up to all that were offered: 2 * 400 =
    // 800 in a full run.
    EXPECT_EQ(queued.load() + I.frames_dropped, 2 * kFrames);
    // Each harness records its own log, so both are searched.
    EXPECT_EQ(h->CountLogs("DOUBLE") + second.CountLogs("DOUBLE"), 0);
    for (AnalysisPool* pool : {&h->pool, &second.pool})
        for (int i = 0; i < pool->SlotsInUse(); ++i)
            EXPECT_FALSE(pool->Slot(i).InPipeline()) << i;
}

} // namespace
