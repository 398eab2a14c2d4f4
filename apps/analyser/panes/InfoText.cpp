/*
 * Keeps the text columns of the information panes and overlays, and calls the writer that fills
 * them. Both forms of WriteInfoLine end in the code point version, which alone clips the text and
 * keeps lengths and widest up to date. WriteInfoKind and WriteOsdItem pick a writer from tables
 * indexed by code, in which a null entry means that nothing is written.
 */
#include "panes/InfoText.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "panes/EdhCaptionTexts.h"

void ClearInfoText(InfoTextBuffer& column)
{
    // Font pointers are zeroed with the rest, so fonts set before a clear are lost.
    std::memset(static_cast<void*>(&column), 0, sizeof column);
}

void ClearInfoText(InfoTextSet& set)
{
    set.column_count = 1;
    for (InfoTextBuffer& c : set.columns)
        ClearInfoText(c);
}

int WriteInfoLine(InfoTextBuffer& column, int index, std::u32string_view text, const InfoColour* colour)
{
    const size_t n = std::min(text.size(), static_cast<size_t>(kInfoLineChars));
    // The count rises with each call, whatever the index: writing the same line twice raises it by
    // two, and so does an index that stores nothing.
    if (column.line_count < kInfoLines)
        ++column.line_count;
    if (index < 0 || index >= kInfoLines)
        return static_cast<int>(n) + 1;
    int32_t* line = column.lines[index];
    line[0] = 0;
    for (size_t i = 0; i < n; ++i)
        line[i + 1] = static_cast<int32_t>(text[i]);
    // Clears the rest of the line, so that a shorter text leaves no tail of a longer one.
    for (size_t i = n + 1; i < static_cast<size_t>(kInfoLineSlots); ++i)
        line[i] = 0;
    // Otherwise the line keeps the colour it had.
    if (colour != nullptr && n > 0)
        column.line_colours[index] = *colour;
    // Slot 0 is included: three characters give 4 and an empty text gives 1.
    const int length = static_cast<int>(n) + 1;
    column.line_lengths[index] = length;
    column.widest = std::max(column.widest, length);
    return length;
}

int WriteInfoLine(InfoTextBuffer& column, int index, std::string_view utf8, const InfoColour* colour)
{
    std::u32string text;
    text.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size())
    {
        const auto b = static_cast<uint8_t>(utf8[i]);
        // The lead byte tells how many continuation bytes follow; -1 marks a byte that cannot
        // start a sequence.
        int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
        char32_t cp = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
        // A sequence cut off by the end of the text is invalid, and this test keeps the loop from
        // reading past it.
        bool ok = extra >= 0 && i + static_cast<size_t>(extra) < utf8.size();
        for (int k = 1; ok && k <= extra; ++k)
        {
            const auto c = static_cast<uint8_t>(utf8[i + static_cast<size_t>(k)]);
            if ((c & 0xC0) != 0x80)
                ok = false;
            else
                cp = cp << 6 | (c & 0x3F);
        }
        if (!ok)
        {
            // Only the lead byte is consumed, so decoding resumes at the very next byte: E2
            // followed by 'A' gives U+FFFD and then 'A'.
            text.push_back(U'\uFFFD');
            ++i;
            continue;
        }
        text.push_back(cp);
        i += static_cast<size_t>(extra) + 1;
    }
    return WriteInfoLine(column, index, std::u32string_view(text), colour);
}

void SkipInfoLine(InfoTextBuffer& column)
{
    // Only the count moves; the line itself keeps what it held, which is nothing after a clear.
    if (column.line_count < kInfoLines)
        ++column.line_count;
}

std::string InfoLineText(const InfoTextBuffer& column, int index)
{
    std::string out;
    if (index < 0 || index >= kInfoLines)
        return out;
    // A line never written has length 0; the clamp turns the resulting -1 into no characters.
    const int n = std::clamp(column.line_lengths[index] - 1, 0, kInfoLineChars);
    for (int i = 1; i <= n; ++i)
    {
        const auto cp = static_cast<uint32_t>(column.lines[index][i]);
        if (cp < 0x80)
            out.push_back(static_cast<char>(cp));
        else if (cp < 0x800)
        {
            // The reverse of the decoding above: 0xE9 becomes C3 A9.
            out.push_back(static_cast<char>(0xC0 | cp >> 6));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
        else if (cp < 0x10000)
        {
            out.push_back(static_cast<char>(0xE0 | cp >> 12));
            out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
        else
        {
            out.push_back(static_cast<char>(0xF0 | cp >> 18));
            out.push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

namespace
{

using KindWriter = int (*)(const AnalysisBuffer&, InfoTextSet&, WriterContext&);
using OsdWriter = int (*)(const AnalysisBuffer&, InfoTextBuffer&, WriterContext&);

int KindClosedCaptions(const AnalysisBuffer& b, InfoTextSet& set, WriterContext& ctx)
{
    // A pane uses the decoder chosen in the context and writes to the first column only.
    return WriteClosedCaptionInfo(b, set.columns[0], ctx.caption_decoder);
}

int KindEdhCrc(const AnalysisBuffer& b, InfoTextSet& set, WriterContext&)
{
    return WriteEdhCrcErrors(b, set);
}

int OsdClosedCaptions(const AnalysisBuffer& b, InfoTextBuffer& column, WriterContext&)
{
    // The overlay takes whichever decoder has data.
    return WriteClosedCaptionInfo(b, column, -1);
}

// By kind 0 to 15; kinds whose writers are elsewhere or not there stay empty.
constexpr std::array<KindWriter, 16> kKindWriters = [] {
    // Entries not set here are null, which the dispatcher checks before it calls.
    std::array<KindWriter, 16> t{};
    t[3] = &KindClosedCaptions;
    t[13] = &KindEdhCrc;
    return t;
}();

// By on-screen display item code 0 to 5.
constexpr std::array<OsdWriter, 6> kOsdWriters = [] {
    std::array<OsdWriter, 6> t{};
    t[3] = &OsdClosedCaptions;
    return t;
}();

} // namespace

int WriteInfoKind(int kind, const AnalysisBuffer& buffer, InfoTextSet& set, WriterContext& context)
{
    // The range tests have to come first, since the last test already indexes the table.
    if (kind < 0 || kind >= static_cast<int>(kKindWriters.size()) || kKindWriters[static_cast<size_t>(kind)] == nullptr)
        return 0;
    return kKindWriters[static_cast<size_t>(kind)](buffer, set, context);
}

int WriteOsdItem(int code, const AnalysisBuffer& buffer, InfoTextBuffer& column, WriterContext& context)
{
    // Item codes follow the same rule, but their writers get a single column instead of a set.
    if (code < 0 || code >= static_cast<int>(kOsdWriters.size()) || kOsdWriters[static_cast<size_t>(code)] == nullptr)
        return 0;
    return kOsdWriters[static_cast<size_t>(code)](buffer, column, context);
}
