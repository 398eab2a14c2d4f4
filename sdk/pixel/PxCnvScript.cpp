/*
 * Turns an ordered list of converter calls into an array of steps with prepared arguments, then
 * runs that array once per pass. Compile points the arguments of intermediate stages at line rings
 * the script owns; for the source and destination it records the address of the argument field
 * that is to receive each caller line. Run checks the caller's planes, stores their line pointers
 * through those addresses and hands over to Execute. The recorded addresses lie inside the step
 * array and the steps point into the rings, so the three live and go together.
 */
#include "pixel/PxCnvScript.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/AlignedMalloc.h"

namespace PixelConversions {

namespace {

// Piece lines per plane line (2 for the chroma of a 4:2:0 format).
int VertFactor(const MxPlaneProps& p)
{
    if (p.m_VertFactorDen <= 0)
        return 1;
    // The result is used as a divisor, so it is kept at one or more: 2/1 gives 2, while 1/2
    // truncates to 0 and becomes 1.
    return std::max(1, p.m_VertFactorNum / p.m_VertFactorDen);
}

} // namespace

// Expects an empty buffer, since memory[p] is overwritten without being freed. When a later plane
// fails, the blocks of the earlier ones stay recorded for Release to free.
KVAPI_RESULT PxCnvScript::NodeBuffer::Allocate(int lines, const KvMxFramePieceProps& piece)
{
    nPlanes = 0;
    const int count = std::min(piece.GetNumPlanes(), 3);
    for (int p = 0; p < count; ++p) {
        const MxPlaneProps& plane = piece.GetPlane(p);
        const int bytes = plane.GetLineBytes(16);
        // Two lines at a vertical factor of 2/1 give 1 line; a single line gives 0 and is raised
        // to 1, so a subsampled plane still has a line to point at.
        const int n = std::clamp(plane.m_VertFactorNum > 0 ? lines * plane.m_VertFactorDen / plane.m_VertFactorNum : lines,
                                 1, kMaxLines);
        if (bytes <= 0 || int64_t(bytes) * n > INT32_MAX)
            return KVAPI_E_OUT_OF_MEM;
        auto* block = static_cast<uint8_t*>(AlignedMalloc(16, bytes * n));
        if (block == nullptr)
            return KVAPI_E_OUT_OF_MEM;
        // Zeroed, so that samples no converter writes (the odd pixel of an odd width) are the same in
        // every run rather than whatever the heap held.
        std::memset(block, 0, size_t(bytes) * size_t(n));
        memory[p] = block;
        ++nPlanes;
        PxCnvPlane& out = planes[p];
        out.Clear();
        out.count = n;
        out.symbols = plane.m_Width;
        for (int k = 0; k < n; ++k)
            out.lines[k] = block + size_t(k) * size_t(bytes);
    }
    return KVAPI_OK;
}

void PxCnvScript::NodeBuffer::Release()
{
    for (int p = 0; p < 3; ++p) {
        AlignedFree(memory[p]);
        memory[p] = nullptr;
        planes[p].Clear();
    }
    nPlanes = 0;
}

void PxCnvScript::Execute()
{
    for (int32_t k = 0; k < stepCount; ++k)
        steps[size_t(k)].impl(&steps[size_t(k)].args);
}

std::pair<int32_t, int32_t> PxCnvScript::Run(const PxCnvStepArgs& io)
{
    if (io.nSrc < nSrcPlanes || io.nDst < nDstPlanes)
        return {0, 0};
    // Everything is checked before anything is bound: a refused pass leaves no step pointing at a
    // line of this call.
    auto lacks = [](const PxCnvPlane* planes, int nPlanes, int lineCount, const int32_t* factor) {
        for (int p = 0; p < nPlanes; ++p) {
            // A pass of 2 lines needs 2 / 2 = 1 line of a plane with factor 2. Extra lines offered
            // by the caller are ignored.
            const int n = lineCount / factor[p];
            if (planes[p].count < n)
                return true;
            for (int j = 0; j < n; ++j)
                if (planes[p].lines[j] == nullptr)
                    return true;
        }
        return false;
    };
    if (lacks(io.src, nSrcPlanes, srcLineCount, srcFactor) || lacks(io.dst, nDstPlanes, dstLineCount, dstFactor))
        return {0, 0};
    // Each slot is the address of a line pointer inside some step's arguments, so storing through
    // it redirects that step without rebuilding the script.
    auto bind = [](uint8_t** const (*slots)[kMaxLines], const PxCnvPlane* planes, int nPlanes, int lineCount,
                   const int32_t* factor) {
        for (int p = 0; p < nPlanes; ++p)
            for (int j = 0; j < lineCount / factor[p]; ++j)
                if (slots[p][j] != nullptr)
                    *slots[p][j] = planes[p].lines[j];
    };
    bind(srcSlots, io.src, nSrcPlanes, srcLineCount, srcFactor);
    bind(dstSlots, io.dst, nDstPlanes, dstLineCount, dstFactor);
    Execute();
    // Both counts are lines of a plane without vertical subsampling; a plane with factor 2 moves
    // on by half as many.
    return {srcLineCount, dstLineCount};
}

void PxCnvScript::Clear()
{
    steps.reset();
    nodeBuffers.reset();
    stepCount = 0;
    nodeBufferCount = 0;
    srcLineCount = 0;
    dstLineCount = 0;
    // The slots point into the steps just freed. Compile fills only the slots its calls claim, so
    // old entries of a longer pass would otherwise survive.
    for (auto* table : {srcSlots, dstSlots})
        for (int p = 0; p < 3; ++p)
            std::fill(std::begin(table[p]), std::end(table[p]), nullptr);
}

KVAPI_RESULT PxCnvScript::Compile(std::span<const PxCnvCall> calls)
{
    // The previous script is dropped before the new calls are examined, so it is lost even when
    // they are refused.
    Clear();
    const KVAPI_RESULT r = CompileSteps(calls);
    if (r != KVAPI_OK)
        Clear();
    return r;
}

namespace {

// The caller's end of the script (the source or the destination stage): each call gets the node's
// `linesPerCall` line pointers per plane, and the slot table records where the k-th line of the pass
// goes. A subsampled plane's line belongs to the call whose first line it covers; the pointers of the
// other calls stay null, and the kernels skip a plane without a line.
KVAPI_RESULT BindEnd(const PxCnvNode& node, int32_t& nArgs, PxCnvPlane* planes, int32_t& nPlanes, int32_t* factor,
                     uint8_t** (*slots)[PxCnvScript::kMaxLines], int32_t& lineCount)
{
    const int np = node.piece.GetNumPlanes();
    const int lpc = node.linesPerCall;
    if (np < 1 || np > 3 || lpc < 1 || lineCount + lpc > PxCnvScript::kMaxLines)
        return KVAPI_E_INVALID_ARG;
    nArgs = np;
    nPlanes = np;
    for (int p = 0; p < np; ++p) {
        const MxPlaneProps& plane = node.piece.GetPlane(p);
        const int f = VertFactor(plane);
        factor[p] = f;
        planes[p].count = lpc;
        planes[p].symbols = plane.m_Width;
        for (int j = 0; j < lpc; ++j) {
            planes[p].lines[j] = nullptr;
            const int line = lineCount + j;
            if (line % f == 0)
                slots[p][line / f] = &planes[p].lines[j];
        }
    }
    lineCount += lpc;
    return KVAPI_OK;
}

// An intermediate stage: the call's lines point into the node's ring.
KVAPI_RESULT BindRing(const PxCnvNode& node, PxCnvScript::NodeBuffer& ring, int lines, int slot, int32_t& nArgs,
                      PxCnvPlane* planes)
{
    if (slot < 0 || lines < 1 || lines > PxCnvScript::kMaxLines)
        return KVAPI_E_INVALID_ARG;
    nArgs = ring.nPlanes;
    for (int p = 0; p < ring.nPlanes; ++p) {
        const int f = VertFactor(node.piece.GetPlane(p));
        planes[p].count = lines;
        planes[p].symbols = ring.planes[p].symbols;
        for (int j = 0; j < lines; ++j) {
            const int line = (slot + j) / f;
            if (line >= ring.planes[p].count)
                return KVAPI_E_INVALID_ARG;
            planes[p].lines[j] = ring.planes[p].lines[line];
        }
    }
    return KVAPI_OK;
}

} // namespace

KVAPI_RESULT PxCnvScript::CompileSteps(std::span<const PxCnvCall> calls)
{
    int32_t rings = 0;
    for (const PxCnvCall& c : calls) {
        if (c.converter == nullptr || c.srcNode == nullptr || c.dstNode == nullptr)
            return KVAPI_E_INVALID_ARG;
        // Intermediate indices start at 1 because the source has 0, so the highest index is also
        // the number of rings to allocate.
        if (c.dstNode->kind == PxCnvNode::Intermediate)
            rings = std::max(rings, c.dstNode->index);
    }
    if (calls.size() > size_t(INT32_MAX / 2))
        return KVAPI_E_INVALID_ARG;
    if (rings > 0) {
        nodeBuffers.reset(new (std::nothrow) NodeBuffer[size_t(rings)]);
        if (!nodeBuffers)
            return KVAPI_E_OUT_OF_MEM;
        nodeBufferCount = rings;
    }
    if (!calls.empty()) {
        // Allocated once at full size: the slot tables keep addresses inside these elements, so
        // the array must not move afterwards.
        steps.reset(new (std::nothrow) PxCnvStep[calls.size()]);
        if (!steps)
            return KVAPI_E_OUT_OF_MEM;
        stepCount = int32_t(calls.size());
    }
    srcLineCount = 0;
    dstLineCount = 0;

    auto ringOf = [&](const PxCnvNode& node) -> NodeBuffer* {
        const int i = node.index - 1;
        return node.kind == PxCnvNode::Intermediate && i >= 0 && i < nodeBufferCount ? &nodeBuffers[size_t(i)] : nullptr;
    };
    for (size_t k = 0; k < calls.size(); ++k) {
        const PxCnvCall& c = calls[k];
        const PxCnvConverter& conv = *c.converter;
        PxCnvStep& step = steps[k];
        step.impl = conv.ImplementationAt(c.level);
        if (step.impl == nullptr || conv.linesIn < 1 || conv.linesIn > kMaxLines || conv.linesOut < 1 ||
            conv.linesOut > kMaxLines)
            return KVAPI_E_INVALID_ARG;

        KVAPI_RESULT r;
        if (c.srcNode->kind == PxCnvNode::Source) {
            // The call's srcSlot is not used for the source, nor dstSlot for the destination:
            // lines are handed out in call order, the line count growing by the node's
            // linesPerCall with each call.
            r = BindEnd(*c.srcNode, step.args.nSrc, step.args.src, nSrcPlanes, srcFactor, srcSlots, srcLineCount);
        } else {
            NodeBuffer* ring = ringOf(*c.srcNode);
            // A ring is filled by the call that writes it first; one read before that has no lines.
            r = ring == nullptr || ring->nPlanes == 0
                    ? KVAPI_E_INVALID_ARG
                    : BindRing(*c.srcNode, *ring, conv.linesIn, c.srcSlot, step.args.nSrc, step.args.src);
        }
        if (r != KVAPI_OK)
            return r;

        if (c.dstNode->kind == PxCnvNode::Destination) {
            r = BindEnd(*c.dstNode, step.args.nDst, step.args.dst, nDstPlanes, dstFactor, dstSlots, dstLineCount);
        } else {
            NodeBuffer* ring = ringOf(*c.dstNode);
            if (ring == nullptr)
                return KVAPI_E_INVALID_ARG;
            // Zero planes mark a ring not yet allocated. The first call that writes it sizes it
            // from the node's linesPerCall; later writers reuse the memory.
            if (ring->nPlanes == 0) {
                if (c.dstNode->linesPerCall < 1 || c.dstNode->linesPerCall > kMaxLines ||
                    c.dstNode->piece.GetNumPlanes() < 1)
                    return KVAPI_E_INVALID_ARG;
                r = ring->Allocate(c.dstNode->linesPerCall, c.dstNode->piece);
                if (r != KVAPI_OK)
                    return r;
            }
            r = BindRing(*c.dstNode, *ring, conv.linesOut, c.dstSlot, step.args.nDst, step.args.dst);
        }
        if (r != KVAPI_OK)
            return r;
    }
    return KVAPI_OK;
}

} // namespace PixelConversions
