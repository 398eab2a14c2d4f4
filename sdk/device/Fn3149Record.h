#pragma once
// The modulator status that driver function 3149 sub-command 1 reports, decoded: flags, the video and
// link standards of the two paths, code words, and the pairs of the standards the modulator offers.
// The fixed part keeps the byte offsets the callers know; the pairs follow it.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

struct Fn3149Record {
    uint8_t m_Flags[14] = {};      // reply words 0-5, 6, 8, 9, 10-14 non-zero
    uint8_t m_Pad14[2] = {};
    int32_t m_VidStd = -1;         // 16
    int32_t m_LinkStd = 0;         // 20
    int32_t m_VidStd2 = -1;        // 24
    int32_t m_LinkStd2 = 0;        // 28
    int32_t m_Code1 = -1;          // 32
    int32_t m_Code2 = -1;          // 36
    int32_t m_Word22 = 0;          // 40
    int32_t m_Byte96 = 0;          // 44
    int32_t m_Byte97 = 0;          // 48
    uint8_t m_Flag52 = 0;          // 52: reply word 7 non-zero
    uint8_t m_Pad53[3] = {};
    int32_t m_Words25[5] = {};     // 56-72: reply words 25-29
    int32_t m_Pad76[3] = {};
    int32_t m_Word23 = 0;          // 88
    // {video standard, link standard} for every index of the reply's 64-bit mask.
    std::vector<std::pair<int32_t, int32_t>> m_Standards;
};
static_assert(offsetof(Fn3149Record, m_VidStd) == 16);
static_assert(offsetof(Fn3149Record, m_Code2) == 36);
static_assert(offsetof(Fn3149Record, m_Byte97) == 48);
static_assert(offsetof(Fn3149Record, m_Flag52) == 52);
static_assert(offsetof(Fn3149Record, m_Words25) == 56);
static_assert(offsetof(Fn3149Record, m_Word23) == 88);
