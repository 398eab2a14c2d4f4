#pragma once
// IP transport parameters of a channel, in the public form: one source filter per stream.

#include <cstdint>

struct IpPars;

struct KvIpProfile {
    int32_t m_Profile = 0;
    int32_t m_MaxBitrate = 0; // bits per second
    int32_t m_MaxSkew = 0;    // milliseconds
    int32_t m_VidStd = 0;
};

struct KvIpPars {
    // Stream A. Addresses in network byte order; an IPv4 address uses the first 4 bytes.
    uint8_t m_Ip[16] = {};
    uint16_t m_Port = 0;
    uint8_t m_SrcFltIp[16] = {}; // source filter: address and port
    uint16_t m_SrcFltPort = 0;
    int32_t m_VlanId = 0;
    int32_t m_VlanPriority = 0;
    // Stream B.
    uint8_t m_Ip2[16] = {};
    uint16_t m_Port2 = 0;
    uint8_t m_SrcFltIp2[16] = {};
    uint16_t m_SrcFltPort2 = 0;
    int32_t m_VlanId2 = 0;
    int32_t m_VlanPriority2 = 0;
    int32_t m_MulticastTtl = 0;
    int32_t m_NumTpPerIp = 0;
    int32_t m_Protocol = 0;
    int32_t m_DiffServ = 0;
    int32_t m_FecMode = 0;
    int32_t m_FecNumRows = 0;
    int32_t m_FecNumCols = 0;
    int32_t m_Flags = 0; // bit 0: the addresses are IPv6
    int32_t m_Mode = 0;
    KvIpProfile m_IpProfile;

    // Takes the internal parameters; each source filter gets the first entry of its list, or zeros.
    void FromInternal(const IpPars& pars);
};

inline constexpr int32_t KVAPI_IP_V6 = 1; // m_Flags: the addresses are IPv6
