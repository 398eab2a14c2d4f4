#pragma once
// Texts to glyph indexes of the pane text font (the list is in FontTables.h).

#include <string_view>

#include "panes/BitmapFont.h"

// The index of the first list entry equal to the character; 0 (the space) when there is none.
int GlyphIndexOf(char16_t c);

// Stores the glyph indexes of the first `widest` characters of the text (past its end: 0) in line 0
// of the grid from slot 0 on, at most a line's capacity, and makes the grid one line of that many
// glyphs. Answers the position after the last character with a non-zero index (1 when there is none).
int MapTextToGlyphs(TextGrid& grid, int widest, std::u16string_view text);
