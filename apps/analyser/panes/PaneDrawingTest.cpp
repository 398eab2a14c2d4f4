/*
 * Checks the pane drawing helpers and the glyph mapping beneath them with GoogleTest, by drawing
 * into small pictures and reading single pixels or bytes back. GuardedPicture starts each picture
 * in a known colour and surrounds it with guard bytes, so a test sees both what was drawn and
 * whether anything was written just outside. The tests share no state; each makes its own buffer,
 * grid or pictures.
 */
#include "panes/PaneDrawing.h"

#include <gtest/gtest.h>

#include <vector>

#include "panes/GlyphMap.h"

namespace {

// A picture in a vector with guard bytes on both sides.
struct GuardedPicture
{
    static constexpr size_t kGuard = 64;
    // The start colour (luma 77, chroma 99) differs from what the tests draw, so an untouched
    // pixel can be recognised. target points into bytes, so a copy of this object would still draw
    // into the original's memory.
    GuardedPicture(int w, int h, uint8_t y = 77)
        : bytes(static_cast<size_t>(w) * h * 2 + 2 * kGuard, 0xA5)
    {
        target = {bytes.data() + kGuard, w, h, w * 2};
        for (int r = 0; r < h; ++r)
            for (int x = 0; x < w; ++x)
                target.PutPixel(x, r, 99, y, 99);
    }
    bool GuardsIntact() const
    {
        // One pass checks both ends: i counts forward from the first byte and backward from the
        // last.
        for (size_t i = 0; i < kGuard; ++i)
            if (bytes[i] != 0xA5 || bytes[bytes.size() - 1 - i] != 0xA5)
                return false;
        return true;
    }
    std::vector<uint8_t> bytes;
    PaneTarget target;
};

TEST(PaneDrawing, TextStartsOnTheAlignedPixel)
{
    AnalysisBuffer buffer;
    for (const auto& [x, first] : {std::pair{5, 6}, {7, 10}, {8, 8}, {1, 2}, {-5, -4}})
    {
        GuardedPicture p(80, 20);
        // The text's temporary picture starts at luma 0, so the background of the cell shows
        // against 77 as well and the first changed column is the cell's left edge.
        DrawPaneText(std::u16string_view(u"A"), buffer, p.target, x, 2, false);
        int changed = -1;
        for (int c = 0; c < 80 && changed < 0; ++c)
            if (p.target.Luma(c, 5) != 77)
                changed = c;
        // At x = -5 the cell starts left of the picture and is clipped, so the first changed
        // column is 0.
        EXPECT_EQ(changed, std::max(first, 0)) << "x = " << x;
        EXPECT_EQ(p.target.Luma(std::max(first, 0) + 13, 5), 77) << "one cell wide";
        EXPECT_TRUE(p.GuardsIntact());
    }
    // Centred: the text's middle on x.
    GuardedPicture p(80, 20);
    DrawPaneText(std::string_view("AB"), buffer, p.target, 40, 2, true);
    // Two cells are 26 pixels wide, so the text starts 13 pixels left of x = 40, at 27, and is
    // aligned from there. The pixel just before that start must be untouched.
    EXPECT_NE(p.target.Luma(AlignPaneX(40 - 13), 5), 77);
    EXPECT_EQ(p.target.Luma(AlignPaneX(40 - 13) - 1, 5), 77);
}

TEST(PaneDrawing, FillPaneFrame)
{
    {
        GuardedPicture p(40, 30);
        FillPaneFrame(9, p.target, 10, 5, 20, 10);
        // The inner rectangle covers columns 10 to 29 and rows 5 to 14. The checks take the pixels
        // on both sides of its left and right edges and the rows just above and below it.
        EXPECT_EQ(p.target.Luma(9, 7), 9);
        EXPECT_EQ(p.target.Luma(10, 7), 77);
        EXPECT_EQ(p.target.Luma(29, 14), 77);
        EXPECT_EQ(p.target.Luma(30, 14), 9);
        EXPECT_EQ(p.target.Luma(15, 4), 9);
        EXPECT_EQ(p.target.Luma(15, 15), 9);
        EXPECT_EQ(p.target.Row(4)[0], 128);
    }
    // innerW = 0: every row is filled up to innerX and from innerX on.
    GuardedPicture p(40, 30);
    // The left part ends at column 10 and the right part starts there, so no pixel is left over in
    // rows 5 to 14 either.
    FillPaneFrame(9, p.target, 10, 5, 0, 10);
    int left = 0;
    for (int r = 0; r < 30; ++r)
        for (int x = 0; x < 40; ++x)
            left += p.target.Luma(x, r) != 9;
    EXPECT_EQ(left, 0);
    // Everything with -1; and an odd width keeps the byte after its last pixel.
    GuardedPicture odd(3, 2);
    // A row of three pixels has 6 bytes. Writing the last pixel of the last row as a whole pair
    // would put two bytes into the guard.
    FillPaneFrame(5, odd.target, -1, -1, -1, -1);
    EXPECT_EQ(odd.target.Luma(2, 1), 5);
    EXPECT_TRUE(odd.GuardsIntact());
}

TEST(PaneDrawing, FormatRunningTime)
{
    AnalysisBuffer buffer;
    int out[4] = {-1, -1, -1, -1};
    buffer.frame_rate = 29.97;
    // The rate is truncated to 29, so 1774 frames are 61 seconds and 5 frames: 0 h, 1 min, 1 s, 5
    // frames.
    FormatRunningTime(buffer, 29 * 61 + 5, out);
    EXPECT_EQ((std::vector<int>(out, out + 4)), (std::vector<int>{0, 1, 1, 5}));
    buffer.frame_rate = 25.0;
    FormatRunningTime(buffer, 3600 * 25, out);
    EXPECT_EQ((std::vector<int>(out, out + 4)), (std::vector<int>{1, 0, 0, 0}));
    // The count is 86401 seconds and one frame; the full day drops out and 0, 0, 1, 1 remains.
    FormatRunningTime(buffer, 25 * 86400 + 26, out); // hours wrap at 24
    EXPECT_EQ((std::vector<int>(out, out + 4)), (std::vector<int>{0, 0, 1, 1}));
    // A rate below 1 counts as 0, and the function returns before it writes, so the -1 values must
    // survive.
    buffer.frame_rate = 0.5;
    int untouched[4] = {-1, -1, -1, -1};
    FormatRunningTime(buffer, 100, untouched);
    EXPECT_EQ(untouched[0], -1);
    EXPECT_EQ(untouched[3], -1);
}

TEST(PaneDrawing, MapTextToGlyphs)
{
    TextGrid grid;
    EXPECT_EQ(MapTextToGlyphs(grid, 1, u"é"), 1);
    EXPECT_EQ(grid.codes[0][0], 60);
    MapTextToGlyphs(grid, 1, u"A");
    EXPECT_EQ(grid.codes[0][0], 33);
    // The answer leaves trailing spaces out, while columns keeps the width asked for. A text of
    // spaces alone still answers 1, as checked below.
    EXPECT_EQ(MapTextToGlyphs(grid, 4, u"AB  "), 2);
    EXPECT_EQ(grid.columns, 4);
    EXPECT_EQ(MapTextToGlyphs(grid, 3, u"   "), 1);
    MapTextToGlyphs(grid, 2, u"€♪");
    EXPECT_EQ(grid.codes[0][0], 0); // not in the list
    EXPECT_EQ(grid.codes[0][1], 103);
    // A widest beyond the line's capacity stores the capacity.
    const std::u16string long_(150, u'x');
    grid.codes[1][0] = 4242;
    EXPECT_EQ(MapTextToGlyphs(grid, 150, long_), TextGrid::kMaxColumns);
    EXPECT_EQ(grid.columns, TextGrid::kMaxColumns);
    EXPECT_EQ(grid.codes[1][0], 4242);
    for (int i = 0; i < kGlyphListSize; ++i)
    {
        // The transparent space maps to the space.
        EXPECT_EQ(GlyphIndexOf(kGlyphList[static_cast<size_t>(i)]), i == 105 ? 0 : i);
    }
}

// Every character of the list, drawn as a pane text, shows its atlas cell; the generator has inked
// every cell but the spaces'.
TEST(PaneDrawing, EachGlyphShowsItsAtlasCell)
{
    AnalysisBuffer buffer;
    const BackgroundPicture& atlas = PaneTextAtlas(buffer);
    ASSERT_TRUE(atlas.data);
    // A view of the atlas memory, which stays owned by the atlas, so its pixels can be read with
    // the same accessors as the drawn picture.
    const PaneTarget source{atlas.data.get(), atlas.width, atlas.height, atlas.stride};
    for (int c = 0; c < kGlyphListSize; ++c)
    {
        // The transparent space maps to index 0, so its own cell is not the one that gets drawn.
        if (c == 105)
            continue;
        // One cell is 13 pixels wide; 14 makes it whole pixel pairs.
        GuardedPicture p(14, 15);
        DrawPaneText(std::u16string_view(&kGlyphList[static_cast<size_t>(c)], 1), buffer, p.target, 0, 0, false);
        const GridGlyphRecord& g = kGridGlyphTable[static_cast<size_t>(c)];
        // The atlas holds 16 cells per row, so glyph 33 is in column 1 of row 2. The start is
        // rounded down to an even pixel because packed 4:2:2 is copied in pairs.
        const int sx = ((c % 16) * kGridCellWidth + g.x_offset) & ~1, sy = (c / 16) * kGridCellHeight + g.y_offset;
        int differ = 0, ink = 0;
        for (int y = 0; y < g.height; ++y)
            for (int x = 0; x < 12; ++x)
                if (source.Inside(sx + x, sy + y))
                {
                    // Differences are counted and checked once after the loops, so a wrong glyph
                    // gives one failure instead of one per pixel.
                    differ += p.target.Luma(x, y) != source.Luma(sx + x, sy + y);
                    ink += source.Luma(sx + x, sy + y) > 128;
                }
        EXPECT_EQ(differ, 0) << "glyph " << c;
        // The cell itself holds the glyph's character.
        int cellInk = 0;
        for (int y = 0; y < kGridCellHeight; ++y)
            for (int x = 0; x < kGridCellWidth; ++x)
                cellInk += source.Luma((c % 16) * kGridCellWidth + x, (c / 16) * kGridCellHeight + y) > 128;
        // Index 0 is the space and must have no ink; every other index that gets here must have
        // some. This catches an atlas with empty cells, which the comparison above would accept.
        EXPECT_EQ(cellInk > 0, c != 0) << "glyph " << c;
        (void)ink;
    }
}

TEST(PaneDrawing, HelpersStayInsideThePicture)
{
    AnalysisBuffer buffer;
    // The sizes include a single pixel and an odd width, and the positions lie before, on and
    // beyond each edge, so clipping is met on every side.
    for (const auto& [w, h] : {std::pair{1, 1}, {2, 2}, {30, 30}, {33, 7}})
        for (int x : {-100, -13, -1, 0, 1, w - 1, w, w + 40})
            for (int y : {-20, -1, 0, h - 1, h + 3})
            {
                GuardedPicture p(w, h);
                DrawPaneText(std::string_view("[%] 100%"), buffer, p.target, x, y, false);
                DrawPaneText(std::string_view("Histogram"), buffer, p.target, x, y, true);
                FillRectUyvy(p.target, x, y, 7, 1, 2, 3, 5);
                FillPaneFrame(3, p.target, x, y, 4, 4);
                // The bitmap is the source of some copies and the target of another, so its guards
                // are checked as well.
                GuardedPicture bitmap(40, 20, 200);
                // x * 7 makes the source offset negative for positions left of the picture and
                // moves it far to the right for the largest ones.
                CopyBitmapBlock(p.target, bitmap.target, x * 2, y, 32, 14, x * 7);
                CopyPictureRect(bitmap.target, p.target, x, y, 50, 30, -x, y);
                CopyPictureRect(p.target, bitmap.target, x, y, 50, 30, x, -y);
                EXPECT_TRUE(p.GuardsIntact()) << w << "x" << h << " at " << x << "," << y;
                EXPECT_TRUE(bitmap.GuardsIntact());
            }
}

TEST(PaneDrawing, FillRectAndBitmapBlock)
{
    GuardedPicture p(20, 6);
    FillRectUyvy(p.target, 3, 1, 3, 10, 20, 30, 2); // x 3 -> 4, 3 pixels -> 2 pairs
    EXPECT_EQ(p.target.Luma(3, 1), 77);
    EXPECT_EQ(p.target.Luma(4, 1), 20);
    EXPECT_EQ(p.target.Luma(7, 2), 20);
    EXPECT_EQ(p.target.Luma(8, 2), 77);
    EXPECT_EQ(p.target.Luma(4, 3), 77);
    // Pixel 4 begins at byte 8 of the row: Cb is at 8 and Cr at 10, with the two luma bytes
    // between and after.
    EXPECT_EQ(p.target.Row(1)[8], 10);
    EXPECT_EQ(p.target.Row(1)[10], 30);

    GuardedPicture source(10, 5, 0);
    // Each byte is ten times its row plus its column, so a copied value tells where it came from:
    // row 2, byte 7 holds 27.
    for (int y = 0; y < 5; ++y)
        for (int b = 0; b < 20; ++b)
            source.target.Row(y)[b] = static_cast<uint8_t>(10 * y + b);
    GuardedPicture q(20, 6);
    // Of the 8 x 4 block, bytes 2 to 7 of rows 1 and 2 are copied, to bytes 4 to 9 of picture rows
    // 1 and 2.
    CopyBitmapBlock(q.target, source.target, 4, 0, 8, 4, 0);
    EXPECT_EQ(q.target.Row(0)[4], 99);          // row 0 of the block is left out
    EXPECT_EQ(q.target.Row(1)[4], 10 + 2);      // its first two bytes too
    EXPECT_EQ(q.target.Row(2)[9], 20 + 7);
    EXPECT_EQ(q.target.Row(3)[4], 99);          // and its last row
}

} // namespace
