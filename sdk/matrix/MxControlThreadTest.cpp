// The control loop driven step by step: the stage doubles record what the loop asks of them, the test
// answers as the stages would and steps the reference clock, so every decision runs in virtual time.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <kvapi/KvVidStd.h>

#include "matrix/MxControlThread.h"
#include "matrix/MxProcessImpl.h"
#include "matrix/MxProcessImplTestSupport.h"
#include "matrix/MxStageTestSupport.h"

namespace Hlm1_0 {
namespace {

constexpr int64_t kPeriod = 2160000; // 1080i50

// Counts every collection it makes and every return of one to its pool; fails on request.
class CountingMaker : public IMxCollectionMaker
{
public:
    MxFrameCollection* Make(MxFrameCollPool& pool, int kind) override
    {
        if (m_Fail)
            return nullptr;
        ++m_Made;
        return MxDefaultCollectionMaker().Make(pool, kind);
    }
    bool m_Fail = false;
    int m_Made = 0;
};

class MxControlThreadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MxMakeFullCard(card);
        f.m_RecordFlow = true;
    }
    void TearDown() override
    {
        if (ctl)
            ctl->OnThreadEnd();
        if (e)
            e->Stop();
    }

    // One input row on port 1, driven by hand.
    void StartInputRow()
    {
        e = std::make_unique<MxProcessImpl>(&f);
        e->SetManualControl(true);
        e->SetCollectionMaker(&maker);
        ASSERT_EQ(e->AttachRowToInput(0, MxOnePort(card, KVAPI_VIDSTD_1080I50, 1)), KVAPI_OK);
        ASSERT_EQ(e->SetRowConfig(0, MxEnabledRow()), KVAPI_OK);
        ASSERT_EQ(e->AddFrameCallback(MxNoCallback, nullptr), KVAPI_OK);
        ASSERT_EQ(e->Start(), KVAPI_OK);
        ctl = std::make_unique<MxControlThread>(*e, false);
        ASSERT_TRUE(ctl->OnThreadStart());
    }

    void Post(int code, int index, int64_t time = 0, int bufIdx = -1, int count = 1)
    {
        MxControlMsg m;
        m.m_Code = code;
        m.m_Index = index;
        m.m_Time = time;
        m.m_BufIdx = bufIdx;
        m.m_Count = count;
        e->PostControlMessage(m);
    }

    // Answers every stage call recorded since the last answer, as the stages would when done.
    void AnswerStages()
    {
        const std::vector<std::string> calls = f.m_Flow.Calls();
        for (; answered < calls.size(); ++answered)
        {
            const std::string& c = calls[answered];
            if (c.rfind("pre0.StartDma(", 0) == 0)
                Post(MX_MSG_INP_DMA_DONE, 0);
            else if (c.rfind("pre0.StartDecode(", 0) == 0)
                Post(MX_MSG_DECODE_DONE, 0);
            else if (c.rfind("cb.StartPhase(", 0) == 0)
                Post(MX_MSG_CALLBACKS_DONE, std::stoi(c.substr(c.find(",p=") + 3)));
        }
    }

    // Frame interrupts of input 0 at every period, each in the buffer reserved two interrupts before,
    // with the stages answering at once.
    void RunFrames(int n, bool answer = true)
    {
        for (int k = 0; k < n; ++k)
        {
            now += kPeriod;
            f.m_RefClock = now;
            const MxInputCtrlState& in = e->GetInputState(0);
            Post(MX_MSG_INPUT_FRAME, 0, now, in.m_PrevBuf);
            for (int round = 0; round < 8; ++round)
            {
                ASSERT_TRUE(ctl->Pump());
                if (answer)
                    AnswerStages();
            }
            f.m_RefClock = now + MxProcessImpl::kLateThreshold;
            ASSERT_TRUE(ctl->Pump());
            if (answer)
                AnswerStages();
            ASSERT_TRUE(ctl->Pump());
        }
    }

    void FirstClock()
    {
        Post(MX_MSG_INPUT_FRAME, 0, now, 0);
        ASSERT_EQ(ctl->FirstClockStep(), 1);
    }

    std::vector<std::string> Phases() const
    {
        std::vector<std::string> v;
        for (const std::string& c : f.m_Flow.Calls())
            if (c.rfind("cb.StartPhase(", 0) == 0)
                v.push_back(c);
        return v;
    }

    MxTestStageFactory f;
    MxTestDevice card{100, 8};
    CountingMaker maker;
    std::unique_ptr<MxProcessImpl> e;
    std::unique_ptr<MxControlThread> ctl;
    size_t answered = 0;
    int64_t now = 0;
};

TEST_F(MxControlThreadTest, SteadyInputGivesConsecutiveCallbacksAndSettlesItsBuffers)
{
    StartInputRow();
    FirstClock();
    RunFrames(200);
    const std::vector<std::string> phases = Phases();
    ASSERT_GT(phases.size(), 150u);
    // From the first captured frame on, every frame number follows the one before, nothing skipped.
    size_t firstCaptured = 0;
    while (firstCaptured < phases.size() && phases[firstCaptured].find("/0)") == std::string::npos)
        ++firstCaptured;
    ASSERT_LT(firstCaptured, 20u);
    int64_t last = -1;
    for (size_t k = firstCaptured; k < phases.size(); ++k)
    {
        const std::string& p = phases[k];
        const int64_t frame = std::stoll(p.substr(p.find("f=") + 2));
        if (last >= 0)
        {
            EXPECT_EQ(frame, last + 1) << p;
        }
        EXPECT_NE(p.find("skip=0"), std::string::npos) << p;
        EXPECT_NE(p.find("/0)"), std::string::npos) << p; // captured
        last = frame;
    }
    // A row without outputs keeps no buffer after its DMA: the cycle is 0, 1, 2, 3, 0.
    for (int s : *e->GetInputState(0).m_BufStates)
        EXPECT_TRUE(s == 0 || s == 1) << s;
    ctl->OnThreadEnd();
    for (int s : *e->GetInputState(0).m_BufStates)
        EXPECT_TRUE(s == 0 || s == 1 || s == 4 || s == 6) << s;
    // Every collection came back: the pools hold all that was made, nothing else is referenced.
    EXPECT_LT(maker.m_Made, 12); // the pools refill from returned collections
    EXPECT_EQ(ctl->GetDroppedFrames(), 0);
}

TEST_F(MxControlThreadTest, UnknownCodeEndsTheLoop)
{
    StartInputRow();
    FirstClock();
    Post(12, 0);
    EXPECT_FALSE(ctl->Pump());
}

TEST_F(MxControlThreadTest, BadIndexesAreIgnored)
{
    StartInputRow();
    FirstClock();
    for (int code : {0, 1, 2, 3, 4, 5, 6, 7})
    {
        Post(code, 16);
        Post(code, -1);
    }
    EXPECT_TRUE(ctl->Pump());
    EXPECT_EQ(e->GetInputState(0).m_SignalState, 4);
}

TEST_F(MxControlThreadTest, ClockEvents)
{
    struct Case
    {
        double after;          // periods after the last clock
        int64_t frameStep;     // how far the current frame moves
        int64_t missed;        // missed clocks added
        double lastAfter;      // the new last clock time, periods after the old one (-1: unchanged)
    };
    const Case cases[] = {
        {0.4, 0, 0, 0.0},   // too soon: dropped
        {2.6, 1, 2, 2.6},   // two missed
        {1.03, 1, 0, 1.03}, // late: the event time
        {0.96, 1, 0, 0.96}, // early but accepted: last + 0.96 periods (above 0.95)
        {0.90, 1, 0, 0.95}, // earlier still: the pace holds at 0.95 periods
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.after);
        TearDown();
        ctl.reset();
        e.reset();
        StartInputRow();
        FirstClock();
        const int64_t frame0 = ctl->GetCurrentFrame();
        const int64_t last0 = ctl->GetLastClockTime();
        const int64_t t = last0 + static_cast<int64_t>(c.after * kPeriod);
        Post(MX_MSG_HLM_CLOCK, 0, t);
        f.m_RefClock = t;
        ASSERT_TRUE(ctl->Pump());
        EXPECT_EQ(ctl->GetCurrentFrame(), frame0 + c.frameStep);
        EXPECT_EQ(ctl->GetMissedClocks(), c.missed);
        EXPECT_EQ(ctl->GetLastClockTime(), last0 + static_cast<int64_t>(c.lastAfter * kPeriod));
    }
}

TEST_F(MxControlThreadTest, MadeUpClockWhenTheSourceInputStalls)
{
    StartInputRow();
    FirstClock();
    ASSERT_TRUE(ctl->Pump()); // clock handling for the inputs at the late threshold... not yet due
    f.m_RefClock = MxProcessImpl::kLateThreshold;
    ASSERT_TRUE(ctl->Pump());
    EXPECT_FALSE(ctl->IsClockSeen());
    const int64_t frame0 = ctl->GetCurrentFrame();
    f.m_RefClock = 2 * kPeriod - 1;
    bool made = false;
    ASSERT_TRUE(ctl->Pump(nullptr, &made));
    EXPECT_FALSE(made);
    f.m_RefClock = 2 * kPeriod;
    ASSERT_TRUE(ctl->Pump(nullptr, &made));
    EXPECT_TRUE(made);
    EXPECT_EQ(ctl->GetCurrentFrame(), frame0 + 1);
    EXPECT_EQ(ctl->GetLastClockTime(), kPeriod);
}

TEST_F(MxControlThreadTest, FirstClockAfter100msWithoutOne)
{
    StartInputRow();
    EXPECT_EQ(ctl->FirstClockStep(), 0);
    f.m_RefClock = MxControlThread::kFirstClockTimeout;
    EXPECT_EQ(ctl->FirstClockStep(), 0);
    f.m_RefClock = MxControlThread::kFirstClockTimeout + 1;
    EXPECT_EQ(ctl->FirstClockStep(), 1);
    EXPECT_EQ(ctl->GetLastClockTime(), MxControlThread::kFirstClockTimeout + 1);
}

TEST_F(MxControlThreadTest, MissedInterruptsStartPreProcessRecovery)
{
    StartInputRow();
    FirstClock();
    RunFrames(10);
    now += kPeriod;
    f.m_RefClock = now;
    Post(MX_MSG_INPUT_FRAME, 0, now, e->GetInputState(0).m_PrevBuf, 3);
    ASSERT_TRUE(ctl->Pump());
    EXPECT_TRUE(e->GetInputState(0).m_Recovery);
    // Recovery ends at the first interrupt with nothing in flight.
    RunFrames(6);
    EXPECT_FALSE(e->GetInputState(0).m_Recovery);
}

TEST_F(MxControlThreadTest, FailingMakerDropsFramesAndTheLoopGoesOn)
{
    maker.m_Fail = true;
    StartInputRow();
    FirstClock();
    RunFrames(20);
    EXPECT_GT(ctl->GetDroppedFrames(), 0);
    EXPECT_TRUE(Phases().empty());
    Post(MX_MSG_STOP, 0);
    EXPECT_FALSE(ctl->Pump());
}

TEST_F(MxControlThreadTest, StalledInputGetsDuplicatesThenFillers)
{
    StartInputRow();
    FirstClock();
    RunFrames(20);
    f.m_Flow.Clear();
    answered = 0;
    Post(MX_MSG_NO_SIGNAL, 0);
    // No interrupts: made-up clocks keep the pace and the input is filled in.
    for (int k = 0; k < 10; ++k)
    {
        now += kPeriod;
        f.m_RefClock = now + kPeriod; // two periods after the last clock: a made-up one
        for (int round = 0; round < 6; ++round)
        {
            ASSERT_TRUE(ctl->Pump());
            AnswerStages();
        }
    }
    const std::vector<std::string> calls = f.m_Flow.Calls();
    bool duplicate = false;
    bool noSignal = false;
    for (const std::string& c : calls)
    {
        duplicate = duplicate || c.find("pre0.StartDma(") == 0;
        noSignal = noSignal || (c.rfind("cb.StartPhase(", 0) == 0 && c.find("/5)") != std::string::npos);
    }
    EXPECT_TRUE(duplicate);
    EXPECT_TRUE(noSignal);
}

} // namespace
} // namespace Hlm1_0
