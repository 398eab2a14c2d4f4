/*
 * Exercises the kvapi video-standard calls from outside: the info record of a standard, its name,
 * its conversion to and from an IO standard value with a sub-value, and its SDI rate. A standard
 * is addressed together with a link code, which is 0 to 3 for a 2160-line standard and -1 for the
 * others. The cases are mostly literal tables, so a changed code or mapping shows as a mismatch
 * here. The tests share no state and can run in any order.
 */
#include <kvapi/KvVidStd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

namespace {

TEST(KvVidStd, Full1080i50Record)
{
    KvVidStdInfo info;
    // The non-zero fill makes a field or padding byte that the call leaves unwritten show up in
    // the checks below.
    std::memset(&info, 0x5A, sizeof(info));
    ASSERT_EQ(KvapiGetVidStdInfo(KVAPI_VIDSTD_1080I50, info), KVAPI_OK);
    EXPECT_EQ(info.m_VidStd, 65);
    EXPECT_EQ(info.m_LinkStd, -1);
    EXPECT_TRUE(info.m_IsHd);
    EXPECT_FALSE(info.m_Is4k);
    EXPECT_EQ(info.m_Width, 1920);
    EXPECT_EQ(info.m_Height, 1080);
    EXPECT_TRUE(info.m_IsInterlaced);
    EXPECT_EQ(info.m_NumLines, 1125);
    EXPECT_EQ(info.m_Fps, 25.0);
    // The second rate is half the frame rate for this interlaced standard, while the progressive
    // 2160p60 record below carries 60.0 in both.
    EXPECT_EQ(info.m_Fps2, 12.5);
    EXPECT_FALSE(info.m_IsFractional);
    // 1125 lines of 5280 words, where 5280 = 16 + 1416 + 8 + 3840 (EAV, HANC, SAV, active).
    EXPECT_EQ(info.m_NumSymsPerFrame, 5'940'000);
    EXPECT_EQ(info.m_NumSymsPerLine, 5280);
    EXPECT_EQ(info.m_NumSymsHanc, 1416);
    EXPECT_EQ(info.m_NumSymsActive, 3840);
    EXPECT_EQ(info.m_NumSymsEav, 16);
    EXPECT_EQ(info.m_NumSymsSav, 8);
    // Order within a field: first line, last line, first active line, last active line. The active
    // ranges hold 540 lines each (21..560 and 584..1123), which add up to the height of 1080.
    const int32_t f1[4] = {1, 563, 21, 560};
    const int32_t f2[4] = {564, 1125, 584, 1123};
    EXPECT_EQ(std::memcmp(info.m_Field1, f1, sizeof(f1)), 0);
    EXPECT_EQ(std::memcmp(info.m_Field2, f2, sizeof(f2)), 0);
    // The image that crosses processes carries no stale bytes in its padding.
    const auto* bytes = reinterpret_cast<const uint8_t*>(&info);
    // These offsets are the alignment gaps behind the bool members, before the doubles and at the
    // end of the record. Adding, resizing or reordering a member moves them, so this list has to
    // change along with the layout.
    for (size_t off : {10u, 11u, 21u, 22u, 23u, 28u, 29u, 30u, 31u, 49u, 50u, 51u, 108u, 109u, 110u, 111u})
        EXPECT_EQ(bytes[off], 0) << off;
}

// Width and height describe the whole 2160-line picture, while line count and word counts describe
// one link: 1125 lines of 16 + 536 + 8 + 3840 = 4400 words.
TEST(KvVidStd, UltraHdRecordDescribesOneLinkFrame)
{
    KvVidStdInfo info{};
    ASSERT_EQ(KvapiGetVidStdInfo(KVAPI_VIDSTD_2160P60, KVAPI_VIDLNK_4K_SMPTE2082, info), KVAPI_OK);
    EXPECT_TRUE(info.m_Is4k);
    EXPECT_TRUE(info.m_IsHd);
    EXPECT_EQ(info.m_LinkStd, 3);
    EXPECT_EQ(info.m_Width, 3840);
    EXPECT_EQ(info.m_Height, 2160);
    EXPECT_FALSE(info.m_IsInterlaced);
    EXPECT_EQ(info.m_NumLines, 1125);
    EXPECT_EQ(info.m_Fps, 60.0);
    EXPECT_EQ(info.m_Fps2, 60.0);
    EXPECT_EQ(info.m_NumSymsPerLine, 4400);
    EXPECT_EQ(info.m_NumSymsPerFrame, 1125 * 4400);
    // A progressive standard has no second field, and its four line numbers read -1 rather than 0.
    const int32_t none[4] = {-1, -1, -1, -1};
    EXPECT_EQ(std::memcmp(info.m_Field2, none, sizeof(none)), 0);
}

// One row per line count (750, 525, 625, 1125). The 525-line height is 487, not 486, because the
// active ranges of its two fields differ by one line (244 + 243).
TEST(KvVidStd, HeightAndFractionalRateOfEachLineStructure)
{
    struct Case {
        int vidStd;
        int width, height, lines;
        bool fractional;
        double fps;
    } cases[] = {
        {KVAPI_VIDSTD_720P59_94, 1280, 720, 750, true, 60000.0 / 1001},
        {KVAPI_VIDSTD_525I59_94, 720, 487, 525, true, 30000.0 / 1001},
        {KVAPI_VIDSTD_625I50, 720, 576, 625, false, 25.0},
        {KVAPI_VIDSTD_1080PSF23_98, 1920, 1080, 1125, true, 24000.0 / 1001},
    };
    for (const Case& c : cases) {
        KvVidStdInfo info{};
        ASSERT_EQ(KvapiGetVidStdInfo(c.vidStd, info), KVAPI_OK) << c.vidStd;
        EXPECT_EQ(info.m_Width, c.width) << c.vidStd;
        EXPECT_EQ(info.m_Height, c.height) << c.vidStd;
        EXPECT_EQ(info.m_NumLines, c.lines) << c.vidStd;
        EXPECT_EQ(info.m_IsFractional, c.fractional) << c.vidStd;
        // HD is derived from the line count: 750 and 1125 lines are HD, 525 and 625 are not.
        EXPECT_EQ(info.m_IsHd, c.lines > 625) << c.vidStd;
        EXPECT_DOUBLE_EQ(info.m_Fps, c.fps) << c.vidStd;
    }
}

// A 2160-line code needs a link from 0 to 3, so both -1 and 4 fail, and a 1080-line code accepts
// no link but -1. Codes 47 and 88 sit just outside the accepted range. KVAPI_VIDSTD_525P59_94 has
// a name but no geometry, so it is refused as a standard.
TEST(KvVidStd, RejectedCombinationsLeaveTheRecordUntouched)
{
    struct Case {
        int vidStd, linkStd;
        KVAPI_RESULT result;
    } cases[] = {
        {KVAPI_VIDSTD_2160P60, -1, KVAPI_E_INVALID_LINKSTD},
        {KVAPI_VIDSTD_2160P60, 4, KVAPI_E_INVALID_LINKSTD},
        {KVAPI_VIDSTD_1080I50, 0, KVAPI_E_INVALID_LINKSTD},
        {KVAPI_VIDSTD_525P59_94, -1, KVAPI_E_INVALID_VIDSTD},
        {KVAPI_VIDSTD_UNKNOWN, -1, KVAPI_E_INVALID_VIDSTD},
        {47, -1, KVAPI_E_INVALID_VIDSTD},
        {88, -1, KVAPI_E_INVALID_VIDSTD},
        {INT32_MIN, -1, KVAPI_E_INVALID_VIDSTD},
    };
    for (const Case& c : cases) {
        KvVidStdInfo info;
        std::memset(&info, 0x77, sizeof(info));
        EXPECT_EQ(KvapiGetVidStdInfo(c.vidStd, c.linkStd, info), c.result) << c.vidStd << "/" << c.linkStd;
        // The comparison runs over raw bytes, padding included, so even a partial write before the
        // error return is caught. ASSERT stops at the first differing byte instead of reporting
        // the whole record.
        for (size_t i = 0; i < sizeof(info); i++)
            ASSERT_EQ(reinterpret_cast<const uint8_t*>(&info)[i], 0x77) << c.vidStd;
    }
}

TEST(KvVidStd, EveryCodeWithGeometryGivesARecordOnEachAllowedLink)
{
    for (int v = KVAPI_VIDSTD_FIRST_SDI; v <= KVAPI_VIDSTD_LAST_SDI; v++) {
        // Only 2160-line codes are tried on links 0 to 3; the others have the single choice -1.
        const int firstLink = KvVidStdIs4k(v) ? 0 : -1;
        const int lastLink = KvVidStdIs4k(v) ? 3 : -1;
        for (int l = firstLink; l <= lastLink; l++) {
            KvVidStdInfo info{};
            ASSERT_EQ(KvapiGetVidStdInfo(v, l, info), KVAPI_OK) << v << "/" << l;
            EXPECT_EQ(info.m_NumSymsPerLine,
                      info.m_NumSymsEav + info.m_NumSymsHanc + info.m_NumSymsSav + info.m_NumSymsActive);
            EXPECT_EQ(info.m_NumSymsPerFrame, info.m_NumSymsPerLine * info.m_NumLines);
            // There are two words per pixel, and one link of a 2160-line standard carries half the
            // picture width: 2 * 3840 / 2 = 3840, the same as 2 * 1920 for a 1080-line standard.
            EXPECT_EQ(info.m_NumSymsActive, 2 * info.m_Width / (info.m_Is4k ? 2 : 1));
        }
    }
}

// Literal numbers are used on purpose: they pin the code values themselves, which a check through
// the constants could not do.
TEST(KvVidStd, Names)
{
    EXPECT_STREQ(KvapiVidStd2Str(48), "KVAPI_VIDSTD_2160P50");
    EXPECT_STREQ(KvapiVidStd2Str(65), "KVAPI_VIDSTD_1080I50");
    EXPECT_STREQ(KvapiVidStd2Str(77), "KVAPI_VIDSTD_1080PSF30");
    EXPECT_STREQ(KvapiVidStd2Str(87), "KVAPI_VIDSTD_625I50");
    EXPECT_STREQ(KvapiVidStd2Str(-1), "KVAPI_VIDSTD_UNKNOWN");
    EXPECT_STREQ(KvapiVidStd2Str(1000), "KVAPI_VIDSTD_480P59_94");
    EXPECT_STREQ(KvapiVidStd2Str(1001), "KVAPI_VIDSTD_525P59_94");
    EXPECT_STREQ(KvapiVidStd2Str(1002), "KVAPI_VIDSTD_625P50");
    for (int bad : {0, 47, 88, 999, 1003, -2, INT32_MIN, INT32_MAX})
        EXPECT_STREQ(KvapiVidStd2Str(bad), "???") << bad;
}

// Every constant's name is its own spelling, so a table slip shows as a mismatch.
TEST(KvVidStd, NameTableMatchesTheConstants)
{
// The # operator takes the argument as spelled, before any macro expansion, so the expected text
// is the constant's own name.
#define KV_CHECK_NAME(c) EXPECT_STREQ(KvapiVidStd2Str(c), #c)
    KV_CHECK_NAME(KVAPI_VIDSTD_2160P59_94B);
    KV_CHECK_NAME(KVAPI_VIDSTD_1080P60B);
    KV_CHECK_NAME(KVAPI_VIDSTD_2160P23_98);
    KV_CHECK_NAME(KVAPI_VIDSTD_2160P30);
    KV_CHECK_NAME(KVAPI_VIDSTD_1080I60);
    KV_CHECK_NAME(KVAPI_VIDSTD_1080P29_97);
    KV_CHECK_NAME(KVAPI_VIDSTD_720P23_98);
    KV_CHECK_NAME(KVAPI_VIDSTD_720P60);
    KV_CHECK_NAME(KVAPI_VIDSTD_525I59_94);
#undef KV_CHECK_NAME
}

// The result depends on the link. Code 48 keeps its own code as sub-value on link 3 (29/48), but
// on links 0 to 2 it becomes the 1080-line standard that a link carries (30/54). Likewise 60 stays
// 60 on link 2 and becomes 68 on link 1.
TEST(KvVidStd, VidStdToIoStd)
{
    struct Case {
        int vidStd, linkStd;
        KVAPI_RESULT result;
        int value, sub;
    } cases[] = {
        {48, 0, KVAPI_OK, 30, 54},
        {48, 1, KVAPI_OK, 30, 54},
        {48, 2, KVAPI_OK, 30, 54},
        {48, 3, KVAPI_OK, 29, 48},
        {53, 3, KVAPI_OK, 29, 53},
        {53, 0, KVAPI_OK, 30, 59},
        {60, 2, KVAPI_OK, 31, 60},
        {60, 1, KVAPI_OK, 38, 68},
        {64, 3, KVAPI_OK, 38, 72},
        {57, -1, KVAPI_OK, 30, 57},
        {65, -1, KVAPI_OK, 38, 65},
        {85, -1, KVAPI_OK, 38, 85},
        {86, -1, KVAPI_OK, 45, 86},
        {87, -1, KVAPI_OK, 45, 87},
        {48, -1, KVAPI_E_INVALID_LINKSTD, -1, -1},
        {65, 2, KVAPI_E_INVALID_LINKSTD, -1, -1},
        {1001, -1, KVAPI_E_INVALID_VIDSTD, -1, -1},
        {0, -1, KVAPI_E_INVALID_VIDSTD, -1, -1},
    };
    for (const Case& c : cases) {
        // Starting from 7 proves that a failing call sets both outputs to -1, unlike the record
        // query, which leaves its output alone.
        int value = 7, sub = 7;
        EXPECT_EQ(KvapiVidStd2IoStd(c.vidStd, c.linkStd, value, sub), c.result) << c.vidStd << "/" << c.linkStd;
        EXPECT_EQ(value, c.value) << c.vidStd << "/" << c.linkStd;
        EXPECT_EQ(sub, c.sub) << c.vidStd << "/" << c.linkStd;
    }
    int value = 0, sub = 0;
    EXPECT_EQ(KvapiVidStd2IoStd(66, value, sub), KVAPI_OK);
    EXPECT_EQ(value, 38);
    // The short form has no link argument, so a 2160-line code cannot be resolved through it.
    EXPECT_EQ(KvapiVidStd2IoStd(50, value, sub), KVAPI_E_INVALID_LINKSTD);
}

// The link comes back from the IO value: 29 gives link 3, 31 gives link 2 and the rest give -1.
// Value 47 numbers its standards differently, with 88 and 89 standing for 86 and 87. An IO value
// without video standards yields INVALID_VIDSTD, and a sub-value foreign to a known IO value
// yields INVALID_ARG.
TEST(KvVidStd, IoStdToVidStd)
{
    struct Case {
        int value, sub;
        KVAPI_RESULT result;
        int vidStd, linkStd;
    } cases[] = {
        {29, 50, KVAPI_OK, 50, 3},
        {31, 62, KVAPI_OK, 62, 2},
        {30, 54, KVAPI_OK, 54, -1},
        {38, 65, KVAPI_OK, 65, -1},
        {45, 86, KVAPI_OK, 86, -1},
        {47, 88, KVAPI_OK, 86, -1},
        {47, 89, KVAPI_OK, 87, -1},
        {47, 86, KVAPI_E_INVALID_VIDSTD, -1, -1},
        {32, 0, KVAPI_E_INVALID_VIDSTD, -1, -1},  // ASI
        {46, 86, KVAPI_E_INVALID_VIDSTD, -1, -1}, // SPI
        {-1, -1, KVAPI_E_INVALID_VIDSTD, -1, -1},
        // A sub-value that is not a standard of its IO standard.
        {29, 86, KVAPI_E_INVALID_ARG, -1, -1},
        {29, 54, KVAPI_E_INVALID_ARG, -1, -1},
        {31, 48, KVAPI_E_INVALID_ARG, -1, -1},
        {30, 48, KVAPI_E_INVALID_ARG, -1, -1},
        {30, 65, KVAPI_E_INVALID_ARG, -1, -1},
        {38, 1000, KVAPI_E_INVALID_ARG, -1, -1},
        {38, 60, KVAPI_E_INVALID_ARG, -1, -1},
        {38, -1, KVAPI_E_INVALID_ARG, -1, -1},
        {45, INT_MAX, KVAPI_E_INVALID_ARG, -1, -1},
        {45, 85, KVAPI_E_INVALID_ARG, -1, -1},
        {45, INT_MIN, KVAPI_E_INVALID_ARG, -1, -1},
    };
    for (const Case& c : cases) {
        int v = 7, l = 7, v3 = 7;
        EXPECT_EQ(KvapiIoStd2VidStd(c.value, c.sub, v, l), c.result) << c.value << "/" << c.sub;
        EXPECT_EQ(v, c.vidStd) << c.value << "/" << c.sub;
        EXPECT_EQ(l, c.linkStd) << c.value << "/" << c.sub;
        // The form without a link output must agree with the full one, in its result and in the -1
        // on failure.
        EXPECT_EQ(KvapiIoStd2VidStd(c.value, c.sub, v3), c.result);
        EXPECT_EQ(v3, c.vidStd);
    }
}

// Whatever the conversion accepts is a standard that can be described on its link.
TEST(KvVidStd, IoStdToVidStdAcceptsOnlyDescribableStandards)
{
    for (int value : {29, 30, 31, 38, 45, 47}) {
        // The range covers the standard codes as well as the sub-values 88 and 89 that only IO
        // value 47 accepts.
        for (int sub = 0; sub <= 100; sub++) {
            int v = 0, l = 0;
            if (KvapiIoStd2VidStd(value, sub, v, l) != KVAPI_OK)
                continue;
            KvVidStdInfo info{};
            EXPECT_EQ(KvapiGetVidStdInfo(v, l, info), KVAPI_OK) << value << "/" << sub;
        }
    }
}

// What a port is configured with must read back as the standard it was configured for.
TEST(KvVidStd, IoStdRoundTripOfEverySingleLinkAndOwnLinkStandard)
{
    for (int v = KVAPI_VIDSTD_FIRST_SDI; v <= KVAPI_VIDSTD_LAST_SDI; v++) {
        // Only the native link of a 2160-line standard survives the round trip. Code 48 on link 0
        // becomes 30/54, which reads back as standard 54 without a link.
        const int link = KvVidStdIs12gFamily(v) ? 3 : KvVidStdIs6gFamily(v) ? 2 : -1;
        int value = 0, sub = 0, back = 0, backLink = 0;
        ASSERT_EQ(KvapiVidStd2IoStd(v, link, value, sub), KVAPI_OK) << v;
        ASSERT_EQ(KvapiIoStd2VidStd(value, sub, back, backLink), KVAPI_OK) << v;
        EXPECT_EQ(back, v);
        EXPECT_EQ(backLink, link);
    }
}

// The rate is that of one link, so code 48 gives 4 on link 3 but 2 on link 0 or 2. A pair the
// other calls refuse gives -1, which is the only error signal here.
TEST(KvVidStd, SdiRate)
{
    struct Case {
        int vidStd, linkStd, rate;
    } cases[] = {
        {48, 3, 4}, {48, 0, 2}, {48, 2, 2}, {60, 2, 3}, {60, 3, 1}, {60, 0, 1}, {86, -1, 0}, {86, 0, -1},
        {87, -1, 0}, {54, -1, 2}, {59, -1, 2}, {65, -1, 1}, {85, -1, 1}, {48, -1, -1}, {1000, -1, -1},
        {-1, -1, -1}, {65, 4, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetSdiRate(c.vidStd, c.linkStd), c.rate) << c.vidStd << "/" << c.linkStd;
}

} // namespace
