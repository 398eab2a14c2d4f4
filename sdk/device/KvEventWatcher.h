#pragma once
// Event subscriptions and the watchers that deliver them: one device watcher (kind 1) and one
// network watcher (kind 3) per device serial, and one global watcher (kind 2) for the process, all
// kept by the process-wide registry. A watcher runs its threads exactly while it has subscribers and
// calls every matching subscriber's callback on its own thread.
//
// Callbacks run with no lock of the SDK held: a callback may register and unregister, also the
// subscription being called. Once Unregister has returned on another thread, that subscription's
// callback is not running and never runs again. A watcher emptied from its own thread is stopped after
// the callback returns, by a reaper thread, never by joining itself.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <kvapi/KvDevice.h>
#include <kvapi/KvapiResult.h>

#include "os/IXpGlobalEvents.h"

class IDevice;
class IXpAsyncIoCtl;
class IXpThread;

// Watcher kinds.
inline constexpr int KV_WATCHER_DEVICE = 1;
inline constexpr int KV_WATCHER_GLOBAL = 2;
inline constexpr int KV_WATCHER_NETWORK = 3;

// What a callback receives: the event source's record with the subscriber's context in its last
// pointer-wide slot. Used only inside the process.
struct EventArgs {
    int32_t m_SourceCategory; // 0 PCIe, 1 USB, 2 network adapter, 3 network-attached device or its service
    int32_t m_Reserved0;
    int64_t m_Serial;
    int32_t m_Value1;         // adapter events: the port index
    int32_t m_Value2;         // adapter events: the new state, 1 up and 0 down
    void* m_pContext;
    int32_t m_Reserved1;
};
static_assert(offsetof(EventArgs, m_Serial) == 8);
static_assert(offsetof(EventArgs, m_Value1) == 16);
static_assert(offsetof(EventArgs, m_Value2) == 20);
static_assert(offsetof(EventArgs, m_pContext) == 24);
static_assert(offsetof(EventArgs, m_Reserved1) == 32);

// The handle a subscriber holds.
struct Subscription {
    uint32_t m_Mask;
    int32_t m_Kind;
    void* m_pContext;
    KvEventCallback m_Callback;
    int64_t m_Serial; // -1 for the global watcher
};

// The events of the network-device service, as the global watcher reads them. The service client
// registers its maker once it exists; without one the service's events never come.
class IKveEventClient {
public:
    virtual ~IKveEventClient() = default;
    virtual bool IsOpen() = 0;
    virtual KVAPI_RESULT Open() = 0;
    virtual KVAPI_RESULT SetEventMask(int mask) = 0;
    // Blocks for the next event: its code, and in the record its kind (3) and device serial.
    virtual KVAPI_RESULT WaitForEvent(int* event, EventRecord* record) = 0;
    // Ends a WaitForEvent on another thread.
    virtual KVAPI_RESULT AbortEventWait() = 0;
};
using KveEventClientMaker = IKveEventClient* (*)();
void SetKveEventClientMaker(KveEventClientMaker maker);

class KvEventWatcher {
public:
    virtual ~KvEventWatcher();
    KvEventWatcher(const KvEventWatcher&) = delete;
    KvEventWatcher& operator=(const KvEventWatcher&) = delete;

    virtual int GetKind() = 0;
    virtual KVAPI_RESULT Start() = 0;
    // Ends the watcher's threads; from one of its own threads it only asks them to end, and what is
    // left is joined by the reaper.
    KVAPI_RESULT Stop();
    // Stops the watcher when it has no subscription, as one step with respect to Subscribe.
    void StopIfEmpty();

    // Starts the watcher for the first subscription.
    KVAPI_RESULT Subscribe(int64_t serial, Subscription** handle, KvEventCallback callback, int kind, uint32_t mask,
                           void* context);
    // Takes the subscription out (KVAPI_E_NOT_FOUND when it is not one of ours) and waits until its
    // callback is no longer running on another thread. The caller stops the watcher when it is empty.
    KVAPI_RESULT Unsubscribe(Subscription* subscription, bool* nowEmpty);
    bool IsEmpty();
    // Whether the calling thread is one of the watcher's own.
    bool OnOwnThread() const;

protected:
    KvEventWatcher() = default;
    // The two halves of a stop: asking the threads to end (under the start-stop lock, quick), and
    // waiting for them (outside every lock).
    virtual void RequestStop() = 0;
    virtual void FinishStop() = 0;
    // Calls every subscription whose mask shares a bit with the event, in subscription order.
    void Notify(uint32_t event, const EventRecord& record);
    void AddOwnThread(std::thread::id id);
    void RemoveOwnThread(std::thread::id id);

private:
    struct Entry {
        Subscription sub;
        bool removed = false;
        std::vector<std::thread::id> calling; // threads inside its callback now
    };
    std::mutex m_LifeMutex; // start and stop against the list's emptiness; never held while joining
    mutable std::mutex m_Mutex;
    std::condition_variable m_Idle;
    std::vector<std::shared_ptr<Entry>> m_List;
    std::vector<std::thread::id> m_OwnThreads;
};

// A device's own events, from its driver: one asynchronous request per event channel.
class KvDeviceEventWatcher : public KvEventWatcher {
public:
    KvDeviceEventWatcher() = default;
    ~KvDeviceEventWatcher() override;
    int GetKind() override { return KV_WATCHER_DEVICE; }
    KVAPI_RESULT Start() override;
    // Takes a private device object on the same hardware and makes the requests.
    virtual KVAPI_RESULT Init(IDevice* device);
    virtual int64_t GetSerial();
    // At exit: asks the thread to end and waits at most the given time; false when it still runs.
    bool StopForExit(uint32_t milliseconds);

protected:
    void RequestStop() override;
    void FinishStop() override;
    static void ThreadEntry(void* self);
    virtual void Run();
    // Joins the thread at most this long; a thread still running is left (and logged).
    void Join(uint32_t milliseconds);

    IDevice* m_pDevice = nullptr;
    IXpThread* m_pThread = nullptr;
    std::atomic<bool> m_Stop{false};
    std::vector<IXpAsyncIoCtl*> m_Requests;
    std::mutex m_RequestsMutex; // the list while the thread prepares or drops requests and Stop aborts
};

// The state of the adapters behind a device's IP ports, and the machine's address changes.
class KvNetworkEventWatcher : public KvDeviceEventWatcher {
public:
    KvNetworkEventWatcher();
    ~KvNetworkEventWatcher() override;
    int GetKind() override { return KV_WATCHER_NETWORK; }
    KVAPI_RESULT Init(IDevice* device) override;

protected:
    void RequestStop() override;
    void Run() override;

    IXpNetworkEvents* m_pSource = nullptr;
};

// Arrivals and removals of devices, and the network-device service's events.
class KvGlobalEventWatcher : public KvEventWatcher {
public:
    KvGlobalEventWatcher() = default;
    ~KvGlobalEventWatcher() override;
    int GetKind() override { return KV_WATCHER_GLOBAL; }
    KVAPI_RESULT Start() override;

    // How long Start waits for the device source to start.
    static constexpr uint32_t kStartWaitMs = 5000;

protected:
    void RequestStop() override;
    void FinishStop() override;

private:
    struct Run; // one start's threads and sources; a restart gets new ones
    static void DeviceThread(void* run);
    static void ServiceThread(void* run);
    static void Finish(Run* run, uint32_t joinMs);

    std::mutex m_RunMutex;
    Run* m_pRun = nullptr;
    std::vector<Run*> m_Stopping; // asked to end, not yet waited for
};

class KvEventWatcherManager {
public:
    KvEventWatcherManager();
    ~KvEventWatcherManager();
    KvEventWatcherManager(const KvEventWatcherManager&) = delete;
    KvEventWatcherManager& operator=(const KvEventWatcherManager&) = delete;

    // Kinds 1 and 3 need the subscriber's device; kind 2 ignores it; any other kind subscribes
    // nothing and gives KVAPI_OK with a null handle.
    KVAPI_RESULT Register(int kind, IDevice* device, KvEventCallback callback, uint32_t mask, void* context,
                          Subscription** handle);
    // KVAPI_E_NOT_FOUND for a handle that is not registered (it is never read then).
    KVAPI_RESULT Unregister(Subscription* handle);

    // For tests: the device and network watchers alive now.
    size_t GetWatcherCount();

    // Longest wait for a watcher's thread when stopping at exit.
    static constexpr uint32_t kExitJoinMs = 2000;

private:
    struct Owned {
        int64_t serial;
        int kind;
        KvEventWatcher* watcher;
        int users = 0; // Unregisters working on it outside the lock; it is not retired under them
    };
    // Stops and deletes a watcher taken out of the list, outside the registry lock; a watcher emptied
    // from its own thread goes to the reaper.
    static void Retire(KvEventWatcher* watcher);

    std::mutex m_Mutex;
    KvGlobalEventWatcher m_Global;
    std::vector<Owned> m_Watchers;
    // Every live handle and the watcher it belongs to, so that a stale handle is never read.
    std::vector<std::pair<Subscription*, KvEventWatcher*>> m_Handles;
};

// The process-wide registry (made by the start-up, kept until exit).
KvEventWatcherManager* GetEventWatcherManager();
