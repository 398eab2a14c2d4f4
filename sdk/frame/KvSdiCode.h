#pragma once
// The lossless SD-SDI code: a prefix code on the difference (-1023..+1023) between a sample and its
// prediction, written least significant bit first into 32-bit little-endian words. Both directions are
// tables built at compile time.
//
//   d = 0            00                               2 bits
//   +1..+4 / -1..-4  01 / 10, then |d| - 1 in 2 bits   4 bits
//   +5..+20 / -..    1100 / 1101, then |d| - 5 in 4    8 bits
//   +21.. / -21..    1110 / 1111, then a group g in 4 bits and an offset:
//                    21..25: g 0..4; 26..137: g 5..11 + 4 bits; 138..1023: g 12..15 + 8 bits
// Every field is emitted most significant bit first.

#include <array>
#include <cstdint>

namespace sdsdi {

inline constexpr int kMaxDiff = 1023;
inline constexpr uint32_t kStreamMarker = 0x3FFFF;  // 18 one bits open every stream
inline constexpr int kStreamMarkerBits = 18;

struct SdiCode {
    uint16_t bits;  // in emission order from bit 0
    uint16_t len;
};

namespace detail {

struct Emitter {
    uint32_t bits = 0;
    int len = 0;
    constexpr void Emit(unsigned value, int n)
    {
        for (int k = n - 1; k >= 0; k--)
            bits |= ((value >> k) & 1u) << len++;
    }
};

constexpr SdiCode Encode(int d)
{
    Emitter e;
    const int m = d < 0 ? -d : d;
    if (d == 0) {
        e.Emit(0b00, 2);
    } else if (m <= 4) {
        e.Emit(d > 0 ? 0b01 : 0b10, 2);
        e.Emit(m - 1, 2);
    } else if (m <= 20) {
        e.Emit(d > 0 ? 0b1100 : 0b1101, 4);
        e.Emit(m - 5, 4);
    } else {
        e.Emit(d > 0 ? 0b1110 : 0b1111, 4);
        if (m <= 25) {
            e.Emit(m - 21, 4);
        } else if (m <= 137) {
            e.Emit(5 + (m - 26) / 16, 4);
            e.Emit((m - 26) % 16, 4);
        } else {
            e.Emit(12 + (m - 138) / 256, 4);
            e.Emit((m - 138) % 256, 8);
        }
    }
    return {static_cast<uint16_t>(e.bits), static_cast<uint16_t>(e.len)};
}

constexpr std::array<SdiCode, 2 * kMaxDiff + 1> MakeEncodeTable()
{
    std::array<SdiCode, 2 * kMaxDiff + 1> t{};
    for (int d = -kMaxDiff; d <= kMaxDiff; d++)
        t[d + kMaxDiff] = Encode(d);
    return t;
}

}  // namespace detail

inline constexpr auto kEncodeTable = detail::MakeEncodeTable();

constexpr const SdiCode& CodeOf(int d) { return kEncodeTable[d + kMaxDiff]; }

// Decoding looks at the next 12 bits of the stream. Codes up to 12 bits are resolved by the entry alone;
// the 16-bit codes carry their 8-bit offset in stream bits 8..15 (most significant first), added with
// the entry's sign: difference = diff + sign x reverse8(bits 8..15).
struct SdiDecodeEntry {
    int16_t diff;
    uint8_t len;
    int8_t sign;
};

inline constexpr int kDecodePeekBits = 12;

namespace detail {

constexpr unsigned MsbField(unsigned x, int first, int n)
{
    unsigned v = 0;
    for (int k = 0; k < n; k++)
        v = v << 1 | ((x >> (first + k)) & 1u);
    return v;
}

constexpr SdiDecodeEntry DecodePeek(unsigned x)
{
    const unsigned b0 = x & 1, b1 = (x >> 1) & 1;
    if (!b0 && !b1)
        return {0, 2, 0};
    if (!b0 || !b1) {
        const int m = 1 + static_cast<int>(MsbField(x, 2, 2));
        return {static_cast<int16_t>(b1 ? m : -m), 4, 0};
    }
    const unsigned sub = MsbField(x, 2, 2);
    if (sub <= 1) {
        const int m = 5 + static_cast<int>(MsbField(x, 4, 4));
        return {static_cast<int16_t>(sub == 0 ? m : -m), 8, 0};
    }
    const int sign = sub == 2 ? 1 : -1;
    const int g = static_cast<int>(MsbField(x, 4, 4));
    if (g < 5)
        return {static_cast<int16_t>(sign * (21 + g)), 8, 0};
    if (g < 12)
        return {static_cast<int16_t>(sign * (26 + (g - 5) * 16 + static_cast<int>(MsbField(x, 8, 4)))), 12, 0};
    return {static_cast<int16_t>(sign * (138 + (g - 12) * 256)), 16, static_cast<int8_t>(sign)};
}

constexpr std::array<SdiDecodeEntry, 1u << kDecodePeekBits> MakeDecodeTable()
{
    std::array<SdiDecodeEntry, 1u << kDecodePeekBits> t{};
    for (unsigned x = 0; x < t.size(); x++)
        t[x] = DecodePeek(x);
    return t;
}

constexpr std::array<uint8_t, 256> MakeReverse8()
{
    std::array<uint8_t, 256> t{};
    for (unsigned x = 0; x < 256; x++)
        t[x] = static_cast<uint8_t>(MsbField(x, 0, 8));
    return t;
}

}  // namespace detail

inline constexpr auto kDecodeTable = detail::MakeDecodeTable();
inline constexpr auto kReverse8 = detail::MakeReverse8();

// The difference coded at the start of `bits` (at least 16 valid bits); len receives the code length.
constexpr int DecodeCode(uint64_t bits, unsigned& len)
{
    const SdiDecodeEntry& e = kDecodeTable[bits & ((1u << kDecodePeekBits) - 1)];
    len = e.len;
    return e.diff + e.sign * kReverse8[(bits >> 8) & 0xFF];
}

// A whole group of short codes at once: when the next 12 bits hold four complete codes, the entry gives
// their differences (all within +-25) and total length (0 otherwise). Flat picture areas and blanking
// code most groups in 8 to 12 bits, so they take one lookup instead of four.
struct SdiDecodeQuad {
    int8_t d[4];
    uint8_t len;
};

namespace detail {

constexpr std::array<SdiDecodeQuad, 1u << kDecodePeekBits> MakeQuadTable()
{
    std::array<SdiDecodeQuad, 1u << kDecodePeekBits> t{};
    for (unsigned x = 0; x < t.size(); x++) {
        SdiDecodeQuad q{};
        unsigned used = 0;
        bool whole = true;
        for (int k = 0; k < 4 && whole; k++) {
            const SdiDecodeEntry e = DecodePeek(x >> used);
            if (e.sign != 0 || used + e.len > kDecodePeekBits) {
                whole = false;
                break;
            }
            q.d[k] = static_cast<int8_t>(e.diff);
            used += e.len;
        }
        if (whole) {
            q.len = static_cast<uint8_t>(used);
            t[x] = q;
        }
    }
    return t;
}

}  // namespace detail

inline constexpr auto kDecodeQuadTable = detail::MakeQuadTable();

// Codes one at a time split in two lookups: the length, which the next code's position waits for, from
// a 256-byte table on the first 8 bits (all a code's length depends on), and the difference from a table
// on the next 16 bits (every code, the longest included). Only the small table is on the path from one
// code to the next; the large one (128 KiB, beyond the first-level cache) is read beside it.
namespace detail {

constexpr std::array<uint8_t, 256> MakeLength8Table()
{
    std::array<uint8_t, 256> t{};
    for (unsigned x = 0; x < t.size(); x++)
        t[x] = DecodePeek(x).len;
    return t;
}

// Filled at the first use instead of at compile time: 64 Ki constant evaluations cost seconds of build.
struct Diff16Table {
    int16_t d[1u << 16];
    Diff16Table()
    {
        for (unsigned x = 0; x < (1u << 16); x++) {
            unsigned len = 0;
            d[x] = static_cast<int16_t>(DecodeCode(x, len));
        }
    }
};

}  // namespace detail

inline constexpr auto kDecodeLength8 = detail::MakeLength8Table();

// The difference coded at the start of 16 bits.
inline const int16_t* DecodeDiff16Table()
{
    static const detail::Diff16Table table;
    return table.d;
}

// The code is a prefix code that the decoder inverts for every difference.
constexpr bool CodeRoundTrips()
{
    for (int d = -kMaxDiff; d <= kMaxDiff; d++) {
        unsigned len = 0;
        const SdiCode c = CodeOf(d);
        if (DecodeCode(c.bits, len) != d || len != c.len || kDecodeLength8[c.bits & 0xFF] != c.len)
            return false;
    }
    return true;
}
static_assert(CodeRoundTrips());

}  // namespace sdsdi
