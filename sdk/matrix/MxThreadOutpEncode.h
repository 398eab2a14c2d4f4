#pragma once
// "MX Output Encode": woken by the output encoder with a frame the callbacks filled, it runs its own
// list of the frame's encode actions and reports back. Encode thread 0 keeps the ANC build contexts
// of the output, one per sub-image, which the frame hands its ANC encode action.

#include <atomic>
#include <vector>

#include "frame/MxAncBuilder.h"
#include "matrix/MxThread.h"

class IXpEvent;

namespace Hlm1_0 {

class MxFrameImpl;

class MxThreadOutpEncode : public MxThread
{
public:
    MxThreadOutpEncode(IMxControlSink* engine, IMxEncodeOwner* owner, int encodeIndex);
    ~MxThreadOutpEncode() override;

    void SetWork(MxFrameImpl* frame);
    void RunOnce() override;
    void Drain() override;

    int GetEncodeIndex() const { return m_EncodeIndex; }
    MxAncBuildContext* GetBuildContext(int link);

private:
    void RunList(MxFrameImpl& frame);

    IMxEncodeOwner* m_pOwner;
    int m_EncodeIndex;
    IXpEvent* m_pWork = nullptr;
    std::atomic<MxFrameImpl*> m_pFrame{nullptr};
    int m_LastVidStd = -1;
    int m_LastLinkStd = -1;
    std::vector<MxAncBuildContext> m_Build;
};

} // namespace Hlm1_0
