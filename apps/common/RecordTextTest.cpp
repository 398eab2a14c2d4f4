/*
 * Runs one table of UTF-8 inputs through both decoding functions, so that the wide and the UTF-16
 * results for the same bytes are checked side by side.
 */
#include "RecordText.h"

#include <gtest/gtest.h>

TEST(RecordTextTest, Utf8DecodesToWideAndUtf16WithReplacements)
{
    // The literal with \x80 is split before the b, which would otherwise count as another hex
    // digit.
    const struct
    {
        const char* name;
        std::string utf8;
        std::wstring wide;
        std::u16string utf16;
    } rows[] = {
        {"ascii path", "/data/Zivra.xml", L"/data/Zivra.xml", u"/data/Zivra.xml"},
        {"two and three bytes", "\xC3\xA9\xE2\x82\xAC", L"\u00e9\u20ac", u"\u00e9\u20ac"},
        {"four bytes", "\xF0\x9F\x8E\xAC", L"\U0001F3AC", u"\U0001F3AC"},
        {"lone continuation", "a\x80" "b", L"a\uFFFDb", u"a\uFFFDb"},
        {"overlong", "\xC0\xAF", L"\uFFFD", u"\uFFFD"},
        {"truncated", "x\xE2\x82", L"x\uFFFD", u"x\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", L"\uFFFD", u"\uFFFD"},
    };
    for (const auto& row : rows)
    {
        EXPECT_EQ(Utf8ToWide(row.utf8), row.wide) << row.name;
        EXPECT_EQ(Utf8ToUtf16(row.utf8), row.utf16) << row.name;
    }
}
