/*
 * Lays out the memory for one raw, video, audio or ancillary area of an SDI frame and describes it
 * to a transfer. An Init method works out lines, strides and size and moves the buffer from
 * created to initialised. Allocate then takes memory from the frame, lets AttachStorage hand out
 * the addresses, and marks the buffer attached, the state in which the raw, video and ancillary
 * FillTransfer methods answer. Sizes are mostly worked out in 64 bits, with -1 standing for one
 * that does not fit an int. Init and AttachStorage must agree on layout and alignment, because
 * most kinds compute the needed size again when storage arrives.
 */
#include "frame/MxDataBuf.h"

#include <algorithm>
#include <climits>

#include "frame/IMxFrame.h"
#include "video/MxFramePropsSdi.h"
#include "video/MxVidStdPropsSdi.h"
#include "video/MxFormatMath.h"

namespace {

// The scaling code is not the divisor: code 2 divides by 2, code 3 by 4, and any other code leaves
// the size as it is. Callers apply the result to width and line count alike.
int ScaleDivisor(int scaling)
{
    return scaling == 2 ? 2 : scaling == 3 ? 4 : 1;
}

// Uses a remainder rather than a bit mask, so the alignment need not be a power of two. For 100
// bytes at 32: 131 - 131 % 32 = 128. An alignment below 1 means no rounding.
int64_t RoundUp64(int64_t bytes, int alignment)
{
    if (alignment < 1)
        return bytes;
    return bytes + alignment - 1 - ((bytes + alignment - 1) % alignment);
}

} // namespace

// The 0x80 bit is tested first, so a code that carries it counts as 16 bits whatever other bits
// are set. A code with none of the tested bits counts as 8.
int NumBitsPerSymbol(int symbolFormat)
{
    if (symbolFormat & 0x80)
        return 16;
    if (symbolFormat & (0x40 | 0x100))
        return 10;
    return 8;
}

// Narrows a 64-bit byte count; a negative or too large count becomes -1, which FinishInit reports
// as an invalid size.
int MxDataBuf::ToSize(int64_t bytes)
{
    return (bytes < 0 || bytes > INT_MAX) ? -1 : static_cast<int>(bytes);
}

// The last step of nearly every Init. On a bad size the state stays created, so Init may be called
// again, though the layout fields written before this point keep their new values.
KVAPI_RESULT MxDataBuf::FinishInit(int size)
{
    if (size < 0)
        return KVAPI_E_INVALID_SIZE;
    m_Size = size;
    m_State = MX_DATABUF_INITIALISED;
    return KVAPI_OK;
}

KVAPI_RESULT MxDataBuf::Allocate(IMxFrame* frame)
{
    int64_t size = m_State != MX_DATABUF_CREATED ? m_Size : 0;
    if (size < 0)
        size = 0;
    // Only the request is rounded up; m_Size keeps the value Init gave it. AttachStorage is told
    // the rounded size.
    size = RoundUp64(size, m_Alignment);
    uint8_t* mem = (frame != nullptr && size <= INT_MAX) ? frame->AllocBuffer(static_cast<int>(size), m_Alignment)
                                                         : nullptr;
    if (mem == nullptr)
        return KVAPI_E_OUT_OF_MEM;
    const KVAPI_RESULT r = AttachStorage(mem, static_cast<int>(size));
    if (KvapiFailed(r))
        return r;
    // The AttachStorage methods here leave the state alone, so it advances at this point. A buffer
    // of size 0 stays initialised, and FillTransfer then refuses it.
    if (size > 0)
        m_State = MX_DATABUF_ATTACHED;
    return KVAPI_OK;
}

// Mode 2 excludes every recorded user and mode 1 excludes only mode 2, but just when one of the
// two covers the whole buffer (-1 lines). Two whole users in mode 1 can coexist, while a whole
// user in mode 2 is refused beside a mode 1 user of 10 lines. Two partial users are never
// compared, since no line positions are kept here.
bool MxDataBuf::CanAddUser(int mode, int numLines) const
{
    for (const MxBufUser& u : m_Users)
    {
        const bool whole = numLines == -1 || u.m_NumLines == -1;
        if (!whole)
            continue;
        if (mode == 2 || (mode == 1 && u.m_Mode == 2))
            return false;
    }
    return true;
}

bool MxDataBuf::AddUser(int mode, int tag, int numLines)
{
    // Mode 0 succeeds without being recorded, so it never blocks a later user.
    if (mode == 0)
        return true;
    if (!CanAddUser(mode, numLines))
        return false;
    m_Users.push_back(MxBufUser{tag, numLines, mode});
    return true;
}

// ---------------------------------------------------------------------------------------------------
// Raw SDI

MxDataBufRawSdi::MxDataBufRawSdi(MxRawSdiBuf* raw, int link) : MxDataBuf(MX_DATABUF_RAW), m_pRaw(raw), m_Link(link)
{
    // Without a record from the caller the buffer owns one; a record passed in is only pointed at
    // and must outlive the buffer.
    if (m_pRaw == nullptr)
    {
        m_pOwnedRaw = std::make_unique<MxRawSdiBuf>();
        m_pRaw = m_pOwnedRaw.get();
    }
}

KVAPI_RESULT MxDataBufRawSdi::Init(const KvMxRawConfig& raw, const MxFramePropsSdi& props, int linkCount)
{
    if (m_State != MX_DATABUF_CREATED)
        return KVAPI_E_INIT_ERROR;
    if (!props.IsValid())
        return KVAPI_E_NOT_INITIALIZED;
    // Only the UYVY and YUYV word layouts describe raw SDI; any other code would silently turn into
    // one of them.
    const int format = raw.m_RawSymbolFormat;
    if (format < 0 || format > 6)
        return KVAPI_E_INVALID_FORMAT;
    // Formats 0 to 3 become raw mode 0 and formats 4 to 6 raw mode 3; InitFromTransfer turns mode
    // and symbol format back into a pixel format.
    KvFrameBufTrParsRaw pars(format <= 3 ? 0 : 3, -1);
    // Two symbols make one pixel, and the links share a line: 5280 symbols on 2 links give 5280
    // pixels.
    const int64_t pixels = static_cast<int64_t>(props.GetNumSymbolsPerLine()) * linkCount / 2;
    if (raw.m_RawLineAlignment > 0)
    {
        pars.m_Stride = MxFormatMath::GetLineNumBytes(format, 0, static_cast<int>(std::min<int64_t>(pixels, INT_MAX)),
                                                   raw.m_RawLineAlignment);
        // An alignment above 32 also becomes that of the whole buffer; a smaller one shapes only
        // the stride.
        if (raw.m_RawLineAlignment > 32)
            m_Alignment = raw.m_RawLineAlignment;
    }
    pars.SetTransfer(-1, nullptr, 0, MxFormatMath::PxFmt2SymFmt(format), raw.m_RawStartLine, raw.m_RawNumLines);
    return InitFromTransfer(pars, props, linkCount);
}

KVAPI_RESULT MxDataBufRawSdi::InitFromTransfer(const KvFrameBufTrParsRaw& pars, const MxFramePropsSdi& props,
                                               int linkCount)
{
    if (m_State != MX_DATABUF_CREATED)
        return KVAPI_E_INIT_ERROR;
    if (!props.IsValid())
        return KVAPI_E_NOT_INITIALIZED;
    if (linkCount < 1 || linkCount > 4)
        return KVAPI_E_INVALID_ARG;
    const int sym = pars.m_DataFormat;
    // Raw mode 0 leads to formats 0 to 3 and any other mode to 4 to 6. Within each group the
    // symbol code picks the entry, and unmatched codes fall to the last one.
    int format;
    if (pars.m_RawMode == 0)
        format = sym == 0x20 ? 0 : sym == 0x40 ? 1 : sym == 0x80 ? 2 : 3;
    else
        format = sym == 0x20 ? 4 : sym == 0x40 ? 5 : 6;
    MxRawSdiBuf& r = *m_pRaw;
    r.m_pData = nullptr;
    r.m_Size = 0;
    r.m_Stride = pars.m_Stride;
    r.m_StartLine = pars.m_StartLine;
    r.m_NumLines = pars.m_NumLines;
    r.m_SymbolFormat = format;
    r.m_PixelsPerLine = props.GetNumSymbolsPerLine() * linkCount / 2;
    r.m_NumLinesXfer = pars.m_NumLines;
    // A size given by the caller is taken as it is, but AttachStorage still measures the storage
    // against the computed layout, so a smaller value fails there.
    return FinishInit(pars.m_BufSize > 0 ? pars.m_BufSize : ComputeSize(r, m_Alignment));
}

// With a stride, whole lines are counted and the total rounded up: 10 lines of 100 bytes at
// alignment 32 take 1024. Without one, all lines are sized as a single run of pixels with no
// padding between them. A negative line count is treated as 0.
int MxDataBufRawSdi::ComputeSize(const MxRawSdiBuf& raw, int alignment)
{
    const int64_t lines = std::max(raw.m_NumLines, 0);
    if (raw.m_Stride > 0)
        return ToSize(RoundUp64(lines * raw.m_Stride, alignment));
    const int64_t pixels = lines * raw.m_PixelsPerLine;
    if (pixels > INT_MAX)
        return -1;
    return MxFormatMath::GetLineNumBytes(raw.m_SymbolFormat, 0, static_cast<int>(pixels), -1);
}

KVAPI_RESULT MxDataBufRawSdi::AttachStorage(uint8_t* address, int size)
{
    if (m_State != MX_DATABUF_INITIALISED)
        return KVAPI_E_NOT_INITIALIZED;
    // A null address or zero size detaches: the pointer is cleared and the call succeeds. The
    // layout and the initialised state remain, so storage can still be attached later.
    if (address == nullptr || size == 0)
    {
        m_pRaw->m_pData = nullptr;
        m_pRaw->m_Size = 0;
        return KVAPI_OK;
    }
    const int need = ComputeSize(*m_pRaw, m_Alignment);
    if (need < 0 || size < need)
        return KVAPI_E_BUF_TOO_SMALL;
    m_pRaw->m_pData = address;
    // Records the bytes the layout needs, not the size handed in, so a transfer does not cover the
    // slack behind them.
    m_pRaw->m_Size = need;
    return KVAPI_OK;
}

KVAPI_RESULT MxDataBufRawSdi::FillTransfer(KvFrameBufTrPars* pars, bool)
{
    if (m_State != MX_DATABUF_ATTACHED)
        return KVAPI_E_NOT_INITIALIZED;
    if (pars == nullptr || pars->m_Kind != KV_FRAMEBUF_TR_RAW)
        return KVAPI_E_INVALID_TYPE;
    pars->m_pBuf = m_pRaw->m_pData;
    pars->m_BufSize = m_pRaw->m_Size;
    return KVAPI_OK;
}

// Compares line ranges only; the link is not looked at. Start 10 with 10 lines lies within start 1
// with 20 lines, as 10 >= 1 and 20 <= 21. The sums are 64-bit so that a large start cannot
// overflow.
bool MxDataBufRawSdi::IsWithin(const MxDataBufRawSdi& other) const
{
    const MxRawSdiBuf& a = *m_pRaw;
    const MxRawSdiBuf& b = *other.m_pRaw;
    return a.m_StartLine >= b.m_StartLine &&
           static_cast<int64_t>(a.m_StartLine) + a.m_NumLines <= static_cast<int64_t>(b.m_StartLine) + b.m_NumLines;
}

// ---------------------------------------------------------------------------------------------------
// Video

MxDataBufVideo::MxDataBufVideo(int field, MxVideoBuf* video, int link)
    : MxDataBuf(MX_DATABUF_VIDEO), m_pVideo(video), m_Link(link), m_Field(field)
{
    // As with raw SDI, the buffer owns its record only when the caller passes none.
    if (m_pVideo == nullptr)
    {
        m_pOwnedVideo = std::make_unique<MxVideoBuf>();
        m_pVideo = m_pOwnedVideo.get();
    }
}

KVAPI_RESULT MxDataBufVideo::Init(const KvMxVideoConfig& cfg, const KvMxVideoProps& props)
{
    if (m_State != MX_DATABUF_CREATED)
        return KVAPI_E_INIT_ERROR;
    if (!props.IsValid())
        return KVAPI_E_NOT_INITIALIZED;
    if (m_Field != 1 && m_Field != 2)
        return KVAPI_E_INVALID_FIELD;
    // Fields are numbered from 1, so field 2 passes the check above but fails here when the props
    // describe a single field.
    const std::vector<KvMxVideoField>& fields = props.GetFields();
    if (static_cast<size_t>(m_Field) > fields.size())
        return KVAPI_E_INVALID_FIELD;
    const int format = cfg.m_PixelFormat;
    const int numPlanes = MxFormatMath::GetNumPlanes(format);
    const KvMxVideoField& field = fields[static_cast<size_t>(m_Field - 1)];
    if (numPlanes == 0 || static_cast<size_t>(numPlanes) > field.m_Planes.size())
        return KVAPI_E_INVALID_FORMAT;

    // Width and line count shrink together: 1920 by 540 with scaling code 3 becomes 480 by 135.
    // The start line is not divided.
    const int div = ScaleDivisor(cfg.m_Scaling);
    const int lines = (m_Field == 1 ? cfg.m_NumLines1 : cfg.m_NumLines2) / div;
    const int width = props.GetWidth() / div;
    const int firstLine = m_Field == 1 ? cfg.m_StartLine1 : cfg.m_StartLine2;
    if (lines < 0)
        return KVAPI_E_INVALID_LINE;

    // Worked out in a local variable and stored in m_Alignment only once the size is known to fit.
    // AttachStorage uses the stored value, so it must be the one ComputeSize was given.
    int alignment = m_Alignment;
    if (cfg.m_LineAlignment > 32)
        alignment = cfg.m_LineAlignment;
    alignment = std::max(alignment, cfg.m_BufAlignment);

    MxVideoBuf& v = *m_pVideo;
    // Starts from an empty record, so no plane pointer or size from earlier use survives.
    v = MxVideoBuf();
    v.m_PixelFormat = format;
    v.m_Scaling = div;
    v.m_Width = width;
    v.m_Height = lines;
    v.m_NumPlanes = numPlanes;
    const int strideAlign = cfg.m_LineAlignment == -1 ? 1 : cfg.m_LineAlignment;
    for (int i = 0; i < numPlanes; ++i)
    {
        const MxPlaneProps& pp = field.m_Planes[static_cast<size_t>(i)];
        MxVideoPlane& p = v.m_Planes[i];
        p.m_StartLine = firstLine;
        // The second plane of format 13 has half the lines, 270 for a picture of 540, and its size
        // follows from that count.
        p.m_NumLines = (format == 13 && i == 1) ? lines / 2 : lines;
        p.m_Component = pp.m_Component;
        p.m_BitsPerSymbol = pp.m_BitsPerSymbol;
        p.m_Width = pp.m_Width / div;
        p.m_Stride = MxFormatMath::GetLineNumBytes(format, i, width, strideAlign);
        p.m_pData = nullptr;
        p.m_Size = 0;
    }
    const int totalLines = props.GetNumLines();
    // 2160 lines give class 3, anything else above 576 gives 2 (1080 and 720 among them), and the
    // rest 1. The undivided line count is used, so scaling does not change the class.
    m_ResClass = totalLines == 2160 ? 3 : totalLines > 576 ? 2 : 1;
    const int size = ComputeSize(v, alignment);
    if (size >= 0)
        m_Alignment = alignment;
    return FinishInit(size);
}

KVAPI_RESULT MxDataBufVideo::InitFromTransfer(const KvFrameBufTrParsVideo& pars, const MxVidStdPropsSdi& std)
{
    if (m_State != MX_DATABUF_CREATED)
        return KVAPI_E_INIT_ERROR;
    if (!std.IsValid())
        return KVAPI_E_NOT_INITIALIZED;
    if (m_Field != 1 && m_Field != 2)
        return KVAPI_E_INVALID_FIELD;
    const int sym = pars.m_DataFormat;
    // The transfer names a layout and a symbol code separately; together they select one pixel
    // format. Layout 0 gives formats 0 to 2, layout 3 gives 4 to 6, and any other gives 7 or 8.
    int format;
    if (pars.m_VideoFormat == 0)
        format = sym == 0x20 ? 0 : sym == 0x40 ? 1 : 2;
    else if (pars.m_VideoFormat == 3)
        format = sym == 0x20 ? 4 : sym == 0x40 ? 5 : 6;
    else
        format = sym == 0x20 ? 7 : 8;
    const KvMxVideoProps props = std.GetVideoProps(format);
    if (!props.IsValid())
        return KVAPI_E_NOT_INITIALIZED;
    const std::vector<KvMxVideoField>& fields = props.GetFields();
    if (static_cast<size_t>(m_Field) > fields.size())
        return KVAPI_E_INVALID_FIELD;
    const KvMxVideoField& field = fields[static_cast<size_t>(m_Field - 1)];
    const int numPlanes = MxFormatMath::GetNumPlanes(format);
    if (static_cast<size_t>(numPlanes) > field.m_Planes.size())
        return KVAPI_E_INVALID_FORMAT;

    const int div = ScaleDivisor(pars.m_Scaling);
    const int lines = pars.m_NumLines / div;
    if (lines < 0)
        return KVAPI_E_INVALID_LINE;
    // One link of a 2160-line picture carries half its width: the lines are laid out as the link
    // moves them, and the combine that builds the picture relies on it.
    const int linkDiv = std.Is4k() && m_Link >= 0 ? 2 : 1;
    MxVideoBuf& v = *m_pVideo;
    v = MxVideoBuf();
    v.m_PixelFormat = format;
    v.m_Scaling = div;
    // For a 3840-pixel picture scaled by 2, one link holds 3840 / 2 / 2 = 960 pixels. A negative
    // link number means the width is not split.
    v.m_Width = props.GetWidth() / div / linkDiv;
    v.m_Height = lines;
    v.m_NumPlanes = numPlanes;
    const int firstActive = std.GetFrameProps().GetFirstActiveLine(m_Field);
    for (int i = 0; i < numPlanes; ++i)
    {
        const MxPlaneProps& pp = field.m_Planes[static_cast<size_t>(i)];
        MxVideoPlane& p = v.m_Planes[i];
        p.m_StartLine = pars.m_StartLine - firstActive + 1;
        p.m_NumLines = lines;
        // The caller's stride is kept unchanged; when it is not positive, PlaneBytes sizes the
        // plane as one unpadded run.
        p.m_Stride = pars.m_Stride;
        p.m_Component = pp.m_Component;
        p.m_Width = pp.m_Width / div / linkDiv;
        p.m_BitsPerSymbol = pp.m_BitsPerSymbol;
    }
    // These are the lines of the whole frame, blanking included, hence the limit of 625 where Init
    // compares active lines with 576.
    m_ResClass = std.Is4k() ? 3 : std.GetFrameProps().GetNumLines() <= 625 ? 1 : 2;
    return FinishInit(pars.m_BufSize > 0 ? pars.m_BufSize : ComputeSize(v, m_Alignment));
}

// Unlike the other two ways to initialise, this reads format, width and height from the record, so
// they must be filled in beforehand. The record is not reset; only plane count, line counts and
// strides are written.
KVAPI_RESULT MxDataBufVideo::InitPacked()
{
    if (m_State != MX_DATABUF_CREATED)
        return KVAPI_E_INIT_ERROR;
    MxVideoBuf& v = *m_pVideo;
    const int numPlanes = MxFormatMath::GetNumPlanes(v.m_PixelFormat);
    if (numPlanes == 0)
        return KVAPI_E_INVALID_FORMAT;
    if (v.m_Width < 0 || v.m_Height < 0)
        return KVAPI_E_INVALID_SIZE;
    v.m_NumPlanes = numPlanes;
    for (int i = 0; i < numPlanes; ++i)
    {
        v.m_Planes[i].m_NumLines = v.m_Height;
        // Each line is padded to a multiple of 16 bytes, and every plane gets the full height.
        v.m_Planes[i].m_Stride = MxFormatMath::GetLineNumBytes(v.m_PixelFormat, i, v.m_Width, 16);
    }
    return FinishInit(ComputeSize(v, m_Alignment));
}

namespace {

// Rounding each strided plane up keeps the next one aligned: 5 lines of 100 bytes at alignment 32
// take 512, not 500. An unstrided plane is sized from the picture width and is not rounded. -1
// reports a pixel count beyond int.
int64_t PlaneBytes(const MxVideoBuf& v, int plane, int alignment)
{
    const MxVideoPlane& p = v.m_Planes[plane];
    const int64_t lines = std::max(p.m_NumLines, 0);
    if (p.m_Stride > 0)
        return RoundUp64(p.m_Stride * lines, alignment);
    const int64_t pixels = static_cast<int64_t>(std::max(v.m_Width, 0)) * lines;
    if (pixels > INT_MAX)
        return -1;
    return MxFormatMath::GetLineNumBytes(v.m_PixelFormat, plane, static_cast<int>(pixels), -1);
}

} // namespace

// Stops at three planes, the same limit AttachStorage uses, so both walk the same planes.
int MxDataBufVideo::ComputeSize(const MxVideoBuf& v, int alignment)
{
    return SumSizes(std::min(v.m_NumPlanes, 3), [&](int i) { return PlaneBytes(v, i, alignment); });
}

KVAPI_RESULT MxDataBufVideo::AttachStorage(uint8_t* address, int size)
{
    if (m_State != MX_DATABUF_INITIALISED)
        return KVAPI_E_NOT_INITIALIZED;
    MxVideoBuf& v = *m_pVideo;
    // Detaching clears addresses and sizes of all planes but keeps strides and line counts, so a
    // later attach finds the layout intact.
    if (address == nullptr || size == 0)
    {
        for (MxVideoPlane& p : v.m_Planes)
        {
            p.m_pData = nullptr;
            p.m_Size = 0;
        }
        return KVAPI_OK;
    }
    // The planes must fit the storage: a layout larger than the memory would be written past its end.
    const int need = ComputeSize(v, m_Alignment);
    if (need < 0 || size < need)
        return KVAPI_E_BUF_TOO_SMALL;
    uint8_t* at = address;
    for (int i = 0; i < v.m_NumPlanes && i < 3; ++i)
    {
        // Measured by the same function as the total, so the planes end exactly at the needed
        // size. If plane 0 takes 512 bytes, plane 1 starts at offset 512.
        const int bytes = static_cast<int>(PlaneBytes(v, i, m_Alignment));
        v.m_Planes[i].m_pData = at;
        v.m_Planes[i].m_Size = bytes;
        at += bytes;
    }
    return KVAPI_OK;
}

KVAPI_RESULT MxDataBufVideo::FillTransfer(KvFrameBufTrPars* pars, bool)
{
    if (m_State != MX_DATABUF_ATTACHED)
        return KVAPI_E_NOT_INITIALIZED;
    if (pars == nullptr || pars->m_Kind != KV_FRAMEBUF_TR_VIDEO)
        return KVAPI_E_INVALID_TYPE;
    pars->m_pBuf = m_pVideo->m_Planes[0].m_pData;
    pars->m_BufSize = m_pVideo->m_Planes[0].m_Size;
    return KVAPI_OK;
}

// The field is checked first because equal line numbers in different fields are different lines.
// Plane 0 then stands for the whole picture.
bool MxDataBufVideo::IsWithin(const MxDataBufVideo& other) const
{
    if (m_Field != other.m_Field)
        return false;
    const MxVideoPlane& a = m_pVideo->m_Planes[0];
    const MxVideoPlane& b = other.m_pVideo->m_Planes[0];
    return a.m_StartLine >= b.m_StartLine &&
           static_cast<int64_t>(a.m_StartLine) + a.m_NumLines <= static_cast<int64_t>(b.m_StartLine) + b.m_NumLines;
}

// ---------------------------------------------------------------------------------------------------
// Audio

MxDataBufAudio::MxDataBufAudio(KvMxAudioChannel* channel) : MxDataBuf(MX_DATABUF_AUDIO), m_pChannel(channel)
{
    // A channel passed in stays the caller's and must outlive this buffer.
    if (m_pChannel == nullptr)
    {
        m_pOwnedChannel = std::make_unique<KvMxAudioChannel>();
        m_pChannel = m_pOwnedChannel.get();
    }
}

KVAPI_RESULT MxDataBufAudio::Init(int channelIndex, const KvMxRowConfigChannel& entry, const MxFramePropsSdi& props)
{
    if (m_State != MX_DATABUF_CREATED)
        return KVAPI_E_INIT_ERROR;
    if (!props.IsValid())
        return KVAPI_E_NOT_INITIALIZED;
    m_Extract = entry.m_Extract != 0;
    m_PacketMode = entry.m_PacketMode;
    m_DeliveryMode = entry.m_DeliveryMode;
    KvMxAudioChannel& c = *m_pChannel;
    c.m_Index = channelIndex;
    c.m_Valid = false;
    c.m_Service = -1;
    c.m_pBuf = nullptr;
    c.m_BufSize = 0;
    c.m_NumValid = 0;
    // Samples need room when they are extracted or the packet mode is 0. Otherwise the size is 0,
    // and Allocate never brings the buffer to the attached state.
    m_Size = (m_Extract || m_PacketMode == 0) ? ComputeSize(props, m_Alignment) : 0;
    m_State = MX_DATABUF_INITIALISED;
    return KVAPI_OK;
}

// Eight bytes per sample are two 32-bit words: a maximum of 2002 samples gives 16016 bytes,
// rounded to 16032 at alignment 32.
int MxDataBufAudio::ComputeSize(const MxFramePropsSdi& props, int alignment)
{
    // Room for twice the samples a frame can carry, so a frame that runs ahead of the cadence
    // still fits.
    return static_cast<int>(RoundUp64(static_cast<int64_t>(props.GetMaxAudioSamplesPerFrame()) * 8, alignment));
}

// Refuses whatever the state or arguments, so audio storage cannot be described to a transfer
// through this interface.
KVAPI_RESULT MxDataBufAudio::FillTransfer(KvFrameBufTrPars*, bool)
{
    return KVAPI_E_NOT_SUPPORTED;
}

KVAPI_RESULT MxDataBufAudio::AttachStorage(uint8_t* address, int size)
{
    if (m_State != MX_DATABUF_INITIALISED)
        return KVAPI_E_NOT_INITIALIZED;
    KvMxAudioChannel& c = *m_pChannel;
    if (address == nullptr || size == 0)
    {
        c.m_pBuf = nullptr;
        c.m_BufSize = 0;
        c.m_NumValid = 0;
        return KVAPI_OK;
    }
    // Checked against the size stored by Init, as the frame properties needed to compute it again
    // are not kept.
    if (size < m_Size)
        return KVAPI_E_BUF_TOO_SMALL;
    c.m_pBuf = reinterpret_cast<uint32_t*>(address);
    // The capacity counts 32-bit words over all the storage given, including any rounding: 16032
    // bytes make 4008 words. No sample counts as valid yet.
    c.m_BufSize = size / 4;
    c.m_NumValid = 0;
    return KVAPI_OK;
}

// ---------------------------------------------------------------------------------------------------
// ANC

KVAPI_RESULT MxDataBufAnc::InitHanc(const KvMxFramePieceProps& piece, int index)
{
    if (m_State != MX_DATABUF_CREATED)
        return KVAPI_E_INIT_ERROR;
    if (!piece.IsValid())
        return KVAPI_E_NOT_INITIALIZED;
    m_AreaKind = KV_ANC_HANC;
    return InitFromPiece(KvMxFramePieceProps(piece), index);
}

// Differs from InitHanc only in the area kind, which IsSameArea later compares.
KVAPI_RESULT MxDataBufAnc::InitVanc(const KvMxFramePieceProps& piece, int index)
{
    if (m_State != MX_DATABUF_CREATED)
        return KVAPI_E_INIT_ERROR;
    if (!piece.IsValid())
        return KVAPI_E_NOT_INITIALIZED;
    m_AreaKind = KV_ANC_VANC;
    return InitFromPiece(KvMxFramePieceProps(piece), index);
}

// Must run before any size is computed, because it sets the format and stream count the sizes
// depend on. It also empties every stream record. A format without one or two planes is refused
// with nothing changed.
KVAPI_RESULT MxDataBufAnc::SetStreams(int pixelFormat)
{
    const int n = MxFormatMath::GetNumPlanes(pixelFormat);
    if (n < 1 || n > 2)
        return KVAPI_E_INVALID_FORMAT;
    m_PixelFormat = pixelFormat;
    m_NumStreams = n;
    for (MxAncStream& s : m_Streams)
        s = MxAncStream();
    return KVAPI_OK;
}

KVAPI_RESULT MxDataBufAnc::InitFromPiece(const KvMxFramePieceProps& piece, int index)
{
    const KVAPI_RESULT r = SetStreams(piece.GetPixelFormat());
    if (KvapiFailed(r))
        return r;
    // The loop below reads one plane per stream, so the piece must have as many planes as its
    // format promises.
    if (piece.GetNumPlanes() != m_NumStreams)
        return KVAPI_E_INVALID_FORMAT;
    m_TimingRefs = 0;
    m_StartLine = piece.GetStartLine();
    m_NumLines = piece.GetNumLines();
    for (int i = 0; i < m_NumStreams; ++i)
    {
        const int64_t symbols = static_cast<int64_t>(piece.GetPlane(i).m_Width) * m_NumLines;
        m_Streams[i].m_NumSymbols = symbols > INT_MAX ? INT_MAX : static_cast<int>(symbols);
    }
    // Two symbols per pixel, counted over both streams: a width of 1920 gives 3840.
    m_SymbolsPerLine = piece.GetWidth() * 2;
    m_Index = index;
    return FinishInit(ComputeSize());
}

// Takes over the area of another buffer under a different pixel format. The other must already be
// initialised; its storage and symbol counts are not carried over, so the streams start out empty.
KVAPI_RESULT MxDataBufAnc::InitFrom(const MxDataBufAnc& other, int pixelFormat, int timingRefs)
{
    if (m_State != MX_DATABUF_CREATED)
        return KVAPI_E_INIT_ERROR;
    if (other.m_State != MX_DATABUF_INITIALISED && other.m_State != MX_DATABUF_ATTACHED)
        return KVAPI_E_NOT_INITIALIZED;
    const KVAPI_RESULT r = SetStreams(pixelFormat);
    if (KvapiFailed(r))
        return r;
    m_AreaKind = other.m_AreaKind;
    m_StartLine = other.m_StartLine;
    m_NumLines = other.m_NumLines;
    m_SymbolsPerLine = other.m_SymbolsPerLine;
    m_Index = other.m_Index;
    m_TimingRefs = timingRefs;
    // Luma-only 8-bit keeps one of the two streams.
    if (pixelFormat == 7 && other.m_PixelFormat != 7)
        m_SymbolsPerLine /= 2;
    return FinishInit(ComputeSize());
}

KVAPI_RESULT MxDataBufAnc::InitFromTransfer(const KvFrameBufTrParsAnc2& pars, const MxFramePropsSdi& props, int index)
{
    if (m_State != MX_DATABUF_CREATED)
        return KVAPI_E_INIT_ERROR;
    if (!props.IsValid())
        return KVAPI_E_NOT_INITIALIZED;
    if (pars.m_AncType != KV_ANC_HANC && pars.m_AncType != KV_ANC_VANC)
        return KVAPI_E_INVALID_ANC;
    // Code 0x40 is tested first, so m_AncSel only decides between formats 12 and 2 for the other
    // codes.
    const int format = pars.m_DataFormat == 0x40 ? 1 : pars.m_AncSel != 0 ? 12 : 2;
    const KVAPI_RESULT r = SetStreams(format);
    if (KvapiFailed(r))
        return r;
    m_AreaKind = pars.m_AncType;
    m_StartLine = pars.m_StartLine;
    m_NumLines = pars.m_NumLines;
    m_TimingRefs = pars.m_AncMode;
    // HANC takes the blanking symbols of a line. VANC takes the active ones, plus those of the SAV
    // when timing references are kept.
    if (m_AreaKind == KV_ANC_HANC)
        m_SymbolsPerLine = props.GetNumHancSymbols(true);
    else
        m_SymbolsPerLine = props.GetNumActiveSymbols() + (m_TimingRefs != 0 ? props.GetNumSavSymbols() : 0);
    m_Index = index;
    // Both stream sizes are added in 64 bits, with a negative second size counted as 0.
    // AttachStorage still checks against the computed layout.
    const int size = pars.m_BufSize > 0 ? ToSize(static_cast<int64_t>(pars.m_BufSize) + std::max(pars.m_BufSize2, 0))
                                        : ComputeSize();
    return FinishInit(size);
}

int MxDataBufAnc::GetStreamSize(int stream) const
{
    const int64_t lines = std::max(m_NumLines, 0);
    // In format 7 the symbols per line already describe the single stream; otherwise they cover
    // both and are halved. That is why 3840 symbols, and the 1920 InitFrom makes of them for
    // format 7, both give 1920 pixels.
    const int64_t perLine = m_PixelFormat == 7 ? m_SymbolsPerLine : m_SymbolsPerLine / 2;
    int64_t pixels = std::max<int64_t>(perLine, 0) * lines;
    // Four more are added once per stream, not per line: 2 lines of 1920 pixels need 3844.
    if (m_TimingRefs != 0)
        pixels += 4;
    if (pixels > INT_MAX)
        return -1;
    return MxFormatMath::GetLineNumBytes(m_PixelFormat, stream, static_cast<int>(pixels), -1);
}

int MxDataBufAnc::ComputeSize() const
{
    return SumSizes(m_NumStreams, [this](int i) { return static_cast<int64_t>(GetStreamSize(i)); });
}

KVAPI_RESULT MxDataBufAnc::AttachStorage(uint8_t* address, int size)
{
    if (m_State != MX_DATABUF_INITIALISED)
        return KVAPI_E_NOT_INITIALIZED;
    // Detaching resets the stream records completely, so the symbol counts are lost along with the
    // addresses.
    if (address == nullptr || size == 0)
    {
        for (MxAncStream& s : m_Streams)
            s = MxAncStream();
        return KVAPI_OK;
    }
    const int need = ComputeSize();
    if (need < 0 || size < need)
        return KVAPI_E_BUF_TOO_SMALL;
    uint8_t* at = address;
    for (int i = 0; i < m_NumStreams; ++i)
    {
        m_Streams[i].m_pData = at;
        // The capacity is the computed stream size, and the next stream begins right behind it;
        // spare storage at the end belongs to no stream.
        m_Streams[i].m_Capacity = GetStreamSize(i);
        at += m_Streams[i].m_Capacity;
    }
    return KVAPI_OK;
}

KVAPI_RESULT MxDataBufAnc::FillTransfer(KvFrameBufTrPars* pars, bool forWrite)
{
    if (m_State != MX_DATABUF_ATTACHED)
        return KVAPI_E_NOT_INITIALIZED;
    if (pars == nullptr || pars->m_Kind != KV_FRAMEBUF_TR_ANC2)
        return KVAPI_E_INVALID_TYPE;
    // The kind check above is what makes this downcast valid.
    auto& p = static_cast<KvFrameBufTrParsAnc2&>(*pars);
    const bool two = m_NumStreams == 2;
    p.m_AncMode = m_TimingRefs;
    p.m_pBuf = m_Streams[0].m_pData;
    p.m_AncSel = two ? 1 : 0;
    p.m_pBuf2 = two ? m_Streams[1].m_pData : nullptr;
    // Writing sends just the symbols in use, while reading offers the full capacity of each
    // stream.
    if (forWrite)
    {
        const bool tenBit = MxFormatMath::PxFmt2SymFmt(m_PixelFormat) == 0x40;
        auto bytes = [&](const MxAncStream& s) {
            // 1000 ten-bit symbols pack into 1250 bytes, rounded up to 1280; in other formats they
            // take 2000 bytes, rounded to 2016.
            const int64_t n = std::max(s.m_NumSymbols, 0);
            return MxFormatMath::RoundUp(ToSize(tenBit ? (n * 10 + 7) / 8 : n * 2), 32);
        };
        p.m_BufSize = bytes(m_Streams[0]);
        p.m_BufSize2 = two ? bytes(m_Streams[1]) : 0;
    }
    else
    {
        p.m_BufSize = m_Streams[0].m_Capacity;
        p.m_BufSize2 = two ? m_Streams[1].m_Capacity : 0;
    }
    return KVAPI_OK;
}

// The count covers all streams together. It is limited to the area and split evenly with the
// remainder dropped, so 7 symbols over two streams become 3 each and GetDataSize then returns 6.
void MxDataBufAnc::SetDataSize(int numSymbols)
{
    if (m_NumStreams < 1)
        return;
    const int64_t whole = static_cast<int64_t>(std::max(m_SymbolsPerLine, 0)) * std::max(m_NumLines, 0);
    const int64_t n = std::clamp<int64_t>(numSymbols, 0, whole);
    for (int i = 0; i < m_NumStreams; ++i)
        m_Streams[i].m_NumSymbols = static_cast<int>(std::min<int64_t>(n / m_NumStreams, INT_MAX));
}

int MxDataBufAnc::GetDataSize() const
{
    int64_t n = 0;
    for (int i = 0; i < m_NumStreams; ++i)
        n += m_Streams[i].m_NumSymbols;
    return n > INT_MAX ? INT_MAX : static_cast<int>(n);
}

// The kind must be checked before the cast. Pixel format, index and timing references are not
// compared, so two buffers holding one area in different formats still match.
bool MxDataBufAnc::IsSameArea(const MxDataBuf& other) const
{
    if (other.GetKind() != MX_DATABUF_ANC)
        return false;
    const auto& o = static_cast<const MxDataBufAnc&>(other);
    return o.m_AreaKind == m_AreaKind && o.m_StartLine == m_StartLine && o.m_NumLines == m_NumLines;
}
