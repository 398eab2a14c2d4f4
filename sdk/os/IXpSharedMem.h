#pragma once
// A block of memory that processes share by the name "Global\" + name, private to the user who made
// it. It starts as zeros and exists as long as any process has it open.

#include <cstdint>

#include <kvapi/IInterface.h>
#include <kvapi/KvapiResult.h>

class IXpSharedMem : public IInterface {
public:
    // Makes a block of size bytes and maps it for reading and writing. KVAPI_E_IN_USE when the name
    // exists already, KVAPI_E_BUF_TOO_SMALL for a name that is too long, KVAPI_E_OUT_OF_MEM when the
    // system has no room, KVAPI_E_INTERNAL on other failures.
    virtual KVAPI_RESULT Create(const char* name, uint32_t size, void** address) = 0;
    // Maps size bytes (0: the whole block) of an existing block, read-only when asked.
    // KVAPI_E_NOT_FOUND when missing; KVAPI_E_INTERNAL when it cannot be mapped (also when the block is
    // smaller than size).
    virtual KVAPI_RESULT Open(const char* name, uint32_t size, void** address, bool readOnly) = 0;
    // Copies the name as given (without prefix). KVAPI_E_NOT_INITIALIZED when nothing is mapped.
    virtual KVAPI_RESULT GetName(char* buffer, uint32_t size) = 0;
    // Unmaps and lets go of the block. The destructor does the same.
    virtual void Close() = 0;
    // The mapped view; null when nothing is mapped.
    virtual void* GetAddress() = 0;
};
