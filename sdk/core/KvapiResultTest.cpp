/*
 * Checks the code-to-name lookup, the numeric values of selected constants and the split between
 * success and failure. Edge cases cover both sides of each range, and a sweep over the whole error
 * range then tests the names as a set.
 */
#include <kvapi/KvapiResult.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Must equal the fallback text in KvapiResult.cpp, because the sweep below uses it to recognise
// codes without a name.
constexpr const char* kUnknown = "??? UNKNOWN KVAPI_RESULT ???";

TEST(KvapiResult, NamesAtTheEdgesOfBothRanges)
{
    struct Case {
        KVAPI_RESULT code;
        const char* name;
    } cases[] = {
        {0, "KVAPI_OK"},
        {3, "KVAPI_OK_PARTIAL_DEV"},
        {5, "KVAPI_OK_OBSOLETE_FW"},
        {6, kUnknown},
        {0xFFF, kUnknown},
        {0x1000, "KVAPI_E_ATTACHED"},
        {0x100A, kUnknown},
        {0x100B, "KVAPI_E_INVALID_FLAGS"},
        {0x103D, "KVAPI_E_TIMEOUT"},
        {0x10DC, kUnknown},
        {0x10F5, kUnknown},
        {0x10F6, "KVAPI_E_INVALID_VERSION"},
        {0x110A, "KVAPI_E_PLP_NOT_FOUND"},
        {0x110B, kUnknown},
        {0xFFFFFFFF, kUnknown},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(KvapiResult2Str(c.code), c.name) << std::hex << c.code;
}

TEST(KvapiResult, ConstantsUsedAcrossTheSdkHaveTheirValues)
{
    EXPECT_EQ(KVAPI_E_BUF_TOO_SMALL, 0x1001u);
    EXPECT_EQ(KVAPI_E_INVALID_ARG, 0x102Cu);
    EXPECT_EQ(KVAPI_E_NOT_INITIALIZED, 0x107Fu);
    EXPECT_EQ(KVAPI_E_NO_PERMISSION, 0x1081u);
    EXPECT_EQ(KVAPI_E_INVALID_VIDSTD, 0x1090u);
    EXPECT_EQ(KVAPI_E_INIT_ERROR, 0x10B7u);
    EXPECT_EQ(KVAPI_E_INVALID_LINK, 0x10D6u);
}

TEST(KvapiResult, EveryNamedCodeRoundTripsAndNamesAreUnique)
{
    std::set<std::string> names;
    int named = 0;
    for (KVAPI_RESULT r = 0x1000; r <= 0x110A; r++) {
        std::string n = KvapiResult2Str(r);
        if (n == kUnknown)
            continue;
        named++;
        // With start position 0, rfind can match only at the beginning, which makes this a prefix
        // test.
        EXPECT_EQ(n.rfind("KVAPI_E_", 0), 0u) << n;
        EXPECT_TRUE(names.insert(n).second) << n;
    }
    // 267 codes in the range less the reserved 0x100A, 0x10DC and 0x10F5 leave 264.
    EXPECT_EQ(named, 0x110B - 0x1000 - 3);
}

TEST(KvapiResult, FailureIsAtLeast0x1000)
{
    EXPECT_TRUE(KvapiSucceeded(KVAPI_OK_PARTIAL_DEV));
    // 0xFFF has no name yet counts as success.
    EXPECT_TRUE(KvapiSucceeded(0xFFF));
    EXPECT_TRUE(KvapiFailed(0x1000));
    EXPECT_TRUE(KvapiFailed(0xFFFFFFFF));
}

} // namespace
