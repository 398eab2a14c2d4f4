/*
 * Moves one buffer's contents into another of the same kind (raw SDI lines, video planes or ANC
 * streams) by sharing memory, copying, converting, scaling or re-laying lines. Source and output
 * must be set before Prepare, which compares the two layouts, records the differences in m_Flags
 * and then makes a view, allocates the output or builds a chain of sub-actions. Execute later
 * calls Run, which picks the work from those flags alone, so the layouts must not change in
 * between. m_LineOffset, also set by Prepare, tells the copy, scale and convert paths how many
 * source buffer lines to skip.
 */
#include "matrix/MxActionTf.h"

#include <algorithm>
#include <cstring>

#include <kvapi/KvMxFrame.h>

#include "frame/IMxFrame.h"
#include "frame/MxAncWords.h"
#include "matrix/MxTfPlanes.h"
#include "pixel/MxTransform.h"
#include "pixel/MxTransformSameSize.h"
#include "pixel/MxTransformScale.h"
#include "video/MxFormatMath.h"
#include "video/MxFramePropsSdi.h"

namespace Hlm1_0 {

namespace {

// The cast is unchecked, here and in the two helpers below, so the caller must already know the
// buffer's kind from GetKind.
MxRawSdiBuf* RawOf(MxDataBuf* b)
{
    return static_cast<MxDataBufRawSdi*>(b)->GetRaw();
}

MxVideoBuf* VideoOf(MxDataBuf* b)
{
    return static_cast<MxDataBufVideo*>(b)->GetVideo();
}

MxDataBufAnc* AncOf(MxDataBuf* b)
{
    return static_cast<MxDataBufAnc*>(b);
}

// An unknown format gives 0, which makes a raw line without an explicit stride 0 bits long.
int RawBitsPerSymbol(int format)
{
    switch (format) {
    case 0: case 4: return 8;
    case 1: case 3: case 5: return 10;
    case 2: case 6: return 16;
    default: return 0;
    }
}

// Bits from one raw line start to the next.
int64_t RawLineBits(const MxRawSdiBuf& raw)
{
    if (raw.m_Stride > 0)
        return static_cast<int64_t>(raw.m_Stride) * 8;
    // Each pixel counts as two symbols. 2200 pixels in a 10-bit format give 2200 * 2 * 10 = 44000
    // bits, or 5500 bytes. The result stays in bits because a line need not end on a whole byte.
    return static_cast<int64_t>(raw.m_PixelsPerLine) * 2 * RawBitsPerSymbol(raw.m_SymbolFormat);
}

// Source lines a video buffer line stands for (1, 2 or 4).
int ScaleMul(const MxVideoBuf& v)
{
    return v.m_Scaling == 2 ? 2 : v.m_Scaling >= 3 ? 4 : 1;
}

int ScaleCode(const MxVideoBuf& v)
{
    return v.m_Scaling == 2 ? kMxScaleHalf : v.m_Scaling >= 3 ? kMxScaleQuarter : kMxScaleFull;
}

int VideoLineBytes(const MxVideoBuf& v, int plane)
{
    return MxFormatMath::GetLineNumBytes(v.m_PixelFormat, plane, v.m_Width, -1);
}

// A stride of zero or less means the lines are packed, so the stride is then the line's own
// length. Use this rather than m_Stride for address arithmetic.
int VideoStride(const MxVideoBuf& v, int plane)
{
    const int s = v.m_Planes[plane].m_Stride;
    return s > 0 ? s : VideoLineBytes(v, plane);
}

// Turns a line offset of plane 0 into one for the given plane. In the three formats tested, plane
// 1 holds half as many lines, so an offset of 20 lines becomes 10 there.
int PlaneLineOffset(const MxVideoBuf& v, int plane, int lines)
{
    const bool half = plane == 1 && (v.m_PixelFormat == 13 || v.m_PixelFormat == 20 || v.m_PixelFormat == 21);
    return half ? lines / 2 : lines;
}

// Video changes with no direct transform need a chain; some have no rule at all.
enum class Change { Direct, Chain, Refused };

Change VideoChange(int from, int to)
{
    // Equal formats come first, so that formats refused below as the source of a change can still
    // be copied or viewed unchanged.
    if (from == to)
        return Change::Direct;
    if (from == 3 || from == 7 || from == 15 || from > 16 || to > 16 || to < 0)
        return Change::Refused;
    // A pair answered with Chain needs an intermediate format in BuildVideoChain, so the two
    // tables must be changed together.
    switch (from) {
    case 1:
        if (to == 15)
            return Change::Refused;
        return (to == 0 || to == 2 || to == 3 || to == 5 || to == 6 || to == 16) ? Change::Direct : Change::Chain;
    case 5:
        return to == 7 ? Change::Chain : Change::Direct;
    case 6:
        return (to == 1 || to == 7) ? Change::Chain : Change::Direct;
    default:
        return Change::Direct;
    }
}

// A null pointer counts as aligned, so callers test for null separately.
bool IsAligned(const uint8_t* p, int alignment)
{
    return alignment <= 1 || reinterpret_cast<uintptr_t>(p) % static_cast<uintptr_t>(alignment) == 0;
}

// Matches a timing reference in two interleaved streams: 3FF 3FF 000 000 000 000 and then one
// status word per stream. The mask 0x3FC ignores the two lowest bits. It reads w[0] to w[7], so
// eight words must be available.
bool IsHdTrsAt(const uint16_t* w, bool eav)
{
    for (int s = 0; s < 2; ++s) {
        if ((w[s] & 0x3FC) != 0x3FC || (w[s + 2] & 0x3FC) != 0 || (w[s + 4] & 0x3FC) != 0)
            return false;
        if (MxAncWords::IsEav(w[s + 6]) != eav)
            return false;
    }
    return true;
}

// The single-stream form of the same match; it reads four words.
bool IsSdTrsAt(const uint16_t* w, bool eav)
{
    return (w[0] & 0x3FC) == 0x3FC && (w[1] & 0x3FC) == 0 && (w[2] & 0x3FC) == 0 && MxAncWords::IsEav(w[3]) == eav;
}

} // namespace

MxActionTf::~MxActionTf()
{
    for (MxActionTf* t : m_SubTfs)
        t->Release();
    MxReleaseRef(m_pSource);
}

void MxActionTf::SetSource(MxDataBuf* source)
{
    // The new source is referenced before the old one is released; with the same object passed
    // again, the other order could destroy it in between.
    if (source != nullptr)
        source->AddRef();
    MxReleaseRef(m_pSource);
    m_pSource = source;
}

// Asks the source to accept one more user for the lines the output covers. The range is the
// output's, not the source's, so a view of a few lines claims only those.
bool MxActionTf::CanShare(int mode)
{
    if (m_pSource == nullptr || m_pDataBuf == nullptr)
        return false;
    switch (m_pDataBuf->GetKind()) {
    case MX_DATABUF_RAW: {
        const MxRawSdiBuf* raw = RawOf(m_pDataBuf);
        return m_pSource->AddUser(mode, raw->m_StartLine, raw->m_NumLines);
    }
    case MX_DATABUF_VIDEO: {
        const MxVideoBuf* v = VideoOf(m_pDataBuf);
        return m_pSource->AddUser(mode, v->m_Planes[0].m_StartLine, v->m_Planes[0].m_NumLines);
    }
    default:
        return m_pSource->AddUser(mode, 1, -1);
    }
}

// Points the output at the source's memory. The source is cast according to the output's kind,
// which is valid because the Prepare functions have already checked that both kinds match. No data
// is copied, so the source's memory must outlive the use of the output.
void MxActionTf::MakeView()
{
    const int align = std::max(m_pDataBuf->GetAlignment(), 1);
    switch (m_pDataBuf->GetKind()) {
    case MX_DATABUF_RAW: {
        const MxRawSdiBuf& s = *RawOf(m_pSource);
        MxRawSdiBuf& d = *RawOf(m_pDataBuf);
        const int64_t offset = RawLineBits(s) * m_LineOffset / 8;
        d.m_pData = s.m_pData + offset;
        d.m_Stride = s.m_Stride;
        const int64_t bytes = (RawLineBits(s) * d.m_NumLines + 7) / 8;
        // The size is rounded up to the alignment: two lines of 5500 bytes are 11000 bytes, which
        // an alignment of 4096 turns into 12288.
        d.m_Size = static_cast<int>((bytes + align - 1) / align * align);
        break;
    }
    case MX_DATABUF_VIDEO: {
        const MxVideoBuf& s = *VideoOf(m_pSource);
        MxVideoBuf& d = *VideoOf(m_pDataBuf);
        for (int i = 0; i < d.m_NumPlanes && i < 3; ++i) {
            const int stride = VideoStride(s, i);
            d.m_Planes[i].m_pData = s.m_Planes[i].m_pData + static_cast<int64_t>(PlaneLineOffset(s, i, m_LineOffset)) * stride;
            // The raw stride is passed on, even when zero, so the output derives its line length
            // by the same fallback as the source.
            d.m_Planes[i].m_Stride = s.m_Planes[i].m_Stride;
            const int64_t bytes = static_cast<int64_t>(stride) * d.m_Planes[i].m_NumLines;
            d.m_Planes[i].m_Size = static_cast<int>((bytes + align - 1) / align * align);
        }
        break;
    }
    case MX_DATABUF_ANC: {
        const MxDataBufAnc& s = *AncOf(m_pSource);
        MxDataBufAnc& d = *AncOf(m_pDataBuf);
        for (int i = 0; i < 2; ++i)
            d.m_Streams[i] = s.m_Streams[i];
        break;
    }
    default:
        return;
    }
    m_pDataBuf->MarkAttached();
    m_InPlace = true;
}

KVAPI_RESULT MxActionTf::ViewOrCopy(IMxFrame* frame)
{
    // An output that is already attached is not pointed elsewhere; it gets the copy path. The test
    // comes first so that AddUser is not called on the source for a view that will not be made.
    if (m_pDataBuf->GetState() != MX_DATABUF_ATTACHED && CanShare(1)) {
        MakeView();
        return KVAPI_OK;
    }
    // A second user that would conflict with the view gets storage of its own and a copy.
    m_Flags |= MX_TF_COPY;
    m_InPlace = false;
    return AllocateOutput(frame);
}

KVAPI_RESULT MxActionTf::Prepare(IMxFrame* frame)
{
    // Clears what an earlier Prepare left, so the action can be prepared again. A leftover
    // sub-action would otherwise make Run follow the old chain.
    for (MxActionTf* t : m_SubTfs)
        t->Release();
    m_SubTfs.clear();
    m_Flags = 0;
    m_InPlace = false;
    m_LineOffset = 0;
    if (m_pSource == nullptr || m_pDataBuf == nullptr)
        return KVAPI_E_INVALID_BUF;
    switch (m_pSource->GetKind()) {
    case MX_DATABUF_RAW: return PrepareRaw(frame);
    case MX_DATABUF_VIDEO: return PrepareVideo(frame);
    case MX_DATABUF_ANC: return PrepareAnc(frame);
    default: return KVAPI_E_INVALID_TYPE;
    }
}

KVAPI_RESULT MxActionTf::PrepareRaw(IMxFrame* frame)
{
    if (m_pDataBuf->GetKind() != MX_DATABUF_RAW)
        return KVAPI_E_INVALID_TYPE;
    const MxRawSdiBuf& s = *RawOf(m_pSource);
    const MxRawSdiBuf& d = *RawOf(m_pDataBuf);
    if (s.m_SymbolFormat != d.m_SymbolFormat)
        m_Flags |= MX_TF_FORMAT;
    if (s.m_Stride != d.m_Stride)
        m_Flags |= MX_TF_STRIDE;
    if (s.m_StartLine < d.m_StartLine || s.m_StartLine + s.m_NumLines > d.m_StartLine + d.m_NumLines)
        m_Flags |= MX_TF_LINES;
    if (d.m_StartLine < s.m_StartLine || d.m_StartLine + d.m_NumLines > s.m_StartLine + s.m_NumLines ||
        s.m_PixelsPerLine != d.m_PixelsPerLine)
        return KVAPI_E_INVALID_BUF; // the output's lines must lie inside the source
    m_LineOffset = d.m_StartLine - s.m_StartLine;

    if ((m_Flags & MX_TF_FORMAT) != 0)
        return AllocateOutput(frame); // a conversion into storage of its own
    if (m_Flags == 0)
        return ViewOrCopy(frame);
    const int64_t bits = RawLineBits(s) * m_LineOffset;
    // A view needs a first line that starts on a whole byte and meets the output's alignment.
    // Otherwise the lines are copied to new storage.
    const bool viewable = bits % 8 == 0 && s.m_pData != nullptr &&
                          IsAligned(s.m_pData + bits / 8, std::max(m_pDataBuf->GetAlignment(), 1));
    if (viewable) {
        // A view takes over the source's stride, so a difference in stride no longer matters.
        // MX_TF_LINES may stay set; Run then finishes at its m_InPlace test.
        m_Flags &= ~MX_TF_STRIDE;
        const KVAPI_RESULT r = ViewOrCopy(frame);
        // ViewOrCopy may have fallen back to a copy, where the strides do differ, so the flag is
        // put back. CopyRaw itself works from the buffers' strides.
        if ((m_Flags & MX_TF_COPY) != 0 && s.m_Stride != d.m_Stride)
            m_Flags |= MX_TF_STRIDE;
        return r;
    }
    m_Flags |= MX_TF_COPY;
    return AllocateOutput(frame);
}

KVAPI_RESULT MxActionTf::PrepareVideo(IMxFrame* frame)
{
    if (m_pDataBuf->GetKind() != MX_DATABUF_VIDEO)
        return KVAPI_E_INVALID_TYPE;
    const MxVideoBuf& s = *VideoOf(m_pSource);
    const MxVideoBuf& d = *VideoOf(m_pDataBuf);
    const Change change = VideoChange(s.m_PixelFormat, d.m_PixelFormat);
    if (change == Change::Refused)
        return KVAPI_E_NOT_IMPLEMENTED;
    if (s.m_PixelFormat != d.m_PixelFormat)
        m_Flags |= MX_TF_FORMAT;
    if (s.m_Planes[0].m_Stride != d.m_Planes[0].m_Stride)
        m_Flags |= MX_TF_STRIDE;
    if (s.m_Scaling != d.m_Scaling)
        m_Flags |= MX_TF_SCALING;
    const int64_t sFirst = s.m_Planes[0].m_StartLine, dFirst = d.m_Planes[0].m_StartLine;
    const int64_t sEnd = sFirst + static_cast<int64_t>(s.m_Planes[0].m_NumLines) * ScaleMul(s);
    const int64_t dEnd = dFirst + static_cast<int64_t>(d.m_Planes[0].m_NumLines) * ScaleMul(d);
    if (sFirst < dFirst || sEnd > dEnd)
        m_Flags |= MX_TF_LINES;
    if (dFirst < sFirst || dEnd > sEnd)
        return KVAPI_E_INVALID_BUF;
    m_LineOffset = static_cast<int>((dFirst - sFirst) / ScaleMul(s));

    const bool scale = (m_Flags & MX_TF_SCALING) != 0;
    if (scale && s.m_PixelFormat > 2)
        return KVAPI_E_NOT_SUPPORTED; // the scaler reduces the packed 4:2:2 formats only
    // Scale and Convert each do one kind of work, so a change of both size and format takes at
    // least two sub-actions.
    if ((scale && (m_Flags & MX_TF_FORMAT) != 0) || change == Change::Chain)
        return BuildVideoChain(frame);
    if ((m_Flags & (MX_TF_FORMAT | MX_TF_SCALING)) != 0)
        return AllocateOutput(frame);

    const int align = std::max(m_pDataBuf->GetAlignment(), 1);
    // Each source plane must have memory and an aligned first line at the requested offset. A
    // source without memory yet therefore counts as not aligned.
    bool startsAligned = true;
    for (int i = 0; i < s.m_NumPlanes && i < 3; ++i) {
        const uint8_t* at = s.m_Planes[i].m_pData == nullptr
                                ? nullptr
                                : s.m_Planes[i].m_pData + static_cast<int64_t>(PlaneLineOffset(s, i, m_LineOffset)) *
                                                              VideoStride(s, i);
        if (at == nullptr || !IsAligned(at, align))
            startsAligned = false;
    }
    const bool stride = (m_Flags & MX_TF_STRIDE) != 0;
    const bool lines = (m_Flags & MX_TF_LINES) != 0;
    if (stride && lines) {
        m_Flags |= MX_TF_COPY;
        return AllocateOutput(frame);
    }
    // With the same lines but another stride, a view is possible only if both lines hold equally
    // many bytes, because the output will adopt the source's stride.
    if (stride && !(startsAligned && VideoLineBytes(s, 0) == VideoLineBytes(d, 0))) {
        m_Flags |= MX_TF_COPY;
        return AllocateOutput(frame);
    }
    if (lines && !startsAligned) {
        m_Flags |= MX_TF_COPY;
        return AllocateOutput(frame);
    }
    // Past the checks above a view may ignore the stride. If no other flag is left and the view
    // succeeds, Run returns at once.
    m_Flags &= ~MX_TF_STRIDE;
    return ViewOrCopy(frame);
}

KVAPI_RESULT MxActionTf::AddStep(IMxFrame* frame, MxDataBuf* from, MxDataBuf* to)
{
    auto* t = new MxActionTf();
    t->SetSource(from);
    t->SetDataBuf(to);
    // Stored before Prepare, so a step that fails to prepare is still released with the others.
    // The order in this list is the order in which Run executes.
    m_SubTfs.push_back(t);
    return t->Prepare(frame);
}

// Splits the change into at most three sub-actions: scale, convert to an intermediate format,
// convert to the output. Going from format 1 to 7 with a new size gives 1 to 1 scaled, 1 to 0,
// then 0 to 7. Each resulting pair needs no chain of its own, so the recursion through AddStep
// stops after one level.
KVAPI_RESULT MxActionTf::BuildVideoChain(IMxFrame* frame)
{
    const MxVideoBuf& s = *VideoOf(m_pSource);
    const MxVideoBuf& d = *VideoOf(m_pDataBuf);
    const auto* sv = static_cast<MxDataBufVideo*>(m_pSource);
    MxDataBuf* prev = m_pSource;
    int format = s.m_PixelFormat;
    KVAPI_RESULT r = KVAPI_OK;
    auto step = [&](int toFormat, const MxVideoBuf& size) -> KVAPI_RESULT {
        auto* b = new MxDataBufVideo(sv->GetField(), nullptr, sv->GetLink());
        MxVideoBuf& v = *b->GetVideo();
        v.m_PixelFormat = toFormat;
        v.m_Scaling = size.m_Scaling;
        v.m_Width = size.m_Width;
        v.m_Height = size.m_Height;
        v.m_Planes[0].m_StartLine = size.m_Planes[0].m_StartLine;
        KVAPI_RESULT rr = b->InitPacked();
        for (int i = 0; i < v.m_NumPlanes; ++i)
            v.m_Planes[i].m_StartLine = size.m_Planes[0].m_StartLine;
        if (KvapiSucceeded(rr))
            rr = b->Allocate(frame);
        if (KvapiSucceeded(rr))
            rr = AddStep(frame, prev, b);
        // prev moves on even after a failure, when nothing may hold the buffer any more. That
        // works because every later use is guarded by the result r.
        prev = b;
        format = toFormat;
        b->Release(); // the step holds it
        return rr;
    };
    // Scaling runs first and keeps the format, since the scaler takes only formats up to 2. The
    // intermediate conversion then already works at the output's size.
    if (s.m_Scaling != d.m_Scaling && KvapiSucceeded(r))
        r = step(format, d);
    const int out = d.m_PixelFormat;
    if (KvapiSucceeded(r)) {
        int mid = -1;
        // 9 and 11 (8-bit planes) come from 8-bit pairs as well: without that step the last
        // sub-transform would be this very change again and build chains without end.
        if (format == 1 && (out == 4 || out == 7 || out == 9 || out == 11 || out == 13 || out == 14))
            mid = 0;
        else if (format == 1 && (out == 8 || out == 10 || out == 12))
            mid = 2;
        else if (format == 5 && out == 7)
            mid = 4;
        else if ((out == 7 && (format == 6 || format == 10 || format == 12)) || (out == 1 && format == 6))
            mid = 2;
        if (mid != -1)
            r = step(mid, d);
        else if (prev == m_pSource)
            r = KVAPI_E_NOT_IMPLEMENTED; // no step brings the source nearer the output
    }
    if (KvapiSucceeded(r)) {
        r = AllocateOutput(frame);
        if (KvapiSucceeded(r))
            r = AddStep(frame, prev, m_pDataBuf);
    }
    return r;
}

KVAPI_RESULT MxActionTf::PrepareAnc(IMxFrame* frame)
{
    if (m_pDataBuf->GetKind() != MX_DATABUF_ANC)
        return KVAPI_E_INVALID_TYPE;
    const MxDataBufAnc& s = *AncOf(m_pSource);
    const MxDataBufAnc& d = *AncOf(m_pDataBuf);
    // Only a source with timing references and an output without them sets MX_TF_TRS; the reverse
    // is not flagged.
    if (s.m_PixelFormat != d.m_PixelFormat)
        m_Flags |= MX_TF_FORMAT;
    if (s.m_TimingRefs != 0 && d.m_TimingRefs == 0)
        m_Flags |= MX_TF_TRS;
    if (s.m_StartLine < d.m_StartLine || s.m_StartLine + s.m_NumLines > d.m_StartLine + d.m_NumLines)
        m_Flags |= MX_TF_LINES;
    if (m_Flags == 0)
        m_Flags = MX_TF_COPY;
    const bool chain = ((m_Flags & MX_TF_FORMAT) && (m_Flags & MX_TF_TRS)) ||
                       (s.m_PixelFormat == 1 && (d.m_PixelFormat == 7 || d.m_PixelFormat == 12));
    if (chain)
        return BuildAncChain(frame);
    if (m_Flags == MX_TF_COPY) {
        // Cleared so that ViewOrCopy starts clean. The copy flag is set again even for a view,
        // because Run would otherwise return early and never reach CopyAnc, which refreshes the
        // shared stream descriptors.
        m_Flags = 0;
        const KVAPI_RESULT r = ViewOrCopy(frame);
        if (m_InPlace)
            m_Flags = MX_TF_COPY; // identical layout: the output streams are the source's
        return r;
    }
    return AllocateOutput(frame);
}

KVAPI_RESULT MxActionTf::BuildAncChain(IMxFrame* frame)
{
    const MxDataBufAnc& s = *AncOf(m_pSource);
    const MxDataBufAnc& d = *AncOf(m_pDataBuf);
    MxDataBuf* prev = m_pSource;
    KVAPI_RESULT r = KVAPI_OK;
    auto step = [&](int format, int timingRefs) -> KVAPI_RESULT {
        auto* b = new MxDataBufAnc();
        KVAPI_RESULT rr = b->InitFrom(s, format, timingRefs);
        if (KvapiSucceeded(rr))
            rr = b->Allocate(frame);
        if (KvapiSucceeded(rr))
            rr = AddStep(frame, prev, b);
        prev = b;
        b->Release();
        return rr;
    };
    // The timing reference step handles only format 2, so other sources are first converted to it
    // with their references kept. From format 1 to 0 the chain is 1 to 2, the timing reference
    // step within 2, then 2 to 0.
    if ((m_Flags & MX_TF_TRS) != 0) {
        if (s.m_PixelFormat != 2)
            r = step(2, s.m_TimingRefs);
        if (KvapiSucceeded(r) && d.m_PixelFormat != 2)
            r = step(2, 0);
    } else {
        r = step(d.m_PixelFormat == 12 ? 2 : 7, s.m_TimingRefs);
    }
    if (KvapiSucceeded(r)) {
        r = AllocateOutput(frame);
        if (KvapiSucceeded(r))
            r = AddStep(frame, prev, m_pDataBuf);
    }
    return r;
}

KVAPI_RESULT MxActionTf::CopyRaw()
{
    const MxRawSdiBuf& s = *RawOf(m_pSource);
    const MxRawSdiBuf& d = *RawOf(m_pDataBuf);
    if (s.m_pData == nullptr || d.m_pData == nullptr)
        return KVAPI_E_INVALID_BUF;
    const int64_t sStride = RawLineBits(s) / 8, dStride = RawLineBits(d) / 8;
    const int64_t lineBytes = static_cast<int64_t>(s.m_PixelsPerLine) * 2 * RawBitsPerSymbol(s.m_SymbolFormat) / 8;
    // The shortest of the three lengths, so padding in either buffer is neither read as data nor
    // overrun.
    const int64_t n = std::min({lineBytes, sStride, dStride});
    for (int k = 0; k < d.m_NumLines; ++k) {
        const int64_t from = (m_LineOffset + k) * sStride, to = k * dStride;
        // Checked line by line, so lines before a failing one have already been written.
        if (from + n > s.m_Size || to + n > d.m_Size)
            return KVAPI_E_BUF_TOO_SMALL;
        std::memcpy(d.m_pData + to, s.m_pData + from, static_cast<size_t>(n));
    }
    return KVAPI_OK;
}

KVAPI_RESULT MxActionTf::CopyVideo()
{
    const MxVideoBuf& s = *VideoOf(m_pSource);
    const MxVideoBuf& d = *VideoOf(m_pDataBuf);
    for (int i = 0; i < d.m_NumPlanes && i < s.m_NumPlanes && i < 3; ++i) {
        const MxVideoPlane& sp = s.m_Planes[i];
        const MxVideoPlane& dp = d.m_Planes[i];
        if (sp.m_pData == nullptr || dp.m_pData == nullptr)
            return KVAPI_E_INVALID_BUF;
        const int64_t ss = VideoStride(s, i), ds = VideoStride(d, i);
        const int64_t n = std::min<int64_t>(VideoLineBytes(s, i), VideoLineBytes(d, i));
        const int offset = PlaneLineOffset(s, i, m_LineOffset);
        // The output decides how many lines are copied; the source may hold more.
        const int lines = MxTfPlaneFromVideo(d, i).lines;
        // The last line counts only its n data bytes, not a full stride. With offset 10, 3 lines,
        // stride 4096 and n 3840, the source must reach 12 * 4096 + 3840 = 52992 bytes and the
        // output 2 * 4096 + 3840 = 12032.
        const int64_t srcEnd = (offset + static_cast<int64_t>(lines) - 1) * ss + n;
        const int64_t dstEnd = (static_cast<int64_t>(lines) - 1) * ds + n;
        if (lines > 0 && (srcEnd > sp.m_Size || dstEnd > dp.m_Size))
            return KVAPI_E_BUF_TOO_SMALL;
        // Equal strides allow one block copy. It carries the padding between lines along but stops
        // at the end of the last line's data.
        if (ss == ds) {
            if (lines > 0)
                std::memcpy(dp.m_pData, sp.m_pData + offset * ss, static_cast<size_t>(dstEnd));
        } else {
            for (int k = 0; k < lines; ++k)
                std::memcpy(dp.m_pData + k * ds, sp.m_pData + (offset + k) * ss, static_cast<size_t>(n));
        }
    }
    return KVAPI_OK;
}

KVAPI_RESULT MxActionTf::CopyAnc()
{
    const MxDataBufAnc& s = *AncOf(m_pSource);
    MxDataBufAnc& d = *AncOf(m_pDataBuf);
    // For a view the descriptors are copied again at run time, so symbol counts the source
    // received after Prepare reach the output.
    if (m_InPlace) {
        for (int i = 0; i < 2; ++i)
            d.m_Streams[i] = s.m_Streams[i];
        return KVAPI_OK;
    }
    for (int i = 0; i < d.m_NumStreams && i < s.m_NumStreams; ++i) {
        // Bounded by the output's capacity in 16-bit words; a negative count is treated as none
        // and stored as 0.
        const int symbols = std::min(s.m_Streams[i].m_NumSymbols, d.m_Streams[i].CapacityWords());
        if (symbols > 0 && (s.m_Streams[i].m_pData == nullptr || d.m_Streams[i].m_pData == nullptr))
            return KVAPI_E_INVALID_BUF;
        if (symbols > 0)
            std::memcpy(d.m_Streams[i].m_pData, s.m_Streams[i].m_pData, static_cast<size_t>(symbols) * 2);
        d.m_Streams[i].m_NumSymbols = std::max(symbols, 0);
    }
    return KVAPI_OK;
}

// Plane 0 is enough because PrepareVideo lets only formats up to 2 get here. Both scale codes are
// passed, as the source may itself be a reduced picture.
KVAPI_RESULT MxActionTf::Scale()
{
    const MxVideoBuf& s = *VideoOf(m_pSource);
    const MxVideoBuf& d = *VideoOf(m_pDataBuf);
    MxTfPlane src = MxTfPlaneFromVideo(s, 0);
    if (src.data != nullptr)
        src.data += static_cast<int64_t>(m_LineOffset) * VideoStride(s, 0);
    return MxTransformScale(MxTransform::Impl(), src, s.m_PixelFormat, ScaleCode(s), MxTfPlaneFromVideo(d, 0),
                            ScaleCode(d));
}

// Rewrites source lines of varying length as lines of fixed length, with EAV and SAV kept and the
// gap before the SAV filled with zeros. With eav 16, hanc 536 and sav 8, a source line whose SAV
// starts at word 116 has words 0 to 115 copied, 116 to 551 zeroed and the SAV placed at 552; the
// source then advances by 124 words. Returns the number of words laid out, or 0 for unusable
// arguments.
int MxActionTf::RemoveTimingRefs(const uint16_t* src, int srcWords, uint16_t* dst, int dstWords, int firstLine,
                                 int numLines, const MxFramePropsSdi& props)
{
    const bool hd = props.IsHd();
    const int eav = props.GetNumEavSymbols();
    const int hanc = props.GetNumHancSymbols(false);
    const int sav = props.GetNumSavSymbols();
    const int perLine = eav + hanc + sav;
    // Only whole lines that fit the output are produced.
    const int lines = std::max(0, std::min(numLines, perLine > 0 ? dstWords / perLine : 0));
    if (src == nullptr || dst == nullptr || perLine <= 0 || srcWords < 0)
        return 0;
    const int trsLen = hd ? 8 : 4;
    const int step = hd ? 2 : 1;
    int p = 0;
    int row = 0;
    for (; row < lines; ++row) {
        const int line = firstLine + row;
        // The EAV (with the line number on HD), inside the source's data.
        if (p + eav > srcWords)
            break;
        if (hd ? !IsHdTrsAt(src + p, true) : !IsSdTrsAt(src + p, true))
            break;
        // Both streams must carry the expected line number, so a skipped or repeated line ends the
        // loop instead of landing in the wrong row. The reads reach p + 11, which the length test
        // above covers only while an HD EAV has at least 12 symbols.
        if (hd && (MxAncWords::LineOf(src[p + 8], src[p + 10]) != line ||
                   MxAncWords::LineOf(src[p + 9], src[p + 11]) != line))
            break;
        // The SAV somewhere inside the HANC area, at the latest where the geometry puts it.
        int q = -1;
        for (int at = p + eav; at <= p + eav + hanc && at + trsLen <= srcWords; at += step) {
            if (hd ? IsHdTrsAt(src + at, false) : IsSdTrsAt(src + at, false)) {
                q = at;
                break;
            }
        }
        // A SAV that is missing or cut off by the end of the data ends the loop before this row is
        // written.
        if (q < 0 || q + sav > srcWords)
            break;
        uint16_t* out = dst + static_cast<int64_t>(row) * perLine;
        // The search limit keeps head at or below eav + hanc, so the fill below never runs
        // backwards.
        const int head = q - p;
        std::memcpy(out, src + p, static_cast<size_t>(head) * 2);
        std::fill(out + head, out + eav + hanc, uint16_t{0});
        std::memcpy(out + eav + hanc, src + q, static_cast<size_t>(sav) * 2);
        p = q + sav;
    }
    // Rows from the first unusable line on are zeroed. They still count in the return value, so
    // the result has the same length whether or not the source broke off early.
    std::fill(dst + static_cast<int64_t>(row) * perLine, dst + static_cast<int64_t>(lines) * perLine, uint16_t{0});
    return lines * perLine;
}

KVAPI_RESULT MxActionTf::RemoveTimingRefs(IMxFrame* frame)
{
    const MxDataBufAnc& s = *AncOf(m_pSource);
    MxDataBufAnc& d = *AncOf(m_pDataBuf);
    if (frame == nullptr || s.m_PixelFormat != 2 || d.m_PixelFormat != 2 || s.m_NumStreams != 1 || d.m_NumStreams != 1)
        return KVAPI_E_NOT_IMPLEMENTED;
    const MxFramePropsSdi& props = frame->m_Props.GetFrameProps();
    // The symbol count is held to the stream's capacity, so that the parser cannot read beyond the
    // buffer.
    const int srcWords = std::min(s.m_Streams[0].m_NumSymbols, s.m_Streams[0].CapacityWords());
    const int written = RemoveTimingRefs(s.m_Streams[0].Words(), srcWords, d.m_Streams[0].Words(),
                                         d.m_Streams[0].CapacityWords(), s.m_StartLine < 1 ? 1 : s.m_StartLine,
                                         d.m_NumLines, props);
    d.m_Streams[0].m_NumSymbols = written;
    return KVAPI_OK;
}

MxActionTf::MxActionTf() : MxAction(MX_ACTION_TF)
{
    // Three is the most planes Convert adds for video, and clear() keeps the capacity, so those
    // lists need not grow on each run.
    m_SrcPlanes.reserve(3);
    m_DstPlanes.reserve(3);
}

// Describes both buffers as lists of planes and leaves the conversion to MxTransformSameSize. The
// lists are members only to reuse their storage; they are rebuilt on every call.
KVAPI_RESULT MxActionTf::Convert()
{
    MxTfPlaneList& src = m_SrcPlanes;
    MxTfPlaneList& dst = m_DstPlanes;
    src.clear();
    dst.clear();
    int srcFormat = -1, dstFormat = -1;
    switch (m_pSource->GetKind()) {
    case MX_DATABUF_RAW: {
        const MxRawSdiBuf& s = *RawOf(m_pSource);
        const MxRawSdiBuf& d = *RawOf(m_pDataBuf);
        MxTfPlane p = MxTfPlaneFromRaw(s);
        if (p.data != nullptr)
            p.data += RawLineBits(s) * m_LineOffset / 8;
        // The output's line count replaces the source's, so that only the requested lines are
        // converted.
        p.lines = d.m_NumLines;
        src.push_back(p);
        dst.push_back(MxTfPlaneFromRaw(d));
        srcFormat = s.m_SymbolFormat;
        dstFormat = d.m_SymbolFormat;
        break;
    }
    case MX_DATABUF_VIDEO: {
        const MxVideoBuf& s = *VideoOf(m_pSource);
        const MxVideoBuf& d = *VideoOf(m_pDataBuf);
        for (int i = 0; i < s.m_NumPlanes && i < 3; ++i) {
            MxTfPlane p = MxTfPlaneFromVideo(s, i);
            if (p.data != nullptr)
                p.data += static_cast<int64_t>(PlaneLineOffset(s, i, m_LineOffset)) * VideoStride(s, i);
            p.lines = MxTfPlaneFromVideo(d, i).lines;
            src.push_back(p);
        }
        for (int i = 0; i < d.m_NumPlanes && i < 3; ++i)
            dst.push_back(MxTfPlaneFromVideo(d, i));
        srcFormat = s.m_PixelFormat;
        dstFormat = d.m_PixelFormat;
        break;
    }
    case MX_DATABUF_ANC: {
        const MxDataBufAnc& s = *AncOf(m_pSource);
        MxDataBufAnc& d = *AncOf(m_pDataBuf);
        // The converted stream holds the source's symbols, in the output's stream layout: one line
        // of the whole area, `pixels` pixel pairs wide.
        int total = 0;
        for (int i = 0; i < s.m_NumStreams; ++i)
            total += std::max(s.m_Streams[i].m_NumSymbols, 0);
        // Rounds down: 7 symbols in all give 3 pairs.
        const int pixels = total / 2;
        for (int i = 0; i < s.m_NumStreams; ++i) {
            const int bytes = MxFormatMath::GetLineNumBytes(s.m_PixelFormat, i, pixels, -1);
            if (bytes < 0 || bytes > s.m_Streams[i].m_Capacity || s.m_Streams[i].m_pData == nullptr)
                return KVAPI_E_INVALID_BUF;
            MxTfPlane p = MxTfPlaneFromAnc(s.m_Streams[i]);
            p.symbols = MxTfPlaneSymbols(s.m_PixelFormat, i, pixels);
            src.push_back(p);
        }
        for (int i = 0; i < d.m_NumStreams; ++i) {
            const int bytes = MxFormatMath::GetLineNumBytes(d.m_PixelFormat, i, pixels, -1);
            if (bytes < 0 || bytes > d.m_Streams[i].m_Capacity || d.m_Streams[i].m_pData == nullptr)
                return KVAPI_E_BUF_TOO_SMALL;
            MxTfPlane p = MxTfPlaneFromAnc(d.m_Streams[i]);
            p.symbols = MxTfPlaneSymbols(d.m_PixelFormat, i, pixels);
            dst.push_back(p);
        }
        // The counts are written only after every stream has passed its capacity check, so a
        // refused conversion leaves them as they were.
        for (int i = 0; i < d.m_NumStreams; ++i)
            d.m_Streams[i].m_NumSymbols = MxTfPlaneSymbols(d.m_PixelFormat, i, pixels);
        srcFormat = s.m_PixelFormat;
        dstFormat = d.m_PixelFormat;
        break;
    }
    default:
        return KVAPI_E_NOT_IMPLEMENTED;
    }
    return MxTransformSameSize(MxTransform::Impl(), src, srcFormat, dst, dstFormat);
}

KVAPI_RESULT MxActionTf::Run(IMxFrame* frame)
{
    if (m_Flags == 0)
        return KVAPI_OK;
    // Must precede the flag tests below: a chain keeps its format, scaling or timing flags, which
    // would otherwise start a single-step transform. The steps use Run directly, so their results
    // are stored here, and the first failure stops the chain.
    if (!m_SubTfs.empty()) {
        for (MxActionTf* t : m_SubTfs) {
            const KVAPI_RESULT r = t->Run(frame);
            t->m_Result = r;
            if (KvapiFailed(r))
                return r;
        }
        return KVAPI_OK;
    }
    // Tested before m_InPlace, because an ANC view has both set and still needs CopyAnc.
    if ((m_Flags & MX_TF_COPY) != 0) {
        switch (m_pDataBuf->GetKind()) {
        case MX_DATABUF_RAW: return CopyRaw();
        case MX_DATABUF_VIDEO: return CopyVideo();
        case MX_DATABUF_ANC: return CopyAnc();
        default: return KVAPI_E_NOT_IMPLEMENTED;
        }
    }
    if (m_InPlace)
        return KVAPI_OK;
    if ((m_Flags & MX_TF_SCALING) != 0)
        return Scale();
    if ((m_Flags & MX_TF_TRS) != 0)
        return RemoveTimingRefs(frame);
    if ((m_Flags & MX_TF_FORMAT) != 0)
        return Convert();
    return KVAPI_E_NOT_IMPLEMENTED;
}

// Reports completion even when the work was not attempted, so an action with ok false or a missing
// buffer still ends as done, with an error. The result is stored before SetDone, so it is in place
// once the action counts as done.
KVAPI_RESULT MxActionTf::Execute(IMxFrame* frame, bool ok)
{
    if (!ok || m_pSource == nullptr || m_pDataBuf == nullptr)
        m_Result = KVAPI_E_INTERNAL;
    else
        m_Result = Run(frame);
    SetDone();
    return m_Result;
}

} // namespace Hlm1_0
