// Every converter kernel at every level against the independent model: all counts up to 100 and
// two full lines, every alignment of the line pointers, lines that end at or start right after an
// inaccessible page, canaries after each destination line, and every plane count a plane-wise
// converter takes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/CpuFeatures.h"
#include "pixel/PxCnvKernels.h"
#include "pixel/PxCnvModelTestSupport.h"
#include "pixel/TransformTestSupport.h"

using namespace PixelConversions;
using kvtest::ConverterModel;
using kvtest::RgbForm;
using kvtest::Store;
using kvtest::Syms;

namespace {

// The converter text is the key that FindModel and LevelsOf compare and the first half of the
// test's name, so it must match the model's spelling letter for letter.
struct KernelCase {
    const char* converter;
    PxCnvLevel level;
    PxCnvKernel fn;
};

// K(Cnv10_8, Avx2) becomes {"Cnv10_8", PxCnvLevelAvx2, Cnv10_8_Avx2}. The row names the function
// itself, so listing a level that a converter does not have breaks the build instead of dropping
// out silently.
#define K(conv, level) {#conv, PxCnvLevel##level, conv##_##level}
#define K4(conv) K(conv, Avx2), K(conv, Generic), K(conv, Reference), K(conv, Ssse3)
#define K3(conv) K(conv, Generic), K(conv, Reference), K(conv, Ssse3)

// The parameterized suite, LevelsOf, the split test and the bad-block test all take their kernels
// from this table, so a new kernel is covered only once it has a row. A converter and level pair
// may appear once, because the two together form the test name, which must be unique.
const KernelCase kKernels[] = {
    K4(Cnv10_16), K4(Cnv10_8), K4(Cnv16_10), K4(Cnv8_10), K(Copy10, Generic), K(Copy10, Reference),
    K4(Uyvy10_Yuyv10), K(Uyvy10_Yuyv16, Ssse3), K(Uyvy10_Yuyv8, Ssse3), K3(Uyvy10_Y10), K3(Y10_Uyvy10),
    K(Uyvy10_V210, Avx2), K(Uyvy10_V210, Generic), K(Uyvy10_V210, Reference), K(Uyvy10_V210, Sse41),
    K(V210_Uyvy10, Generic), K(V210_Uyvy10, Reference), K(V210_Uyvy10, Sse41),
    K4(Uyvy10_Yuv422P10), K4(Uyvy10_Yuv422P2_10), K4(Uyvy10_Yuv420P2_10),
    K3(Yuv422P10_Uyvy10), K3(Yuv422P2_10_Uyvy10), K3(Yuv420P2_10_Uyvy10),
    K(Uyvy10_Yuv422P16, Ssse3), K(Uyvy10_Yuv422P8, Ssse3), K(Uyvy10_Yuv422P2_16, Avx2), K(Uyvy10_Yuv422P2_16, Ssse3),
    K(Uyvy10_Yuv422P2_8, Ssse3), K(Yuv422P16_Uyvy10, Ssse3), K(Yuv422P8_Uyvy10, Ssse3), K(Yuv422P2_16_Uyvy10, Ssse3),
    K(Yuv422P2_8_Uyvy10, Ssse3),
    K4(Uyvy10_Rgb10), K3(Rgb10_Uyvy10), K3(Uyvy10_Scale2), K3(Uyvy10_Scale4),
};

#undef K
#undef K3
#undef K4

const char* LevelWord(PxCnvLevel l)
{
    switch (l) {
    case PxCnvLevelAvx2: return "Avx2";
    case PxCnvLevelGeneric: return "Generic";
    case PxCnvLevelReference: return "Reference";
    case PxCnvLevelSsse3: return "Ssse3";
    case PxCnvLevelSse41: return "Sse41";
    }
    // A level that reaches this return would produce a test name gtest rejects, since names may
    // hold only letters, digits and underscores. Add a case above for each new level.
    return "?";
}

// Generic and Reference fall to the default and count as available on every processor, which the
// RGB distance test relies on when it looks both up.
bool LevelAvailable(PxCnvLevel l)
{
    const CpuFeatures cpu;
    switch (l) {
    case PxCnvLevelAvx2: return cpu.m_Avx2;
    case PxCnvLevelSse41: return cpu.m_Sse41;
    case PxCnvLevelSsse3: return cpu.m_Ssse3;
    default: return true;
    }
}

// How a vector RGB kernel splits its lines (symbols per body iteration), 0 elsewhere.
int RgbGroup(const KernelCase& k)
{
    // The group depends on direction because the symbols per pixel differ: 16 UYVY symbols and 24
    // RGB symbols are both 8 pixels.
    const bool toRgb = std::string(k.converter) == "Uyvy10_Rgb10";
    if (k.level == PxCnvLevelSsse3)
        return toRgb ? 16 : 24;
    if (k.level == PxCnvLevelAvx2)
        return 32;
    return 0;
}

// The model needs the form because the levels round differently: white {512, 940, 512, 940} gives
// 1020, 1020, 1020 by Reference but 1020, 1019, 1019 by Generic.
RgbForm FormOf(const KernelCase& k)
{
    switch (k.level) {
    case PxCnvLevelGeneric: return RgbForm::Generic;
    case PxCnvLevelReference: return RgbForm::Reference;
    default: return RgbForm::Vector;
    }
}

// GuardEnd puts the line's last byte right before the inaccessible page, to catch access past the
// end; GuardStart puts the first byte right after it, to catch access before the start.
enum class Place { Offset, GuardEnd, GuardStart };
constexpr uint8_t kCanary = 0xA5;
// Only this many bytes after a line are watched, and the Offset allocation and the GuardStart room
// must both include them, because Intact reads that far.
constexpr size_t kTail = 64;

// One line of a test: at an offset from a 64-byte boundary with canaries before and after, or
// against an inaccessible page.
class LineBuf
{
public:
    // The offset must lie in 0..63, as the callers ensure with % 64; the guard placements ignore
    // it.
    LineBuf(size_t bytes, Place place, int offset) : m_bytes(bytes), m_place(place)
    {
        if (place == Place::Offset) {
            // The two extra 64s cover up to 63 bytes lost to alignment and up to 63 bytes of
            // offset, so the line and its tail fit in the worst case.
            m_storage.assign(bytes + 64 + 64 + kTail, kCanary);
            uint8_t* base = m_storage.data();
            // An address 16 past a boundary moves up by 48. The outer modulo keeps an aligned
            // address in place, where the inner term alone would add 64.
            base += (64 - reinterpret_cast<uintptr_t>(base) % 64) % 64;
            m_data = base + offset;
        } else {
            // GuardStart still gets canary room after the line (the page holds more than the line).
            const size_t room = place == Place::GuardStart ? bytes + kTail : bytes;
            m_guard = std::make_unique<kvtest::GuardedBuffer>(room, place == Place::GuardEnd ? kvtest::GuardedBuffer::Edge::End
                                                                                              : kvtest::GuardedBuffer::Edge::Start);
            m_data = m_guard->data();
            // The line itself is filled too, so a destination byte the kernel leaves out still
            // reads 0xA5. The bad-block test depends on this to prove that nothing was written.
            std::memset(m_data, kCanary, room);
        }
    }
    uint8_t* data() const { return m_data; }
    std::vector<uint8_t> Bytes() const { return {m_data, m_data + m_bytes}; }
    // Nothing outside the line changed.
    bool Intact() const
    {
        // At the end of the page there is no canary room, and reading past the line here would
        // itself hit the inaccessible page.
        if (m_place == Place::GuardEnd)
            return true;
        for (size_t i = 0; i < kTail; ++i)
            if (m_data[m_bytes + i] != kCanary)
                return false;
        // Only the Offset placement owns bytes in front of the line: everything from the start of
        // the storage, alignment gap included, up to m_data.
        if (m_place == Place::Offset)
            for (const uint8_t* p = m_storage.data(); p < m_data; ++p)
                if (*p != kCanary)
                    return false;
        return true;
    }

private:
    size_t m_bytes;
    Place m_place;
    // One of m_storage and m_guard holds the memory, depending on the placement, and m_data points
    // into it without owning it.
    std::vector<uint8_t> m_storage;
    std::unique_ptr<kvtest::GuardedBuffer> m_guard;
    uint8_t* m_data = nullptr;
};

// Random input bytes of a storage: 16-bit words may have bits above the sample (they must be dropped)
// and V210 words their two spare bits set (they must be ignored).
void FillInput(uint8_t* p, size_t bytes, std::mt19937& rng)
{
    // One draw per byte, keeping its low 8 bits, so a given seed yields the same line on every
    // run.
    for (size_t i = 0; i < bytes; ++i)
        p[i] = static_cast<uint8_t>(rng());
}

// The step block keeps raw pointers into these lines, so this object must outlive each kernel call
// made with the block. Holding each LineBuf by pointer keeps those addresses valid while the
// vectors grow. expected[j] belongs to out[j].
struct Lines {
    std::vector<std::unique_ptr<LineBuf>> in, out;
    std::vector<std::vector<uint8_t>> expected;
};

// Symbol counts of the planes of a plane-wise call: each plane its own count.
std::vector<int> PlaneCounts(int n, int planes)
{
    // For n = 100 the planes get 100, 51 and 33 symbols; for n = 0 they get 0, 1 and 0, so an
    // empty plane sits next to one with work. More than three planes would be padded with zero
    // counts.
    std::vector<int> c = {n, n / 2 + 1, n / 3};
    c.resize(size_t(planes));
    return c;
}

// Builds the block, runs the kernel, fills in what the model expects.
void Convert(const KernelCase& k, const ConverterModel& m, int n, int planes, Place place, int offset,
             std::mt19937& rng, Lines& run, PxCnvStepArgs& args, const std::vector<Syms>* fixed = nullptr)
{
    // A plane-wise model describes a single plane and is applied once for each; the other models
    // list all their planes and lines themselves and are applied once.
    const int repeat = m.planeWise ? planes : 1;
    const std::vector<int> counts = m.planeWise ? PlaneCounts(n, planes) : std::vector<int>{n};
    args.nSrc = 0;
    args.nDst = 0;
    std::vector<std::vector<Syms>> inSyms(static_cast<size_t>(repeat));
    for (int r = 0; r < repeat; ++r) {
        const int cn = counts[size_t(r)];
        for (size_t j = 0; j < m.in.size(); ++j) {
            const auto& io = m.in[j];
            const int plane = m.planeWise ? r : io.plane;
            const size_t bytes = kvtest::StoreBytes(io.store, io.symbols(cn));
            run.in.push_back(std::make_unique<LineBuf>(bytes, place, (offset + 5 * int(j)) % 64));
            if (fixed != nullptr) {
                const std::vector<uint8_t> packed = kvtest::Pack(io.store, (*fixed)[j]);
                // A fixed line shorter than the call needs leaves canary bytes in the rest; a
                // longer one is cut to the buffer.
                std::memcpy(run.in.back()->data(), packed.data(), std::min(packed.size(), bytes));
            } else {
                FillInput(run.in.back()->data(), bytes, rng);
            }
            // The symbols are read back from the stored bytes, so the model starts from the same
            // memory as the kernel, including any stray high bits that random filling left there.
            inSyms[size_t(r)].push_back(kvtest::Unpack(io.store, run.in.back()->data(), io.symbols(cn)));
            PxCnvPlane& p = args.src[plane];
            p.lines[io.line] = run.in.back()->data();
            p.count = std::max(p.count, io.line + 1);
            p.symbols = io.symbols(cn);
            args.nSrc = std::max(args.nSrc, plane + 1);
        }
        // The model also reads the block, because the RGB formulas take their coefficients from
        // it. A caller that wants other coefficients must set them before calling Convert, which
        // leaves those fields alone.
        const std::vector<Syms> outSyms = m.model(inSyms[size_t(r)], cn, args, FormOf(k), RgbGroup(k));
        for (size_t j = 0; j < m.out.size(); ++j) {
            const auto& io = m.out[j];
            const int plane = m.planeWise ? r : io.plane;
            std::vector<uint8_t> exp = kvtest::Pack(io.store, outSyms[j]);
            // Destinations move by 7 per offset, so their alignment differs from the sources'. As
            // 7 is odd, offsets 0..63 still visit all 64 destination alignments. The buffer is
            // exactly as long as the packed expectation, so an extra byte lands on a canary or the
            // guard page.
            run.out.push_back(std::make_unique<LineBuf>(exp.size(), place, (offset * 7 + 3 * int(j)) % 64));
            run.expected.push_back(std::move(exp));
            PxCnvPlane& p = args.dst[plane];
            p.lines[io.line] = run.out.back()->data();
            p.count = std::max(p.count, io.line + 1);
            p.symbols = io.symbols(cn);
            args.nDst = std::max(args.nDst, plane + 1);
        }
    }
    // The kernel runs last, once every plane has its pointers and counts and the expectation has
    // been computed from the untouched input.
    k.fn(&args);
}

class KernelTest : public ::testing::TestWithParam<KernelCase>
{
protected:
    void SetUp() override
    {
        // Skipping in SetUp keeps gtest from running the test body, so a kernel is not executed on
        // a processor without its instructions and the null m_model is not used.
        if (!LevelAvailable(GetParam().level))
            GTEST_SKIP() << "the processor (or KVAPI_SIMD_LEVEL) lacks level " << LevelWord(GetParam().level);
        m_model = kvtest::FindModel(GetParam().converter);
        // A fatal failure in SetUp also stops the body, so Check and MaxPlanes can dereference the
        // model without testing it.
        ASSERT_NE(m_model, nullptr);
    }

    // Each call starts from a new block and new buffers, while the generator carries on, so
    // successive calls see different input.
    void Check(int n, int planes, Place place, int offset)
    {
        SCOPED_TRACE("n " + std::to_string(n) + " planes " + std::to_string(planes) + " offset " + std::to_string(offset) +
                     " place " + std::to_string(int(place)));
        Lines run;
        PxCnvStepArgs args;
        Convert(GetParam(), *m_model, n, planes, place, offset, m_rng, run, args);
        for (size_t j = 0; j < run.out.size(); ++j) {
            EXPECT_EQ(run.out[j]->Bytes(), run.expected[j]) << "destination line " << j;
            EXPECT_TRUE(run.out[j]->Intact()) << "bytes around destination line " << j << " changed";
        }
        for (size_t j = 0; j < run.in.size(); ++j)
            EXPECT_TRUE(run.in[j]->Intact()) << "source line " << j << " written";
    }

    int MaxPlanes() const { return m_model->planeWise ? 3 : 1; }

    const ConverterModel* m_model = nullptr;
    // gtest creates a new fixture for each test, so the fixed seed makes a failing count reproduce
    // when that test runs alone.
    std::mt19937 m_rng{12345};
};

TEST_P(KernelTest, EveryCountAndPlaneCountMatchesTheModel)
{
    for (int planes = 1; planes <= MaxPlanes(); ++planes) {
        // Tying the offset to the count varies alignment along with length: n = 70 uses offset 6.
        // Count 0 is included and must leave the canaries around an empty line alone.
        for (int n = 0; n <= 100; ++n)
            Check(n, planes, Place::Offset, n % 64);
        Check(3840, planes, Place::Offset, 0);
        // An odd offset puts 16-bit samples on odd addresses: the first source line starts at 17
        // and the first destination at 119 % 64 = 55.
        Check(7680, planes, Place::Offset, 17);
    }
}

TEST_P(KernelTest, EveryLineAlignment)
{
    // Both counts are odd, so a tail remains after the whole vector groups at every alignment.
    for (int n : {37, 203})
        for (int offset = 0; offset < 64; ++offset)
            Check(n, 1, Place::Offset, offset);
}

TEST_P(KernelTest, LinesAgainstInaccessiblePages)
{
    for (Place place : {Place::GuardEnd, Place::GuardStart}) {
        // The largest plane count covers the smaller ones here, since each plane has its own
        // guarded line.
        for (int n = 0; n <= 100; ++n)
            Check(n, MaxPlanes(), place, 0);
        Check(3840, 1, place, 0);
    }
}

std::string KernelName(const ::testing::TestParamInfo<KernelCase>& info)
{
    return std::string(info.param.converter) + "_" + LevelWord(info.param.level);
}

INSTANTIATE_TEST_SUITE_P(AllKernels, KernelTest, ::testing::ValuesIn(kKernels), KernelName);

// Runs one kernel on the given input lines (symbols of the model's layout) and returns its output
// lines as symbols.
std::vector<Syms> RunOn(const KernelCase& k, int n, const std::vector<Syms>& in)
{
    // The model is dereferenced unchecked, so the name must be one FindModel knows; names from the
    // table are checked by KernelTest.
    const ConverterModel& m = *kvtest::FindModel(k.converter);
    Lines run;
    PxCnvStepArgs args;
    // Convert needs a generator, but with fixed input it draws nothing from it, so the seed has no
    // influence on the result.
    std::mt19937 rng(1);
    Convert(k, m, n, 1, Place::Offset, 0, rng, run, args, &in);
    std::vector<Syms> out;
    for (size_t j = 0; j < run.out.size(); ++j)
        out.push_back(kvtest::Unpack(m.out[j].store, run.out[j]->data(), m.out[j].symbols(n)));
    return out;
}

// The list is empty when the processor lacks every level of a converter, for example Uyvy10_Yuyv8
// without SSSE3; loops over it then check nothing and the test passes.
std::vector<KernelCase> LevelsOf(const std::string& converter)
{
    std::vector<KernelCase> v;
    for (const KernelCase& k : kKernels)
        if (converter == k.converter && LevelAvailable(k.level))
            v.push_back(k);
    return v;
}

// Lines are listed in the order of the model's in and out entries, and the size of the first input
// line becomes the symbol count of the call.
struct Vector {
    const char* converter;
    std::vector<Syms> in;
    std::vector<Syms> out;
    int level = -1; // -1: every level
};

TEST(KernelVectors, FamilyCases)
{
    // Worked results: 10 to 8 bits drops two bits, so 3 gives 0 and 1023 gives 255. 0xFC00 | 5
    // keeps its low ten bits, 5. Five UYVY symbols yield four, as the unpaired one is dropped.
    // 4:2:0 chroma averages two lines rounding down: (130 + 133) / 2 = 131. Scale2 turns luma 64
    // over 940 into 502.
    const Vector cases[] = {
        {"Cnv10_8", {{0, 3, 4, 1023}}, {{0, 0, 1, 255}}},
        {"Cnv8_10", {{0, 1, 255}}, {{0, 4, 1020}}},
        {"Cnv10_16", {{1023, 0, 512, 64}}, {{1023, 0, 512, 64}}},
        {"Cnv16_10", {{1023, 0, 512, 64}}, {{1023, 0, 512, 64}}},
        {"Cnv16_10", {{0xFFFF, 0x0400, 0xFC00 | 5, 64}}, {{1023, 0, 5, 64}}}, // a bad word changes only its own sample
        {"Uyvy10_Yuyv10", {{1, 2, 3, 4, 5}}, {{2, 1, 4, 3}}},
        {"Uyvy10_Y10", {{1, 2, 3, 4, 5, 6, 7, 8}}, {{2, 4, 6, 8}}},
        {"Y10_Uyvy10", {{64, 940}}, {{512, 64, 512, 940}}},
        {"Uyvy10_Yuv422P10", {{130, 200, 300, 400}}, {{200, 400}, {130}, {300}}},
        {"Yuv422P10_Uyvy10", {{200, 400}, {130}, {300}}, {{130, 200, 300, 400}}},
        {"Yuv422P16_Uyvy10", {{200 | 0xFC00, 400}, {130}, {300}}, {{130, 200, 300, 400}}},
        {"Uyvy10_Yuv420P2_10", {{130, 1, 1023, 2}, {133, 3, 1023, 4}}, {{1, 2}, {3, 4}, {131, 1023}}},
        {"Yuv420P2_10_Uyvy10", {{1, 2}, {3, 4}, {7, 8}}, {{7, 1, 8, 2}, {7, 3, 8, 4}}},
        {"Uyvy10_Rgb10", {{512, 64, 512, 64}}, {{0, 0, 0, 0, 0, 0}}},
        {"Uyvy10_Rgb10", {{512, 940, 512, 940}}, {{1020, 1020, 1020, 1020, 1020, 1020}}, PxCnvLevelReference},
        {"Uyvy10_Rgb10", {{512, 940, 512, 940}}, {{1020, 1019, 1019, 1020, 1019, 1019}}, PxCnvLevelGeneric},
        {"Uyvy10_Rgb10", {{512, 1023, 1023, 1023}}, {{1023, 783, 1023, 1023, 783, 1023}}, PxCnvLevelGeneric},
        {"Rgb10_Uyvy10", {{0, 0, 0, 0, 0, 0}}, {{512, 64, 512, 64}}},
        {"Rgb10_Uyvy10", {{1020, 1020, 1020, 1020, 1020, 1020}}, {{512, 940, 512, 940}}},
        {"Uyvy10_Scale2", {{512, 64, 512, 64, 512, 64, 512, 64}, {512, 940, 512, 940, 512, 940, 512, 940}}, {{512, 502, 512, 502}}},
    };
    for (const Vector& v : cases)
        for (const KernelCase& k : LevelsOf(v.converter)) {
            // Cases with a level pin a result on which the levels disagree, such as white by
            // Generic and by Reference.
            if (v.level >= 0 && k.level != v.level)
                continue;
            SCOPED_TRACE(std::string(k.converter) + "_" + LevelWord(k.level));
            const int n = int(v.in[0].size());
            EXPECT_EQ(RunOn(k, n, v.in), v.out);
        }
}

// The vector RGB levels on whole bodies: the corner cases of the vector formula.
TEST(KernelVectors, VectorRgbBodies)
{
    for (const KernelCase& k : LevelsOf("Uyvy10_Rgb10")) {
        if (k.level == PxCnvLevelGeneric || k.level == PxCnvLevelReference)
            continue;
        // Of the 136 symbols, AVX2 takes 4 groups of 32 and SSSE3 8 groups of 16; both leave 8
        // symbols, four pixels, for the tail.
        const int n = 4 * 32 + 8; // a whole body, then pairs by the portable formula
        Syms white, clip;
        for (int i = 0; i < n / 4; ++i) {
            white.insert(white.end(), {512, 940, 512, 940});
            clip.insert(clip.end(), {512, 1023, 1023, 1023});
        }
        const Syms out = RunOn(k, n, {white})[0];
        // The first pixel comes from the vector body, which gives 1020 for all three colours where
        // the portable formula gives 1019 for the last two.
        EXPECT_EQ(out[0], 1020u);
        EXPECT_EQ(out[1], 1020u);
        EXPECT_EQ(out[2], 1020u);
        // 136 symbols are 68 pixels and 204 RGB symbols, so this is index 202, the middle symbol
        // of the last pixel.
        EXPECT_EQ(out[out.size() - 2], 1019u); // the tail's green by the portable formula
        const Syms c = RunOn(k, n, {clip})[0];
        EXPECT_EQ(c[2], 1023u); // red clips instead of wrapping
    }
}

// The vector RGB bodies read the block's fixed-point fields: each colour matrix, and blocks whose
// sums leave the room of the saturating clamp (offsets near the lane's ends, a luma gain or
// coefficients that wrap the 16-bit lanes), give the model's lane arithmetic symbol for symbol.
TEST(KernelVectors, VectorRgbBodiesFollowTheBlock)
{
    // The setter is a plain function pointer, so its lambda cannot capture anything and may work
    // only on the block it is given.
    struct Block {
        const char* name;
        void (*set)(PxCnvStepArgs&);
    };
    const Block blocks[] = {
        {"BT.601", [](PxCnvStepArgs& a) { a.SetColourMatrix(1); }},
        {"BT.709", [](PxCnvStepArgs& a) { a.SetColourMatrix(2); }},
        {"BT.2020", [](PxCnvStepArgs& a) { a.SetColourMatrix(3); }},
        {"offsets at the lane's ends",
         [](PxCnvStepArgs& a) {
             a.yccToRgbFixed[1] = 32000, a.yccToRgbFixed[4] = -32000, a.yccToRgbFixed[6] = 2100;
             a.rgbToYccFixed[0] = a.rgbToYccFixed[1] = a.rgbToYccFixed[2] = 30000;
         }},
        {"wrapping gain and coefficients",
         [](PxCnvStepArgs& a) {
             a.yGain = -1;
             a.yccToRgbFixed[0] = a.yccToRgbFixed[5] = 32767, a.yccToRgbFixed[2] = a.yccToRgbFixed[3] = -32768;
             for (int16_t& c : a.rgbToYccFixed)
                 c = -32768;
         }},
        {"just inside the clamp's room",
         [](PxCnvStepArgs& a) {
             a.yccToRgbFixed[1] = -1800, a.yccToRgbFixed[4] = 2047 - 16367, a.yccToRgbFixed[6] = -2341;
             a.rgbToYccFixed[3] = a.rgbToYccFixed[4] = a.rgbToYccFixed[5] = -9000;
         }},
    };
    std::mt19937 rng(3);
    for (const char* conv : {"Uyvy10_Rgb10", "Rgb10_Uyvy10"}) {
        const ConverterModel& m = *kvtest::FindModel(conv);
        // 390 UYVY symbols leave 6 after whole groups of 16 or 32, and 431 RGB symbols leave 23
        // after 17 groups of 24. Neither length ends on a whole pixel pair, so body, tail and an
        // incomplete rest all occur.
        const int n = std::string(conv) == "Uyvy10_Rgb10" ? 4 * 97 + 2 : 6 * 71 + 5;
        Syms in(static_cast<size_t>(n));
        // A quarter of the draws become 0 or 1023, with the rest spread over the whole 10-bit
        // range.
        for (uint32_t& v : in) // any 10-bit code, the extremes often
            v = rng() % 4 == 0 ? (rng() % 2 ? 1023u : 0u) : uint32_t(rng() % 1024);
        for (const KernelCase& k : LevelsOf(conv)) {
            if (k.level == PxCnvLevelGeneric || k.level == PxCnvLevelReference)
                continue;
            for (const Block& b : blocks) {
                SCOPED_TRACE(std::string(conv) + "_" + LevelWord(k.level) + ", " + b.name);
                Lines run;
                PxCnvStepArgs args;
                // The block is changed before Convert, so the kernel and the model work from the
                // same coefficients.
                b.set(args);
                const std::vector<Syms> fixed{in};
                Convert(k, m, n, 1, Place::Offset, 0, rng, run, args, &fixed);
                // This repeats the model call Convert already made, this time kept as symbols, so
                // a mismatch is reported in codes and not in packed bytes.
                const Syms want = m.model({in}, n, args, RgbForm::Vector, RgbGroup(k))[0];
                EXPECT_EQ(kvtest::Unpack(m.out[0].store, run.out[0]->data(), int(want.size())), want);
            }
        }
    }
}

TEST(KernelVectors, V210LineLengths)
{
    for (const KernelCase& k : LevelsOf("Uyvy10_V210")) {
        SCOPED_TRACE(LevelWord(k.level));
        Syms in(2560);
        // Since 7 and 1024 share no factor, the pattern runs through all 1024 codes before
        // repeating, so swapped or shifted symbols show up.
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = uint32_t(i * 7 % 1024);
        const Syms out = RunOn(k, 2560, {in})[0];
        EXPECT_EQ(out.size(), 2560u);
        // V210 packs three symbols into a 32-bit word: 2560 = 3 * 853 + 1, so an 854th word holds
        // the single leftover symbol.
        EXPECT_EQ(kvtest::StoreBytes(Store::V210, 2560), 854u * 4);
        EXPECT_EQ(out, in);
    }
}

// Levels of each RGB converter stay within the published distances of each other.
TEST(KernelVectors, RgbLevelsStayCloseToEachOther)
{
    for (const char* conv : {"Uyvy10_Rgb10", "Rgb10_Uyvy10"}) {
        const bool toRgb = std::string(conv) == "Uyvy10_Rgb10";
        std::mt19937 rng(7);
        // Both counts are 2000 pixels, at two UYVY or three RGB symbols each.
        const int n = toRgb ? 4000 : 6000;
        Syms in(static_cast<size_t>(n));
        // For UYVY, odd positions are luma in 64..940 and even ones chroma in 64..960; RGB codes
        // run over 0..1020.
        for (size_t i = 0; i < in.size(); ++i) // studio-range codes
            in[i] = toRgb ? uint32_t(64 + rng() % (i % 2 ? 877 : 897)) : uint32_t(rng() % 1021);
        std::map<int, Syms> byLevel;
        for (const KernelCase& k : LevelsOf(conv))
            byLevel[k.level] = RunOn(k, n, {in})[0];
        auto maxDiff = [&](int a, int b) {
            int d = 0;
            for (size_t i = 0; i < byLevel[a].size(); ++i)
                d = std::max(d, std::abs(int(byLevel[a][i]) - int(byLevel[b][i])));
            return d;
        };
        // Both levels are in the map on every processor. For a missing level the lookup would
        // insert an empty line, and the distance would come out as 0.
        EXPECT_LE(maxDiff(PxCnvLevelGeneric, PxCnvLevelReference), 1) << conv;
        // A vector level is compared only if it ran; Rgb10_Uyvy10 has no AVX2 row, so that level
        // is passed over there.
        for (int vec : {int(PxCnvLevelSsse3), int(PxCnvLevelAvx2)})
            if (byLevel.count(vec)) {
                EXPECT_LE(maxDiff(vec, PxCnvLevelGeneric), 1) << conv << " level " << vec;
                // The bound is 2 because the two distances of 1, vector to Generic and Generic to
                // Reference, can add up.
                EXPECT_LE(maxDiff(vec, PxCnvLevelReference), 2) << conv << " level " << vec;
            }
    }
}

// A line converted in two calls, split where both halves start on a whole byte and unit, gives the
// bytes of one call (the RGB converters split their formulas by position and are left out).
TEST(KernelSplit, TwoCallsGiveTheBytesOfOne)
{
    for (const KernelCase& k : kKernels) {
        const std::string name = k.converter;
        if (!LevelAvailable(k.level) || name.find("Rgb") != std::string::npos)
            continue;
        const ConverterModel& m = *kvtest::FindModel(name);
        // Both splits divide by 3, so a V210 line is cut between words: 96 symbols are 32 words,
        // or 128 bytes. Another split must keep every packing of the table on a whole unit.
        for (int split : {96, 192}) {
            SCOPED_TRACE(name + "_" + LevelWord(k.level) + " split " + std::to_string(split));
            const int n = 317;
            std::mt19937 rng(3);
            Lines whole;
            PxCnvStepArgs args;
            Convert(k, m, n, 1, Place::Offset, 0, rng, whole, args);
            // Second run on a copy of the same inputs, in two calls.
            std::vector<std::vector<uint8_t>> out2;
            for (auto& o : whole.out)
                out2.push_back(std::vector<uint8_t>(o->Bytes().size(), 0));
            // Both copies start with the pointers of the full run, so the two calls read the very
            // same source bytes; only what differs is changed below.
            PxCnvStepArgs first = args, second = args;
            for (size_t j = 0; j < m.out.size(); ++j) {
                const auto& s = m.out[j];
                first.dst[s.plane].lines[s.line] = out2[j].data();
                second.dst[s.plane].lines[s.line] = out2[j].data() + kvtest::StoreBytes(s.store, s.symbols(split));
                first.dst[s.plane].symbols = s.symbols(split);
                // The rest is taken as a difference of converted counts, so the halves add up to
                // exactly the full line whatever the mapping rounds: 96 and 221 for a line of 317.
                second.dst[s.plane].symbols = s.symbols(n) - s.symbols(split);
            }
            for (const auto& s : m.in) {
                // This advances the pointer in place, so it is right only while each plane and
                // line pair appears once in the model's inputs.
                second.src[s.plane].lines[s.line] += kvtest::StoreBytes(s.store, s.symbols(split));
                first.src[s.plane].symbols = s.symbols(split);
                second.src[s.plane].symbols = s.symbols(n) - s.symbols(split);
            }
            k.fn(&first);
            k.fn(&second);
            for (size_t j = 0; j < out2.size(); ++j)
                EXPECT_EQ(out2[j], whole.out[j]->Bytes()) << "line " << j;
        }
    }
}

// A two-step kernel writes what its two elementary converters write one after the other.
TEST(KernelFused, EqualsItsTwoElementarySteps)
{
    // toUyvy sets the order of the elementary steps: true means depth first and then layout, false
    // means layout first and then depth.
    struct Fused {
        const char* name;
        const char* twin;  // the 10-bit converter of the layout step
        PxCnvKernel twinFn;
        PxCnvKernel depthFn;
        bool toUyvy;
    };
    // The elementary steps are all Generic, so the comparison does not depend on the vector code
    // of the level under test.
    const Fused fused[] = {
        {"Uyvy10_Yuv422P16", "Uyvy10_Yuv422P10", Uyvy10_Yuv422P10_Generic, Cnv10_16_Generic, false},
        {"Uyvy10_Yuv422P8", "Uyvy10_Yuv422P10", Uyvy10_Yuv422P10_Generic, Cnv10_8_Generic, false},
        {"Uyvy10_Yuv422P2_16", "Uyvy10_Yuv422P2_10", Uyvy10_Yuv422P2_10_Generic, Cnv10_16_Generic, false},
        {"Uyvy10_Yuv422P2_8", "Uyvy10_Yuv422P2_10", Uyvy10_Yuv422P2_10_Generic, Cnv10_8_Generic, false},
        {"Uyvy10_Yuyv16", "Uyvy10_Yuyv10", Uyvy10_Yuyv10_Generic, Cnv10_16_Generic, false},
        {"Uyvy10_Yuyv8", "Uyvy10_Yuyv10", Uyvy10_Yuyv10_Generic, Cnv10_8_Generic, false},
        {"Yuv422P16_Uyvy10", "Yuv422P10_Uyvy10", Yuv422P10_Uyvy10_Generic, Cnv16_10_Generic, true},
        {"Yuv422P8_Uyvy10", "Yuv422P10_Uyvy10", Yuv422P10_Uyvy10_Generic, Cnv8_10_Generic, true},
        {"Yuv422P2_16_Uyvy10", "Yuv422P2_10_Uyvy10", Yuv422P2_10_Uyvy10_Generic, Cnv16_10_Generic, true},
        {"Yuv422P2_8_Uyvy10", "Yuv422P2_10_Uyvy10", Yuv422P2_10_Uyvy10_Generic, Cnv8_10_Generic, true},
    };
    for (const Fused& f : fused)
        for (const KernelCase& k : LevelsOf(f.name)) {
            const ConverterModel& m = *kvtest::FindModel(f.name);
            const ConverterModel& twin = *kvtest::FindModel(f.twin);
            std::vector<int> counts;
            for (int n = 0; n <= 100; ++n)
                counts.push_back(n);
            counts.push_back(3840);
            for (int n : counts) {
                SCOPED_TRACE(std::string(f.name) + "_" + LevelWord(k.level) + " n " + std::to_string(n));
                std::mt19937 rng(static_cast<uint32_t>(n));
                Lines run;
                PxCnvStepArgs args;
                Convert(k, m, n, 1, Place::Offset, 0, rng, run, args);
                // The same inputs through the two steps, with 10-bit lines in between.
                const auto& mid = f.toUyvy ? twin.in : twin.out;
                // These hold the 10-bit lines between the steps. The one extra byte keeps data()
                // non-null at n = 0, since a null line would make the kernel refuse the whole
                // block.
                std::vector<std::vector<uint8_t>> midLines;
                for (const auto& s : mid)
                    midLines.emplace_back(kvtest::StoreBytes(Store::W10, s.symbols(n)) + 1, 0);
                PxCnvStepArgs depth;
                // The depth converter works plane by plane, so every intermediate line becomes a
                // plane of its own with a single line.
                depth.nSrc = depth.nDst = int(mid.size());
                PxCnvStepArgs layout = args;
                for (size_t j = 0; j < mid.size(); ++j) {
                    const int syms = mid[j].symbols(n);
                    depth.src[j].count = depth.dst[j].count = 1;
                    depth.src[j].symbols = depth.dst[j].symbols = syms;
                    // The intermediate lines replace the layout step's sources when going to UYVY
                    // and its destinations otherwise; the block's other pointers stay those of the
                    // fused run.
                    if (f.toUyvy) {
                        depth.src[j].lines[0] = args.src[j].lines[0];
                        depth.dst[j].lines[0] = midLines[j].data();
                        layout.src[j].lines[0] = midLines[j].data();
                    } else {
                        layout.dst[j].lines[0] = midLines[j].data();
                        depth.src[j].lines[0] = midLines[j].data();
                    }
                }
                std::vector<std::vector<uint8_t>> finals;
                if (f.toUyvy) {
                    // The step that writes the intermediate lines has to run before the one that
                    // reads them, which is why the two branches call the kernels in opposite
                    // order.
                    f.depthFn(&depth);
                    finals.emplace_back(run.expected[0].size(), 0);
                    layout.dst[0].lines[0] = finals[0].data();
                    f.twinFn(&layout);
                } else {
                    f.twinFn(&layout);
                    for (size_t j = 0; j < mid.size(); ++j) {
                        // Growing finals moves the inner vectors but not their heap memory, so the
                        // pointers already stored in depth stay valid.
                        finals.emplace_back(run.expected[j].size(), 0);
                        depth.dst[j].lines[0] = finals[j].data();
                    }
                    f.depthFn(&depth);
                }
                for (size_t j = 0; j < finals.size(); ++j)
                    EXPECT_EQ(run.out[j]->Bytes(), finals[j]) << "line " << j;
            }
        }
}

// Blocks that do not describe the lines a kernel needs convert nothing, at every level.
TEST(KernelBadBlocks, ConvertNothing)
{
    for (const KernelCase& k : kKernels) {
        if (!LevelAvailable(k.level))
            continue;
        const ConverterModel& m = *kvtest::FindModel(k.converter);
        // Each entry breaks one property of a valid block. The last lowers the line count by one,
        // from 2 to 1 for a 4:2:0 source and from 1 to 0 for a single line.
        auto spoil = std::vector<std::pair<const char*, void (*)(PxCnvStepArgs&)>>{
            {"count 0", [](PxCnvStepArgs& a) { a.src[0].symbols = 0; }},
            {"negative count", [](PxCnvStepArgs& a) { a.src[0].symbols = -40; }},
            {"no source planes", [](PxCnvStepArgs& a) { a.nSrc = 0; }},
            {"negative plane count", [](PxCnvStepArgs& a) { a.nSrc = -3; }},
            {"no destination planes", [](PxCnvStepArgs& a) { a.nDst = 0; }},
            {"null destination line", [](PxCnvStepArgs& a) { a.dst[0].lines[0] = nullptr; }},
            {"null source line", [](PxCnvStepArgs& a) { a.src[0].lines[0] = nullptr; }},
            {"too few destination lines", [](PxCnvStepArgs& a) { a.dst[0].count = 0; }},
            {"too few source lines", [](PxCnvStepArgs& a) { a.src[0].count = std::max(0, a.src[0].count - 1); }},
        };
        for (auto& [what, fn] : spoil) {
            SCOPED_TRACE(std::string(k.converter) + "_" + LevelWord(k.level) + ": " + what);
            std::mt19937 rng(5);
            Lines run;
            PxCnvStepArgs args;
            // Build a valid block without converting, then spoil it and convert.
            const KernelCase none{k.converter, k.level, [](const PxCnvStepArgs*) {}};
            // One plane is enough and also necessary: the entries spoil only plane 0, and a second
            // valid plane could still be converted.
            Convert(none, m, 64, 1, Place::Offset, 0, rng, run, args);
            fn(args);
            k.fn(&args);
            // The destination lines were filled with the canary when they were created, so any
            // other byte is a write by the kernel.
            for (auto& o : run.out)
                EXPECT_EQ(o->Bytes(), std::vector<uint8_t>(o->Bytes().size(), kCanary));
        }
    }
}

// More than three planes in a block means the three it holds.
TEST(KernelBadBlocks, PlaneCountAboveThreeIsThree)
{
    for (const KernelCase& k : LevelsOf("Cnv10_16")) {
        const ConverterModel& m = *kvtest::FindModel(k.converter);
        std::mt19937 rng(9);
        Lines run;
        PxCnvStepArgs args;
        const KernelCase none{k.converter, k.level, [](const PxCnvStepArgs*) {}};
        Convert(none, m, 50, 3, Place::Offset, 0, rng, run, args);
        // The model's expectation was computed for three planes of 50, 26 and 16 symbols; a kernel
        // that believed 7 or 9 would index past the block's arrays.
        args.nSrc = 7;
        args.nDst = 9;
        k.fn(&args);
        for (size_t j = 0; j < run.out.size(); ++j)
            EXPECT_EQ(run.out[j]->Bytes(), run.expected[j]);
    }
}

} // namespace
