#pragma once
// Sample packings shared by the line transforms and the frame channels:
//  - 10-bit samples packed least significant bit first: sample i occupies bits 10i..10i+9 of the
//    little-endian byte stream, four samples in every five bytes (Uyvy10, Yuyv10, raw SDI symbols);
//  - V210: three 10-bit samples in bits 0-9, 10-19 and 20-29 of each little-endian 32-bit word;
//  - line copies that keep the destination out of the caches.
// Every routine reads and writes exactly the bytes its sample counts cover.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "the packed layouts are read as little-endian words");

namespace Packed10 {

// Bytes that n packed 10-bit samples occupy.
constexpr size_t Bytes(size_t n) { return (n * 10 + 7) / 8; }

inline uint32_t Load32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline uint64_t Load64(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

inline void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// One group of four samples from five bytes, as a 40-bit value (sample k in bits 10k..10k+9).
inline uint64_t LoadGroup(const uint8_t* p) { return Load32(p) | (uint64_t(p[4]) << 32); }

inline void StoreGroup(uint8_t* p, uint64_t v)
{
    Store32(p, static_cast<uint32_t>(v));
    p[4] = static_cast<uint8_t>(v >> 32);
}

inline uint64_t MakeGroup(unsigned s0, unsigned s1, unsigned s2, unsigned s3)
{
    return uint64_t(s0 & 0x3FF) | uint64_t(s1 & 0x3FF) << 10 | uint64_t(s2 & 0x3FF) << 20 |
           uint64_t(s3 & 0x3FF) << 30;
}

constexpr unsigned Field(uint64_t group, int k) { return static_cast<unsigned>(group >> (10 * k)) & 0x3FF; }

// The first n (0..4) samples of a group into the Bytes(n) bytes they occupy; the bits of the last
// byte that no sample fills are written as zero.
inline void StorePartial(uint8_t* p, uint64_t group, int n)
{
    const size_t bytes = Bytes(static_cast<size_t>(n));
    for (size_t b = 0; b < bytes; ++b)
        p[b] = static_cast<uint8_t>(group >> (8 * b));
}

} // namespace Packed10

// Unpacks `count` 10-bit samples packed least significant bit first, the first one starting
// `bitOffset` bits after `src`, into one byte each holding the sample's top eight bits (sample >> 2).
// Reads only the bytes that hold the samples. A negative count or offset converts nothing.
void Unpack10bTo8b(uint8_t* dst, const void* src, int count, int64_t bitOffset);

// Whole V210 groups: every fifteen bytes of packed 10-bit samples (twelve samples) become four
// words holding samples 3k, 3k + 1 and 3k + 2 in word k, bits 30-31 zero; and back, exactly
// fifteen bytes per group.
void PackV210Groups(uint8_t* dstWords, const uint8_t* src10, size_t groups);
void UnpackV210Groups(uint8_t* dst10, const uint8_t* srcWords, size_t groups);

// A plain copy of n bytes that fills the destination with non-temporal 64-byte blocks where it
// can (single bytes up to 16-byte alignment, 16-byte blocks up to 64-byte alignment, then 64-byte
// blocks, then the rest).
void StreamCopy(uint8_t* dst, const uint8_t* src, size_t n);

// `lines` lines of `lineBytes` bytes each, the line starts `srcStep` and `dstStep` bytes apart.
void StreamCopyLines(uint8_t* dst, ptrdiff_t dstStep, const uint8_t* src, ptrdiff_t srcStep, size_t lineBytes,
                     int lines);
