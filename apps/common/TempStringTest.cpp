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
}

}  // namespace
