/*
 * Runs one application callback on a thread of its own, as part of a phase that several such
 * threads may share. SetWork stores the frame's data and sets the event that RunOnce waits for;
 * RunOnce then makes the call and counts the phase down. The thread that brings the count to zero
 * posts the message that the phase is finished. Init must have created the event before work can
 * arrive.
 */
#include "matrix/MxCbThread.h"

#include <cstdio>
#include <exception>

#include "matrix/MxUtility.h"
#include "os/Xp.h"

namespace Hlm1_0 {

namespace {
const char* const kSource = "Source\\MxUserProcess";

std::string CbThreadName(int phase, int callback)
{
    char name[64];
    std::snprintf(name, sizeof(name), "MX CbThread %d.%d", phase, callback);
    return name;
}
} // namespace

std::atomic<int64_t> MxCbThread::s_Exceptions{0};

// The id keeps the phase in the upper half: phase 2, callback 3 gives 0x20003.
MxCbThread::MxCbThread(IMxControlSink* engine, MxCbPhase* phase, int phaseIndex, int callbackIndex,
                       KvMxFrameCallback callback, void* context)
    : MxThread(engine, CbThreadName(phaseIndex, callbackIndex).c_str()), m_Id((phaseIndex << 16) ^ callbackIndex),
      m_PhaseIndex(phaseIndex), m_pPhase(phase), m_pCallback(callback), m_pContext(context)
{
}

MxCbThread::~MxCbThread()
{
    // The thread must have stopped before the event it waits on is deleted.
    Stop();
    MxDeleteEvent(m_pWork);
}

KVAPI_RESULT MxCbThread::Init()
{
    if (m_pWork != nullptr)
        return KVAPI_E_STARTED;
    m_pWork = MxNewWorkEvent();
    return m_pWork != nullptr ? KVAPI_OK : KVAPI_E_OUT_OF_MEM;
}

KVAPI_RESULT MxCbThread::Exit()
{
    MxDeleteEvent(m_pWork);
    return KVAPI_OK;
}

void MxCbThread::SetWork(KvMxData* data)
{
    // Stored before the event is set, so the woken thread finds the new data.
    m_pData.store(data, std::memory_order_release);
    if (m_pWork != nullptr)
        m_pWork->Set();
}

void MxCbThread::Call()
{
    KvMxData* data = m_pData.load(std::memory_order_acquire);
    if (m_pCallback == nullptr)
        return;
    try
    {
        m_pCallback(data, m_pContext);
    }
    catch (int)
    {
        // An application's way of leaving a frame early.
    }
    catch (const std::exception& e)
    {
        s_Exceptions.fetch_add(1);
        MxUtility::Instance().Log(MxGetLogLevel(), MX_LOG_ERROR, kSource, __LINE__,
                                  "%s: callback threw an exception (%s); frame %lld goes on", m_Name.c_str(),
                                  e.what(), static_cast<long long>(data != nullptr ? data->m_Frame : -1));
    }
    catch (...)
    {
        s_Exceptions.fetch_add(1);
        MxUtility::Instance().Log(MxGetLogLevel(), MX_LOG_ERROR, kSource, __LINE__,
                                  "%s: callback threw an unknown exception; frame %lld goes on", m_Name.c_str(),
                                  static_cast<long long>(data != nullptr ? data->m_Frame : -1));
    }
}

void MxCbThread::Done()
{
    // fetch_sub returns the count before the subtraction, so with three threads pending they see
    // 3, 2 and 1, and only the last one posts.
    if (m_pPhase == nullptr || m_pPhase->m_Pending.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    MxControlMsg msg;
    msg.m_Code = MX_MSG_CALLBACKS_DONE;
    msg.m_Index = m_PhaseIndex;
    Post(msg);
}

void MxCbThread::RunOnce()
{
    if (m_pWork == nullptr || m_pWork->WaitTimeout(kWorkWaitMs) != KVAPI_OK)
        return;
    Call();
    // Reached even when the callback threw, because Call catches everything; otherwise the phase
    // would never complete.
    Done();
}

void MxCbThread::Drain()
{
    // A phase handed over just before the stop is reported, without calling the application.
    if (m_pWork != nullptr && m_pWork->WaitTimeout(0) == KVAPI_OK)
        Done();
}

} // namespace Hlm1_0
