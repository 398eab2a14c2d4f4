/*
 * Runs one analyser instance from device scan to shutdown. Start builds the locks, events and
 * sub-analysers first, then the worker threads, and starts the matrices last, so that frames find
 * a complete pipeline; MxStop takes this down in the opposite direction, frame sources first and
 * buffers last. Threads run bodies taken from m_Hooks and end when their stop byte is set and they
 * are joined. One instance acts as the main one: the others made from it borrow its parameter sets
 * and locks through raw pointers, so it has to outlive them.
 */
#include "engine/MxAvRecorderDemo.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstring>

#include "engine/EngineExit.h"
#include "engine/FrameIntake.h"
#include "engine/InstancePipeline.h"
#include "engine/MxDemoExc.h"
#include "engine/PaneLayout.h"
#include "engine/WorkerThreads.h"
#include "os/Xp.h"
#include "startup/KvProcessTables.h"

namespace
{
// Creates and initialises a lock, leaving ownership in owner and handing back a plain pointer for
// sharing. When creation or Init fails, owner ends up empty and the result is null, so a
// half-initialised lock is never handed out.
IXpCritSec* MakeLock(std::unique_ptr<IXpCritSec>& owner)
{
    owner.reset(GetXp()->CreateCritSec());
    if (owner && owner->Init() != KVAPI_OK)
        owner.reset();
    return owner.get();
}
} // namespace

// The bodies are plain function pointers, so a test can replace each one separately after
// construction. The lambda captures nothing, which is what lets it convert to the plain pointer
// type of init_pane_slot.
InstanceHooks::InstanceHooks()
    : raw_convert(RawConvertThread), raw_read(RawReadThread), file_input(FileInputThread),
      decode_dispatch(DecodeDispatchThread), decode_collect(DecodeCollectThread),
      analysis_dispatch(AnalysisDispatchThread), analysis_collect(AnalysisCollectThread),
      start_sub_analysers(StartSubAnalysers), stop_sub_analysers(StopSubAnalysers),
      new_raw_frame(OnNewRawFrame2Buffer),
      init_pane_slot([](MxAvRecorderDemo& instance, int slot) { InitPaneSlot(instance, slot); })
{
}

// Every instance starts out as its own main instance with its own sets and set lock. The rest of
// the code goes through the raw pointers, which MakeFurtherInstance later aims at the first
// instance's objects.
MxAvRecorderDemo::MxAvRecorderDemo()
    : m_OwnCurParSet(std::make_unique<ParSet>()), m_OwnPrevParSet(std::make_unique<ParSet>())
{
    m_pCurParSet = m_OwnCurParSet.get();
    m_pPrevParSet = m_OwnPrevParSet.get();
    m_pMainInstance = this;
    m_OwnSetLock = std::make_unique<ParSetLock>();
    m_pSetLock = m_OwnSetLock.get();
    for (ParSet* set : {m_pCurParSet, m_pPrevParSet})
    {
        // The panes of both sets start as zero bytes, whatever the ParSet constructor put there.
        std::memset(static_cast<void*>(set->panes), 0, sizeof set->panes);
        set->layout_modify = 0;
        // In the engine's sets the chosen line limits the ANC scan to itself, so it holds -1 unless
        // the scan is to cover that line only, as applying a received set makes it. The default line
        // 1 is the GUI's slider position: kept here, it made an engine running without a GUI (and
        // every frame before the first received set) scan line 1 alone, so that no VANC packet
        // reached the ANC table or the decoders.
        if (!set->current_line_only)
            set->select_line = -1;
    }
    // Groups from kUsedPaneGroups upwards get a count of 0, so the loops in Start that run up to
    // m_Count do nothing for them.
    for (int g = 0; g < kPaneGroups; ++g)
    {
        m_PaneGroups[g].m_Decode.m_Count = g < kUsedPaneGroups ? kDecodeSubAnalysers : 0;
        m_PaneGroups[g].m_Analysis.m_Count = g < kUsedPaneGroups ? kSubAnalysersPerSet : 0;
        m_PaneGroups[g].m_Fourth.m_Count = g < kUsedPaneGroups ? kSubAnalysersPerSet : 0;
    }
    for (int i = 0; i < kPaneWindows; ++i)
        m_PaneWindows[i].lock.Init();
    for (int i = 0; i < kInfoTabs; ++i)
        m_InfoTabTitles[i] = kInfoTabTitles[i];
    m_ThreadFactory = [](const char* name) -> std::unique_ptr<MxExamples::IMxThread> {
        return std::make_unique<MxExamples::MxThreadPosix>(name);
    };
}

MxAvRecorderDemo::~MxAvRecorderDemo()
{
    // An instance that never ran has nothing to stop; its log sink may be gone already.
    bool attached = false;
    for (int n = 0; n < kDeviceListEntries; ++n)
        attached = attached || m_Attached[n] || m_DeviceList[n].m_InpChannelAttached;
    // StartThread fills launch slot 0 on its first call after a stop, so a non-null slot reveals
    // threads that Running() does not look at. Any one of these signs calls for the full stop;
    // otherwise resetting the input matrix is enough.
    if (Running() || attached || m_OutputState != kOutputStopped || m_Launches[0])
        MxStop(-1);
    else
        m_InputMatrix.Reset();
    // Needed for the path without MxStop, since buffers can be allocated on an instance that was
    // never started.
    FreeVideoAudioFrameBuffers();
    m_InputMatrix.Stop();
}

void MxAvRecorderDemo::Sleep(int ms) const
{
    if (m_Sleep)
        m_Sleep(ms);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void MxAvRecorderDemo::EndEngineProcess(int code) const
{
    if (m_EndEngine)
        m_EndEngine(code);
    else
        EndEngine(code);
}

DeviceListEntry* MxAvRecorderDemo::Entry(int index)
{
    if (index < 0 || index >= kDeviceListEntries)
        return nullptr;
    return &m_DeviceList[index];
}

// A failure is both logged and thrown, with the SDK result inside the exception, so a caller
// cannot mistake a dead input for a running one.
void MxAvRecorderDemo::StartMatrix()
{
    const KVAPI_RESULT r = m_InputMatrix.Start();
    if (r != KVAPI_OK)
    {
        EngineLog(m_Log, "Failed to start the matrix => %s\n", KvapiResult2Str(r));
        throw FormatMxDemoExc(r, "MxZivra4K_Common", __LINE__, "Failed to start the matrix");
    }
}

// Unlike the start, a failed stop is only logged, so shutdown code can call this without handling
// an exception.
void MxAvRecorderDemo::StopMatrix()
{
    const KVAPI_RESULT r = m_InputMatrix.Stop();
    if (r != KVAPI_OK)
        EngineLog(m_Log, "Failed to stop the matrix => %s\n", KvapiResult2Str(r));
}

void MxAvRecorderDemo::PrintProfilingInfo()
{
    m_InputMatrix.PrintProfilingInfo();
}

// Packs the body and its instance into the single pointer a thread start accepts. The record has
// to stay alive until the new thread has read it, so m_Launches owns it and StopStartedThreads
// frees it only after the joins.
struct ThreadLaunchRecord
{
    InstanceHooks::Body body;
    MxAvRecorderDemo* instance;
};

namespace
{
int RunThreadBody(void* argument)
{
    auto* launch = static_cast<ThreadLaunchRecord*>(argument);
    return launch->body(launch->instance);
}
} // namespace

// Clears the stop byte before the thread exists, so a byte left at 1 by an earlier stop cannot end
// the new body at once. On failure the thread pointer is null again, which makes a later
// JoinThread skip it.
bool MxAvRecorderDemo::StartThread(std::unique_ptr<MxExamples::IMxThread>& thread, std::atomic<uint8_t>& stop,
                                   InstanceHooks::Body body, const char* name)
{
    stop = 0;
    thread = m_ThreadFactory(name);
    // The slots are reused in a ring of eight. One Start launches at most seven threads (two raw,
    // one file, four pipeline) and StopStartedThreads resets the count, so no record of a running
    // thread is overwritten.
    auto& launch = m_Launches[m_LaunchCount++ % kLaunchRecords];
    launch.reset(new ThreadLaunchRecord{body, this});
    // The order of the tests matters: a null thread or null body ends the condition before Start
    // is called on it.
    if (!thread || !body || !thread->Start(RunThreadBody, launch.get()))
    {
        thread.reset();
        return false;
    }
    thread->SetPriority(2);
    return true;
}

// A null thread returns early without touching the stop byte. For threads sharing a byte, joining
// the first one already tells its partner to stop; the second call then sets the byte again and
// waits.
void MxAvRecorderDemo::JoinThread(std::unique_ptr<MxExamples::IMxThread>& thread, std::atomic<uint8_t>& stop,
                                  const char* line)
{
    if (!thread)
        return;
    stop = 1;
    // The dispatchers sleep on their events between frames: wake them to see the stop now rather
    // than at the end of their wait. A spare signal only makes a later wait look at an empty queue.
    if (m_Pipeline)
    {
        m_Pipeline->frame_event.Set();
        m_Pipeline->decoded_event.Set();
    }
    if (line)
        EngineLog(m_Log, "%s", line);
    // The thread object may be closed and freed only once its body has returned, because the body
    // still uses this instance until then.
    thread->WaitFinished();
    thread->Close();
    thread.reset();
}

void MxAvRecorderDemo::StopSubAnalysers()
{
    // The flag makes a second call do nothing, so both the normal stop and the clean-up after a
    // failed start can come through here.
    if (!m_SubAnalysersStarted)
        return;
    for (int g = 0; g < m_PaneGroupCount && g < kPaneGroups; ++g)
    {
        m_Hooks.stop_sub_analysers(m_PaneGroups[g].m_Decode);
        m_Hooks.stop_sub_analysers(m_PaneGroups[g].m_Analysis);
    }
    m_SubAnalysersStarted = false;
}

// Joins the threads that bring frames in first, then the analysis pair, then the decode pair.
// Threads that were never made are null and skipped, so this also serves a start that failed
// half-way.
void MxAvRecorderDemo::StopStartedThreads()
{
    JoinThread(m_pFileInputThread, m_FileStop, "ZivraSubPane->Stop() ==> m_pFileInputThread->WaitFinished\n");
    JoinThread(m_pKvInpChanThread, m_ConvertStop, "ZivraSubPane->Stop() ==> m_pKvInpChanThread.WaitFinished\n");
    JoinThread(m_pKvInpChanReadThread, m_ReadStop,
               "ZivraSubPane->Stop() ==> m_pKvInpChanReadThread->WaitFinished\n");
    JoinThread(m_pAnalysisInputThread, m_AnalysisStop,
               "ZivraSubPane->Stop() ==> m_pAnalysisInputThread->WaitFinished\n");
    JoinThread(m_pAnalysisOutputThread, m_AnalysisStop,
               "ZivraSubPane->Stop() ==> m_pAnalysisOutputThread->WaitFinished\n");
    JoinThread(m_pInputThread, m_PipelineStop, "ZivraSubPane->Stop() ==> m_pInputThread->WaitFinished\n");
    JoinThread(m_pOutputThread, m_PipelineStop, "ZivraSubPane->Stop() ==> m_pOutputThread->WaitFinished\n");
    // The decode dispatcher ends the sub-analysers on its way out; these are the ones it left.
    StopSubAnalysers();
    // With the count back at 0 the next start fills slot 0 first, which is the slot the destructor
    // tests.
    m_LaunchCount = 0;
    for (auto& launch : m_Launches)
        launch.reset();
}

// Each object is checked before it is closed, so a partly built set can be freed too, as happens
// when Start fails to create an event.
void MxAvRecorderDemo::FreeSyncObjects()
{
    if (m_pFrameEvent)
        m_pFrameEvent->Close();
    m_pFrameEvent.reset();
    if (m_pQueueLock)
        m_pQueueLock->Close();
    m_pQueueLock.reset();
    if (m_pDecodedEvent)
        m_pDecodedEvent->Close();
    m_pDecodedEvent.reset();
    if (m_pSdiOutEvent)
        m_pSdiOutEvent->Close();
    m_pSdiOutEvent.reset();
    for (int i = 0; i < kMosaicLocks; ++i)
    {
        if (!m_pMosaicLock[i])
            continue;
        EngineLog(m_Log, "ZivraSubPane->Stop() ==> m_pMosaicLock[%d]->Close()\n", i);
        m_pMosaicLock[i]->Close();
        m_pMosaicLock[i].reset();
    }
}

// With flags 1, raw 0 and a card source, this builds the pipeline, starts the input matrix and
// returns 1. With flags 2 it skips the pipeline, starts only the output matrix and returns 1
// through outputStarted. With flags 0, raw 0 and no file source nothing happens and the result is
// 0.
int MxAvRecorderDemo::Start(int flags, int raw)
{
    if (m_pInputThread || m_pOutputThread)
        return 0;
    const InputContext& own = m_InputContexts[0];
    // A file in context 0 or 1 counts as a file source here, but only a file in context 0 gets the
    // file thread below.
    const bool fileSource = own.IsFile() || m_InputContexts[1].IsFile();
    if (flags & 1)
    {
        m_Pool.ClearQueues();
        WireInstancePipeline(*this);

        // A mosaic lock that fails to initialise is left null and the start goes on; the queue
        // lock below is treated the same way. Only a failed event ends the start.
        for (auto& lock : m_pMosaicLock)
        {
            lock = std::make_unique<MxExamples::MxCritSecPosix>();
            if (!lock->Init())
                lock.reset();
        }
        m_pQueueLock = std::make_unique<MxExamples::MxCritSecPosix>(m_Pool.QueueLock());
        if (!m_pQueueLock->Init())
            m_pQueueLock.reset();
        for (auto* event : {&m_pFrameEvent, &m_pDecodedEvent, &m_pSdiOutEvent})
        {
            *event = std::make_unique<MxExamples::MxEventPosix>();
            if (!(*event)->Create(false))
            {
                // No thread or sub-analyser runs yet at this point, so freeing the locks and
                // events undoes everything.
                FreeSyncObjects();
                return 0;
            }
        }

        // The sub-analysers are started and given their command before any dispatcher thread
        // exists. The loop is bounded by the array size as well as by m_Count, and empty entries
        // are skipped.
        for (int g = 0; g < m_PaneGroupCount && g < kPaneGroups; ++g)
        {
            SubAnalyserSet& set = m_PaneGroups[g].m_Decode;
            m_Hooks.start_sub_analysers(set);
            for (int i = 0; i < set.m_Count && i < kSubAnalysersPerSet; ++i)
                if (set.m_Subs[i])
                    set.m_Subs[i]->m_Command = kSubCommandDecode;
        }
        for (int g = 0; g < m_PaneGroupCount && g < kPaneGroups; ++g)
        {
            SubAnalyserSet& set = m_PaneGroups[g].m_Analysis;
            m_Hooks.start_sub_analysers(set);
            for (int i = 0; i < set.m_Count && i < kSubAnalysersPerSet; ++i)
                if (set.m_Subs[i])
                    set.m_Subs[i]->m_Command = kSubCommandAnalysisStart;
        }
        // Set before the threads are launched, so that a failure below still ends the
        // sub-analysers through StopStartedThreads.
        m_SubAnalysersStarted = true;

        // A raw-channel or file thread that cannot start leaves its source without frames, but the
        // pipeline is still made; a pipeline thread that cannot start fails the start, and what was
        // started is stopped before anything it uses is freed.
        if (raw && own.source_index < kFileSourceBase)
        {
            StartThread(m_pKvInpChanThread, m_ConvertStop, m_Hooks.raw_convert, "kv_raw_convert");
            StartThread(m_pKvInpChanReadThread, m_ReadStop, m_Hooks.raw_read, "kv_raw_read");
        }
        if (own.IsFile())
            StartThread(m_pFileInputThread, m_FileStop, m_Hooks.file_input, "file_input");
        // The && chain stops at the first failure. If analysis_dispatch cannot start, the two
        // decode threads are running and analysis_collect was never made; StopStartedThreads joins
        // the first two and skips the null ones.
        const bool pipeline =
            StartThread(m_pInputThread, m_PipelineStop, m_Hooks.decode_dispatch, "decode_dispatch") &&
            StartThread(m_pOutputThread, m_PipelineStop, m_Hooks.decode_collect, "decode_collect") &&
            StartThread(m_pAnalysisInputThread, m_AnalysisStop, m_Hooks.analysis_dispatch, "analysis_dispatch") &&
            StartThread(m_pAnalysisOutputThread, m_AnalysisStop, m_Hooks.analysis_collect, "analysis_collect");
        if (!pipeline)
        {
            StopStartedThreads();
            FreeSyncObjects();
            return 0;
        }
    }
    // In raw mode the frames come through the raw channel, so neither matrix is started, even when
    // bit 1 of flags is set.
    if (raw)
        return 1;
    bool outputStarted = false;
    if (flags & 2)
    {
        // An exception from here or from StartMatrix leaves the worker threads started above
        // running; MxStop, which the destructor also calls, ends them.
        const KVAPI_RESULT r = m_OutputMatrix.Start();
        if (r != KVAPI_OK)
            throw FormatMxDemoExc(r, "MxZivra4K_Common", __LINE__, "Failed to start the output matrix");
        outputStarted = true;
    }
    // The file thread supplies the frames, so the input matrix stays stopped.
    if (fileSource)
        return 1;
    if (flags & 1)
    {
        StartMatrix();
        return 1;
    }
    return outputStarted ? 1 : 0;
}

// The argument is ignored. The order is what matters: input matrix, output matrix, threads, locks
// and events, cards, queues, buffers. Each step removes users of what the later steps free.
int MxAvRecorderDemo::MxStop(int)
{
    for (int c = 0; c < kUsedInputContexts; ++c)
    {
        m_InputContexts[c].shown = 0;
        m_InputContexts[c].output_ready = 0;
    }
    EngineLog(m_Log, "ZivraSubPane->Stop() ==> m_InputMatrix.Stop\n");
    m_InputMatrix.Stop();
    EngineLog(m_Log, "ZivraSubPane->Stop() ==> m_InputMatrix.Stop ==>\n");
    // Only a running output moves to stopping; one that is already stopped keeps its state. On a
    // mismatch the exchange writes the actual state into the local variable, which is not read
    // again.
    int running = kOutputRunning;
    m_OutputState.compare_exchange_strong(running, kOutputStopping);
    EngineLog(m_Log, "ZivraSubPane->Stop() ==> m_InputMatrix.Reset ==>\n");
    m_InputMatrix.Reset();
    m_InputRowCount = 0;
    if (m_OutputAttached)
    {
        m_OutputMatrix.Stop();
        m_OutputMatrix.Reset();
        m_OutputAttached = 0;
    }

    // The threads wait on these events and use these locks, so every join has to come before the
    // objects are freed.
    StopStartedThreads();
    FreeSyncObjects();

    // Every card this instance attached is detached, whatever the output state: a card left
    // attached after a failed start would refuse every later attach of this instance.
    for (int n = 0; n < kDeviceListEntries; ++n)
    {
        DeviceListEntry& entry = m_DeviceList[n];
        // The raw channel is switched off and detached before the card of the same entry is.
        if (entry.m_InpChannelAttached)
        {
            entry.m_InpChannel->SetRxControl(0);
            entry.m_InpChannel->Detach(0);
            entry.m_InpChannelAttached = false;
        }
        if (!m_Attached[n])
            continue;
        EngineLog(m_Log, "ZivraSubPane->Stop() ==> m_DeviceList[%d].m_TheCard.Detach()\n", n);
        const KVAPI_RESULT r = entry.m_TheCard->Detach();
        EngineLog(m_Log, "ZivraSubPane->Stop() ==> m_DeviceList[%d].m_TheCard.Detach() ==> \n", n);
        // m_Attached and the port marks of such an entry also stay, so a later MxStop tries the
        // detach again.
        if (r != KVAPI_OK)
            continue; // a card that cannot be detached stays marked in use
        m_Attached[n] = false;
        EngineLog(m_Log, "MxStop::Successfully detached from KVA-%d, Port %d\n", entry.card_type, entry.port);
        // Clears the marks of this entry only. Erasing invalidates the iterator, so the loop
        // continues from the one that erase returns.
        for (auto it = m_MarkedPorts.begin(); it != m_MarkedPorts.end();)
        {
            if (it->entry != n)
            {
                ++it;
                continue;
            }
            MarkPortInUse(m_Inventory, it->device, it->port_code, 0);
            // A further instance holds its own copy of the inventory, so the main instance's copy
            // has to be cleared as well or the port would still look taken there.
            if (m_pMainInstance && m_pMainInstance != this)
                MarkPortInUse(m_pMainInstance->m_Inventory, it->device, it->port_code, 0);
            it = m_MarkedPorts.erase(it);
        }
    }
    m_OutputState = kOutputStopped;
    // Emptied before the slots are destroyed below, so that no queue still refers to a slot that
    // is gone.
    m_Pool.ClearQueues();
    EngineLog(m_Log, "FreeVideoAudioFrameBuffers ()\n");
    return FreeVideoAudioFrameBuffers();
}

// The count is clamped to the number of analysis buffers: -2 becomes 0, and a request above
// kAnalysisBufferCount becomes that limit. The audio count is written to the main instance, so the
// latest allocation by any instance sets it.
bool MxAvRecorderDemo::AllocateFrameBuffers(int count, bool large)
{
    const int slots = std::clamp(count, 0, kAnalysisBufferCount);
    m_VideoBufferCount = slots;
    if (m_pMainInstance)
        m_pMainInstance->m_AudioBufferCount = slots;
    return m_Pool.MakeSlots(slots, large ? kLargeFrameBytes : kSmallFrameBytes);
}

// The result is 0 in every case, and so is that of MxStop, which passes it on.
int MxAvRecorderDemo::FreeVideoAudioFrameBuffers()
{
    m_Pool.DestroySlots();
    m_VideoBufferCount = 0;
    return 0;
}

// An index outside the contexts gives a default-built record instead of an error. Elements 2 and 3
// of the rectangle are its width and height in thousandths.
PaneContextInfo MxAvRecorderDemo::Context(int c) const
{
    PaneContextInfo info;
    if (c < 0 || c >= kInputContextCount)
        return info;
    const InputContext& ctx = m_InputContexts[c];
    info.source_index = ctx.source_index;
    info.quad = ctx.quad;
    info.pane_type = ctx.pane_type;
    info.layout_width = ctx.rect_permille[2];
    info.layout_height = ctx.rect_permille[3];
    return info;
}

// Fills one record held by the instance and returns its address, so the next call overwrites what
// an earlier pointer shows. Copy what is needed before asking for another device. An index outside
// the list gives null.
const PaneDeviceEntry* MxAvRecorderDemo::Device(int sourceIndex) const
{
    if (sourceIndex < 0 || sourceIndex >= kDeviceListEntries)
        return nullptr;
    const DeviceListEntry& entry = m_DeviceList[sourceIndex];
    m_PaneDevice = PaneDeviceEntry{};
    m_PaneDevice.info = entry.vid_std_info;
    m_PaneDevice.picture_width = entry.vid_std_info.m_Width;
    m_PaneDevice.picture_height = entry.vid_std_info.m_Height;
    m_PaneDevice.link_mode = entry.scale;
    m_PaneDevice.io_std = entry.io_std_value;
    m_PaneDevice.io_sub = entry.io_std_sub;
    m_PaneDevice.hd = entry.vid_std_info.m_IsHd ? 1 : 0;
    return &m_PaneDevice;
}

void MxAvRecorderDemo::MainWindowSize(int& width, int& height) const
{
    // Reads the main instance's live values, because the width and height copied by
    // MakeFurtherInstance date from the moment of the copy.
    const MxAvRecorderDemo* main = m_pMainInstance ? m_pMainInstance : this;
    width = main->m_MainWidth;
    height = main->m_MainHeight;
}

// Points straight into the previous parameter set, viewed as 32-bit integers, so callers depend on
// the field layout of highlight and see later changes to it. In a further instance this is the
// first instance's set.
const int32_t* MxAvRecorderDemo::HighlightSettings() const
{
    return reinterpret_cast<const int32_t*>(&m_pPrevParSet->highlight);
}

void* MxAvRecorderDemo::AudioDisplay(int) const
{
    return nullptr;
}

void MxAvRecorderDemo::LoadBackground(AnalysisBuffer&, int) {}

// A device source replaces the whole scan: BuildDeviceInventory is then not run, and the list and
// inventory keep what they held or what the source itself filled in.
int MxAvRecorderDemo::InitDeviceList()
{
    m_DeviceCount = m_DeviceSource ? m_DeviceSource() : BuildDeviceInventory();
    return m_DeviceCount;
}

int MxAvRecorderDemo::BuildDeviceInventory()
{
    // The family scans register here; a no-op once the program's start has done it.
    KvapiInitProcessTables();
    std::memset(&m_Inventory, 0, sizeof m_Inventory);
    // The log is handed over before the scan so that its messages have somewhere to go.
    m_CapSrcDevices.m_Log = m_Log;
    m_CapSrcDevices.BuildInventory();
    EngineLog(m_Log, "m_CapSrcDevices.BuildInventory()\n");
    m_DeviceListCount =
        BuildDeviceList(m_CapSrcDevices, m_DeviceList, kDeviceListEntries, m_Inventory, m_CapSrcDevices.m_Probe, m_Log);
    return m_DeviceListCount;
}

// Has to run before MakeFurtherInstance, which copies the three pointers as they are at that
// moment; locks made later would not reach instances that already exist.
void MxAvRecorderDemo::CreateSharedLocks()
{
    m_pFrameLock = MakeLock(m_OwnFrameLock);
    m_IntakeSection = MakeLock(m_OwnIntakeSection);
    m_pAudioLock = MakeLock(m_OwnAudioLock);
}

// Only this instance's pointers become null. Further instances keep their copies, so they must
// have finished with the locks before this is called.
void MxAvRecorderDemo::FreeSharedLocks()
{
    m_OwnFrameLock.reset();
    m_OwnIntakeSection.reset();
    m_OwnAudioLock.reset();
    m_pFrameLock = m_IntakeSection = m_pAudioLock = nullptr;
}

// Call it on the first instance, since the new one takes the caller as its main instance. The
// thread factory, hooks and device source are not carried over; the new instance keeps what its
// constructor gave it.
std::unique_ptr<MxAvRecorderDemo> MxAvRecorderDemo::MakeFurtherInstance()
{
    auto other = std::make_unique<MxAvRecorderDemo>();
    // The further instances draw into the first one's window and read its sets; their own sets
    // are dropped so that nothing can publish a second StatInfo_.
    other->m_OwnCurParSet.reset();
    other->m_OwnPrevParSet.reset();
    other->m_pFrameLock = m_pFrameLock;
    other->m_IntakeSection = m_IntakeSection;
    other->m_pAudioLock = m_pAudioLock;
    other->m_DeviceCount = m_DeviceCount;
    // Each instance keeps its own detached device objects; only what describes the entries is shared.
    other->m_CapSrcDevices = m_CapSrcDevices;
    other->m_Inventory = m_Inventory;
    other->m_DeviceListCount = m_DeviceListCount;
    for (int n = 0; n < kDeviceListEntries; ++n)
        other->m_DeviceList[n].Info() = m_DeviceList[n].Info();
    other->m_Log = m_Log;
    other->m_MainWindow = m_MainWindow;
    other->m_MainRenderer = m_MainRenderer;
    other->m_MainDisplay = m_MainDisplay;
    other->m_MainNative = m_MainNative;
    other->m_MainWindowId = m_MainWindowId;
    other->m_MainX = m_MainX;
    other->m_MainY = m_MainY;
    other->m_MainWidth = m_MainWidth;
    other->m_MainHeight = m_MainHeight;
    other->m_pCurParSet = m_pCurParSet;
    other->m_pPrevParSet = m_pPrevParSet;
    // The private lock is dropped and the first instance's taken, because sets that are shared
    // need one common lock.
    other->m_OwnSetLock.reset();
    other->m_pSetLock = m_pSetLock;
    other->m_Sleep = m_Sleep;
    other->m_EndEngine = m_EndEngine;
    other->m_pMainInstance = this;
    other->m_HasHost = m_HasHost;
    other->m_Exchange = m_Exchange;
    other->m_InputContexts[1].source_index = 0;
    return other;
}

