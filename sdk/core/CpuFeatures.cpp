/*
 * Finds which SIMD instruction sets can be used and reduces them to one level. The constructor
 * runs FromCpuId with the real CPUID and XGETBV readers, then lets KVAPI_SIMD_LEVEL lower the
 * result through ParseLevel and LimitTo. FromCpuId takes the readers as parameters, so other
 * register values can be fed in. kLevelNames, the flag lists in LimitTo and Level, and the
 * KvSimdLevel values share one order and must change together.
 */
#include "core/CpuFeatures.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define KV_HAVE_CPUID 1
#else
#define KV_HAVE_CPUID 0
#endif

namespace {

constexpr const char* kLevelNames[] = {"generic", "sse2", "sse3", "ssse3", "sse41", "sse42", "avx", "avx2", "avx512"};
constexpr int kLevelCount = static_cast<int>(sizeof(kLevelNames) / sizeof(kLevelNames[0]));

#if KV_HAVE_CPUID
CpuFeatures::CpuIdRegs HardwareCpuId(uint32_t leaf, uint32_t subLeaf)
{
    CpuFeatures::CpuIdRegs r;
    __cpuid_count(leaf, subLeaf, r.eax, r.ebx, r.ecx, r.edx);
    return r;
}

uint64_t HardwareXgetbv()
{
    uint32_t lo = 0, hi = 0;
    // Only reached when the processor reports that the OS saves extended state, so the
    // instruction exists.
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (static_cast<uint64_t>(hi) << 32) | lo;
}
#endif

constexpr bool Bit(uint32_t word, int bit) { return ((word >> bit) & 1u) != 0; }

} // namespace

CpuFeatures CpuFeatures::FromCpuId(CpuIdFn cpuid, XgetbvFn xgetbv)
{
    // Constructing with NoDetect avoids endless recursion, as the default constructor calls this
    // function.
    CpuFeatures f{NoDetect{}};
    bool zmmState = false;
    if (cpuid == nullptr)
        return f;
    // Leaf 0 gives the highest leaf; a leaf above it need not return its own feature bits.
    const uint32_t highestLeaf = cpuid(0, 0).eax;
    if (highestLeaf >= 1) {
        const CpuIdRegs l1 = cpuid(1, 0);
        f.m_Sse2 = Bit(l1.edx, 26);
        f.m_Sse3 = Bit(l1.ecx, 0);
        f.m_Ssse3 = Bit(l1.ecx, 9);
        f.m_Sse41 = Bit(l1.ecx, 19);
        f.m_Sse42 = Bit(l1.ecx, 20);
        // AVX needs both the instructions and an OS that saves the XMM and YMM state.
        if (Bit(l1.ecx, 27) && Bit(l1.ecx, 28) && xgetbv != nullptr) {
            const uint64_t xcr0 = xgetbv();
            f.m_Avx = (xcr0 & 0x6) == 0x6;
            // The 512-bit registers and the mask registers are saved only when all three state bits are set.
            zmmState = (xcr0 & 0xE6) == 0xE6;
        }
    }
    if (highestLeaf >= 7 && f.m_Avx) {
        const CpuIdRegs l7 = cpuid(7, 0);
        f.m_Avx2 = Bit(l7.ebx, 5);
        // Bits 16, 30 and 31 of EBX are AVX512F, BW and VL, and bit 1 of ECX is VBMI; one missing
        // bit turns the whole level off.
        f.m_Avx512 = f.m_Avx2 && zmmState && Bit(l7.ebx, 16) && Bit(l7.ebx, 30) && Bit(l7.ebx, 31) && Bit(l7.ecx, 1);
    }
    return f;
}

CpuFeatures::CpuFeatures()
{
#if KV_HAVE_CPUID
    *this = FromCpuId(&HardwareCpuId, &HardwareXgetbv);
#endif
    KvSimdLevel forced;
    // An unset or unknown name changes nothing, and a level above the detected one adds no flags.
    if (ParseLevel(std::getenv("KVAPI_SIMD_LEVEL"), &forced))
        LimitTo(forced);
}

void CpuFeatures::LimitTo(KvSimdLevel level)
{
    // For sse2, level 1, clearing starts at index 1 and m_Sse2 stays; generic clears all eight.
    bool* flags[] = {&m_Sse2, &m_Sse3, &m_Ssse3, &m_Sse41, &m_Sse42, &m_Avx, &m_Avx2, &m_Avx512};
    // Flag i belongs to level i + 1.
    for (int i = std::max(0, static_cast<int>(level)); i < 8; ++i)
        *flags[i] = false;
}

KvSimdLevel CpuFeatures::Level() const
{
    const bool flags[] = {m_Sse2, m_Sse3, m_Ssse3, m_Sse41, m_Sse42, m_Avx, m_Avx2, m_Avx512};
    int level = 0;
    // Stops at the first missing set: without SSE4.1 the level is at most ssse3, even if m_Sse42
    // is set.
    while (level < 8 && flags[level])
        ++level;
    return static_cast<KvSimdLevel>(level);
}

bool CpuFeatures::ParseLevel(const char* text, KvSimdLevel* level)
{
    if (text == nullptr)
        return false;
    for (int i = 0; i < kLevelCount; ++i) {
        if (std::strcmp(text, kLevelNames[i]) == 0) {
            if (level != nullptr)
                *level = static_cast<KvSimdLevel>(i);
            return true;
        }
    }
    return false;
}

const char* CpuFeatures::LevelName(KvSimdLevel level)
{
    const int i = static_cast<int>(level);
    return (i >= 0 && i < kLevelCount) ? kLevelNames[i] : "generic";
}
