#pragma once
// A process-local lock that the owning thread may enter again (each Lock needs its own Unlock).

#include <kvapi/IInterface.h>
#include <kvapi/KvapiResult.h>

class IXpCritSec : public IInterface {
public:
    // Makes the lock; a second call does nothing. KVAPI_E_INTERNAL when the system cannot make it.
    virtual KVAPI_RESULT Init() = 0;
    // KVAPI_E_NOT_INITIALIZED before Init.
    virtual KVAPI_RESULT Lock() = 0;
    // KVAPI_E_NOT_INITIALIZED before Init; KVAPI_E_NOT_LOCKED when the calling thread does not hold it.
    virtual KVAPI_RESULT Unlock() = 0;
    // Deletes the lock (Init may make it again). The destructor does the same.
    virtual void Close() = 0;
};
