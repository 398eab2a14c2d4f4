#pragma once
// The OS layer: one process-wide object that creates every operating-system object the SDK uses.
// Code outside the layer asks Xp for an object and talks to its interface only. Each factory returns
// a new, unopened object that the caller owns and deletes, or null when memory is exhausted.
// The implementation for this platform lives in os/posix.

#include "os/IXpCritSec.h"
#include "os/IXpEvent.h"
#include "os/IXpLog.h"
#include "os/IXpMutex.h"
#include "os/IXpNamedMutex.h"
#include "os/IXpSharedMem.h"
#include "os/IXpSocket.h"
#include "os/IXpThread.h"

// Interfaces whose implementations come with driver access, named pipes and the event sources.
class IXpAsyncIoCtl;
class IXpPipeConnection;
class IXpPipeListener;
class IXpGlobalEvents;
class IXpNetworkEvents;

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

    // To be completed with driver access, named pipes and the event sources: until their
    // implementations exist these give null.
    IXpAsyncIoCtl* CreateAsyncIoCtl();
    IXpPipeConnection* CreatePipeConnection();
    IXpPipeListener* CreatePipeListener();
    IXpGlobalEvents* CreateGlobalEvents();
    IXpNetworkEvents* CreateNetworkEvents();

    // Passes a finished log line to the log object's Output.
    void LogOutput(const char* text);
    IXpLog* GetLog() { return m_pLog; }

private:
    IXpLog* m_pLog;
    // The network-adapter object and its forwarding operations (Nw...) join here with network adapters.
};

// The process-wide object; built on first use and kept until the process ends, so that objects
// destroyed at exit can still use it.
Xp* GetXp();
