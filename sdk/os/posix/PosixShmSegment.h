#pragma once
// A named block of POSIX shared memory as the named objects of the OS layer need it: private to the
// user (mode 0600, owner checked), made whole or not at all, and removed by the last process that
// lets go of it, also when others crashed while holding it.
//
// Every process that has the block open holds a shared lock on its first byte (an open-file-description
// lock, which the system drops when the process ends). The maker holds the exclusive lock while it
// builds the block; whoever gets the exclusive lock on leaving is the last one and removes the name.
// A block that nobody holds any more is a leftover of a crash: it is removed when met.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include <kvapi/KvapiResult.h>

// The first bytes of every block; the caller's data follow at dataOffset. Shared between processes.
struct PosixShmHeader {
    uint32_t magic;       // kMagic
    uint16_t version;     // kVersion
    uint16_t kind;        // PosixShmSegment::Kind
    uint32_t state;       // 0 being made, 1 ready (written last, read with acquire)
    uint32_t dataOffset;  // multiple of the page size
    uint32_t dataSize;
    uint32_t nameLength;  // bytes of name, without terminator
    char name[264];       // the object's full name, NUL-terminated

    static constexpr uint32_t kMagic = 0x5058564Bu;  // "KVXP"
    static constexpr uint16_t kVersion = 1;
    static constexpr uint32_t kReady = 1;
};
static_assert(sizeof(PosixShmHeader) == 288);
static_assert(offsetof(PosixShmHeader, magic) == 0);
static_assert(offsetof(PosixShmHeader, version) == 4);
static_assert(offsetof(PosixShmHeader, kind) == 6);
static_assert(offsetof(PosixShmHeader, state) == 8);
static_assert(offsetof(PosixShmHeader, dataOffset) == 12);
static_assert(offsetof(PosixShmHeader, dataSize) == 16);
static_assert(offsetof(PosixShmHeader, nameLength) == 20);
static_assert(offsetof(PosixShmHeader, name) == 24);

class PosixShmSegment {
public:
    enum class Kind : uint16_t { SharedMem = 1, NamedMutex = 2 };
    enum class Mode { CreateNew, CreateOrOpen, OpenExisting };
    enum class Status { Ok, Exists, NotFound, NoRoom, NoAccess, TooSmall, Failed };
    // Fills the data of a new block (zeros on entry) before anyone else can see it; false fails the make.
    using InitData = bool (*)(void* data, uint32_t size);

    struct Request {
        Kind kind;
        const char* fullName;
        Mode mode;
        uint32_t size;  // making: the data size; opening: bytes to map (0: all)
        bool writable;
        InitData init;  // may be null
    };

    PosixShmSegment() = default;
    ~PosixShmSegment() { Detach(false); }
    PosixShmSegment(const PosixShmSegment&) = delete;
    PosixShmSegment& operator=(const PosixShmSegment&) = delete;

    // Makes or opens the block; created tells which happened.
    Status Attach(const Request& request, bool* created = nullptr);
    // Lets go of the block, removing it when this was the last user. keepMapping leaves the memory
    // mapped (for data that a thread of this process may still be using).
    void Detach(bool keepMapping);

    bool IsAttached() const { return m_Fd >= 0; }
    void* Data() const { return m_pData; }
    uint32_t DataSize() const { return m_DataSize; }

    // The system's name of the block.
    static std::string PosixName(Kind kind, const char* fullName);
    static constexpr size_t kMaxFullName = sizeof(PosixShmHeader::name) - 1;

private:
    enum class Step { Done, Retry, Removed };

    Step MakeNew(int fd, const Request& r, Status& status);
    Step OpenExisting(int fd, const Request& r, Status& status);
    void Keep(int fd, void* base, size_t length, uint32_t dataOffset, uint32_t dataSize);

    std::string m_PosixName;
    int m_Fd = -1;
    void* m_pBase = nullptr;
    size_t m_MapLength = 0;
    void* m_pData = nullptr;
    uint32_t m_DataSize = 0;
};

// Copies an object's name out for GetName: KVAPI_E_BUF_TOO_SMALL when it and its terminator do not fit.
inline KVAPI_RESULT PosixCopyName(const char* name, char* buffer, uint32_t size)
{
    const size_t needed = strlen(name) + 1;
    if (size < needed)
        return KVAPI_E_BUF_TOO_SMALL;
    if (buffer == nullptr)
        return KVAPI_E_INVALID_ARG;
    memcpy(buffer, name, needed);
    return KVAPI_OK;
}
