/*
 * Answers questions about adapters, addresses, routes and neighbours from the current adapter
 * source, which is read afresh on each call. Adapters are found by MAC address, and since a VLAN
 * interface carries the MAC of the adapter below it, several can match; each method has its own
 * rule for which one counts. No adapter data is kept here: the one cached value, an interface
 * index, belongs to the caller. Most free functions at the end forward to the network behind
 * GetXp, while the driver version and the VLAN adapter id come from a driver opened for the single
 * call.
 */
#include "os/posix/XpNetworkPosix.h"

#include <cstring>
#include <memory>
#include <vector>

#include "core/IpAddr.h"
#include "core/KvUtil.h"
#include "os/IXpDriver.h"
#include "os/Xp.h"
#include "os/XpAdapterSource.h"
#include "os/XpDriverStatus.h"
#include "os/XpTime.h"

namespace {

constexpr const char* kNwApPath = "\\\\.\\KvaNwAp";
constexpr uint32_t kIoctlNwApVersion = 0xB02C7074;
constexpr uint32_t kIoctlNwApVlanAdapter = 0xB02C7070;
// The driver's own status, which GetVlanAdapterId turns into KVAPI_E_VLAN_NOT_FOUND.
constexpr uint32_t kStatusVlanNotFound = 0xE0000006;

bool SameMac(const XpAdapterInfo& a, const uint8_t* mac)
{
    return a.IsEthernetWithMac() && std::memcmp(a.mac, mac, 6) == 0;
}

// wanted is read for NW_ADDR_IPV6_SUBNET only. A kind not listed here, such as NW_ADDR_IPV6_NONE,
// matches no address.
bool Qualifies(const XpAdapterAddress& a, int kind, const uint8_t* wanted)
{
    if (kind == NW_ADDR_IPV4)
        return !a.ipv6;
    if (!a.ipv6)
        return false;
    switch (kind)
    {
    case NW_ADDR_IPV6_LINK_LOCAL: return IpV6IsLinkLocal(a.addr);
    case NW_ADDR_IPV6_UNIQUE_LOCAL: return IpV6IsUniqueLocal(a.addr);
    case NW_ADDR_IPV6_SUBNET: {
        // The address's own prefix must contain the wanted one.
        uint8_t mask[16];
        // With prefix 64 the first 8 bytes of both addresses must agree. A prefix that gives no
        // mask disqualifies the address.
        return IpPrefixToMask(true, a.prefix, mask) && IpAddrMatch(a.addr, wanted, mask);
    }
    default: return false;
    }
}

// Null when the driver object cannot be made or the path cannot be opened. The caller owns the
// result and drops it at the end of its call.
std::unique_ptr<IXpDriver> OpenNwAp()
{
    std::unique_ptr<IXpDriver> d(GetXp()->CreateDriver(nullptr));
    if (d == nullptr || KvapiFailed(d->OpenPath(kNwApPath, false)))
        return nullptr;
    return d;
}

} // namespace

XpNetworkPosix::XpNetworkPosix() : m_Sleep([](int ms) { XpSleepMs(static_cast<uint32_t>(ms)); }) {}

KVAPI_RESULT XpNetworkPosix::GetBestRoute(int ifIndex, bool ipv6, const uint8_t* source, int reserved,
                                          const uint8_t* destination, uint8_t* nextHop)
{
    (void)reserved;
    // source is optional and goes on unchecked, null included.
    if (destination == nullptr || nextHop == nullptr)
        return KVAPI_E_INVALID_ARG;
    return XpGetAdapterSource()->GetRoute(ipv6, source, destination, ifIndex, nextHop);
}

KVAPI_RESULT XpNetworkPosix::GetAdapterIpConfig(const uint8_t mac[6], int vlan, int kind, uint8_t* address,
                                                uint8_t* netmask, uint8_t* gateway, int* ifIndex)
{
    if (mac == nullptr || address == nullptr)
        return KVAPI_E_INVALID_ARG;
    uint8_t wanted[16] = {};
    // For this kind address is input as well as output: the caller puts 16 bytes of the wanted
    // subnet there.
    if (kind == NW_ADDR_IPV6_SUBNET)
        std::memcpy(wanted, address, 16); // read before anything is written
    std::vector<XpAdapterInfo> all;
    if (KvapiFailed(XpGetAdapterSource()->ReadAdapters(all)))
        return KVAPI_E_NW_DRIVER;

    // The two flags tell the three failures apart at the end: no adapter, no such VLAN on it, or
    // no address of the wanted kind.
    bool adapterExists = false;
    bool vlanExists = false;
    for (const XpAdapterInfo& a : all)
    {
        // Stands in for the list of network cards: an interface backed by a device counts while down.
        if (!SameMac(a, mac) || a.vlanId != 0 || (!a.adminUp && !a.physical))
            continue;
        adapterExists = true;
        // The interface whose addresses, gateway and index are given back: the adapter itself, or
        // for a VLAN the interface stacked on it.
        const XpAdapterInfo* carrier = &a;
        if (vlan != 0)
        {
            carrier = nullptr;
            // A VLAN interface belongs to this adapter by its lower index, not by its MAC. For
            // VLAN 7 over index 2 that is the entry with vlanId 7 and lowerIndex 2; if several
            // fit, the last one is taken.
            for (const XpAdapterInfo& v : all)
                if (v.vlanId == vlan && v.lowerIndex == a.index)
                    carrier = &v;
            // Another adapter with the same MAC may still carry the VLAN, so the search goes on.
            if (carrier == nullptr)
                continue;
            vlanExists = true;
        }
        for (const XpAdapterAddress& addr : carrier->addresses)
        {
            if (!Qualifies(addr, kind, wanted))
                continue;
            const bool v6 = addr.ipv6;
            const size_t n = v6 ? 16 : 4;
            uint8_t mask[16] = {};
            // Done before anything is written, so an address with an unusable prefix leaves the
            // outputs untouched. The prefix is not checked when the caller wants no mask.
            if (netmask != nullptr && !IpPrefixToMask(v6, addr.prefix, mask))
                continue;
            // The first address that qualifies wins. For IPv4 only 4 bytes are written here and in
            // the mask and gateway, and the rest of a larger buffer keeps its contents.
            std::memcpy(address, addr.addr, n);
            if (netmask != nullptr)
                std::memcpy(netmask, mask, n);
            if (gateway != nullptr)
            {
                // A missing gateway is no failure; it comes back as zeros.
                const bool has = v6 ? carrier->hasGateway6 : carrier->hasGateway4;
                if (has)
                    std::memcpy(gateway, v6 ? carrier->gateway6 : carrier->gateway4, n);
                else
                    std::memset(gateway, 0, n);
            }
            if (ifIndex != nullptr)
                *ifIndex = carrier->index;
            return KVAPI_OK;
        }
    }
    // From the widest failure to the narrowest. A found VLAN without a fitting address ends at the
    // last one.
    if (!adapterExists)
        return KVAPI_E_NW_DRIVER;
    if (vlan != 0 && !vlanExists)
        return KVAPI_E_VLAN_NOT_FOUND;
    return KVAPI_E_NO_ADAPTER_IP_ADDR;
}

KVAPI_RESULT XpNetworkPosix::ResolveMacAddress(const uint8_t* source, const uint8_t* destination, bool ipv6,
                                               int ifIndex, uint8_t mac[6])
{
    if (destination == nullptr || mac == nullptr)
        return KVAPI_E_INVALID_ARG;
    // Held for the whole wait, so the request and the looks go to the same source even if another
    // one is installed meanwhile.
    const std::shared_ptr<IXpAdapterSource> src = XpGetAdapterSource();
    const size_t n = ipv6 ? 16 : 4;
    // Reads the table anew each time, since the wanted entry may appear during the wait. A failed
    // read counts as not found and does not end the wait.
    auto look = [&]() {
        std::vector<XpNeighbour> table;
        if (KvapiFailed(src->ReadNeighbours(ipv6, table)))
            return false;
        for (const XpNeighbour& e : table)
        {
            // Interface index 0 accepts a neighbour on any interface. Entries not marked usable
            // are passed over, even when the address fits.
            if (e.usable && std::memcmp(e.addr, destination, n) == 0 && (ifIndex == 0 || e.ifIndex == ifIndex))
            {
                std::memcpy(mac, e.mac, 6);
                return true;
            }
        }
        return false;
    };
    if (look())
        return KVAPI_OK;
    // One request serves the whole wait. If it cannot be made there is nothing to wait for.
    if (KvapiFailed(src->Provoke(ipv6, source, destination, ifIndex)))
        return KVAPI_E_DST_MAC_ADDR;
    // 3000 / 100 gives 30 sleeps, each followed by a look, so an answer during the last step is
    // still found.
    for (int waited = 0; waited < kResolveWaitMs; waited += kResolveStepMs)
    {
        m_Sleep(kResolveStepMs);
        if (look())
            return KVAPI_OK;
    }
    return KVAPI_E_DST_MAC_ADDR;
}

KVAPI_RESULT XpNetworkPosix::GetAdapterList(int max, int* count, AdapterRecord* records)
{
    // With max 0 records may be null; the call then reports KVAPI_E_BUF_TOO_SMALL as soon as there
    // is an adapter to list.
    if (count == nullptr || (max > 0 && records == nullptr))
        return KVAPI_E_INVALID_ARG;
    *count = 0;
    std::vector<XpAdapterInfo> all;
    // Only a wholly empty table is not found. A table without Ethernet adapters succeeds with a
    // count of 0.
    if (KvapiFailed(XpGetAdapterSource()->ReadAdapters(all)) || all.empty())
        return KVAPI_E_NOT_FOUND;
    for (const XpAdapterInfo& a : all)
    {
        if (!a.IsEthernetWithMac())
            continue;
        // Both stay zero for an adapter without an IPv4 address; otherwise the first IPv4 address
        // is used.
        uint8_t ip[4] = {}, mask[4] = {};
        for (const XpAdapterAddress& addr : a.addresses)
        {
            if (!addr.ipv6)
            {
                std::memcpy(ip, addr.addr, 4);
                IpPrefixToMask(false, addr.prefix, mask);
                break;
            }
        }
        // Of several adapters whose masked address is that of an earlier record (all adapters
        // without an address, for one) only the first is listed.
        uint8_t masked[4];
        for (int i = 0; i < 4; ++i)
            masked[i] = static_cast<uint8_t>(ip[i] & mask[i]);
        bool duplicate = false;
        for (int i = 0; i < *count; ++i)
            duplicate = duplicate || std::memcmp(records[i].m_IpV4, masked, 4) == 0;
        if (duplicate)
            continue;
        // Checked only when a further record is due, so an exact fit succeeds. On failure the
        // records already written stay valid and count tells how many there are.
        if (*count >= max)
            return KVAPI_E_BUF_TOO_SMALL;
        AdapterRecord& r = records[*count];
        std::memset(&r, 0, sizeof(r));
        std::memcpy(r.m_MacAddress, a.mac, 6);
        r.m_MacLength = 6;
        std::memcpy(r.m_IpV4, ip, 4);
        r.m_IfIndex = a.index;
        // The record carries a hash of the interface name instead of the text.
        r.m_NameHash = HashDjb2(a.name.c_str());
        ++*count;
    }
    return KVAPI_OK;
}

KVAPI_RESULT XpNetworkPosix::GetAdminStatus(const uint8_t mac[6], int, int, bool* up, int* ifIndex)
{
    if (mac == nullptr || up == nullptr)
        return KVAPI_E_INVALID_ARG;
    const std::shared_ptr<IXpAdapterSource> src = XpGetAdapterSource();
    // ifIndex goes both ways: 0 means nothing cached, any other value is tried first.
    if (ifIndex != nullptr && *ifIndex != 0)
    {
        // The cached index spares reading the whole table every poll while it still fits.
        XpAdapterInfo one;
        // An index can come to belong to another adapter, so the MAC is compared again. A down
        // interface is not accepted here either, because another one with the same MAC may be up.
        if (KvapiSucceeded(src->ReadAdapter(*ifIndex, one)) && SameMac(one, mac) && one.operState != XP_OPER_DOWN)
        {
            *up = one.adminUp;
            return KVAPI_OK;
        }
    }
    std::vector<XpAdapterInfo> all;
    if (KvapiFailed(src->ReadAdapters(all)))
        return KVAPI_E_INTERNAL;
    const XpAdapterInfo* chosen = nullptr;
    for (const XpAdapterInfo& a : all)
    {
        if (!SameMac(a, mac))
            continue;
        if (a.operState != XP_OPER_DOWN)
        {
            chosen = &a;
            break;
        }
        chosen = &a; // the last one that is down, unless one that is not comes after
    }
    if (chosen == nullptr)
        return KVAPI_E_INTERNAL;
    *up = chosen->adminUp;
    // The next call can then take the short way. The index of a down adapter is given back too,
    // but the check above sends the next call to the table again.
    if (ifIndex != nullptr)
        *ifIndex = chosen->index;
    return KVAPI_OK;
}

KVAPI_RESULT XpNetworkPosix::GetOperStatus(const uint8_t mac[6], int, int, bool* up)
{
    if (mac == nullptr || up == nullptr)
        return KVAPI_E_INVALID_ARG;
    std::vector<XpAdapterInfo> all;
    if (KvapiFailed(XpGetAdapterSource()->ReadAdapters(all)))
        return KVAPI_E_INTERNAL;
    // The same preference as in GetAdminStatus: the first match that is not down, otherwise the
    // last one that is.
    const XpAdapterInfo* chosen = nullptr;
    for (const XpAdapterInfo& a : all)
    {
        if (!SameMac(a, mac))
            continue;
        chosen = &a;
        if (a.operState != XP_OPER_DOWN)
            break;
    }
    if (chosen == nullptr)
        return KVAPI_E_INTERNAL;
    *up = chosen->operState == XP_OPER_UP;
    return KVAPI_OK;
}

bool XpNetworkPosix::IsVistaOrLater()
{
    // Decided by whether the adapter source has IPv6, not by a system version.
    return XpGetAdapterSource()->HasIpv6();
}

KVAPI_RESULT XpNetworkPosix::CheckAdapterAddress(bool ipv6, const uint8_t mac[6], int, const uint8_t* address)
{
    if (mac == nullptr || address == nullptr)
        return KVAPI_E_INVALID_ARG;
    std::vector<XpAdapterInfo> all;
    if (KvapiFailed(XpGetAdapterSource()->ReadAdapters(all)))
        return KVAPI_E_NW_DRIVER;
    // VLAN interfaces repeat their adapter's MAC, and a VLAN stream's address lives on them.
    for (const XpAdapterInfo& a : all)
    {
        // Only operational interfaces count here, whereas GetAdapterIpConfig also accepts the
        // address of a physical adapter that is down.
        if (!SameMac(a, mac) || a.operState != XP_OPER_UP)
            continue;
        for (const XpAdapterAddress& addr : a.addresses)
            if (addr.ipv6 == ipv6 && std::memcmp(addr.addr, address, ipv6 ? 16 : 4) == 0)
                return KVAPI_OK;
    }
    // An unknown MAC ends here as well, with the same result as an address that is not found.
    return KVAPI_E_INVALID_IP_ADDR;
}

bool XpNetworkPosix::IsIpv6Supported(bool ipv6)
{
    return !ipv6 || IsVistaOrLater();
}

KVAPI_RESULT XpNetworkPosix::GetNwApDriverVersion(int* major, int* minor, int* bugfix, int* build)
{
    std::unique_ptr<IXpDriver> d = OpenNwAp();
    if (d == nullptr)
        return KVAPI_E_NO_DEVICE;
    int32_t v[4] = {};
    int size = sizeof(v);
    // size goes in as the room in v and is checked as the amount received: fewer than 16 bytes,
    // four 32-bit numbers, is not taken as a version.
    if (KvapiFailed(d->IoCtl(kIoctlNwApVersion, nullptr, 0, v, &size, nullptr)) || size < static_cast<int>(sizeof(v)))
        return KVAPI_E_NOT_SUPPORTED;
    // Each output is optional; a caller passes null for the parts it does not need.
    if (major != nullptr)
        *major = v[0];
    if (minor != nullptr)
        *minor = v[1];
    if (bugfix != nullptr)
        *bugfix = v[2];
    if (build != nullptr)
        *build = v[3];
    return KVAPI_OK;
}

// ---------------------------------------------------------------------------------------------------
// Free functions

KVAPI_RESULT NwGetBestRoute(int ifIndex, bool ipv6, const uint8_t* source, int reserved, const uint8_t* destination,
                            uint8_t* nextHop)
{
    return GetXp()->NwGetBestRoute(ifIndex, ipv6, source, reserved, destination, nextHop);
}

KVAPI_RESULT NwGetAdapterIpConfig(const uint8_t mac[6], int vlan, int kind, uint8_t* address, uint8_t* netmask,
                                  uint8_t* gateway, int* ifIndex)
{
    return GetXp()->NwGetAdapterIpConfig(mac, vlan, kind, address, netmask, gateway, ifIndex);
}

KVAPI_RESULT NwResolveMacAddress(const uint8_t* source, const uint8_t* destination, bool ipv6, int ifIndex,
                                 uint8_t mac[6])
{
    return GetXp()->NwResolveMacAddress(source, destination, ipv6, ifIndex, mac);
}

KVAPI_RESULT NwGetAdapterList(int max, int* count, AdapterRecord* records)
{
    return GetXp()->NwGetAdapterList(max, count, records);
}

bool NwIsVistaOrLater() { return GetXp()->NwIsVistaOrLater(); }

bool NwIsIpv6Supported(bool ipv6) { return GetXp()->NwIsIpv6Supported(ipv6); }

KVAPI_RESULT NwCheckLocalAddress(bool ipv6, const uint8_t mac[6], int unused, const uint8_t* address, bool allowLoopback)
{
    if (address == nullptr)
        return KVAPI_E_INVALID_ARG;
    // Loopback is settled before the adapters are asked and without looking at mac, since a
    // loopback address sits on no Ethernet adapter.
    if (ipv6 ? IpV6IsLoopback(address) : IpV4IsLoopback(address))
        return allowLoopback ? KVAPI_OK : KVAPI_E_INVALID_IP_ADDR;
    return GetXp()->NwCheckAdapterAddress(ipv6, mac, unused, address);
}

KVAPI_RESULT GetVlanAdapterId(const uint8_t mac[6], int vlan, uint8_t id[16])
{
    if (mac == nullptr || id == nullptr)
        return KVAPI_E_INVALID_ARG;
    std::unique_ptr<IXpDriver> d = OpenNwAp();
    if (d == nullptr)
        return KVAPI_E_NWAP_DRIVER;
    // The request is 12 bytes: the MAC in bytes 0 to 5, two zero bytes, and the VLAN number as a
    // 32-bit integer in host byte order from byte 8.
    uint8_t in[12] = {};
    std::memcpy(in, mac, 6);
    const int32_t v = vlan;
    std::memcpy(in + 8, &v, 4);
    // The answer is collected here first, so id stays unchanged when the request fails.
    uint8_t out[16] = {};
    int size = sizeof(out);
    uint32_t status = 0;
    const KVAPI_RESULT r = d->IoCtl(kIoctlNwApVlanAdapter, in, sizeof(in), out, &size, &status);
    // status matters only for a failed request. It starts at 0, so a failure that sets no status
    // is reported as a driver error.
    if (KvapiFailed(r))
        return status == kStatusVlanNotFound ? KVAPI_E_VLAN_NOT_FOUND : KVAPI_E_NWAP_DRIVER;
    std::memcpy(id, out, 16);
    return KVAPI_OK;
}
