// The simulated card's frame road through the PCIe HAL, in stepped time: composing a frame and
// transferring the analyser's 1080i50 row set (both video fields 10-bit, four VANC ranges 16-bit, the
// HANC with timing references), and a 2160p50 quad frame (four links of video and HANC). Reported as
// a multiple of real time ("xRealTime" = frames per second / the standard's rate); the peer is memcpy
// of the same bytes.
#include <benchmark/benchmark.h>

#include <kvapi/KvFrameBufTrPars.h>
#include <kvapi/KvIoConfigList.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "device/KvaHal.h"
#include "hw/SimHardware.h"
#include "hw/SimKvaFrames.h"
#include "signal/FrameSource.h"

namespace {

struct Transfer {
    int first, lines, region, format, sel3, stride;
};

// The analyser's 1080i50 video row: seven transfers per frame.
const Transfer kRowSet[] = {
    {21, 540, 2, KV_FRAMEBUF_FMT_10B, 0, 4800},  {584, 540, 2, KV_FRAMEBUF_FMT_10B, 0, 4800},
    {1, 20, 2, KV_FRAMEBUF_FMT_16B, 0, -1},      {561, 3, 2, KV_FRAMEBUF_FMT_16B, 0, -1},
    {564, 20, 2, KV_FRAMEBUF_FMT_16B, 0, -1},    {1124, 2, 2, KV_FRAMEBUF_FMT_16B, 0, -1},
    {1, 1125, 1, KV_FRAMEBUF_FMT_16B, 1, -1},
};
// One link of a 2160p50 quad: video and HANC.
const Transfer kQuadLink[] = {
    {42, 1080, 2, KV_FRAMEBUF_FMT_10B, 0, 4800},
    {1, 1125, 1, KV_FRAMEBUF_FMT_10B, 0, -1},
};

FrameBufDmaPars Pars(int64_t buffer, const Transfer& t)
{
    FrameBufDmaPars p;
    p.SetFrame(buffer);
    p.m_StartLine = t.first;
    p.m_NumLines = t.lines;
    p.m_Region = t.region;
    p.m_DataFormat = t.format;
    p.m_Sel3 = t.sel3;
    p.m_Sel4 = t.stride;
    p.m_ChannelValue = 200;
    return p;
}

struct Card {
    explicit Card(bool quad)
    {
        SimKvaFixture f = SimKvaDefaultFixture(0);
        f.m_SteppedClock = true;
        if (quad) {
            SimKvaSourceFixture s;
            s.m_VidStd = KVAPI_VIDSTD_2160P50;
            s.m_LinkStd = 1;
            s.m_Ports = {0, 1, 2, 3};
            f.m_Sources.push_back(s);
        }
        SimHardware::Install({f});
        KvaHal card;
        card.Open(0, -1, 0);
        if (quad) {
            IoConfigItem stds[4];
            for (int p = 0; p < 4; ++p)
                stds[p] = {p + 1, KVAPI_IOCONFIG_IOSTD, KVAPI_IOCONFIG_3GSDI, KVAPI_IOCONFIG_1080P50, -1, -1};
            card.SetIoConfig(stds, 4);
        }
        for (int p = 0; p < (quad ? 4 : 1); ++p) {
            ports.emplace_back(new KvaHal);
            ports.back()->Open(0, p, 0);
            ports.back()->FrameCmd24(0, 0, false, false, 0, 0, 0, false);
        }
        SimHardware::AdvanceFrames(0, 0, 1);
        for (size_t p = 0; p < ports.size(); ++p)
            memory.push_back(static_cast<uint8_t*>(std::aligned_alloc(32, 8 << 20)));
    }
    ~Card()
    {
        for (uint8_t* m : memory)
            std::free(m);
        ports.clear();
        SimHardware::RemoveAll();
    }
    std::vector<std::unique_ptr<KvaHal>> ports;
    std::vector<uint8_t*> memory;  // per port
};

int64_t Bytes(const Transfer* set, size_t n, KvaHal& hal)
{
    int64_t total = 0;
    for (size_t k = 0; k < n; ++k) {
        int size = 0;
        hal.GetTransferSize(Pars(0, set[k]), size);
        total += size;
    }
    return total;
}

// threaded: one transfer thread per port, as the engine runs them.
void Run(benchmark::State& state, bool quad, bool threaded = false)
{
    Card card(quad);
    const Transfer* set = quad ? kQuadLink : kRowSet;
    const size_t n = quad ? std::size(kQuadLink) : std::size(kRowSet);
    const int64_t perPort = Bytes(set, n, *card.ports[0]);
    int64_t frame = 0;
    auto transfers = [&](size_t p) {
        for (size_t k = 0; k < n; ++k) {
            int size = 8 << 20;
            card.ports[p]->DmaReadFrame(card.memory[p], size, Pars(frame % 16, set[k]));
        }
    };
    auto oneFrame = [&] {
        SimHardware::AdvanceFrames(0, 0, 1);
        if (threaded) {
            std::vector<std::thread> threads;
            for (size_t p = 0; p < card.ports.size(); ++p)
                threads.emplace_back(transfers, p);
            for (std::thread& t : threads)
                t.join();
        } else {
            for (size_t p = 0; p < card.ports.size(); ++p)
                transfers(p);
        }
        benchmark::ClobberMemory();
        ++frame;
    };
    // A running card has made its rasters and packed forms before: the first frames are not timed.
    for (int k = 0; k < 8; ++k)
        oneFrame();
    for (auto _ : state)
        oneFrame();
    const double rate = quad ? 50.0 : 25.0;
    state.counters["xRealTime"] = benchmark::Counter(static_cast<double>(state.iterations()) / rate, benchmark::Counter::kIsRate);
    state.SetBytesProcessed(state.iterations() * perPort * static_cast<int64_t>(card.ports.size()));
}

void BM_Card1080i50RowSet(benchmark::State& state) { Run(state, false); }
void BM_Card2160p50QuadFrame(benchmark::State& state) { Run(state, true); }
void BM_Card2160p50QuadFrameThreadPerPort(benchmark::State& state) { Run(state, true, true); }

// The peer: memcpy of the bytes the card moves per frame (1080i50 row set: 8,769,600; quad: 4 x 7,209,000).
void Memcpy(benchmark::State& state, size_t bytes, double rate)
{
    std::vector<uint8_t> from(bytes, 0x5A), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.counters["xRealTime"] = benchmark::Counter(static_cast<double>(state.iterations()) / rate, benchmark::Counter::kIsRate);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}

void BM_Memcpy1080i50RowSet(benchmark::State& state) { Memcpy(state, 8769600, 25.0); }
void BM_Memcpy2160p50QuadFrame(benchmark::State& state) { Memcpy(state, 4 * 7209000, 50.0); }

BENCHMARK(BM_Card1080i50RowSet)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Memcpy1080i50RowSet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Card2160p50QuadFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Card2160p50QuadFrameThreadPerPort)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Memcpy2160p50QuadFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
