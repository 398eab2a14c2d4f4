/*
 * Carves aligned blocks out of malloc memory: AlignedMalloc stores the malloc pointer just before
 * the address it returns, and AlignedFree reads it back to free the real block.
 */
#include "core/AlignedMalloc.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {
constexpr size_t kHeader = sizeof(void*);
}

void* AlignedMalloc(int alignment, int size)
{
    if (alignment <= 0 || size < 0)
        return nullptr;
    // Room for the header and for moving up to the next aligned address; int inputs cannot overflow
    // a size_t sum.
    const size_t total = static_cast<size_t>(size) + static_cast<size_t>(alignment) + kHeader;
    void* start = std::malloc(total);
    if (start == nullptr)
        return nullptr;
    const uintptr_t first = reinterpret_cast<uintptr_t>(start) + kHeader;
    const uintptr_t a = static_cast<uintptr_t>(alignment);
    // The outer % a leaves an aligned address where it is. With first 1008 and a 96 the remainder
    // is 48, so the block starts at 1056.
    const uintptr_t aligned = first + (a - first % a) % a;
    // Copied bytewise, since an alignment such as 3 can leave this slot misaligned for a pointer.
    std::memcpy(reinterpret_cast<void*>(aligned - kHeader), &start, kHeader);
    return reinterpret_cast<void*>(aligned);
}

void AlignedFree(void* block)
{
    if (block == nullptr)
        return;
    void* start = nullptr;
    std::memcpy(&start, static_cast<char*>(block) - kHeader, kHeader);
    std::free(start);
}

int XpGetPageSize()
{
    const long page = sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<int>(page) : 4096;
}
