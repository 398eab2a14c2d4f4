/*
 * Puts a lock, state checks and range checks in front of an engine and forwards the calls that
 * pass. The first attach with an acceptable port list creates the engine, from the maker
 * registered for the kind of devices in that list. The engine then lives until a successful Reset
 * or the destructor, and later lists must be of the same kind. Calls other than the attaches
 * answer KVAPI_E_NOT_ATTACHED while there is no engine, and all but Stop are refused while its
 * m_Started flag is set.
 */
#include <kvapi/KvMxProcess.h>

#include <kvapi/KvMxPort.h>

#include "device/IDevice.h"
#include "matrix/IMxProcess.h"
#include "matrix/MxEngineRegistry.h"
#include "matrix/MxPortList.h"
#include "matrix/MxUtility.h"
#include "os/CritSecAutoLock.h"
#include "os/Xp.h"

namespace {

// Both limits are compared after a cast to unsigned, so one test covers both ends: row -1 becomes
// 4294967295 and is refused just like row 16.
constexpr unsigned kMaxRow = 15;
constexpr unsigned kMaxExtraDelay = 10;

// The engine kind a port list asks for: KVAPI_E_INVALID_PORT for an empty list or one mixing devices
// with and without frame memory.
KVAPI_RESULT EngineKindOf(const MxPortList& list, MxEngineKind& kind)
{
    if (list.IsEmpty())
        return KVAPI_E_INVALID_PORT;
    int blockBased = 0;
    for (const MxPortEntry& e : list.GetEntries())
    {
        if (e.m_pDevice == nullptr)
            return KVAPI_E_INVALID_PORT;
        if (e.m_pDevice->HasFunctionBlocks())
            ++blockBased;
    }
    // With two entries, a count of 2 selects Memoryless, 0 selects FrameMemory and 1 is refused.
    // On a refusal kind keeps the caller's value.
    if (blockBased != 0 && blockBased != list.GetNumEntries())
        return KVAPI_E_INVALID_PORT;
    kind = blockBased != 0 ? MxEngineKind::Memoryless : MxEngineKind::FrameMemory;
    return KVAPI_OK;
}

} // namespace

KvMxProcess::KvMxProcess()
{
    // The makers have to be registered before the first attach looks one up in
    // CheckPortsForEngine.
    MxRegisterEngines();
    m_pLock = GetXp()->CreateCritSec();
    if (m_pLock != nullptr)
        m_pLock->Init();
    MxUtility::Instance().AddRef();
}

KvMxProcess::~KvMxProcess()
{
    {
        // The inner scope releases the lock before it is closed and deleted further down.
        CritSecAutoLock lock(m_pLock);
        // A stop that fails is not the end: the engine's destructor waits for its threads.
        if (IsStarted())
            m_pEngine->Stop();
    }
    delete m_pEngine;
    m_pEngine = nullptr;
    MxUtility::Instance().Release();
    if (m_pLock != nullptr)
    {
        m_pLock->Close();
        delete m_pLock;
    }
}

KVAPI_RESULT KvMxProcess::CheckConfigurable() const
{
    if (m_pEngine == nullptr)
        return KVAPI_E_NOT_ATTACHED;
    return IsStarted() ? KVAPI_E_STARTED : KVAPI_OK;
}

// Takes no lock itself; its callers in this class already hold m_pLock.
bool KvMxProcess::IsStarted() const
{
    return m_pEngine != nullptr && m_pEngine->m_Started.load();
}

// Chooses the engine on the first attach; later lists must suit the engine chosen.
KVAPI_RESULT KvMxProcess::CheckPortsForEngine(const KvMxPort& ports)
{
    const MxPortList* list = ports.GetPortList();
    if (list == nullptr)
        return KVAPI_E_NOT_ATTACHED;
    MxEngineKind kind = MxEngineKind::FrameMemory;
    const KVAPI_RESULT r = EngineKindOf(*list, kind);
    // Once an engine exists, a bad list and a list of the other kind get the same answer: an empty
    // list gives KVAPI_E_INVALID_PORT on a new facade but KVAPI_E_ATTACHED here.
    if (m_pEngine != nullptr)
        return KvapiSucceeded(r) && static_cast<int>(kind) == m_EngineKind ? KVAPI_OK : KVAPI_E_ATTACHED;
    if (KvapiFailed(r))
        return r;
    const MxEngineMaker maker = GetMxEngineMaker(kind);
    if (maker == nullptr)
        return KVAPI_E_NOT_SUPPORTED; // no engine of that kind in this SDK
    m_pEngine = maker();
    if (m_pEngine == nullptr)
        return KVAPI_E_OUT_OF_MEM;
    // The choice stays even if the attach fails afterwards: row 16 on a new facade is refused, yet
    // leaves an engine bound to this kind until Reset.
    m_EngineKind = static_cast<int>(kind);
    return KVAPI_OK;
}

KVAPI_RESULT KvMxProcess::AddFrameCallback(KvMxFrameCallback callback, void* context)
{
    CritSecAutoLock lock(m_pLock);
    if (const KVAPI_RESULT r = CheckConfigurable(); KvapiFailed(r))
        return r;
    return m_pEngine->AddFrameCallback(callback, context);
}

KVAPI_RESULT KvMxProcess::AttachRowToInput(int row, const KvMxPort& ports)
{
    CritSecAutoLock lock(m_pLock);
    const KVAPI_RESULT r = CheckPortsForEngine(ports);
    if (KvapiFailed(r))
        return r;
    // Tested after the list, so a list of the other kind answers KVAPI_E_ATTACHED even while the
    // engine runs.
    if (IsStarted())
        return KVAPI_E_STARTED;
    if (static_cast<unsigned>(row) > kMaxRow)
        return KVAPI_E_INVALID_ROW;
    return m_pEngine->AttachRowToInput(row, ports);
}

KVAPI_RESULT KvMxProcess::AttachRowToOutput(int row, const KvMxPort& ports, int extraDelay)
{
    CritSecAutoLock lock(m_pLock);
    const KVAPI_RESULT r = CheckPortsForEngine(ports);
    if (KvapiFailed(r))
        return r;
    if (IsStarted())
        return KVAPI_E_STARTED;
    if (static_cast<unsigned>(row) > kMaxRow)
        return KVAPI_E_INVALID_ROW;
    if (static_cast<unsigned>(extraDelay) > kMaxExtraDelay)
        return KVAPI_E_INVALID_DELAY;
    return m_pEngine->AttachRowToOutput(row, ports, extraDelay);
}

KVAPI_RESULT KvMxProcess::SetRowConfig(int row, const KvMxRowConfig& config)
{
    CritSecAutoLock lock(m_pLock);
    if (const KVAPI_RESULT r = CheckConfigurable(); KvapiFailed(r))
        return r;
    if (static_cast<unsigned>(row) > kMaxRow)
        return KVAPI_E_INVALID_ROW;
    return m_pEngine->SetRowConfig(row, config);
}

KVAPI_RESULT KvMxProcess::GetDefaultEndToEndDelay(int& delay, double& numPhases)
{
    CritSecAutoLock lock(m_pLock);
    // Even this query is refused while the engine is started.
    if (const KVAPI_RESULT r = CheckConfigurable(); KvapiFailed(r))
        return r;
    return m_pEngine->GetDefaultEndToEndDelay(delay, numPhases);
}

KVAPI_RESULT KvMxProcess::SetEndToEndDelay(int delay)
{
    CritSecAutoLock lock(m_pLock);
    if (const KVAPI_RESULT r = CheckConfigurable(); KvapiFailed(r))
        return r;
    return m_pEngine->SetEndToEndDelay(delay);
}

KVAPI_RESULT KvMxProcess::Start()
{
    CritSecAutoLock lock(m_pLock);
    if (const KVAPI_RESULT r = CheckConfigurable(); KvapiFailed(r))
        return r;
    return m_pEngine->Start();
}

KVAPI_RESULT KvMxProcess::Stop()
{
    CritSecAutoLock lock(m_pLock);
    // CheckConfigurable can't be used here, since it refuses the very state that Stop needs.
    if (m_pEngine == nullptr)
        return KVAPI_E_NOT_ATTACHED;
    if (!IsStarted())
        return KVAPI_E_NOT_STARTED;
    return m_pEngine->Stop();
}

KVAPI_RESULT KvMxProcess::Reset()
{
    CritSecAutoLock lock(m_pLock);
    if (const KVAPI_RESULT r = CheckConfigurable(); KvapiFailed(r))
        return r;
    const KVAPI_RESULT r = m_pEngine->Reset();
    // A failed reset keeps the engine and its kind, so the facade stays attached. After a
    // successful one the next attach is free to choose either kind.
    if (KvapiFailed(r))
        return r;
    delete m_pEngine;
    m_pEngine = nullptr;
    m_EngineKind = -1;
    return KVAPI_OK;
}

KVAPI_RESULT KvMxProcess::PrintProfilingInfo()
{
    CritSecAutoLock lock(m_pLock);
    if (const KVAPI_RESULT r = CheckConfigurable(); KvapiFailed(r))
        return r;
    return m_pEngine->PrintProfilingInfo();
}
