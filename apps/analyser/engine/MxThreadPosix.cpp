/*
 * Runs a plain function on an OS-layer thread and joins that thread before its object is freed.
 * The thread enters through Trampoline, which reads the function and argument from this object.
 * The object must therefore outlive the thread, which Close ensures by waiting first.
 */
#include "engine/MxThreadPosix.h"

#include <cstdio>

#include "os/IXpThread.h"
#include "os/Xp.h"

namespace MxExamples
{

MxThreadPosix::MxThreadPosix(std::string name) : m_Name(std::move(name)) {}

MxThreadPosix::~MxThreadPosix()
{
    Close();
}

void MxThreadPosix::Trampoline(void* self)
{
    auto* thread = static_cast<MxThreadPosix*>(self);
    thread->m_Function(thread->m_Argument);
}

bool MxThreadPosix::Start(MxThreadFunc function, void* argument)
{
    if (!function || m_Thread)
        return false;
    std::unique_ptr<IXpThread> thread(GetXp()->CreateThread());
    if (!thread)
        return false;
    // Stored before the start, because the new thread may read them before Start returns.
    m_Function = function;
    m_Argument = argument;
    if (thread->Start(&MxThreadPosix::Trampoline, this) != KVAPI_OK)
        return false;
    thread->SetName(m_Name.c_str());
    m_Thread = std::move(thread);
    m_Started = true;
    return true;
}

bool MxThreadPosix::SetPriority(int level)
{
    return m_Thread && level >= 0 && level <= 4 && m_Thread->SetPriorityLevel(level) == KVAPI_OK;
}

void MxThreadPosix::WaitFinished()
{
    if (!m_Started || !m_Thread)
        return;
    // A time-out of the first step brings the one report; the later steps wait on silently until
    // the result is something else.
    if (m_Thread->WaitForEndTimeout(kJoinStepMs) == KVAPI_E_TIMEOUT)
    {
        if (m_SlowJoin)
            m_SlowJoin(m_Name);
        else
            std::fprintf(stderr, "Thread \"%s\" has not ended after %u ms; still waiting\n", m_Name.c_str(),
                         kJoinStepMs);
        while (m_Thread->WaitForEndTimeout(kJoinStepMs) == KVAPI_E_TIMEOUT)
        {
        }
    }
    m_Started = false;
}

void MxThreadPosix::Close()
{
    WaitFinished();
    if (m_Thread)
        m_Thread->Close();
    m_Thread.reset();
}

} // namespace MxExamples
