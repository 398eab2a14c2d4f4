/*
 * Finds the ancillary packets in the words of a frame or a line, copies embedded audio samples to
 * their channel buffers and lists packets in a table of contents. A context must first be attached
 * to a frame and area, or prepared from a configuration; it holds the audio groups, line flags and
 * counters that the steps share. Parse runs the SD or HD frame walk, which calls Scan, and Scan
 * passes each packet to Dispatch, which picks an audio reader or just lists it. Line and stream
 * must be set before Scan, because Dispatch copies them into the entry.
 */
#include "frame/MxAncParser.h"

#include <algorithm>
#include <new>

#include <kvapi/KvVidStd.h>

#include "frame/IMxFrame.h"
#include "frame/MxAncArea.h"
#include "frame/MxAncDidInfo.h"
#include "frame/MxAncTeletext.h"
#include "frame/MxAncWords.h"
#include "frame/MxFrameData.h"
#include "frame/MxDataBuf.h"

namespace {

// Words of a stream that may be read: what it holds, never more than its storage.
int ReadableWords(const MxAncStream& s)
{
    if (s.m_pData == nullptr)
        return 0;
    return std::clamp(s.m_NumSymbols, 0, s.CapacityWords());
}

bool IsFixedWord(uint16_t w)
{
    return MxAncWords::Is(w, 0x000) || MxAncWords::Is(w, 0x3FF);
}

// HD audio control RATE code: sample rate and synchronous flag.
void RateOfCode(int code, int& rate, int& synchronous)
{
    // Bit 0 is the asynchronous flag and bits 1 to 3 give the rate: code 3 means 44100 Hz, not
    // synchronous. Codes without a case give a rate of -1.
    synchronous = (code & 1) == 0 ? 1 : 0;
    switch (code & 0xE)
    {
    case 0: rate = 48000; break;
    case 2: rate = 44100; break;
    case 4: rate = 32000; break;
    case 8: rate = 96000; break;
    default: rate = -1; break;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Context

KVAPI_RESULT MxAncParseContext::Init(const MxFramePropsSdi& props, const KvMxRowConfig& c, int link)
{
    if (!props.IsValid())
        return KVAPI_E_NO_VIDSTD;
    // A negative link counts as the first. With 16 channels per link, link 1 starts at channel 16,
    // and its group 2 covers channels 24 to 27.
    const int l = std::max(link, 0);
    m_ChannelsPerLink = props.GetNumAudioChannels();
    m_ChannelBase = l * m_ChannelsPerLink;

    const bool sd = props.IsSd();
    m_Groups.assign(static_cast<size_t>(props.GetNumAudioGroups()), MxAncAudioGroupState());
    for (size_t n = 0; n < m_Groups.size(); ++n)
    {
        MxAncAudioGroupState& g = m_Groups[n];
        const int group = static_cast<int>(n);
        for (int k = 0; k < 4; ++k)
            g.m_Channels[k] = m_ChannelBase + 4 * group + k;
        const MxAncDidInfoAudioGroup* data = MxAncAudioDataDid(sd, group);
        const MxAncDidInfoAudioControl* control = MxAncAudioControlDid(sd, group);
        g.m_DataDid = data != nullptr ? data->m_Did : 0;
        g.m_ControlDid = control != nullptr ? control->m_Did : 0;
        // Packets are listed unless the buffer of the group's first channel exists and has a
        // packet mode other than 1; that one buffer decides for all four channels.
        g.m_KeepPackets = 1;
        const size_t first = static_cast<size_t>(g.m_Channels[0]);
        if (m_pAudioBufs != nullptr && first < m_pAudioBufs->size() && (*m_pAudioBufs)[first] != nullptr)
            g.m_KeepPackets = (*m_pAudioBufs)[first]->m_PacketMode == 1 ? 1 : 0;
    }

    const int lines = props.GetNumLines();
    m_LineFlags.assign(static_cast<size_t>(lines) * 4, 0);
    auto flag = [&](int line, int which) {
        if (line >= 1 && line <= lines)
            m_LineFlags[static_cast<size_t>(line - 1) * 4 + static_cast<size_t>(which)] = 1;
    };
    const bool is525 = props.GetVidStd() == KVAPI_VIDSTD_525I59_94;
    const bool is625 = props.GetVidStd() == KVAPI_VIDSTD_625I50;
    if (sd && c.m_AncEnable && (c.m_Anc.m_All || c.m_Anc.m_SdLineData.m_Enable))
    {
        flag(c.m_Anc.m_SdLine1 > 0 ? c.m_Anc.m_SdLine1 : (is525 ? 11 : 19), MX_ANC_PARSE_LINE_DATA_1);
        flag(c.m_Anc.m_SdLine2 > 0 ? c.m_Anc.m_SdLine2 : (is525 ? 274 : 332), MX_ANC_PARSE_LINE_DATA_2);
    }
    if (is625 && c.m_AncEnable && (c.m_Anc.m_All || c.m_Anc.m_Teletext.m_Enable))
    {
        for (int line = 6; line <= 22; ++line)
            flag(line, MX_ANC_PARSE_TELETEXT);
        for (int line = 318; line <= 335; ++line)
            flag(line, MX_ANC_PARSE_TELETEXT);
    }

    m_AncMode = c.m_Anc.m_Packets.m_Mode;
    // Governs packets other than audio of a known group, which follow m_KeepPackets. Mode 1
    // switches listing on by itself, but only while m_AncEnable is set.
    m_Store = c.m_AncEnable && (c.m_Anc.m_All || c.m_Anc.m_Packets.m_Enable || m_AncMode == 1);
    m_Initialised = true;
    return KVAPI_OK;
}

uint8_t MxAncParseContext::LineFlag(int line, int which) const
{
    const size_t i = static_cast<size_t>(line - 1) * 4 + static_cast<size_t>(which);
    return (line >= 1 && i < m_LineFlags.size()) ? m_LineFlags[i] : 0;
}

KVAPI_RESULT MxAncParseContext::InitFromFrame()
{
    // A context that is already set up keeps its groups and flags when attached again, so the
    // cadence position carries on from frame to frame.
    if (m_Initialised)
        return KVAPI_OK;
    const KvMxRowConfig* c = m_pFrame->Config();
    if (c == nullptr)
        return KVAPI_E_INTERNAL;
    return Init(m_pFrame->m_Props.GetFrameProps(), *c, m_pArea->m_Index);
}

KVAPI_RESULT MxAncParseContext::Attach(IMxFrame* frame, MxDataBufAnc* area)
{
    if (frame == nullptr || frame->m_pCommon == nullptr)
        return KVAPI_E_INTERNAL;
    if (area == nullptr)
        return KVAPI_E_INVALID_BUF;
    MxCommonData& common = *frame->m_pCommon;
    const int link = std::clamp(area->m_Index, 0, 3);
    const KVAPI_RESULT r = Attach(frame, area, &common.m_AncToc[link], &common.m_AudioBufs, &common.m_AncWords);
    // Must follow the call, because the other Attach clears the teletext pointer.
    m_pTeletext = &frame->m_Teletext;
    return r;
}

KVAPI_RESULT MxAncParseContext::Attach(IMxFrame* frame, MxDataBufAnc* area, MxAncToc* toc,
                                       std::vector<MxDataBufAudio*>* audioBufs, MxAncWordMemory* wordMemory)
{
    if (frame == nullptr || frame->Config() == nullptr)
        return KVAPI_E_INTERNAL;
    if (area == nullptr)
        return KVAPI_E_INVALID_BUF;
    // The pointers are set before InitFromFrame, since the setup reads the frame, the area and the
    // audio buffers through them. The toc and the audio buffers may be null: packets are then not
    // listed, and audio data packets fail the channel lookup.
    m_pFrame = frame;
    m_pArea = area;
    m_pToc = toc;
    m_pAudioBufs = audioBufs;
    m_pWordMemory = wordMemory;
    m_pTeletext = nullptr;
    return InitFromFrame();
}

// ---------------------------------------------------------------------------------------------------
// Parser: common part

MxAncParser* MxAncParser::Create(const MxFramePropsSdi& props)
{
    if (!props.IsValid())
        return nullptr;
    if (props.IsSd())
        return new (std::nothrow) MxSdAncParser(props);
    return new (std::nothrow) MxHdAncParser(props);
}

KVAPI_RESULT MxAncParser::PrepareContext(MxAncParseContext& ctx, const KvMxRowConfig& config, int link)
{
    return ctx.IsInitialised() ? KVAPI_OK : ctx.Init(m_Props, config, link);
}

KVAPI_RESULT MxAncParser::Parse(MxAncParseContext& ctx)
{
    ctx.ForgetFirstChannels();
    if (const KVAPI_RESULT begun = MxAncArea::Begin(m_Props, ctx); KvapiFailed(begun))
        return begun;
    const KVAPI_RESULT r = ParseFrame(ctx);
    if (KvapiFailed(r))
        return r;
    // The cadence check needs the final sample counts, so it comes after the walk and is left out
    // when the walk failed.
    return PostProcess(ctx);
}

KVAPI_RESULT MxAncParser::PostProcess(MxAncParseContext& ctx)
{
    if (ctx.m_pArea != nullptr && ctx.m_pArea->m_AreaKind == KV_ANC_HANC)
        UpdateAudioCadence(ctx);
    return KVAPI_OK;
}

// Handles a single line, also for the SD frame walk. ctx.m_Line must be set beforehand: it selects
// the line flags and is the number listed with the packets, except in an HD horizontal area, where
// the words carry the number.
KVAPI_RESULT MxAncParser::ParseLine(MxAncParseContext& ctx, uint16_t* first, uint16_t* second, int length)
{
    ctx.ForgetFirstChannels();
    return ParseLineWords(ctx, first, second, length);
}

// Follows, per audio group, where the frame stands in the repeating sequence of samples per frame,
// using the number of samples just stored. With 1602, 1601, 1602, 1601, 1602 and position 5, the
// next frame is expected at position 1 with 1602 samples. If 1601 arrive instead, the lock is
// dropped and the position becomes 2.
void MxAncParser::UpdateAudioCadence(MxAncParseContext& ctx)
{
    const std::vector<MxAudioCadenceEntry>& cadence = m_Props.GetAudioCadence();
    const int n = static_cast<int>(cadence.size());
    if (n == 0)
        return;
    const int64_t frameNumber = ctx.m_pFrame != nullptr ? ctx.m_pFrame->m_FrameNumber : 0;
    for (MxAncAudioGroupState& g : ctx.m_Groups)
    {
        const size_t first = static_cast<size_t>(g.m_Channels[0]);
        const KvMxAudioChannel* ch = nullptr;
        if (ctx.m_pAudioBufs != nullptr && first < ctx.m_pAudioBufs->size() && (*ctx.m_pAudioBufs)[first] != nullptr)
            ch = (*ctx.m_pAudioBufs)[first]->GetChannel();
        const int count = ch != nullptr ? ch->m_NumValid : 0;
        // Without audio there is nothing to compare, so the frame number sets the position: frame
        // 7 in a sequence of 5 gives 7 mod 5 + 1 = 3.
        if (ch == nullptr || !ch->m_Valid || count <= 0)
        {
            g.m_CadenceLocked = 0;
            g.m_CadencePosition = static_cast<int>(MxAncArea::PositiveMod(frameNumber, n)) + 1;
            continue;
        }
        g.m_CadencePosition = g.m_CadencePosition >= n ? 1 : std::max(g.m_CadencePosition, 0) + 1;
        if (n == 1)
        {
            g.m_CadencePosition = 1;
            g.m_CadenceLocked = 1;
        }
        else if (count != cadence[static_cast<size_t>(g.m_CadencePosition - 1)].m_NumSamples)
        {
            g.m_CadenceLocked = 0;
            // After a mismatch only the first entry is recognised; any other count restarts at
            // position 2, and later frames confirm or reject that guess.
            g.m_CadencePosition = count == cadence[0].m_NumSamples ? 1 : 2;
        }
        else if (!g.m_CadenceLocked && g.m_CadencePosition == n)
        {
            // The lock is set only when a matching frame lands on the last position, not at the
            // first match anywhere in the sequence.
            g.m_CadenceLocked = 1;
        }
    }
}

int MxAncParser::NextLine(const MxAncParseContext& ctx, int line) const
{
    return m_LineSteps.Next(m_Props, ctx.m_pArea != nullptr ? ctx.m_pArea->m_AreaKind : KV_ANC_HANC, line);
}

void MxAncParser::SetLine(MxAncParseContext& ctx, int line, bool luma) const
{
    ctx.m_Line = line;
    if (m_Family == 0)
    {
        ctx.m_Stream = MX_ANC_STREAM_SD;
        return;
    }
    bool linkA = true;
    // In a level B signal the link depends on the line and the frame number, so it is worked out
    // again for each line.
    if (m_LevelB)
    {
        linkA = MxAncArea::IsLinkALine(line, ctx.m_pFrame != nullptr ? ctx.m_pFrame->m_FrameNumber : 0);
    }
    if (linkA)
        ctx.m_Stream = luma ? MX_ANC_STREAM_Y : MX_ANC_STREAM_C;
    else
        ctx.m_Stream = luma ? MX_ANC_STREAM_Y_B : MX_ANC_STREAM_C_B;
}

int MxAncParser::FirstChannel(MxAncParseContext& ctx, int didFirstChannel) const
{
    // Asked for every audio packet, the same few sets each time.
    const unsigned set = static_cast<unsigned>(didFirstChannel) / 4;
    // One remembered result per set of four channels: first channel 20 uses slot 5. A negative
    // value becomes a huge unsigned one, fails the bound and gets -1 from the full lookup.
    if (didFirstChannel % 4 == 0 && set < std::size(ctx.m_FirstChannels))
    {
        int& known = ctx.m_FirstChannels[set];
        if (known == MxAncParseContext::kFirstChannelUnknown)
            known = LookUpFirstChannel(ctx, didFirstChannel);
        return known;
    }
    return LookUpFirstChannel(ctx, didFirstChannel);
}

// Turns a channel number within the link into an index in the buffer list, or -1 unless all four
// buffers exist. With base 16, channel 4 gives 20, and buffers 20 to 23 are checked. StoreSample
// depends on this, as it uses the buffer without a null test.
int MxAncParser::LookUpFirstChannel(const MxAncParseContext& ctx, int didFirstChannel) const
{
    if (ctx.m_pAudioBufs == nullptr || didFirstChannel < 0 || didFirstChannel + 4 > ctx.m_ChannelsPerLink)
        return -1;
    const int first = ctx.m_ChannelBase + didFirstChannel;
    if (first < 0 || static_cast<size_t>(first) + 4 > ctx.m_pAudioBufs->size())
        return -1;
    for (int k = 0; k < 4; ++k)
        if ((*ctx.m_pAudioBufs)[static_cast<size_t>(first + k)] == nullptr)
            return -1;
    return first;
}

// Inline: called for every received sample, and only from here.
[[gnu::always_inline]] inline void MxAncParser::StoreSample(MxAncParseContext& ctx, int channel, uint32_t subframe) const
{
    MxDataBufAudio* b = (*ctx.m_pAudioBufs)[static_cast<size_t>(channel)];
    KvMxAudioChannel* rec = b->GetChannel();
    if (rec == nullptr)
        return;
    // The channel counts as present as soon as a sample arrives, even when the sample is not
    // stored.
    rec->m_Valid = true;
    // A set validity bit marks a sample as unfit for conversion; delivery mode 0 leaves such
    // samples out, other modes store them.
    const bool validity = (subframe >> 28) & 1;
    if (!b->m_Extract || (validity && b->m_DeliveryMode == 0))
        return;
    // Samples beyond the buffer's size are dropped and m_NumValid stays at m_BufSize.
    if (rec->m_pBuf == nullptr || rec->m_NumValid < 0 || rec->m_NumValid >= rec->m_BufSize)
        return;
    rec->m_pBuf[rec->m_NumValid++] = subframe;
}

// Walks the words from pos to end and gives each packet to Dispatch. It stops at a timing
// reference, an end marker or the end of the words, and sets pos to the first word of what it
// found. At the end of the words pos may lie past end; on failure it keeps its old value.
KVAPI_RESULT MxAncParser::Scan(MxAncParseContext& ctx, uint16_t* w, int& pos, int end, Stop& stop)
{
    int p = pos; // start of the three-word window whose last word is looked at
    for (;;)
    {
        // Only every third word needs looking at (a packet's flag and a timing reference's preamble are
        // three fixed words, so one of them falls there): the first such word that is fixed.
        const int first = p + 2;
        int look = first;
        // Packets usually follow each other without a gap: the next flag is right there.
        if (first >= end || !IsFixedWord(w[first]))
        {
            for (int from = first;;)
            {
                // A hit only counts when it lies a multiple of three words after first; otherwise
                // the search goes on at the next such place. With first = 10, a hit at 12 is 2
                // off, so it continues at 13. Three fixed words in a row cannot slip through, as
                // one of them is on a counted place.
                const int hit = from < end ? m_FindFixed(w, from, end) : end;
                if (hit >= end)
                {
                    // Rounds up to the first counted place at or past end: first = 10 and end = 20
                    // give 22.
                    look = first >= end ? first : first + (end - first + 2) / 3 * 3;
                    break;
                }
                const int off = (hit - first) % 3;
                if (off == 0)
                {
                    look = hit;
                    break;
                }
                from = hit + 3 - off;
            }
        }
        if (look >= end)
        {
            pos = look;
            stop = Stop::End;
            return KVAPI_OK;
        }
        int next = look + 1; // three words past the first candidate
        // The fixed word may be the first, second or third of its group, so the three windows that
        // contain it are tried.
        for (int c = look - 2; c <= look && c + 3 <= end; ++c)
        {
            if (MxAncWords::IsAdf(w + c))
            {
                // The shortest packet has 7 words: three of flag, then DID, SDID, count and
                // checksum. A count of 24 makes 31 words, and a packet that runs past end is an
                // error rather than being cut short.
                if (end - c < 7)
                    return KVAPI_E_OUT_OF_SYNC;
                const int numWords = (w[c + 5] & 0xFF) + 7;
                if (end - c < numWords)
                    return KVAPI_E_OUT_OF_SYNC;
                bool resumeAtDid = false;
                const KVAPI_RESULT r = Dispatch(ctx, w + c, numWords, resumeAtDid);
                if (KvapiFailed(r))
                    return r;
                // A rejected audio packet may have a wrong count, so the scan resumes right after
                // its flag and can still find packets inside the claimed length.
                next = resumeAtDid ? c + 3 : c + numWords;
                break;
            }
            // Needs a fourth word in range, because callers read w[pos + 3] to tell the kinds of
            // timing reference apart.
            if (c + 4 <= end && MxAncWords::IsTrsPrefix(w + c))
            {
                pos = c;
                stop = Stop::Trs;
                return KVAPI_OK;
            }
            if (c + 4 <= end && MxAncWords::IsEndMarker(w + c))
            {
                pos = c;
                stop = Stop::EndMarker;
                return KVAPI_OK;
            }
        }
        p = next;
    }
}

KVAPI_RESULT MxAncParser::Dispatch(MxAncParseContext& ctx, uint16_t* packet, int numWords, bool& resumeAtDid)
{
    MxAncTocEntry e;
    e.m_pWords = packet;
    e.m_Did = packet[3] & 0xFF;
    e.m_Sdid = packet[4] & 0xFF;
    e.m_NumWords = numWords;
    e.m_Line = ctx.m_Line;
    e.m_Stream = ctx.m_Stream;
    const int kind = ctx.m_pArea->m_AreaKind == KV_ANC_HANC ? KV_ANC_HANC : KV_ANC_VANC;

    const MxAncDidInfo& info = m_DidTable[e.m_Did];
    if (const MxAncDidInfoAudio* audio = m_DidTable.Audio(e.m_Did))
    {
        // Link B's groups follow the four of link A: group 1 there is entry 5.
        const size_t group = static_cast<size_t>(audio->m_Group + (MxAncArea::IsLinkB(e.m_Stream) ? 4 : 0));
        if (group < ctx.m_Groups.size())
        {
            const KVAPI_RESULT r =
                audio->IsAudioControl() ? ParseAudioControl(ctx, e, info) : ParseAudioData(ctx, e, info);
            if (KvapiFailed(r))
            {
                // A bad audio packet is counted and not listed, and success is returned, so one
                // damaged packet does not end the frame.
                ++ctx.m_NumBadAudioPackets;
                resumeAtDid = true;
                return KVAPI_OK;
            }
            if (ctx.m_Groups[group].m_KeepPackets && ctx.m_pToc != nullptr)
                ctx.m_pToc->Append(kind, e);
            return KVAPI_OK;
        }
        // A group this standard's link does not have (a 3G group in an HD frame, or a group past
        // the eighth on link B): listed as an ordinary packet, its audio not taken.
        ++ctx.m_NumForeignAudioPackets;
    }
    if (info.m_Type == MX_ANC_DID_DELETED)
        e.m_DropMark = 1;
    if (ctx.m_Store && ctx.m_pToc != nullptr)
    {
        if (ctx.m_AncMode != 0 && ctx.m_AncMode != 1)
            e.m_DropMark = 1;
        ctx.m_pToc->Append(kind, e);
    }
    return KVAPI_OK;
}

// ---------------------------------------------------------------------------------------------------
// SD

KVAPI_RESULT MxSdAncParser::ParseFrame(MxAncParseContext& ctx)
{
    MxDataBufAnc& area = *ctx.m_pArea;
    if (area.m_NumStreams < 1)
        return KVAPI_E_INVALID_BUF;
    uint16_t* w = area.m_Streams[0].Words();
    const int n = ReadableWords(area.m_Streams[0]);
    if (ctx.m_Trs)
        return WalkTrs(ctx, w, n);

    const int stride = area.m_SymbolsPerLine;
    if (stride <= 0)
        return KVAPI_E_INVALID_BUF;
    const int lines = std::min(std::max(area.m_NumLines, 0), n / stride);
    int line = area.m_StartLine;
    for (int i = 0; i < lines; ++i)
    {
        SetLine(ctx, line, true);
        const KVAPI_RESULT r = ParseLine(ctx, w + static_cast<ptrdiff_t>(i) * stride, nullptr, stride);
        if (KvapiFailed(r))
            return r;
        line = NextLine(ctx, line);
    }
    return KVAPI_OK;
}

// Goes through an area whose lines are separated by timing references. No line number is read from
// the words; it is counted on from m_StartLine with NextLine. Running out of words is an error,
// because a complete area closes with a timing reference or an end marker.
KVAPI_RESULT MxSdAncParser::WalkTrs(MxAncParseContext& ctx, uint16_t* w, int n)
{
    if (n < 4 || !MxAncWords::IsTrsPrefix(w))
        return KVAPI_E_OUT_OF_SYNC;
    const bool hanc = ctx.m_pArea->m_AreaKind == KV_ANC_HANC;
    int line = ctx.m_pArea->m_StartLine;
    SetLine(ctx, line, true);
    int pos = 4;
    for (;;)
    {
        Stop stop;
        const KVAPI_RESULT r = Scan(ctx, w, pos, n, stop);
        if (KvapiFailed(r))
            return r;
        if (stop == Stop::End)
            return KVAPI_E_OUT_OF_SYNC;
        if (stop == Stop::EndMarker)
            return KVAPI_OK;
        if (hanc)
        {
            // A line ends with its SAV; the next one starts with its EAV.
            if (pos + 8 > n || !MxAncWords::IsTrsPrefix(w + pos + 4))
                return KVAPI_OK;
            pos += 8;
        }
        else
        {
            // Every further timing reference starts a line; the last one closes the area.
            if (pos + 4 >= n || (w[pos + 3] & 0x200) == 0)
                return KVAPI_OK;
            pos += 4;
        }
        line = NextLine(ctx, line);
        SetLine(ctx, line, true);
    }
}

// Treats the areas in opposite ways: a vertical line is scanned as a whole and must hold no timing
// reference, while a horizontal one must begin with a timing reference and run up to the next. The
// second word pointer has no use in SD, which has a single stream.
KVAPI_RESULT MxSdAncParser::ParseLineWords(MxAncParseContext& ctx, uint16_t* words, uint16_t*, int length)
{
    if (words == nullptr || length <= 0 || ctx.m_pArea == nullptr)
        return KVAPI_E_INVALID_BUF;
    Stop stop;
    if (ctx.m_pArea->m_AreaKind == KV_ANC_VANC)
    {
        const int line = ctx.m_Line;
        KVAPI_RESULT r = KVAPI_OK;
        if (ctx.LineFlag(line, MX_ANC_PARSE_LINE_DATA_1) && KvapiFailed(r = CaptureLineData(ctx, words, length, 0)))
            return r;
        if (ctx.LineFlag(line, MX_ANC_PARSE_LINE_DATA_2) && KvapiFailed(r = CaptureLineData(ctx, words, length, 1)))
            return r;
        if (ctx.LineFlag(line, MX_ANC_PARSE_TELETEXT) && ctx.m_pTeletext != nullptr)
        {
            MxTeletextLine t;
            if (MxAncTeletext::Slice(words, length, t.m_Data))
            {
                t.m_Line = line;
                ctx.m_pTeletext->push_back(t);
            }
        }
        int pos = 0;
        if (KvapiFailed(r = Scan(ctx, words, pos, length, stop)))
            return r;
        return stop == Stop::End ? KVAPI_OK : KVAPI_E_OUT_OF_SYNC;
    }
    if (length < 4 || !MxAncWords::IsTrsPrefix(words))
        return KVAPI_E_OUT_OF_SYNC;
    int pos = 4;
    const KVAPI_RESULT r = Scan(ctx, words, pos, length, stop);
    if (KvapiFailed(r))
        return r;
    return stop == Stop::Trs ? KVAPI_OK : KVAPI_E_OUT_OF_SYNC;
}

// Reads 720 bits, one from every second word, lowest bit first: i = 10 looks at word 20 and sets
// bit 2 of byte 1. A masked value of 0x204 is a one and 0x200 a zero; anything else rejects the
// line and leaves the frame's record as it was. A line of zeros only is recorded as absent.
KVAPI_RESULT MxSdAncParser::CaptureLineData(MxAncParseContext& ctx, const uint16_t* words, int length,
                                            int record) const
{
    if (length < 1440)
        return KVAPI_E_INVALID_ANC;
    MxSdLineData d;
    bool any = false;
    for (int i = 0; i < 720; ++i)
    {
        const int v = words[2 * i] & MxAncWords::kFixedMask;
        if (v == 0x204)
        {
            d.m_Bits[i / 8] = static_cast<uint8_t>(d.m_Bits[i / 8] | 1u << (i % 8));
            any = true;
        }
        else if (v != 0x200)
        {
            return KVAPI_E_INVALID_ANC;
        }
    }
    d.m_Present = any ? 1 : 0;
    d.m_Line = any ? ctx.m_Line : -1;
    if (ctx.m_pFrame != nullptr)
        ctx.m_pFrame->m_SdLineData[record] = d;
    return KVAPI_OK;
}

KVAPI_RESULT MxSdAncParser::ParseAudioData(MxAncParseContext& ctx, MxAncTocEntry& e, const MxAncDidInfo& info)
{
    if (info.m_Type != MX_ANC_DID_SD_AUDIO)
        return KVAPI_OK;
    const auto& audio = static_cast<const MxAncDidInfoAudio&>(info);
    const int first = FirstChannel(ctx, audio.m_FirstChannel);
    if (first < 0)
        return KVAPI_E_INVALID_CHANNEL;
    if ((*ctx.m_pAudioBufs)[static_cast<size_t>(first)]->m_PacketMode != 1)
        e.m_DropMark = 1;
    const uint16_t* udw = e.m_pWords + 6;
    const int dc = e.m_NumWords - 7;
    for (int i = 0; i + 3 <= dc; i += 3)
    {
        // Rebuilds a 32-bit subframe: x0 holds the block-start bit, the channel within the group
        // and 6 sample bits, x1 the next 9, x2 the last 5 and four status bits. For x0 = 0x00D the
        // channel is 2 and x0 contributes 0x108: bit 0 moved to bit 3, and one sample bit at bit
        // 8.
        const uint32_t x0 = udw[i], x1 = udw[i + 1], x2 = udw[i + 2];
        const int channel = static_cast<int>((x0 >> 1) & 3);
        const uint32_t sub = (x0 & 1u) << 3 | ((x0 >> 3) & 0x3Fu) << 8 | (x1 & 0x1FFu) << 14 | (x2 & 0x1Fu) << 23 |
                             ((x2 >> 5) & 0xFu) << 28;
        StoreSample(ctx, first + channel, sub);
    }
    return KVAPI_OK;
}

KVAPI_RESULT MxSdAncParser::ParseAudioControl(MxAncParseContext&, MxAncTocEntry&, const MxAncDidInfo&)
{
    // Control packets are accepted unread, so that Dispatch can still list them.
    return KVAPI_OK;
}

// ---------------------------------------------------------------------------------------------------
// HD

KVAPI_RESULT MxHdAncParser::ParseFrame(MxAncParseContext& ctx)
{
    MxDataBufAnc& area = *ctx.m_pArea;
    if (area.m_NumStreams < 2)
        return KVAPI_E_INVALID_BUF;
    KVAPI_RESULT r = WalkStream(ctx, area.m_Streams[0].Words(), ReadableWords(area.m_Streams[0]), true);
    if (KvapiFailed(r))
        return r;
    return WalkStream(ctx, area.m_Streams[1].Words(), ReadableWords(area.m_Streams[1]), false);
}

KVAPI_RESULT MxHdAncParser::ParseHancLine(MxAncParseContext& ctx, uint16_t* w, int& pos, int end, bool luma,
                                          Stop& stop)
{
    // A horizontal line opens with 8 words: four of EAV, two of line number and two of CRC. A line
    // number outside the frame means that sync is lost.
    if (end - pos < 8 || !MxAncWords::IsTrsPrefix(w + pos) || !MxAncWords::IsEav(w[pos + 3]))
        return KVAPI_E_OUT_OF_SYNC;
    const int line = MxAncWords::LineOf(w[pos + 4], w[pos + 5]);
    if (line < 1 || line > m_NumLines)
        return KVAPI_E_OUT_OF_SYNC;
    SetLine(ctx, line, luma);
    pos += 8;
    return Scan(ctx, w, pos, end, stop);
}

KVAPI_RESULT MxHdAncParser::WalkStream(MxAncParseContext& ctx, uint16_t* w, int n, bool luma)
{
    const MxDataBufAnc& area = *ctx.m_pArea;
    // m_SymbolsPerLine counts both streams, so each has half.
    const int stride = area.m_SymbolsPerLine / 2;
    const int lines = std::max(area.m_NumLines, 0);
    Stop stop;
    KVAPI_RESULT r = KVAPI_OK;
    if (area.m_AreaKind == KV_ANC_VANC)
    {
        int line = area.m_StartLine;
        if (!ctx.m_Trs)
        {
            if (stride <= 0)
                return KVAPI_E_INVALID_BUF;
            const int whole = std::min(lines, n / stride);
            for (int i = 0; i < whole; ++i)
            {
                SetLine(ctx, line, luma);
                int pos = i * stride;
                if (KvapiFailed(r = Scan(ctx, w, pos, pos + stride, stop)))
                    return r;
                if (stop != Stop::End)
                    return KVAPI_E_OUT_OF_SYNC;
                line = NextLine(ctx, line);
            }
            return KVAPI_OK;
        }
        if (n < 4 || !MxAncWords::IsTrsPrefix(w))
            return KVAPI_E_OUT_OF_SYNC;
        SetLine(ctx, line, luma);
        int pos = 4;
        for (;;)
        {
            if (KvapiFailed(r = Scan(ctx, w, pos, n, stop)))
                return r;
            if (stop == Stop::End)
                return KVAPI_E_OUT_OF_SYNC;
            if (stop == Stop::EndMarker)
                return KVAPI_OK;
            // A line boundary is the EAV of one line and the SAV of the next.
            if (pos + 8 > n || !MxAncWords::IsTrsPrefix(w + pos + 4))
                return KVAPI_OK;
            pos += 8;
            line = NextLine(ctx, line);
            SetLine(ctx, line, luma);
        }
    }

    if (!ctx.m_Trs)
    {
        // The shortest line is the 8 opening words and the 4 of the SAV.
        if (stride < 12)
            return KVAPI_E_INVALID_BUF;
        int start = 0;
        for (int i = 0; i < lines && start < n; ++i)
        {
            int pos = start;
            if (KvapiFailed(r = ParseHancLine(ctx, w, pos, std::min(start + stride, n), luma, stop)))
                return r;
            if (stop != Stop::Trs || MxAncWords::IsEav(w[pos + 3]))
                return KVAPI_E_OUT_OF_SYNC;
            // The next line starts right after this SAV, wherever it was found, and stride only
            // limits the search: a SAV at 276 puts the next start at 280.
            start = pos + 4;
        }
        return KVAPI_OK;
    }
    int pos = 0;
    for (;;)
    {
        if (KvapiFailed(r = ParseHancLine(ctx, w, pos, n, luma, stop)))
            return r;
        if (stop == Stop::EndMarker)
            return KVAPI_OK;
        if (stop == Stop::End || MxAncWords::IsEav(w[pos + 3]))
            return KVAPI_E_OUT_OF_SYNC;
        pos += 4;
        // A SAV not followed by an EAV with its line number ends the area.
        if (n - pos < 8 || !MxAncWords::IsTrsPrefix(w + pos) || !MxAncWords::IsEav(w[pos + 3]))
            return KVAPI_OK;
    }
}

KVAPI_RESULT MxHdAncParser::ParseLineWords(MxAncParseContext& ctx, uint16_t* chroma, uint16_t* luma, int length)
{
    if (chroma == nullptr || luma == nullptr || length < 2 || ctx.m_pArea == nullptr)
        return KVAPI_E_INVALID_BUF;
    const int per = length / 2;
    const int line = ctx.m_Line;
    const bool vanc = ctx.m_pArea->m_AreaKind == KV_ANC_VANC;
    for (int pass = 0; pass < 2; ++pass)
    {
        const bool isLuma = pass == 1;
        uint16_t* w = isLuma ? luma : chroma;
        Stop stop;
        int pos = 0;
        KVAPI_RESULT r;
        if (vanc)
        {
            SetLine(ctx, line, isLuma);
            if (KvapiFailed(r = Scan(ctx, w, pos, per, stop)))
                return r;
            if (stop != Stop::End)
                return KVAPI_E_OUT_OF_SYNC;
        }
        else
        {
            if (KvapiFailed(r = ParseHancLine(ctx, w, pos, per, isLuma, stop)))
                return r;
            if (stop != Stop::Trs || MxAncWords::IsEav(w[pos + 3]))
                return KVAPI_E_OUT_OF_SYNC;
        }
    }
    // ParseHancLine replaces the line with the number found in the words, so the caller's value is
    // put back.
    ctx.m_Line = line;
    return KVAPI_OK;
}

KVAPI_RESULT MxHdAncParser::ParseAudioData(MxAncParseContext& ctx, MxAncTocEntry& e, const MxAncDidInfo& info)
{
    if (info.m_Type != MX_ANC_DID_HD_AUDIO)
        return KVAPI_OK;
    const auto& audio = static_cast<const MxAncDidInfoAudio&>(info);
    // Link B's channels follow the 16 of link A, so its channel 4 becomes 20.
    const int first = FirstChannel(ctx, audio.m_FirstChannel + (MxAncArea::IsLinkB(e.m_Stream) ? 16 : 0));
    if (first < 0)
        return KVAPI_E_INVALID_CHANNEL;
    // The 24 words are 2 of clock, 4 for each of 4 channels and 6 of error correction; the last 6
    // are not used.
    if (e.m_NumWords - 7 != 24)
        return KVAPI_E_INVALID_ANC;
    const uint16_t* udw = e.m_pWords + 6;
    for (int k = 0; k < 4; ++k)
    {
        const uint16_t* b = udw + 2 + 4 * k; // after CLK0, CLK1
        // Lowest byte first, with the parity bits masked off: 0x10, 0x32, 0x54, 0x06 give
        // 0x06543210.
        const uint32_t sub = (b[0] & 0xFFu) | (b[1] & 0xFFu) << 8 | (b[2] & 0xFFu) << 16 | (b[3] & 0xFFu) << 24;
        StoreSample(ctx, first + k, sub);
    }
    return KVAPI_OK;
}

KVAPI_RESULT MxHdAncParser::ParseAudioControl(MxAncParseContext& ctx, MxAncTocEntry& e, const MxAncDidInfo& info)
{
    if (info.m_Type != MX_ANC_DID_HD_AUDIO_CONTROL)
        return KVAPI_OK;
    const auto& audio = static_cast<const MxAncDidInfoAudio&>(info);
    // The checks come before the first write, so a rejected packet leaves the group's state
    // unchanged.
    if (e.m_Did != info.m_Did || e.m_Sdid != 0 || e.m_NumWords - 7 != 11)
        return KVAPI_E_INVALID_ANC;
    const size_t group = static_cast<size_t>(audio.m_Group + (MxAncArea::IsLinkB(e.m_Stream) ? 4 : 0));
    if (group >= ctx.m_Groups.size())
        return KVAPI_E_INVALID_CHANNEL;
    MxAncAudioGroupState& g = ctx.m_Groups[group];
    const uint16_t* udw = e.m_pWords + 6;
    g.m_FrameNumber = udw[0] & 0x1FF;
    RateOfCode(udw[1] & 0xF, g.m_SampleRate, g.m_Synchronous);
    g.m_ControlSeen = 1;
    g.m_ActiveChannels = udw[2] & 0xF;
    return KVAPI_OK;
}
