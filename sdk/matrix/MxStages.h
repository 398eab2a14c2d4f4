#pragma once
// The stages of the frame-memory engine as the engine sees them: the input pre-process of an input
// port list, the output DMA of an output port list, the output encoder of an output row and the
// callback threads of the user process. The engine owns sixteen of each kind (one set of callback
// threads), made by the stage factory it is given; a factory that makes none leaves the engine able to
// check configurations but not to attach the rows that need the missing stage.

#include <cstdint>
#include <vector>

#include <kvapi/KvMxData.h>
#include <kvapi/KvMxRowConfig.h>
#include <kvapi/KvapiResult.h>

#include "matrix/MxThread2.h"

class IMxFrame;
class MxAncBuildContext;
class MxAncParseContext;
class MxFramePropsSdi;
class MxPortList;
class MxProfile;
class MxRowConfig;

namespace Hlm1_0 {

class MxAction;
class MxDmaData;
class MxFrameImpl;
class MxProcessImpl;

// The frames of one frame time that a stage works on (one per row the stage serves).
using MxFrameSet = std::vector<MxFrameImpl*>;

class IMxPreProcess
{
public:
    virtual ~IMxPreProcess() = default;

    // Called by the engine.
    virtual void SetEngine(MxProcessImpl* engine, int index) = 0;
    virtual KVAPI_RESULT AttachPorts(const MxPortList& ports, int frameMode) = 0;
    virtual bool IsSamePortList(const MxPortList& ports) const = 0;
    virtual KVAPI_RESULT DetachPorts() = 0;
    virtual KVAPI_RESULT SetVidStd(int vidStd) = 0;
    virtual KVAPI_RESULT ApplyVidStd() = 0;
    virtual KVAPI_RESULT CheckRowConfig(MxRowConfig& config) = 0;
    virtual KVAPI_RESULT CreateThreads(int rowsAttached, int numDecodeThreads) = 0;
    virtual KVAPI_RESULT StopThreads() = 0;
    virtual int GetVidStd() const = 0;
    virtual int GetLinkStd() const = 0;
    // Of the per-link standard.
    virtual const MxFramePropsSdi& GetFrameProps() const = 0;
    // The largest signed offset of the port list; -1 for an empty list.
    virtual int GetPortOffset() const = 0;
    virtual int GetNumFrameBuffers() const = 0;
    virtual KVAPI_RESULT GetRefClkFreq(int64_t& frequency) = 0;
    virtual KVAPI_RESULT GetCurrentTime(int64_t& ticks) = 0;
    // The DMA profiles listed below IN-DMA in the profiling report.
    virtual std::vector<const MxProfile*> GetDmaProfiles() const = 0;

    // Called by the control thread.
    virtual void SetNextFrame(int bufIdx) = 0;
    virtual void StartDma(int bufIdx, const MxFrameSet& frames) = 0;
    virtual void StartDecode(const MxFrameSet& frames) = 0;

    // The input action graph of a collection (built on the cache's thread): the DMA actions for the
    // rows into the shared DMA data (kind1: the collection keeps whole frames), and a row's decode
    // actions over them into the frame's per-thread lists. A stage without a graph builds nothing.
    virtual void BuildDmaActions(IMxFrame&, const std::vector<MxRowConfig*>&, MxDmaData&, bool) {}
    virtual KVAPI_RESULT BuildDecodeActions(IMxFrame&, const KvMxRowConfig&, const MxDmaData&,
                                            std::vector<std::vector<MxAction*>>&)
    {
        return KVAPI_OK;
    }
    virtual int GetNumDecodeThreads() const { return 1; }
    // The parse context of decode thread 0 for the link; null without one.
    virtual MxAncParseContext* GetParseContext(int) { return nullptr; }
};

class IMxOutpDma
{
public:
    virtual ~IMxOutpDma() = default;

    // Called by the engine.
    virtual void SetEngine(MxProcessImpl* engine, int index) = 0;
    // portPosition: how many outputs the row had before this one.
    virtual KVAPI_RESULT AttachPorts(const MxPortList& ports, int frameMode, int portPosition) = 0;
    virtual KVAPI_RESULT Detach() = 0;
    virtual KVAPI_RESULT SetVidStd(int vidStd) = 0;
    virtual KVAPI_RESULT ConfigurePorts() = 0;
    virtual KVAPI_RESULT CheckRowConfig(MxRowConfig& config) = 0;
    virtual int GetVidStd() const = 0;
    virtual int GetLinkStd() const = 0;
    // The largest signed offset of the port list; -1 for an empty list.
    virtual int GetMaxPortValue() const = 0;
    virtual void SetClockMaster(bool master) = 0;
    virtual int GetNumFrameBuffers() const = 0;
    virtual KVAPI_RESULT WriteBlackFrame(int bufIdx) = 0;
    // payloadIds: the row's replacement payload identifiers (8-byte pairs) and its no-identifier flag.
    virtual KVAPI_RESULT StartThreads(int64_t startFrame, const std::vector<KvMxPayloadIdPair>& payloadIds,
                                      bool noPayloadId) = 0;
    virtual KVAPI_RESULT StopThreads() = 0;
    virtual KVAPI_RESULT GetRefClockFreq(int64_t& frequency) = 0;
    virtual KVAPI_RESULT ReadPortClock(int64_t& ticks) = 0;
    // The DMA profiles listed below OUT-DMA in the profiling report.
    virtual std::vector<const MxProfile*> GetDmaProfiles() const = 0;

    // Called by the control thread.
    virtual void StartDma(int bufIdx, MxFrameImpl* frame) = 0;
    virtual void SetNextFrame(int bufIdx) = 0;

    // The output transfers of a frame of a collection (built on the cache's thread) into `dma`;
    // wholeFrame: the collection writes the whole frame, not only the row's region; `input`: the
    // frame's input transfers, or null. A stage without transfers builds nothing.
    virtual void BuildDmaActions(IMxFrame&, const KvMxRowConfig&, MxDmaData&, bool, const MxDmaData*) {}
};

class IMxOutpEncoder
{
public:
    virtual ~IMxOutpEncoder() = default;

    virtual void SetEngine(MxProcessImpl* engine, int index) = 0;
    virtual KVAPI_RESULT StartThreads(int count) = 0;
    virtual KVAPI_RESULT StopThreads() = 0;
    // Called by the control thread.
    virtual void StartEncode(MxFrameImpl* frame) = 0;
    // The build context of encode thread 0 for the link; null without one.
    virtual MxAncBuildContext* GetBuildContext(int) { return nullptr; }

    // The encode actions of a frame of a collection of `kind` over its encode part (whose buffers
    // and per-thread lists are built) and its output transfers, one per port. A stage without an
    // encode graph builds nothing.
    virtual int GetNumEncodeThreads() const { return 1; }
    virtual KVAPI_RESULT BuildOutputActions(IMxFrame&, const KvMxRowConfig&, std::vector<std::vector<MxAction*>>&,
                                            const std::vector<MxDmaData*>&, int)
    {
        return KVAPI_OK;
    }
};

// One registered frame callback.
struct MxCallback
{
    KvMxFrameCallback m_pFunc = nullptr;
    void* m_pContext = nullptr;
};

// The threads that run the callbacks: one per callback and phase.
class IMxCallbackThreads
{
public:
    virtual ~IMxCallbackThreads() = default;

    virtual void SetEngine(MxProcessImpl* engine) = 0;
    virtual KVAPI_RESULT CreateThreads(int numPhases, const std::vector<MxCallback>& callbacks,
                                       const MxThreadConfig& config) = 0;
    virtual KVAPI_RESULT StopThreads() = 0;
    // Called by the control thread with the data of one phase.
    virtual void StartPhase(KvMxData& data) = 0;
};

// Makes the engine's stages; a null answer means the stage does not exist.
class IMxStageFactory
{
public:
    virtual ~IMxStageFactory() = default;
    virtual IMxPreProcess* CreatePreProcess() = 0;
    virtual IMxOutpDma* CreateOutpDma() = 0;
    virtual IMxOutpEncoder* CreateOutpEncoder() = 0;
    virtual IMxCallbackThreads* CreateCallbackThreads() = 0;
};

// The factory new engines use (null: none). Registered by the stages at process start-up; tests plug
// their doubles in here. The factory must outlive every engine made with it.
void RegisterMxStageFactory(IMxStageFactory* factory);
IMxStageFactory* GetMxStageFactory();

} // namespace Hlm1_0
