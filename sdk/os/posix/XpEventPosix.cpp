/*
 * An event, auto-reset or manual-reset, built on a mutex and a condition variable. Create must
 * come first: until then the other operations answer not initialized or, for Close, do nothing,
 * and after Close the event can be created again. Set either leaves a signal for a later wait or
 * releases threads already counted as blocked, and WaitTimeout takes whichever it finds.
 */
#include "os/posix/XpEventPosix.h"

#include <chrono>

KVAPI_RESULT XpEventPosix::Create(bool manualReset)
{
    if (m_Created.load())
        return KVAPI_E_IN_USE;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_ManualReset = manualReset;
        m_Signalled = false;
    }
    m_Created.store(true);
    return KVAPI_OK;
}

KVAPI_RESULT XpEventPosix::Set()
{
    if (!m_Created.load())
        return KVAPI_E_NOT_INITIALIZED;
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_ManualReset) {
        m_Signalled = true;
        ++m_Sets;
        m_Cond.notify_all();
    } else if (m_Waiters > m_Releases) {
        // With two threads blocked, two Sets in a row raise this to 1 and then 2; a third finds 2
        // > 2 false and leaves a signal instead.
        ++m_Releases;
        m_Cond.notify_one();
    } else {
        m_Signalled = true;
    }
    return KVAPI_OK;
}

KVAPI_RESULT XpEventPosix::Reset()
{
    if (!m_Created.load())
        return KVAPI_E_NOT_INITIALIZED;
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Signalled = false;
    return KVAPI_OK;
}

KVAPI_RESULT XpEventPosix::Wait()
{
    return WaitTimeout(XP_INFINITE);
}

KVAPI_RESULT XpEventPosix::WaitTimeout(uint32_t milliseconds)
{
    if (!m_Created.load())
        return KVAPI_E_NOT_INITIALIZED;
    std::unique_lock<std::mutex> lock(m_Mutex);
    if (m_Signalled) {
        if (!m_ManualReset)
            m_Signalled = false;
        return KVAPI_OK;
    }
    if (milliseconds == 0)
        return KVAPI_E_TIMEOUT;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    const uint64_t setsSeen = m_Sets;
    const auto released = [&] {
        if (m_ManualReset)
            return m_Signalled || m_Sets != setsSeen;
        // A release handed to the blocked threads is used up first, so a signal set besides it
        // stays for another wait.
        if (m_Releases > 0) {
            --m_Releases;
            return true;
        }
        if (m_Signalled) {
            m_Signalled = false;
            return true;
        }
        return false;
    };
    ++m_Waiters;
    bool ok = true;
    if (milliseconds == XP_INFINITE)
        m_Cond.wait(lock, released);
    else
        ok = m_Cond.wait_until(lock, deadline, released);
    --m_Waiters;
    return ok ? KVAPI_OK : KVAPI_E_TIMEOUT;
}

void XpEventPosix::Close()
{
    if (!m_Created.load())
        return;
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Signalled = false;
    m_Created.store(false);
}
