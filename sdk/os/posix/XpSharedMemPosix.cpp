/*
 * Gives named shared memory on top of PosixShmSegment. Create and Open only choose the mode and
 * the access; Attach does the work for both: it checks the arguments, puts "Global\" before the
 * name and turns the segment's status into a result code. An object holds one block at a time, and
 * Attach closes the former one before anything else, so even a refused call leaves the object
 * empty.
 */
#include "os/posix/XpSharedMemPosix.h"

#include <cstdio>
#include <cstring>

XpSharedMemPosix::~XpSharedMemPosix()
{
    Close();
}

KVAPI_RESULT XpSharedMemPosix::Attach(const char* name, PosixShmSegment::Mode mode, uint32_t size, void** address,
                                      bool readOnly)
{
    Close();
    if (name == nullptr || address == nullptr)
        return KVAPI_E_INVALID_ARG;
    *address = nullptr;
    if (strlen(name) >= kNameSize)
        return KVAPI_E_BUF_TOO_SMALL;
    char full[kNameSize];
    // The prefix takes 7 characters, so a name may have 252: 7 + 252 and the terminating zero make
    // 260.
    const int n = snprintf(full, sizeof full, "Global\\%s", name);
    if (n < 0 || n >= static_cast<int>(sizeof full))
        return KVAPI_E_BUF_TOO_SMALL;
    const bool making = mode == PosixShmSegment::Mode::CreateNew;
    if (making && size == 0)
        return KVAPI_E_INTERNAL;  // the system makes no empty block
    const PosixShmSegment::Request request{PosixShmSegment::Kind::SharedMem, full, mode, size, !readOnly, nullptr};
    switch (m_Segment.Attach(request)) {
    case PosixShmSegment::Status::Ok:
        // Fits, as the length was checked above; the name is kept only for an attached block.
        strcpy(m_Name, name);
        *address = m_Segment.Data();
        return KVAPI_OK;
    case PosixShmSegment::Status::Exists:
        return KVAPI_E_IN_USE;
    case PosixShmSegment::Status::NotFound:
        return KVAPI_E_NOT_FOUND;
    case PosixShmSegment::Status::NoRoom:
        // Lack of room means lack of memory only to the one making the block.
        return making ? KVAPI_E_OUT_OF_MEM : KVAPI_E_INTERNAL;
    default:
        return KVAPI_E_INTERNAL;
    }
}

KVAPI_RESULT XpSharedMemPosix::Create(const char* name, uint32_t size, void** address)
{
    return Attach(name, PosixShmSegment::Mode::CreateNew, size, address, false);
}

KVAPI_RESULT XpSharedMemPosix::Open(const char* name, uint32_t size, void** address, bool readOnly)
{
    return Attach(name, PosixShmSegment::Mode::OpenExisting, size, address, readOnly);
}

KVAPI_RESULT XpSharedMemPosix::GetName(char* buffer, uint32_t size)
{
    if (!m_Segment.IsAttached())
        return KVAPI_E_NOT_INITIALIZED;
    return PosixCopyName(m_Name, buffer, size);
}

void XpSharedMemPosix::Close()
{
    m_Segment.Detach(false);
    m_Name[0] = '\0';
}

void* XpSharedMemPosix::GetAddress()
{
    return m_Segment.Data();
}
