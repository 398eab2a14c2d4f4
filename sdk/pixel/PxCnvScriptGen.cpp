/*
 * Plans a conversion in which at least one side has format kUyvy10 and has PxCnvScript compile it.
 * RequiredIds expresses the change of layout, depth and size as ids; ChoosePath runs SearchPath
 * over ever shorter level lists to cover those ids with converters; DescribeStages works out
 * format, width and line counts between them. Generate checks that the chain ends in the
 * destination, then orders the calls of one pass by simulating how lines fill and leave each
 * stage. Path planning takes the two descriptions from srcPiece and dstPiece, so these must be set
 * first.
 */
#include "pixel/PxCnvScriptGen.h"

#include <algorithm>
#include <functional>

namespace PixelConversions {

namespace {

constexpr int kUyvy10 = 1;

uint64_t LayoutId(const MxPxFmtInfo& s, const MxPxFmtInfo& d)
{
    if (s.IsUyvy() == d.IsUyvy())
        return 0;
    // The first predicate that holds for the non-Uyvy side picks the id; anything else is the pair swap.
    struct Family {
        bool (MxPxFmtInfo::*is)() const;
        uint64_t from, to;
    };
    static constexpr Family kFamilies[] = {
        {&MxPxFmtInfo::IsRgb, PxCnvIdUyvy10_Rgb10, PxCnvIdRgb10_Uyvy10},
        {&MxPxFmtInfo::IsV210, PxCnvIdUyvy10_V210, PxCnvIdV210_Uyvy10},
        {&MxPxFmtInfo::IsY, PxCnvIdUyvy10_Y10, PxCnvIdY10_Uyvy10},
        {&MxPxFmtInfo::IsYuv420P2, PxCnvIdUyvy10_Yuv420P2_10, PxCnvIdYuv420P2_10_Uyvy10},
        {&MxPxFmtInfo::IsYuv422P, PxCnvIdUyvy10_Yuv422P10, PxCnvIdYuv422P10_Uyvy10},
        {&MxPxFmtInfo::IsYuv422P2, PxCnvIdUyvy10_Yuv422P2_10, PxCnvIdYuv422P2_10_Uyvy10},
    };
    const bool fromUyvy = s.IsUyvy();
    const MxPxFmtInfo& other = fromUyvy ? d : s;
    for (const Family& f : kFamilies)
        if ((other.*f.is)())
            return fromUyvy ? f.from : f.to;
    // A format of no listed family also lands here, so the id does not prove that a conversion
    // exists; Generate's comparison of the final format decides that.
    return fromUyvy ? PxCnvIdUyvy10_Yuyv10 : PxCnvIdYuyv10_Uyvy10;
}

uint64_t DepthId(const MxPxFmtInfo& s, const MxPxFmtInfo& d)
{
    const int sb = s.GetBitsPerSymbol(), db = d.GetBitsPerSymbol();
    if (sb == db)
        return 0;
    if (sb == 8 && db == 10)
        return PxCnvIdCnv8_10;
    if (sb == 10)
        return db == 8 ? PxCnvIdCnv10_8 : PxCnvIdCnv10_16;
    return PxCnvIdCnv16_10;
}

// Truncating ratio of two sizes; 0 when the divisor is not positive.
int Ratio(int a, int b) { return b > 0 ? a / b : 0; }

int ScaleOf(const PxCnvConverter& c)
{
    const uint64_t u = c.IdUnion();
    return (u & PxCnvIdUyvy10_Scale2) ? 2 : (u & PxCnvIdUyvy10_Scale4) ? 4 : 1;
}

} // namespace

PxCnvScriptGen::PxCnvScriptGen() : cpu() {}

PxCnvScriptGen::PxCnvScriptGen(const CpuFeatures& features) : cpu(features) {}

std::vector<uint64_t> PxCnvScriptGen::RequiredIds() const
{
    const MxPxFmtInfo& s = srcPiece.GetPxFmtInfo();
    const MxPxFmtInfo& d = dstPiece.GetPxFmtInfo();
    const uint64_t layout = LayoutId(s, d);
    const uint64_t depth = DepthId(s, d);
    const int h = Ratio(srcPiece.GetNumLines(), dstPiece.GetNumLines());
    const int w = Ratio(srcPiece.GetWidth(), dstPiece.GetWidth());
    // 1920x1080 to 480x270 gives 4 and 4, hence a scale id; to 960x270 gives 4 and 2, hence none.
    // Such a mismatch is not refused here but by the size check in Generate.
    const uint64_t scale = h == 4 && w == 4 ? uint64_t(PxCnvIdUyvy10_Scale4) : h == 2 && w == 2 ? uint64_t(PxCnvIdUyvy10_Scale2) : 0;

    std::vector<uint64_t> ids;
    // The scale ids work on Uyvy10, so scaling is listed first when leaving that format and last
    // when arriving at it. The running order is settled later, in SearchPath.
    const uint64_t order[2][3] = {{scale, layout, depth}, {depth, layout, scale}};
    for (uint64_t id : order[dstPiece.GetPixelFormat() == kUyvy10 ? 1 : 0])
        if (id != 0)
            ids.push_back(id);
    if (ids.empty() && s == d && srcPiece.GetPixelFormat() == kUyvy10)
        ids.push_back(PxCnvIdCopy10);
    return ids;
}

std::vector<int32_t> PxCnvScriptGen::AttemptLevels() const
{
    std::vector<int32_t> levels;
    if (cpu.m_Avx2)
        levels.push_back(PxCnvLevelAvx2);
    if (cpu.m_Sse41)
        levels.push_back(PxCnvLevelSse41);
    if (cpu.m_Ssse3)
        levels.push_back(PxCnvLevelSsse3);
    // Added whatever the processor flags say, so the list is never empty and a vector attempt in
    // ChoosePath can fall back on these two.
    levels.push_back(PxCnvLevelGeneric);
    levels.push_back(PxCnvLevelReference);
    return levels;
}

std::vector<PxCnvPathEntry> PxCnvScriptGen::SearchPath(const std::vector<uint64_t>& ids,
                                                       const std::vector<int32_t>& levels) const
{
    std::vector<uint64_t> remaining = ids;
    std::vector<PxCnvPathEntry> found;
    for (int32_t level : levels) {
        while (!remaining.empty()) {
            // Builds the OR of every subset of the open ids: 0x800 and 0x100 give 0, 0x100, 0x800
            // and 0x900. Trying them from the largest down prefers one converter that does both
            // jobs to two separate ones.
            std::vector<int64_t> unions{0};
            for (uint64_t id : remaining) {
                const size_t n = unions.size();
                for (size_t i = 0; i < n; ++i)
                    unions.push_back(int64_t(uint64_t(unions[i]) | id));
                std::sort(unions.begin(), unions.end());
            }
            const PxCnvConverter* hit = nullptr;
            for (auto v = unions.rbegin(); v != unions.rend() && hit == nullptr; ++v)
                for (const PxCnvConverter* c : PxCnvRegistry::All())
                    if (c->IdUnion() == uint64_t(*v) && c->ImplementationAt(level) != nullptr) {
                        hit = c;
                        break;
                    }
            if (hit == nullptr)
                break;
            uint64_t u = hit->IdUnion();
            const size_t before = remaining.size();
            for (auto it = remaining.begin(); it != remaining.end();) {
                if ((*it & ~u) == 0) {
                    // Each bit of the converter pays for one id only, so a repeated id stays open
                    // for another round.
                    u &= ~*it;
                    it = remaining.erase(it);
                } else {
                    ++it;
                }
            }
            found.push_back({level, hit});
            // Only a converter with an empty union can hit without removing an id; it would be
            // found again endlessly, so the level is left.
            if (remaining.size() == before)
                break;
        }
    }

    // Order the entries by the formats they accept, starting from the source's.
    std::vector<PxCnvPathEntry> path;
    int32_t current = srcPiece.GetPixelFormat();
    while (!found.empty()) {
        auto pick = found.end();
        for (auto it = found.begin(); it != found.end(); ++it) {
            const int32_t next = it->converter->DestinationFormat(current);
            if (next == -1)
                continue;
            // An entry that keeps the format goes first, since one that changes it may leave the
            // other without a matching input. A Uyvy10 scaler and a Uyvy10 to 4:2:0 converter both
            // accept Uyvy10, and this puts the scaler ahead.
            if (next == current) {
                pick = it;
                break;
            }
            if (pick == found.end())
                pick = it;
        }
        // No entry accepts the format reached: this attempt has no chain (the later ones may).
        if (pick == found.end())
            return {};
        current = pick->converter->DestinationFormat(current);
        path.push_back(*pick);
        found.erase(pick);
    }
    return path;
}

std::vector<PxCnvPathEntry> PxCnvScriptGen::ChoosePath(const std::vector<uint64_t>& ids) const
{
    const std::vector<int32_t> levels = AttemptLevels();
    std::vector<PxCnvPathEntry> taken;
    int32_t takenLevel = -1;
    for (size_t k = 0; k < levels.size(); ++k) {
        std::vector<PxCnvPathEntry> path = SearchPath(ids, std::vector<int32_t>(levels.begin() + long(k), levels.end()));
        if (path.empty())
            continue;
        const bool portable = levels[k] == PxCnvLevelGeneric || levels[k] == PxCnvLevelReference;
        // The first chain found stands unless a later vector level gives a strictly shorter one:
        // one converter replaces two, equal lengths keep the earlier. An attempt starting at a
        // portable level counts only when nothing before it gave a chain.
        if (takenLevel == -1 || (!portable && path.size() < taken.size())) {
            taken = std::move(path);
            takenLevel = levels[k];
        }
    }
    return taken;
}

bool PxCnvScriptGen::DescribeStages(const std::vector<PxCnvPathEntry>& path, std::vector<PxCnvNodeDesc>& stages) const
{
    stages.clear();
    stages.emplace_back();
    if (!stages[0].piece.Set(srcPiece.GetPixelFormat(), srcPiece.GetWidth(), 1, -1))
        return false;
    for (const PxCnvPathEntry& e : path) {
        const PxCnvConverter& c = *e.converter;
        PxCnvNodeDesc& last = stages.back();
        last.consumer = e;
        last.linesPerCall = std::max(c.linesIn, last.producer.converter ? last.producer.converter->linesOut : 0);
        // When a stage has too few lines for one call, every stage so far is multiplied, which
        // keeps their ratios. A 4-to-1 scaler makes the source 4 lines and the next stage 1; a
        // 4:2:0 call that reads 2 then doubles both, to 8 and 2.
        if (last.linesPerPass < c.linesIn)
            for (PxCnvNodeDesc& s : stages)
                s.linesPerPass *= c.linesIn;
        PxCnvNodeDesc next;
        next.index = int32_t(stages.size());
        next.producer = e;
        next.linesPerPass = last.linesPerPass * c.linesOut / c.linesIn;
        next.linesPerCall = c.linesOut;
        const int32_t format = c.DestinationFormat(last.piece.GetPixelFormat());
        if (!next.piece.Set(format, last.piece.GetWidth() / ScaleOf(c), 1, -1))
            return false;
        stages.push_back(std::move(next));
    }
    return true;
}

KVAPI_RESULT PxCnvScriptGen::Generate(const KvMxFramePieceProps& src, const KvMxFramePieceProps& dst, PxCnvScript& target)
{
    if (src.GetPixelFormat() != kUyvy10 && dst.GetPixelFormat() != kUyvy10)
        return KVAPI_E_INVALID_FORMAT;
    // The planning methods read these members, so they are set before RequiredIds; they stay
    // changed even when Generate fails later.
    srcPiece = src;
    dstPiece = dst;

    const std::vector<uint64_t> ids = RequiredIds();
    if (ids.empty())
        return KVAPI_E_INTERNAL;
    const std::vector<PxCnvPathEntry> path = ChoosePath(ids);
    if (path.empty())
        return KVAPI_E_INTERNAL;

    // The chain must end in the destination: its format, its width, and its lines as the scaling
    // makes them of the source's. Anything else would be a wrong script reported as success.
    std::vector<PxCnvNodeDesc> stages;
    if (!DescribeStages(path, stages))
        return KVAPI_E_NOT_SUPPORTED;
    int scale = 1;
    for (const PxCnvPathEntry& e : path)
        scale *= ScaleOf(*e.converter);
    const KvMxFramePieceProps& end = stages.back().piece;
    if (end.GetPixelFormat() != dst.GetPixelFormat() || end.GetWidth() != dst.GetWidth() ||
        dst.GetNumLines() != src.GetNumLines() / scale)
        return KVAPI_E_NOT_SUPPORTED;
    // Compile would refuse this too, but only after clearing the target; refusing here leaves it
    // untouched.
    if (stages.front().linesPerPass > PxCnvScript::kMaxLines || stages.back().linesPerPass > PxCnvScript::kMaxLines)
        return KVAPI_E_NOT_SUPPORTED;

    // Call graph: the calls that read each stage, in line order.
    const size_t nStages = stages.size();
    // The calls keep pointers to these elements, so the vector has its final size from the start.
    // They are needed until Compile returns; the script stores none of them.
    std::vector<PxCnvNode> nodes(nStages);
    for (size_t i = 0; i < nStages; ++i) {
        nodes[i].kind = i == 0 ? PxCnvNode::Source : i + 1 == nStages ? PxCnvNode::Destination : PxCnvNode::Intermediate;
        nodes[i].index = stages[i].index;
        nodes[i].linesPerCall = stages[i].linesPerCall;
        nodes[i].piece = stages[i].piece;
    }
    std::vector<std::vector<PxCnvCall>> reads(nStages);
    size_t total = 0;
    for (size_t i = 0; i + 1 < nStages; ++i) {
        const PxCnvConverter& c = *stages[i].consumer.converter;
        int j = 0;
        for (int pos = 0; pos < stages[i].linesPerPass; pos += c.linesIn, ++j) {
            reads[i].push_back({stages[i].consumer.level, &c, &nodes[i], pos % stages[i].linesPerCall, &nodes[i + 1],
                                (j * c.linesOut) % stages[i + 1].linesPerCall});
            ++total;
        }
    }

    // Data-flow order: a stage's calls run as soon as the lines they read are there.
    std::vector<PxCnvCall> order;
    // Lines written to each stage and not yet read; the source starts with the whole pass.
    std::vector<int> available(nStages, 0);
    std::vector<size_t> next(nStages, 0);
    available[0] = stages[0].linesPerPass;
    std::function<void(size_t)> visit = [&](size_t n) {
        while (next[n] < reads[n].size()) {
            const PxCnvCall& c = reads[n][next[n]++];
            available[n] -= c.converter->linesIn;
            order.push_back(c);
            available[n + 1] += c.converter->linesOut;
            // Descending as soon as the ring is full lets its reader empty it before the writer
            // comes round to the same slots. With a 4-to-1 scaler before a 4:2:0 call, the first
            // scaler call leaves 1 of 2 lines, the second fills the ring and the 4:2:0 call
            // follows.
            if (available[n + 1] == nodes[n + 1].linesPerCall)
                visit(n + 1);
            // Control returns to the writer for more lines; next[n] remembers where this stage
            // resumes.
            if (available[n] < c.converter->linesIn)
                break;
        }
    };
    visit(0);
    // A ring that never fills exactly leaves calls unvisited; comparing with the total turns that
    // into an error instead of an incomplete pass.
    if (order.empty() || order.size() != total)
        return KVAPI_E_INTERNAL;
    return target.Compile(order);
}

} // namespace PixelConversions
