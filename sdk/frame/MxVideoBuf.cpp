/*
 * Paints a video buffer in one of five flat colours. Fill checks the colour, the format and the
 * memory of the planes first and writes only afterwards, so a refused call leaves the picture as
 * it was. For each plane MakePattern turns the 10-bit colour into a short run of bytes; Fill
 * repeats that run over the first line and copies the line to the others.
 */
#include <kvapi/KvMxFrame.h>

#include <cstring>

#include "video/MxFormatMath.h"

namespace {

struct Colour
{
    uint16_t y, cb, cr; // 10-bit
    uint16_t r, g, b;   // 10-bit
};

// Fill takes its colour argument as the index into this table, so the order is part of its
// contract, and its range check has to follow the table's size.
constexpr Colour kColours[5] = {
    {64, 512, 512, 0, 0, 0},          // black
    {325, 359, 960, 1023, 0, 0},      // red
    {576, 215, 138, 0, 1023, 0},      // green
    {164, 960, 440, 0, 0, 1023},      // blue
    {940, 512, 512, 1023, 1023, 1023}, // white
};

// The repeating byte pattern of one line of a plane.
struct Pattern
{
    // V210 uses all 16 bytes (four Add32 calls). The Add methods do not check for room, so a
    // longer pattern needs a larger array.
    uint8_t bytes[16];
    int length = 0;

    // Drops the two low bits to get the 8-bit value: red Y 325 becomes 81.
    void Add8(unsigned v10) { bytes[length++] = static_cast<uint8_t>(v10 >> 2); }
    void Add16(unsigned v10)
    {
        bytes[length++] = static_cast<uint8_t>(v10 & 0xFF);
        bytes[length++] = static_cast<uint8_t>(v10 >> 8);
    }
    void Add32(uint32_t w)
    {
        for (int k = 0; k < 4; ++k)
            bytes[length++] = static_cast<uint8_t>(w >> (8 * k));
    }
    // Four 10-bit symbols in five bytes, least or most significant bit first.
    void AddPacked(unsigned s0, unsigned s1, unsigned s2, unsigned s3, bool msbFirst)
    {
        if (msbFirst)
        {
            // Four symbols fill 40 bits, hence the 64-bit word. Black as 512, 64, 512, 64 gives
            // the bytes 80 04 08 00 40 here and 00 02 01 20 10 in the other bit order.
            const uint64_t v = (uint64_t{s0} << 30) | (uint64_t{s1} << 20) | (uint64_t{s2} << 10) | s3;
            for (int k = 4; k >= 0; --k)
                bytes[length++] = static_cast<uint8_t>(v >> (8 * k));
        }
        else
        {
            const uint64_t v = s0 | (uint64_t{s1} << 10) | (uint64_t{s2} << 20) | (uint64_t{s3} << 30);
            for (int k = 0; k < 5; ++k)
                bytes[length++] = static_cast<uint8_t>(v >> (8 * k));
        }
    }
};

// The pattern of a plane; false for a format or plane without one.
bool MakePattern(int format, int plane, const Colour& c, Pattern& p)
{
    const unsigned y = c.y, cb = c.cb, cr = c.cr;
    switch (format)
    {
    case 0: p.Add8(cb); p.Add8(y); p.Add8(cr); p.Add8(y); return true;
    case 1: p.AddPacked(cb, y, cr, y, false); return true;
    case 2: p.Add16(cb); p.Add16(y); p.Add16(cr); p.Add16(y); return true;
    case 3: p.AddPacked(cb, y, cr, y, true); return true;
    case 4: p.Add8(y); p.Add8(cb); p.Add8(y); p.Add8(cr); return true;
    case 5: p.AddPacked(y, cb, y, cr, false); return true;
    case 6: p.Add16(y); p.Add16(cb); p.Add16(y); p.Add16(cr); return true;
    case 9:
    case 10: {
        const unsigned v = plane == 0 ? y : plane == 1 ? cb : cr;
        format == 9 ? p.Add8(v) : p.Add16(v);
        return true;
    }
    case 11:
    case 13:
        if (plane == 0)
            p.Add8(y);
        else
        {
            p.Add8(cb);
            p.Add8(cr);
        }
        return true;
    case 12:
        if (plane == 0)
            p.Add16(y);
        else
        {
            p.Add16(cb);
            p.Add16(cr);
        }
        return true;
    case 14: p.Add8(c.b); p.Add8(c.g); p.Add8(c.r); return true;
    case 16:
        // Each word takes three symbols from bit 0 upwards and leaves bits 30 and 31 zero. Four
        // words hold 12 symbols, which is six pixels, before the sequence repeats.
        p.Add32(cb | (y << 10) | (cr << 20));
        p.Add32(y | (cb << 10) | (y << 20));
        p.Add32(cr | (y << 10) | (cb << 20));
        p.Add32(y | (cr << 10) | (y << 20));
        return true;
    default: return false;
    }
}

} // namespace

KVAPI_RESULT MxVideoBuf::Fill(int colour)
{
    // Tested before the colour, so an empty buffer reports the buffer error even when the colour
    // is out of range too.
    if (m_NumPlanes < 1 || m_Planes[0].m_pData == nullptr)
        return KVAPI_E_INVALID_BUF;
    if (colour < 0 || colour > 4)
        return KVAPI_E_INVALID_ARG;
    if (m_PixelFormat == 7 || m_PixelFormat == 8)
        return KVAPI_E_NOT_SUPPORTED;
    const int expectPlanes = MxFormatMath::GetNumPlanes(m_PixelFormat);
    if (expectPlanes == 0 || m_PixelFormat == 15)
        return KVAPI_E_NOT_INITIALIZED;
    // Fewer planes than the format has are accepted, and only those present are filled; more would
    // run past what the format describes.
    if (m_NumPlanes > expectPlanes || m_Width < 0)
        return KVAPI_E_INVALID_BUF;

    // Check every plane against its memory before writing anything.
    int lineBytes[3] = {};
    for (int i = 0; i < m_NumPlanes; ++i)
    {
        const MxVideoPlane& p = m_Planes[i];
        lineBytes[i] = MxFormatMath::GetLineNumBytes(m_PixelFormat, i, m_Width, -1);
        // A plane without lines or without bytes per line needs no memory; the writing loop skips
        // it by the same test.
        if (p.m_NumLines <= 0 || lineBytes[i] == 0)
            continue;
        const int64_t stride = p.m_Stride > 0 ? p.m_Stride : lineBytes[i];
        // The last line needs only its own bytes, not a full stride: 3 lines of 4800 bytes at
        // stride 4864 need 2 * 4864 + 4800 = 14528.
        const int64_t need = stride * (p.m_NumLines - 1) + lineBytes[i];
        if (p.m_pData == nullptr || stride < lineBytes[i] || p.m_Size < need)
            return KVAPI_E_INVALID_BUF;
    }

    const Colour& c = kColours[colour];
    for (int i = 0; i < m_NumPlanes; ++i)
    {
        const MxVideoPlane& p = m_Planes[i];
        Pattern pat;
        // Skipping a plane without a pattern also keeps the modulo below from dividing by a length
        // of zero.
        if (p.m_NumLines <= 0 || lineBytes[i] == 0 || !MakePattern(m_PixelFormat, i, c, pat))
            continue;
        const int bytes = lineBytes[i];
        const int64_t stride = p.m_Stride > 0 ? p.m_Stride : bytes;
        // The first line carries the pattern over its whole width (a V210 line whose width is not a
        // multiple of 6 ends inside its last group: only the group's words within the line are
        // written); further lines are copies.
        uint8_t* first = p.m_pData;
        for (int b = 0; b < bytes; ++b)
            first[b] = pat.bytes[b % pat.length];
        // The check above made the stride at least one line long, so source and destination of the
        // copy cannot overlap.
        for (int line = 1; line < p.m_NumLines; ++line)
            std::memcpy(first + stride * line, first, static_cast<size_t>(bytes));
    }
    return KVAPI_OK;
}
