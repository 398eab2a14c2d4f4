#pragma once
// Where a channel subscribes to its device's removal and power events: the process-wide event watcher
// registry, or a stand-in a test installs to fire events by hand.

#include <cstdint>

#include <kvapi/KvDevice.h>
#include <kvapi/KvapiResult.h>

class IDevice;

class IChannelEventSource {
public:
    virtual ~IChannelEventSource() = default;
    // kind: KV_WATCHER_GLOBAL or KV_WATCHER_DEVICE of the event watcher registry.
    virtual KVAPI_RESULT Register(int kind, IDevice* device, KvEventCallback callback, uint32_t mask,
                                  void* context, Subscription** handle) = 0;
    // Once it returns, the subscription's callback is not running and never runs again.
    virtual KVAPI_RESULT Unregister(Subscription* handle) = 0;
};

// null restores the registry.
void SetChannelEventSource(IChannelEventSource* source);
IChannelEventSource& GetChannelEventSource();

// Event kinds a channel reacts to.
inline constexpr uint32_t kChannelEventRemoval = 2;
inline constexpr uint32_t kChannelEventPower = 4;
