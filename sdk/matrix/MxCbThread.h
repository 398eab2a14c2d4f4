#pragma once
// "MX CbThread <phase>.<callback>": runs one frame callback of the application for one phase. The
// user process hands it the phase's data; the last callback of a phase to return posts message 5.
// What a callback throws stays on this thread: it is logged (an int silently, as the SDK always
// allowed), counts as a return, and the next frame comes as usual.

#include <atomic>
#include <cstdint>

#include <kvapi/KvMxData.h>

#include "matrix/MxThread.h"

class IXpEvent;

namespace Hlm1_0 {

// What the callback threads of one phase share: how many of them still run the phase's callbacks.
struct MxCbPhase
{
    std::atomic<int> m_Pending{0};
};

class MxCbThread : public MxThread
{
public:
    // engine: where message 5 goes; phase: the record of the thread's phase (outlives the thread).
    MxCbThread(IMxControlSink* engine, MxCbPhase* phase, int phaseIndex, int callbackIndex,
               KvMxFrameCallback callback, void* context);
    ~MxCbThread() override;

    void SetWork(KvMxData* data);
    KVAPI_RESULT Init() override;
    KVAPI_RESULT Exit() override;
    void RunOnce() override;
    void Drain() override;

    int GetId() const { return m_Id; }

    // Callbacks that threw something other than an int.
    static int64_t GetNumExceptions() { return s_Exceptions.load(); }

private:
    void Call();
    void Done();

    int m_Id;
    int m_PhaseIndex;
    MxCbPhase* m_pPhase;
    KvMxFrameCallback m_pCallback;
    void* m_pContext;
    IXpEvent* m_pWork = nullptr;
    std::atomic<KvMxData*> m_pData{nullptr};
    static std::atomic<int64_t> s_Exceptions;
};

} // namespace Hlm1_0
