#include "channel/BitrateMeas.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

constexpr int64_t kWindow = 10000000000; // 10 s
constexpr int64_t kSecond = 1000000000;

// Feeds `bytes` every `spanNs` from `from` for `durationNs`; returns the time of the last sample.
KvTimeNs Feed(BitrateMeas& meter, KvTimeNs from, int64_t spanNs, int64_t bytes, int64_t durationNs)
{
    KvTimeNs t = from;
    for (int64_t at = 0; at < durationNs; at += spanNs) {
        t = from.Plus(at);
        meter.AddSample(t, bytes);
    }
    return t;
}

double RateOf(int64_t bytes, int64_t spanNs)
{
    return static_cast<double>(bytes) * 8e9 / static_cast<double>(spanNs);
}

} // namespace

TEST(BitrateMeas, SteadyStreamMeasuresItsRate)
{
    BitrateMeas meter(kWindow, 250);
    const KvTimeNs last = Feed(meter, KvTimeNs(100, 0), 150400, 188, 2 * kSecond);
    EXPECT_NEAR(meter.GetRate(last), 10000000.0, 1.0);
    EXPECT_NEAR(meter.GetRate(last.Plus(int64_t{50000000})), 10000000.0, 1.0);
}

TEST(BitrateMeas, StepRestartsOnDriftAndSettles)
{
    BitrateMeas meter(kWindow, 250);
    KvTimeNs t = Feed(meter, KvTimeNs(5, 0), 150400, 188, 3 * kSecond);
    ASSERT_NEAR(meter.GetRate(t), 10000000.0, 1.0);
    // 12 Mb/s: 188 bytes every 125,333 ns. A window that kept the old samples would read 10.3 Mb/s
    // half a second on; the drift restart measures the new rate from the step (its first span still
    // holds a few old packets, until the next restart on drift).
    t = Feed(meter, t.Plus(int64_t{125333}), 125333, 188, kSecond / 2);
    EXPECT_NEAR(meter.GetRate(t), RateOf(188, 125333), 60000.0);
    t = Feed(meter, t.Plus(int64_t{125333}), 125333, 188, 3 * kSecond);
    EXPECT_NEAR(meter.GetRate(t), RateOf(188, 125333), 1.0);
}

// A change too small to restart on drift: after more than a window at the new rate, the rate is the new
// one alone, so the samples older than the window are gone.
TEST(BitrateMeas, WindowDropsOldSamples)
{
    BitrateMeas meter(kWindow, 250);
    KvTimeNs t = Feed(meter, KvTimeNs(0, 0), 10000000, 12500, 10 * kSecond); // 10,000,000 b/s
    ASSERT_NEAR(meter.GetRate(t), 10000000.0, 1.0);
    const int64_t span = 10000300; // 9,999,700 b/s: drifts by less than 250 bytes over the window
    t = Feed(meter, t.Plus(span), span, 12500, 12 * kSecond);
    const double rate = meter.GetRate(t);
    EXPECT_NEAR(rate, RateOf(12500, span), 1.0);
    // Both rates together would read more than 100 b/s higher.
    EXPECT_LT(rate, 9999800.0);
}

// Samples 10 ms apart each close a span, so that the last sample is the one the meter's times count from.
TEST(BitrateMeas, RateIsZeroBeforeFirstSampleAndWhenStale)
{
    BitrateMeas meter(kWindow, 250);
    EXPECT_EQ(meter.GetRate(KvTimeNs(0, 0)), 0.0);
    EXPECT_EQ(meter.GetRate(KvTimeNs(1, 0)), 0.0);
    const KvTimeNs last = Feed(meter, KvTimeNs(2, 0), 10000000, 12500, 2 * kSecond);
    EXPECT_NEAR(meter.GetRate(last), 10000000.0, 1.0);
    EXPECT_NEAR(meter.GetRate(last.Plus(int64_t{100000000})), 10000000.0, 1.0);
    EXPECT_EQ(meter.GetRate(last.Plus(int64_t{100000001})), 0.0);
    EXPECT_EQ(meter.GetRate(last.Plus(int64_t{150000000})), 0.0);
    EXPECT_EQ(meter.GetRate(last.Minus(int64_t{1})), 0.0);
}

TEST(BitrateMeas, InvalidateRestartsAtNextSample)
{
    BitrateMeas meter(kWindow, 250);
    KvTimeNs t = Feed(meter, KvTimeNs(2, 0), 150400, 188, 2 * kSecond);
    meter.Invalidate();
    EXPECT_EQ(meter.GetRate(t), 0.0);
    // The next sample restarts: the rate comes back once a span of 10 ms has passed, measured anew.
    t = t.Plus(int64_t{150400});
    meter.AddSample(t, 188);
    EXPECT_EQ(meter.GetRate(t), 0.0);
    t = Feed(meter, t.Plus(int64_t{75200}), 75200, 188, kSecond); // 20 Mb/s
    EXPECT_NEAR(meter.GetRate(t), 20000000.0, 1.0);
}

// Gaps above the maximum span and times going backwards restart; so does a first sample at time 0.
TEST(BitrateMeas, GapsAndBackwardTimesRestart)
{
    struct Row {
        const char* name;
        int64_t jumpNs; // from the last sample to the next
        bool restarts;
    };
    const Row rows[] = {{"gap of 0.1 s", 100000000, false},
                        {"gap above 0.1 s", 100000001, true},
                        {"one nanosecond back", -1, true},
                        {"fifty seconds back", -50 * kSecond, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BitrateMeas meter(kWindow, 250);
        KvTimeNs t = Feed(meter, KvTimeNs(60, 0), 10000000, 12500, 2 * kSecond);
        ASSERT_GT(meter.GetRate(t), 0.0);
        t = t.Plus(row.jumpNs);
        meter.AddSample(t, 12500);
        EXPECT_EQ(meter.GetRate(t) == 0.0, row.restarts);
        // Then it measures from there.
        t = Feed(meter, t.Plus(int64_t{150400}), 150400, 188, 3 * kSecond);
        EXPECT_NEAR(meter.GetRate(t), 10000000.0, 1.0);
    }
    BitrateMeas fromZero(kWindow, 250);
    const KvTimeNs t = Feed(fromZero, KvTimeNs(0, 0), 150400, 188, kSecond);
    EXPECT_NEAR(fromZero.GetRate(t), 10000000.0, 1.0);
}

// Record times are unsigned 32-bit seconds: a stream that crosses 2^31 s and runs up to 2^32 - 1 s
// measures as any other.
TEST(BitrateMeas, SecondsNearTheTopOfTheirRange)
{
    for (uint32_t seconds : {0x7FFFFFFFu, 0xFFFFFFFDu}) {
        SCOPED_TRACE(seconds);
        BitrateMeas meter(kWindow, 250);
        const KvTimeNs t = Feed(meter, KvTimeNs(seconds, 0), 150400, 188, 2 * kSecond);
        EXPECT_NEAR(meter.GetRate(t), 10000000.0, 1.0);
    }
}

TEST(BitrateMeas, SamplesCloserThanMinimumSpanAreGathered)
{
    BitrateMeas meter(kWindow, 250);
    // Equal times add to the pending bytes; the rate covers them once a span closes.
    KvTimeNs t(3, 0);
    for (int round = 0; round < 300; round++) {
        for (int i = 0; i < 10; i++)
            meter.AddSample(t, 1250); // 12,500 bytes per 10 ms
        t = t.Plus(int64_t{10000000});
    }
    EXPECT_NEAR(meter.GetRate(t.Minus(int64_t{10000000})), 10000000.0, 1.0);
}
