// The vector variants write the generic object's bytes, at every destination alignment.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "pixel/MxTransform.h"
#include "pixel/MxTransformSlotsTestSupport.h"

using namespace Hlm1_0;

namespace {

struct Level {
    MxTransformVariant variant;
    const char* name;
};

const Level kLevels[] = {{MxTransformVariant::Ssse3, "ssse3"}, {MxTransformVariant::Sse41, "sse41"}, {MxTransformVariant::Avx2, "avx2"}};

CpuFeatures::CpuIdRegs FakeCpuId(uint32_t leaf, uint32_t)
{
    CpuFeatures::CpuIdRegs r;
    if (leaf == 0)
        r.eax = 7;
    if (leaf == 1)
        r.ecx = (1u << 9) | (1u << 19) | (1u << 27) | (1u << 28) | 1u, r.edx = (1u << 26) | (1u << 25);
    if (leaf == 7)
        r.ebx = 1u << 5;
    return r;
}

uint64_t AvxStateSaved() { return 6; }
uint64_t AvxStateNotSaved() { return 2; }

} // namespace

TEST(MxTransformSimd, EveryVariantWritesTheGenericBytes)
{
    for (const Level& level : kLevels) {
        MxTransformPtr t = MxTransform::CreateImplementation(level.variant);
        if (t->Variant() != level.variant) {
            std::printf("skipping %s: not available on this processor\n", level.name);
            continue;
        }
        for (int slot = 0; slot <= 87; ++slot)
            for (int width : {1, 2, 6, 30, 64, 130, 258, 1920})
                for (int offset : {0, 1, 4, 15, 16, 33, 63}) {
                    const std::string diff = kvtest::CheckSlotAgainstGeneric(*t, slot, width, 3, offset, unsigned(slot + width));
                    EXPECT_EQ("", diff) << level.name << " slot " << slot << " width " << width << " offset " << offset;
                }
        for (int slot : {40, 46, 50, 58, 61, 78})
            EXPECT_EQ("", kvtest::CheckSlotAgainstGeneric(*t, slot, 3840, 2, 7, 1u)) << level.name << " slot " << slot;
    }
}

TEST(MxTransformSimd, VariantsMatchTheModelOnGuardedPlanes)
{
    for (const Level& level : kLevels) {
        MxTransformPtr t = MxTransform::CreateImplementation(level.variant);
        if (t->Variant() != level.variant)
            continue;
        for (int slot : {40, 46, 50, 58, 61, 78})
            for (kvtest::Layout layout : {kvtest::Layout::GuardedEnd, kvtest::Layout::GuardedStart, kvtest::Layout::Padded})
                for (int width : {8, 26, 66, 130, 4096})
                    EXPECT_EQ("", kvtest::CheckSlotAgainstModel(*t, slot, width, 5, layout, 3u)) << level.name << " " << slot;
    }
}

TEST(MxTransformSimd, HolderServesTheVariantTheProcessorAndSwitchAllow)
{
    const CpuFeatures avx2 = CpuFeatures::FromCpuId(&FakeCpuId, &AvxStateSaved);
    const CpuFeatures noAvxState = CpuFeatures::FromCpuId(&FakeCpuId, &AvxStateNotSaved);
    EXPECT_EQ(MxTransformVariant::Avx2, MxTransform::ChooseVariant(avx2));
    EXPECT_EQ(MxTransformVariant::Sse41, MxTransform::ChooseVariant(noAvxState));
    // The holder follows KVAPI_SIMD_LEVEL (CTest runs the whole program once per level).
    const char* env = std::getenv("KVAPI_SIMD_LEVEL");
    const MxTransformVariant served = MxTransform::Impl().Variant();
    EXPECT_EQ(MxTransform::ChooseVariant(CpuFeatures()), served);
    if (env != nullptr && std::string(env) == "generic") {
        EXPECT_EQ(MxTransformVariant::Generic, served);
    }
    if (env != nullptr && std::string(env) == "ssse3") {
        EXPECT_EQ(MxTransformVariant::Ssse3, served);
    }
}
