// Work handed over just before a stop is still reported by Drain: a DMA item is run and reported, a
// decode frame is marked failed and reported.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <kvapi/KvMxFrame.h>

#include "matrix/MxDmaData.h"
#include "matrix/MxThreadDma.h"
#include "matrix/MxThreadInpDecode.h"

using namespace Hlm1_0;

namespace {

// The counters are atomic because a started thread calls back on its own while the test polls
// them.
struct Owner : IMxDmaOwner, IMxDecodeOwner
{
    void OnDmaDone(int64_t, bool failed) override
    {
        ++m_Dma;
        m_Failed = m_Failed || failed;
    }
    void OnDecodeDone(int mark) override
    {
        ++m_Decode;
        m_Mark = mark;
    }
    std::atomic<int> m_Dma{0}, m_Decode{0}, m_Mark{0};
    std::atomic<bool> m_Failed{false};
};

TEST(MxThreadDrain, WorkHandedOverBeforeTheStopIsReported)
{
    Owner owner;
    MxDmaData data(nullptr);
    {
        MxThreadDma dma(nullptr, &owner, nullptr, 0);
        dma.Drain(); // nothing handed over: nothing to report
        EXPECT_EQ(owner.m_Dma.load(), 0);
        dma.SetWork(&data);
        dma.Drain();
        EXPECT_EQ(owner.m_Dma.load(), 1);
        EXPECT_FALSE(owner.m_Failed.load());
    }
    {
        MxThreadInpDecode decode(nullptr, &owner, 0);
        decode.Drain();
        EXPECT_EQ(owner.m_Decode.load(), 0);
        // A null frame is enough here: the event alone counts as work, and this Drain does not
        // look at the pointer.
        decode.SetWork(nullptr);
        decode.Drain();
        EXPECT_EQ(owner.m_Decode.load(), 1);
        EXPECT_EQ(owner.m_Mark.load(), KV_FRMSTATUS_ERROR_INTERNAL);
    }
}

TEST(MxThreadDrain, AStartedThreadReportsEachItemOnce)
{
    Owner owner;
    // Owner and data stand before the thread, so they are destroyed after it and the stop in its
    // destructor still finds them.
    MxDmaData data(nullptr);
    MxThreadDma dma(nullptr, &owner, nullptr, 0);
    ASSERT_EQ(dma.Start(MxThreadConfig()), KVAPI_OK);
    EXPECT_EQ(dma.GetName(), "MX DMA");
    dma.SetWork(&data);
    // At most 2000 sleeps of 1 ms: a report that does not come fails the count below instead of
    // hanging the test.
    for (int i = 0; i < 2000 && owner.m_Dma.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Stopped before counting, so a second report made during the stop would show as 2.
    ASSERT_EQ(dma.Stop(), KVAPI_OK);
    EXPECT_EQ(owner.m_Dma.load(), 1);
}

} // namespace
