#pragma once
// The frames of one frame time of a Matrix process, one per row. They share the collection's
// reference count and take their memory from it once, when the collection is built.

#include <cstdint>

class IMxFrameCollection
{
public:
    // Storage of `size` bytes aligned to `alignment`, owned by the collection until it is destroyed;
    // null for a size or alignment below 1 or when memory runs out.
    virtual uint8_t* AllocBuffer(int size, int alignment) = 0;
    virtual int AddRef() = 0;
    // Hands the collection out for a frame time: every frame gets the number and status and is reset.
    // Returns the number of frames.
    virtual int Activate(int64_t frameNumber, int status) = 0;
    // Drops one frame reference; true when that was the last one and the collection is free again.
    virtual bool Release() = 0;
    virtual ~IMxFrameCollection() = default;
    // References still held (the frames' shared count).
    virtual int GetRefCount() const = 0;
};
