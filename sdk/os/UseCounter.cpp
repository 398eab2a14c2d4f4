/*
 * Keeps attachment and running calls in one atomic number, so a single compare-and-exchange both
 * checks the state and changes it. That way a call cannot slip in between the detach's check for
 * idle and its switch to -1.
 */
#include "os/UseCounter.h"

#include "os/XpTime.h"

#include <new>

KvUseCounter* UseCounterCreate() { return new (std::nothrow) KvUseCounter(-1); }

void UseCounterDelete(KvUseCounter* counter) { delete counter; }

KVAPI_RESULT UseCounterAcquire(KvUseCounter* counter)
{
    if (counter == nullptr)
        return KVAPI_E_OUT_OF_MEM;
    int32_t current = counter->load();
    while (current >= 0) {
        // A failed exchange reloads current, so the loop condition looks at the new value: if a
        // detach has just stored -1, the loop ends.
        if (counter->compare_exchange_weak(current, current + 1))
            return KVAPI_OK;
    }
    return KVAPI_E_NOT_ATTACHED;
}

KVAPI_RESULT UseCounterRelease(KvUseCounter* counter)
{
    if (counter == nullptr)
        return KVAPI_E_OUT_OF_MEM;
    int32_t current = counter->load();
    while (current > 0) {
        if (counter->compare_exchange_weak(current, current - 1))
            return KVAPI_OK;
    }
    return KVAPI_E_INTERNAL;
}

void UseCounterSetIdle(KvUseCounter* counter)
{
    if (counter != nullptr)
        counter->exchange(0);
}

KVAPI_RESULT UseCounterDetach(KvUseCounter* counter, UseCounterSleepFn sleep, void* ctx)
{
    if (counter == nullptr)
        return KVAPI_E_OUT_OF_MEM;
    for (int attempt = 0; attempt < kUseCounterDetachTries; ++attempt) {
        int32_t expected = 0;
        if (counter->compare_exchange_strong(expected, -1))
            return KVAPI_OK;
        // The failed exchange left the value it found in expected: negative means detached,
        // positive means calls are running.
        if (expected < 0)
            return KVAPI_E_NOT_ATTACHED;
        // No sleep after the last try, so 10 tries wait 90 ms at most.
        if (attempt + 1 == kUseCounterDetachTries)
            break;
        if (sleep != nullptr)
            sleep(ctx, kUseCounterDetachSleepMs);
        else
            XpSleepMs(kUseCounterDetachSleepMs);
    }
    return KVAPI_E_TIMEOUT;
}
