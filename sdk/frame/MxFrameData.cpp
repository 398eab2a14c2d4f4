/*
 * Lays out and allocates the memory of a frame's common, decode and encode parts from its row
 * configuration, and readies the common part for each frame time. The frame's properties give the
 * geometry, the configuration decides which buffers exist, and their memory is requested through
 * the frame. Buffers are stored in their part before they are initialised, so the part's
 * destructor also releases what a failed Build leaves behind. The decode part has to be built
 * before the encode part, which shares its raw and video buffers by taking further references.
 */
#include "frame/MxFrameData.h"

#include <algorithm>
#include <new>

#include <kvapi/KvVidStd.h>

#include "frame/IMxFrame.h"
#include "frame/MxDataBuf.h"

namespace {
// Channel indexes a service may list; reserved once so that filling services allocates nothing.
constexpr size_t kServiceChannels = 32;
} // namespace

MxCommonData::~MxCommonData()
{
    for (MxDataBufAudio* b : m_AudioBufs)
        b->Release();
}

void MxCommonData::Reset()
{
    IMxFrame* f = m_pOwner;
    if (f != nullptr)
    {
        // The position counts from 1. With a cadence of 1602, 1601, 1602, 1601, 1602 samples,
        // position 2 reads entry 1 and expects 1601; a position outside the table expects 0.
        const int pos = f->GetAudioCadencePos();
        const std::vector<MxAudioCadenceEntry>& cadence = f->m_Props.GetFrameProps().GetAudioCadence();
        const int expected =
            (pos >= 1 && static_cast<size_t>(pos) <= cadence.size()) ? cadence[static_cast<size_t>(pos - 1)].m_NumSamples : 0;
        const KvMxRowConfig* c = f->Config();
        for (MxDataBufAudio* b : m_AudioBufs)
        {
            KvMxAudioChannel& ch = *b->GetChannel();
            ch.m_Valid = false;
            ch.m_NumValid = 0;
            ch.m_Status.m_Valid = false;
            ch.m_ExpectedSamples = expected;
            // The row's delivery mode counts only while audio is enabled; otherwise the channel
            // gets mode 1.
            ch.m_Mode = (c != nullptr && c->m_AudioEnable) ? c->ChannelEntry(ch.m_Index).m_DeliveryMode : 1;
        }
        for (KvMxAudioService& s : f->m_AudioServices)
        {
            s.m_Present = false;
            s.m_NumSamples = 0;
            // clear keeps the capacity reserved in Build, so listing up to kServiceChannels
            // channels allocates nothing.
            s.m_Channels.clear();
            s.m_CadencePos = pos;
        }
    }
    // The tables and the word memory belong to the part itself, so they are emptied even without
    // an owner.
    for (MxAncToc& t : m_AncToc)
        t.Clear();
    m_AncWords.Rewind();
}

KVAPI_RESULT MxCommonData::Build(IMxFrame& frame, const KvMxRowConfig& config)
{
    const MxFramePropsSdi& g = frame.m_Props.GetFrameProps();
    if (!g.IsValid())
        return KVAPI_E_NO_VIDSTD;
    const int subImages = frame.m_Props.GetNumSubImages();

    // Audio: the channel records are sized once, before any buffer points into them.
    const int n = subImages * g.GetNumAudioChannels();
    try
    {
        frame.m_AudioChannels.assign(static_cast<size_t>(n), KvMxAudioChannel());
        frame.m_AudioServices.assign(static_cast<size_t>(n), KvMxAudioService());
        for (KvMxAudioService& s : frame.m_AudioServices)
            s.m_Channels.reserve(kServiceChannels);
        m_AudioBufs.reserve(static_cast<size_t>(n));
    }
    catch (const std::bad_alloc&)
    {
        return KVAPI_E_OUT_OF_MEM;
    }
    for (int i = 0; i < n; ++i)
    {
        MxDataBufAudio* b = new (std::nothrow) MxDataBufAudio(&frame.m_AudioChannels[static_cast<size_t>(i)]);
        if (b == nullptr)
            return KVAPI_E_OUT_OF_MEM;
        // Stored before Init so that the destructor releases it if a later step fails. The reserve
        // above keeps push_back from allocating.
        m_AudioBufs.push_back(b);
        const KvMxRowConfigChannel entry = config.ChannelEntry(i);
        KVAPI_RESULT r = b->Init(i, entry, g);
        if (KvapiFailed(r))
            return r;
        // Other channels keep an initialised buffer object and record but take no sample memory.
        if (entry.m_Extract != 0 || entry.m_PacketMode == 0)
        {
            r = b->Allocate(&frame);
            if (KvapiFailed(r))
                return r;
        }
    }

    // Word memory for packets the application adds: the whole horizontal blanking of every line and
    // the active part of every vertical-blanking line, for each sub-image.
    if (config.AncPacketsEditable())
    {
        // Computed in 64 bits so that the product cannot overflow before the check. With 1125
        // lines of 1440 HANC symbols and 45 blanking lines of 3840 active symbols, one sub-image
        // needs 1620000 + 172800 = 1792800 words, or 3585600 bytes.
        const int64_t words = (static_cast<int64_t>(g.CountLines()) * g.GetNumHancSymbols(false) +
                               static_cast<int64_t>(g.GetNumVBlankLines(3)) * g.GetNumActiveSymbols()) *
                              subImages;
        // AllocBuffer takes its size as an int, so the byte count and not just the word count has
        // to fit.
        if (words <= 0 || words * 2 > INT32_MAX)
            return KVAPI_E_INVALID_SIZE;
        uint8_t* mem = frame.AllocBuffer(static_cast<int>(words * 2), 32);
        if (mem == nullptr)
            return KVAPI_E_OUT_OF_MEM;
        m_AncWords.m_pStart = reinterpret_cast<uint16_t*>(mem);
        // Capacity counts 16-bit words, half the number of bytes allocated.
        m_AncWords.m_Capacity = static_cast<int>(words);
        m_AncWords.m_WritePos = 0;
    }
    return KVAPI_OK;
}

// ---------------------------------------------------------------------------------------------------
// Decode and encode parts

namespace {

// Puts the new buffer into its slot before the caller tests it: a failed allocation leaves the
// slot null, and anything else is owned by the part from then on.
template <typename B>
B* NewBuffer(B*& slot, B* b)
{
    slot = b;
    return b;
}

// The standards whose line data the row wants, by kind number (3 for 625 lines, 4 for 525 lines).
int LineDataKind(const MxVidStdPropsSdi& props)
{
    if (props.IsVidStd(KVAPI_VIDSTD_625I50))
        return 3;
    if (props.IsVidStd(KVAPI_VIDSTD_525I59_94))
        return 4;
    return 0;
}

} // namespace

int MxAncPixelFormat(const MxFramePropsSdi& props)
{
    return props.IsSd() ? 2 : 12;
}

// Each slot gives up one reference. A raw or video buffer shared by the decode and encode parts
// therefore lives until both parts are gone, in whichever order they go.
MxSectionData::~MxSectionData()
{
    MxReleaseRef(m_pVideo[0]);
    MxReleaseRef(m_pVideo[1]);
    for (int i = 0; i < 4; ++i)
    {
        MxReleaseRef(m_pHanc[i]);
        MxReleaseRef(m_pVanc[i]);
    }
    MxReleaseRef(m_pRaw);
    for (int i = 0; i < 2; ++i)
    {
        MxReleaseRef(m_pLineData625[i]);
        MxReleaseRef(m_pLineData525[i]);
    }
}

KVAPI_RESULT MxSectionData::BuildRaw(IMxFrame& frame, const KvMxRowConfig& config, bool withStorage)
{
    MxDataBufRawSdi* b = new (std::nothrow) MxDataBufRawSdi(&frame.m_Raw, -1);
    if (NewBuffer(m_pRaw, b) == nullptr)
        return KVAPI_E_OUT_OF_MEM;
    const KVAPI_RESULT r = b->Init(config.RawConfig(), frame.m_Props.GetFrameProps(), frame.m_Props.GetNumSubImages());
    // Returns the result of Init when it failed or when no storage is wanted; otherwise the result
    // of the allocation decides.
    return KvapiFailed(r) || !withStorage ? r : b->Allocate(&frame);
}

// The field is 1 or 2 and selects both the slot and the frame's video record at field - 1; any
// other value would index outside the arrays.
KVAPI_RESULT MxSectionData::BuildVideoField(IMxFrame& frame, const KvMxRowConfig& config, int field,
                                            bool withStorage)
{
    MxDataBufVideo* b = new (std::nothrow) MxDataBufVideo(field, &frame.m_Video[field - 1], -1);
    if (NewBuffer(m_pVideo[field - 1], b) == nullptr)
        return KVAPI_E_OUT_OF_MEM;
    const KVAPI_RESULT r = b->Init(config.VideoConfig(), frame.m_Props.GetVideoProps(config.m_PixelFormat));
    return KvapiFailed(r) || !withStorage ? r : b->Allocate(&frame);
}

KVAPI_RESULT MxSectionData::BuildAncBuffers(IMxFrame& frame, MxDataBufAnc* (&bufs)[4],
                                            const KvMxFramePieceProps& piece, bool hanc)
{
    if (!piece.IsValid())
        return KVAPI_E_INVALID_VIDSTD;
    // Capped at four because the slot arrays have four entries; slots above the number of
    // sub-images stay null.
    const int links = std::min(frame.m_Props.GetNumSubImages(), 4);
    for (int link = 0; link < links; ++link)
    {
        MxDataBufAnc* b = new (std::nothrow) MxDataBufAnc();
        if (NewBuffer(bufs[link], b) == nullptr)
            return KVAPI_E_OUT_OF_MEM;
        KVAPI_RESULT r = hanc ? b->InitHanc(piece, link) : b->InitVanc(piece, link);
        if (KvapiSucceeded(r))
            r = b->Allocate(&frame);
        if (KvapiFailed(r))
            return r;
    }
    return KVAPI_OK;
}

// The flag picks the line, the slot pair and the mark on the buffer together, so the three always
// agree.
KVAPI_RESULT MxSectionData::BuildLineData(IMxFrame& frame, int pixelFormat, bool line21)
{
    const bool is525 = line21;
    KvMxVideoConfig cfg;
    cfg.m_StartLine1 = cfg.m_StartLine2 = is525 ? 2 : 1;
    cfg.m_NumLines1 = cfg.m_NumLines2 = 1;
    cfg.m_PixelFormat = pixelFormat;
    const KvMxVideoProps props = frame.m_Props.GetVideoProps(pixelFormat);
    MxDataBufVideo** slots = is525 ? m_pLineData525 : m_pLineData625;
    for (int field = 1; field <= 2; ++field)
    {
        // No video record of the frame stands behind these buffers, so they are reached only
        // through the part's slots.
        MxDataBufVideo* b = new (std::nothrow) MxDataBufVideo(field, nullptr, -1);
        if (NewBuffer(slots[field - 1], b) == nullptr)
            return KVAPI_E_OUT_OF_MEM;
        (is525 ? b->m_Line21 : b->m_Wss) = true;
        KVAPI_RESULT r = b->Init(cfg, props);
        if (KvapiSucceeded(r))
            r = b->Allocate(&frame);
        if (KvapiFailed(r))
            return r;
    }
    return KVAPI_OK;
}

// Goes from raw to video, HANC, VANC and line data, and stops at the first failure. Buffers made
// before it stay in their slots for the destructor.
KVAPI_RESULT MxDecData::Build(IMxFrame& frame, const KvMxRowConfig& config)
{
    const MxVidStdPropsSdi& props = frame.m_Props;
    KVAPI_RESULT r = KVAPI_OK;
    if (config.m_RawMode && KvapiFailed(r = BuildRaw(frame, config)))
        return r;
    if (config.m_VideoEnable)
    {
        const KvMxVideoProps vp = props.GetVideoProps(config.m_PixelFormat);
        if (config.m_NumLines1 > 0 && KvapiFailed(r = BuildVideoField(frame, config, 1)))
            return r;
        // A standard without a second field leaves slot 1 null even if the row asks for lines
        // there.
        if (vp.HasTwoFields() && config.m_NumLines2 > 0 && KvapiFailed(r = BuildVideoField(frame, config, 2)))
            return r;
    }
    const int ancFormat = MxAncPixelFormat(props.GetFrameProps());
    // Embedded audio travels in HANC packets, so audio alone already needs the HANC area, while
    // VANC is built only for ANC.
    if (config.m_AudioEnable || config.m_AncEnable)
    {
        if (KvapiFailed(r = BuildAncBuffers(frame, m_pHanc, props.GetHancProps(ancFormat), true)))
            return r;
    }
    if (config.m_AncEnable)
    {
        // All vertical-blanking runs in one area as wide as the first run.
        const std::vector<KvMxVancProps> runs = props.GetVancProps(ancFormat);
        if (runs.empty())
            return KVAPI_E_INVALID_VIDSTD;
        int lines = 0;
        for (const KvMxVancProps& run : runs)
        {
            if (!run.IsValid())
                return KVAPI_E_INVALID_VIDSTD;
            lines += run.GetNumLines();
        }
        // The line counts are added up, so runs of 20 and 23 lines make an area of 43 lines; the
        // picture lines between the runs take no room.
        const KvMxVancProps all(ancFormat, runs[0].GetWidth(), lines, runs[0].GetStartLine());
        if (KvapiFailed(r = BuildAncBuffers(frame, m_pVanc, all, false)))
            return r;
        const int kind = LineDataKind(props);
        if (kind != 0 && config.m_Anc.IsSelected(kind) && KvapiFailed(r = BuildLineData(frame, 11, frame.m_Props.IsVidStd(KVAPI_VIDSTD_525I59_94))))
            return r;
    }
    return KVAPI_OK;
}

// Relies on frame.m_pDec being built already. Without a decode buffer to share, it builds its own
// with the same helpers.
KVAPI_RESULT MxEncData::Build(IMxFrame& frame, const KvMxRowConfig& config)
{
    const MxVidStdPropsSdi& props = frame.m_Props;
    const MxSectionData* dec = frame.m_pDec;
    KVAPI_RESULT r = KVAPI_OK;
    // Raw and video storage lives once per frame: the encode part shares the decode part's buffers.
    if (config.m_RawMode)
    {
        if (dec != nullptr && dec->m_pRaw != nullptr)
        {
            m_pRaw = dec->m_pRaw;
            // The second reference is required because both destructors release the buffer.
            m_pRaw->AddRef();
        }
        else if (KvapiFailed(r = BuildRaw(frame, config)))
            return r;
    }
    if (config.m_VideoEnable)
    {
        const KvMxVideoProps vp = props.GetVideoProps(config.m_PixelFormat);
        for (int field = 1; field <= 2; ++field)
        {
            const int lines = field == 1 ? config.m_NumLines1 : config.m_NumLines2;
            // Skips the fields the decode part leaves out as well: those without lines, and field
            // 2 of a standard with one field.
            if (lines <= 0 || (field == 2 && !vp.HasTwoFields()))
                continue;
            if (dec != nullptr && dec->m_pVideo[field - 1] != nullptr)
            {
                m_pVideo[field - 1] = dec->m_pVideo[field - 1];
                m_pVideo[field - 1]->AddRef();
            }
            else if (KvapiFailed(r = BuildVideoField(frame, config, field)))
                return r;
        }
    }
    const MxFramePropsSdi& g = props.GetFrameProps();
    const int ancFormat = MxAncPixelFormat(g);
    const KvMxHancProps hancArea = props.GetHancProps(ancFormat);
    // As wide as the full HANC area but a single line high, because lines are built one at a time.
    // Unlike in the decode part, this does not depend on the audio or ANC switches.
    const KvMxHancProps hancLine(ancFormat, hancArea.GetWidth(), 1, 1);
    if (KvapiFailed(r = BuildAncBuffers(frame, m_pHanc, hancLine, true)))
        return r;
    const KvMxVancProps vancLine(ancFormat, g.GetNumActiveSymbols() / 2, 1, 1);
    if (KvapiFailed(r = BuildAncBuffers(frame, m_pVanc, vancLine, false)))
        return r;
    const int kind = LineDataKind(props);
    // The condition differs from the decode side: the kind's mode must be 0 here, where decoding
    // asks whether the kind is selected. This pair is the encode part's own and is not shared.
    if (kind != 0 && config.m_AncEnable && config.m_Anc.Kind(kind)->m_Mode == 0 &&
        KvapiFailed(r = BuildLineData(frame, 11, frame.m_Props.IsVidStd(KVAPI_VIDSTD_525I59_94))))
        return r;
    return KVAPI_OK;
}
