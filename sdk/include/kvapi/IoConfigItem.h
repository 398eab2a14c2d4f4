#pragma once
// One IO-configuration setting of one port, as the device facade, the device objects and the HALs
// exchange it. 32 bytes; a field that is not set or not read is -1.

#include <cstddef>
#include <cstdint>

struct IoConfigItem {
    int32_t m_Port = -1;     // 1-based
    int32_t m_Group = -1;    // KVAPI_IOCONFIG_* codes
    int32_t m_Value = -1;
    int32_t m_SubValue = -1;
    int64_t m_Param1 = -1; // parameter 1: a port (1-based) for the port-valued IODIR settings
    int64_t m_Param2 = -1; // parameter 2: a stream identifier for LOOPS2TS
};

static_assert(sizeof(IoConfigItem) == 32);
static_assert(offsetof(IoConfigItem, m_SubValue) == 12);
static_assert(offsetof(IoConfigItem, m_Param1) == 16);
static_assert(offsetof(IoConfigItem, m_Param2) == 24);
