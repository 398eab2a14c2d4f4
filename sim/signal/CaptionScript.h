#pragma once
// CEA-608 caption data as an encoder sends it: one byte pair per field and frame, odd parity, control
// codes doubled. A script answers the pair of any frame and field without having built the frames
// before; the builders below make the pair sequences of the caption styles.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

struct Cea608Pair
{
    uint8_t b1 = 0x80; // the null pair: 0x00 0x00 with parity
    uint8_t b2 = 0x80;
    bool operator==(const Cea608Pair&) const = default;
};

namespace Cea608
{

// The byte with its odd-parity bit 7.
uint8_t Parity(int b);
// A pair of 7-bit bytes with parity.
Cea608Pair PairOf(int b1, int b2);

// Data channel 1 or 2 within a field; CC1 and CC3 are channel 1, CC2 and CC4 channel 2.
// Miscellaneous control code (second byte 0x20-0x2F: RCL 0x20, BS 0x21, DER 0x24, RU2-RU4 0x25-0x27,
// RDC 0x29, RTD 0x2B, EDM 0x2C, CR 0x2D, ENM 0x2E, EOC 0x2F), sent twice; field 2 sends them with
// first byte 0x15 (0x1D), as CEA-608 gives them there.
std::vector<Cea608Pair> Control(int channel, int code, int field = 1);
// Tab offset 1-3, sent twice.
std::vector<Cea608Pair> Tab(int channel, int columns);
// Preamble address code of a row (1-15) with an attribute index (0-31), sent twice.
std::vector<Cea608Pair> Preamble(int channel, int row, int index);
// Mid-row code (second byte 0x20-0x2F), sent twice.
std::vector<Cea608Pair> MidRow(int channel, int code);
// Characters of the basic set, two to a pair.
std::vector<Cea608Pair> Text(std::string_view text);
// A special character (second byte 0x30-0x3F of code 0x11), sent twice.
std::vector<Cea608Pair> Special(int channel, int code);
// An extended character (set 0x12 or 0x13, second byte 0x20-0x3F), sent twice after a basic
// character that receivers without it show instead.
std::vector<Cea608Pair> Extended(int channel, int set, int code, char fallback);
// XDS: a start code, its type, data bytes in pairs and the end with its checksum.
std::vector<Cea608Pair> Xds(int xdsClass, int type, std::string_view data);

// Whole captions.
std::vector<Cea608Pair> PopOn(int channel, int row, std::string_view text, int field = 1);
std::vector<Cea608Pair> RollUp(int channel, int rows, int baseRow, std::string_view text, int field = 1);
std::vector<Cea608Pair> PaintOn(int channel, int row, std::string_view text, int field = 1);
std::vector<Cea608Pair> TextMode(int channel, std::string_view text, int field = 1);

} // namespace Cea608

class CaptionScript
{
public:
    virtual ~CaptionScript() = default;
    // The pair of field 1 or 2 in frame n: the null pair when the script sends nothing.
    virtual Cea608Pair PairAt(int64_t n, int field) const;

    // Places the pairs in consecutive frames of a field from frame `from` on; answers the frame after
    // the last.
    int64_t Place(int field, int64_t from, const std::vector<Cea608Pair>& pairs);

private:
    std::map<int64_t, Cea608Pair> m_Pairs[2];
};

// What the simulated card sends: from frame 0, every two seconds a pop-on caption on row 15 of CC1,
// "ZIVRA CAPTION %04d" with the caption's number from 1; each second one roll-up line on CC3,
// "ZIVRA CC3 %04d" with the line's number from 1, two rows.
class CardCaptionScript : public CaptionScript
{
public:
    explicit CardCaptionScript(double fps);
    Cea608Pair PairAt(int64_t n, int field) const override;
    // Frames per second and per caption as the script counts them.
    int FramesPerSecond() const { return m_Fps; }
    // The CC1 caption number shown from frame n on (0 before the first).
    int CaptionShownAt(int64_t n) const;
    int64_t PopOnLength() const;

private:
    int m_Fps;
};
