// Compiling hand-made call lists: steps, line counts, factors, rings and where each step's line
// pointers point; Run's binding and its refusals; compile failures that leave the script cleared.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pixel/PxCnvScript.h"

using namespace PixelConversions;
using namespace PixelConversions::Converters;

namespace {

// In the lists below kind 0 is the caller's source, 1 an intermediate node and 2 the destination;
// MakeNodes copies the four numbers straight into a PxCnvNode.
struct NodeSpec {
    int kind, index, lpc, format;
};
// srcNode and dstNode are positions in the case's node list, which MakeCalls turns into pointers
// without a range check.
struct CallSpec {
    int level;
    const PxCnvConverter* converter;
    int srcNode, srcSlot, dstNode, dstSlot;
};
// Where line j of plane p on one side of step k points: a slot position of the caller's lines, a ring
// line, or nothing.
struct Ptr {
    int step;
    bool dst;
    int plane, line;
    enum { Slot, Ring, Null } what;
    // Slot uses a alone, Ring uses both, and Null ignores them.
    int a, b; // slot position; or ring index and ring line
};

// A factor divides the pass's line count to give the lines of one plane: the 4:2:0 case has 2
// destination lines and factors 1 and 2, so 2 luma lines and 1 chroma line.
struct Case {
    const char* what;
    std::vector<NodeSpec> nodes;
    std::vector<CallSpec> calls;
    int steps, srcLines, dstLines;
    std::vector<int> srcFactor, dstFactor;
    std::vector<std::vector<int>> rings; // lines per plane of each ring
    std::vector<Ptr> ptrs;
};

std::vector<PxCnvNode> MakeNodes(const std::vector<NodeSpec>& specs)
{
    std::vector<PxCnvNode> nodes(specs.size());
    for (size_t i = 0; i < specs.size(); ++i) {
        nodes[i].kind = specs[i].kind;
        nodes[i].index = specs[i].index;
        nodes[i].linesPerCall = specs[i].lpc;
        nodes[i].piece.Set(specs[i].format, 64, 1, -1);
    }
    return nodes;
}

// The calls keep addresses of elements of nodes, so the caller must hold that vector, at its size,
// for as long as it uses the calls. That is why the tests store the nodes in a variable first.
std::vector<PxCnvCall> MakeCalls(const std::vector<CallSpec>& specs, const std::vector<PxCnvNode>& nodes)
{
    std::vector<PxCnvCall> calls;
    for (const CallSpec& c : specs)
        calls.push_back({c.level, c.converter, &nodes[size_t(c.srcNode)], c.srcSlot, &nodes[size_t(c.dstNode)], c.dstSlot});
    return calls;
}

TEST(PxCnvScript, CompileCases)
{
    const Case cases[] = {
        {"copy", {{0, 0, 1, 1}, {2, 1, 1, 1}}, {{2, &Copy10, 0, 0, 1, 0}}, 1, 1, 1, {1}, {1}, {},
         {{0, false, 0, 0, Ptr::Slot, 0, 0}, {0, true, 0, 0, Ptr::Slot, 0, 0}}},
        {"scale2", {{0, 0, 2, 1}, {2, 1, 1, 1}}, {{2, &Uyvy10_Scale2, 0, 0, 1, 0}}, 1, 2, 1, {1}, {1}, {},
         {{0, false, 0, 1, Ptr::Slot, 1, 0}}},
        {"4:2:0", {{0, 0, 2, 1}, {2, 1, 2, 20}}, {{2, &Uyvy10_Yuv420P2_10, 0, 0, 1, 0}}, 1, 2, 2, {1}, {1, 2}, {},
         {{0, true, 0, 1, Ptr::Slot, 1, 0}, {0, true, 1, 0, Ptr::Slot, 0, 0}, {0, true, 1, 1, Ptr::Null, 0, 0}}},
        {"planar ring", {{0, 0, 1, 1}, {1, 1, 1, 18}, {2, 2, 1, 9}},
         {{2, &Uyvy10_Yuv422P10, 0, 0, 1, 0}, {2, &Cnv10_8, 1, 0, 2, 0}}, 2, 1, 1, {1}, {1, 1, 1}, {{1, 1, 1}},
         {{0, true, 2, 0, Ptr::Ring, 0, 0}, {1, false, 2, 0, Ptr::Ring, 0, 0}, {1, true, 1, 0, Ptr::Slot, 0, 0}}},
        {"4:2:0 ring", {{0, 0, 2, 1}, {1, 1, 2, 20}, {2, 2, 1, 13}},
         {{2, &Uyvy10_Yuv420P2_10, 0, 0, 1, 0}, {2, &Cnv10_8, 1, 0, 2, 0}, {2, &Cnv10_8, 1, 1, 2, 0}}, 3, 2, 2, {1}, {1, 2},
         {{2, 1}},
         {{1, false, 1, 0, Ptr::Ring, 0, 0}, {2, false, 1, 0, Ptr::Ring, 0, 0}, {2, false, 0, 0, Ptr::Ring, 0, 1},
          {1, true, 1, 0, Ptr::Slot, 0, 0}, {2, true, 1, 0, Ptr::Null, 0, 0}, {2, true, 0, 0, Ptr::Slot, 1, 0}}},
        {"empty", {}, {}, 0, 0, 0, {}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto nodes = MakeNodes(c.nodes);
        const auto calls = MakeCalls(c.calls, nodes);
        PxCnvScript s;
        ASSERT_EQ(KVAPI_OK, s.Compile(calls));
        EXPECT_EQ(c.steps, s.stepCount);
        EXPECT_EQ(c.srcLines, s.srcLineCount);
        EXPECT_EQ(c.dstLines, s.dstLineCount);
        // Factors are checked for the planes a case lists; an empty list checks none.
        for (size_t p = 0; p < c.srcFactor.size(); ++p)
            EXPECT_EQ(c.srcFactor[p], s.srcFactor[p]);
        for (size_t p = 0; p < c.dstFactor.size(); ++p)
            EXPECT_EQ(c.dstFactor[p], s.dstFactor[p]);
        // The counts are asserted, not just expected, because the loops below index the script's
        // rings by the expected numbers.
        ASSERT_EQ(int(c.rings.size()), s.nodeBufferCount);
        for (size_t r = 0; r < c.rings.size(); ++r) {
            ASSERT_EQ(int(c.rings[r].size()), s.nodeBuffers[r].nPlanes);
            for (size_t p = 0; p < c.rings[r].size(); ++p) {
                EXPECT_EQ(c.rings[r][p], s.nodeBuffers[r].planes[p].count);
                // The first line of a ring plane must start on a 16-byte boundary; the lines after
                // it are not checked here.
                EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(s.nodeBuffers[r].planes[p].lines[0]) % 16);
            }
        }
        for (const Ptr& x : c.ptrs) {
            SCOPED_TRACE("step " + std::to_string(x.step) + (x.dst ? " dst" : " src") + " plane " + std::to_string(x.plane) +
                         " line " + std::to_string(x.line));
            PxCnvPlane* planes = x.dst ? s.steps[size_t(x.step)].args.dst : s.steps[size_t(x.step)].args.src;
            // The address of the field is kept as well as its value. A caller's line is unknown
            // until Run, so the slot table holds the address of the step field to fill, and that
            // address is compared. Ring lines are fixed by Compile, so there the stored pointer
            // itself is compared.
            uint8_t** field = &planes[x.plane].lines[x.line];
            auto& slots = x.dst ? s.dstSlots : s.srcSlots;
            if (x.what == Ptr::Slot)
                EXPECT_EQ(field, slots[x.plane][x.a]);
            else if (x.what == Ptr::Ring)
                EXPECT_EQ(s.nodeBuffers[size_t(x.a)].planes[x.plane].lines[x.b], *field);
            else
                EXPECT_EQ(nullptr, *field);
        }
    }
}

// A 4:2:0 pass binds two luma lines and one chroma line; too few lines, a missing plane or a null
// line converts nothing.
TEST(PxCnvScript, RunBindsOrRefusesWhole)
{
    const auto nodes = MakeNodes({{0, 0, 2, 1}, {2, 1, 2, 20}});
    const auto calls = MakeCalls({{2, &Uyvy10_Yuv420P2_10, 0, 0, 1, 0}}, nodes);
    PxCnvScript s;
    ASSERT_EQ(KVAPI_OK, s.Compile(calls));
    // A source line holds 128 symbols of 10 bits, 128 * 10 / 8 = 160 bytes; a luma or chroma line
    // holds 64, which makes 80 bytes.
    uint8_t src[2][160] = {}, luma[2][80], chroma[80];
    for (auto& l : src)
        std::fill(std::begin(l), std::end(l), uint8_t(0x11));
    // Resets both destinations to 0xEE and returns a complete binding, so a byte that is no longer
    // 0xEE was written by the pass that followed.
    auto fresh = [&] {
        std::fill(&luma[0][0], &luma[0][0] + sizeof luma, uint8_t(0xEE));
        std::fill(std::begin(chroma), std::end(chroma), uint8_t(0xEE));
        PxCnvStepArgs io;
        io.nSrc = 1;
        io.src[0] = {2, {src[0], src[1]}, 128};
        io.nDst = 2;
        io.dst[0] = {2, {luma[0], luma[1]}, 64};
        io.dst[1] = {1, {chroma}, 64};
        return io;
    };
    PxCnvStepArgs io = fresh();
    // Run returns the source lines taken and the destination lines made.
    EXPECT_EQ(std::make_pair(2, 2), s.Run(io));
    EXPECT_NE(0xEE, chroma[0]);
    EXPECT_EQ(chroma, s.steps[0].args.dst[1].lines[0]);

    // Each entry starts as a valid binding and has one thing broken. In the first two the pointers
    // stay filled in, so the refusal has to come from the count or the plane number. The third
    // breaks the second luma line while the first stays usable, which would expose a pass that
    // converts part of its lines before it notices.
    std::vector<PxCnvStepArgs> bad(4, fresh());
    bad[0].src[0].count = 1;
    bad[1].nDst = 1;
    bad[2].dst[0].lines[1] = nullptr;
    bad[3].src[0].lines[0] = nullptr;
    for (PxCnvStepArgs& b : bad) {
        // Called for its reset alone; b already points at the same buffers, so the returned
        // binding is dropped.
        fresh();
        EXPECT_EQ(std::make_pair(0, 0), s.Run(b));
        EXPECT_EQ(0xEE, luma[0][0]);
        EXPECT_EQ(0xEE, chroma[0]);
        EXPECT_EQ(chroma, s.steps[0].args.dst[1].lines[0]) << "a refused pass binds nothing";
    }
}

TEST(PxCnvScript, FailedCompileLeavesTheScriptCleared)
{
    // Node 3 is an intermediate node with index 0, and node 4 is a source that asks for nine lines
    // per call. Both exist for the failing lists below.
    const auto nodes = MakeNodes({{0, 0, 1, 1}, {1, 1, 1, 18}, {2, 2, 1, 9}, {1, 0, 1, 18}, {0, 0, 9, 1}});
    const std::vector<std::vector<CallSpec>> bad = {
        {{4, &Copy10, 0, 0, 2, 0}},                                                      // no implementation at level 4
        {{2, &Cnv10_8, 1, 0, 2, 0}},                                                     // reads a ring nothing wrote
        {{2, &Uyvy10_Yuv422P10, 0, 0, 1, 0}, {2, &Cnv10_8, 1, 3, 2, 0}},                 // ring line outside the ring
        {{2, &Uyvy10_Yuv422P10, 0, 0, 3, 0}},                                            // an intermediate node without a ring
        {{2, &Copy10, 4, 0, 2, 0}},                                                      // nine lines per call
        {{2, &Copy10, 0, 0, 2, 0}, {2, &Copy10, 0, 0, 2, 0}, {2, &Copy10, 0, 0, 2, 0}, {2, &Copy10, 0, 0, 2, 0},
         {2, &Copy10, 0, 0, 2, 0}, {2, &Copy10, 0, 0, 2, 0}, {2, &Copy10, 0, 0, 2, 0}, {2, &Copy10, 0, 0, 2, 0},
         {2, &Copy10, 0, 0, 2, 0}},                                                      // nine lines per pass
        {{2, nullptr, 0, 0, 2, 0}},
    };
    for (size_t i = 0; i < bad.size(); ++i) {
        SCOPED_TRACE(i);
        PxCnvScript s;
        // A good compile comes first so that the script holds a step, line counts and slots. On a
        // new script the zero checks below would pass even if a failed Compile cleared nothing.
        const auto good = MakeCalls({{2, &Copy10, 0, 0, 2, 0}}, nodes);
        ASSERT_EQ(KVAPI_OK, s.Compile(good));
        std::vector<PxCnvCall> calls;
        for (const CallSpec& c : bad[i])
            calls.push_back({c.level, c.converter, &nodes[size_t(c.srcNode)], c.srcSlot, &nodes[size_t(c.dstNode)], c.dstSlot});
        EXPECT_EQ(KVAPI_E_INVALID_ARG, s.Compile(calls));
        EXPECT_EQ(0, s.stepCount);
        EXPECT_EQ(0, s.nodeBufferCount);
        EXPECT_EQ(0, s.srcLineCount);
        EXPECT_EQ(nullptr, s.srcSlots[0][0]);
        uint8_t line[160] = {};
        PxCnvStepArgs io;
        // Three planes are claimed on both sides and the first has a real line, so the refusal
        // comes from the cleared script and not from a lack of planes.
        io.nSrc = io.nDst = 3;
        io.src[0] = io.dst[0] = {1, {line}, 8};
        EXPECT_EQ(std::make_pair(0, 0), s.Run(io));
        // Nothing is checked after this call: with no steps left, Execute just has to return.
        s.Execute();
    }
}

} // namespace
