#pragma once
// The engine's one lock over its two parameter sets and their status record. The main thread holds
// it exclusively while it writes a set or copies the status out; frame threads hold it shared in
// short sections. A waiting writer holds new readers back, so a steady stream of frames cannot
// starve the main thread.

#include <condition_variable>
#include <mutex>

class ParSetLock
{
public:
    void LockShared()
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Cv.wait(lock, [this] { return !m_Writer && m_WritersWaiting == 0; });
        ++m_Readers;
    }
    void UnlockShared()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (--m_Readers == 0)
            m_Cv.notify_all();
    }
    void Lock()
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        ++m_WritersWaiting;
        m_Cv.wait(lock, [this] { return !m_Writer && m_Readers == 0; });
        --m_WritersWaiting;
        m_Writer = true;
    }
    void Unlock()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Writer = false;
        m_Cv.notify_all();
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Cv;
    int m_Readers = 0;
    int m_WritersWaiting = 0;
    bool m_Writer = false;
};

// Scoped holds; a null lock holds nothing.
class ParSetReadGuard
{
public:
    explicit ParSetReadGuard(ParSetLock* lock) : m_Lock(lock)
    {
        if (m_Lock)
            m_Lock->LockShared();
    }
    ~ParSetReadGuard()
    {
        if (m_Lock)
            m_Lock->UnlockShared();
    }
    ParSetReadGuard(const ParSetReadGuard&) = delete;
    ParSetReadGuard& operator=(const ParSetReadGuard&) = delete;

private:
    ParSetLock* m_Lock;
};

class ParSetWriteGuard
{
public:
    explicit ParSetWriteGuard(ParSetLock* lock) : m_Lock(lock)
    {
        if (m_Lock)
            m_Lock->Lock();
    }
    ~ParSetWriteGuard()
    {
        if (m_Lock)
            m_Lock->Unlock();
    }
    ParSetWriteGuard(const ParSetWriteGuard&) = delete;
    ParSetWriteGuard& operator=(const ParSetWriteGuard&) = delete;

private:
    ParSetLock* m_Lock;
};
