#pragma once
// Which SIMD instruction sets this processor and operating system allow. Code with several
// implementations (pixel converters, transforms) builds one record and picks the widest set it allows.
//
// Environment switch KVAPI_SIMD_LEVEL: one of generic, sse2, sse3, ssse3, sse41, sse42, avx, avx2, avx512.
// When set, every flag above that level reads false, so the narrower code paths can be exercised on a
// machine that has the wider ones. It never raises a flag the processor lacks; an unknown value is
// ignored. The variable is read each time a record is built.

#include <cstdint>

// The SIMD levels in increasing order; each includes the ones before it.
// Avx512 stands for the foundation with the byte and word, vector-length and byte-permute (VBMI) sets.
enum class KvSimdLevel : int { Generic = 0, Sse2, Sse3, Ssse3, Sse41, Sse42, Avx, Avx2, Avx512 };

class CpuFeatures
{
public:
    // Processor identification registers of one leaf.
    struct CpuIdRegs {
        uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
    };
    // Source of the identification: cpuid(leaf, sub-leaf) and the extended control register 0.
    // The detection logic takes them as functions so that tests can describe any processor.
    using CpuIdFn = CpuIdRegs (*)(uint32_t leaf, uint32_t subLeaf);
    using XgetbvFn = uint64_t (*)();

    // Detects this processor's features and applies KVAPI_SIMD_LEVEL.
    CpuFeatures();

    // Detection from the given identification source only (no environment switch).
    static CpuFeatures FromCpuId(CpuIdFn cpuid, XgetbvFn xgetbv);

    // Clears every flag above level.
    void LimitTo(KvSimdLevel level);

    // The highest level whose flag and all flags below it are set.
    KvSimdLevel Level() const;

    // Parses a KVAPI_SIMD_LEVEL value (exact lower-case names); false for null or unknown text.
    static bool ParseLevel(const char* text, KvSimdLevel* level);
    // The lower-case name of a level ("generic" .. "avx512").
    static const char* LevelName(KvSimdLevel level);

    bool m_Sse2 = false;
    bool m_Sse3 = false;
    bool m_Ssse3 = false;
    bool m_Sse41 = false;
    bool m_Sse42 = false;
    bool m_Avx = false;
    bool m_Avx2 = false;
    bool m_Avx512 = false;

private:
    struct NoDetect {};
    explicit CpuFeatures(NoDetect) {}
};
