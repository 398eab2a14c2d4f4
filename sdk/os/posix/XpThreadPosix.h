#pragma once

#include <pthread.h>
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "os/IXpThread.h"

class XpThreadPosix : public IXpThread {
public:
    XpThreadPosix() = default;
    ~XpThreadPosix() override;

    KVAPI_RESULT Start(XpThreadFunc function, void* context) override;
    KVAPI_RESULT SetAffinity(const std::vector<int>& cpus) override;
    KVAPI_RESULT SetName(const char* name) override;
    KVAPI_RESULT SetPriority(int policy, int priority) override;
    KVAPI_RESULT SetPriorityLevel(int level) override;
    KVAPI_RESULT WaitForEnd() override;
    void Close() override;
    KVAPI_RESULT WaitForEndTimeout(uint32_t milliseconds) override;

    // What was asked of the thread, whether or not the system could apply it.
    const std::string& GetFullName() const { return m_Name; }
    uint32_t GetAffinityMask() const { return m_AffinityMask; }
    int GetPriority() const;

    // The nice value that stands for a thread priority; false for a priority that does not exist.
    static bool NiceOfPriority(int priority, int& nice);
    // The longest prefix of name that fits the system's thread names without splitting a character.
    static std::string SystemThreadName(const std::string& name);

private:
    // What the new thread and its owner share; it outlives the object when the thread deletes its own
    // thread object.
    struct Shared {
        XpThreadFunc function = nullptr;
        void* context = nullptr;
        std::mutex mutex;
        std::condition_variable ended;
        bool hasEnded = false;  // guarded by mutex
        pid_t tid = 0;          // guarded by mutex; 0 until the thread runs
        bool hasPriority = false;
        int priority = 0;       // guarded by mutex
    };

    static void* Run(void* arg);
    static void ApplyPriority(Shared& shared);
    bool CalledOnOwnThread() const;
    // With m_Shared->mutex held.
    void ApplyAffinity();

    std::shared_ptr<Shared> m_Shared;  // null until started
    pthread_t m_Thread{};
    std::atomic<bool> m_Running{false};  // started and not yet joined
    std::string m_Name;
    bool m_HasAffinity = false;
    uint32_t m_AffinityMask = 0;
};
