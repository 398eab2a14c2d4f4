#pragma once
// The listening end of a pipe on this platform: a listening Unix socket made by the first Accept
// and kept while Accepts follow one another, so that a client arriving between two of them waits in
// the queue as it waits for a busy pipe. A cancelled or failed Accept closes it; so does deletion,
// which also removes the socket file. A lock file beside the socket tells a live listener of the
// same name from the leftovers of one that died.

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

#include "os/IXpPipeListener.h"
#include "os/posix/XpPipeBasePosix.h"

class XpPipeListenerPosix : public IXpPipeListener, public XpPipeBasePosix {
public:
    XpPipeListenerPosix() = default;
    ~XpPipeListenerPosix() override;
    XpPipeListenerPosix(const XpPipeListenerPosix&) = delete;
    XpPipeListenerPosix& operator=(const XpPipeListenerPosix&) = delete;

    KVAPI_RESULT Create(const char* name) override;
    KVAPI_RESULT Accept(IXpPipeConnection** connection) override;
    KVAPI_RESULT WaitListening() override;
    KVAPI_RESULT Cancel() override;

    // Full names ("\\.\pipe\" and the name) are kept in fewer than this many characters.
    static constexpr size_t kFullNameLimit = 100;

private:
    bool OpenInstance();
    void CloseInstance();

    std::atomic<bool> m_Created{false};
    std::string m_Name;               // written by Create before m_Created is set
    std::atomic<int> m_CancelFd{-1};  // auto-reset: the Accept that sees it takes it
    std::mutex m_ListeningMutex;
    std::condition_variable m_ListeningCond;
    bool m_Listening = false;  // guarded by m_ListeningMutex; never cleared
    // The instance, guarded by m_AcceptMutex (one Accept at a time).
    std::mutex m_AcceptMutex;
    int m_ListenFd = -1;
    int m_LockFd = -1;
    std::string m_SocketPath;
    std::string m_LockPath;
    dev_t m_SocketDev = 0;
    ino_t m_SocketIno = 0;
};
