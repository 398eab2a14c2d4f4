/*
 * Loads two bitmap fonts from resources and draws grids of character codes with them.
 * LoadFontFromBmp turns a 32-bit BMP into an RGBA atlas with a glyph table, which DrawBitmapText
 * adds onto a coloured background in an ARGB picture. LoadTextGridAtlas and DrawTextGridGlyphs do
 * the same job for UYVY pane pictures, where two pixels share their chroma and positions are
 * rounded to whole pairs. An atlas has to be loaded before drawing; without one the text still
 * advances but no glyph pixels are copied.
 */
#include "panes/BitmapFont.h"
#include "panes/PictureRect.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "panes/BitmapResources.h"
#include "panes/PictureHelpers.h"

// Answers 0 on success, -1 when the data is no readable 32-bit BMP and kOutOfMemory when the atlas
// cannot be allocated. The font is emptied first, so a failed load leaves no glyphs of the former
// atlas behind.
int32_t LoadFontFromBmp(OsdFont& font, const uint8_t* bmp, size_t size)
{
    font.atlas.reset();
    font.width = font.height = font.stride = 0;
    for (auto& g : font.glyphs)
        g = OsdGlyph();
    BmpInfo info;
    if (!ReadBmp(bmp, size, info) || info.bits != 32)
        return -1;
    const size_t w = static_cast<size_t>(info.width), h = static_cast<size_t>(info.height);
    std::unique_ptr<uint8_t[]> atlas(new (std::nothrow) uint8_t[w * h * 4]);
    if (!atlas)
        return kOutOfMemory;
    for (size_t r = 0; r < h; ++r)
    {
        // Bottom-up rows are reversed; each stored pixel (A, R, G, B) becomes (R, G, B, A).
        const uint8_t* s = info.pixels + (info.top_down ? r : h - 1 - r) * info.row_bytes;
        uint8_t* d = atlas.get() + r * w * 4;
        for (size_t x = 0; x < w; ++x, s += 4, d += 4)
        {
            d[0] = s[1];
            d[1] = s[2];
            d[2] = s[3];
            d[3] = s[0];
        }
    }
    font.atlas = std::move(atlas);
    font.width = info.width;
    font.height = info.height;
    font.stride = info.width * 4;
    for (const OsdGlyphEntry& e : kOsdGlyphTable)
    {
        // A glyph the atlas does not wholly hold stays empty.
        if (e.x < 0 || e.y < 0 || e.x + e.width > font.width || e.y + e.height > font.height)
            continue;
        // The cast keeps characters above 127 from becoming negative indexes where char is signed.
        font.glyphs[static_cast<uint8_t>(e.character)] = {e.width, e.height, e.width, e.height, e.x, e.y, e.x_offset, e.y_offset};
    }
    return 0;
}

int32_t LoadFontBitmap(OsdFont& font)
{
    const BitmapResource res = FindBitmapResource(kResOsdFont);
    return LoadFontFromBmp(font, res.data, res.size);
}

namespace
{
// Glyph colours stop at 254, not 255.
uint8_t Clip254(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 254)); }

// Null for a position outside the picture; callers skip such pixels, which is how text is clipped
// at all four edges. The caller must have checked that the picture has data.
uint8_t* PixelAt(ArgbPicture& t, int x, int y)
{
    if (x < 0 || y < 0 || x >= t.width || y >= t.height)
        return nullptr;
    return t.data + static_cast<size_t>(y) * static_cast<size_t>(t.stride) + static_cast<size_t>(x) * 4;
}

// Takes codes 33 to 38 only, as the colour index is computed from the code without a check. 33 to
// 35 show a steady colour; 36 to 38 use the same three colours but blink with the alarm colour.
void DrawStatusMark(ArgbPicture& t, int x0, int y0, int code, int64_t frame)
{
    const uint8_t* colour;
    if (code <= 35)
        colour = kStatusMarkColours[code - 33];
    else
        colour = (frame % 50 + 50) % 50 < 26 ? kStatusMarkColours[code - 36] : kStatusMarkAlarm;
    for (int r = 0; r < kOsdGlyphHeight; ++r)
        for (int c = 0; c < kOsdGlyphWidth; ++c)
        {
            uint8_t* p = PixelAt(t, x0 + c, y0 + r);
            if (!p)
                continue;
            // A 6 x 6 opaque square; the rest of the cell becomes fully transparent black and
            // replaces the background.
            const bool inside = r >= 4 && r <= 9 && c >= 1 && c <= 6;
            p[0] = inside ? 255 : 0;
            p[1] = inside ? colour[0] : 0;
            p[2] = inside ? colour[1] : 0;
            p[3] = inside ? colour[2] : 0;
        }
}
} // namespace

// Paints a background band and then the glyphs for each line. Answers the width in pixels of the
// last line, not of the widest, and 0 for an unusable target or an empty grid.
int DrawBitmapText(OsdFont& font, const OsdTextSettings& settings, const TextGrid& grid, ArgbPicture& target, bool animate)
{
    // 100 is neutral in the percent arithmetic below, so factors set by a caller beforehand have
    // no effect.
    font.factor_r = font.factor_g = font.factor_b = font.factor_alpha = 100;
    if (!target.data || target.width <= 0 || target.height <= 0 || target.stride < target.width * 4)
        return 0;
    const int lines = std::clamp(grid.lines, 0, TextGrid::kMaxLines);
    const int columns = std::clamp(grid.columns, 0, TextGrid::kMaxColumns);
    const uint8_t alpha = static_cast<uint8_t>(settings.ribbon_category == 0 ? std::clamp(settings.osd_opacity, 0, 255) : 0);
    int lastWidth = 0;
    for (int i = 0; i < lines; ++i)
    {
        const int lineY = grid.y + i * kOsdGlyphHeight;
        // The margin widens the background only; a negative one counts as 0.
        const int cells = columns + std::max(0, grid.margin);
        // The band must come before the glyphs, because they are added to what is already there.
        for (int r = 0; r < kOsdGlyphHeight; ++r)
            for (int c = 0; c < cells * kOsdGlyphWidth; ++c)
                if (uint8_t* p = PixelAt(target, grid.x + c, lineY + r))
                {
                    p[0] = alpha;
                    p[1] = grid.background[i][0];
                    p[2] = grid.background[i][1];
                    p[3] = grid.background[i][2];
                }
        int x = grid.x;
        for (int j = 0; j < columns; ++j)
        {
            const int code = grid.codes[i][j];
            // Such codes take up no space: the next character moves into their place.
            if (code < 32 || code > 207)
                continue;
            // Without animate these codes are drawn as ordinary glyphs of the font.
            if (animate && code >= 33 && code <= 38)
            {
                DrawStatusMark(target, x, lineY, code, settings.frame_number);
                x += kOsdGlyphWidth;
                continue;
            }
            const OsdGlyph& g = font.glyphs[code];
            if (font.atlas && g.width > 0)
                for (int r = 0; r < g.height; ++r)
                    for (int c = 0; c < g.width; ++c)
                    {
                        const uint8_t* a = font.atlas.get() + static_cast<size_t>(g.y + r) * static_cast<size_t>(font.stride) +
                                           static_cast<size_t>(g.x + c) * 4;
                        if (a[3] == 0)
                            continue;
                        uint8_t* p = PixelAt(target, x + g.x_offset + c, lineY + g.y_offset + r);
                        if (!p)
                            continue;
                        // The glyph is added to the background rather than mixed with it.
                        // Background 40, glyph 200 and glyph alpha 128 give 40 + 200 * 128 / 255 =
                        // 140; background 200 with an opaque 200 gives 400, clipped to 254.
                        const int factors[3] = {font.factor_r, font.factor_g, font.factor_b};
                        for (int k = 0; k < 3; ++k)
                            p[1 + k] = Clip254(p[1 + k] + a[k] * factors[k] / 100 * font.factor_alpha / 100 * a[3] / 255);
                        // The glyph's alpha replaces that of the background, so text keeps its own
                        // opacity whatever osd_opacity says.
                        p[0] = a[3];
                    }
            // A character without a glyph leaves a gap one cell wide.
            x += g.width > 0 ? g.width : kOsdGlyphWidth;
        }
        lastWidth = x - grid.x;
    }
    return lastWidth;
}

int32_t LoadTextGridAtlas(BackgroundPicture& atlas)
{
    const BitmapResource res = FindBitmapResource(kResTextGridFont);
    return LoadBackgroundFromBmp(atlas, 0, res.data, res.size);
}

namespace
{
// Paints a rectangle black, clipped to the picture. The left edge is rounded down to an even
// column, so that a pixel pair is not entered at its second half.
void FillBlank(PanePicture& dst, int dx, int dy, int w, int h)
{
    dx &= ~1;
    for (int r = std::max(0, dy); r < std::min(dy + h, dst.height); ++r)
        for (int c = std::max(0, dx); c < std::min(dx + w, dst.width); ++c)
        {
            uint8_t* pair = dst.data.get() + static_cast<size_t>(r) * static_cast<size_t>(dst.stride) + static_cast<size_t>(c / 2) * 4;
            // A pair is stored as U, Y, V, Y: chroma 128 is neutral, and the column's parity picks
            // the luma byte. Column 5 lies in pair 2 and clears byte 3.
            pair[0] = pair[2] = 128;
            pair[(c & 1) ? 3 : 1] = 0;
        }
}
} // namespace

// Answers the width of the widest line, or 0 for an unusable target. A missing atlas, or one that
// is not UYVY, still gives the full width, so the layout does not depend on it.
int DrawTextGridGlyphs(PanePicture& target, const TextGrid& grid, const BackgroundPicture& atlas, bool fixed)
{
    if (!target.data || target.width <= 0 || target.height <= 0)
        return 0;
    const int lines = std::clamp(grid.lines, 0, TextGrid::kMaxLines);
    const int columns = std::clamp(grid.columns, 0, TextGrid::kMaxColumns);
    const bool haveAtlas = atlas.data && atlas.pixel_format == AV_PIX_FMT_UYVY422;
    int widest = 0;
    int previousHeight = kGridBlankHeight;
    for (int i = 0; i < lines; ++i)
    {
        // The line pitch is the height of the last glyph or blank placed before this line. With a
        // height of 20, the line with index 2 starts at grid.y + 40.
        const int y = grid.y + i * previousHeight;
        int x = grid.x;
        for (int j = 0; j < columns; ++j)
        {
            const int c = grid.codes[i][j];
            if (c < kGridGlyphCount)
            {
                const GridGlyphRecord& g = kGridGlyphTable[static_cast<size_t>(c)];
                const int advance = fixed ? kGridFixedAdvance : g.advance;
                if (haveAtlas && g.height > 0)
                {
                    // Starts on whole pixel pairs, so that chroma stays in place.
                    const PaneTarget source{atlas.data.get(), atlas.width, atlas.height, atlas.stride};
                    // The atlas holds 16 cells per row, so code 35 is taken from column 3 of row
                    // 2. Only the drawing position is rounded, not x itself, so rounding does not
                    // add up along the line.
                    CopyPictureRect(source, TargetOf(target), x & ~1, y, advance & ~1, g.height,
                                    ((c % 16) * kGridCellWidth + g.x_offset) & ~1, (c / 16) * kGridCellHeight + g.y_offset);
                }
                if (g.height > 0)
                    previousHeight = g.height;
                x += advance;
            }
            else
            {
                // Codes beyond the glyph table become a black cell with the fixed advance, even in
                // proportional mode.
                FillBlank(target, x, y, kGridFixedAdvance, kGridBlankHeight);
                previousHeight = kGridBlankHeight;
                x += kGridFixedAdvance;
            }
        }
        widest = std::max(widest, x - grid.x);
    }
    return widest;
}
