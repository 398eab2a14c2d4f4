#pragma once
// The text record every information-pane and overlay writer fills, and the one routine through which
// lines enter it. A column holds at most 100 lines of at most 99 characters; nothing is stored
// outside them, whatever a writer asks.

#include <cstdint>
#include <string>
#include <string_view>

struct AnalysisBuffer;
class SubAnalyser;

inline constexpr int kInfoLines = 100;
inline constexpr int kInfoLineSlots = 100;   // slot 0 stays 0; characters from slot 1
inline constexpr int kInfoLineChars = kInfoLineSlots - 1;
inline constexpr int kInfoColumns = 10;

// {alpha, red, green, blue}, each 0-255.
struct InfoColour
{
    int32_t alpha, red, green, blue;
};

// The engine's colour records.
struct InfoColours
{
    InfoColour title_teal;
    InfoColour dark_teal;
    InfoColour amber;
    InfoColour dark_red;
};
inline constexpr InfoColours kInfoColours = {{255, 0, 160, 160}, {255, 0, 100, 100}, {255, 240, 200, 0}, {255, 180, 0, 0}};
inline constexpr InfoColour kInfoOrange = {255, 240, 180, 0};

struct InfoTextBuffer
{
    InfoColour line_colours[kInfoLines];
    int32_t font_index;
    int32_t widest;       // largest line length written (characters + 1)
    int32_t line_count;   // the next line goes here
    int32_t left_gap;
    int32_t pixel_width;
    int32_t x_position;
    int32_t lines[kInfoLines][kInfoLineSlots]; // code points
    int32_t line_lengths[kInfoLines];
    const void* fonts[4];
};

struct InfoTextSet
{
    int32_t column_count = 1;
    InfoTextBuffer columns[kInfoColumns];
};

// Clears a column (all lines, colours and counts).
void ClearInfoText(InfoTextBuffer& column);
void ClearInfoText(InfoTextSet& set);

// Stores the text at line `index` (characters from slot 1 on, at most 99), the colour when given and
// the text is not empty; raises line_count by one, at most to 100. Answers characters + 1 (of what
// was stored). A line index outside 0 to 99 stores nothing.
int WriteInfoLine(InfoTextBuffer& column, int index, std::u32string_view text, const InfoColour* colour = nullptr);
// The same for 8-bit text, read as UTF-8 (invalid bytes become U+FFFD).
int WriteInfoLine(InfoTextBuffer& column, int index, std::string_view utf8, const InfoColour* colour = nullptr);
// Leaves an empty line (the column's line_count raised, at most to 100).
void SkipInfoLine(InfoTextBuffer& column);
// The text of a line as UTF-8 (tests, dumps).
std::string InfoLineText(const InfoTextBuffer& column, int index);

// What a writer gets beside the buffer: the pane slot, the caption decoder choice (0, 1, or -1 for
// the one with data), the caller's sub-analyser.
struct WriterContext
{
    int pane_slot = 0;
    int caption_decoder = -1;
    SubAnalyser* sub_analyser = nullptr;
};

// The writer of an info kind (1 to 15) into a set, and of an on-screen display item (1 to 5) into a
// column. A kind or item whose writer is not there writes nothing. Answer the writer's result, or 0.
int WriteInfoKind(int kind, const AnalysisBuffer& buffer, InfoTextSet& set, WriterContext& context);
int WriteOsdItem(int code, const AnalysisBuffer& buffer, InfoTextBuffer& column, WriterContext& context);
