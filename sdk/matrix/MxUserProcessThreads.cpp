/*
 * Builds one thread for each pair of callback and phase and files it twice: by phase, for the
 * hand-over and deletion, and in creation order, for the stop request. StartPhase sets a phase's
 * counter to its number of threads, then gives them all the same data object. A non-empty phase
 * list is what marks the threads as created, so StopThreads has to empty both lists before
 * CreateThreads can work again.
 */
#include "matrix/MxUserProcessThreads.h"

#include <new>

#include "matrix/MxProcessImpl.h"

namespace Hlm1_0 {

MxUserProcessThreads::~MxUserProcessThreads()
{
    StopThreads();
}

void MxUserProcessThreads::SetEngine(MxProcessImpl* engine)
{
    m_pSink = engine;
}

KVAPI_RESULT MxUserProcessThreads::CreateThreads(int numPhases, const std::vector<MxCallback>& callbacks,
                                                 const MxThreadConfig& config)
{
    if (!m_Phases.empty())
        return KVAPI_E_STARTED;
    if (callbacks.empty())
        return KVAPI_E_NOT_INITIALIZED;
    if (numPhases < 1 || numPhases > MxUserProcess::kMaxPhases)
        return KVAPI_E_INVALID_ARG;
    bool failed = false;
    try
    {
        for (int p = 0; p < numPhases; ++p)
            m_Phases.push_back(std::make_unique<Phase>());
        // With the room reserved up front, adding to m_All after release() cannot throw; 2
        // callbacks and 3 phases reserve 6 entries.
        m_All.reserve(callbacks.size() * static_cast<size_t>(numPhases));
        for (size_t c = 0; c < callbacks.size() && !failed; ++c)
        {
            for (int p = 0; p < numPhases && !failed; ++p)
            {
                Phase& phase = *m_Phases[static_cast<size_t>(p)];
                phase.m_State.m_Pending.store(0);
                auto thread = std::make_unique<MxCbThread>(m_pSink, &phase.m_State, p, static_cast<int>(c),
                                                           callbacks[c].m_pFunc, callbacks[c].m_pContext);
                if (KvapiFailed(thread->Start(config)))
                {
                    failed = true;
                    break;
                }
                // The unique_ptr still owns the thread here, so a bad_alloc from this push_back
                // destroys it.
                phase.m_Threads.push_back(thread.get());
                m_All.push_back(thread.release());
            }
        }
    }
    catch (const std::bad_alloc&)
    {
        failed = true;
    }
    if (failed)
    {
        StopThreads();
        return KVAPI_E_INTERNAL;
    }
    return KVAPI_OK;
}

void MxUserProcessThreads::StartPhase(KvMxData& data)
{
    // With no threads created the list is empty, so any phase number is ignored.
    if (data.m_Phase < 0 || data.m_Phase >= static_cast<int>(m_Phases.size()))
        return;
    Phase& phase = *m_Phases[static_cast<size_t>(data.m_Phase)];
    // The full count must be stored before the first SetWork, since a thread can finish while the
    // loop is still handing out work.
    phase.m_State.m_Pending.store(static_cast<int>(phase.m_Threads.size()), std::memory_order_release);
    for (MxCbThread* t : phase.m_Threads)
        t->SetWork(&data);
}

KVAPI_RESULT MxUserProcessThreads::StopThreads()
{
    // Every thread sits in a wait of up to its work period when the stop comes.
    for (MxCbThread* t : m_All)
        t->RequestStop();
    // Phase by phase, each thread stopped before it goes.
    for (std::unique_ptr<Phase>& phase : m_Phases)
    {
        for (MxCbThread* t : phase->m_Threads)
            delete t;
        phase->m_Threads.clear();
    }
    m_All.clear();
    m_Phases.clear();
    return KVAPI_OK;
}

} // namespace Hlm1_0
