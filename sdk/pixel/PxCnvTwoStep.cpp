// The two-step converters exist only as SSSE3 (and one AVX2) kernels. Where the processor lacks
// them, each runs its two elementary converters' selections one after the other, a piece of the line
// at a time through a stack buffer, so that the memoryless ANC paths that call these selections
// directly always have a function to call.

#include <algorithm>
#include <cstring>

#include "pixel/PxCnvConverter.h"

namespace PixelConversions {

namespace {

enum class Shape {
    FromUyvy3, // Uyvy10 to three planes: luma n / 4 x 2, chroma n / 4 each
    FromUyvy2, // Uyvy10 to luma and interleaved chroma: n / 2 each
    FromUyvy1, // Uyvy10 to Yuyv: n / 2 x 2
    To3,       // three planes (luma n, chroma n / 2 each) to Uyvy10
    To2,       // luma and interleaved chroma (n each) to Uyvy10
};

struct TwoStep {
    const PxCnvConverter& layout; // the 10-bit layout converter
    const PxCnvConverter& depth;  // the sample-width converter
    Shape shape;
    int bytesPerSymbol; // of the 8- or 16-bit side
};

int Planes(Shape s)
{
    switch (s) {
    case Shape::FromUyvy3:
    case Shape::To3: return 3;
    case Shape::FromUyvy2:
    case Shape::To2: return 2;
    case Shape::FromUyvy1: return 1;
    }
    return 1;
}

// Symbols of plane p on the planar side for a driving count n.
int PlaneSymbols(Shape s, int p, int n)
{
    switch (s) {
    case Shape::FromUyvy3: return p == 0 ? n / 4 * 2 : n / 4;
    case Shape::FromUyvy2: return n / 2;
    case Shape::FromUyvy1: return n / 2 * 2;
    case Shape::To3: return p == 0 ? n : n / 2;
    case Shape::To2: return n;
    }
    return 0;
}

bool Has(const PxCnvPlane* planes, int count, int needed)
{
    if (count < needed)
        return false;
    for (int p = 0; p < needed; ++p)
        if (planes[p].count < 1 || planes[p].lines[0] == nullptr)
            return false;
    return true;
}

size_t Bytes10(int symbols) { return (size_t(symbols) * 10 + 7) / 8; }

// Driving symbols per piece: a whole number of units on both sides and of bytes in every 10-bit line
// (16 source symbols of Uyvy10, 8 luma samples of the planar side).
constexpr int kPieceFromUyvy = 512;
constexpr int kPieceToUyvy = 256;
constexpr size_t kMidBytes = 640; // the largest 10-bit line of a piece

void Run(const TwoStep& t, const PxCnvStepArgs* args)
{
    if (args == nullptr)
        return;
    const int planes = Planes(t.shape);
    const bool fromUyvy = t.shape == Shape::FromUyvy3 || t.shape == Shape::FromUyvy2 || t.shape == Shape::FromUyvy1;
    const int nSrc = std::clamp(args->nSrc, 0, 3), nDst = std::clamp(args->nDst, 0, 3);
    if (!Has(args->src, nSrc, fromUyvy ? 1 : planes) || !Has(args->dst, nDst, fromUyvy ? planes : 1))
        return;
    const int n = args->src[0].symbols;
    if (n <= 0)
        return;

    const PxCnvStepFn layoutFn = t.layout.Selected();
    const PxCnvStepFn depthFn = t.depth.Selected();
    alignas(16) uint8_t mid[3][kMidBytes];
    PxCnvStepArgs first = *args, second = *args;
    for (PxCnvPlane* p : {first.src, first.dst, second.src, second.dst})
        for (int i = 0; i < 3; ++i)
            p[i].Clear();
    const int piece = fromUyvy ? kPieceFromUyvy : kPieceToUyvy;
    for (int pos = 0; pos < n; pos += piece) {
        const int r = std::min(piece, n - pos);
        if (fromUyvy) {
            first.nSrc = 1;
            first.src[0] = {1, {args->src[0].lines[0] + Bytes10(pos)}, r};
            first.nDst = planes;
            second.nSrc = second.nDst = planes;
            for (int p = 0; p < planes; ++p) {
                const int syms = PlaneSymbols(t.shape, p, r);
                first.dst[p] = {1, {mid[p]}, syms};
                second.src[p] = {1, {mid[p]}, syms};
                const size_t at = size_t(PlaneSymbols(t.shape, p, pos)) * size_t(t.bytesPerSymbol);
                second.dst[p] = {1, {args->dst[p].lines[0] + at}, syms};
            }
            layoutFn(&first);
            depthFn(&second);
        } else {
            first.nSrc = first.nDst = planes;
            second.nSrc = planes;
            for (int p = 0; p < planes; ++p) {
                const int syms = PlaneSymbols(t.shape, p, r);
                const size_t at = size_t(PlaneSymbols(t.shape, p, pos)) * size_t(t.bytesPerSymbol);
                first.src[p] = {1, {args->src[p].lines[0] + at}, syms};
                first.dst[p] = {1, {mid[p]}, syms};
                second.src[p] = {1, {mid[p]}, syms};
            }
            second.nDst = 1;
            second.dst[0] = {1, {args->dst[0].lines[0] + Bytes10(2 * pos)}, 2 * r};
            depthFn(&first);
            layoutFn(&second);
        }
    }
}

using namespace Converters;

const TwoStep kUyvy10_Yuv422P16{Uyvy10_Yuv422P10, Cnv10_16, Shape::FromUyvy3, 2};
const TwoStep kUyvy10_Yuv422P8{Uyvy10_Yuv422P10, Cnv10_8, Shape::FromUyvy3, 1};
const TwoStep kUyvy10_Yuv422P2_16{Uyvy10_Yuv422P2_10, Cnv10_16, Shape::FromUyvy2, 2};
const TwoStep kUyvy10_Yuv422P2_8{Uyvy10_Yuv422P2_10, Cnv10_8, Shape::FromUyvy2, 1};
const TwoStep kUyvy10_Yuyv8{Uyvy10_Yuyv10, Cnv10_8, Shape::FromUyvy1, 1};
const TwoStep kUyvy10_Yuyv16{Uyvy10_Yuyv10, Cnv10_16, Shape::FromUyvy1, 2};
const TwoStep kYuv422P8_Uyvy10{Yuv422P10_Uyvy10, Cnv8_10, Shape::To3, 1};
const TwoStep kYuv422P16_Uyvy10{Yuv422P10_Uyvy10, Cnv16_10, Shape::To3, 2};
const TwoStep kYuv422P2_8_Uyvy10{Yuv422P2_10_Uyvy10, Cnv8_10, Shape::To2, 1};
const TwoStep kYuv422P2_16_Uyvy10{Yuv422P2_10_Uyvy10, Cnv16_10, Shape::To2, 2};

#define KV_TWO_STEP(name) \
    void name##_TwoStep(const PxCnvStepArgs* args) { Run(k##name, args); }
KV_TWO_STEP(Uyvy10_Yuv422P16) KV_TWO_STEP(Uyvy10_Yuv422P8) KV_TWO_STEP(Uyvy10_Yuv422P2_16)
KV_TWO_STEP(Uyvy10_Yuv422P2_8) KV_TWO_STEP(Uyvy10_Yuyv8) KV_TWO_STEP(Uyvy10_Yuyv16) KV_TWO_STEP(Yuv422P8_Uyvy10)
KV_TWO_STEP(Yuv422P16_Uyvy10) KV_TWO_STEP(Yuv422P2_8_Uyvy10) KV_TWO_STEP(Yuv422P2_16_Uyvy10)
#undef KV_TWO_STEP

} // namespace

PxCnvStepFn PxCnvTwoStepFallback(const PxCnvConverter& c)
{
    const std::pair<const PxCnvConverter*, PxCnvStepFn> table[] = {
        {&Uyvy10_Yuv422P16, Uyvy10_Yuv422P16_TwoStep}, {&Uyvy10_Yuv422P8, Uyvy10_Yuv422P8_TwoStep},
        {&Uyvy10_Yuv422P2_16, Uyvy10_Yuv422P2_16_TwoStep}, {&Uyvy10_Yuv422P2_8, Uyvy10_Yuv422P2_8_TwoStep},
        {&Uyvy10_Yuyv8, Uyvy10_Yuyv8_TwoStep}, {&Uyvy10_Yuyv16, Uyvy10_Yuyv16_TwoStep},
        {&Yuv422P8_Uyvy10, Yuv422P8_Uyvy10_TwoStep}, {&Yuv422P16_Uyvy10, Yuv422P16_Uyvy10_TwoStep},
        {&Yuv422P2_8_Uyvy10, Yuv422P2_8_Uyvy10_TwoStep}, {&Yuv422P2_16_Uyvy10, Yuv422P2_16_Uyvy10_TwoStep},
    };
    for (const auto& [converter, fn] : table)
        if (converter == &c)
            return fn;
    return nullptr;
}

} // namespace PixelConversions
