/*
 * Exercises the three functions of the instruction-set check on small hand-written inputs: a link
 * map, a list of mnemonics and a disassembly. The texts imitate the layout of the real tools'
 * output, including its leading spaces and tabs, because the parsers depend on it.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "IsaCheck.h"

using namespace isacheck;

// Three of the six entries survive. The first is dropped for its file name, the mangled section
// because its function is shared, and the last because it is data. The kept .text.unlikely entry
// also covers the archive-member spelling.
TEST(IsaCheck, MapGivesOnlyTheVariantFilesOwnText)
{
    std::istringstream map(
        " .text          0x0000000000001000      0x100 sdk/x.dir/pixel/MxTransform.cpp.o\n"
        " .text          0x0000000000001100       0x80 sdk/x.dir/pixel/MxTransformSimd_avx2.cpp.o\n"
        " .text._ZN6Hlm1_07Packed10LoadEPKh\n"
        "                0x0000000000001180       0x20 sdk/x.dir/pixel/MxTransformSimd_avx2.cpp.o\n"
        " .text.unlikely 0x0000000000001200       0x10 libkvapi_pixel.a(PxCnvKernels_ssse3.cpp.o)\n"
        " .text          0x0000000000001300       0x40 sdk/x.dir/pixel/PxCnvKernels_sse41.cpp.o\n"
        " .data          0x0000000000002000       0x40 sdk/x.dir/pixel/PxCnvKernels_sse41.cpp.o\n");
    const auto r = VariantRanges(map);
    ASSERT_EQ(3u, r.size());
    EXPECT_EQ(0x1100u, r[0].begin);
    // The end is exclusive, 0x1100 + 0x80, and is also where the dropped shared function begins.
    EXPECT_EQ(0x1180u, r[0].end);
    EXPECT_EQ(0x1200u, r[1].begin);
    EXPECT_EQ(0x1300u, r[2].begin);
}

// The narrow cases include near misses: pextrw and pshufd belong to SSE2 although pextrd and
// pshufb are wide, and verw starts with v without being a VEX form.
TEST(IsaCheck, WideInstructionsAreThoseBeyondSse2)
{
    const struct {
        const char* mnemonic;
        bool wide;
    } cases[] = {{"pshufb", true},   {"pmaddubsw", true}, {"pmovzxbw", true}, {"pextrd", true}, {"vmovdqu", true},
                 {"vzeroupper", true}, {"shlx", true},    {"movdqu", false},  {"pextrw", false}, {"pshufd", false},
                 {"punpcklbw", false}, {"verw", false},   {"mov", false},     {"paddw", false}};
    for (const auto& c : cases)
        EXPECT_EQ(c.wide, BeyondBaseline(c.mnemonic)) << c.mnemonic;
}

// Kernel lies inside the range, while Load starts exactly at its exclusive end and so counts as
// outside.
TEST(IsaCheck, FlagsWideCodeOutsideTheRangesOnly)
{
    std::istringstream text("0000000000001000 <Generic()>:\n"
                            "    1000:\tmovdqu (%rdi),%xmm0\n"
                            "    1004:\tret\n"
                            "\n"
                            "0000000000001100 <TfAvx2::Kernel(unsigned char*)>:\n"
                            "    1100:\tvmovdqu (%rdi),%ymm0\n"
                            "    1104:\tvzeroupper\n"
                            "\n"
                            "0000000000001180 <Packed10::Load(unsigned char const*)>:\n"
                            "    1180:\tmov (%rdi),%eax\n"
                            "    1184:\tvpshufb %xmm1,%xmm0,%xmm0\n"
                            "    1188:\tpshufb %xmm1,%xmm0\n");
    const auto f = Check(text, {{0x1100, 0x1180}});
    ASSERT_EQ(1u, f.size());
    EXPECT_EQ("Packed10::Load(unsigned char const*)", f[0].function);
    // Load holds two wide instructions, but only the first is reported.
    EXPECT_EQ("vpshufb", f[0].mnemonic);
}
