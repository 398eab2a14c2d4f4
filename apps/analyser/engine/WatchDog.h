#pragma once
// The watchdog of an engine hosted in the GUI's window: it ends the process when the host window is
// gone, or when the event loop has given no proof of life for three consecutive periods (the GUI
// then starts a fresh engine).

#include <atomic>
#include <functional>

struct WatchDogHooks
{
    int period_ms = 3000;
    std::function<void(int ms)> sleep;
    std::function<bool()> host_alive;
    // Ends the process with the code; in the product it does not return.
    std::function<void(int code)> end;
    std::function<void(const char* line)> log;
};

// Runs the watchdog on the calling thread. The heartbeat is set to 1 before every period and cleared
// by the main thread as proof of life. Answers the code it handed to `end` (when `end` returns).
int RunWatchDog(std::atomic<int>& heartbeat, const WatchDogHooks& hooks);

inline constexpr const char* kWatchDogStuckLine = "watch_dog_restart due to event_loop stuck!\n";
