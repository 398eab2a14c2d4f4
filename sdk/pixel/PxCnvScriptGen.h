#pragma once
// Builds a compiled conversion script between two frame-piece descriptions, one of them Uyvy10: the
// elementary conversions the change of format and size needs, the chain of named converters that
// performs them with the fastest implementations the processor offers, the stages of the chain, the
// converter calls of one pass in data-flow order, and their compilation. Planning happens once per
// script; one thread at a time per generator.

#include <cstdint>
#include <kvapi/KvMxFramePieceProps.h>
#include <kvapi/KvapiResult.h>
#include <vector>

#include "core/CpuFeatures.h"
#include "pixel/PxCnvScript.h"

namespace PixelConversions {

// One entry of a chain: a converter run with its implementation at a level.
struct PxCnvPathEntry {
    int32_t level = PxCnvLevelGeneric;
    const PxCnvConverter* converter = nullptr;
    bool operator==(const PxCnvPathEntry&) const = default;
};

// One stage of a chain, source first.
struct PxCnvNodeDesc {
    int32_t index = 0;
    PxCnvPathEntry consumer; // the entry that reads the stage (none for the last)
    PxCnvPathEntry producer; // the entry that writes it (none for the source)
    int32_t linesPerPass = 1;
    int32_t linesPerCall = 1;
    KvMxFramePieceProps piece;
};

class PxCnvScriptGen
{
public:
    // The processor features are read here.
    PxCnvScriptGen();
    // For tests: plan for the given processor.
    explicit PxCnvScriptGen(const CpuFeatures& cpu);
    virtual ~PxCnvScriptGen() = default;

    // KVAPI_OK with the target compiled; KVAPI_E_INVALID_FORMAT when neither side is Uyvy10,
    // KVAPI_E_INTERNAL when no chain is found, KVAPI_E_NOT_SUPPORTED when the chain found would not
    // give the destination's format and size, or Compile's failure. On a failure before Compile the
    // target is untouched.
    KVAPI_RESULT Generate(const KvMxFramePieceProps& src, const KvMxFramePieceProps& dst, PxCnvScript& target);

    // The planning steps, open for tests.
    std::vector<uint64_t> RequiredIds() const;
    std::vector<PxCnvPathEntry> ChoosePath(const std::vector<uint64_t>& ids) const;
    // One path search over the given levels; empty when the ordering gets stuck.
    std::vector<PxCnvPathEntry> SearchPath(const std::vector<uint64_t>& ids, const std::vector<int32_t>& levels) const;
    // The attempt levels of this processor, most preferred first.
    std::vector<int32_t> AttemptLevels() const;
    // Stage descriptions of a path; false when a stage has no valid description.
    bool DescribeStages(const std::vector<PxCnvPathEntry>& path, std::vector<PxCnvNodeDesc>& stages) const;

    KvMxFramePieceProps srcPiece;
    KvMxFramePieceProps dstPiece;
    CpuFeatures cpu;
};

} // namespace PixelConversions
