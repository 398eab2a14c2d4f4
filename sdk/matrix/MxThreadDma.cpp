/*
 * Passes frames to a worker through a one-slot mailbox, an atomic pointer plus an event, and
 * answers the owner once per event taken. SetWork fills the slot, RunOnce waits for it and Drain
 * polls it at a stop; both run the list through RunActions. A second SetWork before the answer
 * overwrites the pointer, so the owner has to wait for OnDmaDone first.
 */
#include "matrix/MxThreadDma.h"

#include "device/KvaHalRecords.h"
#include "matrix/HdChannel.h"
#include "matrix/MxActionDma.h"
#include "matrix/MxDmaData.h"
#include "matrix/MxProfile.h"
#include "os/Xp.h"

namespace Hlm1_0 {

MxThreadDma::MxThreadDma(IMxControlSink* engine, IMxDmaOwner* owner, HdChannel* channel, int portIndex)
    : MxThread(engine, "MX DMA"), m_pOwner(owner), m_pChannel(channel), m_PortIndex(portIndex),
      m_pWork(MxNewWorkEvent())
{
}

MxThreadDma::~MxThreadDma()
{
    // The loop waits on m_pWork, so the thread must have ended before the event goes.
    Stop();
    MxDeleteEvent(m_pWork);
}

void MxThreadDma::SetWork(MxDmaData* data)
{
    // Stored before Set: the other way round, the worker could wake and load the previous frame.
    m_pData.store(data, std::memory_order_release);
    if (m_pWork != nullptr)
        m_pWork->Set();
}

void MxThreadDma::RunActions(MxDmaData& data, int64_t& waitUs, bool& failed, int64_t* statusUs)
{
    for (MxActionDma* a : data.GetActions())
    {
        if (a->m_PortIndex != m_PortIndex)
            continue;
        const uint64_t before = MxProfile::NowUs();
        // A failed prerequisite still reaches ExecuteDma, as false, and a failed transfer does not
        // end the loop.
        const KVAPI_RESULT pre = a->WaitForPrerequisites();
        waitUs += static_cast<int64_t>(MxProfile::NowUs() - before);
        if (KvapiFailed(a->ExecuteDma(m_PortIndex, m_pChannel, KvapiSucceeded(pre))))
            failed = true;
        if (statusUs != nullptr && m_pChannel != nullptr)
        {
            KvaPortStatus status;
            if (KvapiSucceeded(m_pChannel->GetPortStatus(status)))
                *statusUs += status.m_LastDmaUs;
        }
    }
}

void MxThreadDma::RunOnce()
{
    if (m_pWork == nullptr || m_pWork->WaitTimeout(kWorkWaitMs) != KVAPI_OK)
        return;
    MxDmaData* data = m_pData.load(std::memory_order_acquire);
    int64_t waitUs = 0;
    int64_t statusUs = 0;
    bool failed = false;
    if (data != nullptr)
        RunActions(*data, waitUs, failed, &statusUs);
    else
        failed = true; // woken without a frame: nothing was moved
    // A negative sum would turn into a huge unsigned sample: -1 would become 18446744073709551615.
    if (m_pProfile != nullptr)
        m_pProfile->AddSample(static_cast<uint64_t>(statusUs < 0 ? 0 : statusUs), 0);
    if (m_pOwner != nullptr)
        m_pOwner->OnDmaDone(waitUs, failed);
}

void MxThreadDma::Drain()
{
    if (m_pWork == nullptr || m_pWork->WaitTimeout(0) != KVAPI_OK)
        return;
    // A frame handed over just before the stop is still moved and reported.
    MxDmaData* data = m_pData.load(std::memory_order_acquire);
    int64_t waitUs = 0;
    bool failed = false;
    if (data != nullptr)
        RunActions(*data, waitUs, failed, nullptr);
    if (m_pOwner != nullptr)
        m_pOwner->OnDmaDone(waitUs, false);
}

} // namespace Hlm1_0
