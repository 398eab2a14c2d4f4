// The OS layer object for this platform: every factory makes the Posix implementation.

#include "os/Xp.h"

#include <new>

#include "os/posix/XpAsyncIoCtlPosix.h"
#include "os/posix/XpCritSecPosix.h"
#include "os/posix/XpDriverPosix.h"
#include "os/posix/XpEventPosix.h"
#include "os/posix/XpLogPosix.h"
#include "os/posix/XpMutexPosix.h"
#include "os/posix/XpNamedMutexPosix.h"
#include "os/posix/XpPipeConnectionPosix.h"
#include "os/posix/XpPipeListenerPosix.h"
#include "os/posix/XpSharedMemPosix.h"
#include "os/posix/XpSocketPosix.h"
#include "os/posix/XpThreadPosix.h"

Xp::Xp() : m_pLog(nullptr)
{
    auto* lock = new (std::nothrow) XpCritSecPosix;
    if (lock != nullptr) {
        lock->Init();
        m_pLog = new (std::nothrow) XpLogPosix(lock);
        if (m_pLog == nullptr)
            delete lock;
    }
}

Xp::~Xp()
{
    delete m_pLog;
}

IXpCritSec* Xp::CreateCritSec() { return new (std::nothrow) XpCritSecPosix; }
IXpEvent* Xp::CreateEvent() { return new (std::nothrow) XpEventPosix; }
IXpMutex* Xp::CreateMutex() { return new (std::nothrow) XpMutexPosix; }
IXpSocket* Xp::CreateSocket() { return new (std::nothrow) XpSocketPosix; }
IXpThread* Xp::CreateThread() { return new (std::nothrow) XpThreadPosix; }
IXpNamedMutex* Xp::CreateNamedMutex() { return new (std::nothrow) XpNamedMutexPosix; }
IXpSharedMem* Xp::CreateSharedMem() { return new (std::nothrow) XpSharedMemPosix; }

IXpAsyncIoCtl* Xp::CreateAsyncIoCtl() { return new (std::nothrow) XpAsyncIoCtlPosix; }
IXpDriver* Xp::CreateDriver(const XpGuid* interfaceClass) { return new (std::nothrow) XpDriverPosix(interfaceClass); }
IXpPipeConnection* Xp::CreatePipeConnection() { return new (std::nothrow) XpPipeConnectionPosix; }
IXpPipeListener* Xp::CreatePipeListener() { return new (std::nothrow) XpPipeListenerPosix; }

// To be completed with the event sources.

IXpGlobalEvents* Xp::CreateGlobalEvents() { return nullptr; }
IXpNetworkEvents* Xp::CreateNetworkEvents() { return nullptr; }

void Xp::LogOutput(const char* text)
{
    if (m_pLog != nullptr)
        m_pLog->Output(text);
}

Xp* GetXp()
{
    // Never destroyed: objects torn down at exit, in whatever order, may still log or lock.
    static Xp* const xp = new Xp;
    return xp;
}
