#include "signal/SdiSignalGenerator.h"
#include "signal/SdiMetadataPackets.h"
#include "signal/CaptionScript.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <list>
#include <mutex>
#include <numbers>
#include <utility>

#include <kvapi/KvMxFrame.h>
#include <kvapi/KvMxRowConfig.h>
#include <kvapi/KvSdiSymbolPtr.h>

#include "frame/IMxFrame.h"
#include "frame/IMxFrameCollection.h"
#include "frame/MxAncArea.h"
#include "frame/MxAncBuilder.h"
#include "frame/MxAncDidInfo.h"
#include "frame/MxAncWords.h"
#include "frame/MxDataBuf.h"
#include "frame/MxFrameData.h"
#include "frame/MxRawSdiBuf.h"
#include "frame/MxRowConfig.h"
#include "video/MxFramePropsSdi.h"

// The memory of the generator's one Matrix frame: blocks that live as long as the generator.
class SdiSignalCollection : public IMxFrameCollection
{
public:
    uint8_t* AllocBuffer(int size, int alignment) override
    {
        if (size < 1 || alignment < 1)
            return nullptr;
        auto block = std::make_unique<uint8_t[]>(static_cast<size_t>(size) + static_cast<size_t>(alignment));
        const uintptr_t base = reinterpret_cast<uintptr_t>(block.get());
        const uintptr_t aligned = (base + static_cast<uintptr_t>(alignment) - 1) / static_cast<uintptr_t>(alignment) *
                                  static_cast<uintptr_t>(alignment);
        m_Blocks.push_back(std::move(block));
        return reinterpret_cast<uint8_t*>(aligned);
    }
    int AddRef() override { return ++m_Count; }
    int Activate(int64_t, int) override { return m_Count; }
    bool Release() override { return --m_Count == 0; }
    int GetRefCount() const override { return m_Count; }

private:
    int m_Count = 1;
    std::vector<std::unique_ptr<uint8_t[]>> m_Blocks;
};

namespace {

// Bars of 75 % amplitude as R', G', B' on/off.
constexpr int kBarRgb[8][3] = {{1, 1, 1}, {1, 1, 0}, {0, 1, 1}, {0, 1, 0}, {1, 0, 1}, {1, 0, 0}, {0, 0, 1}, {0, 0, 0}};

// Hamming 8/4 code words of teletext addresses, first transmitted bit in bit 0.
constexpr uint8_t kHamming84[16] = {0x15, 0x02, 0x49, 0x5E, 0x64, 0x73, 0x38, 0x2F,
                                    0xD0, 0xC7, 0x8C, 0x9B, 0xA1, 0xB6, 0xFD, 0xEA};

int Round(double v)
{
    return static_cast<int>(std::lround(v));
}

// The line and EDH CRCs run least significant bit first, a whole 10-bit word per step: the
// register's low ten bits meet the word, the table gives their effect.
template <uint32_t Poly>
struct CrcWordTable
{
    uint32_t v[1024];
    CrcWordTable()
    {
        for (uint32_t i = 0; i < 1024; ++i)
        {
            uint32_t crc = i;
            for (int b = 0; b < 10; ++b)
                crc = (crc & 1u) ? (crc >> 1) ^ Poly : crc >> 1;
            v[i] = crc;
        }
    }
};

// HD line CRC: x^18 + x^5 + x^4 + 1 over the 10-bit words of one stream.
using Crc18Table = CrcWordTable<0x23000u>;
const Crc18Table kCrc18Table;

inline uint32_t Crc18(uint32_t crc, int word)
{
    return (crc >> 10) ^ kCrc18Table.v[(crc ^ static_cast<uint32_t>(word)) & 0x3FFu];
}

// The CRC states of both streams after a line's active words.
void ActiveCrcState(const KvVidStdInfo& info, const uint16_t* active, uint32_t* state)
{
    uint32_t c0 = 0, c1 = 0;
    for (int i = 0; i + 1 < info.m_NumSymsActive; i += 2)
    {
        c0 = Crc18(c0, active[i]);
        c1 = Crc18(c1, active[i + 1]);
    }
    state[0] = c0;
    state[1] = c1;
}

// EDH CRC: x^16 + x^12 + x^5 + 1 over the 10-bit words (a generated SD frame runs some three
// million words through it).
const CrcWordTable<0x8408u> kCrc16Table;

uint16_t Crc16(uint16_t crc, int word)
{
    return static_cast<uint16_t>((crc >> 10) ^ kCrc16Table.v[(crc ^ static_cast<uint32_t>(word)) & 0x3FFu]);
}

uint8_t OddParity(char c)
{
    const uint8_t v = static_cast<uint8_t>(c) & 0x7F;
    return static_cast<uint8_t>(std::popcount(v) % 2 == 0 ? v | 0x80 : v);
}

uint8_t Reverse8(uint8_t b)
{
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
        r = static_cast<uint8_t>(r | ((b >> i) & 1) << (7 - i));
    return r;
}

// The row configuration of the generator's frame: audio embedded from the channels, packets listed
// by the generator, teletext sent from the frame's list.
KvMxRowConfig GeneratorRow()
{
    KvMxRowConfig c;
    c.m_Enable = true;
    c.m_AudioEnable = true;
    c.m_AudioFlag = false;
    c.m_AudioPar2 = 0;
    c.m_AncEnable = true;
    c.m_Anc.m_Packets = {true, 0};
    c.m_Anc.m_Teletext = {true, 0};
    return c;
}

// The frame rate code of a CEA-708 caption distribution packet, and its caption triplets per frame.
void CdpRate(double fps, int& code, int& triplets)
{
    struct Rate
    {
        double fps;
        int code, triplets;
    };
    constexpr Rate kRates[] = {{23.976, 1, 25}, {24, 2, 25}, {25, 3, 24}, {29.97, 4, 20},
                               {30, 5, 20},     {50, 6, 12}, {59.94, 7, 10}, {60, 8, 10}};
    code = 3;
    triplets = 24;
    for (const Rate& r : kRates)
        if (std::fabs(r.fps - fps) < 0.01)
        {
            code = r.code;
            triplets = r.triplets;
        }
}

} // namespace

SdiSignalGenerator::SdiSignalGenerator(int vidStd)
{
    for (int c = 0; c < kNumChannels; ++c)
        m_ToneHz[c] = 250.0 * (c + 1);
    if (KvVidStdIs4k(vidStd) || KvapiFailed(KvapiGetVidStdInfo(vidStd, m_Info)))
        return;
    m_pCollection = std::make_unique<SdiSignalCollection>();
    m_pFrame = std::make_unique<MxFrame>(m_pCollection.get(), 0, vidStd, -1);
    MxFrame& f = *m_pFrame;
    MxRowConfig* rc = MxRowConfig::Create(GeneratorRow());
    if (rc == nullptr)
        return;
    rc->Resolve(f.m_Props);
    f.SetRowConfig(rc);
    rc->Release();
    auto* common = new MxCommonData(&f);
    f.AddDataPart(common);
    f.m_pCommon = common;
    if (KvapiFailed(common->Build(f, *f.Config())))
        return;
    auto* dec = new MxDecData(&f);
    f.AddDataPart(dec);
    f.m_pDec = dec;
    if (KvapiFailed(dec->Build(f, *f.Config())) || dec->m_pHanc[0] == nullptr || dec->m_pVanc[0] == nullptr)
        return;
    f.m_Built = true;
    m_pBuilder.reset(MxAncBuilder::Create(f.m_Props.GetFrameProps()));
    if (m_pBuilder == nullptr || f.m_Props.GetFrameProps().GetAudioCadence().empty())
        return;
    m_pHancCtx = std::make_unique<MxAncBuildContext>();
    m_pVancCtx = std::make_unique<MxAncBuildContext>();
    m_Valid = true;
    MeasureDataBlocks();
}

SdiSignalGenerator::~SdiSignalGenerator() = default;

void SdiSignalGenerator::SetToneFrequency(int channel, double hz)
{
    if (channel >= 0 && channel < kNumChannels && std::isfinite(hz))
        m_ToneHz[channel] = hz;
}

double SdiSignalGenerator::ToneFrequency(int channel) const
{
    return channel >= 0 && channel < kNumChannels ? m_ToneHz[channel] : 0.0;
}

void SdiSignalGenerator::SetToneLevel(double dbfs)
{
    if (!std::isnan(dbfs))
        m_LevelDb = std::min(dbfs, 0.0);
}

void SdiSignalGenerator::SetChannelSamples(int channel, std::vector<int32_t> samples24)
{
    if (channel >= 0 && channel < kNumChannels)
        m_Samples[channel] = std::move(samples24);
}

int32_t SdiSignalGenerator::ToneSample(int channel, int64_t n) const
{
    const bool sd = !m_Info.m_IsHd;
    if (channel >= 0 && channel < kNumChannels && !m_Samples[channel].empty())
    {
        const auto& s = m_Samples[channel];
        const int64_t size = static_cast<int64_t>(s.size());
        const int32_t v = s[static_cast<size_t>(((n % size) + size) % size)];
        // SD carries 20 bits: the 24-bit sample's 4 least significant bits are cut, not rounded,
        // as a 20-bit link would.
        const uint32_t aligned = static_cast<uint32_t>(v) << 8;
        return static_cast<int32_t>(sd ? aligned & 0xFFFFF000u : aligned);
    }
    const double full = sd ? 524287.0 : 8388607.0;
    const double hz = ToneFrequency(channel);
    // The phase from the cycle count's fraction keeps long runs exact.
    const double cycles = std::fmod(hz * static_cast<double>(n), static_cast<double>(kSampleRate));
    const double v = full * std::pow(10.0, m_LevelDb / 20.0) * std::sin(2.0 * std::numbers::pi * cycles / kSampleRate);
    const int32_t q = static_cast<int32_t>(std::lround(v));
    return static_cast<int32_t>(static_cast<uint32_t>(q) << (sd ? 12 : 8));
}

int64_t SdiSignalGenerator::SamplesBefore(int64_t n) const
{
    if (!m_Valid || n <= 0)
        return 0;
    const std::vector<MxAudioCadenceEntry>& cadence = m_pFrame->m_Props.GetFrameProps().GetAudioCadence();
    const int64_t length = static_cast<int64_t>(cadence.size());
    int64_t cycle = 0, part = 0;
    for (int64_t i = 0; i < length; ++i)
    {
        cycle += cadence[static_cast<size_t>(i)].m_NumSamples;
        if (i < n % length)
            part += cadence[static_cast<size_t>(i)].m_NumSamples;
    }
    return n / length * cycle + part;
}

void SdiSignalGenerator::SetMetadata(int channelPair, const std::vector<uint8_t>& stream)
{
    const int index = channelPair < 0 ? 0 : 1 + channelPair / 2;
    if (index >= kSdiMetadataStreams)
        return;
    if (m_Metadata.size() <= static_cast<size_t>(index))
        m_Metadata.resize(static_cast<size_t>(index) + 1);
    m_Metadata[static_cast<size_t>(index)] = stream;
}

KvMxAudioChannelStatus SdiSignalGenerator::ChannelStatus(int channel) const
{
    // The bytes hold AES bit 0 in their most significant bit.
    KvMxAudioChannelStatus s;
    s.m_Bytes[0] = 0xA1;                           // professional, audio, no emphasis, locked, 48 kHz
    s.m_Bytes[2] = m_Info.m_IsHd ? 0x34 : 0x14;    // 24 bits of 24, or 20 of 20
    const char origin[4] = {'Z', 'V', 'R', 'A'};
    for (int i = 0; i < 4; ++i)
        s.m_Bytes[6 + i] = Reverse8(static_cast<uint8_t>(origin[i]));
    s.m_Bytes[14] = Reverse8(static_cast<uint8_t>(channel + 1)); // local sample address, low byte
    // CRCC: x^8 + x^4 + x^3 + x^2 + 1, preset to ones, over bytes 0-22 in AES bit order.
    uint8_t crc = 0xFF;
    for (int i = 0; i < 23; ++i)
    {
        crc ^= Reverse8(s.m_Bytes[i]);
        for (int b = 0; b < 8; ++b)
            crc = static_cast<uint8_t>((crc & 1) ? (crc >> 1) ^ 0xB8 : crc >> 1);
    }
    s.m_Bytes[23] = Reverse8(crc);
    s.m_Valid = true;
    return s;
}

SdiBarLevels SdiSignalGenerator::BarLevels(bool hd, int bar)
{
    const double kr = hd ? 0.2126 : 0.299;
    const double kb = hd ? 0.0722 : 0.114;
    const double r = 0.75 * kBarRgb[bar & 7][0], g = 0.75 * kBarRgb[bar & 7][1], b = 0.75 * kBarRgb[bar & 7][2];
    const double y = kr * r + (1.0 - kr - kb) * g + kb * b;
    return {Round(64 + 876 * y), Round(512 + 448 * (b - y) / (1.0 - kb)), Round(512 + 448 * (r - y) / (1.0 - kr))};
}

int SdiSignalGenerator::PayloadIdLine() const
{
    // Three lines after the switching line, where the builder puts it: line 13 of a 525-line
    // signal is frame line 10, since the frame starts at the signal's line 4.
    switch (m_Info.m_NumLines)
    {
    case 625:
        return 9;
    case 525:
        return 10;
    default:
        return 10;
    }
}

int SdiSignalGenerator::PacketLine() const
{
    switch (m_Info.m_NumLines)
    {
    case 625:
        return 12;
    case 525:
        return 15;
    default:
        return 9;
    }
}

void SdiSignalGenerator::TeletextBytes(int64_t n, int line, uint8_t (&bytes)[42])
{
    char text[41] = {};
    int at = 0;
    if (line == kTeletextLines[0])
    {
        // Magazine 1, row 0: page 00, subcode and control bits clear, then 32 characters.
        bytes[0] = kHamming84[1];
        for (int i = 1; i < 10; ++i)
            bytes[i] = kHamming84[0];
        at = 10;
        std::snprintf(text, sizeof(text), "ZIVRA 100 %022lld", static_cast<long long>(n));
    }
    else
    {
        bytes[0] = kHamming84[1 | 8]; // magazine 1, row 1
        bytes[1] = kHamming84[0];
        at = 2;
        std::snprintf(text, sizeof(text), "Zivra test signal, frame %015lld", static_cast<long long>(n));
    }
    for (int i = 0; at + i < 42; ++i)
        bytes[at + i] = OddParity(text[i] != 0 ? text[i] : ' ');
}

void SdiSignalGenerator::EdhLines(int vidStd, int& field1, int& field2)
{
    field1 = field2 = 0;
    if (vidStd == KVAPI_VIDSTD_625I50)
    {
        field1 = 5;
        field2 = 318;
    }
    else if (vidStd == KVAPI_VIDSTD_525I59_94)
    {
        field1 = 9;
        field2 = 272;
    }
}

SdiEdhCrcs SdiSignalGenerator::EdhCrcs(const KvVidStdInfo& info, const uint16_t* words, int field)
{
    // RP 165 line ranges: active picture, full field (the digital active line of every line from two
    // lines after the switching line to the line before the field's EDH packet). Field 2 ends with
    // the first lines of the next frame (4 of 625, 8 of 525), whose active words are the same
    // blanking in every generated frame.
    struct Range
    {
        int first, last;
    };
    const bool l625 = info.m_NumLines == 625;
    const Range ap = field == 1 ? (l625 ? Range{24, 310} : Range{21, 262}) : (l625 ? Range{336, 622} : Range{284, 525});
    std::vector<Range> ff;
    if (field == 1)
        ff = {l625 ? Range{8, 317} : Range{12, 271}};
    else if (l625)
        ff = {{321, 625}, {1, 4}};
    else
        ff = {{275, 525}, {1, 8}};
    const int activeAt = info.m_NumSymsEav + info.m_NumSymsHanc + info.m_NumSymsSav;
    auto crcOf = [&](const std::vector<Range>& ranges) {
        uint16_t crc = 0;
        for (const Range& r : ranges)
            for (int line = r.first; line <= r.last && line <= info.m_NumLines; ++line)
            {
                const uint16_t* p = words + static_cast<int64_t>(line - 1) * info.m_NumSymsPerLine + activeAt;
                for (int i = 0; i < info.m_NumSymsActive; ++i)
                    crc = Crc16(crc, p[i]);
            }
        return crc;
    };
    return {crcOf({ap}), crcOf(ff)};
}

KVAPI_RESULT SdiSignalGenerator::CopyArea(const KvVidStdInfo& info, const MxFramePropsSdi& props, MxDataBufAnc& area,
                                          uint16_t* words, bool toRaw)
{
    const bool hd = info.m_IsHd;
    const int streams = hd ? 2 : 1;
    if (words == nullptr || area.m_NumStreams < streams || area.m_SymbolsPerLine <= 0 || area.m_TimingRefs != 0)
        return KVAPI_E_INVALID_BUF;
    const bool hanc = area.m_AreaKind == KV_ANC_HANC;
    const int stride = area.m_SymbolsPerLine / streams;
    const int offset = hanc ? 0 : info.m_NumSymsEav + info.m_NumSymsHanc + info.m_NumSymsSav;
    const int room = hanc ? info.m_NumSymsEav + info.m_NumSymsHanc + info.m_NumSymsSav : info.m_NumSymsActive;
    if (stride * streams > room)
        return KVAPI_E_INVALID_BUF;
    for (int s = 0; s < streams; ++s)
        if (area.m_Streams[s].Words() == nullptr ||
            static_cast<int64_t>(area.m_NumLines) * stride > area.m_Streams[s].CapacityWords())
            return KVAPI_E_INVALID_BUF;
    int line = area.m_StartLine;
    for (int i = 0; i < area.m_NumLines; ++i, line = MxAncArea::NextLine(props, area.m_AreaKind, line))
    {
        if (line < 1 || line > info.m_NumLines)
            return KVAPI_E_INVALID_BUF;
        uint16_t* raw = words + static_cast<int64_t>(line - 1) * info.m_NumSymsPerLine + offset;
        if (hd && toRaw)
        {
            // Each word pair at once (a frame's whole HANC goes through here, every frame).
            const uint16_t* y = area.m_Streams[0].Words() + static_cast<int64_t>(i) * stride;
            const uint16_t* c = area.m_Streams[1].Words() + static_cast<int64_t>(i) * stride;
            for (int k = 0; k < stride; ++k)
            {
                const uint32_t pair = static_cast<uint32_t>(c[k]) | static_cast<uint32_t>(y[k]) << 16;
                std::memcpy(raw + 2 * k, &pair, sizeof pair);
            }
            continue;
        }
        for (int s = 0; s < streams; ++s)
        {
            uint16_t* a = area.m_Streams[s].Words() + static_cast<int64_t>(i) * stride;
            // HD: chroma on the even words, luma (stream 0) on the odd ones.
            const int first = hd ? (s == 0 ? 1 : 0) : 0;
            for (int k = 0; k < stride; ++k)
            {
                uint16_t& w = raw[first + k * streams];
                if (toRaw)
                    w = a[k];
                else
                    a[k] = w;
            }
        }
    }
    return KVAPI_OK;
}

void SdiSignalGenerator::MeasureDataBlocks()
{
    const std::vector<MxAudioCadenceEntry>& cadence = m_pFrame->m_Props.GetFrameProps().GetAudioCadence();
    m_PacketsPerFrame.clear();
    for (size_t p = 0; p < cadence.size(); ++p)
    {
        std::vector<int> counts;
        if (KvapiSucceeded(PrepareFrame(static_cast<int64_t>(p))) && KvapiSucceeded(m_pHancCtx->Attach(m_pFrame.get(), m_pFrame->m_pDec->m_pHanc[0])))
        {
            for (MxAudioGroupEmbedState& g : m_pHancCtx->m_Groups)
                g.m_Dbn = 1;
            m_pBuilder->Build(*m_pHancCtx);
            for (const MxAudioGroupEmbedState& g : m_pHancCtx->m_Groups)
                counts.push_back(g.m_Dbn - 1);
        }
        m_PacketsPerFrame.push_back(counts);
    }
}

KVAPI_RESULT SdiSignalGenerator::PrepareFrame(int64_t n)
{
    MxFrame& f = *m_pFrame;
    const MxFramePropsSdi& props = f.m_Props.GetFrameProps();
    f.m_FrameNumber = n;
    f.SetStatusWithData(0);
    f.Reset();

    const std::vector<MxAudioCadenceEntry>& cadence = props.GetAudioCadence();
    const int pos = static_cast<int>(MxAncArea::PositiveMod(n, static_cast<int64_t>(cadence.size()))) + 1;
    const int count = cadence[static_cast<size_t>(pos - 1)].m_NumSamples;
    const int64_t first = SamplesBefore(n);
    if (!f.m_AudioServices.empty() && !m_Audio)
        f.m_AudioServices[0].m_Present = false;
    if (!f.m_AudioServices.empty() && m_Audio)
    {
        KvMxAudioService& service = f.m_AudioServices[0];
        service.m_Present = true;
        service.m_SampleRate = kSampleRate;
        service.m_CadencePos = pos;
        service.m_Channels.clear();
        const int channels = std::min<int>(kNumChannels, static_cast<int>(f.m_AudioChannels.size()));
        for (int c = 0; c < channels; ++c)
        {
            KvMxAudioChannel& ch = f.m_AudioChannels[static_cast<size_t>(c)];
            const int valid = std::min(count, ch.m_BufSize);
            for (int i = 0; i < valid; ++i)
                ch.m_pBuf[i] = static_cast<uint32_t>(ToneSample(c, first + i));
            ch.m_NumValid = std::max(valid, 0);
            ch.m_Status = ChannelStatus(c);
            service.m_Channels.push_back(c);
        }
    }

    f.m_Teletext.clear();
    if (m_Info.m_VidStd == KVAPI_VIDSTD_625I50)
        for (int line : kTeletextLines)
        {
            MxTeletextLine t;
            t.m_Line = line;
            TeletextBytes(n, line, t.m_Data);
            f.m_Teletext.push_back(t);
        }

    const bool hd = m_Info.m_IsHd;
    const bool levelB = f.m_Props.GetFrameProps().IsLevelB();
    KVAPI_RESULT result = KVAPI_OK;
    auto add = [&](int kind, int line, int did, int sdid, const std::vector<int>& udw) {
        std::vector<uint16_t> words(udw.size());
        for (size_t i = 0; i < udw.size(); ++i)
            words[i] = MxAncWords::Parity(udw[i]);
        KvMxAncPacket p;
        p.m_Did = did;
        p.m_Sdid = sdid;
        p.m_Line = line;
        p.m_pUserWords = words.data();
        p.m_NumUserWords = static_cast<int>(words.size());
        // A level-B line belongs to link A or B by its parity against the frame's: a packet goes into
        // the luma stream of the link that owns its line in this frame.
        const int stream = !hd ? MX_ANC_STREAM_SD
                           : levelB && !MxAncArea::IsLinkALine(line, n) ? MX_ANC_STREAM_Y_B
                                                                         : MX_ANC_STREAM_Y;
        const KVAPI_RESULT r = f.AncAddPacket(p, kind, stream, -1);
        if (KvapiFailed(r) && KvapiSucceeded(result))
            result = r;
    };

    // Timecode from the frame number at the standard's whole rate.
    const int fps = static_cast<int>(std::lround(m_Info.m_Fps > 0 ? m_Info.m_Fps : 25));
    const int64_t frames = n % fps, secs = n / fps % 60, mins = n / fps / 60 % 60, hours = n / fps / 3600 % 24;
    const int digits[8] = {static_cast<int>(frames % 10), static_cast<int>(frames / 10), static_cast<int>(secs % 10),
                           static_cast<int>(secs / 10),   static_cast<int>(mins % 10),   static_cast<int>(mins / 10),
                           static_cast<int>(hours % 10),  static_cast<int>(hours / 10)};
    std::vector<int> atc(16, 0);
    for (int i = 0; i < 8; ++i)
        atc[static_cast<size_t>(2 * i)] = digits[i] << 4;

    // A caption distribution packet: header, caption data (the CEA-608 pairs of both fields, null
    // without captions, then DTVCC padding), footer; its bytes sum to 0 modulo 256.
    Cea608Pair pairs[2];
    if (m_Content.captions && m_Captions)
        for (int field = 0; field < 2; ++field)
            pairs[field] = m_Captions->PairAt(n, field + 1);
    int rateCode = 0, triplets = 0;
    CdpRate(m_Info.m_Fps, rateCode, triplets);
    const int seq = static_cast<int>(n & 0xFFFF);
    std::vector<int> cdp = {0x96, 0x69, 0, rateCode << 4 | 0x0F, 0x43, seq >> 8, seq & 0xFF, 0x72, 0xE0 | triplets};
    for (int t = 0; t < triplets; ++t)
    {
        cdp.push_back(t < 2 ? 0xFC | t : 0xFA);
        cdp.push_back(t < 2 ? pairs[t].b1 : 0x00);
        cdp.push_back(t < 2 ? pairs[t].b2 : 0x00);
    }
    cdp.insert(cdp.end(), {0x74, seq >> 8, seq & 0xFF, 0});
    cdp[2] = static_cast<int>(cdp.size());
    int sum = 0;
    for (int b : cdp)
        sum += b;
    cdp.back() = (256 - sum % 256) % 256;

    // With captions field 1, line 21 and its pair; without them the first word as it always was and
    // two null bytes with odd parity.
    const std::vector<int> cea608 = m_Content.captions ? std::vector<int>{0x8C, pairs[0].b1, pairs[0].b2}
                                                       : std::vector<int>{0x8B, 0x80, 0x80};
    const std::vector<int> afd = {0x08 << 3, 0, 0, 0, 0, 0, 0, 0}; // AFD code 8 (full frame), 16:9 flag clear
    add(KV_ANC_VANC, PacketLine(), kAfdDid, kAfdSdid, afd);
    add(KV_ANC_VANC, PacketLine(), kCdpDid, kCdpSdid, cdp);
    add(KV_ANC_VANC, PacketLine(), kCea608Did, kCea608Sdid, cea608);
    add(KV_ANC_VANC, PacketLine(), kAtcDid, kAtcSdid, atc);
    // Metadata packets fill the lines after the listed ones, a few to a line.
    int metadataPacket = 0;
    for (const SdiMetadataPacket& p : SdiMetadataPackets(m_Metadata))
        add(KV_ANC_VANC, PacketLine() + 1 + metadataPacket++ / 4, kSdiMetadataDid, p.m_Sdid, p.m_UserWords);

    // SD audio control packets (the builder sends HD's itself): the group's cadence position, 48 kHz
    // synchronous, all four channels active. They go on the line after the switching line, which
    // carries no audio; the line after it catches up on samples and has no room left for them.
    if (!hd)
        for (int line = 1; line <= props.GetNumLines(); ++line)
            if (props.IsSwitchingLine(line - 1))
                for (int group = 0; group < kNumChannels / 4; ++group)
                    if (const MxAncDidInfoAudio* did = MxAncAudioControlDid(true, group); did != nullptr)
                        add(KV_ANC_HANC, line, did->m_Did, 0, {pos, 0, 0x0F, 0, 0, 0, 0, 0, 0, 0, 0});
    return result;
}

void SdiSignalGenerator::PaintBars(uint16_t* words) const
{
    const int perLine = m_Info.m_NumSymsPerLine;
    const int activeAt = m_Info.m_NumSymsEav + m_Info.m_NumSymsHanc + m_Info.m_NumSymsSav;
    const int pixels = m_Info.m_NumSymsActive / 2;
    // Every picture line is the same: one is made, the others copied.
    std::vector<uint16_t> bars(static_cast<size_t>(m_Info.m_NumSymsActive));
    SdiBarLevels levels[8];
    for (int b = 0; b < 8; ++b)
        levels[b] = BarLevels(m_Info.m_IsHd, b);
    for (int x = 0; x < pixels; ++x)
    {
        // Bars change on whole pixel pairs, so Cb and Cr of a pair belong to one bar.
        const SdiBarLevels& l = levels[(x & ~1) * 8 / pixels];
        bars[static_cast<size_t>(2 * x)] = static_cast<uint16_t>((x & 1) ? l.cr : l.cb);
        bars[static_cast<size_t>(2 * x + 1)] = static_cast<uint16_t>(l.y);
    }
    const int32_t* fields[2] = {m_Info.m_Field1, m_Info.m_Field2};
    for (const int32_t* f : fields)
    {
        if (f[2] < 1)
            continue;
        for (int line = f[2]; line <= f[3] && line <= m_Info.m_NumLines; ++line)
            std::copy(bars.begin(), bars.end(), words + static_cast<int64_t>(line - 1) * perLine + activeAt);
    }
}

void SdiSignalGenerator::CompleteChecksums(MxDataBufAnc& area) const
{
    // The builder writes each line's packets one after the other from its start (after the EAV of a
    // HANC line), so the packets of a line are found by walking them.
    const int streams = m_Info.m_IsHd ? 2 : 1;
    const int stride = area.m_SymbolsPerLine / streams;
    const int start = area.m_AreaKind == KV_ANC_HANC ? (m_Info.m_IsHd ? 8 : 4) : 0;
    for (int s = 0; s < streams; ++s)
        for (int i = 0; i < area.m_NumLines; ++i)
        {
            uint16_t* w = area.m_Streams[s].Words() + static_cast<int64_t>(i) * stride;
            for (int pos = start; pos + 7 <= stride && MxAncWords::IsAdf(w + pos);)
            {
                const int dc = w[pos + 5] & 0xFF;
                if (pos + 7 + dc > stride)
                    break;
                w[pos + 6 + dc] = MxAncWords::Checksum(w + pos);
                pos += 7 + dc;
            }
        }
}

void SdiSignalGenerator::CompleteLineCrcs(const KvVidStdInfo& info, uint16_t* words)
{
    CompleteLineCrcs(info, words, nullptr, nullptr, nullptr);
}

std::vector<uint32_t> SdiSignalGenerator::ActiveCrcStates(const KvVidStdInfo& info, const uint16_t* words)
{
    const int perLine = info.m_NumSymsPerLine;
    const int activeAt = info.m_NumSymsEav + info.m_NumSymsHanc + info.m_NumSymsSav;
    const size_t activeBytes = static_cast<size_t>(info.m_NumSymsActive) * sizeof(uint16_t);
    std::vector<uint32_t> states(static_cast<size_t>(info.m_NumLines) * 2);
    const uint16_t* lastActive = nullptr;
    for (int row = 0; row < info.m_NumLines; ++row)
    {
        const uint16_t* active = words + static_cast<int64_t>(row) * perLine + activeAt;
        if (lastActive != nullptr && std::memcmp(active, lastActive, activeBytes) == 0)
        {
            states[2 * static_cast<size_t>(row)] = states[2 * static_cast<size_t>(row) - 2];
            states[2 * static_cast<size_t>(row) + 1] = states[2 * static_cast<size_t>(row) - 1];
            continue;
        }
        ActiveCrcState(info, active, &states[2 * static_cast<size_t>(row)]);
        lastActive = active;
    }
    return states;
}

void SdiSignalGenerator::CompleteLineCrcs(const KvVidStdInfo& info, uint16_t* words, const uint16_t* reference,
                                          const uint32_t* referenceStates, uint8_t* asReference,
                                          const uint8_t* mayDiffer)
{
    // On the wire a line's active words come before its EAV; with rows starting at the EAV they are
    // the tail of the row before (the last row for line 1: every frame has the same layout).
    const int perLine = info.m_NumSymsPerLine;
    const int activeAt = info.m_NumSymsEav + info.m_NumSymsHanc + info.m_NumSymsSav;
    const int lines = info.m_NumLines;
    const size_t activeBytes = static_cast<size_t>(info.m_NumSymsActive) * sizeof(uint16_t);
    // Most lines repeat the active words of the one before (bars, empty blanking), or of the same
    // line of a reference raster whose states are known: their CRC state after the active words is
    // then the same, and only the EAV group's words differ.
    const uint16_t* lastActive = nullptr;
    uint32_t lastState[2] = {0, 0};
    for (int row = 0; row < lines; ++row)
    {
        const int before = (row + lines - 1) % lines;
        const uint16_t* active = words + static_cast<int64_t>(before) * perLine + activeAt;
        uint16_t* eav = words + static_cast<int64_t>(row) * perLine;
        const bool known = reference != nullptr && mayDiffer != nullptr && mayDiffer[before] == 0;
        const bool same = known || (reference != nullptr && std::memcmp(active, reference + static_cast<int64_t>(before) * perLine + activeAt,
                                                                        activeBytes) == 0);
        if (asReference != nullptr)
            asReference[before] = same ? 1 : 0;
        if (same)
        {
            lastState[0] = referenceStates[2 * before];
            lastState[1] = referenceStates[2 * before + 1];
            lastActive = active;
        }
        else if (lastActive == nullptr || std::memcmp(active, lastActive, activeBytes) != 0)
        {
            ActiveCrcState(info, active, lastState);
            lastActive = active;
        }
        for (int s = 0; s < 2; ++s)
        {
            uint32_t crc = lastState[s];
            for (int i = s; i < 12; i += 2) // 3FF 000 000 XYZ LN0 LN1
                crc = Crc18(crc, eav[i]);
            eav[12 + s] = MxAncWords::NotBit8(static_cast<int>(crc & 0x1FF));
            eav[14 + s] = MxAncWords::NotBit8(static_cast<int>(crc >> 9 & 0x1FF));
        }
    }
}

void SdiSignalGenerator::SetContent(const SdiSignalContent& content)
{
    m_Content = content;
    if (m_Content.captions && !m_Captions)
        m_Captions = std::make_shared<CardCaptionScript>(m_Info.m_Fps);
}

void SdiSignalGenerator::SetCaptionScript(std::shared_ptr<const CaptionScript> script)
{
    m_Captions = script ? std::move(script) : std::make_shared<CardCaptionScript>(m_Info.m_Fps);
}

bool SdiSignalGenerator::InsertEdh(uint16_t* words, int line, const SdiEdhCrcs* crcs) const
{
    return InsertEdhPacket(m_Info, words, line, crcs, false);
}

bool SdiSignalGenerator::InsertEdhPacket(const KvVidStdInfo& info, uint16_t* words, int line, const SdiEdhCrcs* crcs,
                                         bool replace)
{
    // The packet ends right before the SAV; its room must still be blanking (or, when replacing,
    // hold an EDH packet already).
    constexpr int kWords = 23;
    if (line < 1 || line > info.m_NumLines || info.m_NumSymsHanc < kWords)
        return false;
    const int savAt = info.m_NumSymsEav + info.m_NumSymsHanc;
    uint16_t* p = words + static_cast<int64_t>(line - 1) * info.m_NumSymsPerLine + savAt - kWords;
    const bool edh = p[0] == 0x000 && p[1] == 0x3FF && p[2] == 0x3FF && (p[3] & 0xFF) == kEdhDid;
    for (int i = 0; i < kWords && !(replace && edh); ++i)
        if (p[i] != MxAncWords::kChromaBlank && p[i] != MxAncWords::kLumaBlank)
            return false;
    auto crcWords = [&](uint16_t* w, uint16_t crc) {
        // Six CRC bits in bits 2-7 of each word; the third carries the valid flag in bit 7.
        w[0] = MxAncWords::Parity((crc & 0x3F) << 2);
        w[1] = MxAncWords::Parity((crc >> 6 & 0x3F) << 2);
        w[2] = MxAncWords::Parity((crc >> 12 & 0xF) << 2 | (crcs != nullptr ? 0x80 : 0));
    };
    p[0] = 0x000;
    p[1] = 0x3FF;
    p[2] = 0x3FF;
    p[3] = MxAncWords::Parity(kEdhDid);
    p[4] = MxAncWords::Parity(0);
    p[5] = MxAncWords::Parity(16);
    crcWords(p + 6, crcs != nullptr ? crcs->activePicture : 0);
    crcWords(p + 9, crcs != nullptr ? crcs->fullField : 0);
    for (int i = 12; i < 22; ++i) // error flags (none) and reserved words
        p[i] = MxAncWords::Parity(0);
    p[22] = MxAncWords::Checksum(p);
    return true;
}

std::shared_ptr<const std::vector<uint16_t>> SdiSignalGenerator::BlackFrame(int vidStd)
{
    // Filling a frame symbol by symbol costs about as much as the rest of a generator's set-up, and
    // generators, recordings and card buffers of one standard start from the same black frame.
    static std::mutex mutex;
    static auto* kept = new std::list<std::pair<int, std::shared_ptr<const std::vector<uint16_t>>>>;
    constexpr size_t kKept = 4;
    std::lock_guard<std::mutex> lock(mutex);
    for (auto it = kept->begin(); it != kept->end(); ++it)
    {
        if (it->first == vidStd)
        {
            kept->splice(kept->begin(), *kept, it);
            return kept->front().second;
        }
    }
    KvVidStdInfo info{};
    if (KvapiFailed(KvapiGetVidStdInfo(vidStd, info)) || info.m_NumSymsPerFrame <= 0)
        return nullptr;
    auto frame = std::make_shared<std::vector<uint16_t>>(static_cast<size_t>(info.m_NumSymsPerFrame));
    MxRawSdiBuf raw;
    raw.m_pData = reinterpret_cast<uint8_t*>(frame->data());
    raw.m_Size = static_cast<int>(std::min<int64_t>(int64_t{info.m_NumSymsPerFrame} * 2, INT32_MAX));
    raw.m_SymbolFormat = 2;
    if (KvapiFailed(raw.FillBlack(0, vidStd, -1)))
        return nullptr;
    kept->emplace_front(vidStd, std::move(frame));
    if (kept->size() > kKept)
        kept->pop_back();
    return kept->front().second;
}

KVAPI_RESULT SdiSignalGenerator::BuildWords(int64_t n, uint16_t* words, bool over)
{
    // What never changes (timing references, line numbers, blanking, the bars) is made once and
    // copied; the ancillary areas are then written whole and the picture hook paints over the bars.
    if (m_Template.empty())
    {
        const std::shared_ptr<const std::vector<uint16_t>> black = BlackFrame(m_Info.m_VidStd);
        if (black == nullptr || black->size() != static_cast<size_t>(Symbols()))
            return KVAPI_E_INVALID_VIDSTD;
        m_Template = *black;
        PaintBars(m_Template.data());
        if (m_StaticPictureHook)
            m_StaticPictureHook(m_Template.data());
        if (m_Info.m_IsHd)
            m_TemplateCrcs = ActiveCrcStates(m_Info, m_Template.data());
    }
    // Over a frame of its own only what a frame changes is written again: the ancillary areas are
    // written whole, the picture hook repaints what it paints, and the CRC words are made anew.
    if (!over)
        std::copy(m_Template.begin(), m_Template.end(), words);
    KVAPI_RESULT r = PrepareFrame(n);
    if (KvapiFailed(r))
        return r;

    // Data block numbers and channel-status positions as if every frame from 0 had been sent.
    const int64_t first = SamplesBefore(n);
    const int64_t length = static_cast<int64_t>(m_PacketsPerFrame.size());
    MxDataBufAnc* hanc = m_pFrame->m_pDec->m_pHanc[0];
    MxDataBufAnc* vanc = m_pFrame->m_pDec->m_pVanc[0];
    r = m_pHancCtx->Attach(m_pFrame.get(), hanc);
    if (KvapiFailed(r))
        return r;
    for (size_t gi = 0; gi < m_pHancCtx->m_Groups.size(); ++gi)
    {
        int64_t cycle = 0, part = 0;
        for (int64_t i = 0; i < length; ++i)
        {
            const std::vector<int>& counts = m_PacketsPerFrame[static_cast<size_t>(i)];
            const int64_t c = gi < counts.size() ? counts[gi] : 0;
            cycle += c;
            if (i < n % length)
                part += c;
        }
        MxAudioGroupEmbedState& g = m_pHancCtx->m_Groups[gi];
        g.m_Dbn = static_cast<int>((n / length % 255 * cycle + part) % 255) + 1;
        for (MxAncBuilder::MxAudioChannelEmbedState& ch : g.m_Channels)
            ch.m_StatusBit = static_cast<int>(first % 192);
    }
    const uint32_t lost = m_pHancCtx->m_NumAudioSamplesLost, leftOut = m_pHancCtx->m_NumPacketsLeftOut,
                   vancLeftOut = m_pVancCtx->m_NumPacketsLeftOut;
    r = m_pBuilder->Build(*m_pHancCtx);
    if (KvapiSucceeded(r))
        r = m_pVancCtx->Attach(m_pFrame.get(), vanc);
    if (KvapiSucceeded(r))
        r = m_pBuilder->Build(*m_pVancCtx);
    if (KvapiFailed(r))
        return r;
    // The generator's own content always fits: anything left out is a fault of the generator.
    if (m_pHancCtx->m_NumAudioSamplesLost != lost || m_pHancCtx->m_NumPacketsLeftOut != leftOut ||
        m_pVancCtx->m_NumPacketsLeftOut != vancLeftOut)
        return KVAPI_E_INTERNAL;
    CompleteChecksums(*hanc);
    CompleteChecksums(*vanc);
    const MxFramePropsSdi& props = m_pFrame->m_Props.GetFrameProps();
    r = CopyArea(m_Info, props, *hanc, words, true);
    if (KvapiSucceeded(r))
        r = CopyArea(m_Info, props, *vanc, words, true);
    if (KvapiFailed(r))
        return r;
    if (m_PictureHook)
        m_PictureHook(n, words);
    if (m_Info.m_IsHd)
    {
        m_ActiveAsTemplate.resize(static_cast<size_t>(m_Info.m_NumLines));
        if (m_MayDiffer.empty())
        {
            // Blanking lines carry packets; picture lines change only where the picture hook paints.
            m_MayDiffer.assign(static_cast<size_t>(m_Info.m_NumLines), 1);
            const int32_t* fields[2] = {m_Info.m_Field1, m_Info.m_Field2};
            for (const int32_t* f : fields)
                for (int line = std::max(f[2], 1); f[2] >= 1 && line <= f[3] && line <= m_Info.m_NumLines; ++line)
                    m_MayDiffer[static_cast<size_t>(line - 1)] = m_PictureHook && !m_HookLinesKnown ? 1 : 0;
            for (int line : m_HookLines)
                if (line >= 1 && line <= m_Info.m_NumLines)
                    m_MayDiffer[static_cast<size_t>(line - 1)] = 1;
        }
        CompleteLineCrcs(m_Info, words, m_Template.data(), m_TemplateCrcs.data(), m_ActiveAsTemplate.data(),
                         m_MayDiffer.data());
    }
    return KVAPI_OK;
}

KVAPI_RESULT SdiSignalGenerator::BuildFrame(int64_t n, uint16_t* words, size_t count)
{
    return BuildFrame(n, words, count, false);
}

KVAPI_RESULT SdiSignalGenerator::BuildFrameOver(int64_t n, uint16_t* words, size_t count)
{
    return BuildFrame(n, words, count, true);
}

KVAPI_RESULT SdiSignalGenerator::BuildFrame(int64_t n, uint16_t* words, size_t count, bool over)
{
    if (!m_Valid)
        return KVAPI_E_INVALID_VIDSTD;
    if (n < 0)
        return KVAPI_E_INVALID_ARG;
    if (words == nullptr || count < static_cast<size_t>(Symbols()))
        return KVAPI_E_BUF_TOO_SMALL;
    int edh1 = 0, edh2 = 0;
    EdhLines(m_Info.m_VidStd, edh1, edh2);
    SdiEdhCrcs previous{};
    if (edh1 > 0 && n > 0 && m_LastEdhFrame != n - 1)
    {
        // The first EDH packet carries the field before: that of the frame before.
        m_Scratch.resize(static_cast<size_t>(Symbols()));
        const KVAPI_RESULT r = BuildWords(n - 1, m_Scratch.data(), false);
        if (KvapiFailed(r))
            return r;
        m_LastField2 = EdhCrcs(m_Info, m_Scratch.data(), 2);
        m_LastEdhFrame = n - 1;
    }
    previous = m_LastField2;
    const KVAPI_RESULT r = BuildWords(n, words, over);
    if (KvapiFailed(r) || edh1 == 0)
        return r;
    const SdiEdhCrcs field1 = EdhCrcs(m_Info, words, 1);
    if (!InsertEdh(words, edh1, n > 0 ? &previous : nullptr) || !InsertEdh(words, edh2, &field1))
        return KVAPI_E_INTERNAL;
    m_LastField2 = EdhCrcs(m_Info, words, 2);
    m_LastEdhFrame = n;
    return KVAPI_OK;
}

KVAPI_RESULT SdiSignalGenerator::NextFrame(std::vector<uint16_t>& words)
{
    if (!m_Valid)
        return KVAPI_E_INVALID_VIDSTD;
    words.resize(static_cast<size_t>(Symbols()));
    const KVAPI_RESULT r = BuildFrame(m_FrameNumber, words.data(), words.size());
    if (KvapiSucceeded(r))
        ++m_FrameNumber;
    return r;
}

std::vector<uint8_t> SdiWordsTo8Bit(const std::vector<uint16_t>& words)
{
    std::vector<uint8_t> out(words.size());
    for (size_t i = 0; i < words.size(); ++i)
        out[i] = static_cast<uint8_t>(words[i] >> 2);
    return out;
}

std::vector<uint8_t> SdiWordsTo10Bit(const std::vector<uint16_t>& words, size_t bytes)
{
    std::vector<uint8_t> out(std::max(bytes, (words.size() * 10 + 7) / 8), 0);
    // Least significant bit first, so four words are five whole bytes; a frame's millions of words
    // go a group at a time, and the last few through the symbol cursor.
    const size_t groups = words.size() / 4;
    uint8_t* dst = out.data();
    const uint16_t* src = words.data();
    for (size_t g = 0; g < groups; ++g, src += 4, dst += 5) {
        const uint64_t v = uint64_t{src[0] & 0x3FFu} | uint64_t{src[1] & 0x3FFu} << 10 |
                           uint64_t{src[2] & 0x3FFu} << 20 | uint64_t{src[3] & 0x3FFu} << 30;
        for (int b = 0; b < 5; ++b)
            dst[b] = static_cast<uint8_t>(v >> (8 * b));
    }
    KvSdiSymbolPtr w(out.data(), 10, static_cast<int>(words.size()));
    for (size_t i = groups * 4; i < words.size(); ++i)
        w.Set10(static_cast<int>(i), words[i]);
    return out;
}

std::vector<uint8_t> SdiWordsTo16Bit(const std::vector<uint16_t>& words, size_t bytes)
{
    std::vector<uint8_t> out(std::max(bytes, words.size() * 2), 0);
    std::memcpy(out.data(), words.data(), words.size() * 2);
    return out;
}
