// The channels' stream building blocks on one core, each beside memcpy of the same bytes:
// - the byte ring, written and read in 1,316-byte chunks (seven packets, a UDP payload), against the
//   same two copies into and out of a plain buffer of the ring's size (target: at least 0.7x);
// - the conversion of transparent-packet records to 188-byte packets (mode 17) into a ring, against
//   memcpy of the records (target: at least 0.25x); "x213Mbps" = records converted per second / the
//   records per second of a 213 Mb/s stream, the fastest a receive channel carries.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "channel/RingBuffer.h"
#include "channel/TrpFmtConverter.h"
#include "signal/TrpRecordWriter.h"
#include "signal/TsGenerator.h"

namespace {

constexpr int kChunk = 1316;
constexpr int kRingSize = 1 << 20;
constexpr double kRecordsPerSecond213 = 213e6 / (188 * 8);

const std::vector<uint8_t>& Packets()
{
    static const std::vector<uint8_t> packets = TsGenerator({213000000, 100, false}).GetPackets(0, 7 * 1000);
    return packets;
}

const std::vector<uint8_t>& Records()
{
    static const std::vector<uint8_t> records = TrpRecordWriter(KvTimeNs(3600, 0), 213000000).Records(Packets(), 188);
    return records;
}

void RingWriteRead(benchmark::State& state)
{
    const std::vector<uint8_t>& src = Packets();
    std::vector<uint8_t> dst(kChunk);
    RingBuffer ring;
    if (!ring.Allocate(kRingSize)) {
        state.SkipWithError("no ring");
        return;
    }
    size_t at = 0;
    for (auto _ : state) {
        const uint8_t* p = src.data() + at;
        int32_t len = kChunk;
        ring.Write(&p, &len);
        ring.Read(dst.data(), kChunk);
        benchmark::DoNotOptimize(dst.data());
        at = at + kChunk < src.size() ? at + kChunk : 0;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kChunk);
}
BENCHMARK(RingWriteRead);

// The peer: the same chunk copied in at a position that steps through a buffer of the ring's size
// (split where it passes the end), then out.
void MemcpyThroughBuffer(benchmark::State& state)
{
    const std::vector<uint8_t>& src = Packets();
    std::vector<uint8_t> buffer(kRingSize);
    std::vector<uint8_t> dst(kChunk);
    size_t at = 0, pos = 0;
    for (auto _ : state) {
        const size_t first = std::min<size_t>(kChunk, buffer.size() - pos);
        std::memcpy(buffer.data() + pos, src.data() + at, first);
        std::memcpy(buffer.data(), src.data() + at + first, kChunk - first);
        std::memcpy(dst.data(), buffer.data() + pos, first);
        std::memcpy(dst.data() + first, buffer.data(), kChunk - first);
        benchmark::DoNotOptimize(dst.data());
        pos = (pos + kChunk) % buffer.size();
        at = at + kChunk < src.size() ? at + kChunk : 0;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kChunk);
}
BENCHMARK(MemcpyThroughBuffer);

void ConvertMode17(benchmark::State& state)
{
    const std::vector<uint8_t>& records = Records();
    TrpFmtConverter conv(10000000000, 250);
    conv.SetRxMode(17);
    RingBuffer ring;
    if (!ring.Allocate(8 << 20)) {
        state.SkipWithError("no ring");
        return;
    }
    for (auto _ : state) {
        ring.Reset();
        int32_t consumed = 0;
        conv.Convert(records.data(), static_cast<int32_t>(records.size()), consumed, &ring);
        benchmark::DoNotOptimize(consumed);
    }
    const auto recordCount = static_cast<double>(records.size() / 216);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * records.size()));
    state.counters["x213Mbps"] =
        benchmark::Counter(recordCount / kRecordsPerSecond213 * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}
BENCHMARK(ConvertMode17);

void MemcpyRecords(benchmark::State& state)
{
    const std::vector<uint8_t>& records = Records();
    std::vector<uint8_t> out(records.size());
    for (auto _ : state) {
        std::memcpy(out.data(), records.data(), records.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * records.size()));
}
BENCHMARK(MemcpyRecords);

} // namespace

BENCHMARK_MAIN();
