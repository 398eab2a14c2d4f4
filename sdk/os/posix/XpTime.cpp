/*
 * Provides sleeps and millisecond tick counts, with both sleeps reduced to nanoseconds and both
 * counters read from the monotonic clock, which setting the wall time doesn't move.
 */
#include "os/XpTime.h"

#include <cerrno>
#include <ctime>

namespace {

void SleepNs(int64_t ns)
{
    if (ns <= 0)
        return;
    timespec left{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    // A signal ends nanosleep early and leaves the remainder in `left`, so the loop sleeps only
    // that remainder.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

uint64_t MonotonicMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

}  // namespace

void XpSleepUs(int microseconds)
{
    SleepNs(static_cast<int64_t>(microseconds) * 1000);
}

void XpSleepMs(uint32_t milliseconds)
{
    SleepNs(static_cast<int64_t>(milliseconds) * 1000000);
}

uint32_t XpGetTickCount()
{
    // Wraps to 0 after 2^32 ms, about 49.7 days.
    return static_cast<uint32_t>(MonotonicMs());
}

uint64_t XpGetTickCount64()
{
    return MonotonicMs();
}
