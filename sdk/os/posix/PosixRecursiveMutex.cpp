#include "os/posix/PosixRecursiveMutex.h"

#include <cerrno>
#include <ctime>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace {

constexpr uint32_t kInfinite = 0xFFFFFFFFu;

timespec Now(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return ts;
}

timespec AddMs(timespec ts, int64_t ms)
{
    ts.tv_sec += static_cast<time_t>(ms / 1000);
    ts.tv_nsec += static_cast<long>((ms % 1000) * 1000000);
    if (ts.tv_nsec >= 1000000000L) {
        ts.tv_nsec -= 1000000000L;
        ++ts.tv_sec;
    }
    return ts;
}

int64_t MsUntil(const timespec& deadline, const timespec& now)
{
    return (static_cast<int64_t>(deadline.tv_sec) - now.tv_sec) * 1000 + (deadline.tv_nsec - now.tv_nsec) / 1000000;
}

}  // namespace

int PosixRecursiveMutex::InitMutex(pthread_mutex_t* mutex, bool robust, bool processShared)
{
    pthread_mutexattr_t attr;
    int rc = pthread_mutexattr_init(&attr);
    if (rc != 0)
        return rc;
    rc = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    if (rc == 0 && robust)
        rc = pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    if (rc == 0 && processShared)
        rc = pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    if (rc == 0)
        rc = pthread_mutex_init(mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    return rc;
}

void PosixRecursiveMutex::Bind(pthread_mutex_t* mutex)
{
    m_pMutex = mutex;
    m_Owner.store(0);
    m_Depth = 0;
}

int PosixRecursiveMutex::Taken(int rc)
{
    if (rc == EOWNERDEAD) {
        // The previous holder ended inside; whatever it left is the new holder's to judge.
        pthread_mutex_consistent(m_pMutex);
        m_Owner.store(pthread_self());
        m_Depth = 1;
        return EOWNERDEAD;
    }
    if (rc != 0)
        return rc;
    if (pthread_equal(m_Owner.load(), pthread_self())) {
        ++m_Depth;
    } else {
        m_Owner.store(pthread_self());
        m_Depth = 1;
    }
    return 0;
}

int PosixRecursiveMutex::Lock()
{
    if (m_pMutex == nullptr)
        return EINVAL;
    return Taken(pthread_mutex_lock(m_pMutex));
}

int PosixRecursiveMutex::LockTimeout(uint32_t timeoutMs)
{
    if (m_pMutex == nullptr)
        return EINVAL;
    if (timeoutMs == kInfinite)
        return Lock();
    if (timeoutMs == 0) {
        int rc = pthread_mutex_trylock(m_pMutex);
        return Taken(rc == EBUSY ? ETIMEDOUT : rc);
    }
    // The wait is measured on the monotonic clock, so that setting the wall clock neither shortens
    // nor stretches it.
    const timespec deadline = AddMs(Now(CLOCK_MONOTONIC), timeoutMs);
    for (;;) {
        const int64_t left = MsUntil(deadline, Now(CLOCK_MONOTONIC));
        if (left <= 0) {
            int rc = pthread_mutex_trylock(m_pMutex);
            return Taken(rc == EBUSY ? ETIMEDOUT : rc);
        }
#if defined(__SANITIZE_THREAD__)
        // The race detector knows only the wall-clock form of the timed lock; a wall clock set forth
        // ends the wait early and it is taken up again (one set back is not noticed here).
        const timespec wallDeadline = AddMs(Now(CLOCK_REALTIME), left);
        int rc = pthread_mutex_timedlock(m_pMutex, &wallDeadline);
        // It also misses a timed lock taken over from a holder that died during the wait.
        if (rc == EOWNERDEAD) {
            __tsan_mutex_pre_lock(m_pMutex, 0);
            __tsan_mutex_post_lock(m_pMutex, 0, 0);
        }
#else
        int rc = pthread_mutex_clocklock(m_pMutex, CLOCK_MONOTONIC, &deadline);
#endif
        if (rc != ETIMEDOUT)
            return Taken(rc);
    }
}

int PosixRecursiveMutex::Unlock()
{
    if (m_pMutex == nullptr || !pthread_equal(m_Owner.load(), pthread_self()) || m_Depth <= 0)
        return EPERM;
    if (--m_Depth == 0)
        m_Owner.store(0);
    return pthread_mutex_unlock(m_pMutex);
}

bool PosixRecursiveMutex::ReleaseCallerHolds()
{
    while (pthread_equal(m_Owner.load(), pthread_self()) && m_Depth > 0)
        Unlock();
    return m_Owner.load() == 0;
}
