#pragma once
// Reading a fuzz input as a sequence of words.

#include <cstddef>
#include <cstdint>
#include <cstring>

// The next 32-bit word of the input (0 once it is used up), stepping past it.
inline int32_t FuzzTake(const uint8_t*& p, size_t& n)
{
    int32_t v = 0;
    if (n >= 4)
    {
        std::memcpy(&v, p, 4);
        p += 4;
        n -= 4;
    }
    return v;
}
