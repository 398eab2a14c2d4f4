/*
 * Computes card time from atomics, so readers take no lock, while mode, offset and drift changes
 * are serialised by a mutex. Real time is the monotonic clock plus offset and drift, held at the
 * highest value given out so far.
 */
#include "hw/SimClock.h"

#include <time.h>

#include <cmath>

int64_t SimClock::MonotonicTicks()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // 54 ticks pass per 1000 ns, so 500 ns give 27; fractions are cut off.
    return static_cast<int64_t>(ts.tv_sec) * kHz + static_cast<int64_t>(ts.tv_nsec) * 54 / 1000;
}

int64_t SimClock::RealNow() const
{
    const int64_t mono = MonotonicTicks();
    const double ppm = m_DriftPpm.load(std::memory_order_relaxed);
    int64_t t = mono + m_Offset.load(std::memory_order_relaxed);
    if (ppm != 0.0)
        t += std::llround(static_cast<double>(mono - m_Origin.load(std::memory_order_relaxed)) * ppm * 1e-6);
    // Monotonic whatever the settings do between two reads.
    int64_t last = m_LastReal.load(std::memory_order_relaxed);
    // A failed exchange reloads last, so the loop ends once t is published or another thread's
    // later time stands.
    while (t > last && !m_LastReal.compare_exchange_weak(last, t, std::memory_order_relaxed)) {
    }
    return t > last ? t : last;
}

int64_t SimClock::Now() const
{
    if (m_Stepped.load(std::memory_order_acquire))
        return m_SteppedTicks.load(std::memory_order_acquire);
    return RealNow();
}

void SimClock::SetStepped(int64_t start)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    const int64_t now = Now();
    m_SteppedTicks.store(start >= 0 ? start : now, std::memory_order_release);
    // Set after the ticks, so a reader that sees the flag also sees the time.
    m_Stepped.store(true, std::memory_order_release);
}

void SimClock::SetReal()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (!m_Stepped.load())
        return;
    const int64_t at = m_SteppedTicks.load();
    m_DriftPpm.store(0.0);
    m_Offset.store(at - MonotonicTicks());
    // Lets time go on from a stepped value below an earlier real reading.
    m_LastReal.store(at);
    m_Stepped.store(false, std::memory_order_release);
}

void SimClock::SetOffset(int64_t ticks)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Offset.store(ticks);
}

void SimClock::SetDriftPpm(double ppm)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // The drift applies from now on: fold what it gave so far into the offset.
    const int64_t mono = MonotonicTicks();
    // For example, 100 ppm over ten seconds folds in 54,000 ticks.
    const double old = m_DriftPpm.load();
    if (old != 0.0)
        m_Offset.store(m_Offset.load() + std::llround(static_cast<double>(mono - m_Origin.load()) * old * 1e-6));
    m_Origin.store(mono);
    m_DriftPpm.store(ppm);
}

bool SimClock::SetNow(int64_t ticks)
{
    if (!m_Stepped.load(std::memory_order_acquire))
        return false;
    int64_t cur = m_SteppedTicks.load(std::memory_order_acquire);
    while (ticks > cur && !m_SteppedTicks.compare_exchange_weak(cur, ticks, std::memory_order_acq_rel)) {
    }
    return true;
}
