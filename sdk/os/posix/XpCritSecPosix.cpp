/*
 * Wraps a recursive pthread mutex in a lock that reports misuse as result codes. Init binds the
 * mutex, Lock and Unlock work only after that, and Close undoes it so that Init may follow again.
 */
#include "os/posix/XpCritSecPosix.h"

XpCritSecPosix::~XpCritSecPosix()
{
    Close();
}

KVAPI_RESULT XpCritSecPosix::Init()
{
    if (m_Initialised.load())
        return KVAPI_OK;
    if (PosixRecursiveMutex::InitMutex(&m_Mutex, false, false) != 0)
        return KVAPI_E_INTERNAL;
    m_Lock.Bind(&m_Mutex);
    // Set last, so that a thread that sees the flag also finds the mutex bound.
    m_Initialised.store(true);
    return KVAPI_OK;
}

KVAPI_RESULT XpCritSecPosix::Lock()
{
    if (!m_Initialised.load())
        return KVAPI_E_NOT_INITIALIZED;
    return m_Lock.Lock() == 0 ? KVAPI_OK : KVAPI_E_INTERNAL;
}

KVAPI_RESULT XpCritSecPosix::Unlock()
{
    if (!m_Initialised.load())
        return KVAPI_E_NOT_INITIALIZED;
    return m_Lock.Unlock() == 0 ? KVAPI_OK : KVAPI_E_NOT_LOCKED;
}

void XpCritSecPosix::Close()
{
    if (!m_Initialised.load())
        return;
    // A section still held by another thread cannot be deleted under it; it stays usable.
    if (!m_Lock.ReleaseCallerHolds())
        return;
    pthread_mutex_destroy(&m_Mutex);
    m_Lock.Bind(nullptr);
    m_Initialised.store(false);
}
