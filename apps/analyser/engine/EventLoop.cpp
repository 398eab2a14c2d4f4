/*
 * Drives the engine pass by pass until the host window is gone, SDL reports a quit or the
 * environment says stop. A pass follows the host's size, drains SDL's events, stores the CPU load
 * when due, exchanges parameters, renders and sleeps off what is left of the budget. Events and
 * exchange come before the render, so a resize or a new parameter set takes effect in the same
 * pass. Clock, sleep and host window are reached through EventLoopEnv, so the same loop runs on
 * X11 or on a stepped clock; event polling and closing the audio go straight to SDL.
 */
#include "engine/EventLoop.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <memory>

#include "engine/ChangeHandling.h"
#include "engine/CpuLoad.h"
#include "engine/MxAvRecorderDemo.h"

int PassSleepMs(uint32_t t0, uint32_t t1)
{
    if (t0 == 0)
        return 0;
    // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFFE to 3 gives 5
    // ms used and 10 ms to sleep.
    const uint32_t used = t1 - t0;
    return used >= static_cast<uint32_t>(kPassBudgetMs) ? 0 : kPassBudgetMs - static_cast<int>(used);
}

// The counter advances and restarts at twelve even while the main input is shown, so it stays
// below twelve between calls.
bool ExchangeDueAlone(bool mainInputShown, int& counter)
{
    ++counter;
    const bool twelfth = counter >= kExchangePassesAlone;
    if (twelfth)
        counter = 0;
    return mainInputShown || twelfth;
}

void HandleSdlEvent(MxAvRecorderDemo& instance, const SDL_Event& event, bool& quit, int& relayout)
{
    // Each event counts as a sign of life for the watchdog, whatever its type.
    instance.m_Heartbeat.store(0);
    switch (event.type)
    {
    case SDL_QUIT:
        quit = true;
        break;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_RESIZED || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
        {
            OnWindowResized(instance, event);
            relayout = 1;
        }
        break;
    case SDL_KEYDOWN:
        // Outside full screen a key press leaves no trace; the flag is set here but not cleared.
        if (instance.m_pCurParSet->fullscreen)
            instance.m_pCurParSet->Stat().key_pressed = 1;
        break;
    default:
        break;
    }
}

int RunEventLoop(MxAvRecorderDemo& instance, EventLoopEnv& env, EventLoopCounters* counters)
{
    EventLoopCounters local;
    // With a caller's counters, passes is overwritten while the other counts add to what they
    // already hold.
    EventLoopCounters& count = counters ? *counters : local;
    const bool hosted = instance.m_HasHost != 0;

    HostRect client, window;
    if (hosted)
    {
        env.HostClientRect(client);
        env.HostWindowRect(window);
        std::printf("Client: %d / %d  -   Win Rect: %d / %d\n", client.top, client.left, window.top, window.left);
        env.PlaceMainWindow(client.left, client.top, client.Width(), client.Height());
        ++count.moves;
    }

    // Allocated once per run: a whole parameter set is large.
    auto received = std::make_unique<ParSet>();
    uint32_t followTime = env.Ticks();
    instance.m_OutputComposition = 1;
    instance.m_AudioReopenCountdown = 0;
    int exchangeCounter = 0;
    bool quit = false;

    for (int pass = 1;; ++pass)
    {
        count.passes = pass;
        // The comparison is strict: at 15 ms a pass, 133 passes make 1,995 ms and 134 make 2,010
        // ms, so the check comes after 134 passes.
        if (hosted && env.Ticks() - followTime > kHostFollowMs)
        {
            HostRect now;
            if (env.HostClientRect(now))
            {
                ++count.host_checks;
                if (!(now == client))
                {
                    env.Present();
                    env.PlaceMainWindow(client.left, client.top, now.Width(), now.Height());
                    ++count.moves;
                }
                client = now;
                env.HostWindowRect(window);
            }
            // The period restarts even when the host's rectangle could not be read, so a failed
            // check is tried again only after the next full period.
            followTime = env.Ticks();
        }

        // Starts at 0 in each pass, so several resize events drained together lead to one relayout
        // in the render.
        int relayout = 0;
        SDL_Event event;
        while (SDL_PollEvent(&event))
            HandleSdlEvent(instance, event, quit, relayout);
        instance.m_RelayoutInProgress = 0;
        instance.m_PointedPane = -1;

        if (CpuLoadDue(pass))
        {
            instance.m_pCurParSet->Stat().cpu_load = CpuLoadPercent(env.CpuLoad());
            ++count.cpu_stores;
        }

        if (hosted)
        {
            // The set is fetched into the buffer, applied to the instance, and only then are its
            // changes handled.
            instance.m_Exchange.GetParSet(received.get());
            ApplyParSet(instance, *received);
            HandleParSetChanges(instance, *received);
            ++count.exchanges;
            instance.m_PointerOverlay = 0;
        }
        else if (ExchangeDueAlone(instance.m_pMainInstance->m_InputContexts[0].shown != 0, exchangeCounter))
        {
            HandleParSetChanges(instance, *received);
            ++count.exchanges;
        }

        // Timing starts after events and exchange, so only the render is charged to the budget.
        const uint32_t t0 = env.Ticks();
        // A one-shot request: it is cleared before the render, so it forces a single relayout.
        if (instance.m_RelayoutOnce == 1)
        {
            instance.m_RelayoutOnce = 0;
            relayout = 1;
        }
        RenderMainWindow(instance, relayout);
        const int sleep = PassSleepMs(t0, env.Ticks());
        if (sleep > 0)
            env.Sleep(sleep);

        // Without a host HostAlive is not asked at all. This comes after the render and the sleep,
        // so the pass in which the host vanishes still runs through.
        if (hosted && !env.HostAlive())
        {
            quit = true;
            if (instance.m_AudioOpen)
            {
                std::printf("=>SDL_CloseAudio\n");
                SDL_CloseAudio();
                instance.m_AudioOpen = 0;
                std::printf("<=SDL_CloseAudio\n");
            }
        }
        // A quit event also lets its pass finish first; KeepRunning is not asked once quit is set.
        if (quit || !env.KeepRunning(pass))
            return 0;
    }
}

int RunEventLoop(MxAvRecorderDemo& instance)
{
    SystemEventLoopEnv env(instance);
    return RunEventLoop(instance, env);
}

uint32_t SystemEventLoopEnv::Ticks() { return SDL_GetTicks(); }

void SystemEventLoopEnv::Sleep(int ms) { SDL_Delay(static_cast<uint32_t>(ms)); }

float SystemEventLoopEnv::CpuLoad() { return GetSystemCpuLoad(); }

bool SystemEventLoopEnv::HostAlive()
{
    // An X error already recorded for the host or our window means it went away.
    return XHost::IsWindow(static_cast<Display*>(m_Instance.m_MainDisplay), m_Instance.m_HostWindow);
}

bool SystemEventLoopEnv::HostClientRect(HostRect& rect)
{
    return XHost::GetClientRect(static_cast<Display*>(m_Instance.m_MainDisplay), m_Instance.m_HostWindow, rect);
}

bool SystemEventLoopEnv::HostWindowRect(HostRect& rect)
{
    return XHost::GetWindowRect(static_cast<Display*>(m_Instance.m_MainDisplay), m_Instance.m_HostWindow, rect);
}

void SystemEventLoopEnv::PlaceMainWindow(int x, int y, int w, int h)
{
    // Without a window, or with an empty size, nothing is changed and the stored size keeps its
    // last value.
    if (!m_Instance.m_MainWindow || w <= 0 || h <= 0)
        return;
    // The size goes through SDL so that SDL's own idea of it stays right.
    SDL_SetWindowSize(m_Instance.m_MainWindow, w, h);
    SDL_ShowWindow(m_Instance.m_MainWindow);
    auto* display = static_cast<Display*>(m_Instance.m_MainDisplay);
    XHost::MoveWindow(display, m_Instance.m_MainNative, x, y);
    XHost::UpdateWindow(display);
    m_Instance.m_MainWidth = w;
    m_Instance.m_MainHeight = h;
}

void SystemEventLoopEnv::Present()
{
    if (m_Instance.m_MainRenderer)
        SDL_RenderPresent(m_Instance.m_MainRenderer);
}
