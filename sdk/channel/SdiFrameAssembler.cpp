#include "channel/SdiFrameAssembler.h"

#include <algorithm>
#include <cstring>
#include <new>

KVAPI_RESULT SdiFrameAssembler::Enable(bool on)
{
    ++m_Epoch;
    if (!on) {
        m_pCarry.reset();
        m_CarryWords = 0;
        return KVAPI_OK;
    }
    if (m_pCarry == nullptr) {
        m_pCarry.reset(new (std::nothrow) uint32_t[kCarryWords]);
        if (m_pCarry == nullptr)
            return KVAPI_E_OUT_OF_MEM;
    }
    m_CarryWords = 0;
    return KVAPI_OK;
}

void SdiFrameAssembler::FindFrame(const uint32_t* data, int begin, int end, int searchFrom, bool haveStart, int ts,
                                  int& frameStart, int& frameEnd)
{
    frameStart = -1;
    frameEnd = -1;
    int from;
    if (haveStart) {
        frameStart = begin;
        from = std::max(searchFrom, begin);
    } else {
        int i = begin;
        // A marker closer than ts words to the start of the data has no room for its stamps there.
        for (; i < end; ++i)
            if (IsMarker(data[i]) && i - begin >= ts && !(i == begin && ts != 0))
                break;
        if (i >= end)
            return;
        frameStart = i - ts;
        from = i + 1;
    }
    // The end is the next frame's marker; the frame must keep its own marker, so the next frame's
    // stamps may not reach back into it.
    from = std::max(from, frameStart + 2 * ts + 1);
    for (int j = from; j < end; ++j) {
        if (IsMarker(data[j])) {
            frameEnd = j;
            return;
        }
    }
}

KVAPI_RESULT SdiFrameAssembler::Start(uint32_t* buffer, int& count, bool& complete, int ts)
{
    complete = false;
    m_PendingWords = 0;
    m_ReadEpoch = m_Epoch;
    const int capacity = count;
    count = 0;
    if (m_pCarry == nullptr || m_CarryWords == 0)
        return KVAPI_OK;
    int start = -1, end = -1;
    FindFrame(m_pCarry.get(), 0, m_CarryWords, 0, false, ts, start, end);
    if (start < 0) {
        // Only a timed-out read leaves a carry without a frame start: its last ts words may be the
        // stamps of the marker the next read brings, so they stay at the head as in Check.
        const int keep = std::min({ts, m_CarryWords, capacity});
        std::memcpy(buffer, m_pCarry.get() + (m_CarryWords - keep), static_cast<size_t>(keep) * 4);
        m_CarryWords = 0;
        count = keep;
        m_PendingWords = keep;
        return KVAPI_OK;
    }
    if (end >= 0) {
        const int n = (end - start) - 2 * ts;
        if (capacity < n)
            return KVAPI_E_BUF_TOO_SMALL;
        std::memcpy(buffer, m_pCarry.get() + start + ts, static_cast<size_t>(n) * 4);
        const int keep = m_CarryWords - (end - ts);
        std::memmove(m_pCarry.get(), m_pCarry.get() + (end - ts), static_cast<size_t>(keep) * 4);
        m_CarryWords = keep;
        count = n;
        complete = true;
        return KVAPI_OK;
    }
    const int n = m_CarryWords - start;
    if (capacity < n)
        return KVAPI_E_BUF_TOO_SMALL;
    std::memcpy(buffer, m_pCarry.get() + start, static_cast<size_t>(n) * 4);
    m_CarryWords = 0;
    count = n;
    return KVAPI_OK;
}

KVAPI_RESULT SdiFrameAssembler::Check(uint32_t* buffer, int position, int& count, bool& complete, int ts)
{
    complete = false;
    if (position < 0 || position > count)
        return KVAPI_E_INTERNAL;
    if (m_ReadEpoch != m_Epoch) {
        // Joined to what the FIFO brought after the reset, the words held would make a torn frame.
        std::memmove(buffer, buffer + position, static_cast<size_t>(count - position) * 4);
        count -= position;
        position = 0;
        m_PendingWords = 0;
        m_ReadEpoch = m_Epoch;
    }
    // Words kept at the head without a frame start (possible stamps) are searched again.
    const bool haveStart = position != 0 && position != m_PendingWords;
    m_PendingWords = 0;
    int start = -1, end = -1;
    FindFrame(buffer, 0, count, position, haveStart, ts, start, end);
    if (start < 0) {
        // The last ts words may be the stamps of a marker that the next read brings.
        const int keep = std::min(ts, count);
        std::memmove(buffer, buffer + (count - keep), static_cast<size_t>(keep) * 4);
        count = keep;
        m_PendingWords = keep;
        return KVAPI_OK;
    }
    if (end < 0) {
        const int n = count - start;
        std::memmove(buffer, buffer + start, static_cast<size_t>(n) * 4);
        count = n;
        return KVAPI_OK;
    }
    // The next frame's stamps and all after them wait in the carry.
    if (m_pCarry != nullptr) {
        const int tail = std::min(count - (end - ts), kCarryWords);
        std::memcpy(m_pCarry.get(), buffer + (end - ts), static_cast<size_t>(tail) * 4);
        m_CarryWords = tail;
    }
    const int n = (end - ts) - (start + ts);
    std::memmove(buffer, buffer + start + ts, static_cast<size_t>(n) * 4);
    count = n;
    complete = true;
    return KVAPI_OK;
}

void SdiFrameAssembler::Keep(const uint32_t* buffer, int count)
{
    if (m_ReadEpoch != m_Epoch)
        return; // the reset has emptied the carry; the words held are older than it
    // A frame longer than the carry cannot be finished later: it is lost, as a torn frame would be.
    if (m_pCarry == nullptr || count <= 0 || count > kCarryWords) {
        m_CarryWords = 0;
        return;
    }
    std::memcpy(m_pCarry.get(), buffer, static_cast<size_t>(count) * 4);
    m_CarryWords = count;
}
