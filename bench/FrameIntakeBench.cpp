// The frame intake: unpacking of 10-bit packed samples next to memcpy of the same bytes and the SDK's
// SD-SDI converter, and the intake's time per frame for raw and video rows against the frame period.

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include <kvapi/KvSdi.h>
#include <kvapi/KvVidStd.h>

#include "ParSet.h"
#include "engine/AnalyserPipeline.h"
#include "engine/AnalysisPool.h"
#include "engine/FrameIntake.h"
#include "engine/SampleUnpack.h"
#include "engine/StackFrame.h"
#include "os/IXpCritSec.h"

namespace {

std::vector<uint8_t> RandomBytes(size_t n)
{
    std::mt19937 rng(1);
    std::vector<uint8_t> v(n);
    for (auto& b : v)
        b = static_cast<uint8_t>(rng());
    return v;
}

// Packed bytes of a 1080p60 raw frame (2,200 x 1,125 x 2 symbols) and of a 2160p video frame.
constexpr int64_t kRaw1080pBytes = 2200LL * 1125 * 2 * 10 / 8;
constexpr int64_t kVideo2160pBytes = 3840LL * 2160 * 2 * 10 / 8;

void BM_Unpack10To16(benchmark::State& state)
{
    const auto src = RandomBytes(static_cast<size_t>(state.range(0)));
    std::vector<uint16_t> dst(src.size() * 8 / 10 + 8);
    for (auto _ : state) {
        int in = static_cast<int>(src.size());
        int out = 0;
        Unpack10To16(src.data(), in, dst.data(), out, 1);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Unpack10To16)->Arg(kRaw1080pBytes)->Arg(kVideo2160pBytes);

void BM_MemcpySameBytes(benchmark::State& state)
{
    const auto src = RandomBytes(static_cast<size_t>(state.range(0)));
    std::vector<uint8_t> dst(src.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_MemcpySameBytes)->Arg(kRaw1080pBytes)->Arg(kVideo2160pBytes);

// The SDK's converter unpacks whole SD frames only: a 625-line frame, beside the unpacker on the same.
void BM_SdkConverter625(benchmark::State& state)
{
    const int f10 = KVAPI_SDIFMT_FULL | KVAPI_SDIFMT_625 | KVAPI_SDIFMT_10BIT;
    const int f16 = KVAPI_SDIFMT_FULL | KVAPI_SDIFMT_625 | KVAPI_SDIFMT_16BIT;
    const auto src = RandomBytes(static_cast<size_t>(KvSdiUtility::GetFrameSize(f10)));
    std::vector<uint8_t> dst(static_cast<size_t>(KvSdiUtility::GetFrameSize(f16)) + 64);
    KvSdi converter;
    for (auto _ : state) {
        int in = static_cast<int>(src.size());
        int out = static_cast<int>(dst.size());
        converter.ConvertFrame(src.data(), in, f10, dst.data(), out, f16);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(src.size()));
}
BENCHMARK(BM_SdkConverter625);

void BM_Unpack10To16_625(benchmark::State& state)
{
    const auto src = RandomBytes(1350000);
    std::vector<uint16_t> dst(1080000 + 8);
    for (auto _ : state) {
        int in = static_cast<int>(src.size());
        int out = 0;
        Unpack10To16(src.data(), in, dst.data(), out, 1);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(src.size()));
}
BENCHMARK(BM_Unpack10To16_625);

// One intake with a pane and its slots; each frame is taken and its slot handed back at once.
struct IntakeRig
{
    IntakeRig(bool quad, int paneType = 4)
    {
        pool.MakeSlots(0, quad);
        P.prev = &prev;
        P.cur = &cur;
        P.pool = &pool;
        P.sleep = [](int) {};
        P.contexts[0].pane = 1;
        P.contexts[1].index = 1;
        P.contexts[1].active = 1;
        P.pane_window_size[1][0] = 640;
        P.pane_window_size[1][1] = 360;
        for (ParSet* set : {&prev, &cur}) {
            set->panes[1].pane_type = paneType;
            set->panes[1].shown = 1;
            set->panes[1].instance_id = P.identity;
        }
    }
    void Release()
    {
        pool.QueueLock()->Lock();
        pool.m_InputQueue.clear();
        for (int i = 0; i < pool.SlotsInUse(); ++i)
            pool.Slot(i).state = kSlotDone;
        pool.QueueLock()->Unlock();
    }
    ParSet prev;
    ParSet cur;
    AnalysisPool pool;
    AnalyserPipeline P;
};

// Each slot's first frame touches its sample pages and makes its pane graphics once; a running
// instance pays that in its first frames only, so every slot takes one frame before the timing.
void RunIntake(benchmark::State& state, IntakeRig& rig, StackFrame& frame, double fps)
{
    int64_t n = 1;
    for (int i = 0; i < rig.pool.SlotsInUse(); ++i) {
        OnNewRawFrame2Buffer(rig.P, frame, 0, n++);
        rig.Release();
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(OnNewRawFrame2Buffer(rig.P, frame, 0, n++));
        state.PauseTiming();
        rig.Release();
        state.ResumeTiming();
    }
    state.counters["frame_period_ms"] = 1000.0 / fps;
}

// Argument: the pane type (4 a waveform, 1 a picture pane, whose graphics the intake keeps current).
void BM_Intake1080i50Raw(benchmark::State& state)
{
    IntakeRig rig(false, static_cast<int>(state.range(0)));
    KvVidStdInfo info{};
    KvapiGetVidStdInfo(65, info);
    for (int s = 0; s < 160 && info.m_NumLines != 1125; ++s)
        KvapiGetVidStdInfo(s, info);
    auto bytes = RandomBytes(static_cast<size_t>(info.m_NumSymsPerFrame) * 2 * 10 / 16 + 16);
    StackFrame frame;
    frame.m_VidStd = info.m_VidStd;
    frame.m_RawValid = true;
    frame.m_Raw.m_pData = bytes.data();
    frame.m_Raw.m_Size = static_cast<int>(bytes.size());
    frame.m_Raw.m_SymbolFormat = 1;
    rig.P.contexts[0].raw = 1;
    rig.P.contexts[0].link_std = -1;
    RunIntake(state, rig, frame, info.m_Fps);
}
BENCHMARK(BM_Intake1080i50Raw)->Arg(4)->Arg(1)->ArgName("pane_type")->Unit(benchmark::kMillisecond);

void VideoIntake(benchmark::State& state, int width, int height, double fps, bool quad)
{
    IntakeRig rig(quad);
    auto bytes = RandomBytes(static_cast<size_t>(width) * height * 2 * 10 / 8);
    StackFrame frame;
    frame.m_VidStd = quad ? 0 : 56;
    frame.m_VideoValid = true;
    frame.m_Video[0].m_PixelFormat = 1;
    frame.m_Video[0].m_Width = width;
    frame.m_Video[0].m_Height = height;
    frame.m_Video[0].m_Planes[0].m_pData = bytes.data();
    frame.m_Video[0].m_Planes[0].m_Size = static_cast<int>(bytes.size());
    rig.P.contexts[0].quad = quad ? 1 : 0;
    rig.P.contexts[0].link_std = -1;
    RunIntake(state, rig, frame, fps);
}

void BM_Intake1080p60Video(benchmark::State& state) { VideoIntake(state, 1920, 1080, 60.0, false); }
BENCHMARK(BM_Intake1080p60Video)->Unit(benchmark::kMillisecond);

void BM_Intake2160p50Video(benchmark::State& state) { VideoIntake(state, 3840, 2160, 50.0, true); }
BENCHMARK(BM_Intake2160p50Video)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
