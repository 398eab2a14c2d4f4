#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "decode/DecodeTestSupport.h"
#include "decode/FrameAudio.h"
#include "decode/LoudnessMeter.h"
#include "decode/LoudnessTestSupport.h"
#include "TestScale.h"

namespace {

constexpr double kUnchecked = std::numeric_limits<double>::quiet_NaN();
constexpr int kFrame = 1920; // 25 frames per second

// The meter fed frame by frame, reset as the audio intake resets it.
struct MeterRun
{
    explicit MeterRun(LoudnessMemory& memory = DefaultLoudnessMemory(), LoudnessMeter::LogSink log = {})
        : meter(memory, std::move(log))
    {
    }

    AnalysisBuffer& Buffer() { return *tb.buffer; }

    // Feeds `seconds` of the channels from where the last call stopped.
    void Feed(const std::vector<LoudnessChannel>& channels, double seconds)
    {
        const int frames = static_cast<int>(std::lround(seconds * 25));
        for (int f = 0; f < frames; ++f)
        {
            tb.Load(channels, position, kFrame, frame);
            Frame();
            position += kFrame;
        }
    }

    void Frame()
    {
        AnalysisBuffer& b = Buffer();
        b.frame_number = frame++;
        if (meter.ResetValue() != b.stream_mirror.loudness_restart)
            meter.Reset(b);
        meter.Process(results, b);
    }

    LoudnessTestBuffer tb;
    LoudnessMeter meter;
    double results[kLoudnessResults] = {};
    size_t position = 0;
    int64_t frame = 0;
};

std::vector<LoudnessChannel> Channels(int count)
{
    return std::vector<LoudnessChannel>(static_cast<size_t>(count));
}

struct EdgeCase
{
    const char* name;
    std::array<int, 6> assignment;
    std::vector<LoudnessChannel> channels;
    double seconds;
    double momentary, shortTerm, integrated, range;
    int gatedBlocks; // -1: not checked
    double holdFrom = 0; // when above 0: I and LRA at the end are those after this many seconds
};

std::vector<LoudnessChannel> Tone(int channels, std::initializer_list<int> toned, double dbfs, double seconds)
{
    auto ch = Channels(channels);
    for (int c = 0; c < channels; ++c)
        AppendSilence(ch[static_cast<size_t>(c)], 0);
    for (int c : toned)
    {
        ch[static_cast<size_t>(c)].clear();
        AppendSine(ch[static_cast<size_t>(c)], 1000.0, dbfs, seconds);
    }
    for (auto& c : ch)
        c.resize(static_cast<size_t>(seconds * 48000), 0);
    return ch;
}

} // namespace

// What the meter shows at the edges of its measurement.
TEST(LoudnessMeter, EdgeCases)
{
    std::vector<LoudnessChannel> loudLfe = Tone(3, {0, 1}, -18.0, 4.0);
    loudLfe[2].clear();
    AppendPinkNoise(loudLfe[2], 0.0, 4.0, 7);
    std::vector<LoudnessChannel> toneThenSilence = Tone(2, {0, 1}, -23.0, 5.0);
    for (auto& c : toneThenSilence)
        AppendSilence(c, 5.0);
    std::vector<LoudnessChannel> extremes = Channels(3);
    extremes[0].assign(48000 * 4, 32767);                 // DC at full scale
    extremes[1].assign(48000 * 4, 0);
    for (int i = 0; i < 48000 * 4; ++i)                  // full-scale square at 1 kHz
        extremes[2].push_back(static_cast<int16_t>((i / 24) % 2 ? -32768 : 32767));

    const EdgeCase cases[] = {
        // No channel: the windows still move with the frame's audio, so M reads the floor of a full
        // window, 10 log10(10^-12 / 19,200) - 0.691.
        {"no channel assigned", {-1, -1, -1, -1, -1, -1}, Tone(1, {0}, -18.0, 1.0), 1.0, -163.5, kUnchecked, -70.0, 0.0, 0},
        {"sine -18 dBFS on L and R, 5,760 samples", {0, 1, -1, -1, -1, -1}, Tone(2, {0, 1}, -18.0, 0.12), 0.12, -120.7,
         kUnchecked, -70.0, 0.0, 0},
        {"sine -18 dBFS on L and R, 4 s", {0, 1, -1, -1, -1, -1}, Tone(2, {0, 1}, -18.0, 4.0), 4.0, -18.0, -18.0, -18.0,
         0.0, -1},
        {"loud noise on LFE", {0, 1, -1, -1, -1, 2}, loudLfe, 4.0, -18.0, -18.0, -18.0, 0.0, -1},
        // The fade of the windows into silence is gated like any programme; 3.2 s later only silence
        // remains in them.
        {"silence keeps I and LRA", {0, 1, -1, -1, -1, -1}, toneThenSilence, 10.0, kUnchecked, kUnchecked, kUnchecked,
         kUnchecked, -1, 8.2},
        {"full-scale DC, silence and square", {0, 1, 2, -1, -1, -1}, extremes, 4.0, kUnchecked, kUnchecked, kUnchecked,
         kUnchecked, -1},
    };
    for (const EdgeCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        MeterRun run;
        run.tb.Assign(c.assignment);
        if (c.holdFrom > 0)
        {
            run.Feed(c.channels, c.holdFrom);
            const double integrated = run.results[2], range = run.results[3];
            const int blocks = run.meter.State().integrated_gating.count;
            EXPECT_GT(integrated, -70.0);
            run.Feed(c.channels, c.seconds - c.holdFrom);
            EXPECT_EQ(run.results[2], integrated);
            EXPECT_EQ(run.results[3], range);
            EXPECT_EQ(run.meter.State().integrated_gating.count, blocks);
        }
        else
            run.Feed(c.channels, c.seconds);
        for (double r : run.results)
            EXPECT_TRUE(std::isfinite(r));
        const double expected[4] = {c.momentary, c.shortTerm, c.integrated, c.range};
        for (int i = 0; i < 4; ++i)
        {
            if (!std::isnan(expected[i]))
            {
                EXPECT_DOUBLE_EQ(run.results[i], expected[i]) << "result " << i;
            }
        }
        EXPECT_EQ(run.results[6], 0.0);
        if (c.gatedBlocks >= 0)
        {
            EXPECT_EQ(run.meter.State().integrated_gating.count, c.gatedBlocks);
        }
    }
}

TEST(LoudnessMeter, LfeIsNeitherFilteredNorCounted)
{
    MeterRun run;
    run.tb.Assign({0, 1, 2, 3, 4, 5});
    run.Feed(Tone(6, {0, 1, 2, 3, 4, 5}, -30.0, 0.2), 0.2);
    const LoudnessState& st = run.meter.State();
    ASSERT_EQ(st.active_count, 6);
    EXPECT_EQ(st.channel_map[5], kLoudnessLfe);
    EXPECT_EQ(st.weights[5], 0.0);
    EXPECT_EQ(st.weights[3], 1.41);
    EXPECT_EQ(st.momentary_ring[5], nullptr);
    EXPECT_EQ(st.momentary_sum[5], 0.0);
    EXPECT_EQ(st.filters[5].x1, 0.0);
    EXPECT_NE(st.filters[4].x1, 0.0);
}

// The graph: points average the steps of their length, carry frame numbers relative to the smallest
// one since the reset, and wrap after the last of the 10,000.
TEST(LoudnessMeter, History)
{
    MeterRun run;
    run.tb.buffer->stream_mirror.loudness_graph_scale = 7; // 1,400 ms
    run.frame = 100;
    auto tone = Tone(2, {0, 1}, -18.0, 10.0);
    std::vector<double> momentary;
    // Watches every step: a 25 fps frame holds at most one.
    size_t samples = 0;
    for (int f = 0; f < 70; ++f)
    {
        run.tb.Load(tone, run.position, kFrame, 0);
        if (f == 40)
            run.frame = 50; // an earlier frame number lowers the start when a point is written
        run.Frame();
        run.position += kFrame;
        const size_t before = samples / 4800;
        samples += kFrame;
        if (samples / 4800 != before)
            momentary.push_back(run.results[0]);
    }
    LoudnessSnapshot snap;
    run.meter.Snapshot(snap);
    EXPECT_EQ(snap.point_ms, 1400);
    ASSERT_EQ(snap.write_index, 2); // 28 steps
    EXPECT_EQ(snap.point_count, 2);
    EXPECT_EQ(snap.start_frame, 79);
    double first = 0;
    for (int s = 0; s < 14; ++s)
        first += momentary[static_cast<size_t>(s)];
    EXPECT_DOUBLE_EQ(snap.points[0].momentary, first / 14);
    // Short-term values below -140 (the window not yet full) count as -70.
    EXPECT_DOUBLE_EQ(snap.points[0].short_term, -70.0);
    // Point 0 ends in the 35th frame (step 14 at sample 67,200), numbered 134; point 1 in the 70th,
    // numbered 50 + 29, which becomes the start.
    EXPECT_EQ(snap.points[0].relative_frame, 34);
    EXPECT_EQ(snap.points[1].relative_frame, 0);
    EXPECT_DOUBLE_EQ(snap.points[2].momentary, -70.0);

    // Point 10,001 lands on point 0. Without a weighted channel the steps cost little.
    MeterRun wrap;
    wrap.tb.Assign({-1, -1, -1, -1, -1, -1});
    std::vector<LoudnessChannel> silent(1, LoudnessChannel(kFrame, 0));
    for (int f = 0; f < 10001 * 5 / 2 + 1; ++f)
    {
        wrap.tb.Load(silent, 0, kFrame, 0);
        wrap.Frame();
    }
    wrap.meter.Snapshot(snap);
    EXPECT_EQ(snap.write_index, 1);
    EXPECT_EQ(snap.point_count, kLoudnessHistoryPoints);
    EXPECT_EQ(snap.points[0].relative_frame, 10001 * 5 / 2);
    EXPECT_EQ(snap.points[1].relative_frame, 4);
}

TEST(LoudnessMeter, PointLengthFromTheGraphSetting)
{
    const struct
    {
        int setting, ms;
    } table[] = {{1, 100}, {5, 500}, {6, 1200}, {7, 1400}, {10, 2000}, {0, 100}, {11, 100}, {-3, 100}, {1 << 30, 100}};
    for (const auto& t : table)
    {
        MeterRun run;
        run.tb.buffer->stream_mirror.loudness_graph_scale = t.setting;
        run.Feed(Tone(2, {0, 1}, -18.0, 0.04), 0.04);
        LoudnessSnapshot snap;
        run.meter.Snapshot(snap);
        EXPECT_EQ(snap.point_ms, t.ms) << t.setting;
    }
}

// A restart clears gating, histograms and history but keeps the windows' places: M is back within
// 400 ms, S within 3 s.
TEST(LoudnessMeter, ResetKeepsWindowPositions)
{
    MeterRun run;
    auto tone = Tone(2, {0, 1}, -18.0, 12.0);
    run.Feed(tone, 4.0);
    EXPECT_EQ(run.results[2], -18.0);
    const int mPos = run.meter.State().momentary_pos, sPos = run.meter.State().short_pos;
    run.Buffer().stream_mirror.loudness_restart = 5;
    run.tb.Load(tone, run.position, kFrame, 0);
    run.meter.Reset(run.Buffer());
    EXPECT_EQ(run.meter.ResetValue(), 5);
    EXPECT_EQ(run.meter.State().momentary_pos, mPos);
    EXPECT_EQ(run.meter.State().short_pos, sPos);
    EXPECT_EQ(run.meter.State().momentary_full, 1);
    EXPECT_EQ(run.meter.State().integrated_gating.count, 0);
    LoudnessSnapshot snap;
    run.meter.Snapshot(snap);
    EXPECT_EQ(snap.point_count, 0);
    EXPECT_EQ(snap.integrated, -70.0);

    run.Feed(tone, 0.2);
    EXPECT_LT(run.results[0], -19.0); // the cleared window is still filling
    run.Feed(tone, 0.24);             // 440 ms: the last step lies 400 ms or more after the reset
    EXPECT_EQ(run.results[0], -18.0);
    EXPECT_LT(run.results[1], -19.0);
    run.Feed(tone, 2.6);
    EXPECT_EQ(run.results[1], -18.0);
    EXPECT_GT(run.meter.State().integrated_gating.count, 0);
}

// Where the frame's audio lies: a programme on group 2 only, a group missing from one frame, counts
// outside the arrays.
TEST(LoudnessMeter, SampleCountsOfTheAssignedChannels)
{
    // Channel 0 carries nothing; channels 4 and 5 (group 2) the programme.
    {
        MeterRun run;
        run.tb.Assign({4, 5, -1, -1, -1, -1});
        auto ch = Tone(6, {4, 5}, -18.0, 4.0);
        ch[0].clear();
        run.Feed(ch, 4.0);
        EXPECT_EQ(run.results[0], -18.0);
        EXPECT_EQ(run.results[2], -18.0);
    }
    // Group 2 missing from one frame: channel 0 (L) has its samples, 4 (R) none, its array stale
    // full-scale samples. The meter reads the frame as silence on 4, as a meter given zeros.
    {
        auto ch = Tone(6, {0, 4, 5}, -18.0, 4.0);
        MeterRun missing, zeros;
        for (MeterRun* r : {&missing, &zeros})
            r->tb.Assign({0, 4, -1, -1, -1, -1});
        for (int f = 0; f < 100; ++f)
        {
            for (MeterRun* r : {&missing, &zeros})
            {
                r->tb.Load(ch, static_cast<size_t>(f) * kFrame, kFrame, 0);
                if (f == 30)
                {
                    AnalysisBuffer& b = r->Buffer();
                    for (int c : {4})
                    {
                        for (int i = 0; i < kFrame; ++i)
                            b.audio[c][i] = r == &missing ? 32767 : 0;
                        if (r == &missing)
                            b.audio_counts[c] = 0;
                    }
                }
                r->Frame();
            }
            for (int i = 0; i < kLoudnessResults; ++i)
                ASSERT_EQ(missing.results[i], zeros.results[i]) << "frame " << f << " result " << i;
        }
        EXPECT_EQ(missing.results[0], -18.0);
    }
    // Counts beyond the arrays are the capacity, negative ones 0.
    {
        MeterRun run;
        auto ch = Tone(2, {0, 1}, -18.0, 0.2);
        run.tb.Load(ch, 0, kFrame, 0);
        run.Buffer().audio_counts[0] = 32000;
        run.Buffer().audio_counts[1] = -7;
        run.Buffer().audio_capacity = 4000;
        run.Frame();
        EXPECT_EQ(run.meter.State().step_samples, 4000);
    }
}

TEST(LoudnessMeter, Assignments)
{
    const struct
    {
        const char* name;
        std::array<int, 6> assignment;
        int active;
        double momentary; // a -18 dBFS sine on channel 0, 1 and 2
    } table[] = {
        {"mono: channel 0 named twice", {0, 0, -1, -1, -1, -1}, 1, -21.0},
        {"channel 0 as L and later as Ls", {0, 1, -1, 0, -1, -1}, 2, -18.0 + 10 * std::log10(2.41 / 2.0)},
        {"outside 0 to 15", {16, 1, 1000, -2, -1, -1 << 30}, 1, -21.0},
        {"L, R and C", {0, 1, 2, -1, -1, -1}, 3, -18.0 + 10 * std::log10(1.5)},
    };
    for (const auto& t : table)
    {
        SCOPED_TRACE(t.name);
        MeterRun run;
        run.tb.Assign(t.assignment);
        run.Feed(Tone(3, {0, 1, 2}, -18.0, 1.0), 1.0);
        EXPECT_EQ(run.meter.State().active_count, t.active);
        EXPECT_EQ(run.meter.State().mapped_count, t.active);
        EXPECT_NEAR(run.results[0], t.momentary, 0.051);
    }
}

namespace {

// Memory that refuses the allocations it is told to.
class FailingMemory final : public LoudnessMemory
{
public:
    void* Allocate(size_t bytes) override
    {
        ++calls;
        return fail ? nullptr : DefaultLoudnessMemory().Allocate(bytes);
    }
    void Free(void* p) override { DefaultLoudnessMemory().Free(p); }

    bool fail = true;
    int calls = 0;
};

} // namespace

// A meter whose configuration failed measures nothing, keeps its reset values, says so once, and
// tries again at the next restart.
TEST(LoudnessMeter, FailedAllocation)
{
    FailingMemory memory;
    std::vector<std::string> log;
    MeterRun run(memory, [&](const std::string& line) { log.push_back(line); });
    auto tone = Tone(2, {0, 1}, -18.0, 8.0);
    run.Feed(tone, 2.0);
    EXPECT_GT(memory.calls, 0);
    LoudnessSnapshot snap;
    run.meter.Snapshot(snap);
    EXPECT_EQ(snap.configured, 0);
    EXPECT_EQ(snap.momentary, -70.0);
    EXPECT_EQ(snap.integrated, -70.0);
    EXPECT_EQ(snap.point_count, 0);
    EXPECT_EQ(run.meter.State().step_samples, 0);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("Loudness meter"), std::string::npos);

    // The same restart value: no retry. A new one with memory to be had: it measures.
    run.Feed(tone, 0.4);
    EXPECT_EQ(log.size(), 1u);
    memory.fail = false;
    run.Buffer().stream_mirror.loudness_restart = 1;
    run.Feed(tone, 4.0);
    run.meter.Snapshot(snap);
    EXPECT_EQ(snap.configured, 1);
    EXPECT_EQ(snap.momentary, -18.0);
    EXPECT_EQ(log.size(), 1u);
}

TEST(LoudnessMeter, InitLoudnessHistogramFillsEveryBin)
{
    LoudnessHistogram* h = InitLoudnessHistogram(nullptr, DefaultLoudnessMemory());
    ASSERT_NE(h, nullptr);
    const struct
    {
        int index;
        double loudness;
    } bins[] = {{0, -70.0}, {6309, -6.91}, {7000, 0.0}, {8000, 10.0}};
    for (const auto& b : bins)
    {
        EXPECT_NEAR(h->entries[b.index].loudness, b.loudness, 1e-9);
        EXPECT_NEAR(10 * std::log10(h->entries[b.index].energy) - 0.691, b.loudness, 1e-9);
        EXPECT_EQ(h->entries[b.index].count, 0);
    }
    h->entries[5].count = 9;
    EXPECT_EQ(InitLoudnessHistogram(h, DefaultLoudnessMemory()), h);
    EXPECT_EQ(h->entries[5].count, 0);
    DefaultLoudnessMemory().Free(h);
    FailingMemory none;
    EXPECT_EQ(InitLoudnessHistogram(nullptr, none), nullptr);
}

// The intake makes the meter, resets it when the restart counter changes, and hands it to the panes.
TEST(LoudnessMeter, ThroughTheAudioIntake)
{
    LoudnessTestBuffer tb;
    AudioMeterState meters;
    AnalysisBuffer& b = *tb.buffer;
    b.audio_meters = &meters;
    b.stream_mirror.loudness_restart = 3;
    auto tone = Tone(2, {0, 1}, -18.0, 6.0);
    ListedAncFrame frame;
    frame.m_AudioValid = true;
    frame.m_AudioChannels.resize(16);
    std::vector<uint32_t> words[2];
    LoudnessSnapshot snap;
    for (int f = 0; f < 150; ++f)
    {
        for (int c = 0; c < 2; ++c)
        {
            words[c].resize(kFrame);
            for (int i = 0; i < kFrame; ++i)
                words[c][static_cast<size_t>(i)] =
                    static_cast<uint32_t>(static_cast<uint16_t>(tone[static_cast<size_t>(c)][static_cast<size_t>(f * kFrame + i)]))
                    << 12;
            KvMxAudioChannel& ch = frame.m_AudioChannels[static_cast<size_t>(c)];
            ch.m_Valid = true;
            ch.m_pBuf = words[c].data();
            ch.m_BufSize = kFrame;
            ch.m_NumValid = kFrame;
        }
        if (f == 100)
        {
            b.loudness_meter->Snapshot(snap);
            EXPECT_EQ(snap.integrated, -18.0);
            EXPECT_EQ(snap.point_count, 40);
            b.stream_mirror.loudness_restart = 4;
        }
        b.frame_number = f;
        ProcessFrameAudio(b, &frame);
    }
    ASSERT_NE(b.loudness_meter, nullptr);
    EXPECT_EQ(b.loudness_meter, meters.loudness.get());
    b.loudness_meter->Snapshot(snap);
    EXPECT_EQ(meters.loudness->ResetValue(), 4);
    EXPECT_EQ(snap.start_frame, 100);
    EXPECT_EQ(snap.point_count, 20);
    EXPECT_EQ(snap.momentary, -18.0);
    // The blocks of the refilling window after the restart lie above the relative gate too.
    EXPECT_NEAR(snap.integrated, -18.0, 0.5);
    EXPECT_GT(snap.integrated, -70.0);
}

// Panes copy the results and history while the intake feeds: each copy is whole, its points written
// in order up to the write index.
TEST(LoudnessMeter, SnapshotWhileFeeding)
{
    MeterRun run;
    auto tone = Tone(2, {0, 1}, -18.0, 0.2);
    std::atomic<bool> stop{false};
    std::vector<std::thread> panes;
    std::atomic<int> bad{0};
    for (int t = 0; t < 2; ++t)
        panes.emplace_back([&] {
            LoudnessSnapshot snap;
            while (!stop.load())
            {
                run.meter.Snapshot(snap);
                for (int i = 1; i < snap.write_index; ++i)
                    if (snap.points[static_cast<size_t>(i)].relative_frame <= snap.points[static_cast<size_t>(i - 1)].relative_frame)
                        ++bad;
                if (snap.point_count != snap.write_index && snap.point_count != snap.capacity)
                    ++bad;
                // Panes copy at display rate; two threads copying the whole ring back to back held
                // the lock nearly all the time and starved the intake for tens of seconds.
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        });
    const int frames = TestScaled(1500, 300);
    for (int f = 0; f < frames; ++f)
    {
        run.tb.Load(tone, static_cast<size_t>(f % 5) * kFrame, kFrame, 0);
        run.Frame();
    }
    stop = true;
    for (auto& t : panes)
        t.join();
    EXPECT_EQ(bad.load(), 0);
}

// Whatever the frame and the set hold, the meter reads only inside its arrays and its rings and its
// results stay finite numbers of the scale: full-scale squares on every channel, counts beyond the
// arrays or negative, assignments and graph settings of any value, arrays missing, a restart with
// every frame and a new channel map with many of them.
TEST(LoudnessMeter, HostileFramesAndSettings)
{
    MeterRun run;
    AnalysisBuffer& b = run.Buffer();
    const int cap = b.audio_capacity;
    ASSERT_GT(cap, 0);
    const std::array<int, 6> maps[] = {
        {0, 1, 2, 3, 4, 5},          {15, 14, 13, 12, 11, 10}, {0, 0, 0, 0, 0, 0},
        {-1, -1, -1, -1, -1, -1},    {16, -2, 1 << 30, -(1 << 30), 2147483647, -2147483647 - 1},
        {5, 5, 5, 5, 5, 0},          {1, 3, 5, 7, 9, 11},      {0, 1, -1, -1, -1, 15},
    };
    const int settings[] = {0, 1, 5, 6, 10, 11, -1, 2147483647, -2147483647 - 1};
    const int counts[] = {cap, 32767, -32768, -1, 0, 1, cap - 1, 4799, 4801};
    uint32_t rng = 12345;
    auto next = [&] { return rng = rng * 1664525u + 1013904223u; };
    const int frames = TestScaled(1200, 300);
    for (int f = 0; f < frames; ++f)
    {
        // A full-scale square of a changing period on every array that is there.
        const int period = 2 + f % 24;
        for (int c = 0; c < 16; ++c)
        {
            if (!b.audio[c])
                continue;
            for (int i = 0; i < cap; ++i)
                b.audio[c][i] = (i / period) % 2 ? int16_t{-32768} : int16_t{32767};
            b.audio_counts[c] = static_cast<int16_t>(f % 3 == 0 ? counts[next() % 9] : cap);
        }
        if (f % 97 == 13 && b.audio[next() % 16])
            b.audio[rng % 16].reset(); // an array gone: its channel is silence
        if (f < 300 || f % 7 == 0)
            b.stream_mirror.loudness_restart = static_cast<int32_t>(next());
        run.tb.Assign(maps[(f / 5) % 8]);
        b.stream_mirror.loudness_graph_scale = settings[f % 9];
        b.frame_number = static_cast<int64_t>(f);
        if (run.meter.ResetValue() != b.stream_mirror.loudness_restart)
            run.meter.Reset(b);
        run.meter.Process(run.results, b);
        for (int r = 0; r < kLoudnessResults; ++r)
        {
            ASSERT_TRUE(std::isfinite(run.results[r])) << "frame " << f << " result " << r;
            ASSERT_LE(run.results[r], 30.0) << "frame " << f << " result " << r;
            ASSERT_GE(run.results[r], -200.0) << "frame " << f << " result " << r;
        }
        const LoudnessState& st = run.meter.State();
        ASSERT_LE(st.active_count, 6);
        ASSERT_GE(st.step_samples, 0);
        ASSERT_LT(st.step_samples, kLoudnessStepSamples);
    }
    LoudnessSnapshot snap;
    run.meter.Snapshot(snap);
    EXPECT_EQ(snap.configured, 1);
    EXPECT_GE(snap.point_count, 0);
    EXPECT_LE(snap.point_count, snap.capacity);
}

// Panes copy while the intake restarts the meter again and again: a copy never shows a point of the
// history before a restart beside the write index after it.
TEST(LoudnessMeter, SnapshotThroughRestarts)
{
    MeterRun run;
    auto tone = Tone(2, {0, 1}, -18.0, 0.2);
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> panes;
    for (int t = 0; t < 2; ++t)
        panes.emplace_back([&] {
            LoudnessSnapshot snap;
            while (!stop.load())
            {
                run.meter.Snapshot(snap);
                if (snap.point_count != snap.write_index)
                    ++bad;
                for (size_t i = static_cast<size_t>(snap.write_index); i < snap.points.size(); ++i)
                    if (snap.points[i].relative_frame != 0 || snap.points[i].momentary != -70.0)
                    {
                        ++bad;
                        break;
                    }
                // Panes copy at their display rate, not in a tight loop that would starve the intake.
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    const int frames = TestScaled(600, 150);
    for (int f = 0; f < frames; ++f)
    {
        if (f % 10 == 0)
            run.Buffer().stream_mirror.loudness_restart = f;
        run.tb.Load(tone, static_cast<size_t>(f % 5) * kFrame, kFrame, 0);
        run.Frame();
    }
    stop = true;
    for (auto& t : panes)
        t.join();
    EXPECT_EQ(bad.load(), 0);
}
