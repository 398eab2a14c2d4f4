#pragma once
// The next little-endian 32-bit value of a fuzz input (0 once fewer than four bytes are left), for
// targets that read their settings from the head of the input.

#include <cstddef>
#include <cstdint>
#include <cstring>

inline int32_t FuzzTake(const uint8_t*& p, size_t& n)
{
    int32_t v = 0;
    if (n >= 4) {
        std::memcpy(&v, p, 4);
        p += 4;
        n -= 4;
    }
    return v;
}
