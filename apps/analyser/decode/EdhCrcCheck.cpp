#include "decode/EdhCrcCheck.h"

#include <algorithm>

#include <kvapi/KvVidStd.h>

#include "engine/AnalysisBuffer.h"

namespace
{

// The frame's sample lines as the checks may read them: never past the words the buffer holds,
// whatever its geometry says.
struct SampleLines
{
    const uint16_t* words = nullptr;
    int line_length = 0;
    int lines = 0;       // whole lines present
    int active_at = 0;   // first active sample of a line (after EAV, HANC and SAV)

    explicit SampleLines(const AnalysisBuffer& b)
    {
        const KvVidStdInfo& info = b.video_info;
        if (b.samples == nullptr || info.m_NumSymsPerLine <= 0 || b.sample_bytes <= 0)
            return;
        const int64_t available = b.sample_bytes / 2;
        words = b.samples;
        line_length = info.m_NumSymsPerLine;
        lines = static_cast<int>(std::min<int64_t>(info.m_NumLines, available / line_length));
        active_at = info.m_NumSymsEav + info.m_NumSymsHanc + info.m_NumSymsSav;
        if (active_at < 0 || active_at > line_length)
            lines = 0;
    }
    const uint16_t* Line(int index) const { return words + static_cast<int64_t>(index) * line_length; }
    // 1-based line numbers first..last all present.
    bool Has(int first, int last) const { return first >= 1 && last >= first && last <= lines; }
};

inline uint16_t Step16(uint16_t reg, uint16_t word)
{
    const EdhCrcTables& t = kEdhCrcTables;
    return static_cast<uint16_t>((reg << 10) ^ t.crc16[((reg >> 6) ^ t.reverse10[word & 0x3FF]) & 0x3FF]);
}

// Continues an unreflected 16-bit CRC over the active words of lines first..last (1-based).
uint16_t ActiveRun(const SampleLines& s, int first, int last, uint16_t reg)
{
    const size_t count = static_cast<size_t>(s.line_length - s.active_at);
    for (int line = first; line <= last; ++line)
        reg = CrcWords(s.Line(line - 1) + s.active_at, count, reg, false);
    return reg;
}

bool ReadPacketAt(const SampleLines& s, int lineIndex, int sample, EdhPacket& p)
{
    constexpr int kWords = 6 + 16 + 1;
    p = EdhPacket{};
    if (lineIndex < 0 || lineIndex >= s.lines || sample < 0 || sample + kWords > s.line_length)
        return false;
    const uint16_t* w = s.Line(lineIndex) + sample;
    if (w[0] != 0x000 || w[1] != 0x3FF || w[2] != 0x3FF)
        return false;
    if ((w[3] & 0xFF) != 0xF4 || (w[5] & 0xFF) != 16)
        return false;
    const uint16_t* u = w + 6;
    auto crcOf = [](const uint16_t* c) {
        return static_cast<uint16_t>(((c[0] >> 2) & 0x3F) | ((c[1] >> 2) & 0x3F) << 6 | ((c[2] >> 2) & 0xF) << 12);
    };
    p.active_picture = crcOf(u);
    p.full_field = crcOf(u + 3);
    // RP 165: bit 7 of a CRC's third word says the sender computed it.
    p.active_picture_valid = (u[2] & 0x80) != 0;
    p.full_field_valid = (u[5] & 0x80) != 0;
    for (int i = 0; i < 3; ++i)
        p.further[i] = u[9 + i];
    return true;
}

} // namespace

uint16_t CrcWords(const uint16_t* words, size_t count, uint16_t start, bool reflect)
{
    uint16_t reg = start;
    for (size_t i = 0; i < count; ++i)
        reg = Step16(reg, words[i]);
    return reflect ? static_cast<uint16_t>(ReflectBits(reg, 16)) : reg;
}

const EdhLineRanges& EdhRangesOf(int vidStd)
{
    return vidStd == KVAPI_VIDSTD_625I50 ? kEdhRanges625 : kEdhRanges525;
}

int ReadEdhPackets(const AnalysisBuffer& buffer, EdhPacket& first, EdhPacket& second)
{
    const SampleLines s(buffer);
    const EdhLineRanges& r = EdhRangesOf(buffer.video_info.m_VidStd);
    const bool a = ReadPacketAt(s, r.packet_line_index[0], r.packet_sample, first);
    const bool b = ReadPacketAt(s, r.packet_line_index[1], r.packet_sample, second);
    return a && b ? 0 : 1;
}

bool ComputeFieldCrcs(const AnalysisBuffer& buffer, int field, EdhState& state, EdhFieldCrcs& result)
{
    const SampleLines s(buffer);
    const EdhLineRanges& r = EdhRangesOf(buffer.video_info.m_VidStd);
    const int f = field == 0 ? 0 : 1;
    if (!s.Has(r.full_field[f][0], r.full_field[f][1]) || !s.Has(r.active_picture[f][0], r.active_picture[f][1]) ||
        !s.Has(1, r.field2_next_lines))
        return false;
    // Both CRCs cover the words between SAV and EAV of each line in range, as RP 165 defines them and
    // senders compute them.
    const uint16_t active = static_cast<uint16_t>(
        ReflectBits(ActiveRun(s, r.active_picture[f][0], r.active_picture[f][1], 0), 16));
    const uint16_t full = ActiveRun(s, r.full_field[f][0], r.full_field[f][1], 0);
    if (f == 0)
    {
        result.active_picture = active;
        result.full_field = static_cast<uint16_t>(ReflectBits(full, 16));
        return true;
    }
    result.full_field = static_cast<uint16_t>(ReflectBits(ActiveRun(s, 1, r.field2_next_lines, state.running_full_field), 16));
    result.active_picture = state.previous_active_picture;
    state.running_full_field = full;
    state.previous_active_picture = active;
    return true;
}

int CheckEdh(AnalysisBuffer& buffer, EdhState& state)
{
    EdhCrcCounters& c = buffer.stream_mirror.edh_crc_counters;
    EdhPacket packets[2];
    const int standard = buffer.video_info.m_VidStd;
    const bool chained = state.last_frame >= 0 && buffer.frame_number == state.last_frame + 1 &&
                         standard == state.last_standard;
    EdhFieldCrcs field1, field2;
    EdhState next = state;
    if (ReadEdhPackets(buffer, packets[0], packets[1]) != 0 || !ComputeFieldCrcs(buffer, 0, next, field1) ||
        !ComputeFieldCrcs(buffer, 1, next, field2))
    {
        // The chain of fields breaks here: the next frame starts a new one.
        c.edh_missing = 1;
        state.last_frame = -1;
        return 0;
    }
    c.edh_missing = 0;
    state = next;
    state.packets[0] = packets[0];
    state.packets[1] = packets[1];
    state.last_frame = buffer.frame_number;
    state.last_standard = standard;
    ++c.frames_checked;

    // The packet at the first place checks the field that ended just before it, field 2 of the frame
    // before: only when that frame was the one checked last are the running values its own.
    bool activeError = false, fullError = false;
    auto compare = [&](const EdhPacket& p, const EdhFieldCrcs& computed) {
        if (p.active_picture_valid && p.active_picture != computed.active_picture)
            activeError = true;
        if (p.full_field_valid && p.full_field != computed.full_field)
            fullError = true;
    };
    compare(packets[1], field1);
    if (chained)
        compare(packets[0], field2);
    if (activeError)
        ++c.active_picture_errors;
    if (fullError)
        ++c.full_field_errors;
    if (activeError || fullError)
        ++c.error_frames;
    return 0;
}

namespace
{

inline uint32_t Step18(uint32_t reg, uint16_t word)
{
    return (reg >> 10) ^ kEdhCrcTables.crc18_reflected[(reg ^ word) & 0x3FF];
}

// The reflected CRCs of both streams of `count` (1 to 4) consecutive lines from `line` on; the
// lines' chains run side by side, as they do not depend on each other.
template <int Count>
void LineCrcs(const SampleLines& s, int line, uint32_t (&regs)[8])
{
    const uint16_t* p[Count];
    for (int j = 0; j < Count; ++j)
    {
        p[j] = s.Line(line + j);
        regs[2 * j] = regs[2 * j + 1] = 0;
    }
    for (int i = s.active_at; i + 1 < s.line_length; i += 2)
        for (int j = 0; j < Count; ++j)
        {
            regs[2 * j] = Step18(regs[2 * j], p[j][i]);
            regs[2 * j + 1] = Step18(regs[2 * j + 1], p[j][i + 1]);
        }
    for (int j = 0; j < Count; ++j)
    {
        const uint16_t* next = s.Line(line + j + 1);
        for (int i = 0; i < 12; i += 2)
        {
            regs[2 * j] = Step18(regs[2 * j], next[i]);
            regs[2 * j + 1] = Step18(regs[2 * j + 1], next[i + 1]);
        }
    }
}

} // namespace

int32_t LineCrc(const AnalysisBuffer& buffer, int stream, int line)
{
    const SampleLines s(buffer);
    if (stream < 0 || stream > 1 || line < 0 || line + 1 >= s.lines || s.line_length < 12)
        return -1;
    uint32_t reg = 0;
    const uint16_t* p = s.Line(line);
    for (int i = s.active_at + stream; i < s.line_length; i += 2)
        reg = Step18(reg, p[i]);
    const uint16_t* next = s.Line(line + 1);
    for (int i = 0; i < 6; ++i)
        reg = Step18(reg, next[stream + 2 * i]);
    return static_cast<int32_t>(reg);
}

int CheckLineCrc(AnalysisBuffer& buffer)
{
    EdhCrcCounters& c = buffer.stream_mirror.edh_crc_counters;
    const SampleLines s(buffer);
    int mismatches = 0;
    if (s.line_length >= 16 && (s.line_length - s.active_at) % 2 == 0)
    {
        // The CRC words of line k cover line k - 1; lines 0 and 1 carry CRCs of lines outside this
        // frame's computation and are never compared.
        auto compare = [&](int k, uint32_t crc0, uint32_t crc1) {
            const uint16_t* p = s.Line(k);
            for (int stream = 0; stream < 2; ++stream)
            {
                const uint32_t received = (p[14 + stream] & 0x1FFu) << 9 | (p[12 + stream] & 0x1FFu);
                if (received != (stream == 0 ? crc0 : crc1))
                    ++mismatches;
            }
        };
        uint32_t regs[8];
        int k = 1;
        for (; k + 4 <= s.lines - 2; k += 4)
        {
            LineCrcs<4>(s, k, regs);
            for (int j = 0; j < 4; ++j)
                compare(k + j + 1, regs[2 * j], regs[2 * j + 1]);
        }
        for (; k + 1 < s.lines - 1; ++k)
        {
            LineCrcs<1>(s, k, regs);
            compare(k + 1, regs[0], regs[1]);
        }
    }
    if (mismatches > 0)
    {
        c.line_crc_errors += mismatches;
        ++c.error_frames;
    }
    ++c.frames_checked;
    return 0;
}
