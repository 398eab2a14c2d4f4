#pragma once
// Where the network object reads the machine's adapters, routes and neighbours: the system
// (rtnetlink and sysfs), or a table that tests and the simulated hardware fill. A change of the
// table raises the same events as a change of the system.

#include <condition_variable>
#include <functional>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <kvapi/KvapiResult.h>

struct XpAdapterAddress {
    bool ipv6 = false;
    uint8_t addr[16] = {}; // 4 bytes used for IPv4
    int prefix = 0;
};

// Operational states as the network object compares them.
inline constexpr int XP_OPER_DOWN = 0;       // not up, or not present
inline constexpr int XP_OPER_NO_CARRIER = 2; // up without a carrier
inline constexpr int XP_OPER_DORMANT = 3;
inline constexpr int XP_OPER_UP = 5;         // up with a carrier

struct XpAdapterInfo {
    std::string name;
    int index = 0;
    uint8_t mac[8] = {};
    int macLength = 0;
    bool ethernet = false;  // an Ethernet-type interface
    int vlanId = 0;         // non-zero for a VLAN interface
    int lowerIndex = 0;     // the interface a VLAN interface runs over
    bool adminUp = false;
    int operState = XP_OPER_DOWN;
    bool physical = false;  // backed by a device, not a virtual interface
    std::vector<XpAdapterAddress> addresses; // in the system's order
    bool hasGateway4 = false;
    uint8_t gateway4[4] = {};
    bool hasGateway6 = false;
    uint8_t gateway6[16] = {};

    bool IsEthernetWithMac() const { return ethernet && macLength == 6; }
};

struct XpNeighbour {
    bool ipv6 = false;
    uint8_t addr[16] = {};
    int ifIndex = 0;
    bool usable = false; // resolved, with a 6-byte link address
    uint8_t mac[6] = {};
};

class IXpAdapterSource {
public:
    virtual ~IXpAdapterSource() = default;
    // Every interface, in index order. KVAPI_E_NW_DRIVER when the tables cannot be read.
    virtual KVAPI_RESULT ReadAdapters(std::vector<XpAdapterInfo>& adapters) = 0;
    // One interface by index (without addresses and gateways); KVAPI_E_NOT_FOUND when it is gone.
    virtual KVAPI_RESULT ReadAdapter(int index, XpAdapterInfo& adapter) = 0;
    // The route from source (may be null) to destination through ifIndex (0: any): the next hop, all
    // zero when on the link. KVAPI_E_NOT_FOUND without a route.
    virtual KVAPI_RESULT GetRoute(bool ipv6, const uint8_t* source, const uint8_t* destination, int ifIndex,
                                  uint8_t* nextHop) = 0;
    virtual KVAPI_RESULT ReadNeighbours(bool ipv6, std::vector<XpNeighbour>& neighbours) = 0;
    // Makes the system ask for the destination's link address, as a first datagram to it would.
    virtual KVAPI_RESULT Provoke(bool ipv6, const uint8_t* source, const uint8_t* destination, int ifIndex) = 0;
    virtual bool HasIpv6() = 0;
};

// The table: adapters, routes and neighbours as a test or the simulated hardware sets them. Routes
// are derived: a destination inside an adapter's prefix is on the link, any other goes to the
// default gateway of the interface asked for (or of the first adapter that has one).
class XpAdapterTable : public IXpAdapterSource {
public:
    void SetAdapters(std::vector<XpAdapterInfo> adapters);
    void SetNeighbours(std::vector<XpNeighbour> neighbours);
    // Changes one adapter in place (found by index); false when there is none.
    bool UpdateAdapter(int index, const std::function<void(XpAdapterInfo&)>& change);
    void SetHasIpv6(bool has);
    // Counts every change, so that an event source can wait for one.
    uint64_t GetGeneration() const;
    uint64_t WaitChange(uint64_t seen, uint32_t milliseconds) const;
    // What Provoke was asked, for tests: the destinations in order.
    int GetProvokeCount() const;

    KVAPI_RESULT ReadAdapters(std::vector<XpAdapterInfo>& adapters) override;
    KVAPI_RESULT ReadAdapter(int index, XpAdapterInfo& adapter) override;
    KVAPI_RESULT GetRoute(bool ipv6, const uint8_t* source, const uint8_t* destination, int ifIndex,
                          uint8_t* nextHop) override;
    KVAPI_RESULT ReadNeighbours(bool ipv6, std::vector<XpNeighbour>& neighbours) override;
    KVAPI_RESULT Provoke(bool ipv6, const uint8_t* source, const uint8_t* destination, int ifIndex) override;
    bool HasIpv6() override;

private:
    void Changed();

    mutable std::mutex m_Mutex;
    mutable std::condition_variable m_Cond;
    std::vector<XpAdapterInfo> m_Adapters;
    std::vector<XpNeighbour> m_Neighbours;
    bool m_HasIpv6 = true;
    uint64_t m_Generation = 0;
    int m_Provoked = 0;
};

// The source the network object reads: the system's unless one is installed (null restores it).
std::shared_ptr<IXpAdapterSource> XpGetAdapterSource();
void XpSetAdapterSource(std::shared_ptr<IXpAdapterSource> source);
