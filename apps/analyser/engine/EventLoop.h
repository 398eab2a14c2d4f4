#pragma once
// The engine's event loop: one pass every 15 ms at most, exchanging with the GUI, following the host
// window, draining SDL's events and rendering the main window.

#include <cstdint>

#include "engine/XHostWindow.h"

class MxAvRecorderDemo;
union SDL_Event;

inline constexpr int kPassBudgetMs = 15;
inline constexpr int kCpuLoadPasses = 53;
inline constexpr int kExchangePassesAlone = 12;
inline constexpr uint32_t kHostFollowMs = 2000;

// What the loop needs of the system; tests step it.
class EventLoopEnv
{
public:
    virtual ~EventLoopEnv() = default;
    virtual uint32_t Ticks() = 0;
    virtual void Sleep(int ms) = 0;
    virtual float CpuLoad() = 0;
    virtual bool HostAlive() = 0;
    virtual bool HostClientRect(HostRect& rect) = 0;
    virtual bool HostWindowRect(HostRect& rect) = 0;
    // Places the main window inside the host at (x, y), w x h.
    virtual void PlaceMainWindow(int x, int y, int w, int h) = 0;
    virtual void Present() = 0;
    // Asked after every pass; the product always runs on.
    virtual bool KeepRunning(int pass) { (void)pass; return true; }
};

// The real system: SDL's clock and the X11 host layer on the main window's display connection.
class SystemEventLoopEnv : public EventLoopEnv
{
public:
    explicit SystemEventLoopEnv(MxAvRecorderDemo& instance) : m_Instance(instance) {}
    uint32_t Ticks() override;
    void Sleep(int ms) override;
    float CpuLoad() override;
    bool HostAlive() override;
    bool HostClientRect(HostRect& rect) override;
    bool HostWindowRect(HostRect& rect) override;
    void PlaceMainWindow(int x, int y, int w, int h) override;
    void Present() override;

private:
    MxAvRecorderDemo& m_Instance;
};

struct EventLoopCounters
{
    int passes = 0;
    int exchanges = 0;   // change handlings
    int cpu_stores = 0;
    int moves = 0;       // main window placed onto the host
    int host_checks = 0;
};

// Sleep after a render that started at t0 and ended at t1 (SDL ticks): what is left of the budget,
// nothing when the render used it up or the clock gave no start.
int PassSleepMs(uint32_t t0, uint32_t t1);
// True on pass 53 and every 53rd pass after it (passes count from 1).
inline bool CpuLoadDue(int pass) { return pass > 0 && pass % kCpuLoadPasses == 0; }
// Without a host: whether the change handling runs in this pass (every pass while the main input
// runs, else every twelfth); advances the counter.
bool ExchangeDueAlone(bool mainInputShown, int& counter);

// Handles one SDL event; sets quit or relayout.
void HandleSdlEvent(MxAvRecorderDemo& instance, const SDL_Event& event, bool& quit, int& relayout);

// Runs until the host window is gone or SDL reports a quit; answers 0.
int RunEventLoop(MxAvRecorderDemo& instance, EventLoopEnv& env, EventLoopCounters* counters = nullptr);
int RunEventLoop(MxAvRecorderDemo& instance);
