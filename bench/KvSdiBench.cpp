// SD-SDI frame conversion speed, reported as a multiple of SD-SDI real time (27 M symbols/s, one
// 270 Mbit/s link) on one core: "xRealTime" = symbols converted per second / 27e6. The peer is memcpy
// of the same 16-bit frame.
#include <kvapi/KvSdi.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "frame/KvSdiTestSupport.h"

using namespace sdsditest;

namespace {

constexpr double kSdiSymbolsPerSecond = 27e6;

const char* ContentName(Content c)
{
    switch (c) {
    case Content::Black:
        return "black";
    case Content::Bars:
        return "bars+anc";
    default:
        return "noise";
    }
}

// Both compressed streams come from the same generated words, so 8 to 10 lines of benchmarks below
// differ in format and not in picture. The buffer out is scratch space: the constructor compresses
// into it, and later each benchmark overwrites it as its destination.
struct Fixture {
    int lines;
    Content content;
    std::vector<uint8_t> frame16;
    std::vector<uint8_t> frame10;
    std::vector<uint8_t> stream;    // compressed from 16-bit symbols
    std::vector<uint8_t> stream10;  // compressed from 10-bit packed symbols
    // The default initialiser runs before the constructor body, which already needs this buffer in
    // Compress.
    std::vector<uint8_t> out = std::vector<uint8_t>(4 << 20);
    int symbols;

    Fixture(int l, Content c) : lines(l), content(c)
    {
        const auto words = MakeFullFrame16(l, c, 11);
        frame16 = AsBytes(words);
        frame10 = Pack10(words);
        symbols = static_cast<int>(words.size());
        stream = Compress(frame16, KVAPI_SDIFMT_16BIT);
        stream10 = Compress(frame10, KVAPI_SDIFMT_10BIT);
    }

    std::vector<uint8_t> Compress(const std::vector<uint8_t>& frame, int width)
    {
        KvSdi sdi;
        // outSize goes in as the capacity of out and comes back as the compressed length, which
        // bounds the copy returned below.
        int inSize = static_cast<int>(frame.size()), outSize = static_cast<int>(out.size());
        sdi.ConvertFrame(frame.data(), inSize, FormatOf(lines, true, width), out.data(), outSize,
                         FormatOf(lines, true, width, true));
        return {out.begin(), out.begin() + outSize};
    }
};

void Report(benchmark::State& state, const Fixture& f, size_t bytes)
{
    // A 625-line frame of 1728 x 625 = 1,080,000 symbols lasts 1/25 s on the link, so converting
    // 500 such frames per second reads as 20.
    state.counters["xRealTime"] =
        benchmark::Counter(double(f.symbols) * double(state.iterations()) / kSdiSymbolsPerSecond,
                           benchmark::Counter::kIsRate);
    // Taken from the stream made of 16-bit symbols, whichever benchmark reports. A stream of
    // 1,350,000 bytes for 1,080,000 symbols would show 10.
    state.counters["bits/sample"] = double(f.stream.size() * 8) / f.symbols;
    state.SetBytesProcessed(int64_t(bytes) * state.iterations());
    state.SetLabel(std::to_string(f.lines) + " " + ContentName(f.content));
}

// Times one conversion direction, chosen purely by the two format values; in must already hold
// data in inFormat.
void Run(benchmark::State& state, const std::vector<uint8_t>& in, int inFormat, int outFormat, Fixture& f)
{
    KvSdi sdi;
    for (auto _ : state) {
        // Both sizes are passed as variables that the call can change, so they are set afresh for
        // each pass; otherwise a shortened outSize would become the next capacity.
        int inSize = static_cast<int>(in.size()), outSize = static_cast<int>(f.out.size());
        if (KvapiFailed(sdi.ConvertFrame(in.data(), inSize, inFormat, f.out.data(), outSize, outFormat))) {
            state.SkipWithError("conversion failed");
            break;
        }
        benchmark::DoNotOptimize(f.out.data());
    }
    // Every benchmark reports the 16-bit frame size, whatever its real input size, so the byte
    // rates compare directly with memcpy.
    Report(state, f, f.frame16.size());
}

Fixture& FixtureOf(benchmark::State& state)
{
    // Built once, on the first call and before that benchmark's timing loop, then shared by all
    // later runs. The benchmark argument is the index and has to be 0 to 5: 1 is 625-line bars and
    // 4 is 525-line bars.
    static Fixture fixtures[] = {{625, Content::Black}, {625, Content::Bars},  {625, Content::Noise},
                                 {525, Content::Black}, {525, Content::Bars},  {525, Content::Noise}};
    return fixtures[state.range(0)];
}

void BM_Compress16(benchmark::State& state)
{
    Fixture& f = FixtureOf(state);
    Run(state, f.frame16, FormatOf(f.lines, true, KVAPI_SDIFMT_16BIT),
        FormatOf(f.lines, true, KVAPI_SDIFMT_16BIT, true), f);
}

void BM_Compress10(benchmark::State& state)
{
    Fixture& f = FixtureOf(state);
    Run(state, f.frame10, FormatOf(f.lines, true, KVAPI_SDIFMT_10BIT),
        FormatOf(f.lines, true, KVAPI_SDIFMT_10BIT, true), f);
}

void BM_DecompressTo16(benchmark::State& state)
{
    Fixture& f = FixtureOf(state);
    // The input format carries the width the stream was compressed from, so this pairs with
    // stream, while the 10-bit variant uses stream10.
    Run(state, f.stream, FormatOf(f.lines, true, KVAPI_SDIFMT_16BIT, true), FormatOf(f.lines, true, KVAPI_SDIFMT_16BIT),
        f);
}

void BM_DecompressTo10(benchmark::State& state)
{
    Fixture& f = FixtureOf(state);
    Run(state, f.stream10, FormatOf(f.lines, true, KVAPI_SDIFMT_10BIT, true),
        FormatOf(f.lines, true, KVAPI_SDIFMT_10BIT), f);
}

void BM_Pack(benchmark::State& state)
{
    Fixture& f = FixtureOf(state);
    Run(state, f.frame16, FormatOf(f.lines, true, KVAPI_SDIFMT_16BIT), FormatOf(f.lines, true, KVAPI_SDIFMT_10BIT), f);
}

void BM_Unpack(benchmark::State& state)
{
    Fixture& f = FixtureOf(state);
    Run(state, f.frame10, FormatOf(f.lines, true, KVAPI_SDIFMT_10BIT), FormatOf(f.lines, true, KVAPI_SDIFMT_16BIT), f);
}

void BM_MemcpyPeer(benchmark::State& state)
{
    Fixture& f = FixtureOf(state);
    for (auto _ : state) {
        std::memcpy(f.out.data(), f.frame16.data(), f.frame16.size());
        benchmark::DoNotOptimize(f.out.data());
    }
    Report(state, f, f.frame16.size());
}

}  // namespace

BENCHMARK(BM_Compress16)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);
// Only the bars content of each line standard is run here; the 16-bit benchmarks cover all six
// fixtures.
BENCHMARK(BM_Compress10)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecompressTo16)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecompressTo10)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pack)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Unpack)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyPeer)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
