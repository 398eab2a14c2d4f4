#include "frame/MxAncParser.h"

#include <gtest/gtest.h>

#include <kvapi/KvVidStd.h>

#include "frame/MxAncTestSupport.h"
#include "frame/MxAncWords.h"
#include "frame/MxDataBuf.h"

namespace {

// A hand-made ANC area over vectors of exactly its size: blank words, and for HANC areas the
// timing references that the parser expects around each line.
struct TestArea
{
    TestArea(const MxFramePropsSdi& g, int kind, int startLine, int numLines)
    {
        const bool hd = g.IsHd();
        area.m_AreaKind = kind;
        area.m_NumStreams = hd ? 2 : 1;
        area.m_StartLine = startLine;
        area.m_NumLines = numLines;
        area.m_Index = 0;
        area.m_SymbolsPerLine = kind == KV_ANC_HANC ? g.GetNumHancSymbols(true) : g.GetNumActiveSymbols();
        stride = hd ? area.m_SymbolsPerLine / 2 : area.m_SymbolsPerLine;
        for (int s = 0; s < area.m_NumStreams; ++s)
        {
            const bool luma = hd && s == 0;
            words[s].assign(static_cast<size_t>(stride) * static_cast<size_t>(numLines),
                            luma ? MxAncWords::kLumaBlank : MxAncWords::kChromaBlank);
            if (!hd)
                for (size_t i = 1; i < words[s].size(); i += 2)
                    words[s][i] = MxAncWords::kLumaBlank;
            for (int l = 0; kind == KV_ANC_HANC && l < numLines; ++l)
            {
                uint16_t* w = Line(s, l);
                const int line = startLine + l;
                uint16_t eav[8] = {0x3FF, 0, 0, static_cast<uint16_t>(g.GetXyzWord(line, true)),
                                   MxAncWords::Ln0(line), MxAncWords::Ln1(line), 0x200, 0x200};
                std::copy(eav, eav + (hd ? 8 : 4), w);
                uint16_t sav[4] = {0x3FF, 0, 0, static_cast<uint16_t>(g.GetXyzWord(line, false))};
                std::copy(sav, sav + 4, w + stride - 4);
            }
            area.m_Streams[s].m_pData = reinterpret_cast<uint8_t*>(words[s].data());
            area.m_Streams[s].m_Capacity = static_cast<int>(words[s].size() * 2);
            area.m_Streams[s].m_NumSymbols = static_cast<int>(words[s].size());
        }
    }
    uint16_t* Line(int stream, int index) { return words[stream].data() + static_cast<ptrdiff_t>(index) * stride; }
    // Writes a packet (parity words for DID, SDID and DC; checksum placeholder) and returns its size.
    static int Put(uint16_t* at, int did, int sdid, const std::vector<uint16_t>& udw, int dc = -1)
    {
        at[0] = 0x000;
        at[1] = 0x3FF;
        at[2] = 0x3FF;
        at[3] = MxAncWords::Parity(did);
        at[4] = MxAncWords::Parity(sdid);
        at[5] = MxAncWords::Parity(dc < 0 ? static_cast<int>(udw.size()) : dc);
        std::copy(udw.begin(), udw.end(), at + 6);
        at[6 + udw.size()] = MxAncWords::kChecksumPlaceholder;
        return static_cast<int>(udw.size()) + 7;
    }

    MxDataBufAnc area;
    std::vector<uint16_t> words[2];
    int stride = 0;
};

// An HD audio data packet's user words: CLK and the four channels' subframe bytes, then ECC.
std::vector<uint16_t> HdAudioWords(const uint32_t (&sub)[4])
{
    std::vector<uint16_t> u{0x200, 0x200};
    for (uint32_t s : sub)
        for (int b = 0; b < 4; ++b)
            u.push_back(MxAncWords::Parity(static_cast<int>((s >> (8 * b)) & 0xFF)));
    u.resize(24, 0x200);
    return u;
}

struct Receiver
{
    explicit Receiver(int vidStd, KvMxRowConfig row = MxAncReceiverRow())
        : frame(vidStd, -1, row), parser(MxAncParser::Create(frame->m_Props.GetFrameProps()))
    {
    }
    KVAPI_RESULT Parse(MxDataBufAnc& area)
    {
        const KVAPI_RESULT r = ctx.Attach(frame.frame.get(), &area);
        return KvapiFailed(r) ? r : parser->Parse(ctx);
    }
    int Count(int did, int kinds = 6)
    {
        int n = 0;
        frame->AncGetPacket(did, -1, nullptr, n, kinds, -1, 0, -1, -1);
        return n;
    }
    const KvMxAudioChannel& Channel(int c) { return frame->m_AudioChannels[static_cast<size_t>(c)]; }

    MxTestFrame frame;
    std::unique_ptr<MxAncParser> parser;
    MxAncParseContext ctx;
};

TEST(MxAncParser, PacketsAreFoundWhereverTheyStart)
{
    Receiver rx(KVAPI_VIDSTD_1080I50);
    const MxFramePropsSdi& g = rx.frame->m_Props.GetFrameProps();
    TestArea a(g, KV_ANC_VANC, 1, 20);
    TestArea::Put(a.Line(0, 2), 0x61, 0x01, {0x101, 0x102});       // first word of line 3
    TestArea::Put(a.Line(1, 4) + 101, 0x62, 0x02, {0x201});         // chroma, line 5
    // Fixed words are recognised on bits 2-9 only.
    uint16_t* w = a.Line(0, 7) + 50;
    TestArea::Put(w, 0x85, 0x01, {});
    w[0] = 0x003;
    w[1] = 0x3FC;
    ASSERT_EQ(rx.Parse(a.area), KVAPI_OK);

    KvMxAncPacket p[4];
    int n = 4;
    ASSERT_EQ(rx.frame->AncGetPacket(-1, -1, p, n, KV_ANC_VANC, -1, 0, -1, -1), KVAPI_OK);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(p[0].m_Did, 0x61);
    EXPECT_EQ(p[0].m_Line, 3);
    EXPECT_EQ(p[0].m_NumUserWords, 2);
    EXPECT_EQ(p[0].m_pUserWords[1], 0x102);
    EXPECT_EQ(p[1].m_Did, 0x85);
    EXPECT_EQ(p[1].m_Line, 8);
    EXPECT_EQ(p[2].m_Did, 0x62);
    EXPECT_EQ(p[2].m_Line, 5);
    // Streams: luma first, then chroma.
    n = 4;
    ASSERT_EQ(rx.frame->AncGetPacket(-1, -1, p, n, KV_ANC_VANC, 1, 0, -1, -1), KVAPI_OK);
    EXPECT_EQ(n, 1);
    // An SDID does not filter packets with a data block number.
    EXPECT_EQ(rx.frame->AncGetPacket(0x85, 5, nullptr, n = 0, KV_ANC_VANC, -1, 0, -1, -1), KVAPI_OK);
    EXPECT_EQ(n, 1);
}

// A VANC area holds the vertical-blanking lines one after the other: the lines of the second field's
// blanking are numbered as the frame's.
TEST(MxAncParser, VancLinesFollowTheBlankingLines)
{
    Receiver rx(KVAPI_VIDSTD_1080I50);
    const MxFramePropsSdi& g = rx.frame->m_Props.GetFrameProps();
    TestArea a(g, KV_ANC_VANC, 1, 45);
    TestArea::Put(a.Line(0, 20), 0x61, 0x01, {0x101}); // 21st blanking line: 561
    TestArea::Put(a.Line(0, 23), 0x61, 0x01, {0x101}); // 24th: 564
    TestArea::Put(a.Line(0, 44), 0x61, 0x01, {0x101}); // last: 1125
    ASSERT_EQ(rx.Parse(a.area), KVAPI_OK);
    KvMxAncPacket p[3];
    int n = 3;
    ASSERT_EQ(rx.frame->AncGetPacket(0x61, 1, p, n, KV_ANC_VANC, -1, 0, -1, -1), KVAPI_OK);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(p[0].m_Line, 561);
    EXPECT_EQ(p[1].m_Line, 564);
    EXPECT_EQ(p[2].m_Line, 1125);
}

TEST(MxAncParser, BrokenStructureIsOutOfSync)
{
    Receiver rx(KVAPI_VIDSTD_1080I50);
    const MxFramePropsSdi& g = rx.frame->m_Props.GetFrameProps();
    {
        // A packet whose count runs past the area's end.
        TestArea a(g, KV_ANC_VANC, 1, 2);
        TestArea::Put(a.Line(0, 1) + a.stride - 20, 0x61, 0x01, {}, 30);
        EXPECT_EQ(rx.Parse(a.area), KVAPI_E_OUT_OF_SYNC);
    }
    {
        // An HD HANC line whose EAV is missing.
        TestArea a(g, KV_ANC_HANC, 1, 3);
        a.Line(1, 1)[0] = 0x200;
        EXPECT_EQ(rx.Parse(a.area), KVAPI_E_OUT_OF_SYNC);
    }
    {
        // A line number outside the frame.
        TestArea a(g, KV_ANC_HANC, 1, 3);
        a.Line(0, 2)[4] = MxAncWords::Ln0(1200);
        a.Line(0, 2)[5] = MxAncWords::Ln1(1200);
        EXPECT_EQ(rx.Parse(a.area), KVAPI_E_OUT_OF_SYNC);
    }
    {
        // A timing-reference area that does not start with one.
        TestArea a(g, KV_ANC_VANC, 1, 2);
        a.area.m_TimingRefs = 1;
        EXPECT_EQ(rx.Parse(a.area), KVAPI_E_OUT_OF_SYNC);
    }
    {
        // More words claimed than the storage holds: only the storage is read.
        TestArea a(g, KV_ANC_VANC, 1, 2);
        a.area.m_Streams[0].m_NumSymbols = 1 << 30;
        EXPECT_EQ(rx.Parse(a.area), KVAPI_OK);
    }
}

TEST(MxAncParser, HdAudioPacketsOfAWrongShapeAreSkipped)
{
    Receiver rx(KVAPI_VIDSTD_1080I50);
    const MxFramePropsSdi& g = rx.frame->m_Props.GetFrameProps();
    TestArea a(g, KV_ANC_HANC, 1, 4);
    const uint32_t sub[4] = {0x01234560, 0x0ABCDEF0, 0x11111110, 0x02222220};
    std::vector<uint16_t> u = HdAudioWords(sub);
    uint16_t* w = a.Line(1, 1) + 8;
    // DC 23: not decoded; the scan goes on from its DID word and finds the packet inside it.
    u.pop_back();
    const int size = TestArea::Put(w, 0xE7, 1, u);
    TestArea::Put(w + 8, 0x62, 0x01, {0x200});
    ASSERT_LT(8 + 8, size);
    // A control packet with a wrong block number.
    TestArea::Put(a.Line(0, 2) + 8, 0xE3, 1, std::vector<uint16_t>(11, 0x200));
    ASSERT_EQ(rx.Parse(a.area), KVAPI_OK);
    EXPECT_EQ(rx.ctx.m_NumBadAudioPackets, 2u);
    EXPECT_EQ(rx.Channel(0).m_NumValid, 0);
    EXPECT_EQ(rx.Count(0xE7), 0);
    EXPECT_EQ(rx.Count(0x62), 1);
    EXPECT_EQ(rx.ctx.m_Groups[0].m_ControlSeen, 0);
}

// An SMPTE ST 272 sample worked by hand: 20 bits 0xABCDE on channel 3 of group 2 with Z, U and C
// set. X = 0x2F5 (Z, channel 2, audio bits 0-5), X+1 = 0x2F3 (audio bits 6-14), X+2 = 0x1D5 (audio
// bits 15-19, U, C and the bit that makes the 27 bits even).
TEST(MxAncParser, SdSampleMatchesHandWorkedWords)
{
    Receiver rx(KVAPI_VIDSTD_625I50);
    TestArea a(rx.frame->m_Props.GetFrameProps(), KV_ANC_HANC, 1, 2);
    TestArea::Put(a.Line(0, 1) + 4, 0xFD, 1, {0x2F5, 0x2F3, 0x1D5});
    ASSERT_EQ(rx.Parse(a.area), KVAPI_OK);
    ASSERT_EQ(rx.Channel(6).m_NumValid, 1);
    // Z in bit 3, audio in bits 8-27, V U C P in bits 28-31.
    EXPECT_EQ(rx.Channel(6).m_pBuf[0], 0xEABCDE08u);
    EXPECT_EQ(rx.Channel(4).m_NumValid, 0);
}

TEST(MxAncParser, InvalidSamplesAreKeptOnlyWhenAsked)
{
    for (int delivery : {0, 1})
    {
        KvMxRowConfig row = MxAncReceiverRow();
        row.m_AudioPar3 = delivery;
        Receiver rx(KVAPI_VIDSTD_1080I50, row);
        TestArea a(rx.frame->m_Props.GetFrameProps(), KV_ANC_HANC, 1, 2);
        const uint32_t sub[4] = {0x01234560, 0x10000000 | 0x0ABCDEF0, 0x90000000, 0x02222220};
        TestArea::Put(a.Line(1, 0) + 8, 0xE6, 1, HdAudioWords(sub)); // group 2: channels 4-7
        ASSERT_EQ(rx.Parse(a.area), KVAPI_OK);
        EXPECT_EQ(rx.Channel(4).m_NumValid, 1);
        EXPECT_EQ(rx.Channel(4).m_pBuf[0], sub[0]);
        EXPECT_EQ(rx.Channel(5).m_NumValid, delivery);
        EXPECT_EQ(rx.Channel(6).m_NumValid, delivery);
        EXPECT_EQ(rx.Channel(7).m_pBuf[0], sub[3]);
        EXPECT_TRUE(rx.Channel(5).m_Valid);
    }
}

// Audio packets name their group by DID (plus four on link B of a level-B frame). A frame has records
// for its own groups only: a packet for any other group is listed as an ordinary packet and nothing
// of it reaches the group records or the channels.
TEST(MxAncParser, AudioGroupsOutsideTheFrameAreNotTouched)
{
    {
        Receiver rx(KVAPI_VIDSTD_1080I50); // four groups, 16 channels
        TestArea a(rx.frame->m_Props.GetFrameProps(), KV_ANC_HANC, 1, 3);
        const uint32_t sub[4] = {0x10, 0x20, 0x30, 0x40};
        TestArea::Put(a.Line(1, 0) + 8, 0xA7, 1, HdAudioWords(sub));
        std::vector<uint16_t> control(11, 0x200);
        control[0] = MxAncWords::NotBit8(3);
        TestArea::Put(a.Line(0, 1) + 8, 0xA0, 0, control);
        ASSERT_EQ(rx.Parse(a.area), KVAPI_OK);
        EXPECT_EQ(rx.ctx.m_Groups.size(), 4u);
        EXPECT_EQ(rx.ctx.m_NumForeignAudioPackets, 2u);
        EXPECT_EQ(rx.Count(0xA7) + rx.Count(0xA0), 2);
        for (int c = 0; c < 16; ++c)
            EXPECT_EQ(rx.Channel(c).m_NumValid, 0);
    }
    {
        // Level B: a control packet of group 5 on link B would name a ninth group.
        Receiver rx(KVAPI_VIDSTD_1080P50B);
        const MxFramePropsSdi& g = rx.frame->m_Props.GetFrameProps();
        rx.frame->m_FrameNumber = 0;
        TestArea a(g, KV_ANC_HANC, 1, 4);
        std::vector<uint16_t> control(11, 0x200);
        TestArea::Put(a.Line(0, 0) + 8, 0xA3, 0, control); // line 1: link B
        TestArea::Put(a.Line(0, 2) + 8, 0xE3, 0, control); // line 3: link B, group 1 + 4
        ASSERT_EQ(rx.Parse(a.area), KVAPI_OK);
        ASSERT_EQ(rx.ctx.m_Groups.size(), 8u);
        EXPECT_EQ(rx.ctx.m_NumForeignAudioPackets, 1u);
        EXPECT_EQ(rx.ctx.m_Groups[4].m_ControlSeen, 1);
        EXPECT_EQ(rx.ctx.m_Groups[0].m_ControlSeen, 0);
    }
    {
        // Quad link with four groups per link: link 0's area cannot fill link 1's channels.
        MxTestFrame f(KVAPI_VIDSTD_2160P25, KVAPI_VIDLNK_4K_QUAD_2SI, MxAncReceiverRow());
        ASSERT_EQ(f.build, KVAPI_OK);
        ASSERT_EQ(f->m_AudioChannels.size(), 64u);
        std::unique_ptr<MxAncParser> parser(MxAncParser::Create(f->m_Props.GetFrameProps()));
        TestArea a(f->m_Props.GetFrameProps(), KV_ANC_HANC, 1, 2);
        const uint32_t sub[4] = {0x10, 0x20, 0x30, 0x40};
        TestArea::Put(a.Line(1, 0) + 8, 0xA7, 1, HdAudioWords(sub));
        MxAncParseContext ctx;
        ASSERT_EQ(ctx.Attach(f.frame.get(), &a.area), KVAPI_OK);
        ASSERT_EQ(parser->Parse(ctx), KVAPI_OK);
        for (const KvMxAudioChannel& ch : f->m_AudioChannels)
            EXPECT_EQ(ch.m_NumValid, 0);
    }
}

TEST(MxAncParser, SdLineDataIsCaptured)
{
    KvMxRowConfig row = MxAncReceiverRow();
    row.m_Anc.m_SdLineData = {true, 1};
    Receiver rx(KVAPI_VIDSTD_625I50, row);
    const MxFramePropsSdi& g = rx.frame->m_Props.GetFrameProps();
    TestArea a(g, KV_ANC_VANC, 1, 22);
    uint16_t* w = a.Line(0, 18); // line 19
    w[0] = 0x204;
    w[2 * 9] = 0x204;
    w[2 * 719] = 0x205; // low bits do not count
    ASSERT_EQ(rx.Parse(a.area), KVAPI_OK);
    const MxSdLineData& d = rx.frame->m_SdLineData[0];
    EXPECT_EQ(d.m_Present, 1);
    EXPECT_EQ(d.m_Line, 19);
    EXPECT_EQ(d.m_Bits[0], 0x01);
    EXPECT_EQ(d.m_Bits[1], 0x02);
    EXPECT_EQ(d.m_Bits[89], 0x80);

    // A blank line: nothing present.
    std::fill(w, w + 1440, 0x200);
    ASSERT_EQ(rx.Parse(a.area), KVAPI_OK);
    EXPECT_EQ(rx.frame->m_SdLineData[0].m_Present, 0);
    EXPECT_EQ(rx.frame->m_SdLineData[0].m_Line, -1);
    // A word that is neither value.
    w[10] = 0x208;
    EXPECT_EQ(rx.Parse(a.area), KVAPI_E_INVALID_ANC);
}

TEST(MxAncParser, CadenceLocksAfterAWholeCadence)
{
    Receiver rx(KVAPI_VIDSTD_1080I59_94);
    MxTestFrame& f = rx.frame;
    TestArea a(f->m_Props.GetFrameProps(), KV_ANC_HANC, 1, 1);
    ASSERT_EQ(rx.ctx.Attach(f.frame.get(), &a.area), KVAPI_OK);
    MxAncAudioGroupState& g = rx.ctx.m_Groups[0];
    KvMxAudioChannel& ch = f->m_AudioChannels[0];
    struct Step
    {
        int count;
        int position;
        int locked;
    };
    const Step steps[] = {{1602, 1, 0}, {1601, 2, 0}, {1602, 3, 0}, {1601, 4, 0}, {1602, 5, 1},
                          {1602, 1, 1}, {1602, 1, 0}, {1601, 2, 0}, {0, 4, 0}};
    int64_t frame = 0;
    for (const Step& s : steps)
    {
        SCOPED_TRACE(frame);
        f->m_FrameNumber = frame++;
        ch.m_Valid = s.count > 0;
        ch.m_NumValid = s.count;
        rx.parser->UpdateAudioCadence(rx.ctx);
        EXPECT_EQ(g.m_CadencePosition, s.position);
        EXPECT_EQ(g.m_CadenceLocked, s.locked);
    }
    // A 1601 where position 1 is expected starts over at position 2.
    g.m_CadencePosition = 5;
    ch.m_Valid = true;
    ch.m_NumValid = 1601;
    rx.parser->UpdateAudioCadence(rx.ctx);
    EXPECT_EQ(g.m_CadencePosition, 2);
}

TEST(MxAncParser, ContextAndParserNeedAStandard)
{
    EXPECT_EQ(MxAncParser::Create(MxFramePropsSdi()), nullptr);
    MxAncParseContext ctx;
    EXPECT_EQ(ctx.Init(MxFramePropsSdi(), KvMxRowConfig(), 0), KVAPI_E_NO_VIDSTD);
    std::unique_ptr<MxAncParser> p(MxAncParser::Create(MxFramePropsSdi(KVAPI_VIDSTD_625I50)));
    EXPECT_EQ(p->Parse(ctx), KVAPI_E_NOT_INITIALIZED);
    EXPECT_EQ(ctx.Attach(nullptr, nullptr), KVAPI_E_INTERNAL);
}

TEST(MxAudioStatusWordParser, SampleRates)
{
    struct Case
    {
        uint8_t byte0, byte4;
        int rate;
    };
    const Case cases[] = {{0x01, 0, 48000}, {0x02, 0, 44100}, {0x03, 0, 32000}, {0, 4 << 1, 96000},
                          {0, 5 << 1, 88200}, {0, 8 << 1, 24000}, {0, 9 << 1, 22050}, {0, 12 << 1, 192000},
                          {0, 13 << 1, 176400}, {0, 15 << 1, -1}, {0, 0, 48000}};
    for (const Case& c : cases)
    {
        KvMxAudioChannelStatus s;
        s.m_Bytes[0] = c.byte0;
        s.m_Bytes[4] = c.byte4;
        EXPECT_EQ(MxAudioStatusWordParser(s).GetSampleRate(), c.rate) << int(c.byte0) << " " << int(c.byte4);
    }
    EXPECT_EQ(MxAudioStatusWordParser().GetSampleRate(), 48000);
}

} // namespace
