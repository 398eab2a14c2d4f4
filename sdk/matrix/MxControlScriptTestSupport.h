#pragma once
// Scripts for the control loop: lists of control messages at stepped reference-clock times, played
// into an engine whose stages are recording doubles. What the loop does comes back as one ordered
// journal: the doubles' calls ("pre0.StartDma(3,f=6,s=0)", "cb.StartPhase(f=2,p=0,...)") and the
// loop's own log lines ("L1 ERROR: No free input buffer, use buf idx 0"). The collections the loop
// takes are counted so a script can check that each one is released exactly once.

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "matrix/MxControlThread.h"
#include "matrix/MxProcessImpl.h"
#include "matrix/MxProcessImplTestSupport.h"
#include "matrix/MxStageTestSupport.h"

namespace Hlm1_0 {

// Collections that count their activations and their last releases; a release past the last one is
// counted as an over-release. Fails on request, as a maker out of memory would.
class MxCountingCollectionMaker : public IMxCollectionMaker
{
public:
    MxFrameCollection* Make(MxFrameCollPool& pool, int kind) override;

    std::atomic<bool> m_Fail{false};
    std::atomic<int> m_Made{0};
    std::atomic<int> m_Live{0};          // made and not yet deleted
    std::atomic<int> m_Taken{0};         // activated for a frame (not the cache fill)
    std::atomic<int> m_LastReleases{0};  // of collections activated for a frame
    std::atomic<int> m_OverReleases{0};
};

// The recording doubles, with inputs whose own clock runs behind the reference clock by an offset.
class MxScriptStageFactory : public MxTestStageFactory
{
public:
    IMxPreProcess* CreatePreProcess() override;
    std::atomic<int64_t> m_InputClockOffset{0};
};

// Which stage doubles answer their calls at once with the stage's done message.
enum MxScriptAnswer : unsigned
{
    MX_ANSWER_INP_DMA = 1,
    MX_ANSWER_DECODE = 2,
    MX_ANSWER_CALLBACKS = 4,
    MX_ANSWER_ENCODE = 8,
    MX_ANSWER_OUTP_DMA = 16,
    MX_ANSWER_ALL = 31,
};

struct MxScriptSetup
{
    bool m_Input = true;        // row 0 has an input (port 1)
    bool m_Output = false;      // row 0 has an output (port 2), which is then the clock source
    bool m_SharedBufs = false;  // the output plays from the input's buffers
    int m_Phases = 1;
    int m_KeptFrames = 1;
    int m_NumFrameBuffers = 16;
    int m_InputVidStd = 0;      // 0: 1080i50
    int m_OutputVidStd = 0;
    int m_InputRows = 1;        // rows 0.. on the one input (the output, if any, is row 0's)
};

enum class MxScriptOp
{
    First,  // the message that gives the first clock (Irq or Clock), then the first-clock wait
    Irq,    // input interrupt of input `index`; buf -2: the buffer the hardware filled
    Clock,  // HLM clock from the clock-source output
    Msg,    // any message: code, index
    Idle,   // only the reference clock moves
};

struct MxScriptStep
{
    MxScriptOp m_Op = MxScriptOp::Idle;
    double m_At = 0.0; // frame periods after the start
    int m_Code = 0;
    int m_Index = 0;
    int m_Buf = -2;
    int m_Count = 1;
    int m_Field = 0;
    uint8_t m_Status = 1; // of a clock
};

class MxScriptRunner
{
public:
    MxScriptRunner();
    ~MxScriptRunner();

    // Builds and starts the engine (no control thread) and the loop's start steps.
    void Start(const MxScriptSetup& setup);
    // Plays one step and lets the loop and the answering doubles settle. False once the loop ended.
    bool Play(const MxScriptStep& step);
    bool Play(const std::vector<MxScriptStep>& steps);
    // Thread end, then the accounting: every collection taken released exactly once.
    void End();

    std::vector<std::string> Journal() const { return m_F.m_Flow.Calls(); }
    // Forgets what the journal holds; every call in it has been answered.
    void ClearJournal()
    {
        m_F.m_Flow.Clear();
        m_Answered = 0;
    }
    // Journal entries that start with the prefix.
    std::vector<std::string> Entries(const std::string& prefix) const;
    // (from, to) of every buffer-state change logged.
    std::set<std::pair<int, int>> BufferTransitions() const;
    std::string Dump() const;

    unsigned m_Answer = MX_ANSWER_ALL;
    // Answers from the engine's in-flight marks instead of the journal, so the doubles need record
    // nothing (and allocate nothing) while the loop runs.
    bool m_AnswerByState = false;
    // The pools are filled by "MX cache" rather than on the loop's thread.
    bool m_WithCacheThread = false;
    // Called just before and just after each pass of the loop.
    void (*m_pAroundPump)(bool entering) = nullptr;
    MxScriptStageFactory m_F;
    MxTestDevice m_Card{100, 8};
    MxCountingCollectionMaker m_Maker;
    std::unique_ptr<MxProcessImpl> m_E;
    std::unique_ptr<MxControlThread> m_Ctl;
    int64_t m_Now = 0;
    bool m_Ended = false;

private:
    bool Settle();
    // Posts the done message of every recorded stage call not yet answered; true when it posted.
    bool AnswerStages();
    bool AnswerFromState();
    void Post(int code, int index, int64_t time, int bufIdx = -1, int count = 1, int field = 0, uint8_t status = 1);
    static void OnLog(void* self, int level, const char* text);

    size_t m_Answered = 0;
    int m_SavedLogLevel = 0;
};

// Posts the done message of every stage the engine has work in, without running the loop; false when
// no stage has any.
bool MxEngineAnswers(MxProcessImpl& engine);

// Steady frames: for each of n periods from `from`, an HLM clock from the output (with outputs) and an
// input interrupt 0.1 periods after it, then the late threshold.
std::vector<MxScriptStep> MxSteadyFrames(double from, int n, bool outputClock, bool input = true);

} // namespace Hlm1_0
