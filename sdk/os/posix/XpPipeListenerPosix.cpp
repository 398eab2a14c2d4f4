/*
 * Listens for clients of a named pipe on a Unix stream socket, with a lock file beside it that
 * decides which listener owns the name. Create only records the name and makes the cancel signal;
 * the first Accept opens the socket and lock. Both stay open after a client is handed out, while a
 * cancel or a failed wait closes them and the next Accept opens them anew. m_AcceptMutex guards
 * this state for the whole of Accept, so Cancel works through the signal descriptor instead.
 */
#include "os/posix/XpPipeListenerPosix.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "os/Xp.h"
#include "os/posix/XpPipeConnectionPosix.h"

namespace {

constexpr int kBacklog = 16;

bool SameFile(const std::string& path, dev_t dev, ino_t ino)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && st.st_dev == dev && st.st_ino == ino;
}

// A client that connected and left again without a word (a probe, or one that gave up).
bool HungUpAtOnce(int fd)
{
    // Peeking leaves the byte for the connection's first read. Only 0, the end of the stream,
    // counts as gone: a client that is merely silent gives -1 and is kept.
    char byte;
    return recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

}  // namespace

XpPipeListenerPosix::~XpPipeListenerPosix()
{
    {
        // Waits for a running Accept but does not wake it, so Cancel has to come first.
        std::lock_guard<std::mutex> lock(m_AcceptMutex);
        CloseInstance();
    }
    const int cancelFd = m_CancelFd.exchange(-1);
    if (cancelFd >= 0)
        close(cancelFd);
}

KVAPI_RESULT XpPipeListenerPosix::Create(const char* name)
{
    if (m_Created.load())
        return KVAPI_E_IN_USE;
    if (name == nullptr)
        return KVAPI_E_INVALID_ARG;
    // The bounded scan reads no further than the limit. With a 9-character prefix and a limit of
    // 260, a name of 250 gives 259 and passes, while 251 gives 260 and is refused.
    const size_t length = strnlen(name, kFullNameLimit);
    if (sizeof XP_PIPE_PREFIX - 1 + length >= kFullNameLimit)
        return KVAPI_E_BUF_TOO_SMALL;
    if (length == 0)
        return KVAPI_E_INVALID_ARG;
    const int cancelFd = MakeSignal();
    if (cancelFd < 0)
        return KVAPI_E_INTERNAL;
    m_Name.assign(name, length);
    m_CancelFd.store(cancelFd);
    // Set last, so a thread that sees it true also finds the name and the cancel descriptor.
    m_Created.store(true);
    return KVAPI_OK;
}

bool XpPipeListenerPosix::OpenInstance()
{
    std::string socketPath;
    if (!SocketPath(m_Name, true, &socketPath))
        return false;
    const std::string lockPath = socketPath + ".lock";
    // Holding the lock makes this the one live listener of the name; a lock file that was replaced
    // while we waited for it is not the one others see, so take the new one.
    int lockFd = -1;
    for (int tries = 0; tries < 3 && lockFd < 0; ++tries) {
        const int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        // Fails at once while another listener holds the lock, even one in this process, since
        // flock belongs to the open file and not to the process.
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            close(fd);
            return false;
        }
        struct stat st {};
        if (fstat(fd, &st) == 0 && SameFile(lockPath, st.st_dev, st.st_ino))
            lockFd = fd;
        else
            close(fd);
    }
    if (lockFd < 0)
        return false;
    // A socket file without a live listener is what one that died left behind.
    struct stat old {};
    if (lstat(socketPath.c_str(), &old) == 0) {
        // Anything other than a socket at this path is left alone, and opening fails.
        if (!S_ISSOCK(old.st_mode) || unlink(socketPath.c_str()) != 0) {
            close(lockFd);
            return false;
        }
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
    struct stat st {};
    // The mode is narrowed before listen, because nobody can connect until then. The final lstat
    // records which file is ours for CloseInstance.
    if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        chmod(socketPath.c_str(), 0600) != 0 || listen(fd, kBacklog) != 0 || lstat(socketPath.c_str(), &st) != 0) {
        if (fd >= 0) {
            close(fd);
            unlink(socketPath.c_str());
        }
        unlink(lockPath.c_str());
        close(lockFd);
        return false;
    }
    // Stored only after every step succeeded, so a non-negative m_ListenFd means a complete
    // instance.
    m_ListenFd = fd;
    m_LockFd = lockFd;
    m_SocketPath = socketPath;
    m_LockPath = lockPath;
    m_SocketDev = st.st_dev;
    m_SocketIno = st.st_ino;
    return true;
}

void XpPipeListenerPosix::CloseInstance()
{
    if (m_ListenFd < 0)
        return;
    close(m_ListenFd);
    m_ListenFd = -1;
    // The path may by now name another file, which must not be removed.
    if (SameFile(m_SocketPath, m_SocketDev, m_SocketIno))
        unlink(m_SocketPath.c_str());
    // Removed while still held, so a listener that opens it meanwhile sees that it was replaced.
    unlink(m_LockPath.c_str());
    close(m_LockFd);
    m_LockFd = -1;
}

KVAPI_RESULT XpPipeListenerPosix::Accept(IXpPipeConnection** connection)
{
    if (!m_Created.load())
        return KVAPI_E_NOT_INITIALIZED;
    if (connection == nullptr)
        return KVAPI_E_INVALID_ARG;
    *connection = nullptr;
    std::lock_guard<std::mutex> lock(m_AcceptMutex);
    if (m_ListenFd < 0 && !OpenInstance())
        return KVAPI_E_INTERNAL;
    {
        // Changed under the mutex so that a waiter about to sleep cannot miss the notification.
        // Accept never clears it again.
        std::lock_guard<std::mutex> listening(m_ListeningMutex);
        m_Listening = true;
    }
    m_ListeningCond.notify_all();
    for (;;) {
        const Wake wake = WaitFd(m_ListenFd, POLLIN, m_CancelFd.load(), -1);
        if (wake == Wake::Signal) {
            CloseInstance();
            return KVAPI_E_CANCELLED;
        }
        if (wake != Wake::Ready) {
            CloseInstance();
            return KVAPI_E_INTERNAL;
        }
        const int fd = accept4(m_ListenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            // The client may vanish between the wait and accept4; the non-blocking socket then
            // returns here, and the loop goes back to a wait that a cancel can end.
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED)
                continue;
            CloseInstance();
            return KVAPI_E_INTERNAL;
        }
        if (!PeerAllowed(fd)) {
            char line[200];
            std::snprintf(line, sizeof line, "pipe %s: refused a client of another user\n", m_Name.c_str());
            GetXp()->LogOutput(line);
            close(fd);
            continue;
        }
        if (HungUpAtOnce(fd)) {
            close(fd);
            continue;
        }
        // Adopt owns the descriptor even when it fails, so it is not closed here. The listening
        // socket stays open on this path.
        XpPipeConnectionPosix* end = XpPipeConnectionPosix::Adopt(fd);
        if (end == nullptr)
            return KVAPI_E_OUT_OF_MEM;
        const KVAPI_RESULT r = end->Init();
        if (KvapiFailed(r)) {
            delete end;
            return r;
        }
        *connection = end;
        return KVAPI_OK;
    }
}

KVAPI_RESULT XpPipeListenerPosix::WaitListening()
{
    if (!m_Created.load())
        return KVAPI_E_NOT_INITIALIZED;
    std::unique_lock<std::mutex> lock(m_ListeningMutex);
    // Has no time limit: it returns only once an Accept on some thread has opened the socket.
    m_ListeningCond.wait(lock, [this] { return m_Listening; });
    return KVAPI_OK;
}

KVAPI_RESULT XpPipeListenerPosix::Cancel()
{
    if (!m_Created.load())
        return KVAPI_E_NOT_INITIALIZED;
    RaiseSignal(m_CancelFd.load());
    return KVAPI_OK;
}
