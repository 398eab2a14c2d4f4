/*
 * Writes two blocks of text into info records: the EDH or CRC error counters with their running
 * time, and the caption rows of one decoder. Both take their values from the stream mirror of the
 * analysis buffer and append line by line, so the order of the calls is the order of the lines.
 * The video standard picks the counter lines, and the ribbon category decides whether the captions
 * get a title.
 */
#include "panes/EdhCaptionTexts.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "CaptionOutput.h"
#include "engine/AnalysisBuffer.h"
#include "panes/FontTables.h"
#include "panes/InfoText.h"

namespace
{

// Codes 0x98-0xCF: the rest of the extended characters of codes 0x12 and 0x13.
constexpr char32_t kExtended[0xD0 - 0x98] = {
    U'*', U'\'', U'\u2014', U'\u00A9', U'\u2120', U'\u2022', U'\u201C', U'\u201D',
    U'\u00C0', U'\u00C2', U'\u00C7', U'\u00C8', U'\u00CA', U'\u00CB', U'\u00EB', U'\u00CE',
    U'\u00CF', U'\u00EF', U'\u00D4', U'\u00D9', U'\u00F9', U'\u00DB', U'\u00AB', U'\u00BB',
    U'\u00C3', U'\u00E3', U'\u00CD', U'\u00CC', U'\u00EC', U'\u00D2', U'\u00F2', U'\u00D5',
    U'\u00F5', U'{', U'}', U'\\', U'^', U'_', U'|', U'~',
    U'\u00C4', U'\u00E4', U'\u00D6', U'\u00F6', U'\u00DF', U'\u00A5', U'\u00A4', U'\u00A6',
    U'\u00C5', U'\u00E5', U'\u00D8', U'\u00F8', U'\u250C', U'\u2510', U'\u2514', U'\u2518'};

// Appends by writing at line_count, and relies on WriteInfoLine to move the count past the new
// line.
void Line(InfoTextBuffer& c, const std::string& text, const InfoColour* colour = nullptr)
{
    WriteInfoLine(c, c.line_count, std::string_view(text), colour);
}

} // namespace

// Both ranges are indexed from their first code: 0x2A takes entry 10 of the glyph list, and 0xCF
// takes entry 55, the last of kExtended.
char32_t CaptionCharacter(int code)
{
    if (code >= 0x20 && code < 0x20 + kGlyphListSize)
        return static_cast<char32_t>(kGlyphList[static_cast<size_t>(code - 0x20)]);
    if (code >= 0x98 && code < 0xD0)
        return kExtended[code - 0x98];
    return 0;
}

int WriteEdhCrcErrors(const AnalysisBuffer& buffer, InfoTextSet& set)
{
    // The clamp keeps the index inside columns even when the set holds a count of 0 or one too
    // large. With two columns, last is 1, and the text starts there below the lines of column 0.
    const int last = std::clamp(set.column_count, 1, kInfoColumns) - 1;
    InfoTextBuffer& c = set.columns[last];
    c.line_count = std::clamp(set.columns[0].line_count, 0, kInfoLines);
    const KvVidStdInfo& info = buffer.video_info;
    const EdhCrcCounters& n = buffer.stream_mirror.edh_crc_counters;
    char text[128];
    auto titled = [&](const char* heading) {
        Line(c, " ");
        Line(c, " ");
        Line(c, heading);
        Line(c, "                   ");
        Line(c, "  (EDH / CRC)        : Error Count");
        // Colours the newest line of each column: the heading just written in the last one, and
        // whatever line came last in the others. Empty columns are skipped, as their index would
        // be -1.
        for (int k = 0; k <= last; ++k)
        {
            InfoTextBuffer& col = set.columns[k];
            if (col.line_count > 0)
                col.line_colours[col.line_count - 1] = kInfoColours.title_teal;
        }
    };
    // Tested before m_IsHd, because a 4K signal may have both flags set and would otherwise get
    // the CRC lines.
    if (info.m_Is4k)
    {
        Line(c, " ");
        Line(c, " ");
        Line(c, "  CRC check not supported in 4K mode");
        set.column_count = 1;
        return 0;
    }
    if (!info.m_IsHd)
    {
        titled("  Error Detection and Handling");
        std::snprintf(text, sizeof text, "  Active Picture Area: %d", n.active_picture_errors);
        Line(c, text);
        if (info.m_VidStd != KVAPI_VIDSTD_525I59_94)
        {
            std::snprintf(text, sizeof text, "  ANC Data Area      : %d", n.full_field_errors);
            Line(c, text);
        }
    }
    else
    {
        titled("  CRC Check");
        std::snprintf(text, sizeof text, "  CRC Line Errors    : %d", n.line_crc_errors);
        Line(c, text);
    }
    if (info.m_Fps > 0)
    {
        // Whole seconds, fraction dropped: 1500 frames at 25 per second give 60, shown as 01:00,
        // and at 29.97 they give 50, shown as 00:50. Minutes are not carried into hours.
        const long long s = static_cast<long long>(static_cast<double>(n.frames_checked) / info.m_Fps);
        std::snprintf(text, sizeof text, "  Running Time       : %02lld:%02lld", s / 60, s % 60);
    }
    else
    {
        // A frame without a standard has no rate to turn frames into time.
        std::snprintf(text, sizeof text, "  Running Time       : --:--");
    }
    Line(c, text);
    set.column_count = 1;
    return 0;
}

int WriteClosedCaptionInfo(const AnalysisBuffer& buffer, InfoTextBuffer& column, int decoder)
{
    const CaptionOutput* outputs = buffer.stream_mirror.caption_output;
    int d = decoder;
    // Any value other than 0 and 1 leaves the choice to the data. Decoder 0 needs both its present
    // flag and at least one used row; otherwise decoder 1 is taken, even if that is empty too.
    if (d != 0 && d != 1)
    {
        bool data = false;
        for (int r = 0; r < kCaptionRows; ++r)
            data = data || outputs[0].row_used[r] != 0;
        d = outputs[0].present && data ? 0 : 1;
    }
    const CaptionOutput& out = outputs[d];
    const int category = buffer.stream_mirror.ribbon_category;
    // Six title lines come first in these categories, the fifth of them in teal.
    if (category == 1 || category == 6 || category == 10)
    {
        Line(column, "\n");
        Line(column, "\n");
        Line(column, " Closed Caption\n");
        Line(column, "\n");
        Line(column, " CC608\n", &kInfoColours.title_teal);
        Line(column, "\n");
    }
    for (int r = 0; r < kCaptionRows; ++r)
    {
        if (!out.row_used[r])
            continue;
        std::u32string text;
        for (int i = 0; i < kCaptionColumns; ++i)
        {
            const int code = out.rows[r][i];
            // A code of 0 ends the row, whereas an unknown code becomes a blank so that the
            // characters after it keep their columns.
            if (code == 0)
                break;
            const char32_t ch = CaptionCharacter(code);
            text.push_back(ch != 0 ? ch : U' ');
        }
        WriteInfoLine(column, column.line_count, std::u32string_view(text));
    }
    // Checked apart from the rows: used rows are written whether or not the decoder is marked
    // present.
    if (!out.present)
        Line(column, "No CC Data found\n");
    return 0;
}
