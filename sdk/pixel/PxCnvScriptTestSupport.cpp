/*
 * Supplies what the converter tests run on and what they compare with. A PiecePicture holds the
 * planes of one frame piece in guarded buffers, and RunScript feeds two of them to a compiled
 * script, pass by pass through BindPass, until Run refuses. The expected result comes from
 * ModelConversion, which sends unpacked symbols through a chain of converter models, a whole
 * picture per step. Compare then unpacks the real output and names the first symbol that differs.
 * StoreOf ties a format number to its storage for both sides, so a wrong entry there misreads
 * input and output alike.
 */
#include "pixel/PxCnvScriptTestSupport.h"

#include <algorithm>
#include <map>
#include <sstream>

namespace kvtest {

using PixelConversions::PxCnvScript;
using PixelConversions::PxCnvStepArgs;

namespace {

// Answers CPUID for an imagined processor with everything up to AVX2, so that profiles do not
// depend on the machine running the tests.
CpuFeatures::CpuIdRegs FullCpuId(uint32_t leaf, uint32_t)
{
    CpuFeatures::CpuIdRegs r;
    // Leaf 0 gives the highest leaf supported; 7 is needed for the AVX2 bit to be within reach.
    if (leaf == 0)
        r.eax = 7;
    if (leaf == 1) {
        // Bit 26 of edx is SSE2. The ecx bits are, in order, SSE3, SSSE3, SSE4.1, SSE4.2, OSXSAVE
        // and AVX; OSXSAVE tells that XGETBV may be used.
        r.edx = 1u << 26;
        r.ecx = (1u << 0) | (1u << 9) | (1u << 19) | (1u << 20) | (1u << 27) | (1u << 28);
    }
    if (leaf == 7)
        r.ebx = 1u << 5;
    return r;
}

// Bits 0 to 2 say that the system saves x87, SSE and AVX registers; AVX needs the last two besides
// its CPUID bit.
uint64_t FullXgetbv() { return 0x7; }

} // namespace

const char* ProfileName(Profile p)
{
    switch (p) {
    case Profile::Avx2: return "avx2";
    case Profile::Sse41: return "sse41";
    case Profile::Ssse3: return "ssse3";
    case Profile::None: return "none";
    }
    return "?";
}

// Starts from the full processor and cuts down. The limits are looser than the profile names:
// Sse41 keeps SSE4.2, and None still keeps SSE3.
CpuFeatures MakeProfile(Profile p)
{
    CpuFeatures f = CpuFeatures::FromCpuId(&FullCpuId, &FullXgetbv);
    switch (p) {
    case Profile::Avx2: f.LimitTo(KvSimdLevel::Avx2); break;
    case Profile::Sse41: f.LimitTo(KvSimdLevel::Sse42); break;
    case Profile::Ssse3: f.LimitTo(KvSimdLevel::Ssse3); break;
    case Profile::None: f.LimitTo(KvSimdLevel::Sse3); break;
    }
    return f;
}

// A feature the profile lacks asks nothing of the machine, so an SSSE3 profile passes on an AVX2
// machine, while an AVX2 profile fails where AVX2 is absent.
bool MachineRuns(const CpuFeatures& cpu)
{
    const CpuFeatures m;
    return (!cpu.m_Avx2 || m.m_Avx2) && (!cpu.m_Sse41 || m.m_Sse41) && (!cpu.m_Ssse3 || m.m_Ssse3);
}

PiecePicture::PiecePicture(const KvMxFramePieceProps& piece)
{
    for (const MxPlaneProps& p : piece.GetPlanes()) {
        m_lines.push_back(p.m_Lines);
        m_symbols.push_back(p.m_Width);
        m_lineBytes.push_back(p.GetLineBytes(1));
        // Lines lie back to back without padding. A plane with no lines still gets one byte, so
        // the buffer is not empty.
        const size_t bytes = std::max<size_t>(1, size_t(p.m_Lines) * size_t(p.GetLineBytes(1)));
        m_planes.push_back(std::make_unique<GuardedBuffer>(bytes, GuardedBuffer::Edge::End));
    }
}

void PiecePicture::Fill(std::mt19937& rng)
{
    // Four bytes from each draw: a whole HD picture takes millions of them.
    for (auto& p : m_planes) {
        uint8_t* d = p->data();
        uint32_t bits = 0;
        for (size_t i = 0; i < p->size(); ++i) {
            // Byte 5, for example, takes bits 8 to 15 of the draw made at byte 4. Each plane
            // starts with a new draw.
            if (i % 4 == 0)
                bits = uint32_t(rng());
            d[i] = uint8_t(bits >> (8 * (i % 4)));
        }
    }
}

void PiecePicture::Fill(uint8_t value)
{
    for (auto& p : m_planes)
        std::fill(p->data(), p->data() + p->size(), value);
}

PixelConversions::PxCnvStepArgs BindPass(const PxCnvScript& script, const PiecePicture& src, const PiecePicture& dst,
                                         int pass)
{
    PxCnvStepArgs io;
    auto bind = [&](const PiecePicture& pic, PixelConversions::PxCnvPlane* planes, int32_t& n, int lineCount,
                    const int32_t* factor) {
        n = pic.Planes();
        for (int p = 0; p < pic.Planes(); ++p) {
            const int k = lineCount / factor[p];
            planes[p].count = k;
            for (int j = 0; j < k && j < 8; ++j) {
                const int line = pass * k + j;
                // A line past the end becomes null while the count stays k, and that null makes
                // Run refuse the pass.
                planes[p].lines[j] = line < pic.Lines(p) ? pic.Line(p, line) : nullptr;
            }
        }
    };
    bind(src, io.src, io.nSrc, script.srcLineCount, script.srcFactor);
    bind(dst, io.dst, io.nDst, script.dstLineCount, script.dstFactor);
    return io;
}

int RunScript(PxCnvScript& script, const PiecePicture& src, const PiecePicture& dst)
{
    if (script.srcLineCount <= 0 || src.Planes() < 1)
        return 0;
    int passes = 0;
    while (script.Run(BindPass(script, src, dst, passes)).first != 0)
        ++passes;
    return passes;
}

Store StoreOf(int format)
{
    // A number not listed counts as 8-bit, so a new 10-bit or 16-bit format has to be added here.
    switch (format) {
    case 16: return Store::V210;
    case 1: case 3: case 5: case 17: case 18: case 19: case 20: case 22: case 24: return Store::W10;
    case 2: case 6: case 8: case 10: case 12: case 21: case 23: case 25: return Store::W16;
    default: return Store::W8;
    }
}

PlaneSyms ReadPicture(const PiecePicture& pic, int format)
{
    PlaneSyms out(size_t(pic.Planes()));
    for (int p = 0; p < pic.Planes(); ++p)
        for (int l = 0; l < pic.Lines(p); ++l)
            out[size_t(p)].push_back(Unpack(StoreOf(format), pic.Line(p, l), pic.Symbols(p)));
    return out;
}

namespace {

PlaneSyms Apply(const ConverterModel& m, const PlaneSyms& in, RgbForm rgb, int group)
{
    const PxCnvStepArgs args;
    PlaneSyms out;
    // Plane-wise models treat planes alike and give one line per group. With 2 lines per group, a
    // plane of 7 lines gives 3 and drops the last.
    if (m.planeWise) {
        out.resize(in.size());
        for (size_t p = 0; p < in.size(); ++p)
            for (size_t g = 0; g + size_t(m.linesPerPlane) <= in[p].size(); g += size_t(m.linesPerPlane)) {
                std::vector<Syms> lines(in[p].begin() + long(g), in[p].begin() + long(g) + m.linesPerPlane);
                out[p].push_back(m.model(lines, int(lines[0].size()), args, rgb, group)[0]);
            }
        return out;
    }
    std::map<int, int> inPer, outPer;
    for (const LineSpec& s : m.in)
        ++inPer[s.plane];
    for (const LineSpec& s : m.out)
        ++outPer[s.plane];
    // The number of planes serves as the index limit, so output planes must be numbered from 0
    // without gaps.
    out.resize(outPer.size());
    const size_t groups = in[0].size() / size_t(inPer[0]);
    for (size_t g = 0; g < groups; ++g) {
        std::vector<Syms> lines;
        for (const LineSpec& s : m.in) {
            const size_t line = g * size_t(inPer[s.plane]) + size_t(s.line);
            // A source that runs short ends the conversion with the lines made so far.
            if (size_t(s.plane) >= in.size() || line >= in[size_t(s.plane)].size())
                return out;
            lines.push_back(in[size_t(s.plane)][line]);
        }
        const std::vector<Syms> o = m.model(lines, int(lines[0].size()), args, rgb, group);
        for (size_t j = 0; j < m.out.size(); ++j)
            out[size_t(m.out[j].plane)].push_back(o[j]);
    }
    return out;
}

// The layout converter between Uyvy10 and a format's family; empty when they share the layout.
std::string LayoutStep(int format, bool fromUyvy)
{
    // Formats that differ just in bit depth share a family, as 9, 10 and 18 do; depth is a
    // separate step of the chain.
    static const std::map<int, std::string> kFamily = {
        {14, "Rgb10"}, {22, "Rgb10"}, {23, "Rgb10"}, {16, "V210"}, {7, "Y10"}, {8, "Y10"}, {17, "Y10"},
        {13, "Yuv420P2_10"}, {20, "Yuv420P2_10"}, {21, "Yuv420P2_10"}, {9, "Yuv422P10"}, {10, "Yuv422P10"},
        {18, "Yuv422P10"}, {11, "Yuv422P2_10"}, {12, "Yuv422P2_10"}, {19, "Yuv422P2_10"}, {4, "Yuyv10"},
        {5, "Yuyv10"}, {6, "Yuyv10"}};
    const auto it = kFamily.find(format);
    if (it == kFamily.end())
        return "";
    // The pair swap is its own inverse: one model serves both directions.
    if (fromUyvy || it->second == "Yuyv10")
        return "Uyvy10_" + it->second;
    return it->second + "_Uyvy10";
}

int Bits(int format)
{
    switch (StoreOf(format)) {
    case Store::W8: return 8;
    case Store::W16: return 16;
    default: return 10;
    }
}

} // namespace

// One side must be format 1; when the source is not, dstFormat is not looked at. Scaling sits at
// the Uyvy10 end of the chain, the layout its models take. From 1 to 9 with f = 2 the steps are
// Uyvy10_Scale2, Uyvy10_Yuv422P10 and Cnv10_8.
PlaneSyms ModelConversion(const PlaneSyms& src, int srcFormat, int dstFormat, int f, RgbForm rgb, int rgbGroup)
{
    std::vector<std::string> chain;
    const std::string scale = f == 2 ? "Uyvy10_Scale2" : f == 4 ? "Uyvy10_Scale4" : "";
    if (srcFormat == 1) {
        chain = {scale, LayoutStep(dstFormat, true), Bits(dstFormat) == 8 ? "Cnv10_8" : Bits(dstFormat) == 16 ? "Cnv10_16" : ""};
    } else {
        chain = {Bits(srcFormat) == 8 ? "Cnv8_10" : Bits(srcFormat) == 16 ? "Cnv16_10" : "", LayoutStep(srcFormat, false), scale};
    }
    // Here all three steps above are empty, so the copy model is named instead.
    if (srcFormat == 1 && dstFormat == 1 && f == 1)
        chain = {"Copy10"};
    PlaneSyms pic = src;
    for (const std::string& name : chain)
        if (!name.empty()) {
            const ConverterModel* m = FindModel(name);
            // An empty picture comes back for an unknown model, which Compare reports as a plane
            // count mismatch.
            if (m == nullptr)
                return {};
            pic = Apply(*m, pic, rgb, rgbGroup);
        }
    return pic;
}

std::string Compare(const PlaneSyms& expected, const PiecePicture& actual, int format)
{
    std::ostringstream s;
    if (int(expected.size()) != actual.Planes())
        return "plane count";
    for (size_t p = 0; p < expected.size(); ++p) {
        // Fewer expected lines than real ones are accepted, because a script leaves an incomplete
        // last pass undone; the lines beyond are not compared. A plane with no expected line is an
        // error, or it would pass unchecked.
        if (expected[p].empty() || int(expected[p].size()) > actual.Lines(int(p)))
            return "lines of plane " + std::to_string(p) + ": " + std::to_string(expected[p].size());
        for (size_t l = 0; l < expected[p].size(); ++l) {
            const Syms& e = expected[p][l];
            if (e.empty() || int(e.size()) > actual.Symbols(int(p))) {
                s << "symbols of plane " << p << " line " << l << ": " << e.size();
                return s.str();
            }
            const Syms a = Unpack(StoreOf(format), actual.Line(int(p), int(l)), int(e.size()));
            for (size_t i = 0; i < e.size(); ++i)
                if (a[i] != e[i]) {
                    s << "plane " << p << " line " << l << " symbol " << i << ": " << a[i] << " != " << e[i];
                    return s.str();
                }
        }
    }
    return "";
}

} // namespace kvtest
