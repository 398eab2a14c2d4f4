/*
 * Binds a fixed set of analysis buffers to slots, picks the slot the next frame may overwrite, and
 * keeps slots that panes are drawing from out of that choice. The intake asks GetFreeAnalysisSlot
 * for a candidate and then TakeForFrame checks it again, because the lock is let go between the
 * two calls. Panes bracket their drawing with ClaimPaneHead and ReleaseDisplayClaim. MakeSlots and
 * DestroySlots free the slots, so slot pointers obtained earlier must not be used after them.
 */
#include "engine/AnalysisPool.h"

#include <algorithm>
#include <new>

#include "os/CritSecAutoLock.h"
#include "os/Xp.h"

AnalysisPool::AnalysisPool() : m_pQueueLock(GetXp()->CreateCritSec())
{
    if (m_pQueueLock)
        m_pQueueLock->Init();
    m_Buffers.reserve(kAnalysisBufferCount);
    for (int i = 0; i < kAnalysisBufferCount; ++i)
        m_Buffers.push_back(std::make_unique<AnalysisBuffer>());
}

AnalysisPool::~AnalysisPool() = default;

bool AnalysisPool::MakeSlots(int ribbon_category, bool quad_or_link)
{
    return MakeSlots(ribbon_category != 0 ? kSlotsAnalysing : kSlotsDefault,
                     quad_or_link ? kSampleBytesQuad : kSampleBytesSingle);
}

void AnalysisPool::ClearQueues()
{
    CritSecAutoLock lock(m_pQueueLock.get());
    m_InputQueue.clear();
    m_DecodedQueue.clear();
    m_SdiOutQueue.clear();
    for (auto& list : m_PaneLists)
        list.clear();
}

bool AnalysisPool::MakeSlots(int count, int sampleBytes)
{
    // The queue lock is re-entrant: the queues empty under the same hold.
    CritSecAutoLock lock(m_pQueueLock.get());
    // Queued numbers are indexes into the slot list, so slots and queues are emptied under one
    // hold; otherwise a thread could pop a number whose slot is gone.
    m_AnalysisSlots.clear();
    ClearQueues();
    count = std::clamp(count, 0, kAnalysisBufferCount);
    for (int i = 0; i < count; ++i)
    {
        auto slot = std::make_unique<AnalysisSlot>();
        // The nothrow form turns a failed allocation into null for the check below; 12582912 bytes
        // become 6291456 elements of 16 bits.
        slot->samples.reset(new (std::nothrow) uint16_t[static_cast<size_t>(sampleBytes) / 2]);
        if (!slot->samples)
        {
            m_AnalysisSlots.clear();
            return false;
        }
        slot->geometry = &m_Geometry;
        slot->buffer = m_Buffers[static_cast<size_t>(i)].get();
        slot->size = sampleBytes;
        slot->pool_index = i;
        m_AnalysisSlots.push_back(std::move(slot));
    }
    return true;
}

void AnalysisPool::DestroySlots()
{
    CritSecAutoLock lock(m_pQueueLock.get());
    ClearQueues();
    m_AnalysisSlots.clear();
}

AnalysisSlot* AnalysisPool::GetFreeAnalysisSlot(int64_t n)
{
    CritSecAutoLock lock(m_pQueueLock.get());
    if (m_AnalysisSlots.empty())
        return nullptr;
    // A restart of the frame numbering frees the slots numbered ahead, except one being decoded.
    for (auto& slot : m_AnalysisSlots)
        if (slot->frame_number > n && slot->state != kSlotDecoding)
            slot->frame_number = 0;
    AnalysisSlot* chosen = nullptr;
    // The <= lets the last of equal numbers win: for frames 3, 5, 3, 6 the answer is index 2. A
    // claimed slot is skipped whatever its age.
    for (auto& slot : m_AnalysisSlots)
        if (slot->display_claims.load() == 0 && (chosen == nullptr || slot->frame_number <= chosen->frame_number))
            chosen = slot.get();
    if (chosen && !chosen->InPipeline())
        for (auto& list : m_PaneLists)
            std::erase(list, chosen->pool_index);
    return chosen;
}

bool AnalysisPool::TakeForFrame(AnalysisSlot& slot, int64_t n)
{
    CritSecAutoLock lock(m_pQueueLock.get());
    if (slot.InPipeline() || slot.buffer == nullptr || !slot.samples || slot.display_claims.load() != 0)
        return false;
    for (auto& list : m_PaneLists)
        std::erase(list, slot.pool_index);
    // Only the number is set here; the state stays as it was, so moving the slot into the pipeline
    // is left to the caller.
    slot.frame_number = n;
    return true;
}

AnalysisSlot* AnalysisPool::ClaimPaneHead(int k)
{
    CritSecAutoLock lock(m_pQueueLock.get());
    if (k < 0 || k >= kPaneLists || m_PaneLists[k].empty())
        return nullptr;
    // The number stays at the front of the list, so several claims can count on the same slot.
    const int index = m_PaneLists[k].front();
    if (index < 0 || index >= SlotsInUse())
        return nullptr;
    AnalysisSlot* slot = m_AnalysisSlots[static_cast<size_t>(index)].get();
    slot->display_claims.fetch_add(1);
    return slot;
}

void AnalysisPool::ReleaseDisplayClaim(AnalysisSlot* slot)
{
    if (!slot)
        return;
    CritSecAutoLock lock(m_pQueueLock.get());
    if (slot->display_claims.load() > 0)
        slot->display_claims.fetch_sub(1);
}

void AnalysisPool::RenumberAnalysisSlots()
{
    struct Entry
    {
        int64_t frame;
        int32_t position;
    };
    CritSecAutoLock lock(m_pQueueLock.get());
    const size_t count = std::min<size_t>(m_AnalysisSlots.size(), 20);
    std::vector<Entry> entries;
    entries.reserve(count);
    for (size_t i = 0; i < count; ++i)
        entries.push_back({m_AnalysisSlots[i]->buffer->live_frame_number, m_AnalysisSlots[i]->buffer->buffer_position});
    // Positions are copied out before any rank is written. Frames 7, 9, 5 at positions 4, 6, 2
    // sort to 5, 7, 9 and give the slots ranks 2, 4, 6; equal frames keep list order.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.frame < b.frame; });
    for (size_t i = 0; i < count; ++i)
        m_AnalysisSlots[i]->buffer->rank = entries[i].position;
}
