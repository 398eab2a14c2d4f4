#pragma once
// The DVB-S2 / DVB-S2X MODCOD table: row n is the MODCOD whose index the kit takes, found by
// modulation type, code-rate code and frame size.

#include <array>
#include <cstdint>

#include "kvapi/KvapiResult.h"

struct DvbS2ModcodRow
{
    int32_t m_Index;
    int32_t m_ModType;    // -1: unused row
    int32_t m_CodeRate;
    int32_t m_FrameSize;  // 0 normal, 4 medium, 8 short FECFRAME
    int32_t m_S2X;
};

extern const std::array<DvbS2ModcodRow, 133> DvbS2ModcodTable;

// 0 with the row number, or the code of the field that has no match (row -1).
KVAPI_RESULT LookupDvbS2Modcod(int modType, int codeRate, int frameSize, int& row);
int GetDvbS2ModcodIndex(int modType, int codeRate, int frameSize);
