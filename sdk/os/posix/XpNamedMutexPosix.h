/*
 * A mutex shared by name, made of a shared memory segment and a recursive lock; the object also
 * keeps the name it was given.
 */
#pragma once

#include "os/IXpNamedMutex.h"
#include "os/posix/PosixRecursiveMutex.h"
#include "os/posix/PosixShmSegment.h"

class XpNamedMutexPosix : public IXpNamedMutex {
public:
    // Counts the terminating zero, so a full name has at most 99 characters: "Global\" takes 7 and
    // leaves 92 for the caller's part.
    static constexpr uint32_t kNameSize = 100;

    XpNamedMutexPosix() = default;
    ~XpNamedMutexPosix() override;

    KVAPI_RESULT Create(const char* name) override;
    KVAPI_RESULT CreateOrOpen(const char* name) override;
    KVAPI_RESULT Open(const char* name) override;
    KVAPI_RESULT GetName(char* buffer, uint32_t size) override;
    KVAPI_RESULT Lock(uint32_t timeoutMs) override;
    KVAPI_RESULT Unlock() override;
    void Close() override;

    // The key under which a full name is shared ("Local\X" and "X" are the same object).
    static const char* SharedKey(const char* fullName);

private:
    KVAPI_RESULT Attach(const char* name, PosixShmSegment::Mode mode);

    PosixShmSegment m_Segment;
    PosixRecursiveMutex m_Lock;
    char m_Name[kNameSize] = {};
};
