#pragma once
// The frames of the frame-memory engine as its control loop handles them: the number and timing of
// the frame time, the on-board buffer the picture still sits in, and the shared reference count of
// the collection the frame belongs to. A collection holds one frame per row its pool serves and goes
// back to that pool when its last frame is released.

#include <atomic>
#include <cstdint>
#include <vector>

#include "frame/IMxFrame.h"
#include "frame/IMxFrameCollection.h"
#include "frame/MxFrameBlocks.h"
#include "frame/MxFrameData.h"
#include "matrix/IMxAncContexts.h"

class MxRowConfig;

namespace Hlm1_0 {

class IMxOutpDma;
class IMxOutpEncoder;
class IMxPreProcess;
class MxAction;
class MxDmaData;
class MxFrameCollPool;
class MxFrameCollection;

// What frames ask of their engine: the stages serving a row (null or empty when it has none).
class IMxFrameEngine
{
public:
    virtual IMxPreProcess* GetRowPreProcess(int row) const = 0;
    virtual IMxOutpEncoder* GetRowEncoder(int row) const = 0;
    virtual std::vector<IMxOutpDma*> GetRowOutputs(int row) const = 0;

protected:
    ~IMxFrameEngine() = default;
};

// Per-thread action lists, each action held by one reference.
using MxActionLists = std::vector<std::vector<MxAction*>>;

// The decode part: the frame's picture and raw buffers, which get their storage from the action that
// fills them (a view into a DMA buffer where it can be one), and one list of actions per decode
// thread.
class MxFrameDecData : public MxDecData
{
public:
    explicit MxFrameDecData(IMxFrame* owner) : MxDecData(owner) {}
    ~MxFrameDecData() override;
    // Readies every action for the next frame time.
    void Reset() override;
    // Buffers of the row's raw and video sections without storage, lists sized to `numLists`.
    KVAPI_RESULT BuildBuffers(IMxFrame& frame, const KvMxRowConfig& config, int numLists);

    MxActionLists m_Lists;
};

// The encode part of an output frame: the section buffers the encoder reads, one list per encode
// thread.
class MxFrameEncData : public MxEncData
{
public:
    explicit MxFrameEncData(IMxFrame* owner) : MxEncData(owner) {}
    ~MxFrameEncData() override;
    void Reset() override;
    // Kind 2 (an output without input): field buffers of their own with storage; other kinds share
    // the decode part's.
    KVAPI_RESULT BuildEncodeVideo(IMxFrame& frame, const KvMxRowConfig& config, int kind);
    // Kind 2 only: a raw buffer of its own with storage.
    KVAPI_RESULT BuildEncodeRaw(IMxFrame& frame, const KvMxRowConfig& config);
    // The one-line buffers the line-data encoders fill: WSS on 625i50, line 21 on 525i59.94.
    KVAPI_RESULT BuildEncodeVbiBuffers(IMxFrame& frame, const KvMxRowConfig& config);
    // All of the above for a collection of `kind`, lists sized to `numLists`.
    KVAPI_RESULT BuildBuffers(IMxFrame& frame, const KvMxRowConfig& config, int kind, int numLists);

    MxActionLists m_Lists;
};

class MxFrameImpl : public IMxFrame, public IMxAncContexts
{
public:
    MxFrameImpl(MxFrameCollection* owner, int row, int vidStd, int linkStd);
    ~MxFrameImpl() override;

    void Reset() override;
    int GetAudioCadencePos() const override { return 1; }
    // Keeps a reference to an earlier frame until this frame's next reset (null: drop it).
    void HoldFrame(MxFrameImpl* frame);

    // The stages of the frame's row, from its engine.
    IMxPreProcess* GetPreProcess() const;
    IMxOutpEncoder* GetOutputEncoder() const;
    void GetOutputPorts(std::vector<IMxOutpDma*>& ports) const;
    MxFrameDecData* GetDecData() const { return m_pDecData; }
    // The contexts of the row's input pre-process and output encoder.
    MxAncParseContext* GetParseContext(int link) override;
    MxAncBuildContext* GetBuildContext(int link) override;

    IMxFrameEngine* m_pEngine = nullptr;
    MxDmaData* m_pInDma = nullptr;        // shared by the collection's input frames, one reference
    std::vector<MxDmaData*> m_OutDma;     // one per output port
    MxFrameDecData* m_pDecData = nullptr; // also in m_pDec
    MxFrameEncData* m_pEncData = nullptr; // also in m_pEnc

    int64_t m_IntTime = 0;
    bool m_TimingKnown = false;
    double m_Phase = 0.0;
    bool m_Skip = false;
    int m_BufIdx = -1;          // on-board buffer still holding the picture, -1 none
    bool m_Copied = false;      // in host memory
    uint8_t m_OutputStatus = 1; // 0 when an output of the row reported a zero status with the last clock
    MxFrameImpl* m_pHeld = nullptr;
};

// One row of a collection: its configuration (the frame takes a reference) and its row index.
struct MxFrameRow
{
    MxRowConfig* m_pConfig = nullptr;
    int m_Row = 0;
};

class MxFrameCollection : public IMxFrameCollection
{
public:
    // One frame per row of the pool, for the pool's standards, without memory of their own.
    MxFrameCollection(MxFrameCollPool* pool, int kind);
    // One frame per row over the engine, then BuildFrames; the build's first failure is kept
    // (GetBuildResult) and such a collection must not be handed out. Kinds 0 and 1 serve an input
    // (1 keeps whole frames), 2 an output without input. The blocks come from `alloc`
    // (AlignedMalloc when null).
    MxFrameCollection(IMxFrameEngine* engine, int kind, const std::vector<MxFrameRow>& rows, MxFrameCollPool* cache,
                      intptr_t cacheValue, int vidStd, int linkStd, MxFrameBlocks::AllocFn alloc = nullptr);
    ~MxFrameCollection() override;
    MxFrameCollection(const MxFrameCollection&) = delete;
    MxFrameCollection& operator=(const MxFrameCollection&) = delete;

    uint8_t* AllocBuffer(int size, int alignment) override { return m_Blocks.Alloc(size, alignment); }
    int AddRef() override { return m_RefCount.fetch_add(1, std::memory_order_acq_rel) + 1; }
    // Resets every frame for the frame time and hands out one reference per frame.
    int Activate(int64_t frameNumber, int status) override;
    bool Release() override;
    int GetRefCount() const override { return m_RefCount.load(std::memory_order_acquire); }

    int GetNumFrames() const { return static_cast<int>(m_Frames.size()); }
    MxFrameImpl* GetFrame(int i) const { return m_Frames[static_cast<size_t>(i)]; }
    int GetKind() const { return m_Kind; }
    int GetVidStd() const { return m_VidStd; }
    MxFrameCollPool* GetPool() const { return m_pPool; }
    KVAPI_RESULT GetBuildResult() const { return m_BuildResult; }
    bool IsActive() const { return m_Active.load(std::memory_order_acquire); }
    intptr_t GetCacheValue() const { return m_CacheValue; }
    size_t GetNumBlocks() const { return m_Blocks.GetNumBlocks(); }

private:
    KVAPI_RESULT BuildFrames(int kind);
    KVAPI_RESULT BuildDecodeData(MxFrameImpl& frame, const KvMxRowConfig& config, IMxPreProcess& pre);
    // The output transfers of every port of the frame's row and its encode part.
    KVAPI_RESULT BuildOutputData(MxFrameImpl& frame, const KvMxRowConfig& config, IMxOutpEncoder& encoder, int kind);

    MxFrameBlocks m_Blocks; // first: the frames' parts point into it and go before it
    std::atomic<bool> m_Active{false};
    intptr_t m_CacheValue = 0;
    KVAPI_RESULT m_BuildResult = KVAPI_OK;
    std::atomic<int> m_RefCount{0};
    std::vector<MxFrameImpl*> m_Frames;
    MxFrameCollPool* m_pPool;
    int m_Kind;
    int m_VidStd;
};

// Makes the collections of a pool; null when none can be made (memory exhausted).
class IMxCollectionMaker
{
public:
    virtual ~IMxCollectionMaker() = default;
    virtual MxFrameCollection* Make(MxFrameCollPool& pool, int kind) = 0;
};

// Frames without picture memory of their own, which is all the control loop needs of them.
IMxCollectionMaker& MxDefaultCollectionMaker();

// Collections built over the engine's stages for the pool's rows. One that cannot be built whole is
// logged and discarded, and the pool is answered as when memory runs out.
class MxEngineCollectionMaker : public IMxCollectionMaker
{
public:
    explicit MxEngineCollectionMaker(IMxFrameEngine& engine, MxFrameBlocks::AllocFn alloc = nullptr)
        : m_Engine(engine), m_Alloc(alloc)
    {
    }
    MxFrameCollection* Make(MxFrameCollPool& pool, int kind) override;

private:
    IMxFrameEngine& m_Engine;
    MxFrameBlocks::AllocFn m_Alloc;
};

} // namespace Hlm1_0
