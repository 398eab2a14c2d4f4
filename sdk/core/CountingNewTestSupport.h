#pragma once
// A test program's replacement of the global allocation functions. Each allocation calls
// `OnAllocation()`, which the including file defines (in an anonymous namespace, before the
// include) to count what its tests care about. The header defines the replaceable operators
// themselves, so exactly one source file of a program includes it.

#include <cstdlib>
#include <new>

namespace {
void OnAllocation() noexcept;

void* CountedAlloc(std::size_t size) noexcept
{
    OnAllocation();
    return std::malloc(size == 0 ? 1 : size);
}
} // namespace

// The replacement pair below is malloc/free underneath; once inlined, g++ sees only free() on
// memory from a new-expression and warns about a mismatch that is none.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// Every form of the replaceable allocation functions goes through malloc and free, so that no form
// reaches the runtime's own allocator and is then freed here.
void* operator new(std::size_t size)
{
    if (void* p = CountedAlloc(size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    if (void* p = CountedAlloc(size))
        return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return CountedAlloc(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return CountedAlloc(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
