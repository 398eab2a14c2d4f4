#include "engine/EngineStart.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "decode/AncDecoders.h"
#include "engine/EngineExit.h"
#include "engine/EventLoop.h"
#include "engine/MxAvRecorderDemo.h"
#include "engine/RenderSwitch.h"
#include "engine/WatchDog.h"
#include "engine/XHostWindow.h"

namespace
{
constexpr int kMainWidth = 1280;
constexpr int kMainHeight = 720;

// Read once before the watchdog starts; the instance's m_HostWindow is written later.
std::atomic<unsigned long> g_HostWindow{0};

int WatchDogThread(void* data)
{
    auto& instance = *static_cast<MxAvRecorderDemo*>(data);
    // A connection of our own: the main thread may be stuck inside Xlib holding the lock of its
    // connection, which is exactly when we must still work.
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        std::printf("watch_dog: no X display; the host window cannot be checked\n");
    const unsigned long host = g_HostWindow.load();
    WatchDogHooks hooks;
#if defined(__SANITIZE_THREAD__)
    // A pane start runs on the event loop, and the simulated card makes its first frames in the
    // caller's thread: under ThreadSanitizer that alone outlasts three periods.
    hooks.period_ms *= 10;
#endif
    hooks.sleep = [](int ms) { SDL_Delay(static_cast<uint32_t>(ms)); };
    hooks.host_alive = [display, host] { return display ? XHost::IsWindow(display, host) : true; };
    hooks.log = [](const char* line) { std::printf("%s", line); };
    // exit() would run the static destructors under the running main thread.
    hooks.end = [](int code) { EndEngine(code); };
    return RunWatchDog(instance.m_Heartbeat, hooks);
}

bool StartSdl()
{
    if (SDL_Init(SDL_INIT_EVERYTHING) == 0)
        return true;
    std::printf("Error: %s\n", SDL_GetError());
    // A machine without sound (or game controllers) must still get its window.
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) == 0)
    {
        std::printf("SDL started without audio and input devices\n");
        return true;
    }
    std::printf("Error: %s\n", SDL_GetError());
    return false;
}
} // namespace

void InitSdlWindow(MxAvRecorderDemo& instance)
{
    if (!StartSdl())
        return;
    const bool hosted = instance.m_HasHost != 0;
    // Under a host the window is made hidden and shown only after the reparent, so that no window
    // manager frames it first. No surface is fetched: SDL forbids it beside a renderer.
    const Uint32 flags = hosted ? (SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN) : (SDL_WINDOW_RESIZABLE | SDL_WINDOW_SHOWN);
    SDL_Window* window = SDL_CreateWindow("SDI Analyser", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kMainWidth, kMainHeight, flags);
    if (!window)
    {
        std::printf("Error: %s\n", SDL_GetError());
        return;
    }
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (!renderer)
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer)
        std::printf("Error: %s\n", SDL_GetError());

    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11)
    {
        instance.m_MainDisplay = info.info.x11.display;
        instance.m_MainNative = info.info.x11.window;
    }
    auto* display = static_cast<Display*>(instance.m_MainDisplay);
    if (display)
        XHost::InstallErrorHandler(instance.m_HostWindow ? instance.m_HostWindow : g_HostWindow.load(), instance.m_MainNative);
    if (hosted)
    {
        if (display && !XHost::SetParent(display, instance.m_MainNative, g_HostWindow.load()))
            std::printf("The engine's window could not be placed into the host window\n");
        XHost::UpdateWindow(display);
        SDL_ShowWindow(window);
    }

    instance.m_MainWindow = window;
    instance.m_MainRenderer = renderer;
    instance.m_MainWindowId = SDL_GetWindowID(window);
    SDL_GetWindowPosition(window, &instance.m_MainX, &instance.m_MainY);
    instance.m_MainWidth = kMainWidth;
    instance.m_MainHeight = kMainHeight;
}

void MakeFurtherInstances(MxAvRecorderDemo& first, std::vector<std::unique_ptr<MxAvRecorderDemo>>& further)
{
    first.CreateSharedLocks();
    for (int n = 1; n <= kFurtherInstances; ++n)
    {
        further.push_back(first.MakeFurtherInstance());
        first.m_Instances[n - 1] = further.back().get();
        ++first.m_InstanceCount;
    }
    for (auto& other : further)
        for (auto& slot : other->m_Instances)
            slot = other.get();
}

void StopInstances(MxAvRecorderDemo& first, std::vector<std::unique_ptr<MxAvRecorderDemo>>& further)
{
    for (auto& other : further)
        if (other->m_OutputState != kOutputStopped)
            other->MxStop(-1);
    first.MxStop(-1);
    // The further instances go before the locks they share.
    further.clear();
    first.FreeSharedLocks();
}

int RunEngine(const EngineOptions& options)
{
    // Our own watchdog connection and SDL's run on different threads.
    XInitThreads();
    // The pane drivers the render switch calls; without them every pane would be cleared to black.
    RegisterDefaultRenderDrivers();
    // The ANC decoders the dispatch hands packets to.
    RegisterAncDecoders();

    auto first = std::make_unique<MxAvRecorderDemo>();
    MxAvRecorderDemo& instance = *first;
    instance.m_Exchange = options.exchange;
    instance.m_DeviceSource = options.device_source;

    const int host = options.exchange.ParentHandle();
    g_HostWindow.store(static_cast<unsigned long>(static_cast<unsigned>(host)));
    if (host != 0)
    {
        instance.m_HasHost = 1;
        std::printf("Parent Handle: %d\n", host);
    }
    std::fflush(stdout);

    InitSdlWindow(instance);

    const int devices = instance.InitDeviceList();
    StatInfo_& stat = instance.m_pCurParSet->Stat();
    stat.device_inventory = instance.m_Inventory;
    stat.no_capture_device = devices == 0 ? 1 : 0;
    stat.inventory_ready = 1;

    std::vector<std::unique_ptr<MxAvRecorderDemo>> further;
    if (stat.no_capture_device == 1)
    {
        instance.m_Exchange.SetStreamInfo(instance.m_pCurParSet);
    }
    else
    {
        if (instance.m_HasHost)
        {
            SDL_Thread* thread = SDL_CreateThread(WatchDogThread, "watch_dog", &instance);
            if (thread)
                SDL_DetachThread(thread);
            else
                std::printf("Error: %s\n", SDL_GetError());
        }
        MakeFurtherInstances(instance, further);
        instance.m_MainHwnd = instance.m_MainNative;
        instance.m_HostWindow = g_HostWindow.load();
        XHost::SetErrorWindows(instance.m_HostWindow, instance.m_MainNative);

        RunEventLoop(instance);

    }
    StopInstances(instance, further);
    std::fflush(stdout);
    // Destroying the window of a host that is gone raises X errors; SDL_Quit runs only while the
    // window can still be destroyed cleanly.
    SDL_Quit();
    return kEngineExitNormal;
}
