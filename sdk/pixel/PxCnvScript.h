#pragma once
// A compiled conversion script: the converter calls of one pass as ready-made steps, with small line
// rings between the stages. A pass takes a fixed number of source lines and makes a fixed number of
// destination lines; the caller's lines are bound by storing their addresses through the slot tables
// into the steps that read or write them. One thread at a time per script.

#include <cstdint>
#include <kvapi/KvMxFramePieceProps.h>
#include <kvapi/KvapiResult.h>
#include <memory>
#include <span>
#include <utility>

#include "pixel/PxCnvConverter.h"

namespace PixelConversions {

// One stage of a conversion as the script compiler reads it.
struct PxCnvNode {
    enum Kind : int32_t { Source = 0, Intermediate = 1, Destination = 2 };
    int32_t kind = Source;
    int32_t index = 0;        // 0 for the source, then in stage order
    int32_t linesPerCall = 1; // lines the stage holds at one time: its ring size
    KvMxFramePieceProps piece; // format, width, one line
};

// One converter call of a pass.
struct PxCnvCall {
    int32_t level = PxCnvLevelGeneric;
    const PxCnvConverter* converter = nullptr;
    const PxCnvNode* srcNode = nullptr;
    int32_t srcSlot = 0; // first source line inside the source node's ring
    const PxCnvNode* dstNode = nullptr;
    int32_t dstSlot = 0; // first destination line inside the destination node's ring
};

struct PxCnvStep {
    PxCnvStepFn impl = nullptr;
    PxCnvStepArgs args;
};

class PxCnvScript
{
public:
    static constexpr int kMaxLines = 8; // line slots per plane and pass

    // The line ring of one intermediate stage.
    class NodeBuffer
    {
    public:
        NodeBuffer() = default;
        NodeBuffer(const NodeBuffer&) = delete;
        NodeBuffer& operator=(const NodeBuffer&) = delete;
        virtual ~NodeBuffer() { Release(); }

        // One zeroed, 16-byte-aligned block per plane of the piece, holding `lines` lines divided by
        // the plane's vertical subsampling (at least one), each line a multiple of 16 bytes.
        KVAPI_RESULT Allocate(int lines, const KvMxFramePieceProps& piece);
        void Release();

        int32_t nPlanes = 0;
        PxCnvPlane planes[3];
        uint8_t* memory[3] = {};
    };

    PxCnvScript() = default;
    PxCnvScript(const PxCnvScript&) = delete;
    PxCnvScript& operator=(const PxCnvScript&) = delete;
    // Destruction runs this class's Clear, not a derived one's.
    virtual ~PxCnvScript() { PxCnvScript::Clear(); }

    // Runs every step in order.
    virtual void Execute();
    // Binds the caller's lines (planes of io) and runs one pass: (source lines taken, destination
    // lines produced), or (0, 0) without converting anything when io lacks a plane or a line the
    // pass needs.
    virtual std::pair<int32_t, int32_t> Run(const PxCnvStepArgs& io);
    // Frees the steps and rings; the counts and slots go to zero, the plane counts and factors stay.
    virtual void Clear();
    // Builds the steps of one pass from its ordered calls. A call without an implementation at its
    // level, or whose node, ring line or line count does not fit, gives KVAPI_E_INVALID_ARG; memory
    // exhaustion KVAPI_E_OUT_OF_MEM. Any failure leaves the script cleared.
    virtual KVAPI_RESULT Compile(std::span<const PxCnvCall> calls);

    int32_t srcLineCount = 0;
    int32_t srcFactor[3] = {1, 1, 1};
    int32_t dstLineCount = 0;
    int32_t dstFactor[3] = {1, 1, 1};
    int32_t stepCount = 0;
    std::unique_ptr<PxCnvStep[]> steps;
    int32_t nodeBufferCount = 0;
    std::unique_ptr<NodeBuffer[]> nodeBuffers;
    int32_t nSrcPlanes = 0;
    uint8_t** srcSlots[3][kMaxLines] = {};
    int32_t nDstPlanes = 0;
    uint8_t** dstSlots[3][kMaxLines] = {};

private:
    KVAPI_RESULT CompileSteps(std::span<const PxCnvCall> calls);
};

} // namespace PixelConversions
