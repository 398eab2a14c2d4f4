#pragma once
// The OS layer: one process-wide object that creates every operating-system object the SDK uses.
// Code outside the layer asks Xp for an object and talks to its interface only. Each factory returns
// a new, unopened object that the caller owns and deletes, or null when memory is exhausted.
// The implementation for this platform lives in os/posix.

#include "os/IXpAsyncIoCtl.h"
#include "os/IXpCritSec.h"
#include "os/IXpDriver.h"
#include "os/IXpEvent.h"
#include "os/IXpGlobalEvents.h"
#include "os/IXpLog.h"
#include "os/IXpMutex.h"
#include "os/IXpNetwork.h"
#include "os/IXpNamedMutex.h"
#include "os/IXpPipeConnection.h"
#include "os/IXpPipeListener.h"
#include "os/IXpSharedMem.h"
#include "os/IXpSocket.h"
#include "os/IXpThread.h"

#include "os/XpGuid.h"


class Xp {
public:
    Xp();
    virtual ~Xp();
    Xp(const Xp&) = delete;
    Xp& operator=(const Xp&) = delete;

    IXpCritSec* CreateCritSec();
    IXpEvent* CreateEvent();
    IXpMutex* CreateMutex();
    IXpNamedMutex* CreateNamedMutex();
    IXpSharedMem* CreateSharedMem();
    IXpSocket* CreateSocket();
    IXpThread* CreateThread();

    IXpAsyncIoCtl* CreateAsyncIoCtl();
    // A handle for the devices of one interface class; the class must outlive the object.
    IXpDriver* CreateDriver(const XpGuid* interfaceClass);
    IXpPipeConnection* CreatePipeConnection();
    IXpPipeListener* CreatePipeListener();

    // The device and network event sources of the event watchers.
    IXpGlobalEvents* CreateGlobalEvents();
    IXpNetworkEvents* CreateNetworkEvents();

    // Passes a finished log line to the log object's Output.
    void LogOutput(const char* text);
    IXpLog* GetLog() { return m_pLog; }

    // The network object's operations, passed on unchanged (KVAPI_E_OUT_OF_MEM, false, without it).
    KVAPI_RESULT NwGetBestRoute(int ifIndex, bool ipv6, const uint8_t* source, int reserved,
                                const uint8_t* destination, uint8_t* nextHop);
    KVAPI_RESULT NwGetAdapterIpConfig(const uint8_t mac[6], int vlan, int kind, uint8_t* address,
                                      uint8_t* netmask, uint8_t* gateway, int* ifIndex);
    KVAPI_RESULT NwResolveMacAddress(const uint8_t* source, const uint8_t* destination, bool ipv6, int ifIndex,
                                     uint8_t mac[6]);
    KVAPI_RESULT NwGetAdapterList(int max, int* count, AdapterRecord* records);
    KVAPI_RESULT NwGetAdminStatus(const uint8_t mac[6], int a, int b, bool* up, int* ifIndex);
    KVAPI_RESULT NwGetOperStatus(const uint8_t mac[6], int a, int b, bool* up);
    bool NwIsVistaOrLater();
    KVAPI_RESULT NwCheckAdapterAddress(bool ipv6, const uint8_t mac[6], int a, const uint8_t* address);
    bool NwIsIpv6Supported(bool ipv6);
    IXpNetwork* GetNetwork() { return m_pNetwork; }

private:
    IXpLog* m_pLog;
    IXpNetwork* m_pNetwork;
};

// The process-wide object; built on first use and kept until the process ends, so that objects
// destroyed at exit can still use it.
Xp* GetXp();
