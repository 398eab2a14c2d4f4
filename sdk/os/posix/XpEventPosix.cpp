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
    m_Signalled = true;
    if (m_ManualReset)
        m_Cond.notify_all();
    else
        m_Cond.notify_one();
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
    const auto signalled = [this] { return m_Signalled; };
    if (milliseconds == XP_INFINITE)
        m_Cond.wait(lock, signalled);
    else if (!m_Cond.wait_for(lock, std::chrono::milliseconds(milliseconds), signalled))
        return KVAPI_E_TIMEOUT;
    if (!m_ManualReset)
        m_Signalled = false;
    return KVAPI_OK;
}

void XpEventPosix::Close()
{
    if (!m_Created.load())
        return;
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Signalled = false;
    m_Created.store(false);
}
