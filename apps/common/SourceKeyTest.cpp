/*
 * Checks source keys, which join four numbers with dots, in both directions, and the decimal
 * reader on text that is signed, empty or out of range. Bad input is expected to give 0 or the
 * nearest limit rather than an error.
 */
#include "RecordText.h"
#include "SourceKey.h"

#include <gtest/gtest.h>

TEST(SourceKeyTest, FormatAndParse)
{
    EXPECT_EQ(FormatSourceKey(2178, 3, 9000000000LL, 99), "2178.3.9000000000.99");
    // Type 1000 with port 1002 is the pair that stands for a recorded file.
    EXPECT_EQ(FormatSourceKey(1000, 1002, 0, 0), kFileSourceKeyText);
    const struct
    {
        const char* key;
        SourceKeyFields fields;
    } rows[] = {
        {"2178.3.9000000000.99", {2178, 3, 9000000000LL, 99}},
        {"2178.3", {2178, 3, 0, 0}},              // missing parts count as 0
        {"-", {0, 0, 0, 0}},
        {"", {0, 0, 0, 0}},
        {"x.y.z.w", {0, 0, 0, 0}},
        {"99999999999.1.99999999999999999999.-5", {INT32_MAX, 1, INT64_MAX, -5}},
        {"1.2.3.4.5", {1, 2, 3, 4}},
    };
    for (const auto& r : rows)
    {
        const SourceKeyFields f = ParseSourceKey(r.key);
        EXPECT_EQ(f.type, r.fields.type) << r.key;
        EXPECT_EQ(f.port, r.fields.port) << r.key;
        EXPECT_EQ(f.serial, r.fields.serial) << r.key;
        EXPECT_EQ(f.fourth, r.fields.fourth) << r.key;
    }
    // An empty part keeps its place, so the parts after it do not shift.
    EXPECT_EQ(SplitSourceKey("a..b"), (std::vector<std::string>{"a", "", "b"}));
}

TEST(SourceKeyTest, DecimalsSaturate)
{
    EXPECT_EQ(ParseDecimal("  -12abc", -100, 100), -12);
    EXPECT_EQ(ParseDecimal("+7", 0, 10), 7);
    EXPECT_EQ(ParseDecimal("-9223372036854775808", INT64_MIN, INT64_MAX), INT64_MIN);
    // One above INT64_MAX: the result stops at the limit instead of wrapping.
    EXPECT_EQ(ParseDecimal("9223372036854775808", INT64_MIN, INT64_MAX), INT64_MAX);
    EXPECT_EQ(ParseDecimal("-99999999999999999999999", INT32_MIN, INT32_MAX), INT32_MIN);
    EXPECT_EQ(ParseDecimal("", 0, 1), 0);
    EXPECT_EQ(ParseDecimal("-", -5, 5), 0);
}
