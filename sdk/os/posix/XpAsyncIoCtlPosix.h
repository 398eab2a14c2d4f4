#pragma once
// An asynchronous request's state on this platform: the driver request of its current submission,
// its pending flag and its abort signal. The abort is never cleared: an aborted request is deleted
// by its owner rather than submitted again.

#include <atomic>
#include <memory>

#include "os/IXpAsyncIoCtl.h"

class XpDriverIo;

class XpAsyncIoCtlPosix : public IXpAsyncIoCtl {
public:
    XpAsyncIoCtlPosix() = default;
    // Cancels the request when it is still running.
    ~XpAsyncIoCtlPosix() override;
    XpAsyncIoCtlPosix(const XpAsyncIoCtlPosix&) = delete;
    XpAsyncIoCtlPosix& operator=(const XpAsyncIoCtlPosix&) = delete;

private:
    friend class XpDriverPosix;

    std::shared_ptr<XpDriverIo> m_Io;  // the current submission; used by the owner's thread only
    std::atomic<bool> m_Pending{false};
    bool m_Aborted = false;  // guarded by XpDriverIo::SignalMutex()
};
