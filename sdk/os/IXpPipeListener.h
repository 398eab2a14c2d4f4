#pragma once
// The listening end of a local message pipe: each Accept waits for one client and hands out the
// server end of that connection. Only clients of the same user (or the system's own account) are
// taken.

#include <kvapi/IInterface.h>
#include <kvapi/KvapiResult.h>

#include "os/IXpPipeConnection.h"

class IXpPipeListener : public IInterface {
public:
    // Keeps the name (without prefix). KVAPI_E_IN_USE when created already, KVAPI_E_BUF_TOO_SMALL for
    // a full name of 100 characters or more, KVAPI_E_INTERNAL when its signals cannot be made.
    virtual KVAPI_RESULT Create(const char* name) = 0;
    // Makes the pipe ready and waits without limit for a client; gives the new server end, which the
    // caller owns. KVAPI_E_CANCELLED on Cancel, KVAPI_E_NOT_INITIALIZED before Create,
    // KVAPI_E_INTERNAL when the pipe cannot be made.
    virtual KVAPI_RESULT Accept(IXpPipeConnection** connection) = 0;
    // Waits without limit until an Accept has made the pipe and waits for clients (at once from then on).
    virtual KVAPI_RESULT WaitListening() = 0;
    // Ends the current or the next Accept with KVAPI_E_CANCELLED.
    virtual KVAPI_RESULT Cancel() = 0;
};
