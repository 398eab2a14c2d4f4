/*
 * Passes frame segments from one writer to one reader through a ring of preallocated memory. The
 * writer gets an empty segment, fills it, stamps it and puts it; the reader gets a full one, uses
 * it and releases it, and the indices move on just at put and release. One lock guards the indices
 * and the full and empty flags, while two events wake the side that waits. Init must have run
 * before segments can be handed out.
 */
#include "engine/SegmentedBuffer.h"

#include <chrono>
#include <cstdlib>
#include <new>

namespace MxExamples
{

// The signal is latched, so a Set that comes before the Wait is not lost. Several Sets without a
// Wait between them count as one.
void SegmentedBuffer::Event::Set()
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Signalled = true;
    }
    m_Cv.notify_one();
}

void SegmentedBuffer::Event::ResetEvent()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Signalled = false;
}

// The predicate covers wake-ups without a signal and signals given before the call. A successful
// wait uses the signal up, and a time-out leaves the state alone.
bool SegmentedBuffer::Event::Wait(int ms)
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    if (!m_Cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_Signalled; }))
        return false;
    m_Signalled = false;
    return true;
}

SegmentedBuffer::SegmentedBuffer() : SegmentedBuffer([](size_t n) { return std::malloc(n); }, [](void* p) { std::free(p); })
{
}

SegmentedBuffer::SegmentedBuffer(AllocFn alloc, FreeFn free) : m_Alloc(std::move(alloc)), m_Free(std::move(free)) {}

SegmentedBuffer::~SegmentedBuffer()
{
    Free();
}

// Takes m_Lock itself, so it must not be called with the lock held. Pointers are cleared and the
// count set to 0, which makes a second call harmless and turns later segment calls into -1.
void SegmentedBuffer::Free()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    if (m_Spare)
        m_Free(m_Spare);
    if (m_Memory)
        m_Free(m_Memory);
    delete[] m_Segments;
    m_Spare = nullptr;
    m_Memory = nullptr;
    m_Segments = nullptr;
    m_Count = 0;
}

// Replaces the whole ring, so segment pointers handed out earlier are no longer valid afterwards.
void SegmentedBuffer::Init()
{
    Free();
    uint8_t* spare = nullptr;
    uint8_t* memory = nullptr;
    Segment* segments = nullptr;
    int count = kMaxSegments;
    for (; count >= kMinSegments; count -= 2)
    {
        // Spare block, ring memory and segment table are needed together. If one is missing, the
        // other two are given back and the next smaller count is tried.
        spare = static_cast<uint8_t*>(m_Alloc(kSegmentBytes));
        memory = static_cast<uint8_t*>(m_Alloc(static_cast<size_t>(count) * kSegmentBytes));
        segments = new (std::nothrow) Segment[static_cast<size_t>(count)];
        if (spare && memory && segments)
            break;
        if (spare)
            m_Free(spare);
        if (memory)
            m_Free(memory);
        delete[] segments;
        // After the last failed round these must be null, as the block below tells success from
        // failure by segments.
        spare = memory = nullptr;
        segments = nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        if (segments)
        {
            m_Spare = spare;
            m_Memory = memory;
            m_Segments = segments;
            m_Count = count;
            // Segments lie kSegmentBytes apart but offer kSegmentCapacity, so each has 48 bytes
            // behind its stated capacity.
            for (int n = 0; n < count; ++n)
                m_Segments[n] = Segment{m_Memory + static_cast<size_t>(n) * kSegmentBytes, kSegmentCapacity, 0, 0, 0};
        }
        // Set even when no memory was found; Count() being 0 tells that case.
        m_Initialised = 1;
    }
    // Called after the block has released m_Lock, because Reset takes the same non-recursive
    // mutex.
    Reset();
}

// Drops filled segments and restarts the sequence at 0. The memory and the old stamps stay, but
// with m_Empty set the reader cannot reach them.
void SegmentedBuffer::Reset()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_ReadIndex = m_WriteIndex = 0;
    m_Sequence = 0;
    m_Full = false;
    m_Empty = true;
    m_SpaceEvent.ResetEvent();
    m_DataEvent.ResetEvent();
}

// The flag is a reference to m_Full or m_Empty, so each look under the lock sees what the other
// side has changed.
bool SegmentedBuffer::WaitWhileSet(std::unique_lock<std::mutex>& lock, const bool& flag, Event& event)
{
    // The flags always tell the ring's true state; a stale signal only makes us look again.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_WaitMs);
    while (flag)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // The other side needs this lock to clear the flag, so holding it through the wait would
        // make each wait time out.
        lock.unlock();
        const bool fired = left.count() > 0 && event.Wait(static_cast<int>(left.count()));
        lock.lock();
        // A flag cleared just as the time ran out still counts as success, since it is read again
        // under the lock.
        if (!fired && flag)
            return false;
    }
    return true;
}

int SegmentedBuffer::GetEmptySegment(uint8_t*& data, int& capacity)
{
    data = m_Spare;
    capacity = m_SpareCapacity;
    std::unique_lock<std::mutex> lock(m_Lock);
    if (m_Count == 0)
        return -1;
    if (!WaitWhileSet(lock, m_Full, m_SpaceEvent))
        return -1;
    // The index is not advanced here, so asking again before PutFullSegment gives the same
    // segment.
    const int index = m_WriteIndex;
    data = m_Segments[index].data;
    capacity = m_Segments[index].capacity;
    return index;
}

int64_t SegmentedBuffer::StampSegment(int index, int bytes, int format)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    if (index < 0 || index >= m_Count)
        return -1;
    Segment& s = m_Segments[index];
    // Sizes are held between 0 and the capacity, so the reader is not told of more bytes than the
    // segment offers.
    s.bytes = bytes < 0 ? 0 : (bytes > s.capacity ? s.capacity : bytes);
    s.format = format;
    s.sequence = m_Sequence++;
    return s.sequence;
}

void SegmentedBuffer::PutFullSegment(int index)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    if (index < 0 || index >= m_Count)
        return;
    m_WriteIndex = (index + 1) % m_Count;
    // Equal indices can mean full or empty. After a put they mean full: with 15 segments and the
    // reader at 0, putting segment 14 brings the write index round to 0.
    if (m_WriteIndex == m_ReadIndex)
        m_Full = true;
    // The event is set just on the change from empty, the state in which the reader waits.
    if (m_Empty)
    {
        m_Empty = false;
        m_DataEvent.Set();
    }
}

int SegmentedBuffer::GetFullSegment(uint8_t*& data, int& bytes, int64_t& sequence, int& format)
{
    data = nullptr;
    bytes = 0;
    std::unique_lock<std::mutex> lock(m_Lock);
    if (m_Count == 0)
        return -1;
    if (!WaitWhileSet(lock, m_Empty, m_DataEvent))
        return -1;
    // The reader gets a pointer into the ring, not a copy, and must be done with it before
    // releasing the segment.
    const int index = m_ReadIndex;
    const Segment& s = m_Segments[index];
    data = s.data;
    bytes = s.bytes;
    sequence = s.sequence;
    format = s.format;
    return index;
}

void SegmentedBuffer::ReleaseFullSegment(int index)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    if (index < 0 || index >= m_Count)
        return;
    m_Segments[index].bytes = 0;
    m_ReadIndex = (index + 1) % m_Count;
    // After a release, equal indices mean the reader has caught up with the writer.
    if (m_ReadIndex == m_WriteIndex)
        m_Empty = true;
    if (m_Full)
    {
        m_Full = false;
        m_SpaceEvent.Set();
    }
}

} // namespace MxExamples
