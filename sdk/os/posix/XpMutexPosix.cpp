#include "os/posix/XpMutexPosix.h"

#include <cerrno>

XpMutexPosix::~XpMutexPosix()
{
    Close();
}

KVAPI_RESULT XpMutexPosix::Create()
{
    if (m_Created.load())
        return KVAPI_E_IN_USE;
    // Robust, so that a thread ending while it holds the mutex does not block every later Lock.
    if (PosixRecursiveMutex::InitMutex(&m_Mutex, true, false) != 0)
        return KVAPI_E_OUT_OF_RESOURCES;
    m_Lock.Bind(&m_Mutex);
    m_Created.store(true);
    return KVAPI_OK;
}

KVAPI_RESULT XpMutexPosix::Lock()
{
    if (!m_Created.load())
        return KVAPI_E_NOT_INITIALIZED;
    const int rc = m_Lock.Lock();
    if (rc == 0)
        return KVAPI_OK;
    if (rc == EOWNERDEAD) {
        // Abandoned by a thread that ended inside: reported as a failure, and given back at once so
        // the caller, who believes it holds nothing, does not keep everyone else out.
        m_Lock.Unlock();
    }
    return KVAPI_E_NO_PERMISSION;
}

KVAPI_RESULT XpMutexPosix::Unlock()
{
    if (!m_Created.load())
        return KVAPI_E_NOT_INITIALIZED;
    return m_Lock.Unlock() == 0 ? KVAPI_OK : KVAPI_E_NOT_LOCKED;
}

void XpMutexPosix::Close()
{
    if (!m_Created.load())
        return;
    if (!m_Lock.ReleaseCallerHolds())
        return;
    pthread_mutex_destroy(&m_Mutex);
    m_Lock.Bind(nullptr);
    m_Created.store(false);
}
