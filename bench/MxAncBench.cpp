// Ancillary data with 16 embedded channels, per frame and link (1080i50, and 1080p59.94 level B):
// building the HANC and VANC areas for sending, parsing them on receipt, and the frame pool's cycle,
// against the frame period. "period_share" is the part of one frame period that one frame takes (shown
// in seconds per second, so 0.1s is a tenth of the period); the peer copies the same areas with memcpy,
// and "x_memcpy" is the processor time of one build or parse in copies of those areas, the copy timed
// in the same run (the median of a few hundred before and after).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <ctime>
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

struct Case
{
    int vidStd;
    double framePeriodS;
};
constexpr Case kCases[] = {{KVAPI_VIDSTD_1080I50, 0.040}, {KVAPI_VIDSTD_1080P59_94B, 1001.0 / 60000.0}};
constexpr int kVidStd = KVAPI_VIDSTD_1080I50;

std::vector<int> SixteenChannels()
{
    std::vector<int> v;
    for (int c = 0; c < 16; ++c)
        v.push_back(c);
    return v;
}

// Frames with 16 channels of audio and a few listed packets on each VANC line.
MxAncRoundTrip& Signal(int index)
{
    static MxAncRoundTrip* signals[std::size(kCases)] = {};
    MxAncRoundTrip*& t = signals[index];
    if (t == nullptr)
    {
        t = new MxAncRoundTrip(kCases[index].vidStd, SixteenChannels());
        t->keepReceived = false;
    }
    return *t;
}

// Seconds of one copy of the areas the builder writes and the parser reads (both streams).
struct AreaCopy
{
    explicit AreaCopy(MxAncRoundTrip& t)
    {
        for (MxDataBufAnc* a : {t.Hanc(), t.Vanc()})
            for (int s = 0; s < a->m_NumStreams; ++s)
                areas.push_back({a->m_Streams[s].m_pData,
                                 std::vector<uint8_t>(static_cast<size_t>(a->m_Streams[s].m_Capacity))});
    }
    void Copy()
    {
        for (auto& [src, dst] : areas)
            std::memcpy(dst.data(), src, dst.size());
        benchmark::ClobberMemory();
    }
    // One copy's processor time (as the benchmarks' own rates count it), a few hundred added to `times`.
    void Time(std::vector<double>& times)
    {
        for (int i = 0; i < 301; ++i)
        {
            const double start = ThreadSeconds();
            Copy();
            times.push_back(ThreadSeconds() - start);
        }
    }
    static double ThreadSeconds()
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
    }
    static double Median(std::vector<double>& times)
    {
        std::nth_element(times.begin(), times.begin() + static_cast<ptrdiff_t>(times.size() / 2), times.end());
        return times[times.size() / 2];
    }
    std::vector<std::pair<const uint8_t*, std::vector<uint8_t>>> areas;
};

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

void SetRealtime(benchmark::State& state, double framePeriodS = kCases[0].framePeriodS)
{
    state.counters["period_share"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * framePeriodS, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The time per iteration in copies of the areas (the copy timed before and after the loop).
void SetCopyRatio(benchmark::State& state, double copySeconds)
{
    state.counters["x_memcpy"] = benchmark::Counter(static_cast<double>(state.iterations()) * copySeconds,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Build(benchmark::State& state)
{
    const int index = static_cast<int>(state.range(0));
    MxAncRoundTrip& t = Signal(index);
    AreaCopy copy(t);
    std::vector<double> copyTimes;
    copy.Time(copyTimes);
    int64_t frame = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        t.PrepareSender(frame++);
        AddPackets(t);
        state.ResumeTiming();
        benchmark::DoNotOptimize(t.Build());
    }
    copy.Time(copyTimes);
    SetRealtime(state, kCases[index].framePeriodS);
    SetCopyRatio(state, AreaCopy::Median(copyTimes));
}
BENCHMARK(BM_Build)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Parse(benchmark::State& state)
{
    const int index = static_cast<int>(state.range(0));
    MxAncRoundTrip& t = Signal(index);
    t.PrepareSender(0);
    AddPackets(t);
    t.Build();
    AreaCopy copy(t);
    std::vector<double> copyTimes;
    copy.Time(copyTimes);
    int64_t frame = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(t.Parse(frame++));
    copy.Time(copyTimes);
    SetRealtime(state, kCases[index].framePeriodS);
    SetCopyRatio(state, AreaCopy::Median(copyTimes));
}
BENCHMARK(BM_Parse)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The peer: copying the areas the builder writes and the parser reads.
void BM_MemcpyAreas(benchmark::State& state)
{
    const int index = static_cast<int>(state.range(0));
    AreaCopy copy(Signal(index));
    for (auto _ : state)
        copy.Copy();
    SetRealtime(state, kCases[index].framePeriodS);
}
BENCHMARK(BM_MemcpyAreas)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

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
