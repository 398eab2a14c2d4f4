#pragma once
// Line addressing and sample access shared by the generic line-transform slots. Internal to the
// pixel folder: the vector kernels never include it (they take plain line pointers), so nothing
// here is ever compiled for a wider instruction set than the processor's baseline.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <kvapi/MxPixelFormat.h>

#include "pixel/MxTfPlane.h"
#include "pixel/PackedSamples.h"

namespace Hlm1_0::TfLines {

using F = MxPixelFormat;

constexpr int NonNeg(int v) { return v > 0 ? v : 0; }

// Whole pixels of a packed 4:2:2 (or V210) plane; an odd sample count ends with an unused sample.
constexpr int Pixels422(const MxTfPlane& p) { return NonNeg(p.symbols) / 2; }

// Bytes of one line of plane `plane` of `fmt`, from the plane's own sample count; 0 for a format
// without a line layout (a plane of such a format is never read or written).
int LineBytes(F fmt, int plane, int symbols);

// Bytes of one line of plane `plane` of `fmt` for a picture `pixels` wide.
int PlaneBytes(F fmt, int plane, int pixels);

// Line addresses of a plane: a positive stride, or lines back to back.
struct Lines {
    uint8_t* base;
    ptrdiff_t step;
    uint8_t* operator[](int i) const { return base + static_cast<ptrdiff_t>(i) * step; }
};

inline Lines LinesOf(const MxTfPlane& p, ptrdiff_t lineBytes) { return {p.data, p.stride > 0 ? p.stride : lineBytes}; }
inline Lines LinesOf(const MxTfPlane& p, F fmt, int plane = 0)
{
    return LinesOf(p, LineBytes(fmt, plane, p.symbols));
}

// A plane of a multi-plane picture: lines back to back are sized from the picture's width (the
// luma plane's sample count), as the picture's buffers are.
inline Lines LinesOfPicture(const MxTfPlaneList& planes, F fmt, int plane)
{
    return LinesOf(planes[static_cast<size_t>(plane)], PlaneBytes(fmt, plane, NonNeg(planes[0].symbols)));
}

inline unsigned L16(const uint8_t* p, size_t i)
{
    uint16_t v;
    std::memcpy(&v, p + 2 * i, 2);
    return v;
}

inline void S16(uint8_t* p, size_t i, unsigned v)
{
    const uint16_t w = static_cast<uint16_t>(v);
    std::memcpy(p + 2 * i, &w, 2);
}

inline uint64_t L64(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

inline void S64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }

// Sample j of a line of 10-bit samples packed least significant bit first: always the two bytes
// that hold its ten bits, nothing else.
inline unsigned Get10(const uint8_t* line, size_t j)
{
    const size_t bit = 10 * j;
    const unsigned w = line[bit / 8] | unsigned(line[bit / 8 + 1]) << 8;
    return (w >> (bit % 8)) & 0x3FF;
}

// Replaces exactly the ten bits of sample j.
inline void Set10(uint8_t* line, size_t j, unsigned v)
{
    const size_t bit = 10 * j;
    const unsigned shift = bit % 8, mask = 0x3FFu << shift;
    unsigned w = line[bit / 8] | unsigned(line[bit / 8 + 1]) << 8;
    w = (w & ~mask) | ((v & 0x3FF) << shift);
    line[bit / 8] = static_cast<uint8_t>(w);
    line[bit / 8 + 1] = static_cast<uint8_t>(w >> 8);
}

// Sample j of a V210 line, and its replacement (the first field of a word clears the word, so a
// line written in order leaves the unused fields of its last word zero).
inline unsigned GetV210(const uint8_t* line, size_t j)
{
    uint32_t w;
    std::memcpy(&w, line + 4 * (j / 3), 4);
    return (w >> (10 * (j % 3))) & 0x3FF;
}

inline void SetV210(uint8_t* line, size_t j, unsigned v)
{
    uint8_t* p = line + 4 * (j / 3);
    const unsigned field = static_cast<unsigned>(j % 3);
    uint32_t w = 0;
    if (field != 0)
        std::memcpy(&w, p, 4);
    w = (w & ~(0x3FFu << (10 * field))) | (v & 0x3FF) << (10 * field);
    std::memcpy(p, &w, 4);
}

// Samples of the packed 4:2:2 layouts by depth: 8 (bytes), 10 (packed) or 16 (words).
template <int Bits>
struct Packed {
    static constexpr size_t kPairBytes = Bits == 8 ? 4 : Bits == 10 ? 5 : 8;
    static unsigned Get(const uint8_t* l, size_t j)
    {
        if constexpr (Bits == 8)
            return l[j];
        else if constexpr (Bits == 10)
            return Get10(l, j);
        else
            return L16(l, j);
    }
    static void Set(uint8_t* l, size_t j, unsigned v)
    {
        if constexpr (Bits == 8)
            l[j] = static_cast<uint8_t>(v);
        else if constexpr (Bits == 10)
            Set10(l, j, v);
        else
            S16(l, j, v);
    }
    // Bytes of n samples starting at sample 0 (whole bytes only for 10 bits: a partial last byte
    // is not counted).
    static size_t WholeBytes(size_t n) { return Bits == 8 ? n : Bits == 10 ? 10 * n / 8 : 2 * n; }
};

// Copies `count` samples of a packed line from sample s0 of `src` to sample d0 of `dst`, touching
// only the bits of those samples; whole bytes where both ends are byte aligned.
template <int Bits>
void CopySamples(uint8_t* dst, size_t d0, const uint8_t* src, size_t s0, size_t count)
{
    if (count == 0)
        return;
    if constexpr (Bits == 10) {
        if (d0 % 4 == 0 && s0 % 4 == 0) {
            const size_t bytes = 10 * count / 8;
            StreamCopy(dst + 10 * d0 / 8, src + 10 * s0 / 8, bytes);
            for (size_t j = 8 * bytes / 10; j < count; ++j) // the sample that straddles the last byte
                Set10(dst, d0 + j, Get10(src, s0 + j));
            return;
        }
        for (size_t j = 0; j < count; ++j)
            Set10(dst, d0 + j, Get10(src, s0 + j));
    } else {
        StreamCopy(dst + Packed<Bits>::WholeBytes(d0), src + Packed<Bits>::WholeBytes(s0),
                   Packed<Bits>::WholeBytes(count));
    }
}

} // namespace Hlm1_0::TfLines
