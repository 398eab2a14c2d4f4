// The frame-memory engine live on the simulated card in real time: a row attached to port 1 of the
// default card runs for a few hundred frames, and each engine thread's CPU time (from the scheduler's
// statistics in /proc/self/task/*/schedstat, grouped by thread name) is reported per frame as a
// fraction of the frame period. The DMA threads also carry the card's own copy, which real hardware
// does without the CPU, so they are shown apart, with memcpy of the same bytes beside them.
// 2160p50 runs over the card's quad group: one quad-link row over ports 1-4 of the card's 2160p50
// source, and beside it the same four links as four 1080p50 rows, one on each port.
#include <benchmark/benchmark.h>

#include <dirent.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <kvapi/KvDevice.h>
#include <kvapi/KvMxData.h>
#include <kvapi/KvMxFrame.h>
#include <kvapi/KvMxPort.h>
#include <kvapi/KvMxProcess.h>
#include <kvapi/KvMxRowConfig.h>
#include <kvapi/KvVidStd.h>

#include "drivers/kva/SimKvaDriver.h"
#include "hw/SimHardware.h"
#include "hw/SimKvaCard.h"
#include "hw/SimKvaFrames.h"
#include "MxLiveRows.h"
#include "startup/KvProcessTables.h"

namespace {

constexpr int kWarmUp = 50;
constexpr int kFrames = 250;

// CPU time of every thread of the process by name, in nanoseconds.
std::map<std::string, int64_t> ThreadCpu()
{
    std::map<std::string, int64_t> out;
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr)
        return out;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        const std::string base = std::string("/proc/self/task/") + e->d_name;
        std::ifstream comm(base + "/comm");
        std::ifstream stat(base + "/schedstat");
        std::string name;
        int64_t ns = 0;
        if (std::getline(comm, name) && (stat >> ns))
            out[name] += ns;
    }
    closedir(dir);
    return out;
}

struct Counter {
    std::mutex m_Lock;
    std::condition_variable m_Cond;
    int64_t m_Callbacks = 0;
    int64_t m_Bad = 0;
    int m_Rows = 1;
};

void OnFrame(KvMxData* data, void* context)
{
    auto* c = static_cast<Counter*>(context);
    std::lock_guard<std::mutex> lock(c->m_Lock);
    ++c->m_Callbacks;
    for (int row = 0; row < c->m_Rows; ++row) {
        const KvMxFrame* f = data->Frame(row);
        c->m_Bad += f == nullptr || f->m_Status != 0;
    }
    c->m_Cond.notify_all();
}

bool WaitFor(Counter& c, int64_t n)
{
    std::unique_lock<std::mutex> lock(c.m_Lock);
    return c.m_Cond.wait_for(lock, std::chrono::seconds(60), [&] { return c.m_Callbacks >= n; });
}

int64_t DmaBytes(SimKvaFrames& card, int ports)
{
    int64_t sum = 0;
    for (int p = 0; p < ports; ++p) {
        const SimKvaPortCounters c = card.Counters(p);
        for (int64_t b : c.m_DmaBytes)
            sum += b;
    }
    return sum;
}

// What runs: the card's source, and the rows attached to it. A quad-link case attaches one row to
// all four ports; otherwise each row takes one port, row i on port i + 1.
struct LiveCase {
    int m_SourceVidStd;
    int m_SourceLinkStd;
    int m_RowVidStd;
    int m_RowLinkStd;
    int m_Rows;
    bool m_Quad;
    KvMxRowConfig (*m_Row)();
    double m_Fps;
};

const LiveCase k1080i50Analyser{KVAPI_VIDSTD_1080I50, -1, KVAPI_VIDSTD_1080I50, -1, 1, false, &LiveAnalyserRow, 25.0};
const LiveCase k1080i50Raw10{KVAPI_VIDSTD_1080I50, -1, KVAPI_VIDSTD_1080I50, -1, 1, false, &LiveRaw10Row, 25.0};
const LiveCase k2160p50Quad{KVAPI_VIDSTD_2160P50, KVAPI_VIDLNK_4K_QUAD_2SI, KVAPI_VIDSTD_2160P50,
                            KVAPI_VIDLNK_4K_QUAD_2SI, 1, true, &LiveAnalyserRow, 50.0};
const LiveCase k2160p50FourLinks{KVAPI_VIDSTD_2160P50, KVAPI_VIDLNK_4K_QUAD_2SI, KVAPI_VIDSTD_1080P50, -1, 4, false,
                                 &LiveAnalyserRow, 50.0};

void BM_LiveEngine(benchmark::State& state, const LiveCase& live)
{
    KvapiInitProcessTables();
    SimKvaFixture fixture = SimKvaDefaultFixture(0);
    fixture.m_SteppedClock = false;
    SimKvaSourceFixture source;
    source.m_VidStd = live.m_SourceVidStd;
    source.m_LinkStd = live.m_SourceLinkStd;
    source.m_Ports = {0, 1, 2, 3};
    fixture.m_Sources = {source};
    if (!SimHardware::Install({fixture})) {
        state.SkipWithError("no card");
        return;
    }
    SimKvaFrames& card = SimHardware::Card(0)->Card().Frames();
    const double periodNs = 1e9 / live.m_Fps;
    const int ports = live.m_Quad ? 4 : live.m_Rows;
    std::map<std::string, double> share;
    double memcpyShare = 0, bytesPerFrame = 0, bad = 0;
    for (auto _ : state) {
        KvDevice device;
        if (KvapiFailed(device.AttachToSerial(fixture.m_Serial))) {
            state.SkipWithError("attach failed");
            break;
        }
        Counter counter;
        {
            KvMxProcess process;
            counter.m_Rows = live.m_Rows;
            KVAPI_RESULT r = KVAPI_OK;
            for (int row = 0; row < live.m_Rows && KvapiSucceeded(r); ++row) {
                KvMxPort port(live.m_RowVidStd, live.m_RowLinkStd);
                for (int p = 0; p < (live.m_Quad ? 4 : 1) && KvapiSucceeded(r); ++p)
                    r = port.AddPhysicalPort(&device, live.m_Quad ? p + 1 : row + 1, 0, 0);
                if (KvapiSucceeded(r))
                    r = process.AttachRowToInput(row, port);
                if (KvapiSucceeded(r))
                    r = process.SetRowConfig(row, live.m_Row());
            }
            if (KvapiSucceeded(r))
                r = process.AddFrameCallback(&OnFrame, &counter);
            if (KvapiSucceeded(r))
                r = process.Start();
            if (KvapiFailed(r)) {
                state.SkipWithError(("engine did not start: " + std::to_string(r)).c_str());
                break;
            }
            WaitFor(counter, kWarmUp);
            const auto cpu0 = ThreadCpu();
            const int64_t bytes0 = DmaBytes(card, ports);
            int64_t n0;
            {
                std::lock_guard<std::mutex> lock(counter.m_Lock);
                n0 = counter.m_Callbacks;
            }
            WaitFor(counter, n0 + kFrames);
            const auto cpu1 = ThreadCpu();
            const int64_t bytes1 = DmaBytes(card, ports);
            int64_t n1;
            {
                std::lock_guard<std::mutex> lock(counter.m_Lock);
                n1 = counter.m_Callbacks;
                bad = static_cast<double>(counter.m_Bad);
            }
            process.Stop();
            const double frames = static_cast<double>(n1 - n0);
            for (const auto& [name, ns] : cpu1) {
                if (name.rfind("MX ", 0) != 0)
                    continue;
                const auto before = cpu0.find(name);
                const int64_t d = ns - (before != cpu0.end() ? before->second : 0);
                share[name] = static_cast<double>(d) / frames / periodNs;
            }
            bytesPerFrame = static_cast<double>(bytes1 - bytes0) / frames;
        }
        device.Detach();

        // The same bytes by memcpy, per frame.
        const size_t size = static_cast<size_t>(bytesPerFrame);
        std::vector<uint8_t> from(size, 0x5A), to(size);
        const auto t0 = std::chrono::steady_clock::now();
        constexpr int kCopies = 50;
        for (int i = 0; i < kCopies; ++i) {
            std::memcpy(to.data(), from.data(), size);
            benchmark::DoNotOptimize(to.data());
            benchmark::ClobberMemory();
        }
        const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
        memcpyShare = ns / kCopies / periodNs;
    }
    SimHardware::RemoveAll();
    for (const auto& [name, s] : share) {
        // The DMA threads carry the card's copy as well: shown under their own heading.
        const std::string key = name.rfind("MX DMA", 0) == 0 ? "dma(card copy) " + name : name;
        state.counters[key] = s;
    }
    state.counters["dma memcpy of the same bytes"] = memcpyShare;
    state.counters["MB/frame"] = bytesPerFrame / 1e6;
    state.counters["frames not ok"] = bad;
}

}  // namespace

// One iteration is a whole run of a few hundred frames in real time.
BENCHMARK_CAPTURE(BM_LiveEngine, 1080i50_analyser_row, k1080i50Analyser)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LiveEngine, 1080i50_raw10_row, k1080i50Raw10)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LiveEngine, 2160p50_quad_link_analyser_row, k2160p50Quad)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LiveEngine, 2160p50_four_links_as_1080p50_analyser_rows, k2160p50FourLinks)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
