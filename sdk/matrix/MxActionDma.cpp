#include "matrix/MxActionDma.h"

#include <algorithm>
#include <cstdint>

#include "matrix/HdChannel.h"

namespace Hlm1_0 {

KVAPI_RESULT MxActionDma::InitTransferFrame(int64_t frame)
{
    if (m_pPars == nullptr || m_pDataBuf == nullptr || m_pDataBuf->GetState() != MX_DATABUF_ATTACHED)
        return KVAPI_E_INVALID_BUF;
    m_pPars->m_Frame = frame;
    return KVAPI_OK;
}

void MxActionDma::SetTransferFrame(int64_t frame)
{
    if (m_pPars != nullptr)
        m_pPars->m_Frame = frame;
}

KVAPI_RESULT MxActionDma::Execute(IMxFrame*, bool)
{
    m_Result = KVAPI_E_INTERNAL;
    SetDone();
    return m_Result;
}

KVAPI_RESULT MxActionDma::Transfer(HdChannel& channel)
{
    const bool output = channel.IsOutput();
    KVAPI_RESULT r = m_pDataBuf->FillTransfer(m_pPars.get(), output);
    if (KvapiFailed(r))
        return r;
    // Storage is handed out in whole units of the buffer's alignment, and the card's sizes are
    // rounded up to 32 bytes: a raw or video piece may use the rest of its last unit.
    if (m_pPars->m_Kind == KV_FRAMEBUF_TR_RAW || m_pPars->m_Kind == KV_FRAMEBUF_TR_VIDEO) {
        const int64_t align = std::max(m_pDataBuf->GetAlignment(), 1);
        const int64_t rounded = (static_cast<int64_t>(m_pPars->m_BufSize) + align - 1) / align * align;
        m_pPars->m_BufSize = static_cast<int>(std::min<int64_t>(rounded, INT32_MAX));
    }
    switch (m_pPars->m_Kind) {
    case KV_FRAMEBUF_TR_VIDEO: {
        auto& p = static_cast<KvFrameBufTrParsVideo&>(*m_pPars);
        return output ? channel.WriteVideo(p, kTimeoutMs) : channel.ReadVideo(p, kTimeoutMs);
    }
    case KV_FRAMEBUF_TR_RAW: {
        auto& p = static_cast<KvFrameBufTrParsRaw&>(*m_pPars);
        return output ? channel.WriteRaw(p, kTimeoutMs) : channel.ReadRaw(p, kTimeoutMs);
    }
    case KV_FRAMEBUF_TR_ANC2: {
        auto& p = static_cast<KvFrameBufTrParsAnc2&>(*m_pPars);
        if (output)
            return channel.WriteAnc(p, kTimeoutMs);
        // One stream owns the whole buffer, which was laid out for the card's size: a stream of
        // packed 10-bit words has fewer bytes than that size (rounded to 32 by the card), and
        // offering only the stream would have every HANC read of a 3G input refused as too small.
        if (p.m_pBuf2 == nullptr && m_pDataBuf->GetSize() > p.m_BufSize)
            p.m_BufSize = m_pDataBuf->GetSize();
        r = channel.ReadAnc(p, kTimeoutMs);
        if (m_pDataBuf->GetKind() == MX_DATABUF_ANC) {
            auto* anc = static_cast<MxDataBufAnc*>(m_pDataBuf);
            if (KvapiFailed(r)) {
                anc->SetDataSize(0);
            } else {
                const int64_t bits = (static_cast<int64_t>(p.m_BufSize) + p.m_BufSize2) * 8;
                const int64_t symbols = bits / NumBitsPerSymbol(p.m_DataFormat);
                anc->SetDataSize(static_cast<int>(std::min<int64_t>(symbols, INT32_MAX)) & ~1);
            }
        }
        return r;
    }
    default:
        return KVAPI_E_INVALID_TYPE;
    }
}

KVAPI_RESULT MxActionDma::ExecuteDma(int portIndex, HdChannel* channel, bool ok)
{
    (void)portIndex;
    if (!ok)
        m_Result = KVAPI_E_INTERNAL;
    else if (channel == nullptr || m_pPars == nullptr || m_pDataBuf == nullptr)
        m_Result = KVAPI_E_INTERNAL;
    else
        m_Result = Transfer(*channel);
    SetDone();
    return m_Result;
}

} // namespace Hlm1_0
