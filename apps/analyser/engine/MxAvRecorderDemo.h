#pragma once
// The analyser instance, as far as the engine's start-up and event loop use it. The first instance
// owns the two parameter sets (and through the current one the published StatInfo_), the shared
// locks and the six further instances; the further instances point at the first one's.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "ParSet.h"
#include "decode/AudioMeters.h"
#include "engine/CapSrcDevices.h"
#include "engine/DeviceList.h"
#include "engine/EngineExchange.h"

struct SDL_Window;
struct SDL_Renderer;
union SDL_Event;
class IXpCritSec;

inline constexpr int kFurtherInstances = 6;
inline constexpr int kInstanceInputContexts = 9;

struct EngineInputContext
{
    int32_t shown = 0;        // its main input runs
    int32_t source_index = -1;
};

class MxAvRecorderDemo
{
public:
    MxAvRecorderDemo();
    ~MxAvRecorderDemo();
    MxAvRecorderDemo(const MxAvRecorderDemo&) = delete;
    MxAvRecorderDemo& operator=(const MxAvRecorderDemo&) = delete;

    // The device inventory and the device list; answers the number of capture devices found.
    int InitDeviceList();
    // Stops the instance's capture and output (-1: everything).
    void MxStop(int which);

    // Makes the shared locks (first instance only); a lock that cannot be initialised stays null.
    void CreateSharedLocks();
    void FreeSharedLocks();
    // A further instance sharing the first one's window, sets, locks and inventory.
    std::unique_ptr<MxAvRecorderDemo> MakeFurtherInstance();

    // Builds the capture-source inventory, the device list and the published inventory; answers
    // the number of device-list entries.
    int BuildDeviceInventory();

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

    ParSet* m_pCurParSet = nullptr;
    ParSet* m_pPrevParSet = nullptr;
    int m_AudioOpen = 0;
    int m_OutputState = 0;

    MxAvRecorderDemo* m_Instances[kFurtherInstances] = {};
    int m_InstanceCount = 0;
    MxAvRecorderDemo* m_pMainInstance = nullptr;

    IXpCritSec* m_pFrameLock = nullptr;
    IXpCritSec* m_IntakeSection = nullptr;
    IXpCritSec* m_pAudioLock = nullptr;

    EngineInputContext m_Contexts[kInstanceInputContexts];

    // Level meters and loudness meter, carried from frame to frame by the audio intake.
    AudioMeterState m_AudioMeters;

    // Flags of the layout and output composition that the loop touches.
    int m_RelayoutOnce = 0;
    int m_RelayoutInProgress = 0;
    int m_PointedPane = -1;
    int m_OutputComposition = 0;
    int m_AudioReopenCountdown = 0;
    int m_PointerOverlay = 0;
    int m_Relayouts = 0; // relayouts done, for the event handling's observers

private:
    std::unique_ptr<ParSet> m_OwnCurParSet;
    std::unique_ptr<ParSet> m_OwnPrevParSet;
    std::unique_ptr<IXpCritSec> m_OwnFrameLock;
    std::unique_ptr<IXpCritSec> m_OwnIntakeSection;
    std::unique_ptr<IXpCritSec> m_OwnAudioLock;
};

// Takes the GUI's set as the current one and publishes the status record; proof of life.
void ApplyParSet(MxAvRecorderDemo& instance, const ParSet& received);
// Acts on the changes between the previous and the current set.
void HandleParSetChanges(MxAvRecorderDemo& instance);
// Relayout of the panes after a resize of the main window or a pane window.
void OnWindowResized(MxAvRecorderDemo& instance, const SDL_Event& event);
// Draws the main window; nothing without a window or renderer.
void RenderMainWindow(MxAvRecorderDemo& instance, int relayout);
