#pragma once
// The ring of preallocated frame segments between the raw-read thread of an analyser instance (one
// writer) and its raw-convert thread (one reader). Each side waits for the other on an auto-reset
// event with a short time-out, so neither blocks for long when the other has stopped.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

namespace MxExamples
{

class SegmentedBuffer
{
public:
    static constexpr int kSegmentBytes = 1350080;   // what the reader asks the channel for
    static constexpr int kSegmentCapacity = 1350032; // a 625-line frame of packed symbols and 32 bytes
    static constexpr int kMaxSegments = 15;
    static constexpr int kMinSegments = 5;

    struct Segment
    {
        uint8_t* data = nullptr;
        int capacity = 0;
        int bytes = 0;
        int64_t sequence = 0;
        int format = 0;
    };

    // Memory comes from here (null: no memory); tests inject failures.
    using AllocFn = std::function<void*(size_t)>;
    using FreeFn = std::function<void(void*)>;

    SegmentedBuffer();
    SegmentedBuffer(AllocFn alloc, FreeFn free);
    ~SegmentedBuffer();
    SegmentedBuffer(const SegmentedBuffer&) = delete;
    SegmentedBuffer& operator=(const SegmentedBuffer&) = delete;

    // (Re)allocates 15 segments, or 13, 11 ... 5 when memory is short, or none; then Reset.
    void Init();
    void Reset();

    // The segment to fill, or -1 (data and capacity then name the spare block) when the ring stayed
    // full for the wait time or has no segments.
    int GetEmptySegment(uint8_t*& data, int& capacity);
    // Hands a filled segment (bytes, sequence and format already stamped) to the reader.
    void PutFullSegment(int index);
    // The segment to empty, or -1 when the ring stayed empty for the wait time or has no segments.
    int GetFullSegment(uint8_t*& data, int& bytes, int64_t& sequence, int& format);
    void ReleaseFullSegment(int index);

    // The writer stamps a filled segment; answers the sequence number it was given.
    int64_t StampSegment(int index, int bytes, int format);

    int Count() const { return m_Count; }
    bool Initialised() const { return m_Initialised != 0; }
    int WaitMs() const { return m_WaitMs; }

private:
    class Event
    {
    public:
        void Set();
        void ResetEvent();
        // Auto-reset: true when it was signalled within ms.
        bool Wait(int ms);

    private:
        std::mutex m_Mutex;
        std::condition_variable m_Cv;
        bool m_Signalled = false;
    };

    void Free();
    // With the lock held: waits (up to the wait time, the lock given up meanwhile) until flag is
    // clear; false on time-out.
    bool WaitWhileSet(std::unique_lock<std::mutex>& lock, const bool& flag, Event& event);

    AllocFn m_Alloc;
    FreeFn m_Free;
    uint8_t* m_Spare = nullptr;
    int m_SpareCapacity = kSegmentCapacity;
    int m_Initialised = 0;
    int64_t m_Sequence = 0;
    uint8_t* m_Memory = nullptr;
    Segment* m_Segments = nullptr;
    int m_Capacity = kSegmentCapacity;
    int m_Count = 0;
    int m_WriteIndex = 0;
    int m_ReadIndex = 0;
    bool m_Full = false;
    bool m_Empty = true;
    std::mutex m_Lock;
    Event m_SpaceEvent;
    Event m_DataEvent;
    int m_WaitMs = 10;
};

} // namespace MxExamples
