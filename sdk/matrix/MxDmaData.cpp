/*
 * Keeps the DMA actions of a frame's transfers: builders hand them in, Allocate gives their
 * buffers storage, SetFrameBuffer aims them at a card buffer and Reset readies them for reuse.
 */
#include "matrix/MxDmaData.h"

#include "matrix/MxActionDma.h"
#include "matrix/MxStages.h"

namespace Hlm1_0 {

MxDmaData::~MxDmaData()
{
    for (MxActionDma* a : m_Actions)
        a->Release();
}

void MxDmaData::AddAction(MxActionDma* action, int portIndex)
{
    action->m_PortIndex = portIndex;
    m_Actions.push_back(action);
}

void MxDmaData::Reset()
{
    for (MxActionDma* a : m_Actions)
        a->ResetDone();
}

KVAPI_RESULT MxDmaData::Allocate()
{
    for (MxActionDma* a : m_Actions)
    {
        MxDataBuf* buf = a->GetDataBuf();
        if (buf == nullptr)
            return KVAPI_E_INVALID_BUF;
        // An attached buffer keeps the memory it has; the others draw theirs from m_pFrame, even
        // when more frames share this list.
        if (buf->GetState() != MX_DATABUF_ATTACHED)
        {
            const KVAPI_RESULT r = buf->Allocate(m_pFrame);
            if (KvapiFailed(r))
                return r;
        }
        // Transfers point at card buffer 0 until SetFrameBuffer picks another.
        a->SetTransferFrame(0);
    }
    return KVAPI_OK;
}

void MxDmaData::SetFrameBuffer(int index)
{
    for (MxActionDma* a : m_Actions)
        a->SetTransferFrame(static_cast<int64_t>(index));
}

void MxDmaData::BuildOutput(const KvMxRowConfig& config, IMxOutpDma& port, bool wholeFrame, const MxDmaData* input)
{
    if (m_pFrame != nullptr)
        port.BuildDmaActions(*m_pFrame, config, *this, wholeFrame, input);
}

} // namespace Hlm1_0
