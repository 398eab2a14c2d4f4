#pragma once
// The public descriptor of one port, as KvDevice::GetPortDescriptors fills it. The layout is the
// same in the facade's cache and in callers' arrays.

#include <cstdint>

#include "KvCaps.h"
#include "KvDeviceDesc.h"

// Port types (m_PortType).
inline constexpr int KVAPI_PORTTYPE_DISABLED = 0;
inline constexpr int KVAPI_PORTTYPE_INPUT = 1;
inline constexpr int KVAPI_PORTTYPE_OUTPUT = 2;
inline constexpr int KVAPI_PORTTYPE_IP = 3;
inline constexpr int KVAPI_PORTTYPE_DBLBUF_OUTPUT = 4;
inline constexpr int KVAPI_PORTTYPE_LOOPTHR_OUTPUT = 8;

struct KvPortDesc {
    KvDeviceDesc m_DvcDesc;      // the device that owns the port
    int32_t m_PortType = 0;      // KVAPI_PORTTYPE_*
    KvCaps m_Caps;               // capabilities of the port
    int32_t m_DirIndex = -1;     // index among the inputs (type 1) or the outputs (type 2); -1 else
    int32_t m_Port = 0;          // 1-based
    int32_t m_IpCfgWord = 0;     // item 0 of the IP configuration of the port's adapter
    uint8_t m_IpAddrs[3][16] = {}; // items 1-3 of that configuration, packed
    uint8_t m_MacBlock[12] = {};   // the MAC record of the port (6-byte MAC first)
};
