/*
 * Checks the embedded bitmaps, the glyph tables and both text renderers against the real
 * resources, reading single bytes back from small in-memory pictures. The OSD tests load the font
 * first, draw a grid into a zeroed target and compare A, R, G, B bytes; the text-grid test loads
 * its atlas and does the same in a 4:2:2 pane picture. The loops with oversized grids expect
 * nothing of the pixels: they pass when the drawing calls return.
 */
#include "panes/BitmapFont.h"

#include <gtest/gtest.h>

#include <vector>

#include "panes/BitmapResources.h"

namespace
{
// Owns the pixels of a drawing target. picture.data points into bytes, so the vector must not be
// resized after construction. Rows are packed at w * 4 bytes, which lets At compute offsets from
// the width alone.
struct Argb
{
    std::vector<uint8_t> bytes;
    ArgbPicture picture;
    Argb(int w, int h) : bytes(static_cast<size_t>(w * h * 4), 0) { picture = {bytes.data(), w, h, w * 4}; }
    const uint8_t* At(int x, int y) const { return bytes.data() + (static_cast<size_t>(y) * static_cast<size_t>(picture.width) + static_cast<size_t>(x)) * 4; }
};

// columns doubles as the write index, so it ends as the number of codes: {33, 36} gives columns =
// 2. The list must fit one grid line of 100 codes.
TextGrid Line(std::initializer_list<uint16_t> codes)
{
    TextGrid grid;
    grid.lines = 1;
    for (uint16_t c : codes)
        grid.codes[0][grid.columns++] = c;
    return grid;
}
} // namespace

TEST(BitmapResources, GeneratedImagesHaveTheirSizesDepthsAndRowOrders)
{
    // The last two images are stored with a negative height. ReadBmp returns the absolute value,
    // so 112 is expected as 900 rows with top_down set.
    const struct
    {
        int id, width, height, bits;
        bool top_down;
    } table[] = {{105, 256, 256, 32, false}, {108, 1280, 500, 24, false}, {109, 240, 408, 24, false},
                 {110, 120, 297, 24, false}, {111, 144, 240, 24, false},  {112, 800, 900, 32, true},
                 {113, kGridAtlasWidth, kGridAtlasHeight, 24, true}};
    for (const auto& t : table)
    {
        const BitmapResource res = FindBitmapResource(t.id);
        BmpInfo info;
        ASSERT_TRUE(ReadBmp(res.data, res.size, info)) << t.id;
        EXPECT_EQ(info.width, t.width) << t.id;
        EXPECT_EQ(info.height, t.height) << t.id;
        EXPECT_EQ(info.bits, t.bits) << t.id;
        EXPECT_EQ(info.top_down, t.top_down) << t.id;
        EXPECT_EQ(info.header_size, 40) << t.id;
    }
    // 107 has no case in the lookup, so it takes the default branch and gives an empty resource.
    EXPECT_EQ(FindBitmapResource(107).data, nullptr);
}

TEST(FontTables, GlyphTablesHoldTheirRecords)
{
    EXPECT_EQ(kOsdGlyphTable.size(), 218u);
    for (const OsdGlyphEntry& e : kOsdGlyphTable)
    {
        EXPECT_EQ(e.width, 8);
        EXPECT_EQ(e.height, 13);
        // The source rectangle of a glyph has to end inside the square atlas, as the renderers cut
        // 8 x 13 pixels from x, y.
        EXPECT_LE(e.x + e.width, kOsdAtlasSize);
        EXPECT_LE(e.y + e.height, kOsdAtlasSize);
    }
    EXPECT_EQ(kGridGlyphTable.size(), 208u);
    const auto same = [](const GridGlyphRecord& r, GridGlyphRecord e) {
        return r.advance == e.advance && r.height == e.height && r.x_offset == e.x_offset && r.y_offset == e.y_offset;
    };
    // The table is indexed by the glyph code itself. The advances checked here are the cell widths
    // that DrawTextGridGlyphs adds up further down.
    EXPECT_TRUE(same(kGridGlyphTable[0], {7, 15, 12, 1}));
    for (int c = 1; c <= 3; ++c)
        EXPECT_TRUE(same(kGridGlyphTable[static_cast<size_t>(c)], {9, 15, 12, 1}));
    EXPECT_TRUE(same(kGridGlyphTable[32], {12, 15, 12, 1}));
    EXPECT_TRUE(same(kGridGlyphTable[207], {0, 0, 0, 0}));
}

TEST(LoadFontBitmap, BuildsTheAtlasTopDownWithAlphaLast)
{
    OsdFont font;
    ASSERT_EQ(LoadFontBitmap(font), 0);
    EXPECT_EQ(font.width, 256);
    EXPECT_EQ(font.height, 256);
    EXPECT_EQ(font.stride, 1024);
    // 'A' has ink, the space has none.
    auto ink = [&](int code) {
        const OsdGlyph& g = font.glyphs[code];
        int n = 0;
        for (int r = 0; r < g.height; ++r)
            for (int c = 0; c < g.width; ++c)
                n += font.atlas[static_cast<size_t>((g.y + r) * font.stride + (g.x + c) * 4 + 3)] != 0;
        return n;
    };
    EXPECT_EQ(font.glyphs['A'].width, 8);
    EXPECT_GT(ink('A'), 10);
    EXPECT_EQ(ink(' '), 0);
    // The top rows of 'A' are in the upper part of its cell (the atlas is the right way up).
    int top = 0, bottom = 0;
    // Compares row 2 with row 12, the last of the 13. An atlas with its rows flipped would not
    // give ink in the first and none in the second.
    const OsdGlyph& a = font.glyphs['A'];
    for (int c = 0; c < 8; ++c)
    {
        top += font.atlas[static_cast<size_t>((a.y + 2) * font.stride + (a.x + c) * 4 + 3)] != 0;
        bottom += font.atlas[static_cast<size_t>((a.y + 12) * font.stride + (a.x + c) * 4 + 3)] != 0;
    }
    EXPECT_GT(top, 0);
    EXPECT_EQ(bottom, 0);

    OsdFont broken;
    EXPECT_EQ(LoadFontFromBmp(broken, nullptr, 0), -1);
    EXPECT_EQ(broken.atlas, nullptr);
}

TEST(DrawBitmapText, StatusMarksBlinkOnTheFrameNumber)
{
    OsdFont font;
    ASSERT_EQ(LoadFontBitmap(font), 0);
    const TextGrid grid = Line({33, 36});
    // The cases fit a cycle of 50 frames whose later part is red: 26 and 49 are red, 50 is back at
    // the start, and 76 - 50 = 26 is red again.
    for (const auto& [frame, red] : {std::pair{0, false}, {25, false}, {26, true}, {49, true}, {50, false}, {76, true}})
    {
        // A new zeroed target for each frame, so that nothing drawn for the previous one can
        // satisfy the checks.
        Argb target(32, 16);
        DrawBitmapText(font, {200, 0, frame}, grid, target.picture, true);
        const uint8_t* mark33 = target.At(3, 6);
        // The second cell begins at x = 8, so this is the same spot within its mark as mark33 is
        // in the first.
        const uint8_t* mark36 = target.At(8 + 3, 6);
        EXPECT_EQ(mark33[1], 90) << frame;
        if (red)
        {
            EXPECT_EQ(mark36[1], 250) << frame;
            EXPECT_EQ(mark36[2], 0) << frame;
            EXPECT_EQ(mark36[3], 0) << frame;
        }
        else
        {
            // Outside the red phase code 36 has to show the same colour as code 33.
            EXPECT_EQ(std::vector<uint8_t>(mark36 + 1, mark36 + 4), std::vector<uint8_t>(mark33 + 1, mark33 + 4)) << frame;
        }
        EXPECT_EQ(target.At(8, 0)[0], 0); // outside the mark's area
    }
}

TEST(DrawBitmapText, BackgroundOpacityGlyphsAndWidth)
{
    OsdFont font;
    ASSERT_EQ(LoadFontBitmap(font), 0);
    TextGrid grid = Line({'H', 'i', 300, 5});
    grid.background[0][0] = 10;
    Argb target(64, 16);
    const int width = DrawBitmapText(font, {150, 0, 0}, grid, target.picture, false);
    // Only 'H' and 'i' count: 2 * 8 = 16. The background still spans 4 * 8 = 32 pixels, so x = 20
    // lies in it, in a cell without a glyph, and x = 40 lies beyond it.
    EXPECT_EQ(width, 16); // codes outside 32..207 draw nothing
    // The line's background covers its four cells.
    EXPECT_EQ(target.At(20, 12)[0], 150);
    EXPECT_EQ(target.At(20, 12)[1], 10);
    EXPECT_EQ(target.At(40, 12)[0], 0);
    int ink = 0;
    for (int y = 0; y < 13; ++y)
        for (int x = 0; x < 8; ++x)
            ink += target.At(x, y)[0] == 255 && target.At(x, y)[1] == 254;
    EXPECT_GT(ink, 5);
    Argb other(64, 16);
    DrawBitmapText(font, {150, 1, 0}, grid, other.picture, false);
    EXPECT_EQ(other.At(20, 12)[0], 0); // no opacity outside the Input Select category
}

TEST(DrawBitmapText, GridsBeyondTheTargetDrawOnlyWhatFits)
{
    OsdFont font;
    ASSERT_EQ(LoadFontBitmap(font), 0);
    TextGrid grid;
    grid.lines = 1000;       // more than a grid holds
    grid.columns = 1000;
    grid.margin = 50;
    for (auto& line : grid.codes)
        for (auto& c : line)
            c = 36;
    // The positions start the grid above and left of the 40 x 20 target, across its lower right
    // corner, wholly outside it and at its origin.
    for (const auto& [x, y] : {std::pair{-100, -50}, {30, 10}, {5000, 5000}, {0, 0}})
    {
        grid.x = x;
        grid.y = y;
        Argb target(40, 20);
        DrawBitmapText(font, {255, 0, 30}, grid, target.picture, true);
        DrawBitmapText(font, {255, 0, 30}, grid, target.picture, false);
    }
}

TEST(DrawTextGridGlyphs, CutsGlyphsFromTheAtlasInsideTheTarget)
{
    BackgroundPicture atlas;
    ASSERT_EQ(LoadTextGridAtlas(atlas), 0);
    EXPECT_EQ(atlas.width, kGridAtlasWidth);

    PanePicture target;
    ASSERT_TRUE(ResizePanePicture(target, 200, 40));
    TextGrid grid = Line({'A', 'B', 207, 250, 0});
    // The widths follow the table: 12 each for 'A' and 'B', 0 for the empty record 207, 13 for
    // 250, which lies past the 208 records, and 7 for code 0. With fixed set, each of the five
    // cells takes 13.
    EXPECT_EQ(DrawTextGridGlyphs(target, grid, atlas, false), 12 + 12 + 0 + 13 + 7);
    EXPECT_EQ(DrawTextGridGlyphs(target, grid, atlas, true), 13 * 5);
    int ink = 0;
    // 'A' and 'B' advance 12 pixels each, so their ink lies in the first 24 columns.
    for (int x = 0; x < 24; ++x)
        for (int y = 0; y < 15; ++y)
            ink += target.data[static_cast<size_t>(y * target.stride + x * 2 + 1)] > 100;
    EXPECT_GT(ink, 10);

    grid.lines = 500;
    grid.columns = 500;
    for (auto& line : grid.codes)
        for (auto& c : line)
            c = 'W';
    // The largest code a cell can hold, far beyond the glyph table.
    grid.codes[3][7] = 0xFFFF;
    for (const auto& [x, y] : {std::pair{-300, -300}, {195, 38}, {9000, 9000}, {1, 1}})
    {
        grid.x = x;
        grid.y = y;
        // Only the last position, x = 1, draws with fixed cells; the others use the advances of
        // the table.
        DrawTextGridGlyphs(target, grid, atlas, x == 1);
    }
    BackgroundPicture none;
    // Without an atlas there is nothing to cut, but the width still comes from the glyph table.
    EXPECT_EQ(DrawTextGridGlyphs(target, Line({'A'}), none, false), 12);
}
