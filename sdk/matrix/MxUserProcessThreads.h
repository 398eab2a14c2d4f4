#pragma once
// The threads half of the user process: one MxCbThread per callback and phase, started with the
// engine's third thread group, and the hand-over of one phase's data to that phase's threads.

#include <memory>
#include <vector>

#include "matrix/MxCbThread.h"
#include "matrix/MxStages.h"

namespace Hlm1_0 {

class MxUserProcessThreads : public IMxCallbackThreads
{
public:
    MxUserProcessThreads() = default;
    ~MxUserProcessThreads() override;

    void SetEngine(MxProcessImpl* engine) override;
    // Where message 5 goes instead of the engine.
    void SetControlSink(IMxControlSink* sink) { m_pSink = sink; }
    // Threads created in callback-major order ("0.0", "1.0", ... for the first callback). A thread
    // that does not start leaves none: KVAPI_E_INTERNAL.
    KVAPI_RESULT CreateThreads(int numPhases, const std::vector<MxCallback>& callbacks,
                               const MxThreadConfig& config) override;
    KVAPI_RESULT StopThreads() override;
    void StartPhase(KvMxData& data) override;

    int GetNumPhases() const { return static_cast<int>(m_Phases.size()); }
    // The threads in creation order.
    const std::vector<MxCbThread*>& GetThreads() const { return m_All; }

private:
    struct Phase
    {
        MxCbPhase m_State;
        std::vector<MxCbThread*> m_Threads;
    };

    IMxControlSink* m_pSink = nullptr;
    std::vector<std::unique_ptr<Phase>> m_Phases;
    std::vector<MxCbThread*> m_All;
};

} // namespace Hlm1_0
