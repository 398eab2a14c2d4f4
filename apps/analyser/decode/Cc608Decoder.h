#pragma once
// A CEA-608 caption decoder: the two caption memories (displayed and non-displayed) of one caption
// channel with the pop-on, roll-up, paint-on and text modes. Pairs arrive with their parity bit; the
// decoder takes those of its data channel (1 or 2 within the field) and drops the repeated copy of a
// control code.

#include <cstdint>

inline constexpr int kCc608Rows = 15;
inline constexpr int kCc608Columns = 32;

// Character codes in memory: 0x20-0x7F as received, 0x80-0x8F the special characters, 0x90-0xAF and
// 0xB0-0xCF the extended characters of codes 0x12 and 0x13.
struct CaptionMemory
{
    uint8_t characters[kCc608Rows][kCc608Columns + 1]; // 32 per row and a terminating 0
    uint8_t spare;
    int32_t colour[kCc608Rows][kCc608Columns + 1];      // 0 white .. 6 magenta
    int32_t style[kCc608Rows][kCc608Columns + 1];       // 1 italics, 2 underline
    int32_t row_used[kCc608Rows];
};
static_assert(sizeof(CaptionMemory) == 4516);

class Cc608Decoder
{
public:
    enum Mode { kPopOn = 0, kRollUp2 = 1, kRollUp3 = 2, kRollUp4 = 3, kPaintOn = 4, kText = 5 };

    Cc608Decoder();

    // One byte pair as received (with parity). Answers 1 when it wrote characters.
    int DecodePair(int b1, int b2);
    // A pair of the decoder's channel, parity stripped.
    int ProcessPair(int a, int c);
    void WriteChar(int code);
    void MiscControl(int code, bool tabOffset);
    void RollUp();
    void PreambleAddress(int a, int c);
    void DeleteToEndOfRow(int row, int column);
    void ClearMemory(int memory);

    const CaptionMemory& Displayed() const { return m_Memories[m_Displayed]; }
    const CaptionMemory& NonDisplayed() const { return m_Memories[1 - m_Displayed]; }

    int m_FieldChannel = 1;    // the data channel within the field the fed pairs belong to
    int m_CurrentChannel = 1;  // from the last control code: 1, 2, or 3 (XDS)
    int m_AcceptedChannel = 0; // data channel of the last pair processed
    int m_Selected = 1;        // CC1 .. CC4
    int m_Displayed = 0;
    CaptionMemory m_Memories[2];
    // Without a preamble address, roll-up captions sit on row 15 (CEA-608).
    int m_Row = kCc608Rows - 1;
    int m_Column = 0;
    int m_Mode = kPopOn;
    int m_Colour = 0;
    int m_Style = 0;
    int m_BaseRow = kCc608Rows - 1;
    int m_LastPair[2] = {-1, -1};

private:
    CaptionMemory& Target();
    void ClearRow(CaptionMemory& m, int row);
};

// Preamble address and mid-row tables, by index (second byte & 0x1F, or second byte - 0x20).
struct Cc608Attributes
{
    int colour;
    int style;
    int column;
};
Cc608Attributes Cc608Preamble(int index);
// The row (1-15) a preamble code gives, 0 when the pair is none.
int Cc608PreambleRow(int a, int c);
