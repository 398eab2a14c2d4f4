/*
 * Collects the frame callbacks and passes them, once, to the owned thread stage. CreateThreads
 * checks its preconditions before it hands the list over, and the started flag it sets blocks
 * registration and a second start until StopThreads clears it. StartPhase forwards data only while
 * that flag is set.
 */
#include "matrix/MxUserProcess.h"

namespace Hlm1_0 {

MxUserProcess::MxUserProcess(IMxCallbackThreads* threads) : m_pThreads(threads) {}

MxUserProcess::~MxUserProcess()
{
    // The threads have to end while the stage still exists, so this comes before the delete.
    Reset();
    delete m_pThreads;
}

void MxUserProcess::SetEngine(MxProcessImpl* engine)
{
    if (m_pThreads != nullptr)
        m_pThreads->SetEngine(engine);
}

KVAPI_RESULT MxUserProcess::AddCallback(KvMxFrameCallback callback, void* context)
{
    if (m_Started)
        return KVAPI_E_STARTED;
    if (callback == nullptr)
        return KVAPI_E_INVALID_ARG;
    if (static_cast<int>(m_Callbacks.size()) >= kMaxCallbacks)
        return KVAPI_E_OUT_OF_RESOURCES;
    m_Callbacks.push_back(MxCallback{callback, context});
    return KVAPI_OK;
}

KVAPI_RESULT MxUserProcess::CreateThreads(int numPhases, const MxThreadConfig& config)
{
    if (m_Started)
        return KVAPI_E_STARTED;
    if (m_Callbacks.empty())
        return KVAPI_E_NOT_INITIALIZED;
    if (numPhases < 1 || numPhases > kMaxPhases)
        return KVAPI_E_INVALID_ARG;
    if (m_pThreads == nullptr)
        return KVAPI_E_NOT_SUPPORTED;
    // On failure m_Started stays false, so a caller may add callbacks or try again without a stop
    // in between.
    const KVAPI_RESULT r = m_pThreads->CreateThreads(numPhases, m_Callbacks, config);
    if (KvapiFailed(r))
        return r;
    m_Started = true;
    return KVAPI_OK;
}

void MxUserProcess::StartPhase(KvMxData& data)
{
    if (m_Started && m_pThreads != nullptr)
        m_pThreads->StartPhase(data);
}

KVAPI_RESULT MxUserProcess::StopThreads()
{
    // Also after a failed CreateThreads, which may have left threads behind.
    if (m_pThreads != nullptr)
        m_pThreads->StopThreads();
    m_Started = false;
    return KVAPI_OK;
}

KVAPI_RESULT MxUserProcess::Reset()
{
    StopThreads();
    m_Callbacks.clear();
    return KVAPI_OK;
}

} // namespace Hlm1_0
