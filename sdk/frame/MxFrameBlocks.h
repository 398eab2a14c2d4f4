#pragma once
// The memory of a frame collection: blocks taken once when the collection is built, committed page
// by page before the first DMA, and freed together when the collection goes.

#include <cstddef>
#include <cstdint>
#include <vector>

class MxFrameBlocks
{
public:
    // The heap the blocks come from (AlignedMalloc's form); blocks are freed with AlignedFree.
    using AllocFn = void* (*)(int alignment, int size);

    explicit MxFrameBlocks(AllocFn alloc = nullptr);
    ~MxFrameBlocks();
    MxFrameBlocks(const MxFrameBlocks&) = delete;
    MxFrameBlocks& operator=(const MxFrameBlocks&) = delete;

    // `size` bytes at a multiple of `alignment` (any positive value: rows resolve 48 to 96), written
    // once so that every page is mapped; null for a size or alignment below 1 or when the heap fails.
    uint8_t* Alloc(int size, int alignment);
    void FreeAll();
    size_t GetNumBlocks() const { return m_Blocks.size(); }

private:
    AllocFn m_Alloc;
    std::vector<void*> m_Blocks;
};
