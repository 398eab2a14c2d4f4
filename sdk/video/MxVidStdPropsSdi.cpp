/*
 * Pairs a video standard with a link standard and turns the geometry of one link into frame-piece
 * descriptions. Set validates both codes and loads the geometry, and the three builders read it,
 * returning an empty result while no standard is set. The active picture is scaled up to the full
 * 2160-line image, whereas the ancillary pieces keep the size of one link.
 */
#include "video/MxVidStdPropsSdi.h"

#include <kvapi/KvVidStd.h>

#include "core/KvUtil.h"

bool MxVidStdPropsSdi::Set(int vidStd, int linkStd)
{
    // Cleared before any check, so every refusal below leaves the object without a standard.
    m_VidStd = -1;
    m_LinkStd = -1;
    m_FrameProps = MxFramePropsSdi();
    if (vidStd == KVAPI_VIDSTD_UNKNOWN || KvapiFailed(KvapiCheckVidStd(vidStd)))
        return false;
    if (KvapiFailed(KvapiCheckLinkStd(linkStd)))
        return false;
    if (KvVidStdIs4k(vidStd) && linkStd == KVAPI_VIDLNK_SINGLE)
        return false;
    // The geometry keeps the code itself (a 2160-line code loads its per-link geometry).
    if (!m_FrameProps.SetVidStd(vidStd))
        return false;
    // Both codes are stored only once the geometry has loaded, so IsValid never reports a standard
    // without it.
    m_LinkStd = linkStd;
    m_VidStd = vidStd;
    return true;
}

bool MxVidStdPropsSdi::Is4k() const { return KvVidStdIs4k(m_VidStd); }

bool MxVidStdPropsSdi::Is2SiMapping() const
{
    return Is4k()
           && (m_LinkStd == KVAPI_VIDLNK_4K_QUAD_2SI || m_LinkStd == KVAPI_VIDLNK_4K_SMPTE2081
               || m_LinkStd == KVAPI_VIDLNK_4K_SMPTE2082);
}

KvMxVideoProps MxVidStdPropsSdi::GetVideoProps(int pixelFormat) const
{
    KvMxVideoProps video;
    if (!IsValid())
        return video;
    const MxFramePropsSdi& fp = m_FrameProps;
    // A 2160-line picture is twice the link's picture in both directions: 1920 x 1080 becomes 3840
    // x 2160.
    const int scale = Is4k() ? 2 : 1;
    const int width = fp.GetNumActiveSymbols() / 2 * scale;
    if (!video.Set(pixelFormat, width, fp.GetNumActiveLines(3) * scale, -1))
        return video;
    for (int field = 1; field <= static_cast<int>(fp.GetFields().size()); field++) {
        KvMxVideoField entry;
        // Turns the field number into the mask that GetNumActiveLines expects: 1 for field 1, 2
        // for field 2.
        entry.m_NumLines = fp.GetNumActiveLines(1 << (field - 1)) * scale;
        KvMxFramePieceProps piece;
        piece.Set(pixelFormat, width, entry.m_NumLines, -1);
        entry.m_Planes = piece.GetPlanes();
        video.m_Fields.push_back(std::move(entry));
    }
    video.m_RateNum = fp.GetRateNum();
    video.m_RateDen = fp.GetRateDen();
    return video;
}

KvMxHancProps MxVidStdPropsSdi::GetHancProps(int pixelFormat) const
{
    KvMxHancProps hanc;
    if (IsValid())
        hanc.Set(pixelFormat, m_FrameProps.GetNumHancSymbols(true) / 2, m_FrameProps.CountLines(), 1);
    return hanc;
}

std::vector<KvMxVancProps> MxVidStdPropsSdi::GetVancProps(int pixelFormat) const
{
    std::vector<KvMxVancProps> pieces;
    if (!IsValid())
        return pieces;
    const int width = m_FrameProps.GetNumActiveSymbols() / 2;
    auto addRun = [&](int startLine, int count) {
        // A field whose active picture touches its edge has no run there and adds no piece.
        if (count <= 0)
            return;
        KvMxVancProps piece;
        if (piece.Set(pixelFormat, width, count, startLine))
            pieces.push_back(std::move(piece));
    };
    for (const MxSdiField& f : m_FrameProps.GetFields()) {
        addRun(f.m_FirstLine, f.m_FirstActiveLine - f.m_FirstLine);
        addRun(f.m_LastActiveLine + 1, f.m_LastLine - f.m_LastActiveLine);
    }
    return pieces;
}
