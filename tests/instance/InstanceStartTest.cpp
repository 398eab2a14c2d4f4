// Start and MxStop of an analyser instance with recording thread bodies and an injected thread
// factory: the order threads are made and joined in, and what a failed start leaves behind.

#include "engine/MxAvRecorderDemo.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/EngineStart.h"
#include "engine/MxDemoExc.h"

namespace
{
using MxExamples::IMxThread;
using MxExamples::MxThreadFunc;

// The RecordingThread objects share one of these, so `events` keeps creations and joins in a
// single order across threads: "start file_input" when a thread is made, "join file_input stopped"
// when it is waited for.
struct Recorder
{
    std::mutex mutex;
    std::vector<std::string> events;
    std::string fail_at; // the thread whose creation fails
    // Bodies started and not yet returned; 0 after a stop shows that no thread outlived it.
    int running = 0;

    void Add(const std::string& e)
    {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(e);
    }
};

// The stop byte a thread of this name polls.
std::atomic<uint8_t>* StopOf(MxAvRecorderDemo& in, const std::string& name)
{
    if (name == "kv_raw_convert")
        return &in.m_ConvertStop;
    if (name == "kv_raw_read")
        return &in.m_ReadStop;
    if (name == "file_input")
        return &in.m_FileStop;
    // Both decode threads poll one byte, as the two analysis threads share the one below.
    if (name == "decode_dispatch" || name == "decode_collect")
        return &in.m_PipelineStop;
    // Any name not matched above ends here, so a new thread with a stop byte of its own needs its
    // own branch, or its join is judged by the wrong byte.
    return &in.m_AnalysisStop;
}

// Runs the given body on a real std::thread and records when it is made and joined. The instance
// gets these from its thread factory in place of its usual threads, so the tests see the order of
// its calls without running its real thread bodies.
class RecordingThread : public IMxThread
{
public:
    RecordingThread(Recorder& rec, MxAvRecorderDemo& in, std::string name) : m_Rec(rec), m_In(in), m_Name(std::move(name)) {}
    // Joins if nobody has yet, because destroying a std::thread that is still joinable ends the
    // process.
    ~RecordingThread() override { Close(); }

    bool Start(MxThreadFunc function, void* argument) override
    {
        // A chosen failure returns before anything is recorded or counted, so the failed thread
        // appears in neither Starts() nor Joins().
        if (m_Name == m_Rec.fail_at)
            return false;
        m_Rec.Add("start " + m_Name);
        {
            // Counted before the thread exists, so that a body which returns at once cannot take
            // the count below zero.
            std::lock_guard<std::mutex> lock(m_Rec.mutex);
            ++m_Rec.running;
        }
        m_Thread = std::thread([this, function, argument] {
            function(argument);
            std::lock_guard<std::mutex> lock(m_Rec.mutex);
            --m_Rec.running;
        });
        return true;
    }
    bool SetPriority(int) override { return true; }
    void WaitFinished() override
    {
        // After a join the thread is no longer joinable, so WaitFinished, then Close, then the
        // destructor still record only one join. A thread that never started records none.
        if (!m_Thread.joinable())
            return;
        // The stop byte is read before the join blocks. Read afterwards it would prove nothing,
        // since the body returns only once the byte is set.
        m_Rec.Add("join " + m_Name + (StopOf(m_In, m_Name)->load() ? " stopped" : " NOT STOPPED"));
        m_Thread.join();
    }
    void Close() override { WaitFinished(); }

private:
    Recorder& m_Rec;
    MxAvRecorderDemo& m_In;
    std::string m_Name;
    std::thread m_Thread;
};

// A body waiting on its stop byte in short steps, as the real ones do in 200 ms steps.
template <int Kind>
int WaitBody(MxAvRecorderDemo* in)
{
    // `Kind` indexes this array, so its order must agree with the WaitBody numbers given out in
    // SetUp and with the names in StopOf: 0 is the byte of kv_raw_convert, 3 that of both decode
    // threads.
    std::atomic<uint8_t>* stops[] = {&in->m_ConvertStop, &in->m_ReadStop, &in->m_FileStop, &in->m_PipelineStop,
                                     &in->m_AnalysisStop};
    while (!stops[Kind]->load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 0;
}

// Globals, because the two hook functions receive only the sub-analyser set and cannot reach the
// fixture. They survive from one test to the next, hence the reset in SetUp.
int g_SubStarts = 0;
int g_SubStops = 0;
void CountSubStart(SubAnalyserSet&)
{
    ++g_SubStarts;
}
void CountSubStop(SubAnalyserSet&)
{
    ++g_SubStops;
}

// Gives each test a fresh instance whose threads, log and sub-analyser hooks all report back to
// the fixture. A test sets a source, calls Start and MxStop, then compares what was recorded.
class InstanceStart : public testing::Test
{
protected:
    void SetUp() override
    {
        g_SubStarts = g_SubStops = 0;
        in = std::make_unique<MxAvRecorderDemo>();
        in->m_Log = [this](const char* line) { log += line; };
        // `*in` is looked up when a thread is asked for, not when the lambda is made, so each
        // thread is tied to the instance the fixture holds then.
        in->m_ThreadFactory = [this](const char* name) -> std::unique_ptr<IMxThread> {
            return std::make_unique<RecordingThread>(rec, *in, name);
        };
        InstanceHooks& h = in->m_Hooks;
        h.raw_convert = WaitBody<0>;
        h.raw_read = WaitBody<1>;
        h.file_input = WaitBody<2>;
        h.decode_dispatch = h.decode_collect = WaitBody<3>;
        h.analysis_dispatch = h.analysis_collect = WaitBody<4>;
        h.start_sub_analysers = CountSubStart;
        h.stop_sub_analysers = CountSubStop;
    }
    // The instance goes first, while the recorder and the log string that its callbacks write to
    // still exist.
    void TearDown() override { in.reset(); }

    std::vector<std::string> Starts()
    {
        std::vector<std::string> s;
        // `rfind(x, 0) == 0` tests for a prefix; cutting six characters turns "start kv_raw_read"
        // into "kv_raw_read".
        for (auto& e : rec.events)
            if (e.rfind("start ", 0) == 0)
                s.push_back(e.substr(6));
        return s;
    }
    std::vector<std::string> Joins()
    {
        std::vector<std::string> s;
        // The suffix stays on: "join file_input stopped" gives "file_input stopped", so a
        // comparison checks the order and the stop byte together.
        for (auto& e : rec.events)
            if (e.rfind("join ", 0) == 0)
                s.push_back(e.substr(5));
        return s;
    }
    // True only when every mosaic lock, the queue lock and all three events have been released.
    bool SyncObjectsFree() const
    {
        for (auto& lock : in->m_pMosaicLock)
            if (lock)
                return false;
        return !in->m_pQueueLock && !in->m_pFrameEvent && !in->m_pDecodedEvent && !in->m_pSdiOutEvent;
    }

    Recorder rec;
    std::string log;
    std::unique_ptr<MxAvRecorderDemo> in;
};

// The threads made for every source, in creation order; those for the source itself come before
// them.
const std::vector<std::string> kPipeline = {"decode_dispatch", "decode_collect", "analysis_dispatch",
                                            "analysis_collect"};

TEST_F(InstanceStart, CreationAndJoinOrderBySource)
{
    struct Case
    {
        const char* name;
        int source;
        int raw;
        std::vector<std::string> extra;
    };
    // Source 1002 brings the file thread, source 0 with the raw argument at 1 the two raw threads,
    // and source 0 without it no extra thread.
    const Case cases[] = {{"file", 1002, 0, {"file_input"}},
                          {"raw", 0, 1, {"kv_raw_convert", "kv_raw_read"}},
                          {"matrix", 0, 0, {}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // One instance is started and stopped for all three cases, so the records of the case
        // before must go first.
        rec.events.clear();
        g_SubStarts = 0;
        in->m_InputContexts[0].source_index = c.source;
        in->m_InputContexts[1].source_index = c.source;
        int started = -1;
        try
        {
            started = in->Start(1, c.raw);
        }
        catch (const MxDemoExc& e)
        {
            // A Matrix source without an attached row cannot start its matrix; the threads are up.
            EXPECT_EQ(std::string(c.name), "matrix") << e.Text();
            EXPECT_NE(e.Text().find("Failed to start the matrix"), std::string::npos);
        }
        if (std::string(c.name) != "matrix")
        {
            EXPECT_EQ(started, 1);
        }
        std::vector<std::string> expected = c.extra;
        expected.insert(expected.end(), kPipeline.begin(), kPipeline.end());
        EXPECT_EQ(Starts(), expected);
        // The start hook runs twice for each used pane group.
        EXPECT_EQ(g_SubStarts, 2 * kUsedPaneGroups);
        EXPECT_TRUE(in->m_pQueueLock && in->m_pFrameEvent && in->m_pDecodedEvent);
        for (auto& lock : in->m_pMosaicLock)
            EXPECT_TRUE(lock);

        in->MxStop(-1);
        // The raw and file threads end first, then the analysis pair and the decode pair; every one
        // after its stop byte was set.
        std::vector<std::string> joins;
        for (const std::string& name : c.extra)
            joins.push_back(name + " stopped");
        // The pipeline is not joined in creation order: for the file case the list is file_input,
        // analysis_dispatch, analysis_collect, decode_dispatch, decode_collect.
        for (const char* name : {"analysis_dispatch", "analysis_collect", "decode_dispatch", "decode_collect"})
            joins.push_back(std::string(name) + " stopped");
        EXPECT_EQ(Joins(), joins);
        EXPECT_TRUE(SyncObjectsFree());
        EXPECT_EQ(rec.running, 0);
        EXPECT_FALSE(in->Running());
        EXPECT_EQ(in->m_OutputState.load(), kOutputStopped);
        // The mosaic locks are closed after the joins.
        EXPECT_LT(log.rfind("m_pOutputThread->WaitFinished"), log.find("m_pMosaicLock[0]->Close()"));
        // The check above compares the last join with the first lock closed. With an earlier
        // case's text still in the log, that first close would come before this case's joins and
        // the check would fail.
        log.clear();
    }
}

TEST_F(InstanceStart, SecondStartAnswersZeroAndChangesNothing)
{
    in->m_InputContexts[0].source_index = 1002;
    ASSERT_EQ(in->Start(1, 0), 1);
    const auto events = rec.events;
    // The address is kept to show that the refused start did not replace the lock.
    auto* queueLock = in->m_pQueueLock.get();
    EXPECT_EQ(in->Start(1, 0), 0);
    EXPECT_EQ(rec.events, events);
    EXPECT_EQ(in->m_pQueueLock.get(), queueLock);
    in->MxStop(-1);
}

TEST_F(InstanceStart, StopOfANeverStartedInstanceOnlyStopsAndResetsTheInputMatrix)
{
    EXPECT_EQ(in->MxStop(-1), 0);
    EXPECT_TRUE(rec.events.empty());
    EXPECT_EQ(in->m_OutputState.load(), kOutputStopped);
    EXPECT_NE(log.find("ZivraSubPane->Stop() ==> m_InputMatrix.Reset ==>"), std::string::npos);
    // With no threads made, the stop must not reach the joins, nor the sub-analyser stop hook.
    EXPECT_EQ(log.find("WaitFinished"), std::string::npos);
    EXPECT_EQ(g_SubStops, 0);
    EXPECT_EQ(in->MxStop(-1), 0);
}

TEST_F(InstanceStart, OutputMatrixStartsOnlyWithFlagBitOne)
{
    in->m_InputContexts[0].source_index = 1002;
    // A file source with the output bit: the output matrix has no row, so its start throws.
    EXPECT_THROW(in->Start(3, 0), MxDemoExc);
    // The throwing start still needs a stop; otherwise the next Start would find the instance
    // running and answer 0 instead of 1.
    in->MxStop(-1);
    rec.events.clear();
    EXPECT_EQ(in->Start(1, 0), 1);
    in->MxStop(-1);
}

// Failing to make a source thread (raw or file) still lets Start answer 1, while failing any of
// the four pipeline threads makes it undo everything and answer 0.
TEST_F(InstanceStart, ACreationFailureAtEachThreadLeavesNothingRunning)
{
    struct Case
    {
        int source;
        int raw;
        const char* fail;
        int result;
    };
    const Case cases[] = {
        {0, 1, "kv_raw_convert", 1},   {0, 1, "kv_raw_read", 1},          {1002, 0, "file_input", 1},
        {1002, 0, "decode_dispatch", 0}, {1002, 0, "decode_collect", 0},  {0, 1, "analysis_dispatch", 0},
        {0, 1, "analysis_collect", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.fail);
        rec.fail_at = c.fail;
        in->m_InputContexts[0].source_index = c.source;
        EXPECT_EQ(in->Start(1, c.raw), c.result);
        if (c.result == 0)
        {
            // Everything started before the failure was stopped and joined before anything was freed.
            EXPECT_EQ(rec.running, 0);
            // For analysis_collect, five threads are already up by then: the raw pair, the decode
            // pair and analysis_dispatch.
            EXPECT_FALSE(in->Running());
            EXPECT_TRUE(SyncObjectsFree());
            // The search is case-sensitive, so "NOT STOPPED" does not match.
            for (const auto& e : Joins())
                EXPECT_NE(e.find(" stopped"), std::string::npos) << e;
            EXPECT_EQ(g_SubStops, 2 * kUsedPaneGroups);
        }
        in->MxStop(-1);
        EXPECT_EQ(rec.running, 0);
        EXPECT_TRUE(SyncObjectsFree());
        rec.events.clear();
        // The MxStop above may count stops too, and they must not add to the next case's total.
        g_SubStops = 0;
    }
}

TEST(MxThreadPosix, RunsNamedThreadAndJoins)
{
    MxExamples::MxThreadPosix thread("decode_dispatch");
    // Static, so that the lambda can use it without a capture and still convert to a plain
    // function pointer.
    static std::atomic<int> ran{0};
    ran = 0;
    // A refused null body must leave the object usable, as the start after it shows.
    EXPECT_FALSE(thread.Start(nullptr, nullptr));
    ASSERT_TRUE(thread.Start([](void*) { ran = 1; return 0; }, nullptr));
    // Refused whether or not the first body has already returned, since it has not been waited
    // for.
    EXPECT_FALSE(thread.Start([](void*) { return 0; }, nullptr));
    thread.WaitFinished();
    EXPECT_EQ(ran.load(), 1);
    // Waiting again after the join, and closing after that, must return rather than block.
    thread.WaitFinished();
    thread.Close();
}

// Both objects answer false before they are set up and after Close, instead of blocking or failing
// hard.
TEST(MxSyncPosix, LockAndEventReportTheirState)
{
    MxExamples::MxCritSecPosix lock;
    EXPECT_FALSE(lock.Lock());
    ASSERT_TRUE(lock.Init());
    EXPECT_TRUE(lock.Lock());
    EXPECT_TRUE(lock.Unlock());
    lock.Close();
    EXPECT_FALSE(lock.Lock());

    MxExamples::MxEventPosix event;
    EXPECT_FALSE(event.Set());
    ASSERT_TRUE(event.Create(false));
    EXPECT_FALSE(event.Create(false));
    // A timeout of 0 only asks for the state, so the test never waits.
    EXPECT_FALSE(event.WaitTimeout(0));
    EXPECT_TRUE(event.Set());
    EXPECT_TRUE(event.WaitTimeout(0));
    EXPECT_FALSE(event.WaitTimeout(0)); // auto-reset
    event.Close();
    // This wait has no timeout, so it returns only because a closed event is refused.
    EXPECT_FALSE(event.Wait());
}

TEST(MxAvRecorderDemoComposition, ConstructionDefaults)
{
    MxAvRecorderDemo in;
    for (int c = 0; c < kInputContextCount; ++c)
    {
        EXPECT_EQ(in.m_InputContexts[c].rect_permille[2], 330);
        EXPECT_EQ(in.m_InputContexts[c].rect_permille[3], 500);
        EXPECT_EQ(in.m_InputContexts[c].source_index, 0);
    }
    EXPECT_EQ(in.m_PaneGroupCount, 4);
    EXPECT_EQ(in.m_PaneGroups[0].m_Decode.m_Count, 4);
    EXPECT_EQ(in.m_PaneGroups[3].m_Analysis.m_Count, 8);
    // The array is longer than the group count: groups 0 to 3 are set up, and entry 4 stays empty.
    EXPECT_EQ(in.m_PaneGroups[4].m_Decode.m_Count, 0);
    EXPECT_EQ(in.m_OutputState.load(), 0);
    EXPECT_EQ(in.m_AssignedPane, -1);
    EXPECT_EQ(in.m_InfoTabTitles[0], "SDI Mode");
    EXPECT_EQ(in.m_InfoTabTitles[5], "CRC/EDH");
    EXPECT_EQ(in.m_PaneWindows[9].valid, 1);
    // The pointer refers to the entry's own rectangle, so a plain copy of an entry would still
    // point into the one it came from.
    EXPECT_EQ(in.m_PaneWindows[3].rect_ptr[0], in.m_PaneWindows[3].rect);
    EXPECT_EQ(in.m_pCurParSet->layout_modify, 0);
    EXPECT_FALSE(in.IsDemo());
}

TEST(MxAvRecorderDemoComposition, FrameBuffersAreThePoolsSlots)
{
    MxAvRecorderDemo in;
    ASSERT_TRUE(in.AllocateFrameBuffers(8, true));
    ASSERT_EQ(in.m_Pool.SlotsInUse(), 8);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(in.m_Pool.Slot(i).size, kLargeFrameBytes);
        EXPECT_EQ(in.m_Pool.Slot(i).buffer, &in.m_Pool.Buffer(i));
    }
    // Allocating again without freeing replaces the slots: 4 are in use afterwards, not 12.
    ASSERT_TRUE(in.AllocateFrameBuffers(4, false));
    EXPECT_EQ(in.m_Pool.SlotsInUse(), 4);
    EXPECT_EQ(in.m_Pool.Slot(0).size, kSmallFrameBytes);
    EXPECT_EQ(in.FreeVideoAudioFrameBuffers(), 0);
    EXPECT_EQ(in.m_Pool.SlotsInUse(), 0);
}

} // namespace

namespace
{
TEST(EngineInstances, FurtherInstancesShareTheFirstOnesStateAndStopBeforeIt)
{
    MxAvRecorderDemo first;
    // The device list is filled in by hand, so no card is needed. Marking its last entry, index 4
    // of 5, shows that the copy reaches the end of the list.
    first.m_DeviceListCount = 5;
    first.m_DeviceList[4].port = 14;
    first.m_DeviceList[4].card_type = 2100;
    first.m_Inventory.device_count = 1;
    first.m_Inventory.devices[0].num_ports = 5;
    std::vector<std::unique_ptr<MxAvRecorderDemo>> further;
    MakeFurtherInstances(first, further);
    ASSERT_EQ(further.size(), static_cast<size_t>(kFurtherInstances));
    ASSERT_NE(first.m_pFrameLock, nullptr);
    for (int n = 0; n < kFurtherInstances; ++n)
    {
        MxAvRecorderDemo& other = *further[static_cast<size_t>(n)];
        EXPECT_EQ(first.m_Instances[n], &other);
        // A further instance's own table leads back to itself in every slot, while the first one's
        // table leads to the further instances.
        for (auto* slot : other.m_Instances)
            EXPECT_EQ(slot, &other);
        EXPECT_EQ(other.m_pMainInstance, &first);
        EXPECT_EQ(other.m_pCurParSet, first.m_pCurParSet);
        EXPECT_EQ(other.m_pPrevParSet, first.m_pPrevParSet);
        EXPECT_EQ(other.m_pFrameLock, first.m_pFrameLock);
        EXPECT_EQ(other.m_IntakeSection, first.m_IntakeSection);
        EXPECT_EQ(other.m_pAudioLock, first.m_pAudioLock);
        EXPECT_EQ(other.SetLock(), first.SetLock());
        EXPECT_EQ(other.m_DeviceListCount, 5);
        EXPECT_EQ(other.m_DeviceList[4].port, 14);
        // Each keeps its own device objects.
        EXPECT_NE(other.m_DeviceList[4].m_TheCard.get(), first.m_DeviceList[4].m_TheCard.get());
        EXPECT_EQ(std::memcmp(&other.m_Inventory, &first.m_Inventory, sizeof first.m_Inventory), 0);
    }
    std::string order;
    // Only the state is set, with no threads behind it, so that the stop treats this instance as a
    // running one.
    further[2]->m_OutputState = kOutputRunning;
    further[2]->m_Log = [&order](const char* line) {
        if (std::strstr(line, "FreeVideoAudioFrameBuffers"))
            order += "further ";
    };
    first.m_Log = [&order](const char* line) {
        if (std::strstr(line, "FreeVideoAudioFrameBuffers"))
            order += "first ";
    };
    StopInstances(first, further);
    // A prefix test: the further instance must free its buffers before the first does, since it
    // uses the first one's locks and parameter sets.
    EXPECT_EQ(order.rfind("further first ", 0), 0u) << order;
    EXPECT_TRUE(further.empty());
    EXPECT_EQ(first.m_pFrameLock, nullptr);
}
} // namespace
