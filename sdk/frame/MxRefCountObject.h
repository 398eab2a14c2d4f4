#pragma once
// Base of the reference-counted pieces of a Matrix frame (its data parts and the engines' data
// buffers). Engine threads and callback threads share them, so the count is interlocked; the holder
// whose Release brings it to 0 deletes the object.

#include <atomic>
#include <cstdint>

class MxRefCountObject
{
public:
    virtual ~MxRefCountObject() = default;
    MxRefCountObject(const MxRefCountObject&) = delete;
    MxRefCountObject& operator=(const MxRefCountObject&) = delete;

    int AddRef() { return m_RefCount.fetch_add(1, std::memory_order_relaxed) + 1; }
    // Returns the new count; at 0 the object is gone.
    int Release()
    {
        const int count = m_RefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (count == 0)
            delete this;
        return count;
    }
    int GetRefCount() const { return m_RefCount.load(std::memory_order_relaxed); }

protected:
    MxRefCountObject() = default;

private:
    std::atomic<int32_t> m_RefCount{1};
};

// Releases a held reference and clears the holder's pointer.
template <typename T>
void MxReleaseRef(T*& p)
{
    if (p != nullptr)
    {
        p->Release();
        p = nullptr;
    }
}
