/*
 * Tests the histogram by drawing it for small synthetic frames and one generated colour bar frame,
 * then reading luma back from the pane or cells from the image in the pane state. Frames are
 * decoded before the draw wherever bars matter, because the counts come from the decoded picture.
 * Tests of the graticule switch the bars off through component_mask.
 */
#include "panes/Histogram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/SliceDecoding.h"
#include "engine/SliceTestSupport.h"

namespace {

constexpr int kPane = 1;

// A 356 x 296 pane: with the default margins an inner area of 256 x 256, one pixel per image cell.
SliceTestFrame FlatFrame(int width, int height, uint16_t y)
{
    KvVidStdInfo info{};
    KvapiGetVidStdInfo(KVAPI_VIDSTD_1080P25, info);
    info.m_Width = width;
    info.m_Height = height;
    std::vector<uint16_t> words(static_cast<size_t>(width) * 2 * height);
    // Each pixel is a chroma word followed by a luma word. 512 is neutral 10-bit chroma, and a
    // luma of 64 decodes to the 8-bit level 16.
    for (size_t i = 0; i < words.size(); i += 2)
        words[i] = 512, words[i + 1] = y;
    SliceTestFrame f(info, std::move(words), false);
    f.AddPane(kPane, kRenderCodeHistogram, 356, 296);
    return f;
}

PaneTarget PaneOf(SliceTestFrame& f)
{
    return TargetOf(f.buffer->pane_pictures[kPane]);
}

// The topmost picture row of column c showing a bar (-1: none), above the grey ramp.
int BarTop(const PaneTarget& p, int c)
{
    // Bar cells of 240 are rendered as 241. The search stops at the level 16 line, row 260,
    // because the ramp below it also contains 241.
    for (int r = 0; r < HistogramLevelRow(16, 20, 256); ++r)
        if (p.Luma(50 + c, r) == 241)
            return r;
    return -1;
}

TEST(Histogram, BlackFrameGivesOneFullBarAt16)
{
    SliceTestFrame f = FlatFrame(64, 16, 64);
    f.Decode();
    PaneDrawState state;
    ASSERT_EQ(DrawHistogram(*f.buffer, kPane, false, state), 0);
    const PaneTarget p = PaneOf(f);
    // A single level is also the fullest, so its bar spans image rows 21 to 239. The pane adds its
    // margins, 50 across and 20 down.
    for (int c = 0; c < 256; ++c)
        EXPECT_EQ(BarTop(p, c), c == 16 ? 20 + 21 : -1) << c;
    EXPECT_EQ(p.Luma(50 + 16, 20 + 239), 241);
    EXPECT_NE(p.Luma(50 + 16, 20 + 240), 241);
}

TEST(Histogram, BarsFrameGivesABarPerColourBarLevel)
{
    std::string error;
    KvVidStdInfo info{};
    std::vector<uint16_t> raw;
    ASSERT_TRUE(GenerateRawFrame("1080I50", info, raw, error)) << error;
    SliceTestFrame f(FirstActiveLines(info, kDecodedLinesPerField), raw, true);
    f.AddPane(kPane, kRenderCodeHistogram, 356, 296);
    f.Decode();
    // The counts, made here from the decoded picture.
    int64_t counts[256] = {};
    ASSERT_EQ(f.buffer->pane_graphics_width, 1920);
    for (int y = 0; y < f.buffer->pane_graphics_height; ++y)
        for (int x = 0; x < 1920; ++x)
            ++counts[f.Luma(x, y)];
    const int64_t m = *std::max_element(std::begin(counts), std::end(counts));
    PaneDrawState state;
    DrawHistogram(*f.buffer, kPane, false, state);
    const PaneTarget p = PaneOf(f);
    int bars = 0;
    for (int level = 0; level < 256; ++level)
    {
        // The same height formula as in the drawing, fed with counts made independently; the bar's
        // top is image row 255 - (t - 2).
        const int t = 18 + static_cast<int>(218 * counts[level] / m);
        EXPECT_EQ(BarTop(p, level), counts[level] ? 20 + 255 - (t - 2) : -1) << level;
        bars += counts[level] > 0;
    }
    EXPECT_EQ(bars, 8);
    // The level below the rounded one is accepted too, which leaves room for a decoded value that
    // was rounded down.
    for (int bar = 0; bar < 8; ++bar)
        EXPECT_GT(counts[std::lround(ExpectedBar(true, bar).y)] + counts[std::lround(ExpectedBar(true, bar).y) - 1], 0);
}

TEST(Histogram, AWideLineCounts3997Pixels)
{
    // 4200 is above the limit of 4000, so pixels 0 to 3996 of each line are counted.
    SliceTestFrame f = FlatFrame(4200, 4, 64);
    for (int y = 0; y < 4; ++y)
    {
        f.samples[(static_cast<size_t>(y) * 4200 + 3996) * 2 + 1] = 400; // level 100, counted
        f.samples[(static_cast<size_t>(y) * 4200 + 3997) * 2 + 1] = 800; // level 200, not counted
    }
    f.Decode();
    PaneDrawState state;
    DrawHistogram(*f.buffer, kPane, false, state);
    // Row 239 belongs to every bar, so it tells whether a level was counted at all. Level 100 has
    // 4 hits against 15984 at level 16, which gives t = 18 and just this one cell.
    EXPECT_EQ(state.histogram[239 * 256 + 100], 240);
    EXPECT_EQ(state.histogram[239 * 256 + 200], 0);
    EXPECT_EQ(state.histogram[21 * 256 + 16], 240);
}

TEST(Histogram, HiddenLumaShowsTheGraticuleOnly)
{
    SliceTestFrame f = FlatFrame(64, 16, 64);
    f.Decode();
    // Bit 0x100 is missing here. The picture is decoded all the same, so only the mask can keep
    // the bars away.
    f.buffer->component_mask = 0x011;
    PaneDrawState state;
    DrawHistogram(*f.buffer, kPane, false, state);
    const PaneTarget p = PaneOf(f);
    for (int c = 0; c < 256; ++c)
        EXPECT_EQ(BarTop(p, c), -1);
    EXPECT_EQ(p.Luma(50 + 100, HistogramLevelRow(0, 20, 256)), 110);
}

TEST(Histogram, GraticuleRampAndLabels)
{
    SliceTestFrame f = FlatFrame(64, 16, 64);
    // With no component shown the draw ends after the graticule, so no decode is needed.
    f.buffer->component_mask = 0;
    PaneDrawState state;
    DrawHistogram(*f.buffer, kPane, false, state);
    const PaneTarget p = PaneOf(f);
    const int w = 256, h = 256;
    for (int v : kHistogramGraticuleLevels)
    {
        const int row = 20 + h - h * v / 255;
        const bool dotted = v == 71 || v == 125 || v == 180;
        for (int i = 20; i < 120; ++i) // clear of the vertical lines
        {
            EXPECT_EQ(p.Luma(50 + i, row), dotted && (i / 2) % 2 ? 0 : 110) << v << " at " << i;
        }
    }
    // The ramp under the 16 line.
    const int row16 = 20 + h - h * 16 / 255;
    // The ramp starts one pixel left of the inner area, hence the - 1; i = 256 is its last column,
    // with luma 255.
    for (int i : {1, 60, 128, 256})
        EXPECT_EQ(p.Luma(50 + i - 1, row16 + 5), i * 255 / w) << i;
    // Vertical lines at 16 and 235, the title and the labels above the inner area.
    EXPECT_EQ(p.Luma(50 + 16 * w / 255, 100), 110);
    EXPECT_EQ(p.Luma(50 + 235 * w / 255, 100), 110);
    // Counts bright pixels in the 15 rows from the text position, marginY - 17 = 3, over 13
    // columns per character. The threshold of 128 leaves out the graticule lines, whose luma is
    // 110.
    const auto ink = [&](int x0, int n) {
        int count = 0;
        for (int y = 3; y < 18; ++y)
            for (int x = AlignPaneX(x0); x < AlignPaneX(x0) + 13 * n; ++x)
                count += p.Inside(x, y) && p.Luma(x, y) > 128;
        return count;
    };
    EXPECT_GT(ink(w / 2 + 50 - 40, 9), 20);
    EXPECT_GT(ink(50 + 16 * w / 255 - 10, 2), 5);
    EXPECT_GT(ink(50 + 235 * w / 255 - 14, 4), 10);
    // The corner left of the labels has to stay empty, which shows that the counts above come from
    // the texts.
    EXPECT_EQ(ink(0, 1), 0);
}

} // namespace
