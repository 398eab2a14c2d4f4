/*
 * Converts pictures line by line between packed, two-plane, three-plane, V210 and RGB layouts, in
 * portable C++ with SSE2 blocks where the target has them. A slot turns its planes into line views
 * of a base and a step, handles whole sample groups first and then an odd last pixel. The loops go
 * by the plane descriptions alone, so these must match the buffers. A holder built on first use
 * picks the implementation for the processor, and Impl() hands out that one shared object. The
 * lookup tables are also built on first use and only read afterwards.
 */
#include "pixel/MxTransform.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <kvapi/KvSdiSymbolPtr.h>
#include <kvapi/MxPixelFormat.h>

#include "pixel/MxColourMatrix.h"
#include "pixel/MxTransformLines.h"
#include "pixel/MxTransformSimd.h"
#include "video/MxFormatMath.h"
#include "pixel/PackedSamples.h"

namespace Hlm1_0 {

// Converts a plane's sample count to pixels, because the size query counts pixels. A packed 4:2:2
// line of 3840 samples is 1920 pixels, and so is a three-plane chroma line of 960 samples. A
// format without a case gives a line of 0 bytes.
int TfLines::LineBytes(F fmt, int plane, int symbols)
{
    const int s = NonNeg(symbols);
    int pixels = 0;
    switch (fmt) {
    case F::Y8:
    case F::Y16:
    case F::Yuv422P2_8:
    case F::Yuv422P2_16:
    case F::Yuv420P2_8:
        pixels = s;
        break;
    case F::Yuv422P8:
    case F::Yuv422P16:
        pixels = plane == 0 ? s : 2 * s; // a chroma plane holds one sample per two pixels
        break;
    case F::Bgr8:
        pixels = s / 3;
        break;
    case F::Bgrx8:
        return s; // four samples, four bytes per pixel
    case F::Uyvy8: case F::Uyvy10: case F::Uyvy16: case F::Uyvy10Nbo:
    case F::Yuyv8: case F::Yuyv10: case F::Yuyv16: case F::V210:
        pixels = s / 2;
        break;
    default:
        return 0;
    }
    return MxFormatMath::GetLineNumBytes(static_cast<int>(fmt), plane, pixels, -1);
}

// The count is already in pixels here, so it must not go through the per-format conversion of
// LineBytes, which would halve it for packed formats.
int TfLines::PlaneBytes(F fmt, int plane, int pixels)
{
    return MxFormatMath::GetLineNumBytes(static_cast<int>(fmt), plane, NonNeg(pixels), -1);
}

namespace {

using namespace TfLines;
using Packed10::Field;
using Packed10::LoadGroup;
using Packed10::MakeGroup;
using Packed10::StoreGroup;

// A plane of a three-plane picture: lines back to back are sized from the picture's width (the
// luma plane's), as the picture's buffers are; a chroma plane's own count drops an odd last pixel.
Lines LinesOf3(const MxTfPlaneList& planes, F fmt, int plane)
{
    // For a width of 9, a chroma plane that declares 4 samples would convert back to 8 pixels, not
    // 9, and later lines would start at the wrong place.
    const MxTfPlane& p = planes[static_cast<size_t>(plane)];
    return LinesOf(p, MxFormatMath::GetLineNumBytes(static_cast<int>(fmt), plane, NonNeg(planes[0].symbols), -1));
}

// Sample j of a 10-bit line, for the samples after a line's last whole group.
inline unsigned Sample10(const uint8_t* line, size_t j) { return Get10(line, j); }

// The codes for which YccScale yields a chroma of exactly 0. They stand in where an odd width
// leaves a pixel without a chroma sample.
constexpr unsigned kNeutral8 = 128;
constexpr unsigned kNeutral10 = 512;

// Calls fn(k, s0, s1, s2, s3) for each of the `groups` four-sample groups of a 10-bit line.
template <class Fn>
inline void ForGroups10(const uint8_t* s, int groups, Fn fn)
{
    // Four 10-bit samples fill 40 bits, so group k starts at byte 5k. In a Uyvy10 line fn receives
    // them as Cb, Y0, Cr, Y1. Samples after the last whole group are left to the caller.
    for (int k = 0; k < groups; ++k) {
        const uint64_t g = LoadGroup(s + 5 * static_cast<size_t>(k));
        fn(k, Field(g, 0), Field(g, 1), Field(g, 2), Field(g, 3));
    }
}

// The line length comes from the source's sample count and the number of lines from the
// destination, so the destination's lines must be at least as long as the source's.
void CopyPlane(const MxTfPlane& src, const MxTfPlane& dst, F fmt, int plane)
{
    const int bytes = LineBytes(fmt, plane, src.symbols);
    const Lines s = LinesOf(src, bytes);
    const Lines d = LinesOf(dst, bytes);
    const int n = NonNeg(dst.lines);
    // When neither plane has gaps, the picture is one contiguous block and a single copy will do.
    // Otherwise each line is copied by itself, passing only its own bytes and not the padding. The
    // size is multiplied as size_t so that a large picture doesn't overflow int.
    if (s.step == bytes && d.step == bytes)
        StreamCopy(d.base, s.base, static_cast<size_t>(bytes) * static_cast<size_t>(n));
    else
        StreamCopyLines(d.base, d.step, s.base, s.step, static_cast<size_t>(bytes), n);
}

// --- YCbCr <-> RGB -------------------------------------------------------------------------------

// The scaled chroma and luma of every code value, computed once: identical to dividing per sample.
template <int Bits>
struct YccScale {
    // One entry per code, 256 or 1024, so a sample can index the tables directly.
    static constexpr int kCodes = 1 << Bits;
    float chroma[kCodes];
    float luma[kCodes];
    YccScale()
    {
        // Video range: 8-bit luma 16 to 235 becomes 0 to 1 and chroma 16 to 240 becomes -0.5 to
        // 0.5, since (240 - 128) / 224 = 0.5. The 10-bit figures are four times these. Codes
        // outside the range give values beyond those limits, which are clamped only when the RGB
        // byte is made.
        const int c0 = Bits == 8 ? 128 : 512, y0 = Bits == 8 ? 16 : 64;
        const float cr = Bits == 8 ? 224.0f : 896.0f, yr = Bits == 8 ? 219.0f : 876.0f;
        for (int v = 0; v < kCodes; ++v) {
            chroma[v] = static_cast<float>(v - c0) / cr;
            luma[v] = static_cast<float>(v - y0) / yr;
        }
    }
};

template <int Bits>
const YccScale<Bits>& ScaleTable()
{
    // A local static is initialised once even when several threads arrive together; after that the
    // table is read without locking.
    static const YccScale<Bits> table;
    return table;
}

inline uint8_t ToByte(float v)
{
    const int i = static_cast<int>(static_cast<double>(v) + 0.5); // truncates toward zero
    return static_cast<uint8_t>(std::clamp(i, 0, 255));
}

// Writes the pixels of one pair (or one lone pixel) as B, G, R [, 255].
template <int Bpp>
inline void PutRgbPair(uint8_t* d, const MxYccToRgbCoeffs& m, float cb, float cr, float y0, float y1, bool second)
{
    // Both pixels share the pair's chroma, so its products are computed once. The additions run
    // left to right, luma first; YccToRgbBlock uses the same order, and changing one of them alone
    // could make their rounding differ.
    const float bC = m.bCb * cb, gB = m.gCb * cb, gR = m.gCr * cr, rC = m.rCr * cr;
    d[0] = ToByte((y0 + bC) * 255.0f);
    d[1] = ToByte((y0 + gB + gR) * 255.0f);
    d[2] = ToByte((y0 + rC) * 255.0f);
    if constexpr (Bpp == 4)
        d[3] = 255;
    // The second pixel of a lone last pixel would lie past the end of the line, so it must not be
    // written.
    if (!second)
        return;
    d[Bpp + 0] = ToByte((y1 + bC) * 255.0f);
    d[Bpp + 1] = ToByte((y1 + gB + gR) * 255.0f);
    d[Bpp + 2] = ToByte((y1 + rC) * 255.0f);
    if constexpr (Bpp == 4)
        d[Bpp + 3] = 255;
}

#if defined(__SSE2__)
// Four B G R x pixels as twelve bytes B G R.
inline void Store3(uint8_t* d, __m128i px)
{
    // Squeezes out the fourth byte in two stages. Within each 64-bit half, the second pixel moves
    // down one byte, from bytes 4-6 to 3-5, next to the first.
    const __m128i low = _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF);                 // bytes 0-2 of each half
    const __m128i mid = _mm_set_epi32(0xFFFF, int(0xFF000000), 0xFFFF, int(0xFF000000)); // bytes 3-5
    // Each 64-bit half: two pixels in its low six bytes.
    const __m128i six = _mm_or_si128(_mm_and_si128(px, low), _mm_and_si128(_mm_srli_epi64(px, 8), mid));
    // The upper half's six bytes then move from offset 8 to offset 6, directly behind the lower
    // half's.
    const __m128i twelve = _mm_or_si128(_mm_and_si128(six, _mm_set_epi32(0, 0, 0xFFFF, -1)),
                                        _mm_and_si128(_mm_srli_si128(six, 2), _mm_set_epi32(0, -1, 0xFFFF0000, 0)));
    // Stores 8 and then 4 bytes, exactly the twelve that belong to these pixels. A full 16-byte
    // store would write four bytes too many, past the end of the line for its last pixels.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d), twelve);
    const uint32_t last = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(twelve, 8)));
    std::memcpy(d + 8, &last, 4);
}

// Writes eight pixels B G R [x] from the channel values (int32, clamped here to 0..255 by the
// saturating packs) of pixels 0, 2, 4, 6 (ba, ga, ra) and 1, 3, 5, 7 (bb, gb, rb).
template <int Bpp>
inline void StoreRgbPixels(uint8_t* d, __m128i ba, __m128i ga, __m128i ra, __m128i bb, __m128i gb, __m128i rb)
{
    const __m128i zeroI = _mm_setzero_si128();
    // The packs do the clamping: int32 to int16 with signed saturation, then to bytes with
    // unsigned saturation, so -5 becomes 0 and 300 becomes 255. The bytes of `a` are B0 B2 B4 B6
    // G0 G2 G4 G6 R0 R2 R4 R6 and four zeros; `b` holds the odd pixels likewise, so interleaving
    // the two restores pixel order.
    const __m128i a = _mm_packus_epi16(_mm_packs_epi32(ba, ga), _mm_packs_epi32(ra, zeroI));
    const __m128i b = _mm_packus_epi16(_mm_packs_epi32(bb, gb), _mm_packs_epi32(rb, zeroI));
    const __m128i bg = _mm_unpacklo_epi8(a, b);                    // B0..B7 G0..G7
    const __m128i r = _mm_unpackhi_epi8(a, b);                     // R0..R7
    const __m128i bgPairs = _mm_unpacklo_epi8(bg, _mm_srli_si128(bg, 8)); // B0 G0 B1 G1 ...
    // The fourth byte is 255 for Bgrx8. For Bgr8 it is a filler that Store3 drops.
    const __m128i rx = _mm_unpacklo_epi8(r, Bpp == 4 ? _mm_set1_epi8(-1) : zeroI);
    const __m128i px0 = _mm_unpacklo_epi16(bgPairs, rx); // pixels 0-3 as B G R x
    const __m128i px1 = _mm_unpackhi_epi16(bgPairs, rx); // pixels 4-7
    if constexpr (Bpp == 4) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), px0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), px1);
    } else {
        Store3(d, px0);
        Store3(d + 12, px1);
    }
}

// Four pixel pairs at once with the same single-precision operations in the same order, and the
// same rounding (0.5 added in double precision, truncation), so the bytes equal the pair-by-pair
// form's.
template <int Bpp>
struct YccToRgbBlock {
    // Stands in for the second chroma term of blue and red, which have only one, so all three
    // channels use the same formula.
    __m128 zero = _mm_setzero_ps();
    __m128 bCb, gCb, gCr, rCr, k255;
    __m128 half = _mm_set1_ps(0.5f);

    explicit YccToRgbBlock(const MxYccToRgbCoeffs& m)
        : bCb(_mm_set1_ps(m.bCb)), gCb(_mm_set1_ps(m.gCb)), gCr(_mm_set1_ps(m.gCr)), rCr(_mm_set1_ps(m.rCr)),
          k255(_mm_set1_ps(255.0f))
    {
    }

    // Four values as four int32, as ToByte rounds them before clamping: for v >= 0, adding 0.5 and
    // truncating is the integer part plus one when the fraction (exact in single precision) is at
    // least 0.5; below 0.5 both give 0 or less, which the clamp makes 0.
    __m128i Bytes(__m128 v) const
    {
        // The comparison gives -1 in lanes whose fraction is at least 0.5, so subtracting it adds
        // one: 127.5 truncates to 127, has fraction 0.5 and becomes 128. A negative value such as
        // -3.2 stays -3 and is clamped later by StoreRgbPixels.
        const __m128i i = _mm_cvttps_epi32(v);
        const __m128 fraction = _mm_sub_ps(v, _mm_cvtepi32_ps(i));
        return _mm_sub_epi32(i, _mm_castps_si128(_mm_cmpge_ps(fraction, half)));
    }

    // cb, cr, ya, yb: the four pairs' scaled samples. Writes eight pixels.
    void Run(uint8_t* d, __m128 cb, __m128 cr, __m128 ya, __m128 yb) const
    {
        const __m128 bC = _mm_mul_ps(bCb, cb), gB = _mm_mul_ps(gCb, cb), gR = _mm_mul_ps(gCr, cr),
                     rC = _mm_mul_ps(rCr, cr);
        // Adds luma, first term and second term in the order PutRgbPair uses, then scales by 255.
        // Reordering could change the last bit and with it a rounded byte.
        const auto channel = [&](__m128 y, __m128 a, __m128 b) {
            return Bytes(_mm_mul_ps(_mm_add_ps(_mm_add_ps(y, a), b), k255));
        };
        const __m128i ba = channel(ya, bC, zero), ga = channel(ya, gB, gR), ra = channel(ya, rC, zero);
        const __m128i bb = channel(yb, bC, zero), gb = channel(yb, gB, gR), rb = channel(yb, rC, zero);
        StoreRgbPixels<Bpp>(d, ba, ga, ra, bb, gb, rb);
    }
};
#endif

// Converts one line in stages that share the pair counter k: the optional body, blocks of four
// pairs with SSE2, single pairs, then an odd last pixel. Each stage continues where the one before
// stopped. The source is indexed by k, whereas d moves along with the output.
template <int Bits, int Bpp>
void YccToRgbLine(uint8_t* d, const uint8_t* s, int w, const MxYccToRgbCoeffs& m, const YccScale<Bits>& t,
                  MxTransform::YccToRgbBody body = nullptr)
{
    const int pairs = w / 2;
    int k = 0;
    if (body != nullptr) {
        // The body returns the number of pairs it has written, which may be fewer than it was
        // offered but must not be more. The output pointer is moved past them here.
        k = body(d, s, pairs, m);
        d += 2 * Bpp * k;
    }
#if defined(__SSE2__)
    const YccToRgbBlock<Bpp> block(m);
    for (; k + 4 <= pairs; k += 4, d += 8 * Bpp) {
        // The samples go straight into registers: a round trip through memory would stall.
        unsigned v[4][4]; // pair, sample
        for (int j = 0; j < 4; ++j) {
            if constexpr (Bits == 8) {
                const uint8_t* g = s + 4 * (k + j);
                v[j][0] = g[0], v[j][1] = g[1], v[j][2] = g[2], v[j][3] = g[3];
            } else {
                const uint64_t g = LoadGroup(s + 5 * static_cast<size_t>(k + j));
                v[j][0] = Field(g, 0), v[j][1] = Field(g, 1), v[j][2] = Field(g, 2), v[j][3] = Field(g, 3);
            }
        }
        // Gathers sample i of the four pairs through a scale table; i is 0 for Cb, 1 for the first
        // luma, 2 for Cr and 3 for the second luma.
        const auto lanes = [&](const float* table, int i) {
            return _mm_setr_ps(table[v[0][i]], table[v[1][i]], table[v[2][i]], table[v[3][i]]);
        };
        block.Run(d, lanes(t.chroma, 0), lanes(t.chroma, 2), lanes(t.luma, 1), lanes(t.luma, 3));
    }
#endif
    // With SSE2 at most three pairs are left for this loop; without it, it takes every pair the
    // body didn't do.
    for (; k < pairs; ++k, d += 2 * Bpp) {
        unsigned cb, y0, cr, y1;
        if constexpr (Bits == 8) {
            cb = s[4 * k], y0 = s[4 * k + 1], cr = s[4 * k + 2], y1 = s[4 * k + 3];
        } else {
            const uint64_t g = LoadGroup(s + 5 * static_cast<size_t>(k));
            cb = Field(g, 0), y0 = Field(g, 1), cr = Field(g, 2), y1 = Field(g, 3);
        }
        PutRgbPair<Bpp>(d, m, t.chroma[cb], t.chroma[cr], t.luma[y0], t.luma[y1], true);
    }
    if (w & 1) { // a lone last pixel: its Cb and Y, neutral Cr
        // Index of the first sample after the whole pairs. For a width of 5, pairs is 2 and j is
        // 8: sample 8 is the Cb and sample 9 the luma.
        const size_t j = 4 * static_cast<size_t>(pairs);
        unsigned cb, y;
        if constexpr (Bits == 8)
            cb = s[j], y = s[j + 1];
        else
            cb = Sample10(s, j), y = Sample10(s, j + 1);
        const float zero = t.chroma[Bits == 8 ? kNeutral8 : kNeutral10];
        PutRgbPair<Bpp>(d, m, t.chroma[cb], zero, t.luma[y], 0.0f, false);
    }
}

// Converts a whole picture for the RGB slots. The matrix comes from the destination plane but the
// width from the source, and the gapless length of a destination line is worked out from that
// width and Bpp.
template <int Bits, int Bpp>
void YccToRgb(const MxTfPlane& src, const MxTfPlane& dst, MxTransform::YccToRgbBody body = nullptr)
{
    const MxYccToRgbCoeffs& m = MxYccToRgbFor(dst.matrix);
    const YccScale<Bits>& t = ScaleTable<Bits>();
    const int w = Pixels422(src); // no slot reads the sample count of a Bgrx8 plane
    const int n = NonNeg(dst.lines);
    const Lines s = LinesOf(src, Bits == 8 ? F::Uyvy8 : F::Uyvy10);
    const Lines d = LinesOf(dst, static_cast<ptrdiff_t>(Bpp) * w);
    const bool flip = src.topDown != dst.topDown;
    for (int i = 0; i < n; ++i)
        YccToRgbLine<Bits, Bpp>(d[i], s[flip ? n - 1 - i : i], w, m, t, body);
}

// Each byte value divided by 255, so the per-pixel work needs no division.
struct ByteScale {
    float v[256];
    ByteScale()
    {
        for (int i = 0; i < 256; ++i)
            v[i] = static_cast<float>(i) / 255.0f;
    }
};

// The offset joins the code's base with the 0.5 for rounding: 16.5 for luma, 128.5 for chroma.
// White has a luma of 1, and 219 + 16.5 = 235.5 truncates to 235. The clamp is to the byte range,
// not to the narrower video range.
inline uint8_t ToCode(float v, double offset)
{
    const int i = static_cast<int>(static_cast<double>(v) + offset); // truncates toward zero
    return static_cast<uint8_t>(std::clamp(i, 0, 255));
}

void RgbToYccLine(uint8_t* d, const uint8_t* s, int w, const MxRgbToYccCoeffs& m, const ByteScale& t)
{
    // A pixel is stored as B, G, R while a matrix row is ordered R, G, B, hence the crossed
    // indices.
    const auto luma = [&](const uint8_t* px) {
        const float b = t.v[px[0]], g = t.v[px[1]], r = t.v[px[2]];
        return ToCode((m.y[0] * r + m.y[1] * g + m.y[2] * b) * 219.0f, 16.5);
    };
    const auto chroma = [&](const uint8_t* px, const float* row) {
        const float b = t.v[px[0]], g = t.v[px[1]], r = t.v[px[2]];
        return ToCode((row[0] * r + row[1] * g + row[2] * b) * 224.0f, 128.5);
    };
    const int pairs = w / 2;
    // The pair's chroma is taken from its first pixel alone, not averaged; the second pixel, at s
    // + 3, contributes only its luma.
    for (int k = 0; k < pairs; ++k, s += 6, d += 4) {
        d[0] = chroma(s, m.cb);
        d[1] = luma(s);
        d[2] = chroma(s, m.cr);
        d[3] = luma(s + 3);
    }
    // The loop has moved s and d past the whole pairs, so both now point at the lone pixel. Only
    // two bytes are written, as that is all the line has left.
    if (w & 1) { // a lone last pixel: Cb and Y
        d[0] = chroma(s, m.cb);
        d[1] = luma(s);
    }
}

// --- 8-bit 4:2:2 splits -----------------------------------------------------------------------------

// Splits the first `w` pixels of a Uyvy8 line into luma and interleaved chroma (Cb Cr per pair),
// and, when cb and cr are given, the chroma further into its two planes. Returns the pixels done:
// whole blocks of sixteen with 128-bit steps where the processor's baseline has them.
inline int SplitUyvy8Blocks(const uint8_t* s, int w, uint8_t* y, uint8_t* c, uint8_t* cb, uint8_t* cr)
{
    // Stays 0 without SSE2, so the callers' own loops then split the whole line. They must start
    // from the returned count in either case.
    int p = 0;
#if defined(__SSE2__)
    const __m128i low = _mm_set1_epi16(0x00FF);
    for (; p + 16 <= w; p += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2 * p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2 * p + 16));
        // Read as little-endian 16-bit words, a Uyvy8 line has luma in the high byte and chroma in
        // the low one. Shifting or masking leaves values of at most 255, so the saturating pack
        // changes none of them.
        const __m128i luma = _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8));
        const __m128i chroma = _mm_packus_epi16(_mm_and_si128(a, low), _mm_and_si128(b, low));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y + p), luma);
        if (c != nullptr)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(c + p), chroma);
        // Only cb is tested, so cr must be given whenever cb is. The sixteen chroma bytes
        // alternate Cb and Cr; the same mask and shift part them into eight each, written at p / 2
        // because a chroma plane has one sample per two pixels.
        if (cb != nullptr) {
            const __m128i zero = _mm_setzero_si128();
            _mm_storel_epi64(reinterpret_cast<__m128i*>(cb + p / 2), _mm_packus_epi16(_mm_and_si128(chroma, low), zero));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(cr + p / 2), _mm_packus_epi16(_mm_srli_epi16(chroma, 8), zero));
        }
    }
#else
    (void)s, (void)w, (void)y, (void)c, (void)cb, (void)cr;
#endif
    return p;
}

// --- Matrix-specialised colour conversions ---------------------------------------------------------

// Uyvy8 to B G R [x] with the matrix folded into single-precision constants (chroma coefficients
// divided by 224, luma scaled by 1/219), eight pixels per step, rounded to the nearest value (ties
// to even) and saturated. A line's last pixels, when fewer than 24 source samples remain, follow
// the slot's own rule with `table`.
template <int Bpp>
void FoldedYccToRgb(const MxTfPlane& src, const MxTfPlane& dst, const MxYccToRgbCoeffs& folded,
                    const MxYccToRgbCoeffs& table, MxTransform::YccToRgbBody body)
{
    const YccScale<8>& t = ScaleTable<8>();
    // Takes the width from the source and the line count from the destination, as YccToRgb does.
    const int w = Pixels422(src), n = NonNeg(dst.lines);
    const Lines s = LinesOf(src, F::Uyvy8);
    const Lines d = LinesOf(dst, static_cast<ptrdiff_t>(Bpp) * w);
    const bool flip = src.topDown != dst.topDown;
    for (int i = 0; i < n; ++i) {
        const uint8_t* sl = s[flip ? n - 1 - i : i];
        uint8_t* dl = d[i];
        int k = 0; // pairs done
#if defined(__SSE2__)
        // The steps below cover the pairs before the last 24 source samples.
        if (body != nullptr && 2 * w >= 24)
            k = body(dl, sl, ((2 * w - 24) / 16 + 1) * 4, folded);
        const __m128 k255 = _mm_set1_ps(255.0f), yScale = _mm_set1_ps(0.00456621f);
        const __m128 bCb = _mm_set1_ps(folded.bCb), gCb = _mm_set1_ps(folded.gCb), gCr = _mm_set1_ps(folded.gCr),
                     rCr = _mm_set1_ps(folded.rCr);
        // Covers exactly the pairs offered to the body above, so it has nothing to do once the
        // body has done them all. For a width of 1920, (3840 - 24) / 16 + 1 = 239 steps of four
        // pairs make 956 pairs, and the last 4 pairs go to YccToRgbLine.
        for (; 2 * w - 4 * k >= 24; k += 4) {
            const uint8_t* g = sl + 4 * k;
            // Collects one sample position from four consecutive pairs, four bytes apart, and
            // subtracts the code's zero point. The division by the range is already in the folded
            // coefficients and in yScale.
            const auto lanes = [g](int sample, float offset) {
                return _mm_setr_ps(g[sample] - offset, g[4 + sample] - offset, g[8 + sample] - offset,
                                   g[12 + sample] - offset);
            };
            const __m128 cb = lanes(0, 128.0f), cr = lanes(2, 128.0f);
            const __m128 ya = _mm_mul_ps(lanes(1, 16.0f), yScale), yb = _mm_mul_ps(lanes(3, 16.0f), yScale);
            const __m128 bC = _mm_mul_ps(bCb, cb), gC = _mm_add_ps(_mm_mul_ps(gCb, cb), _mm_mul_ps(gCr, cr)),
                         rC = _mm_mul_ps(rCr, cr);
            // In the default rounding mode this rounds ties to even, unlike ToByte: exactly 126.5
            // becomes 126 here but 127 there. The two roundings must not be exchanged if the
            // output bytes are to stay the same.
            const auto channel = [k255](__m128 y, __m128 c) { return _mm_cvtps_epi32(_mm_mul_ps(_mm_add_ps(y, c), k255)); };
            StoreRgbPixels<Bpp>(dl + 2 * Bpp * k, channel(ya, bC), channel(ya, gC), channel(ya, rC), channel(yb, bC),
                                channel(yb, gC), channel(yb, rC));
        }
#endif
        // Finishes the line with the unfolded coefficients, because ScaleTable has already divided
        // the chroma by 224 and folded ones would apply that twice. Passing w - 2k keeps an odd
        // width odd, so the lone last pixel is still handled.
        YccToRgbLine<8, Bpp>(dl + 2 * Bpp * k, sl + 4 * k, w - 2 * k, table, t);
    }
    (void)folded;
}

// B G R to Uyvy8 with the matrix folded into single-precision constants: the bytes scaled by 1/255,
// 16.5 or 128.5 added in single precision, truncated and saturated; eight pixels per step. A line's
// last pixels, when fewer than 32 source bytes remain, follow the slot's own rule.
void FoldedRgbToYcc(const MxTfPlane& src, const MxTfPlane& dst, const MxRgbToYccCoeffs& m, MxTransform::RgbToYccBody body)
{
    // Needed only by RgbToYccLine for the end of each line; the blocks scale by inv255 instead.
    static const ByteScale scale;
    const int w = Pixels422(dst), n = NonNeg(dst.lines);
    const Lines s = LinesOf(src, F::Bgr8), d = LinesOf(dst, F::Uyvy8);
    const bool flip = src.topDown != dst.topDown;
    for (int i = 0; i < n; ++i) {
        const uint8_t* sl = s[flip ? n - 1 - i : i];
        uint8_t* dl = d[i];
        int k = 0; // pairs done
#if defined(__SSE2__)
        // The steps below cover the pairs before the last 32 source bytes.
        if (body != nullptr && 3 * w >= 32)
            k = body(dl, sl, ((3 * w - 32) / 24 + 1) * 4, m);
        const __m128 inv255 = _mm_set1_ps(0.003921569f);
        const __m128 y219 = _mm_set1_ps(219.0f), c224 = _mm_set1_ps(224.0f);
        const __m128 yOff = _mm_set1_ps(16.5f), cOff = _mm_set1_ps(128.5f);
        const auto row = [&](const float* c, __m128 r, __m128 g, __m128 b) {
            return _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(c[0]), r), _mm_mul_ps(_mm_set1_ps(c[1]), g)),
                              _mm_mul_ps(_mm_set1_ps(c[2]), b));
        };
        // Each step takes 24 source bytes and writes 16. For a width of 1920, (5760 - 32) / 24 + 1
        // = 239 steps cover 956 pairs, the same number the body is offered above, and leave 4
        // pairs for RgbToYccLine.
        for (; 3 * w - 6 * k >= 32; k += 4) {
            const uint8_t* p = sl + 6 * k;
            // Byte `c` (0 B, 1 G, 2 R) of the first (second) pixel of each of the four pairs.
            const auto lanes = [p, inv255](int c) {
                return _mm_mul_ps(_mm_setr_ps(p[c], p[6 + c], p[12 + c], p[18 + c]), inv255);
            };
            const __m128 b0 = lanes(0), g0 = lanes(1), r0 = lanes(2), b1 = lanes(3), g1 = lanes(4), r1 = lanes(5);
            const __m128i y0 = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(row(m.y, r0, g0, b0), y219), yOff));
            const __m128i y1 = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(row(m.y, r1, g1, b1), y219), yOff));
            // As in RgbToYccLine, chroma comes from the first pixel of each pair; r1, g1 and b1
            // are used for luma alone.
            const __m128i cb = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(row(m.cb, r0, g0, b0), c224), cOff));
            const __m128i cr = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(row(m.cr, r0, g0, b0), c224), cOff));
            // Bytes Cb0-3 Cr0-3 Y0 of each pair, Y1 of each pair; then Cb Y0 Cr Y1 per pair.
            const __m128i a = _mm_packus_epi16(_mm_packs_epi32(cb, cr), _mm_packs_epi32(y0, y1));
            // The first interleave puts each Cb before its pair's first luma and each Cr before
            // the second: Cb Y0 four times, then Cr Y1 four times. The 16-bit interleave then
            // joins both halves into Cb Y0 Cr Y1 for each pair.
            const __m128i u = _mm_unpacklo_epi8(a, _mm_srli_si128(a, 8));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dl + 4 * k), _mm_unpacklo_epi16(u, _mm_srli_si128(u, 8)));
        }
#endif
        RgbToYccLine(dl + 4 * k, sl + 6 * k, w - 2 * k, m, scale);
    }
}

// Moves the division by the chroma range into the coefficients so that they apply directly to code
// - 128. For BT.601 the first is 1.403 / 224, about 0.00626. The initialisers must keep the
// struct's order: rCr, gCb, gCr, bCb.
constexpr MxYccToRgbCoeffs Folded(const MxYccToRgbCoeffs& m)
{
    return {m.rCr / 224.0f, m.gCb / 224.0f, m.gCr / 224.0f, m.bCb / 224.0f};
}

// --- 4:2:0 ---------------------------------------------------------------------------------------

// Source lines in pairs; the destination chroma plane is addressed by its own stride (or, when
// the lines follow each other, by its own line length, which equals the luma line length).
template <int Bits>
void Uyvy422To420(const MxTfPlane& src, const MxTfPlaneList& dst)
{
    // The luma plane of the destination sets both the width and the number of lines. The list must
    // hold a second plane, whose samples alternate Cb and Cr.
    const MxTfPlane& yp = dst[0];
    const int w = NonNeg(yp.symbols);
    const int n = NonNeg(yp.lines);
    const Lines s = LinesOf(src, Bits == 8 ? F::Uyvy8 : F::Uyvy10);
    const Lines y = LinesOf(yp, F::Yuv420P2_8, 0);
    const Lines c = LinesOf(dst[1], F::Yuv420P2_8, 1);
    const int pairs = w / 2;

    const auto lumaLine = [&](uint8_t* yl, const uint8_t* sl) {
        if constexpr (Bits == 8) {
            for (int p = 0; p < w; ++p)
                yl[p] = sl[2 * p + 1];
        } else {
            ForGroups10(sl, pairs, [&](int k, unsigned, unsigned y0, unsigned, unsigned y1) {
                // Dropping the two low bits takes 10-bit codes to 8 bits: 1023 becomes 255 and 64
                // becomes 16.
                yl[2 * k] = static_cast<uint8_t>(y0 >> 2);
                yl[2 * k + 1] = static_cast<uint8_t>(y1 >> 2);
            });
            // ForGroups10 stops at the last whole pair. For a width of 5 the missing luma is
            // sample 9, that is 2w - 1.
            if (w & 1)
                yl[w - 1] = static_cast<uint8_t>(Sample10(sl, 2 * static_cast<size_t>(w) - 1) >> 2);
        }
    };

    for (int m = 0; m < n / 2; ++m) {
        const uint8_t* a = s[2 * m];
        const uint8_t* b = s[2 * m + 1];
        lumaLine(y[2 * m], a);
        lumaLine(y[2 * m + 1], b);
        uint8_t* cl = c[m];
        if constexpr (Bits == 8) {
            // The source's chroma bytes already alternate Cb and Cr, so taking every second byte
            // gives the interleaved order directly. The average rounds down: 100 and 101 give 100.
            for (int p = 0; p < w; ++p)
                cl[p] = static_cast<uint8_t>((a[2 * p] + b[2 * p]) >> 1);
        } else {
            for (int k = 0; k < pairs; ++k) {
                const uint64_t ga = LoadGroup(a + 5 * static_cast<size_t>(k));
                const uint64_t gb = LoadGroup(b + 5 * static_cast<size_t>(k));
                // One shift does two jobs: one bit for the average of two lines and two bits for
                // 10 to 8 bits. 512 + 516 = 1028 gives 128.
                cl[2 * k] = static_cast<uint8_t>((Field(ga, 0) + Field(gb, 0)) >> 3);
                cl[2 * k + 1] = static_cast<uint8_t>((Field(ga, 2) + Field(gb, 2)) >> 3);
            }
            if (w & 1) {
                // For an odd width this is the Cb of the last pixel; that pixel has no Cr.
                const size_t j = 2 * static_cast<size_t>(w) - 2;
                cl[w - 1] = static_cast<uint8_t>((Sample10(a, j) + Sample10(b, j)) >> 3);
            }
        }
    }
    if (n & 1) // the last luma line of an odd picture has no chroma line
        lumaLine(y[n - 1], s[n - 1]);
}

} // namespace

// --- Construction and the holder -----------------------------------------------------------------

MxTransform::MxTransform() = default;

// Builds the holder: an object whose use is to own the implementation chosen for the processor.
MxTransform::MxTransform(HolderTag, const CpuFeatures& cpu) : m_impl(CreateImplementation(ChooseVariant(cpu)))
{
    // Read back from the object made, because CreateImplementation may settle for a lower variant
    // than the one requested.
    m_variant = m_impl->m_variant;
}

MxTransform::~MxTransform() { m_impl.reset(); }

// Tests from the most to the least capable, so the first match is the best one; the order of the
// tests must stay that way.
MxTransformVariant MxTransform::ChooseVariant(const CpuFeatures& cpu)
{
    if (cpu.m_Avx2)
        return MxTransformVariant::Avx2;
    if (cpu.m_Sse41)
        return MxTransformVariant::Sse41;
    if (cpu.m_Ssse3)
        return MxTransformVariant::Ssse3;
    return MxTransformVariant::Generic;
}

MxTransformPtr MxTransform::CreateImplementation(MxTransformVariant variant)
{
    // Never a variant the processor cannot run: the first overridden slot would fault.
    const MxTransformVariant allowed = ChooseVariant(CpuFeatures());
    // Compares the enumerators as numbers, so they must be declared from least to most capable. A
    // request beyond this processor is lowered to the best it can run.
    if (static_cast<int>(variant) > static_cast<int>(allowed))
        variant = allowed;
    MxTransformPtr p;
    switch (variant) {
    case MxTransformVariant::Avx2: p.reset(new MxTransformAvx2); break;
    case MxTransformVariant::Sse41: p.reset(new MxTransformSse41); break;
    case MxTransformVariant::Ssse3: p.reset(new MxTransformSsse3); break;
    // Uses the default constructor; the holder's constructor calls this method and would recurse.
    // Resetting `variant` keeps the recorded value true to the object made, even for an unknown
    // request.
    default: p.reset(new MxTransform); variant = MxTransformVariant::Generic; break;
    }
    p->m_variant = variant;
    return p;
}

MxTransformVariant MxTransform::Variant() const { return m_variant; }

const MxTransform& MxTransform::Holder()
{
    // Built on the first call, once even with several threads, and kept until the program ends.
    static const MxTransform holder(HolderTag{}, CpuFeatures());
    return holder;
}

// Returns the same object to every caller. The reference stays valid as long as the static holder
// does.
MxTransform& MxTransform::Impl() { return *Holder().m_impl; }


// --- Slots 0-39 ----------------------------------------------------------------------------------

void MxTransform::Yuv422P16ToUyvy10(L src, P dst) // 0
{
    const int w = Pixels422(dst), n = NonNeg(dst.lines), pairs = w / 2;
    const Lines y = LinesOf3(src, F::Yuv422P16, 0), cb = LinesOf3(src, F::Yuv422P16, 1),
                cr = LinesOf3(src, F::Yuv422P16, 2), d = LinesOf(dst, F::Uyvy10);
    // With an odd width, the last pixel has a Cb of its own only if the plane holds more samples
    // than there are pairs. For a width of 9, a Cb plane of 5 samples supplies it; with 4, the
    // neutral code is used instead of reading past the plane's samples.
    const bool loneCb = pairs < NonNeg(src[1].symbols);
    for (int i = 0; i < n; ++i) {
        const uint8_t *yl = y[i], *bl = cb[i], *rl = cr[i];
        uint8_t* dl = d[i];
        // Builds each group as Cb, Y0, Cr, Y1. Pair k takes one sample from each chroma plane and
        // two from luma, and fills five bytes.
        for (int k = 0; k < pairs; ++k)
            StoreGroup(dl + 5 * k, MakeGroup(L16(bl, k), L16(yl, 2 * k), L16(rl, k), L16(yl, 2 * k + 1)));
        if (w & 1)
            Packed10::StorePartial(dl + 5 * pairs, MakeGroup(loneCb ? L16(bl, pairs) : kNeutral10, L16(yl, w - 1), 0, 0),
                                   2);
    }
}

void MxTransform::Yuv422P2_16ToUyvy10(L src, P dst) // 1
{
    const int w = Pixels422(dst), n = NonNeg(dst.lines), pairs = w / 2;
    const Lines y = LinesOf(src[0], F::Yuv422P2_16, 0), c = LinesOf(src[1], F::Yuv422P2_16, 1),
                d = LinesOf(dst, F::Uyvy10);
    for (int i = 0; i < n; ++i) {
        const uint8_t *yl = y[i], *cl = c[i];
        uint8_t* dl = d[i];
        // The chroma plane interleaves its samples, so pair k has its Cb at 2k and its Cr at 2k +
        // 1.
        for (int k = 0; k < pairs; ++k)
            StoreGroup(dl + 5 * k, MakeGroup(L16(cl, 2 * k), L16(yl, 2 * k), L16(cl, 2 * k + 1), L16(yl, 2 * k + 1)));
        // The width is odd here, so w - 1 is even and that chroma sample is the last pixel's Cb.
        // Just two samples of the group are stored, as the line ends there.
        if (w & 1)
            Packed10::StorePartial(dl + 5 * pairs, MakeGroup(L16(cl, w - 1), L16(yl, w - 1), 0, 0), 2);
    }
}

void MxTransform::Uyvy10ToYuyv8(P src, P dst) // 2
{
    const int w = Pixels422(dst), n = NonNeg(dst.lines), pairs = w / 2;
    const Lines s = LinesOf(src, F::Uyvy10), d = LinesOf(dst, F::Yuyv8);
    for (int i = 0; i < n; ++i) {
        const uint8_t* sl = s[i];
        uint8_t* dl = d[i];
        ForGroups10(sl, pairs, [dl](int k, unsigned s0, unsigned s1, unsigned s2, unsigned s3) {
            // Swaps each chroma sample with the luma after it, giving Y0 Cb Y1 Cr, and drops the
            // two low bits.
            dl[4 * k] = static_cast<uint8_t>(s1 >> 2);
            dl[4 * k + 1] = static_cast<uint8_t>(s0 >> 2);
            dl[4 * k + 2] = static_cast<uint8_t>(s3 >> 2);
            dl[4 * k + 3] = static_cast<uint8_t>(s2 >> 2);
        });
        if (w & 1) {
            // The luma that follows the lone Cb goes first, in the same swapped order as in the
            // whole groups.
            dl[4 * pairs] = static_cast<uint8_t>(Sample10(sl, 4 * pairs + 1) >> 2);
            dl[4 * pairs + 1] = static_cast<uint8_t>(Sample10(sl, 4 * pairs) >> 2);
        }
    }
}

void MxTransform::Uyvy10ToYuyv16(P src, P dst) // 3
{
    const int w = Pixels422(dst), n = NonNeg(dst.lines), pairs = w / 2;
    const Lines s = LinesOf(src, F::Uyvy10), d = LinesOf(dst, F::Yuyv16);
    for (int i = 0; i < n; ++i) {
        const uint8_t* sl = s[i];
        uint8_t* dl = d[i];
        ForGroups10(sl, pairs, [dl](int k, unsigned s0, unsigned s1, unsigned s2, unsigned s3) {
            // The lowest 16 bits come first in memory on a little-endian machine, so the words
            // read Y0 Cb Y1 Cr. The 10-bit values stay in the low bits of their words without
            // being scaled up.
            S64(dl + 8 * k, uint64_t(s1) | uint64_t(s0) << 16 | uint64_t(s3) << 32 | uint64_t(s2) << 48);
        });
        if (w & 1) {
            S16(dl, 4 * pairs, Sample10(sl, 4 * pairs + 1));
            S16(dl, 4 * pairs + 1, Sample10(sl, 4 * pairs));
        }
    }
}

void MxTransform::Uyvy16ToY8(P src, P dst) // 4
{
    const int w = NonNeg(dst.symbols), n = NonNeg(dst.lines);
    const Lines s = LinesOf(src, F::Uyvy16), d = LinesOf(dst, F::Y8);
    for (int i = 0; i < n; ++i) {
        const uint8_t* sl = s[i];
        uint8_t* dl = d[i];
        // Luma is every second word, starting with the second. The words are expected to hold
        // 10-bit values: 1023 gives 255, but 1024 would shift to 256 and the cast would make it 0.
        for (int k = 0; k < w; ++k)
            dl[k] = static_cast<uint8_t>(L16(sl, 2 * k + 1) >> 2);
    }
}

void MxTransform::Sym16ToSym8(P src, P dst) // 5
{
    // Serves packed, luma-only and luma planes alike: every line is an array of samples.
    const int count = NonNeg(src.symbols), n = NonNeg(dst.lines);
    // Treating the source as Y16 makes one sample one pixel, so a gapless line is sized by its
    // samples whatever the layout. The count comes from the source, so the destination needs room
    // for as many samples.
    const Lines s = LinesOf(src, F::Y16), d = LinesOf(dst, NonNeg(dst.symbols));
    for (int i = 0; i < n; ++i) {
        const uint8_t* sl = s[i];
        uint8_t* dl = d[i];
        for (int k = 0; k < count; ++k)
            dl[k] = static_cast<uint8_t>(L16(sl, k) >> 2);
    }
}

void MxTransform::Uyvy16ToUyvy10(P src, P dst) // 6
{
    const int w = Pixels422(dst), n = NonNeg(dst.lines), pairs = w / 2;
    const Lines s = LinesOf(src, F::Uyvy16), d = LinesOf(dst, F::Uyvy10);
    for (int i = 0; i < n; ++i) {
        const uint8_t* sl = s[i];
        uint8_t* dl = d[i];
        for (int k = 0; k < pairs; ++k) {
            const uint64_t v = L64(sl + 8 * k);
            // The shifted values still carry the neighbouring samples in their upper bits, so this
            // relies on MakeGroup keeping only the low ten bits of each argument.
            StoreGroup(dl + 5 * k, MakeGroup(unsigned(v), unsigned(v >> 16), unsigned(v >> 32), unsigned(v >> 48)));
        }
        if (w & 1)
            Packed10::StorePartial(dl + 5 * pairs, MakeGroup(L16(sl, 4 * pairs), L16(sl, 4 * pairs + 1), 0, 0), 2);
    }
}

void MxTransform::Uyvy10ToUyvy8(P src, P dst) // 7
{
    // Counts samples rather than pairs, so the line is one flat run and an odd width needs no
    // separate ending.
    const int count = 2 * Pixels422(src), n = NonNeg(dst.lines);
    const Lines s = LinesOf(src, F::Uyvy10), d = LinesOf(dst, F::Uyvy8);
    for (int i = 0; i < n; ++i)
        Unpack10bTo8b(d[i], s[i], count, 0);
}

void MxTransform::Uyvy10ToUyvy16(P src, P dst) // 8
{
    const int w = Pixels422(dst), n = NonNeg(dst.lines), pairs = w / 2;
    const Lines s = LinesOf(src, F::Uyvy10), d = LinesOf(dst, F::Uyvy16);
    for (int i = 0; i < n; ++i) {
        const uint8_t* sl = s[i];
        uint8_t* dl = d[i];
        ForGroups10(sl, pairs, [dl](int k, unsigned s0, unsigned s1, unsigned s2, unsigned s3) {
            // Keeps the order of the samples and only widens each to a 16-bit word, the reverse of
            // slot 6.
            S64(dl + 8 * k, uint64_t(s0) | uint64_t(s1) << 16 | uint64_t(s2) << 32 | uint64_t(s3) << 48);
        });
        if (w & 1) {
            S16(dl, 4 * pairs, Sample10(sl, 4 * pairs));
            S16(dl, 4 * pairs + 1, Sample10(sl, 4 * pairs + 1));
        }
    }
}

void MxTransform::Uyvy10ToUyvy10Nbo(P src, P dst) // 9
{
    const int w = Pixels422(dst), n = NonNeg(dst.lines), pairs = w / 2;
    const Lines s = LinesOf(src, F::Uyvy10), d = LinesOf(dst, F::Uyvy10Nbo);
    // Most significant bit first: the group is one 40-bit big-endian value s0 s1 s2 s3.
    const auto put = [](uint8_t* p, unsigned s0, unsigned s1, unsigned s2, unsigned s3, int bytes) {
        // The first byte is v >> 32, the top eight bits of s0, and the fifth is v's lowest eight.
        // For a lone pixel, three bytes hold its 20 bits followed by four zero bits.
        const uint64_t v = uint64_t(s0) << 30 | uint64_t(s1) << 20 | uint64_t(s2) << 10 | s3;
        for (int b = 0; b < bytes; ++b)
            p[b] = static_cast<uint8_t>(v >> (32 - 8 * b));
    };
    for (int i = 0; i < n; ++i) {
        const uint8_t* sl = s[i];
        uint8_t* dl = d[i];
        ForGroups10(sl, pairs, [&](int k, unsigned s0, unsigned s1, unsigned s2, unsigned s3) {
            put(dl + 5 * k, s0, s1, s2, s3, 5);
        });
        if (w & 1) // two samples into the first three bytes of a group
            put(dl + 5 * pairs, Sample10(sl, 4 * pairs), Sample10(sl, 4 * pairs + 1), 0, 0, 3);
    }
}

void MxTransform::CopyUyvy8(P src, P dst) { CopyPlane(src, dst, F::Uyvy8, 0); }   // 10
void MxTransform::CopyUyvy10(P src, P dst) { CopyPlane(src, dst, F::Uyvy10, 0); } // 11
void MxTransform::CopyUyvy16(P src, P dst) { CopyPlane(src, dst, F::Uyvy16, 0); } // 12

void MxTransform::CopyYuv420P2_8(L src, L dst) // 13: each plane with its own line count
{
    CopyPlane(src[0], dst[0], F::Yuv420P2_8, 0);
    CopyPlane(src[1], dst[1], F::Yuv420P2_8, 1);
}

void MxTransform::CopyBgr8(P src, P dst) { CopyPlane(src, dst, F::Bgr8, 0); } // 14
void MxTransform::CopyV210(P src, P dst) { CopyPlane(src, dst, F::V210, 0); } // 15

// Exchanging the two bytes of each pixel is its own inverse, so this one slot converts in both
// directions, and both layouts have the same line length.
void MxTransform::SwapUyvyYuyv8(P src, P dst) // 16
{
    const int w = Pixels422(dst), n = NonNeg(dst.lines);
    const Lines s = LinesOf(src, F::Uyvy8), d = LinesOf(dst, F::Uyvy8);
    constexpr uint64_t kLow = 0x00FF00FF00FF00FFull;
    for (int i = 0; i < n; ++i) {
        const uint8_t* sl = s[i];
        uint8_t* dl = d[i];
        int p = 0;
        for (; p + 4 <= w; p += 4) { // four pixels (eight bytes) per step
            const uint64_t v = L64(sl + 2 * p);
            // Moves the even bytes up by one and the odd bytes down by one in a single step. The
            // mask keeps a byte from spilling into its neighbour: 10 20 30 40 becomes 20 10 40 30.
            S64(dl + 2 * p, (v & kLow) << 8 | ((v >> 8) & kLow));
        }
        // Takes the zero to three pixels that don't fill an eight-byte step.
        for (; p < w; ++p) {
            const uint8_t a = sl[2 * p], b = sl[2 * p + 1];
            dl[2 * p] = b;
            dl[2 * p + 1] = a;
        }
    }
}

void MxTransform::SwapUyvyYuyv10(P src, P dst) // 17
{
    const int w = Pixels422(dst), n = NonNeg(dst.lines), pairs = w / 2;
    const Lines s = LinesOf(src, F::Uyvy10), d = LinesOf(dst, F::Uyvy10);
    constexpr uint64_t kEven = 0x3FFull | 0x3FFull << 20; // samples 0 and 2 of a group
    for (int i = 0; i < n; ++i) {
        const uint8_t* sl = s[i];
        uint8_t* dl = d[i];
        for (int k = 0; k < pairs; ++k) {
            const uint64_t g = LoadGroup(sl + 5 * k);
            // Samples 0 and 2 move up by ten bits and samples 1 and 3 move down by ten, which
            // swaps both halves of the group without taking it apart.
            StoreGroup(dl + 5 * k, (g & kEven) << 10 | ((g >> 10) & kEven));
        }
        if (w & 1)
            Packed10::StorePartial(dl + 5 * pairs,
                                   MakeGroup(Sample10(sl, 4 * pairs + 1), Sample10(sl, 4 * pairs), 0, 0), 2);
    }
}

void MxTransform::SwapUyvyYuyv16(P src, P dst) // 18
{
    const int w = Pixels422(dst), n = NonNeg(dst.lines);
    const Lines s = LinesOf(src, F::Uyvy16), d = LinesOf(dst, F::Uyvy16);
    for (int i = 0; i < n; ++i) {
        const uint8_t* sl = s[i];
        uint8_t* dl = d[i];
        for (int p = 0; p < w; ++p) { // one pixel (two words) per step
            const uint32_t v = Packed10::Load32(sl + 4 * p);
            // Turning the word by 16 bits swaps the pixel's two samples; as in the 8-bit form, the
            // same step serves both directions.
            Packed10::Store32(dl + 4 * p, v << 16 | v >> 16);
        }
    }
}

void MxTransform::Uyvy8ToYuv422P2_8(P src, L dst) // 19
{
    // Width and line count come from the destination's luma plane; the interleaved chroma plane
    // must have lines of the same length.
    const int w = NonNeg(dst[0].symbols), n = NonNeg(dst[0].lines);
    const Lines s = LinesOf(src, F::Uyvy8), y = LinesOf(dst[0], F::Yuv422P2_8, 0),
                c = LinesOf(dst[1], F::Yuv422P2_8, 1);
    for (int i = 0; i < n; ++i) {
        const uint8_t* sl = s[i];
        uint8_t *yl = y[i], *cl = c[i];
        // Continues after the pixels that the block split has done, which may be none. Chroma is
        // copied byte by byte in source order, so Cb and Cr alternate by themselves and an odd
        // last pixel needs no special case.
        for (int p = SplitUyvy8Blocks(sl, w, yl, cl, nullptr, nullptr); p < w; ++p) {
            cl[p] = sl[2 * p];
            yl[p] = sl[2 * p + 1];
        }
    }
}

void MxTransform::Uyvy16ToYuv422P2_16(P src, L dst) // 20
{
    const int w = NonNeg(dst[0].symbols), n = NonNeg(dst[0].lines);
    const Lines s = LinesOf(src, F::Uyvy16), y = LinesOf(dst[0], F::Yuv422P2_16, 0),
                c = LinesOf(dst[1], F::Yuv422P2_16, 1);
    for (int i = 0; i < n; ++i) {
        const uint8_t* sl = s[i];
        uint8_t *yl = y[i], *cl = c[i];
        for (int p = 0; p < w; ++p) {
            // One load takes a whole pixel: chroma in the low half and luma in the high half on a
            // little-endian machine.
            const uint32_t v = Packed10::Load32(sl + 4 * p);
            S16(cl, p, v & 0xFFFF);
            S16(yl, p, v >> 16);
        }
    }
}

void MxTransform::Uyvy8ToYuv420P2_8(P src, L dst) { Uyvy422To420<8>(src, dst); }   // 21
void MxTransform::Uyvy10ToYuv420P2_8(P src, L dst) { Uyvy422To420<10>(src, dst); } // 22

void MxTransform::Yuv422P2_8ToUyvy8(L src, P dst) // 23
{
    const int w = Pixels422(dst), n = NonNeg(dst.lines);
    const Lines y = LinesOf(src[0], F::Yuv422P2_8, 0), c = LinesOf(src[1], F::Yuv422P2_8, 1),
                d = LinesOf(dst, F::Uyvy8);
    for (int i = 0; i < n; ++i) {
        const uint8_t *yl = y[i], *cl = c[i];
        uint8_t* dl = d[i];
        // The interleaved chroma plane has one sample per pixel, so putting chroma sample p before
        // luma sample p yields Cb Y Cr Y without any pairing.
        for (int p = 0; p < w; ++p) {
            dl[2 * p] = cl[p];
            dl[2 * p + 1] = yl[p];
        }
    }
}

void MxTransform::Yuv422P2_16ToUyvy16(L src, P dst) // 24
{
    const int w = Pixels422(dst), n = NonNeg(dst.lines);
    const Lines y = LinesOf(src[0], F::Yuv422P2_16, 0), c = LinesOf(src[1], F::Yuv422P2_16, 1),
                d = LinesOf(dst, F::Uyvy16);
    for (int i = 0; i < n; ++i) {
        const uint8_t *yl = y[i], *cl = c[i];
        uint8_t* dl = d[i];
        // Chroma goes into the low half because that half comes first in memory on a little-endian
        // machine.
        for (int p = 0; p < w; ++p)
            Packed10::Store32(dl + 4 * p, L16(cl, p) | L16(yl, p) << 16);
    }
}

void MxTransform::Yuv420P2_8ToUyvy8(L src, P dst) // 25: each chroma line serves two lines
{
    const int w = Pixels422(dst), n = NonNeg(dst.lines);
    const Lines y = LinesOf(src[0], F::Yuv420P2_8, 0), c = LinesOf(src[1], F::Yuv420P2_8, 1),
                d = LinesOf(dst, F::Uyvy8);
    // An odd picture has one chroma line fewer than half its lines rounded up: its last line
    // shares the chroma plane's last line rather than reading past the plane.
    const int lastChroma = src[1].lines > 0 ? src[1].lines - 1 : n;
    for (int i = 0; i < n; ++i) {
        const uint8_t *yl = y[i], *cl = c[std::min(i / 2, lastChroma)];
        uint8_t* dl = d[i];
        for (int p = 0; p < w; ++p) {
            dl[2 * p] = cl[p];
            dl[2 * p + 1] = yl[p];
        }
    }
}

void MxTransform::Uyvy8ToYuv422P8(P src, L dst) // 26
{
    const int w = NonNeg(dst[0].symbols), n = NonNeg(dst[0].lines), pairs = w / 2;
    const Lines s = LinesOf(src, F::Uyvy8), y = LinesOf3(dst, F::Yuv422P8, 0), cb = LinesOf3(dst, F::Yuv422P8, 1),
                cr = LinesOf3(dst, F::Yuv422P8, 2);
    // The test for an odd width is needed because these flags are used outside the odd-pixel
    // branch below. Without it, an even picture whose chroma planes declare extra samples would
    // have one more written per line.
    const bool loneCb = (w & 1) && pairs < NonNeg(dst[1].symbols);
    const bool loneCr = (w & 1) && pairs < NonNeg(dst[2].symbols);
    for (int i = 0; i < n; ++i) {
        const uint8_t* sl = s[i];
        uint8_t *yl = y[i], *bl = cb[i], *rl = cr[i];
        // Passes an even pixel count so that the split sees whole pairs only, then halves the
        // returned pixels to get pairs.
        for (int k = SplitUyvy8Blocks(sl, 2 * pairs, yl, nullptr, bl, rl) / 2; k < pairs; ++k) {
            bl[k] = sl[4 * k];
            yl[2 * k] = sl[4 * k + 1];
            rl[k] = sl[4 * k + 2];
            yl[2 * k + 1] = sl[4 * k + 3];
        }
        if (w & 1)
            yl[w - 1] = sl[2 * w - 1];
        if (loneCb)
            bl[pairs] = sl[4 * pairs];
        // The source ends with a Cb and a luma, so a destination that has room for a last Cr gets
        // the neutral code rather than an unset byte.
        if (loneCr)
            rl[pairs] = kNeutral8;
    }
}

void MxTransform::Uyvy16ToYuv422P16(P src, L dst) // 27
{
    const int w = NonNeg(dst[0].symbols), n = NonNeg(dst[0].lines), pairs = w / 2;
    const Lines s = LinesOf(src, F::Uyvy16), y = LinesOf3(dst, F::Yuv422P16, 0),
                cb = LinesOf3(dst, F::Yuv422P16, 1), cr = LinesOf3(dst, F::Yuv422P16, 2);
    const bool loneCb = (w & 1) && pairs < NonNeg(dst[1].symbols);
    const bool loneCr = (w & 1) && pairs < NonNeg(dst[2].symbols);
    for (int i = 0; i < n; ++i) {
        const uint8_t* sl = s[i];
        uint8_t *yl = y[i], *bl = cb[i], *rl = cr[i];
        for (int k = 0; k < pairs; ++k) {
            // Loads a whole pair at once; from the lowest word up it is Cb, Y0, Cr, Y1.
            const uint64_t v = L64(sl + 8 * k);
            S16(bl, k, unsigned(v));
            S16(yl, 2 * k, unsigned(v >> 16));
            S16(rl, k, unsigned(v >> 32));
            S16(yl, 2 * k + 1, unsigned(v >> 48));
        }
        if (w & 1)
            S16(yl, w - 1, L16(sl, 2 * w - 1));
        if (loneCb)
            S16(bl, pairs, L16(sl, 4 * pairs));
        // As in the 8-bit slot, the lone pixel has no Cr in the source; the neutral value here is
        // the 10-bit one.
        if (loneCr)
            S16(rl, pairs, kNeutral10);
    }
}

void MxTransform::Uyvy8ToY8(P src, P dst) // 28
{
    const int w = NonNeg(dst.symbols), n = NonNeg(dst.lines);
    const Lines s = LinesOf(src, F::Uyvy8), d = LinesOf(dst, F::Y8);
    for (int i = 0; i < n; ++i) {
        const uint8_t* sl = s[i];
        uint8_t* dl = d[i];
        // The width is the destination's sample count, which for a luma-only plane equals its
        // pixels. Luma is the second byte of each source pixel.
        for (int k = 0; k < w; ++k)
            dl[k] = sl[2 * k + 1];
    }
}

void MxTransform::Uyvy16ToY16(P src, P dst) // 29
{
    const int w = NonNeg(dst.symbols), n = NonNeg(dst.lines);
    const Lines s = LinesOf(src, F::Uyvy16), d = LinesOf(dst, F::Y16);
    for (int i = 0; i < n; ++i) {
        const uint8_t* sl = s[i];
        uint8_t* dl = d[i];
        // The words are copied without rescaling, so 10-bit values stay as they are.
        for (int k = 0; k < w; ++k)
            S16(dl, k, L16(sl, 2 * k + 1));
    }
}

void MxTransform::Yuyv8ToY8(P src, P dst) // 30: each pixel's own luma
{
    const int w = NonNeg(dst.symbols), n = NonNeg(dst.lines);
    const Lines s = LinesOf(src, F::Yuyv8), d = LinesOf(dst, F::Y8);
    for (int i = 0; i < n; ++i) {
        const uint8_t* sl = s[i];
        uint8_t* dl = d[i];
        for (int k = 0; k < w; ++k)
            dl[k] = sl[2 * k];
    }
}

// Slots 31 and 32 convert as many lines as the source luma plane has, but never more than the
// destination holds: a shorter destination would otherwise be written past its last line.
static int MergedLines(const MxTfPlaneList& src, const MxTfPlane& dst)
{
    return std::min(NonNeg(src[0].lines), NonNeg(dst.lines));
}

void MxTransform::Yuv422P8ToUyvy8(L src, P dst) // 31
{
    const int w = Pixels422(dst), n = MergedLines(src, dst), pairs = w / 2;
    const Lines y = LinesOf3(src, F::Yuv422P8, 0), cb = LinesOf3(src, F::Yuv422P8, 1),
                cr = LinesOf3(src, F::Yuv422P8, 2), d = LinesOf(dst, F::Uyvy8);
    // True also for an even width with a generous chroma plane, but it is looked at only inside
    // the odd-width branch below.
    const bool loneCb = pairs < NonNeg(src[1].symbols);
    for (int i = 0; i < n; ++i) {
        const uint8_t *yl = y[i], *bl = cb[i], *rl = cr[i];
        uint8_t* dl = d[i];
        for (int k = 0; k < pairs; ++k) {
            dl[4 * k] = bl[k];
            dl[4 * k + 1] = yl[2 * k];
            dl[4 * k + 2] = rl[k];
            dl[4 * k + 3] = yl[2 * k + 1];
        }
        if (w & 1) {
            // A lone pixel takes its own Cb if the plane has one, and neutral chroma otherwise.
            // The line ends with its luma, so there is no Cr to write.
            dl[4 * pairs] = loneCb ? bl[pairs] : static_cast<uint8_t>(kNeutral8);
            dl[4 * pairs + 1] = yl[w - 1];
        }
    }
}

void MxTransform::Yuv422P16ToUyvy16(L src, P dst) // 32
{
    const int w = Pixels422(dst), n = MergedLines(src, dst), pairs = w / 2;
    const Lines y = LinesOf3(src, F::Yuv422P16, 0), cb = LinesOf3(src, F::Yuv422P16, 1),
                cr = LinesOf3(src, F::Yuv422P16, 2), d = LinesOf(dst, F::Uyvy16);
    const bool loneCb = pairs < NonNeg(src[1].symbols);
    for (int i = 0; i < n; ++i) {
        const uint8_t *yl = y[i], *bl = cb[i], *rl = cr[i];
        uint8_t* dl = d[i];
        // Assembles the pair with Cb in the lowest word and the second luma in the highest, so a
        // single store writes it in memory order.
        for (int k = 0; k < pairs; ++k)
            S64(dl + 8 * k, uint64_t(L16(bl, k)) | uint64_t(L16(yl, 2 * k)) << 16 | uint64_t(L16(rl, k)) << 32 |
                                uint64_t(L16(yl, 2 * k + 1)) << 48);
        if (w & 1) {
            S16(dl, 4 * pairs, loneCb ? L16(bl, pairs) : kNeutral10);
            S16(dl, 4 * pairs + 1, L16(yl, w - 1));
        }
    }
}

void MxTransform::Uyvy8ToBgr8(P src, P dst) { YccToRgb<8, 3>(src, dst); }   // 33
void MxTransform::Uyvy10ToBgr8(P src, P dst) { YccToRgb<10, 3>(src, dst); } // 34
void MxTransform::Uyvy8ToBgrx8(P src, P dst) { YccToRgb<8, 4>(src, dst); }  // 35
void MxTransform::Uyvy10ToBgrx8(P src, P dst) { YccToRgb<10, 4>(src, dst); } // 36
// Lets a caller supply the inner conversion of whole pairs. Matrix choice, line flipping, leftover
// pairs and the odd pixel are still handled by YccToRgb.
void MxTransform::Uyvy10ToBgr8With(P src, P dst, YccToRgbBody body) { YccToRgb<10, 3>(src, dst, body); }

void MxTransform::Bgr8ToUyvy8(P src, P dst) // 37
{
    // A table separate from the one in FoldedRgbToYcc, though built the same way.
    static const ByteScale scale;
    const MxRgbToYccCoeffs& m = MxRgbToYccFor(dst.matrix);
    const int w = Pixels422(dst), n = NonNeg(dst.lines);
    const Lines s = LinesOf(src, F::Bgr8), d = LinesOf(dst, F::Uyvy8);
    // As in YccToRgb, a flip counts source lines back from the destination's line count, so the
    // two counts must agree.
    const bool flip = src.topDown != dst.topDown;
    for (int i = 0; i < n; ++i)
        RgbToYccLine(d[i], s[flip ? n - 1 - i : i], w, m, scale);
}

void MxTransform::Uyvy10ToV210(P src, P dst) // 38
{
    const int count = 2 * Pixels422(dst), n = NonNeg(dst.lines);
    const Lines s = LinesOf(src, F::Uyvy10), d = LinesOf(dst, F::V210);
    // Twelve samples are six pixels: 15 bytes in the packed source and four 32-bit words in V210.
    const int groups = count / 12;
    for (int i = 0; i < n; ++i) {
        const uint8_t* sl = s[i];
        uint8_t* dl = d[i];
        PackV210Groups(dl, sl, static_cast<size_t>(groups));
        // The rest sample by sample; the first sample of a word clears it.
        uint32_t word = 0;
        // Starts at a multiple of 12, so the first sample falls on field 0 and clears the word.
        // For 1280 pixels, 213 groups cover 2556 of the 2560 samples; samples 2556 to 2558 fill
        // word 852 and sample 2559 goes alone into word 853.
        for (int j = 12 * groups; j < count; ++j) {
            const int field = j % 3;
            word = (field == 0 ? 0u : word) | Sample10(sl, j) << (10 * field);
            // The second condition stores a last word that isn't full; its unused fields are zero
            // because the word was cleared.
            if (field == 2 || j == count - 1)
                Packed10::Store32(dl + 4 * (j / 3), word);
        }
    }
}

void MxTransform::V210ToUyvy10(P src, P dst) // 39
{
    const int count = 2 * Pixels422(dst), n = NonNeg(dst.lines);
    const Lines s = LinesOf(src, F::V210), d = LinesOf(dst, F::Uyvy10);
    const int groups = count / 12;
    for (int i = 0; i < n; ++i) {
        const uint8_t* sl = s[i];
        uint8_t* dl = d[i];
        UnpackV210Groups(dl, sl, static_cast<size_t>(groups));
        // The rest in groups of four samples, a last partial group in the bytes it occupies.
        uint64_t group = 0;
        for (int j = 12 * groups; j < count; ++j) {
            // Sample j sits in word j / 3, shifted by ten bits for each field before it; the mask
            // removes the fields above.
            const unsigned v = (Packed10::Load32(sl + 4 * (j / 3)) >> (10 * (j % 3))) & 0x3FF;
            group |= uint64_t(v) << (10 * (j % 4));
            // A multiple of 12 is also a multiple of 4, so the first group starts empty and
            // aligned. For 5 pixels there are 10 samples: full groups are stored at j = 3 and j =
            // 7, and the last two samples at j = 9 go to byte 10.
            if (j % 4 == 3 || j == count - 1) {
                Packed10::StorePartial(dl + 5 * (j / 4), group, j % 4 + 1);
                group = 0;
            }
        }
    }
}

// --- Matrix-specialised colour conversions (for the vector variants' slots 33, 35 and 37) --------

void MxTransform::Uyvy8ToBgr8Bt601(P src, P dst, const MxYccToRgbCoeffs& table)
{
    // Without a body, the conversion runs on the built-in block steps alone. The other short forms
    // below do the same.
    Uyvy8ToBgr8Bt601(src, dst, table, nullptr);
}
void MxTransform::Uyvy8ToBgr8Bt601(P src, P dst, const MxYccToRgbCoeffs& table, YccToRgbBody body)
{
    // The fixed BT.601 coefficients colour the blocks, while `table` colours only the pixels at
    // the end of a line. The caller must pass coefficients of the same standard, or the last
    // pixels would differ visibly from the rest.
    FoldedYccToRgb<3>(src, dst, Folded(kMxYccToRgbBt601), table, body);
}
void MxTransform::Uyvy8ToBgr8Bt709(P src, P dst, const MxYccToRgbCoeffs& table)
{
    Uyvy8ToBgr8Bt709(src, dst, table, nullptr);
}
void MxTransform::Uyvy8ToBgr8Bt709(P src, P dst, const MxYccToRgbCoeffs& table, YccToRgbBody body)
{
    FoldedYccToRgb<3>(src, dst, Folded(kMxYccToRgbBt709), table, body);
}
void MxTransform::Uyvy8ToBgr8Bt2020(P src, P dst, const MxYccToRgbCoeffs& table)
{
    Uyvy8ToBgr8Bt2020(src, dst, table, nullptr);
}
void MxTransform::Uyvy8ToBgr8Bt2020(P src, P dst, const MxYccToRgbCoeffs& table, YccToRgbBody body)
{
    FoldedYccToRgb<3>(src, dst, Folded(kMxYccToRgbBt2020), table, body);
}
void MxTransform::Uyvy8ToBgrx8Bt601(P src, P dst, const MxYccToRgbCoeffs& table)
{
    Uyvy8ToBgrx8Bt601(src, dst, table, nullptr);
}
void MxTransform::Uyvy8ToBgrx8Bt601(P src, P dst, const MxYccToRgbCoeffs& table, YccToRgbBody body)
{
    // Differs from the Bgr8 form only in the four-byte pixel, whose last byte is written as 255.
    FoldedYccToRgb<4>(src, dst, Folded(kMxYccToRgbBt601), table, body);
}
void MxTransform::Uyvy8ToBgrx8Bt709(P src, P dst, const MxYccToRgbCoeffs& table)
{
    Uyvy8ToBgrx8Bt709(src, dst, table, nullptr);
}
void MxTransform::Uyvy8ToBgrx8Bt709(P src, P dst, const MxYccToRgbCoeffs& table, YccToRgbBody body)
{
    FoldedYccToRgb<4>(src, dst, Folded(kMxYccToRgbBt709), table, body);
}
void MxTransform::Uyvy8ToBgrx8Bt2020(P src, P dst, const MxYccToRgbCoeffs& table)
{
    Uyvy8ToBgrx8Bt2020(src, dst, table, nullptr);
}
void MxTransform::Uyvy8ToBgrx8Bt2020(P src, P dst, const MxYccToRgbCoeffs& table, YccToRgbBody body)
{
    FoldedYccToRgb<4>(src, dst, Folded(kMxYccToRgbBt2020), table, body);
}
void MxTransform::Bgr8ToUyvy8Bt601(P src, P dst) { Bgr8ToUyvy8Bt601(src, dst, nullptr); }
// No separate table is needed in this direction: the matrix isn't divided beforehand, so the
// blocks and the end of the line use the same coefficients. The destination's `matrix` field isn't
// consulted.
void MxTransform::Bgr8ToUyvy8Bt601(P src, P dst, RgbToYccBody body) { FoldedRgbToYcc(src, dst, kMxRgbToYccBt601, body); }
void MxTransform::Bgr8ToUyvy8Bt709(P src, P dst) { Bgr8ToUyvy8Bt709(src, dst, nullptr); }
void MxTransform::Bgr8ToUyvy8Bt709(P src, P dst, RgbToYccBody body) { FoldedRgbToYcc(src, dst, kMxRgbToYccBt709, body); }
void MxTransform::Bgr8ToUyvy8Bt2020(P src, P dst) { Bgr8ToUyvy8Bt2020(src, dst, nullptr); }
void MxTransform::Bgr8ToUyvy8Bt2020(P src, P dst, RgbToYccBody body) { FoldedRgbToYcc(src, dst, kMxRgbToYccBt2020, body); }

} // namespace Hlm1_0
