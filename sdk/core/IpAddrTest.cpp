/*
 * Checks the address parser against the C library's inet_pton and the other helpers against
 * hand-written tables. The parser tests send fixed, random and slightly damaged texts through
 * ExpectSameAsInetPton, which demands the same verdict and, for accepted texts, the same bytes.
 * The remaining tests build their addresses with V4 and V6 from the test support header, which
 * also use the C library, so they do not depend on the parser under test.
 */
#include "core/IpAddr.h"

#include "core/IpAddrTestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <memory>
#include <random>
#include <string>

namespace {

using IpTest::Addr;
using IpTest::V4;
using IpTest::V6;

// Widens one char at a time, which is enough because the texts passed in are plain ASCII.
std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// Our parser and the C library's must agree on every text, accepted or not, and on the bytes.
void ExpectSameAsInetPton(const std::string& text)
{
    // A failed ASSERT leaves only this helper, so the calling loop goes on with its next text.
    // Bytes are compared only when inet_pton accepted the text, since its output means nothing
    // otherwise.
    Addr expected{}, actual{};
    const int want = inet_pton(AF_INET6, text.c_str(), expected.data());
    const int got = IpV6TextToAddr(Wide(text).c_str(), actual.data());
    ASSERT_EQ(want, got) << '"' << text << '"';
    if (want == 1) {
        ASSERT_EQ(expected, actual) << '"' << text << '"';
    }
}

TEST(IpAddr, V6TextAgreesWithInetPton)
{
    // The texts sit around the parser's limits: "::" at the start, middle and end, a gap with no
    // group left to stand for ("1:2:3:4:5:6:7:8::"), dotted tails with too few, too many or
    // zero-led parts, five-digit groups, stray colons, and surrounding spaces or a zone suffix.
    const char* texts[] = {
        "::", "::1", "1::", "1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7::", "::2:3:4:5:6:7:8", "1::8", "fe80::1",
        "FE80::AbCd", "2001:db8::1", "::ffff:192.168.1.20", "::1.2.3.4", "1:2:3:4:5:6:1.2.3.4",
        "1:2:3:4:5::1.2.3.4", "1:2:3:4:5:6:7:1.2.3.4", "1:2:3:4:5:6::1.2.3.4", "::01.2.3.4", "::1.2.3",
        "::1.2.3.4.5", "::256.1.1.1", "::1.2.3.4:5", "1.2.3.4", "", ":", ":::", "1:", ":1", "1:::2", "1::2::3",
        "12345::", "0000:0000:0000:0000:0000:0000:0000:0001", "1:2:3:4:5:6:7:8:9", "1:2:3:4:5:6:7", "g::",
        "::%eth0", " ::1", "::1 ", "1:2:3:4:5:6:7:8::", "::a.1.1.1", "::0.0.0.0", "::00.0.0.0", "1.2.3.4::",
    };
    for (const char* t : texts)
        ExpectSameAsInetPton(t);
}

TEST(IpAddr, V6TextAgreesWithInetPtonOnGeneratedTexts)
{
    // The fixed seed gives the same texts on every run, so a failure can be repeated.
    std::mt19937 rng(12345);
    // ':' appears four times and '.' twice among the 28 characters, so separators turn up often
    // enough to get past the first group.
    const std::string alphabet = "0123456789abcdefABCDEF::::..";
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        // Lengths run from 0 to 23, so the empty text is tried too.
        const int len = static_cast<int>(rng() % 24);
        for (int k = 0; k < len; ++k)
            text += alphabet[rng() % alphabet.size()];
        ExpectSameAsInetPton(text);
    }
    // Valid addresses written by the C library, then damaged by one edit.
    for (int i = 0; i < 5000; ++i) {
        Addr a{};
        // About a third of the bytes are forced to zero so that runs of zero groups occur and
        // inet_ntop writes "::" for them.
        for (auto& b : a)
            b = (rng() % 3 == 0) ? 0 : static_cast<uint8_t>(rng());
        char buf[INET6_ADDRSTRLEN];
        ASSERT_NE(nullptr, inet_ntop(AF_INET6, a.data(), buf, sizeof(buf)));
        std::string text = buf;
        ExpectSameAsInetPton(text);
        // The position may equal the length. Only the insertion can use that, as an append; the
        // erase and the replacement then leave the text as it is.
        const size_t pos = rng() % (text.size() + 1);
        switch (rng() % 3) {
        case 0: text.insert(pos, 1, alphabet[rng() % alphabet.size()]); break;
        case 1: if (pos < text.size()) text.erase(pos, 1); break;
        default: if (pos < text.size()) text[pos] = alphabet[rng() % alphabet.size()]; break;
        }
        ExpectSameAsInetPton(text);
    }
}

TEST(IpAddr, V6TextRejectsNonAsciiAndNull)
{
    Addr a{};
    // A recognisable fill shows whether a failing call wrote to the buffer.
    a.fill(0x5A);
    // U+0661 is a digit in Unicode but not in ASCII, so the parser must refuse it.
    EXPECT_EQ(0, IpV6TextToAddr(L"::\u0661", a.data()));
    EXPECT_EQ(0, IpV6TextToAddr(nullptr, a.data()));
    EXPECT_EQ(0, IpV6TextToAddr(L"::1", nullptr));
    EXPECT_EQ(0x5A, a[0]); // untouched on failure
}

TEST(IpAddr, PrefixToMask)
{
    uint8_t mask[16];
    EXPECT_TRUE(IpPrefixToMask(true, 64, mask));
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(i < 8 ? 0xFF : 0, mask[i]) << i;
    // The IPv4 calls write only the first 4 bytes, so the rest of mask still holds the IPv6 result
    // and is not compared.
    EXPECT_TRUE(IpPrefixToMask(false, 24, mask));
    EXPECT_EQ(0, std::memcmp(mask, "\xFF\xFF\xFF\x00", 4));
    EXPECT_TRUE(IpPrefixToMask(false, 0, mask));
    EXPECT_EQ(0, std::memcmp(mask, "\0\0\0\0", 4));
    // 13 is one whole byte plus 5 bits, the case where a byte is partly set: 0xF8 is 11111000.
    EXPECT_TRUE(IpPrefixToMask(true, 13, mask));
    EXPECT_EQ(0xFF, mask[0]);
    EXPECT_EQ(0xF8, mask[1]);
    EXPECT_EQ(0, mask[2]);
    // 33 is clamped to 32: the call reports false but still fills the mask.
    EXPECT_FALSE(IpPrefixToMask(false, 33, mask));
    EXPECT_EQ(0, std::memcmp(mask, "\xFF\xFF\xFF\xFF", 4));
    EXPECT_FALSE(IpPrefixToMask(true, -1, mask));
    EXPECT_FALSE(IpPrefixToMask(true, 8, nullptr));
}

TEST(IpAddr, Predicates)
{
    // Most rows come in pairs on either side of a limit, such as febf::1 and fec0::1 for the /10
    // of link-local. V4 puts its address in the first 4 bytes, so tests of both families can take
    // the same pointer.
    struct Case {
        const char* text;
        bool v6;
        bool (*test)(const uint8_t*);
        bool expected;
    } cases[] = {
        {"127.0.0.1", false, IpV4IsLoopback, true},
        {"127.0.0.2", false, IpV4IsLoopback, false},
        {"::1", true, IpV6IsLoopback, true},
        {"::2", true, IpV6IsLoopback, false},
        {"169.254.3.4", false, IpV4IsLinkLocal, true},
        {"169.253.3.4", false, IpV4IsLinkLocal, false},
        {"169.254.255.255", false, IpV4IsLinkLocalBroadcast, true},
        {"169.254.255.254", false, IpV4IsLinkLocalBroadcast, false},
        {"fe80::1", true, IpV6IsLinkLocal, true},
        {"febf::1", true, IpV6IsLinkLocal, true},
        {"fec0::1", true, IpV6IsLinkLocal, false},
        {"224.0.0.1", false, IpV4IsMulticast, true},
        {"239.255.255.255", false, IpV4IsMulticast, true},
        {"240.0.0.1", false, IpV4IsMulticast, false},
        {"223.255.255.255", false, IpV4IsMulticast, false},
        {"ff02::1", true, IpV6IsMulticast, true},
        {"fe02::1", true, IpV6IsMulticast, false},
        {"232.1.2.3", false, IpV4IsSsm, true},
        {"233.1.2.3", false, IpV4IsSsm, false},
        {"ff3e::1", true, IpV6IsSsm, true},
        {"ff2e::1", true, IpV6IsSsm, false},
        {"fc00::1", true, IpV6IsUniqueLocal, true},
        {"fdff::1", true, IpV6IsUniqueLocal, true},
        {"fe00::1", true, IpV6IsUniqueLocal, false},
    };
    for (const Case& c : cases) {
        const Addr a = c.v6 ? V6(c.text) : V4(c.text);
        EXPECT_EQ(c.expected, c.test(a.data())) << c.text;
    }

    const Addr mask = V4("255.255.255.0");
    EXPECT_TRUE(IpV4IsSubnetBroadcast(V4("10.1.2.255").data(), mask.data()));
    EXPECT_FALSE(IpV4IsSubnetBroadcast(V4("10.1.2.254").data(), mask.data()));

    Addr zero{};
    EXPECT_TRUE(IpIsZero(true, zero.data()));
    // Byte 13 lies beyond an IPv4 address, so the same buffer is zero for IPv4 and not zero for
    // IPv6.
    zero[13] = 1;
    EXPECT_TRUE(IpIsZero(false, zero.data()));
    EXPECT_FALSE(IpIsZero(true, zero.data()));
    EXPECT_TRUE(IpV4Equal(V4("1.2.3.4").data(), V4("1.2.3.4").data()));
    EXPECT_FALSE(IpV4Equal(V4("1.2.3.4").data(), V4("1.2.3.5").data()));
    const uint8_t unset[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // Only the last byte differs, which shows that the test reads all six.
    const uint8_t set[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE};
    EXPECT_TRUE(MacIsUnset(unset));
    EXPECT_FALSE(MacIsUnset(set));

    Addr copy{};
    // Four bytes are the first two groups, so 3 and 4 must not arrive.
    IpCopyV4(copy.data(), V6("1:2:3:4::").data());
    EXPECT_EQ(V6("1:2::"), copy);
    IpCopyV6(copy.data(), V6("1:2:3:4::").data());
    EXPECT_EQ(V6("1:2:3:4::"), copy);
}

TEST(IpAddr, Match)
{
    const Addr wildcard{};
    EXPECT_TRUE(IpAddrMatch(V6("2001:db8::1").data(), wildcard.data(), nullptr));
    // fd00::1 and fc00::5 cover both halves of fc00::/7.
    for (const char* rejected : {"fe80::1", "::1", "ff02::1", "fd00::1", "fc00::5"})
        EXPECT_FALSE(IpAddrMatch(V6(rejected).data(), wildcard.data(), nullptr)) << rejected;

    Addr notWildcard{};
    // One nonzero byte anywhere ends the wildcard, and without a mask the comparison is then
    // exact.
    notWildcard[13] = 1;
    EXPECT_FALSE(IpAddrMatch(V6("2001:db8::1").data(), notWildcard.data(), nullptr));

    // V4 leaves bytes 4..15 zero in the mask too, so only the first three bytes decide here.
    const Addr reference = V4("10.1.2.0");
    const Addr mask = V4("255.255.255.0");
    EXPECT_TRUE(IpAddrMatch(V4("10.1.2.77").data(), reference.data(), mask.data()));
    EXPECT_FALSE(IpAddrMatch(V4("10.1.3.1").data(), reference.data(), mask.data()));

    // Without a mask only the same address matches.
    EXPECT_TRUE(IpAddrMatch(V6("2001:db8::7").data(), V6("2001:db8::7").data(), nullptr));
    EXPECT_FALSE(IpAddrMatch(V6("2001:db8::7").data(), V6("2001:db8::8").data(), nullptr));
}

} // namespace
