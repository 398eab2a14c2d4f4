/*
 * Encodes one frame per wake-up and tells the owner when the list is through, without passing a
 * result. SetWork stores the frame before setting the event; RunOnce and Drain take it and share
 * RunList. On encode index 0, RunOnce also renews the build contexts before the list runs, so that
 * GetBuildContext already matches the frame's standard.
 */
#include "matrix/MxThreadOutpEncode.h"

#include "frame/MxRowConfig.h"
#include "matrix/MxAction.h"
#include "matrix/MxFrameImpl.h"
#include "os/Xp.h"

namespace Hlm1_0 {

MxThreadOutpEncode::MxThreadOutpEncode(IMxControlSink* engine, IMxEncodeOwner* owner, int encodeIndex)
    : MxThread(engine, "MX Output Encode"), m_pOwner(owner), m_EncodeIndex(encodeIndex), m_pWork(MxNewWorkEvent())
{
}

MxThreadOutpEncode::~MxThreadOutpEncode()
{
    Stop();
    MxDeleteEvent(m_pWork);
}

void MxThreadOutpEncode::SetWork(MxFrameImpl* frame)
{
    m_pFrame.store(frame, std::memory_order_release);
    if (m_pWork != nullptr)
        m_pWork->Set();
}

MxAncBuildContext* MxThreadOutpEncode::GetBuildContext(int link)
{
    return link >= 0 && link < static_cast<int>(m_Build.size()) ? &m_Build[static_cast<size_t>(link)] : nullptr;
}

void MxThreadOutpEncode::RunList(MxFrameImpl& frame)
{
    MxFrameEncData* enc = frame.m_pEncData;
    // An index past the lists means no work for this thread: with two lists, index 2 returns here
    // and the frame is still reported.
    if (enc == nullptr || m_EncodeIndex >= static_cast<int>(enc->m_Lists.size()))
        return;
    // Results are the actions' own: a failed encode leaves its piece as the action left it.
    for (MxAction* a : enc->m_Lists[static_cast<size_t>(m_EncodeIndex)])
    {
        const KVAPI_RESULT pre = a->WaitForPrerequisites();
        (void)a->Execute(&frame, KvapiSucceeded(pre));
    }
}

void MxThreadOutpEncode::RunOnce()
{
    if (m_pWork == nullptr || m_pWork->WaitTimeout(kWorkWaitMs) != KVAPI_OK)
        return;
    MxFrameImpl* frame = m_pFrame.load(std::memory_order_acquire);
    if (frame != nullptr)
    {
        const KvMxRowConfig* config = frame->Config();
        // Other indices leave m_Build empty, so their GetBuildContext returns null. Without a
        // config the last standard stays as it was, and the next frame tries again.
        if (m_EncodeIndex == 0 && config != nullptr &&
            (frame->m_Props.GetVidStd() != m_LastVidStd || frame->m_Props.GetLinkStd() != m_LastLinkStd))
        {
            // Cleared first because resize keeps existing elements: going from 1 to 4 sub-images
            // would otherwise carry the old first context into Init.
            m_Build.clear();
            m_Build.resize(static_cast<size_t>(frame->m_Props.GetNumSubImages()));
            for (size_t i = 0; i < m_Build.size(); ++i)
                m_Build[i].Init(frame->m_Props, *config, static_cast<int>(i), true);
            m_LastVidStd = frame->m_Props.GetVidStd();
            m_LastLinkStd = frame->m_Props.GetLinkStd();
        }
        RunList(*frame);
    }
    if (m_pOwner != nullptr)
        m_pOwner->OnEncodeDone();
}

void MxThreadOutpEncode::Drain()
{
    // Polls without waiting; with no work pending there is no report.
    if (m_pWork == nullptr || m_pWork->WaitTimeout(0) != KVAPI_OK)
        return;
    MxFrameImpl* frame = m_pFrame.load(std::memory_order_acquire);
    if (frame != nullptr)
        RunList(*frame);
    if (m_pOwner != nullptr)
        m_pOwner->OnEncodeDone();
}

} // namespace Hlm1_0
