#pragma once
// Heap blocks with a chosen alignment, and the memory page size.

// A block of size bytes at an address that is a multiple of alignment (a power of two). The heap
// block's start is kept in the 8 bytes just before the returned address. Null when the heap fails,
// alignment is not a power of two, or size is negative. Free with AlignedFree only.
void* AlignedMalloc(int alignment, int size);
// Releases a block of AlignedMalloc; null does nothing.
void AlignedFree(void* block);

// The system's memory page size in bytes.
int XpGetPageSize();
