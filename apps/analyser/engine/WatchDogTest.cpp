/*
 * Checks when the watchdog ends the engine, with which code and with which log line. Play turns a
 * Script into hooks that stand in for the main thread, the host window and the process exit, runs
 * RunWatchDog to its end and returns what the hooks saw as an Outcome. A second test lets a real
 * thread clear the heartbeat at the same time.
 */
#include "engine/WatchDog.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/EngineExit.h"

namespace
{
// One scripted run: per period whether the main thread cleared the heartbeat, and after how many
// host checks the host is gone (-1 never).
struct Script
{
    const char* name;
    // Periods past the end of the list count as not cleared.
    std::vector<bool> cleared;
    int host_gone_at_check;
    int expected_code;
    int expected_periods;
    bool expected_stuck_line;
};

struct Outcome
{
    // Stays -1 if the watchdog never calls end.
    int code = -1;
    int periods = 0;
    std::string log;
};

Outcome Play(const Script& s)
{
    std::atomic<int> heartbeat{0};
    Outcome run;
    int checks = 0;
    WatchDogHooks hooks;
    hooks.period_ms = 5;
    hooks.sleep = [&](int ms) {
        EXPECT_EQ(ms, 5);
        // The watchdog must set the heartbeat before it sleeps, or an old 0 would pass as proof of
        // life.
        EXPECT_EQ(heartbeat.load(), 1);
        const size_t i = static_cast<size_t>(run.periods++);
        if (i < s.cleared.size() && s.cleared[i])
            heartbeat.store(0);
    };
    // The host is checked once at the start and once after each period. With 2, the start and the
    // first period find it alive and the second period finds it gone, so two periods run.
    hooks.host_alive = [&] { return s.host_gone_at_check < 0 || checks++ < s.host_gone_at_check; };
    hooks.end = [&](int code) { run.code = code; };
    hooks.log = [&](const char* line) { run.log += line; };
    EXPECT_EQ(RunWatchDog(heartbeat, hooks), run.code);
    return run;
}
} // namespace

TEST(WatchDog, Table)
{
    // In the second row the count of missed periods goes 1, 2, 0, 1, 2, 3, which makes six
    // periods. In the last row the host vanishes with the third miss: the stuck line is logged,
    // but the exit is still the normal one.
    const Script scripts[] = {
        {"three uncleared periods", {false, false, false}, -1, kEngineExitStuck, 3, true},
        {"a cleared period resets the count", {false, false, true, false, false, false}, -1, kEngineExitStuck, 6, true},
        {"alive throughout a while", {true, true, true, true, false, false, false}, -1, kEngineExitStuck, 7, true},
        {"host gone at start", {}, 0, kEngineExitNormal, 0, false},
        {"host gone after two periods", {true, false, true}, 2, kEngineExitNormal, 2, false},
        {"host gone with the third uncleared period", {false, false, false}, 3, kEngineExitNormal, 3, true},
    };
    for (const Script& s : scripts)
    {
        SCOPED_TRACE(s.name);
        const Outcome run = Play(s);
        EXPECT_EQ(run.code, s.expected_code);
        EXPECT_NE(kEngineExitStuck, kEngineExitNormal);
        EXPECT_EQ(run.periods, s.expected_periods);
        EXPECT_EQ(run.log, s.expected_stuck_line ? std::string(kWatchDogStuckLine) : std::string());
    }
}

// The main thread clears the heartbeat while the watchdog sets it: run under ThreadSanitizer.
TEST(WatchDog, SharesTheHeartbeatWithAnotherThread)
{
    std::atomic<int> heartbeat{0};
    std::atomic<bool> done{false};
    std::atomic<int> checks{0};
    int code = -1;
    std::thread dog([&] {
        WatchDogHooks hooks;
        hooks.period_ms = 1;
        hooks.sleep = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
        // The first 50 checks pass and the next one fails, so the run ends after 50 periods at the
        // latest.
        hooks.host_alive = [&] { return checks.fetch_add(1) < 50; };
        hooks.end = [&](int c) { code = c; };
        hooks.log = [](const char*) {};
        RunWatchDog(heartbeat, hooks);
        done.store(true);
    });
    while (!done.load())
    {
        heartbeat.store(0);
        std::this_thread::yield();
    }
    // The join also makes the plain int code, written by the other thread, readable here.
    dog.join();
    // Either the host check ended it or three periods slipped by unobserved.
    EXPECT_TRUE(code == kEngineExitNormal || code == kEngineExitStuck);
}
