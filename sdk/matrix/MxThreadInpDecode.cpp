/*
 * Decodes one frame per wake-up and turns the outcome into a status mark for the owner: 0,
 * disabled or internal error. SetWork stores the frame and sets the event; RunOnce takes both,
 * renews the parse contexts if the standard changed and then runs the list chosen by
 * m_DecodeIndex. PrepareStandard belongs before the thread starts, as m_Parse has no lock.
 */
#include "matrix/MxThreadInpDecode.h"

#include <kvapi/KvMxFrame.h>

#include "matrix/MxAction.h"
#include "matrix/MxFrameImpl.h"
#include "os/Xp.h"

namespace Hlm1_0 {

MxThreadInpDecode::MxThreadInpDecode(IMxControlSink* engine, IMxDecodeOwner* owner, int decodeIndex)
    : MxThread(engine, "MX Input Decode"), m_pOwner(owner), m_DecodeIndex(decodeIndex), m_pWork(MxNewWorkEvent())
{
}

MxThreadInpDecode::~MxThreadInpDecode()
{
    Stop();
    MxDeleteEvent(m_pWork);
}

void MxThreadInpDecode::SetWork(MxFrameImpl* frame)
{
    m_pFrame.store(frame, std::memory_order_release);
    if (m_pWork != nullptr)
        m_pWork->Set();
}

void MxThreadInpDecode::PrepareStandard(int vidStd, int linkStd)
{
    const MxVidStdPropsSdi props(vidStd, linkStd);
    if (!props.IsValid())
        return;
    m_Parse.clear();
    m_Parse.resize(static_cast<size_t>(props.GetNumSubImages()));
    // Taken from props, not from the arguments, because RunOnce compares them with the frame's
    // props; a difference would rebuild the contexts at the first frame.
    m_LastVidStd = props.GetVidStd();
    m_LastLinkStd = props.GetLinkStd();
}

MxAncParseContext* MxThreadInpDecode::GetParseContext(int link)
{
    // The pointer leads into m_Parse and dies when a new standard refills the vector.
    return link >= 0 && link < static_cast<int>(m_Parse.size()) ? &m_Parse[static_cast<size_t>(link)] : nullptr;
}

void MxThreadInpDecode::RunOnce()
{
    if (m_pWork == nullptr || m_pWork->WaitTimeout(kWorkWaitMs) != KVAPI_OK)
        return;
    MxFrameImpl* frame = m_pFrame.load(std::memory_order_acquire);
    int mark = 0;
    // A frame with any other status is not decoded, yet still reported, with mark 0.
    if (frame != nullptr && (frame->m_Status == 0 || frame->m_Status == KV_FRMSTATUS_DUPLICATE))
    {
        const KvMxRowConfig* config = frame->Config();
        if (config == nullptr || !config->m_Enable)
        {
            mark = KV_FRMSTATUS_DISABLED;
        }
        else
        {
            if (frame->m_Props.GetVidStd() != m_LastVidStd || frame->m_Props.GetLinkStd() != m_LastLinkStd)
            {
                // A new standard: the contexts start over, one per sub-image (only here may this
                // thread allocate).
                m_Parse.clear();
                m_Parse.resize(static_cast<size_t>(frame->m_Props.GetNumSubImages()));
                m_LastVidStd = frame->m_Props.GetVidStd();
                m_LastLinkStd = frame->m_Props.GetLinkStd();
            }
            bool failed = false;
            MxFrameDecData* dec = frame->GetDecData();
            if (dec != nullptr && m_DecodeIndex < static_cast<int>(dec->m_Lists.size()))
            {
                for (MxAction* a : dec->m_Lists[static_cast<size_t>(m_DecodeIndex)])
                {
                    // One failure marks the whole frame, but the remaining actions still run; each
                    // learns through the flag whether its prerequisites succeeded.
                    const KVAPI_RESULT pre = a->WaitForPrerequisites();
                    if (KvapiFailed(a->Execute(frame, KvapiSucceeded(pre))))
                        failed = true;
                }
            }
            if (failed)
                mark = KV_FRMSTATUS_ERROR_INTERNAL;
        }
    }
    if (m_pOwner != nullptr)
        m_pOwner->OnDecodeDone(mark);
}

void MxThreadInpDecode::Drain()
{
    if (m_pWork == nullptr || m_pWork->WaitTimeout(0) != KVAPI_OK)
        return;
    // Nothing is decoded during a stop; the error mark tells the owner so.
    if (m_pOwner != nullptr)
        m_pOwner->OnDecodeDone(KV_FRMSTATUS_ERROR_INTERNAL);
}

} // namespace Hlm1_0
