/*
 * Parses IPv6 text into bytes, builds prefix masks and answers yes/no questions about addresses
 * held as raw network-order bytes. The parser collects its result in a local buffer and copies it
 * out only at the end, handing a dotted tail to ParseDottedTail. The tests keep no state and read
 * a fixed number of bytes, so the caller must supply 16 for IPv6, 4 for IPv4 and 6 for a MAC.
 * IpAddrMatch builds on the IPv6 tests to decide what a wildcard reference accepts.
 */
#include "core/IpAddr.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace {

// Returns -1 for a character that is no hexadecimal digit; the parser uses that to tell digits
// from separators. Only ASCII digits and letters count.
int HexValue(wchar_t c)
{
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (c >= L'a' && c <= L'f')
        return c - L'a' + 10;
    if (c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    return -1;
}

// Four decimal parts 0..255 without leading zeros, the whole of text.
bool ParseDottedTail(const wchar_t* text, uint8_t out[4])
{
    int parts = 0;
    int value = 0;
    int digits = 0;
    for (const wchar_t* p = text;; ++p) {
        const wchar_t c = *p;
        if (c >= L'0' && c <= L'9') {
            // A value still 0 after at least one digit means the part began with 0: "0" alone
            // passes, "01" and "00" fail at their second digit.
            if (digits > 0 && value == 0)
                return false; // leading zero
            value = value * 10 + (c - L'0');
            // Testing after each digit also keeps value small: it never passes 255 * 10 + 9 =
            // 2559.
            if (value > 255)
                return false;
            ++digits;
        } else if (c == L'.' || c == L'\0') {
            // Refuses an empty part, and a fifth part before it could be written past out[3].
            if (digits == 0 || parts == 4)
                return false;
            out[parts++] = static_cast<uint8_t>(value);
            value = 0;
            digits = 0;
            if (c == L'\0')
                return parts == 4;
        } else {
            return false;
        }
    }
}

} // namespace

int IpV6TextToAddr(const wchar_t* text, uint8_t address[16])
{
    if (text == nullptr || address == nullptr)
        return 0;
    uint8_t out[16] = {};
    int pos = 0;        // next byte of out
    int gapAt = -1;     // where "::" stands, as a byte position
    const wchar_t* p = text;
    if (*p == L':') {
        if (p[1] != L':')
            return 0;
        ++p; // the loop sees the second ':' as the end of an empty group
    }
    const wchar_t* groupStart = p;
    int value = 0;
    int digits = 0;
    for (;; ++p) {
        const wchar_t c = *p;
        const int hex = HexValue(c);
        if (hex >= 0) {
            // Four digits at most, so value fits the two bytes a group takes.
            if (++digits > 4)
                return 0;
            value = (value << 4) | hex;
            continue;
        }
        if (c == L':') {
            if (digits == 0) {
                if (gapAt >= 0)
                    return 0; // a second "::", or ":::"
                gapAt = pos;
                groupStart = p + 1;
                continue;
            }
            if (p[1] == L'\0' || pos + 2 > 16)
                return 0; // a trailing single ':' or too many groups
            out[pos++] = static_cast<uint8_t>(value >> 8);
            out[pos++] = static_cast<uint8_t>(value);
            value = 0;
            digits = 0;
            groupStart = p + 1;
            continue;
        }
        // The digits before the first '.' were read as hexadecimal, so that value is dropped and
        // the tail is read again as decimal from groupStart. In "::a.1.1.1" the second reading is
        // what refuses the 'a'.
        if (c == L'.') {
            // The rest is a dotted IPv4 tail, started where the current group began.
            if (pos + 4 > 16 || !ParseDottedTail(groupStart, out + pos))
                return 0;
            pos += 4;
            digits = 0;
            break;
        }
        if (c != L'\0')
            return 0;
        if (digits > 0) {
            if (pos + 2 > 16)
                return 0;
            out[pos++] = static_cast<uint8_t>(value >> 8);
            out[pos++] = static_cast<uint8_t>(value);
        }
        break;
    }
    if (gapAt >= 0) {
        // "::" stands for at least one zero group.
        if (pos == 16)
            return 0;
        // The bytes written after the gap move to the end and zeros fill the hole. For "1::8", out
        // starts 00 01 00 08 with pos 4 and gapAt 2: tail is 2, bytes 2..3 go to 14..15, and 12
        // bytes from 2 on are cleared. The ranges can overlap, hence memmove.
        const int tail = pos - gapAt;
        std::memmove(out + 16 - tail, out + gapAt, static_cast<size_t>(tail));
        std::memset(out + gapAt, 0, static_cast<size_t>(16 - pos));
    } else if (pos != 16) {
        return 0;
    }
    std::memcpy(address, out, 16);
    return 1;
}

bool IpPrefixToMask(bool ipv6, int prefix, uint8_t* mask)
{
    if (mask == nullptr)
        return false;
    const int bytes = ipv6 ? 16 : 4;
    const bool inRange = prefix >= 0 && prefix <= bytes * 8;
    const int bits = prefix < 0 ? 0 : (prefix > bytes * 8 ? bytes * 8 : prefix);
    for (int i = 0; i < bytes; ++i) {
        // n is how many prefix bits remain from this byte on. For prefix 13, n runs 13, 5, -3,
        // giving 0xFF, 0xF8, 0x00.
        const int n = bits - i * 8;
        mask[i] = n >= 8 ? 0xFF : (n <= 0 ? 0 : static_cast<uint8_t>(0xFF << (8 - n)));
    }
    return inRange;
}

void IpCopyV6(uint8_t* to, const uint8_t* from) { std::memcpy(to, from, 16); }
void IpCopyV4(uint8_t* to, const uint8_t* from) { std::memcpy(to, from, 4); }

bool IpIsZero(bool ipv6, const uint8_t* a)
{
    const int n = ipv6 ? 16 : 4;
    for (int i = 0; i < n; ++i)
        if (a[i] != 0)
            return false;
    return true;
}

bool IpV4Equal(const uint8_t* a, const uint8_t* b) { return std::memcmp(a, b, 4) == 0; }

bool MacIsUnset(const uint8_t* mac)
{
    for (int i = 0; i < 6; ++i)
        if (mac[i] != 0xFF)
            return false;
    return true;
}

bool IpV4IsLoopback(const uint8_t* a) { return a[0] == 127 && a[1] == 0 && a[2] == 0 && a[3] == 1; }

bool IpV6IsLoopback(const uint8_t* a)
{
    static constexpr uint8_t kLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return std::memcmp(a, kLoopback, 16) == 0;
}

bool IpV4IsLinkLocal(const uint8_t* a) { return a[0] == 169 && a[1] == 254; }
bool IpV4IsLinkLocalBroadcast(const uint8_t* a) { return IpV4IsLinkLocal(a) && a[2] == 255 && a[3] == 255; }
// Only the top two bits of the second byte count, so fe80 through febf match.
bool IpV6IsLinkLocal(const uint8_t* a) { return a[0] == 0xFE && (a[1] & 0xC0) == 0x80; }
bool IpV4IsMulticast(const uint8_t* a) { return a[0] >= 224 && a[0] <= 239; }
bool IpV6IsMulticast(const uint8_t* a) { return a[0] == 0xFF; }
bool IpV4IsSsm(const uint8_t* a) { return a[0] == 232; }
bool IpV6IsSsm(const uint8_t* a) { return a[0] == 0xFF && (a[1] & 0xF0) == 0x30; }
bool IpV6IsUniqueLocal(const uint8_t* a) { return (a[0] & 0xFE) == 0xFC; }

bool IpV4IsSubnetBroadcast(const uint8_t* address, const uint8_t* mask)
{
    for (int i = 0; i < 4; ++i)
        if ((address[i] | mask[i]) != 0xFF)
            return false;
    return true;
}

// The wildcard test comes first, so a mask has no effect with an all-zero reference. All 16 bytes
// are read, so an IPv4 address needs defined bytes after its first 4.
bool IpAddrMatch(const uint8_t* address, const uint8_t* reference, const uint8_t* mask)
{
    if (IpIsZero(true, reference))
        return !(IpV6IsLinkLocal(address) || IpV6IsLoopback(address) || IpV6IsMulticast(address) ||
                 IpV6IsUniqueLocal(address));
    if (mask != nullptr) {
        for (int i = 0; i < 16; ++i)
            if (((address[i] ^ reference[i]) & mask[i]) != 0)
                return false;
        return true;
    }
    return std::memcmp(address, reference, 16) == 0;
}
