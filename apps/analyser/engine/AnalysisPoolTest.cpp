#include "engine/AnalysisPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "os/CritSecAutoLock.h"

namespace {

struct SlotCase
{
    const char* name;
    int64_t numbers[4];
    int states[4];
    int64_t n;
    int expected;           // pool index answered
    int64_t afterNumbers[4];
};

} // namespace

TEST(AnalysisPool, GetFreeAnalysisSlotCases)
{
    const SlotCase cases[] = {
        {"oldest wins", {5, 3, 7, 4}, {0, 0, 0, 0}, 8, 1, {5, 3, 7, 4}},
        {"last of equals in list order", {3, 5, 3, 6}, {0, 0, 0, 0}, 8, 2, {3, 5, 3, 6}},
        {"restart frees slots ahead", {10, 11, 12, 13}, {0, 0, 0, 0}, 0, 3, {0, 0, 0, 0}},
        {"except one being decoded", {10, 11, 12, 13}, {5, 2, 0, 4}, 0, 3, {0, 11, 0, 0}},
        {"pipeline slot may be answered", {1, 9, 9, 9}, {1, 0, 0, 0}, 10, 0, {1, 9, 9, 9}},
        {"negative numbers are oldest", {-1, 0, 4, 2}, {0, 0, 0, 0}, 5, 0, {-1, 0, 4, 2}},
    };
    for (const SlotCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        AnalysisPool pool;
        ASSERT_TRUE(pool.MakeSlots(0, false));
        for (int i = 0; i < 4; ++i)
        {
            pool.Slot(i).frame_number = c.numbers[i];
            pool.Slot(i).state = c.states[i];
        }
        AnalysisSlot* slot = pool.GetFreeAnalysisSlot(c.n);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->pool_index, c.expected);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(pool.Slot(i).frame_number, c.afterNumbers[i]) << i;
    }
    AnalysisPool none;
    EXPECT_EQ(none.GetFreeAnalysisSlot(0), nullptr);
}

TEST(AnalysisPool, SlotCountsAndSampleSizes)
{
    AnalysisPool pool;
    ASSERT_TRUE(pool.MakeSlots(0, false));
    EXPECT_EQ(pool.SlotsInUse(), 4);
    EXPECT_EQ(pool.Slot(0).size, 12582912);
    ASSERT_TRUE(pool.MakeSlots(6, true));
    EXPECT_EQ(pool.SlotsInUse(), 8);
    EXPECT_EQ(pool.Slot(7).size, 37748736);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(pool.Slot(i).buffer, &pool.Buffer(i));
        EXPECT_EQ(pool.Slot(i).geometry, &pool.m_Geometry);
    }
    pool.DestroySlots();
    EXPECT_EQ(pool.SlotsInUse(), 0);
}

TEST(AnalysisPool, RenumberRanksByFrameAge)
{
    AnalysisPool pool;
    ASSERT_TRUE(pool.MakeSlots(0, false));
    const int64_t live[4] = {40, 10, 30, 20};
    const int32_t position[4] = {0, 3, 1, 2};
    for (int i = 0; i < 4; ++i)
    {
        pool.Slot(i).buffer->live_frame_number = live[i];
        pool.Slot(i).buffer->buffer_position = position[i];
    }
    pool.RenumberAnalysisSlots();
    // Oldest first: 10 (pos 3), 20 (pos 2), 30 (pos 1), 40 (pos 0).
    const int32_t expected[4] = {3, 2, 1, 0};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(pool.Slot(i).buffer->rank, expected[i]) << i;
}

// An intake thread takes free slots and queues them; two consumers move them through the stages.
TEST(AnalysisPool, SlotsCycleThroughTheirStates)
{
    AnalysisPool pool;
    ASSERT_TRUE(pool.MakeSlots(1, false));
    std::atomic<bool> stop{false};
    std::atomic<int64_t> done{0};
    auto stage = [&](std::deque<int>& from, std::deque<int>* to, int busy, int next) {
        while (!stop)
        {
            int s = -1;
            {
                CritSecAutoLock lock(pool.QueueLock());
                if (!from.empty())
                {
                    s = from.front();
                    from.pop_front();
                    pool.Slot(s).state = busy;
                }
            }
            if (s < 0)
            {
                std::this_thread::yield();
                continue;
            }
            CritSecAutoLock lock(pool.QueueLock());
            pool.Slot(s).state = next;
            if (to)
                to->push_back(s);
            else
                ++done;
        }
    };
    std::thread decode(stage, std::ref(pool.m_InputQueue), &pool.m_DecodedQueue, kSlotDecoding, kSlotDecoded);
    std::thread analyse(stage, std::ref(pool.m_DecodedQueue), nullptr, kSlotAnalysing, kSlotDone);
    int64_t queued = 0;
    for (int64_t n = 0; n < 2000; ++n)
    {
        AnalysisSlot* slot = pool.GetFreeAnalysisSlot(n);
        ASSERT_NE(slot, nullptr);
        CritSecAutoLock lock(pool.QueueLock());
        if (slot->InPipeline())
            continue;
        slot->frame_number = n;
        slot->state = kSlotQueued;
        pool.m_InputQueue.push_back(slot->pool_index);
        ++queued;
    }
    while (done < queued)
        std::this_thread::yield();
    stop = true;
    decode.join();
    analyse.join();
    for (int i = 0; i < pool.SlotsInUse(); ++i)
        EXPECT_FALSE(pool.Slot(i).InPipeline());
}

TEST(AnalysisPool, DisplayClaimKeepsASlotFromTheIntake)
{
    AnalysisPool pool;
    ASSERT_TRUE(pool.MakeSlots(0, false));
    const int64_t numbers[4] = {5, 3, 7, 4};
    for (int i = 0; i < 4; ++i)
    {
        pool.Slot(i).frame_number = numbers[i];
        pool.Slot(i).state = kSlotDone;
    }
    pool.m_PaneLists[1] = {1, 3};
    pool.m_PaneLists[2] = {1};

    // The head of pane 1 is the oldest frame: while drawn, the intake gets the next oldest.
    AnalysisSlot* head = pool.ClaimPaneHead(1);
    ASSERT_EQ(head, &pool.Slot(1));
    AnalysisSlot* second = pool.ClaimPaneHead(2);
    ASSERT_EQ(second, head);
    AnalysisSlot* free = pool.GetFreeAnalysisSlot(8);
    ASSERT_NE(free, nullptr);
    EXPECT_EQ(free->pool_index, 3);
    // A slot handed to the intake can no longer be claimed by a pane.
    EXPECT_EQ(pool.m_PaneLists[1].size(), 1u);
    EXPECT_EQ(pool.m_PaneLists[1].front(), 1);

    // Both claims must go before the slot is free again.
    pool.ReleaseDisplayClaim(head);
    EXPECT_NE(pool.GetFreeAnalysisSlot(8), head);
    pool.ReleaseDisplayClaim(second);
    pool.ReleaseDisplayClaim(second); // one release too many does not go below zero
    EXPECT_EQ(head->display_claims.load(), 0);
    EXPECT_EQ(pool.GetFreeAnalysisSlot(8), head);
    EXPECT_TRUE(pool.m_PaneLists[1].empty());
    EXPECT_TRUE(pool.m_PaneLists[2].empty());

    // Every slot claimed: nothing for the intake.
    for (int i = 0; i < 4; ++i)
        pool.Slot(i).display_claims = 1;
    EXPECT_EQ(pool.GetFreeAnalysisSlot(8), nullptr);

    // Lists that are empty or do not exist give nothing to claim.
    EXPECT_EQ(pool.ClaimPaneHead(0), nullptr);
    EXPECT_EQ(pool.ClaimPaneHead(-1), nullptr);
    EXPECT_EQ(pool.ClaimPaneHead(kPaneLists), nullptr);
}

// The intake's choice and its taking are two steps: a slot chosen while still analysing can be
// finished, listed and claimed by a pane in between. It is taken only once no pane draws it, and
// taking it leaves the pane lists, so no pane draws it while it is rewritten.
TEST(AnalysisPool, SlotInThePipelineStaysInItsPaneListsUntilTaken)
{
    AnalysisPool pool;
    ASSERT_TRUE(pool.MakeSlots(0, false));
    for (int i = 0; i < 4; ++i)
        pool.Slot(i).frame_number = 10 + i;
    pool.Slot(0).state = kSlotAnalysing;
    pool.m_PaneLists[3] = {0, 2};
    AnalysisSlot* slot = pool.GetFreeAnalysisSlot(20);
    ASSERT_EQ(slot, &pool.Slot(0));
    EXPECT_EQ(pool.m_PaneLists[3].size(), 2u) << "the caller rejects this slot; the pane keeps it";
    EXPECT_FALSE(pool.TakeForFrame(*slot, 20)) << "still analysing";

    // The analysis ends: the slot is drawn.
    slot->state = kSlotDone;
    AnalysisSlot* shown = pool.ClaimPaneHead(3);
    ASSERT_EQ(shown, slot);
    EXPECT_FALSE(pool.TakeForFrame(*slot, 20)) << "a pane draws it";
    EXPECT_EQ(slot->frame_number, 10);

    pool.ReleaseDisplayClaim(shown);
    ASSERT_TRUE(pool.TakeForFrame(*slot, 20));
    EXPECT_EQ(slot->frame_number, 20);
    ASSERT_EQ(pool.m_PaneLists[3].size(), 1u);
    EXPECT_EQ(pool.m_PaneLists[3].front(), 2);
}
