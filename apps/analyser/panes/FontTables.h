#pragma once
// The glyph tables of the engine's two bitmap fonts. The resource generator draws the atlases from
// the same tables, so a glyph is always found where the table says.

#include <array>
#include <cstdint>

// OSD font: fixed 8 x 13 glyphs for the character codes 32 to 249, 32 per atlas row.
inline constexpr int kOsdGlyphWidth = 8;
inline constexpr int kOsdGlyphHeight = 13;
inline constexpr int kOsdFirstCode = 32;
inline constexpr int kOsdGlyphCount = 218;
inline constexpr int kOsdGlyphsPerRow = 32;
inline constexpr int kOsdAtlasSize = 256;

struct OsdGlyphEntry
{
    int16_t character;
    int16_t x;
    int16_t y;
    int16_t width;
    int16_t height;
    int16_t x_offset;
    int16_t y_offset;
};

inline constexpr std::array<OsdGlyphEntry, kOsdGlyphCount> MakeOsdGlyphTable()
{
    std::array<OsdGlyphEntry, kOsdGlyphCount> table{};
    for (int i = 0; i < kOsdGlyphCount; ++i)
        table[static_cast<size_t>(i)] = {static_cast<int16_t>(kOsdFirstCode + i),
                                         static_cast<int16_t>((i % kOsdGlyphsPerRow) * kOsdGlyphWidth),
                                         static_cast<int16_t>((i / kOsdGlyphsPerRow) * kOsdGlyphHeight),
                                         kOsdGlyphWidth, kOsdGlyphHeight, 0, 0};
    return table;
}
inline constexpr std::array<OsdGlyphEntry, kOsdGlyphCount> kOsdGlyphTable = MakeOsdGlyphTable();
static_assert((kOsdGlyphCount + kOsdGlyphsPerRow - 1) / kOsdGlyphsPerRow * kOsdGlyphHeight <= kOsdAtlasSize);

// Text-grid font: 208 records indexed by glyph code; the atlas cell of code c is at column
// (c mod 16) x 17 and row (c / 16) x 35. Codes above 207 are blanks of 13 x 15.
inline constexpr int kGridCellWidth = 17;
inline constexpr int kGridCellHeight = 35;
inline constexpr int kGridGlyphCount = 208;
inline constexpr int kGridAtlasWidth = 16 * kGridCellWidth;
inline constexpr int kGridAtlasHeight = (kGridGlyphCount / 16) * kGridCellHeight;
inline constexpr int kGridFixedAdvance = 13;
inline constexpr int kGridBlankHeight = 15;

struct GridGlyphRecord
{
    int16_t advance;
    int16_t height;
    int16_t x_offset;
    int16_t y_offset;
};

inline constexpr std::array<GridGlyphRecord, kGridGlyphCount> MakeGridGlyphTable()
{
    std::array<GridGlyphRecord, kGridGlyphCount> table{};
    for (auto& r : table)
        r = {12, 15, 2, 1};
    // The records that draw the mosaic marks of the first codes sit at the right of their cells.
    table[0] = {7, 15, 12, 1};
    for (int c = 1; c <= 3; ++c)
        table[static_cast<size_t>(c)] = {9, 15, 12, 1};
    table[32] = {12, 15, 12, 1};
    table[207] = {0, 0, 0, 0};
    return table;
}
inline constexpr std::array<GridGlyphRecord, kGridGlyphCount> kGridGlyphTable = MakeGridGlyphTable();

// The glyph list of the pane text font: the CEA-608 basic set from 0x20 to 0x7F with its
// substitutions, the 16 special characters and the first eight extended ones. The text-grid atlas
// holds glyph c of this list in its cell c; the cells above the list hold the characters of their code.
inline constexpr int kGlyphListSize = 120;

inline constexpr std::array<char16_t, kGlyphListSize> kGlyphList = {
    u' ', u'!', u'"', u'#', u'$', u'%', u'&', u'\'', u'(', u')', u'á', u'+', u',', u'-', u'.', u'/',
    u'0', u'1', u'2', u'3', u'4', u'5', u'6', u'7', u'8', u'9', u':', u';', u'<', u'=', u'>', u'?',
    u'@', u'A', u'B', u'C', u'D', u'E', u'F', u'G', u'H', u'I', u'J', u'K', u'L', u'M', u'N', u'O',
    u'P', u'Q', u'R', u'S', u'T', u'U', u'V', u'W', u'X', u'Y', u'Z', u'[', u'é', u']', u'í', u'ó',
    u'ú', u'a', u'b', u'c', u'd', u'e', u'f', u'g', u'h', u'i', u'j', u'k', u'l', u'm', u'n', u'o',
    u'p', u'q', u'r', u's', u't', u'u', u'v', u'w', u'x', u'y', u'z', u'ç', u'÷', u'Ñ', u'ñ', u'■',
    u'®', u'°', u'½', u'¿', u'™', u'¢', u'£', u'♪', u'à', u' ', u'è', u'â', u'ê', u'î', u'ô', u'û',
    u'Á', u'É', u'Ó', u'Ú', u'Ü', u'ü', u'´', u'¡'};


// Bitmap resource ids.
inline constexpr int kResOsdFont = 105;
inline constexpr int kResPictureOverlay = 108;
inline constexpr int kResVectorscope = 109;
inline constexpr int kResAudioMeter = 110;
inline constexpr int kResWaveform = 111;
inline constexpr int kResCie = 112;
inline constexpr int kResTextGridFont = 113;
