// The reference level of the named converters: symbol by symbol through the bit-packed accessors,
// colour arithmetic in double precision. Slow and plain on purpose, it is the level the others are
// read against. Destination bytes are cleared before the symbols are set, so the spare bits of a
// line's last byte (and of a last V210 word) are zero as every other level writes them.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "pixel/PxCnvKernels.h"
#include "pixel/PxCnvKernelsInternal.h"
#include "pixel/SymbolPtr.h"

namespace PixelConversions {

namespace {

using S8 = SymbolPtrImpl<uint8_t, 8>;
using S10 = SymbolPtrImpl<uint16_t, 10>;
using S16 = SymbolPtrImpl<uint16_t, 16>;

// Converts lines of packed video symbols one symbol at a time, in scalar code. The exported
// functions at the end each pair a line function with a shape and hand both to RunShape, which
// calls the line function for the conversions that the block describes. A line function rounds its
// count down to whole units where it needs to, opens accessors over the raw line pointers and
// moves values with Get and Set. The output accessor has to be opened before the first Set,
// because opening a 10-bit or V210 output clears it. Nothing is kept between calls; the colour
// matrices come in through the step arguments.
size_t Bytes10(int n) { return (static_cast<size_t>(n) * 10 + 7) / 8; }

S10 In10(const uint8_t* p, int n) { return S10(const_cast<uint8_t*>(p), n); }
// Clears only the bytes that n symbols touch: 4 symbols take 5 bytes, 6 symbols take 60 bits and
// so 8 bytes. The clearing happens before the caller reads a symbol, so source and destination
// must not overlap.
S10 Out10(uint8_t* p, int n)
{
    std::memset(p, 0, Bytes10(n));
    return S10(p, n);
}
// V210 puts three 10-bit symbols, 30 bits, into each 32-bit word; the two extra arguments carry
// these figures.
S10 InV210(const uint8_t* p, int n) { return S10(const_cast<uint8_t*>(p), n, 30, 32); }
// Rounds up to whole words before clearing: 4 symbols need two words, 8 bytes, although the second
// word holds one symbol.
S10 OutV210(uint8_t* p, int n)
{
    std::memset(p, 0, static_cast<size_t>((n + 2) / 3) * 4);
    return S10(p, n, 30, 32);
}
S16 In16(const uint8_t* p, int n) { return S16(const_cast<uint8_t*>(p), n); }
// Needs no clearing, since 16-bit symbols leave no spare bits and the caller sets all n of them.
// The same holds for Out8.
S16 Out16(uint8_t* p, int n) { return S16(p, n); }
S8 In8(const uint8_t* p, int n) { return S8(const_cast<uint8_t*>(p), n); }
S8 Out8(uint8_t* p, int n) { return S8(p, n); }

// Truncates toward zero, so callers add 0.5 first to round to nearest. Codes between 1020 and 1023
// survive as overshoot above RGB white; 1122.5 becomes 1023 and negative values become 0.
uint32_t ClampCode(double v)
{
    const double t = std::trunc(v);
    return static_cast<uint32_t>(std::clamp(t, 0.0, 1023.0));
}

void Cnv10_16_Ref(const uint8_t* const* in, uint8_t* const* out, int n, const PxCnvStepArgs&)
{
    S10 s = In10(in[0], n);
    S16 d = Out16(out[0], n);
    for (int i = 0; i < n; ++i)
        d.Set(i, s.Get(i));
}

void Cnv10_8_Ref(const uint8_t* const* in, uint8_t* const* out, int n, const PxCnvStepArgs&)
{
    S10 s = In10(in[0], n);
    S8 d = Out8(out[0], n);
    // Drops the two low bits without rounding: 940 to 943 all give 235.
    for (int i = 0; i < n; ++i)
        d.Set(i, s.Get(i) >> 2);
}

void Cnv16_10_Ref(const uint8_t* const* in, uint8_t* const* out, int n, const PxCnvStepArgs&)
{
    S16 s = In16(in[0], n);
    S10 d = Out10(out[0], n);
    for (int i = 0; i < n; ++i)
        d.Set(i, s.Get(i));
}

void Cnv8_10_Ref(const uint8_t* const* in, uint8_t* const* out, int n, const PxCnvStepArgs&)
{
    S8 s = In8(in[0], n);
    S10 d = Out10(out[0], n);
    // The low two bits become zero, so 235 gives 940 and 255 gives 1020, not 1023. Going back
    // through Cnv10_8_Ref restores the 8-bit value exactly.
    for (int i = 0; i < n; ++i)
        d.Set(i, s.Get(i) << 2);
}

// Copying by symbol rather than by byte keeps stray spare bits of the source's last byte out of
// the destination.
void Copy10_Ref(const uint8_t* const* in, uint8_t* const* out, int n, const PxCnvStepArgs&)
{
    S10 s = In10(in[0], n);
    S10 d = Out10(out[0], n);
    for (int i = 0; i < n; ++i)
        d.Set(i, s.Get(i));
}

void Uyvy10_Yuyv10_Ref(const uint8_t* const* in, uint8_t* const* out, int n, const PxCnvStepArgs&)
{
    // Symbols are swapped in pairs, so an odd last symbol is ignored: 7 symbols convert as 6.
    const int m = n / 2 * 2;
    S10 s = In10(in[0], m);
    S10 d = Out10(out[0], m);
    for (int i = 0; i < m; i += 2) {
        d.Set(i, s.Get(i + 1));
        d.Set(i + 1, s.Get(i));
    }
}

void Uyvy10_Y10_Ref(const uint8_t* const* in, uint8_t* const* out, int n, const PxCnvStepArgs& args)
{
    // The count comes from the destination; it never goes past the lumas the source holds.
    const int lumas = std::min(n / 2, args.dst[0].symbols);
    // Must come before Out10: a negative count would turn into a huge size in its memset.
    if (lumas <= 0)
        return;
    // Each luma is the second symbol of a pair, so 3 lumas need 6 source symbols, read at
    // positions 1, 3 and 5.
    S10 s = In10(in[0], 2 * lumas);
    S10 d = Out10(out[0], lumas);
    for (int k = 0; k < lumas; ++k)
        d.Set(k, s.Get(2 * k + 1));
}

void Y10_Uyvy10_Ref(const uint8_t* const* in, uint8_t* const* out, int n, const PxCnvStepArgs&)
{
    S10 s = In10(in[0], n);
    S10 d = Out10(out[0], 2 * n);
    for (int k = 0; k < n; ++k) {
        // 512 is the zero point of 10-bit chroma, so the picture comes out grey. The count n is in
        // lumas, and the output holds twice as many symbols.
        d.Set(2 * k, 512);
        d.Set(2 * k + 1, s.Get(k));
    }
}

void Uyvy10_V210_Ref(const uint8_t* const* in, uint8_t* const* out, int n, const PxCnvStepArgs&)
{
    S10 s = In10(in[0], n);
    S10 d = OutV210(out[0], n);
    for (int i = 0; i < n; ++i)
        d.Set(i, s.Get(i));
}

void V210_Uyvy10_Ref(const uint8_t* const* in, uint8_t* const* out, int n, const PxCnvStepArgs&)
{
    S10 s = InV210(in[0], n);
    S10 d = Out10(out[0], n);
    for (int i = 0; i < n; ++i)
        d.Set(i, s.Get(i));
}

void Uyvy10_Yuv422P10_Ref(const uint8_t* const* in, uint8_t* const* out, int n, const PxCnvStepArgs&)
{
    // Four symbols, Cb Y Cr Y, describe two pixels. With n = 10 there are 2 such groups, and the
    // last 2 symbols are ignored. The outputs are luma, Cb and Cr, in that order.
    const int pairs = n / 4;
    S10 s = In10(in[0], 4 * pairs);
    S10 y = Out10(out[0], 2 * pairs), u = Out10(out[1], pairs), v = Out10(out[2], pairs);
    for (int k = 0; k < pairs; ++k) {
        u.Set(k, s.Get(4 * k));
        y.Set(2 * k, s.Get(4 * k + 1));
        v.Set(k, s.Get(4 * k + 2));
        y.Set(2 * k + 1, s.Get(4 * k + 3));
    }
}

void Uyvy10_Yuv422P2_10_Ref(const uint8_t* const* in, uint8_t* const* out, int n, const PxCnvStepArgs&)
{
    // A unit here is one chroma and one luma, so the chroma plane keeps the alternating Cb, Cr
    // order of the source.
    const int units = n / 2;
    S10 s = In10(in[0], 2 * units);
    S10 y = Out10(out[0], units), c = Out10(out[1], units);
    for (int k = 0; k < units; ++k) {
        c.Set(k, s.Get(2 * k));
        y.Set(k, s.Get(2 * k + 1));
    }
}

void Uyvy10_Yuv420P2_10_Ref(const uint8_t* const* in, uint8_t* const* out, int n, const PxCnvStepArgs&)
{
    const int pairs = n / 4;
    S10 a = In10(in[0], 4 * pairs), b = In10(in[1], 4 * pairs);
    S10 y0 = Out10(out[0], 2 * pairs), y1 = Out10(out[1], 2 * pairs), c = Out10(out[2], 2 * pairs);
    for (int k = 0; k < pairs; ++k) {
        y0.Set(2 * k, a.Get(4 * k + 1));
        y0.Set(2 * k + 1, a.Get(4 * k + 3));
        y1.Set(2 * k, b.Get(4 * k + 1));
        y1.Set(2 * k + 1, b.Get(4 * k + 3));
        // Chroma of the two lines is averaged with the fraction dropped: 512 and 513 give 512. The
        // lumas of both lines are kept, in out[0] and out[1], and the shared chroma goes to
        // out[2].
        c.Set(2 * k, (a.Get(4 * k) + b.Get(4 * k)) / 2);
        c.Set(2 * k + 1, (a.Get(4 * k + 2) + b.Get(4 * k + 2)) / 2);
    }
}

void Yuv422P10_Uyvy10_Ref(const uint8_t* const* in, uint8_t* const* out, int n, const PxCnvStepArgs&)
{
    // The count is that of the luma plane, so two lumas take one Cb and one Cr, and an odd last
    // luma is dropped.
    const int pairs = n / 2;
    S10 y = In10(in[0], 2 * pairs), u = In10(in[1], pairs), v = In10(in[2], pairs);
    S10 d = Out10(out[0], 4 * pairs);
    for (int k = 0; k < pairs; ++k) {
        d.Set(4 * k, u.Get(k));
        d.Set(4 * k + 1, y.Get(2 * k));
        d.Set(4 * k + 2, v.Get(k));
        d.Set(4 * k + 3, y.Get(2 * k + 1));
    }
}

void Yuv422P2_10_Uyvy10_Ref(const uint8_t* const* in, uint8_t* const* out, int n, const PxCnvStepArgs&)
{
    S10 y = In10(in[0], n), c = In10(in[1], n);
    S10 d = Out10(out[0], 2 * n);
    for (int k = 0; k < n; ++k) {
        d.Set(2 * k, c.Get(k));
        d.Set(2 * k + 1, y.Get(k));
    }
}

void Yuv420P2_10_Uyvy10_Ref(const uint8_t* const* in, uint8_t* const* out, int n, const PxCnvStepArgs&)
{
    S10 y0 = In10(in[0], n), y1 = In10(in[1], n), c = In10(in[2], n);
    S10 d0 = Out10(out[0], 2 * n), d1 = Out10(out[1], 2 * n);
    for (int k = 0; k < n; ++k) {
        // Both output lines get the same chroma symbol. Splitting lines made here with
        // Uyvy10_Yuv420P2_10_Ref gives the chroma back unchanged when n is even, since the mean of
        // two equal codes is that code.
        d0.Set(2 * k, c.Get(k));
        d0.Set(2 * k + 1, y0.Get(k));
        d1.Set(2 * k, c.Get(k));
        d1.Set(2 * k + 1, y1.Get(k));
    }
}

void Uyvy10_Rgb10_Ref(const uint8_t* const* in, uint8_t* const* out, int n, const PxCnvStepArgs& args)
{
    const double* m = args.yccToRgb;
    const int pairs = n / 4;
    S10 s = In10(in[0], 4 * pairs);
    S10 d = Out10(out[0], 6 * pairs);
    for (int k = 0; k < pairs; ++k) {
        // Maps chroma to -0.5..0.5: 64 gives -0.5, 512 gives 0 and 960 gives 0.5. Both pixels of
        // the group use this one pair without interpolation.
        const double cb = (static_cast<double>(s.Get(4 * k)) - 512.0) / 896.0;
        const double cr = (static_cast<double>(s.Get(4 * k + 2)) - 512.0) / 896.0;
        for (int p = 0; p < 2; ++p) {
            // Maps luma 64 to 0 and 940 to 1. The lumas of the two pixels sit at offsets 1 and 3
            // of the group, hence 1 + 2 * p.
            const double y = (static_cast<double>(s.Get(4 * k + 1 + 2 * p)) - 64.0) / 876.0;
            // The matrix holds just the four chroma factors: m[0] is Cr to red, m[1] Cb to green,
            // m[2] Cr to green and m[3] Cb to blue.
            const double b = y + m[3] * cb, g = y + m[1] * cb + m[2] * cr, r = y + m[0] * cr;
            // Symbols are stored blue, green, red. White, luma 940 with neutral chroma, gives 1.0
            // * 1020 + 0.5 and is cut to 1020.
            d.Set(6 * k + 3 * p, ClampCode(b * 1020.0 + 0.5));
            d.Set(6 * k + 3 * p + 1, ClampCode(g * 1020.0 + 0.5));
            d.Set(6 * k + 3 * p + 2, ClampCode(r * 1020.0 + 0.5));
        }
    }
}

void Rgb10_Uyvy10_Ref(const uint8_t* const* in, uint8_t* const* out, int n, const PxCnvStepArgs& args)
{
    const double* m = args.rgbToYcc;
    const int pairs = n / 6;
    S10 s = In10(in[0], 6 * pairs);
    S10 d = Out10(out[0], 4 * pairs);
    for (int k = 0; k < pairs; ++k) {
        double px[2][3]; // r, g, b of both pixels
        for (int p = 0; p < 2; ++p) {
            // The source order is blue, green, red, while px is indexed red, green, blue to suit
            // the matrix columns.
            px[p][2] = s.Get(6 * k + 3 * p) / 1020.0;
            px[p][1] = s.Get(6 * k + 3 * p + 1) / 1020.0;
            px[p][0] = s.Get(6 * k + 3 * p + 2) / 1020.0;
        }
        // The matrix is stored by rows of three: row 0 yields luma, row 1 Cb and row 2 Cr.
        auto row = [&](int r, int p) { return m[3 * r] * px[p][0] + m[3 * r + 1] * px[p][1] + m[3 * r + 2] * px[p][2]; };
        // Chroma is taken from the first pixel alone; the second contributes only its luma. The
        // constant 512.5 joins the chroma offset and the rounding half, so a grey pixel with a
        // chroma sum of 0 gives 512.
        d.Set(4 * k, ClampCode(row(1, 0) * 896.0 + 512.5));
        d.Set(4 * k + 1, ClampCode(row(0, 0) * 876.0 + 64.5));
        d.Set(4 * k + 2, ClampCode(row(2, 0) * 896.0 + 512.5));
        d.Set(4 * k + 3, ClampCode(row(0, 1) * 876.0 + 64.5));
    }
}

// Box mean of `lines` lines: output symbol j of each unit is the sum of its sources over all lines
// divided by the number of samples.
template <int Lines>
void Scale_Ref(const uint8_t* const* in, uint8_t* const* out, int n, const PxCnvStepArgs&)
{
    // Gives 8 symbols, 4 pixels, for two lines and 16 symbols, 8 pixels, for four. Either way a
    // unit shrinks to two output pixels, and an incomplete last unit is dropped.
    constexpr int unit = 8 * Lines / 2; // input symbols per line that give one output pair
    const int units = n / unit;
    S10 src[Lines];
    for (int l = 0; l < Lines; ++l)
        src[l] = In10(in[l], units * unit);
    S10 d = Out10(out[0], 4 * units);
    for (int k = 0; k < units; ++k) {
        uint32_t sums[4] = {};
        for (int l = 0; l < Lines; ++l)
            for (int i = 0; i < unit; ++i) {
                const uint32_t v = src[l].Get(k * unit + i);
                const int pair = i / 4, pos = i % 4;
                // Chroma of the whole unit goes into one Cb and one Cr sum, while luma is split
                // between the left and right output pixel. With two lines unit / 8 is 1, so pair 0
                // feeds sums[1] and pair 1 feeds sums[3].
                if (pos == 0)
                    sums[0] += v;
                else if (pos == 2)
                    sums[2] += v;
                else
                    sums[pair < unit / 8 ? 1 : 3] += v;
            }
        // Each of the four sums has collected Lines * Lines samples, 4 or 16, so one divisor
        // serves luma and chroma. The division drops the fraction: a sum of 2051 over 4 samples
        // gives 512.
        for (int j = 0; j < 4; ++j)
            d.Set(4 * k + j, sums[j] / (Lines * Lines));
    }
}

} // namespace

using namespace Detail;

// The shape must supply every line that the function indexes: Uyvy10_Yuv420P2_10_Ref, for example,
// reads in[1] and writes out[2], so it needs k420Split.
#define KV_REFERENCE_KERNEL(conv, shape, fn) \
    void conv##_Reference(const PxCnvStepArgs* args) { RunShape(args, shape, fn); }

// The plane-wise shapes suit functions that treat all symbols alike or, as the scalers do, take
// several lines of one plane; their line functions write only out[0].
KV_REFERENCE_KERNEL(Cnv10_16, kPlaneWise1, Cnv10_16_Ref)
KV_REFERENCE_KERNEL(Cnv10_8, kPlaneWise1, Cnv10_8_Ref)
KV_REFERENCE_KERNEL(Cnv16_10, kPlaneWise1, Cnv16_10_Ref)
KV_REFERENCE_KERNEL(Cnv8_10, kPlaneWise1, Cnv8_10_Ref)
KV_REFERENCE_KERNEL(Copy10, kPlaneWise1, Copy10_Ref)
KV_REFERENCE_KERNEL(Uyvy10_Yuyv10, kOneToOne, Uyvy10_Yuyv10_Ref)
KV_REFERENCE_KERNEL(Uyvy10_Y10, kOneToOne, Uyvy10_Y10_Ref)
KV_REFERENCE_KERNEL(Y10_Uyvy10, kOneToOne, Y10_Uyvy10_Ref)
KV_REFERENCE_KERNEL(Uyvy10_V210, kOneToOne, Uyvy10_V210_Ref)
KV_REFERENCE_KERNEL(V210_Uyvy10, kOneToOne, V210_Uyvy10_Ref)
KV_REFERENCE_KERNEL(Uyvy10_Yuv422P10, kOneToThree, Uyvy10_Yuv422P10_Ref)
KV_REFERENCE_KERNEL(Uyvy10_Yuv422P2_10, kOneToTwo, Uyvy10_Yuv422P2_10_Ref)
KV_REFERENCE_KERNEL(Uyvy10_Yuv420P2_10, k420Split, Uyvy10_Yuv420P2_10_Ref)
KV_REFERENCE_KERNEL(Yuv422P10_Uyvy10, kThreeToOne, Yuv422P10_Uyvy10_Ref)
KV_REFERENCE_KERNEL(Yuv422P2_10_Uyvy10, kTwoToOne, Yuv422P2_10_Uyvy10_Ref)
KV_REFERENCE_KERNEL(Yuv420P2_10_Uyvy10, k420Merge, Yuv420P2_10_Uyvy10_Ref)
KV_REFERENCE_KERNEL(Uyvy10_Rgb10, kOneToOne, Uyvy10_Rgb10_Ref)
KV_REFERENCE_KERNEL(Rgb10_Uyvy10, kOneToOne, Rgb10_Uyvy10_Ref)
KV_REFERENCE_KERNEL(Uyvy10_Scale2, kPlaneWise2, Scale_Ref<2>)
KV_REFERENCE_KERNEL(Uyvy10_Scale4, kPlaneWise4, Scale_Ref<4>)

#undef KV_REFERENCE_KERNEL

} // namespace PixelConversions
