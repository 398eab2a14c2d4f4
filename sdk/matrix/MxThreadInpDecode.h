#pragma once
// "MX Input Decode": woken by the input pre-process with a frame whose transfers are done, it runs
// its own list of the frame's decode actions (pixel transforms, ANC parsing, audio) and reports back,
// whatever happened. Decode thread 0 also keeps the ANC parse contexts of the input, one per
// sub-image, which the frame hands its ANC and audio actions.

#include <atomic>
#include <vector>

#include "frame/MxAncParser.h"
#include "matrix/MxThread.h"

class IXpEvent;

namespace Hlm1_0 {

class MxFrameImpl;

class MxThreadInpDecode : public MxThread
{
public:
    MxThreadInpDecode(IMxControlSink* engine, IMxDecodeOwner* owner, int decodeIndex);
    ~MxThreadInpDecode() override;

    void SetWork(MxFrameImpl* frame);
    // Before the thread starts: the contexts for the input's standard, so that the first frame finds
    // them made while other decode threads may already ask for them.
    void PrepareStandard(int vidStd, int linkStd);
    void RunOnce() override;
    void Drain() override;

    int GetDecodeIndex() const { return m_DecodeIndex; }
    // Null for a link the last frame's standard does not have.
    MxAncParseContext* GetParseContext(int link);

private:
    IMxDecodeOwner* m_pOwner;
    int m_DecodeIndex;
    IXpEvent* m_pWork = nullptr;
    std::atomic<MxFrameImpl*> m_pFrame{nullptr};
    int m_LastVidStd = -1;
    int m_LastLinkStd = -1;
    std::vector<MxAncParseContext> m_Parse;
};

} // namespace Hlm1_0
