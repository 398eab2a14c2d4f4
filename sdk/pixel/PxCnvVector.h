#pragma once
// The vector kernels, written once over a lane type: VSse works on one 128-bit lane, VAvx2 on two,
// each lane converting the next group of the line. Every operation used acts within a 128-bit lane,
// so one body serves both widths. Loads and stores move exactly the bytes of a group (ten bytes for
// eight packed symbols), so a group never touches memory past the line; the RGB bodies, which always
// leave five symbols to the tail, load a few bytes into those. Included only by the files
// compiled for an instruction set; everything here has internal linkage so that no copy built for
// one instruction set can stand in for another's.

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "pixel/PxCnvKernelsInternal.h"

namespace PixelConversions {
namespace {

struct VSse {
    using T = __m128i;
    static constexpr int L = 1;

    static T Load10(const uint8_t* p, int)
    {
        uint16_t hi;
        std::memcpy(&hi, p + 8, 2);
        return _mm_insert_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), hi, 4);
    }
    static void Store10(uint8_t* p, int, T v)
    {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
        const uint16_t hi = static_cast<uint16_t>(_mm_extract_epi16(v, 4));
        std::memcpy(p + 8, &hi, 2);
    }
    static T Load16(const uint8_t* p, int) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static void Store16(uint8_t* p, int, T v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    static T Load8(const uint8_t* p, int) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
    static void Store8(uint8_t* p, int, T v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }

    static T Bytes(const int8_t (&b)[16]) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)); }
    static T Words(const int16_t (&w)[8]) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(w)); }
    static T Set1(int16_t v) { return _mm_set1_epi16(v); }
    static T Zero() { return _mm_setzero_si128(); }

    static T Shuf(T v, T m) { return _mm_shuffle_epi8(v, m); }
    static T And(T a, T b) { return _mm_and_si128(a, b); }
    static T Or(T a, T b) { return _mm_or_si128(a, b); }
    static T Add(T a, T b) { return _mm_add_epi16(a, b); }
    static T Srl(T a, int n) { return _mm_srli_epi16(a, n); }
    static T Sll(T a, int n) { return _mm_slli_epi16(a, n); }
    static T Sra(T a, int n) { return _mm_srai_epi16(a, n); }
    static T Sll32(T a, int n) { return _mm_slli_epi32(a, n); }
    static T MulLo(T a, T b) { return _mm_mullo_epi16(a, b); }
    static T MulHiU(T a, T b) { return _mm_mulhi_epu16(a, b); }
    static T MulHiS(T a, T b) { return _mm_mulhi_epi16(a, b); }
    static T Madd(T a, T b) { return _mm_madd_epi16(a, b); }
    static T Max(T a, T b) { return _mm_max_epi16(a, b); }
    static T Min(T a, T b) { return _mm_min_epi16(a, b); }
    static T PackUs(T a, T b) { return _mm_packus_epi16(a, b); }
    static T Lo8(T a, T b) { return _mm_unpacklo_epi8(a, b); }
    static T Hi8(T a, T b) { return _mm_unpackhi_epi8(a, b); }
    static T Lo16(T a, T b) { return _mm_unpacklo_epi16(a, b); }
    static T Hi16(T a, T b) { return _mm_unpackhi_epi16(a, b); }
    static T Hi32(T a, T b) { return _mm_unpackhi_epi32(a, b); }
    static T Lo64(T a, T b) { return _mm_unpacklo_epi64(a, b); }
    static T Hi64(T a, T b) { return _mm_unpackhi_epi64(a, b); }
    static T Lo32(T a, T b) { return _mm_unpacklo_epi32(a, b); }
    // L x 16 contiguous bytes, and a byte shuffle with its own indices for each 128-bit lane.
    static T LoadRun(const uint8_t* p) { return Load16(p, 0); }
    static T Bytes2(const int8_t (&lo)[16], const int8_t (&)[16]) { return Bytes(lo); }
    static T Srl64(T a, int n) { return _mm_srli_epi64(a, n); }
    static T Sll64(T a, int n) { return _mm_slli_epi64(a, n); }
    static T AddsS(T a, T b) { return _mm_adds_epi16(a, b); }
    static T SubsU(T a, T b) { return _mm_subs_epu16(a, b); }
};

#ifdef __AVX2__
struct VAvx2 {
    using T = __m256i;
    static constexpr int L = 2;

    static T Join(__m128i lo, __m128i hi) { return _mm256_set_m128i(hi, lo); }
    static T Load10(const uint8_t* p, int stride) { return Join(VSse::Load10(p, 0), VSse::Load10(p + stride, 0)); }
    static void Store10(uint8_t* p, int stride, T v)
    {
        VSse::Store10(p, 0, _mm256_castsi256_si128(v));
        VSse::Store10(p + stride, 0, _mm256_extracti128_si256(v, 1));
    }
    static T Load16(const uint8_t* p, int stride)
    {
        if (stride == 16)
            return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        return Join(VSse::Load16(p, 0), VSse::Load16(p + stride, 0));
    }
    static void Store16(uint8_t* p, int stride, T v)
    {
        if (stride == 16) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
            return;
        }
        VSse::Store16(p, 0, _mm256_castsi256_si128(v));
        VSse::Store16(p + stride, 0, _mm256_extracti128_si256(v, 1));
    }
    static T Load8(const uint8_t* p, int stride) { return Join(VSse::Load8(p, 0), VSse::Load8(p + stride, 0)); }
    static void Store8(uint8_t* p, int stride, T v)
    {
        VSse::Store8(p, 0, _mm256_castsi256_si128(v));
        VSse::Store8(p + stride, 0, _mm256_extracti128_si256(v, 1));
    }

    static T Bytes(const int8_t (&b)[16]) { return _mm256_broadcastsi128_si256(VSse::Bytes(b)); }
    static T Words(const int16_t (&w)[8]) { return _mm256_broadcastsi128_si256(VSse::Words(w)); }
    static T Set1(int16_t v) { return _mm256_set1_epi16(v); }
    static T Zero() { return _mm256_setzero_si256(); }

    static T Shuf(T v, T m) { return _mm256_shuffle_epi8(v, m); }
    static T And(T a, T b) { return _mm256_and_si256(a, b); }
    static T Or(T a, T b) { return _mm256_or_si256(a, b); }
    static T Add(T a, T b) { return _mm256_add_epi16(a, b); }
    static T Srl(T a, int n) { return _mm256_srli_epi16(a, n); }
    static T Sll(T a, int n) { return _mm256_slli_epi16(a, n); }
    static T Sra(T a, int n) { return _mm256_srai_epi16(a, n); }
    static T Sll32(T a, int n) { return _mm256_slli_epi32(a, n); }
    static T MulLo(T a, T b) { return _mm256_mullo_epi16(a, b); }
    static T MulHiU(T a, T b) { return _mm256_mulhi_epu16(a, b); }
    static T MulHiS(T a, T b) { return _mm256_mulhi_epi16(a, b); }
    static T Madd(T a, T b) { return _mm256_madd_epi16(a, b); }
    static T Max(T a, T b) { return _mm256_max_epi16(a, b); }
    static T Min(T a, T b) { return _mm256_min_epi16(a, b); }
    static T PackUs(T a, T b) { return _mm256_packus_epi16(a, b); }
    static T Lo8(T a, T b) { return _mm256_unpacklo_epi8(a, b); }
    static T Hi8(T a, T b) { return _mm256_unpackhi_epi8(a, b); }
    static T Lo16(T a, T b) { return _mm256_unpacklo_epi16(a, b); }
    static T Hi16(T a, T b) { return _mm256_unpackhi_epi16(a, b); }
    static T Hi32(T a, T b) { return _mm256_unpackhi_epi32(a, b); }
    static T Lo64(T a, T b) { return _mm256_unpacklo_epi64(a, b); }
    static T Hi64(T a, T b) { return _mm256_unpackhi_epi64(a, b); }
    static T Lo32(T a, T b) { return _mm256_unpacklo_epi32(a, b); }
    static T LoadRun(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static T Bytes2(const int8_t (&lo)[16], const int8_t (&hi)[16]) { return Join(VSse::Bytes(lo), VSse::Bytes(hi)); }
    static T Srl64(T a, int n) { return _mm256_srli_epi64(a, n); }
    static T Sll64(T a, int n) { return _mm256_slli_epi64(a, n); }
    static T AddsS(T a, T b) { return _mm256_adds_epi16(a, b); }
    static T SubsU(T a, T b) { return _mm256_subs_epu16(a, b); }
};
#endif

// The memory side of a lane type for a group that is not the line's last: a group of ten packed
// bytes is loaded, and (one lane at a time) stored, as a whole 16-byte lane. The six bytes past the
// group belong to the next group, which exists: the load only reads them, and a store's extra bytes
// are overwritten by the next store, as long as a body stores in address order. Two-lane stores
// stay exact: a body's stores interleave the lanes' groups, so they are not in address order.
template <class V>
struct Wide;

template <>
struct Wide<VSse> : VSse {
    static T Load10(const uint8_t* p, int) { return Load16(p, 0); }
    static void Store10(uint8_t* p, int, T v) { Store16(p, 0, v); }
};

#ifdef __AVX2__
template <>
struct Wide<VAvx2> : VAvx2 {
    static T Load10(const uint8_t* p, int stride) { return Join(VSse::Load16(p, 0), VSse::Load16(p + stride, 0)); }
};
#endif

// Runs a body's `it` steps, all but the last with whole-lane memory access (see Wide). `step` is
// a lambda templated on the lane type it loads and stores with.
template <class V, class Step>
void Steps(int it, Step step)
{
    for (int i = 0; i + 1 < it; ++i)
        step.template operator()<Wide<V>>();
    if (it > 0)
        step.template operator()<V>();
}

// A byte shuffle that moves 16-bit lane l[k] into lane k (-1 clears lane k).
struct Sel {
    int8_t b[16];
    constexpr Sel(int l0, int l1, int l2, int l3, int l4, int l5, int l6, int l7) : b{}
    {
        const int l[8] = {l0, l1, l2, l3, l4, l5, l6, l7};
        for (int k = 0; k < 8; ++k) {
            b[2 * k] = static_cast<int8_t>(l[k] < 0 ? -128 : 2 * l[k]);
            b[2 * k + 1] = static_cast<int8_t>(l[k] < 0 ? -128 : 2 * l[k] + 1);
        }
    }
};

template <class V>
typename V::T S(const Sel& s)
{
    return V::Bytes(s.b);
}

template <class V>
typename V::T W16(int16_t a, int16_t b, int16_t c, int16_t d, int16_t e, int16_t f, int16_t g, int16_t h)
{
    const int16_t w[8] = {a, b, c, d, e, f, g, h};
    return V::Words(w);
}

// Eight packed 10-bit symbols (ten bytes at the bottom of the lane) into eight 16-bit lanes: gather
// the two bytes that hold each symbol, keep its bits, bring them to bits 6-15, shift down.
template <class V>
typename V::T Unpack(typename V::T x)
{
    static constexpr int8_t kGather[16] = {0, 1, 1, 2, 2, 3, 3, 4, 5, 6, 6, 7, 7, 8, 8, 9};
    x = V::Shuf(x, V::Bytes(kGather));
    x = V::And(x, W16<V>(0x03FF, 0x0FFC, 0x3FF0, int16_t(0xFFC0), 0x03FF, 0x0FFC, 0x3FF0, int16_t(0xFFC0)));
    x = V::MulLo(x, W16<V>(64, 16, 4, 1, 64, 16, 4, 1));
    return V::Srl(x, 6);
}

// Eight 16-bit lanes holding 10-bit values into ten packed bytes at the bottom of the lane (the
// rest zero): shift symbol k of each group up by 2k bits and merge the neighbouring bytes.
template <class V>
typename V::T Pack(typename V::T v)
{
    static constexpr int8_t kHigh[16] = {0, 1, 3, 5, 7, 8, 9, 11, 13, 15, -128, -128, -128, -128, -128, -128};
    static constexpr int8_t kLow[16] = {-128, 2, 4, 6, -128, -128, 10, 12, 14, -128, -128, -128, -128, -128, -128, -128};
    const typename V::T t = V::MulLo(v, W16<V>(1, 4, 16, 64, 1, 4, 16, 64));
    return V::Or(V::Shuf(t, V::Bytes(kHigh)), V::Shuf(t, V::Bytes(kLow)));
}

template <class V>
typename V::T Load10Syms(const uint8_t* p, int stride)
{
    return Unpack<V>(V::Load10(p, stride));
}

template <class V>
void Store10Syms(uint8_t* p, int stride, typename V::T v)
{
    V::Store10(p, stride, Pack<V>(v));
}

template <class V>
typename V::T Clamp10(typename V::T v)
{
    return V::Min(V::Max(v, V::Zero()), V::Set1(1023));
}

// Finishes a line with the portable routine from where the vector body stopped.
inline void Tail(Detail::LinesFn fn, const uint8_t* const* in, uint8_t* const* out, int n, const PxCnvStepArgs& a)
{
    if (n > 0)
        fn(in, out, n, a);
}

} // namespace
} // namespace PixelConversions
