// The script generator: the planning cases of its rules, the chains it must refuse, and a sweep of
// Uyvy10 against every format code and size relation on four processor profiles, each script run
// over a whole guarded picture and compared with the model of the conversion.

#include <gtest/gtest.h>

#include <chrono>
#include <span>
#include <string>
#include <vector>

#include "pixel/PxCnvScriptGen.h"
#include "pixel/PxCnvScriptTestSupport.h"

#include "TestScale.h"

using namespace PixelConversions;
using kvtest::Profile;

namespace {

KvMxFramePieceProps Piece(int format, int width, int lines) { return KvMxFramePieceProps(KVAPI_MXPIECE_VIDEO, format, width, lines, 0); }

PxCnvScriptGen Gen(Profile p) { return PxCnvScriptGen(kvtest::MakeProfile(p)); }

std::vector<PxCnvPathEntry> Path(PxCnvScriptGen& g, int sf, int sw, int sl, int df, int dw, int dl)
{
    g.srcPiece = Piece(sf, sw, sl);
    g.dstPiece = Piece(df, dw, dl);
    return g.ChoosePath(g.RequiredIds());
}

using namespace Converters;

TEST(PxCnvScriptGen, RequiredIdsAndPaths)
{
    struct Case {
        const char* what;
        Profile profile;
        int sf, sw, sl, df, dw, dl;
        std::vector<uint64_t> ids;
        std::vector<PxCnvPathEntry> path;
    };
    const Case cases[] = {
        {"copy", Profile::Avx2, 1, 1920, 1080, 1, 1920, 1080, {0x100000}, {{2, &Copy10}}},
        {"half", Profile::Avx2, 1, 1920, 1080, 1, 960, 540, {0x400}, {{4, &Uyvy10_Scale2}}},
        {"2 by 4", Profile::Avx2, 1, 1920, 1080, 1, 960, 270, {0x100000}, {{2, &Copy10}}},
        {"3 by 3", Profile::Avx2, 1, 1920, 1080, 1, 640, 360, {0x100000}, {{2, &Copy10}}},
        {"4:2:0", Profile::Avx2, 1, 1920, 1080, 20, 1920, 1080, {0x100}, {{0, &Uyvy10_Yuv420P2_10}}},
        {"two-step wins", Profile::Avx2, 9, 1920, 1080, 1, 1920, 1080, {0x1, 0x8000}, {{4, &Yuv422P8_Uyvy10}}},
        {"no ssse3", Profile::None, 1, 1920, 1080, 9, 1920, 1080, {0x40, 0x2}, {{2, &Uyvy10_Yuv422P10}, {2, &Cnv10_8}}},
        {"quarter 4:2:0", Profile::Avx2, 1, 1920, 1080, 20, 480, 270, {0x800, 0x100},
         {{4, &Uyvy10_Scale4}, {0, &Uyvy10_Yuv420P2_10}}},
        // The level-0 attempt orders the depth converter first and gets stuck; a later one chains.
        {"luma 8", Profile::Avx2, 1, 1920, 1080, 7, 1920, 1080, {0x20, 0x2}, {{4, &Uyvy10_Y10}, {4, &Cnv10_8}}},
        {"luma 16", Profile::Avx2, 1, 1920, 1080, 8, 1920, 1080, {0x20, 0x4}, {{4, &Uyvy10_Y10}, {4, &Cnv10_16}}},
        {"v210 sse41", Profile::Sse41, 16, 1920, 1080, 1, 1920, 1080, {0x80000}, {{5, &V210_Uyvy10}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PxCnvScriptGen g = Gen(c.profile);
        g.srcPiece = Piece(c.sf, c.sw, c.sl);
        g.dstPiece = Piece(c.df, c.dw, c.dl);
        EXPECT_EQ(c.ids, g.RequiredIds());
        if (!c.ids.empty()) {
            EXPECT_EQ(c.path, g.ChoosePath(c.ids));
        }
    }
}

TEST(PxCnvScriptGen, StagesCallsAndOrderOfQuarterSize420)
{
    PxCnvScriptGen g = Gen(Profile::Avx2);
    const auto path = Path(g, 1, 1920, 1080, 20, 480, 270);
    std::vector<PxCnvNodeDesc> stages;
    ASSERT_TRUE(g.DescribeStages(path, stages));
    ASSERT_EQ(3u, stages.size());
    EXPECT_EQ(8, stages[0].linesPerPass);
    EXPECT_EQ(2, stages[1].linesPerPass);
    EXPECT_EQ(2, stages[2].linesPerPass);
    EXPECT_EQ(4, stages[0].linesPerCall);
    EXPECT_EQ(2, stages[1].linesPerCall);
    EXPECT_EQ(1, stages[1].piece.GetPixelFormat());
    EXPECT_EQ(480, stages[1].piece.GetWidth());

    PxCnvScript s;
    ASSERT_EQ(KVAPI_OK, g.Generate(Piece(1, 1920, 1080), Piece(20, 480, 270), s));
    ASSERT_EQ(3, s.stepCount);
    // Two scaler calls fill the intermediate ring of two lines; then the 4:2:0 call.
    EXPECT_EQ(Uyvy10_Scale4.ImplementationAt(4), s.steps[0].impl);
    EXPECT_EQ(Uyvy10_Scale4.ImplementationAt(4), s.steps[1].impl);
    EXPECT_EQ(Uyvy10_Yuv420P2_10.ImplementationAt(0), s.steps[2].impl);
    EXPECT_EQ(8, s.srcLineCount);
    EXPECT_EQ(2, s.dstLineCount);
    ASSERT_EQ(1, s.nodeBufferCount);
    EXPECT_EQ(s.nodeBuffers[0].planes[0].lines[0], s.steps[0].args.dst[0].lines[0]);
    EXPECT_EQ(s.nodeBuffers[0].planes[0].lines[1], s.steps[1].args.dst[0].lines[0]);
    EXPECT_EQ(s.nodeBuffers[0].planes[0].lines[1], s.steps[2].args.src[0].lines[1]);
}

TEST(PxCnvScriptGen, OneStepAndTwoLevelTwoEntries)
{
    PxCnvScript s;
    ASSERT_EQ(KVAPI_OK, Gen(Profile::Avx2).Generate(Piece(9, 1920, 1080), Piece(1, 1920, 1080), s));
    ASSERT_EQ(1, s.stepCount);
    EXPECT_EQ(Yuv422P8_Uyvy10.ImplementationAt(4), s.steps[0].impl);

    PxCnvScriptGen g = Gen(Profile::None);
    std::vector<PxCnvNodeDesc> stages;
    ASSERT_TRUE(g.DescribeStages(Path(g, 1, 1920, 1080, 9, 1920, 1080), stages));
    ASSERT_EQ(3u, stages.size());
    EXPECT_EQ(18, stages[1].piece.GetPixelFormat());
    EXPECT_EQ(1, stages[1].linesPerCall);
    ASSERT_EQ(KVAPI_OK, g.Generate(Piece(1, 1920, 1080), Piece(9, 1920, 1080), s));
    EXPECT_EQ(2, s.stepCount);
    EXPECT_EQ(1, s.nodeBufferCount);
    EXPECT_EQ(3, s.nodeBuffers[0].nPlanes);
}

TEST(PxCnvScriptGen, RefusalsLeaveTheScriptAsItWas)
{
    struct Case {
        int sf, sw, sl, df, dw, dl;
        KVAPI_RESULT result;
    };
    const Case cases[] = {
        {9, 1920, 1080, 0, 1920, 1080, KVAPI_E_INVALID_FORMAT},
        {1, 1920, 1080, 3, 1920, 1080, KVAPI_E_NOT_SUPPORTED},
        {1, 1920, 1080, 15, 1920, 1080, KVAPI_E_NOT_SUPPORTED},
        {1, 1920, 1080, 24, 1920, 1080, KVAPI_E_NOT_SUPPORTED},
        {25, 1920, 1080, 1, 1920, 1080, KVAPI_E_INTERNAL},
        {1, 1920, 1080, 1, 960, 270, KVAPI_E_NOT_SUPPORTED},
        {1, 1920, 1080, 9, 640, 360, KVAPI_E_NOT_SUPPORTED},
        {1, 1920, 1080, 1, 1920, 1000, KVAPI_E_NOT_SUPPORTED},
        {1, 1920, 1080, 1, 1920, 0, KVAPI_E_NOT_SUPPORTED},
        {1, 1920, 1080, 26, 1920, 1080, KVAPI_E_NOT_SUPPORTED},
        {-1, 1920, 1080, 1, 1920, 1080, KVAPI_E_INTERNAL},
    };
    for (Profile p : kvtest::kProfiles)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.sf) + " to " + std::to_string(c.df) + " " + kvtest::ProfileName(p));
            PxCnvScript s;
            ASSERT_EQ(KVAPI_OK, Gen(p).Generate(Piece(1, 720, 4), Piece(7, 720, 4), s));
            const int steps = s.stepCount;
            const PxCnvStep* before = s.steps.get();
            EXPECT_EQ(c.result, Gen(p).Generate(Piece(c.sf, c.sw, c.sl), Piece(c.df, c.dw, c.dl), s));
            EXPECT_EQ(steps, s.stepCount);
            EXPECT_EQ(before, s.steps.get());
        }
}

// The level of the RGB step a script chose, as the model's form and body group.
void RgbFormOf(const PxCnvScript& s, kvtest::RgbForm& form, int& group)
{
    form = kvtest::RgbForm::None;
    group = 0;
    for (int k = 0; k < s.stepCount; ++k)
        for (const PxCnvConverter* c : {&Uyvy10_Rgb10, &Rgb10_Uyvy10})
            for (const PxCnvImpl& i : c->impls)
                if (i.fn == s.steps[k].impl) {
                    const bool toRgb = c == &Uyvy10_Rgb10;
                    form = i.level == 2 ? kvtest::RgbForm::Generic : i.level == 3 ? kvtest::RgbForm::Reference : kvtest::RgbForm::Vector;
                    group = i.level == 4 ? (toRgb ? 16 : 24) : i.level == 0 ? 32 : 0;
                }
}

// Formats the chain rules reach from and to Uyvy10.
bool Reachable(int format) { return format >= 0 && format <= 23 && format != 3 && format != 15; }

struct Size {
    const char* what;
    int f;      // expected scaling, 0 for none possible
    int dw, dl; // divisors of the width and lines (0: mixed)
};

struct Geometry {
    int width, lines;
};

// The widest profile this machine runs, as KVAPI_SIMD_LEVEL leaves it.
Profile MachineProfile()
{
    for (Profile p : kvtest::kProfiles)
        if (kvtest::MachineRuns(kvtest::MakeProfile(p)))
            return p;
    return Profile::None;
}

// Every profile plans every script. Under a sanitizer only the machine's own profile then converts
// pictures: CTest runs the program once per processor level, so the four runs together still put
// every script of every profile through its pictures, each with the kernels its processor chooses.
void Sweep(std::span<const Size> sizes, std::span<const Geometry> small, std::span<const Geometry> full,
           std::span<const bool> directions)
{
    std::mt19937 rng(7);
    double slowest = 0;
    for (Profile p : kvtest::kProfiles) {
        const CpuFeatures cpu = kvtest::MakeProfile(p);
        const bool runs = kvtest::MachineRuns(cpu) && (!kTestSanitized || p == MachineProfile());
        for (int code = -1; code <= 26; ++code)
            for (bool toUyvy : directions)
                for (const Size& size : sizes)
                    for (Geometry geo : p == Profile::Avx2 ? full : small) {
                        // Uyvy10 is the larger side when scaling from it, the smaller when scaling into it.
                        const int bigW = geo.width * (size.dw > 1 ? size.dw : 1), bigL = geo.lines * (size.dl > 1 ? size.dl : 1);
                        const int sw = toUyvy ? bigW : geo.width * size.dw, sl = toUyvy ? bigL : geo.lines * size.dl;
                        const int dw = toUyvy ? bigW / size.dw : geo.width, dl = toUyvy ? bigL / size.dl : geo.lines;
                        const int sf = toUyvy ? code : 1, df = toUyvy ? 1 : code;
                        const std::string what = std::string(kvtest::ProfileName(p)) + " " + std::to_string(sf) + " to " +
                                                 std::to_string(df) + " " + size.what + " " + std::to_string(sw) + "x" +
                                                 std::to_string(sl) + " to " + std::to_string(dw) + "x" + std::to_string(dl);
                        SCOPED_TRACE(what);
                        const KvMxFramePieceProps src = Piece(sf, sw, sl), dst = Piece(df, dw, dl);
                        PxCnvScriptGen g(cpu);
                        PxCnvScript s;
                        const auto t0 = std::chrono::steady_clock::now();
                        const KVAPI_RESULT r = g.Generate(src, dst, s);
                        slowest = std::max(slowest, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
                        const bool expectOk = Reachable(code) && size.f != 0;
                        if (r != KVAPI_OK) {
                            EXPECT_EQ(0, s.stepCount);
                            EXPECT_FALSE(expectOk) << KvapiResult2Str(r);
                            continue;
                        }
                        EXPECT_TRUE(expectOk);
                        if (!runs)
                            continue;
                        kvtest::PiecePicture in(src), out(dst);
                        in.Fill(rng);
                        out.Fill(uint8_t(0x5A));
                        const int passes = kvtest::RunScript(s, in, out);
                        EXPECT_EQ(sl / s.srcLineCount, passes);
                        kvtest::RgbForm form;
                        int group;
                        RgbFormOf(s, form, group);
                        auto expected = kvtest::ModelConversion(kvtest::ReadPicture(in, sf), sf, df, size.f, form, group);
                        // Lines left over after the last whole pass are not converted.
                        for (size_t q = 0; q < expected.size() && q < 3; ++q)
                            if (expected[q].size() > size_t(passes * s.dstLineCount / s.dstFactor[q]))
                                expected[q].resize(size_t(passes * s.dstLineCount / s.dstFactor[q]));
                        EXPECT_EQ("", kvtest::Compare(expected, out, df));
                    }
    }
    // Planning runs once per script; a loop in the ordering would never get here.
    EXPECT_LT(slowest, 0.5);
    std::printf("slowest Generate: %.1f us\n", slowest * 1e6);
}

const Size kSizes[] = {{"equal", 1, 1, 1}, {"half", 2, 2, 2}, {"quarter", 4, 4, 4}, {"2 by 4", 0, 2, 4}, {"3 by 3", 0, 3, 3}};

TEST(PxCnvScriptGen, SweepOfEveryCodeAgainstUyvy10)
{
    const Geometry pictures[] = {{720, 13}, {37, 9}};
    const bool both[] = {false, true};
    Sweep(kSizes, pictures, pictures, both);
}

// Whole 1080-line pictures, 1920 wide, with the AVX2 profile, in each direction. Under a sanitizer 40
// lines of the full width: every pass size divides them as it divides 1080, so the scripts still run
// whole passes down the picture with their line rings wrapping many times, each line 1920 wide.
const Geometry kFullHd[] = {{1920, TestScaled(1080, 40)}};

TEST(PxCnvScriptGen, SweepOfFullHdPicturesFromUyvy10)
{
    const bool from[] = {false};
    Sweep(std::span<const Size>(kSizes, 1), {}, kFullHd, from);
}

TEST(PxCnvScriptGen, SweepOfFullHdPicturesIntoUyvy10)
{
    const bool into[] = {true};
    Sweep(std::span<const Size>(kSizes, 1), {}, kFullHd, into);
}

} // namespace
