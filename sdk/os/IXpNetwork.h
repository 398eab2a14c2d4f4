#pragma once
// The machine's network adapters, as the IP ports of the devices and the network cards driven as IP
// ports need them. One instance lives in Xp, which forwards its Nw... operations here; the free
// functions below forward to Xp.
//
// Addresses are bytes in network order: 4 for IPv4, 16 for IPv6 (an ipv6 flag tells which); MAC
// addresses are 6 bytes. Operations that take unnamed int arguments ignore them.

#include <cstddef>
#include <cstdint>

#include <kvapi/KvapiResult.h>

// One adapter of GetAdapterList. The layout is read by the network-card scan: keep it.
struct AdapterRecord {
    uint8_t m_MacAddress[8];   // the first m_MacLength bytes are used
    int32_t m_MacLength;
    uint8_t m_IpV4[4];
    uint8_t m_IpV6[3][16];     // left zero by GetAdapterList
    int32_t m_IfIndex;
    int32_t m_NameHash;        // HashDjb2 of the adapter's name
};
static_assert(sizeof(AdapterRecord) == 72);
static_assert(offsetof(AdapterRecord, m_MacAddress) == 0);
static_assert(offsetof(AdapterRecord, m_MacLength) == 8);
static_assert(offsetof(AdapterRecord, m_IpV4) == 12);
static_assert(offsetof(AdapterRecord, m_IpV6) == 16);
static_assert(offsetof(AdapterRecord, m_IfIndex) == 64);
static_assert(offsetof(AdapterRecord, m_NameHash) == 68);

// Kinds of address GetAdapterIpConfig looks for.
inline constexpr int NW_ADDR_IPV4 = 0;
inline constexpr int NW_ADDR_IPV6_LINK_LOCAL = 1;   // fe80::/10
inline constexpr int NW_ADDR_IPV6_UNIQUE_LOCAL = 2; // fc00::/7
inline constexpr int NW_ADDR_IPV6_NONE = 3;         // no address qualifies
inline constexpr int NW_ADDR_IPV6_SUBNET = 4;       // on the subnet of the address given

class IXpNetwork {
public:
    virtual ~IXpNetwork() = default;

    // The next hop from source towards destination, leaving on interface ifIndex (0: any). nextHop
    // (16 or 4 bytes) is all zero when the destination is on the link. KVAPI_E_NOT_FOUND without a
    // route.
    virtual KVAPI_RESULT GetBestRoute(int ifIndex, bool ipv6, const uint8_t* source, int reserved,
                                      const uint8_t* destination, uint8_t* nextHop) = 0;
    // The address of the given kind of the adapter with that MAC (vlan 0) or of its VLAN interface
    // (vlan n), with its netmask, default gateway (all zero without one) and interface index;
    // netmask, gateway and ifIndex may be null. For kind 4 address holds the wanted subnet on entry.
    // KVAPI_E_NW_DRIVER when no adapter has the MAC, KVAPI_E_VLAN_NOT_FOUND without the VLAN
    // interface, KVAPI_E_NO_ADAPTER_IP_ADDR when the adapter has no such address.
    virtual KVAPI_RESULT GetAdapterIpConfig(const uint8_t mac[6], int vlan, int kind, uint8_t* address,
                                            uint8_t* netmask, uint8_t* gateway, int* ifIndex) = 0;
    // The MAC address of the neighbour destination, asked for from source on interface ifIndex.
    // KVAPI_E_DST_MAC_ADDR when it cannot be resolved.
    virtual KVAPI_RESULT ResolveMacAddress(const uint8_t* source, const uint8_t* destination, bool ipv6,
                                           int ifIndex, uint8_t mac[6]) = 0;
    // The Ethernet adapters, at most max of them (KVAPI_E_BUF_TOO_SMALL when more are listed).
    virtual KVAPI_RESULT GetAdapterList(int max, int* count, AdapterRecord* records) = 0;
    // Whether the adapter with that MAC is administratively up. A non-zero *ifIndex is tried first;
    // the index of the adapter chosen is written back. KVAPI_E_INTERNAL when none has the MAC.
    virtual KVAPI_RESULT GetAdminStatus(const uint8_t mac[6], int, int, bool* up, int* ifIndex) = 0;
    // Whether the adapter with that MAC is operational (up with a carrier).
    virtual KVAPI_RESULT GetOperStatus(const uint8_t mac[6], int, int, bool* up) = 0;
    // Whether the system offers IPv6.
    virtual bool IsVistaOrLater() = 0;
    // KVAPI_OK when an adapter with that MAC that is up carries address; else KVAPI_E_INVALID_IP_ADDR.
    virtual KVAPI_RESULT CheckAdapterAddress(bool ipv6, const uint8_t mac[6], int, const uint8_t* address) = 0;
    virtual bool IsIpv6Supported(bool ipv6) = 0;
    // The version of the network-adapter driver ("\\.\KvaNwAp"). KVAPI_E_NO_DEVICE without it.
    virtual KVAPI_RESULT GetNwApDriverVersion(int* major, int* minor, int* bugfix, int* build) = 0;
};

KVAPI_RESULT NwGetBestRoute(int ifIndex, bool ipv6, const uint8_t* source, int reserved,
                            const uint8_t* destination, uint8_t* nextHop);
KVAPI_RESULT NwGetAdapterIpConfig(const uint8_t mac[6], int vlan, int kind, uint8_t* address, uint8_t* netmask,
                                  uint8_t* gateway, int* ifIndex);
KVAPI_RESULT NwResolveMacAddress(const uint8_t* source, const uint8_t* destination, bool ipv6, int ifIndex,
                                 uint8_t mac[6]);
KVAPI_RESULT NwGetAdapterList(int max, int* count, AdapterRecord* records);
bool NwIsVistaOrLater();
bool NwIsIpv6Supported(bool ipv6);
// A loopback address (127.0.0.1, ::1) is accepted only when allowLoopback; any other must belong to
// the adapter with that MAC (CheckAdapterAddress).
KVAPI_RESULT NwCheckLocalAddress(bool ipv6, const uint8_t mac[6], int, const uint8_t* address, bool allowLoopback);
// The setting identifier of the adapter that carries the VLAN of the port with that MAC, asked of
// the network-adapter driver. KVAPI_E_NWAP_DRIVER without the driver, KVAPI_E_VLAN_NOT_FOUND for a
// VLAN it does not know.
KVAPI_RESULT GetVlanAdapterId(const uint8_t mac[6], int vlan, uint8_t id[16]);
