/*
 * Declares a recursive critical section that is unusable until Init, gives errors as result codes
 * and closes itself on destruction.
 */
#pragma once

#include <pthread.h>

#include <atomic>

#include "os/IXpCritSec.h"
#include "os/posix/PosixRecursiveMutex.h"

class XpCritSecPosix : public IXpCritSec {
public:
    XpCritSecPosix() = default;
    ~XpCritSecPosix() override;

    KVAPI_RESULT Init() override;
    KVAPI_RESULT Lock() override;
    KVAPI_RESULT Unlock() override;
    void Close() override;

private:
    std::atomic<bool> m_Initialised{false};
    pthread_mutex_t m_Mutex{};
    PosixRecursiveMutex m_Lock;
};
