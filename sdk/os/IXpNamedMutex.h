#pragma once
// A mutex that processes share by name. Names made here live in the global namespace ("Global\" is
// put in front); the objects are private to the user who made them. A mutex whose owner ended while
// holding it counts as acquired by the next Lock. The owning thread may lock again.

#include <cstdint>

#include <kvapi/IInterface.h>
#include <kvapi/KvapiResult.h>

class IXpNamedMutex : public IInterface {
public:
    // Makes "Global\" + name, not owned. KVAPI_E_IN_USE when it exists already (nothing is held then);
    // KVAPI_E_BUF_TOO_SMALL when the full name does not fit 100 bytes; KVAPI_E_NO_PERMISSION on failure.
    virtual KVAPI_RESULT Create(const char* name) = 0;
    // As Create, but an existing mutex of that name is used.
    virtual KVAPI_RESULT CreateOrOpen(const char* name) = 0;
    // Opens an existing mutex by its full name, unchanged ("Global\X" finds what Create("X") made).
    // KVAPI_E_NOT_FOUND when missing; KVAPI_E_BUF_TOO_SMALL for 100 characters or more.
    virtual KVAPI_RESULT Open(const char* name) = 0;
    // Copies the full name; KVAPI_E_BUF_TOO_SMALL when name and terminator do not fit.
    virtual KVAPI_RESULT GetName(char* buffer, uint32_t size) = 0;
    // Waits up to timeoutMs (XP_INFINITE: without limit). KVAPI_E_TIMEOUT, KVAPI_E_NOT_INITIALIZED when closed.
    virtual KVAPI_RESULT Lock(uint32_t timeoutMs) = 0;
    // KVAPI_E_NOT_LOCKED when the calling thread does not hold it; KVAPI_E_NOT_INITIALIZED when closed.
    virtual KVAPI_RESULT Unlock() = 0;
    // Lets go of the mutex (releasing what this object still holds). The destructor does the same.
    virtual void Close() = 0;
};
