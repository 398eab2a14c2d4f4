// The network object on the system's tables, compared with what iproute2 reports. The test moves
// its own thread into a new network namespace, builds adapters there (veth pairs, a VLAN where the
// kernel has them, a peer in a second namespace) and moves back at the end. It needs the right to
// make namespaces (CI runs as root); without it the tests say so and skip.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "core/KvUtil.h"
#include "os/IXpNetwork.h"
#include "os/Xp.h"
#include "os/XpAdapterSource.h"
#include "os/posix/XpNetworkEventsPosix.h"

namespace {

using Json = nlohmann::json;
using Bytes = std::array<uint8_t, 16>;

Bytes V4(const std::string& t)
{
    Bytes b{};
    EXPECT_EQ(1, inet_pton(AF_INET, t.c_str(), b.data())) << t;
    return b;
}

Bytes V6(const std::string& t)
{
    Bytes b{};
    EXPECT_EQ(1, inet_pton(AF_INET6, t.c_str(), b.data())) << t;
    return b;
}

std::array<uint8_t, 6> Mac(const std::string& text)
{
    std::array<uint8_t, 6> m{};
    unsigned v[6] = {};
    EXPECT_EQ(6, std::sscanf(text.c_str(), "%x:%x:%x:%x:%x:%x", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5])) << text;
    for (int i = 0; i < 6; ++i)
        m[i] = static_cast<uint8_t>(v[i]);
    return m;
}

std::string RunCommand(const std::string& command, int* status = nullptr)
{
    std::string out;
    FILE* p = popen((command + " 2>/dev/null").c_str(), "r");
    if (p == nullptr)
        return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), p)) > 0)
        out.append(buffer, n);
    const int rc = pclose(p);
    if (status != nullptr)
        *status = rc;
    return out;
}

bool Sh(const std::string& command)
{
    int status = -1;
    RunCommand(command, &status);
    return status == 0;
}

Json IpJson(const std::string& args) { return Json::parse(RunCommand("ip -j " + args), nullptr, false); }

class NetworkNamespace : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Peer = "kvpeer" + std::to_string(getpid());
        m_Home = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        if (m_Home < 0 || unshare(CLONE_NEWNET) != 0)
            GTEST_SKIP() << "no right to make a network namespace here";
        m_Moved = true;
        XpSetAdapterSource(nullptr); // the system's own tables
        if (!Sh("ip link set lo up") || !Sh("ip netns add " + m_Peer) ||
            !Sh("ip link add kv0 address 02:00:00:00:00:0a type veth peer name kv0p netns " + m_Peer))
            GTEST_SKIP() << "veth pairs cannot be made here";
        m_PeerMade = true;
        ASSERT_TRUE(Sh("ip addr add 10.77.0.1/24 dev kv0"));
        ASSERT_TRUE(Sh("ip addr add fd77::1/64 dev kv0 nodad"));
        ASSERT_TRUE(Sh("ip link set kv0 up"));
        ASSERT_TRUE(Sh("ip -n " + m_Peer + " addr add 10.77.0.2/24 dev kv0p"));
        ASSERT_TRUE(Sh("ip -n " + m_Peer + " link set lo up"));
        ASSERT_TRUE(Sh("ip -n " + m_Peer + " link set kv0p up"));
        ASSERT_TRUE(Sh("ip route add default via 10.77.0.254 dev kv0"));
        ASSERT_TRUE(Sh("ip neigh add 10.77.0.50 lladdr 02:00:00:00:00:50 dev kv0 nud permanent"));
        // A second adapter that stays down with its address.
        ASSERT_TRUE(Sh("ip link add kv1 address 02:00:00:00:00:0b type veth peer name kv1p netns " + m_Peer));
        ASSERT_TRUE(Sh("ip addr add 10.79.0.1/16 dev kv1"));
        m_HasVlan = Sh("ip link add link kv0 name kv0.7 type vlan id 7") && Sh("ip addr add 10.78.0.1/24 dev kv0.7") &&
                    Sh("ip link set kv0.7 up");
    }

    void TearDown() override
    {
        if (m_PeerMade)
            Sh("ip netns del " + m_Peer);
        if (m_Moved) {
            EXPECT_EQ(0, setns(m_Home, CLONE_NEWNET));
        }
        if (m_Home >= 0)
            close(m_Home);
    }

    IXpNetwork* Net() { return GetXp()->GetNetwork(); }

    std::string m_Peer;
    int m_Home = -1;
    bool m_Moved = false;
    bool m_PeerMade = false;
    bool m_HasVlan = false;
    const std::array<uint8_t, 6> m_Kv0 = Mac("02:00:00:00:00:0a");
    const std::array<uint8_t, 6> m_Kv1 = Mac("02:00:00:00:00:0b");
};

TEST_F(NetworkNamespace, AdapterListAgreesWithIproute2)
{
    const Json links = IpJson("link show");
    const Json addrs = IpJson("-4 addr show");
    ASSERT_TRUE(links.is_array());
    AdapterRecord r[16];
    int count = 0;
    ASSERT_EQ(KVAPI_OK, Net()->GetAdapterList(16, &count, r));
    int i = 0;
    for (const Json& l : links) // iproute2 lists by index, as we do
    {
        if (l.value("link_type", "") != "ether")
            continue;
        ASSERT_LT(i, count);
        const std::string name = l["ifname"];
        EXPECT_EQ(l["ifindex"].get<int>(), r[i].m_IfIndex) << name;
        EXPECT_EQ(0, std::memcmp(Mac(l["address"]).data(), r[i].m_MacAddress, 6)) << name;
        EXPECT_EQ(HashDjb2(name.c_str()), r[i].m_NameHash) << name;
        Bytes want{};
        for (const Json& a : addrs)
            if (a["ifname"] == name && !a["addr_info"].empty())
                want = V4(a["addr_info"][0]["local"]);
        EXPECT_EQ(0, std::memcmp(want.data(), r[i].m_IpV4, 4)) << name;
        ++i;
    }
    EXPECT_EQ(i, count);
    count = 0;
    EXPECT_EQ(KVAPI_E_BUF_TOO_SMALL, Net()->GetAdapterList(1, &count, r));
    EXPECT_EQ(1, count);
}

TEST_F(NetworkNamespace, IpConfigStatesRoutesAndNeighbours)
{
    // IPv4 with its gateway, IPv6 unique-local without one.
    Bytes address{}, mask{}, gw{};
    int index = 0;
    ASSERT_EQ(KVAPI_OK, Net()->GetAdapterIpConfig(m_Kv0.data(), 0, 0, address.data(), mask.data(), gw.data(), &index));
    EXPECT_EQ(0, std::memcmp(address.data(), V4("10.77.0.1").data(), 4));
    EXPECT_EQ(0, std::memcmp(mask.data(), V4("255.255.255.0").data(), 4));
    EXPECT_EQ(0, std::memcmp(gw.data(), V4("10.77.0.254").data(), 4));
    EXPECT_EQ(IpJson("link show dev kv0")[0]["ifindex"].get<int>(), index);
    ASSERT_EQ(KVAPI_OK, Net()->GetAdapterIpConfig(m_Kv0.data(), 0, 2, address.data(), mask.data(), gw.data(), &index));
    EXPECT_EQ(V6("fd77::1"), address);
    EXPECT_EQ(Bytes{}, gw);
    // A down virtual adapter is no network card: it is not found, though it keeps its address.
    EXPECT_EQ(KVAPI_E_NW_DRIVER, Net()->GetAdapterIpConfig(m_Kv1.data(), 0, 0, address.data(), nullptr, nullptr, nullptr));
    if (m_HasVlan)
    {
        ASSERT_EQ(KVAPI_OK, Net()->GetAdapterIpConfig(m_Kv0.data(), 7, 0, address.data(), nullptr, nullptr, &index));
        EXPECT_EQ(0, std::memcmp(address.data(), V4("10.78.0.1").data(), 4));
        EXPECT_EQ(IpJson("link show dev kv0.7")[0]["ifindex"].get<int>(), index);
        EXPECT_EQ(KVAPI_OK, NwCheckLocalAddress(false, m_Kv0.data(), 0, V4("10.78.0.1").data(), false));
    }
    EXPECT_EQ(KVAPI_E_VLAN_NOT_FOUND, Net()->GetAdapterIpConfig(m_Kv0.data(), 9, 0, address.data(), nullptr, nullptr, nullptr));

    // Routes: through the gateway, and on the link.
    Bytes hop{};
    ASSERT_EQ(KVAPI_OK, Net()->GetBestRoute(0, false, nullptr, 0, V4("192.0.2.1").data(), hop.data()));
    EXPECT_EQ(0, std::memcmp(hop.data(), V4(IpJson("route get 192.0.2.1")[0]["gateway"]).data(), 4));
    ASSERT_EQ(KVAPI_OK, Net()->GetBestRoute(0, false, V4("10.77.0.1").data(), 0, V4("10.77.0.2").data(), hop.data()));
    EXPECT_EQ(0, std::memcmp(hop.data(), Bytes{}.data(), 4));
    EXPECT_EQ(KVAPI_E_NOT_FOUND, Net()->GetBestRoute(0, true, nullptr, 0, V6("2001:db8::1").data(), hop.data()));

    // Neighbours: the static entry, and the live peer asked for.
    uint8_t mac[6] = {};
    ASSERT_EQ(KVAPI_OK, Net()->ResolveMacAddress(V4("10.77.0.1").data(), V4("10.77.0.50").data(), false, 0, mac));
    EXPECT_EQ(0, std::memcmp(mac, Mac("02:00:00:00:00:50").data(), 6));
    const auto peerMac = Mac(Json::parse(RunCommand("ip -n " + m_Peer + " -j link show dev kv0p"))[0]["address"]);
    ASSERT_EQ(KVAPI_OK, Net()->ResolveMacAddress(V4("10.77.0.1").data(), V4("10.77.0.2").data(), false, 0, mac));
    EXPECT_EQ(0, std::memcmp(mac, peerMac.data(), 6));

    // Addresses of the adapter, and the loopback rule.
    EXPECT_EQ(KVAPI_OK, NwCheckLocalAddress(false, m_Kv0.data(), 0, V4("10.77.0.1").data(), false));
    EXPECT_EQ(KVAPI_E_INVALID_IP_ADDR, NwCheckLocalAddress(false, m_Kv0.data(), 0, V4("10.77.0.2").data(), false));
    EXPECT_EQ(KVAPI_E_INVALID_IP_ADDR, NwCheckLocalAddress(false, m_Kv0.data(), 0, V4("127.0.0.1").data(), false));
    EXPECT_EQ(KVAPI_OK, NwCheckLocalAddress(false, m_Kv0.data(), 0, V4("127.0.0.1").data(), true));

    // Admin and operational state after down and up, also with a stale cached index.
    bool up = false;
    index = 0;
    ASSERT_EQ(KVAPI_OK, Net()->GetAdminStatus(m_Kv1.data(), 0, 0, &up, &index));
    EXPECT_FALSE(up);
    ASSERT_TRUE(Sh("ip link set kv1 up"));
    index = 999;
    ASSERT_EQ(KVAPI_OK, Net()->GetAdminStatus(m_Kv1.data(), 0, 0, &up, &index));
    EXPECT_TRUE(up);
    EXPECT_EQ(IpJson("link show dev kv1")[0]["ifindex"].get<int>(), index);
    ASSERT_EQ(KVAPI_OK, Net()->GetOperStatus(m_Kv0.data(), 0, 0, &up));
    EXPECT_TRUE(up);
    ASSERT_TRUE(Sh("ip link set kv0 down"));
    ASSERT_EQ(KVAPI_OK, Net()->GetOperStatus(m_Kv0.data(), 0, 0, &up));
    EXPECT_FALSE(up);
    ASSERT_TRUE(Sh("ip link set kv0 up"));
}

TEST_F(NetworkNamespace, AddressChangesAndLinkStatesAreEvents)
{
    XpNetworkEventsPosix source;
    // The system's address notifications, with the 2 s poll stepped: each look at the clock is 1 s on.
    uint64_t now = 0;
    source.SetTiming([&] { return now += 1000; }, nullptr);
    ASSERT_EQ(KVAPI_OK, source.AddAdapter(5, m_Kv1.data(), false));
    ASSERT_EQ(KVAPI_OK, source.AddAdapter(4, m_Kv0.data(), true));
    ASSERT_EQ(KVAPI_OK, source.Start());
    int event = 0;
    EventRecord r{};

    ASSERT_TRUE(Sh("ip addr add 10.77.0.9/24 dev kv0"));
    ASSERT_EQ(KVAPI_OK, source.WaitEvent(&event, &r));
    EXPECT_EQ(XP_EVENT_IP_ADDRESS_CHANGE, event);
    ASSERT_TRUE(Sh("ip addr del 10.77.0.9/24 dev kv0"));
    ASSERT_EQ(KVAPI_OK, source.WaitEvent(&event, &r));
    EXPECT_EQ(XP_EVENT_IP_ADDRESS_CHANGE, event);

    // A link set down is seen by the poll, with its port and state; kv1 never changed and says nothing.
    ASSERT_TRUE(Sh("ip link set kv0 down"));
    do {
        ASSERT_EQ(KVAPI_OK, source.WaitEvent(&event, &r));
    } while (event == XP_EVENT_IP_ADDRESS_CHANGE); // taking a link down may drop addresses
    EXPECT_EQ(XP_EVENT_ADAPTER_STATE, event);
    EXPECT_EQ(4, r.m_PortIndex);
    EXPECT_EQ(0, r.m_NewState);

    source.Stop();
    EXPECT_EQ(KVAPI_E_CANCELLED, source.WaitEvent(&event, &r));
}

} // namespace
