#pragma once
// The 54 MHz reference clock of a simulated card. In real mode it follows the monotonic clock (plus a
// per-card offset and an optional drift, so that two cards really differ); in stepped mode it stands
// still until a test moves it. Card time never goes backwards in either mode.

#include <atomic>
#include <cstdint>
#include <mutex>

class SimClock {
public:
    static constexpr int64_t kHz = 54000000;

    // Real time by default.
    SimClock() = default;
    SimClock(const SimClock&) = delete;
    SimClock& operator=(const SimClock&) = delete;

    // The monotonic clock in ticks: seconds x 54,000,000 + nanoseconds x 54 / 1000, which stays far
    // from overflow whatever the uptime.
    static int64_t MonotonicTicks();

    bool IsStepped() const { return m_Stepped.load(std::memory_order_acquire); }
    // Switches to stepped time that continues from the present card time (or from `start` when given).
    void SetStepped(int64_t start = -1);
    // Back to real time; the offset is chosen so that card time goes on from where it stood.
    void SetReal();
    // Real mode: a constant added to the monotonic clock, and a rate error in parts per million.
    void SetOffset(int64_t ticks);
    void SetDriftPpm(double ppm);

    int64_t Now() const;
    // Stepped mode only: moves card time to `ticks` (never backwards). False in real mode.
    bool SetNow(int64_t ticks);

private:
    int64_t RealNow() const;

    mutable std::mutex m_Mutex;          // serialises mode changes; Now() reads atomics only
    std::atomic<bool> m_Stepped{false};
    std::atomic<int64_t> m_SteppedTicks{0};
    std::atomic<int64_t> m_Offset{0};
    std::atomic<int64_t> m_Origin{0};    // monotonic ticks from which the drift counts
    std::atomic<double> m_DriftPpm{0.0};
    mutable std::atomic<int64_t> m_LastReal{0};  // keeps real time from stepping back on a drift change
};
