// The EDH/CRC counter texts and the caption rows as the text record takes them, and the caption
// characters through the pane font's glyph list.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <kvapi/KvVidStd.h>

#include "engine/AnalysisBuffer.h"
#include "panes/EdhCaptionTexts.h"
#include "panes/GlyphMap.h"
#include "panes/InfoText.h"

namespace {

// Collects the written lines as strings. from skips the leading lines that a writer left alone.
std::vector<std::string> Lines(const InfoTextBuffer& c, int from = 0)
{
    std::vector<std::string> out;
    for (int i = from; i < c.line_count; ++i)
        out.push_back(InfoLineText(c, i));
    return out;
}

// Fills in only the video standard; each test sets the counters or caption rows that it needs.
std::unique_ptr<AnalysisBuffer> Buffer(int vidStd)
{
    auto b = std::make_unique<AnalysisBuffer>();
    KvapiGetVidStdInfo(vidStd, b->video_info);
    return b;
}

} // namespace

TEST(EdhCrcTexts, ByStandard)
{
    struct Case
    {
        const char* name;
        int vidStd;
        // Used as a switch, not as a rate: a negative value makes the loop set m_Fps to 0, and 0
        // leaves the standard's rate in place.
        double fps;    // 0: the standard's
        EdhCrcCounters counters;
        std::vector<std::string> lines;
    };
    // The counters all differ, so a line that printed the wrong one would show. The frame counts
    // give the times: 1500 / 25 = 60 s and 1500 / 29.97 = 50 s here, 1800 / 59.94 = 30 s and 1800
    // / 29.97 = 60 s for the HD set.
    EdhCrcCounters sd{};
    sd.active_picture_errors = 2;
    sd.full_field_errors = 5;
    sd.line_crc_errors = 9;
    sd.frames_checked = 1500;
    EdhCrcCounters hd{};
    hd.line_crc_errors = 3;
    hd.active_picture_errors = 7;
    hd.frames_checked = 1800;
    const std::string heading = "  (EDH / CRC)        : Error Count";
    const std::vector<Case> cases = {
        {"625i50", KVAPI_VIDSTD_625I50, 0, sd,
         {" ", " ", "  Error Detection and Handling", "                   ", heading, "  Active Picture Area: 2",
          "  ANC Data Area      : 5", "  Running Time       : 01:00"}},
        {"525i59.94 has no ANC data line", KVAPI_VIDSTD_525I59_94, 0, sd,
         {" ", " ", "  Error Detection and Handling", "                   ", heading, "  Active Picture Area: 2",
          "  Running Time       : 00:50"}},
        {"HD shows the line errors whatever the EDH counters hold", KVAPI_VIDSTD_1080P59_94, 0, hd,
         {" ", " ", "  CRC Check", "                   ", heading, "  CRC Line Errors    : 3",
          "  Running Time       : 00:30"}},
        {"29.97: frames over the rate", KVAPI_VIDSTD_1080I59_94, 0, hd,
         {" ", " ", "  CRC Check", "                   ", heading, "  CRC Line Errors    : 3",
          "  Running Time       : 01:00"}},
        {"a rate of 0", KVAPI_VIDSTD_1080I50, -1, hd,
         {" ", " ", "  CRC Check", "                   ", heading, "  CRC Line Errors    : 3",
          "  Running Time       : --:--"}},
        {"4K", KVAPI_VIDSTD_2160P50, 0, hd, {" ", " ", "  CRC check not supported in 4K mode"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto b = Buffer(c.vidStd);
        if (c.fps < 0)
            b->video_info.m_Fps = 0;
        if (c.vidStd == KVAPI_VIDSTD_2160P50)
        {
            // Both flags are set, so the case also proves that the 4K text wins over the HD one.
            b->video_info.m_Is4k = true;
            b->video_info.m_IsHd = true;
        }
        b->stream_mirror.edh_crc_counters = c.counters;
        auto set = std::make_unique<InfoTextSet>();
        ClearInfoText(*set);
        set->column_count = 2;
        WriteInfoLine(set->columns[0], 0, std::string_view("first"));
        // Goes through the dispatcher by kind number, so the routing of kind 13 is tested along
        // with the text. The temporary context lives until the call has returned.
        WriteInfoKind(13, *b, *set, *std::make_unique<WriterContext>());
        EXPECT_EQ(set->column_count, 1);
        EXPECT_EQ(Lines(set->columns[1], 1), c.lines);
        // The 4K case has just three lines and no heading to colour.
        if (c.lines.size() > 3)
        {
            // The heading line is title teal in every column.
            const InfoColour& teal = set->columns[1].line_colours[5];
            EXPECT_EQ(teal.green, 160);
            EXPECT_EQ(set->columns[0].line_colours[0].green, 160);
        }
    }
}

TEST(CaptionTexts, RowsTitlesAndDecoderChoice)
{
    auto b = Buffer(KVAPI_VIDSTD_1080I50);
    CaptionOutput* out = b->stream_mirror.caption_output;
    // Fills the row to its full width with blanks (0x20), since a 0 would end it: \"ZIVRA\" is
    // followed by 27 blanks to make 32. The cast to unsigned char keeps bytes above 0x7F from
    // becoming negative codes.
    auto setRow = [](CaptionOutput& o, int row, const std::string& t) {
        o.row_used[row] = 1;
        for (int i = 0; i < kCaptionColumns; ++i)
            o.rows[row][i] = i < static_cast<int>(t.size()) ? static_cast<unsigned char>(t[static_cast<size_t>(i)]) : 0x20;
    };
    struct Case
    {
        const char* name;
        int category;
        int decoder;
        // Run inside the loop after the decoders are cleared, not while the table is built, so the
        // cases do not overwrite each other.
        std::function<void()> fill;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"no data", 3, 0, [&] {}, {"No CC Data found\n"}},
        {"decoder 0 in the Analyser view", 1, 0,
         [&] {
             out[0].present = 1;
             setRow(out[0], 14, "ZIVRA");
         },
         {"\n", "\n", " Closed Caption\n", "\n", " CC608\n", "\n", "ZIVRA" + std::string(27, ' ')}},
        {"decoder 0 empty, -1 takes decoder 1", 3, -1,
         [&] {
             // Decoder 0 is present but has no used row, which shows that presence alone does not
             // get it chosen.
             out[0].present = 1;
             out[1].present = 1;
             setRow(out[1], 2, "CDP");
         },
         {"CDP" + std::string(29, ' ')}},
        {"a code 0 ends the row", 3, 1,
         [&] {
             out[1].present = 1;
             setRow(out[1], 0, "AB");
             // Replaces the blank after \"AB\". The 29 blanks behind it must not reach the text.
             out[1].rows[0][2] = 0;
         },
         {"AB"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Clears both decoders, so no row or flag of the previous case survives.
        std::memset(static_cast<void*>(out), 0, sizeof(CaptionOutput) * 2);
        c.fill();
        b->stream_mirror.ribbon_category = c.category;
        auto column = std::make_unique<InfoTextBuffer>();
        ClearInfoText(*column);
        WriteClosedCaptionInfo(*b, *column, c.decoder);
        EXPECT_EQ(Lines(*column), c.lines);
        if (c.category == 1)
        {
            // Index 4 is the \" CC608\" line, the fifth of the six title lines.
            EXPECT_EQ(column->line_colours[4].green, 160);
        }
    }
}

TEST(CaptionTexts, CharactersReachTheirGlyphs)
{
    // Row codes 0x2A, 0x5C, 0x7F and the special characters 0x80-0x97 come out as the characters of
    // glyphs 10, 60, 95 and 96-119. The transparent space (0x89) is a blank as glyph 105 is.
    auto b = Buffer(KVAPI_VIDSTD_1080I50);
    CaptionOutput& o = b->stream_mirror.caption_output[0];
    o.present = 1;
    o.row_used[0] = 1;
    // The expected glyph is the code less 0x20: 0x2A - 0x20 = 10, 0x5C - 0x20 = 60 and 0x7F - 0x20
    // = 95.
    const int codes[] = {0x2A, 0x5C, 0x7F};
    const int glyphs[] = {10, 60, 95};
    for (int i = 0; i < 3; ++i)
        o.rows[0][i] = codes[i];
    o.row_used[1] = 1;
    for (int i = 0; i < 24; ++i)
        o.rows[1][i] = 0x80 + i;
    // Ends the row after its 24 special characters.
    o.rows[1][24] = 0;
    auto column = std::make_unique<InfoTextBuffer>();
    ClearInfoText(*column);
    WriteClosedCaptionInfo(*b, *column, 0);
    ASSERT_EQ(column->line_count, 2);
    auto grid = std::make_unique<TextGrid>();
    for (int i = 0; i < 3; ++i)
    {
        // The text of a line starts at index 1 of its record, hence 1 + i.
        const char16_t ch = static_cast<char16_t>(column->lines[0][1 + i]);
        // Maps one character per call, so its glyph is found in the first cell each time.
        MapTextToGlyphs(*grid, 1, std::u16string_view(&ch, 1));
        EXPECT_EQ(grid->codes[0][0], glyphs[i]) << i;
    }
    for (int i = 0; i < 24; ++i)
    {
        const char16_t ch = static_cast<char16_t>(column->lines[1][1 + i]);
        MapTextToGlyphs(*grid, 1, std::u16string_view(&ch, 1));
        // i = 9 is code 0x89, whose blank maps to glyph 0 instead of 105.
        EXPECT_EQ(grid->codes[0][0], i == 9 ? 0 : 96 + i) << i;
    }
    // 0xCF is the last code with a character and 0xD0 the first one past the table.
    EXPECT_EQ(CaptionCharacter(0xCF), U'\u2518');
    EXPECT_EQ(CaptionCharacter(0xD0), 0);
}

TEST(InfoTextRecord, LinesStayInsideTheRecord)
{
    auto c = std::make_unique<InfoTextBuffer>();
    ClearInfoText(*c);
    c->widest = 8;
    c->line_count = 3;
    // Ten characters give a length of 11, because the cell before the text counts. That raises
    // widest from 8 to 11.
    EXPECT_EQ(WriteInfoLine(*c, 3, std::string_view("0123456789")), 11);
    EXPECT_EQ(c->widest, 11);
    const InfoColour red{255, 180, 0, 0};
    // An empty text still makes a line, of length 1 for the leading cell alone, and its colour is
    // stored.
    EXPECT_EQ(WriteInfoLine(*c, 4, std::string_view(""), &red), 1);
    EXPECT_EQ(c->line_colours[4].red, 0);
    // 150 characters are cut so that the line, leading cell included, stays at 100.
    EXPECT_EQ(WriteInfoLine(*c, 5, std::string(150, 'x')), 100);
    EXPECT_EQ(c->line_lengths[5], 100);
    // More writes than there are lines left: the count has to stop at 100.
    for (int i = 0; i < 120; ++i)
        WriteInfoLine(*c, c->line_count, std::string_view("y"));
    EXPECT_EQ(c->line_count, 100);
    // One index below the record and one just past it; neither these writes nor a skip may move
    // the full count.
    WriteInfoLine(*c, -1, std::string_view("z"));
    WriteInfoLine(*c, 100, std::string_view("z"));
    SkipInfoLine(*c);
    EXPECT_EQ(c->line_count, 100);
    EXPECT_EQ(InfoLineText(*c, 3), "0123456789");
    // The first two bytes are the UTF-8 form of 0xE9. The lone 0xFF is not valid UTF-8 and comes
    // out as the replacement character 0xFFFD.
    WriteInfoLine(*c, 6, std::string_view("\xC3\xA9\xFF"));
    EXPECT_EQ(c->lines[6][1], 0xE9);
    EXPECT_EQ(c->lines[6][2], 0xFFFD);
}
