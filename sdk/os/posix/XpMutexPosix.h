/*
 * A recursive mutex object that needs Create before Lock or Unlock; Close makes it uncreated
 * again, and m_Lock works on m_Mutex between the two.
 */
#pragma once

#include <pthread.h>

#include <atomic>

#include "os/IXpMutex.h"
#include "os/posix/PosixRecursiveMutex.h"

class XpMutexPosix : public IXpMutex {
public:
    XpMutexPosix() = default;
    ~XpMutexPosix() override;

    KVAPI_RESULT Create() override;
    KVAPI_RESULT Lock() override;
    KVAPI_RESULT Unlock() override;
    void Close() override;

private:
    std::atomic<bool> m_Created{false};
    pthread_mutex_t m_Mutex{};
    PosixRecursiveMutex m_Lock;
};
