#pragma once
// The frames of one frame time of the memoryless engine: one MxFrame per row with all the memory its
// data parts need, built once. The frames share the collection's reference count; the last release
// hands the collection back to its pool, which it knows only as the owner below.

#include <atomic>
#include <cstdint>
#include <vector>

#include <kvapi/KvapiResult.h>

#include "frame/IMxFrameCollection.h"
#include "frame/MxFrameBlocks.h"
#include "video/MxVidStdPropsSdi.h"

class IMxFrame;
class MxFrameCollection;
class MxRowConfig;

// One row of a pool: the row's configuration (one reference held by the pool) and a word the pool
// does not read.
struct MxFrameCollRow
{
    MxRowConfig* m_pConfig = nullptr;
    intptr_t m_Reserved = 0;
};

// Where a collection goes on its last release (its pool).
class IMxFrameCollectionOwner
{
public:
    virtual void Return(MxFrameCollection* collection) = 0;

protected:
    ~IMxFrameCollectionOwner() = default;
};

class MxFrameCollection : public IMxFrameCollection
{
public:
    // One frame per row, each holding a reference to its row's configuration, then BuildFrames. The
    // result of the build is kept (GetBuildResult): a frame whose parts failed is only partly built.
    MxFrameCollection(IMxFrameCollectionOwner* owner, const std::vector<MxFrameCollRow>& rows, const MxVidStdPropsSdi& props);
    ~MxFrameCollection() override;
    MxFrameCollection(const MxFrameCollection&) = delete;
    MxFrameCollection& operator=(const MxFrameCollection&) = delete;

    // Resolves each row configuration against the frame's standard and builds the common, decode and
    // encode parts of every enabled frame. The first failing part ends the walk with its result.
    KVAPI_RESULT BuildFrames();
    KVAPI_RESULT GetBuildResult() const { return m_BuildResult; }

    // A block owned by the collection, aligned to a multiple of `alignment` and written once so that
    // its pages are in memory before the first frame; null for a size or alignment below 1 or when
    // memory runs out.
    uint8_t* AllocBuffer(int size, int alignment) override;
    int AddRef() override;
    int Activate(int64_t frameNumber, int status) override;
    bool Release() override;
    int GetRefCount() const override { return m_RefCount.load(std::memory_order_acquire); }

    const std::vector<IMxFrame*>& GetFrames() const { return m_Frames; }
    bool IsActive() const { return m_Active.load(std::memory_order_acquire); }
    // The pre-filled flag of the first frame (0 for a collection without frames).
    int GetPreFilled() const;

private:
    std::atomic<int32_t> m_RefCount{0};
    std::vector<IMxFrame*> m_Frames;
    IMxFrameCollectionOwner* m_pOwner;
    std::atomic<bool> m_Active{false};
    MxFrameBlocks m_Blocks;
    KVAPI_RESULT m_BuildResult = KVAPI_OK;
};
