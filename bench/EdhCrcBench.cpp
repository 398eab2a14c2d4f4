// The EDH and line-CRC checks of one frame against the frame period, beside a bit-serial CRC over
// the same words: the line check on a 1080p59.94 frame (both streams of every line), the EDH check on
// a 625i50 frame (both fields' ranges). "period_share" is the part of one frame period one frame
// takes; the line check has to stay under a quarter of it on one core.
#include <benchmark/benchmark.h>

#include <vector>

#include <kvapi/KvVidStd.h>

#include "decode/DecodeTestSupport.h"
#include "decode/EdhCrcCheck.h"
#include "signal/SdiSignalGenerator.h"

namespace {

void Report(benchmark::State& state, double periodS)
{
    // The library divides this value by the measured time and then inverts it, leaving time /
    // (iterations x period). For example, 100 frames of 16.683 ms checked in 0.2 s give 0.2 /
    // 1.6683, a share of about 0.12.
    state.counters["period_share"] = benchmark::Counter(static_cast<double>(state.iterations()) * periodS,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// On failure the run is already marked as skipped, so a caller has to return before its timing
// loop.
bool Generated(RawTestFrame& f, int vidStd, benchmark::State& state)
{
    SdiSignalGenerator gen(vidStd);
    if (!gen.Valid() || gen.BuildFrame(0, f.words.data(), f.words.size()) != KVAPI_OK)
    {
        state.SkipWithError("the generator does not build this standard");
        return false;
    }
    return true;
}

// Bit-serial, least significant bit first: the arithmetic without tables.
uint32_t SerialCrc(uint32_t crc, int word, uint32_t reflectedPoly)
{
    // Each set feedback bit folds in the polynomial, whose bit order is mirrored to match the
    // right shift. With crc 0, word 1 and 0x8408, the first step gives 0x8408 and the nine
    // remaining steps end at 0x4666. The same routine serves both CRC widths, because the register
    // never grows past the top bit of the polynomial.
    for (int b = 0; b < 10; ++b)
    {
        const uint32_t in = ((static_cast<uint32_t>(word) >> b) & 1u) ^ (crc & 1u);
        crc >>= 1;
        if (in)
            crc ^= reflectedPoly;
    }
    return crc;
}

void BM_LineCrc1080p5994(benchmark::State& state)
{
    RawTestFrame f(KVAPI_VIDSTD_1080P59_94);
    if (!Generated(f, KVAPI_VIDSTD_1080P59_94, state))
        return;
    for (auto _ : state)
    {
        // Zeroed before each pass, so the count read below belongs to that pass alone.
        f.buffer->stream_mirror.edh_crc_counters = EdhCrcCounters{};
        CheckLineCrc(*f.buffer);
        benchmark::DoNotOptimize(f.buffer->stream_mirror.edh_crc_counters.line_crc_errors);
    }
    Report(state, 1001.0 / 60000.0);
}
BENCHMARK(BM_LineCrc1080p5994)->Unit(benchmark::kMillisecond);

void BM_LineCrcSerialReference1080p5994(benchmark::State& state)
{
    RawTestFrame f(KVAPI_VIDSTD_1080P59_94);
    if (!Generated(f, KVAPI_VIDSTD_1080P59_94, state))
        return;
    const KvVidStdInfo& info = f.buffer->video_info;
    const int activeAt = info.m_NumSymsEav + info.m_NumSymsHanc + info.m_NumSymsSav;
    for (auto _ : state)
    {
        uint32_t all = 0;
        // The inner loop reads 12 symbols past the end of its row, so the last row is left out to
        // keep those reads inside the frame.
        for (int line = 1; line + 1 < info.m_NumLines; ++line)
            for (int s = 0; s < 2; ++s)
            {
                uint32_t crc = 0;
                const uint16_t* p = f.words.data() + static_cast<size_t>(line) * info.m_NumSymsPerLine;
                // The two streams alternate symbol by symbol: s picks the stream and the step of 2
                // stays in it.
                for (int i = activeAt + s; i < info.m_NumSymsPerLine + 12; i += 2)
                    crc = SerialCrc(crc, p[i], 0x23000);
                // Folding every CRC into one value that is handed to DoNotOptimize keeps the
                // compiler from dropping the work.
                all ^= crc;
            }
        benchmark::DoNotOptimize(all);
    }
    Report(state, 1001.0 / 60000.0);
}
BENCHMARK(BM_LineCrcSerialReference1080p5994)->Unit(benchmark::kMillisecond);

void BM_Edh625i50(benchmark::State& state)
{
    RawTestFrame f(KVAPI_VIDSTD_625I50);
    if (!Generated(f, KVAPI_VIDSTD_625I50, state))
        return;
    EdhState edh;
    int64_t n = 0;
    for (auto _ : state)
    {
        // The EdhState outlives the iterations, so the same words are presented as consecutive
        // frames 0, 1, 2 and so on.
        f.buffer->frame_number = n++;
        CheckEdh(*f.buffer, edh);
        benchmark::DoNotOptimize(f.buffer->stream_mirror.edh_crc_counters.frames_checked);
    }
    Report(state, 0.040);
}
BENCHMARK(BM_Edh625i50)->Unit(benchmark::kMillisecond);

void BM_EdhSerialReference625i50(benchmark::State& state)
{
    RawTestFrame f(KVAPI_VIDSTD_625I50);
    if (!Generated(f, KVAPI_VIDSTD_625I50, state))
        return;
    const KvVidStdInfo& info = f.buffer->video_info;
    const int activeAt = info.m_NumSymsEav + info.m_NumSymsHanc + info.m_NumSymsSav;
    const EdhLineRanges& r = kEdhRanges625;
    for (auto _ : state)
    {
        uint32_t all = 0;
        // Two fields with two ranges each make four separate CRCs, and a line lying in both ranges
        // of a field is processed twice.
        for (int field = 0; field < 2; ++field)
            for (const auto& range : {r.full_field[field], r.active_picture[field]})
            {
                uint32_t crc = 0;
                // Range ends are inclusive and lines count from 1, hence the line - 1 when
                // indexing the words.
                for (int line = range[0]; line <= range[1]; ++line)
                    for (int i = activeAt; i < info.m_NumSymsPerLine; ++i)
                        crc = SerialCrc(crc, f.words[static_cast<size_t>(line - 1) * info.m_NumSymsPerLine + i], 0x8408);
                all ^= crc;
            }
        benchmark::DoNotOptimize(all);
    }
    Report(state, 0.040);
}
BENCHMARK(BM_EdhSerialReference625i50)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
