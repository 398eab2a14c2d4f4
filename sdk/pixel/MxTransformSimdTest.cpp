// The vector variants write the generic object's bytes, at every destination alignment.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <iterator>
#include <random>
#include <utility>
#include <vector>

#include "pixel/MxTransform.h"
#include "pixel/MxTransformSlotsTestSupport.h"
#include "pixel/PackedSamples.h"

#include "TestScale.h"

using namespace Hlm1_0;

namespace {

// Checks the vector variants in two ways and the choice of variant in a third. Broad sweeps hand
// each variant to the shared slot checkers, which return an empty string on a match. Small cases
// call one slot directly on a Placed buffer, whose canary shows writes outside the picture. The
// last two tests cover selection, from made-up CPUID answers and from the real processor under
// KVAPI_SIMD_LEVEL. The variants come from AvailableVariants, or from ComparedVariants for the two
// long sweeps, so what runs depends on the machine and the environment.
struct Level {
    MxTransformVariant variant;
    const char* name;
};

// Kept from narrowest to widest: ComparedVariants takes the last entry that survives as the
// widest.
const Level kLevels[] = {{MxTransformVariant::Ssse3, "ssse3"}, {MxTransformVariant::Sse41, "sse41"}, {MxTransformVariant::Avx2, "avx2"}};

// A processor with the given leaf-1 ECX bits (SSE2 always) and, with `avx2`, leaf-7 AVX2.
template <uint32_t Ecx1, bool Avx2>
CpuFeatures::CpuIdRegs FakeCpuId(uint32_t leaf, uint32_t)
{
    CpuFeatures::CpuIdRegs r;
    // Leaf 0 reports the highest leaf supported; 7 makes the AVX2 leaf below one that may be asked
    // for.
    if (leaf == 0)
        r.eax = 7;
    // EDX bits 26 and 25 are SSE2 and SSE.
    if (leaf == 1)
        r.ecx = Ecx1, r.edx = (1u << 26) | (1u << 25);
    if (leaf == 7 && Avx2)
        r.ebx = 1u << 5;
    return r;
}

// Bit positions in ECX of CPUID leaf 1. OSXSAVE says the operating system has enabled XGETBV,
// through which the saved register state is read.
constexpr uint32_t kSse3 = 1u, kSsse3 = 1u << 9, kSse41 = 1u << 19, kSse42 = 1u << 20, kOsXsave = 1u << 27,
                   kAvx = 1u << 28;

// Stand for the XCR0 register: bit 1 is the SSE state and bit 2 the AVX state, so 6 means both are
// saved and 2 means the upper register halves are not.
uint64_t AvxStateSaved() { return 6; }
uint64_t AvxStateNotSaved() { return 2; }

} // namespace

// The variants the processor (and KVAPI_SIMD_LEVEL) allows; the others are skipped with a message.
std::vector<std::pair<const Level*, MxTransformPtr>> AvailableVariants()
{
    std::vector<std::pair<const Level*, MxTransformPtr>> out;
    for (const Level& level : kLevels) {
        MxTransformPtr t = MxTransform::CreateImplementation(level.variant);
        // A request the processor or the switch does not allow yields another variant instead of
        // failing, so the object is asked what it is; otherwise one variant would be tested again
        // under a wider one's name.
        if (t->Variant() != level.variant)
            std::printf("skipping %s: not available on this processor\n", level.name);
        else
            out.emplace_back(&level, std::move(t));
    }
    return out;
}

// The variants of the two long comparisons below. Under a sanitizer only the widest the processor
// and KVAPI_SIMD_LEVEL allow: CTest runs the program once per level, so the narrower variants are
// each compared in a run of their own.
std::vector<std::pair<const Level*, MxTransformPtr>> ComparedVariants()
{
    auto all = AvailableVariants();
    // With an empty list end() - 1 would be invalid, and with one entry there is nothing to drop,
    // hence the size test.
    if (kTestSanitized && all.size() > 1)
        all.erase(all.begin(), all.end() - 1);
    return all;
}

TEST(MxTransformSimd, EveryVariantWritesTheGenericBytes)
{
    // Sixteen widths, four destination offsets each: together every offset 0-63 from a 64-byte
    // boundary, on whole steps and on every kind of remainder.
    const int widths[16] = {1, 2, 3, 5, 8, 15, 17, 24, 31, 33, 64, 65, 130, 258, 301, 1920};
    for (const auto& [level, t] : ComparedVariants())
        for (int slot = 0; slot <= 87; ++slot) {
            for (int wi = 0; wi < 16; ++wi)
                for (int k = 0; k < 4; ++k) {
                    // Width index 5 with k = 2 gives offset 37 at width 15; the sixteen indices
                    // times four steps reach each offset from 0 to 63 once.
                    const int offset = wi + 16 * k;
                    const std::string diff =
                        kvtest::CheckSlotAgainstGeneric(*t, slot, widths[wi], 3, offset, unsigned(slot + widths[wi] + k));
                    EXPECT_EQ("", diff) << level->name << " slot " << slot << " width " << widths[wi] << " offset " << offset;
                }
            EXPECT_EQ("", kvtest::CheckSlotAgainstGeneric(*t, slot, 3840, 2, 7, 1u)) << level->name << " slot " << slot;
        }
}

TEST(MxTransformSimd, VariantsMatchTheModelOnGuardedPlanes)
{
    // The slots listed are the overrides that go through the TfWalk walks; the same-size and
    // colour slots are compared in the test above.
    for (const auto& [level, t] : ComparedVariants())
        for (int slot : {40, 42, 44, 46, 47, 48, 50, 52, 58, 59, 60, 61, 71, 77, 78})
            for (kvtest::Layout layout : {kvtest::Layout::GuardedEnd, kvtest::Layout::GuardedStart, kvtest::Layout::Padded})
                for (int width : {8, 26, 66, 130, 4096})
                    EXPECT_EQ("", kvtest::CheckSlotAgainstModel(*t, slot, width, 3, layout, 3u)) << level->name << " " << slot;
}

// A buffer whose first byte lies `offset` bytes after a 64-byte boundary, canary all round.
struct Placed {
    // The 128 spare bytes cover a lead of at most 63 and still leave at least 65 canary bytes
    // after the picture.
    std::vector<uint8_t> bytes;
    size_t lead;
    Placed(size_t size, size_t offset) : bytes(size + 128, 0xA5)
    {
        const size_t base = reinterpret_cast<uintptr_t>(bytes.data()) % 64;
        // With the allocation 16 bytes past a boundary and offset 4, lead is (64 - 16 + 4) % 64 =
        // 52, and 16 + 52 = 68 is 4 past the next boundary. The result holds for this allocation
        // only, so a copied Placed may lose its alignment.
        lead = (64 - base + offset) % 64;
    }
    uint8_t* data() { return bytes.data() + lead; }
    // `from` counts from data(), not from the start of the allocation; the lead before data() is
    // checked as well, to catch writes ahead of the picture.
    bool IntactFrom(size_t from) const
    {
        for (size_t i = lead + from; i < bytes.size(); ++i)
            if (bytes[i] != 0xA5)
                return false;
        for (size_t i = 0; i < lead; ++i)
            if (bytes[i] != 0xA5)
                return false;
        return true;
    }
};

std::vector<uint8_t> RandomBytes(size_t n, unsigned seed)
{
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v)
        b = static_cast<uint8_t>(rng());
    return v;
}

TEST(MxTransformSimd, SwapConvertsAllOf1440SamplesFourBytesPastABoundary)
{
    for (const auto& [level, t] : AvailableVariants()) {
        std::vector<uint8_t> src = RandomBytes(1440, 1);
        Placed dst(1440, 4);
        // The count is of samples, not pixels: 1440 eight-bit samples are 720 pixels and fill 1440
        // bytes.
        t->SwapUyvyYuyv8({src.data(), 1440, 1}, {dst.data(), 1440, 1});
        for (int j = 0; j < 1440; j += 2)
            ASSERT_TRUE(dst.data()[j] == src[j + 1] && dst.data()[j + 1] == src[j]) << level->name << " sample " << j;
        EXPECT_TRUE(dst.IntactFrom(1440)) << level->name;
    }
}

TEST(MxTransformSimd, LumaOf1920SamplesOneBytePastABoundaryWrites960Bytes)
{
    for (const auto& [level, t] : AvailableVariants()) {
        std::vector<uint8_t> src = RandomBytes(1920, 2);
        // 17 is one byte past a 16-byte boundary, though Placed measures from a 64-byte one.
        Placed dst(960, 17);
        t->Uyvy8ToY8({src.data(), 1920, 1}, {dst.data(), 960, 1});
        for (int p = 0; p < 960; ++p)
            ASSERT_EQ(src[2 * p + 1], dst.data()[p]) << level->name << " pixel " << p;
        EXPECT_TRUE(dst.IntactFrom(960)) << level->name;
    }
}

TEST(MxTransformSimd, RawCombineOf22000SymbolsWritesThoseAndNotTheNext)
{
    // Each piece gives 5500 words a line, which is no multiple of 8, so a vector loop stepping by
    // 8 or more words leaves a tail to the scalar walk.
    constexpr int kSymbols = 22000, kWords = kSymbols / 4, kLines = 2;
    const int order[4] = {3, 1, 2, 0}; // stream s of the combined words comes from piece order[s]
    for (const auto& [level, t] : AvailableVariants()) {
        std::vector<std::vector<uint8_t>> pieces;
        MxTfPlaneList src;
        for (int k = 0; k < 4; ++k) {
            pieces.push_back(RandomBytes(2 * kWords * kLines, unsigned(10 + k)));
            // The plane keeps a raw pointer into the piece; it survives growth of `pieces`,
            // because moving a vector keeps its heap buffer.
            src.push_back({pieces.back().data(), kWords, kLines});
        }
        Placed dst(2 * size_t(kSymbols) * kLines, 3);
        t->CombineRaw16(src, {dst.data(), kSymbols, kLines});
        for (int i = 0; i < kLines; ++i)
            for (int j = 0; j < kSymbols; ++j) {
                // Symbol 5 is word 5 / 4 = 1 of stream 5 % 4 = 1, hence of piece order[1] = 1;
                // symbol 4 is word 1 of stream 0, from piece 3.
                const uint8_t* from = pieces[size_t(order[j % 4])].data() + 2 * (size_t(i) * kWords + j / 4);
                const uint8_t* to = dst.data() + 2 * (size_t(i) * kSymbols + j);
                ASSERT_TRUE(from[0] == to[0] && from[1] == to[1]) << level->name << " line " << i << " symbol " << j;
            }
        EXPECT_TRUE(dst.IntactFrom(2 * size_t(kSymbols) * kLines)) << level->name;
    }
}

TEST(MxTransformSimd, UnpackOfFourAndThirteenSamplesStaysInItsLine)
{
    const auto generic = MxTransform::CreateImplementation(MxTransformVariant::Generic);
    for (const auto& [level, t] : AvailableVariants())
        for (int samples : {4, 13}) {
            // Thirteen samples hold six whole pixels: twelve samples are unpacked, as generically.
            std::vector<uint8_t> src = RandomBytes(Packed10::Bytes(size_t(samples)), unsigned(samples));
            Placed mine(2 * size_t(samples), 5), theirs(2 * size_t(samples), 5);
            t->Uyvy10ToUyvy16({src.data(), samples, 1}, {mine.data(), samples, 1});
            generic->Uyvy10ToUyvy16({src.data(), samples, 1}, {theirs.data(), samples, 1});
            const size_t bytes = 2 * size_t(samples);
            // The whole line is compared, including samples the generic slot leaves alone: both
            // buffers start with the same canary, so those must match too.
            EXPECT_EQ(std::vector<uint8_t>(theirs.data(), theirs.data() + bytes),
                      std::vector<uint8_t>(mine.data(), mine.data() + bytes))
                << level->name << " " << samples;
            // 13 / 4 * 4 = 12, so the canary must begin at byte 24, within the thirteenth sample's
            // own place.
            EXPECT_TRUE(mine.IntactFrom(2 * size_t(samples / 4 * 4))) << level->name << " " << samples;
        }
}

TEST(MxTransformSimd, FourTwoZeroChromaMeanTruncatesInBodyAndTailAlike)
{
    // Source chroma 60 and 61 on the two lines of a pair: 60 wherever the line's vector part ends.
    for (const auto& [level, t] : AvailableVariants())
        for (int width : {16, 40, 1920}) {
            std::vector<uint8_t> src(4 * size_t(width), 100);
            // Chroma sits in the even bytes; the second line starts 2 * width bytes in, so its
            // chroma for pixel p is at 2 * (width + p).
            for (int p = 0; p < width; ++p)
                src[2 * size_t(p)] = 60, src[2 * size_t(width + p)] = 61;
            std::vector<uint8_t> y(2 * size_t(width)), c(static_cast<size_t>(width));
            t->Uyvy8ToYuv420P2_8({src.data(), 2 * width, 2}, MxTfPlaneList{{y.data(), width, 2}, {c.data(), width, 1}});
            // The mean is 60.5. A rounding average such as _mm_avg_epu8 would give 61, so a kernel
            // using it alone would fail here.
            EXPECT_EQ(std::vector<uint8_t>(size_t(width), 60), c) << level->name << " width " << width;
        }
}

TEST(MxTransformSimd, OddLineCountFourTwoZeroAddsNoChromaLine)
{
    // Five lines make two chroma lines, 5 / 2; the fifth line contributes luma only.
    for (const auto& [level, t] : AvailableVariants())
        for (int width : {7, 64, 130})
            EXPECT_EQ("", kvtest::CheckSlotAgainstGeneric(*t, 21, width, 5, 3, 9u)) << level->name << " width " << width;
}

TEST(MxTransformSimd, FakeProcessorsChooseTheirWidestVariant)
{
    constexpr uint32_t kAll = kSse3 | kSsse3 | kSse41 | kSse42 | kOsXsave | kAvx;
    // AVX2 needs both the leaf-7 bit and the saved AVX state: the second and third cases each take
    // one away and fall back to SSE4.1. SSE3 without SSSE3 leaves only the generic object.
    const struct {
        CpuFeatures cpu;
        MxTransformVariant expected;
    } cases[] = {
        {CpuFeatures::FromCpuId(&FakeCpuId<kAll, true>, &AvxStateSaved), MxTransformVariant::Avx2},
        {CpuFeatures::FromCpuId(&FakeCpuId<kAll, true>, &AvxStateNotSaved), MxTransformVariant::Sse41},
        {CpuFeatures::FromCpuId(&FakeCpuId<kAll, false>, &AvxStateSaved), MxTransformVariant::Sse41},
        {CpuFeatures::FromCpuId(&FakeCpuId<kSse3 | kSsse3, false>, &AvxStateSaved), MxTransformVariant::Ssse3},
        {CpuFeatures::FromCpuId(&FakeCpuId<kSse3, false>, &AvxStateSaved), MxTransformVariant::Generic},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].expected, MxTransform::ChooseVariant(cases[i].cpu)) << "case " << i;
}

TEST(MxTransformSimd, HolderServesTheVariantTheProcessorAndSwitchAllow)
{
    // The widest variant of this processor, without the switch.
    const char* env = std::getenv("KVAPI_SIMD_LEVEL");
    // Copied before unsetenv, which may invalidate the pointer getenv returned; afterwards `env`
    // is only compared with null.
    const std::string level = env != nullptr ? env : "";
    unsetenv("KVAPI_SIMD_LEVEL");
    const MxTransformVariant widest = MxTransform::ChooseVariant(CpuFeatures());
    // Put back before the holder is queried, since the expectations below depend on the switch.
    if (env != nullptr)
        setenv("KVAPI_SIMD_LEVEL", level.c_str(), 1);

    // CTest runs the whole program once per level: the holder serves that level, or the widest below
    // it that the processor has.
    const struct {
        const char* name;
        MxTransformVariant variant;
    } levels[] = {{"generic", MxTransformVariant::Generic}, {"ssse3", MxTransformVariant::Ssse3},
                  {"sse41", MxTransformVariant::Sse41}, {"avx2", MxTransformVariant::Avx2}};
    MxTransformVariant expected = widest;
    for (const auto& l : levels)
        if (level == l.name)
            expected = std::min(l.variant, widest);
    EXPECT_EQ(expected, MxTransform::Impl().Variant()) << "KVAPI_SIMD_LEVEL=" << level;
    // Asking for the widest variant explicitly does not get round the switch; the same limit
    // applies as for the holder.
    EXPECT_EQ(expected, MxTransform::CreateImplementation(MxTransformVariant::Avx2)->Variant());
}
