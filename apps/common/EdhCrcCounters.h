#pragma once
// The counters of the EDH (SD) and line-CRC (HD, 3G) checks as the status record carries them. The
// intake owns the block, sets the mode and clears it on a reset; the checks only count.

#include <cstddef>
#include <cstdint>

struct EdhCrcCounters
{
    int32_t check_mode;              // 0 EDH, 1 line CRC
    int32_t reserved4[2];
    int32_t frames_checked;
    int32_t line_crc_errors;         // mismatching lines, both streams counted
    int32_t edh_missing;             // 1 while the frame lacks an EDH packet
    int32_t active_picture_errors;   // frames
    int32_t full_field_errors;       // frames
    int32_t error_frames;
};

static_assert(sizeof(EdhCrcCounters) == 36);
static_assert(offsetof(EdhCrcCounters, frames_checked) == 12);
static_assert(offsetof(EdhCrcCounters, error_frames) == 32);
