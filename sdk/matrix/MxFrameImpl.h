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

namespace Hlm1_0 {

class MxFrameCollPool;
class MxFrameCollection;

class MxFrameImpl : public IMxFrame
{
public:
    MxFrameImpl(MxFrameCollection* owner, int row, int vidStd, int linkStd);
    ~MxFrameImpl() override;

    void Reset() override;
    int GetAudioCadencePos() const override { return 1; }
    // Keeps a reference to an earlier frame until this frame's next reset (null: drop it).
    void HoldFrame(MxFrameImpl* frame);

    int64_t m_IntTime = 0;
    bool m_TimingKnown = false;
    double m_Phase = 0.0;
    bool m_Skip = false;
    int m_BufIdx = -1;          // on-board buffer still holding the picture, -1 none
    bool m_Copied = false;      // in host memory
    uint8_t m_OutputStatus = 1; // 0 when an output of the row reported a zero status with the last clock
    MxFrameImpl* m_pHeld = nullptr;
};

class MxFrameCollection : public IMxFrameCollection
{
public:
    // One frame per row of the pool, for the pool's standards.
    MxFrameCollection(MxFrameCollPool* pool, int kind);
    ~MxFrameCollection() override;
    MxFrameCollection(const MxFrameCollection&) = delete;
    MxFrameCollection& operator=(const MxFrameCollection&) = delete;

    uint8_t* AllocBuffer(int, int) override { return nullptr; }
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

private:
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

} // namespace Hlm1_0
