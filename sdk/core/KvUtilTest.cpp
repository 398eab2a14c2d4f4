/*
 * Pins the string hash to exact values and walks both range checks across their limits. The hash
 * cases go from no characters to one, two, a high byte and a text long enough to overflow.
 */
#include "core/KvUtil.h"

#include <gtest/gtest.h>

namespace {

TEST(KvUtil, HashDjb2)
{
    EXPECT_EQ(5381, HashDjb2(""));
    EXPECT_EQ(5381, HashDjb2(nullptr));
    // 5381 * 33 + 97 = 177670.
    EXPECT_EQ(177670, HashDjb2("a"));
    EXPECT_EQ(177670 * 33 + 'b', HashDjb2("ab"));
    // Bytes above 0x7F count as negative characters.
    EXPECT_EQ(5381 * 33 - 23, HashDjb2("\xE9"));
    // Long texts wrap around modulo 2^32.
    uint32_t h = 5381;
    // Keep this text ASCII: the loop below adds unsigned bytes, which match the signed ones of
    // HashDjb2 only up to 0x7F.
    const char* text = "MX CbThread 12.34 with a long tail of text";
    for (const char* p = text; *p; ++p)
        h = h * 33 + static_cast<uint8_t>(*p);
    EXPECT_EQ(static_cast<int32_t>(h), HashDjb2(text));
}

TEST(KvUtil, RangeChecks)
{
    struct Case {
        int value;
        KVAPI_RESULT linkStd, vidStd;
    } cases[] = {
        {-2, KVAPI_E_INVALID_LINKSTD, KVAPI_E_INVALID_VIDSTD},
        {-1, KVAPI_OK, KVAPI_OK},
        {0, KVAPI_OK, KVAPI_E_INVALID_VIDSTD},
        {3, KVAPI_OK, KVAPI_E_INVALID_VIDSTD},
        {4, KVAPI_E_INVALID_LINKSTD, KVAPI_E_INVALID_VIDSTD},
        {47, KVAPI_E_INVALID_LINKSTD, KVAPI_E_INVALID_VIDSTD},
        {48, KVAPI_E_INVALID_LINKSTD, KVAPI_OK},
        {87, KVAPI_E_INVALID_LINKSTD, KVAPI_OK},
        {88, KVAPI_E_INVALID_LINKSTD, KVAPI_E_INVALID_VIDSTD},
    };
    // Each value goes through both checks, so 48 must fail as a link standard and pass as a video
    // standard.
    for (const Case& c : cases) {
        EXPECT_EQ(c.linkStd, KvapiCheckLinkStd(c.value)) << c.value;
        EXPECT_EQ(c.vidStd, KvapiCheckVidStd(c.value)) << c.value;
    }
}

} // namespace
