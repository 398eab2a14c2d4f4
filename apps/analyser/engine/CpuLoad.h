#pragma once
// System CPU load between two readings of the kernel's CPU time counters (/proc/stat).

#include <cstdint>
#include <string>
#include <string_view>

struct CpuTimes
{
    uint64_t idle = 0;  // idle + iowait
    uint64_t total = 0; // every time field of the aggregate "cpu" line
};

// Reads the aggregate "cpu" line; false when the text does not hold one with at least the four
// fields up to idle.
bool ParseProcStat(std::string_view text, CpuTimes& out);

class CpuLoadMeter
{
public:
    explicit CpuLoadMeter(std::string path = "/proc/stat") : m_Path(std::move(path)) {}

    // The load since the previous call (since boot on the first) from 0.0 to 1.0; -1.0 when the
    // counters cannot be read. Counters that went backwards (Linux's idle count can) give a load
    // clamped to the range, never a wrapped value.
    float Sample();

private:
    std::string m_Path;
    uint64_t m_PrevTotal = 0;
    uint64_t m_PrevIdle = 0;
};

// The process-wide meter the event loop samples.
float GetSystemCpuLoad();

// The value stored in StatInfo_::cpu_load: percent, truncated (-100 for a read failure).
inline int CpuLoadPercent(float load) { return static_cast<int>(load * 100.0f); }
