// The loudness meter's work on one frame of a 5.1 programme (six assigned channels of pink-noise
// bursts) against libebur128 on the same samples in the same modes (M, S, I and LRA), asked for M and
// S at every 100 ms boundary as the meter computes them. Frames of 1080i50 (1,920 samples, 40 ms)
// and of 1080p59.94 (801 and 800 samples, 16.7 ms). "period_share" is the part of one frame period
// that one frame takes; "samples_per_s" compares the two.
#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "Ebur128Peer.h"
#include "decode/LoudnessMeter.h"
#include "decode/LoudnessTestSupport.h"

namespace {

constexpr std::array<int, 6> kFiveOne = {0, 1, 2, 4, 5, 3};
constexpr double kSeconds = 12.0;

struct Rate
{
    bool p5994;
    double periodS;
};
constexpr Rate kRates[] = {{false, 0.040}, {true, 1001.0 / 60000.0}};

int FrameSamples(bool p5994, int64_t n)
{
    return p5994 ? (n % 5 == 4 ? 800 : 801) : 1920;
}

const std::vector<LoudnessChannel>& Programme()
{
    static const std::vector<LoudnessChannel> channels = [] {
        const double levels[] = {-24, -31, -18, -27, -45, -22};
        std::vector<LoudnessChannel> ch(6);
        for (int c = 0; c < 6; ++c)
            for (int b = 0; b < 6; ++b)
                AppendPinkNoise(ch[static_cast<size_t>(c)], levels[(b + c) % 6], kSeconds / 6, static_cast<uint32_t>(b * 8 + c + 1));
        return ch;
    }();
    return channels;
}

void Report(benchmark::State& state, double periodS, int64_t samples)
{
    state.counters["period_share"] = benchmark::Counter(static_cast<double>(state.iterations()) * periodS,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["samples_per_s"] = benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsRate);
}

void BM_LoudnessMeter(benchmark::State& state)
{
    const Rate& rate = kRates[state.range(0)];
    const auto& ch = Programme();
    LoudnessTestBuffer tb;
    tb.Assign(kFiveOne);
    LoudnessMeter meter;
    meter.Reset(*tb.buffer);
    double results[kLoudnessResults];
    size_t position = 0;
    int64_t frame = 0, samples = 0;
    for (auto _ : state)
    {
        const int n = FrameSamples(rate.p5994, frame++);
        if (position + static_cast<size_t>(n) > ch[0].size())
            position = 0;
        state.PauseTiming();
        tb.Load(ch, position, n, frame);
        state.ResumeTiming();
        meter.Process(results, *tb.buffer);
        benchmark::DoNotOptimize(results);
        position += static_cast<size_t>(n);
        samples += n;
    }
    Report(state, rate.periodS, samples);
}

void BM_Libebur128(benchmark::State& state)
{
    const Rate& rate = kRates[state.range(0)];
    const auto& ch = Programme();
    const Ebur128Layout layout = Ebur128LayoutFor(kFiveOne);
    std::vector<int16_t> interleaved;
    Ebur128Interleave(ch, layout, 0, ch[0].size(), interleaved);
    const size_t width = layout.channels.size();
    ebur128_state* st = ebur128_init(static_cast<unsigned>(width), 48000, EBUR128_MODE_LRA | EBUR128_MODE_I);
    for (size_t k = 0; k < width; ++k)
        ebur128_set_channel(st, static_cast<unsigned>(k), layout.types[k]);
    size_t position = 0;
    int64_t frame = 0, samples = 0, sinceStep = 0;
    double m = 0, s = 0;
    for (auto _ : state)
    {
        int n = FrameSamples(rate.p5994, frame++);
        if (position + static_cast<size_t>(n) > ch[0].size())
            position = 0;
        samples += n;
        // Up to each 100 ms boundary, then M and S there, as the meter has them.
        while (n > 0)
        {
            const int part = static_cast<int>(std::min<int64_t>(n, 4800 - sinceStep));
            ebur128_add_frames_short(st, interleaved.data() + position * width, static_cast<size_t>(part));
            position += static_cast<size_t>(part);
            n -= part;
            sinceStep += part;
            if (sinceStep == 4800)
            {
                ebur128_loudness_momentary(st, &m);
                ebur128_loudness_shortterm(st, &s);
                sinceStep = 0;
            }
        }
        benchmark::DoNotOptimize(m);
        benchmark::DoNotOptimize(s);
    }
    ebur128_destroy(&st);
    Report(state, rate.periodS, samples);
}

} // namespace

BENCHMARK(BM_LoudnessMeter)->DenseRange(0, 1)->ArgName("1080p5994");
BENCHMARK(BM_Libebur128)->DenseRange(0, 1)->ArgName("1080p5994");

BENCHMARK_MAIN();
