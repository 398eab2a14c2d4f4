/*
 * Describes every 10-bit pixel converter in constant tables and picks the step function each one
 * runs on a given processor. A converter ties together its format pairs, its id bits and a list of
 * functions by SIMD level; the registry array lists the converters. Choose walks a converter's
 * levels from widest to narrowest, and ChooseAll stores the results by converter index. Selected
 * reads from the single process-wide registry, which is built on first use. A converter without a
 * portable function gets a two-step fallback instead.
 */
#include "pixel/PxCnvConverter.h"

#include "pixel/PxCnvKernels.h"

namespace PixelConversions {

namespace {

// Short names for the levels, so that the rows of the function tables below stay readable.
constexpr int32_t A = PxCnvLevelAvx2, G = PxCnvLevelGeneric, R = PxCnvLevelReference, S = PxCnvLevelSsse3,
                  S41 = PxCnvLevelSse41;

// Format pairs of the plane-wise width converters: the same eight layouts in every direction.
constexpr PxCnvFormatPair kFmtCnv8_10[] = {{0, 1}, {14, 22}, {15, 24}, {7, 17}, {13, 20}, {9, 18}, {11, 19}, {4, 5}};
// The 8-to-10 table with each pair turned round, in the same order. A source format appears once
// in each table, so a lookup by source has a single answer.
constexpr PxCnvFormatPair kFmtCnv10_8[] = {{1, 0}, {22, 14}, {24, 15}, {17, 7}, {20, 13}, {18, 9}, {19, 11}, {5, 4}};
constexpr PxCnvFormatPair kFmtCnv10_16[] = {{1, 2}, {22, 23}, {24, 25}, {17, 8}, {20, 21}, {18, 10}, {19, 12}, {5, 6}};
constexpr PxCnvFormatPair kFmtCnv16_10[] = {{2, 1}, {23, 22}, {25, 24}, {8, 17}, {21, 20}, {10, 18}, {12, 19}, {6, 5}};
// Source and destination are equal, so DestinationFormat returns its argument for these eight
// formats and -1 for others.
constexpr PxCnvFormatPair kFmtCopy10[] = {{1, 1}, {22, 22}, {24, 24}, {17, 17}, {20, 20}, {18, 18}, {19, 19}, {5, 5}};

// Makes a one-row format table. The macro supplies the semicolon, which is why the uses below are
// separated by spaces alone.
#define KV_FMT(name, s, d) constexpr PxCnvFormatPair kFmt##name[] = {{s, d}};
// Scale2 and Scale4 both map format 1 to itself, as a row of Copy10 does, so a format pair alone
// does not identify a converter.
KV_FMT(Rgb10_Uyvy10, 22, 1) KV_FMT(Uyvy10_Rgb10, 1, 22) KV_FMT(Uyvy10_Scale2, 1, 1) KV_FMT(Uyvy10_Scale4, 1, 1)
KV_FMT(Uyvy10_Y10, 1, 17) KV_FMT(Y10_Uyvy10, 17, 1) KV_FMT(Uyvy10_Yuv420P2_10, 1, 20) KV_FMT(Yuv420P2_10_Uyvy10, 20, 1)
KV_FMT(Uyvy10_Yuv422P10, 1, 18) KV_FMT(Yuv422P10_Uyvy10, 18, 1) KV_FMT(Uyvy10_Yuv422P2_10, 1, 19)
KV_FMT(Yuv422P2_10_Uyvy10, 19, 1) KV_FMT(Uyvy10_Yuyv10, 1, 5) KV_FMT(Yuyv10_Uyvy10, 5, 1) KV_FMT(Uyvy10_V210, 1, 16)
KV_FMT(V210_Uyvy10, 16, 1) KV_FMT(Uyvy10_Yuv422P16, 1, 10) KV_FMT(Uyvy10_Yuv422P8, 1, 9) KV_FMT(Uyvy10_Yuv422P2_16, 1, 12)
KV_FMT(Uyvy10_Yuv422P2_8, 1, 11) KV_FMT(Uyvy10_Yuyv8, 1, 4) KV_FMT(Uyvy10_Yuyv16, 1, 6) KV_FMT(Yuv422P8_Uyvy10, 9, 1)
KV_FMT(Yuv422P16_Uyvy10, 10, 1) KV_FMT(Yuv422P2_8_Uyvy10, 11, 1) KV_FMT(Yuv422P2_16_Uyvy10, 12, 1)
#undef KV_FMT

#define KV_IDS(name, ...) constexpr uint64_t kIds##name[] = {__VA_ARGS__};
KV_IDS(Cnv8_10, 0x1) KV_IDS(Cnv10_8, 0x2) KV_IDS(Cnv10_16, 0x4) KV_IDS(Cnv16_10, 0x8) KV_IDS(Rgb10_Uyvy10, 0x40000)
KV_IDS(Uyvy10_Rgb10, 0x200) KV_IDS(Uyvy10_Scale2, 0x400) KV_IDS(Uyvy10_Scale4, 0x800) KV_IDS(Uyvy10_Y10, 0x20)
KV_IDS(Y10_Uyvy10, 0x4000) KV_IDS(Uyvy10_Yuv420P2_10, 0x100) KV_IDS(Yuv420P2_10_Uyvy10, 0x20000)
KV_IDS(Uyvy10_Yuv422P10, 0x40) KV_IDS(Yuv422P10_Uyvy10, 0x8000) KV_IDS(Uyvy10_Yuv422P2_10, 0x80)
KV_IDS(Yuv422P2_10_Uyvy10, 0x10000) KV_IDS(Uyvy10_Yuyv10, 0x10) KV_IDS(Yuyv10_Uyvy10, 0x2000) KV_IDS(Uyvy10_V210, 0x1000)
KV_IDS(V210_Uyvy10, 0x80000) KV_IDS(Copy10, 0x100000) KV_IDS(Uyvy10_Yuv422P16, 0x40, 0x4) KV_IDS(Uyvy10_Yuv422P8, 0x40, 0x2)
KV_IDS(Uyvy10_Yuv422P2_16, 0x80, 0x4) KV_IDS(Uyvy10_Yuv422P2_8, 0x80, 0x2) KV_IDS(Uyvy10_Yuyv8, 0x10, 0x2)
KV_IDS(Uyvy10_Yuyv16, 0x10, 0x4) KV_IDS(Yuv422P8_Uyvy10, 0x1, 0x8000) KV_IDS(Yuv422P16_Uyvy10, 0x8, 0x8000)
KV_IDS(Yuv422P2_8_Uyvy10, 0x1, 0x10000) KV_IDS(Yuv422P2_16_Uyvy10, 0x8, 0x10000)
#undef KV_IDS

// Levels in table order: reference, portable, SSSE3 or SSE4.1, AVX2.

constexpr PxCnvImpl kImplCnv8_10[] = {{R, Cnv8_10_Reference}, {G, Cnv8_10_Generic}, {S, Cnv8_10_Ssse3}, {A, Cnv8_10_Avx2}};
// Row order has no effect on the choice, because rows are looked up by level and Choose sets the
// priority.
constexpr PxCnvImpl kImplCnv10_8[] = {{R, Cnv10_8_Reference}, {G, Cnv10_8_Generic}, {S, Cnv10_8_Ssse3}, {A, Cnv10_8_Avx2}};
constexpr PxCnvImpl kImplCnv10_16[] = {{R, Cnv10_16_Reference}, {G, Cnv10_16_Generic}, {S, Cnv10_16_Ssse3}, {A, Cnv10_16_Avx2}};
constexpr PxCnvImpl kImplCnv16_10[] = {{R, Cnv16_10_Reference}, {G, Cnv16_10_Generic}, {S, Cnv16_10_Ssse3}, {A, Cnv16_10_Avx2}};
// There is no AVX2 row here, so a processor with AVX2 finds nothing at that level and moves on
// down to the SSSE3 function.
constexpr PxCnvImpl kImplRgb10_Uyvy10[] = {{R, Rgb10_Uyvy10_Reference}, {G, Rgb10_Uyvy10_Generic}, {S, Rgb10_Uyvy10_Ssse3}};
constexpr PxCnvImpl kImplUyvy10_Rgb10[] = {
    {R, Uyvy10_Rgb10_Reference}, {G, Uyvy10_Rgb10_Generic}, {S, Uyvy10_Rgb10_Ssse3}, {A, Uyvy10_Rgb10_Avx2}};
constexpr PxCnvImpl kImplUyvy10_Scale2[] = {{R, Uyvy10_Scale2_Reference}, {G, Uyvy10_Scale2_Generic}, {S, Uyvy10_Scale2_Ssse3}};
constexpr PxCnvImpl kImplUyvy10_Scale4[] = {{R, Uyvy10_Scale4_Reference}, {G, Uyvy10_Scale4_Generic}, {S, Uyvy10_Scale4_Ssse3}};
constexpr PxCnvImpl kImplUyvy10_Y10[] = {{R, Uyvy10_Y10_Reference}, {G, Uyvy10_Y10_Generic}, {S, Uyvy10_Y10_Ssse3}};
constexpr PxCnvImpl kImplY10_Uyvy10[] = {{R, Y10_Uyvy10_Reference}, {G, Y10_Uyvy10_Generic}, {S, Y10_Uyvy10_Ssse3}};
constexpr PxCnvImpl kImplUyvy10_Yuv420P2_10[] = {{R, Uyvy10_Yuv420P2_10_Reference}, {G, Uyvy10_Yuv420P2_10_Generic},
                                                 {S, Uyvy10_Yuv420P2_10_Ssse3}, {A, Uyvy10_Yuv420P2_10_Avx2}};
// The same holds in this direction: the way to Uyvy10 stops at SSSE3, while the way from it also
// has an AVX2 function.
constexpr PxCnvImpl kImplYuv420P2_10_Uyvy10[] = {
    {R, Yuv420P2_10_Uyvy10_Reference}, {G, Yuv420P2_10_Uyvy10_Generic}, {S, Yuv420P2_10_Uyvy10_Ssse3}};
constexpr PxCnvImpl kImplUyvy10_Yuv422P10[] = {{R, Uyvy10_Yuv422P10_Reference}, {G, Uyvy10_Yuv422P10_Generic},
                                               {S, Uyvy10_Yuv422P10_Ssse3}, {A, Uyvy10_Yuv422P10_Avx2}};
constexpr PxCnvImpl kImplYuv422P10_Uyvy10[] = {
    {R, Yuv422P10_Uyvy10_Reference}, {G, Yuv422P10_Uyvy10_Generic}, {S, Yuv422P10_Uyvy10_Ssse3}};
constexpr PxCnvImpl kImplUyvy10_Yuv422P2_10[] = {{R, Uyvy10_Yuv422P2_10_Reference}, {G, Uyvy10_Yuv422P2_10_Generic},
                                                 {S, Uyvy10_Yuv422P2_10_Ssse3}, {A, Uyvy10_Yuv422P2_10_Avx2}};
constexpr PxCnvImpl kImplYuv422P2_10_Uyvy10[] = {
    {R, Yuv422P2_10_Uyvy10_Reference}, {G, Yuv422P2_10_Uyvy10_Generic}, {S, Yuv422P2_10_Uyvy10_Ssse3}};
// The pair swap is its own inverse: both directions share the four functions.
constexpr PxCnvImpl kImplUyvy10_Yuyv10[] = {
    {R, Uyvy10_Yuyv10_Reference}, {G, Uyvy10_Yuyv10_Generic}, {S, Uyvy10_Yuyv10_Ssse3}, {A, Uyvy10_Yuyv10_Avx2}};
// The vector function here starts at SSE4.1, so a processor with only SSSE3 runs the generic one.
constexpr PxCnvImpl kImplUyvy10_V210[] = {
    {R, Uyvy10_V210_Reference}, {G, Uyvy10_V210_Generic}, {S41, Uyvy10_V210_Sse41}, {A, Uyvy10_V210_Avx2}};
// With no AVX2 row, the SSE4.1 function also serves AVX2 processors.
constexpr PxCnvImpl kImplV210_Uyvy10[] = {{R, V210_Uyvy10_Reference}, {G, V210_Uyvy10_Generic}, {S41, V210_Uyvy10_Sse41}};
// Without vector rows, Choose ends at Copy10_Generic on every processor.
constexpr PxCnvImpl kImplCopy10[] = {{R, Copy10_Reference}, {G, Copy10_Generic}};
// From here on the converters combine two basic ones, which their two ids name: 0x40 is Uyvy10 to
// Yuv422P10 and 0x4 is the 10-to-16-bit step. They have no reference or generic row, so below
// SSSE3 Choose returns the two-step fallback.
constexpr PxCnvImpl kImplUyvy10_Yuv422P16[] = {{S, Uyvy10_Yuv422P16_Ssse3}};
constexpr PxCnvImpl kImplUyvy10_Yuv422P8[] = {{S, Uyvy10_Yuv422P8_Ssse3}};
// The one combined converter with an AVX2 row as well.
constexpr PxCnvImpl kImplUyvy10_Yuv422P2_16[] = {{S, Uyvy10_Yuv422P2_16_Ssse3}, {A, Uyvy10_Yuv422P2_16_Avx2}};
constexpr PxCnvImpl kImplUyvy10_Yuv422P2_8[] = {{S, Uyvy10_Yuv422P2_8_Ssse3}};
constexpr PxCnvImpl kImplUyvy10_Yuyv8[] = {{S, Uyvy10_Yuyv8_Ssse3}};
constexpr PxCnvImpl kImplUyvy10_Yuyv16[] = {{S, Uyvy10_Yuyv16_Ssse3}};
// In this direction the width change comes first in the id list: 0x1 for 8 to 10 bits, then 0x8000
// for Yuv422P10 to Uyvy10.
constexpr PxCnvImpl kImplYuv422P8_Uyvy10[] = {{S, Yuv422P8_Uyvy10_Ssse3}};
constexpr PxCnvImpl kImplYuv422P16_Uyvy10[] = {{S, Yuv422P16_Uyvy10_Ssse3}};
constexpr PxCnvImpl kImplYuv422P2_8_Uyvy10[] = {{S, Yuv422P2_8_Uyvy10_Ssse3}};
constexpr PxCnvImpl kImplYuv422P2_16_Uyvy10[] = {{S, Yuv422P2_16_Uyvy10_Ssse3}};

} // namespace

namespace Converters {

// The name is turned into a narrow literal first and then gets its L prefix here, because the
// prefix can only be pasted onto a finished literal.
#define KV_WIDE(text) L##text
// Defines one converter from the tables above. The ids follow from the name, but formats and
// functions are passed separately, so that Yuyv10_Uyvy10 can use the function table of
// Uyvy10_Yuyv10. With constinit the object is ready before any dynamic initialisation runs, so
// static constructors elsewhere can use it.
#define KV_CNV(name, in, out, index, fmt, impl) \
    constinit const PxCnvConverter name = {KV_WIDE(#name), in, out, kIds##name, kFmt##fmt, kImpl##impl, index};
// The fourth argument is the converter's place in a Selection. It must be unique, since two
// converters with the same index would overwrite each other's choice in ChooseAll. The second and
// third are 1 except for the scalers (2 to 1 and 4 to 1) and the two Yuv420P2_10 converters (2 to
// 2).
KV_CNV(Cnv8_10, 1, 1, 0, Cnv8_10, Cnv8_10)
KV_CNV(Cnv10_8, 1, 1, 1, Cnv10_8, Cnv10_8)
KV_CNV(Cnv10_16, 1, 1, 2, Cnv10_16, Cnv10_16)
KV_CNV(Cnv16_10, 1, 1, 3, Cnv16_10, Cnv16_10)
KV_CNV(Rgb10_Uyvy10, 1, 1, 4, Rgb10_Uyvy10, Rgb10_Uyvy10)
KV_CNV(Uyvy10_Rgb10, 1, 1, 5, Uyvy10_Rgb10, Uyvy10_Rgb10)
KV_CNV(Uyvy10_Scale2, 2, 1, 6, Uyvy10_Scale2, Uyvy10_Scale2)
KV_CNV(Uyvy10_Scale4, 4, 1, 7, Uyvy10_Scale4, Uyvy10_Scale4)
KV_CNV(Uyvy10_Y10, 1, 1, 8, Uyvy10_Y10, Uyvy10_Y10)
KV_CNV(Y10_Uyvy10, 1, 1, 9, Y10_Uyvy10, Y10_Uyvy10)
KV_CNV(Uyvy10_Yuv420P2_10, 2, 2, 10, Uyvy10_Yuv420P2_10, Uyvy10_Yuv420P2_10)
KV_CNV(Yuv420P2_10_Uyvy10, 2, 2, 11, Yuv420P2_10_Uyvy10, Yuv420P2_10_Uyvy10)
KV_CNV(Uyvy10_Yuv422P10, 1, 1, 12, Uyvy10_Yuv422P10, Uyvy10_Yuv422P10)
KV_CNV(Yuv422P10_Uyvy10, 1, 1, 13, Yuv422P10_Uyvy10, Yuv422P10_Uyvy10)
KV_CNV(Uyvy10_Yuv422P2_10, 1, 1, 14, Uyvy10_Yuv422P2_10, Uyvy10_Yuv422P2_10)
KV_CNV(Yuv422P2_10_Uyvy10, 1, 1, 15, Yuv422P2_10_Uyvy10, Yuv422P2_10_Uyvy10)
KV_CNV(Uyvy10_Yuyv10, 1, 1, 16, Uyvy10_Yuyv10, Uyvy10_Yuyv10)
KV_CNV(Yuyv10_Uyvy10, 1, 1, 17, Yuyv10_Uyvy10, Uyvy10_Yuyv10)
KV_CNV(Uyvy10_V210, 1, 1, 18, Uyvy10_V210, Uyvy10_V210)
KV_CNV(V210_Uyvy10, 1, 1, 19, V210_Uyvy10, V210_Uyvy10)
KV_CNV(Copy10, 1, 1, 20, Copy10, Copy10)
KV_CNV(Uyvy10_Yuv422P16, 1, 1, 21, Uyvy10_Yuv422P16, Uyvy10_Yuv422P16)
KV_CNV(Uyvy10_Yuv422P8, 1, 1, 22, Uyvy10_Yuv422P8, Uyvy10_Yuv422P8)
KV_CNV(Uyvy10_Yuv422P2_16, 1, 1, 23, Uyvy10_Yuv422P2_16, Uyvy10_Yuv422P2_16)
KV_CNV(Uyvy10_Yuv422P2_8, 1, 1, 24, Uyvy10_Yuv422P2_8, Uyvy10_Yuv422P2_8)
KV_CNV(Uyvy10_Yuyv8, 1, 1, 25, Uyvy10_Yuyv8, Uyvy10_Yuyv8)
KV_CNV(Uyvy10_Yuyv16, 1, 1, 26, Uyvy10_Yuyv16, Uyvy10_Yuyv16)
KV_CNV(Yuv422P8_Uyvy10, 1, 1, 27, Yuv422P8_Uyvy10, Yuv422P8_Uyvy10)
KV_CNV(Yuv422P16_Uyvy10, 1, 1, 28, Yuv422P16_Uyvy10, Yuv422P16_Uyvy10)
KV_CNV(Yuv422P2_8_Uyvy10, 1, 1, 29, Yuv422P2_8_Uyvy10, Yuv422P2_8_Uyvy10)
KV_CNV(Yuv422P2_16_Uyvy10, 1, 1, 30, Yuv422P2_16_Uyvy10, Yuv422P2_16_Uyvy10)
#undef KV_CNV
#undef KV_WIDE

} // namespace Converters

namespace {

using namespace Converters;
// Listed in index order, so that kRegistry[i]->index is i. A new converter goes at the end with
// the next index, and kCount grows with it.
constexpr const PxCnvConverter* kRegistry[] = {
    &Cnv8_10, &Cnv10_8, &Cnv10_16, &Cnv16_10, &Rgb10_Uyvy10, &Uyvy10_Rgb10, &Uyvy10_Scale2, &Uyvy10_Scale4,
    &Uyvy10_Y10, &Y10_Uyvy10, &Uyvy10_Yuv420P2_10, &Yuv420P2_10_Uyvy10, &Uyvy10_Yuv422P10, &Yuv422P10_Uyvy10,
    &Uyvy10_Yuv422P2_10, &Yuv422P2_10_Uyvy10, &Uyvy10_Yuyv10, &Yuyv10_Uyvy10, &Uyvy10_V210, &V210_Uyvy10, &Copy10,
    &Uyvy10_Yuv422P16, &Uyvy10_Yuv422P8, &Uyvy10_Yuv422P2_16, &Uyvy10_Yuv422P2_8, &Uyvy10_Yuyv8, &Uyvy10_Yuyv16,
    &Yuv422P8_Uyvy10, &Yuv422P16_Uyvy10, &Yuv422P2_8_Uyvy10, &Yuv422P2_16_Uyvy10,
};
// Stops the build when a converter is added to or removed from the list without changing kCount.
static_assert(std::size(kRegistry) == PxCnvRegistry::kCount);

} // namespace

// Finds the function for exactly this level. A missing level gives null rather than the nearest
// one, and Choose relies on that to move on to the next.
PxCnvStepFn PxCnvConverter::ImplementationAt(int32_t level) const
{
    for (const PxCnvImpl& i : impls)
        if (i.level == level)
            return i.fn;
    return nullptr;
}

// Looks up the format this converter produces from a source format, or -1 if it does not accept
// it. Cnv10_16, for example, turns 17 into 8 and rejects 0.
int32_t PxCnvConverter::DestinationFormat(int32_t sourceFormat) const
{
    for (const PxCnvFormatPair& f : formats)
        if (f.src == sourceFormat)
            return f.dst;
    return -1;
}

// Merges the id bits into one mask. A basic converter has a single bit; Uyvy10_Yuv422P16 gives
// 0x40 | 0x4 = 0x44, the bits of both its steps.
uint64_t PxCnvConverter::IdUnion() const
{
    uint64_t u = 0;
    for (uint64_t id : ids)
        u |= id;
    return u;
}

PxCnvStepFn PxCnvConverter::Selected() const { return PxCnvRegistry::Instance().Selected(*this); }

const PxCnvRegistry& PxCnvRegistry::Instance()
{
    // A function-local static is initialised once, even when several threads arrive together. The
    // processor features are therefore read a single time, and later changes to the environment
    // don't alter the selection.
    static const PxCnvRegistry registry{CpuFeatures()};
    return registry;
}

// The span refers to a static array, so it stays valid for the life of the program.
std::span<const PxCnvConverter* const> PxCnvRegistry::All() { return kRegistry; }

// Takes the widest level that the processor supports and the converter has. Both conditions are
// needed: the flag alone could yield a null function, the row alone an instruction the processor
// lacks. The reference level is not considered here, so callers who want it must ask
// ImplementationAt.
PxCnvStepFn PxCnvRegistry::Choose(const PxCnvConverter& converter, const CpuFeatures& cpu)
{
    if (cpu.m_Avx2 && converter.ImplementationAt(PxCnvLevelAvx2))
        return converter.ImplementationAt(PxCnvLevelAvx2);
    // Only the two V210 converters have rows at this level; the others pass through to SSSE3.
    if (cpu.m_Sse41 && converter.ImplementationAt(PxCnvLevelSse41))
        return converter.ImplementationAt(PxCnvLevelSse41);
    if (cpu.m_Ssse3 && converter.ImplementationAt(PxCnvLevelSsse3))
        return converter.ImplementationAt(PxCnvLevelSsse3);
    // The portable function needs no feature flag, so a converter that has one ends here at the
    // latest.
    if (PxCnvStepFn fn = converter.ImplementationAt(PxCnvLevelGeneric))
        return fn;
    // Reached by the combined converters, indices 21 to 30, when the processor supports none of
    // their vector levels.
    return PxCnvTwoStepFallback(converter);
}

PxCnvRegistry::Selection PxCnvRegistry::ChooseAll(const CpuFeatures& cpu)
{
    // Value-initialised, so an entry that no converter fills stays null. The loop below stores by
    // the converter's own index, not by its position in the list.
    Selection s{};
    for (const PxCnvConverter* c : kRegistry)
        s[size_t(c->index)] = Choose(*c, cpu);
    return s;
}

} // namespace PixelConversions
