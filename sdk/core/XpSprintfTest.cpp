/*
 * Checks the formatting and conversion helpers at their edges: the exact size at which a text
 * starts to fit, the empty buffer after a failure, null arguments and number limits. The tests
 * share no state. The file-opening checks expect a POSIX system, as they rely on /dev/null.
 */
#include "core/XpSprintf.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <cwchar>
#include <string>

namespace {

TEST(XpSprintf, FitsOnlyWithItsTerminatingZero)
{
    char buf[16];
    // Ten characters and the zero need 11 bytes, so a size of 10 fails by the zero alone.
    EXPECT_EQ(KVAPI_E_BUF_TOO_SMALL, XpSprintf(buf, 10, "%s", "0123456789"));
    EXPECT_STREQ("", buf);
    EXPECT_EQ(KVAPI_OK, XpSprintf(buf, 11, "%s", "0123456789"));
    EXPECT_STREQ("0123456789", buf);
    EXPECT_EQ(KVAPI_E_BUF_TOO_SMALL, XpSprintf(buf, 0, "x"));
    EXPECT_EQ(KVAPI_OK, XpSprintf(buf, 1, "%s", ""));

    EXPECT_EQ(KVAPI_E_INVALID_ARG, XpSprintf(nullptr, 10, "x"));
    // A null format is exactly what this check is for.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
    EXPECT_EQ(KVAPI_E_INVALID_ARG, XpSprintf(buf, 10, nullptr));
#pragma GCC diagnostic pop
    EXPECT_EQ(KVAPI_E_INVALID_ARG, XpSprintf(buf, -1, "x"));
}

TEST(XpSprintf, WideText)
{
    wchar_t buf[8];
    EXPECT_EQ(KVAPI_OK, XpSwprintf(buf, 8, L"%d-%ls", 42, L"ab"));
    EXPECT_EQ(std::wstring(L"42-ab"), buf);
    // The text has five characters and needs room for six; buf still holds it from the call
    // before, so the next check proves that it was emptied.
    EXPECT_EQ(KVAPI_E_BUF_TOO_SMALL, XpSwprintf(buf, 5, L"%d-%ls", 42, L"ab"));
    EXPECT_EQ(std::wstring(), buf);
    EXPECT_EQ(KVAPI_E_INVALID_ARG, XpSwprintf(nullptr, 8, L"x"));

    char narrow[8];
    EXPECT_EQ(KVAPI_OK, XpWideToNarrow(narrow, L"port 1", sizeof(narrow)));
    EXPECT_STREQ("port 1", narrow);
    EXPECT_EQ(KVAPI_E_BUF_TOO_SMALL, XpWideToNarrow(narrow, L"too long for it", sizeof(narrow)));
    EXPECT_EQ(KVAPI_E_INVALID_ARG, XpWideToNarrow(narrow, nullptr, sizeof(narrow)));
    EXPECT_EQ(KVAPI_OK, XpNarrowToWide(buf, "port 2", 8));
    EXPECT_EQ(std::wstring(L"port 2"), buf);
}

TEST(XpSprintf, Int64AndRunTimeHelpers)
{
    char buf[24];
    EXPECT_EQ(KVAPI_OK, XpInt64ToStr(INT64_MIN, buf, sizeof(buf)));
    EXPECT_STREQ("-9223372036854775808", buf);
    // The number has 13 digits and would need 14 bytes.
    EXPECT_EQ(KVAPI_E_BUF_TOO_SMALL, XpInt64ToStr(1234567890123LL, buf, 13));

    EXPECT_EQ(-42, XpStrToInt64("  -42xyz"));
    EXPECT_EQ(0, XpStrToInt64("xyz"));
    EXPECT_EQ(0, XpStrToInt64(nullptr));
    EXPECT_EQ(INT64_MAX, XpStrToInt64("99999999999999999999"));

    // Only the first seven characters count, and CAP_Inp equals cap_inp without case; the texts
    // differ from the eighth on.
    EXPECT_EQ(0, XpStrnicmp("CAP_Input", "cap_inpXX", 7));
    EXPECT_LT(XpStrnicmp("abc", "abd", 3), 0);
    EXPECT_LT(XpStrnicmp(nullptr, "a", 1), 0);
    EXPECT_EQ(0, XpStrnicmp(nullptr, nullptr, 1));

    EXPECT_EQ(nullptr, XpWfopen(nullptr, L"r"));
    EXPECT_EQ(nullptr, XpWfopen(L"/nonexistent-dir/file", L"r"));
    FILE* f = XpWfopen(L"/dev/null", L"r");
    ASSERT_NE(nullptr, f);
    std::fclose(f);
}

} // namespace
