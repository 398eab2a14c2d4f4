// Frames are built once per collection: after warm-up a frame time (activation, the DMA list, the
// decode lists, the release) allocates nothing. The transfers come from a channel that replays bytes
// recorded from the simulated card, so that the driver seam, which stands in for the kernel, stays out
// of the count; this program's global operator new counts while the flag is on.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <thread>
#include <tuple>
#include <vector>

#include <kvapi/KvIoConfigList.h>
#include <kvapi/KvVidStd.h>

#include "MxGraphTestSupport.h"
#include "TestScale.h"
#include "device/IDevice.h"
#include "device/ScanKvaDevices.h"
#include "frame/MxAncTestSupport.h"
#include "frame/MxRowConfig.h"
#include "hw/SimHardware.h"
#include "matrix/HdChannelPcie.h"
#include "matrix/MxAction.h"
#include "matrix/MxActionDma.h"
#include "matrix/MxControlState.h"
#include "matrix/MxDmaData.h"
#include "startup/KvProcessTables.h"

namespace {
std::atomic<bool> g_Counting{false};
std::atomic<int> g_Allocations{0};

void OnAllocation() noexcept
{
    if (g_Counting.load(std::memory_order_relaxed))
        g_Allocations.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

#include "core/CountingNewTestSupport.h"

using namespace Hlm1_0;

namespace {

// Records what the card moves for each transfer, then replays it.
class ReplayChannel : public HdChannelPcie
{
public:
    ReplayChannel() : HdChannelPcie(false) {}
    bool m_Replay = false;

    KVAPI_RESULT ReadVideo(KvFrameBufTrParsVideo& pars, int timeoutMs) override
    {
        return Move(pars, [&] { return HdChannelPcie::ReadVideo(pars, timeoutMs); });
    }
    KVAPI_RESULT ReadRaw(KvFrameBufTrParsRaw& pars, int timeoutMs) override
    {
        return Move(pars, [&] { return HdChannelPcie::ReadRaw(pars, timeoutMs); });
    }
    KVAPI_RESULT ReadAnc(KvFrameBufTrParsAnc2& pars, int timeoutMs) override
    {
        return Move(pars, [&] { return HdChannelPcie::ReadAnc(pars, timeoutMs); });
    }

private:
    using Key = std::tuple<int, int, int, int>;
    template <typename Pars, typename Fn>
    KVAPI_RESULT Move(Pars& pars, Fn card)
    {
        const Key key{pars.m_Kind, pars.m_StartLine, pars.m_NumLines, pars.m_DataFormat};
        if (!m_Replay)
        {
            const KVAPI_RESULT r = card();
            if (r == KVAPI_OK)
                m_Bytes[key].assign(pars.m_pBuf, pars.m_pBuf + pars.m_BufSize);
            return r;
        }
        const auto it = m_Bytes.find(key);
        if (it == m_Bytes.end() || static_cast<int>(it->second.size()) > pars.m_BufSize)
            return KVAPI_E_BUF_TOO_SMALL;
        std::memcpy(pars.m_pBuf, it->second.data(), it->second.size());
        pars.m_BufSize = static_cast<int>(it->second.size());
        return KVAPI_OK;
    }
    std::map<Key, std::vector<uint8_t>> m_Bytes;
};

// Decode threads that each run one list of the frame when started, as the worker threads do.
class ListThreads
{
public:
    explicit ListThreads(int n)
    {
        for (int i = 0; i < n; ++i)
            m_Threads.emplace_back([this, i] { Loop(i); });
    }
    ~ListThreads()
    {
        {
            std::lock_guard<std::mutex> g(m_Lock);
            m_Stop = true;
        }
        m_Changed.notify_all();
        for (std::thread& t : m_Threads)
            t.join();
    }
    void Run(MxFrameImpl* frame)
    {
        std::unique_lock<std::mutex> g(m_Lock);
        m_pFrame = frame;
        ++m_Round;
        m_Done = 0;
        m_Changed.notify_all();
        m_Changed.wait(g, [&] { return m_Done == static_cast<int>(m_Threads.size()); });
    }

private:
    void Loop(int index)
    {
        int64_t seen = 0;
        for (;;)
        {
            MxFrameImpl* frame = nullptr;
            {
                std::unique_lock<std::mutex> g(m_Lock);
                m_Changed.wait(g, [&] { return m_Stop || m_Round != seen; });
                if (m_Stop)
                    return;
                seen = m_Round;
                frame = m_pFrame;
            }
            RunList(*frame, frame->GetDecData()->m_Lists[static_cast<size_t>(index)]);
            std::lock_guard<std::mutex> g(m_Lock);
            ++m_Done;
            m_Changed.notify_all();
        }
    }
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    std::vector<std::thread> m_Threads;
    MxFrameImpl* m_pFrame = nullptr;
    int64_t m_Round = 0;
    int m_Done = 0;
    bool m_Stop = false;
};

TEST(MxEngineFrameAlloc, FrameTimesAllocateNothing)
{
    KvapiInitProcessTables();
    for (const int threads : {1, 3})
    {
        SCOPED_TRACE(threads);
        SimKvaSourceFixture source;
        source.m_VidStd = KVAPI_VIDSTD_1080I50;
        source.m_Ports = {0};
        IDevice* dev = InstallSteppedCard(source);
        ASSERT_NE(dev, nullptr);
        {
            ReplayChannel ch;
            ASSERT_EQ(ch.Attach(dev, 1, 0, -1, false), KVAPI_OK);
            IoConfigItem io{-1, KVAPI_IOCONFIG_IOSTD, KVAPI_IOCONFIG_HDSDI, KVAPI_IOCONFIG_1080I50, -1, -1};
            ASSERT_EQ(ch.SetIoConfig(io), KVAPI_OK);
            ASSERT_EQ(ch.Start(0, 0, false, false, 0, 0, 0, false), KVAPI_OK);
            ASSERT_TRUE(SimHardware::AdvanceFrames(0, 0, 2));

            GraphPreProcess pre(ch, threads);
            GraphEngine engine(&pre);
            MxFrameCollPool pool;
            pool.m_VidStd = KVAPI_VIDSTD_1080I50;
            // The analyser's row (whole picture, ANC areas converted for the parser, audio) beside a
            // partial picture.
            KvMxRowConfig video = MxAncReceiverRow();
            video.m_VideoEnable = true;
            video.m_PixelFormat = 1;
            video.m_LineAlignment = 8;
            KvMxRowConfig part;
            part.m_Enable = true;
            part.m_VideoEnable = true;
            part.m_PixelFormat = 1;
            part.m_StartLine1 = part.m_StartLine2 = 10;
            part.m_NumLines1 = part.m_NumLines2 = 100;
            MxRowConfig* a = MxRowConfig::Create(video);
            MxRowConfig* b = MxRowConfig::Create(part);
            pool.AddConfig(a, 0);
            pool.AddConfig(b, 1);
            a->Release();
            b->Release();
            MxEngineCollectionMaker maker(engine);
            MxFrameCollection* c = maker.Make(pool, 0);
            ASSERT_NE(c, nullptr);
            ListThreads workers(threads);

            auto frameTime = [&](int64_t n) {
                c->Activate(n, 0);
                MxFrameImpl& first = *c->GetFrame(0);
                const bool dma = RunDma(first, 0, ch) == KVAPI_OK;
                bool ok = dma;
                for (int i = 0; i < c->GetNumFrames(); ++i)
                {
                    MxFrameImpl& fr = *c->GetFrame(i);
                    if (threads == 1)
                        ok = RunDecode(fr) == KVAPI_OK && ok;
                    else
                        workers.Run(&fr);
                }
                for (int i = 0; i < c->GetNumFrames(); ++i)
                    c->GetFrame(i)->Release();
                pool.Take(0);
                return ok;
            };
            ASSERT_TRUE(frameTime(0)); // records the card's bytes
            ch.m_Replay = true;
            for (int i = 1; i < 5; ++i)
                ASSERT_TRUE(frameTime(i));
            g_Allocations = 0;
            g_Counting = true;
            bool ok = true;
            // Under a sanitizer thirty: every frame moves the same recorded bytes, so what may
            // allocate only now and then depends on the frame number, and thirty frames cover more
            // than a second of 1080i50 and the next doubling of any list that grows frame by frame.
            constexpr int kCountedFrames = TestScaled(200, 30);
            for (int i = 0; i < kCountedFrames; ++i)
                ok = frameTime(5 + i) && ok;
            g_Counting = false;
            EXPECT_TRUE(ok);
            EXPECT_EQ(g_Allocations.load(), 0);
            delete c;
            ch.Detach();
        }
        EXPECT_EQ(dev->Release(), 0);
        SimHardware::RemoveAll();
    }
}

} // namespace
