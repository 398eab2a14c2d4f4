#include "os/posix/XpThreadPosix.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cxxabi.h>
#include <exception>

#include "os/Xp.h"

namespace {

// Thread priorities and the nice values that stand for them.
struct PriorityNice {
    int priority;
    int nice;
};
constexpr PriorityNice kPriorityNice[] = {
    {XP_THREAD_PRIORITY_IDLE, 19},        {XP_THREAD_PRIORITY_LOWEST, 10},
    {XP_THREAD_PRIORITY_BELOW_NORMAL, 5}, {XP_THREAD_PRIORITY_NORMAL, 0},
    {XP_THREAD_PRIORITY_ABOVE_NORMAL, -5}, {XP_THREAD_PRIORITY_HIGHEST, -10},
    {XP_THREAD_PRIORITY_TIME_CRITICAL, -20},
};

// Priority levels 0 to 5.
constexpr int kLevelPriority[] = {
    XP_THREAD_PRIORITY_LOWEST,       XP_THREAD_PRIORITY_BELOW_NORMAL, XP_THREAD_PRIORITY_NORMAL,
    XP_THREAD_PRIORITY_ABOVE_NORMAL, XP_THREAD_PRIORITY_HIGHEST,      XP_THREAD_PRIORITY_TIME_CRITICAL,
};

constexpr size_t kSystemNameMax = 15;  // bytes, without the terminator

}  // namespace

XpThreadPosix::~XpThreadPosix()
{
    Close();
}

bool XpThreadPosix::NiceOfPriority(int priority, int& nice)
{
    for (const auto& e : kPriorityNice) {
        if (e.priority == priority) {
            nice = e.nice;
            return true;
        }
    }
    return false;
}

std::string XpThreadPosix::SystemThreadName(const std::string& name)
{
    if (name.size() <= kSystemNameMax)
        return name;
    size_t cut = kSystemNameMax;
    // Step back over UTF-8 continuation bytes so that no character is split.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
        --cut;
    return name.substr(0, cut);
}

void* XpThreadPosix::Run(void* arg)
{
    // Own reference: the owner may delete the thread object from inside the function.
    std::shared_ptr<Shared> shared(*static_cast<std::shared_ptr<Shared>*>(arg));
    delete static_cast<std::shared_ptr<Shared>*>(arg);
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->tid = gettid();
        ApplyPriority(*shared);
    }
    try {
        shared->function(shared->context);
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (const std::exception& e) {
        char line[300];
        snprintf(line, sizeof line, "XpThread: thread function ended by exception: %s\n", e.what());
        GetXp()->LogOutput(line);
    } catch (...) {
        GetXp()->LogOutput("XpThread: thread function ended by an exception\n");
    }
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->hasEnded = true;
        shared->ended.notify_all();
    }
    return nullptr;
}

void XpThreadPosix::ApplyPriority(Shared& shared)
{
    int nice = 0;
    if (shared.tid == 0 || !shared.hasPriority || !NiceOfPriority(shared.priority, nice))
        return;
    // Raising a priority needs a privilege this process may lack; the wish stays recorded.
    setpriority(PRIO_PROCESS, static_cast<id_t>(shared.tid), nice);
}

bool XpThreadPosix::CalledOnOwnThread() const
{
    return m_Running.load() && pthread_equal(m_Thread, pthread_self());
}

KVAPI_RESULT XpThreadPosix::Start(XpThreadFunc function, void* context)
{
    if (function == nullptr)
        return KVAPI_E_INVALID_ARG;
    if (m_Shared)
        return KVAPI_E_IN_USE;
    std::shared_ptr<Shared> shared(new (std::nothrow) Shared);
    auto* arg = new (std::nothrow) std::shared_ptr<Shared>(shared);
    if (!shared || arg == nullptr) {
        delete arg;
        return KVAPI_E_INTERNAL;
    }
    shared->function = function;
    shared->context = context;
    m_Running.store(false);
    // The new thread waits for this lock before it calls the function, so that the function finds
    // its thread object complete (it may name, wait on or delete it).
    std::unique_lock<std::mutex> gate(shared->mutex);
    if (pthread_create(&m_Thread, nullptr, &XpThreadPosix::Run, arg) != 0) {
        delete arg;
        return KVAPI_E_INTERNAL;
    }
    m_Shared = shared;
    m_Running.store(true);
    ApplyAffinity();
    return KVAPI_OK;
}

void XpThreadPosix::ApplyAffinity()
{
    // Only while the thread exists: once it has ended, the system would apply the mask to the
    // calling thread instead. It cannot end while the caller holds the shared lock.
    if (!m_HasAffinity || !m_Running.load() || m_Shared->hasEnded)
        return;
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu = 0; cpu < 32; ++cpu) {
        if (m_AffinityMask & (1u << cpu))
            CPU_SET(cpu, &set);
    }
    // The system may refuse (no such processor, an empty mask): the mask stays recorded.
    pthread_setaffinity_np(m_Thread, sizeof set, &set);
}

KVAPI_RESULT XpThreadPosix::SetAffinity(const std::vector<int>& cpus)
{
    uint32_t mask = 0;
    for (int cpu : cpus) {
        if (cpu < 0 || cpu > 31)
            return KVAPI_E_INVALID_ARG;
        mask |= 1u << cpu;
    }
    m_AffinityMask = mask;
    m_HasAffinity = true;
    if (m_Shared) {
        std::lock_guard<std::mutex> lock(m_Shared->mutex);
        ApplyAffinity();
    }
    return KVAPI_OK;
}

KVAPI_RESULT XpThreadPosix::SetName(const char* name)
{
    if (!m_Shared)
        return KVAPI_E_NOT_INITIALIZED;
    if (name == nullptr)
        return KVAPI_E_INVALID_ARG;
    m_Name = name;
    if (m_Running.load())
        pthread_setname_np(m_Thread, SystemThreadName(m_Name).c_str());  // fails harmlessly once ended
    return KVAPI_OK;
}

KVAPI_RESULT XpThreadPosix::SetPriority(int /*policy*/, int priority)
{
    if (!m_Shared)
        return KVAPI_E_NOT_INITIALIZED;
    int nice = 0;
    if (!NiceOfPriority(priority, nice))
        return KVAPI_E_INTERNAL;
    std::lock_guard<std::mutex> lock(m_Shared->mutex);
    m_Shared->hasPriority = true;
    m_Shared->priority = priority;
    if (!m_Shared->hasEnded)
        ApplyPriority(*m_Shared);
    return KVAPI_OK;
}

KVAPI_RESULT XpThreadPosix::SetPriorityLevel(int level)
{
    if (!m_Shared)
        return KVAPI_E_NOT_INITIALIZED;
    if (level < 0 || level >= static_cast<int>(std::size(kLevelPriority)))
        return KVAPI_E_INVALID_ARG;
    SetPriority(0, kLevelPriority[level]);
    return KVAPI_OK;
}

int XpThreadPosix::GetPriority() const
{
    if (!m_Shared)
        return XP_THREAD_PRIORITY_NORMAL;
    std::lock_guard<std::mutex> lock(m_Shared->mutex);
    return m_Shared->hasPriority ? m_Shared->priority : XP_THREAD_PRIORITY_NORMAL;
}

KVAPI_RESULT XpThreadPosix::WaitForEnd()
{
    if (!m_Shared)
        return KVAPI_E_NOT_INITIALIZED;
    if (CalledOnOwnThread())
        return KVAPI_E_INTERNAL;
    if (m_Running.load()) {
        pthread_join(m_Thread, nullptr);
        m_Running.store(false);
    }
    return KVAPI_OK;
}

KVAPI_RESULT XpThreadPosix::WaitForEndTimeout(uint32_t milliseconds)
{
    if (milliseconds == XP_INFINITE)
        return WaitForEnd();
    if (!m_Shared)
        return KVAPI_E_NOT_INITIALIZED;
    if (CalledOnOwnThread())
        return KVAPI_E_INTERNAL;
    if (!m_Running.load())
        return KVAPI_OK;
    {
        std::unique_lock<std::mutex> lock(m_Shared->mutex);
        if (!m_Shared->ended.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                      [this] { return m_Shared->hasEnded; }))
            return KVAPI_E_TIMEOUT;
    }
    // The function has returned; the join only collects the thread.
    return WaitForEnd();
}

void XpThreadPosix::Close()
{
    if (!m_Shared)
        return;
    if (CalledOnOwnThread()) {
        // A thread cannot wait for itself: it is let go and cleans up when it ends.
        pthread_detach(m_Thread);
        m_Running.store(false);
    } else {
        WaitForEnd();
    }
    m_Shared.reset();
}
