#include "engine/MxAvRecorderDemo.h"

#include <SDL2/SDL.h>

#include "os/Xp.h"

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
    m_DeviceCount = m_DeviceSource ? m_DeviceSource() : 0;
    return m_DeviceCount;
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
