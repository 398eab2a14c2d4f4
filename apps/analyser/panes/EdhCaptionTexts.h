#pragma once
// The texts of the EDH and line-CRC counters (info kind 13) and of the CEA-608 caption rows (info
// kind 3, on-screen display item 3, caption packet details).

#include <string>

struct AnalysisBuffer;
struct InfoTextBuffer;
struct InfoTextSet;

// Into the last column of the set from the first column's line count on; leaves one column.
int WriteEdhCrcErrors(const AnalysisBuffer& buffer, InfoTextSet& set);

// The rows decoder 0 or 1 displays; -1 takes decoder 0 when it has caption data, else decoder 1.
int WriteClosedCaptionInfo(const AnalysisBuffer& buffer, InfoTextBuffer& column, int decoder);

// The character a caption code (0x20-0xCF) stands for: 0x20-0x97 the pane font's glyph list, the
// others the extended characters CEA-608 names. 0 for codes outside.
char32_t CaptionCharacter(int code);
