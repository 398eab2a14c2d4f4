#pragma once
// A video standard together with its link standard, holding the SDI frame geometry of the picture
// that one link carries, and building the frame-piece descriptions of the active picture, the
// horizontal ancillary space and the vertical blanking. A plain copyable value.

#include <cstdint>
#include <vector>

#include <kvapi/KvMxFramePieceProps.h>

#include "video/MxFramePropsSdi.h"

class MxVidStdPropsSdi
{
public:
    MxVidStdPropsSdi() = default;
    MxVidStdPropsSdi(int vidStd, int linkStd) { Set(vidStd, linkStd); }
    // Identification from an SMPTE ST 352 payload identifier, and from what a receiver measured
    // (field line counts, horizontal-blanking and active words per line, frame rate, level-B flag,
    // payload identifier or 0, link kind 3 = one 6G link, 4 = one 12G link, else 0). Defined with the
    // payload-identifier code.
    explicit MxVidStdPropsSdi(uint32_t payloadId);
    MxVidStdPropsSdi(int field1Lines, int field2Lines, int hblankSymbols, int activeSymbols, double rate,
                     bool levelB, uint32_t payloadId, int linkKind);
    MxVidStdPropsSdi(const MxVidStdPropsSdi&) = default;
    MxVidStdPropsSdi& operator=(const MxVidStdPropsSdi&) = default;
    MxVidStdPropsSdi(MxVidStdPropsSdi&&) = default;
    MxVidStdPropsSdi& operator=(MxVidStdPropsSdi&&) = default;
    virtual ~MxVidStdPropsSdi() = default;

    // False, leaving no standard, for a code without geometry, a link standard outside -1..3, or a
    // 2160-line standard without a link standard. A link standard given with another standard is kept
    // (the public functions refuse that combination themselves).
    bool Set(int vidStd, int linkStd);

    bool IsValid() const { return m_VidStd != -1; }
    bool IsVidStd(int vidStd) const { return IsValid() && m_VidStd == vidStd; }
    int GetVidStd() const { return m_VidStd; }
    int GetLinkStd() const { return IsValid() ? m_LinkStd : -1; }
    bool Is4k() const;
    int GetNumLinks() const { return m_LinkStd == 0 || m_LinkStd == 1 ? 4 : 1; }
    int GetNumSubImages() const { return m_LinkStd == -1 ? 1 : 4; }
    // The picture is divided over its sub-images by two-sample interleave (else into quadrants).
    bool Is2SiMapping() const;

    // The geometry of one link's picture.
    const MxFramePropsSdi& GetFrameProps() const { return m_FrameProps; }

    // Frame pieces in a pixel format; empty (no pixel format) without a standard or format.
    KvMxVideoProps GetVideoProps(int pixelFormat) const;
    KvMxHancProps GetHancProps(int pixelFormat) const;
    // The vertical-blanking runs above and below the active picture of each field, in line order.
    std::vector<KvMxVancProps> GetVancProps(int pixelFormat) const;

protected:
    int32_t m_VidStd = -1;
    int32_t m_LinkStd = -1;
    MxFramePropsSdi m_FrameProps;
};
