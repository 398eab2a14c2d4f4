#pragma once
// What a driver implements for one device: the seam between driver handles (IXpDriver) and the
// drivers that answer them. A driver registers each device it serves in the driver registry
// (os/XpDriverRegistry.h) under the interface classes and names it serves; every handle opened on
// any of those names reaches the same object, so the handles share the device's state.
//
// Calls come from the threads that use the handles, never under a lock of the layer, so a device
// may complete requests inline, from its own threads, or call back into the layer.

#include <cstdint>
#include <memory>

#include "os/XpDriverStatus.h"

class XpDriverIo;

class IXpDriverDevice {
public:
    virtual ~IXpDriverDevice() = default;

    // A handle is being opened (fileId names it in later calls): 0 admits it, an error word refuses it.
    virtual uint32_t OnOpen(uint64_t fileId, bool overlapped)
    {
        (void)fileId;
        (void)overlapped;
        return XP_ERROR_SUCCESS;
    }
    // The handle is closed; its requests were cancelled before this call.
    virtual void OnClose(uint64_t fileId) { (void)fileId; }

    // One I/O-control request: complete it now, or keep it and complete it later from any thread.
    virtual void IoControl(const std::shared_ptr<XpDriverIo>& io) = 0;
    // The request is cancelled (an abort, its handle closed, the device removed): forget it. The
    // layer completes it as aborted when the device has not completed it by the end of this call.
    // It may come more than once, and before or after IoControl has handed the request over. A kept
    // direct request (XpDriverIo::IsDirect) must not touch its output memory once this call returns.
    virtual void CancelIo(const std::shared_ptr<XpDriverIo>& io) { (void)io; }

    // Plain reads and writes on a handle: 0 and the count moved, or an error word.
    virtual uint32_t Read(uint64_t fileId, void* buffer, int size, int* done)
    {
        (void)fileId;
        (void)buffer;
        (void)size;
        (void)done;
        return XP_ERROR_INVALID_FUNCTION;
    }
    virtual uint32_t Write(uint64_t fileId, const void* buffer, int size, int* done)
    {
        (void)fileId;
        (void)buffer;
        (void)size;
        (void)done;
        return XP_ERROR_INVALID_FUNCTION;
    }
};
