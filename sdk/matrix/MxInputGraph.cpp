/*
 * Turns the row configurations of an input frame into the DMA transfers that fetch it from the
 * card and the actions that decode those transfers into the frame's buffers. BuildDmaActions
 * merges the rows into one request and picks raw, four-link or plain transfers for it; AddDma
 * sizes each with the card and hands it to the DMA data. BuildDecodeActions then works for one row
 * on that DMA data, so the transfers must exist first, and it finds its sources by buffer kind,
 * field and start line. Card model and video standard decide which formats are fetched directly
 * and which are left to a host transform.
 */
#include "matrix/MxInputGraph.h"

#include <algorithm>
#include <memory>
#include <new>
#include <type_traits>

#include <kvapi/KvCaps.h>
#include <kvapi/KvVidStd.h>

#include "frame/IMxFrame.h"
#include "frame/MxFrameData.h"
#include "frame/MxMergeConfig.h"
#include "frame/MxRowConfig.h"
#include "matrix/HdChannel.h"
#include "matrix/MxActionAnc.h"
#include "matrix/MxActionAudioPostProc.h"
#include "matrix/MxActionDma.h"
#include "matrix/MxActionLineData.h"
#include "matrix/MxActionQuad.h"
#include "matrix/MxActionTf.h"
#include "matrix/MxDmaData.h"
#include "matrix/MxUtility.h"
#include "video/MxFormatMath.h"

namespace Hlm1_0 {

namespace {

constexpr const char* kSource = "MxInputGraph";
constexpr int kCapSdi10BitNbo = 66; // the card packs 10-bit symbols most significant bit first
constexpr int kAncWordFormat = 0x80;
constexpr int kAncPackedFormat = 0x40;

bool IsSdStd(const MxVidStdPropsSdi& props) { return props.GetFrameProps().IsSd(); }

// Each link (the whole signal on a single link) runs at 3 Gb/s: 1125 lines at 50 frames or more. A
// 2160-line standard is described by the geometry of one of its links.
bool IsLink3g(const MxFramePropsSdi& fp) { return fp.GetNumLines() == 1125 && fp.GetFps() >= 50.0; }

// Logging is all that happens on a bad size: the caller carries on and still adds the action with
// its buffer.
void LogSizeFailure(const char* what, KVAPI_RESULT r, int bytes, int firstLine, int numLines)
{
    MxUtility::Instance().Log(MxGetLogLevel(), MX_LOG_ERROR, kSource, __LINE__,
                              "%s transfer of lines %d+%d has no size (result 0x%x, %d bytes): buffer left unsized",
                              what, firstLine, numLines, static_cast<unsigned>(r), bytes);
}

// One DMA action over a new buffer of the transfer's kind, handed to `dma`. The buffer is laid out
// only when the card answers a usable size, so that Allocate refuses it otherwise; its size is the
// larger of the card's and the layout's own (which may keep room past the card's words).
template <typename Pars, typename MakeFn, typename SizeFn, typename LayoutFn>
void AddDma(MxDmaData& dma, int portIndex, const Pars& pars, MakeFn make, SizeFn size, LayoutFn layout,
            const char* what)
{
    auto* action = new MxActionDma();
    auto owned = std::make_unique<Pars>(pars);
    auto* buf = make();
    int bytes = 0;
    const KVAPI_RESULT r = size(*owned, bytes);
    if (KvapiFailed(r) || bytes <= 0)
        LogSizeFailure(what, r, bytes, pars.m_StartLine, pars.m_NumLines);
    else
    {
        // A size of 0 lets the layout work out its own need first. If the card wants more, say
        // 1200 bytes against 1000, a fresh buffer is laid out again with 1200 as the given size,
        // because the first one already carries the smaller layout.
        owned->m_BufSize = 0;
        KVAPI_RESULT lr = layout(*buf, *owned);
        if (KvapiSucceeded(lr) && buf->GetSize() < bytes)
        {
            buf->Release();
            buf = make();
            owned->m_BufSize = bytes;
            lr = layout(*buf, *owned);
        }
        if (KvapiFailed(lr) || buf->GetSize() < bytes)
            LogSizeFailure(what, lr, bytes, pars.m_StartLine, pars.m_NumLines);
        // The size served the layout alone, so the parameters go to the action with 0 again.
        owned->m_BufSize = 0;
    }
    // The parameters move into the action, so this has to follow the last use of them above. The
    // action is added even after a sizing failure, which then shows up when storage is allocated.
    action->SetTransferPars(std::move(owned));
    action->SetDataBuf(buf);
    buf->Release(); // the action holds it
    dma.AddAction(action, portIndex);
}

// The formats that a kind 1 request for part of a picture gives up in favour of 1. Format 4 is not
// among them; the callers treat it separately.
bool IsEightBitFormat(int format)
{
    return format == 0 || format == 7 || format == 9 || format == 11 || format == 13 || format == 14;
}

} // namespace

// Widens the request by one row. The wanted flags go from false to true and not back, so the order
// of the rows does not affect them. A disabled row adds nothing, and line data is asked for just
// where the standard can carry it.
void MxInputRequest::Merge(const KvMxRowConfig& row, const MxVidStdPropsSdi& props)
{
    if (!row.m_Enable)
        return;
    const int vidStd = props.GetVidStd();
    const bool sd = IsSdStd(props);
    // Embedded audio travels in ancillary packets, so audio alone already calls for the ANC
    // transfers.
    m_AncWanted |= row.m_AudioEnable;
    if (row.m_AncEnable)
    {
        const KvMxRowConfigAnc& anc = row.m_Anc;
        if (anc.m_All)
        {
            m_AncWanted = true;
            m_WssWanted |= sd;
            m_Line21Wanted |= vidStd == KVAPI_VIDSTD_525I59_94;
        }
        else
        {
            m_AncWanted |= anc.m_Packets.m_Enable;
            m_AncWanted |= anc.m_SdLineData.m_Enable && sd;
            m_WssWanted |= anc.m_LineData625.m_Enable && sd;
            m_Line21Wanted |= anc.m_LineData525.m_Enable && vidStd == KVAPI_VIDSTD_525I59_94;
            m_AncWanted |= anc.m_Teletext.m_Enable && vidStd == KVAPI_VIDSTD_625I50;
        }
    }
    // The first row's request is taken as it is, later ones widen it.
    auto take = [](auto& into, bool& have, const auto& request, auto merge) {
        // The merge writes into the same object it reads, so it gets a temporary copy of the
        // current request as its input.
        if (have)
            merge(into, std::remove_reference_t<decltype(into)>(into), request, 1);
        else
            into = request;
        have = true;
    };
    if (row.m_VideoEnable)
        take(m_Video, m_VideoEnabled, static_cast<const KvMxVideoConfig&>(row), MxMergeVideoConfig);
    if (row.m_RawMode)
        take(m_Raw, m_RawEnabled, static_cast<const KvMxRawConfig&>(row), MxMergeDataConfig);
    // Set for an enabled row even if it asks for no section, because kind 1 fetches the whole
    // frame for such a row too.
    m_Any = true;
}

// At least one thread is assumed, since BuildDecodeActions sizes empty lists by this number and
// then takes the first and last of them.
MxInputGraph::MxInputGraph(HdChannel& firstChannel, int numDecodeThreads, bool usbMx)
    : m_Channel(firstChannel), m_NumDecodeThreads(std::max(numDecodeThreads, 1)), m_UsbMx(usbMx)
{
}

// Refuses a row before any transfer is built for it. A disabled row passes whatever else it holds;
// a 2160-line row with raw symbol format 3, for example, is turned down in either mapping.
KVAPI_RESULT MxInputGraph::CheckRow(const KvMxRowConfig& row, const MxVidStdPropsSdi& props)
{
    if (!row.m_Enable)
        return KVAPI_OK;
    // Raw lines of a 2160-line input are combined from the links only in the two-sample-interleave
    // mapping, 10-bit packed or 16-bit.
    if (props.Is4k() && row.m_RawMode &&
        (!props.Is2SiMapping() || (row.m_RawSymbolFormat != 1 && row.m_RawSymbolFormat != 2)))
        return KVAPI_E_NOT_SUPPORTED;
    return KVAPI_OK;
}

bool MxInputGraph::IsModel372() const { return m_Channel.GetTypeNumber() == MX_MODEL_USB_372; }

bool MxInputGraph::IsLow2995() const
{
    return m_Channel.GetTypeNumber() == MX_MODEL_PCIE_2995 && m_Channel.GetSubType() <= 1;
}

// Decides whether mode 3 may be requested from the card for formats 4 to 6. Where it may not,
// AddRawActions falls back to another format, while AddVideoActions keeps the format and uses mode
// 0.
bool MxInputGraph::CanConvertOnCard(int vidStd) const
{
    return !IsModel372() && vidStd != KVAPI_VIDSTD_525I59_94 && vidStd != KVAPI_VIDSTD_625I50;
}

// Builds one set of transfers for all rows together, so a line wanted by two rows is fetched once.
// Null rows are skipped, and if no row is enabled the DMA data stays as it was, even for kind 1.
void MxInputGraph::BuildDmaActions(IMxFrame& frame, const std::vector<MxRowConfig*>& rows, MxDmaData& dma,
                                   bool kind1)
{
    const MxVidStdPropsSdi& props = frame.m_Props;
    MxInputRequest req;
    for (MxRowConfig* row : rows)
    {
        if (row == nullptr)
            continue;
        // Resolve is given this frame's standard and must run before Merge reads the row's
        // configuration.
        row->Resolve(props);
        req.Merge(row->m_Config, props);
    }
    if (!req.m_Any)
        return;

    if (req.m_RawEnabled)
    {
        KvMxRawConfig raw = req.m_Raw;
        if (req.m_AncWanted || req.m_VideoEnabled || req.m_WssWanted || req.m_Line21Wanted || kind1)
        {
            raw.m_RawSymbolFormat = 1;
            raw.m_RawStartLine = 1;
            raw.m_RawNumLines = props.GetFrameProps().GetNumLines();
        }
        AddRawActions(frame, raw, dma);
        return;
    }
    // The four-link path adds its own ANC transfers for each link, so it must return before the
    // single-link call below.
    if (props.Is4k())
    {
        AddQuadVideoActions(frame, req, dma, kind1);
        return;
    }
    if (req.m_VideoEnabled || req.m_WssWanted || req.m_Line21Wanted || kind1)
        AddVideoActions(frame, req, dma, kind1);
    if (req.m_AncWanted || kind1)
        AddAncActions(frame, 0, dma);
}

// Maps the requested symbol format to one the card can deliver, then adds a single transfer, or
// one per link for a 2160-line signal in two-sample-interleave mapping.
void MxInputGraph::AddRawActions(IMxFrame& frame, KvMxRawConfig raw, MxDmaData& dma)
{
    const MxVidStdPropsSdi& props = frame.m_Props;
    const MxFramePropsSdi& fp = props.GetFrameProps();
    const bool m372 = IsModel372();
    const bool convert = CanConvertOnCard(props.GetVidStd());
    int format = raw.m_RawSymbolFormat;
    int mode = 0;
    switch (format)
    {
    case 2:
        format = m372 ? 1 : 2;
        break;
    case 3:
        // Format 3 depends on a capability of the card; without it the lines are fetched in format
        // 1.
        format = m_Channel.GetCaps().Has(kCapSdi10BitNbo) ? 3 : 1;
        break;
    case 5:
        if (convert)
            mode = 3;
        else
            format = 1;
        break;
    case 6:
        if (m372)
            format = 1;
        else if (convert)
            mode = 3;
        else
            format = 2;
        break;
    default:
        break;
    }
    // With -1 no line size is prescribed. Otherwise the symbols per line are halved, because luma
    // and chroma symbols alternate and two of them make one pixel.
    const int lineBytes = raw.m_RawLineAlignment != -1 && !m372
                              ? MxFormatMath::GetLineNumBytes(format, 0, fp.GetNumSymbolsPerLine() / 2,
                                                              raw.m_RawLineAlignment)
                              : -1;
    // In the per-link case the loop index is both port index and link number, from 0 to 3. A
    // single transfer uses port 0 and link -1.
    const bool perLink = props.Is4k() && props.Is2SiMapping();
    const int numActions = perLink ? 4 : 1;
    for (int i = 0; i < numActions; ++i)
    {
        const int link = perLink ? i : -1;
        KvFrameBufTrParsRaw pars(mode, lineBytes);
        pars.m_Frame = 0;
        pars.m_DataFormat = MxFormatMath::PxFmt2SymFmt(format);
        pars.m_StartLine = raw.m_RawStartLine;
        pars.m_NumLines = raw.m_RawNumLines;
        AddDma(
            dma, perLink ? i : 0, pars, [link] { return new MxDataBufRawSdi(nullptr, link); },
            [this](const KvFrameBufTrParsRaw& p, int& bytes) { return m_Channel.GetRawSize(p, bytes); },
            [&fp](MxDataBufRawSdi& b, const KvFrameBufTrParsRaw& p) { return b.InitFromTransfer(p, fp, 1); }, "Raw");
    }
}

// Settles the line range first, then scaling, format and line size, and adds one transfer per
// field that has lines. Each step reads what the earlier ones left in the local copy, so their
// order matters. Start lines are counted from 1 within the field's active picture.
void MxInputGraph::AddVideoActions(IMxFrame& frame, const MxInputRequest& req, MxDmaData& dma, bool kind1)
{
    const MxVidStdPropsSdi& props = frame.m_Props;
    const MxFramePropsSdi& fp = props.GetFrameProps();
    const int numFields = fp.HasTwoFields() ? 2 : 1;
    KvMxVideoConfig v = req.m_Video;
    int* first[2] = {&v.m_StartLine1, &v.m_StartLine2};
    int* count[2] = {&v.m_NumLines1, &v.m_NumLines2};

    if (kind1)
    {
        if (req.m_VideoEnabled)
        {
            // A request that covers all active lines of each field keeps its format. A partial one
            // is about to be widened to the whole picture and changes to format 1, or from 4 to 5.
            bool whole = true;
            for (int f = 0; f < numFields; ++f)
                whole = whole && *first[f] == 1 && *count[f] == fp.GetNumActiveLines(1 << f);
            if (!whole)
            {
                if (IsEightBitFormat(v.m_PixelFormat))
                    v.m_PixelFormat = 1;
                else if (v.m_PixelFormat == 4)
                    v.m_PixelFormat = 5;
            }
        }
        else
        {
            v.m_LineAlignment = -1;
            v.m_PixelFormat = 1;
        }
        // Scaling 1 means full size, while 2 halves the line and 3 quarters it. A whole frame is
        // fetched unscaled.
        v.m_Scaling = 1;
        for (int f = 0; f < 2; ++f)
        {
            *first[f] = 1;
            *count[f] = f < numFields ? fp.GetNumActiveLines(1 << f) : 0;
        }
    }
    else if (req.m_WssWanted || req.m_Line21Wanted)
    {
        if (!req.m_VideoEnabled)
        {
            v.m_PixelFormat = 7;
            for (int f = 0; f < 2; ++f)
            {
                *first[f] = 1;
                *count[f] = f < numFields ? 2 : 0;
            }
            v.m_LineAlignment = -1;
            v.m_VideoFlag = false;
        }
        else
        {
            for (int f = 0; f < numFields; ++f)
            {
                *count[f] += *first[f] - 1;
                *first[f] = 1;
                *count[f] = std::max(*count[f], 2);
            }
        }
        v.m_Scaling = 1;
    }
    if (v.m_Scaling != 1 && (IsModel372() || IsLow2995()))
        v.m_Scaling = 1;

    const bool m372 = IsModel372();
    int format = v.m_PixelFormat;
    int mode = 0;
    switch (format)
    {
    case 4:
    case 5:
    case 6:
        mode = CanConvertOnCard(props.GetVidStd()) ? 3 : 0;
        break;
    case 7:
    case 8:
        // Mode 1 is used for 7 and 8 on an unscaled picture; otherwise the lines come as 0 or 2
        // and the host transform makes the requested format from them.
        if (!m372 && v.m_Scaling == 1)
            mode = 1;
        else
            format = format == 7 ? 0 : 2;
        break;
    case 9:
    case 11:
    case 13:
    case 14:
        format = 0;
        break;
    case 10:
    case 12:
        format = 2;
        break;
    case 16:
        format = 1;
        break;
    default:
        break;
    }
    int lineBytes = -1;
    if (v.m_LineAlignment != -1 && !m372)
    {
        // For 3840 active symbols this gives 1920 pixels, 960 at scaling 2 and 480 at scaling 3.
        int pixels = fp.GetNumActiveSymbols() / 2;
        if (v.m_Scaling == 2)
            pixels /= 2;
        else if (v.m_Scaling == 3)
            pixels /= 4;
        lineBytes = MxFormatMath::GetLineNumBytes(format, 0, pixels, v.m_LineAlignment);
    }
    for (int f = 0; f < numFields; ++f)
    {
        if (*count[f] == 0)
            continue;
        const int field = f + 1;
        KvFrameBufTrParsVideo pars(field, v.m_Scaling, lineBytes, mode);
        pars.m_Frame = 0;
        pars.m_DataFormat = MxFormatMath::PxFmt2SymFmt(format);
        // Converts the field's own line number into one of the frame: with the first active line
        // at 21, a start of 3 becomes 23.
        pars.m_StartLine = fp.GetFirstActiveLine(field) + *first[f] - 1;
        pars.m_NumLines = *count[f];
        AddDma(
            dma, 0, pars, [field] { return new MxDataBufVideo(field, nullptr, -1); },
            [this](const KvFrameBufTrParsVideo& p, int& bytes) { return m_Channel.GetVideoSize(p, bytes); },
            [&props](MxDataBufVideo& b, const KvFrameBufTrParsVideo& p) { return b.InitFromTransfer(p, props); },
            "Video");
    }
}

// Splits a 2160-line picture request into up to four transfers, one per link, using the link
// number as port index. The request holds picture lines in its field 1 values, whereas each
// transfer needs lines of a single link.
void MxInputGraph::AddQuadVideoActions(IMxFrame& frame, const MxInputRequest& req, MxDmaData& dma, bool kind1)
{
    const MxVidStdPropsSdi& props = frame.m_Props;
    const MxFramePropsSdi& fp = props.GetFrameProps();
    if (req.m_VideoEnabled)
    {
        KvMxVideoConfig v = req.m_Video;
        // The frame properties describe one link, so its active lines are doubled to get the
        // picture height, for example 1080 to 2160.
        const int wholeLines = fp.GetNumActiveLines(1) * 2;
        if (kind1)
        {
            if (!(v.m_StartLine1 == 1 && v.m_NumLines1 == wholeLines))
            {
                const int f = v.m_PixelFormat;
                if (f == 0 || f == 4 || IsEightBitFormat(f))
                    v.m_PixelFormat = 1;
            }
            v.m_StartLine1 = 1;
            v.m_NumLines1 = wholeLines;
        }
        // On 3 Gb/s links the formats that would be fetched as 2 are fetched as 1.
        const bool g3 = IsLink3g(fp);
        int format = v.m_PixelFormat;
        switch (format)
        {
        case 2:
            format = g3 ? 1 : 2;
            break;
        case 4:
        case 7:
        case 9:
        case 11:
        case 13:
        case 14:
            format = 0;
            break;
        case 5:
        case 16:
            format = 1;
            break;
        case 6:
        case 8:
        case 10:
        case 12:
            format = g3 ? 1 : 2;
            break;
        default:
            break;
        }
        int linkFirst[4] = {0, 0, 0, 0};
        int linkCount[4] = {0, 0, 0, 0};
        const int F = v.m_StartLine1;
        const int N = v.m_NumLines1;
        if (props.GetLinkStd() == KVAPI_VIDLNK_4K_QUAD_SQUARE)
        {
            // Links 0 and 1 carry the upper half of the picture and links 2 and 3 the lower. With
            // A at 1080, F at 1000 and N at 200, the upper links give 81 lines from 1000 and the
            // lower ones 119 lines from 1. A half outside the range keeps its count of 0.
            const int A = fp.GetNumActiveLines(1);
            if (A >= F)
                for (int l = 0; l < 2; ++l)
                {
                    linkFirst[l] = F;
                    linkCount[l] = std::min(A - F + 1, N);
                }
            if (A < F + N - 1)
            {
                const int f2 = std::max(1, F - A);
                for (int l = 2; l < 4; ++l)
                {
                    linkFirst[l] = f2;
                    linkCount[l] = F + N - f2 - A;
                }
            }
        }
        else
            for (int l = 0; l < 4; ++l)
            {
                linkFirst[l] = (F + 1) / 2;
                linkCount[l] = N / 2;
            }
        for (int link = 0; link < 4; ++link)
        {
            if (linkCount[link] <= 0)
                continue;
            KvFrameBufTrParsVideo pars(1, 1, -1, 0);
            pars.m_Frame = 0;
            pars.m_DataFormat = MxFormatMath::PxFmt2SymFmt(format);
            pars.m_StartLine = fp.GetFirstActiveLine(1) + linkFirst[link] - 1;
            pars.m_NumLines = linkCount[link];
            AddDma(
                dma, link, pars, [link] { return new MxDataBufVideo(1, nullptr, link); },
                [this](const KvFrameBufTrParsVideo& p, int& bytes) { return m_Channel.GetVideoSize(p, bytes); },
                [&props](MxDataBufVideo& b, const KvFrameBufTrParsVideo& p) { return b.InitFromTransfer(p, props); },
                "Video");
        }
    }
    if (req.m_AncWanted || kind1)
        for (int link = 0; link < 4; ++link)
            AddAncActions(frame, link, dma);
}

// Adds the ancillary areas of one link: the lines before and after the active picture of each
// field, and one horizontal area over the whole frame.
void MxInputGraph::AddAncActions(IMxFrame& frame, int link, MxDmaData& dma)
{
    const MxVidStdPropsSdi& props = frame.m_Props;
    const MxFramePropsSdi& fp = props.GetFrameProps();
    const int vidStd = props.GetVidStd();
    const int symbolMode =
        m_UsbMx && vidStd != KVAPI_VIDSTD_525I59_94 && vidStd != KVAPI_VIDSTD_625I50 ? 1 : 0;
    // The card may answer with two sizes. Both parts go into the same buffer, so a successful
    // answer is reported as their sum.
    auto size = [this](const KvFrameBufTrParsAnc2& p, int& bytes) {
        int bytes2 = 0;
        const KVAPI_RESULT r = m_Channel.GetAncSize(p, bytes, bytes2);
        if (KvapiSucceeded(r) && bytes2 > 0)
            bytes += bytes2;
        return r;
    };
    auto layout = [&fp, link](MxDataBufAnc& b, const KvFrameBufTrParsAnc2& p) {
        return b.InitFromTransfer(p, fp, link);
    };
    // An area without lines is dropped here, which spares the callers a check where the active
    // picture reaches the end of a field.
    auto add = [&](const KvFrameBufTrParsAnc2& pars) {
        if (pars.m_NumLines > 0)
            AddDma(dma, link, pars, [] { return new MxDataBufAnc(); }, size, layout, pars.m_AncType == KV_ANC_HANC ? "HANC" : "VANC");
    };
    const int numFields = fp.HasTwoFields() ? 2 : 1;
    for (int field = 1; field <= numFields; ++field)
    {
        KvFrameBufTrParsAnc2 before(KV_ANC_VANC, symbolMode);
        before.m_Frame = 0;
        before.m_DataFormat = kAncWordFormat;
        before.m_StartLine = fp.GetFirstLine(field);
        before.m_NumLines = fp.GetFirstActiveLine(field) - fp.GetFirstLine(field);
        add(before);
        KvFrameBufTrParsAnc2 after(KV_ANC_VANC, symbolMode);
        after.m_Frame = 0;
        after.m_DataFormat = kAncWordFormat;
        after.m_StartLine = fp.GetLastActiveLine(field) + 1;
        after.m_NumLines = fp.GetLastLine(field) - fp.GetLastActiveLine(field);
        add(after);
    }
    KvFrameBufTrParsAnc2 hanc(KV_ANC_HANC, 1, symbolMode);
    hanc.m_Frame = 0;
    hanc.m_DataFormat = IsLink3g(fp) ? kAncPackedFormat : kAncWordFormat;
    hanc.m_StartLine = 1;
    hanc.m_NumLines = fp.GetNumLines();
    add(hanc);
}

namespace {

// Appends the action to the list, which then holds its reference; false (the action released) when
// memory runs out.
bool Append(std::vector<MxAction*>& list, MxAction* action)
{
    try
    {
        list.push_back(action);
        return true;
    }
    catch (const std::bad_alloc&)
    {
        action->Release();
        return false;
    }
}

// A transform from a DMA buffer into `out`, after its transfer: a view of the DMA buffer where it
// needs no work beyond a line offset, else with storage of its own.
KVAPI_RESULT AddTransform(IMxFrame& frame, MxActionDma& dma, MxDataBuf* out, std::vector<MxAction*>& list,
                          MxActionTf** made = nullptr)
{
    // Once Append succeeds the list owns the transform, so a later failure needs no release here.
    auto* tf = new (std::nothrow) MxActionTf();
    if (tf == nullptr || !Append(list, tf))
        return KVAPI_E_OUT_OF_MEM;
    tf->AddPrerequisite(&dma);
    tf->SetSource(dma.GetDataBuf());
    tf->SetDataBuf(out);
    // Handed out before Prepare, so a caller can tell a transform that was not added, left as
    // null, from one in the list whose preparation failed.
    if (made != nullptr)
        *made = tf;
    return tf->Prepare(&frame);
}

// A copy of the field's first lines into the frame's one-line buffer (which has storage of its own,
// so the transform copies even where a view would do), then the decode over it.
KVAPI_RESULT AddLineDataDecode(IMxFrame& frame, MxActionDma& dma, MxDataBufVideo* line, MxAction* decode,
                               std::vector<MxAction*>& list)
{
    // The callers pass the result of a non-throwing new straight in, so null means that memory ran
    // out. From here on the decode is owned by this function: each path either releases it or
    // appends it to the list.
    if (decode == nullptr)
        return KVAPI_E_OUT_OF_MEM;
    if (line == nullptr)
    {
        decode->Release();
        return KVAPI_OK;
    }
    MxActionTf* tf = nullptr;
    const KVAPI_RESULT r = AddTransform(frame, dma, line, list, &tf);
    if (tf == nullptr)
    {
        decode->Release();
        return r;
    }
    if (!Append(list, decode))
        return KVAPI_E_OUT_OF_MEM;
    // The decode reads the copied line, so it must wait for the transform as well as for the
    // transfer.
    decode->AddPrerequisite(&dma);
    decode->AddPrerequisite(tf);
    decode->SetDataBufAsReader(line);
    return r;
}

} // namespace

// Adds the actions for one row behind the transfers in `dma`. On failure it returns at once and
// leaves what was already appended in the lists, whose owner still has to release it.
KVAPI_RESULT MxInputGraph::BuildDecodeActions(IMxFrame& frame, const KvMxRowConfig& row, const MxDmaData& dma,
                                              std::vector<std::vector<MxAction*>>& lists)
{
    try
    {
        // Lists that the caller has already sized keep their number; empty ones get one per decode
        // thread. With a single list, first and last below are the same.
        if (lists.empty())
            lists.resize(static_cast<size_t>(m_NumDecodeThreads));
    }
    catch (const std::bad_alloc&)
    {
        return KVAPI_E_OUT_OF_MEM;
    }
    if (!row.m_Enable)
        return KVAPI_OK;
    // With several decode threads the first carries raw, ANC and audio, the last the pictures.
    std::vector<MxAction*>& first = lists.front();
    std::vector<MxAction*>& last = lists.back();
    MxSectionData* dec = frame.m_pDec;
    const MxFramePropsSdi& fp = frame.m_Props.GetFrameProps();
    KVAPI_RESULT r = KVAPI_OK;

    const bool quad = frame.m_Props.Is4k();
    if (row.m_RawMode && dec != nullptr && dec->m_pRaw != nullptr)
    {
        MxActionCombine4kRaw* combine = nullptr;
        for (MxActionDma* a : dma.GetActions())
        {
            if (a->GetDataBuf() == nullptr || a->GetDataBuf()->GetKind() != MX_DATABUF_RAW)
                continue;
            if (!quad)
            {
                if (KvapiFailed(r = AddTransform(frame, *a, dec->m_pRaw, first)))
                    return r;
                continue;
            }
            // Created at the first raw buffer found, so DMA data without raw transfers adds no
            // combine action. All links then feed this one action.
            if (combine == nullptr && ((combine = new (std::nothrow) MxActionCombine4kRaw(dec->m_pRaw)) == nullptr ||
                                       !Append(last, combine)))
                return KVAPI_E_OUT_OF_MEM;
            combine->AddLink(a->GetDataBuf());
            combine->AddPrerequisite(a);
        }
        // Prepare has to wait until all links are attached, hence its place after the loop.
        if (combine != nullptr && KvapiFailed(r = combine->Prepare(&frame)))
            return r;
    }

    // Merging this row alone applies the same rules as for the transfers, so line data is decoded
    // under the conditions that caused it to be fetched.
    MxInputRequest wants;
    wants.Merge(row, frame.m_Props);
    if ((row.m_VideoEnable || wants.m_WssWanted || wants.m_Line21Wanted) && dec != nullptr)
    {
        MxActionCombine4k* combine = nullptr;
        for (MxActionDma* a : dma.GetActions())
        {
            MxDataBuf* b = a->GetDataBuf();
            if (b == nullptr || b->GetKind() != MX_DATABUF_VIDEO)
                continue;
            if (quad)
            {
                if (dec->m_pVideo[0] == nullptr)
                    break;
                if (combine == nullptr && ((combine = new (std::nothrow) MxActionCombine4k(dec->m_pVideo[0])) == nullptr ||
                                           !Append(last, combine)))
                    return KVAPI_E_OUT_OF_MEM;
                combine->AddLink(b);
                combine->AddPrerequisite(a);
                continue;
            }
            const int field = static_cast<MxDataBufVideo*>(b)->GetField();
            if (field != 1 && field != 2)
                continue;
            const MxVideoPlane& in = static_cast<MxDataBufVideo*>(b)->GetVideo()->m_Planes[0];
            // WSS sits on the field's first active line, so a transfer that starts later cannot
            // supply it.
            if (wants.m_WssWanted && in.m_StartLine == 1 &&
                KvapiFailed(r = AddLineDataDecode(frame, *a, dec->m_pLineData625[field - 1],
                                                  new (std::nothrow) MxActionWssDec(&frame.m_Wss[field - 1]), last)))
                return r;
            if (wants.m_Line21Wanted && in.m_StartLine <= 2 && in.m_StartLine + in.m_NumLines >= 3 &&
                KvapiFailed(r = AddLineDataDecode(frame, *a, dec->m_pLineData525[field - 1],
                                                  new (std::nothrow) MxActionLine21Dec(&frame.m_Line21[field - 1]),
                                                  last)))
                return r;
            // Null when the row wants line data without a picture; the transfer then serves just
            // the decodes above.
            MxDataBufVideo* out = dec->m_pVideo[field - 1];
            if (out != nullptr && KvapiFailed(r = AddTransform(frame, *a, out, last)))
                return r;
        }
        if (combine != nullptr && KvapiFailed(r = combine->Prepare(&frame)))
            return r;
    }

    if (row.m_AudioEnable || row.m_AncEnable)
    {
        // Kept out of the lists until the loop has ended, so it follows the ANC decodes it depends
        // on. Until then this function owns it and must release it on each early return.
        MxActionAudioPostProc* post = nullptr;
        if (row.m_AudioEnable && (post = new (std::nothrow) MxActionAudioPostProc()) == nullptr)
            return KVAPI_E_OUT_OF_MEM;
        const int parserFormat = fp.IsSd() ? 2 : 12;
        for (MxActionDma* a : dma.GetActions())
        {
            MxDataBuf* b = a->GetDataBuf();
            if (b == nullptr || b->GetKind() != MX_DATABUF_ANC)
                continue;
            auto* area = new (std::nothrow) MxDataBufAnc();
            if (area == nullptr)
                r = KVAPI_E_OUT_OF_MEM;
            else
            {
                r = area->InitFrom(*static_cast<MxDataBufAnc*>(b), parserFormat, 0);
                MxActionTf* tf = nullptr;
                if (KvapiSucceeded(r))
                    r = AddTransform(frame, *a, area, first, &tf);
                // Drops the reference from creation on success and failure alike. After a failure
                // before the transform took the buffer, this frees it.
                area->Release(); // the transform holds it
                MxActionAncDec* decode = nullptr;
                if (KvapiSucceeded(r) && ((decode = new (std::nothrow) MxActionAncDec(&frame)) == nullptr ||
                                          !Append(first, decode)))
                    r = KVAPI_E_OUT_OF_MEM;
                if (KvapiSucceeded(r))
                {
                    decode->AddPrerequisite(a);
                    decode->AddPrerequisite(tf);
                    // The buffer is reached through the transform, whose reference keeps it alive
                    // after the release above.
                    decode->SetDataBufAsReader(tf->GetDataBuf());
                    if (post != nullptr)
                        post->AddPrerequisite(decode);
                }
            }
            if (KvapiFailed(r))
            {
                if (post != nullptr)
                    post->Release();
                return r;
            }
        }
        // Added even if no ANC buffer was found, in which case it has no prerequisites. Append
        // releases it on failure, so no release is needed here.
        if (post != nullptr && !Append(first, post))
            return KVAPI_E_OUT_OF_MEM;
    }
    return KVAPI_OK;
}

} // namespace Hlm1_0
