// The CEA-608 decoder against hand-worked byte pairs with odd parity, as encoders send them (control
// codes doubled where the script says so).

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "decode/CaptionExtraction.h"
#include "decode/Cc608Decoder.h"

namespace {

// The decoder masks bit 7 off, so parity only makes the bytes look as they do on the line.
int Odd(int b)
{
    b &= 0x7F;
    return std::popcount(static_cast<unsigned>(b)) % 2 == 0 ? b | 0x80 : b;
}

struct Pair
{
    int a, c;
};
using Script = std::vector<Pair>;

// Channel 1 control codes (field 1: CC1; field 2: CC3).
constexpr Pair RCL{0x14, 0x20}, BS{0x14, 0x21}, DER{0x14, 0x24}, RU2{0x14, 0x25}, RU3{0x14, 0x26}, RU4{0x14, 0x27},
    RDC{0x14, 0x29}, RTD{0x14, 0x2B}, EDM{0x14, 0x2C}, CR{0x14, 0x2D}, ENM{0x14, 0x2E}, EOC{0x14, 0x2F};

// The left side is taken by value and appended to, so chained scripts leave the named ones they
// start from unchanged.
Script operator+(Script s, const Script& t)
{
    s.insert(s.end(), t.begin(), t.end());
    return s;
}
Script Once(Pair p) { return {p}; }
Script Twice(Pair p) { return {p, p}; }
// Two characters go into a pair, and an odd last one is joined by 0, which the decoder skips.
Script Text(const std::string& t)
{
    Script s;
    for (size_t i = 0; i < t.size(); i += 2)
        s.push_back({t[i], i + 1 < t.size() ? t[i + 1] : 0});
    return s;
}
// A preamble address code: row 1-15, attribute index 0-31.
Pair Pac(int row, int index)
{
    // Indexed by row, with entry 0 only filling the place. Two rows share a first byte, except row
    // 11, and bit 0x20 of the second byte marks the second of them: Pac(15, 3) is 0x14 0x63 and
    // Pac(3, 11) is 0x12 0x4B.
    static const int first[16] = {0, 0x11, 0x11, 0x12, 0x12, 0x15, 0x15, 0x16, 0x16, 0x17, 0x17, 0x10, 0x13, 0x13, 0x14, 0x14};
    const bool high = row != 11 && (row == 2 || row == 4 || row == 6 || row == 8 || row == 10 || row == 13 || row == 15);
    return {first[row], 0x40 | (high ? 0x20 : 0) | (index & 0x1F)};
}
// The same codes in data channel 2.
Pair Ch2(Pair p) { return {p.a < 0x20 ? p.a + 8 : p.a, p.c}; }

void Feed(Cc608Decoder& d, const Script& s)
{
    for (const Pair& p : s)
        d.DecodePair(Odd(p.a), Odd(p.c));
}

// Takes all 32 cells instead of stopping at a 0, so a stray 0 within the row shows up as a
// difference.
std::string Row(const CaptionMemory& m, int row)
{
    return std::string(reinterpret_cast<const char*>(m.characters[row]), kCc608Columns);
}
std::string Padded(std::string t)
{
    t.resize(kCc608Columns, ' ');
    return t;
}

struct RowExpect
{
    int row;         // 0-based
    std::string text;
};

struct Cell
{
    int row, column, code, colour, style;
};

// Rows that are not listed for either memory must be unused, so an empty list demands an empty
// memory.
struct Case
{
    const char* name;
    Script script;
    std::vector<RowExpect> displayed;     // every other row unused
    std::vector<RowExpect> nonDisplayed;
    std::vector<Cell> cells = {};         // of the displayed memory
};

std::vector<Case> Cases()
{
    // Attribute index 3 means colour 1 with underline, which is what the cells of the EOC case
    // expect.
    const Script popOn = Twice(RCL) + Twice(ENM) + Twice(Pac(15, 3)) + Text("HELLO");
    const Script paint = Twice(RDC) + Twice(Pac(15, 0));
    // Both memories hold text before RU3, OLD displayed and NEXT hidden, so the case shows that
    // both are emptied. The window is rows 12 to 14 and three carriage returns follow, so L1 has
    // scrolled out by the end.
    const Script rollUp = Twice(RCL) + Twice(Pac(15, 0)) + Text("OLD") + Twice(EOC) + Twice(RCL) + Twice(Pac(15, 0)) +
                          Text("NEXT") + Twice(RU3) + Text("L1") + Twice(CR) + Text("L2") + Twice(CR) + Text("L3") +
                          Twice(CR) + Text("L4");
    std::string forty;
    // The letters run A to Z and then A to N. Columns 0 to 30 keep the first 31, and column 31 is
    // overwritten until it holds the last one, N.
    for (int i = 0; i < 40; ++i)
        forty.push_back(static_cast<char>('A' + i % 26));
    // Some expectations follow from the cursor. Indent index 0x14 gives column 8 and the tab adds
    // 3, hence column 11. A mid-row code uses up a cell, so A, B and C stand at columns 0, 2 and
    // 4; 0x25 is colour 2 with underline, 0x2F white with italics and underline. The extended code
    // steps back onto the E and replaces it. ZZ after the XDS end is still skipped, as no caption
    // control code has come yet.
    return {
        {"pop-on before EOC shows nothing", popOn, {}, {{14, "HELLO"}}},
        {"pop-on after EOC", popOn + Twice(EOC), {{14, "HELLO"}}, {}, {{14, 0, 'H', 1, 2}, {14, 4, 'O', 1, 2}}},
        {"a control code twice acts once", paint + Text("ABCD") + Twice(BS), {{14, "ABC"}}, {}},
        {"again after another pair it acts again", paint + Text("ABCD") + Twice(BS) + Once(RDC) + Once(BS),
         {{14, "AB"}}, {}},
        {"RU3 from pop-on clears both memories and each CR scrolls", rollUp, {{12, "L2"}, {13, "L3"}, {14, "L4"}}, {}},
        {"paint-on writes at once", paint + Text("HI"), {{14, "HI"}}, {}},
        {"text mode writes nothing", paint + Text("HI") + Twice(RTD) + Text("XYZ"), {{14, "HI"}}, {}},
        {"DER blanks from the column", paint + Text("ABCDEF") + Twice(Pac(15, 0)) + Twice({0x17, 0x22}) + Twice(DER),
         {{14, "AB"}}, {}},
        {"EDM clears the displayed memory", paint + Text("HI") + Twice(EDM), {}, {}},
        {"ENM clears the non-displayed memory", Twice(RCL) + Twice(Pac(15, 0)) + Text("HI") + Twice(ENM) + Twice(EOC),
         {}, {}},
        {"indent and tab offsets", Twice(RDC) + Twice(Pac(15, 0x14)) + Twice({0x17, 0x23}) + Text("X"),
         {{14, "           X"}}, {}, {{14, 11, 'X', 0, 0}}},
        {"mid-row colours with italics and underline",
         paint + Text("A") + Twice({0x11, 0x25}) + Text("B") + Twice({0x11, 0x2F}) + Text("C"), {{14, "A B C"}}, {},
         {{14, 0, 'A', 0, 0}, {14, 1, ' ', 0, 0}, {14, 2, 'B', 2, 2}, {14, 4, 'C', 0, 3}}},
        {"preamble colours", Twice(RDC) + Twice(Pac(3, 11)) + Text("Y") + Twice(Pac(5, 14)) + Text("I"),
         {{2, "Y"}, {4, "I"}}, {}, {{2, 0, 'Y', 5, 2}, {4, 0, 'I', 0, 1}}},
        {"special and extended characters", paint + Text("A") + Twice({0x11, 0x37}) + Text("E") + Twice({0x12, 0x20}),
         {{14, "A\x87\x90"}}, {}},
        {"the column never passes 31", paint + Text(forty), {{14, forty.substr(0, 31) + forty.substr(39, 1)}}, {}},
        {"XDS leaves the memories alone",
         paint + Text("HI") + Script{{0x01, 0x03}} + Text("XD") + Script{{0x0F, 0x1D}} + Text("ZZ"), {{14, "HI"}}, {}},
        {"channel 2 codes are not channel 1's", paint + Text("HI") + Twice(Ch2(EDM)) + Text("QQ"), {{14, "HI"}}, {}},
    };
}

void CheckMemory(const CaptionMemory& m, const std::vector<RowExpect>& rows, const char* which)
{
    for (int r = 0; r < kCc608Rows; ++r)
    {
        // Stays null for a row without an expectation, and that row must then be unused.
        const RowExpect* e = nullptr;
        for (const RowExpect& x : rows)
            if (x.row == r)
                e = &x;
        if (e)
        {
            EXPECT_EQ(m.row_used[r], 1) << which << " row " << r;
            EXPECT_EQ(Row(m, r), Padded(e->text)) << which << " row " << r;
        }
        else
        {
            EXPECT_EQ(m.row_used[r], 0) << which << " row " << r << ": " << Row(m, r);
        }
        // Checked on used and unused rows alike, since every way of clearing or scrolling has to
        // keep the terminator.
        EXPECT_EQ(m.characters[r][kCc608Columns], 0);
    }
}

} // namespace

TEST(Cc608Decoder, Scripts)
{
    for (const Case& c : Cases())
    {
        SCOPED_TRACE(c.name);
        // A new decoder for each case, so no mode, cursor or last pair carries over from the
        // script before.
        Cc608Decoder d;
        Feed(d, c.script);
        CheckMemory(d.Displayed(), c.displayed, "displayed");
        CheckMemory(d.NonDisplayed(), c.nonDisplayed, "non-displayed");
        for (const Cell& cell : c.cells)
        {
            EXPECT_EQ(d.Displayed().characters[cell.row][cell.column], cell.code) << cell.column;
            EXPECT_EQ(d.Displayed().colour[cell.row][cell.column], cell.colour) << cell.column;
            EXPECT_EQ(d.Displayed().style[cell.row][cell.column], cell.style) << cell.column;
        }
    }
}

TEST(Cc608Decoder, RollUpUnderATopBaseRowStaysInsideTheMemory)
{
    // A row-1 preamble with RU4: the roll-up window is clipped at row 0.
    Cc608Decoder d;
    // Base row 0 with a depth of 4 would start the window at row -3; clipped, it is row 0 alone,
    // and a carriage return just clears it. The single RU4 between the last two CRs keeps the
    // second from being dropped as a repeat.
    Feed(d, Twice(Pac(1, 0)) + Twice(RU4) + Text("AB") + Twice(CR) + Text("CD") + Once(CR) + Once(RU4) + Once(CR));
    CheckMemory(d.Displayed(), {}, "displayed");
    // The mode and base row are still in force, so new text lands on row 0 from column 0.
    Feed(d, Text("EF"));
    CheckMemory(d.Displayed(), {{0, "EF"}}, "displayed");
}

TEST(Cc608Decoder, FourChannelsEachShowOnlyTheirOwn)
{
    // Field 1 carries CC1 (data channel 1) and CC2 (data channel 2), field 2 CC3 and CC4.
    auto triplets = [](int field, const Script& s) {
        // The header byte tells the fields apart: 0xFC for field 1 and 0xFD for field 2.
        std::vector<uint8_t> t;
        for (const Pair& p : s)
        {
            t.push_back(static_cast<uint8_t>(field == 1 ? 0xFC : 0xFD));
            t.push_back(static_cast<uint8_t>(Odd(p.a)));
            t.push_back(static_cast<uint8_t>(Odd(p.c)));
        }
        return t;
    };
    const Script ch1 = Twice(RDC) + Twice(Pac(15, 0)) + Text("ONE");
    Script ch2;
    // Only control codes differ between the data channels. The text is added unshifted, because it
    // belongs to the channel of the last control code.
    for (const Pair& p : Twice(RDC) + Twice(Pac(15, 0)))
        ch2.push_back(Ch2(p));
    ch2 = ch2 + Text("TWO");
    std::vector<uint8_t> all;
    // Every decoder gets all four channels in one run. The extra 3 and 4 make the field 2 texts
    // differ from field 1, so picking the wrong field is noticed as well as the wrong channel.
    for (const auto& part : {triplets(1, ch1), triplets(1, ch2), triplets(2, ch1 + Text("3")), triplets(2, ch2 + Text("4"))})
        all.insert(all.end(), part.begin(), part.end());
    // Entry 0 only fills the place, so that the selection can be the index.
    const char* want[5] = {"", "ONE", "TWO", "ONE3", "TWO4"};
    for (int selection = 1; selection <= 4; ++selection)
    {
        Cc608Decoder d;
        FeedCaptionTriplets(all.data(), all.size(), selection, d);
        CheckMemory(d.Displayed(), {{14, want[selection]}}, "displayed");
        CaptionOutput out{};
        CopyCaptionText(out, d, selection);
        EXPECT_EQ(out.row_used[14], 1);
        EXPECT_EQ(out.rows[14][0], want[selection][0]);
        EXPECT_EQ(out.updated, 1);
    }
}
