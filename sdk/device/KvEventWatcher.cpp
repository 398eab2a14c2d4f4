/*
 * Delivers device, network and global events to subscribed callbacks on watcher threads. The
 * manager shares one watcher per serial and kind and retires it when its last handle goes; the
 * global watcher is a permanent member. A watcher thread waits on its source, fills an EventRecord
 * and passes it to Notify, which calls the matching subscriptions with no watcher lock held.
 * Stopping has two steps: RequestStop wakes the thread, FinishStop joins it. A thread cannot join
 * itself, so a stop made from a callback leaves the join to the Reaper. Locks nest in the order
 * registry, m_LifeMutex, m_Mutex.
 */
#include "device/KvEventWatcher.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>

#include <kvapi/KvCaps.h>

#include "device/IDevice.h"
#include "device/IKvHal.h"
#include "os/IXpThread.h"
#include "os/Xp.h"
#include "os/XpTime.h"

namespace {

// Pause after a failed wait: a source that fails at once is asked at most about 100 times a
// second.
constexpr uint32_t kRetryMs = 10;

// Read once per start of the global watcher, so a new maker takes effect at the next start; null
// means no service thread.
std::atomic<KveEventClientMaker> g_KveMaker{nullptr};

// Joins and deletes what a watcher's own thread could not: a watcher emptied from one of its
// callbacks, or a global run stopped from its own thread.
class Reaper {
public:
    static Reaper& Get()
    {
        static Reaper reaper;
        return reaper;
    }

    void Add(std::function<void()> job)
    {
        // The new thread's Entry needs this same mutex, so it first looks at the queue after Add
        // has returned. If the thread cannot be started, m_pThread stays null and the next Add
        // tries again.
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Jobs.push_back(std::move(job));
        if (m_pThread == nullptr && !m_Closing)
        {
            m_pThread = GetXp()->CreateThread();
            if (m_pThread == nullptr || KvapiFailed(m_pThread->Start(&Reaper::Entry, this)))
            {
                delete m_pThread;
                m_pThread = nullptr;
                return; // the job stays queued; it runs at exit at the latest
            }
            m_pThread->SetName("Kv Watcher Reaper");
        }
        m_Cond.notify_all();
    }

    ~Reaper()
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            // Entry leaves only when the queue is empty and this is set, so jobs already queued
            // for a running thread are still worked off first.
            m_Closing = true;
            m_Cond.notify_all();
        }
        if (m_pThread != nullptr && m_pThread->WaitForEndTimeout(KvEventWatcherManager::kExitJoinMs) == KVAPI_OK)
            delete m_pThread; // a reaper still busy at exit is left to the process's end
    }

private:
    static void Entry(void* self)
    {
        Reaper* r = static_cast<Reaper*>(self);
        std::unique_lock<std::mutex> lock(r->m_Mutex);
        for (;;)
        {
            r->m_Cond.wait_for(lock, std::chrono::milliseconds(100), [&] { return !r->m_Jobs.empty() || r->m_Closing; });
            if (r->m_Jobs.empty())
            {
                if (r->m_Closing)
                    return;
                continue;
            }
            std::function<void()> job = std::move(r->m_Jobs.front());
            r->m_Jobs.pop_front();
            // A job may wait a long time for a watcher thread to end. Holding the mutex meanwhile
            // would block each Add, including one made from a callback on the very thread being
            // joined.
            lock.unlock();
            job();
            lock.lock();
        }
    }

    std::mutex m_Mutex;
    std::condition_variable m_Cond;
    std::deque<std::function<void()>> m_Jobs;
    IXpThread* m_pThread = nullptr;
    bool m_Closing = false;
};

// Maps a record to the public arguments: the port index becomes m_Value1 and the new state
// m_Value2. A device event decoded as v1 = 1, v2 = 0 thus arrives as m_Value1 = 1, m_Value2 = 0.
EventArgs ArgsOf(const EventRecord& r, void* context)
{
    EventArgs a{};
    a.m_SourceCategory = r.m_SourceKind;
    a.m_Serial = r.m_Serial;
    a.m_Value1 = r.m_PortIndex;
    a.m_Value2 = r.m_NewState;
    a.m_pContext = context;
    return a;
}

IXpThread* StartThread(XpThreadFunc entry, void* context, const char* name)
{
    IXpThread* t = GetXp()->CreateThread();
    if (t == nullptr)
        return nullptr;
    if (KvapiFailed(t->Start(entry, context)))
    {
        delete t;
        return nullptr;
    }
    t->SetName(name);
    return t;
}

// Waits for a thread at most the given time; true when it ended (and was deleted).
bool JoinAndDelete(IXpThread*& thread, uint32_t milliseconds)
{
    // A null thread counts as ended, so callers may pass a thread that was never started or has
    // already been joined.
    if (thread == nullptr)
        return true;
    // On a timeout the pointer is kept, and the caller must keep alive whatever the thread still
    // uses.
    if (thread->WaitForEndTimeout(milliseconds) != KVAPI_OK)
    {
        GetXp()->LogOutput("Event watcher: a thread did not end in time and is left running\n");
        return false;
    }
    delete thread;
    thread = nullptr;
    return true;
}

} // namespace

void SetKveEventClientMaker(KveEventClientMaker maker)
{
    g_KveMaker.store(maker);
}

// ---------------------------------------------------------------------------------------------------
// Subscriptions

KvEventWatcher::~KvEventWatcher() = default;

// The handle is the address of the Subscription inside a shared Entry; Unsubscribe finds the entry
// again by comparing that address. On failure *handle is null.
KVAPI_RESULT KvEventWatcher::Subscribe(int64_t serial, Subscription** handle, KvEventCallback callback, int kind,
                                       uint32_t mask, void* context)
{
    if (handle == nullptr)
        return KVAPI_E_INVALID_ARG;
    *handle = nullptr;
    std::shared_ptr<Entry> e;
    try
    {
        e = std::make_shared<Entry>();
    }
    catch (const std::bad_alloc&)
    {
        return KVAPI_E_OUT_OF_MEM;
    }
    e->sub = Subscription{mask, kind, context, callback, serial};
    // The first subscription starts the watcher; a stop for emptiness cannot come in between.
    std::lock_guard<std::mutex> life(m_LifeMutex);
    // Start runs under m_LifeMutex but without m_Mutex. The new thread takes m_Mutex to record its
    // id, and the global Start waits for that thread, so holding m_Mutex here would stall it until
    // the time limit.
    if (IsEmpty())
    {
        const KVAPI_RESULT r = Start();
        if (KvapiFailed(r))
            return r;
    }
    // Events that arrive between Start and this point do not reach the new subscription.
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_List.push_back(e);
    *handle = &e->sub;
    return KVAPI_OK;
}

KVAPI_RESULT KvEventWatcher::Stop()
{
    {
        std::lock_guard<std::mutex> life(m_LifeMutex);
        RequestStop();
    }
    // Joined outside m_LifeMutex: the thread may be in a callback that subscribes to this same
    // watcher and needs that mutex, and the two would wait for each other forever.
    FinishStop();
    return KVAPI_OK;
}

void KvEventWatcher::StopIfEmpty()
{
    {
        std::lock_guard<std::mutex> life(m_LifeMutex);
        // Asked again under the lock, because a Subscribe may have come in since the caller saw
        // the list empty.
        if (!IsEmpty())
            return;
        RequestStop();
    }
    FinishStop();
}

// Once this returns KVAPI_OK, the callback is not running on another thread and will not be
// started again. Called from within the callback itself, it returns while that call is still on
// the stack. For an unknown subscription *nowEmpty is left untouched.
KVAPI_RESULT KvEventWatcher::Unsubscribe(Subscription* subscription, bool* nowEmpty)
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    auto it = std::find_if(m_List.begin(), m_List.end(),
                           [&](const std::shared_ptr<Entry>& e) { return &e->sub == subscription; });
    if (it == m_List.end())
        return KVAPI_E_NOT_FOUND;
    // This reference keeps the entry alive through the wait below, after the list has dropped its
    // own.
    std::shared_ptr<Entry> e = *it;
    // Notify works on a copy of the list, so erasing alone would not stop a delivery that has
    // already begun; the flag does.
    e->removed = true;
    m_List.erase(it);
    if (nowEmpty != nullptr)
        *nowEmpty = m_List.empty();
    // Its callback may be running on a watcher thread: wait for it, unless that is this thread.
    const std::thread::id self = std::this_thread::get_id();
    // With calls running on threads T1 and self, this waits until T1 has left; with self alone it
    // returns at once. Waiting for self would never end.
    m_Idle.wait(lock, [&] {
        return std::all_of(e->calling.begin(), e->calling.end(), [&](std::thread::id t) { return t == self; });
    });
    return KVAPI_OK;
}

bool KvEventWatcher::IsEmpty()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_List.empty();
}

bool KvEventWatcher::OnOwnThread() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // A list, not a single id, because the global watcher runs up to two threads per run, and a
    // stopped run may overlap a new one.
    return std::find(m_OwnThreads.begin(), m_OwnThreads.end(), std::this_thread::get_id()) != m_OwnThreads.end();
}

void KvEventWatcher::AddOwnThread(std::thread::id id)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_OwnThreads.push_back(id);
}

void KvEventWatcher::RemoveOwnThread(std::thread::id id)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Must happen before the thread ends: the system may reuse its id, and an unrelated thread
    // would then pass for one of the watcher's own.
    std::erase(m_OwnThreads, id);
}

// Calls each subscription whose mask shares a bit with the event: mask 6 receives events 2 and 4,
// but not 1. The list is copied first, so callbacks may subscribe and unsubscribe freely; one
// added during the loop first sees the next event.
void KvEventWatcher::Notify(uint32_t event, const EventRecord& record)
{
    std::vector<std::shared_ptr<Entry>> snapshot;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        snapshot = m_List;
    }
    const std::thread::id self = std::this_thread::get_id();
    for (const std::shared_ptr<Entry>& e : snapshot)
    {
        {
            // Checked again for each entry, since an earlier callback in this loop, or another
            // thread, may have removed it after the copy was made.
            std::lock_guard<std::mutex> lock(m_Mutex);
            if (e->removed || (e->sub.m_Mask & event) == 0 || e->sub.m_Callback == nullptr)
                continue;
            // Entered under the same lock as the check of removed, so Unsubscribe either sees this
            // call and waits for it, or has set the flag in time to prevent it. Two threads of the
            // global watcher can be in the same entry at once.
            e->calling.push_back(self);
        }
        const EventArgs args = ArgsOf(record, e->sub.m_pContext);
        e->sub.m_Callback(event, &args);
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            e->calling.erase(std::find(e->calling.begin(), e->calling.end(), self));
        }
        // Wakes an Unsubscribe that is waiting for this call to end.
        m_Idle.notify_all();
    }
}

// ---------------------------------------------------------------------------------------------------
// Device watcher

KvDeviceEventWatcher::~KvDeviceEventWatcher()
{
    // The thread uses the requests and the device, so it must have ended before either is
    // released.
    KvDeviceEventWatcher::RequestStop();
    Join(UINT32_MAX);
    for (IXpAsyncIoCtl* r : m_Requests)
        delete r;
    if (m_pDevice != nullptr)
        m_pDevice->Release();
}

KVAPI_RESULT KvDeviceEventWatcher::Init(IDevice* device)
{
    if (device == nullptr)
        return KVAPI_E_INVALID_ARG;
    // The watcher holds an instance of its own and releases it in the destructor. On failure the
    // pointer is nulled so that the destructor does not release it.
    const KVAPI_RESULT r = device->OpenInstance(&m_pDevice, 1);
    if (KvapiFailed(r))
    {
        m_pDevice = nullptr;
        return r;
    }
    if (m_pDevice == nullptr)
        return KVAPI_E_INTERNAL;
    const int n = m_pDevice->GetHwFuncCount();
    for (int i = 0; i < n; ++i)
    {
        IXpAsyncIoCtl* req = GetXp()->CreateAsyncIoCtl();
        // Requests made so far stay in m_Requests; Register deletes a watcher whose Init failed,
        // and the destructor frees them.
        if (req == nullptr)
            return KVAPI_E_OUT_OF_MEM;
        req->SetPortIndex(i);
        m_Requests.push_back(req);
    }
    return KVAPI_OK;
}

int64_t KvDeviceEventWatcher::GetSerial()
{
    return m_pDevice != nullptr ? m_pDevice->Serial() : -1;
}

void KvDeviceEventWatcher::ThreadEntry(void* self)
{
    auto* w = static_cast<KvDeviceEventWatcher*>(self);
    w->AddOwnThread(std::this_thread::get_id());
    w->Run();
    w->RemoveOwnThread(std::this_thread::get_id());
}

bool KvDeviceEventWatcher::StopForExit(uint32_t milliseconds)
{
    RequestStop();
    return JoinAndDelete(m_pThread, milliseconds);
}

KVAPI_RESULT KvDeviceEventWatcher::Start()
{
    if (m_pDevice == nullptr)
        return KVAPI_E_NOT_INITIALIZED;
    // Subscribe calls Start whenever the list is empty, which includes a watcher that was emptied
    // but not yet retired and still has its thread.
    if (m_pThread != nullptr)
        return KVAPI_OK;
    m_Stop.store(false);
    m_pThread = GetXp()->CreateThread();
    if (m_pThread == nullptr)
        return KVAPI_E_OUT_OF_MEM;
    // The thread records itself as the watcher's own before it calls anyone back.
    if (KvapiFailed(m_pThread->Start(&KvDeviceEventWatcher::ThreadEntry, this)))
    {
        delete m_pThread;
        m_pThread = nullptr;
        return KVAPI_E_INTERNAL;
    }
    m_pThread->SetName(GetKind() == KV_WATCHER_NETWORK ? "Kv Network Watcher" : "Kv Device Watcher");
    return KVAPI_OK;
}

void KvDeviceEventWatcher::RequestStop()
{
    // Set before the aborts, so the thread woken by them sees the flag and leaves its loop. An
    // abort that comes just before Run submits a request misses it, but Run tests the flag before
    // its next wait and then aborts the request itself.
    m_Stop.store(true);
    std::lock_guard<std::mutex> lock(m_RequestsMutex);
    for (IXpAsyncIoCtl* r : m_Requests)
        if (m_pDevice != nullptr)
            m_pDevice->AbortAsync(r);
}

void KvDeviceEventWatcher::FinishStop()
{
    Join(UINT32_MAX);
}

void KvDeviceEventWatcher::Join(uint32_t milliseconds)
{
    // On its own thread the join is skipped and m_pThread stays set, leaving the join to a
    // destructor that runs elsewhere.
    if (m_pThread != nullptr && !OnOwnThread())
        JoinAndDelete(m_pThread, milliseconds);
}

// Keeps one request pending per channel: wait for a completion, decode it, notify, submit the same
// request again. RequestStop ends the wait by aborting the requests.
void KvDeviceEventWatcher::Run()
{
    EventRecord base{};
    base.m_SourceKind = m_pDevice->Category();
    base.m_Serial = m_pDevice->Serial();
    m_pDevice->SubscribeEvents(-1);

    // Prepare and submit one request per channel. A channel without events gives up its request and
    // the last request takes its place, to be prepared in its turn.
    bool ok = true;
    {
        std::lock_guard<std::mutex> lock(m_RequestsMutex);
        for (size_t i = 0; i < m_Requests.size() && ok;)
        {
            IXpAsyncIoCtl* req = m_Requests[i];
            KVAPI_RESULT r = m_pDevice->GetEventRequest(req);
            // With requests A, B, C and no events on A, C moves to slot 0 and i stays 0, so C is
            // prepared next and B after it. If the last request is the one dropped, it is simply
            // popped.
            if (r == KVAPI_E_NO_SUCH_DEVICE)
            {
                delete req;
                m_Requests[i] = m_Requests.back();
                m_Requests.pop_back();
                continue;
            }
            if (KvapiSucceeded(r))
                r = m_pDevice->IoCtlAsync(req);
            if (KvapiFailed(r))
            {
                ok = false;
                // Requests 0 to i - 1 are already pending. They are aborted and waited for here,
                // because the cleanup at the end runs only when ok is true.
                for (size_t j = 0; j < i; ++j)
                {
                    m_pDevice->AbortAsync(m_Requests[j]);
                    m_pDevice->WaitAsync(m_Requests[j]);
                }
                break;
            }
            ++i;
        }
        ok = ok && !m_Requests.empty();
    }

    while (ok && !m_Stop.load())
    {
        int index = -1;
        // Waits without m_RequestsMutex, which RequestStop needs for its aborts. Reading the
        // vector unlocked is fine, as only this thread changes it, and not after the setup above.
        const KVAPI_RESULT r = m_pDevice->WaitAsyncMultiple(m_Requests, &index);
        if (m_Stop.load() || r == KVAPI_E_NOT_SUPPORTED)
            break;
        if (KvapiFailed(r) || index < 0 || index >= static_cast<int>(m_Requests.size()))
        {
            XpSleepMs(kRetryMs);
            continue;
        }
        IXpAsyncIoCtl* req = m_Requests[static_cast<size_t>(index)];
        int kind = 0, v1 = 0, v2 = 0;
        // A request that decodes to kind 0 or fails to decode notifies nobody but is still
        // submitted again.
        if (KvapiSucceeded(m_pDevice->DecodeEvent(req, kind, v1, v2)) && kind != 0)
        {
            EventRecord rec = base;
            rec.m_PortIndex = v1;
            rec.m_NewState = v2;
            Notify(static_cast<uint32_t>(kind), rec);
        }
        // The callbacks may have taken long or asked for a stop themselves, so the flag is tested
        // before the request is submitted again.
        if (m_Stop.load())
            break;
        std::lock_guard<std::mutex> lock(m_RequestsMutex);
        if (KvapiFailed(m_pDevice->GetEventRequest(req)) || KvapiFailed(m_pDevice->IoCtlAsync(req)))
            break;
    }
    if (ok)
    {
        std::lock_guard<std::mutex> lock(m_RequestsMutex);
        for (IXpAsyncIoCtl* req : m_Requests)
        {
            // Waits for the aborted requests to finish, since the destructor deletes them once
            // this thread has ended.
            if (m_pDevice->AbortAsync(req) == KVAPI_OK)
                m_pDevice->WaitAsync(req);
        }
    }
    m_pDevice->UnsubscribeEvents();
}

// ---------------------------------------------------------------------------------------------------
// Network watcher

KvNetworkEventWatcher::KvNetworkEventWatcher() : m_pSource(GetXp()->CreateNetworkEvents()) {}

KvNetworkEventWatcher::~KvNetworkEventWatcher()
{
    // Stops and joins here, not just in the base destructor, because the thread uses m_pSource,
    // which is deleted next. The base destructor then finds no thread left.
    KvNetworkEventWatcher::RequestStop();
    Join(UINT32_MAX);
    delete m_pSource;
}

KVAPI_RESULT KvNetworkEventWatcher::Init(IDevice* device)
{
    if (device == nullptr)
        return KVAPI_E_INVALID_ARG;
    if (m_pSource == nullptr)
        return KVAPI_E_OUT_OF_MEM;
    const KVAPI_RESULT r = device->OpenInstance(&m_pDevice, 1);
    if (KvapiFailed(r) || m_pDevice == nullptr)
    {
        m_pDevice = nullptr;
        return KvapiFailed(r) ? r : KVAPI_E_INTERNAL;
    }
    IKvHal* hal = m_pDevice->GetHal();
    const int ports = m_pDevice->PortCount();
    // Each usable port is added under its own port number: if only port 1 of three has
    // KVAPI_CAP_IP, the source gets a single adapter with index 1. Ports whose address or link
    // flag cannot be read are skipped, and having no adapter at all is no error.
    for (int port = 0; port < ports; ++port)
    {
        KvCaps caps;
        if (!m_pDevice->GetPortCaps(caps, port).Has(KVAPI_CAP_IP) || hal == nullptr)
            continue;
        MacAddress mac{};
        bool up = false;
        if (KvapiFailed(hal->GetMacAddress(port, mac)) || KvapiFailed(hal->GetIpPhyFlag(port, up)))
            continue;
        const KVAPI_RESULT a = m_pSource->AddAdapter(port, mac.m_Mac, up);
        if (KvapiFailed(a))
            return a;
    }
    return KVAPI_OK;
}

void KvNetworkEventWatcher::RequestStop()
{
    // Ends a pending WaitEvent. Should the thread wake before m_Stop is set, it sleeps kRetryMs
    // and tests the flag again.
    if (m_pSource != nullptr)
        m_pSource->Stop();
    m_Stop.store(true);
}

void KvNetworkEventWatcher::Run()
{
    const int64_t serial = m_pDevice->Serial();
    if (KvapiFailed(m_pSource->Start()))
        return;
    while (!m_Stop.load())
    {
        int event = 0;
        EventRecord rec{};
        if (KvapiFailed(m_pSource->WaitEvent(&event, &rec)))
        {
            // A stopped or broken source must not make the thread spin.
            if (!m_Stop.load())
                XpSleepMs(kRetryMs);
            continue;
        }
        if (event == XP_EVENT_ADAPTER_STATE)
        {
            // The new link state goes to the HAL before Notify, so callbacks run after the flag
            // has been updated.
            IKvHal* hal = m_pDevice->GetHal();
            if (hal != nullptr)
                hal->SetIpPhyFlag(rec.m_PortIndex, rec.m_NewState != 0);
        }
        rec.m_Serial = serial;
        Notify(static_cast<uint32_t>(event), rec);
    }
}

// ---------------------------------------------------------------------------------------------------
// Global watcher

struct KvGlobalEventWatcher::Run {
    // All state of one start lives in its own Run, so a stopped run can wind down while a new one
    // already delivers. Both threads call back into the owner, which must outlive them.
    KvGlobalEventWatcher* owner = nullptr;
    std::atomic<bool> stop{false};
    IXpGlobalEvents* source = nullptr;
    IKveEventClient* client = nullptr;
    IXpThread* deviceThread = nullptr;
    IXpThread* serviceThread = nullptr;
    std::mutex startedMutex;
    std::condition_variable startedCond;
    bool started = false;
};

KvGlobalEventWatcher::~KvGlobalEventWatcher()
{
    // At exit: bounded waits, and a run whose thread is this one (an exit from a callback) is left.
    RequestStop();
    if (OnOwnThread())
        return;
    std::vector<Run*> runs;
    {
        std::lock_guard<std::mutex> lock(m_RunMutex);
        runs.swap(m_Stopping);
    }
    // The two threads are joined one after the other, so a run can take up to twice kExitJoinMs.
    for (Run* run : runs)
        Finish(run, KvEventWatcherManager::kExitJoinMs);
}

void KvGlobalEventWatcher::DeviceThread(void* p)
{
    Run* run = static_cast<Run*>(p);
    run->owner->AddOwnThread(std::this_thread::get_id());
    const bool ok = run->source != nullptr && KvapiSucceeded(run->source->Start());
    {
        // Reported even when the source failed, so that Start need not wait out its limit. Setting
        // the flag under the mutex keeps the wakeup from being lost between Start's check and its
        // wait.
        std::lock_guard<std::mutex> lock(run->startedMutex);
        run->started = true;
    }
    run->startedCond.notify_all();
    if (!ok)
    {
        run->owner->RemoveOwnThread(std::this_thread::get_id());
        return;
    }
    while (!run->stop.load())
    {
        int event = 0;
        EventRecord rec{};
        if (KvapiFailed(run->source->WaitEvent(&event, &rec)))
        {
            if (!run->stop.load())
                XpSleepMs(kRetryMs);
            continue;
        }
        run->owner->Notify(static_cast<uint32_t>(event), rec);
    }
    run->source->Shutdown();
    run->owner->RemoveOwnThread(std::this_thread::get_id());
}

void KvGlobalEventWatcher::ServiceThread(void* p)
{
    Run* run = static_cast<Run*>(p);
    run->owner->AddOwnThread(std::this_thread::get_id());
    while (!run->stop.load())
    {
        int event = 0;
        EventRecord rec{};
        if (KvapiFailed(run->client->WaitForEvent(&event, &rec)))
        {
            if (!run->stop.load())
                XpSleepMs(kRetryMs);
            continue;
        }
        run->owner->Notify(static_cast<uint32_t>(event), rec);
    }
    run->owner->RemoveOwnThread(std::this_thread::get_id());
}

void KvGlobalEventWatcher::Finish(Run* run, uint32_t joinMs)
{
    // Both joins are tried before the results are tested, so a stuck device thread does not keep
    // the service thread from being joined.
    const bool deviceEnded = JoinAndDelete(run->deviceThread, joinMs);
    const bool serviceEnded = JoinAndDelete(run->serviceThread, joinMs);
    if (!deviceEnded || !serviceEnded)
        return; // a thread still running keeps its run
    delete run->source;
    delete run->client;
    delete run;
}

KVAPI_RESULT KvGlobalEventWatcher::Start()
{
    {
        // Emptied but not yet stopped: the run goes on for the new subscription.
        std::lock_guard<std::mutex> lock(m_RunMutex);
        if (m_pRun != nullptr)
            return KVAPI_OK;
    }
    // Subscribe holds m_LifeMutex around this call, so two first subscriptions cannot each create
    // a run.
    Run* run = new (std::nothrow) Run;
    if (run == nullptr)
        return KVAPI_E_OUT_OF_MEM;
    run->owner = this;
    // A null source is not fatal: the device thread ends at once, and the service thread can still
    // deliver events.
    run->source = GetXp()->CreateGlobalEvents();
    run->deviceThread = StartThread(&KvGlobalEventWatcher::DeviceThread, run, "Kv Global Watcher");
    if (run->deviceThread == nullptr)
    {
        delete run->source;
        delete run;
        return KVAPI_E_INTERNAL;
    }
    {
        // Bounded: a device source that cannot start still lets Start return.
        std::unique_lock<std::mutex> lock(run->startedMutex);
        run->startedCond.wait_for(lock, std::chrono::milliseconds(kStartWaitMs), [&] { return run->started; });
    }
    if (KveEventClientMaker maker = g_KveMaker.load())
    {
        run->client = maker();
        // If a step fails, the run goes on without a service thread, and Finish still deletes the
        // client.
        if (run->client != nullptr && (run->client->IsOpen() || KvapiSucceeded(run->client->Open())) &&
            KvapiSucceeded(run->client->SetEventMask(3)))
            run->serviceThread = StartThread(&KvGlobalEventWatcher::ServiceThread, run, "Kv Service Watcher");
    }
    std::lock_guard<std::mutex> lock(m_RunMutex);
    m_pRun = run;
    return KVAPI_OK;
}

void KvGlobalEventWatcher::RequestStop()
{
    std::lock_guard<std::mutex> lock(m_RunMutex);
    if (m_pRun == nullptr)
        return;
    Run* run = m_pRun;
    // Detached at once, so the next Start builds a new run instead of joining one that is ending.
    m_pRun = nullptr;
    // Set before the waits are broken off, so the woken threads leave rather than sleep and retry.
    run->stop.store(true);
    if (run->source != nullptr)
        run->source->Stop();
    if (run->client != nullptr)
        run->client->AbortEventWait();
    m_Stopping.push_back(run);
}

void KvGlobalEventWatcher::FinishStop()
{
    std::vector<Run*> runs;
    {
        std::lock_guard<std::mutex> lock(m_RunMutex);
        // Taking the whole list under the lock ensures that each stopped run is finished by one
        // caller only.
        runs.swap(m_Stopping);
    }
    const bool own = OnOwnThread();
    for (Run* run : runs)
    {
        // The job captures the run alone. The Reaper joins its threads after this callback has
        // returned, and only then frees the run.
        if (own)
            Reaper::Get().Add([run] { Finish(run, UINT32_MAX); });
        else
            Finish(run, UINT32_MAX);
    }
}

// ---------------------------------------------------------------------------------------------------
// Registry

KvEventWatcherManager::KvEventWatcherManager() = default;

KvEventWatcherManager::~KvEventWatcherManager()
{
    std::vector<Owned> left;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        left.swap(m_Watchers);
        m_Handles.clear();
    }
    // At exit: bounded waits, and nothing freed under a thread that is still running (an exit
    // called from a callback runs on one of them).
    for (const Owned& o : left)
    {
        // The cast holds because Register puts nothing but KvDeviceEventWatcher objects and its
        // network subclass into m_Watchers.
        auto* w = static_cast<KvDeviceEventWatcher*>(o.watcher);
        if (w->OnOwnThread())
            continue;
        if (w->StopForExit(kExitJoinMs))
            delete w;
    }
}

KVAPI_RESULT KvEventWatcherManager::Register(int kind, IDevice* device, KvEventCallback callback, uint32_t mask,
                                             void* context, Subscription** handle)
{
    if (handle == nullptr)
        return KVAPI_E_INVALID_ARG;
    *handle = nullptr;
    // Held to the end, so Unregister cannot retire the watcher between the lookup and Subscribe.
    std::lock_guard<std::mutex> lock(m_Mutex);
    KvEventWatcher* watcher = nullptr;
    int64_t serial = -1;
    if (kind == KV_WATCHER_DEVICE || kind == KV_WATCHER_NETWORK)
    {
        if (device == nullptr)
            return KVAPI_E_INVALID_ARG;
        serial = device->Serial();
        // Two device registrations for serial 100 share one watcher; a network registration for
        // serial 100 gets a second one.
        for (const Owned& o : m_Watchers)
            if (o.serial == serial && o.kind == kind)
                watcher = o.watcher;
        if (watcher == nullptr)
        {
            KvDeviceEventWatcher* made = kind == KV_WATCHER_DEVICE ? new (std::nothrow) KvDeviceEventWatcher
                                                                   : new (std::nothrow) KvNetworkEventWatcher;
            if (made == nullptr)
                return KVAPI_E_OUT_OF_MEM;
            const KVAPI_RESULT r = made->Init(device);
            if (KvapiFailed(r))
            {
                delete made;
                return r;
            }
            m_Watchers.push_back({serial, kind, made});
            watcher = made;
        }
    }
    else if (kind == KV_WATCHER_GLOBAL)
    {
        watcher = &m_Global;
    }
    else
    {
        // Another kind subscribes nothing: the result is KVAPI_OK and *handle stays null.
        return KVAPI_OK;
    }
    Subscription* made = nullptr;
    const KVAPI_RESULT r = watcher->Subscribe(serial, &made, callback, kind, mask, context);
    if (KvapiFailed(r))
    {
        // A watcher that could not start has no subscription: it goes again, unless an Unregister
        // is still working on it (the last one out retires it then).
        auto it = std::find_if(m_Watchers.begin(), m_Watchers.end(), [&](const Owned& o) { return o.watcher == watcher; });
        // The emptiness test matters because Subscribe can also fail for lack of memory while the
        // watcher serves other subscriptions.
        if (watcher != &m_Global && watcher->IsEmpty() && it != m_Watchers.end() && it->users == 0)
        {
            m_Watchers.erase(it);
            delete watcher;
        }
        return r;
    }
    // The watcher is already live here, so a callback may run before the caller has received its
    // handle.
    m_Handles.emplace_back(made, watcher);
    *handle = made;
    return KVAPI_OK;
}

KVAPI_RESULT KvEventWatcherManager::Unregister(Subscription* handle)
{
    if (handle == nullptr)
        return KVAPI_E_INVALID_ARG;
    KvEventWatcher* watcher = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        auto it = std::find_if(m_Handles.begin(), m_Handles.end(), [&](const auto& h) { return h.first == handle; });
        if (it == m_Handles.end())
            return KVAPI_E_NOT_FOUND;
        watcher = it->second;
        // Removed first, so a second Unregister of the same handle gets KVAPI_E_NOT_FOUND. The
        // users count then keeps the watcher from being deleted while this call works on it
        // without the lock.
        m_Handles.erase(it);
        for (Owned& o : m_Watchers)
            if (o.watcher == watcher)
                ++o.users;
    }
    // Outside the registry lock: the wait for a running callback must not block a callback that
    // registers.
    bool empty = false;
    const KVAPI_RESULT r = watcher->Unsubscribe(handle, &empty);
    if (watcher == &m_Global)
    {
        if (KvapiSucceeded(r) && empty)
            m_Global.StopIfEmpty(); // a subscription that came meanwhile keeps it running
        return r;
    }
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // If two threads drop the last two handles together, users reaches 2. The first one back
        // lowers it to 1 and leaves; the second reaches 0, finds the watcher empty and retires it.
        auto it = std::find_if(m_Watchers.begin(), m_Watchers.end(), [&](const Owned& o) { return o.watcher == watcher; });
        if (it == m_Watchers.end())
            return r;
        // The last one out retires it, when it is empty and nobody else works on it.
        if (--it->users > 0 || !watcher->IsEmpty())
            return r;
        // Once out of the registry, no Register can find it; one for the same serial makes a new
        // watcher. The join in Retire then runs unlocked, since a callback being waited for may
        // itself call Register.
        m_Watchers.erase(it);
    }
    Retire(watcher);
    return r;
}

void KvEventWatcherManager::Retire(KvEventWatcher* watcher)
{
    // On the watcher's own thread this only requests the stop, as the join is skipped there.
    watcher->Stop();
    if (watcher->OnOwnThread())
        Reaper::Get().Add([watcher] { delete watcher; }); // the destructor joins the thread
    else
        delete watcher;
}

size_t KvEventWatcherManager::GetWatcherCount()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Leaves out the global watcher and those already taken out for retirement.
    return m_Watchers.size();
}

KvEventWatcherManager* GetEventWatcherManager()
{
    static KvEventWatcherManager manager;
    return &manager;
}
