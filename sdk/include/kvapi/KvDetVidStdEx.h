#pragma once
// What a receiver detected on a port: six 32-bit words. Words 4 and 5 depend on who filled the
// record: from a HAL they are the receiver value and the link-standard mode (0-3); from a
// function-block receiver they are 0 and the bit-23 code (1 or 2).

#include <cstddef>
#include <cstdint>

struct KvDetVidStdEx {
    int32_t m_VidStd = -1;    // KvVidStd code, -1 when nothing was detected
    int32_t m_LinkStd = -1;   // KVAPI_VIDLNK_* code
    int32_t m_LinkNum = -1;   // link number
    int32_t m_PayloadId = -1; // SMPTE ST 352 payload identifier
    int32_t m_Value4 = -1;
    int32_t m_Value5 = -1;
};

// The same record under the name the channel layer uses.
using KvDetVidStd = KvDetVidStdEx;

static_assert(sizeof(KvDetVidStdEx) == 24);
static_assert(offsetof(KvDetVidStdEx, m_PayloadId) == 12);
static_assert(offsetof(KvDetVidStdEx, m_Value5) == 20);
