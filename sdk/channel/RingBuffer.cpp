/*
 * Moves bytes through a fixed area with one position advanced by the writer and one by the reader.
 * Each side copies first and publishes its new position last, so the other side sees data or room
 * only once the copy is done. Allocate must succeed before bytes can move. Allocate, Free and
 * Reset set both positions, so neither side may be running during them.
 */
#include "channel/RingBuffer.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uintptr_t kPage = 4096;
// The block is over-allocated by a page and three bytes; the base is rounded down to a page inside it.
constexpr int32_t kSlack = 4099;
// The ring's four empty bytes.
constexpr int32_t kReserve = 4;

// The heap's alignment leaves at least this many bytes below the base for the block's address.
static_assert(alignof(std::max_align_t) >= sizeof(void*));

} // namespace

RingBuffer::~RingBuffer()
{
    Free();
}

bool RingBuffer::Allocate(int32_t size)
{
    if (size <= kReserve || size > INT32_MAX - kSlack)
        return false;
    auto* block = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size) + kSlack));
    if (block == nullptr) {
        m_Base = m_End = nullptr;
        m_Size = 0;
        m_Read.store(nullptr, std::memory_order_release);
        m_Write.store(nullptr, std::memory_order_release);
        return false;
    }
    // Adding the slack and then rounding down puts the base above the block's start with size
    // bytes still inside it: a block at 0x10010 gives 0x11013, so the base is 0x11000.
    auto* base = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(block) + kSlack) & ~(kPage - 1));
    // Free needs the address malloc returned, which the rounding loses, so it is kept in the bytes
    // just below the base.
    std::memcpy(base - sizeof(void*), &block, sizeof(void*));
    m_Base = base;
    m_Size = size;
    m_End = base + size;
    m_Read.store(base, std::memory_order_release);
    m_Write.store(base, std::memory_order_release);
    return true;
}

void RingBuffer::Free()
{
    if (m_Base == nullptr)
        return;
    void* block;
    std::memcpy(&block, m_Base - sizeof(void*), sizeof(void*));
    std::free(block);
    m_Base = m_End = nullptr;
    m_Size = 0;
    m_Read.store(nullptr, std::memory_order_release);
    m_Write.store(nullptr, std::memory_order_release);
}

void RingBuffer::Reset()
{
    // These are two separate stores, so a side still running could pair a new position with an old
    // one and work out a wrong load.
    m_Read.store(m_Base, std::memory_order_release);
    m_Write.store(m_Base, std::memory_order_release);
}

int32_t RingBuffer::GetLoad() const
{
    if (m_Base == nullptr)
        return 0;
    return LoadOf(m_Read.load(std::memory_order_acquire), m_Write.load(std::memory_order_acquire), m_Size);
}

int32_t RingBuffer::GetFreeSpace() const
{
    // Without an area the formula would give -4, which a write would hand to memcpy as a length.
    if (m_Base == nullptr)
        return 0;
    return m_Size - GetLoad() - kReserve;
}

int32_t RingBuffer::Write(const uint8_t** src, int32_t* len)
{
    if (m_Base == nullptr)
        return 0;
    uint8_t* write = m_Write.load(std::memory_order_relaxed);
    // The acquire pairs with the reader's release store, so room is reused only after the reader
    // has finished with its bytes.
    const uint8_t* read = m_Read.load(std::memory_order_acquire);
    const int32_t n = std::min(m_Size - LoadOf(read, write, m_Size) - kReserve, *len);
    if (n <= 0)
        return 0;
    // The copy takes at most two pieces. In an area of 100 with the write position at 94, 10 bytes
    // split into 6 at the end and 4 at the base.
    const int32_t first = std::min(static_cast<int32_t>(m_End - write), n);
    std::memcpy(write, *src, static_cast<size_t>(first));
    write = Advance(write, first);
    const int32_t rest = n - first;
    if (rest > 0) {
        std::memcpy(write, *src + first, static_cast<size_t>(rest));
        write = Advance(write, rest);
    }
    *src += n;
    *len -= n;
    m_Write.store(write, std::memory_order_release);
    return rest;
}

void RingBuffer::Read(uint8_t* dst, int32_t len)
{
    if (m_Base == nullptr || len <= 0)
        return;
    uint8_t* read = m_Read.load(std::memory_order_relaxed);
    const int32_t first = std::min(static_cast<int32_t>(m_End - read), len);
    std::memcpy(dst, read, static_cast<size_t>(first));
    read = Advance(read, first);
    if (len > first) {
        std::memcpy(dst + first, read, static_cast<size_t>(len - first));
        read = Advance(read, len - first);
    }
    // Stored any earlier, this would let the writer overwrite bytes still being copied out.
    m_Read.store(read, std::memory_order_release);
}

const uint8_t* RingBuffer::GetReadPtr(int32_t& contiguous) const
{
    if (m_Base == nullptr) {
        contiguous = 0;
        return nullptr;
    }
    uint8_t* read = m_Read.load(std::memory_order_relaxed);
    const uint8_t* write = m_Write.load(std::memory_order_acquire);
    // Equal positions mean an empty ring and give 0. With read at 80 and write at 30 in an area of
    // 100, this gives 20; the other 30 show up after AdvanceRead(20).
    contiguous = static_cast<int32_t>(write >= read ? write - read : m_End - read);
    return read;
}

void RingBuffer::AdvanceRead(int32_t bytes)
{
    if (m_Base == nullptr || bytes <= 0)
        return;
    uint8_t* read = m_Read.load(std::memory_order_relaxed);
    const uint8_t* write = m_Write.load(std::memory_order_acquire);
    m_Read.store(Advance(read, std::min(bytes, LoadOf(read, write, m_Size))), std::memory_order_release);
}
