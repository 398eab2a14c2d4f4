/*
 * Forwards to an OS-layer event that is kept only once it was both made and created, so a null
 * m_Event makes the calls on it answer false.
 */
#include "engine/MxEventPosix.h"

#include "os/IXpEvent.h"
#include "os/Xp.h"

namespace MxExamples
{

MxEventPosix::~MxEventPosix()
{
    Close();
}

bool MxEventPosix::Create(bool manualReset)
{
    if (m_Event)
        return false;
    std::unique_ptr<IXpEvent> event(GetXp()->CreateEvent());
    if (!event || event->Create(manualReset) != KVAPI_OK)
        return false;
    m_Event = std::move(event);
    return true;
}

bool MxEventPosix::Set()
{
    return m_Event && m_Event->Set() == KVAPI_OK;
}

bool MxEventPosix::Reset()
{
    return m_Event && m_Event->Reset() == KVAPI_OK;
}

bool MxEventPosix::Wait()
{
    return m_Event && m_Event->Wait() == KVAPI_OK;
}

// False covers a time-out, a failed wait and a missing event alike.
bool MxEventPosix::WaitTimeout(uint32_t ms)
{
    return m_Event && m_Event->WaitTimeout(ms) == KVAPI_OK;
}

void MxEventPosix::Close()
{
    if (m_Event)
        m_Event->Close();
    m_Event.reset();
}

} // namespace MxExamples
