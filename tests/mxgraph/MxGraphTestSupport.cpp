#include "MxGraphTestSupport.h"

#include "matrix/MxAction.h"
#include "matrix/MxActionDma.h"
#include "matrix/MxDmaData.h"

using namespace Hlm1_0;

KVAPI_RESULT RunDma(MxFrameImpl& frame, int bufIdx, HdChannel& channel)
{
    if (frame.m_pInDma == nullptr)
        return KVAPI_E_INVALID_BUF;
    frame.m_pInDma->SetFrameBuffer(bufIdx);
    KVAPI_RESULT result = KVAPI_OK;
    for (MxActionDma* a : frame.m_pInDma->GetActions())
    {
        const KVAPI_RESULT r = a->ExecuteDma(a->m_PortIndex, &channel, true);
        if (KvapiFailed(r) && KvapiSucceeded(result))
            result = r;
    }
    return result;
}

void RunList(MxFrameImpl& frame, const std::vector<MxAction*>& list)
{
    for (MxAction* a : list)
        a->Execute(&frame, a->WaitForPrerequisites() == KVAPI_OK);
}

KVAPI_RESULT RunDecode(MxFrameImpl& frame)
{
    if (frame.GetDecData() == nullptr)
        return KVAPI_E_INVALID_BUF;
    KVAPI_RESULT result = KVAPI_OK;
    for (const std::vector<MxAction*>& list : frame.GetDecData()->m_Lists)
    {
        RunList(frame, list);
        for (MxAction* a : list)
            if (KvapiFailed(a->GetResult()) && KvapiSucceeded(result))
                result = a->GetResult();
    }
    return result;
}
