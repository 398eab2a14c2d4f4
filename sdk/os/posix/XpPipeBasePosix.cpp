/*
 * Maps a pipe name to a Unix socket path inside a folder private to the current user, and gives
 * the pipe ends their peer check, cancel signals, deadlines and poll wait. SocketPath has a folder
 * chosen first, then fits the file name into what that folder leaves of a socket address. The
 * folder candidates are tried in a fixed order, so a server and a client that see the same
 * candidates meet at the same path. Failures are told through return values, and the one piece of
 * shared state is a flag that keeps a log line from repeating.
 */
#include "os/posix/XpPipeBasePosix.h"

#include <fcntl.h>
#include <pwd.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "os/IXpEvent.h"

namespace {

// One byte of sun_path is kept for the closing zero: the 108 bytes on Linux leave 107 characters.
constexpr size_t kSocketPathRoom = sizeof(sockaddr_un{}.sun_path) - 1;
// Room that the runtime folder must leave for a hashed file name.
constexpr size_t kHashedNameSize = 2 + 16;

char Lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

// The differing prefixes keep a hashed name from equalling an escaped one. The hashed form takes
// 18 characters whatever room says, so the caller must leave at least that.
std::string XpPipeBasePosix::SocketFileName(const std::string& name, size_t room)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string file = "p-";
    uint64_t hash = 0xCBF29CE484222325ull;  // FNV-1a over the lower-case name
    for (char c : name) {
        // Folding comes before both the hash and the escaping, so names that differ in case alone
        // share one file in either form.
        c = Lower(c);
        hash = (hash ^ static_cast<uint8_t>(c)) * 0x100000001B3ull;
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-') {
            file += c;
        } else {
            file += '%';
            // The unsigned cast keeps bytes above 0x7F from giving a negative index; '/' is 0x2F
            // and becomes %2F.
            file += hex[static_cast<uint8_t>(c) >> 4];
            file += hex[static_cast<uint8_t>(c) & 15];
        }
    }
    if (file.size() <= room)
        return file;
    char hashed[kHashedNameSize + 1];
    std::snprintf(hashed, sizeof hashed, "h-%016llx", static_cast<unsigned long long>(hash));
    return hashed;
}

bool XpPipeBasePosix::EnsurePrivateDir(const std::string& dir, bool create)
{
    if (create && mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    // O_NOFOLLOW refuses a link as the last part of the path. The checks and the fchmod then act
    // on the opened folder itself, even if the path is swapped meanwhile.
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
    if (ok && (st.st_mode & 077) != 0)
        ok = fchmod(fd, 0700) == 0;
    close(fd);
    return ok;
}

bool XpPipeBasePosix::RuntimeDir(bool create, std::string* dir)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return ChooseDir(runtime ? runtime : "", "/tmp/kvapi-" + std::to_string(geteuid()), HomeCacheDir(), create, dir);
}

std::string XpPipeBasePosix::HomeCacheDir()
{
    // From the account, not from $HOME: the folder must be one that no one else can make first.
    std::vector<char> buf(16384);
    passwd pw {};
    passwd* found = nullptr;
    // A missing account entry returns 0 with found left null, so both are tested.
    if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) != 0 || found == nullptr ||
        pw.pw_dir == nullptr || pw.pw_dir[0] != '/')
        return {};
    return std::string(pw.pw_dir) + "/.cache/kvapi";
}

bool XpPipeBasePosix::ChooseDir(const std::string& runtime, const std::string& shared, const std::string& home,
                                bool create, std::string* dir)
{
    // With 107 characters of room this accepts folders of up to 88 characters (88 + 1 + 18).
    auto fits = [](const std::string& d) { return d.size() + 1 + kHashedNameSize <= kSocketPathRoom; };
    if (!runtime.empty() && runtime[0] == '/') {
        struct stat st {};
        const std::string candidate = runtime + "/kvapi";
        if (lstat(runtime.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && fits(candidate)) {
            // Once the runtime folder qualifies, a failure here is final: the other candidates are
            // not tried.
            if (!EnsurePrivateDir(candidate, create))
                return false;
            *dir = candidate;
            return true;
        }
    }
    if (EnsurePrivateDir(shared, create)) {
        *dir = shared;
        return true;
    }
    // Another user can make the predictable folder first; then it is not used, and one in this
    // user's home takes its place, which nobody else can make.
    struct stat st {};
    if (lstat(shared.c_str(), &st) == 0 && st.st_uid != geteuid()) {
        static std::atomic<bool> told{false};
        if (!told.exchange(true))
            std::fprintf(stderr, "kvapi pipes: %s belongs to user %u, not to this user (%u); not used\n",
                         shared.c_str(), static_cast<unsigned>(st.st_uid), static_cast<unsigned>(geteuid()));
    }
    if (home.empty() || !fits(home))
        return false;
    if (create) {
        const size_t slash = home.rfind('/');
        if (slash != std::string::npos && slash > 0)
            mkdir(home.substr(0, slash).c_str(), 0700);  // the cache folder itself, when missing
    }
    if (!EnsurePrivateDir(home, create))
        return false;
    *dir = home;
    return true;
}

// The folder /tmp/kvapi-1000 has 15 characters, which leaves 107 - 15 - 1 = 91 for the file name.
bool XpPipeBasePosix::SocketPath(const std::string& name, bool create, std::string* path)
{
    std::string dir;
    if (!RuntimeDir(create, &dir))
        return false;
    *path = dir + "/" + SocketFileName(name, kSocketPathRoom - dir.size() - 1);
    return true;
}

bool XpPipeBasePosix::PeerAllowed(int fd)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
        return false;
    return cred.uid == geteuid() || cred.uid == 0;
}

// Non-blocking, so that ConsumeSignal returns false at once when nothing was raised.
int XpPipeBasePosix::MakeSignal()
{
    return eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

// Raises add up in the counter and a single read clears them all, so several raises before a wait
// count as one.
void XpPipeBasePosix::RaiseSignal(int fd)
{
    const uint64_t one = 1;
    ssize_t n;
    do {
        n = write(fd, &one, sizeof one);
    } while (n < 0 && errno == EINTR);
}

bool XpPipeBasePosix::ConsumeSignal(int fd)
{
    uint64_t count = 0;
    ssize_t n;
    do {
        n = read(fd, &count, sizeof count);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(sizeof count);
}

XpPipeBasePosix::Deadline::Deadline(uint32_t milliseconds)
    : m_Infinite(milliseconds == XP_INFINITE), m_End(XpGetTickCount64() + milliseconds)
{
}

int XpPipeBasePosix::Deadline::Remaining() const
{
    if (m_Infinite)
        return -1;
    const uint64_t now = XpGetTickCount64();
    return now >= m_End ? 0 : static_cast<int>(m_End - now);
}

// A raised signal wins over a ready socket. With a negative signalFd the socket alone is watched.
XpPipeBasePosix::Wake XpPipeBasePosix::WaitFd(int fd, short events, int signalFd, int timeoutMs)
{
    pollfd p[2] = {{fd, events, 0}, {signalFd, POLLIN, 0}};
    int n;
    do {
        n = poll(p, signalFd >= 0 ? 2 : 1, timeoutMs);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return Wake::Failed;
    if (n == 0)
        return Wake::Timeout;
    if (signalFd >= 0 && (p[1].revents & POLLIN) != 0 && ConsumeSignal(signalFd))
        return Wake::Signal;
    // The socket is ready, or the signal was taken by another waiter: either way the caller looks again.
    return Wake::Ready;
}
