#pragma once
// Heap blocks with a chosen alignment, and the memory page size.

// A block of size bytes at an address that is a multiple of alignment. Any positive alignment is
// taken: the Matrix buffers ask for the lcm of an application's alignment and 32 (96 for 48). The heap
// block's start is kept in the 8 bytes just before the returned address. Null when the heap fails,
// alignment is below 1, or size is negative. Free with AlignedFree only.
void* AlignedMalloc(int alignment, int size);
// Releases a block of AlignedMalloc; null does nothing.
void AlignedFree(void* block);

// The system's memory page size in bytes.
int XpGetPageSize();
