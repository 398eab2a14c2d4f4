/*
 * Declares a shared memory object that owns one attached segment at a time, taken through Attach
 * by Create or Open and let go by Close, which the destructor also calls.
 */
#pragma once

#include "os/IXpSharedMem.h"
#include "os/posix/PosixShmSegment.h"

class XpSharedMemPosix : public IXpSharedMem {
public:
    // Counts the terminating zero.
    static constexpr uint32_t kNameSize = 260;

    XpSharedMemPosix() = default;
    ~XpSharedMemPosix() override;

    KVAPI_RESULT Create(const char* name, uint32_t size, void** address) override;
    KVAPI_RESULT Open(const char* name, uint32_t size, void** address, bool readOnly) override;
    KVAPI_RESULT GetName(char* buffer, uint32_t size) override;
    void Close() override;
    void* GetAddress() override;

private:
    KVAPI_RESULT Attach(const char* name, PosixShmSegment::Mode mode, uint32_t size, void** address, bool readOnly);

    PosixShmSegment m_Segment;
    char m_Name[kNameSize] = {};  // as the caller gave it
};
