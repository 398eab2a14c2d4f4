// Our CEA-608 decoder beside libzvbi's on the same caption scripts, sent as sliced line-21 data
// (lines 21 and 284): after every frame the rows libzvbi shows for CC1 to CC4 are compared over the
// 32 caption columns with our displayed memory.

#include <gtest/gtest.h>

#include <libzvbi.h>

#include <string>
#include <vector>

#include "decode/CaptionExtraction.h"
#include "decode/Cc608Decoder.h"
#include "panes/EdhCaptionTexts.h"
#include "signal/CaptionScript.h"

namespace {

std::u32string OurRow(const Cc608Decoder& d, int row)
{
    std::u32string s;
    const CaptionMemory& m = d.Displayed();
    for (int c = 0; c < kCc608Columns; ++c)
    {
        const int code = m.row_used[row] ? m.characters[row][c] : 0x20;
        char32_t ch = CaptionCharacter(code);
        if (ch == 0 || ch == U'\u00A0')
            ch = U' ';
        s.push_back(ch);
    }
    return s;
}

std::u32string PeerRow(const vbi_page& pg, int row)
{
    std::u32string s;
    for (int c = 0; c < kCc608Columns; ++c)
    {
        const int at = row * pg.columns + 1 + c;
        char32_t ch = at < pg.rows * pg.columns ? static_cast<char32_t>(pg.text[at].unicode) : U' ';
        if (ch == 0 || ch == U'\u00A0')
            ch = U' ';
        s.push_back(ch);
    }
    return s;
}

std::string Utf8(const std::u32string& s)
{
    std::string o;
    for (char32_t c : s)
    {
        if (c < 0x80)
            o.push_back(static_cast<char>(c));
        else if (c < 0x800)
            o += {static_cast<char>(0xC0 | c >> 6), static_cast<char>(0x80 | (c & 0x3F))};
        else
            o += {static_cast<char>(0xE0 | c >> 12), static_cast<char>(0x80 | (c >> 6 & 0x3F)),
                  static_cast<char>(0x80 | (c & 0x3F))};
    }
    return o;
}

struct Case
{
    const char* name;
    int selection;
    std::vector<Cea608Pair> field1, field2;
};

std::vector<Cea608Pair> Join(std::vector<std::vector<Cea608Pair>> parts)
{
    std::vector<Cea608Pair> all;
    for (auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

} // namespace

TEST(CaptionPeer, RowsAgreeWithLibzvbi)
{
    using namespace Cea608;
    // Pop-on captions only: the page libzvbi 0.2.41 lets us fetch never shows paint-on or roll-up rows
    // (it stays blank over a hundred frames after them), so those modes have nothing to agree with.
    // Nor are CC3 and CC4 compared: libzvbi takes the second copy of a doubled field-2 control code
    // for a new one (EOC twice swaps back to the empty memory), where CEA-608 drops the copy.
    auto popOnWith = [](std::vector<std::vector<Cea608Pair>> middle) {
        std::vector<std::vector<Cea608Pair>> parts = {Control(1, 0x20), Control(1, 0x2E), Preamble(1, 15, 0)};
        parts.insert(parts.end(), middle.begin(), middle.end());
        parts.push_back(Control(1, 0x2F));
        return Join(parts);
    };
    const std::vector<Case> cases = {
        {"pop-on", 1, Join({PopOn(1, 15, "POP ON CAPTION"), PopOn(1, 14, "SECOND"), PopOn(1, 1, "TOP ROW")}), {}},
        // libzvbi 0.2.41 drops the extended characters of codes 0x12 and 0x13 and keeps the character
        // sent before them, so only the special characters are compared.
        {"special characters", 1,
         popOnWith({Text("A"), Special(1, 0x37), Special(1, 0x30), Text("B"), Special(1, 0x3F), Special(1, 0x35)}), {}},
        {"CC2", 2, Join({PopOn(1, 15, "ONE"), PopOn(2, 14, "TWO")}), {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        vbi_decoder* vbi = vbi_decoder_new();
        ASSERT_NE(vbi, nullptr);
        Cc608Decoder ours;
        const size_t frames = std::max(c.field1.size(), c.field2.size()) + 2;
        double t = 0;
        for (size_t n = 0; n < frames; ++n, t += 1001.0 / 30000.0)
        {
            const Cea608Pair p1 = n < c.field1.size() ? c.field1[n] : Cea608Pair{};
            const Cea608Pair p2 = n < c.field2.size() ? c.field2[n] : Cea608Pair{};
            vbi_sliced sliced[2] = {};
            sliced[0].id = VBI_SLICED_CAPTION_525_F1;
            sliced[0].line = 21;
            sliced[0].data[0] = p1.b1;
            sliced[0].data[1] = p1.b2;
            sliced[1].id = VBI_SLICED_CAPTION_525_F2;
            sliced[1].line = 284;
            sliced[1].data[0] = p2.b1;
            sliced[1].data[1] = p2.b2;
            vbi_decode(vbi, sliced, 2, t);
            const uint8_t triplets[6] = {0xFC, p1.b1, p1.b2, 0xFD, p2.b1, p2.b2};
            FeedCaptionTriplets(triplets, sizeof triplets, c.selection, ours);

            vbi_page pg{};
            ASSERT_TRUE(vbi_fetch_cc_page(vbi, &pg, c.selection, 1));
            for (int row = 0; row < kCc608Rows && row < pg.rows; ++row)
                EXPECT_EQ(Utf8(OurRow(ours, row)), Utf8(PeerRow(pg, row))) << "frame " << n << " row " << row;
            vbi_unref_page(&pg);
        }
        vbi_decoder_delete(vbi);
    }
}
