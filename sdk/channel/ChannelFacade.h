#pragma once
// What both channel facades do around a forwarded call: the bracket (the channel-use counter held
// and the device events checked for the call's length) and the port descriptor of an attach.

#include <atomic>
#include <cstdint>

#include <kvapi/KvPortDesc.h>
#include <kvapi/KvapiResult.h>

#include "os/UseCounter.h"

class IDevice;

template <typename Impl>
class ChannelCall {
public:
    ChannelCall(KvUseCounter* counter, const std::atomic<Impl*>& impl) : m_pCounter(counter)
    {
        m_Result = UseCounterAcquire(counter);
        if (!KvapiSucceeded(m_Result))
            return;
        m_Acquired = true;
        // While the counter is held the implementation cannot go away.
        m_pImpl = impl.load(std::memory_order_acquire);
        if (m_pImpl == nullptr) {
            m_Result = KVAPI_E_NOT_ATTACHED;
            return;
        }
        const KVAPI_RESULT events = m_pImpl->CheckDeviceEvents();
        if (events == KVAPI_E_EVENT_REMOVAL || events == KVAPI_E_EVENT_POWER)
            m_Result = events;
    }
    ~ChannelCall()
    {
        if (m_Acquired)
            UseCounterRelease(m_pCounter);
    }
    ChannelCall(const ChannelCall&) = delete;
    ChannelCall& operator=(const ChannelCall&) = delete;

    bool Ok() const { return KvapiSucceeded(m_Result); }
    KVAPI_RESULT Result() const { return m_Result; }
    Impl* operator->() const { return m_pImpl; }
    Impl& operator*() const { return *m_pImpl; }

private:
    KvUseCounter* m_pCounter;
    Impl* m_pImpl = nullptr;
    KVAPI_RESULT m_Result = KVAPI_OK;
    bool m_Acquired = false;
};

// The descriptor of the attached port (1-based port), as the device lists it.
KvPortDesc MakePortDesc(IDevice* device, int port);
