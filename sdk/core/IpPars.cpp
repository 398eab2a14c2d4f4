/*
 * Converts between the public IP parameters, with one source filter per stream, and the internal
 * ones, with a list per stream. Both directions share CopyCommonFields and differ only in the
 * filters: an empty filter adds no entry, and on the way back the first entry is used and later
 * ones are dropped.
 */
#include "core/IpPars.h"

#include "core/IpAddr.h"

#include <cstring>

namespace {

void AddFilter(std::vector<IpSrcEntry>& list, const uint8_t* ip, uint16_t port, bool ipv6)
{
    if (port == 0 && IpIsZero(ipv6, ip))
        return;
    IpSrcEntry e;
    // All 16 bytes are kept, though for IPv4 only the first 4 decided whether the filter counts.
    std::memcpy(e.m_Ip, ip, sizeof(e.m_Ip));
    e.m_Port = port;
    list.push_back(e);
}

void TakeFilter(const std::vector<IpSrcEntry>& list, uint8_t* ip, uint16_t& port)
{
    if (list.empty()) {
        std::memset(ip, 0, 16);
        port = 0;
    } else {
        std::memcpy(ip, list.front().m_Ip, 16);
        port = list.front().m_Port;
    }
}

// Everything but the source filters, which the two forms keep differently.
template <class To, class From>
void CopyCommonFields(To& d, const From& s)
{
    // A field added to both forms must be added here, or both conversions lose it.
    std::memcpy(d.m_Ip, s.m_Ip, sizeof(d.m_Ip));
    d.m_Port = s.m_Port;
    d.m_VlanId = s.m_VlanId;
    d.m_VlanPriority = s.m_VlanPriority;
    std::memcpy(d.m_Ip2, s.m_Ip2, sizeof(d.m_Ip2));
    d.m_Port2 = s.m_Port2;
    d.m_VlanId2 = s.m_VlanId2;
    d.m_VlanPriority2 = s.m_VlanPriority2;
    d.m_MulticastTtl = s.m_MulticastTtl;
    d.m_NumTpPerIp = s.m_NumTpPerIp;
    d.m_Protocol = s.m_Protocol;
    d.m_DiffServ = s.m_DiffServ;
    d.m_FecMode = s.m_FecMode;
    d.m_FecNumRows = s.m_FecNumRows;
    d.m_FecNumCols = s.m_FecNumCols;
    d.m_Flags = s.m_Flags;
    d.m_Mode = s.m_Mode;
    d.m_IpProfile = s.m_IpProfile;
}

} // namespace

void IpPars::Clear() { *this = IpPars(); }

void IpPars::FromPublic(const KvIpPars& p)
{
    // AddFilter appends, so old entries must go first.
    Clear();
    CopyCommonFields(*this, p);
    const bool ipv6 = (p.m_Flags & KVAPI_IP_V6) != 0;
    AddFilter(m_SrcList, p.m_SrcFltIp, p.m_SrcFltPort, ipv6);
    AddFilter(m_SrcList2, p.m_SrcFltIp2, p.m_SrcFltPort2, ipv6);
}

void KvIpPars::FromInternal(const IpPars& p)
{
    CopyCommonFields(*this, p);
    TakeFilter(p.m_SrcList, m_SrcFltIp, m_SrcFltPort);
    TakeFilter(p.m_SrcList2, m_SrcFltIp2, m_SrcFltPort2);
}
