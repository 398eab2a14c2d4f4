#include "signal/SdiSignalGenerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "frame/MxAncParser.h"
#include "frame/MxAncWords.h"
#include "frame/MxAudioStatusWordParser.h"
#include "frame/MxDataBuf.h"
#include "frame/MxFrameTestSupport.h"
#include "frame/MxRawSdiBuf.h"
#include "frame/SdiPayloadId.h"

#include "TestScale.h"

namespace {

KvMxRowConfig ReceiverRow()
{
    KvMxRowConfig c;
    c.m_Enable = true;
    c.m_AudioEnable = true;
    c.m_AudioFlag = true; // extract every channel
    c.m_AncEnable = true;
    c.m_Anc.m_Packets = {true, 1};
    c.m_Anc.m_Teletext = {true, 1};
    return c;
}

// The SDK's parser reading generated frames the way a card delivers them: the raw frame's HANC and
// VANC lines in the receiving frame's areas, parsed frame after frame.
struct Receiver
{
    explicit Receiver(int vidStd) : rx(vidStd, -1, ReceiverRow())
    {
        parser.reset(MxAncParser::Create(rx->m_Props.GetFrameProps()));
        received.resize(rx->m_AudioChannels.size());
    }

    KVAPI_RESULT Parse(const KvVidStdInfo& info, int64_t n, std::vector<uint16_t>& words)
    {
        rx->m_FrameNumber = n;
        rx->SetStatusWithData(0);
        rx->Reset();
        MxDataBufAnc* hanc = rx->m_pDec->m_pHanc[0];
        MxDataBufAnc* vanc = rx->m_pDec->m_pVanc[0];
        const MxFramePropsSdi& props = rx->m_Props.GetFrameProps();
        KVAPI_RESULT r = SdiSignalGenerator::CopyArea(info, props, *hanc, words.data(), false);
        if (KvapiSucceeded(r))
            r = SdiSignalGenerator::CopyArea(info, props, *vanc, words.data(), false);
        if (KvapiSucceeded(r))
            r = parseHanc.Attach(rx.frame.get(), hanc);
        if (KvapiSucceeded(r))
            r = parser->Parse(parseHanc);
        if (KvapiSucceeded(r))
            r = parseVanc.Attach(rx.frame.get(), vanc);
        if (KvapiSucceeded(r))
            r = parser->Parse(parseVanc);
        for (size_t c = 0; c < rx->m_AudioChannels.size(); ++c)
        {
            const KvMxAudioChannel& ch = rx->m_AudioChannels[c];
            received[c].insert(received[c].end(), ch.m_pBuf, ch.m_pBuf + ch.m_NumValid);
        }
        return r;
    }

    std::vector<KvMxAncPacket> Packets(int did, int sdid)
    {
        int count = 64;
        std::vector<KvMxAncPacket> p(static_cast<size_t>(count));
        if (KvapiFailed(rx->AncGetPacket(did, sdid, p.data(), count, 6, -1, 0, -1, -1)))
            count = 0;
        p.resize(static_cast<size_t>(std::min(count, 64)));
        return p;
    }

    MxTestFrame rx;
    std::unique_ptr<MxAncParser> parser;
    MxAncParseContext parseHanc, parseVanc;
    std::vector<std::vector<uint32_t>> received;
};

uint16_t EdhCrc(const std::vector<uint16_t>& w, const KvVidStdInfo& info, int first, int last, uint16_t crc = 0)
{
    const int activeAt = info.m_NumSymsEav + info.m_NumSymsHanc + info.m_NumSymsSav;
    for (int line = first; line <= last; ++line)
        for (int i = 0; i < info.m_NumSymsActive; ++i)
        {
            const int word = w[static_cast<size_t>(line - 1) * info.m_NumSymsPerLine + activeAt + i];
            for (int b = 0; b < 10; ++b)
            {
                const int in = ((word >> b) & 1) ^ (crc & 1);
                crc = static_cast<uint16_t>(crc >> 1);
                if (in)
                    crc ^= 0x8408; // x^16 + x^12 + x^5 + 1, reflected
            }
        }
    return crc;
}

uint16_t CrcFromWords(const uint16_t* w)
{
    return static_cast<uint16_t>((w[0] >> 2 & 0x3F) | (w[1] >> 2 & 0x3F) << 6 | (w[2] >> 2 & 0xF) << 12);
}

TEST(SdiSignalGenerator, FramesCarryBarsAndSyncAndRepeatPerFrameNumber)
{
    for (int vidStd : {KVAPI_VIDSTD_625I50, KVAPI_VIDSTD_525I59_94, KVAPI_VIDSTD_720P50, KVAPI_VIDSTD_1080I50,
                       KVAPI_VIDSTD_1080P60})
    {
        SCOPED_TRACE(vidStd);
        SdiSignalGenerator gen(vidStd);
        ASSERT_TRUE(gen.Valid());
        std::vector<uint16_t> a, b, c;
        ASSERT_EQ(gen.NextFrame(a), KVAPI_OK);
        ASSERT_EQ(gen.NextFrame(b), KVAPI_OK);
        ASSERT_EQ(gen.NextFrame(c), KVAPI_OK);
        EXPECT_EQ(gen.FrameNumber(), 3);
        EXPECT_NE(a, b); // the timecode steps
        // The same words for a frame number, whatever was built before and in a new generator.
        std::vector<uint16_t> again(a.size());
        ASSERT_EQ(gen.BuildFrame(0, again.data(), again.size()), KVAPI_OK);
        EXPECT_EQ(again, a);
        SdiSignalGenerator fresh(vidStd);
        ASSERT_EQ(fresh.BuildFrame(2, again.data(), again.size()), KVAPI_OK);
        EXPECT_EQ(again, c);
        EXPECT_EQ(CheckSdiFrameSync(a.data(), static_cast<int>(a.size() * 2), vidStd, 0x80), KVAPI_OK);

        // 75 % bars, computed here from the matrix of the standard.
        const KvVidStdInfo& info = gen.Info();
        const double kr = info.m_IsHd ? 0.2126 : 0.299, kb = info.m_IsHd ? 0.0722 : 0.114;
        const int activeAt = info.m_NumSymsEav + info.m_NumSymsHanc + info.m_NumSymsSav;
        const int pixels = info.m_NumSymsActive / 2;
        const size_t row = static_cast<size_t>(info.m_Field1[2] + 10 - 1) * info.m_NumSymsPerLine + activeAt;
        const double bars[8][3] = {{1, 1, 1}, {1, 1, 0}, {0, 1, 1}, {0, 1, 0}, {1, 0, 1}, {1, 0, 0}, {0, 0, 1}, {0, 0, 0}};
        for (int bar = 0; bar < 8; ++bar)
        {
            const double r = 0.75 * bars[bar][0], g = 0.75 * bars[bar][1], bl = 0.75 * bars[bar][2];
            const double y = kr * r + (1 - kr - kb) * g + kb * bl;
            const size_t x = static_cast<size_t>((2 * bar + 1) * pixels / 16) & ~size_t{1};
            EXPECT_EQ(a[row + 2 * x + 1], std::lround(64 + 876 * y)) << bar;
            EXPECT_EQ(a[row + 2 * x], std::lround(512 + 448 * (bl - y) / (1 - kb))) << bar;
            EXPECT_EQ(a[row + 2 * x + 2], std::lround(512 + 448 * (r - y) / (1 - kr))) << bar;
        }
        if (info.m_IsHd)
        {
            EXPECT_NE(a[12] | a[13] | a[14] | a[15], 0x200); // line CRCs completed
        }
    }
    EXPECT_FALSE(SdiSignalGenerator(KVAPI_VIDSTD_2160P50).Valid());
    SdiSignalGenerator gen(KVAPI_VIDSTD_625I50);
    std::vector<uint16_t> w(static_cast<size_t>(gen.Symbols()));
    EXPECT_EQ(gen.BuildFrame(-1, w.data(), w.size()), KVAPI_E_INVALID_ARG);
    EXPECT_EQ(gen.BuildFrame(0, w.data(), w.size() - 1), KVAPI_E_BUF_TOO_SMALL);
}

// Five frames of each standard read back by the SDK's parser: every packet's checksum, the 16 tones
// at the level set, their channel status, the audio control packets, the payload identifier, AFD,
// captions, timecode, and for SD teletext and the EDH CRCs of each field.
TEST(SdiSignalGenerator, TheSdksParserReadsEverythingBack)
{
    // Five frames make the 48 kHz cadence of a 59.94 Hz standard whole. At 25 or 50 frames a second
    // every frame carries as many samples (1920 or 960, whole status blocks): under a sanitizer two
    // frames (the first, whose EDH has no field before it, and the next) still show everything that
    // changes from frame to frame.
    const struct
    {
        int vidStd;
        int64_t frames;
    } standards[] = {{KVAPI_VIDSTD_625I50, TestScaled(5, 2)},
                     {KVAPI_VIDSTD_525I59_94, 5},
                     {KVAPI_VIDSTD_720P59_94, 5},
                     {KVAPI_VIDSTD_1080I50, TestScaled(5, 2)},
                     {KVAPI_VIDSTD_1080P50B, TestScaled(5, 2)}};
    for (const auto& standard : standards)
    {
        const int vidStd = standard.vidStd;
        SCOPED_TRACE(vidStd);
        SdiSignalGenerator gen(vidStd);
        ASSERT_TRUE(gen.Valid());
        const KvVidStdInfo& info = gen.Info();
        const bool sd = !info.m_IsHd;
        // Level B: one identifier in each link, the second flagged (bit 30).
        const bool levelB = vidStd == KVAPI_VIDSTD_1080P50B;
        const double level = -20.0;
        gen.SetToneLevel(level);
        for (int ch = 0; ch < 16; ++ch)
            gen.SetToneFrequency(ch, 1000.0 + 125.0 * ch);
        Receiver rx(vidStd);
        ASSERT_EQ(rx.rx.build, KVAPI_OK);
        std::vector<uint16_t> w;
        std::vector<uint16_t> previous;
        int64_t sample = 0;
        for (int64_t n = 0; n < standard.frames; ++n)
        {
            SCOPED_TRACE(n);
            ASSERT_EQ(gen.NextFrame(w), KVAPI_OK);
            ASSERT_EQ(rx.Parse(info, n, w), KVAPI_OK);
            EXPECT_EQ(rx.parseHanc.m_NumBadAudioPackets + rx.parseHanc.m_NumForeignAudioPackets, 0u);

            // Tones: 24 bits (20 for SD) of round(A sin(2 pi f k / 48000)), A from the level.
            const int count = rx.rx->m_AudioChannels[0].m_NumValid;
            ASSERT_GT(count, 700);
            for (int ch = 0; ch < 16; ++ch)
            {
                const KvMxAudioChannel& got = rx.rx->m_AudioChannels[static_cast<size_t>(ch)];
                ASSERT_EQ(got.m_NumValid, count) << ch;
                const double amp = (sd ? 524287.0 : 8388607.0) * std::pow(10.0, level / 20.0);
                for (int i = 0; i < count; ++i)
                {
                    const double t = static_cast<double>(sample + i) / 48000.0;
                    const long want = std::lround(amp * std::sin(2 * std::numbers::pi * (1000.0 + 125.0 * ch) * t));
                    const uint32_t sub = got.m_pBuf[i];
                    const int32_t value = sd ? static_cast<int32_t>(sub << 4) >> 12 : static_cast<int32_t>(sub << 4) >> 8;
                    ASSERT_NEAR(value, want, 1) << "channel " << ch << " sample " << i;
                }
            }
            sample += count;

            // Every packet is whole: its checksum is the sum of its words.
            for (const KvMxAncPacket& p : rx.Packets(-1, -1))
            {
                unsigned sum = (MxAncWords::Parity(p.m_Did) & 0x1FFu) + (MxAncWords::Parity(p.m_Sdid) & 0x1FFu) +
                               (MxAncWords::Parity(p.m_NumUserWords) & 0x1FFu);
                for (int i = 0; i < p.m_NumUserWords; ++i)
                    sum += p.m_pUserWords[i] & 0x1FFu;
                ASSERT_EQ(p.m_Checksum, MxAncWords::NotBit8(static_cast<int>(sum)))
                    << std::hex << p.m_Did << " " << p.m_Sdid << std::dec << " line " << p.m_Line;
            }

            const std::vector<KvMxAncPacket> pid = rx.Packets(0x41, 0x01);
            // Level B: a packet in both streams of each link, link B's flagged (bit 30).
            ASSERT_EQ(pid.size(), levelB ? 4u : info.m_IsInterlaced ? 2u : 1u);
            int flagged = 0;
            for (const KvMxAncPacket& p : pid)
            {
                uint32_t got = 0;
                for (int i = 0; i < 4; ++i)
                    got |= static_cast<uint32_t>(p.m_pUserWords[i] & 0xFF) << (8 * i);
                flagged += got != VidStd2PayloadId(vidStd, -1, 0, false) ? 1 : 0;
                EXPECT_EQ(got & ~(levelB ? 1u << 30 : 0u), VidStd2PayloadId(vidStd, -1, 0, false));
            }
            EXPECT_EQ(flagged, levelB ? 2 : 0);

            const std::vector<KvMxAncPacket> afd = rx.Packets(0x41, 0x05);
            ASSERT_EQ(afd.size(), 1u);
            EXPECT_EQ((afd[0].m_pUserWords[0] >> 3) & 0xF, 8);
            const std::vector<KvMxAncPacket> cdp = rx.Packets(0x61, 0x01);
            ASSERT_EQ(cdp.size(), 1u);
            int cdpSum = 0;
            for (int i = 0; i < cdp[0].m_NumUserWords; ++i)
                cdpSum += cdp[0].m_pUserWords[i] & 0xFF;
            EXPECT_EQ(cdp[0].m_pUserWords[0] & 0xFF, 0x96);
            EXPECT_EQ(cdp[0].m_pUserWords[2] & 0xFF, cdp[0].m_NumUserWords);
            EXPECT_EQ(cdpSum % 256, 0);
            EXPECT_EQ(rx.Packets(0x61, 0x02).size(), 1u);
            const std::vector<KvMxAncPacket> atc = rx.Packets(0x60, 0x60);
            ASSERT_EQ(atc.size(), 1u);
            EXPECT_EQ((atc[0].m_pUserWords[0] >> 4) & 0xF, n); // units of frames
            EXPECT_EQ((atc[0].m_pUserWords[2] >> 4) & 0xF, 0);

            if (!sd)
            {
                for (const MxAncAudioGroupState& g : rx.parseHanc.m_Groups)
                {
                    if (g.m_Channels[0] >= 16)
                        continue;
                    EXPECT_EQ(g.m_ControlSeen, 1) << g.m_Channels[0];
                    EXPECT_EQ(g.m_SampleRate, 48000);
                    EXPECT_EQ(g.m_ActiveChannels, 0xF);
                }
            }
            else
            {
                int control = 0;
                for (int did : {0xEF, 0xEE, 0xED, 0xEC})
                    control += static_cast<int>(rx.Packets(did, -1).size());
                EXPECT_EQ(control, 8); // four groups, once per field
            }

            if (vidStd == KVAPI_VIDSTD_625I50)
            {
                ASSERT_EQ(rx.rx->m_Teletext.size(), 2u);
                for (const MxTeletextLine& t : rx.rx->m_Teletext)
                {
                    uint8_t want[42];
                    SdiSignalGenerator::TeletextBytes(n, t.m_Line, want);
                    EXPECT_TRUE(std::equal(want, want + 42, t.m_Data)) << t.m_Line;
                }
            }

            if (sd)
            {
                // EDH: field 1's packet carries the field before (not valid before frame 1), field
                // 2's this frame's field 1; the CRCs worked out here over RP 165's lines.
                const bool l625 = vidStd == KVAPI_VIDSTD_625I50;
                std::vector<KvMxAncPacket> edh = rx.Packets(0xF4, -1);
                ASSERT_EQ(edh.size(), 2u);
                std::sort(edh.begin(), edh.end(), [](const auto& x, const auto& y) { return x.m_Line < y.m_Line; });
                EXPECT_EQ(edh[0].m_Line, l625 ? 5 : 9);
                EXPECT_EQ(edh[1].m_Line, l625 ? 318 : 272);
                ASSERT_EQ(edh[1].m_NumUserWords, 16);
                EXPECT_EQ(CrcFromWords(edh[1].m_pUserWords), l625 ? EdhCrc(w, info, 24, 310) : EdhCrc(w, info, 21, 262));
                EXPECT_EQ(CrcFromWords(edh[1].m_pUserWords + 3), l625 ? EdhCrc(w, info, 8, 317) : EdhCrc(w, info, 12, 271));
                EXPECT_EQ(edh[1].m_pUserWords[2] & 0x80, 0x80);
                EXPECT_EQ(edh[0].m_pUserWords[2] & 0x80, n == 0 ? 0 : 0x80);
                if (n > 0)
                {
                    const uint16_t ap = l625 ? EdhCrc(previous, info, 336, 622) : EdhCrc(previous, info, 284, 525);
                    const uint16_t ff = l625 ? EdhCrc(w, info, 1, 4, EdhCrc(previous, info, 321, 625))
                                             : EdhCrc(w, info, 1, 8, EdhCrc(previous, info, 275, 525));
                    EXPECT_EQ(CrcFromWords(edh[0].m_pUserWords), ap);
                    EXPECT_EQ(CrcFromWords(edh[0].m_pUserWords + 3), ff);
                }
                for (const KvMxAncPacket& p : edh)
                    for (int i = 6; i < 16; ++i)
                        EXPECT_EQ(p.m_pUserWords[i] & 0xFF, 0) << "flags clear";
            }
            previous = w;
        }

        // The channel status of each channel, gathered from the C bits from the block start on.
        for (int ch = 0; ch < 16; ++ch)
        {
            const std::vector<uint32_t>& got = rx.received[static_cast<size_t>(ch)];
            const std::vector<uint32_t>& first = rx.received[static_cast<size_t>(ch / 2 * 2)];
            size_t start = 0;
            while (start < first.size() && (first[start] & 8u) == 0)
                ++start;
            ASSERT_LE(start + 192, got.size()) << ch;
            KvMxAudioChannelStatus status;
            for (int i = 0; i < 192; ++i)
                if ((got[start + static_cast<size_t>(i)] >> 30) & 1)
                    status.m_Bytes[i / 8] = static_cast<uint8_t>(status.m_Bytes[i / 8] | 0x80u >> (i % 8));
            const KvMxAudioChannelStatus want = gen.ChannelStatus(ch);
            EXPECT_TRUE(std::equal(want.m_Bytes, want.m_Bytes + 24, status.m_Bytes)) << ch;
            EXPECT_EQ(status.m_Bytes[0] & 0x80, 0x80); // professional
            EXPECT_EQ(MxAudioStatusWordParser(status).GetSampleRate(), 48000);
        }
    }
}

// The AES3 CRCC of the status, worked bit by bit in transmission order (AES bit 0 of byte 0 first).
TEST(SdiSignalGenerator, ChannelStatusCarriesItsCrcc)
{
    for (int vidStd : {KVAPI_VIDSTD_625I50, KVAPI_VIDSTD_1080I50})
    {
        SdiSignalGenerator gen(vidStd);
        for (int ch = 0; ch < 16; ++ch)
        {
            const KvMxAudioChannelStatus s = gen.ChannelStatus(ch);
            // Shift register x^8 + x^4 + x^3 + x^2 + 1, preset to ones, fed the 184 status bits
            // in transmission order; its final state, first bit sent in its top bit, is byte 23 as
            // stored (AES bit 0 in the most significant bit).
            int reg = 0xFF;
            for (int i = 0; i < 184; ++i)
            {
                const int bit = (s.m_Bytes[i / 8] >> (7 - i % 8)) & 1;
                const int feedback = ((reg >> 7) & 1) ^ bit;
                reg = (reg << 1) & 0xFF;
                if (feedback)
                    reg ^= 0x1D;
            }
            EXPECT_EQ(s.m_Bytes[23], reg) << ch;
        }
    }
}

} // namespace
