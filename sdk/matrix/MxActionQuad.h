#pragma once
// The quad-link combines of a received 2160-line frame: each link's DMA fills a buffer of its own,
// and these actions build the frame's picture (or raw lines) from the four. Which link lines meet
// which picture lines is decided per frame from the buffers' line ranges, so that a row asking for
// part of the picture is served from transfers merged for several rows.

#include "matrix/MxAction.h"
#include "pixel/MxTfPlane.h"

namespace Hlm1_0 {

inline constexpr int MX_ACTION_SPLIT_4K = 6;
inline constexpr int MX_ACTION_COMBINE_4K = 7;
inline constexpr int MX_ACTION_SPLIT_4K_RAW = 8;
inline constexpr int MX_ACTION_COMBINE_4K_RAW = 9;

class MxActionTf;

// The link buffers of a quad action, by link number (a link the graph does not transfer is absent).
class MxActionQuad : public MxAction
{
public:
    ~MxActionQuad() override;
    // Holds the buffer as the link it names (its own link index, else the next free one).
    void AddLink(MxDataBuf* buffer);
    int GetNumLinks() const;
    MxDataBuf* GetLink(int link) const { return link >= 0 && link < 4 ? m_pLinks[link] : nullptr; }

protected:
    explicit MxActionQuad(int kind) : MxAction(kind) {}
    // The first link present, -1 none.
    int FirstLink() const;

    MxDataBuf* m_pLinks[4] = {};
    MxTfPlaneList m_LinkPlanes; // kept between frames: a frame's combine allocates nothing
};

// Four link pictures into the frame's picture buffer (the action's data buffer): directly when a
// combine slot writes the picture's format at twice the link width, else into a working picture in
// the links' format followed by a transform into the frame's.
class MxActionCombine4k : public MxActionQuad
{
public:
    explicit MxActionCombine4k(MxDataBufVideo* target);
    ~MxActionCombine4k() override;

    // After every link is added: storage for the picture, and the working picture where one is
    // needed.
    KVAPI_RESULT Prepare(IMxFrame* frame);
    KVAPI_RESULT Execute(IMxFrame* frame, bool ok) override;

    // Whether combining links of `linkFormat` into `targetFormat` needs a working picture in the
    // links' format, by division (square division or two-sample interleave).
    static bool NeedsIntermediate(int linkFormat, int targetFormat, bool square);
    MxDataBufVideo* GetWorking() const { return m_pWork; }
    MxActionTf* GetFollowUp() const { return m_pFollow; }

private:
    KVAPI_RESULT Combine(IMxFrame* frame);

    MxDataBufVideo* m_pWork = nullptr; // the target itself, or the working picture (held)
    MxActionTf* m_pFollow = nullptr;
    MxTfPlaneList m_WorkPlanes;
};

// Four links' raw lines into the frame's raw buffer; only the two-sample-interleave mapping with
// 10-bit packed or 16-bit links in the frame's own format has a combine.
class MxActionCombine4kRaw : public MxActionQuad
{
public:
    explicit MxActionCombine4kRaw(MxDataBufRawSdi* target);

    KVAPI_RESULT Prepare(IMxFrame* frame);
    KVAPI_RESULT Execute(IMxFrame* frame, bool ok) override;

private:
    KVAPI_RESULT Combine(IMxFrame* frame);
};

} // namespace Hlm1_0
