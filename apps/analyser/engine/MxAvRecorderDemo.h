#pragma once
// The analyser instance, as far as the engine's start-up and event loop use it. The first instance
// owns the two parameter sets (and through the current one the published StatInfo_), the shared
// locks and the six further instances; the further instances point at the first one's.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <kvapi/KvInpChannel.h>
#include <kvapi/KvMxProcess.h>
#include <kvapi/KvMxRowConfig.h>

#include "ParSet.h"
#include "decode/AncDecoderState.h"
#include "decode/AudioMeters.h"
#include "engine/AnalysisPlanes.h"
#include "engine/AnalysisPool.h"
#include "engine/CReadKvsdi.h"
#include "engine/CapSrcDevices.h"
#include "engine/DeviceList.h"
#include "engine/EngineExchange.h"
#include "engine/InputContext.h"
#include "engine/MxCritSecPosix.h"
#include "engine/MxEventPosix.h"
#include "engine/MxThreadPosix.h"
#include "engine/PaneGroup.h"
#include "engine/ParSetLock.h"
#include "engine/SegmentedBuffer.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;
class IXpCritSec;
class KvMxFrame;
class KvMxData;
struct ThreadLaunchRecord;
struct AnalyserPipeline;
class IMainSurface;
class IPaneWindows;

inline constexpr int kFurtherInstances = 6;
inline constexpr int kInstanceInputContexts = kUsedInputContexts;
inline constexpr int kPaneWindows = 10;
inline constexpr int kMosaicLocks = 12;
inline constexpr int kInfoTabs = 6;
inline constexpr int kFilePathChars = 255;
inline constexpr int kSmallFrameBytes = kSampleBytesSingle; // a frame buffer of up to 1080 lines
inline constexpr int kLargeFrameBytes = kSampleBytesQuad;   // 2160-line inputs

// Output state of an instance.
inline constexpr int kOutputStopped = 0;
inline constexpr int kOutputStopping = 1;
inline constexpr int kOutputRunning = 2;

// The info-tab titles, in tab order.
inline constexpr const char* kInfoTabTitles[kInfoTabs] = {"SDI Mode", "Anc Data", "CC", "AFD", "Service Name",
                                                          "CRC/EDH"};

// One pane window of the instance (the separate child window of a pane slot).
struct PaneWindowRecord
{
    PaneWindowRecord() { rect_ptr[0] = rect_ptr[1] = rect; }
    PaneWindowRecord(const PaneWindowRecord&) = delete;
    PaneWindowRecord& operator=(const PaneWindowRecord&) = delete;

    MxExamples::MxCritSecPosix lock;
    int valid = 1;
    int number = 0;
    char title[32] = {};
    int rect[4] = {};        // x, y, width, height
    int* rect_ptr[2];        // into rect
    SDL_Window* window = nullptr;
    unsigned long native = 0;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    uint32_t window_id = 0;
    unsigned long parent_native = 0;
    int permille[4] = {};    // the context's rectangle in thousandths when the slot was prepared
    int border = 0;          // frame border of the window in layout-edit mode, each side
    int shown = 0;           // the context's shown word when the slot was prepared
};

// Frame store the instance hands where the SDK requires one; it keeps nothing.
class KvMxFrameStore
{
public:
    virtual ~KvMxFrameStore() = default;
    virtual int Open() { return 0; }
    virtual int Store(KvMxFrame* frame, int& stored)
    {
        (void)frame;
        stored = 0;
        return 0;
    }
    virtual int Close() { return 0; }
};

// What the thread bodies, the sub-analyser start and the frame intake are, for one instance. The
// defaults are the engine's own; tests plug in recording stand-ins.
struct InstanceHooks
{
    using Body = int (*)(MxAvRecorderDemo* instance);

    InstanceHooks();

    Body raw_convert;
    Body raw_read;
    Body file_input;
    Body decode_dispatch;
    Body decode_collect;
    Body analysis_dispatch;
    Body analysis_collect;
    void (*start_sub_analysers)(SubAnalyserSet& set);
    void (*stop_sub_analysers)(SubAnalyserSet& set);
    int (*new_raw_frame)(MxAvRecorderDemo& instance, KvMxFrame* frame, int context, int64_t frameNumber);
    // Prepares a linked pane slot's window and buffers; nothing while null.
    void (*init_pane_slot)(MxAvRecorderDemo& instance, int slot);
};

// What the input matrix's frame callback receives: the instance and its context number.
struct InstanceCallbackContext
{
    MxAvRecorderDemo* instance = nullptr;
    int context = 0;
};

// Makes the instance's threads, named by their role; tests inject failures or recording threads.
using MxThreadFactory = std::function<std::unique_ptr<MxExamples::IMxThread>(const char* name)>;

namespace MxExamples
{

class MxDemoMatrixBase
{
public:
    virtual ~MxDemoMatrixBase() = default;
    virtual bool IsDemo() const = 0;
    virtual void StartMatrix() = 0;
    virtual void StopMatrix() = 0;
    virtual void PrintProfilingInfo() = 0;

    KvMxProcess m_InputMatrix;
    KvMxProcess m_OutputMatrix;
};

} // namespace MxExamples

class MxAvRecorderDemo : public MxExamples::MxDemoMatrixBase, public IPaneBufferHost
{
public:
    MxAvRecorderDemo();
    ~MxAvRecorderDemo() override;
    MxAvRecorderDemo(const MxAvRecorderDemo&) = delete;
    MxAvRecorderDemo& operator=(const MxAvRecorderDemo&) = delete;

    bool IsDemo() const override { return false; }
    // Starts the input matrix; throws MxDemoExc on failure.
    void StartMatrix() override;
    void StopMatrix() override;
    void PrintProfilingInfo() override;

    // Bit 0 of flags starts the input side, bit 1 the output matrix; raw reads the source through the
    // raw input channel. 1 when started, 0 when running already or a thread or event cannot be made
    // (nothing is left running then). Throws MxDemoExc when a matrix cannot start.
    virtual int Start(int flags, int raw);
    // Stops everything Start started, detaches every card this instance attached and frees the frame
    // buffers; answers what FreeVideoAudioFrameBuffers answers.
    virtual int MxStop(int which);

    // count slots of the pool with sample buffers of kLargeFrameBytes (large) or kSmallFrameBytes,
    // bound to analysis buffers 0 .. count - 1. False when memory ran out (no slot is left then).
    bool AllocateFrameBuffers(int count, bool large);
    int FreeVideoAudioFrameBuffers();

    // The device inventory and the device list; answers the number of capture devices found.
    int InitDeviceList();

    // Makes the shared locks (first instance only); a lock that cannot be initialised stays null.
    void CreateSharedLocks();
    void FreeSharedLocks();
    // A further instance sharing the first one's window, sets, locks and inventory.
    std::unique_ptr<MxAvRecorderDemo> MakeFurtherInstance();

    // Builds the capture-source inventory, the device list and the published inventory; answers
    // the number of device-list entries.
    int BuildDeviceInventory();

    // IPaneBufferHost
    PaneContextInfo Context(int c) const override;
    const PaneDeviceEntry* Device(int sourceIndex) const override;
    void MainWindowSize(int& width, int& height) const override;
    const int32_t* HighlightSettings() const override;
    void* AudioDisplay(int i) const override;
    void LoadBackground(AnalysisBuffer& buffer, int kind) override;

    bool Running() const { return m_pInputThread || m_pOutputThread; }
    // The lock over the parameter sets, shared by every instance.
    ParSetLock* SetLock() const { return m_pSetLock; }
    // The detection pauses of the capture set-up; tests step instead of sleeping.
    void Sleep(int ms) const;
    // Ends the engine process (tests record the call instead).
    void EndEngineProcess(int code) const;
    // The device-list entry at index, or null outside the list.
    DeviceListEntry* Entry(int index);

    // Replaces the device scan when set (programs that stand in for the hardware).
    std::function<int()> m_DeviceSource;
    CapSrcDevices m_CapSrcDevices;
    DeviceListEntry m_DeviceList[kDeviceListEntries];
    int m_DeviceListCount = 0;
    DeviceInventory m_Inventory{};
    EngineLogFn m_Log;
    EngineExchange m_Exchange;
    int m_DeviceCount = 0;

    int m_HasHost = 0;
    std::atomic<int> m_Heartbeat{0};
    unsigned long m_HostWindow = 0;
    unsigned long m_MainHwnd = 0;

    SDL_Window* m_MainWindow = nullptr;
    SDL_Renderer* m_MainRenderer = nullptr;
    void* m_MainDisplay = nullptr;  // the X display connection of the SDL window
    unsigned long m_MainNative = 0; // the SDL window's native window
    uint32_t m_MainWindowId = 0;
    int m_MainX = 0;
    int m_MainY = 0;
    int m_MainWidth = 0;
    int m_MainHeight = 0;

    // The two row configurations and the row both matrices use.
    KvMxRowConfig m_InputRowConfig;
    KvMxRowConfig m_OutputRowConfig;
    int m_Row = 0;
    int m_InputRowCount = 0;
    int m_InputRows[16] = {};
    int m_OutputLinkStd = -1; // the output's 4K mode

    PaneWindowRecord m_PaneWindows[kPaneWindows];

    PaneGroup m_PaneGroups[kPaneGroups];
    int m_PaneGroupCount = kUsedPaneGroups;

    MxExamples::SegmentedBuffer m_SegmentedBuffer;
    MxExamples::CReadKvsdi m_FileReader;

    ParSet* m_pCurParSet = nullptr;
    ParSet* m_pPrevParSet = nullptr;

    // The 13 analysis buffers, the slots bound to them and the queues of the worker pipeline.
    AnalysisPool m_Pool;

    InputContext m_InputContexts[kInputContextCount];
    std::atomic<int> m_ActiveContexts{0};
    InstanceCallbackContext m_CallbackContext;
    int m_RenderLinks[2] = {-1, -1};

    std::unique_ptr<MxExamples::MxCritSecPosix> m_pMosaicLock[kMosaicLocks];

    std::unique_ptr<MxExamples::IMxThread> m_pInputThread;
    std::unique_ptr<MxExamples::IMxThread> m_pOutputThread;
    std::unique_ptr<MxExamples::IMxThread> m_pAnalysisInputThread;
    std::unique_ptr<MxExamples::IMxThread> m_pAnalysisOutputThread;
    std::unique_ptr<MxExamples::IMxThread> m_pFileInputThread;
    std::unique_ptr<MxExamples::IMxThread> m_pKvInpChanThread;
    std::unique_ptr<MxExamples::IMxThread> m_pKvInpChanReadThread;
    // Stop bytes: the decode dispatcher and collector share one, so do the two analysis threads.
    std::atomic<uint8_t> m_PipelineStop{0};
    std::atomic<uint8_t> m_AnalysisStop{0};
    std::atomic<uint8_t> m_FileStop{0};
    std::atomic<uint8_t> m_ConvertStop{0};
    std::atomic<uint8_t> m_ReadStop{0};
    // Guards the pool's queues and slot states; the pool's own lock, usable between Start and MxStop.
    std::unique_ptr<MxExamples::MxCritSecPosix> m_pQueueLock;
    std::unique_ptr<MxExamples::MxEventPosix> m_pFrameEvent;   // a slot was queued
    std::unique_ptr<MxExamples::MxEventPosix> m_pDecodedEvent; // a slot was decoded
    std::unique_ptr<MxExamples::MxEventPosix> m_pSdiOutEvent;  // a slot was queued for the SDI output

    ParSetLock* m_pSetLock = nullptr;
    std::function<void(int ms)> m_Sleep;
    std::function<void(int code)> m_EndEngine;
    // Attaches the input row to its logical port: the input matrix's own call while unset; tests
    // stand in for it to make the attach fail.
    std::function<KVAPI_RESULT(int row, const KvMxPort& port)> m_AttachRowToInput;

    // The instance's threads come from here (MxThreadPosix by default).
    MxThreadFactory m_ThreadFactory;
    InstanceHooks m_Hooks;

    std::string m_InfoTabTitles[kInfoTabs];

    int m_AudioOpen = 0;
    std::atomic<int> m_OutputState{kOutputStopped};
    int m_OutputAttached = 0;
    int m_AssignedPane = -1;
    char16_t m_FilePath[kFilePathChars] = {};
    int32_t m_GroupPorts[4] = {}; // the link ports of a quad-link group source, set by the change handling
    int m_CurrentPane = 0;
    int m_AudioFlag = 0;
    // Audio state of the pane start.
    int m_AudioBufferMode = 0;
    int m_AudioCounters[2] = {};
    int m_VideoBufferCount = 0;

    // Device-list entries this instance attached (their m_TheCard), detached by MxStop.
    bool m_Attached[kDeviceListEntries] = {};
    // Port records this instance marked in use, cleared when their entry's card is detached.
    struct MarkedPort
    {
        int entry;
        int device;
        int port_code;
    };
    std::vector<MarkedPort> m_MarkedPorts;
    int m_AudioBufferCount = 0;
    // Frames OnNewFrame handed on, for the engine's observers.
    std::atomic<int64_t> m_FramesHanded{0};
    std::atomic<int64_t> m_LastFrameHanded{-1};
    // What the intake took, while it only counts.
    std::atomic<int64_t> m_IntakeFrames{0};
    std::atomic<int64_t> m_LastIntakeFrame{-1};

    MxAvRecorderDemo* m_Instances[kFurtherInstances] = {};
    int m_InstanceCount = 0;
    MxAvRecorderDemo* m_pMainInstance = nullptr;

    IXpCritSec* m_pFrameLock = nullptr;
    IXpCritSec* m_IntakeSection = nullptr;
    IXpCritSec* m_pAudioLock = nullptr;

    // Level meters and loudness meter, carried from frame to frame by the audio intake.
    AudioMeterState m_AudioMeters;
    // The decoders' state: caption memories, the EDH chain of fields, the fault counts.
    AncDecoderState m_Decoders;

    // Flags of the layout and output composition that the loop touches.
    int m_RelayoutOnce = 0;
    int m_RelayoutInProgress = 0;
    int m_PointedPane = -1;
    int m_OutputComposition = 1;
    int m_AudioReopenCountdown = 0;
    int m_PointerOverlay = 1;
    int m_Relayouts = 0; // relayouts done, for the event handling's observers

    // The main window's picture and the pane windows of layout-edit mode; made on first use where a
    // window exists, or set by tests.
    std::shared_ptr<IMainSurface> m_MainSurface;
    std::shared_ptr<IPaneWindows> m_PaneWindowSystem;
    int m_ClearRequest = 0;                    // the next composition starts from black
    int m_MarkedPane = -1;                     // pane drawn with a white frame, -1 none
    // Width and height of each context's area in the main window, published by the main thread on every
    // pass for the intake threads, which size the pane pictures to it.
    std::atomic<int> m_PaneArea[kInputContextCount][2] = {};
    std::atomic<int> m_AudioFed{0};            // this instance fed the audio ring with its last frame
    std::atomic<int64_t> m_AudioPosition{-1};  // first instance: the frame number last played
    std::atomic<int64_t> m_VideoPosition{-1};  // first instance: the frame number last drawn

    // The frame pipeline: intake, worker threads and pane groups, pointed at this instance's parts
    // (WireInstancePipeline, at each Start).
    std::unique_ptr<AnalyserPipeline> m_Pipeline;

private:
    // Frees the events, the queue lock and the mosaic locks (no thread may run).
    void FreeSyncObjects();
    // Sets the stop byte and joins the thread, then frees it.
    void JoinThread(std::unique_ptr<MxExamples::IMxThread>& thread, std::atomic<uint8_t>& stop, const char* line);
    bool StartThread(std::unique_ptr<MxExamples::IMxThread>& thread, std::atomic<uint8_t>& stop,
                     InstanceHooks::Body body, const char* name);
    void StopStartedThreads();
    void StopSubAnalysers();

    static constexpr int kLaunchRecords = 8;
    std::unique_ptr<ThreadLaunchRecord> m_Launches[kLaunchRecords];
    int m_LaunchCount = 0;
    bool m_SubAnalysersStarted = false;

    std::unique_ptr<ParSet> m_OwnCurParSet;
    std::unique_ptr<ParSet> m_OwnPrevParSet;
    std::unique_ptr<ParSetLock> m_OwnSetLock;
    std::unique_ptr<IXpCritSec> m_OwnFrameLock;
    std::unique_ptr<IXpCritSec> m_OwnIntakeSection;
    std::unique_ptr<IXpCritSec> m_OwnAudioLock;
    mutable PaneDeviceEntry m_PaneDevice;
};

// Relayout of the panes after a resize of the main window or a pane window.
void OnWindowResized(MxAvRecorderDemo& instance, const SDL_Event& event);
// Draws the main window; nothing without a window or renderer.
void RenderMainWindow(MxAvRecorderDemo& instance, int relayout);
