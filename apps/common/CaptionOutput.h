#pragma once
// What a CEA-608 caption decoder shows, as the analysis buffer and the status record carry it: the
// decoder's displayed rows, written over where a row is used.

#include <cstddef>
#include <cstdint>

inline constexpr int kCaptionRows = 15;
inline constexpr int kCaptionColumns = 32;
inline constexpr int kCaptionRowSlots = 64;

struct CaptionOutput
{
    int32_t present;                               // a caption packet of the decoder's kind was met
    int32_t updated;
    int32_t reserved8[2];
    int32_t row_used[kCaptionRows];
    int32_t rows[kCaptionRows][kCaptionRowSlots];  // the first 32 hold character codes
};

static_assert(sizeof(CaptionOutput) == 3916);
static_assert(offsetof(CaptionOutput, updated) == 4);
static_assert(offsetof(CaptionOutput, row_used) == 16);
static_assert(offsetof(CaptionOutput, rows) == 76);
