#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "os/IXpEvent.h"

class XpEventPosix : public IXpEvent {
public:
    XpEventPosix() = default;
    ~XpEventPosix() override = default;

    KVAPI_RESULT Create(bool manualReset) override;
    KVAPI_RESULT Set() override;
    KVAPI_RESULT Reset() override;
    KVAPI_RESULT Wait() override;
    KVAPI_RESULT WaitTimeout(uint32_t milliseconds) override;
    void Close() override;

    // Threads blocked in a wait on this event right now.
    uint32_t BlockedWaiters()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Waiters;
    }

private:
    // A Set releases the threads waiting at that moment even when a Reset follows before they run:
    // an auto-reset event hands its release to one of them instead of becoming signalled, and a
    // manual-reset event counts its Sets so that a waiter sees one it has slept through.
    std::atomic<bool> m_Created{false};
    std::mutex m_Mutex;
    std::condition_variable m_Cond;
    bool m_ManualReset = false;  // guarded by m_Mutex
    bool m_Signalled = false;    // guarded by m_Mutex
    uint32_t m_Waiters = 0;      // guarded by m_Mutex: threads blocked in a wait
    uint32_t m_Releases = 0;     // guarded by m_Mutex: auto-reset Sets handed to blocked threads
    uint64_t m_Sets = 0;         // guarded by m_Mutex: manual-reset Sets so far
};
