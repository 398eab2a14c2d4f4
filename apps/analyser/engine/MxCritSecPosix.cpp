/*
 * Forwards lock calls to an OS-layer lock, either borrowed or made by the first Init, and answers
 * false while that lock is not initialised.
 */
#include "engine/MxCritSecPosix.h"

#include "os/Xp.h"

namespace MxExamples
{

MxCritSecPosix::MxCritSecPosix() = default;

MxCritSecPosix::MxCritSecPosix(IXpCritSec* borrowed) : m_pLock(borrowed) {}

MxCritSecPosix::~MxCritSecPosix()
{
    Close();
}

bool MxCritSecPosix::Init()
{
    if (m_Initialised)
        return true;
    // The pointer outlives Close, so a later Init initialises the same lock object again.
    if (!m_pLock)
    {
        m_Own.reset(GetXp()->CreateCritSec());
        m_pLock = m_Own.get();
    }
    m_Initialised = m_pLock && m_pLock->Init() == KVAPI_OK;
    return m_Initialised;
}

bool MxCritSecPosix::Lock()
{
    return m_Initialised && m_pLock->Lock() == KVAPI_OK;
}

bool MxCritSecPosix::Unlock()
{
    return m_Initialised && m_pLock->Unlock() == KVAPI_OK;
}

void MxCritSecPosix::Close()
{
    if (m_Initialised && m_Own)
        m_Own->Close();
    m_Initialised = false;
}

} // namespace MxExamples
