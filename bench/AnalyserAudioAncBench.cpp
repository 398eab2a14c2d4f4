// The analyser's intake of one frame's ancillary data and audio, 16 embedded channels, against the
// frame period: the raw path (packet scan, audio extraction of the four groups, the 16 meters) on a
// frame of the signal generator, and the Matrix path (the SDK's packet lists and de-embedded
// channels, then the meters). "period_share" is the part of one frame period one frame takes.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include <kvapi/KvVidStd.h>

#include "decode/AncCollection.h"
#include "decode/DecodeTestSupport.h"
#include "decode/FrameAudio.h"
#include "signal/SdiSignalGenerator.h"

namespace {

struct Case
{
    int vidStd;
    double framePeriodS;
};
constexpr Case kCases[] = {{KVAPI_VIDSTD_1080I50, 0.040}, {KVAPI_VIDSTD_1080P60, 1.0 / 60.0}};

void Report(benchmark::State& state, double periodS)
{
    state.counters["period_share"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * periodS, benchmark::Counter::kIsRate |
                                                                               benchmark::Counter::kInvert);
}

void BM_RawPath(benchmark::State& state)
{
    const Case& c = kCases[state.range(0)];
    SdiSignalGenerator gen(c.vidStd);
    RawTestFrame f(c.vidStd);
    if (!gen.Valid() || gen.BuildFrame(0, f.words.data(), f.words.size()) != KVAPI_OK)
    {
        state.SkipWithError("the generator does not build this standard");
        return;
    }
    for (auto _ : state)
    {
        ScanRawFrameAnc(*f.buffer);
        ProcessFrameAudio(*f.buffer, nullptr);
        benchmark::DoNotOptimize(f.buffer->audio_levels);
    }
    Report(state, c.framePeriodS);
}

void BM_MatrixPath(benchmark::State& state)
{
    const Case& c = kCases[state.range(0)];
    SdiSignalGenerator gen(c.vidStd);
    RawTestFrame raw(c.vidStd);
    if (!gen.Valid() || gen.BuildFrame(0, raw.words.data(), raw.words.size()) != KVAPI_OK)
    {
        state.SkipWithError("the generator does not build this standard");
        return;
    }
    // The SDK's lists of the same frame: the raw scan's records as its reader would answer them.
    ScanRawFrameAnc(*raw.buffer);
    ListedAncFrame frame;
    const AncFrameInfo& r = raw.buffer->Anc();
    for (int i = 0; i < r.packet_count; ++i)
    {
        const AncPacketRecord& p = r.packets[i];
        std::vector<int> udw(p.words + 6, p.words + 6 + p.DataCount());
        frame.Add(p.did, p.did >= 0x80 ? (p.words[4] & 0xFF) : p.sdid, p.first_line,
                  p.space == 1 ? KV_ANC_HANC : KV_ANC_VANC, 1, -1, udw);
    }
    const int samples = static_cast<int>(gen.SamplesBefore(1) - gen.SamplesBefore(0));
    std::vector<std::vector<uint32_t>> store(16, std::vector<uint32_t>(static_cast<size_t>(samples)));
    frame.m_AudioValid = true;
    frame.m_AudioChannels.resize(16);
    for (int ch = 0; ch < 16; ++ch)
    {
        for (int i = 0; i < samples; ++i)
            store[ch][i] = (static_cast<uint32_t>(gen.ToneSample(ch, i)) >> 8 & 0xFFFFFF) << 4;
        KvMxAudioChannel& a = frame.m_AudioChannels[ch];
        a.m_Valid = true;
        a.m_pBuf = store[ch].data();
        a.m_BufSize = samples;
        a.m_NumValid = samples;
    }
    RawTestFrame mx(c.vidStd);
    mx.buffer->stream_mirror.ribbon_category = 3;
    for (auto _ : state)
    {
        CollectAncPackets(*mx.buffer, frame);
        ProcessFrameAudio(*mx.buffer, &frame);
        benchmark::DoNotOptimize(mx.buffer->audio_levels);
    }
    Report(state, c.framePeriodS);
}

} // namespace

BENCHMARK(BM_RawPath)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MatrixPath)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
