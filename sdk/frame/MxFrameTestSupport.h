#pragma once
// Test-only frame collection: hands out aligned heap blocks and keeps the frames' shared count, so
// frames and data buffers can be built without the engines' pools.

#include <cstdint>
#include <memory>
#include <vector>

#include "frame/IMxFrameCollection.h"

class MxTestCollection : public IMxFrameCollection
{
public:
    uint8_t* AllocBuffer(int size, int alignment) override
    {
        if (size < 1 || alignment < 1 || m_Fail)
            return nullptr;
        auto block = std::make_unique<uint8_t[]>(static_cast<size_t>(size) + static_cast<size_t>(alignment));
        const uintptr_t base = reinterpret_cast<uintptr_t>(block.get());
        const uintptr_t aligned = (base + alignment - 1) / alignment * alignment;
        m_Blocks.push_back(std::move(block));
        ++m_NumAllocs;
        m_LastSize = size;
        m_LastAlignment = alignment;
        return reinterpret_cast<uint8_t*>(aligned);
    }
    int AddRef() override { return ++m_Count; }
    int Activate(int64_t, int) override { return m_Count; }
    bool Release() override { return --m_Count == 0; }
    int GetRefCount() const override { return m_Count; }

    bool m_Fail = false; // give no memory
    int m_Count = 1;
    int m_NumAllocs = 0;
    int m_LastSize = 0;
    int m_LastAlignment = 0;

private:
    std::vector<std::unique_ptr<uint8_t[]>> m_Blocks;
};
