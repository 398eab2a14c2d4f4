#pragma once
// The channel-use counter: a lock-free guard between a facade's calls and its detach.
// -1: detached; 0: attached and idle; n > 0: n calls in progress. Every facade call is bracketed by
// UseCounterAcquire / UseCounterRelease; the detach waits a bounded time for running calls.

#include <kvapi/KvapiResult.h>

#include <atomic>
#include <cstdint>

using KvUseCounter = std::atomic<int32_t>;

// A new counter reading -1 (detached); null when memory is exhausted. Free with UseCounterDelete.
KvUseCounter* UseCounterCreate();
void UseCounterDelete(KvUseCounter* counter);

// Raises the count of running calls. KVAPI_E_NOT_ATTACHED while detached (the counter stays -1),
// KVAPI_E_OUT_OF_MEM for a null counter.
KVAPI_RESULT UseCounterAcquire(KvUseCounter* counter);
// Ends one call. KVAPI_E_OUT_OF_MEM for a null counter; a release without a running call changes
// nothing and gives KVAPI_E_INTERNAL (it would otherwise mark the facade detached or corrupt the count).
KVAPI_RESULT UseCounterRelease(KvUseCounter* counter);
// Marks the facade attached and idle.
void UseCounterSetIdle(KvUseCounter* counter);

// How long the detach waits between tries, and how often it tries.
inline constexpr int kUseCounterDetachTries = 10;
inline constexpr int kUseCounterDetachSleepMs = 10;

// Sleeps for ms milliseconds; ctx is the caller's. Tests pass one that steps a simulated clock.
using UseCounterSleepFn = void (*)(void* ctx, int ms);

// Changes the counter from idle to detached. While calls are running it tries again every 10 ms,
// 10 tries in all, then gives KVAPI_E_TIMEOUT and leaves the counter as it is. KVAPI_E_NOT_ATTACHED
// when already detached; KVAPI_E_OUT_OF_MEM for a null counter. On KVAPI_OK the caller deletes its
// implementation: no call can start any more. sleep null means a real sleep.
KVAPI_RESULT UseCounterDetach(KvUseCounter* counter, UseCounterSleepFn sleep = nullptr, void* ctx = nullptr);
