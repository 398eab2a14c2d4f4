/*
 * Turns text into glyph indexes by a linear search of the glyph list and stores them in a one-line
 * text grid.
 */
#include "panes/GlyphMap.h"

#include <algorithm>

int GlyphIndexOf(char16_t c)
{
    for (int i = 0; i < kGlyphListSize; ++i)
        if (kGlyphList[static_cast<size_t>(i)] == c)
            return i;
    return 0;
}

int MapTextToGlyphs(TextGrid& grid, int widest, std::u16string_view text)
{
    const int n = std::clamp(widest, 0, TextGrid::kMaxColumns);
    int last = 0;
    for (int i = 0; i < n; ++i)
    {
        const int index = static_cast<size_t>(i) < text.size() ? GlyphIndexOf(text[static_cast<size_t>(i)]) : 0;
        grid.codes[0][i] = static_cast<uint16_t>(index);
        // Unknown characters also map to 0, so they are trimmed at the end like spaces.
        if (index != 0)
            last = i;
    }
    grid.lines = 1;
    grid.columns = n;
    return last + 1;
}
