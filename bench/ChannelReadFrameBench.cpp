// Raw SD capture through the input channel, as a multiple of the SD-SDI line rate (27 M words/s;
// 33.75 MB/s at 10 bits): "xLineRate" = bytes delivered per second / 33.75e6. ReadFrame reads whole
// 10-bit 625-line frames from the classic-card double and from the simulated classic card through the
// driver's direct reads (their FIFOs are filled outside the timed part),
// and the compressed-frame assembly cuts a stream of compressed frames out of 2.7 MB reads. The peer
// is memcpy of the same bytes.
#include <kvapi/KvInpChannel.h>
#include <kvapi/KvIoConfigList.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "channel/ChannelTestSupport.h"
#include "channel/ChannelTime.h"
#include "channel/SdiFrameAssembler.h"
#include "device/DeviceScanAll.h"
#include "device/ScanKvaDevices.h"
#include "hw/SimHardware.h"
#include "hw/SimKvaClassicCard.h"
#include "hw/SimKvaFrames.h"

namespace {

constexpr double kLineRateBytes = 33.75e6;
constexpr int kFrameBytes = 1350000;

void Report(benchmark::State& state, int64_t bytes)
{
    state.SetBytesProcessed(bytes);
    state.counters["xLineRate"] = benchmark::Counter(static_cast<double>(bytes) / kLineRateBytes,
                                                     benchmark::Counter::kIsRate);
}

// Reads one frame per iteration; fill() puts the next frame into the FIFO outside the timed part.
template <typename Fill>
void ReadFrames(benchmark::State& state, KvInpChannel& in, Fill fill)
{
    std::vector<uint32_t> buffer(kFrameBytes / 4 + 16);
    int64_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fill();
        state.ResumeTiming();
        int n = static_cast<int>(buffer.size() * 4);
        if (in.ReadFrame(buffer.data(), n, -1) != KVAPI_OK) {
            state.SkipWithError("ReadFrame failed");
            break;
        }
        bytes += n;
    }
    Report(state, bytes);
}

void BM_ReadFrame10Bit625(benchmark::State& state)
{
    SteppedChannelTime time;
    RecordingEventSource events;
    ChannelTestDevice dev;
    DescribeClassicCard(dev);
    dev.Init();
    dev.Card().m_Ports[0].m_SignalLines = 625;
    KvInpChannel in;
    in.AttachToDevice(&dev, 1, true, false);
    in.SetIoConfig(KVAPI_IOCONFIG_IOSTD, KVAPI_IOCONFIG_SDI, KVAPI_IOCONFIG_625I50);
    in.SetRxMode(0x5100);
    in.SetRxControl(KVAPI_RXCTRL_RCV);
    time.m_OnSleep = [&](int ms) { dev.Card().Advance(ms); };
    dev.Card().Advance(40); // capture starts at the next frame start
    ReadFrames(state, in, [&] { dev.Card().Advance(40); });
}

constexpr int64_t kPeriod625 = 2160000;

uint64_t CardNowMs(void*)
{
    const std::shared_ptr<SimKvaDriver> card = SimHardware::Card(0);
    return card != nullptr ? static_cast<uint64_t>(card->Card().Frames().Clock().Now() / 54000) : 0;
}

void CardSleep(void*, int ms) { SimHardware::Advance(0, int64_t{ms > 0 ? ms : 0} * 54000); }

void BM_ReadFrame10Bit625Card(benchmark::State& state)
{
    RegisterDeviceFamilyScan(KvDeviceFamily::OlderPcie, ScanKvaDevicesFamily);
    SimKvaFixture fixture = SimKvaClassicFixture(0);
    fixture.m_SteppedClock = true;
    if (!SimHardware::Install({fixture})) {
        state.SkipWithError("no card");
        return;
    }
    SetChannelTime({&CardNowMs, &CardSleep, nullptr});
    {
        KvDevice dev;
        dev.AttachToSerial(fixture.m_Serial);
        KvInpChannel in;
        in.AttachToPort(&dev, 1, true, false);
        in.SetIoConfig(KVAPI_IOCONFIG_IOSTD, KVAPI_IOCONFIG_SDI, KVAPI_IOCONFIG_625I50);
        in.SetRxMode(0x5100);
        in.SetRxControl(KVAPI_RXCTRL_RCV);
        SimHardware::Advance(0, 2 * kPeriod625); // one whole frame ahead of the reads
        ReadFrames(state, in, [] { SimHardware::Advance(0, kPeriod625); });
        in.Detach(KVAPI_INSTANT_DETACH);
    }
    SetChannelTime({});
    SimHardware::RemoveAll();
}

std::vector<uint32_t> CompressedStream(int frames)
{
    std::vector<uint32_t> words;
    for (int f = 0; f < frames; ++f) {
        const std::vector<uint8_t> bytes = CardFrameBytes(625, 0x7100, static_cast<uint32_t>(f));
        const size_t at = words.size();
        words.resize(at + (bytes.size() + 3) / 4);
        std::memcpy(words.data() + at, bytes.data(), bytes.size());
    }
    return words;
}

void BM_CompressedAssembly(benchmark::State& state)
{
    static const std::vector<uint32_t> stream = CompressedStream(9);
    std::vector<uint32_t> buffer(SdiFrameAssembler::kChunkWords * 2);
    SdiFrameAssembler assembler;
    assembler.Enable(true);
    int64_t bytes = 0;
    for (auto _ : state) {
        assembler.ClearCarry();
        size_t pos = 0;
        for (;;) {
            bool complete = false;
            int count = static_cast<int>(buffer.size());
            assembler.Start(buffer.data(), count, complete, 0);
            while (!complete && pos < stream.size()) {
                const int position = count;
                const int chunk = std::min<int>(SdiFrameAssembler::kChunkWords,
                                                static_cast<int>(std::min(buffer.size() - count, stream.size() - pos)));
                std::memcpy(buffer.data() + position, stream.data() + pos, static_cast<size_t>(chunk) * 4);
                pos += static_cast<size_t>(chunk);
                count = position + chunk;
                assembler.Check(buffer.data(), position, count, complete, 0);
            }
            if (!complete)
                break;
            bytes += int64_t{count} * 4;
            benchmark::DoNotOptimize(buffer.data());
        }
    }
    Report(state, bytes);
}

void BM_MemcpyFrame(benchmark::State& state)
{
    std::vector<uint8_t> src(kFrameBytes, 0x5A), dst(kFrameBytes);
    int64_t bytes = 0;
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::DoNotOptimize(dst.data());
        bytes += kFrameBytes;
    }
    Report(state, bytes);
}

} // namespace

BENCHMARK(BM_ReadFrame10Bit625)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadFrame10Bit625Card)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompressedAssembly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyFrame)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
