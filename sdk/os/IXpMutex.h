#pragma once
// An unnamed, process-local mutex; the owning thread may lock it again (each Lock needs its own Unlock).

#include <kvapi/IInterface.h>
#include <kvapi/KvapiResult.h>

class IXpMutex : public IInterface {
public:
    // KVAPI_E_IN_USE when made already; KVAPI_E_OUT_OF_RESOURCES when the system refuses.
    virtual KVAPI_RESULT Create() = 0;
    // Waits without limit. KVAPI_E_NOT_INITIALIZED before Create. A mutex whose owner thread ended
    // while holding it gives KVAPI_E_NO_PERMISSION; it is then released again, so the next Lock succeeds.
    virtual KVAPI_RESULT Lock() = 0;
    // KVAPI_E_NOT_INITIALIZED before Create; KVAPI_E_NOT_LOCKED when the calling thread does not hold it.
    virtual KVAPI_RESULT Unlock() = 0;
    // Releases the mutex; Create may make it again. The destructor does the same.
    virtual void Close() = 0;
};
