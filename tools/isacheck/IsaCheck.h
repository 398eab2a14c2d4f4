#pragma once
// The instruction-set check: in a linked program, instructions beyond the baseline (SSSE3, SSE4.1,
// SSE4.2, AVX and later VEX forms, BMI2) may appear only in code that a file compiled for its own
// instruction set defines for itself (sections .text of an object named *_ssse3/_sse41/_avx2.cpp.o).
// An inline function with vague linkage that such a file instantiated is shared program-wide: the
// linker may keep its wide copy for every caller, so it counts as outside and must stay narrow.

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace isacheck {

struct Range {
    uint64_t begin, end;
};

// The address ranges of the variant files' own code, from a GNU ld link map.
std::vector<Range> VariantRanges(std::istream& map);

// True for a mnemonic that needs more than the SSE2 baseline.
bool BeyondBaseline(const std::string& mnemonic);

struct Finding {
    std::string function;
    std::string mnemonic;
};

// The functions of `objdump -d --no-show-raw-insn` output that lie outside every range and hold a
// wide instruction (the first one each).
std::vector<Finding> Check(std::istream& disassembly, const std::vector<Range>& allowed);

} // namespace isacheck
