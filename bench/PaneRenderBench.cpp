// The analyser's per-frame work for the waveform and histogram panes, on one core: slice decoding with
// the Y accumulation (the four slices one after another), the waveform pane and the histogram pane,
// for a 1080i50 frame and a 2160p50 frame (halved, as the engine analyses it). The "x_realtime"
// counter is how many times faster than the frame rate that runs. Beside it, FFmpeg's waveform filter
// on the same 8-bit picture (its format conversion outside the timing).

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "engine/SliceDecoding.h"
#include "engine/SliceTestSupport.h"
#include "panes/FfmpegWaveformTestSupport.h"
#include "panes/Histogram.h"
#include "panes/Waveform.h"

namespace {

constexpr int kWaveformPane = 1;
constexpr int kHistogramPane = 2;

std::unique_ptr<SliceTestFrame> MakeFrame(bool uhd)
{
    std::string error;
    KvVidStdInfo info{};
    std::vector<uint16_t> raw;
    if (!GenerateRawFrame("1080I50", info, raw, error))
        return nullptr;
    std::unique_ptr<SliceTestFrame> f;
    if (uhd)
    {
        KvVidStdInfo uhdInfo{};
        KvapiGetVidStdInfo(KVAPI_VIDSTD_2160P50, KVAPI_VIDLNK_4K_QUAD_2SI, uhdInfo);
        f = std::make_unique<SliceTestFrame>(uhdInfo, Doubled2160(VideoLayoutOf(info, raw)), false);
    }
    else
        f = std::make_unique<SliceTestFrame>(info, raw, true);
    AnalysisBuffer& b = *f->buffer;
    b.graph[0] = kWaveY; // Y only: no RGB, vectorscope or CIE
    b.graph[3] = b.graph[4] = 0;
    f->AddPane(kWaveformPane, kRenderCodeWaveform1, 960, 540);
    f->AddPane(kHistogramPane, kRenderCodeHistogram, 640, 360);
    return f;
}

// The frame of a benchmark's argument; null (the benchmark skipped) when it cannot be made.
std::unique_ptr<SliceTestFrame> FrameOrSkip(benchmark::State& state)
{
    auto f = MakeFrame(state.range(0) != 0);
    if (!f)
        state.SkipWithError("no generated frame");
    return f;
}

void SetCounters(benchmark::State& state, double fps)
{
    state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) / fps, benchmark::Counter::kIsRate);
    state.counters["frame_ms"] = 1000.0 / fps;
}

void BM_SliceWaveformHistogram(benchmark::State& state)
{
    const bool uhd = state.range(0) != 0;
    auto f = FrameOrSkip(state);
    if (!f)
        return;
    AnalysisBuffer& b = *f->buffer;
    PaneDrawState waveform, histogram;
    for (auto _ : state)
    {
        for (int s = 0; s < kSliceCount; ++s)
            Slice_decoding(b, s);
        ClearGraticuleFlags(b);
        DrawWaveformPane(b, kWaveformPane, false, waveform);
        DrawHistogram(b, kHistogramPane, false, histogram);
        benchmark::DoNotOptimize(b.pane_pictures[kWaveformPane].data.get());
    }
    SetCounters(state, uhd ? 50.0 : 25.0);
}
BENCHMARK(BM_SliceWaveformHistogram)->Arg(0)->Arg(1)->ArgName("uhd")->Unit(benchmark::kMillisecond);

void BM_SliceDecodingOnly(benchmark::State& state)
{
    const bool uhd = state.range(0) != 0;
    auto f = FrameOrSkip(state);
    if (!f)
        return;
    for (auto _ : state)
        for (int s = 0; s < kSliceCount; ++s)
            Slice_decoding(*f->buffer, s);
    SetCounters(state, uhd ? 50.0 : 25.0);
}
BENCHMARK(BM_SliceDecodingOnly)->Arg(0)->Arg(1)->ArgName("uhd")->Unit(benchmark::kMillisecond);

// The peer: FFmpeg's waveform filter (column mode, luma) on the decoded 8-bit picture.
void BM_FfmpegWaveformFilter(benchmark::State& state)
{
    const bool uhd = state.range(0) != 0;
    auto f = FrameOrSkip(state);
    if (!f)
        return;
    AnalysisBuffer& b = *f->buffer;
    for (int s = 0; s < kSliceCount; ++s)
        Slice_decoding(b, s);
    FfmpegWaveform peer;
    if (!peer.Open(b.pane_graphics_width, b.pane_graphics_height))
    {
        state.SkipWithError("libavfilter graph");
        return;
    }
    peer.Convert(b.picture_plane.get());
    for (auto _ : state)
        benchmark::DoNotOptimize(peer.Run());
    SetCounters(state, uhd ? 50.0 : 25.0);
}
BENCHMARK(BM_FfmpegWaveformFilter)->Arg(0)->Arg(1)->ArgName("uhd")->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
