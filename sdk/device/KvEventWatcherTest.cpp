/*
 * Drives the process-wide watcher registry through doubles of the driver, the device, the port HAL
 * and the network-device service. A test registers a callback, the watcher opens a private
 * EventDevice on the shared Hardware, and its requests wait in EventDriver until Fire completes
 * one. DecodeEvent then unpacks the three words on the way to the subscribers' callbacks, which
 * record what they got in an Inbox or in their own flags. The registry outlives each test, so
 * watcher counts are compared with a value taken beforehand, and a test has to give back its
 * subscriptions before its devices and context objects go.
 */
#include "device/KvEventWatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include <kvapi/KvCaps.h>

#include "device/DeviceStubTestSupport.h"
#include "device/KvHalTestSupport.h"
#include "os/IXpDriverDevice.h"
#include "os/Xp.h"
#include "os/XpAdapterSource.h"
#include "os/XpDriverClasses.h"
#include "os/XpDriverIo.h"
#include "os/XpDriverRegistry.h"

namespace {

using namespace std::chrono_literals;

// EventDriver holds a request whatever its code is, so no test depends on this value.
constexpr uint32_t kEventCode = 0xB02C7777;

// The driver behind the device double: every event request waits until the test fires an event on
// its channel (the request's port index), which completes it with {event, value, value2}.
class EventDriver : public IXpDriverDevice {
public:
    // Leaves the request incomplete on purpose, so the watcher's thread stays blocked on it. The
    // notify wakes a Fire that was called before the watcher had made its request.
    void IoControl(const std::shared_ptr<XpDriverIo>& io) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Pending.push_back(io);
        m_Cond.notify_all();
    }
    // Forgets the request so that a later Fire cannot pick it. This is also what brings
    // PendingCount back to 0 once a stopped watcher has aborted its requests.
    void CancelIo(const std::shared_ptr<XpDriverIo>& io) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        std::erase(m_Pending, io);
    }
    // Completes the waiting request of the channel; false when none waits within a second.
    bool Fire(int channel, int32_t event, int32_t value, int32_t value2)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        std::shared_ptr<XpDriverIo> io;
        // The request may not be there yet, because the watcher's thread makes it in its own time,
        // so this waits up to two seconds. Requests that are already done are passed over, and if
        // several match the channel, the last one is taken.
        m_Cond.wait_for(lock, 2s, [&] {
            for (auto& p : m_Pending)
                if (p->GetPortIndex() == channel && !p->IsDone())
                    io = p;
            return io != nullptr;
        });
        if (io == nullptr)
            return false;
        // Taken out while the lock is still held, so that two Fire calls cannot complete the same
        // request.
        std::erase(m_Pending, io);
        const int32_t words[3] = {event, value, value2};
        std::memcpy(io->GetOut(), words, std::min(sizeof(words), io->GetOutSize()));
        // Complete runs without m_Mutex: the watcher it wakes can come straight back with its next
        // request, and IoControl needs this non-recursive mutex.
        lock.unlock();
        io->Complete(XP_ERROR_SUCCESS, sizeof(words));
        return true;
    }
    size_t PendingCount()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Pending.size();
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Cond;
    std::vector<std::shared_ptr<XpDriverIo>> m_Pending;
};

// The port HAL of the double: a MAC and a link flag per port.
class LinkHal : public RegisterSpaceHal {
public:
    // Builds a distinct address per port from the port index. Port 1 gives first byte 2 and last
    // byte 0xA0 + 1 = 0xA1, the same bytes the network test puts into its adapter entry.
    KVAPI_RESULT GetMacAddress(int port, MacAddress& mac) override
    {
        mac = MacAddress{};
        mac.m_Mac[0] = 2;
        mac.m_Mac[5] = static_cast<uint8_t>(0xA0 + port);
        return KVAPI_OK;
    }
    // A port that was never set reads as down, because the map lookup inserts false for it.
    KVAPI_RESULT GetIpPhyFlag(int port, bool& flag) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        flag = m_Up[port];
        return KVAPI_OK;
    }
    KVAPI_RESULT SetIpPhyFlag(int port, bool flag) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Up[port] = flag;
        ++m_Told;
        return KVAPI_OK;
    }
    std::mutex m_Mutex;
    std::map<int, bool> m_Up;
    int m_Told = 0;
};

// Shared by a device double and the private instances the watchers open on it.
struct Hardware {
    int64_t serial = 0;
    int channels = 2;
    std::set<int> silentChannels; // answer "no such device"
    std::shared_ptr<EventDriver> driver = std::make_shared<EventDriver>();
    // The key that leads private instances to the driver: TestDevice registers the driver under it
    // and OpenInstance opens it.
    std::string path;
    LinkHal hal;
    // Atomic because the watchers' threads may change them while the test thread reads. The
    // instances counter only grows, so it tells how many private instances were ever opened, not
    // how many are alive.
    std::atomic<int> subscribes{0}, unsubscribes{0}, instances{0};
};

// Reference-counted double. The object a test makes has no driver of its own; OpenInstance gives
// one to each private instance, so the asynchronous calls further down work only on those
// instances. All of them share one Hardware, which lives until the last of them is deleted.
class EventDevice : public DeviceStub {
public:
    explicit EventDevice(std::shared_ptr<Hardware> hw) : m_Hw(std::move(hw)) {}
    ~EventDevice() override { delete m_pDriver; }

    int AddRef() override { return ++m_Refs; }
    int Release() override
    {
        // The count is kept in a local because the object, and m_Refs with it, is gone after the
        // delete.
        const int left = --m_Refs;
        if (left == 0)
            delete this;
        return left;
    }
    int Category() override { return KV_DEVICE_CATEGORY_PCIE; }
    int64_t Serial() override { return m_Hw->serial; }
    int GetHwFuncCount() override { return m_Hw->channels; }
    int PortCount() override { return 2; }
    IKvHal* GetHal() override { return &m_Hw->hal; }
    // Only port 1 has the IP capability, so of the two ports it is the one the network watcher has
    // to follow.
    KvCaps& GetPortCaps(KvCaps& caps, int port) override
    {
        caps = KvCaps{};
        if (port == 1)
            caps = KvCaps(KVAPI_CAP_IP);
        return caps;
    }
    // The new instance starts with one reference, which passes to the caller. When the path cannot
    // be opened, the instance is deleted together with its driver and the caller's pointer is left
    // untouched.
    KVAPI_RESULT OpenInstance(IDevice** device, int flags) override
    {
        auto* d = new EventDevice(m_Hw);
        d->m_pDriver = GetXp()->CreateDriver(nullptr);
        if (KvapiFailed(d->m_pDriver->OpenPath(m_Hw->path.c_str(), flags != 0)))
        {
            delete d;
            return KVAPI_E_NO_PERMISSION;
        }
        ++m_Hw->instances;
        *device = d;
        return KVAPI_OK;
    }
    KVAPI_RESULT GetEventRequest(IXpAsyncIoCtl* request) override
    {
        // The request's port index is the channel number. A refused channel never gets a request
        // as far as the driver, so Fire on it would find nothing.
        if (m_Hw->silentChannels.count(request->GetPortIndex()) != 0)
            return KVAPI_E_NO_SUCH_DEVICE;
        request->SetCode(kEventCode);
        // Room for the three 32-bit words that Fire writes: event, value and second value.
        request->ResizeOutBuf(12);
        return KVAPI_OK;
    }
    // The reverse of Fire. Fire(0, 1, 11, 12) is read back as kind 1, value 11 and value2 12, and
    // the callback sees the last two as m_Value1 and m_Value2. A missing or short buffer gives an
    // error, so that no stale words are decoded.
    KVAPI_RESULT DecodeEvent(IXpAsyncIoCtl* request, int& kind, int& value, int& value2) override
    {
        int size = 0;
        const uint8_t* out = request->GetOutBuf(&size);
        if (out == nullptr || size < 12)
            return KVAPI_E_INTERNAL;
        int32_t w[3];
        std::memcpy(w, out, 12);
        kind = w[0];
        value = w[1];
        value2 = w[2];
        return KVAPI_OK;
    }
    // Counted so that tests can check that a watcher which has ended gave its event subscription
    // back.
    KVAPI_RESULT SubscribeEvents(int) override { ++m_Hw->subscribes; return KVAPI_OK; }
    KVAPI_RESULT UnsubscribeEvents() override { ++m_Hw->unsubscribes; return KVAPI_OK; }
    KVAPI_RESULT IoCtlAsync(IXpAsyncIoCtl* r) override { return m_pDriver->IoCtlAsync(r); }
    KVAPI_RESULT AbortAsync(IXpAsyncIoCtl* r) override { return m_pDriver->AbortAsync(r); }
    KVAPI_RESULT WaitAsyncMultiple(std::vector<IXpAsyncIoCtl*>& rs, int* index) override
    {
        return m_pDriver->WaitAsyncAny(rs, index);
    }
    KVAPI_RESULT WaitAsync(IXpAsyncIoCtl* r) override { return m_pDriver->WaitAsync(r); }

private:
    std::shared_ptr<Hardware> m_Hw;
    IXpDriver* m_pDriver = nullptr;
    // Starts at 1 for whoever made the object; TestDevice gives up that reference in its
    // destructor.
    std::atomic<int> m_Refs{1};
};

// A device double with its driver in the registry.
struct TestDevice {
    explicit TestDevice(int64_t serial, int channels = 2, std::set<int> silent = {})
    {
        static std::atomic<int> next{0};
        hw->serial = serial;
        hw->channels = channels;
        hw->silentChannels = std::move(silent);
        // The running number gives each double its own path, so several devices can be in the
        // driver registry at once, as in the storm test.
        hw->path = "\\\\.\\KvWatchTest-" + std::to_string(next++);
        XpDriverInterface iface;
        iface.path = hw->path;
        // EXPECT and not ASSERT, because the fatal form returns from the function and cannot be
        // used in a constructor.
        EXPECT_EQ(KVAPI_OK, XpDriverRegistry::Get().Add(hw->driver, {iface}));
        device = new EventDevice(hw);
    }
    ~TestDevice()
    {
        device->Release();
        XpDriverRegistry::Get().Remove(hw->driver.get());
    }
    std::shared_ptr<Hardware> hw = std::make_shared<Hardware>();
    EventDevice* device;
};

// Collects what callbacks receive.
struct Inbox {
    std::mutex mutex;
    std::condition_variable cond;
    std::vector<std::pair<uint32_t, EventArgs>> got;

    static void Callback(uint32_t event, const EventArgs* args)
    {
        auto* self = static_cast<Inbox*>(args->m_pContext);
        std::lock_guard<std::mutex> lock(self->mutex);
        // Copies the record, so that the test can look at it long after the callback has returned.
        self->got.emplace_back(event, *args);
        self->cond.notify_all();
    }
    bool WaitFor(size_t n)
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Waits for at least n events, so further ones do no harm; a test that needs an exact
        // number checks it separately. After five seconds without enough events the result is
        // false.
        return cond.wait_for(lock, 5s, [&] { return got.size() >= n; });
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return got.size();
    }
};

KvEventWatcherManager& Registry() { return *GetEventWatcherManager(); }

TEST(EventWatchers, RegistrationEdgeCases)
{
    // A non-null start value, so that the check below proves that Register itself cleared the
    // handle when it failed.
    Subscription* h = reinterpret_cast<Subscription*>(1);
    EXPECT_EQ(KVAPI_E_INVALID_ARG, Registry().Register(KV_WATCHER_NETWORK, nullptr, &Inbox::Callback, ~0u, nullptr, &h));
    EXPECT_EQ(nullptr, h);
    h = reinterpret_cast<Subscription*>(1);
    EXPECT_EQ(KVAPI_OK, Registry().Register(5, nullptr, &Inbox::Callback, ~0u, nullptr, &h));
    EXPECT_EQ(nullptr, h);
    EXPECT_EQ(KVAPI_E_INVALID_ARG, Registry().Unregister(nullptr));
    Subscription stale{};
    EXPECT_EQ(KVAPI_E_NOT_FOUND, Registry().Unregister(&stale)); // never read
}

TEST(EventWatchers, OneDeviceWatcherServesEverySubscriptionInOrderWithMasks)
{
    TestDevice dev(1001);
    Inbox a, b;
    std::vector<int> order;
    std::mutex orderMutex;
    Subscription *ha = nullptr, *hb = nullptr, *hc = nullptr;
    const size_t before = Registry().GetWatcherCount();
    ASSERT_EQ(KVAPI_OK, Registry().Register(KV_WATCHER_DEVICE, dev.device, &Inbox::Callback, 0x3, &a, &ha));
    ASSERT_EQ(KVAPI_OK, Registry().Register(KV_WATCHER_DEVICE, dev.device, &Inbox::Callback, 0x2, &b, &hb));
    // A subscription without a callback is valid: it keeps the watcher alive like any other, and
    // events simply pass it by.
    ASSERT_EQ(KVAPI_OK, Registry().Register(KV_WATCHER_DEVICE, dev.device, nullptr, 0x3, nullptr, &hc)); // no callback
    EXPECT_EQ(before + 1, Registry().GetWatcherCount());
    // Three subscriptions on one serial share one watcher, and therefore one private device
    // instance.
    EXPECT_EQ(1, dev.hw->instances.load());

    // A subscriber is called when its mask shares a bit with the event. Event 1 meets mask 0x3 but
    // not 0x2, since 1 & 2 is 0; event 2 meets both.
    ASSERT_TRUE(dev.hw->driver->Fire(0, 1, 11, 12)); // a only
    ASSERT_TRUE(dev.hw->driver->Fire(1, 2, 21, 22)); // both
    ASSERT_TRUE(a.WaitFor(2));
    ASSERT_TRUE(b.WaitFor(1));
    EXPECT_EQ(1u, a.got[0].first);
    EXPECT_EQ(1001, a.got[0].second.m_Serial);
    EXPECT_EQ(11, a.got[0].second.m_Value1);
    EXPECT_EQ(12, a.got[0].second.m_Value2);
    EXPECT_EQ(KV_DEVICE_CATEGORY_PCIE, a.got[0].second.m_SourceCategory);
    EXPECT_EQ(&a, a.got[0].second.m_pContext);
    EXPECT_EQ(2u, b.got[0].first);
    EXPECT_EQ(1u, b.got.size());

    EXPECT_EQ(KVAPI_OK, Registry().Unregister(ha));
    // The same handle again: the registry no longer lists it, so it is refused without being read.
    EXPECT_EQ(KVAPI_E_NOT_FOUND, Registry().Unregister(ha));
    EXPECT_EQ(KVAPI_OK, Registry().Unregister(hb));
    EXPECT_EQ(KVAPI_OK, Registry().Unregister(hc));
    EXPECT_EQ(before, Registry().GetWatcherCount()); // the last one deleted the watcher
    // Can be checked without waiting, because the last Unregister came from outside the watcher's
    // own threads and so returned only after the watcher had stopped.
    EXPECT_EQ(dev.hw->subscribes.load(), dev.hw->unsubscribes.load());
    EXPECT_EQ(0u, dev.hw->driver->PendingCount());
}

TEST(EventWatchers, ChannelsWithoutEventsAndDevicesWithoutChannels)
{
    // Channel 0 has no events: its request goes, channel 2's takes its place and is still prepared.
    TestDevice dev(1002, 3, {0});
    Inbox in;
    Subscription* h = nullptr;
    ASSERT_EQ(KVAPI_OK, Registry().Register(KV_WATCHER_DEVICE, dev.device, &Inbox::Callback, ~0u, &in, &h));
    // Channel 2 is fired before channel 1 to show that dropping channel 0's request did not make
    // the watcher pass over the one that moved into its place.
    ASSERT_TRUE(dev.hw->driver->Fire(2, 4, 0, 0));
    ASSERT_TRUE(dev.hw->driver->Fire(1, 4, 0, 0));
    ASSERT_TRUE(in.WaitFor(2));
    EXPECT_EQ(KVAPI_OK, Registry().Unregister(h));

    // Every channel silent: the thread ends at once, subscribing still works.
    TestDevice mute(1003, 2, {0, 1});
    ASSERT_EQ(KVAPI_OK, Registry().Register(KV_WATCHER_DEVICE, mute.device, &Inbox::Callback, ~0u, &in, &h));
    std::this_thread::sleep_for(50ms);
    // The count is already 1 before Unregister, so the thread let go of the device's events by
    // itself when it had no request left to wait for.
    EXPECT_EQ(1, mute.hw->unsubscribes.load());
    EXPECT_EQ(KVAPI_OK, Registry().Unregister(h));
}

// A callback that unregisters its own subscription and, the first time, registers another.
struct SelfRemover {
    Subscription* self = nullptr;
    Subscription* other = nullptr;
    IDevice* device = nullptr;
    std::atomic<int> calls{0};
    static void Callback(uint32_t, const EventArgs* args)
    {
        auto* s = static_cast<SelfRemover*>(args->m_pContext);
        // Only the first call does the work; a further one would just raise the counter, which the
        // test expects to stay at 1.
        if (s->calls++ == 0)
        {
            // Starts and stops a watcher of another kind from inside a device callback. This would
            // hang if the registry or the calling watcher held a lock during callbacks.
            EXPECT_EQ(KVAPI_OK, Registry().Register(KV_WATCHER_GLOBAL, nullptr, &Inbox::Callback, ~0u, nullptr, &s->other));
            EXPECT_EQ(KVAPI_OK, Registry().Unregister(s->other));
            EXPECT_EQ(KVAPI_OK, Registry().Unregister(s->self)); // empties the watcher from its own thread
        }
    }
};

TEST(EventWatchers, CallbacksMayUnregisterThemselvesAndRegisterOthers)
{
    TestDevice dev(1004);
    SelfRemover s;
    const size_t before = Registry().GetWatcherCount();
    // Register fills s.self before any event is fired, so the callback finds a valid handle to
    // unregister.
    ASSERT_EQ(KVAPI_OK, Registry().Register(KV_WATCHER_DEVICE, dev.device, &SelfRemover::Callback, ~0u, &s, &s.self));
    ASSERT_TRUE(dev.hw->driver->Fire(0, 1, 0, 0));
    // Polls for up to two seconds (200 times 10 ms), since the unregistering happens on the
    // watcher's thread and nothing signals its end to the test.
    for (int i = 0; i < 200 && Registry().GetWatcherCount() != before; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(before, Registry().GetWatcherCount());
    EXPECT_EQ(1, s.calls.load());
    EXPECT_EQ(KVAPI_E_NOT_FOUND, Registry().Unregister(s.self));
    // The reaper has ended the watcher: its private device instance let go of its events.
    for (int i = 0; i < 200 && dev.hw->unsubscribes.load() == 0; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(1, dev.hw->unsubscribes.load());
}

// After Unregister returns on another thread, its callback is not running and never runs again.
TEST(EventWatchers, UnregisterWaitsForARunningCallback)
{
    TestDevice dev(1005);
    struct Slow {
        std::atomic<bool> inside{false}, after{false}, unregistered{false};
        static void Callback(uint32_t, const EventArgs* args)
        {
            auto* s = static_cast<Slow*>(args->m_pContext);
            s->inside = true;
            // Holds the callback open long enough for the test thread to call Unregister while it
            // is still running.
            std::this_thread::sleep_for(100ms);
            if (s->unregistered)
                s->after = true;
            s->inside = false;
        }
    } slow;
    Subscription* h = nullptr;
    ASSERT_EQ(KVAPI_OK, Registry().Register(KV_WATCHER_DEVICE, dev.device, &Slow::Callback, ~0u, &slow, &h));
    Subscription* keep = nullptr; // keeps the watcher alive after h goes
    ASSERT_EQ(KVAPI_OK, Registry().Register(KV_WATCHER_DEVICE, dev.device, nullptr, ~0u, nullptr, &keep));
    ASSERT_TRUE(dev.hw->driver->Fire(0, 1, 0, 0));
    // Unregister must not be called before the callback has been entered, or there would be
    // nothing for it to wait for.
    while (!slow.inside)
        std::this_thread::yield();
    EXPECT_EQ(KVAPI_OK, Registry().Unregister(h));
    EXPECT_FALSE(slow.inside.load());
    // Set only once Unregister has returned. From here on, a call of the callback would see the
    // flag after its sleep and set after.
    slow.unregistered = true;
    ASSERT_TRUE(dev.hw->driver->Fire(1, 1, 0, 0));
    // Longer than the callback's 100 ms sleep, so a call made wrongly for the second event would
    // have reached its check by now.
    std::this_thread::sleep_for(150ms);
    EXPECT_FALSE(slow.after.load());
    EXPECT_EQ(KVAPI_OK, Registry().Unregister(keep));
}

// A USB driver double that answers one request with a zeroed 40-byte record holding the serial in
// bytes 32 to 39. Other requests, or a buffer that is too small, are completed at once with an
// error, so no caller is left waiting.
class FamilyUsb : public IXpDriverDevice {
public:
    explicit FamilyUsb(int64_t serial) : m_Serial(serial) {}
    void IoControl(const std::shared_ptr<XpDriverIo>& io) override
    {
        if (io->GetCode() == 0xB1BC76B6 && io->GetOutSize() >= 40)
        {
            std::memset(io->GetOut(), 0, 40);
            std::memcpy(io->GetOut() + 32, &m_Serial, 8);
            io->Complete(XP_ERROR_SUCCESS, 40);
            return;
        }
        io->Complete(XP_ERROR_INVALID_FUNCTION, 0);
    }
    int64_t m_Serial;
};

TEST(EventWatchers, GlobalWatcherMasksAndRestart)
{
    // Both handles are given back at the end of a round, which stops the global watcher, so the
    // second round has to start it afresh. The serial and path differ per round (7000, then 7001),
    // so events cannot be mistaken for those of the round before.
    for (int round = 0; round < 2; ++round) // Start after Stop works again
    {
        Inbox all, removals;
        Subscription *h1 = nullptr, *h2 = nullptr;
        ASSERT_EQ(KVAPI_OK, Registry().Register(KV_WATCHER_GLOBAL, nullptr, &Inbox::Callback, ~0u, &all, &h1));
        ASSERT_EQ(KVAPI_OK, Registry().Register(KV_WATCHER_GLOBAL, nullptr, &Inbox::Callback, 2, &removals, &h2));
        auto usb = std::make_shared<FamilyUsb>(7000 + round);
        XpDriverInterface iface;
        iface.hasClass = true;
        iface.interfaceClass = kKvu2xxInterfaceClass;
        iface.path = "\\\\.\\Kvu2xx-watch" + std::to_string(round);
        ASSERT_EQ(KVAPI_OK, XpDriverRegistry::Get().Add(usb, {iface}));
        ASSERT_TRUE(all.WaitFor(1));
        XpDriverRegistry::Get().Remove(usb.get());
        ASSERT_TRUE(all.WaitFor(2));
        ASSERT_TRUE(removals.WaitFor(1));
        EXPECT_EQ(1u, all.got[0].first);
        EXPECT_EQ(2u, all.got[1].first);
        // The removal has to carry the serial although the driver has already left the registry.
        EXPECT_EQ(7000 + round, all.got[1].second.m_Serial);
        EXPECT_EQ(KV_DEVICE_CATEGORY_USB, all.got[1].second.m_SourceCategory);
        EXPECT_EQ(1u, removals.Count()); // mask 2: removals only
        EXPECT_EQ(2u, removals.got[0].first);
        EXPECT_EQ(KVAPI_OK, Registry().Unregister(h1));
        EXPECT_EQ(KVAPI_OK, Registry().Unregister(h2));
    }
}

// The network-device service, as a stand-in client: one event per wait until aborted.
class StandInService : public IKveEventClient {
public:
    static std::atomic<int> made;
    bool IsOpen() override { return m_Open; }
    KVAPI_RESULT Open() override { m_Open = true; return KVAPI_OK; }
    KVAPI_RESULT SetEventMask(int mask) override { m_Mask = mask; return KVAPI_OK; }
    // Without an abort, a wait ends after 20 ms with event 1 for serial 8888, so a subscriber gets
    // a steady stream and the test need not trigger anything. The codes match the global watcher's
    // record: kind 3 arrives as m_SourceCategory.
    KVAPI_RESULT WaitForEvent(int* event, EventRecord* record) override
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Cond.wait_for(lock, 20ms, [&] { return m_Abort; });
        if (m_Abort)
            return KVAPI_E_CANCELLED;
        *event = 1;
        record->m_SourceKind = 3;
        record->m_Serial = 8888;
        return KVAPI_OK;
    }
    KVAPI_RESULT AbortEventWait() override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // The flag stays set, so an abort that comes just before a wait still ends that wait at
        // once.
        m_Abort = true;
        m_Cond.notify_all();
        return KVAPI_OK;
    }
    bool m_Open = false;
    int m_Mask = 0;
    std::mutex m_Mutex;
    std::condition_variable m_Cond;
    bool m_Abort = false;
};

TEST(EventWatchers, ServiceEventsReachGlobalSubscribers)
{
    // Set before Register, because the first global subscription is what starts the watcher that
    // uses the client.
    SetKveEventClientMaker([]() -> IKveEventClient* { return new StandInService; });
    Inbox in;
    Subscription* h = nullptr;
    ASSERT_EQ(KVAPI_OK, Registry().Register(KV_WATCHER_GLOBAL, nullptr, &Inbox::Callback, ~0u, &in, &h));
    ASSERT_TRUE(in.WaitFor(1));
    EXPECT_EQ(3, in.got[0].second.m_SourceCategory);
    EXPECT_EQ(8888, in.got[0].second.m_Serial);
    EXPECT_EQ(KVAPI_OK, Registry().Unregister(h));
    // Taken back so that global watchers started by later tests do not receive this double's
    // events.
    SetKveEventClientMaker(nullptr);
}

TEST(EventWatchers, NetworkWatcherTellsTheDeviceAndSubscribers)
{
    auto table = std::make_shared<XpAdapterTable>();
    XpAdapterInfo a;
    a.name = "kvport1";
    a.index = 7;
    // These bytes equal what LinkHal::GetMacAddress reports for port 1, which ties the adapter to
    // that port of the double.
    a.mac[0] = 2;
    a.mac[5] = 0xA1; // the double's port 1
    a.macLength = 6;
    a.ethernet = true;
    a.adminUp = true;
    a.operState = XP_OPER_UP;
    table->SetAdapters({a});
    // Installed before the watcher starts, so that it sees this table and not the machine's real
    // adapters.
    XpSetAdapterSource(table);
    TestDevice dev(1006);
    // Starts as up, so that finding it down at the end shows that the watcher passed the change on
    // to the device.
    dev.hw->hal.m_Up[1] = true;
    Inbox in;
    Subscription* h = nullptr;
    ASSERT_EQ(KVAPI_OK, Registry().Register(KV_WATCHER_NETWORK, dev.device, &Inbox::Callback, 0x2000000, &in, &h));
    table->UpdateAdapter(7, [](XpAdapterInfo& x) { x.adminUp = false; x.operState = XP_OPER_DOWN; });
    ASSERT_TRUE(in.WaitFor(1)); // within the 2 s poll
    EXPECT_EQ(0x2000000u, in.got[0].first);
    // The event names the device's port, 1, and not the adapter's index, 7; the second value 0
    // means down.
    EXPECT_EQ(1, in.got[0].second.m_Value1);
    EXPECT_EQ(0, in.got[0].second.m_Value2);
    EXPECT_EQ(1006, in.got[0].second.m_Serial);
    {
        std::lock_guard<std::mutex> lock(dev.hw->hal.m_Mutex);
        EXPECT_FALSE(dev.hw->hal.m_Up[1]); // the device was told first
    }
    EXPECT_EQ(KVAPI_OK, Registry().Unregister(h));
    XpSetAdapterSource(nullptr);
}

// Threads register and unregister on several watchers while events flow; callbacks unregister
// themselves and register others. Nothing may deadlock, and every thread ends.
TEST(EventWatchers, Storm)
{
    std::vector<std::unique_ptr<TestDevice>> devices;
    // Held by pointer because a TestDevice releases its device and driver in its destructor, and a
    // copy made when the vector grows would release them twice.
    for (int i = 0; i < 3; ++i)
        devices.push_back(std::make_unique<TestDevice>(2000 + i));
    std::atomic<bool> done{false};
    struct Churner {
        std::atomic<int> calls{0};
        static void Callback(uint32_t, const EventArgs* args)
        {
            auto* c = static_cast<Churner*>(args->m_pContext);
            ++c->calls;
            Subscription* h = nullptr;
            // Mask 0 shares no bit with any event, so this subscription is never called. Its
            // purpose is to start and stop the global watcher from inside device callbacks,
            // against the other threads doing the same.
            if (KvapiSucceeded(Registry().Register(KV_WATCHER_GLOBAL, nullptr, nullptr, 0, nullptr, &h)))
                Registry().Unregister(h);
        }
    };
    Churner churner;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back([&, t] {
            // Seeded with the thread's number, so each thread draws the same random numbers in
            // every run; only the interleaving varies.
            std::mt19937 rng(static_cast<unsigned>(t));
            std::vector<Subscription*> mine;
            while (!done)
            {
                TestDevice& d = *devices[rng() % devices.size()];
                Subscription* h = nullptr;
                // Two draws in three register, up to six subscriptions per thread. Otherwise the
                // newest one is dropped, so watchers keep being emptied and made again.
                if (rng() % 3 != 0 && mine.size() < 6)
                {
                    if (KvapiSucceeded(Registry().Register(KV_WATCHER_DEVICE, d.device, &Churner::Callback, ~0u, &churner, &h)))
                        mine.push_back(h);
                }
                else if (!mine.empty())
                {
                    // Each handle stays with the thread that registered it and the callback never
                    // touches it, so anything but KVAPI_OK is an error of the registry.
                    EXPECT_EQ(KVAPI_OK, Registry().Unregister(mine.back()));
                    mine.pop_back();
                }
            }
            // Gives back what is left, so that no device watcher is still using the devices or the
            // churner when they are destroyed.
            for (Subscription* h : mine)
                EXPECT_EQ(KVAPI_OK, Registry().Unregister(h));
        });
    }
    std::thread firer([&] {
        int i = 0;
        while (!done)
        {
            // Six steps reach both channels of all three devices, for example i = 3 fires channel
            // 1 of device 0. The result is ignored, because a device may have no watcher just
            // then; Fire then gives up after its two seconds, which can also delay the end of this
            // thread.
            devices[static_cast<size_t>(i) % devices.size()]->hw->driver->Fire(i % 2, 1, 0, 0);
            ++i;
            std::this_thread::sleep_for(1ms);
        }
    });
    std::this_thread::sleep_for(1500ms);
    done = true;
    // The joins are the deadlock check: a thread stuck in the registry would make the test hang
    // here.
    for (auto& t : threads)
        t.join();
    firer.join();
    EXPECT_GT(churner.calls.load(), 0);
}

} // namespace
