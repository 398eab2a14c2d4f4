/*
 * Times frames in microseconds and prints the results as a fixed-width table. Start, Pause, Resume
 * and Stop read one process-wide clock and turn a frame into an elapsed and an idle time;
 * AddSample then files these under the first 100 samples or the later ones. The report reads both
 * ranges back and builds its whole text before anything is printed. Only the clock pointer is
 * atomic: a profile's own fields have no lock, so calls on one profile must not overlap between
 * threads.
 */
#include "matrix/MxProfile.h"

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>

namespace {

uint64_t SteadyUs()
{
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// Shared by all profiles, so swapping it between a Start and its Stop mixes two time bases.
std::atomic<MxProfile::Clock> g_Clock{&SteadyUs};

std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* format, ...)
{
    char buf[128];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buf, sizeof(buf), format, args);
    va_end(args);
    // vsnprintf returns the length the full text would have had, so a longer text is cut to the
    // 127 characters that fit; an error gives an empty string.
    return n < 0 ? std::string() : std::string(buf, static_cast<size_t>(n) < sizeof(buf) ? static_cast<size_t>(n) : sizeof(buf) - 1);
}

// As wide as the ten columns together: 5+10+9+11+9+11+9+11+9+15 = 99.
const std::string kRule(99, '=');

} // namespace

void MxProfile::SetClock(Clock clock)
{
    g_Clock.store(clock != nullptr ? clock : &SteadyUs);
}

uint64_t MxProfile::NowUs()
{
    return g_Clock.load()();
}

void MxProfile::Accumulator::Add(uint64_t v)
{
    m_Sum += v;
    if (v > m_Max)
        m_Max = v;
    // m_Min starts at UINT64_MAX, so the first value always replaces it; Smallest() hides that
    // start value while the count is 0.
    if (v < m_Min)
        m_Min = v;
    ++m_Count;
}

void MxProfile::Start()
{
    // Drops a pause left open by an earlier frame, so its idle time cannot leak into this one.
    m_Paused = false;
    m_StartUs = NowUs();
    m_IdleUs = 0;
}

void MxProfile::Pause()
{
    // A repeated Pause keeps the first start time; restarting it would lose idle time already
    // spent.
    if (m_Paused)
        return;
    m_Paused = true;
    m_PauseStartUs = NowUs();
}

void MxProfile::Resume()
{
    if (!m_Paused)
        return;
    const uint64_t now = NowUs();
    // Pauses add up over a frame. The comparison keeps the unsigned difference from wrapping when
    // the clock reads earlier than before.
    m_IdleUs += now > m_PauseStartUs ? now - m_PauseStartUs : 0;
    m_Paused = false;
}

void MxProfile::Stop(uint64_t idleUs)
{
    const uint64_t now = NowUs();
    const uint64_t elapsed = now > m_StartUs ? now - m_StartUs : 0;
    // A frame may end while paused: the open pause is closed with the same clock reading that ends
    // the frame.
    if (m_Paused)
    {
        m_IdleUs += now > m_PauseStartUs ? now - m_PauseStartUs : 0;
        m_Paused = false;
    }
    // Stays set until Reset, so a single frame with idle time switches this profile's report lines
    // to busy figures with elapsed in brackets.
    if (idleUs != 0 || m_IdleUs != 0)
        m_HadIdle = true;
    // A given idle time replaces the paused time and is not added to it; 0 means none was given.
    AddSample(elapsed, idleUs != 0 ? idleUs : m_IdleUs);
}

uint64_t MxProfile::AddSample(uint64_t elapsedUs, uint64_t idleUs)
{
    // An idle time longer than the whole frame (a stale pause, a caller's estimate) counts as all idle.
    const uint64_t busy = elapsedUs > idleUs ? elapsedUs - idleUs : 0;
    // Tested before the sample is added: with 99 stored the 100th still goes to the first range,
    // and the 101st is the first later one. Slots 0 and 1 hold elapsed times, 2 and 3 busy times.
    const bool later = m_Accu[0].m_Count >= kFirstSamples;
    m_Accu[later ? 1 : 0].Add(elapsedUs);
    m_Accu[later ? 3 : 2].Add(busy);
    return busy;
}

// ---------------------------------------------------------------------------------------------------
// Report

std::string MxFormatProfileTime(double ms, bool inSeconds)
{
    // The limits are exclusive: exactly 300000 ms falls through to the next case and prints as
    // 300s, while 400000 ms prints as 6.7min.
    if (ms > 300000.0)
        return Printf("%.1fmin", ms / 60000.0);
    // The cast drops the fraction, so 90900 ms prints as 90s.
    if (ms > 60000.0)
        return Printf("%llds", static_cast<long long>(ms / 1000.0));
    if (ms > 2000.0)
        return Printf("%.1fs", ms / 1000.0);
    // inSeconds matters only for 500 ms or less, since longer times get a unit anyway.
    if (ms > 500.0 || inSeconds)
        return Printf("%.2fs", ms / 1000.0);
    return Printf("%.2f", ms);
}

std::string MxCentre(const std::string& text, int width)
{
    const int len = static_cast<int>(text.size());
    if (len >= width)
        return text;
    // An odd space goes to the left: "ab" in 5 columns gets (5 - 2) / 2 = 1 space after it and 2
    // before.
    const int after = (width - len) / 2;
    return std::string(static_cast<size_t>(width - after - len), ' ') + text + std::string(static_cast<size_t>(after), ' ');
}

namespace {

constexpr int kWidths[10] = {5, 10, 9, 11, 9, 11, 9, 11, 9, 15};

std::string Line(const std::string (&cols)[10])
{
    std::string s;
    for (int i = 0; i < 10; ++i)
        s += MxCentre(cols[i], kWidths[i]);
    return s + "\n";
}

double Ms(uint64_t us)
{
    return static_cast<double>(us) / 1000.0;
}

// The line of one range of samples (the first 100, or the later ones) of a profile.
std::string SampleLine(const std::string& row, const std::string& stage, const MxProfile& p, bool later)
{
    const MxProfile::Accumulator& el = p.Elapsed(later);
    const MxProfile::Accumulator& busy = p.Busy(later);
    // The columns not named here start empty and are still padded by Line, which keeps profiles
    // without idle time aligned with the others.
    std::string cols[10] = {row, stage};
    if (p.HadIdle())
    {
        cols[2] = MxFormatProfileTime(Ms(busy.Average()), false);
        cols[3] = "(" + MxFormatProfileTime(Ms(el.Average()), false) + ")";
        cols[4] = MxFormatProfileTime(Ms(busy.m_Max), false);
        cols[5] = "(" + MxFormatProfileTime(Ms(el.m_Max), false) + ")";
        cols[6] = MxFormatProfileTime(Ms(busy.Smallest()), false);
        cols[7] = "(" + MxFormatProfileTime(Ms(el.Smallest()), false) + ")";
        cols[8] = MxFormatProfileTime(Ms(busy.m_Sum), true);
    }
    else
    {
        cols[2] = MxFormatProfileTime(Ms(el.Average()), false);
        cols[4] = MxFormatProfileTime(Ms(el.m_Max), false);
        cols[6] = MxFormatProfileTime(Ms(el.Smallest()), false);
        cols[8] = MxFormatProfileTime(Ms(el.m_Sum), true);
    }
    // Sample numbers are 1-based and run on across the ranges: one later sample prints as
    // 101..101, and an empty first range as 1..0.
    const uint64_t first = later ? MxProfile::kFirstSamples + 1 : 1;
    const uint64_t last = later ? MxProfile::kFirstSamples + el.m_Count : el.m_Count;
    cols[9] = Printf("%" PRIu64 "..%" PRIu64, first, last);
    return Line(cols);
}

std::string StageLines(const std::string& row, const std::string& stage, const MxProfile* p)
{
    // A null profile prints as an empty one, with zero times, so its line stays in the table.
    static const MxProfile kEmpty;
    const MxProfile& prof = p != nullptr ? *p : kEmpty;
    std::string s = SampleLine(row, stage, prof, false);
    if (prof.Elapsed(true).m_Count > 0)
        s += SampleLine("", "", prof, true);
    return s;
}

} // namespace

std::string MxFormatProfilingReport(int numRows, int numPhases, int delay, const std::vector<MxProfileRow>& rows,
                                    const std::vector<const MxProfile*>& phases)
{
    std::string s = "\n" + kRule + "\n";
    s += "== Profiling Info. NOTE: time unit is ms, unless specified otherwise\n";
    s += "==\n";
    s += Printf("== Config: #rows=%d, #phases=%d, delay=%d\n", numRows, numPhases, delay);
    s += "\n";
    const std::string heading[10] = {"row", "phase", "avg", "(+idle)", "max", "(+idle)", "min", "(+idle)", "tot",
                                     "#frames"};
    s += Line(heading);
    for (const MxProfileRow& row : rows)
    {
        bool firstLine = true;
        for (const MxProfileStage& stage : row.m_Stages)
        {
            // Only the first stage of a row carries the row number; the lines under it leave that
            // column blank.
            s += StageLines(firstLine ? Printf("%d", row.m_Row + 1) : "", stage.m_Name, stage.m_pProfile);
            firstLine = false;
            for (const MxProfile* dma : stage.m_Dma)
                s += StageLines("", "- DMA  ", dma);
        }
        s += "\n";
    }
    for (size_t i = 0; i < phases.size(); ++i)
        s += StageLines(i == 0 ? "-" : "", Printf("PHASE-%zu", i), phases[i]);
    s += "\n" + kRule + "\n";
    return s;
}

void MxPrintProfilingReport(int numRows, int numPhases, int delay, const std::vector<MxProfileRow>& rows,
                            const std::vector<const MxProfile*>& phases)
{
    const std::string report = MxFormatProfilingReport(numRows, numPhases, delay, rows, phases);
    std::fputs(report.c_str(), stdout);
    std::fflush(stdout);
}
