/*
 * Turns packet arrival times into a bit rate. AddSample gathers bytes until at least 10 ms have
 * passed, closes that span into the sliding window and recomputes the rate, which GetRate returns
 * while the last span is recent. Both measure time from m_LastTime.
 */
#include "channel/BitrateMeas.h"

namespace {

constexpr double kBitNsPerByteSecond = 8e9; // bytes x 8e9 / ns = bits per second

// a - b in ns of two unsigned 32-bit record times. Inline: the converter adds a sample per packet.
inline int64_t DiffNs(const KvTimeNs& a, const KvTimeNs& b)
{
    // Widening from unsigned keeps seconds above 2^31 positive. The nanosecond part may be
    // negative: 5 s 100 ns minus 4 s 999,999,900 ns gives 200 ns.
    const int64_t ds = static_cast<int64_t>(static_cast<uint32_t>(a.m_Seconds)) - static_cast<uint32_t>(b.m_Seconds);
    const int64_t dn =
        static_cast<int64_t>(static_cast<uint32_t>(a.m_Nanoseconds)) - static_cast<uint32_t>(b.m_Nanoseconds);
    return ds * 1000000000 + dn;
}

} // namespace

BitrateMeas::BitrateMeas(int64_t windowNs, int32_t driftLimit)
    : m_MinWindowNs(windowNs / 10), m_WindowNs(windowNs), m_DriftLimit(driftLimit)
{
}

void BitrateMeas::Restart(const KvTimeNs& time, int64_t bytes)
{
    m_Samples.clear();
    m_Restart = false;
    m_Rate = 0;
    m_WindowTime = 0;
    m_WindowBytes = 0;
    m_Drift = 0;
    m_LastTime = time;
    m_Pending = bytes;
}

void BitrateMeas::AddSample(const KvTimeNs& time, int64_t bytes)
{
    // Record times are unsigned seconds and nanoseconds; the difference is taken in 64 bits.
    const int64_t delta = DiffNs(time, m_LastTime);
    if (m_Restart || delta < 0 || delta > m_MaxSpanNs) {
        Restart(time, bytes);
        return;
    }
    if (delta < m_MinSpanNs) {
        // m_LastTime stays put, so that close samples add up to a full span.
        m_Pending += bytes;
        return;
    }
    m_LastTime = time;
    // The closing sample's bytes open the next span. With 188 bytes every 150,400 ns, a span
    // closes after 67 intervals: 12,596 bytes in 10,076,800 ns, or 10 Mb/s.
    const int64_t gathered = m_Pending;
    m_Pending = bytes;
    if (m_WindowTime > m_WindowNs && !m_Samples.empty()) {
        m_WindowTime -= m_Samples.front().spanNs;
        m_WindowBytes -= m_Samples.front().bytes;
        m_Samples.pop_front();
    }
    m_Samples.push_back({delta, gathered});
    m_WindowTime += delta;
    m_WindowBytes += gathered;
    if (m_WindowTime > 0)
        m_Rate = static_cast<double>(m_WindowBytes) * kBitNsPerByteSecond / static_cast<double>(m_WindowTime);

    if (m_WindowTime < m_MinWindowNs)
        return;
    // Adds the bytes received less those the rate predicts (12,500 for 10 ms at 10 Mb/s), while
    // older drift fades by a millionth per sample.
    m_Drift = m_Drift - m_Drift / 1000000.0 + static_cast<double>(gathered) -
              static_cast<double>(delta) * m_Rate / kBitNsPerByteSecond;
    if (m_Drift < -m_DriftLimit || m_Drift > m_DriftLimit) {
        // The stream's rate changed: measure again from this sample alone.
        m_Samples.clear();
        m_Pending = bytes;
        m_LastTime = time;
        m_WindowTime = delta;
        m_WindowBytes = gathered;
        m_Drift = 0;
        if (delta > 0)
            m_Rate = static_cast<double>(gathered) * kBitNsPerByteSecond / static_cast<double>(delta);
        m_Restart = false;
        m_Samples.push_back({delta, gathered});
    }
}

double BitrateMeas::GetRate(const KvTimeNs& time) const
{
    if (m_Restart)
        return 0;
    const int64_t age = DiffNs(time, m_LastTime);
    if (age < 0 || age > m_MaxSpanNs)
        return 0;
    return m_Rate;
}
