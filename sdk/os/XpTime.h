#pragma once
// Sleeping and the system's millisecond tick, for time-outs, receive times and polling loops.

#include <cstdint>

// Sleeps the calling thread for the given time (nothing for 0 or less).
void XpSleepUs(int microseconds);
void XpSleepMs(uint32_t milliseconds);

// Milliseconds since an arbitrary start, from a clock that never goes back. The 32-bit form wraps
// after 49.7 days: compare two ticks by their unsigned difference.
uint32_t XpGetTickCount();
uint64_t XpGetTickCount64();
