#include "SharedBlock.h"

#include <cerrno>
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

// Opens (or creates) a lock file and checks that it is ours and private.
int OpenLockFile(const std::string& name)
{
    int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    struct stat st{};
    if (fstat(fd, &st) != 0 || st.st_uid != geteuid() || (st.st_mode & 077) != 0)
    {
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
int AcquireSetupLock(const std::string& name)
{
    const auto deadline = std::chrono::steady_clock::now() + kSetupTimeout;
    while (std::chrono::steady_clock::now() < deadline)
    {
        const int fd = OpenLockFile(name);
        if (fd < 0)
            return -1;
        if (!FlockWithTimeout(fd, LOCK_EX))
        {
            close(fd);
            return -1;
        }
        struct stat locked{};
        struct stat named{};
        const int check = shm_open(name.c_str(), O_RDONLY | O_CLOEXEC, 0);
        const bool same = check >= 0 && fstat(fd, &locked) == 0 && fstat(check, &named) == 0 &&
                          locked.st_ino == named.st_ino && locked.st_dev == named.st_dev;
        if (check >= 0)
            close(check);
        if (same)
            return fd;
        close(fd);
    }
    return -1;
}

// Creates a fresh object (create) or opens an existing one, checks owner, mode and size, and maps it.
void* MapObject(const std::string& name, size_t size, bool create)
{
    int fd = create ? shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600)
                    : shm_open(name.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0)
        return nullptr;
    bool ok = true;
    if (create)
    {
        // shm_open applies the umask; make sure nobody else gets in regardless.
        ok = fchmod(fd, 0600) == 0 && ftruncate(fd, static_cast<off_t>(size)) == 0;
    }
    struct stat st{};
    ok = ok && fstat(fd, &st) == 0 && st.st_uid == geteuid() && (st.st_mode & 077) == 0 &&
         static_cast<size_t>(st.st_size) >= size;
    void* p = ok ? mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    close(fd);
    return p == MAP_FAILED ? nullptr : p;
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

bool SharedBlock::MapObjects(bool create)
{
    m_pBlock = MapObject(m_Names.block, kBlockSize, create);
    m_pMutex = static_cast<MutexObject*>(MapObject(m_Names.mutex, sizeof(MutexObject), create));
    m_pSection = static_cast<SharedSection*>(MapObject(m_Names.section, sizeof(SharedSection), create));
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
            return false;
        m_pMutex->ready.store(kMutexReady, std::memory_order_release);
        // Until the engine publishes, its status must not read as "capture device present" (0):
        // that would make the GUI restart an engine that never got that far.
        StatImage()->no_capture_device = -1;
    }
    else if (m_pMutex->ready.load(std::memory_order_acquire) != kMutexReady)
    {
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
    shm_unlink(m_Names.block.c_str());
    shm_unlink(m_Names.mutex.c_str());
    shm_unlink(m_Names.section.c_str());
}

bool SharedBlock::Attach(const SharedNames& names)
{
    Detach();
    m_Names = names;

    const int setupFd = AcquireSetupLock(m_Names.setupLock);
    if (setupFd < 0)
        return false;

    bool ok = false;
    m_UsersFd = OpenLockFile(m_Names.usersLock);
    if (m_UsersFd >= 0)
    {
        // Nobody holds a share of the users lock: any objects present were left by processes that
        // died, and this process starts afresh.
        m_Created = flock(m_UsersFd, LOCK_EX | LOCK_NB) == 0;
        if (m_Created)
            RemoveObjects();
        ok = MapObjects(m_Created) && flock(m_UsersFd, LOCK_SH | LOCK_NB) == 0;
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
        const int setupFd = AcquireSetupLock(m_Names.setupLock);
        if (setupFd >= 0)
        {
            flock(m_UsersFd, LOCK_UN);
            if (flock(m_UsersFd, LOCK_EX | LOCK_NB) == 0)
            {
                // The last one out leaves nothing behind, lock files included.
                RemoveObjects();
                shm_unlink(m_Names.usersLock.c_str());
                shm_unlink(m_Names.setupLock.c_str());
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
