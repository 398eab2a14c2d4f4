#pragma once
// Transport-stream rate from the arrival times of packets: byte counts over a sliding window of
// sample spans, restarted on gaps, on time going backwards and when the bytes drift away from what
// the measured rate predicts.

#include <cstdint>
#include <deque>

#include <kvapi/KvFraction.h>

class BitrateMeas
{
public:
    // windowNs: the window's length; driftLimit: the bytes the stream may run ahead of or behind the
    // measured rate before the meter restarts. The receive channels pass 10 s and 250.
    BitrateMeas(int64_t windowNs, int32_t driftLimit);
    virtual ~BitrateMeas() = default;

    // `bytes` arrived at `time`. Samples closer than the minimum span to the last one are gathered.
    void AddSample(const KvTimeNs& time, int64_t bytes);
    // The rate in bits per second at `time`: 0 while restarting, before the last sample, or when the
    // last sample is more than the maximum span old.
    double GetRate(const KvTimeNs& time) const;
    // Restarts at the next sample.
    void Invalidate() { m_Restart = true; }

private:
    struct Sample
    {
        int64_t spanNs;
        int64_t bytes;
    };

    void Restart(const KvTimeNs& time, int64_t bytes);

    std::deque<Sample> m_Samples;
    int64_t m_WindowTime = 0;
    int64_t m_WindowBytes = 0;
    double m_Drift = 0;
    // Set at construction too, so that the first sample starts the measurement whatever its time.
    bool m_Restart = true;
    KvTimeNs m_LastTime;
    // 64 bits: a card's records may gather far more than an int32 of bytes within one span.
    int64_t m_Pending = 0;
    double m_Rate = 0;
    int64_t m_MinWindowNs;
    int64_t m_WindowNs;
    int32_t m_DriftLimit;
    int32_t m_MinSpanNs = 10000000;
    int32_t m_MaxSpanNs = 100000000;
};
