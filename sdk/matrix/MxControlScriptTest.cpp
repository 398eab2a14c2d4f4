// Scripts of control messages at stepped reference-clock times, played into the control loop with
// recording stage doubles; each script checks what the loop asked of the stages, the buffer states it
// went through, the frame statuses and its log lines, and that every collection came back once.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <kvapi/KvVidStd.h>

#include "matrix/MxControlScriptTestSupport.h"

namespace Hlm1_0 {
namespace {

using Op = MxScriptOp;

MxScriptStep First(int code, double at = 0.0)
{
    return {Op::First, at, code};
}
MxScriptStep Irq(double at, int count = 1, int buf = -2)
{
    MxScriptStep s{Op::Irq, at};
    s.m_Count = count;
    s.m_Buf = buf;
    return s;
}
MxScriptStep Clock(double at, int field = 0)
{
    MxScriptStep s{Op::Clock, at};
    s.m_Field = field;
    return s;
}
MxScriptStep Msg(double at, int code, int index = 0)
{
    return {Op::Msg, at, code, index};
}
MxScriptStep Idle(double at)
{
    return {Op::Idle, at};
}

// Whether the journal holds entries starting with each prefix, in this order.
::testing::AssertionResult InOrder(const MxScriptRunner& r, const std::vector<std::string>& prefixes)
{
    const std::vector<std::string> j = r.Journal();
    size_t k = 0;
    for (const std::string& p : prefixes)
    {
        while (k < j.size() && j[k].rfind(p, 0) != 0)
            ++k;
        if (k == j.size())
            return ::testing::AssertionFailure() << "missing in order: \"" << p << "\"\n" << r.Dump();
        ++k;
    }
    return ::testing::AssertionSuccess();
}

// The frame numbers and statuses the callbacks saw (row 0).
struct Shown
{
    int64_t m_Frame;
    int64_t m_RowFrame;
    int m_Status;
    int m_Skipped;
};

std::vector<Shown> Callbacks(const MxScriptRunner& r)
{
    std::vector<Shown> v;
    for (const std::string& c : r.Entries("cb.StartPhase("))
    {
        Shown s{};
        long long f = 0;
        long long rf = 0;
        int p = 0;
        if (std::sscanf(c.c_str(), "cb.StartPhase(f=%lld,p=%d,skip=%d,row=%lld/%d", &f, &p, &s.m_Skipped, &rf,
                        &s.m_Status) == 5)
        {
            s.m_Frame = f;
            s.m_RowFrame = rf;
            v.push_back(s);
        }
    }
    return v;
}

// ---------------------------------------------------------------------------------------------------
// Buffers

TEST(MxControlScriptTest, BufferCycles)
{
    using Edges = std::set<std::pair<int, int>>;
    struct Case
    {
        const char* name;
        bool input;
        bool shared;
        Edges cycle;   // every edge is taken
        Edges others;  // may also be taken
    };
    const Case cases[] = {
        {"input only", true, false, {{0, 1}, {1, 2}, {2, 3}, {3, 0}}, {}},
        // Buffers 1 to 3 are not kept for the output, and frames without a buffer of their own are
        // played from the last buffers.
        {"shared output", true, true, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 0}}, {{3, 0}, {0, 5}}},
        {"output-owned", false, false, {{0, 5}, {5, 6}, {6, 0}}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MxScriptRunner r;
        MxScriptSetup s;
        s.m_Input = c.input;
        s.m_Output = c.shared || !c.input;
        s.m_SharedBufs = c.shared;
        r.Start(s);
        const bool outClock = s.m_Output;
        ASSERT_TRUE(r.Play(First(outClock ? MX_MSG_HLM_CLOCK : MX_MSG_INPUT_FRAME)));
        ASSERT_TRUE(r.Play(MxSteadyFrames(1, 24, outClock, c.input)));
        const Edges seen = r.BufferTransitions();
        for (const auto& e : c.cycle)
            EXPECT_EQ(seen.count(e), 1u) << e.first << "=>" << e.second;
        for (const auto& e : seen)
            EXPECT_TRUE(c.cycle.count(e) + c.others.count(e) == 1) << e.first << "=>" << e.second << "\n" << r.Dump();
        r.End();
    }
}

TEST(MxControlScriptTest, NoFreeInputBufferFallsBackToBufferZero)
{
    MxScriptRunner r;
    MxScriptSetup s;
    s.m_NumFrameBuffers = 4;
    r.m_Answer = MX_ANSWER_ALL & ~MX_ANSWER_INP_DMA; // the input DMA hangs: its buffers stay busy
    r.Start(s);
    ASSERT_TRUE(r.Play(First(MX_MSG_INPUT_FRAME)));
    ASSERT_TRUE(r.Play(MxSteadyFrames(1, 6, false)));
    EXPECT_TRUE(InOrder(r, {"L1 ERROR: No free input buffer, use buf idx 0", "pre0.SetNextFrame(0)"}));
    r.End();
}

TEST(MxControlScriptTest, FillerFramesGoStraightToDecode)
{
    MxScriptRunner r;
    r.Start(MxScriptSetup());
    ASSERT_TRUE(r.Play(First(MX_MSG_INPUT_FRAME)));
    ASSERT_TRUE(r.Play(MxSteadyFrames(1, 3, false)));
    // Frame 0 is a filler while the input starts: no DMA for it, only the decode.
    EXPECT_TRUE(r.Entries("pre0.StartDma(").empty() || r.Entries("pre0.StartDma(")[0].find("f=0,") == std::string::npos);
    EXPECT_TRUE(InOrder(r, {"pre0.StartDecode(f=0,s=4)", "cb.StartPhase(f=0,p=0,skip=0,row=0/4)"}));
    r.End();
}

TEST(MxControlScriptTest, UnknownCodeEndsTheLoop)
{
    MxScriptRunner r;
    r.Start(MxScriptSetup());
    ASSERT_TRUE(r.Play(First(MX_MSG_INPUT_FRAME)));
    ASSERT_TRUE(r.Play(MxSteadyFrames(1, 3, false)));
    EXPECT_FALSE(r.Play(Msg(3.5, 12)));
    EXPECT_TRUE(InOrder(r, {"L1 Unknown message type: 12"}));
    r.End();
}


TEST(MxControlScriptTest, SharedOutputWaitsWhileItsBufferIsInInputDma)
{
    MxScriptRunner r;
    MxScriptSetup s;
    s.m_Output = true;
    s.m_SharedBufs = true;
    r.Start(s);
    ASSERT_TRUE(r.Play(First(MX_MSG_HLM_CLOCK)));
    ASSERT_TRUE(r.Play(MxSteadyFrames(1, 12, true)));
    // The next input DMA hangs, and the interrupt after it does not come: the frame is repeated from
    // the same buffer.
    r.m_Answer = MX_ANSWER_ALL & ~MX_ANSWER_INP_DMA;
    r.ClearJournal();
    ASSERT_TRUE(r.Play({Clock(13), Irq(13.1), Idle(13.35), Clock(14), Idle(14.35), Clock(15), Idle(15.35)}));
    ASSERT_EQ(r.Entries("pre0.StartDma(").size(), 1u) << r.Dump();
    const std::string dma = r.Entries("pre0.StartDma(")[0];
    const int buf = std::stoi(dma.substr(std::string("pre0.StartDma(").size()));
    ASSERT_GE(buf, 4) << "a buffer the output plays from";
    const std::string outDma = "dma0.StartDma(" + std::to_string(buf) + ",";
    // Its DMA ends, but the duplicate's DMA of the same buffer follows: the frame is shown and encoded,
    // and its output waits (state 3, then 2).
    ASSERT_TRUE(r.Play(Msg(15.4, MX_MSG_INP_DMA_DONE)));
    const std::string b = std::to_string(buf);
    EXPECT_TRUE(InOrder(r, {"L3 Set buf-idx-used (" + b + ") state (2=>3)", "pre0.StartDma(" + b + ",f=14,s=3)",
                            "enc0.StartEncode(f=13)"}));
    ASSERT_TRUE(r.Play(Clock(16)));
    EXPECT_TRUE(r.Entries(outDma).empty()) << r.Dump();
    // The duplicate's DMA done gives the buffer back to the frame that holds it, and the output plays it.
    ASSERT_TRUE(r.Play(Msg(16.2, MX_MSG_INP_DMA_DONE)));
    ASSERT_TRUE(r.Play(Clock(17)));
    EXPECT_TRUE(InOrder(r, {"L3 Set buf-idx-used (" + b + ") state (3=>4)",
                            "L3 Set buf-idx-used (" + b + ") state (4=>5)", outDma + "f=13)"}));
    r.m_Answer = MX_ANSWER_ALL;
    ASSERT_TRUE(r.Play(MxSteadyFrames(18, 6, true)));
    r.End();
}

TEST(MxControlScriptTest, OutputDmaDoneSetsTheNextFrameAtOnceOrWhenItIsDue)
{
    MxScriptRunner r;
    MxScriptSetup s;
    s.m_Input = false;
    s.m_Output = true;
    r.m_Answer = MX_ANSWER_ALL & ~MX_ANSWER_OUTP_DMA;
    r.Start(s);
    ASSERT_TRUE(r.Play(First(MX_MSG_HLM_CLOCK)));
    // Frame 0 is in DMA from the first clock on; its DMA ends when it is the frame of the next clock.
    ASSERT_TRUE(r.Play({Clock(1), Clock(2), Clock(3), Clock(4)}));
    ASSERT_EQ(r.m_Ctl->GetCurrentFrame(), -1);
    r.ClearJournal();
    ASSERT_TRUE(r.Play(Msg(4.2, MX_MSG_OUTP_DMA_DONE)));
    EXPECT_TRUE(InOrder(r, {"L4 [0] Output DMA done (frame=0:0", "L4 [0] SetNextOutputFrame(0:0)",
                            "dma0.SetNextFrame(0)", "dma0.StartDma(1,f=1)"}));
    // Frame 1 = current + 2: it waits in the ready queue until the clock before it.
    r.ClearJournal();
    ASSERT_TRUE(r.Play(Msg(4.3, MX_MSG_OUTP_DMA_DONE)));
    EXPECT_TRUE(r.Entries("dma0.SetNextFrame(").empty()) << r.Dump();
    EXPECT_TRUE(InOrder(r, {"L3 Set buf-idx-used (1) state (5=>6)"}));
    ASSERT_TRUE(r.Play(Clock(5)));
    EXPECT_TRUE(InOrder(r, {"L4 [0] SetNextOutputFrame from HLM clk(1:1)", "dma0.SetNextFrame(1)"}));
    r.End();
}

TEST(MxControlScriptTest, CallbacksWaitForTheirPhaseSlot)
{
    MxScriptRunner r;
    MxScriptSetup s;
    s.m_Phases = 2;
    r.m_Answer = MX_ANSWER_ALL & ~MX_ANSWER_CALLBACKS;
    r.Start(s);
    ASSERT_TRUE(r.Play(First(MX_MSG_INPUT_FRAME)));
    ASSERT_TRUE(r.Play(MxSteadyFrames(1, 4, false)));
    // Two phases: two frames' callbacks run at once, the third waits for phase 0.
    const std::vector<Shown> first = Callbacks(r);
    ASSERT_EQ(first.size(), 2u) << r.Dump();
    EXPECT_TRUE(InOrder(r, {"cb.StartPhase(f=0,p=0,", "cb.StartPhase(f=1,p=1,"}));
    ASSERT_TRUE(r.Play(Msg(4.5, MX_MSG_CALLBACKS_DONE, 1)));
    EXPECT_EQ(Callbacks(r).size(), 2u) << "phase 1 done, but the next slot is phase 0";
    ASSERT_TRUE(r.Play(Msg(4.6, MX_MSG_CALLBACKS_DONE, 0)));
    EXPECT_TRUE(InOrder(r, {"cb.StartPhase(f=2,p=0,", "cb.StartPhase(f=3,p=1,"}));
    r.m_Answer = MX_ANSWER_ALL;
    ASSERT_TRUE(r.Play({Msg(4.7, MX_MSG_CALLBACKS_DONE, 0), Msg(4.7, MX_MSG_CALLBACKS_DONE, 1)}));
    ASSERT_TRUE(r.Play(MxSteadyFrames(5, 4, false)));
    r.End();
}

TEST(MxControlScriptTest, KeptFramesShowTheEarlierFramesNewestFirst)
{
    int64_t outstanding[2] = {};
    for (int kept : {1, 3})
    {
        MxScriptRunner r;
        MxScriptSetup s;
        s.m_KeptFrames = kept;
        r.Start(s);
        ASSERT_TRUE(r.Play(First(MX_MSG_INPUT_FRAME)));
        ASSERT_TRUE(r.Play(MxSteadyFrames(1, 10, false)));
        if (kept == 3)
        {
            EXPECT_TRUE(InOrder(r, {"cb.StartPhase(f=0,p=0,skip=0,row=0/4)", "cb.StartPhase(f=1,p=0,skip=0,row=1/0<0)",
                                    "cb.StartPhase(f=2,p=0,skip=0,row=2/0<1<0)", "cb.StartPhase(f=3,p=0,skip=0,row=3/0<2<1)",
                                    "cb.StartPhase(f=4,p=0,skip=0,row=4/0<3<2)"}));
        }
        // A frame that leaves the window is released at once: two more frames are held, no more.
        outstanding[kept == 3] = r.m_Maker.m_Taken.load() - r.m_Maker.m_LastReleases.load();
        r.End();
    }
    EXPECT_EQ(outstanding[1], outstanding[0] + 2);
}

// ---------------------------------------------------------------------------------------------------
// Clock and numbering

TEST(MxControlScriptTest, TooSoonAClockIsDropped)
{
    MxScriptRunner r;
    MxScriptSetup s;
    s.m_Input = false;
    s.m_Output = true;
    r.Start(s);
    ASSERT_TRUE(r.Play({First(MX_MSG_HLM_CLOCK), Clock(1)}));
    const int64_t frame = r.m_Ctl->GetCurrentFrame();
    ASSERT_TRUE(r.Play(Clock(1.4)));
    EXPECT_EQ(r.m_Ctl->GetCurrentFrame(), frame);
    EXPECT_TRUE(InOrder(r, {"L1 Ignoring HLM clock. Too soon after previous one. Time=16 ms"}));
    r.End();
}

TEST(MxControlScriptTest, MissedClocksAdvanceTheCallbackFrame)
{
    MxScriptRunner r;
    MxScriptSetup s;
    s.m_Input = false;
    s.m_Output = true;
    r.Start(s);
    ASSERT_TRUE(r.Play({First(MX_MSG_HLM_CLOCK), Clock(1), Clock(2), Clock(3)}));
    const int64_t frame = r.m_Ctl->GetCurrentFrame();
    const size_t before = Callbacks(r).size();
    ASSERT_TRUE(r.Play({Clock(5.6), Clock(6.6)}));
    EXPECT_EQ(r.m_Ctl->GetMissedClocks(), 2);
    EXPECT_EQ(r.m_Ctl->GetCurrentFrame(), frame + 2);
    const std::vector<Shown> cb = Callbacks(r);
    ASSERT_GT(cb.size(), before + 1);
    EXPECT_EQ(cb[before].m_Frame, cb[before - 1].m_Frame + 3) << r.Dump();
    r.End();
}

TEST(MxControlScriptTest, MadeUpClockWhenTheSourceInputStalls)
{
    MxScriptRunner r;
    r.Start(MxScriptSetup());
    ASSERT_TRUE(r.Play(First(MX_MSG_INPUT_FRAME)));
    ASSERT_TRUE(r.Play(MxSteadyFrames(1, 4, false)));
    const int64_t last = r.m_Ctl->GetLastClockTime();
    ASSERT_TRUE(r.Play({Idle(5.5), Idle(5.99)}));
    EXPECT_TRUE(r.Entries("L2 Insert fake HLM clock").empty());
    ASSERT_TRUE(r.Play(Idle(6)));
    EXPECT_TRUE(InOrder(r, {"L2 Insert fake HLM clock. RefClk=" + std::to_string(6 * 2160000)}));
    EXPECT_EQ(r.m_Ctl->GetLastClockTime(), last + 2160000);
    r.End();
}

TEST(MxControlScriptTest, EarlyInterruptBelongsToTheComingFrameOrIsSkipped)
{
    struct Case
    {
        double after; // periods after the clock of the frame before
        const char* numbered;
    };
    // The frame of clock 13 was numbered 13; the next one comes before clock 14 (next = expected + 1).
    const Case cases[] = {
        {0.8, "L4 Frame=14. Phase=-1.200000. Skip=0"}, // phase -0.2: the coming frame
        {0.7, "L4 Frame=12. Phase=-0.300000. Skip=1"}, // phase -0.3: a skip
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.after);
        MxScriptRunner r;
        MxScriptSetup s;
        s.m_Output = true;
        r.Start(s);
        ASSERT_TRUE(r.Play(First(MX_MSG_HLM_CLOCK)));
        ASSERT_TRUE(r.Play(MxSteadyFrames(1, 13, true)));
        ASSERT_TRUE(InOrder(r, {"L4 13 / 13.", "L4 Frame=13. Phase=-0.900000. Skip=0"}));
        ASSERT_TRUE(r.Play(Irq(13 + c.after)));
        EXPECT_TRUE(InOrder(r, {"L4 Frame=13.", std::string("L4 13 / 14."), c.numbered}));
        ASSERT_TRUE(r.Play(MxSteadyFrames(14, 4, true)));
        r.End();
    }
}

TEST(MxControlScriptTest, MissedInterruptsStartPreProcessRecovery)
{
    MxScriptRunner r;
    r.Start(MxScriptSetup());
    ASSERT_TRUE(r.Play(First(MX_MSG_INPUT_FRAME)));
    ASSERT_TRUE(r.Play(MxSteadyFrames(1, 6, false)));
    ASSERT_TRUE(r.Play(Irq(9, 3)));
    EXPECT_TRUE(InOrder(r, {"L1 [0] Missed 2 interrupts", "L2 [0] StartPreProcRecovery"}));
    ASSERT_TRUE(r.Play(MxSteadyFrames(10, 6, false)));
    EXPECT_TRUE(InOrder(r, {"L2 [0] StartPreProcRecovery", "L2 [0] Stop PreProcRecovery"}));
    r.End();
}

TEST(MxControlScriptTest, LevelBClockOfTheWrongHalfIsDropped)
{
    MxScriptRunner r;
    MxScriptSetup s;
    s.m_Input = false;
    s.m_Output = true;
    s.m_OutputVidStd = KVAPI_VIDSTD_1080P50B;
    r.Start(s);
    ASSERT_TRUE(r.m_E->GetClockState().m_LevelB);
    ASSERT_TRUE(r.Play(First(MX_MSG_HLM_CLOCK)));
    // A top-half clock counts only at an odd frame.
    int64_t frame = r.m_Ctl->GetCurrentFrame();
    double t = 1;
    if ((frame & 1) != 0)
    {
        ASSERT_TRUE(r.Play(Clock(t++, 1)));
        ++frame;
    }
    ASSERT_EQ(frame & 1, 0);
    ASSERT_TRUE(r.Play(Clock(t, 1)));
    EXPECT_EQ(r.m_Ctl->GetCurrentFrame(), frame);
    EXPECT_TRUE(InOrder(r, {"L1 Ignoring clock: RefFrame=" + std::to_string(frame) + ". top"}));
    ASSERT_TRUE(r.Play(Clock(t + 0.01, 2)));
    EXPECT_EQ(r.m_Ctl->GetCurrentFrame(), frame + 1);
    r.End();
}

TEST(MxControlScriptTest, LevelBInputFramesKeepTheirParity)
{
    struct Case
    {
        const char* name;
        int firstField;      // of the first interrupt; the fields then alternate
        bool parityLines;    // "Frame=%lld. top. Phase=%lf" for frames of the wrong half
    };
    const Case cases[] = {
        {"halves in step with the frames", 1, false},
        {"halves one frame off", 2, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MxScriptRunner r;
        MxScriptSetup s;
        s.m_InputVidStd = KVAPI_VIDSTD_1080P50B;
        r.Start(s);
        ASSERT_TRUE(r.m_E->GetInputState(0).m_LevelB);
        ASSERT_TRUE(r.Play(First(MX_MSG_INPUT_FRAME)));
        for (int k = 1; k <= 16; ++k)
        {
            MxScriptStep irq = Irq(k);
            irq.m_Field = (k & 1) != 0 ? c.firstField : 3 - c.firstField;
            ASSERT_TRUE(r.Play({irq, Idle(k + 0.5)}));
        }
        // Bottom halves carry no frame of their own; the frames of the top halves are the even ones,
        // the odd ones are empty, and the callbacks see every frame once.
        EXPECT_FALSE(r.Entries("L1 [0] Clear buf idx ").empty());
        EXPECT_EQ(!r.Entries("L1 Frame=").empty(), c.parityLines) << r.Dump();
        const std::vector<Shown> cb = Callbacks(r);
        ASSERT_GT(cb.size(), 12u);
        for (size_t k = 1; k < cb.size(); ++k)
        {
            EXPECT_EQ(cb[k].m_Frame, cb[k - 1].m_Frame + 1);
            EXPECT_EQ(cb[k].m_Skipped, 0);
        }
        for (size_t k = 3; k < cb.size(); ++k)
            EXPECT_EQ(cb[k].m_Status, cb[k].m_Frame % 2 == 0 ? 0 : KV_FRMSTATUS_LATE) << cb[k].m_Frame;
        r.End();
    }
}

TEST(MxControlScriptTest, InterruptTimesAreMovedByTheInputsClockOffset)
{
    MxScriptRunner r;
    MxScriptSetup s;
    s.m_Output = true;
    // The input's own clock runs 7 s behind the reference clock; the offset is measured at the start.
    r.m_F.m_InputClockOffset = 7 * 54000000LL;
    r.Start(s);
    ASSERT_TRUE(r.Play(First(MX_MSG_HLM_CLOCK)));
    ASSERT_TRUE(r.Play(MxSteadyFrames(1, 12, true)));
    EXPECT_TRUE(InOrder(r, {"L4 Frame=12. Phase=-0.900000. Skip=0"}));
    // The input's clock drifts by a tenth of a period: its interrupts look early until the offset is
    // measured again at frame 100.
    r.m_F.m_InputClockOffset = 7 * 54000000LL - 216000;
    ASSERT_TRUE(r.Play(MxSteadyFrames(13, 4, true)));
    EXPECT_TRUE(InOrder(r, {"L4 Frame=16. Phase=-0.800000. Skip=0"}));
    ASSERT_GT(r.m_Ctl->GetCurrentFrame(), 0);
    const double to100 = static_cast<double>(100 - r.m_Ctl->GetCurrentFrame());
    ASSERT_TRUE(r.Play(MxSteadyFrames(17, static_cast<int>(to100) + 3, true)));
    const std::vector<std::string> numbered = r.Entries("L4 Frame=");
    EXPECT_NE(numbered.back().find("Phase=-0.900000"), std::string::npos) << numbered.back();
    r.End();
}

TEST(MxControlScriptTest, CallbackFramesCarryTheClockSourcesStatusByte)
{
    MxScriptRunner r;
    MxScriptSetup s;
    s.m_Input = false;
    s.m_Output = true;
    r.m_Answer = MX_ANSWER_ALL & ~MX_ANSWER_CALLBACKS;
    r.Start(s);
    auto shown = [&r]() {
        const KvMxRowData& row = r.m_E->GetCallbackBlock().m_Data[0].m_Rows[0];
        return row.m_CurFrame != nullptr ? static_cast<MxFrameImpl*>(static_cast<IMxFrame*>(row.m_CurFrame))->m_OutputStatus
                                         : 99;
    };
    ASSERT_TRUE(r.Play({First(MX_MSG_HLM_CLOCK), Clock(1)}));
    EXPECT_EQ(shown(), 1);
    MxScriptStep zero = Clock(2);
    zero.m_Status = 0;
    ASSERT_TRUE(r.Play({zero, Msg(2.1, MX_MSG_CALLBACKS_DONE, 0)}));
    EXPECT_EQ(shown(), 0);
    ASSERT_TRUE(r.Play({Clock(3), Msg(3.1, MX_MSG_CALLBACKS_DONE, 0)}));
    EXPECT_EQ(shown(), 1);
    r.End();
}

TEST(MxControlScriptTest, EveryRowInUseHasItsEntry)
{
    MxScriptRunner r;
    MxScriptSetup s;
    s.m_InputRows = 2;
    r.Start(s);
    ASSERT_EQ(r.m_E->GetNumInputs(), 1);
    ASSERT_TRUE(r.Play(First(MX_MSG_INPUT_FRAME)));
    ASSERT_TRUE(r.Play(MxSteadyFrames(1, 6, false)));
    const std::vector<std::string> phases = r.Entries("cb.StartPhase(");
    ASSERT_GT(phases.size(), 4u);
    for (const std::string& p : phases)
    {
        // Both rows show the frame of the callback's frame time.
        const std::string f = p.substr(p.find("f=") + 2, p.find(',') - p.find("f=") - 2);
        const std::string entry = ",row=" + f + "/";
        const size_t first = p.find(entry);
        ASSERT_NE(first, std::string::npos) << p;
        EXPECT_NE(p.find(entry, first + 1), std::string::npos) << p;
        EXPECT_EQ(std::count(p.begin(), p.end(), '='), 5) << p; // f, p, skip and two rows
    }
    r.End();
}

TEST(MxControlScriptTest, FirstClock)
{
    struct Case
    {
        const char* name;
        bool output;
        int code;        // the message that gives it, -1 none
        int64_t clockAt; // the last clock time it sets
    };
    const Case cases[] = {
        {"interrupt of the source input", false, MX_MSG_INPUT_FRAME, 1000},
        {"clock of the source output", true, MX_MSG_HLM_CLOCK, 1000},
        {"100 ms without either", false, -1, MxControlThread::kFirstClockTimeout + 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MxScriptRunner r;
        MxScriptSetup s;
        s.m_Output = c.output;
        r.Start(s);
        r.m_F.m_RefClock = 1000;
        EXPECT_EQ(r.m_Ctl->FirstClockStep(), 0);
        if (c.code >= 0)
        {
            MxControlMsg m;
            m.m_Code = c.code;
            m.m_Time = 1000;
            m.m_BufIdx = 0;
            r.m_E->PostControlMessage(m);
        }
        r.m_F.m_RefClock = MxControlThread::kFirstClockTimeout;
        EXPECT_EQ(r.m_Ctl->FirstClockStep(), c.code >= 0 ? 1 : 0);
        if (c.code < 0)
        {
            r.m_F.m_RefClock = MxControlThread::kFirstClockTimeout + 1;
            EXPECT_EQ(r.m_Ctl->FirstClockStep(), 1);
        }
        EXPECT_EQ(r.m_Ctl->GetLastClockTime(), c.clockAt);
        EXPECT_TRUE(r.m_Ctl->IsClockSeen());
        r.End();
    }
}

// ---------------------------------------------------------------------------------------------------
// Fillers and recoveries

TEST(MxControlScriptTest, StalledInputGetsDuplicatesThenFillersOfItsSignalState)
{
    struct Case
    {
        int code;   // what the input reports when it stalls, -1 nothing
        int status; // of the fillers
    };
    for (const Case& c : {Case{-1, 4}, Case{MX_MSG_NO_SIGNAL, 5}, Case{MX_MSG_WRONG_VIDSTD, 6}})
    {
        SCOPED_TRACE(c.code);
        MxScriptRunner r;
        MxScriptSetup s;
        s.m_Output = true;
        r.Start(s);
        ASSERT_TRUE(r.Play(First(MX_MSG_HLM_CLOCK)));
        ASSERT_TRUE(r.Play(MxSteadyFrames(1, 12, true)));
        if (c.code >= 0)
        {
            ASSERT_TRUE(r.Play(Msg(12.5, c.code)));
        }
        const size_t before = Callbacks(r).size();
        ASSERT_TRUE(r.Play(MxSteadyFrames(13, 16, true, false)));
        const std::vector<Shown> cb = Callbacks(r);
        std::string statuses;
        for (size_t k = before; k < cb.size(); ++k)
        {
            statuses += std::to_string(cb[k].m_Status);
            if (k > before)
            {
                EXPECT_EQ(cb[k].m_Frame, cb[k - 1].m_Frame + 1);
            }
        }
        // One duplicate of the last frame, then fillers at the clock's pace.
        ASSERT_GE(statuses.size(), 12u);
        EXPECT_EQ(statuses, "3" + std::string(statuses.size() - 1, static_cast<char>('0' + c.status))) << r.Dump();
        r.End();
    }
}

TEST(MxControlScriptTest, LateDecodeGivesPreProcessRecoveryWithEmptyFrames)
{
    MxScriptRunner r;
    MxScriptSetup s;
    s.m_Output = true;
    r.Start(s);
    ASSERT_TRUE(r.Play(First(MX_MSG_HLM_CLOCK)));
    ASSERT_TRUE(r.Play(MxSteadyFrames(1, 10, true)));
    const size_t before = Callbacks(r).size();
    r.m_Answer = MX_ANSWER_ALL & ~MX_ANSWER_DECODE;
    ASSERT_TRUE(r.Play(MxSteadyFrames(11, 8, true)));
    EXPECT_TRUE(InOrder(r, {"L2 [0] StartPreProcRecovery", "L4 Empty dropped frame from decode: "}));
    r.m_Answer = MX_ANSWER_ALL;
    ASSERT_TRUE(r.Play(Msg(18.5, MX_MSG_DECODE_DONE)));
    ASSERT_TRUE(r.Play(MxSteadyFrames(19, 8, true)));
    EXPECT_TRUE(InOrder(r, {"L2 [0] StartPreProcRecovery", "L2 [0] Stop PreProcRecovery"}));
    // The callbacks kept their pace: every frame number once, the dropped ones as empty frames.
    const std::vector<Shown> cb = Callbacks(r);
    for (size_t k = 1; k < cb.size(); ++k)
        EXPECT_EQ(cb[k].m_Frame, cb[k - 1].m_Frame + 1) << r.Dump();
    bool empty = false;
    for (size_t k = before; k < cb.size(); ++k)
        empty = empty || cb[k].m_Status == KV_FRMSTATUS_LATE;
    EXPECT_TRUE(empty) << r.Dump();
    r.End();
}

TEST(MxControlScriptTest, SignalLostDuringRecoveryGivesFillersOfItsSignalState)
{
    MxScriptRunner r;
    MxScriptSetup s;
    s.m_Output = true;
    r.Start(s);
    ASSERT_TRUE(r.Play(First(MX_MSG_HLM_CLOCK)));
    ASSERT_TRUE(r.Play(MxSteadyFrames(1, 10, true)));
    r.m_Answer = MX_ANSWER_ALL & ~MX_ANSWER_DECODE;
    ASSERT_TRUE(r.Play(MxSteadyFrames(11, 8, true)));
    ASSERT_TRUE(InOrder(r, {"L2 [0] StartPreProcRecovery"})) << r.Dump();
    r.m_Answer = MX_ANSWER_ALL;
    ASSERT_TRUE(r.Play(Msg(18.5, MX_MSG_DECODE_DONE)));
    // The signal goes while the input recovers: no interrupt comes to end the recovery.
    ASSERT_TRUE(r.Play(Msg(18.6, MX_MSG_NO_SIGNAL)));
    const size_t before = Callbacks(r).size();
    ASSERT_TRUE(r.Play(MxSteadyFrames(19, 16, true, false)));
    const std::vector<Shown> cb = Callbacks(r);
    ASSERT_GE(cb.size(), before + 10);
    std::string statuses;
    for (size_t k = cb.size() - 8; k < cb.size(); ++k)
        statuses += std::to_string(cb[k].m_Status);
    EXPECT_EQ(statuses, "55555555") << r.Dump();
    r.End();
}

TEST(MxControlScriptTest, LateCallbackFrameGivesFastRecovery)
{
    MxScriptRunner r;
    r.Start(MxScriptSetup());
    ASSERT_TRUE(r.Play(First(MX_MSG_INPUT_FRAME)));
    ASSERT_TRUE(r.Play(MxSteadyFrames(1, 12, false)));
    // An input DMA hangs and the input stalls; made-up clocks keep the pace while its frame falls due.
    r.m_Answer = MX_ANSWER_ALL & ~MX_ANSWER_INP_DMA;
    ASSERT_TRUE(r.Play(Irq(13)));
    for (int t = 14; t <= 30; ++t)
        ASSERT_TRUE(r.Play(Idle(t)));
    EXPECT_FALSE(r.m_Ctl->InFastRecovery());
    // When it ends, the empty frame in its place is already due for the callbacks.
    r.m_Answer = MX_ANSWER_ALL;
    ASSERT_TRUE(r.Play(Msg(30.5, MX_MSG_INP_DMA_DONE)));
    EXPECT_TRUE(InOrder(r, {"L2 [0] StartPreProcRecovery", "L1 [0] callback too late", "L1 EnterFastRecovery. Frame "}));
    ASSERT_TRUE(r.Play(MxSteadyFrames(31, 8, false)));
    EXPECT_TRUE(InOrder(r, {"L1 EnterFastRecovery. Frame ", "L2 ExitFastRecovery. RefFrame "}));
    EXPECT_FALSE(r.m_Ctl->InFastRecovery());
    r.End();
}

TEST(MxControlScriptTest, SlowOutputGivesFastRecovery)
{
    MxScriptRunner r;
    MxScriptSetup s;
    s.m_Input = false;
    s.m_Output = true;
    r.Start(s);
    ASSERT_TRUE(r.Play(First(MX_MSG_HLM_CLOCK)));
    ASSERT_TRUE(r.Play(MxSteadyFrames(1, 12, true, false)));
    r.m_Answer = MX_ANSWER_ALL & ~MX_ANSWER_OUTP_DMA;
    ASSERT_TRUE(r.Play(MxSteadyFrames(13, 6, true, false)));
    EXPECT_TRUE(InOrder(r, {"L1 [0] Output DMA too slow (Ref=", "L1 EnterFastRecovery. Frame "}));
    EXPECT_TRUE(r.m_Ctl->InFastRecovery());
    // The output answers what it had, and runs again.
    r.m_Answer = MX_ANSWER_ALL;
    ASSERT_TRUE(r.Play(Msg(18.5, MX_MSG_OUTP_DMA_DONE, 0)));
    ASSERT_TRUE(r.Play(MxSteadyFrames(19, 8, true, false)));
    EXPECT_TRUE(InOrder(r, {"L1 EnterFastRecovery. Frame ", "L2 ExitFastRecovery. RefFrame "}));
    EXPECT_FALSE(r.m_Ctl->InFastRecovery());
    r.End();
}

// ---------------------------------------------------------------------------------------------------
// Bad input and the end

TEST(MxControlScriptTest, MessagesNamingNoStageAreLoggedAndIgnored)
{
    MxScriptRunner r;
    MxScriptSetup s;
    s.m_Output = true;
    r.Start(s);
    ASSERT_TRUE(r.Play(First(MX_MSG_HLM_CLOCK)));
    ASSERT_TRUE(r.Play(MxSteadyFrames(1, 4, true)));
    const size_t before = r.Entries("L1 ").size();
    int posted = 0;
    for (int code = MX_MSG_INPUT_FRAME; code <= MX_MSG_OUTP_DMA_DONE; ++code)
        for (int index : {-1, 1, 16, 1 << 30})
        {
            ASSERT_TRUE(r.Play(Msg(4.5, code, index)));
            ++posted;
        }
    EXPECT_EQ(r.Entries("L1 ").size() - before, static_cast<size_t>(posted)) << r.Dump();
    ASSERT_TRUE(r.Play(MxSteadyFrames(5, 4, true)));
    for (size_t k = 1; k < Callbacks(r).size(); ++k)
        EXPECT_EQ(Callbacks(r)[k].m_Frame, Callbacks(r)[k - 1].m_Frame + 1);
    r.End();
}

TEST(MxControlScriptTest, InterruptValuesFromTheCard)
{
    struct Case
    {
        int count;
        int buf; // -2: the buffer the hardware filled
        const char* logged;   // at level 1 or 2, null none
    };
    const Case cases[] = {
        {0, -2, nullptr},  // a count below 1 is one interrupt
        {-7, -2, nullptr},
        {1, 1000, "L1 [0] Clear buf idx "}, // an index the card cannot have is only compared
        {1, -5, "L1 [0] Clear buf idx "},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.count * 10000 + c.buf);
        MxScriptRunner r;
        r.Start(MxScriptSetup());
        ASSERT_TRUE(r.Play(First(MX_MSG_INPUT_FRAME)));
        ASSERT_TRUE(r.Play(MxSteadyFrames(1, 4, false)));
        const size_t before = r.Entries("L1 ").size() + r.Entries("L2 ").size();
        ASSERT_TRUE(r.Play(Irq(5, c.count, c.buf)));
        const size_t logged = r.Entries("L1 ").size() + r.Entries("L2 ").size() - before;
        if (c.logged == nullptr)
        {
            EXPECT_EQ(logged, 0u) << r.Dump();
        }
        else
        {
            EXPECT_TRUE(InOrder(r, {c.logged}));
        }
        ASSERT_TRUE(r.Play(MxSteadyFrames(6, 4, false)));
        r.End();
    }
}

TEST(MxControlScriptTest, ThreadEndSettlesWhatIsInFlight)
{
    MxScriptRunner r;
    MxScriptSetup s;
    s.m_Output = true;
    s.m_SharedBufs = true;
    s.m_Phases = 2;
    s.m_KeptFrames = 2;
    r.Start(s);
    ASSERT_TRUE(r.Play(First(MX_MSG_HLM_CLOCK)));
    ASSERT_TRUE(r.Play(MxSteadyFrames(1, 12, true)));
    // Every stage stops answering with work in hand; some answers are still queued at the stop.
    r.m_Answer = 0;
    ASSERT_TRUE(r.Play(MxSteadyFrames(13, 3, true)));
    for (int code : {MX_MSG_INP_DMA_DONE, MX_MSG_CALLBACKS_DONE, MX_MSG_ENCODE_DONE, MX_MSG_OUTP_DMA_DONE})
    {
        MxControlMsg m;
        m.m_Code = code;
        r.m_E->PostControlMessage(m);
    }
    MxControlMsg stop;
    stop.m_Code = MX_MSG_STOP;
    r.m_E->PostControlMessage(stop);
    r.End();
}

TEST(MxControlScriptTest, ThreadEndSettlesAtAnyPoint)
{
    // Stopped at every step of a run, with the stages' answers to what they hold still queued, or with
    // stages that never answer.
    for (int steps = 1; steps <= 40; ++steps)
    {
        SCOPED_TRACE(steps);
        MxScriptRunner r;
        MxScriptSetup s;
        s.m_Output = true;
        s.m_SharedBufs = steps % 2 == 0;
        s.m_Phases = 1 + steps % 3;
        s.m_KeptFrames = 1 + steps % 4;
        r.Start(s);
        ASSERT_TRUE(r.Play(First(MX_MSG_HLM_CLOCK)));
        const std::vector<MxScriptStep> run = MxSteadyFrames(1, 20, true);
        r.m_Answer = MX_ANSWER_ALL & ~(steps % 5 == 0 ? MX_ANSWER_DECODE : 0u);
        for (int k = 0; k < steps && k < static_cast<int>(run.size()); ++k)
            ASSERT_TRUE(r.Play(run[static_cast<size_t>(k)]));
        if (steps % 3 != 0)
            MxEngineAnswers(*r.m_E);
        MxControlMsg stop;
        stop.m_Code = MX_MSG_STOP;
        r.m_E->PostControlMessage(stop);
        r.End();
    }
}

TEST(MxControlScriptTest, FramesWithoutACollectionAreSkipped)
{
    MxScriptRunner r;
    r.Start(MxScriptSetup());
    ASSERT_TRUE(r.Play(First(MX_MSG_INPUT_FRAME)));
    ASSERT_TRUE(r.Play(MxSteadyFrames(1, 6, false)));
    // Memory runs out for a while: those frames are dropped and logged, the loop goes on.
    r.m_Maker.m_Fail = true;
    for (int kind = 0; kind < MxFrameCollPool::kNumKinds; ++kind)
        while (MxFrameCollection* c = r.m_E->GetInputState(0).m_Pool.Take(kind))
            delete c;
    ASSERT_TRUE(r.Play(MxSteadyFrames(7, 3, false)));
    EXPECT_TRUE(InOrder(r, {"L1 No frame collection"}));
    r.m_Maker.m_Fail = false;
    ASSERT_TRUE(r.Play(MxSteadyFrames(10, 6, false)));
    bool skipped = false;
    for (const Shown& s : Callbacks(r))
        skipped = skipped || s.m_Skipped > 0;
    EXPECT_TRUE(skipped) << r.Dump();
    EXPECT_GT(r.m_Ctl->GetDroppedFrames(), 0);
    r.End();
}

} // namespace
} // namespace Hlm1_0
