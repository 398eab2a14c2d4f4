#include "frame/MxFrameBlocks.h"

#include <bit>
#include <cstring>
#include <climits>
#include <new>

#include "core/AlignedMalloc.h"

MxFrameBlocks::MxFrameBlocks(AllocFn alloc) : m_Alloc(alloc != nullptr ? alloc : &AlignedMalloc) {}

MxFrameBlocks::~MxFrameBlocks() { FreeAll(); }

void MxFrameBlocks::FreeAll()
{
    for (void* b : m_Blocks)
        AlignedFree(b);
    m_Blocks.clear();
}

uint8_t* MxFrameBlocks::Alloc(int size, int alignment)
{
    if (size < 1 || alignment < 1)
        return nullptr;
    try
    {
        m_Blocks.reserve(m_Blocks.size() + 1);
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
    // Row configurations may ask for alignments that are no power of two (a line alignment of 96
    // bytes): such a block is over-allocated and its start moved up to the next multiple.
    const bool pow2 = std::has_single_bit(static_cast<unsigned>(alignment));
    const int64_t total = pow2 ? size : int64_t{size} + alignment;
    if (total > INT32_MAX)
        return nullptr;
    void* block = m_Alloc(pow2 ? alignment : 64, static_cast<int>(total));
    if (block == nullptr)
        return nullptr;
    // Written, not only read: a read maps a shared zero page and the first write would still fault on
    // the frame path.
    std::memset(block, 0, static_cast<size_t>(total));
    m_Blocks.push_back(block);
    const uintptr_t at = reinterpret_cast<uintptr_t>(block);
    const uintptr_t aligned = (at + static_cast<uintptr_t>(alignment) - 1) / static_cast<uintptr_t>(alignment) *
                              static_cast<uintptr_t>(alignment);
    return reinterpret_cast<uint8_t*>(aligned);
}
