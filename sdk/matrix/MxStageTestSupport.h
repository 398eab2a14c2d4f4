/*
 * Stands in for the engine's stages in tests, with the factory as the state they all share. Each
 * double keeps a reference to the factory it was built with, so the factory must outlive its
 * doubles. A test sets the factory's fields to steer the answers, lets the engine drive the
 * doubles through the stage interfaces, then reads the journals to check which calls came and in
 * what order.
 */
#pragma once
// Recording doubles of the frame-memory engine's stages. Each double writes its calls into a shared
// journal ("pre0.CreateThreads(1,1)", "dma1.StopThreads", ...) and answers from the port list it was
// attached to and from the factory's settings. With posting switched on, the doubles' own threads post
// control messages to the engine while they run, as real stages do.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "matrix/MxPortList.h"
#include "matrix/MxStages.h"
#include "video/MxFramePropsSdi.h"

namespace Hlm1_0 {

// Every access has to go through m_Mutex, since stage threads may add calls while a test reads
// them. The mutex is mutable because the const readers need to lock it too.
class MxStageJournal
{
public:
    void Add(const std::string& call);
    // Returns a copy, so the caller can walk the list while other threads go on adding to the
    // journal.
    std::vector<std::string> Calls() const;
    void Clear();
    // Calls that start with the text.
    int Count(const std::string& prefix) const;
    bool Has(const std::string& call) const;

private:
    mutable std::mutex m_Mutex;
    std::vector<std::string> m_Calls;
};

// A thread that posts a few control messages to the engine, then waits to be stopped.
class MxTestPoster
{
public:
    // Destroying a std::thread that is still joinable terminates the process, so the destructor
    // goes through Stop first. The mutex and the condition variable are declared after the thread
    // and would otherwise be gone before it.
    ~MxTestPoster() { Stop(); }
    void Start(MxProcessImpl* engine, int code, int index, int count);
    void Stop();

private:
    std::thread m_Thread;
    std::mutex m_Mutex;
    std::condition_variable m_Cv;
    // A plain bool, so it has to be read and written under m_Mutex. Set outside the lock, it could
    // change between the waiter's check and its wait, and the wake-up would be lost.
    bool m_Stop = false;
};

class MxTestStageFactory : public IMxStageFactory
{
public:
    IMxPreProcess* CreatePreProcess() override;
    IMxOutpDma* CreateOutpDma() override;
    IMxOutpEncoder* CreateOutpEncoder() override;
    IMxCallbackThreads* CreateCallbackThreads() override;

    MxStageJournal m_Journal;
    // The control loop's calls ("pre0.StartDma(3,f=6)", "cb.StartPhase(f=2,p=0,skip=0,rows=1)"), kept
    // apart from the set-up calls and only while switched on.
    MxStageJournal m_Flow;
    // Atomic, like m_RefClock and m_PostFromThreads, so a test can change it while engine threads
    // run. The plain fields below lack that protection: set them before a thread that reads them
    // starts.
    std::atomic<bool> m_RecordFlow{false};
    // What every stage answers as its current time (ticks of the reference clock).
    std::atomic<int64_t> m_RefClock{0};
    bool m_MakeInputs = true;
    bool m_MakeOutputs = true;
    bool m_MakeCallbackThreads = true;
    std::atomic<bool> m_PostFromThreads{false};
    // Read afresh at each GetNumFrameBuffers call, by inputs and outputs alike, so both kinds
    // report the same number.
    int m_NumFrameBuffers = 16;
    int m_ForcedInputVidStd = 0; // non-zero: what every input reports once it applies its standard
    // This and the results below start as KVAPI_OK, so a test changes just the one whose failure
    // it wants to see.
    KVAPI_RESULT m_PreCreateThreads = KVAPI_OK;
    KVAPI_RESULT m_EncStartThreads = KVAPI_OK;
    KVAPI_RESULT m_DmaWriteBlack = KVAPI_OK;
    KVAPI_RESULT m_DmaStartThreads = KVAPI_OK;
    KVAPI_RESULT m_CbCreateThreads = KVAPI_OK;

private:
    std::atomic<int> m_NextPre{0};
    std::atomic<int> m_NextDma{0};
    std::atomic<int> m_NextEnc{0};
};

// Keeps the interface's defaults for the action graph: no DMA or decode actions are built, there
// is one decode thread, and the parse context is null.
class MxTestPreProcess : public IMxPreProcess
{
public:
    explicit MxTestPreProcess(MxTestStageFactory& f) : m_F(f) {}
    void SetEngine(MxProcessImpl* engine, int index) override;
    KVAPI_RESULT AttachPorts(const MxPortList& ports, int frameMode) override;
    // An empty own list matches nothing. Without the first test, a stage with no ports would
    // compare equal to an empty list and look as if it were attached to it.
    bool IsSamePortList(const MxPortList& ports) const override { return !m_Ports.IsEmpty() && m_Ports == ports; }
    KVAPI_RESULT DetachPorts() override;
    KVAPI_RESULT SetVidStd(int vidStd) override;
    KVAPI_RESULT ApplyVidStd() override;
    KVAPI_RESULT CheckRowConfig(MxRowConfig& config) override;
    KVAPI_RESULT CreateThreads(int rowsAttached, int numDecodeThreads) override;
    KVAPI_RESULT StopThreads() override;
    int GetVidStd() const override { return m_Ports.m_VidStd; }
    int GetLinkStd() const override { return m_Ports.m_LinkStd; }
    const MxFramePropsSdi& GetFrameProps() const override { return m_Props; }
    int GetPortOffset() const override { return m_Ports.GetMaxPortOffset(); }
    int GetNumFrameBuffers() const override { return m_F.m_NumFrameBuffers; }
    KVAPI_RESULT GetRefClkFreq(int64_t& frequency) override;
    KVAPI_RESULT GetCurrentTime(int64_t& ticks) override;
    // An empty list, so the profiling report has nothing to show below IN-DMA for this stage.
    std::vector<const MxProfile*> GetDmaProfiles() const override { return {}; }
    void SetNextFrame(int bufIdx) override;
    void StartDma(int bufIdx, const MxFrameSet& frames) override;
    void StartDecode(const MxFrameSet& frames) override;

private:
    // Index 0 gives "pre0". While m_Index still has its initial -1 the name reads "pre-1", which
    // in a journal points to a call made before the stage got its index.
    std::string Name() const { return "pre" + std::to_string(m_Index); }

    MxTestStageFactory& m_F;
    MxProcessImpl* m_pEngine = nullptr;
    int m_Index = -1;
    MxPortList m_Ports;
    MxFramePropsSdi m_Props;
    // Declared last and so destroyed first: its thread is stopped while the members above, the
    // engine pointer among them, still exist.
    MxTestPoster m_Poster;
};

// Keeps the interface's empty BuildDmaActions, so a collection gets no output transfers from this
// double.
class MxTestOutpDma : public IMxOutpDma
{
public:
    explicit MxTestOutpDma(MxTestStageFactory& f) : m_F(f) {}
    void SetEngine(MxProcessImpl* engine, int index) override;
    KVAPI_RESULT AttachPorts(const MxPortList& ports, int frameMode, int portPosition) override;
    KVAPI_RESULT Detach() override;
    KVAPI_RESULT SetVidStd(int vidStd) override;
    KVAPI_RESULT ConfigurePorts() override;
    KVAPI_RESULT CheckRowConfig(MxRowConfig& config) override;
    int GetVidStd() const override { return m_Ports.m_VidStd; }
    int GetLinkStd() const override { return m_Ports.m_LinkStd; }
    int GetMaxPortValue() const override { return m_Ports.GetMaxPortOffset(); }
    void SetClockMaster(bool master) override;
    int GetNumFrameBuffers() const override { return m_F.m_NumFrameBuffers; }
    KVAPI_RESULT WriteBlackFrame(int bufIdx) override;
    KVAPI_RESULT StartThreads(int64_t startFrame, const std::vector<KvMxPayloadIdPair>& payloadIds,
                              bool noPayloadId) override;
    KVAPI_RESULT StopThreads() override;
    KVAPI_RESULT GetRefClockFreq(int64_t& frequency) override;
    KVAPI_RESULT ReadPortClock(int64_t& ticks) override;
    std::vector<const MxProfile*> GetDmaProfiles() const override { return {}; }
    void StartDma(int bufIdx, MxFrameImpl* frame) override;
    void SetNextFrame(int bufIdx) override;

private:
    std::string Name() const { return "dma" + std::to_string(m_Index); }

    MxTestStageFactory& m_F;
    MxProcessImpl* m_pEngine = nullptr;
    int m_Index = -1;
    MxPortList m_Ports;
    bool m_ClockMaster = false;
    MxTestPoster m_Poster;
};

// Has no MxTestPoster, unlike the other three doubles, and so no thread of its own to post from.
// The interface's defaults stay in force: one encode thread, a null build context and no encode
// actions.
class MxTestOutpEncoder : public IMxOutpEncoder
{
public:
    explicit MxTestOutpEncoder(MxTestStageFactory& f) : m_F(f) {}
    void SetEngine(MxProcessImpl* engine, int index) override;
    KVAPI_RESULT StartThreads(int count) override;
    KVAPI_RESULT StopThreads() override;
    void StartEncode(MxFrameImpl* frame) override;

private:
    MxTestStageFactory& m_F;
    MxProcessImpl* m_pEngine = nullptr;
    int m_Index = -1;
    bool m_Running = false;
};

// The engine owns a single set of callback threads, so SetEngine takes no index and the journal
// name "cb" carries no number.
class MxTestCallbackThreads : public IMxCallbackThreads
{
public:
    explicit MxTestCallbackThreads(MxTestStageFactory& f) : m_F(f) {}
    void SetEngine(MxProcessImpl* engine) override { m_pEngine = engine; }
    KVAPI_RESULT CreateThreads(int numPhases, const std::vector<MxCallback>& callbacks,
                               const MxThreadConfig& config) override;
    KVAPI_RESULT StopThreads() override;
    void StartPhase(KvMxData& data) override;

private:
    MxTestStageFactory& m_F;
    MxProcessImpl* m_pEngine = nullptr;
    bool m_Running = false;
    MxTestPoster m_Poster;
};

} // namespace Hlm1_0
