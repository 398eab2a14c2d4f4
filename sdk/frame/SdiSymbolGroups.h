#pragma once
// Readers and writers of SD-SDI symbols four at a time (one Cb Y0 Cr Y1 group). Every area of an SD line
// (EAV, blanking, SAV, active) is a whole number of groups, and four packed 10-bit symbols are exactly
// five bytes, so the converter walks every layout group by group without bit cursors.

#include <bit>
#include <cstdint>
#include <cstring>

namespace sdsdi {

static_assert(std::endian::native == std::endian::little, "symbol layouts are little-endian");

struct Group {
    int v[4];
};

struct Read16 {
    const uint8_t* p;
    static constexpr int kBytes = 8;
    Group Get()
    {
        uint64_t x;
        std::memcpy(&x, p, 8);
        p += 8;
        return {{int(x & 0x3FF), int(x >> 16 & 0x3FF), int(x >> 32 & 0x3FF), int(x >> 48 & 0x3FF)}};
    }
    void Skip(int groups) { p += static_cast<int64_t>(groups) * kBytes; }
};

struct Read8 {
    const uint8_t* p;
    static constexpr int kBytes = 4;
    Group Get()
    {
        Group g{{p[0], p[1], p[2], p[3]}};
        p += 4;
        return g;
    }
    void Skip(int groups) { p += static_cast<int64_t>(groups) * kBytes; }
};

struct Read10 {
    const uint8_t* p;
    const uint8_t* end;  // reads of eight bytes stay before it
    static constexpr int kBytes = 5;
    Group Get()
    {
        uint64_t x = 0;
        if (end - p >= 8) [[likely]]
            std::memcpy(&x, p, 8);
        else
            std::memcpy(&x, p, 5);
        p += 5;
        return {{int(x & 0x3FF), int(x >> 10 & 0x3FF), int(x >> 20 & 0x3FF), int(x >> 30 & 0x3FF)}};
    }
    void Skip(int groups) { p += static_cast<int64_t>(groups) * kBytes; }
};

// Writers: Put stores sample values of the stream's own width (scaled by Shift into 16-bit words when an
// 8-bit stream fills a 16-bit frame); PutTrs stores 10-bit timing-reference words.
template <int Shift>
struct Write16 {
    uint8_t* p;
    static constexpr int kBytes = 8;
    void Put(int a, int b, int c, int d)
    {
        const uint64_t x = uint64_t(uint16_t(a << Shift)) | uint64_t(uint16_t(b << Shift)) << 16 |
                           uint64_t(uint16_t(c << Shift)) << 32 | uint64_t(uint16_t(d << Shift)) << 48;
        std::memcpy(p, &x, 8);
        p += 8;
    }
    void PutTrs(int a, int b, int c, int d)
    {
        const uint64_t x = uint64_t(uint16_t(a)) | uint64_t(uint16_t(b)) << 16 | uint64_t(uint16_t(c)) << 32 |
                           uint64_t(uint16_t(d)) << 48;
        std::memcpy(p, &x, 8);
        p += 8;
    }
};

struct Write8 {
    uint8_t* p;
    static constexpr int kBytes = 4;
    void Put(int a, int b, int c, int d)
    {
        p[0] = uint8_t(a);
        p[1] = uint8_t(b);
        p[2] = uint8_t(c);
        p[3] = uint8_t(d);
        p += 4;
    }
    void PutTrs(int a, int b, int c, int d) { Put(a >> 2, b >> 2, c >> 2, d >> 2); }
};

struct Write10 {
    uint8_t* p;
    static constexpr int kBytes = 5;
    void Put(int a, int b, int c, int d)
    {
        const uint64_t x = uint64_t(a & 0x3FF) | uint64_t(b & 0x3FF) << 10 | uint64_t(c & 0x3FF) << 20 |
                           uint64_t(d & 0x3FF) << 30;
        std::memcpy(p, &x, 5);
        p += 5;
    }
    void PutTrs(int a, int b, int c, int d) { Put(a, b, c, d); }
};

}  // namespace sdsdi
