/*
 * Hands channels the event source they subscribe through: the process-wide watcher registry,
 * unless another one has been installed.
 */
#include "channel/ChannelEvents.h"

#include <atomic>

#include "device/KvEventWatcher.h"

namespace {

class RegistrySource : public IChannelEventSource {
public:
    KVAPI_RESULT Register(int kind, IDevice* device, KvEventCallback callback, uint32_t mask, void* context,
                          Subscription** handle) override
    {
        return GetEventWatcherManager()->Register(kind, device, callback, mask, context, handle);
    }
    KVAPI_RESULT Unregister(Subscription* handle) override { return GetEventWatcherManager()->Unregister(handle); }
};

RegistrySource g_Registry;
std::atomic<IChannelEventSource*> g_Source{nullptr};

} // namespace

// The source is not owned and must outlive its use. Change it only while no channel holds
// subscriptions, because the channel destructor looks the source up again to unregister.
void SetChannelEventSource(IChannelEventSource* source) { g_Source.store(source); }

IChannelEventSource& GetChannelEventSource()
{
    IChannelEventSource* source = g_Source.load();
    return source != nullptr ? *source : g_Registry;
}
