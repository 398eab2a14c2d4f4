#include "signal/SdiSignalGenerator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <kvapi/KvMxFrame.h>
#include <kvapi/KvSdiSymbolPtr.h>

#include "frame/MxAncWords.h"
#include "frame/SdiPayloadId.h"

namespace {

// Bars of 75 % amplitude as R', G', B' on/off.
constexpr int kBarRgb[8][3] = {{1, 1, 1}, {1, 1, 0}, {0, 1, 1}, {0, 1, 0}, {1, 0, 1}, {1, 0, 0}, {0, 0, 1}, {0, 0, 0}};

int Round(double v)
{
    return static_cast<int>(std::lround(v));
}

// HD line CRC: x^18 + x^5 + x^4 + 1 over the 10-bit words of one stream, least significant bit first.
uint32_t Crc18(uint32_t crc, int word)
{
    for (int i = 0; i < 10; ++i)
    {
        const uint32_t feedback = ((static_cast<uint32_t>(word) >> i) & 1u) ^ (crc & 1u);
        crc >>= 1;
        if (feedback)
            crc ^= 0x23000u;
    }
    return crc;
}

uint16_t DataWord(int value)
{
    return MxAncWords::Parity(value & 0xFF);
}

} // namespace

SdiSignalGenerator::SdiSignalGenerator(int vidStd)
{
    m_Valid = !KvVidStdIs4k(vidStd) && KvapiSucceeded(KvapiGetVidStdInfo(vidStd, m_Info));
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
    switch (m_Info.m_NumLines)
    {
    case 625:
        return 9;
    case 525:
        return 13;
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

void SdiSignalGenerator::PaintBars(uint16_t* words) const
{
    const int perLine = m_Info.m_NumSymsPerLine;
    const int activeAt = m_Info.m_NumSymsEav + m_Info.m_NumSymsHanc + m_Info.m_NumSymsSav;
    const int pixels = m_Info.m_NumSymsActive / 2;
    const int32_t* fields[2] = {m_Info.m_Field1, m_Info.m_Field2};
    for (const int32_t* f : fields)
    {
        if (f[2] < 1)
            continue;
        for (int line = f[2]; line <= f[3]; ++line)
        {
            uint16_t* p = words + static_cast<int64_t>(line - 1) * perLine + activeAt;
            for (int x = 0; x < pixels; ++x)
            {
                // Bars change on whole pixel pairs, so Cb and Cr of a pair belong to one bar.
                const SdiBarLevels l = BarLevels(m_Info.m_IsHd, (x & ~1) * 8 / pixels);
                p[2 * x] = static_cast<uint16_t>((x & 1) ? l.cr : l.cb);
                p[2 * x + 1] = static_cast<uint16_t>(l.y);
            }
        }
    }
}

int SdiSignalGenerator::WritePacket(uint16_t* words, int64_t at, int step, int did, int sdid,
                                    const std::vector<int>& udw) const
{
    int64_t pos = at;
    auto put = [&](uint16_t w) {
        words[pos] = w;
        pos += step;
    };
    put(0x000);
    put(0x3FF);
    put(0x3FF);
    unsigned sum = 0;
    auto putData = [&](int value) {
        const uint16_t w = DataWord(value);
        sum += w & 0x1FFu;
        put(w);
    };
    putData(did);
    putData(sdid);
    putData(static_cast<int>(udw.size()));
    for (int v : udw)
        putData(v);
    put(MxAncWords::NotBit8(static_cast<int>(sum)));
    return static_cast<int>(pos - at);
}

void SdiSignalGenerator::InsertPackets(int64_t n, uint16_t* words) const
{
    const bool hd = m_Info.m_IsHd;
    const int perLine = m_Info.m_NumSymsPerLine;
    const int step = hd ? 2 : 1;
    // Packets of HD go into the luma stream (the odd words).
    const int stream = hd ? 1 : 0;
    const int hancAt = m_Info.m_NumSymsEav + stream;
    const int vancAt = m_Info.m_NumSymsEav + m_Info.m_NumSymsHanc + m_Info.m_NumSymsSav + stream;

    const uint32_t pid = VidStd2PayloadId(m_Info.m_VidStd, -1, 0, false);
    const std::vector<int> pidWords = {static_cast<int>(pid & 0xFF), static_cast<int>(pid >> 8 & 0xFF),
                                       static_cast<int>(pid >> 16 & 0xFF), static_cast<int>(pid >> 24 & 0xFF)};
    std::vector<int> pidLines = {PayloadIdLine()};
    if (m_Info.m_IsInterlaced && m_Info.m_Field2[0] > 0)
        pidLines.push_back(PayloadIdLine() + m_Info.m_Field2[0] - 1);
    for (int line : pidLines)
        WritePacket(words, static_cast<int64_t>(line - 1) * perLine + hancAt, step, kPayloadIdDid, kPayloadIdSdid,
                    pidWords);

    // Timecode from the frame number at the standard's whole rate.
    const int fps = static_cast<int>(std::lround(m_Info.m_Fps > 0 ? m_Info.m_Fps : 25));
    const int64_t frames = n % fps, secs = n / fps % 60, mins = n / fps / 60 % 60, hours = n / fps / 3600 % 24;
    const int digits[8] = {static_cast<int>(frames % 10), static_cast<int>(frames / 10), static_cast<int>(secs % 10),
                           static_cast<int>(secs / 10),   static_cast<int>(mins % 10),   static_cast<int>(mins / 10),
                           static_cast<int>(hours % 10),  static_cast<int>(hours / 10)};
    std::vector<int> atc(16, 0);
    for (int i = 0; i < 8; ++i)
        atc[static_cast<size_t>(2 * i)] = digits[i] << 4;
    const int seq = static_cast<int>(n & 0xFFFF);
    const std::vector<int> cdp = {0x96, 0x69, 0x0B, 0x5F, 0x43, seq >> 8, seq & 0xFF, 0x74, seq >> 8, seq & 0xFF, 0x00};
    const std::vector<int> cea608 = {0x8B, 0x80, 0x80}; // field 1, line 21; two null bytes with odd parity
    const std::vector<int> afd = {0x08 << 3, 0, 0, 0, 0, 0, 0, 0}; // AFD code 8 (full frame), 4:3 flag clear;

    int64_t pos = static_cast<int64_t>(PacketLine() - 1) * perLine + vancAt;
    pos += WritePacket(words, pos, step, kAfdDid, kAfdSdid, afd);
    pos += WritePacket(words, pos, step, kCdpDid, kCdpSdid, cdp);
    pos += WritePacket(words, pos, step, kCea608Did, kCea608Sdid, cea608);
    WritePacket(words, pos, step, kAtcDid, kAtcSdid, atc);
}

void SdiSignalGenerator::CompleteLineCrcs(uint16_t* words) const
{
    // On the wire a line's active words come before its EAV; with rows starting at the EAV they are
    // the tail of the row before (the last row for line 1: every frame has the same layout).
    const int perLine = m_Info.m_NumSymsPerLine;
    const int activeAt = m_Info.m_NumSymsEav + m_Info.m_NumSymsHanc + m_Info.m_NumSymsSav;
    const int lines = m_Info.m_NumLines;
    for (int row = 0; row < lines; ++row)
    {
        const uint16_t* active = words + static_cast<int64_t>((row + lines - 1) % lines) * perLine + activeAt;
        uint16_t* eav = words + static_cast<int64_t>(row) * perLine;
        for (int s = 0; s < 2; ++s)
        {
            uint32_t crc = 0;
            for (int i = s; i < m_Info.m_NumSymsActive; i += 2)
                crc = Crc18(crc, active[i]);
            for (int i = s; i < 12; i += 2) // 3FF 000 000 XYZ LN0 LN1
                crc = Crc18(crc, eav[i]);
            eav[12 + s] = MxAncWords::NotBit8(static_cast<int>(crc & 0x1FF));
            eav[14 + s] = MxAncWords::NotBit8(static_cast<int>(crc >> 9 & 0x1FF));
        }
    }
}

KVAPI_RESULT SdiSignalGenerator::BuildFrame(int64_t n, uint16_t* words, size_t count) const
{
    if (!m_Valid)
        return KVAPI_E_INVALID_VIDSTD;
    if (words == nullptr || count < static_cast<size_t>(Symbols()))
        return KVAPI_E_BUF_TOO_SMALL;
    MxRawSdiBuf raw;
    raw.m_pData = reinterpret_cast<uint8_t*>(words);
    raw.m_Size = static_cast<int>(count * 2 > 0x7FFFFFFF ? 0x7FFFFFFF : count * 2);
    raw.m_SymbolFormat = 2;
    const KVAPI_RESULT r = raw.FillBlack(0, m_Info.m_VidStd, -1);
    if (KvapiFailed(r))
        return r;
    PaintBars(words);
    InsertPackets(n, words);
    if (m_Info.m_IsHd)
        CompleteLineCrcs(words);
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
    KvSdiSymbolPtr w(out.data(), 10, static_cast<int>(words.size()));
    for (size_t i = 0; i < words.size(); ++i)
        w.Set10(static_cast<int>(i), words[i]);
    return out;
}

std::vector<uint8_t> SdiWordsTo16Bit(const std::vector<uint16_t>& words, size_t bytes)
{
    std::vector<uint8_t> out(std::max(bytes, words.size() * 2), 0);
    std::memcpy(out.data(), words.data(), words.size() * 2);
    return out;
}
