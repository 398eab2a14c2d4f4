#pragma once
// Vector bodies of the named converters over a lane type (see PxCnvVector.h). Each converts whole
// groups (one group per 128-bit lane per iteration) and hands the rest of the line to the portable
// routine, whose output follows on a whole byte and unit.

#include <algorithm>

#include "pixel/PxCnvVector.h"

namespace PixelConversions {
namespace {

using namespace Detail;

template <class V>
using VT = typename V::T;

// Output width of a split: packed 10-bit, 16-bit words, or the top eight bits.
enum class Width { W10, W16, W8 };

// --- Sample width --------------------------------------------------------------------------------

template <class V>
void Cnv10_16_Vec(const uint8_t* const* in, uint8_t* const* out, int n, const PxCnvStepArgs& a)
{
    const int it = n / (8 * V::L);
    const uint8_t* s = in[0];
    uint8_t* d = out[0];
    for (int i = 0; i < it; ++i, s += 10 * V::L, d += 16 * V::L)
        V::Store16(d, 16, Load10Syms<V>(s, 10));
    const uint8_t* ti[] = {s};
    uint8_t* to[] = {d};
    Tail(Cnv10_16_Lines, ti, to, n - it * 8 * V::L, a);
}

template <class V>
void Cnv10_8_Vec(const uint8_t* const* in, uint8_t* const* out, int n, const PxCnvStepArgs& a)
{
    const int it = n / (16 * V::L);
    const uint8_t* s = in[0];
    uint8_t* d = out[0];
    for (int i = 0; i < it; ++i, s += 20 * V::L, d += 16 * V::L) {
        const VT<V> lo = V::Srl(Load10Syms<V>(s, 20), 2), hi = V::Srl(Load10Syms<V>(s + 10, 20), 2);
        V::Store16(d, 16, V::PackUs(lo, hi));
    }
    const uint8_t* ti[] = {s};
    uint8_t* to[] = {d};
    Tail(Cnv10_8_Lines, ti, to, n - it * 16 * V::L, a);
}

template <class V>
void Cnv16_10_Vec(const uint8_t* const* in, uint8_t* const* out, int n, const PxCnvStepArgs& a)
{
    const int it = n / (8 * V::L);
    const uint8_t* s = in[0];
    uint8_t* d = out[0];
    const VT<V> mask = V::Set1(0x3FF);
    for (int i = 0; i < it; ++i, s += 16 * V::L, d += 10 * V::L)
        Store10Syms<V>(d, 10, V::And(V::Load16(s, 16), mask));
    const uint8_t* ti[] = {s};
    uint8_t* to[] = {d};
    Tail(Cnv16_10_Lines, ti, to, n - it * 8 * V::L, a);
}

template <class V>
void Cnv8_10_Vec(const uint8_t* const* in, uint8_t* const* out, int n, const PxCnvStepArgs& a)
{
    const int it = n / (8 * V::L);
    const uint8_t* s = in[0];
    uint8_t* d = out[0];
    for (int i = 0; i < it; ++i, s += 8 * V::L, d += 10 * V::L)
        Store10Syms<V>(d, 10, V::Sll(V::Lo8(V::Load8(s, 8), V::Zero()), 2));
    const uint8_t* ti[] = {s};
    uint8_t* to[] = {d};
    Tail(Cnv8_10_Lines, ti, to, n - it * 8 * V::L, a);
}

// --- Packed 4:2:2, luma, V210 --------------------------------------------------------------------

template <class V>
VT<V> SwapPairs(VT<V> v)
{
    return V::Shuf(v, S<V>(Sel(1, 0, 3, 2, 5, 4, 7, 6)));
}

template <class V, Width W>
void SwapPairs_Vec(const uint8_t* const* in, uint8_t* const* out, int n, const PxCnvStepArgs& a)
{
    constexpr int G = W == Width::W8 ? 16 : 8; // symbols per lane
    const int it = n / (G * V::L);
    const uint8_t* s = in[0];
    uint8_t* d = out[0];
    for (int i = 0; i < it; ++i, s += (G * 10 / 8) * V::L) {
        if constexpr (W == Width::W10) {
            Store10Syms<V>(d, 10, SwapPairs<V>(Load10Syms<V>(s, 10)));
            d += 10 * V::L;
        } else if constexpr (W == Width::W16) {
            V::Store16(d, 16, SwapPairs<V>(Load10Syms<V>(s, 10)));
            d += 16 * V::L;
        } else {
            const VT<V> lo = V::Srl(SwapPairs<V>(Load10Syms<V>(s, 20)), 2);
            const VT<V> hi = V::Srl(SwapPairs<V>(Load10Syms<V>(s + 10, 20)), 2);
            V::Store16(d, 16, V::PackUs(lo, hi));
            d += 16 * V::L;
        }
    }
    const uint8_t* ti[] = {s};
    uint8_t* to[] = {d};
    constexpr LinesFn tail = W == Width::W10 ? Uyvy10_Yuyv10_Lines : W == Width::W16 ? Uyvy10_Yuyv16_Lines : Uyvy10_Yuyv8_Lines;
    Tail(tail, ti, to, n - it * G * V::L, a);
}

template <class V>
void Uyvy10_Y10_Vec(const uint8_t* const* in, uint8_t* const* out, int n, const PxCnvStepArgs& a)
{
    const int it = n / (16 * V::L);
    const uint8_t* s = in[0];
    uint8_t* d = out[0];
    for (int i = 0; i < it; ++i, s += 20 * V::L, d += 10 * V::L) {
        const VT<V> lo = V::Shuf(Load10Syms<V>(s, 20), S<V>(Sel(1, 3, 5, 7, -1, -1, -1, -1)));
        const VT<V> hi = V::Shuf(Load10Syms<V>(s + 10, 20), S<V>(Sel(-1, -1, -1, -1, 1, 3, 5, 7)));
        Store10Syms<V>(d, 10, V::Or(lo, hi));
    }
    const uint8_t* ti[] = {s};
    uint8_t* to[] = {d};
    Tail(Uyvy10_Y10_Lines, ti, to, n - it * 16 * V::L, a);
}

// Eight lumas (ten bytes) into four output units of 512, Ya, 512, Yb (twenty bytes). In such a unit
// the bytes after the first are Ya << 2 | 2 and Yb << 6 | 0x20 as little-endian 16-bit words, so
// each luma is brought to its shift with one multiply and the neutral chroma bits ORed in; two
// shuffles then lay the words out. The third luma of each input group sits four bits up and is
// multiplied to << 10 instead: its high byte is the unit's second byte, and its third byte (the
// luma's top four bits) comes from the high half of the same product, into the word's free low byte.
template <class V>
void Y10_Uyvy10_Vec(const uint8_t* const* in, uint8_t* const* out, int n, const PxCnvStepArgs& a)
{
    constexpr int8_t z = -128;
    static constexpr int8_t kGather[16] = {0, 1, 1, 2, 2, 3, 3, 4, 5, 6, 6, 7, 7, 8, 8, 9};
    static constexpr int8_t kOut0[16] = {z, 0, 1, 2, 3, z, 5, 4, 6, 7, z, 8, 9, 10, 11, z};
    static constexpr int8_t kOut1[16] = {3, z, 5, 4, 6, 7, z, 8, 9, 10, 11, z, 13, 12, 14, 15}; // bytes 4-19
    const uint8_t* s = in[0];
    uint8_t* d = out[0];
    const VT<V> gather = V::Bytes(kGather), out0 = V::Bytes(kOut0), out1 = V::Bytes(kOut1);
    const VT<V> mask = W16<V>(0x03FF, 0x0FFC, 0x3FF0, int16_t(0xFFC0), 0x03FF, 0x0FFC, 0x3FF0, int16_t(0xFFC0));
    const VT<V> up = W16<V>(4, 16, 64, 1, 4, 16, 64, 1), down = W16<V>(0, 0, 64, 0, 0, 0, 64, 0);
    const VT<V> neutral = W16<V>(2, 0x20, 0x200, 0x20, 2, 0x20, 0x200, 0x20);
    // Eight lumas into the 16 bytes of their 20 output bytes that are not always zero: the first
    // byte of each five-byte unit is the low byte of a 512 and is left to the output shuffles.
    auto units = [&](VT<V> raw) {
        const VT<V> x = V::And(V::Shuf(raw, gather), mask);
        return V::Or(V::Or(V::MulLo(x, up), V::MulHiU(x, down)), neutral);
    };
    if constexpr (V::L == 1) {
        // Blocks of 32 lumas give 80 output bytes, five whole stores instead of eight overlapping
        // ones. The last load of a block reads six bytes past its 40, so five lumas must follow.
        static constexpr int8_t kB1a[16] = {13, 12, 14, 15, z, z, z, z, z, z, z, z, z, z, z, z}; // bytes 16-31
        static constexpr int8_t kB1b[16] = {z, z, z, z, z, 0, 1, 2, 3, z, 5, 4, 6, 7, z, 8};
        static constexpr int8_t kB2a[16] = {9, 10, 11, z, 13, 12, 14, 15, z, z, z, z, z, z, z, z}; // bytes 32-47
        static constexpr int8_t kB2b[16] = {z, z, z, z, z, z, z, z, z, 0, 1, 2, 3, z, 5, 4};
        static constexpr int8_t kB3a[16] = {6, 7, z, 8, 9, 10, 11, z, 13, 12, 14, 15, z, z, z, z}; // bytes 48-63
        static constexpr int8_t kB3b[16] = {z, z, z, z, z, z, z, z, z, z, z, z, z, 0, 1, 2};
        const VT<V> b1a = V::Bytes(kB1a), b1b = V::Bytes(kB1b), b2a = V::Bytes(kB2a), b2b = V::Bytes(kB2b);
        const VT<V> b3a = V::Bytes(kB3a), b3b = V::Bytes(kB3b);
        const int blocks = n >= 37 ? (n - 5) / 32 : 0;
        for (int i = 0; i < blocks; ++i, s += 40, d += 80) {
            const VT<V> w0 = units(V::Load16(s, 0)), w1 = units(V::Load16(s + 10, 0));
            const VT<V> w2 = units(V::Load16(s + 20, 0)), w3 = units(V::Load16(s + 30, 0));
            V::Store16(d, 0, V::Shuf(w0, out0));
            V::Store16(d + 16, 0, V::Or(V::Shuf(w0, b1a), V::Shuf(w1, b1b)));
            V::Store16(d + 32, 0, V::Or(V::Shuf(w1, b2a), V::Shuf(w2, b2b)));
            V::Store16(d + 48, 0, V::Or(V::Shuf(w2, b3a), V::Shuf(w3, b3b)));
            V::Store16(d + 64, 0, V::Shuf(w3, out1));
        }
        n -= 32 * blocks;
    }
    const int it = n / (8 * V::L);
    Steps<V>(it, [&]<class M>() {
        const VT<V> w = units(M::Load10(s, 10));
        V::Store16(d, 20, V::Shuf(w, out0));
        V::Store16(d + 4, 20, V::Shuf(w, out1));
        s += 10 * V::L, d += 20 * V::L;
    });
    const uint8_t* ti[] = {s};
    uint8_t* to[] = {d};
    Tail(Y10_Uyvy10_Lines, ti, to, n - it * 8 * V::L, a);
}

// 24 symbols (three packed units) into eight V210 words: the first two symbols of each word are
// merged by a multiply-add, the third shifted into bits 20-29.
template <class V>
void Uyvy10_V210_Vec(const uint8_t* const* in, uint8_t* const* out, int n, const PxCnvStepArgs& a)
{
    const int it = n / (24 * V::L);
    const uint8_t* s = in[0];
    uint8_t* d = out[0];
    const VT<V> k = W16<V>(1, 1024, 1, 1024, 1, 1024, 1, 1024);
    for (int i = 0; i < it; ++i, s += 30 * V::L, d += 32 * V::L) {
        const VT<V> x = Load10Syms<V>(s, 30), y = Load10Syms<V>(s + 10, 30), z = Load10Syms<V>(s + 20, 30);
        const VT<V> p0 = V::Or(V::Shuf(x, S<V>(Sel(0, 1, 3, 4, 6, 7, -1, -1))), V::Shuf(y, S<V>(Sel(-1, -1, -1, -1, -1, -1, 1, 2))));
        const VT<V> q0 = V::Or(V::Shuf(x, S<V>(Sel(2, -1, 5, -1, -1, -1, -1, -1))), V::Shuf(y, S<V>(Sel(-1, -1, -1, -1, 0, -1, 3, -1))));
        const VT<V> p1 = V::Or(V::Shuf(y, S<V>(Sel(4, 5, 7, -1, -1, -1, -1, -1))), V::Shuf(z, S<V>(Sel(-1, -1, -1, 0, 2, 3, 5, 6))));
        const VT<V> q1 = V::Or(V::Shuf(y, S<V>(Sel(6, -1, -1, -1, -1, -1, -1, -1))), V::Shuf(z, S<V>(Sel(-1, -1, 1, -1, 4, -1, 7, -1))));
        V::Store16(d, 32, V::Or(V::Madd(p0, k), V::Sll32(q0, 20)));
        V::Store16(d + 16, 32, V::Or(V::Madd(p1, k), V::Sll32(q1, 20)));
    }
    const uint8_t* ti[] = {s};
    uint8_t* to[] = {d};
    Tail(Uyvy10_V210_Lines, ti, to, n - it * 24 * V::L, a);
}

// Gathering eight symbols of a V210 stream into 16-bit lanes: symbol j sits in word j / 3 at bit
// 10 x (j % 3); its two bytes relative to the load, the mask of its bits and the multiplier that
// brings them to bits 6-15.
struct V210Gather {
    int8_t shuf[16];
    int16_t mask[8];
    int16_t mul[8];
    constexpr V210Gather(int first, int loadOffset) : shuf{}, mask{}, mul{}
    {
        for (int k = 0; k < 8; ++k) {
            const int j = first + k, f = j % 3;
            const int byte = 4 * (j / 3) + f - loadOffset; // fields at bits 0, 10, 20: bytes 0, 1, 2
            const int shift = 2 * f;                        // and bit 0, 2, 4 of that byte
            shuf[2 * k] = static_cast<int8_t>(byte);
            shuf[2 * k + 1] = static_cast<int8_t>(byte + 1);
            mask[k] = static_cast<int16_t>(0x3FF << shift);
            mul[k] = static_cast<int16_t>(64 >> shift);
        }
    }
};

template <class V>
VT<V> GatherV210(const uint8_t* p, const V210Gather& g)
{
    const VT<V> x = V::Shuf(V::Load16(p, 32), V::Bytes(g.shuf));
    return V::Srl(V::MulLo(V::And(x, V::Words(g.mask)), V::Words(g.mul)), 6);
}

template <class V>
void V210_Uyvy10_Vec(const uint8_t* const* in, uint8_t* const* out, int n, const PxCnvStepArgs& a)
{
    static constexpr V210Gather g0(0, 0), g1(8, 8), g2(16, 16);
    const int it = n / (24 * V::L);
    const uint8_t* s = in[0];
    uint8_t* d = out[0];
    for (int i = 0; i < it; ++i, s += 32 * V::L, d += 30 * V::L) {
        Store10Syms<V>(d, 30, GatherV210<V>(s, g0));
        Store10Syms<V>(d + 10, 30, GatherV210<V>(s + 8, g1));
        Store10Syms<V>(d + 20, 30, GatherV210<V>(s + 16, g2));
    }
    const uint8_t* ti[] = {s};
    uint8_t* to[] = {d};
    Tail(V210_Uyvy10_Lines, ti, to, n - it * 24 * V::L, a);
}

// --- Planar and semi-planar ----------------------------------------------------------------------

template <class V, Width W>
void SplitThree_Vec(const uint8_t* const* in, uint8_t* const* out, int n, const PxCnvStepArgs& a)
{
    const int it = n / (32 * V::L);
    const uint8_t* s = in[0];
    uint8_t *y = out[0], *u = out[1], *v = out[2];
    const VT<V> order = S<V>(Sel(1, 3, 5, 7, 0, 4, 2, 6)); // lumas, then U0 U1 V0 V1
    for (int i = 0; i < it; ++i, s += 40 * V::L) {
        const VT<V> p0 = V::Shuf(Load10Syms<V>(s, 40), order), p1 = V::Shuf(Load10Syms<V>(s + 10, 40), order);
        const VT<V> p2 = V::Shuf(Load10Syms<V>(s + 20, 40), order), p3 = V::Shuf(Load10Syms<V>(s + 30, 40), order);
        const VT<V> ylo = V::Lo64(p0, p1), yhi = V::Lo64(p2, p3);
        const VT<V> c01 = V::Hi32(p0, p1), c23 = V::Hi32(p2, p3);
        const VT<V> cu = V::Lo64(c01, c23), cv = V::Hi64(c01, c23);
        if constexpr (W == Width::W10) {
            Store10Syms<V>(y, 20, ylo);
            Store10Syms<V>(y + 10, 20, yhi);
            Store10Syms<V>(u, 10, cu);
            Store10Syms<V>(v, 10, cv);
            y += 20 * V::L, u += 10 * V::L, v += 10 * V::L;
        } else if constexpr (W == Width::W16) {
            V::Store16(y, 32, ylo);
            V::Store16(y + 16, 32, yhi);
            V::Store16(u, 16, cu);
            V::Store16(v, 16, cv);
            y += 32 * V::L, u += 16 * V::L, v += 16 * V::L;
        } else {
            V::Store16(y, 16, V::PackUs(V::Srl(ylo, 2), V::Srl(yhi, 2)));
            V::Store8(u, 8, V::PackUs(V::Srl(cu, 2), V::Zero()));
            V::Store8(v, 8, V::PackUs(V::Srl(cv, 2), V::Zero()));
            y += 16 * V::L, u += 8 * V::L, v += 8 * V::L;
        }
    }
    const uint8_t* ti[] = {s};
    uint8_t* to[] = {y, u, v};
    constexpr LinesFn tail = W == Width::W10 ? Uyvy10_Yuv422P10_Lines : W == Width::W16 ? Uyvy10_Yuv422P16_Lines : Uyvy10_Yuv422P8_Lines;
    Tail(tail, ti, to, n - it * 32 * V::L, a);
}

template <class V, Width W>
void SplitTwo_Vec(const uint8_t* const* in, uint8_t* const* out, int n, const PxCnvStepArgs& a)
{
    const int it = n / (16 * V::L);
    const uint8_t* s = in[0];
    uint8_t *y = out[0], *c = out[1];
    const VT<V> order = S<V>(Sel(1, 3, 5, 7, 0, 2, 4, 6)); // lumas, then U0 V0 U1 V1
    for (int i = 0; i < it; ++i, s += 20 * V::L) {
        const VT<V> p0 = V::Shuf(Load10Syms<V>(s, 20), order), p1 = V::Shuf(Load10Syms<V>(s + 10, 20), order);
        const VT<V> ly = V::Lo64(p0, p1), lc = V::Hi64(p0, p1);
        if constexpr (W == Width::W10) {
            Store10Syms<V>(y, 10, ly);
            Store10Syms<V>(c, 10, lc);
            y += 10 * V::L, c += 10 * V::L;
        } else if constexpr (W == Width::W16) {
            V::Store16(y, 16, ly);
            V::Store16(c, 16, lc);
            y += 16 * V::L, c += 16 * V::L;
        } else {
            V::Store8(y, 8, V::PackUs(V::Srl(ly, 2), V::Zero()));
            V::Store8(c, 8, V::PackUs(V::Srl(lc, 2), V::Zero()));
            y += 8 * V::L, c += 8 * V::L;
        }
    }
    const uint8_t* ti[] = {s};
    uint8_t* to[] = {y, c};
    constexpr LinesFn tail = W == Width::W10 ? Uyvy10_Yuv422P2_10_Lines : W == Width::W16 ? Uyvy10_Yuv422P2_16_Lines : Uyvy10_Yuv422P2_8_Lines;
    Tail(tail, ti, to, n - it * 16 * V::L, a);
}

// Eight (W10, W16) or sixteen (W8 luma) input symbols of a plane as 10-bit lanes.
template <class V, Width W>
VT<V> PlaneSyms(const uint8_t* p, int stride)
{
    if constexpr (W == Width::W10)
        return Load10Syms<V>(p, stride);
    else if constexpr (W == Width::W16)
        return V::And(V::Load16(p, stride), V::Set1(0x3FF));
    else
        return V::Sll(V::Lo8(V::Load8(p, stride), V::Zero()), 2);
}

template <Width W>
constexpr int Bytes8(int symbols)
{
    return W == Width::W10 ? symbols * 10 / 8 : W == Width::W16 ? symbols * 2 : symbols;
}

// Sixteen 8-bit lumas and eight of each chroma into eight Uyvy10 units (40 bytes). The symbols are
// bytes shifted up by two, so a unit U, Y0, V, Y1 is the 32-bit word U << 2 | Y0 << 12 | V << 22
// followed by the byte Y1: the word is built as two 16-bit halves, and shuffles lay the words and
// the odd lumas side by side.
template <class V>
void MergeThree8_Vec(const uint8_t* const* in, uint8_t* const* out, int n, const PxCnvStepArgs& a)
{
    constexpr int8_t z = -128;
    static constexpr int8_t kEven[16] = {0, z, 2, z, 4, z, 6, z, 8, z, 10, z, 12, z, 14, z};
    static constexpr int8_t kW0[16] = {0, 1, 2, 3, z, 4, 5, 6, 7, z, 8, 9, 10, 11, z, 12}; // bytes 0-15
    static constexpr int8_t kY0[16] = {z, z, z, z, 1, z, z, z, z, 3, z, z, z, z, 5, z};
    static constexpr int8_t kW1a[16] = {13, 14, 15, z, z, z, z, z, z, z, z, z, z, z, z, z}; // bytes 16-31
    static constexpr int8_t kW1b[16] = {z, z, z, z, 0, 1, 2, 3, z, 4, 5, 6, 7, z, 8, 9};
    static constexpr int8_t kY1[16] = {z, z, z, 7, z, z, z, z, 9, z, z, z, z, 11, z, z};
    static constexpr int8_t kW2[16] = {z, 4, 5, 6, 7, z, 8, 9, 10, 11, z, 12, 13, 14, 15, z}; // bytes 24-39
    static constexpr int8_t kY2[16] = {9, z, z, z, z, 11, z, z, z, z, 13, z, z, z, z, 15};
    const int it = n / (16 * V::L);
    const uint8_t *y = in[0], *u = in[1], *v = in[2];
    uint8_t* d = out[0];
    const VT<V> even = V::Bytes(kEven), zero = V::Zero();
    const VT<V> w0 = V::Bytes(kW0), y0 = V::Bytes(kY0), w1a = V::Bytes(kW1a), w1b = V::Bytes(kW1b), y1 = V::Bytes(kY1);
    const VT<V> w2 = V::Bytes(kW2), y2 = V::Bytes(kY2);
    for (int i = 0; i < it; ++i, y += 16 * V::L, u += 8 * V::L, v += 8 * V::L, d += 40 * V::L) {
        const VT<V> ly = V::Load16(y, 16), le = V::Shuf(ly, even);
        const VT<V> cu = V::Lo8(V::Load8(u, 8), zero), cv = V::Lo8(V::Load8(v, 8), zero);
        const VT<V> lo = V::Or(V::Sll(cu, 2), V::Sll(le, 12)), hi = V::Or(V::Srl(le, 4), V::Sll(cv, 6));
        const VT<V> wa = V::Lo16(lo, hi), wb = V::Hi16(lo, hi); // the words of units 0-3 and 4-7
        V::Store16(d, 40, V::Or(V::Shuf(wa, w0), V::Shuf(ly, y0)));
        V::Store16(d + 16, 40, V::Or(V::Or(V::Shuf(wa, w1a), V::Shuf(wb, w1b)), V::Shuf(ly, y1)));
        V::Store16(d + 24, 40, V::Or(V::Shuf(wb, w2), V::Shuf(ly, y2)));
    }
    const uint8_t* ti[] = {y, u, v};
    uint8_t* to[] = {d};
    Tail(Yuv422P8_Uyvy10_Lines, ti, to, n - it * 16 * V::L, a);
}

template <class V, Width W>
void MergeThree_Vec(const uint8_t* const* in, uint8_t* const* out, int n, const PxCnvStepArgs& a)
{
    if constexpr (W == Width::W8) {
        MergeThree8_Vec<V>(in, out, n, a);
        return;
    }
    const int it = n / (16 * V::L);
    const uint8_t *y = in[0], *u = in[1], *v = in[2];
    uint8_t* d = out[0];
    constexpr int yb = Bytes8<W>(16), cb = Bytes8<W>(8);
    for (int i = 0; i < it; ++i, y += yb * V::L, u += cb * V::L, v += cb * V::L, d += 40 * V::L) {
        const VT<V> y0 = PlaneSyms<V, W>(y, yb), y1 = PlaneSyms<V, W>(y + yb / 2, yb);
        const VT<V> cu = PlaneSyms<V, W>(u, cb), cv = PlaneSyms<V, W>(v, cb);
        const VT<V> uvlo = V::Lo16(cu, cv), uvhi = V::Hi16(cu, cv);
        Store10Syms<V>(d, 40, V::Lo16(uvlo, y0));
        Store10Syms<V>(d + 10, 40, V::Hi16(uvlo, y0));
        Store10Syms<V>(d + 20, 40, V::Lo16(uvhi, y1));
        Store10Syms<V>(d + 30, 40, V::Hi16(uvhi, y1));
    }
    const uint8_t* ti[] = {y, u, v};
    uint8_t* to[] = {d};
    constexpr LinesFn tail = W == Width::W10 ? Yuv422P10_Uyvy10_Lines : W == Width::W16 ? Yuv422P16_Uyvy10_Lines : Yuv422P8_Uyvy10_Lines;
    Tail(tail, ti, to, n - it * 16 * V::L, a);
}

template <class V, Width W>
void MergeTwo_Vec(const uint8_t* const* in, uint8_t* const* out, int n, const PxCnvStepArgs& a)
{
    const int it = n / (8 * V::L);
    const uint8_t *y = in[0], *c = in[1];
    uint8_t* d = out[0];
    constexpr int b = Bytes8<W>(8);
    for (int i = 0; i < it; ++i, y += b * V::L, c += b * V::L, d += 20 * V::L) {
        const VT<V> ly = PlaneSyms<V, W>(y, b), lc = PlaneSyms<V, W>(c, b);
        Store10Syms<V>(d, 20, V::Lo16(lc, ly));
        Store10Syms<V>(d + 10, 20, V::Hi16(lc, ly));
    }
    const uint8_t* ti[] = {y, c};
    uint8_t* to[] = {d};
    constexpr LinesFn tail = W == Width::W10 ? Yuv422P2_10_Uyvy10_Lines : W == Width::W16 ? Yuv422P2_16_Uyvy10_Lines : Yuv422P2_8_Uyvy10_Lines;
    Tail(tail, ti, to, n - it * 8 * V::L, a);
}

template <class V>
void Uyvy10_Yuv420P2_10_Vec(const uint8_t* const* in, uint8_t* const* out, int n, const PxCnvStepArgs& a)
{
    const int it = n / (16 * V::L);
    const uint8_t *s0 = in[0], *s1 = in[1];
    uint8_t *y0 = out[0], *y1 = out[1], *c = out[2];
    const VT<V> order = S<V>(Sel(1, 3, 5, 7, 0, 2, 4, 6));
    for (int i = 0; i < it; ++i, s0 += 20 * V::L, s1 += 20 * V::L, y0 += 10 * V::L, y1 += 10 * V::L, c += 10 * V::L) {
        const VT<V> a0 = V::Shuf(Load10Syms<V>(s0, 20), order), a1 = V::Shuf(Load10Syms<V>(s0 + 10, 20), order);
        const VT<V> b0 = V::Shuf(Load10Syms<V>(s1, 20), order), b1 = V::Shuf(Load10Syms<V>(s1 + 10, 20), order);
        Store10Syms<V>(y0, 10, V::Lo64(a0, a1));
        Store10Syms<V>(y1, 10, V::Lo64(b0, b1));
        Store10Syms<V>(c, 10, V::Srl(V::Add(V::Hi64(a0, a1), V::Hi64(b0, b1)), 1));
    }
    const uint8_t* ti[] = {s0, s1};
    uint8_t* to[] = {y0, y1, c};
    Tail(Uyvy10_Yuv420P2_10_Lines, ti, to, n - it * 16 * V::L, a);
}

template <class V>
void Yuv420P2_10_Uyvy10_Vec(const uint8_t* const* in, uint8_t* const* out, int n, const PxCnvStepArgs& a)
{
    const int it = n / (8 * V::L);
    const uint8_t *y0 = in[0], *y1 = in[1], *c = in[2];
    uint8_t *d0 = out[0], *d1 = out[1];
    for (int i = 0; i < it; ++i, y0 += 10 * V::L, y1 += 10 * V::L, c += 10 * V::L, d0 += 20 * V::L, d1 += 20 * V::L) {
        const VT<V> l0 = Load10Syms<V>(y0, 10), l1 = Load10Syms<V>(y1, 10), lc = Load10Syms<V>(c, 10);
        Store10Syms<V>(d0, 20, V::Lo16(lc, l0));
        Store10Syms<V>(d0 + 10, 20, V::Hi16(lc, l0));
        Store10Syms<V>(d1, 20, V::Lo16(lc, l1));
        Store10Syms<V>(d1 + 10, 20, V::Hi16(lc, l1));
    }
    const uint8_t* ti[] = {y0, y1, c};
    uint8_t* to[] = {d0, d1};
    Tail(Yuv420P2_10_Uyvy10_Lines, ti, to, n - it * 8 * V::L, a);
}

// --- RGB -----------------------------------------------------------------------------------------

// The RGB bodies run (n - 5) / G times once n reaches G + 5, as the levels' own formulas are
// defined over that split: the symbols after the body follow the portable formula.
template <class V>
int RgbGroups(int n, int g)
{
    return n > g + 4 ? (n - 5) / g : 0;
}

// The fast RGB bodies below clamp with saturating 16-bit arithmetic: a sum s is lifted so that
// its top code lands on 32767, added with saturation, brought back with an unsigned saturating
// subtract (clamping at 0) and shifted down. That gives the plain bodies' wrapping lane arithmetic
// exactly as long as every sum of the formula stays inside the lane with room for the lift, which
// the checks below prove from the block's coefficients for every 10-bit input. A block outside
// them (no matrix a script builds) is converted by the plain bodies.
struct Span {
    int64_t lo, hi;
};

inline Span operator+(Span a, Span b) { return {a.lo + b.lo, a.hi + b.hi}; }

// floor(x * scale * c / 65536), the high half of a 16-bit product, over x = 0..1023.
inline Span HighSpan(int scale, int c)
{
    const int64_t e = (int64_t(1023) * scale * c) >> 16;
    return {std::min<int64_t>(0, e), std::max<int64_t>(0, e)};
}

inline bool InLane(Span s) { return s.lo >= -32768 && s.hi <= 32767; }

constexpr int kYccLift = 32767 - 2047; // before the shift by 1
constexpr int kRgbLift = 32767 - 4095; // before the shift by 2

inline bool FastYccToRgb(const PxCnvStepArgs& a)
{
    const int16_t* f = a.yccToRgbFixed;
    const Span luma{0, (int64_t(1023 * 16) * uint16_t(a.yGain)) >> 16};
    const Span chroma[3] = {HighSpan(16, f[0]), HighSpan(16, f[2]) + HighSpan(16, f[3]), HighSpan(16, f[5])};
    const int offset[3] = {f[1], f[4], f[6]};
    for (int k = 0; k < 3; ++k) {
        const Span lifted = chroma[k] + Span{offset[k] + kYccLift, offset[k] + kYccLift};
        const Span sum = chroma[k] + luma + Span{offset[k], offset[k]};
        if (!InLane(lifted) || sum.lo < -kYccLift || sum.hi > 32767)
            return false;
    }
    return true;
}

// What a row of the RGB-to-YCbCr vector formula can sum to, its bias included, over 10-bit inputs.
inline Span RgbToYccRowSpan(const PxCnvStepArgs& a, int row)
{
    const int16_t* c = a.rgbToYccFixed + 3 * row;
    const int bias = row == 0 ? 259 : 2051;
    return HighSpan(32, c[0]) + HighSpan(32, c[1]) + HighSpan(32, c[2]) + Span{bias, bias};
}

inline bool FastRgbToYcc(const PxCnvStepArgs& a)
{
    for (int row = 0; row < 3; ++row) {
        const Span sum = RgbToYccRowSpan(a, row);
        if (sum.lo < -kRgbLift || sum.hi > 32767)
            return false;
    }
    return true;
}

// With the usual matrices every row's sum plus its bias stays inside 0..4095 for every 10-bit
// input, so the clamp can never act: the fast body then leaves out its saturating steps, which
// are a good part of its work.
inline bool RgbToYccNeedsNoClamp(const PxCnvStepArgs& a)
{
    for (int row = 0; row < 3; ++row) {
        const Span sum = RgbToYccRowSpan(a, row);
        if (sum.lo < 0 || sum.hi > 4095)
            return false;
    }
    return true;
}

// Eight pixels per 128-bit lane: two 10-byte units, each gathered into Y0 Y1 Y2 Y3 Cb0 Cr0 Cb1 Cr1
// with every symbol kept at its bit offset in the unit, so that masks and one multiply bring the
// lumas to << 6 and the chroma to << 4. Interleaving the units' 32-bit halves puts the pixels in
// lane order 0 1 4 5 2 3 6 7 and the chroma of pair k beside its pixels; the chroma terms are
// computed once per pair. The output is built as 30-bit pixels B | G << 10 | R << 20, two to a
// 64-bit lane: pairs (0, 1) and (4, 5) land on byte boundaries, pairs (2, 3) and (6, 7) four bits
// up, and two shuffles each lay them out as the 30 bytes. The second unit's load reaches six bytes
// past the group (two with AVX2), inside the five symbols the body always leaves to the tail.
template <class V>
void Uyvy10_Rgb10_Fast(const uint8_t*& s, uint8_t*& d, int it, const PxCnvStepArgs& a)
{
    constexpr int8_t z = -128;
    static constexpr int8_t kUnit[16] = {1, 2, 3, 4, 6, 7, 8, 9, 0, 1, 2, 3, 5, 6, 7, 8};
    static constexpr int8_t kUnit4[16] = {5, 6, 7, 8, 10, 11, 12, 13, 4, 5, 6, 7, 9, 10, 11, 12};
    static constexpr int8_t kOut0a[16] = {0, 1, 2, 3, 4, 5, 6, 7, z, z, z, z, z, z, z, 8};
    static constexpr int8_t kOut0b[16] = {z, z, z, z, z, z, z, 0, 1, 2, 3, 4, 5, 6, 7, z};
    static constexpr int8_t kOut1a[16] = {z, 8, 9, 10, 11, 12, 13, 14, 15, z, z, z, z, z, z, z}; // bytes 14-29
    static constexpr int8_t kOut1b[16] = {7, z, z, z, z, z, z, z, 8, 9, 10, 11, 12, 13, 14, 15};
    const int16_t* f = a.yccToRgbFixed;
    // Each 128-bit lane's two units are at bytes 0 and 10 of its group; a second lane's group starts
    // at byte 20, which two whole-width loads from bytes 0 and 10 hold four bytes into their lane.
    const VT<V> unit = V::Bytes2(kUnit, kUnit4);
    const VT<V> yMask = W16<V>(0x0FFC, int16_t(0xFFC0), 0x0FFC, int16_t(0xFFC0), 0x0FFC, int16_t(0xFFC0), 0x0FFC, int16_t(0xFFC0));
    const VT<V> cMask = W16<V>(0x03FF, 0x3FF0, 0x03FF, 0x3FF0, 0x03FF, 0x3FF0, 0x03FF, 0x3FF0);
    const VT<V> by16 = W16<V>(16, 1, 16, 1, 16, 1, 16, 1), gain = V::Set1(a.yGain);
    const VT<V> toBR = W16<V>(f[5], f[0], f[5], f[0], f[5], f[0], f[5], f[0]);
    const VT<V> toG = W16<V>(f[2], f[3], f[2], f[3], f[2], f[3], f[2], f[3]);
    const int16_t bLift = int16_t(f[6] + kYccLift), rLift = int16_t(f[1] + kYccLift);
    const VT<V> liftBR = W16<V>(bLift, rLift, bLift, rLift, bLift, rLift, bLift, rLift);
    const VT<V> liftG = V::Set1(int16_t(f[4] + kYccLift)), lift = V::Set1(kYccLift);
    const VT<V> swap = S<V>(Sel(1, 0, 3, 2, 5, 4, 7, 6)), dupB = S<V>(Sel(0, 0, 2, 2, 4, 4, 6, 6));
    const VT<V> dupR = S<V>(Sel(1, 1, 3, 3, 5, 5, 7, 7));
    const VT<V> bgMul = W16<V>(4, 4096, 1, 1024, 4, 4096, 1, 1024), rMul = W16<V>(64, 16, 64, 16, 64, 16, 64, 16);
    const VT<V> out0a = V::Bytes(kOut0a), out0b = V::Bytes(kOut0b), out1a = V::Bytes(kOut1a), out1b = V::Bytes(kOut1b);
    for (int i = 0; i < it; ++i, s += 20 * V::L, d += 30 * V::L) {
        const VT<V> u0 = V::Shuf(V::LoadRun(s), unit), u1 = V::Shuf(V::LoadRun(s + 10), unit);
        const VT<V> l = V::Srl(V::MulHiU(V::MulLo(V::And(V::Lo32(u0, u1), yMask), by16), gain), 2);
        const VT<V> c = V::MulLo(V::And(V::Hi32(u0, u1), cMask), by16);
        const VT<V> br = V::Add(V::MulHiS(c, toBR), liftBR), hg = V::MulHiS(c, toG);
        const VT<V> g0 = V::Add(V::Add(hg, V::Shuf(hg, swap)), liftG);
        auto finish = [&](VT<V> lifted) { return V::Srl(V::SubsU(V::AddsS(lifted, l), lift), 1); };
        const VT<V> b = finish(V::Shuf(br, dupB)), g = finish(g0), r = V::MulLo(finish(V::Shuf(br, dupR)), rMul);
        const VT<V> pa = V::Or(V::Madd(V::Lo16(b, g), bgMul), V::Lo16(V::Zero(), r));
        const VT<V> pb = V::Or(V::Madd(V::Hi16(b, g), bgMul), V::Hi16(V::Zero(), r));
        const VT<V> qa = V::Srl64(pa, 2), qb = V::Sll64(pb, 2);
        V::Store16(d, 30, V::Or(V::Shuf(qa, out0a), V::Shuf(qb, out0b)));
        V::Store16(d + 14, 30, V::Or(V::Shuf(qa, out1a), V::Shuf(qb, out1b)));
    }
}

// Eight pixels per 128-bit lane: the two halves of the 30 bytes hold four pixels each at the same
// bit offsets, so one shuffle per half gathers B and G and one more R. Each component is multiplied
// from its offset to << 6, its lower neighbour's bits cleared, and halved to the << 5 the formula
// multiplies. Chroma comes from the even pixels, repeated into Cb and Cr lanes, so one pass of
// three multiplies gives Cb0 Cr0 Cb1 Cr1 ... The results are not interleaved into symbol order:
// one multiply brings each chroma and luma lane to its bit offset in the output unit (Cb 0, Y0 2,
// Cr 4, Y1 6) and every output byte is the OR of at most one chroma and one luma byte, so two
// shuffles per store lay out the 20 bytes, stored as bytes 0-15 and 4-19 of the group. The second
// half is loaded from byte 15, one byte into the next group or the five symbols the body always
// leaves to the tail.
template <class V, bool kClamp>
void Rgb10_Uyvy10_Fast(const uint8_t*& s, uint8_t*& d, int it, const PxCnvStepArgs& a)
{
    constexpr int8_t z = -128;
    static constexpr int8_t kBG[16] = {0, 1, 3, 4, 7, 8, 11, 12, 1, 2, 5, 6, 8, 9, 12, 13};
    static constexpr int8_t kRLo[16] = {2, 3, 6, 7, 10, 11, 13, 14, z, z, z, z, z, z, z, z};
    static constexpr int8_t kRHi[16] = {z, z, z, z, z, z, z, z, 2, 3, 6, 7, 10, 11, 13, 14};
    // Output byte 5j + i of unit j takes chroma byte 4j + i (i < 4) and luma byte 4j + i - 1 (i > 0).
    static constexpr int8_t kC0[16] = {0, 1, 2, 3, z, 4, 5, 6, 7, z, 8, 9, 10, 11, z, 12};
    static constexpr int8_t kY0[16] = {z, 0, 1, 2, 3, z, 4, 5, 6, 7, z, 8, 9, 10, 11, z};
    static constexpr int8_t kC1[16] = {z, 4, 5, 6, 7, z, 8, 9, 10, 11, z, 12, 13, 14, 15, z}; // bytes 4-19
    static constexpr int8_t kY1[16] = {3, z, 4, 5, 6, 7, z, 8, 9, 10, 11, z, 12, 13, 14, 15};
    const int16_t* c = a.rgbToYccFixed;
    const VT<V> bg = V::Bytes(kBG), rLo = V::Bytes(kRLo), rHi = V::Bytes(kRHi), top = V::Set1(int16_t(0xFFC0));
    const VT<V> bMul = W16<V>(64, 1, 4, 16, 64, 1, 4, 16), gMul = W16<V>(16, 64, 1, 4, 16, 64, 1, 4);
    const VT<V> rMul = W16<V>(4, 16, 64, 1, 4, 16, 64, 1);
    const VT<V> yR = V::Set1(c[0]), yG = V::Set1(c[1]), yB = V::Set1(c[2]);
    const VT<V> cR = W16<V>(c[3], c[6], c[3], c[6], c[3], c[6], c[3], c[6]);
    const VT<V> cG = W16<V>(c[4], c[7], c[4], c[7], c[4], c[7], c[4], c[7]);
    const VT<V> cB = W16<V>(c[5], c[8], c[5], c[8], c[5], c[8], c[5], c[8]);
    const int lifted = kClamp ? kRgbLift : 0;
    const VT<V> yLift = V::Set1(259 + lifted), cLift = V::Set1(2051 + lifted), lift = V::Set1(kRgbLift);
    const VT<V> dup = S<V>(Sel(0, 0, 2, 2, 4, 4, 6, 6));
    const VT<V> cAt = W16<V>(1, 16, 1, 16, 1, 16, 1, 16), yAt = W16<V>(4, 64, 4, 64, 4, 64, 4, 64);
    const VT<V> c0 = V::Bytes(kC0), y0 = V::Bytes(kY0), c1 = V::Bytes(kC1), y1 = V::Bytes(kY1);
    // Masking after the multiply: the bits above the symbol leave the lane, those below are cleared.
    auto at5 = [&](VT<V> x, VT<V> mul) { return V::Srl(V::And(V::MulLo(x, mul), top), 1); };
    auto finish = [&](VT<V> sum, VT<V> l) {
        if constexpr (kClamp)
            return V::Srl(V::SubsU(V::AddsS(sum, l), lift), 2);
        else
            return V::Srl(V::Add(sum, l), 2);
    };
    for (int i = 0; i < it; ++i, s += 30 * V::L, d += 20 * V::L) {
        const VT<V> lo = V::Load16(s, 30), hi = V::Load16(s + 15, 30);
        const VT<V> bgLo = V::Shuf(lo, bg), bgHi = V::Shuf(hi, bg);
        const VT<V> b = at5(V::Lo64(bgLo, bgHi), bMul), g = at5(V::Hi64(bgLo, bgHi), gMul);
        const VT<V> r = at5(V::Or(V::Shuf(lo, rLo), V::Shuf(hi, rHi)), rMul);
        const VT<V> y = finish(V::Add(V::Add(V::MulHiS(r, yR), V::MulHiS(g, yG)), V::MulHiS(b, yB)), yLift);
        const VT<V> ch = finish(V::Add(V::Add(V::MulHiS(V::Shuf(r, dup), cR), V::MulHiS(V::Shuf(g, dup), cG)),
                                       V::MulHiS(V::Shuf(b, dup), cB)),
                                cLift);
        const VT<V> ca = V::MulLo(ch, cAt), ya = V::MulLo(y, yAt);
        V::Store16(d, 20, V::Or(V::Shuf(ca, c0), V::Shuf(ya, y0)));
        V::Store16(d + 4, 20, V::Or(V::Shuf(ca, c1), V::Shuf(ya, y1)));
    }
}

template <class V>
void Uyvy10_Rgb10_Vec(const uint8_t* const* in, uint8_t* const* out, int n, const PxCnvStepArgs& a)
{
    const int it = RgbGroups<V>(n, 16 * V::L);
    const uint8_t* s = in[0];
    uint8_t* d = out[0];
    const int16_t* f = a.yccToRgbFixed;
    const VT<V> gain = V::Set1(a.yGain), crR = V::Set1(f[0]), rOff = V::Set1(f[1]), cbG = V::Set1(f[2]);
    const VT<V> crG = V::Set1(f[3]), gOff = V::Set1(f[4]), cbB = V::Set1(f[5]), bOff = V::Set1(f[6]);
    auto hi = [](VT<V> x, VT<V> c) { return V::MulHiS(V::Sll(x, 4), c); };
    if (FastYccToRgb(a)) {
        Uyvy10_Rgb10_Fast<V>(s, d, it, a);
    } else {
        Steps<V>(it, [&]<class M>() {
            const VT<V> p = Load10Syms<M>(s, 20), q = Load10Syms<M>(s + 10, 20);
            const VT<V> y = V::Or(V::Shuf(p, S<V>(Sel(1, 3, 5, 7, -1, -1, -1, -1))), V::Shuf(q, S<V>(Sel(-1, -1, -1, -1, 1, 3, 5, 7))));
            const VT<V> cb = V::Or(V::Shuf(p, S<V>(Sel(0, 0, 4, 4, -1, -1, -1, -1))), V::Shuf(q, S<V>(Sel(-1, -1, -1, -1, 0, 0, 4, 4))));
            const VT<V> cr = V::Or(V::Shuf(p, S<V>(Sel(2, 2, 6, 6, -1, -1, -1, -1))), V::Shuf(q, S<V>(Sel(-1, -1, -1, -1, 2, 2, 6, 6))));
            const VT<V> l = V::MulHiU(V::Sll(y, 4), gain);
            const VT<V> r = Clamp10<V>(V::Sra(V::Add(V::Add(hi(cr, crR), l), rOff), 1));
            const VT<V> g = Clamp10<V>(V::Sra(V::Add(V::Add(V::Add(hi(cb, cbG), l), hi(cr, crG)), gOff), 1));
            const VT<V> b = Clamp10<V>(V::Sra(V::Add(V::Add(hi(cb, cbB), l), bOff), 1));
            const VT<V> o0 = V::Or(V::Or(V::Shuf(b, S<V>(Sel(0, -1, -1, 1, -1, -1, 2, -1))), V::Shuf(g, S<V>(Sel(-1, 0, -1, -1, 1, -1, -1, 2)))),
                                   V::Shuf(r, S<V>(Sel(-1, -1, 0, -1, -1, 1, -1, -1))));
            const VT<V> o1 = V::Or(V::Or(V::Shuf(b, S<V>(Sel(-1, 3, -1, -1, 4, -1, -1, 5))), V::Shuf(g, S<V>(Sel(-1, -1, 3, -1, -1, 4, -1, -1)))),
                                   V::Shuf(r, S<V>(Sel(2, -1, -1, 3, -1, -1, 4, -1))));
            const VT<V> o2 = V::Or(V::Or(V::Shuf(b, S<V>(Sel(-1, -1, 6, -1, -1, 7, -1, -1))), V::Shuf(g, S<V>(Sel(5, -1, -1, 6, -1, -1, 7, -1)))),
                                   V::Shuf(r, S<V>(Sel(-1, 5, -1, -1, 6, -1, -1, 7))));
            Store10Syms<M>(d, 30, o0);
            Store10Syms<M>(d + 10, 30, o1);
            Store10Syms<M>(d + 20, 30, o2);
            s += 20 * V::L, d += 30 * V::L;
        });
    }
    const uint8_t* ti[] = {s};
    uint8_t* to[] = {d};
    Tail(Uyvy10_Rgb10_Lines, ti, to, n - it * 16 * V::L, a);
}

template <class V>
void Rgb10_Uyvy10_Vec(const uint8_t* const* in, uint8_t* const* out, int n, const PxCnvStepArgs& a)
{
    const int it = RgbGroups<V>(n, 24 * V::L);
    const uint8_t* s = in[0];
    uint8_t* d = out[0];
    VT<V> c[9];
    for (int k = 0; k < 9; ++k)
        c[k] = V::Set1(a.rgbToYccFixed[k]);
    auto p = [](VT<V> x, VT<V> k) { return V::MulHiS(V::Sll(x, 5), k); };
    const VT<V> yBias = V::Set1(259), cBias = V::Set1(2051);
    if (FastRgbToYcc(a)) {
        if (RgbToYccNeedsNoClamp(a))
            Rgb10_Uyvy10_Fast<V, false>(s, d, it, a);
        else
            Rgb10_Uyvy10_Fast<V, true>(s, d, it, a);
    } else {
        Steps<V>(it, [&]<class M>() {
            const VT<V> x = Load10Syms<M>(s, 30), y = Load10Syms<M>(s + 10, 30), z = Load10Syms<M>(s + 20, 30);
            const VT<V> b = V::Or(V::Or(V::Shuf(x, S<V>(Sel(0, 3, 6, -1, -1, -1, -1, -1))), V::Shuf(y, S<V>(Sel(-1, -1, -1, 1, 4, 7, -1, -1)))),
                                  V::Shuf(z, S<V>(Sel(-1, -1, -1, -1, -1, -1, 2, 5))));
            const VT<V> g = V::Or(V::Or(V::Shuf(x, S<V>(Sel(1, 4, 7, -1, -1, -1, -1, -1))), V::Shuf(y, S<V>(Sel(-1, -1, -1, 2, 5, -1, -1, -1)))),
                                  V::Shuf(z, S<V>(Sel(-1, -1, -1, -1, -1, 0, 3, 6))));
            const VT<V> r = V::Or(V::Or(V::Shuf(x, S<V>(Sel(2, 5, -1, -1, -1, -1, -1, -1))), V::Shuf(y, S<V>(Sel(-1, -1, 0, 3, 6, -1, -1, -1)))),
                                  V::Shuf(z, S<V>(Sel(-1, -1, -1, -1, -1, 1, 4, 7))));
            const VT<V> ly = Clamp10<V>(V::Sra(V::Add(V::Add(V::Add(p(r, c[0]), p(g, c[1])), p(b, c[2])), yBias), 2));
            const VT<V> lcb = Clamp10<V>(V::Sra(V::Add(V::Add(V::Add(p(r, c[3]), p(g, c[4])), p(b, c[5])), cBias), 2));
            const VT<V> lcr = Clamp10<V>(V::Sra(V::Add(V::Add(V::Add(p(r, c[6]), p(g, c[7])), p(b, c[8])), cBias), 2));
            const VT<V> o0 = V::Or(V::Or(V::Shuf(lcb, S<V>(Sel(0, -1, -1, -1, 2, -1, -1, -1))), V::Shuf(ly, S<V>(Sel(-1, 0, -1, 1, -1, 2, -1, 3)))),
                                   V::Shuf(lcr, S<V>(Sel(-1, -1, 0, -1, -1, -1, 2, -1))));
            const VT<V> o1 = V::Or(V::Or(V::Shuf(lcb, S<V>(Sel(4, -1, -1, -1, 6, -1, -1, -1))), V::Shuf(ly, S<V>(Sel(-1, 4, -1, 5, -1, 6, -1, 7)))),
                                   V::Shuf(lcr, S<V>(Sel(-1, -1, 4, -1, -1, -1, 6, -1))));
            Store10Syms<M>(d, 20, o0);
            Store10Syms<M>(d + 10, 20, o1);
            s += 30 * V::L, d += 20 * V::L;
        });
    }
    const uint8_t* ti[] = {s};
    uint8_t* to[] = {d};
    Tail(Rgb10_Uyvy10_Lines, ti, to, n - it * 24 * V::L, a);
}

// --- Downscalers ---------------------------------------------------------------------------------

template <class V>
void Uyvy10_Scale2_Vec(const uint8_t* const* in, uint8_t* const* out, int n, const PxCnvStepArgs& a)
{
    const int it = n / (16 * V::L);
    const uint8_t *l0 = in[0], *l1 = in[1];
    uint8_t* d = out[0];
    for (int i = 0; i < it; ++i, l0 += 20 * V::L, l1 += 20 * V::L, d += 10 * V::L) {
        const VT<V> sa = V::Add(Load10Syms<V>(l0, 20), Load10Syms<V>(l1, 20));
        const VT<V> sb = V::Add(Load10Syms<V>(l0 + 10, 20), Load10Syms<V>(l1 + 10, 20));
        const VT<V> p = V::Or(V::Shuf(sa, S<V>(Sel(0, 1, 2, 5, -1, -1, -1, -1))), V::Shuf(sb, S<V>(Sel(-1, -1, -1, -1, 0, 1, 2, 5))));
        const VT<V> q = V::Or(V::Shuf(sa, S<V>(Sel(4, 3, 6, 7, -1, -1, -1, -1))), V::Shuf(sb, S<V>(Sel(-1, -1, -1, -1, 4, 3, 6, 7))));
        Store10Syms<V>(d, 10, V::Srl(V::Add(p, q), 2));
    }
    const uint8_t* ti[] = {l0, l1};
    uint8_t* to[] = {d};
    Tail(Uyvy10_Scale2_Lines, ti, to, n - it * 16 * V::L, a);
}

template <class V>
void Uyvy10_Scale4_Vec(const uint8_t* const* in, uint8_t* const* out, int n, const PxCnvStepArgs& a)
{
    const int it = n / (32 * V::L);
    const uint8_t* l[4] = {in[0], in[1], in[2], in[3]};
    uint8_t* d = out[0];
    const VT<V> halves = S<V>(Sel(4, 5, 6, 7, 0, 1, 2, 3));
    for (int i = 0; i < it; ++i, d += 10 * V::L) {
        VT<V> t[4];
        for (int u = 0; u < 4; ++u) {
            VT<V> sum = Load10Syms<V>(l[0] + 10 * u, 40);
            for (int j = 1; j < 4; ++j)
                sum = V::Add(sum, Load10Syms<V>(l[j] + 10 * u, 40));
            t[u] = V::Add(sum, V::Shuf(sum, halves)); // lanes 0-3: Cb, Y, Cr, Y pair sums of the two pairs
        }
        for (const uint8_t*& p : l)
            p += 40 * V::L;
        const VT<V> p = V::Or(V::Or(V::Shuf(t[0], S<V>(Sel(0, 1, 2, -1, -1, -1, -1, -1))), V::Shuf(t[1], S<V>(Sel(-1, -1, -1, 1, -1, -1, -1, -1)))),
                              V::Or(V::Shuf(t[2], S<V>(Sel(-1, -1, -1, -1, 0, 1, 2, -1))), V::Shuf(t[3], S<V>(Sel(-1, -1, -1, -1, -1, -1, -1, 1)))));
        const VT<V> q = V::Or(V::Or(V::Shuf(t[0], S<V>(Sel(-1, 3, -1, -1, -1, -1, -1, -1))), V::Shuf(t[1], S<V>(Sel(0, -1, 2, 3, -1, -1, -1, -1)))),
                              V::Or(V::Shuf(t[2], S<V>(Sel(-1, -1, -1, -1, -1, 3, -1, -1))), V::Shuf(t[3], S<V>(Sel(-1, -1, -1, -1, 0, -1, 2, 3)))));
        Store10Syms<V>(d, 10, V::Srl(V::Add(p, q), 4));
    }
    const uint8_t* ti[] = {l[0], l[1], l[2], l[3]};
    uint8_t* to[] = {d};
    Tail(Uyvy10_Scale4_Lines, ti, to, n - it * 32 * V::L, a);
}

} // namespace
} // namespace PixelConversions
