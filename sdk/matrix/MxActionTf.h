#pragma once
// A pixel transform between two data buffers of one kind: raw lines, a picture, or an ANC area.
// Prepare decides once per frame collection what the transform is (a view of the source, a copy, a
// conversion, a scaling, a timing-reference removal, or a chain of such steps through intermediate
// buffers); Execute then does it for each frame.

#include <cstdint>
#include <vector>

#include "matrix/MxAction.h"

struct MxRawSdiBuf;
struct MxVideoBuf;
class MxFramePropsSdi;

namespace Hlm1_0 {

// Difference flags of a transform.
inline constexpr int MX_TF_FORMAT = 0x100;
inline constexpr int MX_TF_STRIDE = 0x200;
inline constexpr int MX_TF_SCALING = 0x10000;
inline constexpr int MX_TF_LINES = 0x1000000;
inline constexpr int MX_TF_COPY = 0x2000000;
inline constexpr int MX_TF_TRS = 0x4000000;

class MxActionTf : public MxAction
{
public:
    MxActionTf() : MxAction(MX_ACTION_TF) {}
    ~MxActionTf() override;

    void SetSource(MxDataBuf* source);
    MxDataBuf* GetSource() const { return m_pSource; }
    KVAPI_RESULT Prepare(IMxFrame* frame);
    KVAPI_RESULT Execute(IMxFrame* frame, bool ok) override;
    // Nothing to do per frame: no difference, or only a line offset that a view absorbs.
    bool IsTrivial() const { return m_Flags == 0 || m_Flags == MX_TF_LINES; }
    // Registers the output's lines as a user of the source; false on a conflict.
    bool CanShare(int mode);
    // Points the output into the source's storage.
    void MakeView();

    int GetFlags() const { return m_Flags; }
    bool IsInPlace() const { return m_InPlace; }
    const std::vector<MxActionTf*>& GetSubTransforms() const { return m_SubTfs; }

    // Removes the timing references of a 16-bit interleaved HANC area (format 2), line by line,
    // reading at most srcWords words and writing at most dstWords; returns the words written
    // (lines × the fixed line length) and zeroes the lines from the first one that does not match.
    static int RemoveTimingRefs(const uint16_t* src, int srcWords, uint16_t* dst, int dstWords, int firstLine,
                                int numLines, const MxFramePropsSdi& props);

private:
    KVAPI_RESULT PrepareRaw(IMxFrame* frame);
    KVAPI_RESULT PrepareVideo(IMxFrame* frame);
    KVAPI_RESULT PrepareAnc(IMxFrame* frame);
    KVAPI_RESULT BuildVideoChain(IMxFrame* frame);
    KVAPI_RESULT BuildAncChain(IMxFrame* frame);
    // Appends a sub-transform from `from` into `to` (which it holds), prepared for the frame.
    KVAPI_RESULT AddStep(IMxFrame* frame, MxDataBuf* from, MxDataBuf* to);
    // A view when the output has no storage yet and may share the source; else storage of its own
    // and a copy.
    KVAPI_RESULT ViewOrCopy(IMxFrame* frame);
    KVAPI_RESULT Run(IMxFrame* frame);
    KVAPI_RESULT CopyRaw();
    KVAPI_RESULT CopyVideo();
    KVAPI_RESULT CopyAnc();
    KVAPI_RESULT Scale();
    KVAPI_RESULT RemoveTimingRefs(IMxFrame* frame);
    KVAPI_RESULT Convert();

    MxDataBuf* m_pSource = nullptr;
    bool m_InPlace = false;
    int m_Flags = 0;
    std::vector<MxActionTf*> m_SubTfs;
    int m_LineOffset = 0; // source lines (in the source buffer's own line count) before the output's first
};

} // namespace Hlm1_0
