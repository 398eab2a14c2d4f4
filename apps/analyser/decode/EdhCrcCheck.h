#pragma once
// The EDH check of SD frames (SMPTE RP 165) and the line-CRC check of HD and 3G frames (SMPTE 292-1):
// the CRCs each frame carries are compared with those of its own words, and the mismatches counted in
// the buffer's EdhCrcCounters.
//
// Both CRCs run least significant bit first over whole 10-bit words, start value 0, no inversion. The
// tables step ten bits at a time over the bit-reversed word, and the result is reflected at the end.

#include <cstddef>
#include <cstdint>

#include "EdhCrcCounters.h"

struct AnalysisBuffer;

struct EdhCrcTables
{
    uint16_t reverse10[1024]; // 10-bit bit reversal of the index
    int32_t crc18[1024];      // x^18 + x^5 + x^4 + 1
    int32_t crc16[1024];      // x^16 + x^12 + x^5 + 1
    // The same steps seen from the other end (the register kept reflected): one look-up per word and
    // no reversal, which the line check of a whole 3G frame needs to stay well inside its period.
    uint32_t crc18_reflected[1024];
};

constexpr EdhCrcTables BuildCrcTables()
{
    EdhCrcTables t{};
    for (uint32_t i = 0; i < 1024; ++i)
    {
        uint32_t r = 0;
        for (int b = 0; b < 10; ++b)
            r |= ((i >> b) & 1u) << (9 - b);
        t.reverse10[i] = static_cast<uint16_t>(r);
        uint32_t c18 = i << 8;
        uint32_t c16 = i << 6;
        for (int b = 0; b < 10; ++b)
        {
            c18 = (c18 & 0x20000u) ? ((c18 << 1) ^ 0x00031u) & 0x3FFFFu : (c18 << 1) & 0x3FFFFu;
            c16 = (c16 & 0x8000u) ? ((c16 << 1) ^ 0x1021u) & 0xFFFFu : (c16 << 1) & 0xFFFFu;
        }
        t.crc18[i] = static_cast<int32_t>(c18);
        t.crc16[i] = static_cast<int32_t>(c16);
        uint32_t r18 = i;
        for (int b = 0; b < 10; ++b)
            r18 = (r18 & 1u) ? (r18 >> 1) ^ 0x23000u : r18 >> 1;
        t.crc18_reflected[i] = r18;
    }
    return t;
}

// Constant data, one copy in the process.
inline constexpr EdhCrcTables kEdhCrcTables = BuildCrcTables();

constexpr uint32_t ReflectBits(uint32_t v, int bits)
{
    uint32_t r = 0;
    for (int b = 0; b < bits; ++b)
        r |= ((v >> b) & 1u) << (bits - 1 - b);
    return r;
}

// Running 16-bit CRC over `count` 10-bit words from `start` (unreflected); with `reflect` the result
// is bit-reflected, as the EDH packet carries it.
uint16_t CrcWords(const uint16_t* words, size_t count, uint16_t start, bool reflect);

// One EDH packet as read: its two CRCs with their valid flags, and user words 9 to 11.
struct EdhPacket
{
    uint16_t active_picture = 0;
    uint16_t full_field = 0;
    bool active_picture_valid = false;
    bool full_field_valid = false;
    uint16_t further[3] = {0, 0, 0};
};

struct EdhFieldCrcs
{
    uint16_t active_picture = 0;
    uint16_t full_field = 0;
};

// What links a frame's check with the next frame's: field 2 runs over the next frame's first lines.
struct EdhState
{
    EdhPacket packets[2];              // the packets of the frame checked last
    uint16_t running_full_field = 0;   // field 2 of the last frame, unreflected, still running
    uint16_t previous_active_picture = 0; // field 2 of the last frame, reflected
    int64_t last_frame = -1;           // frame number of the last frame checked; -1 none
    int32_t last_standard = -1;
};

// 1-based line ranges of one standard family (RP 165).
struct EdhLineRanges
{
    int full_field[2][2];      // first and last line of each field in this frame
    int field2_next_lines;     // field 2 runs on over this many lines of the next frame
    int active_picture[2][2];
    int packet_line_index[2];  // 0-based line index of the packets (field 2 before, field 1)
    int packet_sample;         // the packet's first word in the sample line
};

inline constexpr EdhLineRanges kEdhRanges625 = {{{8, 317}, {321, 625}}, 4, {{24, 310}, {336, 622}}, {4, 317}, 261};
inline constexpr EdhLineRanges kEdhRanges525 = {{{12, 271}, {275, 525}}, 8, {{21, 262}, {284, 525}}, {8, 271}, 249};

// The ranges a standard uses: 625 lines only for 625i50, the 525-line ones for every other.
const EdhLineRanges& EdhRangesOf(int vidStd);

// Reads the two EDH packets of the buffer's frame. 1 when either is missing (not at its place, not an
// EDH packet of 16 user words, or outside the frame's lines), else 0.
int ReadEdhPackets(const AnalysisBuffer& buffer, EdhPacket& first, EdhPacket& second);

// The CRCs to compare with field f's packet (0 field 1, 1 field 2). Field 2 answers the field that
// ended at this frame's first lines (the values held in the state) and keeps this frame's field 2 in
// the state for the next frame. False when the ranges lie outside the frame's lines.
bool ComputeFieldCrcs(const AnalysisBuffer& buffer, int field, EdhState& state, EdhFieldCrcs& result);

// SD: compares the frame's EDH packets with its CRCs and counts. Returns 0.
int CheckEdh(AnalysisBuffer& buffer, EdhState& state);

// The 18-bit CRC (reflected) of one line (0-based) of one stream (0 even, 1 odd samples): the line's
// active words and the EAV and line-number words of the next line. -1 when they are not in the frame.
int32_t LineCrc(const AnalysisBuffer& buffer, int stream, int line);

// HD and 3G: compares the CRC words of every line from index 2 on with the CRC of the line before and
// counts. Returns 0.
int CheckLineCrc(AnalysisBuffer& buffer);
