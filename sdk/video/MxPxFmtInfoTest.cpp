/*
 * Checks the pixel-format descriptions against literal numbers: the copied row values, the refusal
 * of codes without a description, the family and bit-depth predicates, equality and names. Codes
 * just inside and just outside the valid range appear throughout, because the code serves as a
 * table index.
 */
#include <kvapi/MxPxFmtInfo.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

TEST(MxPxFmtInfo, RowsOfTheMainFormats)
{
    // Chroma formats and components are written as numbers, so a changed constant fails here even
    // if the table follows it. Component codes start at 26, right after the last format code, and
    // a single-plane interleaved format lists its own code.
    struct Case {
        MxPixelFormat pf;
        int bits, chroma, symbolsPerPixel;
        std::vector<int> components;
        int payload, group;
    } cases[] = {
        {MxPixelFormat::Uyvy8, 8, 2, 2, {0}, 1, 1},
        {MxPixelFormat::Uyvy10, 10, 2, 2, {1}, 1, 1},
        {MxPixelFormat::Yuyv16, 16, 2, 2, {6}, 1, 1},
        {MxPixelFormat::Y10, 10, 2, 1, {26}, 1, 1},
        {MxPixelFormat::Yuv422P8, 8, 2, 2, {26, 27, 28}, 1, 1},
        {MxPixelFormat::Yuv422P2_16, 16, 2, 2, {26, 29}, 1, 1},
        {MxPixelFormat::Yuv420P2_10, 10, 1, 2, {26, 29}, 1, 1},
        {MxPixelFormat::Bgr8, 8, 3, 3, {14}, 1, 1},
        {MxPixelFormat::Bgrx8, 8, 0, 4, {15}, 1, 1},
        {MxPixelFormat::V210, 10, 2, 2, {16}, 30, 32},
        {MxPixelFormat::Rgb16, 16, 3, 3, {23}, 1, 1},
        {MxPixelFormat::Rgbx10, 10, 0, 4, {24}, 1, 1},
    };
    for (const Case& c : cases) {
        const MxPxFmtInfo f(c.pf);
        // Names the format in any failure message of this round.
        SCOPED_TRACE(MxPixelFormat2Str(ToInt(c.pf)));
        EXPECT_TRUE(f.IsValid());
        EXPECT_TRUE(f.IsPixelFormat(c.pf));
        EXPECT_EQ(f.GetBitsPerSymbol(), c.bits);
        EXPECT_EQ(f.GetChromaFormat(), c.chroma);
        EXPECT_EQ(f.GetSymbolsPerPixel(), c.symbolsPerPixel);
        EXPECT_EQ(f.GetComponents(), c.components);
        EXPECT_EQ(f.GetGroupPayloadBits(), c.payload);
        EXPECT_EQ(f.GetGroupBits(), c.group);
    }
}

TEST(MxPxFmtInfo, CodesWithoutDescription)
{
    // One object is reused and starts as a 10-bit format, so the Is10Bit check fails if Set does
    // not reset it before refusing.
    MxPxFmtInfo f(MxPixelFormat::Uyvy10);
    // Includes 3, a named row without a description; 26, the first code past the table; 29, a
    // component code; and -2, the marker used inside the table.
    for (int bad : {-1, 3, 26, 29, -2, 1000}) {
        EXPECT_FALSE(f.Set(bad)) << bad;
        EXPECT_FALSE(f.IsValid());
        EXPECT_EQ(f.GetPixelFormat(), -1);
        EXPECT_TRUE(f.GetComponents().empty());
        EXPECT_EQ(f.GetGroupBits(), 1);
        EXPECT_FALSE(f.Is10Bit());
        EXPECT_EQ(f, MxPxFmtInfo());
    }
}

// Each family predicate holds for exactly the codes of its family.
TEST(MxPxFmtInfo, FamilyPredicates)
{
    // Holds a pointer to the predicate and the complete list of codes for which it is true. The
    // three bit-depth lists together contain each code from 0 to 25 once, except 3.
    struct Family {
        bool (MxPxFmtInfo::*test)() const;
        std::vector<int> codes;
    } families[] = {
        {&MxPxFmtInfo::IsUyvy, {0, 1, 2}},          {&MxPxFmtInfo::IsYuyv, {4, 5, 6}},
        {&MxPxFmtInfo::IsY, {7, 8, 17}},            {&MxPxFmtInfo::IsYuv422P, {9, 10, 18}},
        {&MxPxFmtInfo::IsYuv422P2, {11, 12, 19}},   {&MxPxFmtInfo::IsYuv420P2, {13, 20, 21}},
        {&MxPxFmtInfo::IsRgb, {14, 22, 23}},        {&MxPxFmtInfo::IsV210, {16}},
        {&MxPxFmtInfo::Is8Bit, {0, 4, 7, 9, 11, 13, 14, 15}},
        {&MxPxFmtInfo::Is16Bit, {2, 6, 8, 10, 12, 21, 23, 25}},
        {&MxPxFmtInfo::Is10Bit, {1, 5, 16, 17, 18, 19, 20, 22, 24}},
    };
    // Runs from no format to one past the last code, so a predicate that accepts too much fails as
    // well as one that accepts too little.
    for (const Family& fam : families)
        for (int code = -1; code <= 26; code++) {
            const bool member = std::find(fam.codes.begin(), fam.codes.end(), code) != fam.codes.end();
            // The parentheses around the member access are needed because a call binds tighter
            // than the .* operator.
            EXPECT_EQ((MxPxFmtInfo(code).*fam.test)(), member) << code;
        }
}

TEST(MxPxFmtInfo, Equality)
{
    // Setting by number and by enumerator must give the same object. Codes 0 and 4 agree in depth,
    // chroma format and symbols per pixel, so only the code and the component derived from it tell
    // them apart.
    EXPECT_EQ(MxPxFmtInfo(16), MxPxFmtInfo(MxPixelFormat::V210));
    EXPECT_NE(MxPxFmtInfo(9), MxPxFmtInfo(10));
    EXPECT_NE(MxPxFmtInfo(0), MxPxFmtInfo(4));
}

TEST(MxPxFmtInfo, Names)
{
    EXPECT_STREQ(MxPixelFormat2Str(0), "Uyvy8");
    EXPECT_STREQ(MxPixelFormat2Str(16), "V210");
    // Code 25 is the last row and 26 the first beyond it. Of the negative codes only -1 has a name
    // of its own.
    EXPECT_STREQ(MxPixelFormat2Str(25), "Rgbx16");
    EXPECT_STREQ(MxPixelFormat2Str(-1), "None");
    EXPECT_STREQ(MxPixelFormat2Str(26), "???");
    EXPECT_STREQ(MxPixelFormat2Str(-7), "???");
}

} // namespace
