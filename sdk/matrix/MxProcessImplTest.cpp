/*
 * Runs the engine against a test stage factory and a test card, so no hardware takes part. A test
 * attaches rows, configures them, adds a callback and calls Start. It then checks result codes,
 * the engine's getters and the factory's journal of stage calls. That order matters, because a row
 * can't be configured before it is attached and Start refuses an engine without a callback. The
 * factory is shared by the engines of one test, so forced results and journal entries carry over
 * until they are reset.
 */
#include "matrix/MxProcessImpl.h"

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <kvapi/KvIoConfigList.h>
#include <kvapi/KvVidStd.h>

#include "frame/MxRowConfig.h"
#include "matrix/MxProcessImplTestSupport.h"
#include "matrix/MxStageTestSupport.h"

namespace Hlm1_0 {
namespace {

// The members are public because the StartChecks lambdas reach them through a MxProcessImplTest
// reference, which protected access would refuse even inside a derived test. GoogleTest builds a
// new fixture for each test, so a changed factory setting can't reach the next one.
class MxProcessImplTest : public ::testing::Test
{
public:
    void SetUp() override { MxMakeFullCard(card); }

    // Attaches an input row and configures it.
    void InputRow(MxProcessImpl& e, int row, int vidStd, int port, int offset = 0)
    {
        // A failed ASSERT returns from this helper and not from the calling test, which goes on
        // with the failure recorded.
        ASSERT_EQ(e.AttachRowToInput(row, MxOnePort(card, vidStd, port, offset)), KVAPI_OK);
        ASSERT_EQ(e.SetRowConfig(row, MxEnabledRow()), KVAPI_OK);
    }
    // Output counterpart of InputRow. The row gets no input and an output delay of 0 frames.
    void OutputRow(MxProcessImpl& e, int row, int vidStd, int port, int offset = 0)
    {
        ASSERT_EQ(e.AttachRowToOutput(row, MxOnePort(card, vidStd, port, offset), 0), KVAPI_OK);
        ASSERT_EQ(e.SetRowConfig(row, MxEnabledRow()), KVAPI_OK);
    }

    // Engines take a pointer to this factory. They are locals of the test bodies, so they are
    // destroyed before it.
    MxTestStageFactory f;
    MxTestDevice card{100, 8};
};

// The minimum delay depends on the row directions and the phase count, and the default is one
// frame above it. One input row with one phase gives 5 and so a default of 6.
TEST_F(MxProcessImplTest, EndToEndDelays)
{
    struct Case
    {
        const char* name;
        bool input, output;
        int phases;
        int expectMin;
    };
    const Case cases[] = {
        {"one input row, one phase", true, false, 1, 5},
        {"inputs and outputs, two phases", true, true, 2, 8},
        {"output only", false, true, 1, 4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MxProcessImpl e(&f);
        if (c.input)
        {
            // The rows stay unconfigured here, since the delay queries need only the attachments
            // and the phase count.
            ASSERT_EQ(e.AttachRowToInput(0, MxOnePort(card, KVAPI_VIDSTD_1080I50, 1)), KVAPI_OK);
        }
        if (c.output)
        {
            ASSERT_EQ(e.AttachRowToOutput(0, MxOnePort(card, KVAPI_VIDSTD_1080I50, 2), 0), KVAPI_OK);
        }
        e.SetNumPhases(c.phases);
        int delay = 0;
        double phases = 0;
        EXPECT_EQ(e.GetMinEndToEndDelay(delay, phases), KVAPI_OK);
        EXPECT_EQ(delay, c.expectMin);
        EXPECT_EQ(phases, c.phases);
        EXPECT_EQ(e.GetDefaultEndToEndDelay(delay, phases), KVAPI_OK);
        EXPECT_EQ(delay, c.expectMin + 1);
    }

    MxProcessImpl e(&f);
    InputRow(e, 0, KVAPI_VIDSTD_1080I50, 1);
    e.AddFrameCallback(MxNoCallback, nullptr);
    // The setter applies a fixed lower limit, so 1 fails and 2 passes. Start compares the stored
    // value with the minimum for the attached rows, here 5, and therefore refuses 2 but takes 5.
    // The refused Start leaves the engine usable, so a new delay is enough to start it.
    EXPECT_EQ(e.SetEndToEndDelay(1), KVAPI_E_INVALID_DELAY);
    EXPECT_EQ(e.SetEndToEndDelay(2), KVAPI_OK);
    EXPECT_EQ(e.Start(), KVAPI_E_INVALID_DELAY);
    EXPECT_EQ(e.SetEndToEndDelay(5), KVAPI_OK);
    EXPECT_EQ(e.Start(), KVAPI_OK);
    EXPECT_EQ(e.Stop(), KVAPI_OK);
}

// Start's checks, each case built on a new engine with one callback.
TEST_F(MxProcessImplTest, StartChecks)
{
    using Build = std::function<void(MxProcessImplTest&, MxProcessImpl&)>;
    // The lambdas capture nothing and get the fixture and the engine as arguments. An expected
    // code other than KVAPI_OK also means that no control thread may exist after Start.
    struct Case
    {
        const char* name;
        Build build;
        KVAPI_RESULT expect;
    };
    const Case cases[] = {
        {"nothing attached", [](MxProcessImplTest&, MxProcessImpl&) {}, KVAPI_E_NOT_ATTACHED},
        {"50 against 59.94 Hz",
         [](MxProcessImplTest& t, MxProcessImpl& e) {
             // Each row is valid alone; the mismatch lies between the two rows.
             t.InputRow(e, 0, KVAPI_VIDSTD_1080I50, 1);
             t.InputRow(e, 1, KVAPI_VIDSTD_1080I59_94, 2);
         },
         KVAPI_E_FRAMERATE_MISMATCH},
        {"1080i50 with 1080p25",
         [](MxProcessImplTest& t, MxProcessImpl& e) {
             // Both standards have 25 frames per second, since 1080i50 carries 50 fields. Rows may
             // mix standards as long as their frame rates agree.
             t.InputRow(e, 0, KVAPI_VIDSTD_1080I50, 1);
             t.InputRow(e, 1, KVAPI_VIDSTD_1080P25, 2);
         },
         KVAPI_OK},
        {"rows 0 and 2 with row 1 unused",
         [](MxProcessImplTest& t, MxProcessImpl& e) {
             // Rows in use must follow one another without a gap.
             t.InputRow(e, 0, KVAPI_VIDSTD_1080I50, 1);
             t.InputRow(e, 2, KVAPI_VIDSTD_1080I50, 2);
         },
         KVAPI_E_CONFIG},
        {"a row attached but not configured",
         [](MxProcessImplTest& t, MxProcessImpl& e) {
             ASSERT_EQ(e.AttachRowToInput(0, MxOnePort(t.card, KVAPI_VIDSTD_1080I50, 1)), KVAPI_OK);
         },
         KVAPI_E_CONFIG},
        {"input and output standards differ",
         [](MxProcessImplTest& t, MxProcessImpl& e) {
             // Both standards run at 25 frames per second, so the frame rate can't be the reason
             // for the refusal. Input and output of one row must have the same standard, unlike
             // two separate rows.
             ASSERT_EQ(e.AttachRowToInput(0, MxOnePort(t.card, KVAPI_VIDSTD_1080I50, 1)), KVAPI_OK);
             ASSERT_EQ(e.AttachRowToOutput(0, MxOnePort(t.card, KVAPI_VIDSTD_1080P25, 2), 0), KVAPI_OK);
             ASSERT_EQ(e.SetRowConfig(0, MxEnabledRow()), KVAPI_OK);
         },
         KVAPI_E_INVALID_VIDSTD},
        {"nine phases",
         [](MxProcessImplTest& t, MxProcessImpl& e) {
             // The phase count is judged at Start, so the result of SetNumPhases is not looked at
             // here.
             t.InputRow(e, 0, KVAPI_VIDSTD_1080I50, 1);
             e.SetNumPhases(9);
         },
         KVAPI_E_INVALID_ARG},
        {"no phase",
         [](MxProcessImplTest& t, MxProcessImpl& e) {
             t.InputRow(e, 0, KVAPI_VIDSTD_1080I50, 1);
             e.SetNumPhases(0);
         },
         KVAPI_E_INVALID_ARG},
        {"an input whose standard has no frame rate",
         [](MxProcessImplTest& t, MxProcessImpl& e) {
             // The row is attached with a valid standard first and the forced one is set
             // afterwards, so it is Start that meets it.
             t.InputRow(e, 0, KVAPI_VIDSTD_1080I50, 1);
             t.f.m_ForcedInputVidStd = KVAPI_VIDSTD_480P59_94;
         },
         KVAPI_E_INVALID_VIDSTD},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MxProcessImpl e(&f);
        c.build(*this, e);
        // Added after the build step so that a missing callback can't be the cause of a refusal.
        ASSERT_EQ(e.AddFrameCallback(MxNoCallback, nullptr), KVAPI_OK);
        EXPECT_EQ(e.Start(), c.expect);
        EXPECT_EQ(e.IsStarted(), c.expect == KVAPI_OK);
        EXPECT_EQ(e.HasControlThread(), c.expect == KVAPI_OK);
        // Stop must succeed after a refused Start too, when there is no control thread to end.
        EXPECT_EQ(e.Stop(), KVAPI_OK);
        EXPECT_FALSE(e.IsStarted());
        // The factory outlives the engine of this case, and a forced standard left in place would
        // spoil later cases.
        f.m_ForcedInputVidStd = 0;
    }
}

TEST_F(MxProcessImplTest, UserProcessChecksAtStart)
{
    {
        MxProcessImpl e(&f);
        InputRow(e, 0, KVAPI_VIDSTD_1080I50, 1);
        EXPECT_EQ(e.Start(), KVAPI_E_NOT_INITIALIZED); // no callback
    }
    // Nine phases are refused whatever callback stage is plugged in, also none.
    f.m_MakeCallbackThreads = false;
    MxProcessImpl e(&f);
    InputRow(e, 0, KVAPI_VIDSTD_1080I50, 1);
    ASSERT_EQ(e.AddFrameCallback(MxNoCallback, nullptr), KVAPI_OK);
    e.SetNumPhases(9);
    // The phase count is checked ahead of the missing callback stage. With nine phases the result
    // is KVAPI_E_INVALID_ARG, and once the count is valid the missing stage shows as
    // KVAPI_E_NOT_SUPPORTED.
    EXPECT_EQ(e.Start(), KVAPI_E_INVALID_ARG);
    e.SetNumPhases(1);
    EXPECT_EQ(e.Start(), KVAPI_E_NOT_SUPPORTED);
}

TEST_F(MxProcessImplTest, CallbackRegistration)
{
    MxProcessImpl e(&f);
    EXPECT_EQ(e.AddFrameCallback(nullptr, nullptr), KVAPI_E_INVALID_ARG);
    // The same function and context are added 32 times, so duplicates count as separate entries.
    // The 33rd is refused.
    for (int i = 0; i < 32; ++i)
        ASSERT_EQ(e.AddFrameCallback(MxNoCallback, nullptr), KVAPI_OK);
    EXPECT_EQ(e.AddFrameCallback(MxNoCallback, nullptr), KVAPI_E_OUT_OF_RESOURCES);
    EXPECT_EQ(e.GetUserProcess().GetNumCallbacks(), 32);
    e.Reset();
    EXPECT_EQ(e.GetUserProcess().GetNumCallbacks(), 0);
}

// An output is preferred to an input as clock source, and a level-B output to other outputs. Among
// equals the largest offset wins, and a tie goes to the earlier one.
TEST_F(MxProcessImplTest, ClockSource)
{
    struct Port
    {
        int vidStd;
        int offset;
    };
    struct Case
    {
        const char* name;
        std::vector<Port> inputs;  // one row each, in row order
        std::vector<Port> outputs; // one output-only row each, after the inputs
        // Indexes count inputs and outputs separately and not rows; -1 means none. In the third
        // case the input takes row 0 and the outputs rows 1 to 3, so output 1 is row 2. It wins
        // with offset 7 over the equal output 2, and the input's 100 plays no part.
        int expectInput;
        int expectOutput;
        bool expectLevelB;
    };
    const Case cases[] = {
        {"the input with the largest offset", {{KVAPI_VIDSTD_1080I50, 5}, {KVAPI_VIDSTD_1080I50, 9}, {KVAPI_VIDSTD_1080I50, -2}}, {}, 1, -1, false},
        {"ties keep the earlier input", {{KVAPI_VIDSTD_1080I50, 9}, {KVAPI_VIDSTD_1080I50, 9}}, {}, 0, -1, false},
        {"with outputs an output is the source", {{KVAPI_VIDSTD_1080P50, 100}}, {{KVAPI_VIDSTD_1080P50, 3}, {KVAPI_VIDSTD_1080P50, 7}, {KVAPI_VIDSTD_1080P50, 7}}, -1, 1, false},
        {"level-B outputs are preferred", {}, {{KVAPI_VIDSTD_1080P50, 100}, {KVAPI_VIDSTD_1080P50B, 0}, {KVAPI_VIDSTD_1080P50, 200}}, -1, 1, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Entries of the previous case would otherwise add to the SetClockMaster count below.
        f.m_Journal.Clear();
        MxProcessImpl e(&f);
        int row = 0;
        int port = 1;
        for (const Port& p : c.inputs)
            InputRow(e, row++, p.vidStd, port++, p.offset);
        for (const Port& p : c.outputs)
            OutputRow(e, row++, p.vidStd, port++, p.offset);
        ASSERT_EQ(e.AddFrameCallback(MxNoCallback, nullptr), KVAPI_OK);
        ASSERT_EQ(e.Start(), KVAPI_OK);
        EXPECT_EQ(e.GetClockState().m_SourceInput, c.expectInput);
        EXPECT_EQ(e.GetClockState().m_SourceOutput, c.expectOutput);
        EXPECT_EQ(e.GetClockState().m_LevelB, c.expectLevelB);
        // The chosen output must be made master exactly once. For an input source the name becomes
        // dma-1, which no stage has, so the count is 0.
        EXPECT_EQ(f.m_Journal.Count("dma" + std::to_string(c.expectOutput) + ".SetClockMaster"),
                  c.expectOutput >= 0 ? 1 : 0);
        EXPECT_EQ(e.Stop(), KVAPI_OK);
    }
}

TEST_F(MxProcessImplTest, FramePeriodAndLineTime)
{
    {
        MxProcessImpl e(&f);
        InputRow(e, 0, KVAPI_VIDSTD_1080I50, 1);
        ASSERT_EQ(e.AddFrameCallback(MxNoCallback, nullptr), KVAPI_OK);
        ASSERT_EQ(e.Start(), KVAPI_OK);
        // 54000000 ticks per second divided by 25 frames per second gives 2160000.
        EXPECT_EQ(e.GetClockState().m_FramePeriod, 2160000);
        // Twenty of the 1125 total lines of a frame: 2160000 * 20 / 1125 = 38400.
        EXPECT_EQ(e.GetClockState().m_TwentyLineTime, 38400);
        EXPECT_EQ(e.GetClockState().m_LateThreshold, 540000);
        EXPECT_EQ(e.GetEndToEndDelay(), 6); // the default, stored by Start
        EXPECT_EQ(e.GetCallbackWindow(), 1);
        EXPECT_EQ(e.GetRowsInUse(), 1);
        EXPECT_EQ(e.GetInputState(0).m_CapturedKind, 0);
        // An ASSERT, because the next line dereferences the pointer.
        ASSERT_NE(e.GetInputState(0).m_BufStates, nullptr);
        EXPECT_EQ(e.GetInputState(0).m_BufStates->size(), 16u);
        EXPECT_EQ(e.Stop(), KVAPI_OK);
    }
    MxProcessImpl e(&f);
    OutputRow(e, 0, KVAPI_VIDSTD_1080P59_94, 1);
    ASSERT_EQ(e.AddFrameCallback(MxNoCallback, nullptr), KVAPI_OK);
    ASSERT_EQ(e.Start(), KVAPI_OK);
    // The rate is scaled by 100 to stay in integers, and the division truncates to 900900 ticks.
    EXPECT_EQ(e.GetClockState().m_FramePeriod, 5400000000LL / 5994);
    EXPECT_EQ(e.GetClockState().m_TwentyLineTime, 0);
    EXPECT_EQ(e.GetClockState().m_LateThreshold, 0);
    EXPECT_EQ(e.GetCallbackWindow(), 3);
    EXPECT_TRUE(e.GetRowConfig(0)->m_IsOutput);
    EXPECT_EQ(e.Stop(), KVAPI_OK);
}

TEST_F(MxProcessImplTest, WorkerThreadCounts)
{
    struct Case
    {
        int vidStd;
        int cpus;
        int expect;
    };
    // Without a CPU list the counts are 3, 2 or 1 by standard. With a list the CPU count is used
    // up to a limit: 12 CPUs give 8 threads for 2160p60 level B, and 6 give 2 for 1080p60 level B.
    // Interlaced, low-rate 1080 and unknown standards stay at 1.
    const Case cases[] = {
        {KVAPI_VIDSTD_2160P50, 0, 3}, {KVAPI_VIDSTD_2160P30, 4, 4},   {KVAPI_VIDSTD_2160P60B, 12, 8},
        {KVAPI_VIDSTD_1080P50, 0, 2}, {KVAPI_VIDSTD_1080P50B, 1, 1},  {KVAPI_VIDSTD_1080P60B, 6, 2},
        {KVAPI_VIDSTD_1080I50, 8, 1}, {KVAPI_VIDSTD_1080P30, 0, 1},   {-1, 4, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MxProcessImpl::WorkerThreadCount(c.vidStd, c.cpus), c.expect) << c.vidStd << " " << c.cpus;

    // The second thread group's CPU list sets the decode and encode counts the stages get.
    MxProcessImpl e(&f);
    ASSERT_EQ(e.AttachRowToInput(0, MxOnePort(card, KVAPI_VIDSTD_1080P50, 1)), KVAPI_OK);
    ASSERT_EQ(e.AttachRowToOutput(0, MxOnePort(card, KVAPI_VIDSTD_1080P50, 2), 0), KVAPI_OK);
    ASSERT_EQ(e.SetRowConfig(0, MxEnabledRow()), KVAPI_OK);
    MxThreadConfigs cfg;
    // Three CPUs exceed the limit of 2 for 1080p50, so the decode and encode stages below are each
    // asked for 2 threads.
    cfg.m_Groups[1].m_Cpus = {0, 1, 2};
    EXPECT_EQ(e.SetThreadConfig(cfg), KVAPI_OK);
    ASSERT_EQ(e.AddFrameCallback(MxNoCallback, nullptr), KVAPI_OK);
    f.m_Journal.Clear();
    ASSERT_EQ(e.Start(), KVAPI_OK);
    EXPECT_TRUE(f.m_Journal.Has("pre0.CreateThreads(1,2)"));
    EXPECT_TRUE(f.m_Journal.Has("enc0.StartThreads(2)"));
    EXPECT_TRUE(f.m_Journal.Has("dma0.WriteBlackFrame(15)"));
    EXPECT_TRUE(f.m_Journal.Has("dma0.StartThreads(15)"));
    EXPECT_EQ(e.GetInputState(0).m_CapturedKind, 1); // its output has buffers of its own
    EXPECT_EQ(e.Stop(), KVAPI_OK);
    EXPECT_EQ(e.Reset(), KVAPI_OK);
    EXPECT_TRUE(e.GetThreadConfig().m_Groups[1].m_Cpus.empty());
}

// A failure once threads run stops every stage and leaves the engine stopped, ready for another Start.
TEST_F(MxProcessImplTest, FailureAfterThreadsStartedStopsEveryStage)
{
    struct Case
    {
        const char* name;
        // A pointer to member picks which of the factory's results fails, so one loop body serves
        // all five stages of the start.
        KVAPI_RESULT MxTestStageFactory::*failure;
        KVAPI_RESULT code;
    };
    const Case cases[] = {
        {"decode threads", &MxTestStageFactory::m_PreCreateThreads, KVAPI_E_INTERNAL},
        {"encode threads", &MxTestStageFactory::m_EncStartThreads, KVAPI_E_OUT_OF_MEM},
        {"black frame", &MxTestStageFactory::m_DmaWriteBlack, KVAPI_E_TIMEOUT},
        {"output threads", &MxTestStageFactory::m_DmaStartThreads, KVAPI_E_INTERNAL},
        {"callback threads", &MxTestStageFactory::m_CbCreateThreads, KVAPI_E_INTERNAL},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MxProcessImpl e(&f);
        ASSERT_EQ(e.AttachRowToInput(0, MxOnePort(card, KVAPI_VIDSTD_1080I50, 1)), KVAPI_OK);
        ASSERT_EQ(e.AttachRowToOutput(0, MxOnePort(card, KVAPI_VIDSTD_1080I50, 2), 0), KVAPI_OK);
        ASSERT_EQ(e.SetRowConfig(0, MxEnabledRow()), KVAPI_OK);
        ASSERT_EQ(e.AddFrameCallback(MxNoCallback, nullptr), KVAPI_OK);
        f.m_Journal.Clear();
        f.*(c.failure) = c.code;
        EXPECT_EQ(e.Start(), c.code);
        // Cleared before the second Start, which must succeed on the same engine without new
        // configuration.
        f.*(c.failure) = KVAPI_OK;
        // All four stops are expected whichever step failed. Even when the decode threads fail
        // first, the encoder, output and callback stages are told to stop.
        for (const char* stop : {"pre0.StopThreads", "enc0.StopThreads", "dma0.StopThreads", "cb.StopThreads"})
            EXPECT_TRUE(f.m_Journal.Has(stop)) << stop;
        EXPECT_FALSE(e.IsStarted());
        EXPECT_FALSE(e.HasControlThread());
        EXPECT_EQ(e.Start(), KVAPI_OK);
        EXPECT_TRUE(e.IsStarted());
        // Drops the stops logged by the failed Start, so the checks below see just those caused by
        // Stop.
        f.m_Journal.Clear();
        EXPECT_EQ(e.Stop(), KVAPI_OK);
        // The control thread stops the stages as it ends.
        for (const char* stop : {"pre0.StopThreads", "enc0.StopThreads", "dma0.StopThreads", "cb.StopThreads"})
            EXPECT_TRUE(f.m_Journal.Has(stop)) << stop;
    }
}

TEST_F(MxProcessImplTest, UnknownMessageEndsTheControlLoop)
{
    MxProcessImpl e(&f);
    InputRow(e, 0, KVAPI_VIDSTD_1080I50, 1);
    ASSERT_EQ(e.AddFrameCallback(MxNoCallback, nullptr), KVAPI_OK);
    ASSERT_EQ(e.Start(), KVAPI_OK);
    f.m_Journal.Clear();
    MxControlMsg msg;
    // A code the control loop doesn't know; it must end the loop and not be ignored.
    msg.m_Code = 12;
    e.PostControlMessage(msg);
    // Waits at most 1000 * 5 ms = 5 seconds. The input stage is checked right after the callback
    // stage's stop appears, so the test relies on the input stage being stopped before it.
    for (int i = 0; i < 1000 && !f.m_Journal.Has("cb.StopThreads"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5)); // bounded wait for the other thread
    EXPECT_TRUE(f.m_Journal.Has("pre0.StopThreads"));
    EXPECT_TRUE(f.m_Journal.Has("cb.StopThreads"));
    // The control thread has already left its loop, yet Stop must still succeed and release it.
    EXPECT_EQ(e.Stop(), KVAPI_OK);
    EXPECT_FALSE(e.HasControlThread());
}

TEST_F(MxProcessImplTest, RowChecksOnTheEngine)
{
    MxProcessImpl e(&f);
    // The nearest values outside the valid range of 0 to 15.
    for (int row : {-1, 16})
    {
        EXPECT_EQ(e.SetRowConfig(row, MxEnabledRow()), KVAPI_E_INVALID_ROW);
        EXPECT_EQ(e.SetRowVidStd(row, KVAPI_VIDSTD_1080I50), KVAPI_E_INVALID_ROW);
        EXPECT_EQ(e.AttachRowToInput(row, MxOnePort(card, KVAPI_VIDSTD_1080I50, 1)), KVAPI_E_INVALID_ROW);
        EXPECT_EQ(e.AttachRowToOutput(row, MxOnePort(card, KVAPI_VIDSTD_1080I50, 1), 0), KVAPI_E_INVALID_ROW);
    }
    // Row 3 is in range but has no ports yet, which gives a different code from a bad row number.
    EXPECT_EQ(e.SetRowConfig(3, MxEnabledRow()), KVAPI_E_NOT_ATTACHED);
    EXPECT_EQ(e.SetRowVidStd(3, KVAPI_VIDSTD_1080I50), KVAPI_E_NOT_ATTACHED);
    // The row is attached with -1 as its standard, and SetRowVidStd supplies the real one later.
    // The input stage must then report it.
    ASSERT_EQ(e.AttachRowToInput(3, MxOnePort(card, -1, 1)), KVAPI_OK);
    EXPECT_EQ(e.SetRowVidStd(3, KVAPI_VIDSTD_1080P25), KVAPI_OK);
    EXPECT_EQ(e.GetRowPreProcess(3)->GetVidStd(), KVAPI_VIDSTD_1080P25);
    EXPECT_EQ(e.GetRowPreProcess(2), nullptr);
    EXPECT_TRUE(e.GetRowOutputs(3).empty());
}

TEST_F(MxProcessImplTest, ProfilingReport)
{
    // Static, so the lambda can read it without a capture.
    static uint64_t now = 0;
    MxProfile::SetClock([] { return now; });
    MxProcessImpl e(&f);
    InputRow(e, 0, KVAPI_VIDSTD_1080I50, 1);
    e.SetNumPhases(2);
    ASSERT_EQ(e.AddFrameCallback(MxNoCallback, nullptr), KVAPI_OK);
    ASSERT_EQ(e.Start(), KVAPI_OK);
    // Stopped before the profiles are filled, so the control thread can't touch them or the clock
    // value at the same time. The profiles stay readable after Stop.
    ASSERT_EQ(e.Stop(), KVAPI_OK);
    // What the control loop would have timed: three frames of DMA, decode and callbacks.
    for (int i = 0; i < 3; ++i)
    {
        MxProfile& dma = e.GetInputState(0).m_DmaProfile;
        dma.Start();
        now += 4000;
        // 4000 units pass, of which 1000 are reported as idle. The report shows 3.00 ms without
        // and 4.00 ms with idle time, so one unit is a microsecond.
        dma.Stop(1000);
        MxProfile& dec = e.GetInputState(0).m_DecodeProfile;
        dec.Start();
        // The three frames take 2500, 3000 and 3500, giving average 3.00, maximum 3.50 and minimum
        // 2.50.
        now += 2500 + 500 * static_cast<uint64_t>(i);
        dec.Stop();
        // Frames 0 and 2 go to phase 0 and frame 1 to phase 1, hence 0.02s over two frames and
        // 0.01s over one.
        MxProfile& cb = e.GetCallbackBlock().m_Profiles[i % 2];
        cb.Start();
        now += 10000;
        cb.Stop();
    }
    // The clock is shared by all profiles, so it is taken back before other tests run.
    MxProfile::SetClock(nullptr);
    testing::internal::CaptureStdout();
    EXPECT_EQ(e.PrintProfilingInfo(), KVAPI_OK);
    const std::string text = testing::internal::GetCapturedStdout();
    const std::string rule(99, '=');
    // The whole text is compared, so a change of spacing fails too. Row 0 is printed as 1, and
    // delay=7 is the default that Start stored for one input row with two phases.
    EXPECT_EQ(text, "\n" + rule + "\n"
                    "== Profiling Info. NOTE: time unit is ms, unless specified otherwise\n"
                    "==\n"
                    "== Config: #rows=1, #phases=2, delay=7\n"
                    "\n"
                    " row    phase     avg     (+idle)     max     (+idle)     min     (+idle)     tot       #frames    \n"
                    "  1    IN-DMA     3.00     (4.00)     3.00     (4.00)     3.00     (4.00)    0.01s        1..3     \n"
                    "       DECODE     3.00                3.50                2.50               0.01s        1..3     \n"
                    "\n"
                    "  -    PHASE-0   10.00               10.00               10.00               0.02s        1..2     \n"
                    "       PHASE-1   10.00               10.00               10.00               0.01s        1..1     \n"
                    "\n" + rule + "\n");
}

} // namespace
} // namespace Hlm1_0
