#pragma once

#include <atomic>
#include <condition_variable>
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

private:
    std::atomic<bool> m_Created{false};
    std::mutex m_Mutex;
    std::condition_variable m_Cond;
    bool m_ManualReset = false;  // guarded by m_Mutex
    bool m_Signalled = false;    // guarded by m_Mutex
};
