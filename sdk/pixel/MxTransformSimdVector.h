#pragma once
// Vector helpers of the line-transform kernels, over one 128-bit lane type (__m128i) or two
// (__m256i): every operation acts within a 128-bit lane, so one body serves both widths. Included
// only by the files compiled for an instruction set; everything here has internal linkage, so no
// copy built for one instruction set can stand in for another's at link time.

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Hlm1_0 {
namespace {

inline __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline void Store8(uint8_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }

// The low ten bytes of v, nothing else.
inline void Store10(uint8_t* p, __m128i v)
{
    Store8(p, v);
    const uint16_t hi = static_cast<uint16_t>(_mm_extract_epi16(v, 4));
    std::memcpy(p + 8, &hi, 2);
}

// One 128-bit lane, or two (AVX2) each converting the next run of a line: `stride` is how far apart
// in memory the runs of consecutive lanes lie.
struct V128 {
    using T = __m128i;
    static constexpr int kLanes = 1;
    static T Load(const uint8_t* p, std::ptrdiff_t) { return Hlm1_0::Load(p); }
    static void Store(uint8_t* p, std::ptrdiff_t, T v) { Hlm1_0::Store(p, v); }
    static void Store10(uint8_t* p, std::ptrdiff_t, T v) { Hlm1_0::Store10(p, v); }
    static T Broadcast(__m128i v) { return v; }
    static T Masks(__m128i lane0, __m128i) { return lane0; }
    static T Shuffle(T v, T m) { return _mm_shuffle_epi8(v, m); }
    static T MulLo16(T a, T b) { return _mm_mullo_epi16(a, b); }
    static T Srli16(T a, int n) { return _mm_srli_epi16(a, n); }
    static T Madd16(T a, T b) { return _mm_madd_epi16(a, b); }
    static T And(T a, T b) { return _mm_and_si128(a, b); }
    static T AndNot(T a, T b) { return _mm_andnot_si128(a, b); }
    static T Or(T a, T b) { return _mm_or_si128(a, b); }
    static T Srli64(T a, int n) { return _mm_srli_epi64(a, n); }
    static T Lo16(T a, T b) { return _mm_unpacklo_epi16(a, b); }
    static T Hi16(T a, T b) { return _mm_unpackhi_epi16(a, b); }
    static T Lo32(T a, T b) { return _mm_unpacklo_epi32(a, b); }
    static T Hi32(T a, T b) { return _mm_unpackhi_epi32(a, b); }
    static T Lo64(T a, T b) { return _mm_unpacklo_epi64(a, b); }
    static T Hi64(T a, T b) { return _mm_unpackhi_epi64(a, b); }
};

#if defined(__AVX2__)
struct V256 {
    using T = __m256i;
    static constexpr int kLanes = 2;
    static T Load(const uint8_t* p, std::ptrdiff_t stride)
    {
        return _mm256_inserti128_si256(_mm256_castsi128_si256(Hlm1_0::Load(p)), Hlm1_0::Load(p + stride), 1);
    }
    static void Store(uint8_t* p, std::ptrdiff_t stride, T v)
    {
        Hlm1_0::Store(p, _mm256_castsi256_si128(v));
        Hlm1_0::Store(p + stride, _mm256_extracti128_si256(v, 1));
    }
    static void Store10(uint8_t* p, std::ptrdiff_t stride, T v)
    {
        Hlm1_0::Store10(p, _mm256_castsi256_si128(v));
        Hlm1_0::Store10(p + stride, _mm256_extracti128_si256(v, 1));
    }
    static T Broadcast(__m128i v) { return _mm256_broadcastsi128_si256(v); }
    static T Masks(__m128i lane0, __m128i lane1) { return _mm256_setr_m128i(lane0, lane1); }
    static T Shuffle(T v, T m) { return _mm256_shuffle_epi8(v, m); }
    static T MulLo16(T a, T b) { return _mm256_mullo_epi16(a, b); }
    static T Srli16(T a, int n) { return _mm256_srli_epi16(a, n); }
    static T Madd16(T a, T b) { return _mm256_madd_epi16(a, b); }
    static T And(T a, T b) { return _mm256_and_si256(a, b); }
    static T AndNot(T a, T b) { return _mm256_andnot_si256(a, b); }
    static T Or(T a, T b) { return _mm256_or_si256(a, b); }
    static T Srli64(T a, int n) { return _mm256_srli_epi64(a, n); }
    static T Lo16(T a, T b) { return _mm256_unpacklo_epi16(a, b); }
    static T Hi16(T a, T b) { return _mm256_unpackhi_epi16(a, b); }
    static T Lo32(T a, T b) { return _mm256_unpacklo_epi32(a, b); }
    static T Hi32(T a, T b) { return _mm256_unpackhi_epi32(a, b); }
    static T Lo64(T a, T b) { return _mm256_unpacklo_epi64(a, b); }
    static T Hi64(T a, T b) { return _mm256_unpackhi_epi64(a, b); }
};
#endif

// The 128-bit mask pair that unpacks eight 10-bit samples packed least significant bit first,
// starting at byte `base` of a lane, into 16-bit lanes in the order `order`: each lane gathers the
// two bytes that hold its sample, a multiply moves the sample's top bit to bit 15, a shift brings
// it down.
struct Unpack10Masks {
    __m128i shuffle, scale;
    Unpack10Masks(int base, const int (&order)[8])
    {
        alignas(16) int8_t sh[16];
        alignas(16) int16_t mul[8];
        for (int lane = 0; lane < 8; ++lane) {
            const int bit = 10 * order[lane];
            sh[2 * lane] = static_cast<int8_t>(base + bit / 8);
            sh[2 * lane + 1] = static_cast<int8_t>(base + bit / 8 + 1);
            mul[lane] = static_cast<int16_t>(1 << (6 - bit % 8));
        }
        shuffle = _mm_load_si128(reinterpret_cast<const __m128i*>(sh));
        scale = _mm_load_si128(reinterpret_cast<const __m128i*>(mul));
    }
};

constexpr int kInOrder[8] = {0, 1, 2, 3, 4, 5, 6, 7};
constexpr int kPairSwapped[8] = {1, 0, 3, 2, 5, 4, 7, 6};

// Unpacks eight samples per lane; each lane's samples may start at its own byte.
template <class V>
struct Unpack10 {
    typename V::T shuffle, scale;
    Unpack10(int base, const int (&order)[8]) : Unpack10(base, base, order) {}
    Unpack10(int base0, int base1, const int (&order)[8])
    {
        const Unpack10Masks m0(base0, order), m1(base1, order);
        shuffle = V::Masks(m0.shuffle, m1.shuffle), scale = V::Masks(m0.scale, m1.scale);
    }
    typename V::T operator()(typename V::T v) const { return V::Srli16(V::MulLo16(V::Shuffle(v, shuffle), scale), 6); }
};

// Eight 16-bit samples below 1024 per lane to the ten bytes that pack them, in the low ten bytes of
// the lane.
template <class V>
struct Pack10 {
    typename V::T pairs = V::Broadcast(_mm_setr_epi16(1, 1024, 1, 1024, 1, 1024, 1, 1024));
    typename V::T low32 = V::Broadcast(_mm_set1_epi64x(0xFFFFFFFF));
    typename V::T bytes = V::Broadcast(_mm_setr_epi8(0, 1, 2, 3, 4, 8, 9, 10, 11, 12, -1, -1, -1, -1, -1, -1));
    typename V::T operator()(typename V::T v) const
    {
        const typename V::T twenty = V::Madd16(v, pairs); // 20 bits per 32
        return V::Shuffle(V::Or(V::And(twenty, low32), V::Srli64(V::AndNot(low32, twenty), 12)), bytes); // 40 per 64
    }
};

// The raw interleave of four 10-bit link streams (pieces in stream order), sixteen words of each
// stream per lane: combined word 4k + s is word k of stream s.
template <class V>
int CombineRaw10(uint8_t* dst, const uint8_t* const* pieces, int words)
{
    using T = typename V::T;
    constexpr int kStep = 16 * V::kLanes;
    const Unpack10<V> first(0, kInOrder), second(6, kInOrder);
    const Pack10<V> pack;
    int k = 0;
    for (; k + kStep <= words; k += kStep) {
        T lo[4], hi[4]; // stream words 0-7 and 8-15 of each lane
        for (int s = 0; s < 4; ++s) {
            const uint8_t* p = pieces[s] + 5 * k / 4;
            lo[s] = first(V::Load(p, 20));
            hi[s] = second(V::Load(p + 4, 20));
        }
        T c[8]; // combined words 8i to 8i + 7 of each lane
        for (int h = 0; h < 2; ++h) {
            const T* w = h == 0 ? lo : hi;
            const T a = V::Lo16(w[0], w[1]), b = V::Lo16(w[2], w[3]), e = V::Hi16(w[0], w[1]), f = V::Hi16(w[2], w[3]);
            c[4 * h] = V::Lo32(a, b), c[4 * h + 1] = V::Hi32(a, b), c[4 * h + 2] = V::Lo32(e, f), c[4 * h + 3] = V::Hi32(e, f);
        }
        // In address order, each store's spare bytes overwritten by the next; the last exact.
        uint8_t* d = dst + 5 * k;
        for (int i = 0; i < 7; ++i)
            V::Store(d + 10 * i, 80, pack(c[i]));
        V::Store10(d + 70, 80, pack(c[7]));
    }
    return k;
}

// The reverse: four streams from the combined one.
template <class V>
int SplitRaw10(uint8_t* const* pieces, const uint8_t* src, int words)
{
    using T = typename V::T;
    constexpr int kStep = 16 * V::kLanes;
    const Unpack10<V> even(0, kInOrder), odd(6, kInOrder);
    const Pack10<V> pack;
    const T byStream = V::Broadcast(_mm_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15));
    int k = 0;
    for (; k + kStep <= words; k += kStep) {
        const uint8_t* s = src + 5 * k;
        T c[8]; // combined words 8i to 8i + 7 of each lane, pairs of words of each stream together
        for (int i = 0; i < 8; i += 2) {
            c[i] = V::Shuffle(even(V::Load(s + 10 * i, 80)), byStream);
            c[i + 1] = V::Shuffle(odd(V::Load(s + 10 * i + 4, 80)), byStream);
        }
        T w[2][4]; // stream words 0-7 and 8-15 of each stream
        for (int h = 0; h < 2; ++h) {
            const T* v = c + 4 * h;
            const T a = V::Lo32(v[0], v[1]), b = V::Hi32(v[0], v[1]), e = V::Lo32(v[2], v[3]), f = V::Hi32(v[2], v[3]);
            w[h][0] = V::Lo64(a, e), w[h][1] = V::Hi64(a, e), w[h][2] = V::Lo64(b, f), w[h][3] = V::Hi64(b, f);
        }
        for (int st = 0; st < 4; ++st)
            V::Store(pieces[st] + 5 * k / 4, 20, pack(w[0][st]));
        for (int st = 0; st < 4; ++st)
            V::Store10(pieces[st] + 5 * k / 4 + 10, 20, pack(w[1][st]));
    }
    return k;
}

} // namespace
} // namespace Hlm1_0
