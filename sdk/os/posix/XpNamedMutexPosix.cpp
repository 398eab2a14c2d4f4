/*
 * Provides a mutex that is found by name and lives in a shared memory segment. Create,
 * CreateOrOpen and Open differ only in the mode they give to Attach, which maps the segment and
 * binds m_Lock to the mutex inside it. Lock and Unlock need an attached segment, and Close undoes
 * the attachment.
 */
#include "os/posix/XpNamedMutexPosix.h"

#include <pthread.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr char kGlobalPrefix[] = "Global\\";
constexpr char kLocalPrefix[] = "Local\\";

// Passed to the segment as its initialiser; memory too small for a mutex is refused before
// anything is written to it.
bool InitSharedMutex(void* data, uint32_t size)
{
    return size >= sizeof(pthread_mutex_t) &&
           PosixRecursiveMutex::InitMutex(static_cast<pthread_mutex_t*>(data), true, true) == 0;
}

}  // namespace

XpNamedMutexPosix::~XpNamedMutexPosix()
{
    Close();
}

// Drops a leading "Local\", so "Local\cam" and "cam" share one key, while "Global\cam" stays
// whole. The result points into fullName and is valid only as long as that is.
const char* XpNamedMutexPosix::SharedKey(const char* fullName)
{
    const size_t n = sizeof kLocalPrefix - 1;
    return strncmp(fullName, kLocalPrefix, n) == 0 ? fullName + n : fullName;
}

KVAPI_RESULT XpNamedMutexPosix::Attach(const char* name, PosixShmSegment::Mode mode)
{
    // The old attachment goes first, so a failed call leaves the object attached to nothing, even
    // when the name is refused.
    Close();
    if (name == nullptr)
        return KVAPI_E_INVALID_ARG;
    char full[kNameSize];
    if (mode == PosixShmSegment::Mode::OpenExisting) {
        if (strlen(name) >= kNameSize)
            return KVAPI_E_BUF_TOO_SMALL;
        // Opening takes the name as given, while creating adds the prefix: a mutex made as "cam"
        // is opened as "Global\cam".
        strcpy(full, name);
    } else {
        const int n = snprintf(full, sizeof full, "%s%s", kGlobalPrefix, name);
        if (n < 0 || n >= static_cast<int>(sizeof full))
            return KVAPI_E_BUF_TOO_SMALL;
    }
    const PosixShmSegment::Request request{PosixShmSegment::Kind::NamedMutex, SharedKey(full), mode,
                                           mode == PosixShmSegment::Mode::OpenExisting ? 0u : uint32_t{sizeof(pthread_mutex_t)},
                                           true, &InitSharedMutex};
    switch (m_Segment.Attach(request)) {
    case PosixShmSegment::Status::Ok:
        break;
    case PosixShmSegment::Status::Exists:
        return KVAPI_E_IN_USE;
    case PosixShmSegment::Status::NotFound:
        return KVAPI_E_NOT_FOUND;
    default:
        return KVAPI_E_NO_PERMISSION;
    }
    // Opening asks for size 0, so the real size is checked here, before m_Lock is pointed at
    // memory that might not hold a whole mutex.
    if (m_Segment.DataSize() < sizeof(pthread_mutex_t)) {
        m_Segment.Detach(false);
        return KVAPI_E_NO_PERMISSION;
    }
    m_Lock.Bind(static_cast<pthread_mutex_t*>(m_Segment.Data()));
    strcpy(m_Name, full);
    return KVAPI_OK;
}

KVAPI_RESULT XpNamedMutexPosix::Create(const char* name)
{
    return Attach(name, PosixShmSegment::Mode::CreateNew);
}

KVAPI_RESULT XpNamedMutexPosix::CreateOrOpen(const char* name)
{
    return Attach(name, PosixShmSegment::Mode::CreateOrOpen);
}

KVAPI_RESULT XpNamedMutexPosix::Open(const char* name)
{
    // Opened with the right to release it too: a holder that could not unlock would leave the
    // mutex to everyone else only by ending its thread.
    return Attach(name, PosixShmSegment::Mode::OpenExisting);
}

KVAPI_RESULT XpNamedMutexPosix::GetName(char* buffer, uint32_t size)
{
    return PosixCopyName(m_Name, buffer, size);
}

KVAPI_RESULT XpNamedMutexPosix::Lock(uint32_t timeoutMs)
{
    if (!m_Segment.IsAttached())
        return KVAPI_E_NOT_INITIALIZED;
    switch (m_Lock.LockTimeout(timeoutMs)) {
    case 0:
    // Unlike XpMutexPosix::Lock, which gives an abandoned mutex back and fails, this keeps it, so
    // the caller must unlock it as usual.
    case EOWNERDEAD:  // its holder ended without releasing it: ours now
        return KVAPI_OK;
    case ETIMEDOUT:
        return KVAPI_E_TIMEOUT;
    default:
        return KVAPI_E_NO_PERMISSION;
    }
}

KVAPI_RESULT XpNamedMutexPosix::Unlock()
{
    if (!m_Segment.IsAttached())
        return KVAPI_E_NOT_INITIALIZED;
    return m_Lock.Unlock() == 0 ? KVAPI_OK : KVAPI_E_NOT_LOCKED;
}

void XpNamedMutexPosix::Close()
{
    if (!m_Segment.IsAttached())
        return;
    // What the closing thread holds is released; a hold of another thread keeps the memory mapped
    // under it (the system tracks held mutexes through that memory).
    const bool free = m_Lock.ReleaseCallerHolds();
    // The order matters: holds are released while m_Lock still points at the mutex, and the
    // pointer is cleared before the memory may be unmapped.
    m_Lock.Bind(nullptr);
    m_Segment.Detach(!free);
    m_Name[0] = '\0';
}
