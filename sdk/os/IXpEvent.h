#pragma once
// An unnamed event, auto-reset (a successful wait clears it) or manual-reset.

#include <cstdint>

#include <kvapi/IInterface.h>
#include <kvapi/KvapiResult.h>

// A time-out that never runs out.
inline constexpr uint32_t XP_INFINITE = 0xFFFFFFFFu;

class IXpEvent : public IInterface {
public:
    // Makes the event, not signalled. KVAPI_E_IN_USE when made already.
    virtual KVAPI_RESULT Create(bool manualReset) = 0;
    // Every operation below answers KVAPI_E_NOT_INITIALIZED before Create, without waiting.
    virtual KVAPI_RESULT Set() = 0;
    virtual KVAPI_RESULT Reset() = 0;
    // Waits without limit.
    virtual KVAPI_RESULT Wait() = 0;
    // Waits at most the given time (0 polls, XP_INFINITE waits without limit); KVAPI_E_TIMEOUT when it runs out.
    virtual KVAPI_RESULT WaitTimeout(uint32_t milliseconds) = 0;
    // Releases the event; Create may make it again. The destructor does the same.
    virtual void Close() = 0;
};
