#pragma once
// The DMA transfers of one frame: the list of actions that move the card's frame pieces into (or
// out of) the frame's buffers. The input list is built once per collection and shared by all of its
// input frames, each of which holds one reference; an output frame has one list per output port.

#include <cstdint>
#include <vector>

#include <kvapi/KvapiResult.h>

#include "frame/MxRefCountObject.h"

class IMxFrame;
class KvMxRowConfig;

namespace Hlm1_0 {

class IMxOutpDma;
class MxActionDma;

class MxDmaData : public MxRefCountObject
{
public:
    explicit MxDmaData(IMxFrame* frame) : m_pFrame(frame) {}
    ~MxDmaData() override;
    MxDmaData(const MxDmaData&) = delete;
    MxDmaData& operator=(const MxDmaData&) = delete;

    // Takes the action (one reference, the caller's) and the port index it serves.
    void AddAction(MxActionDma* action, int portIndex);
    // Readies every action for the next frame time.
    void Reset();
    // Storage from the frame for every buffer that has none; the first failure is returned (a buffer
    // the builder could not lay out fails here, having no size).
    KVAPI_RESULT Allocate();
    // Points every transfer at the card's frame buffer `index`.
    void SetFrameBuffer(int index);
    // This frame's transfers of one output port, built by the port; wholeFrame: kinds 1 and 2 write
    // the whole frame. The input's transfers (null without input) let the port match their formats.
    void BuildOutput(const KvMxRowConfig& config, IMxOutpDma& port, bool wholeFrame, const MxDmaData* input);

    IMxFrame* GetFrame() const { return m_pFrame; }
    const std::vector<MxActionDma*>& GetActions() const { return m_Actions; }

private:
    IMxFrame* m_pFrame;
    std::vector<MxActionDma*> m_Actions;
};

} // namespace Hlm1_0
