#pragma once
// The transfer of one data buffer between the card's frame memory and the host, run by the DMA
// thread of its port through that port's frame channel.

#include <memory>

#include <kvapi/KvFrameBufTrPars.h>

#include "matrix/MxAction.h"

class HdChannel;

namespace Hlm1_0 {

class MxActionDma : public MxAction
{
public:
    MxActionDma() : MxAction(MX_ACTION_DMA) {}

    // The engine's transfers wait this long for the card.
    static constexpr int kTimeoutMs = 200;

    void SetTransferPars(std::unique_ptr<KvFrameBufTrPars> pars) { m_pPars = std::move(pars); }
    KvFrameBufTrPars* GetTransferPars() const { return m_pPars.get(); }
    // KVAPI_E_INVALID_BUF unless the buffer has storage (or without parameters).
    KVAPI_RESULT InitTransferFrame(int64_t frame);
    void SetTransferFrame(int64_t frame);
    KVAPI_RESULT ExecuteDma(int portIndex, HdChannel* channel, bool ok);
    // A DMA runs only through ExecuteDma: KVAPI_E_INTERNAL, done set.
    KVAPI_RESULT Execute(IMxFrame* frame, bool ok) override;

    int m_PortIndex = -1;

private:
    KVAPI_RESULT Transfer(HdChannel& channel);
    std::unique_ptr<KvFrameBufTrPars> m_pPars;
};

} // namespace Hlm1_0
