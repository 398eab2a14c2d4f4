// The analyser's ANC collection and audio intake on frames of the signal generator: what the SDK's
// builder embedded is what the analyser lists, extracts and meters. The level references come from
// sox, an independent tool, so the meter's dB scale is checked against someone else's arithmetic.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <kvapi/KvVidStd.h>

#include "decode/AncCollection.h"
#include "decode/DecodeTestSupport.h"
#include "decode/FrameAudio.h"
#include "frame/MxAncTestSupport.h"
#include "frame/SdiPayloadId.h"
#include "signal/FrameSource.h"
#include "signal/SdiSignalGenerator.h"

namespace {

const AncPacketRecord* Find(const AncFrameInfo& info, int did, int sdid)
{
    return FindAncRecord(info, did, sdid);
}

// Frame n of a standard as the generator builds it, in an analysis buffer over the raw words.
std::unique_ptr<RawTestFrame> GeneratedFrame(SdiSignalGenerator& gen, int64_t n)
{
    auto f = std::make_unique<RawTestFrame>(gen.VidStd());
    EXPECT_EQ(gen.BuildFrame(n, f->words.data(), f->words.size()), KVAPI_OK);
    return f;
}

// The first line from `from` on whose words past the line's HANC (SD: stream 0; HD: luma) hold
// nothing but blanking over `words` symbols: room for a packet of our own.
int FreeVancLine(const RawTestFrame& f, int from, int at, int words)
{
    const KvVidStdInfo& info = f.buffer->video_info;
    for (int line = from; line < info.m_NumLines; ++line)
    {
        const uint16_t* w = f.words.data() + static_cast<size_t>(line - 1) * static_cast<size_t>(f.lineLength);
        bool free = true;
        for (int i = 0; i < words + 8 && free; ++i)
        {
            const uint16_t v = w[(at + i) * f.step + (f.step == 2 ? 1 : 0)];
            free = v == 0x040 || v == 0x200 || v == 0x010;
        }
        if (free)
            return line;
    }
    return -1;
}

struct StdCase
{
    int vidStd;
    const char* name;
    int audioDids[4]; // groups 1..4
    bool hd;
    int samplesFrame0;
    int payloadIds; // one per field; a 3G level-A link carries one in each stream, level B one in each
                    // stream of each link
    int payloadLine = 0; // where the first lies, when not the generator's line
};

const StdCase kStandards[] = {
    {KVAPI_VIDSTD_625I50, "625i50", {0xFF, 0xFD, 0xFB, 0xF9}, false, 1920, 2},
    {KVAPI_VIDSTD_525I59_94, "525i59.94", {0xFF, 0xFD, 0xFB, 0xF9}, false, 1602, 2},
    {KVAPI_VIDSTD_1080I50, "1080i50", {0xE7, 0xE6, 0xE5, 0xE4}, true, 1920, 2},
    {KVAPI_VIDSTD_1080P59_94, "1080p59.94", {0xE7, 0xE6, 0xE5, 0xE4}, true, 801, 2},
    {KVAPI_VIDSTD_1080P23_98, "1080p23.98", {0xE7, 0xE6, 0xE5, 0xE4}, true, 2002, 1},
    // The two links' lines alternate; the identifiers sit on frame lines 19 and 20.
    {KVAPI_VIDSTD_1080P59_94B, "1080p59.94 level B", {0xE7, 0xE6, 0xE5, 0xE4}, true, 801, 4, 19},
};

} // namespace

TEST(GeneratedFrames, PacketListAudioAndChannelStatus)
{
    for (const StdCase& c : kStandards)
    {
        SCOPED_TRACE(c.name);
        SdiSignalGenerator gen(c.vidStd);
        if (!gen.Valid())
        {
            ADD_FAILURE() << "the generator does not build " << c.name;
            continue;
        }
        auto f = GeneratedFrame(gen, 0);
        AnalysisBuffer& b = *f->buffer;

        // One unregistered packet in a free stretch of VANC.
        const int at = f->lineLength / f->step / 2;
        const int line = FreeVancLine(*f, gen.PacketLine() + 1, at, 3);
        ASSERT_GT(line, 0);
        f->WritePacket(line, at, c.hd ? 1 : 0, 0x30, 0x01, {1, 2, 3});

        ASSERT_EQ(ScanRawFrameAnc(b), 1);
        const AncFrameInfo& info = b.Anc();

        const AncPacketRecord* unknown = Find(info, 0x30, 0x01);
        ASSERT_NE(unknown, nullptr);
        EXPECT_STREQ(unknown->name, "UNKNOWN");
        EXPECT_EQ(unknown->type_index, 0);
        EXPECT_EQ(unknown->first_line, line);
        EXPECT_EQ(unknown->packet_count, 1);
        EXPECT_EQ(unknown->space, 2);

        const AncPacketRecord* pid = Find(info, SdiSignalGenerator::kPayloadIdDid, SdiSignalGenerator::kPayloadIdSdid);
        ASSERT_NE(pid, nullptr);
        EXPECT_EQ(pid->first_line, c.payloadLine != 0 ? c.payloadLine : gen.PayloadIdLine());
        EXPECT_EQ(pid->packet_count, c.payloadIds);
        EXPECT_EQ(pid->DataCount(), 4);

        struct Listed
        {
            int did, sdid, dataCount;
        };
        for (const Listed& l : {Listed{SdiSignalGenerator::kAfdDid, SdiSignalGenerator::kAfdSdid, 8},
                                Listed{SdiSignalGenerator::kCea608Did, SdiSignalGenerator::kCea608Sdid, 3},
                                Listed{SdiSignalGenerator::kAtcDid, SdiSignalGenerator::kAtcSdid, 16}})
        {
            const AncPacketRecord* p = Find(info, l.did, l.sdid);
            ASSERT_NE(p, nullptr) << l.did;
            EXPECT_EQ(p->first_line, gen.PacketLine()) << l.did;
            EXPECT_EQ(p->space, 2) << l.did;
            EXPECT_EQ(p->DataCount(), l.dataCount) << l.did;
            EXPECT_EQ(p->length, l.dataCount + 7) << l.did;
        }
        EXPECT_EQ(b.cc608_present, 1);
        EXPECT_EQ(info.afd.present, 1);

        for (int g = 0; g < 4; ++g)
        {
            const AncPacketRecord* a = Find(info, c.audioDids[g], -1);
            ASSERT_NE(a, nullptr) << g;
            EXPECT_EQ(a->space, 1) << g;
            EXPECT_GT(a->packet_count, 0) << g;
            EXPECT_LE(a->first_line, a->last_line) << g;
        }
        if (c.hd)
            EXPECT_NE(Find(info, 0xE3, -1), nullptr);
        else
            EXPECT_NE(Find(info, SdiSignalGenerator::kEdhDid, -1), nullptr);

        // Every channel holds what the builder embedded, sample for sample: the upper 16 bits of the
        // 24-bit (HD) or 20-bit (SD) sample.
        ASSERT_EQ(gen.SamplesBefore(1) - gen.SamplesBefore(0), c.samplesFrame0);
        for (int g = 0; g < 4; ++g)
            EXPECT_EQ(ExtractEmbeddedAudio(b, g), c.samplesFrame0) << g;
        const int64_t first = gen.SamplesBefore(0);
        for (int ch = 0; ch < 16; ++ch)
        {
            ASSERT_EQ(b.audio_counts[ch], c.samplesFrame0) << ch;
            int mismatches = 0;
            for (int i = 0; i < c.samplesFrame0; ++i)
                mismatches += b.audio[ch][i] != static_cast<int16_t>(gen.ToneSample(ch, first + i) >> 16);
            EXPECT_EQ(mismatches, 0) << ch;
            // The generator's professional channel status, decoded from the C bits.
            EXPECT_EQ(b.aes_status[ch].professional, 1) << ch;
            EXPECT_EQ(b.aes_status[ch].active, 1) << ch;
        }
    }
}

TEST(GeneratedFrames, TypeListRefreshAfterFiftyPasses)
{
    SdiSignalGenerator gen(KVAPI_VIDSTD_1080I50);
    auto f = GeneratedFrame(gen, 0);
    AnalysisBuffer& b = *f->buffer;
    for (int i = 0; i < 49; ++i)
        ScanRawFrameAnc(b);
    EXPECT_EQ(f->shown->shown_types.count, 0);
    ScanRawFrameAnc(b);
    EXPECT_GT(f->shown->shown_types.count, 0);
}

namespace {

// A 1 kHz sine of one second, 24-bit, made by sox with its peak normalised to `peakDb` dBFS and
// no dither; sox's own "RMS lev dB" of the same samples in `soxRmsDb`.
std::vector<int32_t> SoxSine(double peakDb, double& soxRmsDb)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("zivra-sox-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string raw = (dir / "sine.raw").string();
    const std::string stats = (dir / "stats.txt").string();
    char cmd[512];
    std::snprintf(cmd, sizeof cmd,
                  "sox -D -n -r 48000 -b 24 -e signed-integer -c 1 -t raw '%s' synth 1 sine 1000 gain -n %.2f "
                  "2>/dev/null && sox -t raw -r 48000 -b 24 -e signed-integer -c 1 '%s' -n stats 2>'%s'",
                  raw.c_str(), peakDb, raw.c_str(), stats.c_str());
    std::vector<int32_t> samples;
    soxRmsDb = NAN;
    if (std::system(cmd) != 0)
    {
        std::filesystem::remove_all(dir);
        return samples;
    }
    std::ifstream in(raw, std::ios::binary);
    unsigned char b3[3];
    while (in.read(reinterpret_cast<char*>(b3), 3))
    {
        const int32_t v = static_cast<int32_t>(static_cast<uint32_t>(b3[0]) << 8 | static_cast<uint32_t>(b3[1]) << 16 |
                                               static_cast<uint32_t>(b3[2]) << 24) >> 8;
        samples.push_back(v);
    }
    std::ifstream st(stats);
    std::string l;
    while (std::getline(st, l))
        if (l.rfind("RMS lev dB", 0) == 0)
            soxRmsDb = std::strtod(l.c_str() + 10, nullptr);
    std::filesystem::remove_all(dir);
    return samples;
}

// A Matrix frame whose channels carry the samples as AES3 subframe words (audio in bits 4-27).
void FillMatrixAudio(ListedAncFrame& frame, std::vector<std::vector<uint32_t>>& store,
                     const std::vector<const std::vector<int32_t>*>& channels, int count)
{
    frame.m_AudioValid = true;
    frame.m_AudioChannels.resize(16);
    store.assign(channels.size(), {});
    for (size_t c = 0; c < channels.size(); ++c)
    {
        store[c].resize(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            store[c][static_cast<size_t>(i)] = (static_cast<uint32_t>((*channels[c])[static_cast<size_t>(i)]) & 0xFFFFFF) << 4;
        KvMxAudioChannel& ch = frame.m_AudioChannels[c];
        ch.m_Valid = true;
        ch.m_pBuf = store[c].data();
        ch.m_BufSize = count;
        ch.m_NumValid = count;
    }
}

} // namespace

TEST(GeneratedFrames, LevelsOfSoxSinesOnBothPaths)
{
    double rmsFull = 0, rms20 = 0;
    const std::vector<int32_t> full = SoxSine(0.0, rmsFull);
    const std::vector<int32_t> minus20 = SoxSine(-20.0, rms20);
    ASSERT_EQ(full.size(), 48000u) << "sox did not run";
    ASSERT_EQ(minus20.size(), 48000u);
    // sox's 0 dB is a full-scale square wave: a full-scale sine is 3.01 dB below it.
    EXPECT_NEAR(rmsFull, -3.01, 0.01);
    EXPECT_NEAR(rms20, -23.01, 0.01);

    struct Expect
    {
        int channel;
        double db, soxRms;
    };
    const Expect expects[] = {{0, 0.0, rmsFull}, {1, -20.0, rms20}};
    auto check = [&](const AnalysisBuffer& b, const char* path) {
        for (const Expect& e : expects)
        {
            EXPECT_DOUBLE_EQ(b.audio_levels[e.channel].db, e.db) << path << " channel " << e.channel;
            // The meter's block RMS in 16-bit units agrees with sox's measure of the 24-bit samples.
            const double meterSoxDb = 20.0 * std::log10(b.audio_levels[e.channel].rms / 32768.0);
            EXPECT_NEAR(meterSoxDb, e.soxRms, 0.02) << path << " channel " << e.channel;
        }
    };

    for (int vidStd : {KVAPI_VIDSTD_1080I50, KVAPI_VIDSTD_625I50})
    {
        SCOPED_TRACE(vidStd);
        // Raw path: the samples embedded by the SDK's builder, extracted by the analyser.
        SdiSignalGenerator gen(vidStd);
        gen.SetChannelSamples(0, full);
        gen.SetChannelSamples(1, minus20);
        auto f = GeneratedFrame(gen, 0);
        ProcessFrameAudio(*f->buffer, nullptr);
        check(*f->buffer, "raw");

        // Matrix path: the same samples as the SDK hands them over.
        RawTestFrame m(vidStd);
        ListedAncFrame frame;
        std::vector<std::vector<uint32_t>> store;
        FillMatrixAudio(frame, store, {&full, &minus20}, 1920);
        ProcessFrameAudio(*m.buffer, &frame);
        check(*m.buffer, "matrix");
    }
}

TEST(GeneratedFrames, RawScanAndTheSdkParserAgree)
{
    for (int vidStd : {KVAPI_VIDSTD_625I50, KVAPI_VIDSTD_1080I50})
    {
        SCOPED_TRACE(vidStd);
        SdiSignalGenerator gen(vidStd);
        auto raw = GeneratedFrame(gen, 0);
        raw->buffer->stream_mirror.ribbon_category = 3;
        ScanRawFrameAnc(*raw->buffer);
        ProcessFrameAudio(*raw->buffer, nullptr);

        // The Matrix form of the same frame: the generator's lines in a receiving frame's ANC areas,
        // parsed by the SDK as an input row would.
        MxAncRoundTrip rt(vidStd, {});
        const MxFramePropsSdi& props = rt.tx->m_Props.GetFrameProps();
        ASSERT_EQ(SdiSignalGenerator::CopyArea(gen.Info(), props, *rt.Hanc(), raw->words.data(), false), KVAPI_OK);
        ASSERT_EQ(SdiSignalGenerator::CopyArea(gen.Info(), props, *rt.Vanc(), raw->words.data(), false), KVAPI_OK);
        ASSERT_EQ(rt.Parse(0), KVAPI_OK);
        RawTestFrame mx(vidStd);
        mx.buffer->stream_mirror.ribbon_category = 3;
        CollectAncPackets(*mx.buffer, *rt.rx.frame);
        ProcessFrameAudio(*mx.buffer, rt.rx.frame.get());

        const AncFrameInfo& r = raw->buffer->Anc();
        const AncFrameInfo& m = mx.buffer->Anc();
        int compared = 0;
        for (int i = 0; i < m.packet_count; ++i)
        {
            const AncPacketRecord& q = m.packets[i];
            const AncPacketRecord* p = Find(r, q.did, q.sdid);
            ASSERT_NE(p, nullptr) << q.did;
            EXPECT_EQ(q.packet_count, p->packet_count) << q.did;
            EXPECT_EQ(q.first_line, p->first_line) << q.did;
            EXPECT_EQ(q.last_line, p->last_line) << q.did;
            EXPECT_EQ(q.space, p->space) << q.did;
            EXPECT_STREQ(q.name, p->name);
            EXPECT_EQ(std::memcmp(q.UserWords(), p->UserWords(), sizeof(uint16_t) * static_cast<size_t>(p->DataCount())), 0)
                << q.did;
            ++compared;
        }
        EXPECT_GE(compared, 5);
        for (int ch = 0; ch < 16; ++ch)
        {
            ASSERT_EQ(mx.buffer->audio_counts[ch], raw->buffer->audio_counts[ch]) << ch;
            EXPECT_EQ(std::memcmp(mx.buffer->audio[ch].get(), raw->buffer->audio[ch].get(),
                                  sizeof(int16_t) * static_cast<size_t>(raw->buffer->audio_counts[ch])),
                      0)
                << ch;
            EXPECT_DOUBLE_EQ(mx.buffer->audio_levels[ch].db, raw->buffer->audio_levels[ch].db) << ch;
        }
    }
}

namespace {

// A quad-link frame of the card's 2160p50 pattern: each link's ancillary areas parsed by the SDK as an
// input row would, and the four presented to the analyser as one quad-link Matrix frame. Records
// name their link; each link is one pass of the type list.
TEST(GeneratedFrames, QuadLinkFrameOnTheMatrixPath)
{
    PatternSource::Options o;
    o.m_VidStd = KVAPI_VIDSTD_2160P50;
    o.m_LinkStd = KVAPI_VIDLNK_4K_QUAD_2SI;
    PatternSource quad(o);
    ASSERT_TRUE(quad.Valid());
    ListedAncFrame frame;
    for (int link = 0; link < 4; ++link)
    {
        SCOPED_TRACE(link);
        auto linkFrame = quad.Frame(0, link);
        ASSERT_NE(linkFrame, nullptr);
        std::vector<uint16_t> words = linkFrame->Words();
        MxAncRoundTrip rt(KVAPI_VIDSTD_1080P50, {});
        const MxFramePropsSdi& props = rt.tx->m_Props.GetFrameProps();
        ASSERT_EQ(SdiSignalGenerator::CopyArea(linkFrame->m_Info, props, *rt.Hanc(), words.data(), false), KVAPI_OK);
        ASSERT_EQ(SdiSignalGenerator::CopyArea(linkFrame->m_Info, props, *rt.Vanc(), words.data(), false), KVAPI_OK);
        ASSERT_EQ(rt.Parse(0), KVAPI_OK);
        for (int kind : {KV_ANC_HANC, KV_ANC_VANC})
            for (int stream : {1, 2})
            {
                int count = 0;
                ASSERT_EQ(rt.rx.frame->AncGetPacket(-1, -1, nullptr, count, kind, stream, -1, -1, -1), KVAPI_OK);
                std::vector<KvMxAncPacket> packets(static_cast<size_t>(count));
                ASSERT_EQ(rt.rx.frame->AncGetPacket(-1, -1, packets.data(), count, kind, stream, -1, -1, -1), KVAPI_OK);
                for (const KvMxAncPacket& p : packets)
                    frame.Add(p.m_Did, p.m_Sdid, p.m_Line, kind, stream, link,
                              std::vector<int>(p.m_pUserWords, p.m_pUserWords + p.m_NumUserWords));
            }
    }
    RawTestFrame mx(KVAPI_VIDSTD_1080P50);
    AnalysisBuffer& b = *mx.buffer;
    b.quad_link = 1;
    b.stream_mirror.ribbon_category = 3;
    CollectAncPackets(b, frame);
    const AncFrameInfo& info = b.Anc();

    // An identifier in both streams of every link, each link's its own; the record keeps the first.
    const AncPacketRecord* pid = Find(info, SdiSignalGenerator::kPayloadIdDid, SdiSignalGenerator::kPayloadIdSdid);
    ASSERT_NE(pid, nullptr);
    EXPECT_EQ(pid->packet_count, 8);
    EXPECT_EQ(pid->link, 1);
    const uint32_t link1 = VidStd2PayloadId(KVAPI_VIDSTD_2160P50, KVAPI_VIDLNK_4K_QUAD_2SI, 0, false);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(pid->UserWords()[i] & 0xFF, (link1 >> (8 * i)) & 0xFF) << i;
    const std::pair<int, int> listed[] = {{SdiSignalGenerator::kAfdDid, SdiSignalGenerator::kAfdSdid},
                                          {SdiSignalGenerator::kCea608Did, SdiSignalGenerator::kCea608Sdid},
                                          {SdiSignalGenerator::kAtcDid, SdiSignalGenerator::kAtcSdid}};
    for (const auto& [did, sdid] : listed)
    {
        const AncPacketRecord* p = Find(info, did, sdid);
        ASSERT_NE(p, nullptr) << did;
        EXPECT_EQ(p->packet_count, 4) << did;
        EXPECT_EQ(p->link, 1) << did;
    }
    // Audio travels on the first link only.
    const AncPacketRecord* audio = Find(info, 0xE7, -1);
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->link, 1);
    EXPECT_EQ(info.afd.present, 1);

    // Four passes a frame: the type list is shown after the thirteenth frame (52 passes), not the twelfth.
    for (int n = 1; n < 12; ++n)
        CollectAncPackets(b, frame);
    EXPECT_EQ(mx.shown->shown_types.count, 0);
    CollectAncPackets(b, frame);
    EXPECT_GT(mx.shown->shown_types.count, 0);
}

} // namespace
