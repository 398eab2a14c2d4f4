/*
 * Exercises the waveform pane from its choice and text helpers up to whole panes drawn from
 * generated 1080I50 bars. Pane tests build a frame with one pane, decode it when a trace is
 * expected, draw, and read the pixels back; the kernel tests bypass the frame and feed small
 * hand-made count planes. Pixels are told apart by luma: 2 is background, 110 the graticule, and
 * above 110 counts as trace. Expected rows are computed here from the scale formula and compared
 * with what was drawn.
 */
#include "panes/Waveform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/AnalysisPlanes.h"
#include "engine/SliceDecoding.h"
#include "engine/SliceTestSupport.h"

namespace {

constexpr int kPane = 1;

const std::pair<KvVidStdInfo, std::vector<uint16_t>>& Bars1080()
{
    // The frame is generated on the first call and then shared by reference, so the tests must not
    // change it. The lambda returns a value, which rules out ASSERT_TRUE; a failed generation is
    // reported by EXPECT_TRUE and the frame is still returned.
    static const auto frame = [] {
        std::pair<KvVidStdInfo, std::vector<uint16_t>> f;
        std::string error;
        EXPECT_TRUE(GenerateRawFrame("1080I50", f.first, f.second, error)) << error;
        return f;
    }();
    return frame;
}

// The bars, with pane 1 a waveform pane of the setting code and size; not decoded, for what does not
// read the counts (the graticule, the colour planes).
SliceTestFrame WaveformPane(int setting, int width, int height)
{
    SliceTestFrame f(FirstActiveLines(Bars1080().first, kDecodedLinesPerField), Bars1080().second, true);
    f.buffer->graph[0] = setting;
    f.buffer->graph[1] = 0xFF;
    // 0xB8 is 128 + 32 + 16 + 8, the RGB parade and the single R, G and B settings; for Y, Cb, Cr
    // and the YCbCr parade the flag stays 0.
    f.buffer->waveform_any = (setting & 0xB8) ? 1 : 0;
    f.AddPane(kPane, kRenderCodeWaveform1, width, height);
    return f;
}

// The same with the bars decoded, for the traces.
SliceTestFrame BarsPane(int setting, int width, int height)
{
    SliceTestFrame f = WaveformPane(setting, width, height);
    f.Decode();
    return f;
}

PaneTarget PaneOf(SliceTestFrame& f)
{
    return TargetOf(f.buffer->pane_pictures[kPane]);
}

void Sentinel(const PaneTarget& p)
{
    // Luma 77 is neither the background (2) nor the graticule (110), so Untouched notices a
    // cleared pane as well as a drawn one.
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            p.PutPixel(x, y, 99, 77, 99);
}

bool Untouched(const PaneTarget& p)
{
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            if (p.Luma(x, y) != 77)
                return false;
    return true;
}

TEST(Waveform, ChoicesAndTexts)
{
    // With RGB analysis the record is component + 4, so G (16) gives 1 + 4 = 5. Without it the
    // same code falls back to record 1, and Y stays on record 0 even with RGB analysis on.
    const struct
    {
        int code;
        bool rgbAnalysis;
        int component, rgb, record;
    } choices[] = {{1, false, 0, 0, 0}, {2, false, 1, 0, 1}, {4, false, 2, 0, 2}, {8, true, 0, 1, 4},
                   {16, true, 1, 1, 5}, {32, true, 2, 1, 6}, {16, false, 1, 0, 1}, {1, true, 0, 0, 0}};
    for (const auto& c : choices)
    {
        const WaveformChoice w = ChooseWaveformRecord(c.code, c.rgbAnalysis);
        EXPECT_EQ(w.component, c.component) << c.code;
        EXPECT_EQ(w.rgb, c.rgb) << c.code;
        EXPECT_EQ(w.record, c.record) << c.code;
    }
    // The combined words fix the precedence: nits win over the 8-bit unit, 10-bit wins over 8-bit
    // (0xC gives 10h), and the decimal bit turns hex into decimal (0xA gives 8d). No bits at all
    // means 10-bit decimal.
    const struct
    {
        int unit;
        const char* text;
    } units[] = {{0, "[10d]"},     {0x8, "[8h]"},    {0xA, "[8d]"},    {0x4, "[10h]"},
                 {0x6, "[10d]"},   {0xC, "[10h]"},   {0xE, "[10d]"},   {0x40 | 0x8, "[NITS]"}};
    for (const auto& u : units)
        EXPECT_STREQ(WaveformUnitText(u.unit), u.text) << u.unit;
    // A scale-variant bit overrides the setting code for both title and table: 64 with 0x100 is
    // HLG, not YCbCr. With several bits set S-Log3 wins over HLG, and HLG over PQ, as 0x380 and
    // 0x180 show.
    const struct
    {
        int code, scale;
        const char* title;
        WaveformScale table;
    } titles[] = {{1, 0, "Y", WaveformScale::Luma},          {2, 0, "Cb", WaveformScale::Chroma},
                  {4, 0, "Cr", WaveformScale::Chroma},       {8, 0, "R", WaveformScale::Luma},
                  {16, 0, "G", WaveformScale::Luma},         {32, 0, "B", WaveformScale::Luma},
                  {64, 0, "YCbCr", WaveformScale::YCbCr},    {128, 0, "RGB", WaveformScale::Luma},
                  {1, 0x80, "PQ 10.000", WaveformScale::Pq}, {64, 0x100, "HLG 1.000 1.2", WaveformScale::Hlg},
                  {2, 0x200, "S-Log3", WaveformScale::Slog3}, {1, 0x380, "S-Log3", WaveformScale::Slog3},
                  {1, 0x180, "HLG 1.000 1.2", WaveformScale::Hlg}};
    for (const auto& t : titles)
    {
        EXPECT_STREQ(WaveformScaleTitle(t.code, t.scale), t.title);
        EXPECT_EQ(ChooseWaveformScale(t.code, t.scale), t.table) << t.title;
    }
    EXPECT_EQ(WaveformLabelText(2, false, false), "2,2");
    EXPECT_EQ(WaveformLabelText(3, false, true), "3,3");
    EXPECT_EQ(WaveformLabelText(3, false, false), "  3");
    // 940 is 3 x 256 + 10 x 16 + 12, hence 3ac. The width of 3 pads shorter values on the left,
    // also negative ones.
    EXPECT_EQ(WaveformLabelText(940, true, false), "3ac");
    EXPECT_EQ(WaveformLabelText(-7, false, true), " -7");
    uint8_t table[256];
    WaveformBrightness(120, 8, table);
    // Each entry adds step - 1 = 7: entry 19 is 253, entry 20 would be 260 and is held at 254, as
    // are the entries after it.
    for (int n = 0; n < 256; ++n)
        EXPECT_EQ(table[n], std::min(120 + 7 * n, 254));
    WaveformBrightness(300, 0, table); // both taken as bytes: base 44, increment 255
    EXPECT_EQ(table[0], 44);
    // 44 + 255 = 299 is capped at 254 rather than wrapping to 43.
    EXPECT_EQ(table[1], 254);
}

TEST(Waveform, ParadeAreasAreMultiplesOf4)
{
    for (int innerW : {100, 397, 540, 1000, 1821, 1950})
        for (int j = 0; j < 3; ++j)
        {
            int offset = 0, width = 0;
            WaveformParadeArea(innerW, j, offset, width);
            EXPECT_EQ(offset % 4, 0);
            EXPECT_EQ(width % 4, 0);
            EXPECT_LE(offset + width, innerW);
            // 12 pixels are held back for the gaps, and both divisions round down: 397 gives 385 /
            // 3 = 128, and 100 gives 88 / 3 = 29, cut to 28.
            EXPECT_EQ(width, (innerW - 12) / 3 / 4 * 4);
        }
}

TEST(Waveform, EdgeCases)
{
    // 30 pixels wide with margins of 20: only the background.
    {
        // The inner width is 30 - 2 x 20 = -10, so there is no area to map. The pane must still be
        // cleared, to luma 2 and neutral chroma 128.
        SliceTestFrame f = BarsPane(kWaveY, 30, 200);
        PaneDrawState state;
        state.margin_x = 20;
        ASSERT_EQ(DrawWaveformPane(*f.buffer, kPane, false, state), 0);
        const PaneTarget p = PaneOf(f);
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                ASSERT_EQ(p.Luma(x, y), 2);
        EXPECT_EQ(p.Row(3)[0], 128);
    }
    // A 200-pixel parade with the default margin draws nothing, not even its graticule.
    {
        SliceTestFrame f = BarsPane(kWaveYCbCr, 200, 200);
        PaneDrawState state;
        // The default margin of 50 on both sides leaves 100 inner pixels. The sentinel shows that
        // the pane isn't even cleared, and the drawn flag must stay 0.
        Sentinel(PaneOf(f));
        DrawWaveformPane(*f.buffer, kPane, false, state);
        EXPECT_TRUE(Untouched(PaneOf(f)));
        EXPECT_EQ(f.buffer->graticule_drawn[kPane], 0);
        // With bold it draws.
        f.buffer->graph_style.bold = 1;
        DrawWaveformPane(*f.buffer, kPane, false, state);
        EXPECT_FALSE(Untouched(PaneOf(f)));
    }
    // An inner height of 1,351 draws the graticule but no trace.
    {
        SliceTestFrame f = BarsPane(kWaveY, 400, 1351 + 40);
        PaneDrawState state;
        DrawWaveformPane(*f.buffer, kPane, false, state);
        const PaneTarget p = PaneOf(f);
        int trace = 0, lines = 0;
        // Columns 60 to 339 lie inside the margins of 50 and clear of the labels: the left ones
        // start at 20 and take 3 x 13 pixels, the right ones start at 400 - 46 = 354. What exceeds
        // 110 here can therefore only be trace.
        for (int y = 20; y < 20 + 1351; ++y)
            for (int x = 60; x < 340; ++x)
                trace += p.Luma(x, y) > 110, lines += p.Luma(x, y) == 110;
        EXPECT_EQ(trace, 0);
        EXPECT_GT(lines, 0);
        f.buffer->pane_pictures[kPane] = PanePicture();
        f.AddPane(kPane, kRenderCodeWaveform1, 400, 1350 + 40);
        // The graticule is drawn once per frame, and the drawn flag still stands from the taller
        // pane. The new picture gets a graticule only once the flag is back at 0.
        f.buffer->graticule_drawn[kPane] = 0;
        DrawWaveformPane(*f.buffer, kPane, false, state);
        const PaneTarget q = PaneOf(f);
        trace = 0;
        for (int y = 20; y < 20 + 1350; ++y)
            for (int x = 60; x < 340; ++x)
                trace += q.Luma(x, y) > 110;
        EXPECT_GT(trace, 0);
    }
}

TEST(Waveform, ParadeInThirds)
{
    SliceTestFrame f = BarsPane(kWaveYCbCr, 640, 360);
    PaneDrawState state;
    ASSERT_EQ(DrawWaveformPane(*f.buffer, kPane, false, state), 0);
    // Chroma is sampled at half the luma rate, so the Cb record has half the columns of Y, yet it
    // has to fill a third of the same width.
    EXPECT_EQ(f.buffer->planes[kPlaneCb].width, f.buffer->planes[kPlaneY].width / 2);
    const PaneTarget p = PaneOf(f);
    const int innerW = 540;
    for (int j = 0; j < 3; ++j)
    {
        int offset = 0, width = 0;
        WaveformParadeArea(innerW, j, offset, width);
        // Every column of each third carries a trace (the bars fill the whole line).
        int empty = 0;
        // The inner width of 540 gives thirds of (540 - 12) / 3 = 176 pixels. Chroma records have
        // fewer columns than luma, so a mapping that left holes between columns would show up here
        // as empty ones.
        for (int x = 50 + offset; x < 50 + offset + width; ++x)
        {
            bool any = false;
            for (int y = 20; y < 340; ++y)
                any = any || p.Luma(x, y) > 110;
            empty += !any;
        }
        EXPECT_EQ(empty, 0) << "component " << j;
        // Nothing between the thirds.
        for (int y = 20; y < 340 && j < 2; ++y)
        {
            EXPECT_LE(p.Luma(50 + offset + width + 1, y), 110) << y;
        }
    }
}

// Checks the vertical mapping. 512 inner rows for 256 levels make m = 2, so inner row i, counted
// from the bottom, belongs to level i / 2: rows 300 and 301 are level 150. Only luma 254, the cap
// of the brightness table, counts as a hit, and one level of tolerance is allowed.
TEST(Waveform, BarTracesLieOnTheirLevelRows)
{
    for (bool coloured : {false, true})
    {
        SliceTestFrame f = BarsPane(kWaveY, 960 + 100, 512 + 40);
        f.buffer->graph_style.flags = coloured ? 0x10 : 0;
        PaneDrawState state;
        DrawWaveformPane(*f.buffer, kPane, false, state);
        const PaneTarget p = PaneOf(f);
        const int innerH = 512;
        const double m = innerH / 256.0;
        for (int bar = 0; bar < 8; ++bar)
        {
            const int level = static_cast<int>(std::lround(ExpectedBar(true, bar).y));
            const int x = 50 + bar * 120 + 60; // middle of the bar (960 inner pixels, 1920 columns)
            int on = 0, off = 0;
            // The loop ends one row short because the coloured plain kernel leaves the top inner
            // row undrawn.
            for (int i = 0; i < innerH - 1; ++i)
            {
                const int y = 20 + innerH - 1 - i;
                if (p.Luma(x, y) == 254)
                    (std::abs(static_cast<int>(i / m) - level) <= 1 ? on : off) += 1;
            }
            EXPECT_GT(on, 0) << "bar " << bar;
            EXPECT_EQ(off, 0) << "bar " << bar;
            if (coloured)
            {
                // Chroma from the Y record's planes: neutral inside 16..235.
                const int y = 20 + innerH - 1 - static_cast<int>(level * m);
                // A pixel is two bytes, chroma then luma, and the even pixel of a pair carries Cb.
                // Clearing the lowest bit of x gives that pixel, and its first byte is Cb.
                EXPECT_EQ(p.Row(y)[(x & ~1) * 2], 128) << bar;
            }
        }
    }
}

TEST(Waveform, GraticuleLinesOfAllTables)
{
    const struct
    {
        int code, scale;
    } variants[] = {{kWaveY, 0}, {kWaveCb, 0}, {kWaveYCbCr, 0}, {kWaveY, kScalePq}, {kWaveY, kScaleHlg}, {kWaveY, kScaleSlog3}};
    for (const auto& v : variants)
    {
        SliceTestFrame f = WaveformPane(v.code, 700, 450);
        f.buffer->graph_settings[0][kGraphScaleWord] = v.scale;
        const PaneTarget p = PaneOf(f);
        const int mx = 50, my = 20, innerW = 600, innerH = 410;
        // The kind and record are 0 for every variant, so the table has to come from the pane's
        // own setting code and scale word in the buffer, which must be set before this call.
        DrawWaveformGraticule(*f.buffer, p, p.height, p.width, mx, my, 0, 0, kPane);
        const ScaleEntry* table = WaveformScaleTable(ChooseWaveformScale(v.code, v.scale));
        for (int e = 0; table[e].code >= 0; ++e)
        {
            if (table[e].mode < 0)
                continue;
            // The position is rounded to a tenth before its fraction is dropped. Code 940 gives
            // 376.37, then 376.4, then 376 rows; a code of 387 gives 154.95, which becomes 155.0
            // and so 155, where plain truncation would give 154. The same formula must be used
            // here, or lines are looked for one row off.
            const double rows = std::trunc(std::round(table[e].code * innerH / 1024.0 * 10) / 10);
            // The first entry of a table is drawn two rows lower than its code says.
            const int r = my + innerH - static_cast<int>(rows) + (e == 0 ? 2 : 0);
            const int k = innerW / 2 / 4 * 4; // a pixel pair that dotted lines write
            EXPECT_EQ(p.Luma(mx - 1 + k, r - 1), 110) << "code " << table[e].code << " scale " << v.scale;
            EXPECT_EQ(p.Row(r - 1)[2 * (mx - 1 + k)], 150);
            // Two pixels further on a solid line continues, while a dotted one shows background:
            // it writes one pair and skips the next.
            EXPECT_EQ(p.Luma(mx - 1 + k + 2, r - 1), table[e].dash ? 2 : 110) << "dash " << table[e].code;
        }
    }
}

// The region of a label in the pane equals the text drawn alone.
bool ShowsText(AnalysisBuffer& buffer, const PaneTarget& p, const std::string& text, int x, int y)
{
    // Draws the text on an empty picture of the same size and compares luma over its box of 15
    // rows and 13 pixels per character, cut at the picture's edges. A line or another label
    // crossing the box makes the comparison fail, so callers pick labels that stand clear.
    PanePicture alone;
    ResizePanePicture(alone, p.width, p.height);
    const PaneTarget a = TargetOf(alone);
    DrawPaneText(std::string_view(text), buffer, a, x, y, false);
    for (int r = std::max(y, 0); r < std::min(y + 15, p.height); ++r)
        for (int c = std::max(AlignPaneX(x), 0); c < std::min(AlignPaneX(x) + 13 * static_cast<int>(text.size()), p.width); ++c)
            if (a.Luma(c, r) != p.Luma(c, r))
                return false;
    return true;
}

// The left column starts 30 pixels before the margin and the right one 46 before the pane's edge,
// both 8 rows above the line's row. Code 151 gives 60 rows, so its row is 20 + 410 - 60 = 370 and
// its label starts at 362.
TEST(Waveform, LabelsAndTheirPlaces)
{
    const int mx = 50, my = 20, innerH = 410, width = 700;
    const auto rowOf = [&](int code) { return my + innerH - static_cast<int>(std::trunc(std::round(code * innerH / 1024.0 * 10) / 10)); };
    // Luma scale, decimal codes on the right.
    {
        SliceTestFrame f = WaveformPane(kWaveY, width, 450);
        const PaneTarget p = PaneOf(f);
        DrawWaveformGraticule(*f.buffer, p, p.height, p.width, mx, my, 0, 0, kPane);
        // 151: no neighbour within 40 codes.
        EXPECT_TRUE(ShowsText(*f.buffer, p, " 10", mx - 30, rowOf(151) - 8));
        EXPECT_TRUE(ShowsText(*f.buffer, p, "151", width - 46, rowOf(151) - 8));
        // 64: the next entry (81, line only) is within 40 codes: down 3 on the left; the right
        // column's move is added to it.
        EXPECT_TRUE(ShowsText(*f.buffer, p, " 20", mx - 30, rowOf(239) - 8));
        EXPECT_TRUE(ShowsText(*f.buffer, p, " 64", width - 46, rowOf(64) - 8 + 3));
        // The titles and the unit.
        EXPECT_TRUE(ShowsText(*f.buffer, p, "[%]", mx - 25, my - 17));
        EXPECT_TRUE(ShowsText(*f.buffer, p, "[10d]", 600 + mx - 4, my - 17));
    }
    // PQ with nits: the "Black" entry's right label reads "2,2"; hex codes otherwise.
    {
        SliceTestFrame f = WaveformPane(kWaveY, width, 450);
        f.buffer->graph_settings[0][kGraphScaleWord] = kScalePq;
        f.buffer->graph_settings[0][kGraphUnitWord] = kUnitNits | kUnitNames;
        const PaneTarget p = PaneOf(f);
        DrawWaveformGraticule(*f.buffer, p, p.height, p.width, mx, my, 0, 0, kPane);
        EXPECT_TRUE(ShowsText(*f.buffer, p, "2,2", width - 46, rowOf(230) - 8));
        EXPECT_TRUE(ShowsText(*f.buffer, p, "[NITS]", 600 + mx - 4, my - 17));
        // "18% Indoor" (361): neither neighbour within 49 codes: 10 rows above its label row.
        EXPECT_TRUE(ShowsText(*f.buffer, p, "18% Indoor", mx, rowOf(361) - 8 - 10));
    }
    {
        SliceTestFrame f = WaveformPane(kWaveY, width, 450);
        f.buffer->graph_settings[0][kGraphUnitWord] = kUnitHex;
        const PaneTarget p = PaneOf(f);
        DrawWaveformGraticule(*f.buffer, p, p.height, p.width, mx, my, 0, 0, kPane);
        // 151 is 0x97, padded to three characters. Only the right column carries codes, so the
        // unit matters there.
        EXPECT_TRUE(ShowsText(*f.buffer, p, " 97", width - 46, rowOf(151) - 8));
    }
}

// The limits are 8-bit values scaled by 4 onto the 1,024-code scale: 200 becomes 800, which is 320
// rows and so picture row 110; 64 becomes 256 and picture row 328. Words 13 to 15 hold the line's
// Y, Cb and Cr. Pixel 699 is the last of the pane, so the line also crosses the right margin.
TEST(Waveform, HighlightLimitLines)
{
    SliceTestFrame f = WaveformPane(kWaveY, 700, 450);
    int32_t* hl = f.buffer->highlight_settings;
    hl[0] = 8;
    hl[1] = 1;
    hl[7] = 64;
    hl[8] = 200;
    hl[13] = 90, hl[14] = 60, hl[15] = 200;
    const PaneTarget p = PaneOf(f);
    DrawWaveformGraticule(*f.buffer, p, p.height, p.width, 50, 20, 0, 0, kPane);
    for (int v : {64, 200})
    {
        const int row = 20 + 410 - static_cast<int>(std::trunc(std::round(v * 4 * 410 / 1024.0 * 10) / 10));
        EXPECT_EQ(p.Luma(300, row), 90) << v;
        EXPECT_EQ(p.Luma(699, row), 90) << v;
        EXPECT_EQ(p.Row(row)[600], 60);
    }
    // Not on a Cb pane, and not while disabled.
    SliceTestFrame g = WaveformPane(kWaveY, 700, 450);
    std::memcpy(g.buffer->highlight_settings, hl, sizeof(g.buffer->highlight_settings));
    g.buffer->highlight_settings[1] = 0;
    const PaneTarget q = PaneOf(g);
    DrawWaveformGraticule(*g.buffer, q, q.height, q.width, 50, 20, 0, 0, kPane);
    // Row 328 is that of the limit 64, which carried luma 90 while the highlight was enabled.
    EXPECT_NE(q.Luma(300, 20 + 410 - 102), 90);
}

// A count record and a picture for calling the kernels directly. One vector holds the counts, then
// Cb, then Cr, with both chroma planes neutral at 128. Margins stay 0, so the whole picture is the
// inner area. The arguments point into the object's own vectors: don't resize them, and don't copy
// a Kernel, since the copy would still refer to the original's memory.
struct Kernel
{
    Kernel(int columns, int levels, int w, int h)
        : counts(static_cast<size_t>(columns) * levels * 3), picture(w, h)
    {
        std::fill(counts.begin() + static_cast<ptrdiff_t>(columns) * levels, counts.end(), 128);
        args.counts = counts.data();
        args.cb = counts.data() + static_cast<size_t>(columns) * levels;
        args.cr = args.cb + static_cast<size_t>(columns) * levels;
        args.levels = levels;
        args.columns = columns;
        args.picture = picture.target;
        args.innerHeight = h;
        args.innerWidth = w;
        args.paneWidth = w;
        args.areaWidth = w;
    }
    // Row 0 holds the highest level: with 4 levels and 4 columns, column 2 of level 1 is cell (4 -
    // 1 - 1) x 4 + 2 = 10.
    void Set(int column, int level, uint8_t v) { counts[static_cast<size_t>(args.levels - 1 - level) * args.columns + column] = v; }
    struct Picture
    {
        // The target takes its pointer from bytes, which must therefore stay declared before it.
        // The background is painted because the dense kernel draws only over background or
        // graticule pixels.
        Picture(int w, int h) : bytes(static_cast<size_t>(w) * h * 2), target{bytes.data(), w, h, w * 2}
        {
            for (size_t i = 0; i < bytes.size(); i += 2)
                bytes[i] = 128, bytes[i + 1] = 2;
        }
        std::vector<uint8_t> bytes;
        PaneTarget target;
    };
    std::vector<uint8_t> counts;
    Picture picture;
    WaveformKernelArgs args;
};

// Fixes the brightness and reach of the dense kernel's modes. Enlarged grades by count, 120 + 7 x
// 10 = 190, and takes precedence over bold, which is a flat 180; a selected line is 180 even when
// enlarged.
TEST(Waveform, DenseKernel)
{
    // 4 columns on 8 pixels, 4 levels on 8 rows: each pixel covers half a cell.
    const struct
    {
        const char* name;
        int enlarged, bold, selectedRow;
        int expectY;       // at the pixel left of the marked cell
        int reachesRight;  // the pixel before the cell's column picks it up through the extra column
    } cases[] = {
        {"enlarged", 1, 0, 0, 120 + 7 * 10, 1},
        {"bold", 0, 1, 0, 180, 1},
        {"enlarged and bold", 1, 1, 0, 120 + 7 * 10, 1},
        {"selected line", 1, 0, 5, 180, 0},
    };
    for (const auto& c : cases)
    {
        Kernel k(4, 4, 8, 8);
        k.Set(2, 1, 10);
        k.args.enlarged = c.enlarged;
        k.args.bold = c.bold;
        k.picture.target.Luma(5, 5) = 50;  // neither background nor graticule: kept
        k.picture.target.Luma(4, 4) = 110; // graticule: drawn over
        ASSERT_EQ(RenderWaveformPlaneDense(k.args, c.selectedRow), 0) << c.name;
        // Column 2 is pixels 4 and 5, level 1 rows 2 and 3 from the bottom (picture rows 5 and 4).
        EXPECT_EQ(k.picture.target.Luma(4, 4), c.expectY) << c.name;
        EXPECT_EQ(k.picture.target.Luma(5, 5), 50) << c.name;
        // Pixel 3 belongs to column 1, but its block also takes in column 2 and so finds the
        // count. With a selected line the extra column is dropped. The spread goes one way only:
        // pixel 6, in column 3, stays background.
        EXPECT_EQ(k.picture.target.Luma(3, 4), c.reachesRight ? c.expectY : 2) << c.name;
        EXPECT_EQ(k.picture.target.Luma(6, 4), 2) << c.name;
        EXPECT_EQ(k.picture.target.Luma(4, 6), 2) << c.name;
    }
    // Counts in the last column and the top level: the blocks stop at the record's edge.
    Kernel k(4, 4, 8, 8);
    k.Set(3, 3, 7);
    k.args.enlarged = 1;
    EXPECT_EQ(RenderWaveformPlaneDense(k.args, 0), 0);
    // Pixel 7 is in the last column, so the extra column would lie outside the record. It still
    // shows its own count, 120 + 49 = 169.
    EXPECT_EQ(k.picture.target.Luma(7, 0), 120 + 7 * 7);
    // Coloured: Y 100 and the cell's chroma.
    Kernel col(4, 4, 8, 8);
    col.Set(1, 0, 3);
    // A plane has 16 cells, so Cb starts at 16 and Cr at 32. Level 0 is row 3, which makes column
    // 1 cell 13 in each plane.
    col.counts[16 + 3 * 4 + 1] = 40;
    col.counts[32 + 3 * 4 + 1] = 210;
    col.args.style = 0x10;
    col.args.bold = 1;
    RenderWaveformPlaneDense(col.args, 0);
    EXPECT_EQ(col.picture.target.Luma(2, 7), 100);
    // Column 1 covers pixels 2 and 3. Byte 4 is the chroma byte of pixel 2, which is Cb, and byte
    // 6 that of pixel 3, which is Cr.
    EXPECT_EQ(col.picture.target.Row(7)[4], 40);
    EXPECT_EQ(col.picture.target.Row(7)[6], 210);
}

// One cell per pixel here, so level 3 lands on picture row 7 - 3 = 4. The hit is on the odd pixel
// 3, yet both chroma bytes of its pair are written, including the Cb byte that belongs to pixel 2.
TEST(Waveform, PlainKernelColouredLeavesTheTopRow)
{
    Kernel k(8, 8, 8, 8);
    k.Set(2, 7, 5); // the top level: the top inner row
    k.Set(3, 3, 5);
    k.counts[64 + 4 * 8 + 3] = 33;
    k.counts[128 + 4 * 8 + 3] = 44;
    k.args.style = 0x10;
    ASSERT_EQ(RenderWaveformPlane(k.args), 0);
    EXPECT_EQ(k.picture.target.Luma(2, 0), 2);
    EXPECT_EQ(k.picture.target.Luma(3, 4), 120 + 7 * 5);
    EXPECT_EQ(k.picture.target.Row(4)[4], 33);
    EXPECT_EQ(k.picture.target.Row(4)[6], 44);
    // Monochrome draws the top row too; sizes out of range are refused.
    Kernel m(8, 8, 8, 8);
    m.Set(2, 7, 5);
    RenderWaveformPlane(m.args);
    EXPECT_EQ(m.picture.target.Luma(2, 0), 120 + 7 * 5);
    // The picture is still 8 x 8, so the size has to be refused before a single pixel is written.
    m.args.innerHeight = 1351;
    EXPECT_EQ(RenderWaveformPlane(m.args), 1);
    m.args.innerHeight = 8;
    m.args.innerWidth = 1951;
    EXPECT_EQ(RenderWaveformPlaneDense(m.args, 0), 1);
}

// Checks when the colour planes are rebuilt and what they then hold. The record's data is counts,
// Cb and Cr one after the other, and colour rows are addressed as levels minus value, so value 120
// of 256 is row 136.
TEST(Waveform, ColourPreparation)
{
    SliceTestFrame f = WaveformPane(kWaveY, 400, 300);
    AnalysisBuffer& b = *f.buffer;
    int32_t* hl = b.highlight_settings;
    hl[0] = 8;
    // The settings object is created once and must show later writes to hl, as the changes below
    // are made after it.
    const HighlightSettings view{hl};
    AnalysisPlane& cr = b.planes[kPlaneCr];
    const auto plane2 = [&](int row) { return cr.data[static_cast<size_t>(cr.width) * cr.height * 2 + static_cast<size_t>(row) * cr.width]; };
    // Not prepared: graded.
    PrepareWaveformColours(b, 0, kWaveCr, 256, 2, view);
    EXPECT_EQ(plane2(0), 0);   // (256 - 0) low 8 bits
    EXPECT_EQ(plane2(56), 200);
    const struct
    {
        const char* name;
        int word, value;
        bool rebuilt;
    } changes[] = {
        {"same block", 0, 8, false},       {"Cr low", 11, 10, true},         {"Cr high", 12, 20, true},
        {"Cr enable", 3, 1, true},         {"colour index", 25, 1, true},    {"Y range", 7, 30, false},
        {"Cb enable", 2, 1, false},        {"a colour", 17, 5, false},       {"Cr mode", 6, 2, false},
    };
    for (const auto& c : changes)
    {
        // Filling Cr with 7 marks it as stale: if row 100 still reads 7, no rebuild took place.
        // The changes pile up, each being judged against the settings the previous one left. For
        // Cr the enable, both limits and the colour index count; the mode and the colour values
        // alone do not.
        std::memset(cr.data.get() + static_cast<size_t>(cr.width) * cr.height * 2, 7, static_cast<size_t>(cr.width) * cr.height);
        hl[c.word] = c.value;
        PrepareWaveformColours(b, 0, kWaveCr, 256, 2, view);
        EXPECT_EQ(plane2(100) != 7, c.rebuilt) << c.name;
    }
    // A new allocation prepares again.
    AllocWaveform(b, 1920, 0);
    PrepareWaveformColours(b, 0, kWaveCr, 256, 2, view);
    EXPECT_TRUE(b.planes[kPlaneCr].prepared);

    // Cr highlight with mode 2: colour number 2 x index; an index of 2 names a colour past the four.
    hl[3] = 1, hl[6] = 2, hl[11] = 100, hl[12] = 150, hl[25] = 1;
    hl[13 + 6] = 11, hl[14 + 6] = 22, hl[15 + 6] = 33; // colour 2
    // A new mode or colour doesn't trigger a rebuild by itself; a fresh allocation makes one
    // certain.
    AllocWaveform(b, 1920, 0);
    PrepareWaveformColours(b, 0, kWaveCr, 256, 2, view);
    AnalysisPlane& c2 = b.planes[kPlaneCr];
    const size_t cells = static_cast<size_t>(c2.width) * c2.height;
    // Mode 2 x index 1 is colour 2, whose three words start at 13 + 3 x 2 = 19. Value 120 lies
    // within 100 to 150 and takes its chroma 22 and 33; value 90 lies outside and stays neutral.
    EXPECT_EQ(c2.data[cells + static_cast<size_t>(256 - 120) * c2.width], 22);
    EXPECT_EQ(c2.data[2 * cells + static_cast<size_t>(256 - 120) * c2.width], 33);
    EXPECT_EQ(c2.data[2 * cells + static_cast<size_t>(256 - 90) * c2.width], 128);
    // 2 x 2 = 4 is past the colours 0 to 3, so the range turns neutral. No new allocation is
    // needed, since the index is one of the watched words.
    hl[25] = 2;
    PrepareWaveformColours(b, 0, kWaveCr, 256, 2, view);
    EXPECT_EQ(c2.data[2 * cells + static_cast<size_t>(256 - 120) * c2.width], 128);

    // A 1,024-level Y record with a range in 8-bit units: rows at four times the range values.
    SliceTestFrame g(Bars1080().first, Bars1080().second, true, kVideoFrame, 1);
    int32_t* h2 = g.buffer->highlight_settings;
    h2[0] = 8, h2[1] = 1, h2[4] = 0, h2[7] = 100, h2[8] = 150;
    h2[13] = 200, h2[14] = 10, h2[15] = 20;
    PrepareWaveformColours(*g.buffer, 0, kWaveY, 1024, 0, HighlightSettings{h2});
    const AnalysisPlane& y = g.buffer->planes[kPlaneY];
    const size_t yc = static_cast<size_t>(y.width) * y.height;
    const auto cbAt = [&](int row) { return y.data[yc + static_cast<size_t>(row) * y.width]; };
    // 100 to 150 become 400 to 600 on 1,024 levels, both ends included: rows 424 to 624 take the
    // Cb of colour 0, and the rows just outside stay neutral.
    EXPECT_EQ(cbAt(1024 - 600), 10);
    EXPECT_EQ(cbAt(1024 - 400), 10);
    EXPECT_EQ(cbAt(1024 - 601), 128);
    EXPECT_EQ(cbAt(1024 - 399), 128);
    // Without the highlight: tinted outside 16..235 (in 10-bit rows).
    h2[1] = 0;
    PrepareWaveformColours(*g.buffer, 0, kWaveY, 1024, 0, HighlightSettings{h2});
    // Counted as in the count plane, row 80 is level 1023 - 80 = 943, the last 10-bit level within
    // 235 (235 x 4 + 3), and row 959 is level 64 = 16 x 4. The rows on either side are the first
    // tinted ones.
    EXPECT_EQ(cbAt(79), 107);
    EXPECT_EQ(cbAt(80), 128);
    EXPECT_EQ(cbAt(959), 128);
    EXPECT_EQ(cbAt(960), 107);
}

} // namespace
