/*
 * Drives an engine and its control loop from a script on the caller's thread. An ordinary step
 * sets the reference clock, posts a message, then alternates passes of the loop with done messages
 * for the stages it started until none is left to answer. Stage calls and log lines meet in the
 * m_Flow journal, which is used both to find unanswered calls and to inspect the outcome. Start
 * must succeed before a step is played; End does the final accounting.
 */
#include "matrix/MxControlScriptTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <kvapi/KvVidStd.h>

#include "matrix/MxUtility.h"

namespace Hlm1_0 {

namespace {

// Keeps a reference to the maker, whose counters it updates from its destructor too, so the maker
// must outlive each collection, pooled ones included.
class CountedCollection : public MxFrameCollection
{
public:
    CountedCollection(MxFrameCollPool& pool, int kind, MxCountingCollectionMaker& maker)
        : MxFrameCollection(&pool, kind), m_Maker(maker)
    {
        ++m_Maker.m_Live;
    }
    ~CountedCollection() override { --m_Maker.m_Live; }

    int Activate(int64_t frameNumber, int status) override
    {
        // The cache activates with -1 only to put a new collection into its pool.
        m_ForFrame = frameNumber >= 0;
        if (m_ForFrame)
            ++m_Maker.m_Taken;
        return MxFrameCollection::Activate(frameNumber, status);
    }
    bool Release() override
    {
        // The count is read and the counters are updated before the base call, because the last
        // release may pool or delete the collection. A surplus release is counted but not passed
        // on.
        const int refs = GetRefCount();
        if (refs <= 0)
        {
            ++m_Maker.m_OverReleases;
            return false;
        }
        if (refs == 1 && m_ForFrame)
        {
            ++m_Maker.m_LastReleases;
            m_ForFrame = false;
        }
        return MxFrameCollection::Release();
    }

private:
    MxCountingCollectionMaker& m_Maker;
    bool m_ForFrame = false;
};

class OffsetPreProcess : public MxTestPreProcess
{
public:
    explicit OffsetPreProcess(MxScriptStageFactory& f) : MxTestPreProcess(f), m_S(f) {}
    KVAPI_RESULT GetCurrentTime(int64_t& ticks) override
    {
        // Play subtracts the same offset from the interrupt times it posts, so the two agree:
        // reference 1000 and offset 30 give 970.
        ticks = m_S.m_RefClock.load() - m_S.m_InputClockOffset.load();
        return KVAPI_OK;
    }

private:
    MxScriptStageFactory& m_S;
};

} // namespace

IMxPreProcess* MxScriptStageFactory::CreatePreProcess()
{
    return m_MakeInputs ? new OffsetPreProcess(*this) : nullptr;
}

MxFrameCollection* MxCountingCollectionMaker::Make(MxFrameCollPool& pool, int kind)
{
    if (m_Fail.load())
        return nullptr;
    ++m_Made;
    return new CountedCollection(pool, kind, *this);
}

MxScriptRunner::MxScriptRunner()
{
    MxMakeFullCard(m_Card);
    m_F.m_RecordFlow = true;
    m_SavedLogLevel = MxGetLogLevel();
    MxSetLogLevel(MX_LOG_FLOW);
}

// The control thread object was built on the engine, so it ends and goes first. The null checks
// cover a runner whose Start was not called or stopped early.
MxScriptRunner::~MxScriptRunner()
{
    if (m_Ctl)
        m_Ctl->OnThreadEnd();
    if (m_E)
        m_E->Stop();
    m_Ctl.reset();
    m_E.reset();
    MxSetLogLevel(m_SavedLogLevel);
}

void MxScriptRunner::OnLog(void* self, int level, const char* text)
{
    static_cast<MxScriptRunner*>(self)->m_F.m_Flow.Add("L" + std::to_string(level) + " " + text);
}

// A failed ASSERT leaves only this function, with m_Ctl possibly still null, so the caller has to
// check for fatal failures before playing steps. The maker is set before the engine starts so that
// its collections are counted, and the log observer before OnThreadStart so that the start steps
// reach the journal.
void MxScriptRunner::Start(const MxScriptSetup& s)
{
    m_F.m_NumFrameBuffers = s.m_NumFrameBuffers;
    m_E = std::make_unique<MxProcessImpl>(&m_F);
    m_E->SetManualControl(true);
    m_E->SetCollectionMaker(&m_Maker);
    const int inStd = s.m_InputVidStd != 0 ? s.m_InputVidStd : KVAPI_VIDSTD_1080I50;
    const int outStd = s.m_OutputVidStd != 0 ? s.m_OutputVidStd : inStd;
    for (int row = 0; s.m_Input && row < s.m_InputRows; ++row)
    {
        ASSERT_EQ(m_E->AttachRowToInput(row, MxOnePort(m_Card, inStd, 1)), KVAPI_OK);
    }
    if (s.m_Output)
    {
        ASSERT_EQ(m_E->AttachRowToOutput(0, MxOnePort(m_Card, outStd, 2), 0), KVAPI_OK);
        // Whether an output plays from its input's buffers is the output DMA's matter; here the script
        // says so.
        m_E->GetOutputState(0).m_SharesInputBufs = s.m_SharedBufs;
    }
    KvMxRowConfig cfg = MxEnabledRow();
    cfg.m_NumFrames = s.m_KeptFrames;
    // Row 0 is configured even without an input; with an input on three rows, rows 0 to 2 are.
    for (int row = 0; row < std::max(1, s.m_Input ? s.m_InputRows : 1); ++row)
    {
        ASSERT_EQ(m_E->SetRowConfig(row, cfg), KVAPI_OK);
    }
    ASSERT_EQ(m_E->SetNumPhases(s.m_Phases), KVAPI_OK);
    ASSERT_EQ(m_E->AddFrameCallback(MxNoCallback, nullptr), KVAPI_OK);
    ASSERT_EQ(m_E->Start(), KVAPI_OK);
    m_Ctl = std::make_unique<MxControlThread>(*m_E, m_WithCacheThread);
    m_Ctl->SetLogObserver(&MxScriptRunner::OnLog, this);
    ASSERT_TRUE(m_Ctl->OnThreadStart());
}

void MxScriptRunner::Post(int code, int index, int64_t time, int bufIdx, int count, int field, uint8_t status)
{
    MxControlMsg m;
    m.m_Code = code;
    m.m_Index = index;
    m.m_Time = time;
    m.m_BufIdx = bufIdx;
    m.m_Count = count;
    m.m_Field = field;
    m.m_Status = status;
    m_E->PostControlMessage(m);
}

// Reads the journal as text from m_Answered on. The mark also moves past calls that m_Answer masks
// out, so enabling a stage later does not answer its earlier calls. Work started by these answers
// shows up only after the next pass of the loop.
bool MxScriptRunner::AnswerStages()
{
    const std::vector<std::string> calls = m_F.m_Flow.Calls();
    bool posted = false;
    for (; m_Answered < calls.size(); ++m_Answered)
    {
        const std::string& c = calls[m_Answered];
        auto starts = [&c](const char* p) { return c.rfind(p, 0) == 0; };
        // Takes the first digit alone, so stage numbers must be 0 to 9: "pre0.StartDma(3,f=6,s=0)"
        // gives 0, not 3.
        auto index = [&c]() { return c[c.find_first_of("0123456789")] - '0'; };
        int code = -1;
        int idx = 0;
        if (starts("pre") && c.find(".StartDma(") != std::string::npos && (m_Answer & MX_ANSWER_INP_DMA) != 0)
        {
            code = MX_MSG_INP_DMA_DONE;
            idx = index();
        }
        else if (starts("pre") && c.find(".StartDecode(") != std::string::npos && (m_Answer & MX_ANSWER_DECODE) != 0)
        {
            code = MX_MSG_DECODE_DONE;
            idx = index();
        }
        else if (starts("cb.StartPhase(") && (m_Answer & MX_ANSWER_CALLBACKS) != 0)
        {
            code = MX_MSG_CALLBACKS_DONE;
            // Skips the three characters of ",p=", and stoi stops at the following comma:
            // "cb.StartPhase(f=2,p=1,...)" gives 1.
            idx = std::stoi(c.substr(c.find(",p=") + 3));
        }
        else if (starts("enc") && c.find(".StartEncode(") != std::string::npos && (m_Answer & MX_ANSWER_ENCODE) != 0)
        {
            code = MX_MSG_ENCODE_DONE;
            idx = index();
        }
        else if (starts("dma") && c.find(".StartDma(") != std::string::npos && (m_Answer & MX_ANSWER_OUTP_DMA) != 0)
        {
            code = MX_MSG_OUTP_DMA_DONE;
            idx = index();
        }
        if (code >= 0)
        {
            Post(code, idx, m_Now);
            posted = true;
        }
    }
    return posted;
}

// The in-flight marks are read here, not cleared, so the loop must run between two calls or the
// same work is answered twice.
bool MxEngineAnswers(MxProcessImpl& e)
{
    bool posted = false;
    auto post = [&e, &posted](int code, int index) {
        posted = true;
        MxControlMsg m;
        m.m_Code = code;
        m.m_Index = index;
        e.PostControlMessage(m);
    };
    for (int i = 0; i < e.GetNumInputs(); ++i)
    {
        const MxInputCtrlState& in = e.GetInputState(i);
        if (in.m_DmaInFlight)
            post(MX_MSG_INP_DMA_DONE, i);
        if (in.m_DecodeInFlight)
            post(MX_MSG_DECODE_DONE, i);
    }
    for (int p = 0; p < MxCallbackBlock::kMaxPhases; ++p)
        if (e.GetCallbackBlock().m_Busy[p])
            post(MX_MSG_CALLBACKS_DONE, p);
    for (int n = 0; n < e.GetNumEncoders(); ++n)
        if (e.GetEncoderState(n).m_EncodeInFlight)
            post(MX_MSG_ENCODE_DONE, n);
    for (int o = 0; o < e.GetNumOutputs(); ++o)
        if (e.GetOutputState(o).m_DmaInFlight)
            post(MX_MSG_OUTP_DMA_DONE, o);
    return posted;
}

// Unlike AnswerStages, this neither consults m_Answer nor advances m_Answered.
bool MxScriptRunner::AnswerFromState()
{
    // Each pass of the loop takes every answer, so what is in flight afterwards is new.
    return MxEngineAnswers(*m_E);
}

// One pass can start work whose answer starts more, such as a DMA and then a decode, so passes
// repeat until a round posts nothing. The limit of 64 rounds turns an endless exchange into a test
// failure; the result is still true then, because false is kept for a loop that has ended.
bool MxScriptRunner::Settle()
{
    for (int round = 0; round < 64; ++round)
    {
        if (m_pAroundPump != nullptr)
            m_pAroundPump(true);
        const bool running = m_Ctl->Pump();
        if (m_pAroundPump != nullptr)
            m_pAroundPump(false);
        if (!running)
        {
            m_Ended = true;
            return false;
        }
        if (!(m_AnswerByState ? AnswerFromState() : AnswerStages()))
            return true;
    }
    ADD_FAILURE() << "the loop and the stages did not settle";
    return true;
}

bool MxScriptRunner::Play(const MxScriptStep& s)
{
    if (m_Ended)
        return false;
    // The clock is set, not advanced, so steps should come in rising m_At. With a period of
    // 2160000 ticks, 1.1 becomes 2376000.
    m_Now = std::llround(s.m_At * static_cast<double>(m_E->GetClockState().m_FramePeriod));
    m_F.m_RefClock = m_Now;
    // Evaluated only for input interrupts, since in other steps m_Index may name something that is
    // not an input. A buffer of -1 is passed on as it is.
    auto buf = [&]() { return s.m_Buf != -2 ? s.m_Buf : m_E->GetInputState(s.m_Index).m_PrevBuf; };
    switch (s.m_Op)
    {
    case MxScriptOp::First:
    {
        if (s.m_Code == MX_MSG_INPUT_FRAME)
            Post(MX_MSG_INPUT_FRAME, s.m_Index, m_Now - m_F.m_InputClockOffset.load(), buf());
        else if (s.m_Code == MX_MSG_HLM_CLOCK)
            Post(MX_MSG_HLM_CLOCK, s.m_Index, m_Now);
        // The message is posted first so that the wait finds it. A negative result ends the script
        // for good; zero also returns false but leaves m_Ended unset, so another step may follow.
        // Settle is not run here.
        const int r = m_Ctl->FirstClockStep();
        if (r < 0)
            m_Ended = true;
        return r > 0;
    }
    case MxScriptOp::Irq:
        // In the input's own clock.
        Post(MX_MSG_INPUT_FRAME, s.m_Index, m_Now - m_F.m_InputClockOffset.load(), buf(), s.m_Count, s.m_Field);
        break;
    case MxScriptOp::Clock:
        Post(MX_MSG_HLM_CLOCK, s.m_Index, m_Now, -1, 1, s.m_Field, s.m_Status);
        break;
    case MxScriptOp::Msg:
        Post(s.m_Code, s.m_Index, m_Now, s.m_Buf, s.m_Count, s.m_Field);
        break;
    case MxScriptOp::Idle:
        break;
    }
    return Settle();
}

bool MxScriptRunner::Play(const std::vector<MxScriptStep>& steps)
{
    for (const MxScriptStep& s : steps)
        if (!Play(s))
            return false;
    return true;
}

// The thread end must come first, as it is expected to give back the frames and empty the pools:
// m_Live has to reach zero while the engine still exists. EXPECT lets the remaining checks run
// after one fails.
void MxScriptRunner::End()
{
    m_Ctl->OnThreadEnd();
    EXPECT_EQ(m_Maker.m_OverReleases.load(), 0);
    EXPECT_EQ(m_Maker.m_Taken.load(), m_Maker.m_LastReleases.load()) << "a collection taken was not released";
    EXPECT_EQ(m_Maker.m_Live.load(), 0);
    EXPECT_TRUE(Entries("L1 m_pBufIdxUsed").empty()) << Dump();
}

std::vector<std::string> MxScriptRunner::Entries(const std::string& prefix) const
{
    std::vector<std::string> v;
    for (const std::string& c : m_F.m_Flow.Calls())
        if (c.rfind(prefix, 0) == 0)
            v.push_back(c);
    return v;
}

std::set<std::pair<int, int>> MxScriptRunner::BufferTransitions() const
{
    std::set<std::pair<int, int>> t;
    for (const std::string& c : Entries("L3 Set buf-idx-used"))
    {
        int buf = 0;
        int from = 0;
        int to = 0;
        // "(4) state (0=>1)" yields the pair 0, 1. The buffer number is dropped, so equal changes
        // of different buffers count once, and lines that do not give three numbers are skipped.
        if (std::sscanf(c.c_str(), "L3 Set buf-idx-used (%d) state (%d=>%d)", &buf, &from, &to) == 3)
            t.insert({from, to});
    }
    return t;
}

std::string MxScriptRunner::Dump() const
{
    std::string s;
    for (const std::string& c : m_F.m_Flow.Calls())
        s += c + "\n";
    return s;
}

// From 2 with a clock, the first period gives a clock at 2.0, an interrupt at 2.1 and an idle step
// at 2.35; without a clock the interrupt moves to 2.0.
std::vector<MxScriptStep> MxSteadyFrames(double from, int n, bool outputClock, bool input)
{
    std::vector<MxScriptStep> v;
    for (int k = 0; k < n; ++k)
    {
        const double t = from + k;
        if (outputClock)
            v.push_back({MxScriptOp::Clock, t});
        if (input)
            v.push_back({MxScriptOp::Irq, outputClock ? t + 0.1 : t});
        v.push_back({MxScriptOp::Idle, t + 0.35});
    }
    return v;
}

} // namespace Hlm1_0
