#pragma once
// The card's own table of its driver video-standard codes, with each standard's frame period in
// 54 MHz ticks. Kept apart from the SDK's conversion so that a test can compare the two.

#include <cstdint>

struct SimKvaVidStdRow {
    int m_DrvCode;
    int m_VidStd;
    int64_t m_Period;  // ticks per frame
};

inline constexpr int64_t kP24 = 2250000, kP23 = 2252250, kP25 = 2160000, kP29 = 1801800, kP30 = 1800000,
                         kP50 = 1080000, kP59 = 900900, kP60 = 900000;

inline constexpr SimKvaVidStdRow kSimKvaVidStds[40] = {
    {1, 73, kP23},    {2, 74, kP24},    {3, 75, kP25},    {4, 76, kP29},    {5, 77, kP30},
    {6, 1000, kP59},  {7, 1001, kP59},  {8, 1002, kP50},  {256, 85, kP60},  {258, 82, kP30},
    {260, 83, kP50},  {262, 80, kP25},  {264, 79, kP24},  {266, 58, kP60},  {267, 72, kP30},
    {268, 54, kP50},  {269, 70, kP25},  {272, 69, kP24},  {330, 67, kP30},  {332, 65, kP25},
    {344, 87, kP25},  {384, 84, kP59},  {386, 81, kP29},  {392, 78, kP23},  {394, 56, kP59},
    {395, 71, kP29},  {400, 68, kP23},  {458, 66, kP29},  {470, 86, kP29},  {778, 59, kP60},
    {780, 55, kP50},  {906, 57, kP59},  {4097, 60, kP23}, {4098, 61, kP24}, {4099, 62, kP25},
    {4100, 63, kP29}, {4101, 64, kP30}, {4102, 48, kP50}, {4103, 50, kP59}, {4104, 52, kP60},
};

// The driver code of a standard, 0 for none (no signal, or a standard without a code).
constexpr int SimKvaDrvCode(int vidStd)
{
    for (const SimKvaVidStdRow& r : kSimKvaVidStds) {
        if (r.m_VidStd == vidStd)
            return r.m_DrvCode;
    }
    return 0;
}

// The frame period of a standard; 0 for one the card does not know.
constexpr int64_t SimKvaPeriod(int vidStd)
{
    for (const SimKvaVidStdRow& r : kSimKvaVidStds) {
        if (r.m_VidStd == vidStd)
            return r.m_Period;
    }
    return 0;
}
