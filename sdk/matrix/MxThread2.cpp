/*
 * Runs a worker from Start to Stop, with m_pThread doubling as the running mark: it is non-null
 * from a successful Start until a Stop that saw the thread end. The thread itself only polls the
 * stop event between steps.
 */
#include "matrix/MxThread2.h"

#include "os/Xp.h"

MxThread2::MxThread2(const char* name) : m_Name(name != nullptr ? name : "") {}

MxThread2::~MxThread2()
{
    // A subclass has stopped the thread already; this covers a base used on its own.
    if (KvapiFailed(MxThread2::Stop()) && m_pThread != nullptr)
    {
        // The thread did not end in time; the objects must not outlive this one, so wait it out.
        m_pThread->WaitForEnd();
        delete m_pThread;
        delete m_pStopEvent;
    }
}

void MxThread2::ThreadEntry(void* self)
{
    static_cast<MxThread2*>(self)->Run();
}

KVAPI_RESULT MxThread2::Start(const MxThreadConfig& config)
{
    if (m_pThread != nullptr)
        return KVAPI_E_IN_USE;
    KVAPI_RESULT r = OnStart();
    if (KvapiFailed(r))
        return r;
    m_pStopEvent = GetXp()->CreateEvent();
    if (m_pStopEvent == nullptr)
        return KVAPI_E_OUT_OF_MEM;
    // Manual reset: once set, the event stays set, so a wait inside RunOnce cannot use up the
    // signal that Run's loop needs.
    r = m_pStopEvent->Create(true);
    if (KvapiFailed(r))
    {
        delete m_pStopEvent;
        m_pStopEvent = nullptr;
        return r;
    }
    m_pThread = GetXp()->CreateThread();
    r = m_pThread != nullptr ? m_pThread->Start(&MxThread2::ThreadEntry, this) : KVAPI_E_OUT_OF_MEM;
    if (KvapiFailed(r))
    {
        m_pStopEvent->Close();
        delete m_pStopEvent;
        m_pStopEvent = nullptr;
        delete m_pThread;
        m_pThread = nullptr;
        return r;
    }
    // The thread is already running here, so its first steps may run before these settings apply.
    m_pThread->SetName(m_Name.c_str());
    m_pThread->SetPriority(config.m_Policy, config.m_Priority);
    if (!config.m_Cpus.empty())
        m_pThread->SetAffinity(config.m_Cpus);
    return KVAPI_OK;
}

KVAPI_RESULT MxThread2::Stop()
{
    if (m_pThread == nullptr)
        return KVAPI_OK;
    m_pStopEvent->Set();
    const KVAPI_RESULT r = m_pThread->WaitForEndTimeout(kStopTimeoutMs);
    // IsRunning stays true after a timeout, and Start answers KVAPI_E_IN_USE until a later Stop
    // succeeds.
    if (KvapiFailed(r))
        return r;
    m_pThread->Close();
    delete m_pThread;
    m_pThread = nullptr;
    m_pStopEvent->Close();
    delete m_pStopEvent;
    m_pStopEvent = nullptr;
    OnStop();
    return KVAPI_OK;
}

void MxThread2::RequestStop()
{
    if (m_pStopEvent != nullptr)
        m_pStopEvent->Set();
}

void MxThread2::Run()
{
    OnThreadEnter();
    // A zero timeout makes this a poll. Any result other than KVAPI_E_TIMEOUT ends the loop, a
    // failed wait included.
    while (m_pStopEvent->WaitTimeout(0) == KVAPI_E_TIMEOUT)
        RunOnce();
    OnThreadExit();
}
