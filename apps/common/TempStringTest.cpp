// The formatted text's two overflow rules.

#include <gtest/gtest.h>

#include <string>

#include "TempString.h"

namespace {

TEST(TempString, FormatsAndKeepsWhatFits)
{
    const TempString t(TempString::Overflow::Cut, "%s #%d: %08xh", "ID", 3, 0xE000020Bu);
    EXPECT_STREQ(t.Get(), "ID #3: e000020bh");
    EXPECT_FALSE(t.Overflowed());
    const std::string exact(1023, 'x');
    const TempString full(TempString::Overflow::Empty, "%s", exact.c_str());
    EXPECT_EQ(std::string(full.Get()), exact);
    EXPECT_FALSE(full.Overflowed());
}

TEST(TempString, AResultThatDoesNotFitIsCutOrEmptiedAsItsUserChose)
{
    const std::string longText(1024, 'y');
    const TempString cut(TempString::Overflow::Cut, "%s", longText.c_str());
    EXPECT_EQ(std::string(cut.Get()), std::string(1022, 'y'));
    EXPECT_TRUE(cut.Overflowed());
    const TempString empty(TempString::Overflow::Empty, "%s", longText.c_str());
    EXPECT_STREQ(empty.Get(), "");
    EXPECT_TRUE(empty.Overflowed());

    // A cut never leaves half a character: "é" is two bytes, the 1,022nd byte is its first.
    const std::string accents = std::string(1021, 'z') + std::string(20, '\0').replace(0, 20, "\xC3\xA9\xC3\xA9\xC3\xA9");
    const TempString utf8(TempString::Overflow::Cut, "%s%s", accents.c_str(), std::string(100, 'w').c_str());
    EXPECT_EQ(std::string(utf8.Get()), std::string(1021, 'z'));

    // Bytes that are no UTF-8 (a path in another encoding) are cut where the rule says: a run of
    // continuation bytes longer than a character's tail belongs to no character to keep whole.
    const std::string latin(2000, '\xB0');
    const TempString odd(TempString::Overflow::Cut, "'%s'", latin.c_str());
    EXPECT_EQ(std::string(odd.Get()), "'" + std::string(1021, '\xB0'));
    // A character's tail of three bytes still goes with its lead byte.
    const std::string four = std::string(1020, 'v') + "\xF0\x9F\x98\x80";
    const TempString emoji(TempString::Overflow::Cut, "%s%s", four.c_str(), "tail");
    EXPECT_EQ(std::string(emoji.Get()), std::string(1020, 'v'));
}

}  // namespace
