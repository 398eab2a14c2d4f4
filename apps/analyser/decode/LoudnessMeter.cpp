/*
 * Measures programme loudness from the buffer's 16-bit samples and keeps a history of averaged
 * points. Feed runs Process, which K-weights each weighted channel, stores squared samples in a
 * momentary and a short-term ring, and calls Step at every step boundary. Step turns the ring sums
 * into loudness, updates the two gating histograms and publishes results and history, which
 * Snapshot copies out. Nothing is measured until Configure, directly or through Reset, has
 * succeeded. m_Lock covers only the published results and history; m_State is used outside it, so
 * Reset, Configure and Process must not overlap.
 */
#include "decode/LoudnessMeter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "engine/AnalysisBuffer.h"

namespace {

// ITU-R BS.1770 K-weighting at 48 kHz: the pre-filter (a high shelf modelling the head), then the
// RLB high-pass.
constexpr double kPreB0 = 1.53512485958697;
constexpr double kPreB1 = -2.69169618940638;
constexpr double kPreB2 = 1.19839281085285;
constexpr double kPreA1 = -1.69065929318241;
constexpr double kPreA2 = 0.73248077421585;
// The high-pass numerator is 1, -2, 1 and is written straight into Process, so only the feedback
// terms stand here.
constexpr double kRlbA1 = -1.99004745483398;
constexpr double kRlbA2 = 0.99007225036621;

// Keeps every logarithm's argument above zero, so silence gives a very low number instead of minus
// infinity.
constexpr double kFloor = 1e-12;
constexpr double kOffset = 0.691;
// Also the loudness of histogram bin 0: the literal 70.0 in HistogramIndex and
// InitLoudnessHistogram has to move with it.
constexpr double kAbsoluteGate = -70.0;
constexpr double kSampleScale = 1.0 / 32768.0;

// The assignment order of the six loudness channels.
constexpr int kAssignmentKind[kLoudnessAssignments] = {kLoudnessFront,    kLoudnessFront,    kLoudnessFront,
                                                       kLoudnessSurround, kLoudnessSurround, kLoudnessLfe};

// A weight of 0 does more than mute: Configure gives such a slot no rings, and Process skips it by
// the same test.
double Weight(int kind)
{
    return kind == kLoudnessFront ? 1.0 : kind == kLoudnessSurround ? 1.41 : 0.0;
}

// For example -23.25 becomes -232.5, rounds to -233 and gives -23.3.
double Round1(double v)
{
    return std::round(v * 10.0) / 10.0; // half away from zero
}

// Bins are 0.01 dB wide and start at -70, so -23.0 falls in bin 4700. Lower values go to bin 0 and
// louder ones to the last bin. The negated test also sends NaN to bin 0, before the cast to int,
// which would be undefined for it.
int HistogramIndex(double loudness)
{
    const double i = std::trunc((loudness + 70.0) * 100.0);
    if (!(i >= 0.0))
        return 0;
    return i > kLoudnessHistogramEntries - 1 ? kLoudnessHistogramEntries - 1 : static_cast<int>(i);
}

// Counts one block into a gating histogram and moves its relative gate.
void Gate(LoudnessGating& g, double loudness, double meanSquare, double relativeOffset)
{
    LoudnessHistogramEntry* e = g.histogram->entries;
    LoudnessHistogramEntry& bin = e[HistogramIndex(loudness)];
    ++bin.count;
    bin.block_energy += meanSquare;
    ++g.count;
    g.energy_sum += meanSquare;
    // The mean is taken over energies, not decibels, and over all blocks counted since Configure.
    // A mean of 0.01 with an offset of -10 puts the gate at -20 - 0.691 - 10 = -30.691.
    const double mean = g.energy_sum / g.count;
    g.relative_gate = 10.0 * std::log10(mean > 0.0 ? mean : kFloor) - kOffset + relativeOffset;
}

// The first bin at or above a relative gate: the gate's own bin counts when its blocks' mean lies at
// or above the gate.
int GateIndex(const LoudnessGating& g)
{
    const int i = HistogramIndex(g.relative_gate);
    const LoudnessHistogramEntry& bin = g.histogram->entries[i];
    // The gate usually falls inside a bin: -30.691 lies in bin 3930, which starts at -30.70. The
    // bin's real block energies decide whether it counts as a whole. The last bin has no successor
    // and is kept.
    if (i < kLoudnessHistogramEntries - 1 && bin.count > 0 &&
        10.0 * std::log10(std::max(bin.block_energy / bin.count, kFloor)) - kOffset < g.relative_gate)
        return i + 1;
    return i;
}

// A filter fading out in silence would go on in denormal numbers, each costing many cycles.
void Flush(double& v)
{
    if (std::fabs(v) < 1e-25)
        v = 0.0;
}

class HeapLoudnessMemory final : public LoudnessMemory
{
public:
    // The nothrow form reports exhaustion as nullptr, which Configure turns into a failed
    // configuration instead of an exception.
    void* Allocate(size_t bytes) override { return ::operator new(bytes, std::nothrow); }
    void Free(void* p) override { ::operator delete(p); }
};

} // namespace

LoudnessMemory& DefaultLoudnessMemory()
{
    // Never destroyed: a meter held by an object of static duration frees its rings through it at
    // exit, possibly after a function-local static would have gone.
    static HeapLoudnessMemory* const memory = new HeapLoudnessMemory;
    return *memory;
}

// Reuses the histogram passed in or allocates one from memory, and answers nullptr when that
// fails. The caller owns the result and must free it through the same memory. Every field is
// written here because the storage arrives raw.
LoudnessHistogram* InitLoudnessHistogram(LoudnessHistogram* histogram, LoudnessMemory& memory)
{
    if (histogram == nullptr)
        histogram = static_cast<LoudnessHistogram*>(memory.Allocate(sizeof(LoudnessHistogram)));
    if (histogram == nullptr)
        return nullptr;
    for (int i = 0; i < kLoudnessHistogramEntries; ++i)
    {
        LoudnessHistogramEntry& e = histogram->entries[i];
        e.count = 0;
        e.block_energy = 0.0;
        e.loudness = i / 100.0 - 70.0;
        // The inverse of the loudness formula, computed once so that Step can sum count times
        // energy without a power per bin.
        e.energy = std::pow(10.0, (e.loudness + kOffset) / 10.0);
    }
    return histogram;
}

std::unique_ptr<ILoudnessMeter> MakeLoudnessMeter()
{
    return std::make_unique<LoudnessMeter>();
}

LoudnessMeter::LoudnessMeter(LoudnessMemory& memory, LogSink log)
    : m_Memory(memory), m_Log(std::move(log)), m_History(new LoudnessPoint[kLoudnessHistoryPoints])
{
    for (int i = 0; i < kLoudnessHistoryPoints; ++i)
        m_History[i] = LoudnessPoint{-70.0, -70.0, -70.0, -70.0, -70.0, -70.0, 0};
    // An empty sink is replaced here, so Configure can call m_Log without a test.
    if (!m_Log)
        m_Log = [](const std::string& line) { std::fputs(line.c_str(), stderr); };
}

LoudnessMeter::~LoudnessMeter()
{
    FreeRings();
}

// Slots that got no ring are passed as nullptr, so Free must accept it. Clearing the pointers
// makes a second call harmless and lets InitLoudnessHistogram and Configure see that they must
// allocate.
void LoudnessMeter::FreeRings()
{
    for (int k = 0; k < kLoudnessChannels; ++k)
    {
        m_Memory.Free(m_State.momentary_ring[k]);
        m_Memory.Free(m_State.short_ring[k]);
        m_State.momentary_ring[k] = nullptr;
        m_State.short_ring[k] = nullptr;
    }
    m_Memory.Free(m_State.integrated_gating.histogram);
    m_Memory.Free(m_State.range_gating.histogram);
    m_State.integrated_gating.histogram = nullptr;
    m_State.range_gating.histogram = nullptr;
}

// Unlike Configure alone, this also clears the published results, the stored points and the start
// frame.
void LoudnessMeter::Reset(const AnalysisBuffer& buffer)
{
    m_ResetValue.store(buffer.stream_mirror.loudness_restart);
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_StartFrame = buffer.frame_number;
        std::fill(std::begin(m_Sums), std::end(m_Sums), 0.0);
        // Counts the step under way, not those finished, so a 100 ms point is complete at the very
        // first step.
        m_Steps = 1;
        m_WriteIndex = 0;
        m_PointCount = 0;
        m_Capacity = kLoudnessHistoryPoints;
        for (int i = 0; i < kLoudnessHistoryPoints; ++i)
            m_History[i] = LoudnessPoint{-70.0, -70.0, -70.0, -70.0, -70.0, -70.0, 0};
        // What a meter shows until its first step, and keeps while its configuration has failed.
        const double resetResults[kLoudnessResults] = {-70.0, -70.0, -70.0, 0.0, -70.0, -70.0, 0.0};
        std::copy(std::begin(resetResults), std::end(resetResults), m_Results);
    }
    // Called after the lock is released, because Configure takes the same non-recursive mutex.
    Configure(buffer);
}

// Answers 0, or -1 when memory ran out. Histograms and rings from an earlier call are reused, so
// repeated calls allocate only what is lacking.
int LoudnessMeter::Configure(const AnalysisBuffer& buffer)
{
    LoudnessState& st = m_State;
    const int s = buffer.stream_mirror.loudness_graph_scale;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        // Scales 1 to 5 count in 100 ms and 6 to 10 in 200 ms: 3 gives 300 ms, 7 gives 1400 ms.
        // Anything else gives 100 ms.
        m_PointMs = s >= 1 && s <= 5 ? s * 100 : s >= 6 && s <= 10 ? s * 200 : 100;
        std::fill(std::begin(m_Sums), std::end(m_Sums), 0.0);
        m_Steps = 1;
        m_WriteIndex = 0;
        m_PointCount = 0;
    }

    bool failed = false;
    for (LoudnessGating* g : {&st.integrated_gating, &st.range_gating})
    {
        LoudnessHistogram* h = InitLoudnessHistogram(g->histogram, m_Memory);
        // The loop goes on after a failure, so a histogram that was obtained is still stored and
        // later freed.
        failed |= h == nullptr;
        g->histogram = h;
        g->count = 0;
        g->energy_sum = 0.0;
        g->relative_gate = 0.0;
    }
    st.integrated = -70.0;
    st.range = 0.0;
    st.range_low = 0.0;
    st.range_high = 0.0;

    // A channel named twice keeps the later kind and is still one channel of the measurement.
    std::fill(std::begin(st.channel_map), std::end(st.channel_map), kLoudnessUnused);
    // Channel numbers outside the range are ignored. A channel named at positions 0 and 5 ends as
    // LFE and so has weight 0.
    for (int a = 0; a < kLoudnessAssignments; ++a)
    {
        const int c = buffer.stream_mirror.loudness_channels[a];
        if (c >= 0 && c < kLoudnessChannels)
            st.channel_map[c] = kAssignmentKind[a];
    }
    // Mapped channels are packed into slots in ascending order: channels 0, 1 and 4 take slots 0,
    // 1 and 2.
    int k = 0;
    for (int c = 0; c < kLoudnessChannels; ++c)
    {
        if (st.channel_map[c] == kLoudnessUnused)
            continue;
        // Filter history belongs to the channel, not the slot: it survives when the slot keeps its
        // channel and is cleared when another channel moves in.
        if (st.active_channel[k] != c)
            st.filters[k] = LoudnessChannelFilter{};
        st.active_channel[k] = c;
        st.weights[k] = Weight(st.channel_map[c]);
        if (st.weights[k] != 0.0)
        {
            st.momentary_sum[k] = 0.0;
            st.short_sum[k] = 0.0;
            if (st.momentary_ring[k] == nullptr)
                st.momentary_ring[k] = static_cast<double*>(m_Memory.Allocate(kLoudnessMomentarySamples * sizeof(double)));
            if (st.short_ring[k] == nullptr)
                st.short_ring[k] = static_cast<double*>(m_Memory.Allocate(kLoudnessShortTermSamples * sizeof(double)));
            // The ring must be zeroed along with its sum, since Process subtracts each old entry
            // as it overwrites it.
            if (st.momentary_ring[k] != nullptr)
                std::memset(st.momentary_ring[k], 0, kLoudnessMomentarySamples * sizeof(double));
            if (st.short_ring[k] != nullptr)
                std::memset(st.short_ring[k], 0, kLoudnessShortTermSamples * sizeof(double));
            failed |= st.momentary_ring[k] == nullptr || st.short_ring[k] == nullptr;
        }
        ++k;
    }
    st.mapped_count = k;
    st.active_count = k;
    for (int j = k; j < kLoudnessChannels; ++j)
        st.weights[j] = 0.0;

    // Process measures only while this is true, which keeps it away from rings and histograms that
    // could not be allocated.
    m_Configured.store(!failed);
    if (failed)
    {
        // Repeated failures are logged once; a successful configuration arms the message again.
        if (!m_FailureLogged)
            m_Log("Loudness meter: not enough memory for its windows and histograms; nothing is measured until the "
                  "next restart\n");
        m_FailureLogged = true;
        return -1;
    }
    m_FailureLogged = false;
    return 0;
}

void LoudnessMeter::Feed(const AnalysisBuffer& buffer)
{
    double results[kLoudnessResults];
    Process(results, buffer);
}

// The results array needs room for kLoudnessResults values. It receives the latest published set
// even when this frame completed no step or the meter is not configured.
void LoudnessMeter::Process(double* results, const AnalysisBuffer& buffer)
{
    LoudnessState& st = m_State;
    if (m_Configured)
    {
        // Bounds every sample count below, so a negative or oversized count cannot lead to reads
        // beyond the stated capacity.
        const int capacity = std::clamp(buffer.audio_capacity, 0, 32767);
        int counts[kLoudnessChannels] = {};
        const int16_t* sources[kLoudnessChannels] = {};
        int n = 0;
        int weighted = 0;
        for (int k = 0; k < st.active_count; ++k)
        {
            if (st.weights[k] == 0.0)
                continue;
            const int c = st.active_channel[k];
            sources[k] = buffer.audio[c].get();
            counts[k] = sources[k] != nullptr ? std::clamp<int>(buffer.audio_counts[c], 0, capacity) : 0;
            // The longest channel sets the length: with counts of 1920 and 1600, the second
            // channel is fed 320 samples of silence.
            n = std::max(n, counts[k]);
            ++weighted;
        }
        // Without a weighted channel the frame's audio still moves the windows on.
        if (weighted == 0)
            for (int c = 0; c < kLoudnessChannels; ++c)
                if (buffer.audio[c])
                    n = std::max(n, std::clamp<int>(buffer.audio_counts[c], 0, capacity));

        int i = 0;
        while (i < n)
        {
            // Each run ends at the nearest step end or ring end, so the sample loop needs no wrap
            // test. With 1920 samples left and 800 to the step end, the runs are 800 and then at
            // most 1120.
            const int len = std::min({n - i, kLoudnessStepSamples - st.step_samples,
                                      kLoudnessMomentarySamples - st.momentary_pos,
                                      kLoudnessShortTermSamples - st.short_pos});
            for (int k = 0; k < st.active_count; ++k)
            {
                if (st.weights[k] == 0.0)
                    continue;
                LoudnessChannelFilter f = st.filters[k];
                double* mRing = st.momentary_ring[k] + st.momentary_pos;
                double* sRing = st.short_ring[k] + st.short_pos;
                double mSum = st.momentary_sum[k];
                double sSum = st.short_sum[k];
                const int16_t* src = sources[k];
                // Samples past the channel's count are silence: its group left the frame early.
                const int have = std::clamp(counts[k] - i, 0, len);
                for (int j = 0; j < len; ++j)
                {
                    const double x = j < have ? src[i + j] * kSampleScale : 0.0;
                    const double y1 = kPreB0 * x + kPreB1 * f.x1 + kPreB2 * f.x2 - kPreA1 * f.y1_1 - kPreA2 * f.y1_2;
                    // y1_1 and y1_2 are both the first stage's output history and the second
                    // stage's input history, so they may be shifted only after both stages are
                    // computed.
                    const double y2 = y1 - 2.0 * f.y1_1 + f.y1_2 - kRlbA1 * f.y2_1 - kRlbA2 * f.y2_2;
                    f.x2 = f.x1;
                    f.x1 = x;
                    f.y1_2 = f.y1_1;
                    f.y1_1 = y1;
                    f.y2_2 = f.y2_1;
                    f.y2_1 = y2;
                    const double e = y2 * y2;
                    // Adds the new square and removes the one it replaces, the oldest in the
                    // window, so the sum costs the same whatever the window length.
                    mSum += e - mRing[j];
                    mRing[j] = e;
                    sSum += e - sRing[j];
                    sRing[j] = e;
                }
                // Once per run is enough. The input history needs no flush, as it holds only zeros
                // and multiples of 1/32768.
                for (double* v : {&f.y1_1, &f.y1_2, &f.y2_1, &f.y2_2})
                    Flush(*v);
                f.y1 = f.y1_1;
                f.y2 = f.y2_1;
                st.filters[k] = f;
                st.momentary_sum[k] = mSum;
                st.short_sum[k] = sSum;
            }
            i += len;
            st.momentary_pos += len;
            st.short_pos += len;
            // At each wrap the sums are taken afresh from the rings, so that rounding left by loud
            // passages does not linger into silence.
            if (st.momentary_pos == kLoudnessMomentarySamples)
            {
                st.momentary_pos = 0;
                st.momentary_full = 1;
                for (int k = 0; k < st.active_count; ++k)
                    if (st.weights[k] != 0.0)
                    {
                        double sum = 0.0;
                        for (int j = 0; j < kLoudnessMomentarySamples; ++j)
                            sum += st.momentary_ring[k][j];
                        st.momentary_sum[k] = sum;
                    }
            }
            if (st.short_pos == kLoudnessShortTermSamples)
            {
                st.short_pos = 0;
                st.short_full = 1;
                for (int k = 0; k < st.active_count; ++k)
                    if (st.weights[k] != 0.0)
                    {
                        double sum = 0.0;
                        for (int j = 0; j < kLoudnessShortTermSamples; ++j)
                            sum += st.short_ring[k][j];
                        st.short_sum[k] = sum;
                    }
            }
            // Comes after the wrap handling, so a step that ends together with a window sees its
            // full flag and its fresh sum.
            st.step_samples += len;
            if (st.step_samples == kLoudnessStepSamples)
            {
                Step(buffer);
                st.step_samples = 0;
            }
        }
    }
    // Taken only now because Step locks the same mutex itself.
    std::lock_guard<std::mutex> lock(m_Lock);
    std::copy(m_Results, m_Results + kLoudnessResults, results);
}

void LoudnessMeter::Step(const AnalysisBuffer& buffer)
{
    LoudnessState& st = m_State;
    double mWeighted = 0.0, sWeighted = 0.0;
    for (int k = 0; k < st.active_count; ++k)
    {
        // Rounding can leave a running sum slightly below zero, which would make the logarithm
        // NaN.
        mWeighted += st.weights[k] * std::max(st.momentary_sum[k], 0.0);
        sWeighted += st.weights[k] * std::max(st.short_sum[k], 0.0);
    }
    // Until the window has filled once, the momentary value is -120 - 0.691 = -120.691, far below
    // the absolute gate, so partial windows stay out of the histogram.
    const double mMs = st.momentary_full ? (kFloor + mWeighted) / kLoudnessMomentarySamples : kFloor;
    const double sMs = st.short_full ? (kFloor + sWeighted) / kLoudnessShortTermSamples : kFloor / kLoudnessShortTermSamples;
    const double m = 10.0 * std::log10(mMs) - kOffset;
    const double s = 10.0 * std::log10(sMs) - kOffset;

    // Blocks below -70 are not counted and leave the integrated value as it was.
    if (m >= kAbsoluteGate)
    {
        LoudnessGating& g = st.integrated_gating;
        Gate(g, m, mMs, -10.0);
        const LoudnessHistogramEntry* e = g.histogram->entries;
        double energy = 0.0;
        int64_t count = 0;
        // Sums each bin's nominal energy, that of its lower edge, so the result can lie up to
        // about 0.01 dB below the exact mean.
        for (int i = GateIndex(g); i < kLoudnessHistogramEntries; ++i)
        {
            energy += e[i].count * e[i].energy;
            count += e[i].count;
        }
        if (count != 0)
            st.integrated = 10.0 * std::log10(energy / static_cast<double>(count)) - kOffset;
    }
    if (s >= kAbsoluteGate)
    {
        LoudnessGating& g = st.range_gating;
        Gate(g, s, sMs, -20.0);
        const LoudnessHistogramEntry* e = g.histogram->entries;
        const int from = GateIndex(g);
        int64_t total = 0;
        for (int i = from; i < kLoudnessHistogramEntries; ++i)
            total += e[i].count;
        if (total > 0)
        {
            // With 40 gated blocks the targets are 4 and 38: the low end is the fourth quietest
            // block and the high end the 38th, found from the top as the third loudest.
            const int64_t lowTarget = static_cast<int64_t>(std::trunc(total * 10.0 / 100.0 + 0.5));
            const int64_t highTarget = static_cast<int64_t>(std::trunc(total * 95.0 / 100.0 + 0.5));
            int64_t cumulative = 0;
            for (int i = from; i < kLoudnessHistogramEntries; ++i)
            {
                cumulative += e[i].count;
                if (cumulative >= lowTarget)
                {
                    st.range_low = e[i].loudness;
                    break;
                }
            }
            cumulative = 0;
            for (int i = kLoudnessHistogramEntries - 1; i >= from; --i)
            {
                cumulative += e[i].count;
                if (total - cumulative < highTarget)
                {
                    st.range_high = e[i].loudness;
                    break;
                }
            }
            st.range = st.range_high - st.range_low;
        }
    }

    const double results[6] = {Round1(m),        Round1(s),           Round1(st.integrated),
                               Round1(st.range), Round1(st.range_high), Round1(st.range_low)};
    // Everything above ran unlocked, so readers wait only for the copy and the history update.
    std::lock_guard<std::mutex> lock(m_Lock);
    std::copy(results, results + 6, m_Results);
    m_Results[6] = 0.0;
    // A short-term value below -140, as from an unfilled window, enters the average as -70 so that
    // it does not drag the history point down.
    for (int r = 0; r < 6; ++r)
        m_Sums[r] += r == 1 && results[r] < -140.0 ? -70.0 : results[r];
    // A step counts as 100 ms: a 300 ms point closes at the third step and stores the mean of
    // three rounded results.
    if (m_Steps * 100 >= m_PointMs)
    {
        // If frame numbers jump back, the start follows: start 500 and frame 120 give start 120
        // and a relative frame of 0, not -380.
        m_StartFrame = std::min(m_StartFrame, buffer.frame_number);
        LoudnessPoint& p = m_History[m_WriteIndex];
        p.momentary = m_Sums[0] / m_Steps;
        p.short_term = m_Sums[1] / m_Steps;
        p.integrated = m_Sums[2] / m_Steps;
        p.range = m_Sums[3] / m_Steps;
        p.range_high = m_Sums[4] / m_Steps;
        p.range_low = m_Sums[5] / m_Steps;
        p.relative_frame = buffer.frame_number - m_StartFrame;
        // The history is a ring: once m_PointCount reaches the capacity, the write index names the
        // oldest point, which is overwritten next.
        m_WriteIndex = m_WriteIndex + 1 >= m_Capacity ? 0 : m_WriteIndex + 1;
        m_PointCount = std::min(m_PointCount + 1, m_Capacity);
        std::fill(std::begin(m_Sums), std::end(m_Sums), 0.0);
        m_Steps = 1;
    }
    else
        ++m_Steps;
}

// One lock spans results and history, so both come from the same step.
void LoudnessMeter::Snapshot(LoudnessSnapshot& out) const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    out.momentary = m_Results[0];
    out.short_term = m_Results[1];
    out.integrated = m_Results[2];
    out.range = m_Results[3];
    out.range_high = m_Results[4];
    out.range_low = m_Results[5];
    out.start_frame = m_StartFrame;
    out.write_index = m_WriteIndex;
    out.point_count = m_PointCount;
    out.point_ms = m_PointMs;
    out.capacity = m_Capacity;
    out.configured = m_Configured.load() ? 1 : 0;
    // Copies the whole ring in storage order, unused entries included; write_index and point_count
    // tell the reader which points are valid and in what order.
    out.points.assign(m_History.get(), m_History.get() + m_Capacity);
}
