/*
 * Checks number writing against exact strings and number reading against exact values, mostly
 * through tables whose rows share no state, so a case can be added without touching the others.
 */
#include "core/XmlNumberText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(XmlNumberText, Writing)
{
    EXPECT_EQ(XmlIntText(0), u"0");
    EXPECT_EQ(XmlIntText(-2147483648LL), u"-2147483648");
    EXPECT_EQ(XmlIntText(std::numeric_limits<int64_t>::min()), u"-9223372036854775808");
    // Exponents from -4 to 5 stay in fixed notation: 100000 is written out, while 1e6 turns
    // scientific.
    const struct { double v; const char16_t* text; } doubles[] = {
        {0.5, u"0.5"}, {1e-07, u"1e-07"}, {1.23456789e-05, u"1.23457e-05"}, {0.000123456789, u"0.000123457"},
        {35.5, u"35.5"}, {0.0, u"0"}, {-1.0, u"-1"}, {123456789.0, u"1.23457e+08"}, {100000.0, u"100000"},
        {1e6, u"1e+06"},
    };
    for (const auto& d : doubles)
        EXPECT_EQ(XmlDoubleText(d.v), d.text) << d.v;
}

TEST(XmlNumberText, ReadingFollowsTheRunTimeRules)
{
    // A sign must touch its digits, so "- 5" gives 0; U+00A0 is not skipped as white space, so the
    // 1 after it is never reached.
    const struct { const char16_t* text; int32_t value; } ints[] = {
        {u"42", 42},       {u"  \t-17", -17}, {u"+8", 8},   {u"12abc", 12}, {u"abc", 0},  {u"", 0},
        {u"- 5", 0},       {u"0x1F", 0},      {u"1e3", 1},  {u"2147483647", 2147483647},
        {u"2147483648", 2147483647}, {u"-2147483649", -2147483647 - 1}, {u"99999999999999999999999", 2147483647},
        {u"-99999999999999999999999", -2147483647 - 1}, {u"\u00a01", 0},
    };
    for (const auto& c : ints)
        EXPECT_EQ(XmlReadInt32(c.text), c.value);
    // At the final 9, -922337203685477580 is below (kMin + 9) / 10, so the value sticks at kMin
    // before the multiplication can overflow.
    EXPECT_EQ(XmlReadInt64(u"-9223372036854775809"), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(XmlReadInt64(u"9223372036854775807"), std::numeric_limits<int64_t>::max());

    const struct { const char16_t* text; double value; } doubles[] = {
        {u"0.5", 0.5}, {u" -2.5e-1", -0.25}, {u"+1E3x", 1000.0}, {u"", 0.0}, {u"x1", 0.0}, {u"3,5", 3.0},
        {u"1e-07", 1e-07},
    };
    for (const auto& c : doubles)
        EXPECT_EQ(XmlReadDouble(c.text), c.value);
    EXPECT_TRUE(std::isinf(XmlReadDouble(u"1e999")));
}
