#include "SharedBlock.h"

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

struct SharedBlock::MutexObject
{
    std::atomic<uint32_t> ready; // kMutexReady once initialised by the creator
    pthread_mutex_t mutex;
};

namespace
{
constexpr uint32_t kMutexReady = 0x4C4B4D58;
constexpr auto kSetupTimeout = std::chrono::seconds(5);
constexpr auto kRetryStep = std::chrono::milliseconds(5);

// Checks that an object is this user's own and private, narrowing a fresh one's mode (the umask
// applies at creation, and a strict one would keep this user's next process out). Empty when fine,
// else why not.
std::string CheckOwnPrivate(int fd, bool fresh)
{
    struct stat st{};
    if (fstat(fd, &st) != 0)
        return std::string("cannot read its state: ") + std::strerror(errno);
    if (st.st_uid != geteuid())
        return "it belongs to user " + std::to_string(st.st_uid) + ", not to this user (" + std::to_string(geteuid()) + ")";
    if (fresh && fchmod(fd, 0600) != 0)
        return std::string("cannot set its mode: ") + std::strerror(errno);
    if (!fresh && (st.st_mode & 077) != 0)
    {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        return std::string("other users can reach it (mode ") + mode + ")";
    }
    return {};
}

// Why an object could not be opened: most often another user made it first.
std::string CannotOpen(const SharedNames& names, const std::string& name, const char* what, int err)
{
    struct stat st{};
    if ((err == EEXIST || err == EACCES) && lstat(names.Where(name).c_str(), &st) == 0 && st.st_uid != geteuid())
        return names.Where(name) + ": it belongs to user " + std::to_string(st.st_uid) +
               ", who made it first, not to this user (" + std::to_string(geteuid()) + ")";
    return names.Where(name) + ": cannot " + what + " it: " + std::strerror(err);
}

// Opens (or creates) a lock file and checks that it is ours and private.
int OpenLockFile(const SharedNames& names, const std::string& name, std::string& error)
{
    bool fresh = false;
    int fd = names.Open(name, O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd >= 0)
        fresh = true;
    else if (errno == EEXIST)
        fd = names.Open(name, O_RDWR, 0);
    if (fd < 0)
    {
        error = CannotOpen(names, name, "open", errno);
        return -1;
    }
    const std::string why = CheckOwnPrivate(fd, fresh);
    if (!why.empty())
    {
        error = names.Where(name) + ": " + why;
        close(fd);
        return -1;
    }
    return fd;
}

// flock with a time limit: the setup lock is only ever held for a moment.
bool FlockWithTimeout(int fd, int operation)
{
    const auto deadline = std::chrono::steady_clock::now() + kSetupTimeout;
    for (;;)
    {
        if (flock(fd, operation | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(kRetryStep);
    }
}

// Takes the setup lock. The last process to leave removes the lock files too, so the file locked
// must still be the one under the name; otherwise it is opened afresh.
int AcquireSetupLock(const SharedNames& names, std::string& error)
{
    const std::string& name = names.setupLock;
    const auto deadline = std::chrono::steady_clock::now() + kSetupTimeout;
    while (std::chrono::steady_clock::now() < deadline)
    {
        const int fd = OpenLockFile(names, name, error);
        if (fd < 0)
            return -1;
        if (!FlockWithTimeout(fd, LOCK_EX))
        {
            error = names.Where(name) + ": cannot take the lock: " + std::strerror(errno);
            close(fd);
            return -1;
        }
        struct stat locked{};
        struct stat named{};
        const int check = names.Open(name, O_RDONLY, 0);
        const bool same = check >= 0 && fstat(fd, &locked) == 0 && fstat(check, &named) == 0 &&
                          locked.st_ino == named.st_ino && locked.st_dev == named.st_dev;
        if (check >= 0)
            close(check);
        if (same)
            return fd;
        close(fd);
    }
    error = names.Where(name) + ": the lock stayed taken";
    return -1;
}

// Creates a fresh object (create) or opens an existing one, checks owner, mode and size, and maps it.
void* MapObject(const SharedNames& names, const std::string& name, size_t size, bool create, std::string& error)
{
    const int fd = create ? names.Open(name, O_RDWR | O_CREAT | O_EXCL, 0600) : names.Open(name, O_RDWR, 0);
    if (fd < 0)
    {
        error = CannotOpen(names, name, create ? "create" : "open", errno);
        return nullptr;
    }
    std::string why = CheckOwnPrivate(fd, create);
    if (why.empty() && create && ftruncate(fd, static_cast<off_t>(size)) != 0)
        why = std::string("cannot size it: ") + std::strerror(errno);
    struct stat st{};
    if (why.empty() && (fstat(fd, &st) != 0 || static_cast<size_t>(st.st_size) < size))
        why = "it is smaller than " + std::to_string(size) + " bytes";
    void* p = MAP_FAILED;
    if (why.empty())
    {
        p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (p == MAP_FAILED)
            why = std::string("cannot map it: ") + std::strerror(errno);
    }
    close(fd);
    if (!why.empty())
        error = names.Where(name) + ": " + why;
    return p == MAP_FAILED ? nullptr : p;
}

// The user's runtime folder when it is one that only this user can reach; else empty.
std::string PrivateRuntimeFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || runtime[0] != '/')
        return {};
    struct stat st{};
    if (stat(runtime, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0)
        return {};
    return runtime;
}

std::string SanitizedScope(std::string_view scope)
{
    std::string out;
    for (char c : scope)
    {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '-' || c == '.';
        if (ok && out.size() < 64)
            out.push_back(c);
    }
    return out;
}
} // namespace

SharedNames SharedNames::ForUser(std::string_view scope)
{
    std::string suffix = "." + std::to_string(geteuid());
    const std::string s = SanitizedScope(scope);
    if (!s.empty())
        suffix += "." + s;
    SharedNames n;
    n.folder = PrivateRuntimeFolder();
    n.block = "/zivra_memfilemap" + suffix;
    n.mutex = "/Lock_Mutex" + suffix;
    n.section = "/Zivra_API_section" + suffix;
    n.setupLock = "/Zivra_API_setup" + suffix;
    n.usersLock = "/Zivra_API_users" + suffix;
    return n;
}

SharedBlock::~SharedBlock()
{
    Detach();
}

ParSetImage* SharedBlock::ParImage() const
{
    return m_pBlock ? reinterpret_cast<ParSetImage*>(static_cast<uint8_t*>(m_pBlock) + kParSetOffset) : nullptr;
}

StatInfo_* SharedBlock::StatImage() const
{
    return m_pBlock ? reinterpret_cast<StatInfo_*>(static_cast<uint8_t*>(m_pBlock) + kStatInfoOffset) : nullptr;
}

int SharedNames::Open(const std::string& name, int flags, mode_t mode) const
{
    if (folder.empty())
        return shm_open(name.c_str(), flags | O_CLOEXEC, mode);
    return open((folder + name).c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, mode);
}

void SharedNames::Unlink(const std::string& name) const
{
    if (folder.empty())
        shm_unlink(name.c_str());
    else
        unlink((folder + name).c_str());
}

std::string SharedNames::Where(const std::string& name) const
{
    return (folder.empty() ? std::string("/dev/shm") : folder) + name;
}

bool SharedBlock::MapObjects(bool create)
{
    m_pBlock = MapObject(m_Names, m_Names.block, kBlockSize, create, m_Error);
    if (m_pBlock)
        m_pMutex = static_cast<MutexObject*>(MapObject(m_Names, m_Names.mutex, sizeof(MutexObject), create, m_Error));
    if (m_pMutex)
        m_pSection = static_cast<SharedSection*>(MapObject(m_Names, m_Names.section, sizeof(SharedSection), create, m_Error));
    if (!m_pBlock || !m_pMutex || !m_pSection)
        return false;

    if (create)
    {
        pthread_mutexattr_t attr;
        pthread_mutexattr_init(&attr);
        pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
        pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
        const int rc = pthread_mutex_init(&m_pMutex->mutex, &attr);
        pthread_mutexattr_destroy(&attr);
        if (rc != 0)
        {
            m_Error = m_Names.Where(m_Names.mutex) + ": cannot set up the mutex: " + std::strerror(rc);
            return false;
        }
        m_pMutex->ready.store(kMutexReady, std::memory_order_release);
        // Until the engine publishes, its status must not read as "capture device present" (0):
        // that would make the GUI restart an engine that never got that far.
        StatImage()->no_capture_device = -1;
    }
    else if (m_pMutex->ready.load(std::memory_order_acquire) != kMutexReady)
    {
        m_Error = m_Names.Where(m_Names.mutex) + ": the mutex was never set up";
        return false;
    }
    return true;
}

void SharedBlock::UnmapObjects()
{
    if (m_pBlock)
        munmap(m_pBlock, kBlockSize);
    if (m_pMutex)
        munmap(m_pMutex, sizeof(MutexObject));
    if (m_pSection)
        munmap(m_pSection, sizeof(SharedSection));
    m_pBlock = nullptr;
    m_pMutex = nullptr;
    m_pSection = nullptr;
}

void SharedBlock::RemoveObjects() const
{
    m_Names.Unlink(m_Names.block);
    m_Names.Unlink(m_Names.mutex);
    m_Names.Unlink(m_Names.section);
}

bool SharedBlock::Attach(const SharedNames& names)
{
    Detach();
    m_Names = names;
    m_Error.clear();

    const int setupFd = AcquireSetupLock(m_Names, m_Error);
    if (setupFd < 0)
        return false;

    bool ok = false;
    m_UsersFd = OpenLockFile(m_Names, m_Names.usersLock, m_Error);
    if (m_UsersFd >= 0)
    {
        // Nobody holds a share of the users lock: any objects present were left by processes that
        // died, and this process starts afresh.
        m_Created = flock(m_UsersFd, LOCK_EX | LOCK_NB) == 0;
        if (m_Created)
            RemoveObjects();
        ok = MapObjects(m_Created);
        if (ok && flock(m_UsersFd, LOCK_SH | LOCK_NB) != 0)
        {
            m_Error = m_Names.Where(m_Names.usersLock) + ": cannot take a share of the lock: " + std::strerror(errno);
            ok = false;
        }
        if (!ok)
        {
            UnmapObjects();
            if (m_Created)
                RemoveObjects();
            close(m_UsersFd);
            m_UsersFd = -1;
            m_Created = false;
        }
    }
    m_AttachedPid = ok ? getpid() : 0;

    flock(setupFd, LOCK_UN);
    close(setupFd);
    return ok;
}

void SharedBlock::Detach()
{
    if (m_UsersFd < 0)
        return;
    UnmapObjects();

    // A child that inherited the attachment through fork shares the parent's lock: leave it alone.
    if (m_AttachedPid == getpid())
    {
        std::string ignored;
        const int setupFd = AcquireSetupLock(m_Names, ignored);
        if (setupFd >= 0)
        {
            flock(m_UsersFd, LOCK_UN);
            if (flock(m_UsersFd, LOCK_EX | LOCK_NB) == 0)
            {
                // The last one out leaves nothing behind, lock files included.
                RemoveObjects();
                m_Names.Unlink(m_Names.usersLock);
                m_Names.Unlink(m_Names.setupLock);
            }
            flock(setupFd, LOCK_UN);
            close(setupFd);
        }
    }
    close(m_UsersFd);
    m_UsersFd = -1;
    m_AttachedPid = 0;
    m_Created = false;
}

bool SharedBlock::Lock(std::chrono::milliseconds timeout)
{
    if (!m_pMutex)
        return false;
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    const auto ms = timeout.count();
    deadline.tv_sec += static_cast<time_t>(ms / 1000);
    deadline.tv_nsec += static_cast<long>((ms % 1000) * 1000000);
    if (deadline.tv_nsec >= 1000000000)
    {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000;
    }
    int rc;
    do
        rc = pthread_mutex_timedlock(&m_pMutex->mutex, &deadline);
    while (rc == EINTR);
    if (rc == EOWNERDEAD)
    {
#if defined(__SANITIZE_THREAD__)
        // The race detector misses a timed lock taken over from a holder that died.
        __tsan_mutex_pre_lock(&m_pMutex->mutex, 0);
        __tsan_mutex_post_lock(&m_pMutex->mutex, 0, 0);
#endif
        // The holder died, perhaps in the middle of a copy; the next copy overwrites the image.
        pthread_mutex_consistent(&m_pMutex->mutex);
        return true;
    }
    return rc == 0;
}

void SharedBlock::Unlock()
{
    if (m_pMutex)
        pthread_mutex_unlock(&m_pMutex->mutex);
}
