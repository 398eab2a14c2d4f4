#pragma once
// The engine's two bitmap fonts and their renderers: the OSD font (8 x 13 glyphs, drawn with colour
// blending into 32-bit ARGB text pictures) and the text-grid font (glyphs cut from a 4:2:2 atlas
// straight into a pane picture). Grids carry decoded captions and teletext from the signal, so every
// glyph and background row is clipped to its target.

#include <cstdint>
#include <memory>

#include "panes/FontTables.h"
#include "panes/PanePicture.h"

struct OsdGlyph
{
    int16_t width = 0;
    int16_t height = 0;
    int16_t cell_width = 0;
    int16_t cell_height = 0;
    int16_t x = 0;
    int16_t y = 0;
    int16_t x_offset = 0;
    int16_t y_offset = 0;
};

struct OsdFont
{
    std::unique_ptr<uint8_t[]> atlas; // top-down, per pixel R, G, B, alpha
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
    OsdGlyph glyphs[256];
    // Colour factors in percent.
    int32_t factor_r = 100;
    int32_t factor_g = 100;
    int32_t factor_b = 100;
    int32_t factor_alpha = 100;
};

// Builds the OSD font from the embedded atlas (or the given BMP image). 0, kOutOfMemory, or -1 for a
// missing or malformed atlas (the font is then empty and draws nothing).
int32_t LoadFontBitmap(OsdFont& font);
int32_t LoadFontFromBmp(OsdFont& font, const uint8_t* bmp, size_t size);

// A grid of glyph codes: up to 100 per line.
struct TextGrid
{
    static constexpr int kMaxColumns = 100;
    static constexpr int kMaxLines = 64;
    uint16_t codes[kMaxLines][kMaxColumns] = {};
    int32_t lines = 0;
    int32_t columns = 0;
    int32_t x = 0;                      // position of the first glyph
    int32_t y = 0;
    uint8_t background[kMaxLines][3] = {}; // per line R, G, B
    int32_t margin = 0;                 // background cells beyond the columns
};

// A 32-bit picture, per pixel A, R, G, B.
struct ArgbPicture
{
    uint8_t* data = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
};

// What DrawBitmapText reads of the analysis buffer.
struct OsdTextSettings
{
    int32_t osd_opacity = 0;
    int32_t ribbon_category = 0;
    int64_t frame_number = 0;
};

// Status-mark colours (R, G, B) of codes 33 to 35, and the blink colour of 36 to 38.
inline constexpr uint8_t kStatusMarkColours[3][3] = {{90, 90, 90}, {0, 240, 0}, {180, 180, 0}};
inline constexpr uint8_t kStatusMarkAlarm[3] = {250, 0, 0};

// Draws the grid with the OSD font; answers the drawn width of the last line.
int DrawBitmapText(OsdFont& font, const OsdTextSettings& settings, const TextGrid& grid, ArgbPicture& target, bool animate);

// Draws the grid with the text-grid font from its 4:2:2 atlas into a pane picture; answers the widest
// line's width (the target's width word).
int DrawTextGridGlyphs(PanePicture& target, const TextGrid& grid, const BackgroundPicture& atlas, bool fixed);
// Loads the text-grid atlas (4:2:2) from the embedded bitmap. 0 or an error as for the backgrounds.
int32_t LoadTextGridAtlas(BackgroundPicture& atlas);
