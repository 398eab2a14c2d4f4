// The converter registry against the table of converters, their lookups, the selection for each
// processor profile (and for the processor this run has), and the two-step fallbacks against the
// independent model.

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "pixel/PxCnvConverter.h"
#include "pixel/PxCnvModelTestSupport.h"
#include "pixel/PxCnvScriptTestSupport.h"

using namespace PixelConversions;
using kvtest::Profile;

namespace {

// These tests hold the converter registry to hand-written expectations. The rows of kTable and
// kFlagBits run in registry order, so one index selects a converter, its row and its bit numbers.
// The selection tests turn each chosen function back into a level number through LevelOf and
// compare the list with ExpectedLevels. The fallback tests build argument blocks over guarded
// buffers, run the function and compare the bytes with the model's result.
struct Row {
    const wchar_t* name;
    int in, out;
    std::vector<uint64_t> ids;
    std::vector<std::pair<int, int>> formats;
    std::vector<int> levels;
};

// Pairs are (source, destination) and their order counts, because the test compares whole vectors
// and DestinationFormat returns the first match.
const std::vector<std::pair<int, int>> kWidth8_10 = {{0, 1}, {14, 22}, {15, 24}, {7, 17}, {13, 20}, {9, 18}, {11, 19}, {4, 5}};
// Swaps the two sides of each pair and keeps the order of the list: {0, 1} in first place becomes
// {1, 0} in first place.
std::vector<std::pair<int, int>> Reversed(const std::vector<std::pair<int, int>>& v)
{
    std::vector<std::pair<int, int>> r;
    for (auto [s, d] : v)
        r.push_back({d, s});
    return r;
}
// The sources here are the destinations of kWidth8_10 in the same order, and kCopy pairs those
// same formats with themselves.
const std::vector<std::pair<int, int>> kWidth10_16 = {{1, 2}, {22, 23}, {24, 25}, {17, 8}, {20, 21}, {18, 10}, {19, 12}, {5, 6}};
const std::vector<std::pair<int, int>> kCopy = {{1, 1}, {22, 22}, {24, 24}, {17, 17}, {20, 20}, {18, 18}, {19, 19}, {5, 5}};

// A row's position is the index its converter must report, so rows cannot be reordered on their
// own. Ids stand in the order the steps run: {0x40, 0x4} splits first and widens afterwards.
// Levels stand in the converter's table order, not in order of preference; 3 is the reference
// level, which no profile below expects to be chosen.
const std::vector<Row> kTable = {
    {L"Cnv8_10", 1, 1, {0x1}, kWidth8_10, {3, 2, 4, 0}},
    {L"Cnv10_8", 1, 1, {0x2}, Reversed(kWidth8_10), {3, 2, 4, 0}},
    {L"Cnv10_16", 1, 1, {0x4}, kWidth10_16, {3, 2, 4, 0}},
    {L"Cnv16_10", 1, 1, {0x8}, Reversed(kWidth10_16), {3, 2, 4, 0}},
    {L"Rgb10_Uyvy10", 1, 1, {0x40000}, {{22, 1}}, {3, 2, 4}},
    {L"Uyvy10_Rgb10", 1, 1, {0x200}, {{1, 22}}, {3, 2, 4, 0}},
    {L"Uyvy10_Scale2", 2, 1, {0x400}, {{1, 1}}, {3, 2, 4}},
    {L"Uyvy10_Scale4", 4, 1, {0x800}, {{1, 1}}, {3, 2, 4}},
    {L"Uyvy10_Y10", 1, 1, {0x20}, {{1, 17}}, {3, 2, 4}},
    {L"Y10_Uyvy10", 1, 1, {0x4000}, {{17, 1}}, {3, 2, 4}},
    {L"Uyvy10_Yuv420P2_10", 2, 2, {0x100}, {{1, 20}}, {3, 2, 4, 0}},
    {L"Yuv420P2_10_Uyvy10", 2, 2, {0x20000}, {{20, 1}}, {3, 2, 4}},
    {L"Uyvy10_Yuv422P10", 1, 1, {0x40}, {{1, 18}}, {3, 2, 4, 0}},
    {L"Yuv422P10_Uyvy10", 1, 1, {0x8000}, {{18, 1}}, {3, 2, 4}},
    {L"Uyvy10_Yuv422P2_10", 1, 1, {0x80}, {{1, 19}}, {3, 2, 4, 0}},
    {L"Yuv422P2_10_Uyvy10", 1, 1, {0x10000}, {{19, 1}}, {3, 2, 4}},
    {L"Uyvy10_Yuyv10", 1, 1, {0x10}, {{1, 5}}, {3, 2, 4, 0}},
    {L"Yuyv10_Uyvy10", 1, 1, {0x2000}, {{5, 1}}, {3, 2, 4, 0}},
    {L"Uyvy10_V210", 1, 1, {0x1000}, {{1, 16}}, {3, 2, 5, 0}},
    {L"V210_Uyvy10", 1, 1, {0x80000}, {{16, 1}}, {3, 2, 5}},
    {L"Copy10", 1, 1, {0x100000}, kCopy, {3, 2}},
    {L"Uyvy10_Yuv422P16", 1, 1, {0x40, 0x4}, {{1, 10}}, {4}},
    {L"Uyvy10_Yuv422P8", 1, 1, {0x40, 0x2}, {{1, 9}}, {4}},
    {L"Uyvy10_Yuv422P2_16", 1, 1, {0x80, 0x4}, {{1, 12}}, {4, 0}},
    {L"Uyvy10_Yuv422P2_8", 1, 1, {0x80, 0x2}, {{1, 11}}, {4}},
    {L"Uyvy10_Yuyv8", 1, 1, {0x10, 0x2}, {{1, 4}}, {4}},
    {L"Uyvy10_Yuyv16", 1, 1, {0x10, 0x4}, {{1, 6}}, {4}},
    {L"Yuv422P8_Uyvy10", 1, 1, {0x1, 0x8000}, {{9, 1}}, {4}},
    {L"Yuv422P16_Uyvy10", 1, 1, {0x8, 0x8000}, {{10, 1}}, {4}},
    {L"Yuv422P2_8_Uyvy10", 1, 1, {0x1, 0x10000}, {{11, 1}}, {4}},
    {L"Yuv422P2_16_Uyvy10", 1, 1, {0x8, 0x10000}, {{12, 1}}, {4}},
};

// The flag bits by converter, in the order the other half of the pixel conversion numbers them.
const std::vector<std::vector<int>> kFlagBits = {
    {0}, {1}, {2}, {3}, {18}, {9}, {10}, {11}, {5}, {14}, {8}, {17}, {6}, {15}, {7}, {16}, {4}, {13}, {12}, {19}, {20},
    {6, 2}, {6, 1}, {7, 2}, {7, 1}, {4, 1}, {4, 2}, {0, 15}, {3, 15}, {0, 16}, {3, 16},
};

// Keeps the low byte of each wide character, which is enough for the plain ASCII converter names.
// The pointer must not be null, since the loop reads it at once.
std::string Narrow(const wchar_t* w)
{
    std::string s;
    for (; *w; ++w)
        s += char(*w);
    return s;
}

TEST(PxCnvRegistry, MatchesTheTableRowByRow)
{
    const auto all = PxCnvRegistry::All();
    // Must stop the test on a mismatch, because the loop below indexes kTable by the registry's
    // size.
    ASSERT_EQ(kTable.size(), all.size());
    // Collects the id masks seen so far, so that two converters with the same set of elementary
    // steps are caught.
    std::set<uint64_t> unions;
    for (size_t i = 0; i < all.size(); ++i) {
        const PxCnvConverter& c = *all[i];
        const Row& r = kTable[i];
        SCOPED_TRACE(Narrow(r.name));
        EXPECT_EQ(std::wstring(r.name), c.name);
        EXPECT_EQ(int(i), c.index);
        EXPECT_EQ(r.in, c.linesIn);
        EXPECT_EQ(r.out, c.linesOut);
        // Copying the span into a vector makes the comparison cover length and order as well as
        // the values.
        EXPECT_EQ(r.ids, std::vector<uint64_t>(c.ids.begin(), c.ids.end()));
        std::vector<std::pair<int, int>> formats;
        for (const PxCnvFormatPair& f : c.formats)
            formats.push_back({f.src, f.dst});
        EXPECT_EQ(r.formats, formats);
        std::vector<int> levels;
        for (const PxCnvImpl& impl : c.impls) {
            levels.push_back(impl.level);
            EXPECT_NE(nullptr, impl.fn);
        }
        EXPECT_EQ(r.levels, levels);
        // Rebuilds the mask from separately written bit numbers. Row 21 has bits 6 and 2, giving
        // 0x40 | 0x4 = 0x44, which must equal the union of its ids 0x40 and 0x4.
        uint64_t bits = 0;
        for (int b : kFlagBits[i])
            bits |= uint64_t(1) << b;
        EXPECT_EQ(bits, c.IdUnion());
        // The second member of insert's result is false when the mask was already present, so a
        // mask must identify one converter.
        EXPECT_TRUE(unions.insert(c.IdUnion()).second) << "shared id union";
    }
    // The pair swap is its own inverse: both directions share their functions.
    for (size_t k = 0; k < Converters::Uyvy10_Yuyv10.impls.size(); ++k)
        EXPECT_EQ(Converters::Uyvy10_Yuyv10.impls[k].fn, Converters::Yuyv10_Uyvy10.impls[k].fn);
}

TEST(PxCnvRegistry, Lookups)
{
    // The first pair of Cnv10_8 is {1, 0}, the reverse of {0, 1}; format 16 on the next line is
    // the source of none of its pairs.
    EXPECT_EQ(0, Converters::Cnv10_8.DestinationFormat(1));
    EXPECT_EQ(-1, Converters::Cnv10_8.DestinationFormat(16));
    // The union of the ids 0x1 and 0x8000.
    EXPECT_EQ(0x8001u, Converters::Yuv422P8_Uyvy10.IdUnion());
    EXPECT_EQ(nullptr, Converters::Copy10.ImplementationAt(PxCnvLevelSsse3));
    EXPECT_EQ(nullptr, Converters::Uyvy10_Yuv422P8.ImplementationAt(PxCnvLevelGeneric));
    // Level 1 occurs in no row of the table, so the lookup has to give null instead of a
    // neighbouring level.
    EXPECT_EQ(nullptr, Converters::Cnv8_10.ImplementationAt(1));
    // Uyvy10_V210 lists its levels as 3, 2, 5, 0, so the SSE4.1 entry is at position 2.
    EXPECT_EQ(Converters::Uyvy10_V210.impls[2].fn, Converters::Uyvy10_V210.ImplementationAt(PxCnvLevelSse41));
}

// The level a selected function belongs to; -1 for a two-step fallback.
int LevelOf(const PxCnvConverter& c, PxCnvStepFn fn)
{
    // Listed implementations are tried first, so -1 is given only for a function that the
    // converter's own table does not hold.
    for (const PxCnvImpl& i : c.impls)
        if (i.fn == fn)
            return i.level;
    // A one-step converter has a null fallback, so a null selection would compare equal to it. The
    // extra null test turns that case into -2, a value no expectation contains.
    return fn == PxCnvTwoStepFallback(c) && fn != nullptr ? -1 : -2;
}

// Derives the expected level of each converter in registry order, which lets the caller compare
// one whole list per profile.
std::vector<int> ExpectedLevels(Profile p)
{
    std::vector<int> v;
    for (const PxCnvConverter* c : PxCnvRegistry::All()) {
        const std::string n = Narrow(c->name);
        // Two ids mark a converter that may need the fallback, because its row can lack the
        // portable level.
        const bool twoStep = c->ids.size() == 2;
        switch (p) {
        case Profile::Avx2: {
            static const std::set<std::string> kAvx2 = {"Cnv8_10", "Cnv10_8", "Cnv10_16", "Cnv16_10", "Uyvy10_Rgb10",
                "Uyvy10_Yuv420P2_10", "Uyvy10_Yuv422P10", "Uyvy10_Yuv422P2_10", "Uyvy10_Yuyv10", "Yuyv10_Uyvy10",
                "Uyvy10_V210", "Uyvy10_Yuv422P2_16"};
            // The names in the set have an AVX2 entry. Among the others, V210_Uyvy10 stops at
            // SSE4.1, Copy10 has nothing above the portable level, and the rest fall to SSSE3.
            v.push_back(kAvx2.count(n) ? 0 : n == "V210_Uyvy10" ? 5 : n == "Copy10" ? 2 : 4);
            break;
        }
        case Profile::Sse41: v.push_back(n == "Uyvy10_V210" || n == "V210_Uyvy10" ? 5 : n == "Copy10" ? 2 : 4); break;
        // The two V210 converters have no SSSE3 entry, so without SSE4.1 they drop straight to the
        // portable level 2.
        case Profile::Ssse3: v.push_back(n == "Uyvy10_V210" || n == "V210_Uyvy10" || n == "Copy10" ? 2 : 4); break;
        // Without vector instructions a two-step converter has no usable level of its own and must
        // get the fallback, shown as -1.
        case Profile::None: v.push_back(twoStep ? -1 : 2); break;
        }
    }
    return v;
}

TEST(PxCnvRegistry, SelectionPerProcessor)
{
    for (Profile p : kvtest::kProfiles) {
        SCOPED_TRACE(kvtest::ProfileName(p));
        // The functions are only compared here and not called, so a profile may claim instruction
        // sets that the running processor lacks.
        const auto selection = PxCnvRegistry::ChooseAll(kvtest::MakeProfile(p));
        std::vector<int> levels;
        for (const PxCnvConverter* c : PxCnvRegistry::All()) {
            EXPECT_NE(nullptr, selection[size_t(c->index)]);
            levels.push_back(LevelOf(*c, selection[size_t(c->index)]));
        }
        EXPECT_EQ(ExpectedLevels(p), levels);
    }
}

// The process's selection follows the processor as KVAPI_SIMD_LEVEL leaves it (CTest may run this
// program once per level).
TEST(PxCnvRegistry, ProcessSelectionFollowsThisProcessor)
{
    const CpuFeatures cpu;
    const auto expected = PxCnvRegistry::ChooseAll(cpu);
    for (const PxCnvConverter* c : PxCnvRegistry::All()) {
        EXPECT_EQ(expected[size_t(c->index)], c->Selected()) << Narrow(c->name);
        ASSERT_NE(nullptr, c->Selected());
        const int level = LevelOf(*c, c->Selected());
        // The equality above compares two results of the same choice, so this checks separately
        // that the processor supports the level. The reference level 3 and the unknown marker -2
        // both fail.
        EXPECT_TRUE(level == -1 || level == 2 || (level == 4 && cpu.m_Ssse3) || (level == 5 && cpu.m_Sse41) ||
                    (level == 0 && cpu.m_Avx2))
            << Narrow(c->name) << " level " << level;
    }
}

// The fallback of every two-step converter gives what the model of the converter gives, for every
// count, with lines that end at an inaccessible page, and it writes nothing beyond the symbols.
TEST(PxCnvRegistry, TwoStepFallbacksEqualTheModel)
{
    // Each count from 0 to 100 covers the partial groups at the end of a line; the larger ones add
    // lengths on both sides of 512 and much longer lines.
    std::vector<int> counts;
    for (int n = 0; n <= 100; ++n)
        counts.push_back(n);
    for (int n : {511, 512, 513, 1040, 3840})
        counts.push_back(n);
    for (const PxCnvConverter* c : PxCnvRegistry::All()) {
        const PxCnvStepFn fn = PxCnvTwoStepFallback(*c);
        if (c->ids.size() != 2) {
            EXPECT_EQ(nullptr, fn);
            continue;
        }
        ASSERT_NE(nullptr, fn);
        const kvtest::ConverterModel& m = *kvtest::FindModel(Narrow(c->name));
        for (int n : counts) {
            SCOPED_TRACE(Narrow(c->name) + " n " + std::to_string(n));
            // Seeding with the count makes the input of a failing case the same on the next run.
            std::mt19937 rng{uint32_t(n)};
            std::vector<std::unique_ptr<kvtest::GuardedBuffer>> ins, outs;
            std::vector<kvtest::Syms> inSyms;
            PxCnvStepArgs args;
            for (const kvtest::LineSpec& s : m.in) {
                const size_t bytes = kvtest::StoreBytes(s.store, s.symbols(n));
                // The buffer ends at the inaccessible page, so reading one byte too many faults.
                // It gets at least one byte even when a count of zero needs none.
                ins.push_back(std::make_unique<kvtest::GuardedBuffer>(std::max<size_t>(bytes, 1), kvtest::GuardedBuffer::Edge::End));
                uint8_t* p = ins.back()->data();
                // Random bytes also fill bits that belong to no symbol. The model gets its input
                // by unpacking these same bytes, so both sides start from identical samples.
                for (size_t i = 0; i < ins.back()->size(); ++i)
                    p[i] = uint8_t(rng());
                inSyms.push_back(kvtest::Unpack(s.store, p, s.symbols(n)));
                // The plane count becomes the highest plane number plus one, whatever order the
                // model lists its lines in.
                args.nSrc = std::max(args.nSrc, s.plane + 1);
                args.src[s.plane] = {1, {p}, s.symbols(n)};
            }
            const std::vector<kvtest::Syms> expected = m.model(inSyms, n, args, kvtest::RgbForm::None, 0);
            for (size_t j = 0; j < m.out.size(); ++j) {
                const size_t bytes = kvtest::StoreBytes(m.out[j].store, m.out[j].symbols(n));
                // Eight bytes filled with 0xA5 lie between the symbols and the inaccessible page.
                // A short overrun shows as a changed byte, a longer one faults.
                outs.push_back(std::make_unique<kvtest::GuardedBuffer>(bytes + 8, kvtest::GuardedBuffer::Edge::End));
                std::memset(outs.back()->data(), 0xA5, bytes + 8);
                args.nDst = std::max(args.nDst, m.out[j].plane + 1);
                args.dst[m.out[j].plane] = {1, {outs.back()->data()}, m.out[j].symbols(n)};
            }
            fn(&args);
            for (size_t j = 0; j < m.out.size(); ++j) {
                const size_t bytes = kvtest::StoreBytes(m.out[j].store, m.out[j].symbols(n));
                // Comparing packed bytes instead of symbols also checks the unused bits of the
                // last byte.
                const std::vector<uint8_t> want = kvtest::Pack(m.out[j].store, expected[j]);
                const uint8_t* got = outs[j]->data();
                EXPECT_EQ(want, std::vector<uint8_t>(got, got + bytes)) << "line " << j;
                for (size_t i = bytes; i < bytes + 8; ++i)
                    EXPECT_EQ(0xA5, got[i]) << "written past the symbols, line " << j;
            }
        }
    }
}

TEST(PxCnvRegistry, TwoStepFallbackConvertsNothingForABadBlock)
{
    uint8_t src[64] = {}, dst[3][64];
    std::memset(dst, 0xA5, sizeof dst);
    PxCnvStepArgs args;
    args.nSrc = 1;
    // Sixteen packed symbols split into eight lumas and eight chroma symbols, so the block is
    // sound except for the fault each call introduces.
    args.src[0] = {1, {src}, 16};
    args.nDst = 1; // two planes needed
    args.dst[0] = {1, {dst[0]}, 8};
    args.dst[1] = {1, {dst[1]}, 8};
    PxCnvTwoStepFallback(Converters::Uyvy10_Yuv422P2_8)(&args);
    // The second case supplies both planes but leaves the chroma line null. The valid luma plane
    // must stay untouched too.
    args.nDst = 2;
    args.dst[1].lines[0] = nullptr;
    PxCnvTwoStepFallback(Converters::Uyvy10_Yuv422P2_8)(&args);
    for (auto& d : dst)
        for (uint8_t b : d)
            ASSERT_EQ(0xA5, b);
    // Passes if the call returns, since a null block leaves nothing to compare.
    PxCnvTwoStepFallback(Converters::Uyvy10_Yuv422P2_8)(nullptr);
}

} // namespace
