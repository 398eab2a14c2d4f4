/*
 * Finds instructions beyond the baseline that sit outside the code allowed to use them.
 * VariantRanges turns a link map into address ranges, and Check walks a disassembly, asks
 * BeyondBaseline about each mnemonic and compares the addresses of wide ones with those ranges.
 * The map and the disassembly must therefore describe the same linked program, or the addresses do
 * not correspond.
 */
#include "IsaCheck.h"

#include <algorithm>
#include <regex>
#include <sstream>
#include <unordered_set>

namespace isacheck {

namespace {

// A variant file's own code; .text.<mangled name> sections hold shared (vague-linkage) functions.
bool OwnText(const std::string& section)
{
    // The names are compared whole, because a prefix test would also accept the .text.<mangled
    // name> sections.
    return section == ".text" || section == ".text.unlikely" || section == ".text.hot" || section == ".text.startup" ||
           section == ".text.exit";
}

bool VariantObject(const std::string& file)
{
    // The optional closing parenthesis admits archive members, which the map writes as
    // lib.a(name_avx2.cpp.o).
    static const std::regex variant(R"(_(ssse3|sse41|avx2)\.cpp\.o\)?$)");
    return std::regex_search(file, variant);
}

} // namespace

std::vector<Range> VariantRanges(std::istream& map)
{
    // Input sections: " .text  0xADDR  0xSIZE  file"; a long section name puts the rest on the
    // next line.
    std::vector<Range> out;
    // pending holds a section name whose address is expected on the following line; it is empty
    // otherwise.
    std::string line, pending;
    while (std::getline(map, line)) {
        std::istringstream in(line);
        std::string first;
        if (!(in >> first))
            continue;
        std::string section;
        // Input sections are indented by exactly one space, which tells them from output sections
        // starting in the first column.
        if (line.size() > 1 && line[0] == ' ' && line[1] == '.' && first.rfind(".text", 0) == 0) {
            section = first;
        } else if (!pending.empty() && line[0] == ' ' && first.rfind("0x", 0) == 0) {
            section = pending;
            // The first token, here the address, has already been consumed. Resetting the stream
            // to the full line lets the common code below read it again.
            in.clear();
            in.str(line);
        } else {
            pending.clear();
            continue;
        }
        std::string addr, size, file;
        if (!(in >> addr >> size >> file)) {
            pending = section; // the address follows on the next line
            continue;
        }
        pending.clear();
        if (addr.rfind("0x", 0) != 0 || size.rfind("0x", 0) != 0 || !OwnText(section) || !VariantObject(file))
            continue;
        const uint64_t a = std::stoull(addr, nullptr, 16), n = std::stoull(size, nullptr, 16);
        // Ranges are half-open: address 0x1100 with size 0x80 gives 0x1100 up to but not including
        // 0x1180. Empty contributions cover no code and are dropped.
        if (n != 0)
            out.push_back({a, a + n});
    }
    return out;
}

bool BeyondBaseline(const std::string& m)
{
    static const std::unordered_set<std::string> named = {
        // SSSE3
        "pshufb", "phaddw", "phaddd", "phaddsw", "phsubw", "phsubd", "phsubsw", "pmaddubsw", "pmulhrsw", "psignb",
        "psignw", "psignd", "pabsb", "pabsw", "pabsd", "palignr",
        // SSE4.1
        "pblendvb", "pblendw", "blendps", "blendpd", "blendvps", "blendvpd", "dpps", "dppd", "extractps", "insertps",
        "movntdqa", "mpsadbw", "packusdw", "pcmpeqq", "pextrb", "pextrd", "pextrq", "pinsrb", "pinsrd", "pinsrq",
        "pmaxsb", "pmaxsd", "pmaxuw", "pmaxud", "pminsb", "pminsd", "pminuw", "pminud", "pmuldq", "pmulld", "ptest",
        "roundps", "roundpd", "roundss", "roundsd", "phminposuw",
        // SSE4.2
        "pcmpgtq", "pcmpestri", "pcmpestrm", "pcmpistri", "pcmpistrm",
        // BMI2
        "shlx", "shrx", "sarx", "rorx", "pdep", "pext", "mulx", "bzhi"};
    if (named.count(m) != 0)
        return true;
    if (m.rfind("pmovsx", 0) == 0 || m.rfind("pmovzx", 0) == 0)
        return true;
    // Every VEX or EVEX form (AVX, AVX2, FMA, F16C) is spelt with a leading v; verr and verw are not.
    return m.size() > 1 && m[0] == 'v' && m != "verr" && m != "verw";
}

std::vector<Finding> Check(std::istream& disassembly, const std::vector<Range>& allowed)
{
    std::vector<Range> ranges = allowed;
    // The binary search in inside needs the ranges ordered by their start.
    std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.begin < b.begin; });
    const auto inside = [&](uint64_t addr) {
        // Finds the first range starting after addr, so the one before it is the only candidate as
        // long as ranges do not overlap. With a range 0x1100 to 0x1180, address 0x117f is inside
        // and 0x1180 is not.
        auto it = std::upper_bound(ranges.begin(), ranges.end(), addr,
                                   [](uint64_t v, const Range& r) { return v < r.begin; });
        return it != ranges.begin() && addr < std::prev(it)->end;
    };
    static const std::regex header(R"(^([0-9a-f]+) <(.*)>:$)");
    // Prefixes such as lock or rep are skipped so that the second group captures the instruction
    // itself.
    static const std::regex insn(R"(^\s*([0-9a-f]+):\s+(?:(?:rex\S*|lock|rep\S*|data16|notrack|bnd|ds|cs)\s+)*([a-z][a-z0-9]*))");
    std::vector<Finding> out;
    std::string line, function;
    // Starts as true so that nothing is examined before the first function header; each header
    // then clears it.
    bool reported = true;
    std::smatch m;
    while (std::getline(disassembly, line)) {
        if (std::regex_match(line, m, header)) {
            function = m[2];
            reported = false;
            continue;
        }
        if (reported || function.empty() || !std::regex_search(line, m, insn))
            continue;
        const std::string mnemonic = m[2];
        if (!BeyondBaseline(mnemonic))
            continue;
        if (inside(std::stoull(m[1].str(), nullptr, 16)))
            continue;
        out.push_back({function, mnemonic});
        // Silences the rest of this function, which limits it to one finding.
        reported = true;
    }
    return out;
}

} // namespace isacheck
