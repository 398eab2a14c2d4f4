/*
 * Joins the pictures or raw SDI lines of up to four links into one target buffer. AddLink fills
 * the link slots, Prepare sets up the buffers, and each Execute then runs Combine, so Prepare has
 * to succeed first. The picture variant writes straight into the target when the combine can
 * produce its size and format; otherwise it goes through a work picture and a follow-up transform.
 * Both variants first move the link planes on to the line where the target starts, because the
 * combine routines are given no line numbers.
 */
#include "matrix/MxActionQuad.h"

#include <algorithm>
#include <utility>

#include <kvapi/KvMxFrame.h>

#include "frame/IMxFrame.h"
#include "matrix/MxActionTf.h"
#include "matrix/MxTfPlanes.h"
#include "pixel/MxTransform.h"
#include "pixel/MxTransformCombine4k.h"
#include "video/MxFormatMath.h"
#include "video/MxFramePropsSdi.h"

namespace Hlm1_0 {

namespace {

constexpr int kSquareDivision = 1;

// Link standards outside this set and the square division get no line adjustment in the picture
// combine, and the raw combine refuses them.
bool IsInterleave(int linkStd) { return linkStd == 0 || linkStd == 2 || linkStd == 3; }

// Moves a plane `lines` lines on (never past its end).
void Advance(MxTfPlane& p, int lines, int64_t lineBytes)
{
    // A link that starts at or after the wanted line gives a skip of zero or less and stays where
    // it is.
    if (p.data == nullptr || lines <= 0)
        return;
    // With 5 lines left, a skip of 8 moves 5 and leaves the plane empty. A plane without a
    // positive stride is packed, so lineBytes is the step.
    lines = std::min(lines, std::max(p.lines, 0));
    p.data += static_cast<int64_t>(lines) * (p.stride > 0 ? p.stride : lineBytes);
    p.lines -= lines;
}

} // namespace

MxActionQuad::~MxActionQuad()
{
    // Gives back the reference AddLink took on each buffer.
    for (MxDataBuf*& b : m_pLinks)
        MxReleaseRef(b);
}

void MxActionQuad::AddLink(MxDataBuf* buffer)
{
    if (buffer == nullptr)
        return;
    int link = -1;
    if (buffer->GetKind() == MX_DATABUF_VIDEO)
        link = static_cast<MxDataBufVideo*>(buffer)->GetLink();
    else if (buffer->GetKind() == MX_DATABUF_RAW)
        link = static_cast<MxDataBufRawSdi*>(buffer)->GetLink();
    // A buffer with no usable link number, or whose slot is taken, goes to the lowest free slot:
    // the second of two buffers that both report link 0 lands in slot 1. With all four slots full
    // it is ignored and no reference is taken.
    if (link < 0 || link > 3 || m_pLinks[link] != nullptr)
    {
        link = -1;
        for (int i = 0; i < 4 && link < 0; ++i)
            if (m_pLinks[i] == nullptr)
                link = i;
        if (link < 0)
            return;
    }
    buffer->AddRef();
    m_pLinks[link] = buffer;
}

int MxActionQuad::GetNumLinks() const
{
    return static_cast<int>(std::count_if(std::begin(m_pLinks), std::end(m_pLinks), [](MxDataBuf* b) { return b != nullptr; }));
}

int MxActionQuad::FirstLink() const
{
    // The lowest filled slot; Prepare takes the links' size and format from it.
    for (int i = 0; i < 4; ++i)
        if (m_pLinks[i] != nullptr)
            return i;
    return -1;
}

MxActionCombine4k::MxActionCombine4k(MxDataBufVideo* target) : MxActionQuad(MX_ACTION_COMBINE_4K)
{
    SetDataBuf(target);
    // Combine refills these lists for each frame with at most four and three planes, so the
    // reserved space is enough and no frame has to allocate for them.
    m_LinkPlanes.reserve(4);
    m_WorkPlanes.reserve(3);
}

MxActionCombine4k::~MxActionCombine4k()
{
    MxReleaseRef(m_pFollow);
    MxReleaseRef(m_pWork);
}

// False means the combine can write the target format itself. Some pairs depend on the division:
// links of format 0 reach target 9 directly only when not square, and target 13 only when square.
// Combine hands the transform the same formats, so this table must agree with what
// MxTransformCombine4k accepts.
bool MxActionCombine4k::NeedsIntermediate(int linkFormat, int targetFormat, bool square)
{
    switch (linkFormat)
    {
    case 0:
        if (targetFormat == 0)
            return false;
        if (targetFormat == 9)
            return square;
        if (targetFormat == 13)
            return !square;
        return true;
    case 1:
        if (targetFormat == 1 || targetFormat == 10 || targetFormat == 16)
            return false;
        if (targetFormat == 2)
            return square;
        return true;
    default:
        if (targetFormat == 2)
            return false;
        if (targetFormat == 10)
            return square;
        return true;
    }
}

KVAPI_RESULT MxActionCombine4k::Prepare(IMxFrame* frame)
{
    // Dropping the earlier work picture and transform first lets Prepare be called again.
    MxReleaseRef(m_pFollow);
    MxReleaseRef(m_pWork);
    const int first = FirstLink();
    if (m_pDataBuf == nullptr || m_pDataBuf->GetKind() != MX_DATABUF_VIDEO || first < 0 ||
        m_pLinks[first]->GetKind() != MX_DATABUF_VIDEO)
        return KVAPI_E_INVALID_BUF;
    KVAPI_RESULT r = AllocateOutput(frame);
    if (KvapiFailed(r))
        return r;
    auto* target = static_cast<MxDataBufVideo*>(m_pDataBuf);
    const MxVideoBuf& t = *target->GetVideo();
    const MxVideoBuf& l = *static_cast<MxDataBufVideo*>(m_pLinks[first])->GetVideo();
    const bool square = frame != nullptr && frame->m_Props.GetLinkStd() == kSquareDivision;
    // The direct path also needs an unscaled width, for instance 1920-wide links and a 3840-wide
    // target.
    if (t.m_Width == 2 * l.m_Width && !NeedsIntermediate(l.m_PixelFormat, t.m_PixelFormat, square))
    {
        // The target then serves as its own work picture. The extra reference lets the destructor
        // release m_pWork the same way on both paths.
        target->AddRef();
        m_pWork = target;
        return KVAPI_OK;
    }
    // A full-size picture of the target's lines in the links' format; the transform after the
    // combine converts (and scales) it into the frame's picture.
    const int mul = t.m_Scaling == 2 ? 2 : t.m_Scaling >= 3 ? 4 : 1;
    m_pWork = new MxDataBufVideo(1, nullptr, -1);
    MxVideoBuf& w = *m_pWork->GetVideo();
    w.m_PixelFormat = l.m_PixelFormat;
    w.m_Scaling = 1;
    w.m_Width = 2 * l.m_Width;
    // Undoes the target's scaling: 540 target lines at scaling 3 need a work picture of 2160
    // lines.
    w.m_Height = t.m_Height * mul;
    r = m_pWork->InitPacked();
    // Combine reads this start line to decide which link lines to skip, so the work picture has to
    // begin where the target does.
    for (int i = 0; i < w.m_NumPlanes; ++i)
        w.m_Planes[i].m_StartLine = t.m_Planes[0].m_StartLine;
    if (KvapiSucceeded(r))
        r = m_pWork->Allocate(frame);
    if (KvapiFailed(r))
        return r;
    m_pFollow = new MxActionTf();
    m_pFollow->SetSource(m_pWork);
    m_pFollow->SetDataBuf(target);
    return m_pFollow->Prepare(frame);
}

KVAPI_RESULT MxActionCombine4k::Combine(IMxFrame* frame)
{
    if (frame == nullptr || m_pWork == nullptr)
        return KVAPI_E_INVALID_BUF;
    const MxVideoBuf& w = *m_pWork->GetVideo();
    const int linkStd = frame->m_Props.IsValid() ? frame->m_Props.GetLinkStd() : -1;
    int linkFormat = -1;
    int linkFirst[4] = {0, 0, 0, 0};
    int64_t lineBytes[4] = {0, 0, 0, 0};
    m_LinkPlanes.assign(4, MxTfPlane{});
    for (int k = 0; k < 4; ++k)
    {
        if (m_pLinks[k] == nullptr)
        {
            // A missing link stays in the list as an empty plane, so the other links keep their
            // positions.
            m_LinkPlanes[static_cast<size_t>(k)].lines = 0;
            continue;
        }
        const MxVideoBuf& v = *static_cast<MxDataBufVideo*>(m_pLinks[k])->GetVideo();
        m_LinkPlanes[static_cast<size_t>(k)] = MxTfPlaneFromVideo(v, 0);
        linkFirst[k] = v.m_Planes[0].m_StartLine;
        lineBytes[k] = MxFormatMath::GetLineNumBytes(v.m_PixelFormat, 0, v.m_Width, -1);
        // The transform takes a single link format, that of the first link present, so the links
        // have to share it.
        if (linkFormat < 0)
            linkFormat = v.m_PixelFormat;
    }
    m_WorkPlanes.clear();
    for (int i = 0; i < w.m_NumPlanes && i < 3; ++i)
        m_WorkPlanes.push_back(MxTfPlaneFromVideo(w, i));

    // The links' lines before the picture's first line are passed over.
    const int F = w.m_Planes[0].m_StartLine;
    auto advancePair = [&](int k, int wantedFirst) {
        if (m_pLinks[k] == nullptr)
            return;
        // The skip is measured on the first link of the pair and applied to both, so the two must
        // start at the same line.
        const int skip = wantedFirst - linkFirst[k];
        Advance(m_LinkPlanes[static_cast<size_t>(k)], skip, lineBytes[k]);
        Advance(m_LinkPlanes[static_cast<size_t>(k + 1)], skip, lineBytes[k + 1]);
    };
    if (linkStd == kSquareDivision)
    {
        // Links 0 and 1 carry the top half, 2 and 3 the bottom half of the picture; a picture
        // starting in the bottom half takes nothing from the top links.
        const int A = frame->m_Props.GetFrameProps().GetNumActiveLines(1);
        if (F > A)
        {
            for (int k = 0; k < 2; ++k)
                m_LinkPlanes[static_cast<size_t>(k)].lines = 0;
            advancePair(2, F - A);
        }
        else
        {
            advancePair(0, F);
            advancePair(2, 1);
        }
    }
    else if (IsInterleave(linkStd))
    {
        // Odd picture lines come from links 0 and 1, even ones from links 2 and 3, link line
        // (p + 1) / 2 and p / 2: the pair holding line F goes first.
        const bool even = F % 2 == 0;
        advancePair(0, even ? F / 2 + 1 : (F + 1) / 2);
        advancePair(2, even ? F / 2 : (F + 1) / 2);
        if (even)
        {
            // The transform takes the first pair as the source of the first output line, so an
            // even start has to exchange the pairs.
            std::swap(m_LinkPlanes[0], m_LinkPlanes[2]);
            std::swap(m_LinkPlanes[1], m_LinkPlanes[3]);
        }
    }
    const KVAPI_RESULT r =
        MxTransformCombine4k(MxTransform::Impl(), m_LinkPlanes, linkFormat, m_WorkPlanes, w.m_PixelFormat, linkStd);
    if (KvapiFailed(r) || m_pFollow == nullptr)
        return r;
    // The work picture is complete only now; the follow-up transform turns it into the target, and
    // its result becomes this action's.
    return m_pFollow->Execute(frame, true);
}

KVAPI_RESULT MxActionCombine4k::Execute(IMxFrame* frame, bool ok)
{
    m_Result = ok ? Combine(frame) : KVAPI_E_INTERNAL;
    SetDone();
    return m_Result;
}

MxActionCombine4kRaw::MxActionCombine4kRaw(MxDataBufRawSdi* target) : MxActionQuad(MX_ACTION_COMBINE_4K_RAW)
{
    SetDataBuf(target);
    m_LinkPlanes.reserve(4);
}

KVAPI_RESULT MxActionCombine4kRaw::Prepare(IMxFrame* frame)
{
    // One link is enough; Combine treats the empty slots as planes without lines.
    if (m_pDataBuf == nullptr || m_pDataBuf->GetKind() != MX_DATABUF_RAW || FirstLink() < 0)
        return KVAPI_E_INVALID_BUF;
    return AllocateOutput(frame);
}

KVAPI_RESULT MxActionCombine4kRaw::Combine(IMxFrame* frame)
{
    if (frame == nullptr || !IsInterleave(frame->m_Props.GetLinkStd()))
        return KVAPI_E_NOT_SUPPORTED;
    const MxRawSdiBuf& t = *static_cast<MxDataBufRawSdi*>(m_pDataBuf)->GetRaw();
    if (t.m_SymbolFormat != 1 && t.m_SymbolFormat != 2)
        return KVAPI_E_NOT_SUPPORTED;
    const int bits = t.m_SymbolFormat == 1 ? 10 : 16;
    m_LinkPlanes.assign(4, MxTfPlane{});
    for (int k = 0; k < 4; ++k)
    {
        MxTfPlane& p = m_LinkPlanes[static_cast<size_t>(k)];
        p.lines = 0;
        if (m_pLinks[k] == nullptr)
            continue;
        const MxRawSdiBuf& l = *static_cast<MxDataBufRawSdi*>(m_pLinks[k])->GetRaw();
        // One routine, chosen by the target's symbol size, reads all links, so a link in another
        // format cannot be mixed in.
        if (l.m_SymbolFormat != t.m_SymbolFormat)
            return KVAPI_E_NOT_SUPPORTED;
        p = MxTfPlaneFromRaw(l);
        // Each link carries the same SDI lines; the frame's range starts inside the transfer.
        const int64_t symbols = static_cast<int64_t>(l.m_PixelsPerLine) * 2;
        // The byte count is used only when the link is packed. At 2200 pixels a line has 4400
        // symbols, which at 10 bits make 5500 bytes.
        Advance(p, t.m_StartLine - l.m_StartLine, (symbols * bits + 7) / 8);
    }
    MxTfPlane dst = MxTfPlaneFromRaw(t);
    if (dst.data == nullptr)
        return KVAPI_E_INVALID_BUF;
    if (bits == 10)
        MxTransform::Impl().CombineRaw10(m_LinkPlanes, dst);
    else
        MxTransform::Impl().CombineRaw16(m_LinkPlanes, dst);
    return KVAPI_OK;
}

KVAPI_RESULT MxActionCombine4kRaw::Execute(IMxFrame* frame, bool ok)
{
    m_Result = ok ? Combine(frame) : KVAPI_E_INTERNAL;
    SetDone();
    return m_Result;
}

} // namespace Hlm1_0
