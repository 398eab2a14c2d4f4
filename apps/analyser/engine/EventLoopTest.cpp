/*
 * Checks the event loop's pacing, cadences, host following and ways of ending, and the making of
 * the main window, on SDL's dummy drivers. StepEnv stands in for the system: its clock moves only
 * when the loop sleeps, so pass numbers and sleep times come out exactly the same in every run. It
 * records what the loop asks for, and the tests compare those records with EventLoopCounters. A
 * run needs an end of its own, which is stop_after, host_gone_at_pass or a queued SDL_QUIT. The
 * last test uses a real thread, to run the watchdog beside the loop.
 */
#include "engine/EventLoop.h"

#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "engine/EngineStart.h"
#include "engine/MxAvRecorderDemo.h"
#include "engine/WatchDog.h"

namespace
{
// A stepped clock: every sleep moves it on, nothing sleeps for real.
class StepEnv : public EventLoopEnv
{
public:
    uint32_t Ticks() override { return now; }
    void Sleep(int ms) override
    {
        sleeps.push_back(ms);
        now += static_cast<uint32_t>(ms);
    }
    float CpuLoad() override
    {
        // KeepRunning moves the member on at the end of each pass, so here it equals the loop's
        // own pass number.
        cpu_passes.push_back(pass);
        return 0.42f;
    }
    // With 3, the host is alive in passes 1 and 2 and gone in pass 3, which is then the last one;
    // a negative value keeps it alive for good.
    bool HostAlive() override { return host_gone_at_pass < 0 || pass < host_gone_at_pass; }
    bool HostClientRect(HostRect& rect) override
    {
        rect = client;
        return true;
    }
    bool HostWindowRect(HostRect& rect) override
    {
        // The offsets 10 and 20 differ so that a mix-up of left and top shows in the printed line.
        rect = {10, 20, 10 + client.Width(), 20 + client.Height()};
        return true;
    }
    // Stored as edges rather than sizes, so placements compare directly with host rectangles.
    void PlaceMainWindow(int x, int y, int w, int h) override { placements.push_back({x, y, x + w, y + h}); }
    void Present() override { ++presents; }
    bool KeepRunning(int p) override
    {
        // Set before on_pass runs; whatever on_pass changes is first seen by the loop in the
        // following pass.
        pass = p + 1;
        if (on_pass)
            on_pass(p);
        // The pass numbered stop_after is still run in full; a negative value sets no limit.
        return stop_after < 0 || p < stop_after;
    }

    // Must not start at 0: PassSleepMs answers 0 for a zero start, so the loop would never sleep
    // and this clock would never move.
    uint32_t now = 1000;
    int pass = 1;
    int stop_after = -1;
    int host_gone_at_pass = -1;
    HostRect client{0, 0, 800, 600};
    std::vector<int> sleeps;
    std::vector<int> cpu_passes;
    std::vector<HostRect> placements;
    int presents = 0;
    std::function<void(int)> on_pass;
};

// Shared by the whole test program, so a test that reads these counts sets them to zero first.
int g_GetParSetCalls = 0;
int g_Publishes = 0;
int CountGetParSet(ParSet*)
{
    // Leaves the set untouched, so the loop goes on with the one it allocated.
    ++g_GetParSetCalls;
    return 1;
}
int CountPublish(ParSet*)
{
    ++g_Publishes;
    return 0;
}

class SdlDummy : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // SDL picks its drivers during SDL_Init, so the variables must be set before it.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER), 0) << SDL_GetError();
    }
    void TearDown() override
    {
        SDL_Quit();
        // Removed again so that later tests outside this fixture do not inherit the dummy drivers.
        unsetenv("SDL_VIDEODRIVER");
        unsetenv("SDL_AUDIODRIVER");
    }
};
} // namespace

TEST(EventLoopPacing, SleepIsWhatTheRenderLeftOfFifteenMs)
{
    const struct
    {
        uint32_t t0, t1;
        // The cases cover a part-used budget, an unused one, one used up exactly, an overrun, a
        // zero start, and a counter wrap where 5 ms have passed.
        int sleep;
    } cases[] = {{100, 105, 10}, {100, 100, 15}, {100, 115, 0}, {100, 120, 0}, {0, 5, 0}, {0xFFFFFFFEu, 3, 10}};
    for (const auto& c : cases)
        EXPECT_EQ(PassSleepMs(c.t0, c.t1), c.sleep) << c.t0 << " -> " << c.t1;
}

TEST(EventLoopCadence, CpuLoadOnThe53rdPasses)
{
    std::vector<int> due;
    // Starts at 0 because 0 is divisible by 53 too and yet must not count as due.
    for (int pass = 0; pass <= 200; ++pass)
        if (CpuLoadDue(pass))
            due.push_back(pass);
    EXPECT_EQ(due, (std::vector<int>{53, 106, 159}));
}

TEST(EventLoopCadence, ExchangeAloneEveryTwelfthPassUnlessTheMainInputRuns)
{
    int counter = 0;
    std::vector<int> due;
    for (int pass = 1; pass <= 40; ++pass)
        if (ExchangeDueAlone(false, counter))
            due.push_back(pass);
    EXPECT_EQ(due, (std::vector<int>{12, 24, 36}));
    counter = 0;
    int shown = 0;
    // Adds 1 for each pass that is due, so 40 means none was left out.
    for (int pass = 1; pass <= 40; ++pass)
        shown += ExchangeDueAlone(true, counter);
    EXPECT_EQ(shown, 40);
}

TEST_F(SdlDummy, LoopAloneRunsTheCadencesAndStoresTheLoad)
{
    MxAvRecorderDemo instance;
    StepEnv env;
    env.stop_after = 120;
    EventLoopCounters counters;
    EXPECT_EQ(RunEventLoop(instance, env, &counters), 0);
    EXPECT_EQ(counters.passes, 120);
    // 120 passes at one exchange in twelve give 10.
    EXPECT_EQ(counters.exchanges, 10);
    EXPECT_EQ(env.cpu_passes, (std::vector<int>{53, 106}));
    EXPECT_EQ(instance.m_pCurParSet->Stat().cpu_load, 42);
    EXPECT_TRUE(env.placements.empty());
    // With nothing rendered in stepped time, every pass sleeps the whole budget.
    EXPECT_EQ(env.sleeps.size(), 120u);
    EXPECT_EQ(env.sleeps.front(), 15);

    // Once the main input is shown, the same instance exchanges in each of the 30 passes instead
    // of in two of them.
    instance.m_InputContexts[0].shown = 1;
    StepEnv shownEnv;
    shownEnv.stop_after = 30;
    EventLoopCounters shown;
    RunEventLoop(instance, shownEnv, &shown);
    EXPECT_EQ(shown.exchanges, 30);
}

TEST_F(SdlDummy, LoopUnderAHostExchangesEveryPassAndFollowsTheHost)
{
    g_GetParSetCalls = g_Publishes = 0;
    MxAvRecorderDemo instance;
    instance.m_HasHost = 1;
    instance.m_Exchange.get_parset = CountGetParSet;
    instance.m_Exchange.set_stream_info = CountPublish;
    StepEnv env;
    // 2,000 ms are 134 passes of 15 ms; the host changes size once, after 300 passes.
    env.host_gone_at_pass = 600;
    env.on_pass = [&](int pass) {
        if (pass == 300)
            env.client = {0, 0, 1024, 500};
    };
    EventLoopCounters counters;
    EXPECT_EQ(RunEventLoop(instance, env, &counters), 0);
    EXPECT_EQ(counters.passes, 600);
    EXPECT_EQ(counters.exchanges, 600);
    EXPECT_EQ(g_GetParSetCalls, 600);
    EXPECT_EQ(g_Publishes, 600);
    // The clock stands at 1,000 + 15 x (pass - 1), so checks fall on passes 135, 269, 403 and 537.
    // The resize made after pass 300 is therefore noticed in pass 403.
    EXPECT_GE(counters.host_checks, 4);
    // Placed once at the start and once after the change; unchanged checks move nothing.
    ASSERT_EQ(env.placements.size(), 2u);
    EXPECT_EQ(env.placements[0], (HostRect{0, 0, 800, 600}));
    EXPECT_EQ(env.placements[1], (HostRect{0, 0, 1024, 500}));
    EXPECT_EQ(env.presents, 1);
}

TEST_F(SdlDummy, HostGoneClosesAudioAndEnds)
{
    MxAvRecorderDemo instance;
    instance.m_HasHost = 1;
    // Only the flag is set and no device is opened; the loop decides by the flag.
    instance.m_AudioOpen = 1;
    StepEnv env;
    env.host_gone_at_pass = 3;
    EventLoopCounters counters;
    testing::internal::CaptureStdout();
    EXPECT_EQ(RunEventLoop(instance, env, &counters), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(counters.passes, 3);
    // The line prints top before left, hence 20 / 10 for a window at left 10, top 20.
    EXPECT_NE(out.find("Client: 0 / 0  -   Win Rect: 20 / 10\n"), std::string::npos) << out;
    EXPECT_NE(out.find("=>SDL_CloseAudio\n<=SDL_CloseAudio\n"), std::string::npos) << out;
    EXPECT_EQ(instance.m_AudioOpen, 0);
}

TEST_F(SdlDummy, EventsQuitKeyAndResize)
{
    MxAvRecorderDemo instance;
    StepEnv env;
    env.stop_after = 2;

    // A key outside full screen does nothing; in full screen it asks the GUI to leave it.
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    // Preset so that the 0 expected after the run proves the loop cleared it.
    instance.m_Heartbeat.store(1);
    SDL_PushEvent(&key);
    RunEventLoop(instance, env);
    EXPECT_EQ(instance.m_pCurParSet->Stat().key_pressed, 0);
    EXPECT_EQ(instance.m_Heartbeat.load(), 0);

    instance.m_pCurParSet->fullscreen = 1;
    SDL_PushEvent(&key);
    StepEnv env2;
    env2.stop_after = 2;
    RunEventLoop(instance, env2);
    EXPECT_EQ(instance.m_pCurParSet->Stat().key_pressed, 1);

    SDL_Event resize{};
    resize.type = SDL_WINDOWEVENT;
    resize.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
    SDL_PushEvent(&resize);
    // SDL_PushEvent copies the event, so the same variable can be changed and queued again. A move
    // must not cause a relayout, which leaves one for the two events.
    resize.window.event = SDL_WINDOWEVENT_MOVED;
    SDL_PushEvent(&resize);
    StepEnv env3;
    env3.stop_after = 2;
    RunEventLoop(instance, env3);
    EXPECT_EQ(instance.m_Relayouts, 1);

    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    // No limit is set here, so the queued quit alone ends the run, in its first pass.
    StepEnv env4;
    EventLoopCounters counters;
    EXPECT_EQ(RunEventLoop(instance, env4, &counters), 0);
    EXPECT_EQ(counters.passes, 1);
}

TEST_F(SdlDummy, WindowAloneIsTheResizableAnalyserWindow)
{
    MxAvRecorderDemo instance;
    SDL_Quit(); // InitSdlWindow starts SDL itself
    InitSdlWindow(instance);
    ASSERT_NE(instance.m_MainWindow, nullptr);
    EXPECT_STREQ(SDL_GetWindowTitle(instance.m_MainWindow), "SDI Analyser");
    int w = 0, h = 0;
    SDL_GetWindowSize(instance.m_MainWindow, &w, &h);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 720);
    EXPECT_EQ(instance.m_MainWidth, 1280);
    EXPECT_TRUE(SDL_GetWindowFlags(instance.m_MainWindow) & SDL_WINDOW_RESIZABLE);
    EXPECT_EQ(instance.m_MainWindowId, SDL_GetWindowID(instance.m_MainWindow));
    // Nothing is asserted on the result; the render only has to come back.
    RenderMainWindow(instance, 0);
}

TEST(EngineStart, FailedSdlStartRunsWithoutAWindow)
{
    // An unknown driver name makes both attempts of the SDL start fail, the full one and the one
    // without audio. This test stays outside the SdlDummy fixture, whose set-up insists that SDL
    // starts.
    setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
    MxAvRecorderDemo instance;
    testing::internal::CaptureStdout();
    InitSdlWindow(instance);
    const std::string out = testing::internal::GetCapturedStdout();
    unsetenv("SDL_VIDEODRIVER");
    // Searching backwards from position 0 can match only at the very start, so this checks that
    // the output begins with the error.
    EXPECT_EQ(out.rfind("Error: ", 0), 0u) << out;
    EXPECT_EQ(instance.m_MainWindow, nullptr);
    EXPECT_EQ(instance.m_MainRenderer, nullptr);

    StepEnv env;
    env.stop_after = 60;
    EventLoopCounters counters;
    EXPECT_EQ(RunEventLoop(instance, env, &counters), 0);
    EXPECT_EQ(counters.passes, 60);
    // Pass 53 is the only one due within 60 passes.
    EXPECT_EQ(counters.cpu_stores, 1);
    SDL_Quit();
}

// The loop clears the heartbeat on every pass under a host while the watchdog sets it: run under
// ThreadSanitizer.
TEST_F(SdlDummy, LoopAndWatchDogShareTheHeartbeat)
{
    MxAvRecorderDemo instance;
    instance.m_HasHost = 1;
    std::atomic<bool> ended{false};
    std::thread dog([&] {
        WatchDogHooks hooks;
        hooks.period_ms = 1;
        hooks.sleep = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
        hooks.host_alive = [&] { return !ended.load(); };
        // Does nothing, so the watchdog cannot end the test process, however often the heartbeat
        // goes unanswered at a 1 ms period.
        hooks.end = [](int) {};
        hooks.log = [](const char*) {};
        RunWatchDog(instance.m_Heartbeat, hooks);
    });
    StepEnv env;
    env.stop_after = 2000;
    RunEventLoop(instance, env);
    // The watchdog sees its host as gone from here on, which is what lets its thread finish; the
    // flag must be set before the join, or the join would wait forever.
    ended.store(true);
    dog.join();
}
