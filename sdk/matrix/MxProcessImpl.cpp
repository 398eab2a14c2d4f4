/*
 * Runs the life cycle of the frame-memory engine: rows collect ports and a configuration, Start
 * turns them into running threads, and Stop or Reset ends them. Attaching a row claims input,
 * encoder and output stages by index and has to come before configuring it, because a configured
 * row refuses further ports. StartSteps applies the standards, checks the rows, picks the clock,
 * sets up the buffer states and starts the stage threads ahead of the control thread. Other
 * threads reach the control thread through one locked message queue and a wake event.
 */
#include "matrix/MxProcessImpl.h"

#include <algorithm>
#include <atomic>

#include <kvapi/KvCaps.h>
#include <kvapi/KvMxPort.h>
#include <kvapi/KvVidStd.h>

#include "device/IDevice.h"
#include "frame/MxRowConfig.h"
#include "matrix/MxControlThread.h"
#include "matrix/MxPortList.h"
#include "matrix/MxProfile.h"
#include "matrix/MxUtility.h"
#include "os/CritSecAutoLock.h"
#include "os/Xp.h"
#include "video/MxFramePropsSdi.h"

namespace Hlm1_0 {

namespace {

const char* const kSource = "Source\\MxProcessImpl";

// Atomic, so the factory can be registered and looked up from different threads without a lock.
// The pointer is borrowed; nothing here deletes it.
std::atomic<IMxStageFactory*> g_stageFactory{nullptr};

} // namespace

void RegisterMxStageFactory(IMxStageFactory* factory)
{
    g_stageFactory.store(factory);
}

IMxStageFactory* GetMxStageFactory()
{
    return g_stageFactory.load();
}

// Asks the factory for the full set of stages up front, so attaching a row later only claims the
// next index. Without a factory, or where it returns null, the slot stays empty and the attach
// calls answer KVAPI_E_NOT_SUPPORTED.
MxProcessImpl::MxProcessImpl(IMxStageFactory* factory)
    : m_User(factory != nullptr ? factory->CreateCallbackThreads() : nullptr)
{
    for (int i = 0; i < kMaxStages; ++i)
    {
        if (factory != nullptr)
        {
            m_Pre[i].reset(factory->CreatePreProcess());
            m_Enc[i].reset(factory->CreateOutpEncoder());
            m_Dma[i].reset(factory->CreateOutpDma());
        }
        if (m_Pre[i])
            m_Pre[i]->SetEngine(this, i);
        if (m_Enc[i])
            m_Enc[i]->SetEngine(this, i);
        if (m_Dma[i])
            m_Dma[i]->SetEngine(this, i);
    }
    m_User.SetEngine(this);
    m_pLock = GetXp()->CreateCritSec();
    if (m_pLock != nullptr)
        m_pLock->Init();
    m_pWakeEvent = GetXp()->CreateEvent();
    // An event that could not be created is dropped, so a non-null pointer means a usable event;
    // PostControlMessage tests for that.
    if (m_pWakeEvent != nullptr && KvapiFailed(m_pWakeEvent->Create(false)))
    {
        delete m_pWakeEvent;
        m_pWakeEvent = nullptr;
    }
}

// Reset has to run first: it ends the control thread by posting a message, which needs both the
// lock and the wake event that are destroyed below.
MxProcessImpl::~MxProcessImpl()
{
    Reset();
    if (m_pWakeEvent != nullptr)
    {
        m_pWakeEvent->Close();
        delete m_pWakeEvent;
    }
    if (m_pLock != nullptr)
    {
        m_pLock->Close();
        delete m_pLock;
    }
}

KVAPI_RESULT MxProcessImpl::AddFrameCallback(KvMxFrameCallback callback, void* context)
{
    return m_User.AddCallback(callback, context);
}

// Ports are numbered from 1 for callers, while the device's capability query counts from 0.
bool MxProcessImpl::PortHasMatrix2(IDevice* device, int port)
{
    if (device == nullptr)
        return false;
    KvCaps caps;
    return device->GetPortCaps(caps, port - 1).Has(KVAPI_CAP_MATRIX2);
}

// The checks every attached port list passes, input or output, in the order the callers rely on.
KVAPI_RESULT MxProcessImpl::PreparePorts(const KvMxPort& ports, bool input, std::unique_ptr<MxPortList>& expanded)
{
    const MxPortList* list = ports.GetPortList();
    if (list == nullptr || list->IsEmpty())
        return KVAPI_E_NOT_ATTACHED;
    expanded = std::make_unique<MxPortList>();
    KVAPI_RESULT r = list->ExpandLogical4kPort(*expanded);
    if (KvapiFailed(r))
        return r;
    // Counted after the expansion, so a single logical 4K port that expands to several entries
    // needs a standard too. A lone port may leave it at -1 here.
    if (expanded->GetNumEntries() > 1 && expanded->m_VidStd == -1)
        return KVAPI_E_NO_VIDSTD;
    const int direction = input ? KVAPI_CAP_INPUT : KVAPI_CAP_OUTPUT;
    // Companion ports added by the expansion are internal ones; the list's validation accepts them.
    const int internalDirection = input ? KVAPI_CAP_INTINPUT : KVAPI_CAP_INTOUTPUT;
    for (const MxPortEntry& e : expanded->GetEntries())
    {
        if (e.m_pDevice == nullptr)
            return KVAPI_E_NOT_ATTACHED;
        if (e.m_Port < 1 || e.m_Port > e.m_pDevice->PortCount())
            return KVAPI_E_INVALID_PORT;
        KvCaps caps;
        e.m_pDevice->GetPortCaps(caps, e.m_Port - 1);
        if (!caps.Has(KVAPI_CAP_MATRIX2))
            return KVAPI_E_NOT_SUPPORTED;
        // An internal direction is accepted just for companions that the expansion added; a port
        // the caller named needs the ordinary capability.
        if (!caps.Has(direction) && !(e.m_IsCompanion && caps.Has(internalDirection)))
            return input ? KVAPI_E_NO_KV_INPUT : KVAPI_E_NO_KV_OUTPUT;
    }
    return expanded->Validate(input);
}

// Rows with the same port list share one input stage, so the claimed inputs are searched before a
// new one is taken. m_NumInputs grows only after the ports were attached, which leaves the slot
// free for another try when that fails.
KVAPI_RESULT MxProcessImpl::AttachRowToInput(int row, const KvMxPort& ports)
{
    if (!ValidRow(row))
        return KVAPI_E_INVALID_ROW;
    Row& r = m_Rows[row];
    if (r.m_Input != -1)
        return KVAPI_E_ATTACHED;
    if (r.m_pConfig != nullptr)
        return KVAPI_E_CONFIG;
    std::unique_ptr<MxPortList> list;
    KVAPI_RESULT res = PreparePorts(ports, true, list);
    if (KvapiFailed(res))
        return res;
    for (int i = 0; i < m_NumInputs; ++i)
    {
        if (m_Pre[i]->IsSamePortList(*list))
        {
            r.m_Input = i;
            return KVAPI_OK;
        }
    }
    if (m_NumInputs >= kMaxStages || !m_Pre[m_NumInputs])
        return KVAPI_E_NOT_SUPPORTED; // no input stage to serve it
    res = m_Pre[m_NumInputs]->AttachPorts(*list, -1);
    if (KvapiFailed(res))
        return res;
    r.m_Input = m_NumInputs++;
    return KVAPI_OK;
}

// A row may have several outputs but has one encoder, claimed with its first output. Both counters
// move only after the ports were attached, so a refusal claims nothing. It also follows that a row
// with an encoder has at least one output, which StartSteps relies on when it calls front().
KVAPI_RESULT MxProcessImpl::AttachRowToOutput(int row, const KvMxPort& ports, int delay)
{
    if (!ValidRow(row))
        return KVAPI_E_INVALID_ROW;
    if (delay < 0 || delay > kMaxDelay)
        return KVAPI_E_INVALID_DELAY;
    Row& r = m_Rows[row];
    if (r.m_pConfig != nullptr)
        return KVAPI_E_CONFIG;
    std::unique_ptr<MxPortList> list;
    KVAPI_RESULT res = PreparePorts(ports, false, list);
    if (KvapiFailed(res))
        return res;
    if (m_NumOutputs >= kMaxStages)
        return KVAPI_E_NOT_SUPPORTED;
    const bool needsEncoder = r.m_Encoder == -1;
    if (!m_Dma[m_NumOutputs] || (needsEncoder && (m_NumEncoders >= kMaxStages || !m_Enc[m_NumEncoders])))
        return KVAPI_E_NOT_SUPPORTED; // no output stage to serve it
    const int output = m_NumOutputs;
    // The last argument is how many outputs the row already has: 0 for its first output, 1 for its
    // second.
    res = m_Dma[output]->AttachPorts(*list, -1, static_cast<int>(r.m_Outputs.size()));
    if (KvapiFailed(res))
        return res;
    if (needsEncoder)
        r.m_Encoder = m_NumEncoders++;
    r.m_Outputs.push_back(output);
    m_EncState[r.m_Encoder].m_Outputs.push_back(output);
    m_OutState[output].m_Delay = delay;
    ++m_NumOutputs;
    return KVAPI_OK;
}

KVAPI_RESULT MxProcessImpl::SetNumPhases(int numPhases)
{
    m_NumPhases = numPhases;
    return KVAPI_OK;
}

// Stores a reference-counted copy of the configuration. The copy is made before the old one is
// released, so running out of memory leaves the row with its previous configuration.
KVAPI_RESULT MxProcessImpl::SetRowConfig(int row, const KvMxRowConfig& config)
{
    if (!ValidRow(row))
        return KVAPI_E_INVALID_ROW;
    Row& r = m_Rows[row];
    if (r.m_Input == -1 && r.m_Encoder == -1)
        return KVAPI_E_NOT_ATTACHED;
    MxRowConfig* copy = MxRowConfig::Create(config);
    if (copy == nullptr)
        return KVAPI_E_OUT_OF_MEM;
    if (r.m_pConfig != nullptr)
        r.m_pConfig->Release();
    r.m_pConfig = copy;
    return KVAPI_OK;
}

// Sets the standard on the stages, not on the row. An input shared by several rows therefore
// changes for each of them.
KVAPI_RESULT MxProcessImpl::SetRowVidStd(int row, int vidStd)
{
    if (!ValidRow(row))
        return KVAPI_E_INVALID_ROW;
    const Row& r = m_Rows[row];
    if (r.m_Input == -1 && r.m_Encoder == -1)
        return KVAPI_E_NOT_ATTACHED;
    if (r.m_Input != -1)
    {
        const KVAPI_RESULT res = m_Pre[r.m_Input]->SetVidStd(vidStd);
        if (KvapiFailed(res))
            return res;
    }
    for (int o : r.m_Outputs)
    {
        const KVAPI_RESULT res = m_Dma[o]->SetVidStd(vidStd);
        if (KvapiFailed(res))
            return res;
    }
    return KVAPI_OK;
}

// Adds up the frames in flight: one per phase, three with an input, two with an encoder, and one
// more. With one phase, an input and an encoder this is 1 + 3 + 2 + 1 = 7; with an input alone it
// is 5.
KVAPI_RESULT MxProcessImpl::GetMinEndToEndDelay(int& delay, double& numPhases)
{
    numPhases = m_NumPhases;
    delay = m_NumPhases + (m_NumInputs > 0 ? 3 : 0) + (m_NumEncoders > 0 ? 2 : 0) + 1;
    return KVAPI_OK;
}

KVAPI_RESULT MxProcessImpl::SetEndToEndDelay(int delay)
{
    // This is only a floor. The real minimum depends on the stages attached, so StartSteps
    // compares the delay with it later.
    if (delay < 2)
        return KVAPI_E_INVALID_DELAY;
    m_Delay = delay;
    return KVAPI_OK;
}

KVAPI_RESULT MxProcessImpl::SetThreadConfig(const MxThreadConfigs& config)
{
    m_ThreadConfig = config;
    return KVAPI_OK;
}

bool MxProcessImpl::IsLevelB(int vidStd)
{
    switch (vidStd)
    {
    case KVAPI_VIDSTD_2160P50B:
    case KVAPI_VIDSTD_2160P59_94B:
    case KVAPI_VIDSTD_2160P60B:
    case KVAPI_VIDSTD_1080P50B:
    case KVAPI_VIDSTD_1080P59_94B:
    case KVAPI_VIDSTD_1080P60B:
        return true;
    default:
        return false;
    }
}

// Derives the worker count from the standard and the number of CPUs assigned, capped at 8; 0 means
// no CPUs were named. A 4K standard gets 3 threads for 0 CPUs and 8 for 12, while 1080p50 to
// 1080p60 gets 2 for 0 and 1 for 1. Other standards get one thread. The second test relies on the
// 1080p constants being contiguous in value.
int MxProcessImpl::WorkerThreadCount(int vidStd, int numCpus)
{
    const int n = std::clamp(numCpus, 0, 8);
    if (KvVidStdIs4k(vidStd))
        return n != 0 ? n : 3;
    if (vidStd >= KVAPI_VIDSTD_1080P50 && vidStd <= KVAPI_VIDSTD_1080P60B)
        return n != 0 ? std::min(n, 2) : 2;
    return 1;
}

// The thread pointer is tested as well as the flag, because a control thread that has not been
// ended yet must not be replaced by a second one.
KVAPI_RESULT MxProcessImpl::Start()
{
    if (m_Started.load() || m_pControlThread != nullptr)
        return KVAPI_E_STARTED;
    const KVAPI_RESULT r = StartSteps();
    if (KvapiFailed(r))
        MxUtility::Instance().Log(MxGetLogLevel(), MX_LOG_ERROR, kSource, __LINE__, "Start failed: %s",
                                  KvapiResult2Str(r));
    return r;
}

// Runs the numbered steps in order and returns at the first failure. Up to step 9 a failure just
// returns, as no threads were started; from step 10 on it has to stop what already runs.
KVAPI_RESULT MxProcessImpl::StartSteps()
{
    // 1. Rows in use, from row 0 to the highest row with a configuration, an input or an encoder.
    int highest = -1;
    for (int row = 0; row < kMaxRows; ++row)
    {
        Row& r = m_Rows[row];
        r.m_Pool.Clear();
        if (r.m_pConfig != nullptr || r.m_Input != -1 || r.m_Encoder != -1)
            highest = row;
    }
    if (highest < 0)
        return KVAPI_E_NOT_ATTACHED;
    m_RowsInUse = highest + 1;

    // 2. Every stage prepares its ports; all must run at one frame rate. A standard without a rate
    // would make the frame period meaningless.
    int rate100 = -1;
    // Rates are in hundredths of a frame per second. The first stage sets the reference and later
    // ones must equal it: 2500 followed by 2997 gives KVAPI_E_FRAMERATE_MISMATCH.
    auto sameRate = [&rate100](int vidStd) {
        const int r100 = MxUtility::GetFrameRate100(vidStd);
        if (r100 <= 0)
            return KVAPI_E_INVALID_VIDSTD;
        if (rate100 == -1)
            rate100 = r100;
        return r100 == rate100 ? KVAPI_OK : KVAPI_E_FRAMERATE_MISMATCH;
    };
    for (int i = 0; i < m_NumInputs; ++i)
    {
        m_InState[i].Reset();
        KVAPI_RESULT r = m_Pre[i]->ApplyVidStd();
        if (KvapiFailed(r))
            return r;
        m_InState[i].m_LevelB = IsLevelB(m_Pre[i]->GetVidStd());
        r = sameRate(m_Pre[i]->GetVidStd());
        if (KvapiFailed(r))
            return r;
    }
    for (int o = 0; o < m_NumOutputs; ++o)
    {
        KVAPI_RESULT r = m_Dma[o]->ConfigurePorts();
        if (KvapiFailed(r))
            return r;
        r = sameRate(m_Dma[o]->GetVidStd());
        if (KvapiFailed(r))
            return r;
    }

    // 3. Rows are used from 0 without gaps, each configured and attached.
    for (int row = 0; row < m_RowsInUse; ++row)
    {
        Row& r = m_Rows[row];
        if (r.m_pConfig == nullptr)
            return KVAPI_E_CONFIG;
        // A row that passes its input on to outputs does no conversion of standards here, so equal
        // frame rates are not enough: the standards themselves must match.
        if (r.m_Input != -1)
        {
            for (int o : r.m_Outputs)
                if (m_Dma[o]->GetVidStd() != m_Pre[r.m_Input]->GetVidStd())
                    return KVAPI_E_INVALID_VIDSTD;
        }
        else if (r.m_Encoder == -1)
        {
            return KVAPI_E_NOT_ATTACHED;
        }
        r.m_pConfig->m_IsOutput = r.m_Encoder != -1;
        // A row without an input gets a frame pool of its own, described by its first output. Rows
        // with an input are added to that input's pool in step 8 instead.
        if (r.m_Input == -1)
        {
            r.m_Pool.Clear();
            r.m_Pool.AddConfig(r.m_pConfig, row);
            r.m_Pool.m_VidStd = m_Dma[r.m_Outputs.front()]->GetVidStd();
            r.m_Pool.m_LinkStd = m_Dma[r.m_Outputs.front()]->GetLinkStd();
        }
    }

    // 4. The stages check the row configurations.
    for (int row = 0; row < m_RowsInUse; ++row)
    {
        Row& r = m_Rows[row];
        for (int o : r.m_Outputs)
        {
            const KVAPI_RESULT res = m_Dma[o]->CheckRowConfig(*r.m_pConfig);
            if (KvapiFailed(res))
                return res;
        }
        if (r.m_Input != -1)
        {
            const KVAPI_RESULT res = m_Pre[r.m_Input]->CheckRowConfig(*r.m_pConfig);
            if (KvapiFailed(res))
                return res;
        }
    }

    // 5. End-to-end delay and the callback window.
    int minDelay = 0;
    int defDelay = 0;
    double phases = 0;
    GetMinEndToEndDelay(minDelay, phases);
    GetDefaultEndToEndDelay(defDelay, phases);
    // The default is written back to m_Delay, so it stays in force for later starts until
    // SetEndToEndDelay or Reset changes it.
    if (m_Delay == -1)
        m_Delay = defDelay;
    if (m_Delay < minDelay)
        return KVAPI_E_INVALID_DELAY;
    // With one phase the window is 3 frames when an encoder is in use and 1 when not.
    m_CallbackWindow = m_NumPhases + (m_NumEncoders > 0 ? 2 : 0);

    // 6. and 7. Clock source and pace.
    KVAPI_RESULT res = ChooseClockSource();
    if (KvapiFailed(res))
        return res;

    // 8. Buffer states of the inputs and the kind of their captured frames.
    for (int i = 0; i < m_NumInputs; ++i)
    {
        MxInputCtrlState& in = m_InState[i];
        // A negative count is raised to 0 before it sizes the vector; converted to size_t it would
        // ask for an enormous allocation.
        in.m_NumBufs = std::max(0, m_Pre[i]->GetNumFrameBuffers());
        in.m_BufStates = std::make_shared<std::vector<int>>(static_cast<size_t>(in.m_NumBufs), 0);
        in.m_CapturedKind = 0;
        in.m_Pool.Clear();
        for (int row = 0; row < m_RowsInUse; ++row)
        {
            const Row& r = m_Rows[row];
            if (r.m_Input != i)
                continue;
            for (int o : r.m_Outputs)
            {
                MxOutputCtrlState& out = m_OutState[o];
                // The output takes the same vector, not a copy, so a state change made through the
                // input is seen through the output and the other way round.
                if (out.m_SharesInputBufs)
                {
                    out.m_NumBufs = in.m_NumBufs;
                    out.m_BufStates = in.m_BufStates;
                }
                // One such output is enough to switch the whole input to kind 1. With 16 buffers
                // the limit is 9: an end-to-end delay of 7 plus an output delay of 2 keeps kind 0,
                // an output delay of 3 gives 10 and sets kind 1.
                if (!out.m_SharesInputBufs || out.m_Delay + m_Delay > in.m_NumBufs - 7)
                    in.m_CapturedKind = 1;
            }
            in.m_Pool.AddConfig(r.m_pConfig, row);
        }
        in.m_Pool.m_VidStd = m_Pre[i]->GetVidStd();
        in.m_Pool.m_LinkStd = m_Pre[i]->GetLinkStd();
    }
    // 9. Outputs with buffers of their own.
    for (int o = 0; o < m_NumOutputs; ++o)
    {
        MxOutputCtrlState& out = m_OutState[o];
        if (out.m_SharesInputBufs)
            continue;
        out.m_NumBufs = std::max(0, m_Dma[o]->GetNumFrameBuffers());
        out.m_BufStates = std::make_shared<std::vector<int>>(static_cast<size_t>(out.m_NumBufs), 0);
    }

    // From here on threads run: a failure stops every stage again.
    res = [this]() -> KVAPI_RESULT {
        // 10. Worker threads.
        const int numCpus = static_cast<int>(m_ThreadConfig.m_Groups[1].m_Cpus.size());
        for (int i = 0; i < m_NumInputs; ++i)
        {
            // The stage is told how many rows share it and can refuse the number, which fails the
            // start.
            int rowsAttached = 0;
            for (int row = 0; row < kMaxRows; ++row)
                if (m_Rows[row].m_Input == i)
                    ++rowsAttached;
            const KVAPI_RESULT r =
                m_Pre[i]->CreateThreads(rowsAttached, WorkerThreadCount(m_Pre[i]->GetVidStd(), numCpus));
            if (KvapiFailed(r))
                return r;
        }
        for (int e = 0; e < m_NumEncoders; ++e)
        {
            // An encoder has no standard of its own, so it is taken from the first output of the
            // row that uses it.
            int vidStd = -1;
            for (int row = 0; row < m_RowsInUse && vidStd == -1; ++row)
                if (m_Rows[row].m_Encoder == e && !m_Rows[row].m_Outputs.empty())
                    vidStd = m_Dma[m_Rows[row].m_Outputs.front()]->GetVidStd();
            const KVAPI_RESULT r = m_Enc[e]->StartThreads(WorkerThreadCount(vidStd, numCpus));
            if (KvapiFailed(r))
                return r;
        }
        // 11. Black frames, then the outputs' threads.
        for (int row = 0; row < m_RowsInUse; ++row)
        {
            const Row& r = m_Rows[row];
            for (int o : r.m_Outputs)
            {
                // The black frame goes into the last buffer, for example index 7 of 8, and the
                // output threads are given that index. It must be written before they start.
                const int black = m_Dma[o]->GetNumFrameBuffers() - 1;
                KVAPI_RESULT res2 = m_Dma[o]->WriteBlackFrame(black);
                if (KvapiFailed(res2))
                    return res2;
                const KvMxRowConfig& cfg = r.m_pConfig->m_Config;
                static const std::vector<KvMxPayloadIdPair> kNone;
                // Payload ids are handed over only if the row's ANC packets can be edited;
                // otherwise the output gets an empty list and false, whatever the configuration
                // holds.
                const bool replaceIds = cfg.AncPacketsEditable();
                res2 = m_Dma[o]->StartThreads(black, replaceIds ? cfg.m_Anc.m_PayloadIds : kNone,
                                              replaceIds && cfg.m_Anc.m_NoPayloadId);
                if (KvapiFailed(res2))
                    return res2;
            }
        }
        // As many collections as the frames in flight take, made before the control loop runs (the
        // frames' actions come from the stages started above): made on demand once frames flow, each
        // costs a frame time in fresh memory and the first frames come late.
        if (!m_ManualControl)
            MxControlThread::FillPools(*this, std::min(MxFrameCollPool::kPlaces, m_Delay + 2));
        // 12. Callback threads.
        KVAPI_RESULT r = m_User.CreateThreads(m_NumPhases, m_ThreadConfig.m_Groups[2]);
        if (KvapiFailed(r))
            return r;
        // 13. The control thread.
        m_Callback.PrepareStart();
        {
            // Stage threads already run and may post, hence the lock. Emptying the queue keeps
            // messages left from before this point away from the new control thread, which must
            // not be started earlier.
            XpCritSecAutoLock lock(m_pLock);
            m_Messages.clear();
            m_Messages.Reserve(kMessageSlots);
        }
        // With manual control no thread is made, yet the start counts as successful and the caller
        // drives the control work.
        if (m_ManualControl)
            return KVAPI_OK;
        m_pControlThread = GetXp()->CreateThread();
        if (m_pControlThread == nullptr)
            return KVAPI_E_OUT_OF_MEM;
        r = m_pControlThread->Start(&MxProcessImpl::ControlThreadEntry, this);
        if (KvapiFailed(r))
            return r;
        // Name, priority and affinity are applied to the running thread and their results are not
        // checked, so a refused priority does not fail the start. An empty CPU list leaves the
        // affinity alone.
        const MxThreadConfig& group = m_ThreadConfig.m_Groups[0];
        m_pControlThread->SetName("MX Control thread");
        m_pControlThread->SetPriority(group.m_Policy, group.m_Priority);
        if (!group.m_Cpus.empty())
            m_pControlThread->SetAffinity(group.m_Cpus);
        return KVAPI_OK;
    }();
    // Stopping covers the stages claimed, including those whose threads were not reached. The
    // control thread is then waited for without limit, since the caller may free the engine after
    // a failed start.
    if (KvapiFailed(res))
    {
        StopStages();
        EndControlThread(true);
        return res;
    }
    m_Started.store(true);
    return KVAPI_OK;
}

// Picks the stage that paces the engine. Outputs take precedence over inputs; an input is the
// source only when there are no outputs.
KVAPI_RESULT MxProcessImpl::ChooseClockSource()
{
    m_Clock.Reset();
    int vidStd = -1;
    if (m_NumOutputs == 0)
    {
        int best = -1;
        int bestOffset = 0;
        for (int i = 0; i < m_NumInputs; ++i)
        {
            const int offset = m_Pre[i]->GetPortOffset();
            // The highest port offset wins, and on a tie the input attached first stays.
            if (best == -1 || offset > bestOffset)
            {
                best = i;
                bestOffset = offset;
            }
        }
        if (best == -1)
            return KVAPI_E_NOT_ATTACHED;
        m_Clock.m_SourceInput = best;
        vidStd = m_Pre[best]->GetVidStd();
    }
    else
    {
        int best = -1;
        bool bestLevelB = false;
        int bestOffset = 0;
        for (int o = 0; o < m_NumOutputs; ++o)
        {
            const bool levelB = IsLevelB(m_Dma[o]->GetVidStd());
            const int offset = m_Dma[o]->GetMaxPortValue();
            // Level B comes before the port value. Given outputs with values 5 (not level B), 2
            // and 3 (both level B), the third is chosen; a full tie keeps the earlier output.
            if (best == -1 || (levelB && !bestLevelB) || (levelB == bestLevelB && offset > bestOffset))
            {
                best = o;
                bestLevelB = levelB;
                bestOffset = offset;
            }
        }
        // Told to each output, not just the winner, so that a master left from an earlier start
        // loses the role.
        for (int o = 0; o < m_NumOutputs; ++o)
            m_Dma[o]->SetClockMaster(o == best);
        m_Clock.m_SourceOutput = best;
        m_Clock.m_LevelB = bestLevelB;
        vidStd = m_Dma[best]->GetVidStd();
    }

    const int rate100 = MxUtility::GetFrameRate100(vidStd);
    if (rate100 <= 0)
        return KVAPI_E_INVALID_VIDSTD;
    // The rate is in hundredths, hence the factor 100: for 2500 the period is a 25th of
    // kTicksPerSecond. Multiplying before dividing keeps the integer precision.
    m_Clock.m_FramePeriod = kTicksPerSecond * 100 / rate100;
    if (m_NumInputs > 0)
    {
        const int lines = m_Pre[0]->GetFrameProps().GetNumLines();
        if (lines <= 0)
            return KVAPI_E_INVALID_VIDSTD;
        // The line count is taken from input 0, whichever stage is the clock source. With 1125
        // lines the result is 20/1125 of the frame period.
        m_Clock.m_TwentyLineTime = m_Clock.m_FramePeriod * 20 / lines;
        m_Clock.m_LateThreshold = kLateThreshold;
    }
    return KVAPI_OK;
}

// Stops the threads in the direction the frames travel: inputs, encoders, outputs, then the
// callbacks.
void MxProcessImpl::StopStages()
{
    for (int i = 0; i < m_NumInputs; ++i)
        m_Pre[i]->StopThreads();
    for (int e = 0; e < m_NumEncoders; ++e)
        m_Enc[e]->StopThreads();
    for (int o = 0; o < m_NumOutputs; ++o)
        m_Dma[o]->StopThreads();
    m_User.StopThreads();
}

// Posts the stop message and waits up to kStopTimeoutMs. If mayWaitLonger is false, a timeout
// returns the error and keeps the thread object, so the call can be repeated. Otherwise it waits
// until the thread has ended. Having no control thread counts as success.
KVAPI_RESULT MxProcessImpl::EndControlThread(bool mayWaitLonger)
{
    if (m_pControlThread == nullptr)
        return KVAPI_OK;
    MxControlMsg stop;
    stop.m_Code = MX_MSG_STOP;
    PostControlMessage(stop);
    KVAPI_RESULT r = m_pControlThread->WaitForEndTimeout(kStopTimeoutMs);
    if (KvapiFailed(r))
    {
        if (!mayWaitLonger)
            return r;
        // Freeing the engine under its running control thread is not an option: wait it out.
        MxUtility::Instance().Log(MxGetLogLevel(), MX_LOG_ERROR, kSource, __LINE__,
                                  "Control thread did not stop in %u ms, waiting for it", kStopTimeoutMs);
        r = m_pControlThread->WaitForEnd();
    }
    m_pControlThread->Close();
    delete m_pControlThread;
    m_pControlThread = nullptr;
    m_Started.store(false);
    return KVAPI_OK;
}

KVAPI_RESULT MxProcessImpl::Stop()
{
    if (m_pControlThread == nullptr)
    {
        m_Started.store(false);
        return KVAPI_OK;
    }
    return EndControlThread(false);
}

// The control thread must be gone before ResetState, because that detaches ports and clears rows
// the thread works with.
KVAPI_RESULT MxProcessImpl::Reset()
{
    EndControlThread(true);
    ResetState();
    return KVAPI_OK;
}

// Brings the engine back to its state before any attach; the stage objects are kept for reuse. In
// each stage the threads stop before the ports are detached, so none is left using a port being
// released. Phases, delay and thread configuration return to their defaults and have to be set
// again.
void MxProcessImpl::ResetState()
{
    m_NumPhases = 1;
    m_Delay = -1;
    m_Reserved = 0;
    m_RowsInUse = 0;
    m_NumInputs = 0;
    m_NumEncoders = 0;
    m_NumOutputs = 0;
    m_CallbackWindow = 0;
    m_User.Reset();
    m_Clock.Reset();
    m_Callback.Reset();
    for (int i = 0; i < kMaxStages; ++i)
    {
        if (m_Pre[i])
        {
            m_Pre[i]->StopThreads();
            m_Pre[i]->DetachPorts();
        }
        if (m_Enc[i])
            m_Enc[i]->StopThreads();
        if (m_Dma[i])
        {
            m_Dma[i]->StopThreads();
            m_Dma[i]->Detach();
        }
        Row& r = m_Rows[i];
        if (r.m_pConfig != nullptr)
            r.m_pConfig->Release();
        r.m_pConfig = nullptr;
        r.m_Input = -1;
        r.m_Encoder = -1;
        r.m_Outputs.clear();
        r.m_Pool.Clear();
        m_InState[i].Reset();
        m_EncState[i].Reset();
        m_OutState[i].Reset();
    }
    {
        XpCritSecAutoLock lock(m_pLock);
        m_Messages.clear();
    }
    m_ThreadConfig = MxThreadConfigs();
}

// The message is queued before the event is set, so a woken thread finds it. The event is set
// outside the lock so that the thread does not wake just to wait for it.
void MxProcessImpl::PostControlMessage(const MxControlMsg& msg)
{
    {
        XpCritSecAutoLock lock(m_pLock);
        m_Messages.push_back(msg);
    }
    if (m_pWakeEvent != nullptr)
        m_pWakeEvent->Set();
}

// Appends the waiting messages to out in the order they were posted. The result tells whether out
// holds anything, so messages the caller left in it count as well.
bool MxProcessImpl::TakeMessages(MxRing<MxControlMsg>& out)
{
    XpCritSecAutoLock lock(m_pLock);
    while (!m_Messages.empty())
    {
        out.push_back(m_Messages.front());
        m_Messages.pop_front();
    }
    return !out.empty();
}

// Returns null for a row out of range or without an input. The engine keeps ownership of the
// stage.
IMxPreProcess* MxProcessImpl::GetRowPreProcess(int row) const
{
    return ValidRow(row) && m_Rows[row].m_Input != -1 ? m_Pre[m_Rows[row].m_Input].get() : nullptr;
}

IMxOutpEncoder* MxProcessImpl::GetRowEncoder(int row) const
{
    return ValidRow(row) && m_Rows[row].m_Encoder != -1 ? m_Enc[m_Rows[row].m_Encoder].get() : nullptr;
}

// Lists the outputs in the order they were attached; an invalid row gives an empty list.
std::vector<IMxOutpDma*> MxProcessImpl::GetRowOutputs(int row) const
{
    std::vector<IMxOutpDma*> v;
    if (ValidRow(row))
        for (int o : m_Rows[row].m_Outputs)
            v.push_back(m_Dma[o].get());
    return v;
}

KVAPI_RESULT MxProcessImpl::PrintProfilingInfo()
{
    std::vector<MxProfileRow> rows;
    for (int row = 0; row < m_RowsInUse; ++row)
    {
        const Row& r = m_Rows[row];
        MxProfileRow pr;
        pr.m_Row = row;
        if (r.m_Input != -1)
        {
            // The entries point at the live profiles instead of copying them. Rows that share an
            // input therefore show the same input figures.
            pr.m_Stages.push_back({"IN-DMA", &m_InState[r.m_Input].m_DmaProfile, m_Pre[r.m_Input]->GetDmaProfiles()});
            pr.m_Stages.push_back({"DECODE", &m_InState[r.m_Input].m_DecodeProfile, {}});
        }
        if (r.m_Encoder != -1)
        {
            pr.m_Stages.push_back({"ENCODE", &m_EncState[r.m_Encoder].m_Profile, {}});
            for (int o : r.m_Outputs)
                pr.m_Stages.push_back({"OUT-DMA", &m_OutState[o].m_Profile, m_Dma[o]->GetDmaProfiles()});
        }
        rows.push_back(std::move(pr));
    }
    std::vector<const MxProfile*> phases;
    // SetNumPhases accepts any value, so the count is limited before it indexes the profile array:
    // 0 becomes 1, and larger values stop at kMaxPhases.
    const int numPhases = std::clamp(m_NumPhases, 1, MxCallbackBlock::kMaxPhases);
    for (int p = 0; p < numPhases; ++p)
        phases.push_back(&m_Callback.m_Profiles[p]);
    MxPrintProfilingReport(m_RowsInUse, m_NumPhases, m_Delay, rows, phases);
    return KVAPI_OK;
}

} // namespace Hlm1_0
