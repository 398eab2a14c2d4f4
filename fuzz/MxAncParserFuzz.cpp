// Arbitrary words as the ancillary space of a received frame, parsed as the Matrix engine parses it;
// the lines of what was listed are then built again for sending. Input:
//   byte 0: standard (1080i50, 1080p50 level B, 720p60, 625i50, 525i59.94, 2160p50 quad link);
//   byte 1: bit 0 VANC (else HANC), bit 1 lines delimited by timing references, bit 2 the first
//           line alone through ParseLine, bit 3 a word count claimed beyond the storage;
//   bytes 2-3, 4-5: first line and number of lines of the area (little endian);
//   byte 6: frame number;
//   the rest: 16-bit words (little endian), the first half luma, the second chroma for HD.
// Each stream sits in storage of exactly its size. Every listed packet must lie inside the storage,
// and no channel, teletext list or line-data record may be filled past its capacity.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <kvapi/KvVidStd.h>

#include "frame/MxAncBuilder.h"
#include "frame/MxAncParser.h"
#include "frame/MxFrameTestSupport.h"
#include "frame/MxDataBuf.h"

namespace {

struct Standard
{
    int vidStd;
    int linkStd;
};
constexpr Standard kStandards[] = {{KVAPI_VIDSTD_1080I50, -1}, {KVAPI_VIDSTD_1080P50B, -1}, {KVAPI_VIDSTD_720P60, -1},
                                   {KVAPI_VIDSTD_625I50, -1},  {KVAPI_VIDSTD_525I59_94, -1},
                                   {KVAPI_VIDSTD_2160P50, KVAPI_VIDLNK_4K_QUAD_2SI}};
constexpr int kNumStandards = sizeof(kStandards) / sizeof(kStandards[0]);

KvMxRowConfig ReceiverRow()
{
    KvMxRowConfig c;
    c.m_Enable = true;
    c.m_AudioEnable = true;
    c.m_AudioFlag = true;
    c.m_AudioPar2 = 1;
    c.m_AncEnable = true;
    c.m_Anc.m_All = true;
    c.m_Anc.m_Packets = {true, 1};
    c.m_Anc.m_SdLineData = {true, 1};
    c.m_Anc.m_Teletext = {true, 0};
    return c;
}

struct Receiver
{
    explicit Receiver(const Standard& s)
        : frame(s.vidStd, s.linkStd, ReceiverRow()), parser(MxAncParser::Create(frame->m_Props.GetFrameProps())),
          builder(MxAncBuilder::Create(frame->m_Props.GetFrameProps()))
    {
    }
    MxTestFrame frame;
    std::unique_ptr<MxAncParser> parser;
    std::unique_ptr<MxAncBuilder> builder;
};

Receiver& ReceiverOf(int index)
{
    static std::unique_ptr<Receiver> receivers[kNumStandards];
    if (!receivers[index])
        receivers[index] = std::make_unique<Receiver>(kStandards[index]);
    return *receivers[index];
}

bool Inside(const MxAncTocEntry& e, const std::vector<uint16_t>& s)
{
    return !s.empty() && e.m_pWords >= s.data() && e.m_NumWords >= 7 &&
           e.m_pWords + e.m_NumWords <= s.data() + s.size();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 7 || size > (4u << 20))
        return 0;
    const int index = data[0] % kNumStandards;
    const uint8_t flags = data[1];
    Receiver& rx = ReceiverOf(index);
    MxFrame& frame = *rx.frame.frame;
    if (rx.frame.build != KVAPI_OK || !rx.parser || !rx.builder)
        __builtin_trap();
    const MxFramePropsSdi& g = frame.m_Props.GetFrameProps();

    const size_t numWords = (size - 7) / 2;
    const bool hd = g.IsHd();
    const size_t n0 = hd ? numWords / 2 : numWords;
    std::vector<uint16_t> streams[2];
    streams[0].resize(n0);
    streams[1].resize(numWords - n0);
    for (size_t i = 0; i < numWords; ++i)
    {
        uint16_t w;
        std::memcpy(&w, data + 7 + 2 * i, 2);
        (i < n0 ? streams[0][i] : streams[1][i - n0]) = w;
    }

    MxDataBufAnc area;
    const bool vanc = flags & 1;
    area.m_AreaKind = vanc ? KV_ANC_VANC : KV_ANC_HANC;
    area.m_NumStreams = hd ? 2 : 1;
    area.m_StartLine = data[2] | data[3] << 8;
    area.m_NumLines = data[4] | data[5] << 8;
    area.m_TimingRefs = (flags & 2) ? 1 : 0;
    area.m_Index = 0;
    area.m_SymbolsPerLine = vanc ? g.GetNumActiveSymbols() : g.GetNumHancSymbols(true);
    for (int s = 0; s < area.m_NumStreams; ++s)
    {
        std::vector<uint16_t>& v = streams[s];
        area.m_Streams[s].m_pData = v.empty() ? nullptr : reinterpret_cast<uint8_t*>(v.data());
        area.m_Streams[s].m_Capacity = static_cast<int>(v.size() * 2);
        area.m_Streams[s].m_NumSymbols = (flags & 8) ? 0x7FFFFFFF : static_cast<int>(v.size());
    }

    frame.m_FrameNumber = data[6];
    frame.SetStatusWithData(0);
    frame.Reset();
    MxAncParseContext ctx;
    if (ctx.Attach(&frame, &area) != KVAPI_OK)
        __builtin_trap();
    if (flags & 4)
    {
        const int per = hd ? area.m_SymbolsPerLine / 2 : area.m_SymbolsPerLine;
        if (per > 0 && static_cast<int>(streams[0].size()) >= per && (!hd || static_cast<int>(streams[1].size()) >= per))
        {
            ctx.m_Line = area.m_StartLine;
            rx.parser->ParseLine(ctx, hd ? streams[1].data() : streams[0].data(), hd ? streams[0].data() : nullptr,
                                 hd ? 2 * per : per);
        }
    }
    else
    {
        rx.parser->Parse(ctx);
    }

    MxAncToc& toc = frame.m_pCommon->m_AncToc[0];
    for (int kind : {KV_ANC_HANC, KV_ANC_VANC})
        for (const MxAncTocEntry& e : toc.GetList(kind))
            if (!Inside(e, streams[0]) && !Inside(e, streams[1]))
                __builtin_trap();
    for (const KvMxAudioChannel& ch : frame.m_AudioChannels)
        if (ch.m_NumValid < 0 || ch.m_NumValid > ch.m_BufSize)
            __builtin_trap();
    if (frame.m_Teletext.size() > 35)
        __builtin_trap();

    // The listed packets go out again, line by line, through the one-line areas of the sending side.
    toc.Sort();
    MxSectionData* enc = frame.m_pEnc;
    MxDataBufAnc* out = vanc ? enc->m_pVanc[0] : enc->m_pHanc[0];
    const MxAncStream& s0 = out->m_Streams[0];
    const MxAncStream& s1 = out->m_Streams[hd ? 1 : 0];
    MxAncBuildContext build;
    if (build.Attach(&frame, out) != KVAPI_OK)
        __builtin_trap();
    int lines = 0;
    int last = -1;
    for (const MxAncTocEntry& e : toc.GetList(area.m_AreaKind))
    {
        if (e.m_Line == last || ++lines > 64)
            continue;
        last = e.m_Line;
        build.m_Line = e.m_Line;
        if (rx.builder->BuildLine(build, s0.Words(), hd ? s1.Words() : nullptr, out->m_SymbolsPerLine) != KVAPI_OK)
            __builtin_trap();
    }
    return 0;
}
