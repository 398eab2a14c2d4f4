#pragma once
// The internal form of the IP transport parameters: like KvIpPars, but each stream has a list of
// source filters.

#include <kvapi/KvIpPars.h>

#include <cstdint>
#include <vector>

struct IpSrcEntry {
    uint8_t m_Ip[16] = {};
    uint16_t m_Port = 0;
};
static_assert(sizeof(IpSrcEntry) == 18);

struct IpPars {
    uint8_t m_Ip[16] = {};
    uint16_t m_Port = 0;
    uint8_t m_Unused[16] = {}; // kept zero
    std::vector<IpSrcEntry> m_SrcList;
    int32_t m_VlanId = 0;
    int32_t m_VlanPriority = 0;
    uint8_t m_Ip2[16] = {};
    uint16_t m_Port2 = 0;
    uint8_t m_Unused2[16] = {}; // kept zero
    std::vector<IpSrcEntry> m_SrcList2;
    int32_t m_VlanId2 = 0;
    int32_t m_VlanPriority2 = 0;
    int32_t m_MulticastTtl = 0;
    int32_t m_NumTpPerIp = 0;
    int32_t m_Protocol = 0;
    int32_t m_DiffServ = 0;
    int32_t m_FecMode = 0;
    int32_t m_FecNumRows = 0;
    int32_t m_FecNumCols = 0;
    int32_t m_Flags = 0; // bit 0: IPv6
    int32_t m_Mode = 0;
    KvIpProfile m_IpProfile;

    // Every field 0, both lists empty.
    void Clear();
    // Takes the public parameters; a public filter enters its list only when its port or its address
    // (16 bytes for IPv6, else 4) is not zero.
    void FromPublic(const KvIpPars& pars);
};
