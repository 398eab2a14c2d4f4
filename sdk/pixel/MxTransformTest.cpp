/*
 * Checks how the transform picks its SIMD variant and whether the BT-specific converters match the
 * general ones. The first tests feed hand-built or environment-limited processor features to
 * ChooseVariant, then compare the shared holder and freshly created objects with that choice. The
 * last test runs each specialised converter and its slot on the same random picture and measures
 * the largest byte difference. The environment test changes process-wide state and puts it back
 * before it ends.
 */
#include "pixel/MxTransform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "pixel/TransformTestSupport.h"

using namespace Hlm1_0;

namespace {

// Builds a feature set that doesn't depend on the processor running the test. LimitTo comes first
// so that the assignments after it have the last word; SSE2 and SSE3 are on in every set, and AVX
// follows AVX2.
CpuFeatures Features(bool ssse3, bool sse41, bool avx2)
{
    CpuFeatures f;
    f.LimitTo(KvSimdLevel::Generic);
    f.m_Sse2 = f.m_Sse3 = true;
    f.m_Ssse3 = ssse3;
    f.m_Sse41 = sse41;
    f.m_Avx = f.m_Avx2 = avx2;
    return f;
}

} // namespace

TEST(MxTransform, ChoosesTheWidestVariantTheProcessorAllows)
{
    EXPECT_EQ(MxTransformVariant::Generic, MxTransform::ChooseVariant(Features(false, false, false)));
    EXPECT_EQ(MxTransformVariant::Ssse3, MxTransform::ChooseVariant(Features(true, false, false)));
    EXPECT_EQ(MxTransformVariant::Sse41, MxTransform::ChooseVariant(Features(true, true, false)));
    EXPECT_EQ(MxTransformVariant::Avx2, MxTransform::ChooseVariant(Features(true, true, true)));
}

TEST(MxTransform, EnvironmentSwitchForcesANarrowerVariant)
{
    const char* old = std::getenv("KVAPI_SIMD_LEVEL");
    // The text is copied because a later setenv may invalidate the pointer getenv returned. The
    // checks below are EXPECT, not ASSERT, so a failure still reaches the code that restores the
    // variable.
    const std::string saved = old ? old : "";
    setenv("KVAPI_SIMD_LEVEL", "generic", 1);
    EXPECT_EQ(MxTransformVariant::Generic, MxTransform::ChooseVariant(CpuFeatures()));
    // SSE2 alone lies below the narrowest vector variant, SSSE3, so the answer is again Generic.
    setenv("KVAPI_SIMD_LEVEL", "sse2", 1);
    EXPECT_EQ(MxTransformVariant::Generic, MxTransform::ChooseVariant(CpuFeatures()));
    if (old)
        setenv("KVAPI_SIMD_LEVEL", saved.c_str(), 1);
    else
        unsetenv("KVAPI_SIMD_LEVEL");
}

TEST(MxTransform, HolderServesOneImplementationForTheProcess)
{
    MxTransform& a = MxTransform::Impl();
    MxTransform& b = MxTransform::Impl();
    EXPECT_EQ(&a, &b);
    // The holder is a separate object from the implementation it serves, so their addresses must
    // differ.
    EXPECT_NE(static_cast<const MxTransform*>(&a), &MxTransform::Holder());
    // The holder's variant is the one its implementation object reports, never wider than allowed.
    EXPECT_EQ(MxTransform::Holder().Variant(), a.Variant());
    // Comparing as integers relies on the enumerators growing from narrow to wide.
    EXPECT_LE(static_cast<int>(a.Variant()), static_cast<int>(MxTransform::ChooseVariant(CpuFeatures())));
    for (MxTransformVariant v : {MxTransformVariant::Generic, MxTransformVariant::Ssse3, MxTransformVariant::Sse41,
                                 MxTransformVariant::Avx2}) {
        MxTransformPtr impl = MxTransform::CreateImplementation(v);
        // An ASSERT, because the next line dereferences the pointer. The object may report a
        // narrower variant than requested, but not a wider one.
        ASSERT_NE(nullptr, impl);
        EXPECT_LE(static_cast<int>(impl->Variant()), static_cast<int>(v));
    }
}

// The matrix-specialised converters agree with their slots within one code value (their rounding
// differs), at every line length and with the flip, and stay inside their planes.
TEST(MxTransform, MatrixSpecialisedConvertersAgreeWithTheirSlots)
{
    using Fn = void (MxTransform::*)(MxTransform::P, MxTransform::P, const MxYccToRgbCoeffs&);
    using Back = void (MxTransform::*)(MxTransform::P, MxTransform::P);
    struct Forward {
        Fn fn;
        int matrix, bpp;
        const MxYccToRgbCoeffs& table;
    };
    // The slot takes its matrix from the plane's field, the specialised function from its name and
    // table. The rows pair 1 with BT.601 and 2 with BT.709, while 3, 0 and, in the table below, -1
    // are all expected to act as BT.2020.
    const Forward forward[] = {
        {&MxTransform::Uyvy8ToBgr8Bt601, 1, 3, kMxYccToRgbBt601},   {&MxTransform::Uyvy8ToBgr8Bt709, 2, 3, kMxYccToRgbBt709},
        {&MxTransform::Uyvy8ToBgr8Bt2020, 3, 3, kMxYccToRgbBt2020}, {&MxTransform::Uyvy8ToBgrx8Bt601, 1, 4, kMxYccToRgbBt601},
        {&MxTransform::Uyvy8ToBgrx8Bt709, 2, 4, kMxYccToRgbBt709},  {&MxTransform::Uyvy8ToBgrx8Bt2020, 0, 4, kMxYccToRgbBt2020},
    };
    const std::pair<Back, int> back[] = {
        {&MxTransform::Bgr8ToUyvy8Bt601, 1}, {&MxTransform::Bgr8ToUyvy8Bt709, 2}, {&MxTransform::Bgr8ToUyvy8Bt2020, -1}};

    MxTransform& t = MxTransform::Impl();
    std::mt19937 rng(31);
    // Largest byte difference in plane 0. Both samples are widened to int before subtracting so
    // that 3 - 5 gives -2 and not 254. The loops take their bounds from the first picture, so both
    // must have the same format and size.
    const auto maxDiff = [](const kvtest::TestPicture& a, const kvtest::TestPicture& b) {
        int worst = 0;
        for (int i = 0; i < a.Lines(); ++i) {
            const std::vector<uint8_t> x = a.LineBytes(0, i), y = b.LineBytes(0, i);
            for (size_t k = 0; k < x.size(); ++k)
                worst = std::max(worst, std::abs(int(x[k]) - int(y[k])));
        }
        return worst;
    };
    // Odd widths end in the middle of a two-pixel UYVY group; the others lie around likely vector
    // step sizes.
    for (int w : {1, 2, 7, 8, 11, 12, 16, 21, 64}) {
        for (bool flip : {false, true}) {
            SCOPED_TRACE("width " + std::to_string(w) + (flip ? " flipped" : ""));
            kvtest::TestPicture uyvy(0, w, 3, kvtest::Layout::GuardedEnd), bgr(14, w, 3, kvtest::Layout::GuardedEnd);
            uyvy.FillRandom(rng);
            bgr.FillRandom(rng);
            // Only the sources are flipped. Both converters read the same flipped source, so their
            // outputs can still be compared line by line.
            uyvy.Planes()[0].topDown = bgr.Planes()[0].topDown = !flip;
            for (const Forward& f : forward) {
                kvtest::TestPicture ours(f.bpp == 3 ? 14 : 15, w, 3, kvtest::Layout::GuardedEnd),
                    slot(f.bpp == 3 ? 14 : 15, w, 3, kvtest::Layout::GuardedEnd);
                ours.Planes()[0].matrix = slot.Planes()[0].matrix = f.matrix;
                (t.*f.fn)(uyvy.Planes()[0], ours.Planes()[0], f.table);
                if (f.bpp == 3)
                    t.Uyvy8ToBgr8(uyvy.Planes()[0], slot.Planes()[0]);
                else
                    t.Uyvy8ToBgrx8(uyvy.Planes()[0], slot.Planes()[0]);
                EXPECT_LE(maxDiff(ours, slot), 1) << "matrix " << f.matrix << " bytes " << f.bpp;
            }
            // The way back has no table argument; the matrix is set on the UYVY destination, where
            // the slot looks for it.
            for (const auto& [fn, matrix] : back) {
                kvtest::TestPicture ours(0, w, 3, kvtest::Layout::GuardedEnd), slot(0, w, 3, kvtest::Layout::GuardedEnd);
                ours.Planes()[0].matrix = slot.Planes()[0].matrix = matrix;
                (t.*fn)(bgr.Planes()[0], ours.Planes()[0]);
                t.Bgr8ToUyvy8(bgr.Planes()[0], slot.Planes()[0]);
                EXPECT_LE(maxDiff(ours, slot), 1) << "matrix " << matrix;
            }
        }
    }
}
