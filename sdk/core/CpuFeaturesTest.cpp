/*
 * Checks processor detection, limiting and the environment switch. Most tests fill one global
 * described processor, which two fake functions then present as cpuid and xgetbv answers, and
 * compare the detected level with the one its bits allow. The fakes read that global at call time,
 * so it has to be set before detection runs. The last test uses the real processor and changes the
 * process environment, which it puts back at the end.
 */
#include "core/CpuFeatures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

// A described processor for the detection logic.
struct FakeCpu {
    uint32_t highestLeaf = 0;
    CpuFeatures::CpuIdRegs leaf1;
    CpuFeatures::CpuIdRegs leaf7;
    uint64_t xcr0 = 0;
    // Starts at 0 in each fresh description, so copying one into g_cpu also resets the count.
    int xgetbvCalls = 0;
};
// CpuIdFn and XgetbvFn are plain function pointers and can carry no state, so the fakes find their
// processor here.
FakeCpu g_cpu;

CpuFeatures::CpuIdRegs FakeCpuId(uint32_t leaf, uint32_t)
{
    // Leaf 0 reports the highest supported leaf in eax.
    if (leaf == 0) {
        CpuFeatures::CpuIdRegs r;
        r.eax = g_cpu.highestLeaf;
        return r;
    }
    if (leaf > g_cpu.highestLeaf)
        return {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}; // a missing leaf must not be read
    return leaf == 1 ? g_cpu.leaf1 : leaf == 7 ? g_cpu.leaf7 : CpuFeatures::CpuIdRegs{};
}

uint64_t FakeXgetbv()
{
    ++g_cpu.xgetbvCalls;
    return g_cpu.xcr0;
}

// SSE3, SSSE3, SSE4.1, SSE4.2, OSXSAVE and AVX, in bit order.
constexpr uint32_t kLeaf1EcxAll = (1u << 0) | (1u << 9) | (1u << 19) | (1u << 20) | (1u << 27) | (1u << 28);
constexpr uint32_t kLeaf1EdxSse2 = 1u << 26;

// A processor with everything up to AVX2: leaf 7 ebx bit 5 is AVX2, and 0x7 says the OS saves x87,
// XMM and YMM state.
FakeCpu FullCpu()
{
    FakeCpu c;
    c.highestLeaf = 7;
    c.leaf1.ecx = kLeaf1EcxAll;
    c.leaf1.edx = kLeaf1EdxSse2;
    c.leaf7.ebx = 1u << 5;
    c.xcr0 = 0x7;
    return c;
}

// Leaves its copy in g_cpu, so a test can read the xgetbv count afterwards.
KvSimdLevel Detect(const FakeCpu& cpu)
{
    g_cpu = cpu;
    return CpuFeatures::FromCpuId(&FakeCpuId, &FakeXgetbv).Level();
}

TEST(CpuFeatures, DetectionFollowsTheIdentificationBits)
{
    FakeCpu full = FullCpu();
    EXPECT_EQ(KvSimdLevel::Avx2, Detect(full));

    // Leaf 1 is missing too, so the fake would answer it with all ones; detection that ignored the
    // highest leaf would report far more than Generic.
    FakeCpu noLeaves = full;
    noLeaves.highestLeaf = 0;
    EXPECT_EQ(KvSimdLevel::Generic, Detect(noLeaves));

    FakeCpu noLeaf7 = full;
    noLeaf7.highestLeaf = 6;
    EXPECT_EQ(KvSimdLevel::Avx, Detect(noLeaf7));

    // The OS does not save the YMM state: no AVX, and then AVX2 does not count either.
    FakeCpu noYmm = full;
    noYmm.xcr0 = 0x3;
    EXPECT_EQ(KvSimdLevel::Sse42, Detect(noYmm));

    // Without OSXSAVE the control register must not be read at all.
    FakeCpu noOsxsave = full;
    // The AVX bit stays set, so the missing OSXSAVE bit alone brings the level down.
    noOsxsave.leaf1.ecx &= ~(1u << 27);
    EXPECT_EQ(KvSimdLevel::Sse42, Detect(noOsxsave));
    EXPECT_EQ(0, g_cpu.xgetbvCalls);

    // Level() stops at the first gap, here SSSE3, although higher flags are set.
    FakeCpu noSsse3 = full;
    noSsse3.leaf1.ecx &= ~(1u << 9);
    g_cpu = noSsse3;
    CpuFeatures f = CpuFeatures::FromCpuId(&FakeCpuId, &FakeXgetbv);
    EXPECT_EQ(KvSimdLevel::Sse3, f.Level());
    EXPECT_TRUE(f.m_Sse41); // the flags themselves stay independent
    EXPECT_TRUE(f.m_Avx2);
}

// The 512-bit level needs each of its instruction sets and an OS that saves the mask and 512-bit state.
TEST(CpuFeatures, Avx512NeedsEveryPartAndTheRegisterState)
{
    FakeCpu wide = FullCpu();
    wide.leaf7.ebx |= (1u << 16) | (1u << 30) | (1u << 31);
    wide.leaf7.ecx |= 1u << 1;
    // 0xE7 adds bits 5 to 7, the mask and 512-bit register state, to 0x7.
    wide.xcr0 = 0xE7;
    EXPECT_EQ(KvSimdLevel::Avx512, Detect(wide));
    // Each case names the bits to remove from the full description; zero removes nothing from that
    // register.
    const struct {
        const char* missing;
        uint32_t ebx, ecx;
        uint64_t xcr0;
    } cases[] = {{"foundation", 1u << 16, 0, 0}, {"byte/word", 1u << 30, 0, 0}, {"vector length", 1u << 31, 0, 0},
                 {"byte permutes", 0, 1u << 1, 0}, {"512-bit state", 0, 0, 0x80}, {"mask state", 0, 0, 0x20}};
    for (const auto& c : cases) {
        FakeCpu cpu = wide;
        cpu.leaf7.ebx &= ~c.ebx;
        cpu.leaf7.ecx &= ~c.ecx;
        cpu.xcr0 &= ~c.xcr0;
        EXPECT_EQ(KvSimdLevel::Avx2, Detect(cpu)) << c.missing;
    }
}

TEST(CpuFeatures, LimitClearsEveryFlagAboveTheLevel)
{
    g_cpu = FullCpu();
    g_cpu.leaf7.ebx |= (1u << 16) | (1u << 30) | (1u << 31);
    g_cpu.leaf7.ecx |= 1u << 1;
    g_cpu.xcr0 = 0xE7;
    for (int level = 0; level <= static_cast<int>(KvSimdLevel::Avx512); ++level) {
        CpuFeatures f = CpuFeatures::FromCpuId(&FakeCpuId, &FakeXgetbv);
        f.LimitTo(static_cast<KvSimdLevel>(level));
        EXPECT_EQ(level, static_cast<int>(f.Level()));
        // Flag i belongs to level i + 1, since Generic has no flag: level 3 (Ssse3) keeps flags 0
        // to 2.
        const bool flags[] = {f.m_Sse2, f.m_Sse3, f.m_Ssse3, f.m_Sse41, f.m_Sse42, f.m_Avx, f.m_Avx2, f.m_Avx512};
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(i < level, flags[i]) << "level " << level << " flag " << i;
    }
}

TEST(CpuFeatures, EnvironmentSwitchOnlyLowers)
{
    const CpuFeatures real;
    const char* old = std::getenv("KVAPI_SIMD_LEVEL");
    // Copied before the first setenv, which may invalidate the pointer from getenv.
    const std::string saved = old ? old : "";

    for (const char* name : {"generic", "sse2", "sse3", "ssse3", "sse41", "sse42", "avx", "avx2", "avx512"}) {
        KvSimdLevel wanted;
        ASSERT_TRUE(CpuFeatures::ParseLevel(name, &wanted));
        EXPECT_STREQ(name, CpuFeatures::LevelName(wanted));
        setenv("KVAPI_SIMD_LEVEL", name, 1);
        const CpuFeatures forced;
        // On an AVX2 machine "avx512" still gives Avx2, while "sse2" gives Sse2.
        const int expected = std::min(static_cast<int>(wanted), static_cast<int>(real.Level()));
        EXPECT_EQ(expected, static_cast<int>(forced.Level())) << name;
    }
    setenv("KVAPI_SIMD_LEVEL", "AVX2 please", 1);
    EXPECT_FALSE(CpuFeatures::ParseLevel("AVX2 please", nullptr));
    EXPECT_FALSE(CpuFeatures::ParseLevel(nullptr, nullptr));
    EXPECT_EQ(real.Level(), CpuFeatures().Level());

    // An unset variable is removed again rather than left as an empty one.
    if (old)
        setenv("KVAPI_SIMD_LEVEL", saved.c_str(), 1);
    else
        unsetenv("KVAPI_SIMD_LEVEL");
}

} // namespace
