/*
 * Test stages for a Matrix engine that process no frames: they note the calls they get and return
 * results chosen in the factory that made them. The stages reach that factory through m_F and
 * share its journals, forced results and reference clock. Set-up and thread calls go to m_Journal;
 * per-frame calls go to m_Flow, and only while m_RecordFlow is on. With m_PostFromThreads on,
 * starting a stage can also start a poster thread that sends messages to the engine, and
 * StopThreads joins it.
 */
#include "matrix/MxStageTestSupport.h"

#include <algorithm>

#include <kvapi/KvVidStd.h>

#include "matrix/MxFrameImpl.h"
#include "matrix/MxProcessImpl.h"

namespace Hlm1_0 {

void MxStageJournal::Add(const std::string& call)
{
    // Stages may add from several threads while a test reads, so each journal method takes this
    // lock.
    std::lock_guard<std::mutex> l(m_Mutex);
    m_Calls.push_back(call);
}

std::vector<std::string> MxStageJournal::Calls() const
{
    std::lock_guard<std::mutex> l(m_Mutex);
    // Returns a copy made under the lock, so the caller can walk it while stages go on adding.
    return m_Calls;
}

void MxStageJournal::Clear()
{
    std::lock_guard<std::mutex> l(m_Mutex);
    m_Calls.clear();
}

int MxStageJournal::Count(const std::string& prefix) const
{
    std::lock_guard<std::mutex> l(m_Mutex);
    // rfind with position 0 matches only at the start of an entry. The prefix "enc1" also counts
    // entries of "enc10", so include the dot: "enc1.".
    return static_cast<int>(std::count_if(m_Calls.begin(), m_Calls.end(),
                                          [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
}

bool MxStageJournal::Has(const std::string& call) const
{
    std::lock_guard<std::mutex> l(m_Mutex);
    // Compares the whole entry, arguments included: "cb.CreateThreads(2)" is found,
    // "cb.CreateThreads" is not.
    return std::find(m_Calls.begin(), m_Calls.end(), call) != m_Calls.end();
}

void MxTestPoster::Start(MxProcessImpl* engine, int code, int index, int count)
{
    // Assigning to a std::thread that is still joinable ends the program, so an earlier run is
    // joined first.
    Stop();
    // Needs no lock: the earlier thread has been joined and the new one does not exist yet.
    m_Stop = false;
    // The engine is captured as a plain pointer, so it must live until Stop has returned.
    m_Thread = std::thread([this, engine, code, index, count] {
        for (int i = 0; i < count; ++i)
        {
            MxControlMsg msg;
            msg.m_Code = code;
            msg.m_Index = index;
            engine->PostControlMessage(msg);
            std::this_thread::yield();
        }
        // After its burst the thread waits here, so it stays alive until Stop is called.
        std::unique_lock<std::mutex> l(m_Mutex);
        m_Cv.wait(l, [this] { return m_Stop; });
    });
}

void MxTestPoster::Stop()
{
    // Makes Stop harmless when nothing was started or it was already stopped, so StopThreads can
    // call it without asking.
    if (!m_Thread.joinable())
        return;
    {
        // Set under the mutex so that the change cannot fall between the waiter's test of m_Stop
        // and its sleep, where the notification would be lost.
        std::lock_guard<std::mutex> l(m_Mutex);
        m_Stop = true;
    }
    m_Cv.notify_all();
    // The posting loop does not look at m_Stop, so this waits until all count messages have been
    // posted.
    m_Thread.join();
}

IMxPreProcess* MxTestStageFactory::CreatePreProcess()
{
    // Null when the flag is off, which lets a test run the engine without this stage.
    return m_MakeInputs ? new MxTestPreProcess(*this) : nullptr;
}

IMxOutpDma* MxTestStageFactory::CreateOutpDma()
{
    // The output DMA and the encoder share one flag, so they are made or left out together.
    return m_MakeOutputs ? new MxTestOutpDma(*this) : nullptr;
}

IMxOutpEncoder* MxTestStageFactory::CreateOutpEncoder()
{
    return m_MakeOutputs ? new MxTestOutpEncoder(*this) : nullptr;
}

IMxCallbackThreads* MxTestStageFactory::CreateCallbackThreads()
{
    return m_MakeCallbackThreads ? new MxTestCallbackThreads(*this) : nullptr;
}

// ---------------------------------------------------------------------------------------------------

void MxTestPreProcess::SetEngine(MxProcessImpl* engine, int index)
{
    m_pEngine = engine;
    m_Index = index;
}

KVAPI_RESULT MxTestPreProcess::AttachPorts(const MxPortList& ports, int)
{
    // A second attach is refused and keeps the first ports; DetachPorts must clear them before new
    // ones are taken.
    if (!m_Ports.IsEmpty())
        return KVAPI_E_ATTACHED;
    m_Ports = ports;
    // A starting value only: ApplyVidStd replaces it once the ports have a standard.
    m_Props.SetVidStd(KVAPI_VIDSTD_1080I50);
    m_F.m_Journal.Add(Name() + ".AttachPorts");
    return KVAPI_OK;
}

KVAPI_RESULT MxTestPreProcess::DetachPorts()
{
    m_Ports.Clear();
    return KVAPI_OK;
}

namespace {

// A given standard is validated; without one the port's IO standard is taken.
KVAPI_RESULT TakeVidStd(MxPortList& ports, int vidStd, bool input)
{
    // Stored first so that Validate, which is not passed the standard, works on a list that
    // already has it. With -1 the list stays unset if the lookup below fails, and a later
    // ApplyVidStd or ConfigurePorts tries again.
    ports.m_VidStd = vidStd;
    if (vidStd != -1)
        return ports.Validate(input);
    // The parameter is reused to receive the standard found; -1 has already been dealt with as the
    // request.
    const KVAPI_RESULT r = ports.GetVidStdFromIoConfig(vidStd);
    if (KvapiSucceeded(r))
        ports.m_VidStd = vidStd;
    return r;
}

} // namespace

KVAPI_RESULT MxTestPreProcess::SetVidStd(int vidStd)
{
    const KVAPI_RESULT r = TakeVidStd(m_Ports, vidStd, true);
    return KvapiFailed(r) ? r : ApplyVidStd();
}

KVAPI_RESULT MxTestPreProcess::ApplyVidStd()
{
    const KVAPI_RESULT r = m_Ports.m_VidStd == -1 ? TakeVidStd(m_Ports, -1, true) : KVAPI_OK;
    if (KvapiFailed(r))
        return r;
    // Applied last, so a test's forced standard overrides the one given or looked up, and it is
    // not validated; 0 means no override.
    if (m_F.m_ForcedInputVidStd != 0)
        m_Ports.m_VidStd = m_F.m_ForcedInputVidStd;
    // A standard without geometry leaves the frame properties empty, as a failed reset would.
    if (!m_Props.SetVidStd(KvVidStdPerLink(m_Ports.m_VidStd)))
        m_Props.Invalidate();
    return KVAPI_OK;
}

KVAPI_RESULT MxTestPreProcess::CheckRowConfig(MxRowConfig&)
{
    m_F.m_Journal.Add(Name() + ".CheckRowConfig");
    return KVAPI_OK;
}

KVAPI_RESULT MxTestPreProcess::CreateThreads(int rowsAttached, int numDecodeThreads)
{
    // Noted before the forced result is looked at, so a test can see the call even when it fails.
    m_F.m_Journal.Add(Name() + ".CreateThreads(" + std::to_string(rowsAttached) + "," +
                      std::to_string(numDecodeThreads) + ")");
    if (KvapiFailed(m_F.m_PreCreateThreads))
        return m_F.m_PreCreateThreads;
    // Reached only on success. The messages come from another thread and may reach the engine
    // before this call has returned.
    if (m_F.m_PostFromThreads.load())
        m_Poster.Start(m_pEngine, MX_MSG_INP_DMA_DONE, m_Index, 20);
    return KVAPI_OK;
}

KVAPI_RESULT MxTestPreProcess::StopThreads()
{
    // Joined before the entry is added, so no message from this stage follows its StopThreads
    // entry.
    m_Poster.Stop();
    m_F.m_Journal.Add(Name() + ".StopThreads");
    return KVAPI_OK;
}

KVAPI_RESULT MxTestPreProcess::GetRefClkFreq(int64_t& frequency)
{
    frequency = 54000000;
    return KVAPI_OK;
}

KVAPI_RESULT MxTestPreProcess::GetCurrentTime(int64_t& ticks)
{
    // The output stage's ReadPortClock reads the same value and reports the same frequency, so
    // inputs and outputs agree on the time a test sets.
    ticks = m_F.m_RefClock.load();
    return KVAPI_OK;
}

// ---------------------------------------------------------------------------------------------------

void MxTestOutpDma::SetEngine(MxProcessImpl* engine, int index)
{
    m_pEngine = engine;
    m_Index = index;
}

KVAPI_RESULT MxTestOutpDma::AttachPorts(const MxPortList& ports, int, int portPosition)
{
    if (!m_Ports.IsEmpty())
        return KVAPI_E_ATTACHED;
    m_Ports = ports;
    m_F.m_Journal.Add(Name() + ".AttachPorts(" + std::to_string(portPosition) + ")");
    return KVAPI_OK;
}

KVAPI_RESULT MxTestOutpDma::Detach()
{
    m_Ports.Clear();
    // The role ends with the ports; after a new attach the stage is master only if SetClockMaster
    // says so again.
    m_ClockMaster = false;
    return KVAPI_OK;
}

KVAPI_RESULT MxTestOutpDma::SetVidStd(int vidStd)
{
    const KVAPI_RESULT r = TakeVidStd(m_Ports, vidStd, false);
    return KvapiFailed(r) ? r : ConfigurePorts();
}

KVAPI_RESULT MxTestOutpDma::ConfigurePorts()
{
    // Looks the standard up only if none is set, so after a successful SetVidStd with a given
    // standard this changes nothing.
    return m_Ports.m_VidStd == -1 ? TakeVidStd(m_Ports, -1, false) : KVAPI_OK;
}

KVAPI_RESULT MxTestOutpDma::CheckRowConfig(MxRowConfig&)
{
    m_F.m_Journal.Add(Name() + ".CheckRowConfig");
    return KVAPI_OK;
}

void MxTestOutpDma::SetClockMaster(bool master)
{
    m_ClockMaster = master;
    // Only gaining the role is noted; losing it leaves no entry.
    if (master)
        m_F.m_Journal.Add(Name() + ".SetClockMaster");
}

KVAPI_RESULT MxTestOutpDma::WriteBlackFrame(int bufIdx)
{
    m_F.m_Journal.Add(Name() + ".WriteBlackFrame(" + std::to_string(bufIdx) + ")");
    return m_F.m_DmaWriteBlack;
}

KVAPI_RESULT MxTestOutpDma::StartThreads(int64_t startFrame, const std::vector<KvMxPayloadIdPair>&, bool)
{
    m_F.m_Journal.Add(Name() + ".StartThreads(" + std::to_string(startFrame) + ")");
    if (KvapiFailed(m_F.m_DmaStartThreads))
        return m_F.m_DmaStartThreads;
    // Clock messages come from the master alone, so SetClockMaster has to be called before
    // StartThreads to have an effect here.
    if (m_ClockMaster && m_F.m_PostFromThreads.load())
        m_Poster.Start(m_pEngine, MX_MSG_HLM_CLOCK, m_Index, 20);
    return KVAPI_OK;
}

KVAPI_RESULT MxTestOutpDma::StopThreads()
{
    m_Poster.Stop();
    m_F.m_Journal.Add(Name() + ".StopThreads");
    return KVAPI_OK;
}

KVAPI_RESULT MxTestOutpDma::GetRefClockFreq(int64_t& frequency)
{
    frequency = 54000000;
    return KVAPI_OK;
}

KVAPI_RESULT MxTestOutpDma::ReadPortClock(int64_t& ticks)
{
    ticks = m_F.m_RefClock.load();
    return KVAPI_OK;
}

// ---------------------------------------------------------------------------------------------------

void MxTestOutpEncoder::SetEngine(MxProcessImpl* engine, int index)
{
    m_pEngine = engine;
    m_Index = index;
}

KVAPI_RESULT MxTestOutpEncoder::StartThreads(int count)
{
    m_F.m_Journal.Add("enc" + std::to_string(m_Index) + ".StartThreads(" + std::to_string(count) + ")");
    m_Running = true;
    return m_F.m_EncStartThreads;
}

KVAPI_RESULT MxTestOutpEncoder::StopThreads()
{
    m_F.m_Journal.Add("enc" + std::to_string(m_Index) + ".StopThreads");
    m_Running = false;
    return KVAPI_OK;
}

// ---------------------------------------------------------------------------------------------------

KVAPI_RESULT MxTestCallbackThreads::CreateThreads(int numPhases, const std::vector<MxCallback>&,
                                                  const MxThreadConfig&)
{
    m_F.m_Journal.Add("cb.CreateThreads(" + std::to_string(numPhases) + ")");
    // A forced failure leaves m_Running unset and starts no poster, though the call is already in
    // the journal.
    if (KvapiFailed(m_F.m_CbCreateThreads))
        return m_F.m_CbCreateThreads;
    m_Running = true;
    if (m_F.m_PostFromThreads.load())
        m_Poster.Start(m_pEngine, MX_MSG_CALLBACKS_DONE, 0, 20);
    return KVAPI_OK;
}

KVAPI_RESULT MxTestCallbackThreads::StopThreads()
{
    m_Poster.Stop();
    m_F.m_Journal.Add("cb.StopThreads");
    m_Running = false;
    return KVAPI_OK;
}

namespace {
std::string FrameText(const MxFrameSet& frames)
{
    // The front frame stands for the whole set; an empty set gives "none".
    return frames.empty() ? std::string("none") : std::to_string(frames.front()->m_FrameNumber);
}
} // namespace

void MxTestPreProcess::SetNextFrame(int bufIdx)
{
    // Read on each call, so a test can turn recording on and off while the engine runs.
    if (m_F.m_RecordFlow.load())
        m_F.m_Flow.Add(Name() + ".SetNextFrame(" + std::to_string(bufIdx) + ")");
}

void MxTestPreProcess::StartDma(int bufIdx, const MxFrameSet& frames)
{
    // Frame 17 with status 1 in buffer 2 ends in ".StartDma(2,f=17,s=1)"; an empty set gives
    // "f=none,s=-1".
    if (m_F.m_RecordFlow.load())
        m_F.m_Flow.Add(Name() + ".StartDma(" + std::to_string(bufIdx) + ",f=" + FrameText(frames) + ",s=" +
                       std::to_string(frames.empty() ? -1 : frames.front()->m_Status) + ")");
}

void MxTestPreProcess::StartDecode(const MxFrameSet& frames)
{
    if (m_F.m_RecordFlow.load())
        m_F.m_Flow.Add(Name() + ".StartDecode(f=" + FrameText(frames) + ",s=" +
                       std::to_string(frames.empty() ? -1 : frames.front()->m_Status) + ")");
}

void MxTestOutpDma::StartDma(int bufIdx, MxFrameImpl* frame)
{
    // The frame is read without a null test while recording, so callers must pass a real one.
    if (m_F.m_RecordFlow.load())
        m_F.m_Flow.Add(Name() + ".StartDma(" + std::to_string(bufIdx) + ",f=" + std::to_string(frame->m_FrameNumber) + ")");
}

void MxTestOutpDma::SetNextFrame(int bufIdx)
{
    if (m_F.m_RecordFlow.load())
        m_F.m_Flow.Add(Name() + ".SetNextFrame(" + std::to_string(bufIdx) + ")");
}

void MxTestOutpEncoder::StartEncode(MxFrameImpl* frame)
{
    if (m_F.m_RecordFlow.load())
        m_F.m_Flow.Add("enc" + std::to_string(m_Index) + ".StartEncode(f=" + std::to_string(frame->m_FrameNumber) + ")");
}

void MxTestCallbackThreads::StartPhase(KvMxData& data)
{
    if (!m_F.m_RecordFlow.load())
        return;
    // One entry describes the whole phase. Frame 9, phase 0, with one row at frame 5, status 1,
    // and history 4 and 3 gives "cb.StartPhase(f=9,p=0,skip=0,row=5/1<4<3)".
    std::string s = "cb.StartPhase(f=" + std::to_string(data.m_Frame) + ",p=" + std::to_string(data.m_Phase) +
                    ",skip=" + std::to_string(data.m_NumSkipped);
    for (const KvMxRowData& r : data.m_Rows)
    {
        // The frame number is read through IMxFrame, and the static_cast checks nothing: frames in
        // the row data must really be of that type. A row without a current frame prints "none".
        s += ",row=" + (r.m_CurFrame != nullptr ? std::to_string(static_cast<IMxFrame*>(r.m_CurFrame)->m_FrameNumber) +
                                                      "/" + std::to_string(r.m_CurFrame->m_Status)
                                                : std::string("none"));
        // History is printed in its stored order and its entries must not be null.
        for (KvMxFrame* h : r.m_Hist)
            s += "<" + std::to_string(static_cast<IMxFrame*>(h)->m_FrameNumber);
    }
    // Added in one piece, so entries from other threads cannot split it.
    m_F.m_Flow.Add(s + ")");
}

} // namespace Hlm1_0
