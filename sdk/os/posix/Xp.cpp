// The OS layer object for this platform: every factory makes the Posix implementation.

#include "os/Xp.h"

#include <new>

#include "os/posix/XpAsyncIoCtlPosix.h"
#include "os/posix/XpCritSecPosix.h"
#include "os/posix/XpDriverPosix.h"
#include "os/posix/XpEventPosix.h"
#include "os/posix/XpGlobalEventsPosix.h"
#include "os/posix/XpLogPosix.h"
#include "os/posix/XpMutexPosix.h"
#include "os/posix/XpNamedMutexPosix.h"
#include "os/posix/XpNetworkEventsPosix.h"
#include "os/posix/XpNetworkPosix.h"
#include "os/posix/XpPipeConnectionPosix.h"
#include "os/posix/XpPipeListenerPosix.h"
#include "os/posix/XpSharedMemPosix.h"
#include "os/posix/XpSocketPosix.h"
#include "os/posix/XpThreadPosix.h"

// Two allocations can fail here without throwing: m_pNetwork is then null and the Nw calls answer
// for it, and m_pLog stays null until both a lock and a log exist, which LogOutput checks.
Xp::Xp() : m_pLog(nullptr), m_pNetwork(new (std::nothrow) XpNetworkPosix)
{
    auto* lock = new (std::nothrow) XpCritSecPosix;
    if (lock != nullptr) {
        lock->Init();
        // The log gets the lock through its constructor. If the allocation yields null, that
        // constructor never ran and nobody took the lock over, so it is deleted below.
        m_pLog = new (std::nothrow) XpLogPosix(lock);
        if (m_pLog == nullptr)
            delete lock;
    }
}

Xp::~Xp()
{
    // The lock is not deleted here, because it was handed to the log when that was made.
    delete m_pLog;
    delete m_pNetwork;
}

// The factories share one contract: a new object that the caller owns, or null when memory runs
// out. A critical section comes back not yet initialised, so its Init must run before Lock.
IXpCritSec* Xp::CreateCritSec() { return new (std::nothrow) XpCritSecPosix; }
IXpEvent* Xp::CreateEvent() { return new (std::nothrow) XpEventPosix; }
IXpMutex* Xp::CreateMutex() { return new (std::nothrow) XpMutexPosix; }
IXpSocket* Xp::CreateSocket() { return new (std::nothrow) XpSocketPosix; }
IXpThread* Xp::CreateThread() { return new (std::nothrow) XpThreadPosix; }
IXpNamedMutex* Xp::CreateNamedMutex() { return new (std::nothrow) XpNamedMutexPosix; }
IXpSharedMem* Xp::CreateSharedMem() { return new (std::nothrow) XpSharedMemPosix; }

IXpAsyncIoCtl* Xp::CreateAsyncIoCtl() { return new (std::nothrow) XpAsyncIoCtlPosix; }
// The interface class goes to the driver object as a pointer. Nothing is opened yet; that takes a
// later Open call on the result.
IXpDriver* Xp::CreateDriver(const XpGuid* interfaceClass) { return new (std::nothrow) XpDriverPosix(interfaceClass); }
IXpPipeConnection* Xp::CreatePipeConnection() { return new (std::nothrow) XpPipeConnectionPosix; }
IXpPipeListener* Xp::CreatePipeListener() { return new (std::nothrow) XpPipeListenerPosix; }

IXpGlobalEvents* Xp::CreateGlobalEvents() { return new (std::nothrow) XpGlobalEventsPosix; }
IXpNetworkEvents* Xp::CreateNetworkEvents() { return new (std::nothrow) XpNetworkEventsPosix; }

KVAPI_RESULT Xp::NwGetBestRoute(int ifIndex, bool ipv6, const uint8_t* source, int reserved,
                                const uint8_t* destination, uint8_t* nextHop)
{
    // The Nw calls pass their arguments through unchanged. Without a network object those with a
    // result code answer KVAPI_E_OUT_OF_MEM and leave the output arguments untouched.
    return m_pNetwork ? m_pNetwork->GetBestRoute(ifIndex, ipv6, source, reserved, destination, nextHop) : KVAPI_E_OUT_OF_MEM;
}

KVAPI_RESULT Xp::NwGetAdapterIpConfig(const uint8_t mac[6], int vlan, int kind, uint8_t* address, uint8_t* netmask,
                                      uint8_t* gateway, int* ifIndex)
{
    return m_pNetwork ? m_pNetwork->GetAdapterIpConfig(mac, vlan, kind, address, netmask, gateway, ifIndex)
                      : KVAPI_E_OUT_OF_MEM;
}

KVAPI_RESULT Xp::NwResolveMacAddress(const uint8_t* source, const uint8_t* destination, bool ipv6, int ifIndex,
                                     uint8_t mac[6])
{
    return m_pNetwork ? m_pNetwork->ResolveMacAddress(source, destination, ipv6, ifIndex, mac) : KVAPI_E_OUT_OF_MEM;
}

KVAPI_RESULT Xp::NwGetAdapterList(int max, int* count, AdapterRecord* records)
{
    return m_pNetwork ? m_pNetwork->GetAdapterList(max, count, records) : KVAPI_E_OUT_OF_MEM;
}

KVAPI_RESULT Xp::NwGetAdminStatus(const uint8_t mac[6], int a, int b, bool* up, int* ifIndex)
{
    return m_pNetwork ? m_pNetwork->GetAdminStatus(mac, a, b, up, ifIndex) : KVAPI_E_OUT_OF_MEM;
}

KVAPI_RESULT Xp::NwGetOperStatus(const uint8_t mac[6], int a, int b, bool* up)
{
    return m_pNetwork ? m_pNetwork->GetOperStatus(mac, a, b, up) : KVAPI_E_OUT_OF_MEM;
}

// A bool leaves no room for an error code, so a missing network object reads as false, here and in
// NwIsIpv6Supported.
bool Xp::NwIsVistaOrLater() { return m_pNetwork != nullptr && m_pNetwork->IsVistaOrLater(); }

KVAPI_RESULT Xp::NwCheckAdapterAddress(bool ipv6, const uint8_t mac[6], int a, const uint8_t* address)
{
    return m_pNetwork ? m_pNetwork->CheckAdapterAddress(ipv6, mac, a, address) : KVAPI_E_OUT_OF_MEM;
}

bool Xp::NwIsIpv6Supported(bool ipv6) { return m_pNetwork != nullptr && m_pNetwork->IsIpv6Supported(ipv6); }

void Xp::LogOutput(const char* text)
{
    // Without a log the text is dropped silently, so callers need no check of their own.
    if (m_pLog != nullptr)
        m_pLog->Output(text);
}

Xp* GetXp()
{
    // Never destroyed: objects torn down at exit, in whatever order, may still log or lock.
    static Xp* const xp = new Xp;
    // The static is initialised once even when several threads make the first call together; the
    // others wait until the constructor has finished.
    return xp;
}
