#pragma once
// The application's side of the frame-memory engine: the registered frame callbacks and the threads
// that run them, one per callback and phase. Registration is refused while the threads run.

#include <atomic>
#include <vector>

#include <kvapi/KvMxData.h>
#include <kvapi/KvapiResult.h>

#include "matrix/MxStages.h"

namespace Hlm1_0 {

class MxUserProcess
{
public:
    static constexpr int kMaxCallbacks = 32;
    static constexpr int kMaxPhases = 8; // the engine keeps one KvMxData per phase

    // threads: the callback-thread stage, owned; null when there is none.
    explicit MxUserProcess(IMxCallbackThreads* threads = nullptr);
    ~MxUserProcess();
    MxUserProcess(const MxUserProcess&) = delete;
    MxUserProcess& operator=(const MxUserProcess&) = delete;

    void SetEngine(MxProcessImpl* engine);
    // KVAPI_E_STARTED while the threads run, KVAPI_E_INVALID_ARG without function,
    // KVAPI_E_OUT_OF_RESOURCES beyond 32 callbacks.
    KVAPI_RESULT AddCallback(KvMxFrameCallback callback, void* context);
    // KVAPI_E_STARTED when running, KVAPI_E_NOT_INITIALIZED without a callback, KVAPI_E_INVALID_ARG
    // for phases outside 1..8, KVAPI_E_NOT_SUPPORTED without a callback-thread stage.
    KVAPI_RESULT CreateThreads(int numPhases, const MxThreadConfig& config);
    void StartPhase(KvMxData& data);
    KVAPI_RESULT StopThreads();
    // Stops the threads and forgets the callbacks.
    KVAPI_RESULT Reset();

    bool IsStarted() const { return m_Started; }
    int GetNumCallbacks() const { return static_cast<int>(m_Callbacks.size()); }

private:
    std::atomic<bool> m_Started{false}; // cleared by the control thread as it ends
    std::vector<MxCallback> m_Callbacks;
    IMxCallbackThreads* m_pThreads;
};

} // namespace Hlm1_0
