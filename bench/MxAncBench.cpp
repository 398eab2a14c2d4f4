// Ancillary data of 1080i50 with 16 embedded channels, per frame and link: building the HANC and
// VANC areas for sending, parsing them on receipt, and the frame pool's cycle, against the 40 ms
// frame period. "period_share" is the part of one frame period that one frame takes (shown in
// seconds per second, so 0.1s is a tenth of the period); the peer copies the same areas with memcpy.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include <kvapi/KvVidStd.h>

#include "frame/MxRowConfig.h"
#include "frame/MxAncTestSupport.h"
#include "frame/MxFrameCollCache.h"
#include "frame/MxDataBuf.h"

namespace {

std::atomic<long> g_Allocations{0};

constexpr int kVidStd = KVAPI_VIDSTD_1080I50;
constexpr double kFramePeriodS = 0.040;

std::vector<int> SixteenChannels()
{
    std::vector<int> v;
    for (int c = 0; c < 16; ++c)
        v.push_back(c);
    return v;
}

// Frames with 16 channels of audio and a few listed packets on each VANC line.
MxAncRoundTrip& Signal()
{
    static MxAncRoundTrip* t = [] {
        auto* r = new MxAncRoundTrip(kVidStd, SixteenChannels());
        r->keepReceived = false;
        return r;
    }();
    return *t;
}

void AddPackets(MxAncRoundTrip& t)
{
    static uint16_t udw[32] = {};
    KvMxAncPacket p;
    p.m_Did = 0x61;
    p.m_Sdid = 1;
    p.m_pUserWords = udw;
    p.m_NumUserWords = 32;
    for (int line = 9; line <= 20; ++line)
    {
        p.m_Line = line;
        t.tx->AncAddPacket(p, KV_ANC_VANC, 2, -1);
    }
}

void SetRealtime(benchmark::State& state)
{
    state.counters["period_share"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kFramePeriodS, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Build(benchmark::State& state)
{
    MxAncRoundTrip& t = Signal();
    int64_t frame = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        t.PrepareSender(frame++);
        AddPackets(t);
        state.ResumeTiming();
        benchmark::DoNotOptimize(t.Build());
    }
    SetRealtime(state);
}
BENCHMARK(BM_Build)->Unit(benchmark::kMillisecond);

void BM_Parse(benchmark::State& state)
{
    MxAncRoundTrip& t = Signal();
    t.PrepareSender(0);
    AddPackets(t);
    t.Build();
    int64_t frame = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(t.Parse(frame++));
    SetRealtime(state);
}
BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond);

// The peer: copying the areas the builder writes and the parser reads.
void BM_MemcpyAreas(benchmark::State& state)
{
    MxAncRoundTrip& t = Signal();
    std::vector<uint8_t> hanc(static_cast<size_t>(t.Hanc()->ComputeSize()));
    std::vector<uint8_t> vanc(static_cast<size_t>(t.Vanc()->ComputeSize()));
    for (auto _ : state)
    {
        std::memcpy(hanc.data(), t.Hanc()->m_Streams[0].m_pData, hanc.size());
        std::memcpy(vanc.data(), t.Vanc()->m_Streams[0].m_pData, vanc.size());
        benchmark::ClobberMemory();
    }
    SetRealtime(state);
}
BENCHMARK(BM_MemcpyAreas)->Unit(benchmark::kMillisecond);

// One frame time of the memoryless engine's pool: take a collection, hand its frames out and back.
void BM_PoolCycle(benchmark::State& state)
{
    MxFrameCollCache cache;
    cache.SetProps(MxVidStdPropsSdi(kVidStd, -1));
    KvMxRowConfig row = MxAncSenderRow();
    row.m_RawMode = true;
    row.m_VideoEnable = true;
    for (int i = 0; i < 2; ++i)
    {
        MxRowConfig* c = MxRowConfig::Create(row);
        cache.AddRow(c);
        c->Release();
    }
    cache.Create(4, 1);
    int64_t frame = 0;
    const long before = g_Allocations.load();
    for (auto _ : state)
    {
        auto* c = static_cast<MxFrameCollection*>(cache.GetCollection(frame++, 0, 0));
        for (IMxFrame* f : c->GetFrames())
            f->Release();
    }
    state.counters["allocs_per_frame"] =
        static_cast<double>(g_Allocations.load() - before) / static_cast<double>(std::max<int64_t>(frame, 1));
    SetRealtime(state);
}
BENCHMARK(BM_PoolCycle);

} // namespace

// Counts every allocation of the program, so the pool's cycle can show that it makes none. The pair
// is malloc/free underneath; once inlined, g++ sees only free() on memory from a new-expression and
// warns about a mismatch that is none.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size)
{
    g_Allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

BENCHMARK_MAIN();
