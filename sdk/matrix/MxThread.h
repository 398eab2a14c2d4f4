#pragma once
// Worker-thread base of the frame-memory engine: an MxThread2 that knows the engine it reports to.
// Init runs before the thread starts (a failure keeps it from starting), Exit after it ended, and
// Drain once on the thread when the stop event is seen, so that work handed over just before a stop
// is still reported and the control thread never waits for a stage that will not answer.

#include <cstdint>

#include <kvapi/KvapiResult.h>

#include "matrix/MxControlState.h"
#include "matrix/MxThread2.h"

class IXpEvent;

namespace Hlm1_0 {

class MxThread : public MxThread2
{
public:
    // engine: where messages go; null for threads that report through their owner only.
    MxThread(IMxControlSink* engine, const char* name) : MxThread2(name), m_pEngine(engine) {}

    virtual KVAPI_RESULT Init() { return KVAPI_OK; }
    virtual KVAPI_RESULT Exit() { return KVAPI_OK; }
    virtual void Drain() {}

    KVAPI_RESULT OnStart() final { return Init(); }
    KVAPI_RESULT OnStop() final { return Exit(); }
    void OnThreadExit() final { Drain(); }

    IMxControlSink* GetEngine() const { return m_pEngine; }

    // How long a worker waits for its work event before it looks at the stop event again.
    static constexpr uint32_t kWorkWaitMs = 100;

protected:
    void Post(const MxControlMsg& msg)
    {
        if (m_pEngine != nullptr)
            m_pEngine->PostControlMessage(msg);
    }

    IMxControlSink* m_pEngine;
};

// Who hands a DMA thread its work and hears when it is done: the input pre-process or an output DMA.
// failed: a transfer of this thread's port failed; the owner marks the frame once all ports are done.
class IMxDmaOwner
{
public:
    virtual void OnDmaDone(int64_t waitUs, bool failed) = 0;

protected:
    ~IMxDmaOwner() = default;
};

// mark: the status the frame must get (2 disabled, 8 failed), 0 for none; several decode threads
// share a frame, so the owner applies it once all are done.
class IMxDecodeOwner
{
public:
    virtual void OnDecodeDone(int mark) = 0;

protected:
    ~IMxDecodeOwner() = default;
};

class IMxEncodeOwner
{
public:
    virtual void OnEncodeDone() = 0;

protected:
    ~IMxEncodeOwner() = default;
};

// An auto-reset work event; null when it cannot be made.
IXpEvent* MxNewWorkEvent();
void MxDeleteEvent(IXpEvent*& event);

} // namespace Hlm1_0
