// isacheck PROGRAM MAP: disassembles PROGRAM with objdump and lists every function outside the
// variant files' own code that holds an instruction beyond the baseline. Exit 0 when there is none.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "IsaCheck.h"

// Returns 1 when wide instructions were found outside the ranges and 2 when the check could not be
// carried out, so a caller can tell the two apart.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: isacheck PROGRAM LINK-MAP\n";
        return 2;
    }
    std::ifstream map(argv[2]);
    if (!map) {
        std::cerr << "isacheck: cannot read " << argv[2] << "\n";
        return 2;
    }
    const auto ranges = isacheck::VariantRanges(map);
    // Without any range, all wide instructions in the variant files would be reported as
    // misplaced.
    if (ranges.empty()) {
        std::cerr << "isacheck: the map names no variant code; is it the program's map?\n";
        return 2;
    }
    // Leaving out the raw bytes puts the mnemonic right after the address, where Check's pattern
    // expects it; -C gives readable function names.
    const std::string command = std::string("objdump -d --no-show-raw-insn -C '") + argv[1] + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        std::cerr << "isacheck: cannot run objdump\n";
        return 2;
    }
    std::stringstream text;
    char buffer[1 << 16];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        text.write(buffer, static_cast<std::streamsize>(n));
    // The output is collected in full before this test, so a partial disassembly from a failed
    // objdump never reaches Check.
    if (pclose(pipe) != 0) {
        std::cerr << "isacheck: objdump failed on " << argv[1] << "\n";
        return 2;
    }
    const auto findings = isacheck::Check(text, ranges);
    for (const auto& f : findings)
        std::cout << f.mnemonic << " in " << f.function << "\n";
    std::cout << findings.size() << " function(s) outside the variant code use wider instructions ("
              << ranges.size() << " variant ranges)\n";
    return findings.empty() ? 0 : 1;
}
