#pragma once
// The receive statistics of an IP input as the PCIe HAL reads them from its driver: seven counters
// as the driver gives them, then twenty-two derived values (ratios, microseconds, milliseconds).

#include <cstdint>

struct KvIpRxStat {
    int32_t m_Counts[7] = {};
    // Per stream (A first, then B): three ratios, two durations in µs, two signed offsets in ms,
    // four durations in ms.
    double m_Values[22] = {};
};
