#include "engine/WatchDog.h"

#include "engine/EngineExit.h"

int RunWatchDog(std::atomic<int>& heartbeat, const WatchDogHooks& hooks)
{
    if (!hooks.host_alive())
    {
        hooks.end(kEngineExitNormal);
        return kEngineExitNormal;
    }
    int count = 0;
    while (count <= 2)
    {
        heartbeat.store(1);
        hooks.sleep(hooks.period_ms);
        if (heartbeat.load() == 1)
            ++count;
        else
            count = 0;
        if (!hooks.host_alive())
        {
            // The GUI is gone: nothing is left to restart us, so this is an orderly end.
            if (count >= 3)
                hooks.log(kWatchDogStuckLine);
            hooks.end(kEngineExitNormal);
            return kEngineExitNormal;
        }
    }
    hooks.log(kWatchDogStuckLine);
    hooks.end(kEngineExitStuck);
    return kEngineExitStuck;
}
