#pragma once
// Stage doubles with threads of their own, for running the whole engine: the input pre-process has an
// interrupt thread that steps the reference clock one frame period per frame and posts the input
// interrupts, and a worker that answers its DMAs and decodes; the callback threads run the
// application's callbacks and release the frames they held from their own thread. The interrupt
// thread advances only when the engine has taken the previous interrupt and the stages are idle, so
// a slow machine (or ThreadSanitizer) slows the clock instead of making frames late.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "matrix/MxStageTestSupport.h"

namespace Hlm1_0 {

// One thread running queued jobs in order; Stop runs what was queued, then ends.
class MxTestWorker
{
public:
    ~MxTestWorker() { Stop(); }
    void Start();
    void Post(std::function<void()> job);
    void Stop();
    // Jobs posted and not finished.
    int Pending() const { return m_Pending.load(); }

private:
    std::thread m_Thread;
    std::mutex m_Mutex;
    std::condition_variable m_Cv;
    std::deque<std::function<void()>> m_Jobs;
    bool m_Stop = false;
    std::atomic<int> m_Pending{0};
};

class MxThreadedStageFactory : public MxTestStageFactory
{
public:
    IMxPreProcess* CreatePreProcess() override;
    IMxCallbackThreads* CreateCallbackThreads() override;

    int64_t m_Period = 2160000;
    // Cleared: decodes are taken but never reported.
    std::atomic<bool> m_DecodeAnswers{true};
    std::atomic<int> m_Busy{0}; // stage jobs handed over and not done
};

class MxThreadedPreProcess : public MxTestPreProcess
{
public:
    explicit MxThreadedPreProcess(MxThreadedStageFactory& f) : MxTestPreProcess(f), m_T(f) {}
    ~MxThreadedPreProcess() override { StopThreads(); }
    void SetEngine(MxProcessImpl* engine, int index) override;
    KVAPI_RESULT CreateThreads(int rowsAttached, int numDecodeThreads) override;
    KVAPI_RESULT StopThreads() override;
    void SetNextFrame(int bufIdx) override;
    void StartDma(int bufIdx, const MxFrameSet& frames) override;
    void StartDecode(const MxFrameSet& frames) override;

private:
    void InterruptThread();
    void PostDone(int code);

    MxThreadedStageFactory& m_T;
    MxProcessImpl* m_pEngine = nullptr;
    int m_Index = -1;
    MxTestWorker m_Worker;
    std::thread m_Interrupts;
    std::atomic<bool> m_Stop{false};
    std::mutex m_BufMutex;
    int m_Programmed = 0; // the buffer the control thread gave for the next frame
    int m_Writing = 0;    // the buffer the hardware fills
    std::atomic<int> m_NextFrameCalls{0};
};

class MxThreadedCallbackThreads : public IMxCallbackThreads
{
public:
    explicit MxThreadedCallbackThreads(MxThreadedStageFactory& f) : m_T(f) {}
    ~MxThreadedCallbackThreads() override { StopThreads(); }
    void SetEngine(MxProcessImpl* engine) override { m_pEngine = engine; }
    KVAPI_RESULT CreateThreads(int numPhases, const std::vector<MxCallback>& callbacks,
                               const MxThreadConfig& config) override;
    KVAPI_RESULT StopThreads() override;
    void StartPhase(KvMxData& data) override;

private:
    MxThreadedStageFactory& m_T;
    MxProcessImpl* m_pEngine = nullptr;
    std::vector<MxCallback> m_Callbacks;
    MxTestWorker m_Worker;
};

} // namespace Hlm1_0
