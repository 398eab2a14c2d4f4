#include "pixel/MxTransform.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace Hlm1_0;

namespace {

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
    const std::string saved = old ? old : "";
    setenv("KVAPI_SIMD_LEVEL", "generic", 1);
    EXPECT_EQ(MxTransformVariant::Generic, MxTransform::ChooseVariant(CpuFeatures()));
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
    EXPECT_NE(static_cast<const MxTransform*>(&a), &MxTransform::Holder());
    // The holder's variant is the one its implementation object reports, never wider than allowed.
    EXPECT_EQ(MxTransform::Holder().Variant(), a.Variant());
    EXPECT_LE(static_cast<int>(a.Variant()), static_cast<int>(MxTransform::ChooseVariant(CpuFeatures())));
    for (MxTransformVariant v : {MxTransformVariant::Generic, MxTransformVariant::Ssse3, MxTransformVariant::Sse41,
                                 MxTransformVariant::Avx2}) {
        MxTransformPtr impl = MxTransform::CreateImplementation(v);
        ASSERT_NE(nullptr, impl);
        EXPECT_LE(static_cast<int>(impl->Variant()), static_cast<int>(v));
    }
}
