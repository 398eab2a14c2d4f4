#pragma once
// A recursive pthread mutex that knows which of the process's threads took it through this object,
// so that an unlock by any other thread is refused without touching the mutex, and a close can give
// back what the closing thread still holds. The mutex itself may live elsewhere (shared memory).

#include <pthread.h>

#include <atomic>
#include <cstdint>

class PosixRecursiveMutex {
public:
    PosixRecursiveMutex() = default;
    PosixRecursiveMutex(const PosixRecursiveMutex&) = delete;
    PosixRecursiveMutex& operator=(const PosixRecursiveMutex&) = delete;

    // Initialises a recursive mutex in place; robust: a holder that ends makes the next Lock answer
    // EOWNERDEAD; processShared: usable from several processes through shared memory. 0 or an errno.
    static int InitMutex(pthread_mutex_t* mutex, bool robust, bool processShared);

    // Uses the given, initialised mutex; forgets any holds.
    void Bind(pthread_mutex_t* mutex);
    pthread_mutex_t* Mutex() const { return m_pMutex; }

    // 0 when taken; EOWNERDEAD when taken from a holder that ended (the mutex is consistent again and
    // held by the caller); another errno when not taken.
    int Lock();
    // As Lock, but gives ETIMEDOUT after timeoutMs (0 only tries; 0xFFFFFFFF waits without limit).
    int LockTimeout(uint32_t timeoutMs);
    // 0, or EPERM when the calling thread does not hold the mutex through this object.
    int Unlock();
    // Gives back every hold of the calling thread. False when another thread of this process still
    // holds the mutex through this object.
    bool ReleaseCallerHolds();

private:
    int Taken(int rc);

    pthread_mutex_t* m_pMutex = nullptr;
    // The thread that holds the mutex through this object (0: none) and its nesting depth, which only
    // that thread changes.
    std::atomic<pthread_t> m_Owner{0};
    int m_Depth = 0;
};
