#include "frame/MxAncBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include <kvapi/KvVidStd.h>

#include "frame/MxAncDidInfo.h"
#include "frame/MxAncTestSupport.h"
#include "frame/MxAncWords.h"
#include "frame/SdiPayloadId.h"
#include "frame/MxDataBuf.h"

namespace {

std::vector<int> Range(int first, int count)
{
    std::vector<int> v(static_cast<size_t>(count));
    std::iota(v.begin(), v.end(), first);
    return v;
}

// Every sample sent comes back in order with its audio bits and V = 0, and every channel's status
// block is carried in its C bits.
void ExpectSameAudio(const MxAncRoundTrip& t)
{
    for (int c : t.channels)
    {
        SCOPED_TRACE(c);
        const std::vector<uint32_t>& got = t.received[static_cast<size_t>(c)];
        ASSERT_EQ(static_cast<int64_t>(got.size()), t.sent[static_cast<size_t>(c)]);
        for (size_t i = 0; i < got.size(); ++i)
        {
            const uint32_t s = static_cast<uint32_t>(MxAncTestSample(c, static_cast<int64_t>(i), t.sd));
            const uint32_t audio = t.sd ? (got[i] >> 8) & 0xFFFFF : (got[i] >> 4) & 0xFFFFFF;
            ASSERT_EQ(audio, t.sd ? s >> 12 : s >> 8) << "sample " << i;
            ASSERT_EQ((got[i] >> 28) & 1, 0u) << "sample " << i;
        }
        uint8_t status[24];
        const int groupFirst = c / 4 * 4;
        ASSERT_TRUE(MxAncCollectStatus(got, t.received[static_cast<size_t>(groupFirst)], status));
        const KvMxAudioChannelStatus expected = MxAncTestStatus(c);
        EXPECT_TRUE(std::equal(status, status + 24, expected.m_Bytes));
    }
}

struct RoundTripCase
{
    const char* name;
    int vidStd;
    std::vector<int> channels;
};

class MxAncRoundTripTest : public testing::TestWithParam<RoundTripCase>
{
};

// Five frames make one 48 kHz cadence of each standard here; the receiver locks on the fifth.
TEST_P(MxAncRoundTripTest, SamplesAndStatusSurviveAndTheCadenceLocks)
{
    const RoundTripCase& p = GetParam();
    MxAncRoundTrip t(p.vidStd, p.channels);
    ASSERT_EQ(t.tx.build, KVAPI_OK);
    ASSERT_EQ(t.rx.build, KVAPI_OK);
    const std::vector<MxAudioCadenceEntry>& cadence = t.tx->m_Props.GetFrameProps().GetAudioCadence();
    ASSERT_EQ(cadence.size(), 5u);
    for (int64_t n = 0; n < 5; ++n)
    {
        ASSERT_EQ(t.Frame(n), KVAPI_OK) << "frame " << n;
        for (int c : t.channels)
            ASSERT_EQ(t.rx->m_AudioChannels[static_cast<size_t>(c)].m_NumValid,
                      cadence[static_cast<size_t>(n)].m_NumSamples);
        for (const MxAncAudioGroupState& g : t.parseHanc.m_Groups)
        {
            if (std::find(t.channels.begin(), t.channels.end(), g.m_Channels[0]) == t.channels.end())
                continue;
            EXPECT_EQ(g.m_CadenceLocked, n == 4 ? 1 : 0) << "frame " << n << " channel " << g.m_Channels[0];
            EXPECT_EQ(g.m_CadencePosition, static_cast<int>(n) + 1);
            if (!t.sd)
            {
                EXPECT_EQ(g.m_ControlSeen, 1);
                EXPECT_EQ(g.m_FrameNumber, static_cast<int>(n) + 1);
                EXPECT_EQ(g.m_SampleRate, 48000);
                EXPECT_EQ(g.m_ActiveChannels, 0xF);
            }
        }
    }
    EXPECT_EQ(t.buildHanc.m_NumAudioPacketsDeferred, 0u);
    EXPECT_EQ(t.buildHanc.m_NumAudioSamplesLost, 0u);
    EXPECT_EQ(t.parseHanc.m_NumBadAudioPackets + t.parseHanc.m_NumForeignAudioPackets, 0u);
    ExpectSameAudio(t);
}

INSTANTIATE_TEST_SUITE_P(Standards, MxAncRoundTripTest,
                         testing::Values(RoundTripCase{"Sd525", KVAPI_VIDSTD_525I59_94, Range(0, 16)},
                                         RoundTripCase{"Hd1080i", KVAPI_VIDSTD_1080I59_94, Range(0, 16)},
                                         // Groups 1-2 on link A, 5-6 on link B.
                                         RoundTripCase{"LevelB", KVAPI_VIDSTD_1080P59_94B,
                                                       {0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23}}),
                         [](const testing::TestParamInfo<RoundTripCase>& i) { return i.param.name; });

// The packets of one stream of a built HD HANC area, line by line.
struct HancLine
{
    int line;
    std::vector<const uint16_t*> packets;
};

std::vector<HancLine> HdHancPackets(const MxDataBufAnc& area, int stream)
{
    std::vector<HancLine> lines;
    const uint16_t* w = area.m_Streams[stream].Words();
    const int stride = area.m_SymbolsPerLine / 2;
    for (int i = 0; i < area.m_NumLines; ++i)
    {
        const uint16_t* l = w + static_cast<ptrdiff_t>(i) * stride;
        HancLine h{MxAncWords::LineOf(l[4], l[5]), {}};
        for (int p = 8; p + 7 <= stride - 4 && MxAncWords::IsAdf(l + p); p += (l[p + 5] & 0xFF) + 7)
            h.packets.push_back(l + p);
        lines.push_back(std::move(h));
    }
    return lines;
}

TEST(MxAncBuilder, HdCadenceLinesAndControlPackets)
{
    MxAncRoundTrip t(KVAPI_VIDSTD_1080I59_94, Range(0, 4));
    const MxFramePropsSdi& g = t.tx->m_Props.GetFrameProps();
    const std::vector<MxAudioCadenceEntry>& cadence = g.GetAudioCadence();
    for (int64_t n = 0; n < 5; ++n)
    {
        t.PrepareSender(n);
        ASSERT_EQ(t.Build(), KVAPI_OK);
        int samples = 0;
        for (const HancLine& l : HdHancPackets(*t.Hanc(), 1))
        {
            int onLine = 0;
            for (const uint16_t* p : l.packets)
                onLine += (p[3] & 0xFF) == 0xE7;
            EXPECT_LE(onLine, cadence[static_cast<size_t>(n)].m_MaxSamplesPerLine) << "line " << l.line;
            if (g.IsSwitchingLine(l.line - 1))
            {
                EXPECT_EQ(onLine, 0) << "line after switching line " << l.line - 1;
            }
            samples += onLine;
        }
        EXPECT_EQ(samples, cadence[static_cast<size_t>(n)].m_NumSamples);
        for (const HancLine& l : HdHancPackets(*t.Hanc(), 0))
        {
            const bool control = std::any_of(l.packets.begin(), l.packets.end(),
                                             [](const uint16_t* p) { return (p[3] & 0xFF) == 0xE3; });
            EXPECT_EQ(control, g.IsSwitchingLine(l.line - 2)) << "line " << l.line;
        }
    }
}

// The six ECC words of every HD audio data packet, against the register worked byte by byte.
TEST(MxAncBuilder, HdAudioPacketsCarryTheirEcc)
{
    MxAncRoundTrip t(KVAPI_VIDSTD_1080I50, Range(0, 4));
    t.PrepareSender(0);
    ASSERT_EQ(t.Build(), KVAPI_OK);
    int packets = 0;
    for (const HancLine& l : HdHancPackets(*t.Hanc(), 1))
        for (const uint16_t* p : l.packets)
        {
            if ((p[3] & 0xFF) != 0xE7)
                continue;
            uint8_t ecc[6] = {};
            for (int i = 0; i < 24; ++i)
            {
                const uint8_t x = static_cast<uint8_t>(ecc[0] ^ (p[i] & 0xFF));
                for (int j = 0; j < 5; ++j)
                    ecc[j] = ecc[j + 1];
                ecc[5] = 0;
                for (int j : {0, 2, 3, 4, 5})
                    ecc[j] ^= x;
            }
            for (int i = 0; i < 6; ++i)
                ASSERT_EQ(p[24 + i], AncParityWord[ecc[i]]) << "line " << l.line;
            ++packets;
        }
    EXPECT_EQ(packets, 1920);
}

// The first audio packets of a frame, word for word as SMPTE ST 272 and ST 299 lay them out, worked
// by hand from one known sample on the group's first channel (the start of its status block, whose
// first bit is 1) and no sample on the other three.
TEST(MxAncBuilder, FirstAudioPacketsMatchHandWorkedWords)
{
    struct Case
    {
        int vidStd;
        int32_t pcm;
        int did;
        std::vector<uint16_t> head; // DID, DBN, DC of a one-set packet (SD: the set's words follow)
        std::vector<uint16_t> samples;
    };
    const Case cases[] = {
        // 20 bits 0xABCDE, Z, C: X = 0x2F1, X+1 = 0x2F3, X+2 = 0x195 (P makes 27 bits even); empty
        // channels 1-3: V set, their channel number, parity.
        {KVAPI_VIDSTD_625I50, 0x0ABCDE << 12, 0xFF, {0x2FF, 0x101},
         {0x2F1, 0x2F3, 0x195, 0x202, 0x200, 0x220, 0x204, 0x200, 0x220, 0x206, 0x200, 0x120}},
        // 24 bits 0x123456: subframe 0x41234568 (Z bit 3, C bit 30, P clear) as bytes with parity;
        // empty channels send V and P (0x90 in the last byte).
        {KVAPI_VIDSTD_1080I50, 0x123456 << 8, 0xE7, {0x2E7, 0x101, 0x218},
         {0x168, 0x145, 0x123, 0x241, 0x200, 0x200, 0x200, 0x290, 0x200, 0x200, 0x200, 0x290, 0x200, 0x200,
          0x200, 0x290}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.vidStd);
        MxAncRoundTrip t(c.vidStd, {0});
        t.PrepareSender(0);
        t.tx->m_AudioChannels[0].m_pBuf[0] = static_cast<uint32_t>(c.pcm);
        ASSERT_EQ(t.Build(), KVAPI_OK);
        const MxDataBufAnc& a = *t.Hanc();
        const bool hd = c.vidStd == KVAPI_VIDSTD_1080I50;
        const int stride = hd ? a.m_SymbolsPerLine / 2 : a.m_SymbolsPerLine;
        const uint16_t* found = nullptr;
        for (int i = 0; i < a.m_NumLines && found == nullptr; ++i)
        {
            const uint16_t* l = a.m_Streams[hd ? 1 : 0].Words() + static_cast<ptrdiff_t>(i) * stride;
            for (int p = hd ? 8 : 4; p + 7 <= stride - 4 && MxAncWords::IsAdf(l + p); p += (l[p + 5] & 0xFF) + 7)
                if ((l[p + 3] & 0xFF) == c.did)
                {
                    found = l + p;
                    break;
                }
        }
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found[3], c.head[0]);
        EXPECT_EQ(found[4], c.head[1]);
        if (hd)
        {
            EXPECT_EQ(found[5], c.head[2]);
            EXPECT_TRUE(std::equal(c.samples.begin(), c.samples.end(), found + 8));
        }
        else
        {
            const int dc = found[5] & 0xFF;
            ASSERT_GE(dc, 12);
            EXPECT_EQ(found[5], AncParityWord[static_cast<size_t>(dc)]);
            EXPECT_TRUE(std::equal(c.samples.begin(), c.samples.end(), found + 6));
        }
    }
}

// The control packet of the first group of an HD frame at cadence position 1 with 48 kHz on its
// first channel: AF 0x201, RATE 0x200, ACT 0x101, the rest 0x200.
TEST(MxAncBuilder, HdControlPacketMatchesHandWorkedWords)
{
    MxAncRoundTrip t(KVAPI_VIDSTD_1080I50, {0});
    t.PrepareSender(0);
    ASSERT_EQ(t.Build(), KVAPI_OK);
    const uint16_t expected[18] = {0x000, 0x3FF, 0x3FF, 0x1E3, 0x200, 0x10B, 0x201, 0x200, 0x101,
                                   0x200, 0x200, 0x200, 0x200, 0x200, 0x200, 0x200, 0x200, 0x0CC};
    int seen = 0;
    for (const HancLine& l : HdHancPackets(*t.Hanc(), 0))
        for (const uint16_t* p : l.packets)
            if ((p[3] & 0xFF) == 0xE3)
            {
                ++seen;
                EXPECT_TRUE(std::equal(expected, expected + 18, p)) << "line " << l.line;
            }
    EXPECT_EQ(seen, 2); // once per field
}

TEST(MxAncBuilder, DeleteAndDropMarksOfListedPackets)
{
    MxAncRoundTrip t(KVAPI_VIDSTD_1080I50, {});
    t.PrepareSender(0);
    uint16_t udw[3] = {0x101, 0x102, 0x203};
    KvMxAncPacket p;
    p.m_pUserWords = udw;
    p.m_NumUserWords = 3;
    p.m_Line = 15;
    p.m_Sdid = 1;
    for (int did : {0x61, 0x62, 0x63})
    {
        p.m_Did = did;
        ASSERT_EQ(t.tx->AncAddPacket(p, KV_ANC_VANC, 2, -1), KVAPI_OK);
    }
    ASSERT_EQ(t.tx->AncDelPacket(0x61, 1, 15, 1, KV_ANC_VANC, 2, 1, 0), KVAPI_OK); // mark for deletion
    ASSERT_EQ(t.tx->AncDelPacket(0x62, 1, 15, 1, KV_ANC_VANC, 2, 2, 0), KVAPI_OK); // drop
    ASSERT_EQ(t.Build(), KVAPI_OK);

    const uint16_t* l = t.Vanc()->m_Streams[0].Words() + 14 * (t.Vanc()->m_SymbolsPerLine / 2);
    ASSERT_TRUE(MxAncWords::IsAdf(l));
    // The marked packet goes out as DID 0x80 (with its parity), the dropped one not at all.
    EXPECT_EQ(l[3], AncParityWord[0x80]);
    EXPECT_EQ(l[4], AncParityWord[1]);
    EXPECT_TRUE(std::equal(udw, udw + 3, l + 6));
    EXPECT_EQ(l[9], MxAncWords::kChecksumPlaceholder);
    ASSERT_TRUE(MxAncWords::IsAdf(l + 10));
    EXPECT_EQ(l[13], AncParityWord[0x63]);
    EXPECT_EQ(l[20], MxAncWords::kLumaBlank);
}

TEST(MxAncBuilder, LevelBAlternatesPayloadIdsAndKeepsGroupsOnTheirLink)
{
    MxAncRoundTrip t(KVAPI_VIDSTD_1080P59_94B, {0, 1, 2, 3, 16, 17, 18, 19});
    t.PrepareSender(0);
    ASSERT_EQ(t.Build(), KVAPI_OK);
    const uint32_t idA = VidStd2PayloadId(KVAPI_VIDSTD_1080P59_94B, -1, 0, false);
    const uint32_t idB = VidStd2PayloadId(KVAPI_VIDSTD_1080P59_94B, -1, 0, true);
    ASSERT_NE(idA, idB);
    std::vector<uint32_t> ids;
    int samplesOnA = 0, samplesOnB = 0;
    for (int stream = 0; stream < 2; ++stream)
        for (const HancLine& l : HdHancPackets(*t.Hanc(), stream))
        {
            const bool linkA = (l.line & 1) == 0; // frame 0: even lines are link A
            for (const uint16_t* p : l.packets)
            {
                const int did = p[3] & 0xFF;
                if (did == 0x41)
                {
                    uint32_t id = 0;
                    for (int i = 0; i < 4; ++i)
                        id |= static_cast<uint32_t>(p[6 + i] & 0xFF) << (8 * i);
                    EXPECT_EQ(id, linkA ? idA : idB) << "line " << l.line;
                    ids.push_back(id);
                }
                if (stream == 1 && did == 0xE7)
                    ++(linkA ? samplesOnA : samplesOnB);
                EXPECT_NE(did, 0xA7); // link B reuses the DIDs of groups 1-4
            }
        }
    EXPECT_EQ(std::count(ids.begin(), ids.end(), idA), 2); // luma and chroma of link A
    EXPECT_EQ(std::count(ids.begin(), ids.end(), idB), 2);
    EXPECT_EQ(samplesOnA, 801);
    EXPECT_EQ(samplesOnB, 801);
}

TEST(MxAncBuilder, SdPacketsCarryUpToFourSampleSets)
{
    MxAncRoundTrip t(KVAPI_VIDSTD_625I50, Range(0, 4));
    t.PrepareSender(0);
    ASSERT_EQ(t.Build(), KVAPI_OK);
    const MxDataBufAnc& a = *t.Hanc();
    int sets = 0;
    bool sawThree = false;
    for (int i = 0; i < a.m_NumLines; ++i)
    {
        const uint16_t* l = a.m_Streams[0].Words() + static_cast<ptrdiff_t>(i) * a.m_SymbolsPerLine;
        for (int p = 4; p + 7 <= a.m_SymbolsPerLine - 4 && MxAncWords::IsAdf(l + p); p += (l[p + 5] & 0xFF) + 7)
        {
            if ((l[p + 3] & 0xFF) != 0xFF)
                continue;
            const int dc = l[p + 5] & 0xFF;
            ASSERT_EQ(dc % 12, 0);
            ASSERT_LE(dc, 48);
            sawThree = sawThree || dc == 36;
            sets += dc / 12;
        }
    }
    EXPECT_TRUE(sawThree);
    EXPECT_EQ(sets, 1920);
}

// 32 channels of 1080p60 nearly fill the HANC of a line: every sample still goes out, and every
// line still ends with its SAV.
TEST(MxAncBuilder, ThirtyTwoChannelsFitTheirLines)
{
    MxAncRoundTrip t(KVAPI_VIDSTD_1080P60, Range(0, 32));
    t.PrepareSender(0);
    ASSERT_EQ(t.Build(), KVAPI_OK);
    EXPECT_EQ(t.buildHanc.m_NumAudioSamplesLost, 0u);
    const int stride = t.Hanc()->m_SymbolsPerLine / 2;
    for (int stream = 0; stream < 2; ++stream)
        for (int i = 0; i < t.Hanc()->m_NumLines; ++i)
        {
            const uint16_t* l = t.Hanc()->m_Streams[stream].Words() + static_cast<ptrdiff_t>(i) * stride;
            ASSERT_TRUE(MxAncWords::IsTrsPrefix(l + stride - 4)) << "line " << i + 1;
            ASSERT_FALSE(MxAncWords::IsEav(l[stride - 1]));
        }
    ASSERT_EQ(t.Parse(0), KVAPI_OK);
    for (int c = 0; c < 32; ++c)
        EXPECT_EQ(t.rx->m_AudioChannels[static_cast<size_t>(c)].m_NumValid, 800) << c;
}

// Audio data packets are checked against the room left in the line: in a HANC area too narrow for
// one packet nothing is written past the line, and every packet and sample left out is counted.
TEST(MxAncBuilder, AudioThatDoesNotFitIsCountedNotWritten)
{
    for (int width : {20, 30})
    {
        SCOPED_TRACE(width);
        MxAncRoundTrip t(KVAPI_VIDSTD_1080I50, Range(0, 8));
        t.PrepareSender(0);
        MxDataBufAnc area;
        ASSERT_EQ(area.InitHanc(KvMxHancProps(12, width, 1125, 1), 0), KVAPI_OK);
        const int guard = 64;
        std::vector<uint8_t> storage(static_cast<size_t>(area.ComputeSize() + guard), 0xEE);
        ASSERT_EQ(area.AttachStorage(storage.data(), area.ComputeSize()), KVAPI_OK);
        ASSERT_EQ(t.buildHanc.Attach(t.tx.frame.get(), &area), KVAPI_OK);
        ASSERT_EQ(t.builder->Build(t.buildHanc), KVAPI_OK);
        EXPECT_TRUE(std::all_of(storage.end() - guard, storage.end(), [](uint8_t b) { return b == 0xEE; }));
        EXPECT_GT(t.buildHanc.m_NumAudioPacketsDeferred, 0u);
        // 20 words: not even one packet fits; 30 words: one per line, not enough for 1920 samples.
        if (width == 20)
            EXPECT_EQ(t.buildHanc.m_NumAudioSamplesLost, 2u * 1920);
        else
            EXPECT_GT(t.buildHanc.m_NumAudioSamplesLost, 0u);
        for (int stream = 0; stream < 2; ++stream)
            for (int i = 0; i < 1125; ++i)
            {
                const uint16_t* l = area.m_Streams[stream].Words() + static_cast<ptrdiff_t>(i) * width;
                ASSERT_TRUE(MxAncWords::IsTrsPrefix(l) && MxAncWords::IsTrsPrefix(l + width - 4)) << i + 1;
            }
    }
}

TEST(MxAncBuilder, ListedPacketsThatDoNotFitAreLeftOut)
{
    MxAncRoundTrip t(KVAPI_VIDSTD_1080P60, Range(0, 32));
    t.PrepareSender(0);
    // A long packet on the chroma stream of every line: it fits only beside few audio packets.
    std::vector<uint16_t> udw(190, 0x200);
    KvMxAncPacket p;
    p.m_Did = 0x50;
    p.m_Sdid = 1;
    p.m_pUserWords = udw.data();
    p.m_NumUserWords = static_cast<int>(udw.size());
    for (int line = 1; line <= 1125; ++line)
    {
        p.m_Line = line;
        ASSERT_EQ(t.tx->AncAddPacket(p, KV_ANC_HANC, 1, -1), KVAPI_OK);
    }
    ASSERT_EQ(t.Build(), KVAPI_OK);
    EXPECT_GT(t.buildHanc.m_NumPacketsLeftOut, 0u);
    EXPECT_LT(t.buildHanc.m_NumPacketsLeftOut, 1125u);
    EXPECT_EQ(t.buildHanc.m_NumAudioSamplesLost, 0u);
    ASSERT_EQ(t.Parse(0), KVAPI_OK);
    int count = 0;
    ASSERT_EQ(t.rx->AncGetPacket(0x50, 1, nullptr, count, KV_ANC_HANC, 1, 0, -1, -1), KVAPI_OK);
    EXPECT_EQ(count + static_cast<int>(t.buildHanc.m_NumPacketsLeftOut), 1125);
}

// On a level-B frame each line carries one link: a packet listed for the other link's stream on that
// line cannot be sent, and is counted as left out rather than lost without a trace.
TEST(MxAncBuilder, LevelBPacketOnTheOtherLinksLineIsCounted)
{
    MxAncRoundTrip t(KVAPI_VIDSTD_1080P59_94B, {});
    t.PrepareSender(0); // frame 0: even lines are link A's
    uint16_t udw[1] = {0x101};
    KvMxAncPacket p;
    p.m_Did = 0x61;
    p.m_Sdid = 1;
    p.m_pUserWords = udw;
    p.m_NumUserWords = 1;
    p.m_Line = 20;
    ASSERT_EQ(t.tx->AncAddPacket(p, KV_ANC_VANC, 8, -1), KVAPI_OK); // link B luma on a link-A line
    p.m_Line = 21;
    ASSERT_EQ(t.tx->AncAddPacket(p, KV_ANC_VANC, 8, -1), KVAPI_OK); // link B luma on a link-B line
    ASSERT_EQ(t.Build(), KVAPI_OK);
    EXPECT_EQ(t.buildVanc.m_NumPacketsLeftOut, 1u);
    ASSERT_EQ(t.Parse(0), KVAPI_OK);
    int count = 0;
    ASSERT_EQ(t.rx->AncGetPacket(0x61, 1, nullptr, count, KV_ANC_VANC, 8, 0, -1, -1), KVAPI_OK);
    EXPECT_EQ(count, 1);
}

// With timing references the lines are packed without fill; the parser follows them the same way.
TEST(MxAncBuilder, TimingReferenceAreasRoundTrip)
{
    for (int vidStd : {KVAPI_VIDSTD_1080I50, KVAPI_VIDSTD_625I50})
    {
        SCOPED_TRACE(vidStd);
        MxAncRoundTrip t(vidStd, Range(0, 8));
        t.PrepareSender(0);
        uint16_t udw[2] = {0x111, 0x222};
        KvMxAncPacket p;
        p.m_Did = 0x45;
        p.m_Sdid = 3;
        p.m_pUserWords = udw;
        p.m_NumUserWords = 2;
        p.m_Line = vidStd == KVAPI_VIDSTD_625I50 ? 320 : 570;
        const int stream = vidStd == KVAPI_VIDSTD_625I50 ? -1 : 2;
        ASSERT_EQ(t.tx->AncAddPacket(p, KV_ANC_VANC, stream, -1), KVAPI_OK);
        ASSERT_EQ(t.tx->AncAddPacket(p, KV_ANC_HANC, stream, -1), KVAPI_OK);
        t.Hanc()->m_TimingRefs = 1;
        t.Vanc()->m_TimingRefs = 1;
        ASSERT_EQ(t.Build(), KVAPI_OK);
        EXPECT_LT(t.Hanc()->GetDataSize(), t.Hanc()->m_SymbolsPerLine * t.Hanc()->m_NumLines);
        ASSERT_EQ(t.Parse(0), KVAPI_OK);
        for (int c = 0; c < 8; ++c)
            EXPECT_EQ(t.rx->m_AudioChannels[static_cast<size_t>(c)].m_NumValid, 1920);
        KvMxAncPacket got[2];
        int count = 2;
        ASSERT_EQ(t.rx->AncGetPacket(0x45, 3, got, count, 6, -1, 0, -1, -1), KVAPI_OK);
        ASSERT_EQ(count, 2);
        EXPECT_EQ(got[0].m_Line, p.m_Line);
        EXPECT_EQ(got[1].m_Line, p.m_Line);
        EXPECT_EQ(got[1].m_pUserWords[1], 0x222);
    }
}

TEST(MxAncBuilder, SdLineDataLinesRoundTrip)
{
    KvMxRowConfig tx = MxAncSenderRow();
    tx.m_Anc.m_SdLineData = {true, 0}; // on the row's lines 19 and 332
    KvMxRowConfig rx = MxAncReceiverRow();
    rx.m_Anc.m_SdLineData = {true, 1};
    MxAncRoundTrip t(KVAPI_VIDSTD_625I50, {}, tx, rx);
    t.PrepareSender(0);
    MxSdLineData& d = t.tx->m_SdLineData[1];
    d.m_Present = 1;
    d.m_Line = 332;
    for (int i = 0; i < 90; ++i)
        d.m_Bits[i] = static_cast<uint8_t>(i * 29 + 1);
    ASSERT_EQ(t.Build(), KVAPI_OK);
    ASSERT_EQ(t.Parse(0), KVAPI_OK);
    EXPECT_EQ(t.rx->m_SdLineData[0].m_Present, 0);
    const MxSdLineData& got = t.rx->m_SdLineData[1];
    EXPECT_EQ(got.m_Present, 1);
    EXPECT_EQ(got.m_Line, 332);
    EXPECT_TRUE(std::equal(got.m_Bits, got.m_Bits + 90, d.m_Bits));
}

TEST(MxAncBuilder, ContextNeedsInitAndAStandard)
{
    std::unique_ptr<MxAncBuilder> b(MxAncBuilder::Create(MxFramePropsSdi(KVAPI_VIDSTD_1080I50)));
    ASSERT_NE(b, nullptr);
    MxAncBuildContext ctx;
    EXPECT_EQ(b->Build(ctx), KVAPI_E_NOT_INITIALIZED);
    EXPECT_EQ(ctx.Init(MxVidStdPropsSdi(), KvMxRowConfig(), 0, false), KVAPI_E_NO_VIDSTD);
    EXPECT_EQ(MxAncBuilder::Create(MxFramePropsSdi()), nullptr);
}

} // namespace
