/*
 * Exercises the pool and its collections through whole cycles: create, take, release and take
 * again. The helpers build a pool from plain row configurations and give a collection back by
 * releasing each of its frames. The tests check the two kinds of collection, the shared reference
 * count, rows without parts, a build that fails, the black content of pre-filled frames, and that
 * cycling takes no new heap memory.
 */
#include "frame/MxFrameCollection.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <set>

#include <kvapi/KvVidStd.h>

#include "frame/MxRowConfig.h"
#include "frame/IMxFrame.h"
#include "frame/MxFrameCollCache.h"
#include "frame/MxFrameData.h"
#include "frame/MxRawSdiBuf.h"

namespace {

// The base row of the pool tests, with video, audio and ANC all enabled so that every kind of part
// buffer is built; only raw mode varies.
KvMxRowConfig OutputRow(bool raw)
{
    KvMxRowConfig c;
    c.m_Enable = true;
    c.m_RawMode = raw;
    c.m_RawSymbolFormat = 1; // 10-bit packed
    c.m_VideoEnable = true;
    c.m_PixelFormat = 0; // Uyvy8
    c.m_AudioEnable = true;
    c.m_AncEnable = true;
    c.m_Anc.m_Packets = {true, 0};
    return c;
}

// A pool over rows of the given configurations (the pool holds its own references).
struct Pool
{
    // Create is left to the test, which checks its result; properties and rows must be in place
    // before it.
    Pool(int vidStd, const std::vector<KvMxRowConfig>& rows)
    {
        cache.SetProps(MxVidStdPropsSdi(vidStd, -1));
        for (const KvMxRowConfig& r : rows)
        {
            MxRowConfig* c = MxRowConfig::Create(r);
            cache.AddRow(c);
            // Drops the reference from Create; the pool keeps the one it took in AddRow.
            c->Release();
        }
    }
    MxFrameCollCache cache;
};

// Activate grants one reference per frame, so one release for each frame brings the count to zero
// and the last one returns the collection.
void ReleaseAll(IMxFrameCollection* c)
{
    for (IMxFrame* f : static_cast<MxFrameCollection*>(c)->GetFrames())
        f->Release();
}

TEST(MxFrameCollCache, NormalAndPreFilledCollections)
{
    Pool p(KVAPI_VIDSTD_720P50, {OutputRow(false)});
    ASSERT_EQ(p.cache.Create(3, 2), KVAPI_OK);
    EXPECT_EQ(p.cache.GetNumCollections(), 5);
    EXPECT_EQ(p.cache.GetNumFree(), 5);

    IMxFrameCollection* a = p.cache.GetCollection(10, 0, 1);
    IMxFrameCollection* b = p.cache.GetCollection(11, 0, 1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(static_cast<MxFrameCollection*>(a)->GetPreFilled(), 1);
    // Both pre-filled collections are out. The three free normal ones do not stand in for them, so
    // the result is null.
    EXPECT_EQ(p.cache.GetCollection(12, 0, 1), nullptr);
    IMxFrameCollection* n = p.cache.GetCollection(12, 0, 0);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(static_cast<MxFrameCollection*>(n)->GetPreFilled(), 0);
    const IMxFrame* f = static_cast<MxFrameCollection*>(b)->GetFrames()[0];
    EXPECT_EQ(f->m_FrameNumber, 11);
    EXPECT_EQ(f->GetRefCount(), 1);

    ReleaseAll(a);
    ReleaseAll(b);
    ReleaseAll(n);
    EXPECT_EQ(p.cache.GetNumFree(), 5);
    // A returned collection is found again under its own kind.
    IMxFrameCollection* again = p.cache.GetCollection(13, 0, 1);
    ASSERT_NE(again, nullptr);
    ReleaseAll(again);
}

TEST(MxFrameCollCache, LastReleaseReturnsTheCollection)
{
    Pool p(KVAPI_VIDSTD_720P50, {OutputRow(false), OutputRow(false), OutputRow(false)});
    ASSERT_EQ(p.cache.Create(1, 0), KVAPI_OK);
    auto* c = static_cast<MxFrameCollection*>(p.cache.GetCollection(5, KV_FRMSTATUS_NO_SIGNAL, 0));
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->GetFrames().size(), 3u);
    EXPECT_TRUE(c->IsActive());
    // Three rows, so three references; the releases below take the count to 2, 1 and 0, and only
    // the last one reports true.
    EXPECT_EQ(c->GetRefCount(), 3);
    EXPECT_EQ(c->GetFrames()[1]->m_Status, KV_FRMSTATUS_NO_SIGNAL);
    EXPECT_FALSE(c->GetFrames()[1]->m_AncValid);
    EXPECT_EQ(p.cache.GetNumFree(), 0);
    EXPECT_FALSE(c->GetFrames()[0]->Release());
    EXPECT_FALSE(c->GetFrames()[1]->Release());
    EXPECT_TRUE(c->GetFrames()[2]->Release());
    EXPECT_FALSE(c->IsActive());
    EXPECT_EQ(p.cache.GetNumFree(), 1);
    // A release too many changes nothing.
    EXPECT_FALSE(c->GetFrames()[0]->Release());
    EXPECT_EQ(p.cache.GetNumFree(), 1);
    // The pool has a single collection, so the same one must come back.
    ASSERT_EQ(p.cache.GetCollection(6, 0, 0), c);
    ReleaseAll(c);
}

TEST(MxFrameCollCache, DisabledRowsStillCount)
{
    KvMxRowConfig off = OutputRow(false);
    off.m_Enable = false;
    Pool p(KVAPI_VIDSTD_1080I50, {off, off});
    ASSERT_EQ(p.cache.Create(2, 0), KVAPI_OK);
    auto* c = static_cast<MxFrameCollection*>(p.cache.GetCollection(1, 0, 0));
    ASSERT_NE(c, nullptr);
    // Activating a collection that is already active sets the count to 2 again instead of raising
    // it to 4, so one ReleaseAll is still enough.
    EXPECT_EQ(c->Activate(2, 0), 2);
    for (IMxFrame* f : c->GetFrames())
    {
        EXPECT_TRUE(f->m_Built);
        EXPECT_TRUE(f->GetDataParts().empty());
        EXPECT_EQ(f->m_pCommon, nullptr);
    }
    ReleaseAll(c);
}

TEST(MxFrameCollection, AllocBuffer)
{
    // Neither owner nor rows: nothing is built, and the blocks go with the collection.
    MxFrameCollection c(nullptr, {}, MxVidStdPropsSdi(KVAPI_VIDSTD_1080I50, -1));
    EXPECT_EQ(c.AllocBuffer(0, 32), nullptr);
    EXPECT_EQ(c.AllocBuffer(100, 0), nullptr);
    // 96 is no power of two, so the remainder is tested and not just the low address bits.
    for (int alignment : {1, 32, 4096, 96})
    {
        uint8_t* b = c.AllocBuffer(1000, alignment);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % static_cast<uintptr_t>(alignment), 0u);
        EXPECT_EQ(b[999], 0);
    }
}

// A collection whose frames could not get what they need is reported, not handed out half built.
TEST(MxFrameCollCache, FailedFramesAreReported)
{
    KvMxRowConfig bad = OutputRow(true);
    bad.m_RawLineAlignment = 1 << 30; // a frame of 1 GiB lines cannot be laid out
    // The good row comes first, so the failure arises while a later frame of the same collection
    // is built.
    Pool p(KVAPI_VIDSTD_1080I50, {OutputRow(false), bad});
    const KVAPI_RESULT r = p.cache.Create(2, 1);
    EXPECT_TRUE(KvapiFailed(r)) << KvapiResult2Str(r);
    // Already the first collection fails, so none was completed before it.
    EXPECT_EQ(p.cache.GetNumCollections(), 0);
    EXPECT_EQ(p.cache.GetCollection(0, 0, 0), nullptr);
}

TEST(MxFrameCollCache, PreFilledFramesAreBlackSdiFrames)
{
    for (int vidStd : {KVAPI_VIDSTD_1080I50, KVAPI_VIDSTD_625I50})
    {
        SCOPED_TRACE(vidStd);
        Pool p(vidStd, {OutputRow(true), OutputRow(false)});
        ASSERT_EQ(p.cache.Create(1, 1), KVAPI_OK);
        auto* pre = static_cast<MxFrameCollection*>(p.cache.GetCollection(7, 0, 1));
        auto* normal = static_cast<MxFrameCollection*>(p.cache.GetCollection(7, 0, 0));
        ASSERT_NE(pre, nullptr);
        ASSERT_NE(normal, nullptr);
        const MxRawSdiBuf& raw = pre->GetFrames()[0]->m_Raw;
        ASSERT_NE(raw.m_pData, nullptr);
        EXPECT_EQ(CheckSdiFrameSync(raw.m_pData, raw.m_Size, vidStd, 0x40), KVAPI_OK);
        const MxRawSdiBuf& empty = normal->GetFrames()[0]->m_Raw;
        // Only pre-filled collections are given a valid SDI frame; the raw buffer of a normal one
        // holds no sync until something fills it.
        EXPECT_EQ(CheckSdiFrameSync(empty.m_pData, empty.m_Size, vidStd, 0x40), KVAPI_E_OUT_OF_SYNC);
        // Without a raw buffer the fields are black.
        const MxVideoBuf& v = pre->GetFrames()[1]->m_Video[0];
        ASSERT_NE(v.m_Planes[0].m_pData, nullptr);
        // In UYVY order the first byte is chroma, neutral at 0x80, and the second is luma, black
        // at 0x10.
        EXPECT_EQ(v.m_Planes[0].m_pData[0], 0x80);
        EXPECT_EQ(v.m_Planes[0].m_pData[1], 0x10);
        ReleaseAll(pre);
        ReleaseAll(normal);
    }
}

// Frame times take a collection from the pool and give it back: the same collections and memory go
// round, and the heap does not grow.
TEST(MxFrameCollCache, CyclingUsesThePoolsMemoryOnly)
{
    Pool p(KVAPI_VIDSTD_1080I50, {OutputRow(true), OutputRow(false)});
    ASSERT_EQ(p.cache.Create(3, 1), KVAPI_OK);
    std::set<IMxFrameCollection*> seen;
    std::set<const uint8_t*> memory;
    auto cycle = [&](int64_t frame) {
        // Frames 0, 7, 14 and so on carry a status, so both branches of Activate are run.
        IMxFrameCollection* c = p.cache.GetCollection(frame, frame % 7 == 0 ? KV_FRMSTATUS_LATE : 0, 0);
        ASSERT_NE(c, nullptr);
        seen.insert(c);
        for (IMxFrame* f : static_cast<MxFrameCollection*>(c)->GetFrames())
        {
            memory.insert(f->m_Video[0].m_Planes[0].m_pData);
            // An extra pair takes the count from 2 to 3 and back, which must not return the
            // collection.
            f->AddRef();
            f->Release();
        }
        ReleaseAll(c);
    };
    // The first three cycles bring every normal collection and buffer address into the sets, so
    // later inserts find their keys and add no nodes to the heap being measured.
    for (int64_t frame = 0; frame < 3; ++frame)
        cycle(frame);
    const size_t heap = mallinfo2().uordblks;
    for (int64_t frame = 3; frame < 200; ++frame)
        cycle(frame);
    EXPECT_EQ(mallinfo2().uordblks, heap);
    EXPECT_EQ(seen.size(), 3u); // the normal collections in turn
    // Three collections with two rows each give six first-field buffers.
    EXPECT_EQ(memory.size(), 6u);
    EXPECT_EQ(p.cache.GetNumFree(), 4);
}

} // namespace
