#include "engine/MxAvRecorderDemo.h"

#include <SDL2/SDL.h>

#include <cstring>

#include "os/Xp.h"
#include "startup/KvProcessTables.h"

namespace
{
IXpCritSec* MakeLock(std::unique_ptr<IXpCritSec>& owner)
{
    owner.reset(GetXp()->CreateCritSec());
    if (owner && !owner->Init())
        owner.reset();
    return owner.get();
}
} // namespace

MxAvRecorderDemo::MxAvRecorderDemo()
    : m_OwnCurParSet(std::make_unique<ParSet>()), m_OwnPrevParSet(std::make_unique<ParSet>())
{
    m_pCurParSet = m_OwnCurParSet.get();
    m_pPrevParSet = m_OwnPrevParSet.get();
    m_pMainInstance = this;
}

MxAvRecorderDemo::~MxAvRecorderDemo() = default;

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
    m_CapSrcDevices.m_Log = m_Log;
    m_CapSrcDevices.BuildInventory();
    EngineLog(m_Log, "m_CapSrcDevices.BuildInventory()\n");
    m_DeviceListCount =
        BuildDeviceList(m_CapSrcDevices, m_DeviceList, kDeviceListEntries, m_Inventory, m_CapSrcDevices.m_Probe, m_Log);
    return m_DeviceListCount;
}

void MxAvRecorderDemo::MxStop(int) {}

void MxAvRecorderDemo::CreateSharedLocks()
{
    m_pFrameLock = MakeLock(m_OwnFrameLock);
    m_IntakeSection = MakeLock(m_OwnIntakeSection);
    m_pAudioLock = MakeLock(m_OwnAudioLock);
}

void MxAvRecorderDemo::FreeSharedLocks()
{
    m_OwnFrameLock.reset();
    m_OwnIntakeSection.reset();
    m_OwnAudioLock.reset();
    m_pFrameLock = m_IntakeSection = m_pAudioLock = nullptr;
}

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
    other->m_pMainInstance = this;
    other->m_HasHost = m_HasHost;
    other->m_Exchange = m_Exchange;
    other->m_Contexts[1].source_index = 0;
    return other;
}

void ApplyParSet(MxAvRecorderDemo& instance, const ParSet& received)
{
    instance.m_pCurParSet->AssignImage(received.Image());
    // The GUI's copy of the inventory is stale; ours is the truth.
    instance.m_pCurParSet->Stat().device_inventory = instance.m_Inventory;
    instance.m_Exchange.SetStreamInfo(instance.m_pCurParSet);
    instance.m_Heartbeat.store(0);
}

void HandleParSetChanges(MxAvRecorderDemo&) {}

void OnWindowResized(MxAvRecorderDemo& instance, const SDL_Event& event)
{
    if (event.window.windowID == instance.m_MainWindowId && instance.m_MainWindow)
        SDL_GetWindowSize(instance.m_MainWindow, &instance.m_MainWidth, &instance.m_MainHeight);
    ++instance.m_Relayouts;
}

void RenderMainWindow(MxAvRecorderDemo& instance, int)
{
    if (!instance.m_MainWindow || !instance.m_MainRenderer)
        return;
    SDL_SetRenderDrawColor(instance.m_MainRenderer, 0, 0, 0, 255);
    SDL_RenderClear(instance.m_MainRenderer);
    SDL_RenderPresent(instance.m_MainRenderer);
}
