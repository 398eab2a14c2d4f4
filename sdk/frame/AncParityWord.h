#pragma once
// 10-bit ANC words of the identifier and count positions: the 8-bit value, bit 8 set when the value
// has an odd number of one bits (bits 0-8 then have even parity) and bit 9 the inverse of bit 8.

#include <array>
#include <cstdint>

namespace detail {
constexpr std::array<uint16_t, 256> MakeAncParityWords()
{
    std::array<uint16_t, 256> t{};
    for (int b = 0; b < 256; ++b)
    {
        int ones = 0;
        for (int k = 0; k < 8; ++k)
            ones += (b >> k) & 1;
        const int p = ones & 1;
        t[static_cast<size_t>(b)] = static_cast<uint16_t>(b | (p << 8) | ((p ^ 1) << 9));
    }
    return t;
}
} // namespace detail

inline constexpr std::array<uint16_t, 256> AncParityWord = detail::MakeAncParityWords();

static_assert(AncParityWord[0x00] == 0x200 && AncParityWord[0x01] == 0x101 && AncParityWord[0x41] == 0x241 &&
              AncParityWord[0x18] == 0x218 && AncParityWord[0x0B] == 0x10B);
