#pragma once
// Thread base of the Matrix engines: a named worker thread with a stop event whose body calls one
// step (RunOnce) again and again until it is told to stop. RunOnce must return within a bounded
// time so that the stop event is seen.

#include <cstdint>
#include <string>
#include <vector>

#include <kvapi/KvapiResult.h>

class IXpEvent;
class IXpThread;

// The setting of one thread or group of threads.
struct MxThreadConfig
{
    std::vector<int> m_Cpus; // CPU numbers 0..31; empty: no affinity
    int m_Policy = -1;       // passed to the priority operation, which ignores it
    int m_Priority = 0;      // 15 time critical, 2 highest, 1 above normal, 0 normal, -2 lowest
};

// The three thread groups of a Matrix engine.
struct MxThreadConfigs
{
    MxThreadConfig m_Groups[3] = {{{}, -1, 15}, {{}, -1, 2}, {{}, -1, 1}};
};

class MxThread2
{
public:
    explicit MxThread2(const char* name);
    MxThread2(const MxThread2&) = delete;
    MxThread2& operator=(const MxThread2&) = delete;

    // OnStart, then the stop event and the thread; name, priority and affinity are applied to the
    // running thread and their failures ignored.
    virtual KVAPI_RESULT Start(const MxThreadConfig& config);
    // Sets the stop event and waits for the thread (at most a few seconds: KVAPI_E_TIMEOUT keeps the
    // objects for a later Stop), then releases the objects and calls OnStop.
    virtual KVAPI_RESULT Stop();
    // Sets the stop event without waiting. An owner of several threads tells them all before it
    // stops the first: each then ends within its own wait instead of after the waits of the others.
    void RequestStop();
    virtual KVAPI_RESULT OnStart() { return KVAPI_OK; }
    virtual KVAPI_RESULT OnStop() { return KVAPI_OK; }
    virtual void Run();
    virtual void OnThreadEnter() {}
    virtual void RunOnce() = 0;
    virtual void OnThreadExit() {}
    // Subclasses stop the thread in their own destructor, while their hooks still exist.
    virtual ~MxThread2();

    bool IsRunning() const { return m_pThread != nullptr; }
    const std::string& GetName() const { return m_Name; }

    // How long Stop waits for the thread to end.
    static constexpr uint32_t kStopTimeoutMs = 5000;

protected:
    std::string m_Name;
    IXpThread* m_pThread = nullptr;
    IXpEvent* m_pStopEvent = nullptr;

private:
    static void ThreadEntry(void* self);
};
