/*
 * Builds and splits 32- and 64-bit integers one byte at a time, so neither the host's byte order
 * nor the pointer's alignment matters. No length is passed in; callers check it first.
 */
#pragma once
// Little-endian words of the driver's request and reply layouts.

#include <cstdint>

inline int32_t SimGet32(const uint8_t* p)
{
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

inline int64_t SimGet64(const uint8_t* p)
{
    // The low half passes through uint32_t to stop sign extension: bytes FF FF FF FF 00 00 00 00
    // give 4294967295, not -1.
    return static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(SimGet32(p))) |
                                static_cast<uint64_t>(static_cast<uint32_t>(SimGet32(p + 4))) << 32);
}

inline void SimPut32(uint8_t* p, int32_t v)
{
    const auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(u >> (8 * i));
}

inline void SimPut64(uint8_t* p, int64_t v)
{
    SimPut32(p, static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))));
    SimPut32(p + 4, static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v) >> 32)));
}
