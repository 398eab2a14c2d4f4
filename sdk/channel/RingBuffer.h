#pragma once
// The byte queue between a channel's worker side and its caller side: one writer and one reader may
// use it at the same time without a lock. Four bytes always stay empty, so a full ring is never
// taken for an empty one. The ring never blocks; owners that must move a whole request wait for room
// or data themselves.

#include <atomic>
#include <cstdint>

class RingBuffer
{
public:
    RingBuffer() = default;
    ~RingBuffer();
    RingBuffer(const RingBuffer&) = delete;
    RingBuffer& operator=(const RingBuffer&) = delete;

    // Takes a data area of `size` bytes, page aligned, from the C heap. False, with nothing allocated
    // and no area, for a size of 4 or less, one whose block would not fit int32, or an exhausted heap.
    // An earlier area is not freed: owners that resize call Free first.
    bool Allocate(int32_t size);
    // Gives the area back; without one it does nothing.
    void Free();
    // Empties the ring. Only for owners that have stopped both sides.
    void Reset();

    int32_t GetSize() const { return m_Size; }
    // Bytes held.
    int32_t GetLoad() const;
    // Bytes a write can take now: size - load - 4, and 0 for a ring without an area.
    int32_t GetFreeSpace() const;

    // Writer side. Copies as much of *len bytes from *src as fits, advances *src and lowers *len by
    // what was taken, and returns the bytes of the piece that wrapped to the start of the area (0 when
    // the copy did not wrap or nothing fitted).
    int32_t Write(const uint8_t** src, int32_t* len);

    // Reader side. Copies exactly len bytes out; the caller has checked that the load is at least len.
    void Read(uint8_t* dst, int32_t len);
    // The read position and the bytes readable there without a wrap: up to the end of the area or to
    // the write position. Null with 0 for a ring without an area.
    const uint8_t* GetReadPtr(int32_t& contiguous) const;
    // Consumes bytes in place, after the caller used them through GetReadPtr. At most the load is
    // taken, so that the read position never passes the write position.
    void AdvanceRead(int32_t bytes);

private:
    // The position `bytes` after p, stepped back into the area when it reaches the end.
    uint8_t* Advance(uint8_t* p, int32_t bytes) const
    {
        p += bytes;
        return p >= m_End ? p - m_Size : p;
    }
    static int32_t LoadOf(const uint8_t* read, const uint8_t* write, int32_t size)
    {
        const auto diff = static_cast<int32_t>(write - read);
        return diff >= 0 ? diff : diff + size;
    }

    uint8_t* m_Base = nullptr;
    uint8_t* m_End = nullptr;
    int32_t m_Size = 0;
    // Each side stores only its own position, once per call and after its copy (release), and loads
    // the other side's once per call (acquire).
    std::atomic<uint8_t*> m_Read{nullptr};
    std::atomic<uint8_t*> m_Write{nullptr};
};
