#pragma once
// What both channel facades do around a forwarded call: the bracket (the channel-use counter held
// and the device events checked for the call's length) and the port descriptor of an attach.

#include <atomic>
#include <cstdint>

#include <kvapi/KvCaps.h>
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

// The first checks of both attaches: a device, its firmware state and the port (1-based) on it; the
// port's capabilities come back.
KVAPI_RESULT CheckAttachPort(IDevice* device, int port, KvCaps& caps);

// A probe-only attach of a port without IP: a bidirectional port must be set to `direction` (IODIR
// INPUT or OUTPUT), else wrongDirection; then the device says whether the port can be taken.
KVAPI_RESULT ProbeDirectedPort(IDevice* device, int index, const KvCaps& caps, int direction,
                               KVAPI_RESULT wrongDirection);

// The end of a full attach: the implementation binds the port; on success the facade takes it over
// (descriptor, detaching flag, implementation pointer, counter idle), on failure it is deleted.
template <typename Impl, typename Bind>
KVAPI_RESULT CompleteAttach(Impl* impl, Bind&& bind, IDevice* device, int port, KvPortDesc& desc,
                            std::atomic<bool>& detaching, std::atomic<Impl*>& slot, KvUseCounter* counter)
{
    if (impl == nullptr)
        return KVAPI_E_OUT_OF_MEM;
    const KVAPI_RESULT result = bind(*impl);
    if (!KvapiSucceeded(result)) {
        delete impl;
        return result;
    }
    desc = MakePortDesc(device, port);
    detaching = false;
    slot.store(impl, std::memory_order_release);
    UseCounterSetIdle(counter);
    return result;
}

// The catalog checks of an IO-configuration write and the capabilities the port needs for it.
KVAPI_RESULT IoConfigNeeds(int group, int value, int subValue, KvCaps& needed);
