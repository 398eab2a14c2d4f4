#pragma once
// The analysis slots of an analyser instance: 13 buffers, the slots in use (4 or 8, each with a
// sample buffer), the queues the worker threads hand slot numbers through, the twelve pane lists, and
// the two colour-table sets the buffers share. Queues and slot states change only under the queue
// lock; only slot numbers travel between the threads.

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "engine/AnalysisBuffer.h"
#include "engine/ColourTables.h"

class IXpCritSec;

inline constexpr int kSlotsDefault = 4; // with ribbon category 0 ("Input Select")
inline constexpr int kSlotsAnalysing = 8;
inline constexpr int kSampleBytesSingle = 12582912;
inline constexpr int kSampleBytesQuad = 37748736;
inline constexpr int kInputContexts = 9;
inline constexpr int kPaneLists = 12;

// Slot states; 0 and 5 or above are free for the intake.
inline constexpr int kSlotFree = 0;
inline constexpr int kSlotQueued = 1;
inline constexpr int kSlotDecoding = 2;
inline constexpr int kSlotDecoded = 3;
inline constexpr int kSlotAnalysing = 4;
inline constexpr int kSlotDone = 5;

// The instance's picture geometry, written by the intake per frame.
struct PictureGeometry
{
    int32_t height = 0;
    int32_t width = 0;
    int32_t interlaced = 0;
};

struct AnalysisSlot
{
    PictureGeometry* geometry = nullptr;
    AnalysisBuffer* buffer = nullptr;
    std::unique_ptr<uint16_t[]> samples;
    int32_t size = 0;  // bytes of the sample buffer
    int32_t bytes = 0; // bytes of the current frame
    int32_t state = kSlotFree;
    int32_t context[kInputContexts] = {};
    int64_t frame_number = 0;
    int32_t pool_index = 0;
    // Panes being drawn from the slot right now. The intake must not take a slot while it is
    // claimed: the copy runs outside the queue lock, and the decode set would rewrite the pictures.
    std::atomic<int32_t> display_claims{0};

    bool InPipeline() const { return state >= kSlotQueued && state <= kSlotAnalysing; }
};

class AnalysisPool
{
public:
    // Makes the queue lock; the 13 buffers are allocated zeroed.
    AnalysisPool();
    ~AnalysisPool();
    AnalysisPool(const AnalysisPool&) = delete;
    AnalysisPool& operator=(const AnalysisPool&) = delete;

    // Makes the slots for an input: 8 when the ribbon category is not 0, else 4; sample buffers of
    // 37,748,736 bytes for a quad or link-standard input, else 12,582,912. False when memory ran out
    // (no slots are left then).
    bool MakeSlots(int ribbon_category, bool quad_or_link);
    // count slots (at most the 13 buffers) with sample buffers of sampleBytes, bound to buffers
    // 0 .. count - 1. False when memory ran out (no slots are left then).
    bool MakeSlots(int count, int sampleBytes);
    // Empties the input, decoded, SDI-output and pane queues.
    void ClearQueues();
    void DestroySlots();

    // A slot for frame n, or null. The caller rejects a slot still in the pipeline (states 1-4).
    // Claimed slots are passed over. A free slot handed out leaves the pane lists, so that no pane
    // can claim it while the intake fills it.
    AnalysisSlot* GetFreeAnalysisSlot(int64_t n);
    // Under the queue lock, the intake's taking of a slot GetFreeAnalysisSlot chose for frame n: false
    // when the slot cannot take a frame now. A slot chosen while still in the pipeline may have been
    // finished, listed and claimed by a pane since; taking one leaves the pane lists again.
    bool TakeForFrame(AnalysisSlot& slot, int64_t n);
    // The head of pane list k with a display claim on it, or null when the list is empty (or k names
    // no list). Every claim is dropped again with ReleaseDisplayClaim.
    AnalysisSlot* ClaimPaneHead(int k);
    void ReleaseDisplayClaim(AnalysisSlot* slot);
    // Gives every buffer its frame-buffer rank: the i-th slot in list order gets the position of the
    // i-th oldest frame.
    void RenumberAnalysisSlots();

    int SlotsInUse() const { return static_cast<int>(m_AnalysisSlots.size()); }
    AnalysisSlot& Slot(int i) { return *m_AnalysisSlots[static_cast<size_t>(i)]; }
    AnalysisBuffer& Buffer(int i) { return *m_Buffers[static_cast<size_t>(i)]; }
    IXpCritSec* QueueLock() { return m_pQueueLock.get(); }
    ColourTableSet (&ColourSets())[2] { return m_ColourSets; }

    PictureGeometry m_Geometry;
    std::deque<int> m_InputQueue;
    std::deque<int> m_DecodedQueue;
    std::deque<int> m_SdiOutQueue;
    std::deque<int> m_PaneLists[kPaneLists];

private:
    std::unique_ptr<IXpCritSec> m_pQueueLock;
    std::vector<std::unique_ptr<AnalysisBuffer>> m_Buffers;
    std::vector<std::unique_ptr<AnalysisSlot>> m_AnalysisSlots;
    ColourTableSet m_ColourSets[2];
};
