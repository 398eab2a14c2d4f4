/*
 * Turns CEA-608 byte pairs into two caption memories of characters, colours and styles, of which
 * one is displayed. DecodePair strips parity, follows which data channel is talking and drops
 * repeated control codes; ProcessPair then sorts the pair into attributes, characters, cursor
 * moves or mode commands. All of these work on one shared cursor, mode and pen, so the order in
 * which pairs arrive decides the result. Pop-on text is written to the hidden memory and appears
 * when the two are swapped, while paint-on and roll-up write straight to the displayed one.
 */
#include "decode/Cc608Decoder.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace
{

// Two neighbouring indices share a colour, as the low bit only selects underline. The entries from
// 14 on are left at 0, so italics and indents come out white.
constexpr int kColourByIndex[32] = {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6};

// The values combine as bits, 1 for italics and 2 for underline: index 14 is italics alone, 15 is
// both, and any other odd index is underline.
int StyleByIndex(int index)
{
    if (index == 14)
        return 1;
    if (index == 15)
        return 3;
    return index % 2 == 0 ? 0 : 2;
}

int ClampColumn(int c)
{
    return std::clamp(c, 0, kCc608Columns - 1);
}

} // namespace

Cc608Attributes Cc608Preamble(int index)
{
    index &= 0x1F;
    // Indices from 16 up are indents in steps of four columns, two indices to a step: 20 gives 4 *
    // ((20 - 16) / 2) = 8, and 31 gives 28.
    return {kColourByIndex[index], StyleByIndex(index), index < 16 ? 0 : 4 * ((index - 16) / 2)};
}

// Expects codes already folded to data channel 1. Bit 0x20 of the second byte picks between the
// two rows that share a first byte; 0x10 has only row 11.
int Cc608PreambleRow(int a, int c)
{
    if (a < 0x10 || a > 0x17 || c < 0x40 || c > 0x7F)
        return 0;
    const bool high = (c & 0x20) != 0;
    switch (a)
    {
    case 0x10: return high ? 0 : 11;
    case 0x11: return high ? 2 : 1;
    case 0x12: return high ? 4 : 3;
    case 0x13: return high ? 13 : 12;
    case 0x14: return high ? 15 : 14;
    case 0x15: return high ? 6 : 5;
    case 0x16: return high ? 8 : 7;
    default: return high ? 10 : 9;
    }
}

Cc608Decoder::Cc608Decoder()
{
    std::memset(m_Memories, 0, sizeof m_Memories);
    ClearMemory(0);
    ClearMemory(1);
}

// The fills also cover the 33rd colour and style entry, and the terminating 0 is written again so
// that the row stays a valid string.
void Cc608Decoder::ClearRow(CaptionMemory& m, int row)
{
    std::memset(m.characters[row], 0x20, kCc608Columns);
    m.characters[row][kCc608Columns] = 0;
    std::fill(std::begin(m.colour[row]), std::end(m.colour[row]), 0);
    std::fill(std::begin(m.style[row]), std::end(m.style[row]), 0);
    m.row_used[row] = 0;
}

void Cc608Decoder::ClearMemory(int memory)
{
    CaptionMemory& m = m_Memories[memory & 1];
    for (int r = 0; r < kCc608Rows; ++r)
        ClearRow(m, r);
    m.spare = 0;
}

CaptionMemory& Cc608Decoder::Target()
{
    // Only pop-on writes out of sight; every other mode, text mode included, resolves to the
    // displayed memory.
    return m_Mode == kPopOn ? m_Memories[1 - m_Displayed] : m_Memories[m_Displayed];
}

int Cc608Decoder::DecodePair(int b1, int b2)
{
    const int a = b1 & 0x7F;
    const int c = b2 & 0x7F;
    // Null pairs are padding. They leave m_LastPair alone, so a control code and its copy are
    // still matched across them.
    if (a == 0 && c == 0)
        return 0;
    if (a >= 0x10 && a <= 0x17)
        m_CurrentChannel = 1;
    else if (a >= 0x18 && a <= 0x1F)
        m_CurrentChannel = 2;
    else if (a < 0x10)
        m_CurrentChannel = 3;
    // Character pairs carry no channel of their own and follow the last control code. After an XDS
    // pair the channel stays 3, so text is skipped until a control code of the own channel
    // arrives.
    if (m_CurrentChannel != m_FieldChannel)
        return 0;
    m_AcceptedChannel = m_CurrentChannel;
    if (a < 0x10)
        return 0;
    int wrote = 0;
    // Only codes up to 0x1F are dropped as repeats; equal character pairs are real text. Another
    // accepted pair in between makes the same control code act again.
    if (!(a <= 0x1F && a == m_LastPair[0] && c == m_LastPair[1]))
        wrote = ProcessPair(a, c);
    m_LastPair[0] = a;
    m_LastPair[1] = c;
    return wrote;
}

int Cc608Decoder::ProcessPair(int a, int c)
{
    // Data channel 2 uses the same codes moved up by 8, so 0x1C becomes 0x14 and one set of tests
    // below serves both.
    if (a >= 0x18 && a <= 0x1F)
        a -= 8;
    if (a == 0x11 && c >= 0x20 && c <= 0x2F)
    {
        // The code takes up one cell: the cursor moves on without writing, and the new colour and
        // style hold for the characters that follow.
        m_Column = ClampColumn(m_Column + 1);
        const Cc608Attributes at = Cc608Preamble(c - 0x20);
        m_Colour = at.colour;
        m_Style = at.style;
        return 0;
    }
    if (a == 0x11 && c >= 0x30 && c <= 0x3F)
    {
        WriteChar(c + 0x50);
        return 1;
    }
    if ((a == 0x12 || a == 0x13) && c >= 0x20 && c <= 0x3F)
    {
        // An extended character replaces the standard character sent before it.
        m_Column = ClampColumn(m_Column - 1);
        // The two sets get separate code ranges: 0x12 0x20 is stored as 0x90, and 0x13 0x20 as
        // (0x20 - 0x70) & 0xFF = 0xB0.
        WriteChar(a == 0x12 ? c + 0x70 : (c - 0x70) & 0xFF);
        return 1;
    }
    if ((a == 0x14 || a == 0x15) && c >= 0x20 && c <= 0x2F)
    {
        MiscControl(c, false);
        return 0;
    }
    if (a == 0x17 && c >= 0x21 && c <= 0x23)
    {
        MiscControl(c, true);
        return 0;
    }
    if (a == 0x17 && (c == 0x2E || c == 0x2F))
    {
        m_Column = ClampColumn(m_Column + 1);
        const Cc608Attributes at = Cc608Preamble(c - 0x20);
        m_Colour = at.colour;
        m_Style = at.style;
        return 0;
    }
    if (const int row = Cc608PreambleRow(a, c); row > 0)
    {
        PreambleAddress(a, c);
        return 0;
    }
    if (a >= 0x20)
    {
        WriteChar(a);
        // A second byte below 0x20 is filler after an odd last character and is not written.
        if (c >= 0x20)
            WriteChar(c);
        return m_Mode == kText ? 0 : 1;
    }
    return 0;
}

void Cc608Decoder::PreambleAddress(int a, int c)
{
    const int row = Cc608PreambleRow(a, c);
    if (row == 0)
        return;
    // The base row is remembered as well, because a later roll-up command puts the cursor back on
    // it.
    m_Row = m_BaseRow = row - 1;
    const Cc608Attributes at = Cc608Preamble(c);
    m_Column = at.column;
    m_Colour = at.colour;
    m_Style = at.style;
}

void Cc608Decoder::WriteChar(int code)
{
    if (m_Mode == kText)
        return;
    CaptionMemory& m = Target();
    // The cursor members are public, so row and column are limited again before they index the
    // arrays.
    const int row = std::clamp(m_Row, 0, kCc608Rows - 1);
    const int column = ClampColumn(m_Column);
    m.characters[row][column] = static_cast<uint8_t>(code);
    m.colour[row][column] = m_Colour;
    m.style[row][column] = m_Style;
    m.row_used[row] = 1;
    // The last column is overwritten by every further character.
    m_Column = ClampColumn(column + 1);
}

void Cc608Decoder::MiscControl(int code, bool tabOffset)
{
    if (tabOffset)
    {
        m_Column = ClampColumn(m_Column + (code - 0x20));
        return;
    }
    switch (code)
    {
    case 0x20: // RCL
        m_Mode = kPopOn;
        break;
    case 0x21: // BS
        if (m_Mode != kText && m_Column > 0)
        {
            CaptionMemory& m = Target();
            const int row = std::clamp(m_Row, 0, kCc608Rows - 1);
            --m_Column;
            m.characters[row][m_Column] = 0x20;
            m.colour[row][m_Column] = 0;
            m.style[row][m_Column] = 0;
        }
        break;
    case 0x24: // DER
        DeleteToEndOfRow(m_Row, m_Column);
        break;
    case 0x25: // RU2
    case 0x26: // RU3
    case 0x27: // RU4
        // Switching between roll-up depths keeps the text on screen; only coming from pop-on or
        // paint-on empties both memories.
        if (m_Mode == kPopOn || m_Mode == kPaintOn)
        {
            ClearMemory(0);
            ClearMemory(1);
        }
        // 0x25 to 0x27 map onto the modes 1 to 3.
        m_Mode = code - 0x24;
        m_Row = m_BaseRow;
        m_Column = 0;
        break;
    case 0x29: // RDC
        m_Mode = kPaintOn;
        break;
    case 0x2B: // RTD
        m_Mode = kText;
        break;
    case 0x2C: // EDM
        ClearMemory(m_Displayed);
        break;
    case 0x2D: // CR
        RollUp();
        break;
    case 0x2E: // ENM
        ClearMemory(1 - m_Displayed);
        break;
    case 0x2F: // EOC
        // Paint-on text is already in the displayed memory, so from that mode there is no swap.
        if (m_Mode != kPaintOn)
            m_Displayed = 1 - m_Displayed;
        m_Row = m_Column = m_Colour = m_Style = 0;
        m_Mode = kPopOn;
        break;
    default:
        break;
    }
}

void Cc608Decoder::DeleteToEndOfRow(int row, int column)
{
    if (row < 0 || row >= kCc608Rows)
        return;
    column = ClampColumn(column);
    CaptionMemory& m = Target();
    // Whether the row still counts as used depends on the cells left of the column alone, since
    // the rest is blanked: with "ABCDEF" and column 2, "AB" keeps it used, while column 0 makes it
    // unused.
    int used = 0;
    for (int i = 0; i < column; ++i)
        if (m.characters[row][i] != 0x20 || m.colour[row][i] != 0 || m.style[row][i] != 0)
            used = 1;
    m.row_used[row] = used;
    for (int i = column; i < kCc608Columns; ++i)
    {
        m.characters[row][i] = 0x20;
        m.colour[row][i] = 0;
        m.style[row][i] = 0;
    }
}

void Cc608Decoder::RollUp()
{
    if (m_Mode < kRollUp2 || m_Mode > kRollUp4)
        return;
    // The mode number is one less than its rows: roll-up 3 is mode 2. With base row 14 the window
    // is rows 12 to 14.
    const int n = m_Mode + 1;
    CaptionMemory& m = m_Memories[m_Displayed];
    const int b = std::clamp(m_Row, 0, kCc608Rows - 1);
    // A base row near the top leaves a window that would start above row 0: it is clipped there.
    const int top = std::max(0, b - n + 1);
    for (int r = 0; r < top; ++r)
        ClearRow(m, r);
    // Going from the top down reads each row before it is overwritten. Rows below the base row are
    // not touched.
    for (int r = top; r < b; ++r)
    {
        std::memcpy(m.characters[r], m.characters[r + 1], sizeof m.characters[r]);
        std::memcpy(m.colour[r], m.colour[r + 1], sizeof m.colour[r]);
        std::memcpy(m.style[r], m.style[r + 1], sizeof m.style[r]);
        m.row_used[r] = m.row_used[r + 1];
    }
    ClearRow(m, b);
    m_Column = 0;
}
