/*
 * Runs the network object against a table of made-up adapters installed as the process-wide
 * adapter source, so the results do not depend on the machine. The fixture builds that table and
 * replaces the neighbour wait's sleep with a counter, which lets waits of seconds pass at once.
 * The free functions reach the same table through GetXp. The driver requests are tested apart,
 * against a small driver that is registered for one test and taken out again.
 */
#include "os/posix/XpNetworkPosix.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <array>
#include <cstring>
#include <memory>

#include "core/KvUtil.h"
#include "os/IXpDriverDevice.h"
#include "os/Xp.h"
#include "os/XpAdapterSource.h"
#include "os/XpDriverIo.h"
#include "os/XpDriverRegistry.h"

namespace {

using Bytes = std::array<uint8_t, 16>;

// The address fills the first 4 bytes and the rest stay zero, so whole arrays can be compared.
// EXPECT is used because ASSERT cannot return from a function that has a result.
Bytes V4(const char* t)
{
    Bytes b{};
    EXPECT_EQ(1, inet_pton(AF_INET, t, b.data())) << t;
    return b;
}

Bytes V6(const char* t)
{
    Bytes b{};
    EXPECT_EQ(1, inet_pton(AF_INET6, t, b.data())) << t;
    return b;
}

XpAdapterAddress Addr(const char* text, int prefix)
{
    XpAdapterAddress a;
    // A colon marks the text as IPv6; dotted IPv4 text never has one.
    a.ipv6 = std::strchr(text, ':') != nullptr;
    const Bytes b = a.ipv6 ? V6(text) : V4(text);
    std::memcpy(a.addr, b.data(), 16);
    a.prefix = prefix;
    return a;
}

// The first byte 0x02 marks a locally administered address. None of the interfaces in SetUp has
// kMacNone.
constexpr uint8_t kMacA[6] = {0x02, 0, 0, 0, 0, 0x0A};
constexpr uint8_t kMacB[6] = {0x02, 0, 0, 0, 0, 0x0B};
constexpr uint8_t kMacNone[6] = {0x02, 0, 0, 0, 0, 0xEE};

// up sets the administrative and the operational state together; tests that need them apart change
// the entry later. The adapter counts as physical unless the caller clears that.
XpAdapterInfo Adapter(const char* name, int index, const uint8_t* mac, bool up)
{
    XpAdapterInfo a;
    a.name = name;
    a.index = index;
    std::memcpy(a.mac, mac, 6);
    a.macLength = 6;
    a.ethernet = true;
    a.adminUp = up;
    a.operState = up ? XP_OPER_UP : XP_OPER_DOWN;
    a.physical = true;
    return a;
}

// The machine of these tests: eth0 (A) up with IPv4 and IPv6 and a gateway, VLAN 7 over it, eth1
// (B) down but keeping its address, a loopback.
class NetworkTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Not marked as Ethernet and given no MAC, so the lookups by MAC and the adapter list pass
        // it by.
        XpAdapterInfo lo;
        lo.name = "lo";
        lo.index = 1;
        lo.adminUp = true;
        lo.operState = XP_OPER_UP;
        lo.addresses = {Addr("127.0.0.1", 8)};

        XpAdapterInfo a = Adapter("eth0", 2, kMacA, true);
        // Two IPv4 addresses show that the first one is chosen, and there is one IPv6 address for
        // each kind that can be asked for.
        a.addresses = {Addr("192.168.10.5", 24), Addr("192.168.10.6", 24), Addr("fd00:1::5", 64),
                       Addr("2001:db8:1::5", 64), Addr("fe80::a", 64)};
        a.hasGateway4 = true;
        std::memcpy(a.gateway4, V4("192.168.10.1").data(), 4);

        XpAdapterInfo b = Adapter("eth1", 3, kMacB, false);
        b.addresses = {Addr("10.9.0.2", 16)};

        // Shares the MAC of eth0, and lowerIndex 2 ties it to that adapter. It is not physical, so
        // it would not count as a network card while down.
        XpAdapterInfo vlan = Adapter("eth0.7", 4, kMacA, true);
        vlan.vlanId = 7;
        vlan.lowerIndex = 2;
        vlan.physical = false;
        vlan.addresses = {Addr("172.16.7.2", 24)};

        m_Table = std::make_shared<XpAdapterTable>();
        m_Table->SetAdapters({vlan, b, lo, a}); // the table keeps index order whatever the order given
        // Set for the whole process: both m_Net and the object behind GetXp now read this table.
        XpSetAdapterSource(m_Table);
        // No time passes. The total grows before the callback runs, so the callback can act at a
        // chosen moment of the wait.
        m_Net.SetSleep([this](int ms) {
            m_Slept += ms;
            if (m_OnSleep)
                m_OnSleep();
        });
    }
    // Gives up the table so that it does not reach into later tests.
    void TearDown() override { XpSetAdapterSource(nullptr); }

    std::shared_ptr<XpAdapterTable> m_Table;
    XpNetworkPosix m_Net;
    int m_Slept = 0;
    std::function<void()> m_OnSleep;
};

TEST_F(NetworkTable, AdapterIpConfigForEveryKind)
{
    // hint is the address handed in for a subnet search, and prefixBytes is the number of 0xFF
    // bytes expected at the front of the mask.
    struct Case {
        int vlan;
        int kind;
        const char* hint;
        KVAPI_RESULT result;
        const char* address;
        int prefixBytes;
        int ifIndex;
    };
    const Case cases[] = {
        {0, NW_ADDR_IPV4, nullptr, KVAPI_OK, "192.168.10.5", 3, 2},
        {0, NW_ADDR_IPV6_LINK_LOCAL, nullptr, KVAPI_OK, "fe80::a", 8, 2},
        {0, NW_ADDR_IPV6_UNIQUE_LOCAL, nullptr, KVAPI_OK, "fd00:1::5", 8, 2},
        {0, NW_ADDR_IPV6_NONE, nullptr, KVAPI_E_NO_ADAPTER_IP_ADDR, nullptr, 0, 0},
        {0, NW_ADDR_IPV6_SUBNET, "2001:db8:1::77", KVAPI_OK, "2001:db8:1::5", 8, 2},
        {0, NW_ADDR_IPV6_SUBNET, "2001:db8:2::77", KVAPI_E_NO_ADAPTER_IP_ADDR, nullptr, 0, 0},
        {7, NW_ADDR_IPV4, nullptr, KVAPI_OK, "172.16.7.2", 3, 4},
        {8, NW_ADDR_IPV4, nullptr, KVAPI_E_VLAN_NOT_FOUND, nullptr, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "vlan " << c.vlan << " kind " << c.kind);
        // The subnet search reads its wanted address from the output buffer, so the hint goes in
        // there.
        Bytes address = c.hint ? V6(c.hint) : Bytes{};
        Bytes mask{}, gw{};
        // Filled with a pattern so that a gateway the method zeroes can be told from one it never
        // wrote.
        gw.fill(0xAA);
        int index = -1;
        ASSERT_EQ(c.result, m_Net.GetAdapterIpConfig(kMacA, c.vlan, c.kind, address.data(), mask.data(), gw.data(), &index));
        if (c.result != KVAPI_OK)
            continue;
        const bool v6 = c.kind != NW_ADDR_IPV4;
        EXPECT_EQ(v6 ? V6(c.address) : V4(c.address), address);
        Bytes wantMask{};
        // Prefix 24 gives 3 bytes and prefix 64 gives 8; the bytes after them must still be zero.
        std::fill_n(wantMask.begin(), c.prefixBytes, 0xFF);
        EXPECT_EQ(wantMask, mask);
        EXPECT_EQ(c.ifIndex, index);
        // Only eth0 has a gateway, and only for IPv4. For the VLAN just 4 bytes are checked,
        // because the other 12 keep the 0xAA pattern.
        if (c.vlan == 0 && !v6)
            EXPECT_EQ(0, std::memcmp(gw.data(), V4("192.168.10.1").data(), 4));
        else
            EXPECT_TRUE(std::all_of(gw.begin(), gw.begin() + (v6 ? 16 : 4), [](uint8_t x) { return x == 0; }));
    }
}

TEST_F(NetworkTable, AdapterIpConfigOfMissingAndDownAdapters)
{
    Bytes address{};
    // Kind 0 finds IPv4 addresses here. Mask, gateway and index are optional and may be null.
    EXPECT_EQ(KVAPI_E_NW_DRIVER, m_Net.GetAdapterIpConfig(kMacNone, 0, 0, address.data(), nullptr, nullptr, nullptr));
    // A down adapter keeps its configured address (the kernel keeps it).
    int index = 0;
    ASSERT_EQ(KVAPI_OK, m_Net.GetAdapterIpConfig(kMacB, 0, 0, address.data(), nullptr, nullptr, &index));
    EXPECT_EQ(0, std::memcmp(address.data(), V4("10.9.0.2").data(), 4));
    EXPECT_EQ(3, index);
    // A down virtual adapter is not a network card, so it does not count.
    m_Table->UpdateAdapter(3, [](XpAdapterInfo& a) { a.physical = false; });
    // The address is still in the table, but without the physical mark a down interface is
    // skipped, as if the MAC were unknown.
    EXPECT_EQ(KVAPI_E_NW_DRIVER, m_Net.GetAdapterIpConfig(kMacB, 0, 0, address.data(), nullptr, nullptr, nullptr));
}

TEST_F(NetworkTable, AdapterListOrderRecordsAndDuplicateRule)
{
    AdapterRecord r[8];
    // A value the method cannot return, so the checks show that count was written.
    int count = -1;
    ASSERT_EQ(KVAPI_OK, m_Net.GetAdapterList(8, &count, r));
    ASSERT_EQ(3, count); // eth0, eth1, eth0.7; the loopback is not Ethernet
    // The records come in index order, 2, 3 and 4, though SetUp gave the adapters in another
    // order.
    EXPECT_EQ(2, r[0].m_IfIndex);
    EXPECT_EQ(0, std::memcmp(r[0].m_MacAddress, kMacA, 6));
    EXPECT_EQ(6, r[0].m_MacLength);
    EXPECT_EQ(0, std::memcmp(r[0].m_IpV4, V4("192.168.10.5").data(), 4));
    EXPECT_EQ(HashDjb2("eth0"), r[0].m_NameHash);
    EXPECT_EQ(3, r[1].m_IfIndex);
    EXPECT_EQ(4, r[2].m_IfIndex);

    count = -1;
    // eth0 fills the only place and eth1 no longer fits. The first record is kept and counted
    // although the call fails.
    EXPECT_EQ(KVAPI_E_BUF_TOO_SMALL, m_Net.GetAdapterList(1, &count, r));
    EXPECT_EQ(1, count);

    // Of adapters without an address only the first is listed.
    XpAdapterInfo x = Adapter("x0", 10, kMacNone, true), y = Adapter("y0", 11, kMacNone, true);
    m_Table->SetAdapters({x, y});
    ASSERT_EQ(KVAPI_OK, m_Net.GetAdapterList(8, &count, r));
    EXPECT_EQ(1, count);
    m_Table->SetAdapters({});
    // An empty table is an error, unlike a table in which no adapter qualifies, and count is reset
    // to 0 before that is found out.
    EXPECT_EQ(KVAPI_E_NOT_FOUND, m_Net.GetAdapterList(8, &count, r));
    EXPECT_EQ(0, count);
}

TEST_F(NetworkTable, AdminAndOperStatusWithCachedIndex)
{
    bool up = false;
    // 0 means that no index is cached, so the whole table is read and the index is filled in.
    int index = 0;
    ASSERT_EQ(KVAPI_OK, m_Net.GetAdminStatus(kMacA, 0, 0, &up, &index));
    EXPECT_TRUE(up);
    EXPECT_EQ(2, index);
    ASSERT_EQ(KVAPI_OK, m_Net.GetOperStatus(kMacA, 0, 0, &up));
    EXPECT_TRUE(up);

    // A stale cached index (the adapter came back under another one) falls back to the table.
    m_Table->UpdateAdapter(2, [](XpAdapterInfo& a) { a.index = 2; a.adminUp = false; a.operState = XP_OPER_DOWN; });
    index = 3; // eth1's: another MAC
    // Index 3 is rejected by its MAC. In the table eth0 is now down, so the search passes index 2
    // and ends at the VLAN interface with index 4.
    ASSERT_EQ(KVAPI_OK, m_Net.GetAdminStatus(kMacA, 0, 0, &up, &index));
    EXPECT_TRUE(up); // the VLAN interface with the same MAC is the first that is not down
    EXPECT_EQ(4, index);

    // Up without a carrier: administratively up, not operational.
    m_Table->UpdateAdapter(3, [](XpAdapterInfo& a) { a.adminUp = true; a.operState = XP_OPER_NO_CARRIER; });
    ASSERT_EQ(KVAPI_OK, m_Net.GetOperStatus(kMacB, 0, 0, &up));
    EXPECT_FALSE(up);
    index = 3;
    // The cached index is accepted this time: the MAC fits, and an interface without a carrier is
    // not down.
    ASSERT_EQ(KVAPI_OK, m_Net.GetAdminStatus(kMacB, 0, 0, &up, &index));
    EXPECT_TRUE(up);

    // An unknown MAC is an error in both calls and not an adapter that is down.
    EXPECT_EQ(KVAPI_E_INTERNAL, m_Net.GetAdminStatus(kMacNone, 0, 0, &up, &index));
    EXPECT_EQ(KVAPI_E_INTERNAL, m_Net.GetOperStatus(kMacNone, 0, 0, &up));
}

TEST_F(NetworkTable, BestRouteOnLinkAndThroughTheGateway)
{
    Bytes hop{};
    // The pattern makes sure that the zeros checked next were written by the call.
    hop.fill(0xAA);
    ASSERT_EQ(KVAPI_OK, m_Net.GetBestRoute(0, false, V4("192.168.10.5").data(), 0, V4("192.168.10.77").data(), hop.data()));
    // The destination lies in the /24 of eth0, so there is no gateway on the way and the next hop
    // is all zeros.
    EXPECT_EQ(0, std::memcmp(hop.data(), Bytes{}.data(), 4));
    ASSERT_EQ(KVAPI_OK, m_Net.GetBestRoute(2, false, V4("192.168.10.5").data(), 0, V4("8.8.8.8").data(), hop.data()));
    // Outside each prefix in the table the route goes through the gateway of eth0.
    EXPECT_EQ(0, std::memcmp(hop.data(), V4("192.168.10.1").data(), 4));
    // No adapter has an IPv6 gateway and the destination lies in none of their prefixes, so there
    // is no route.
    EXPECT_EQ(KVAPI_E_NOT_FOUND, m_Net.GetBestRoute(0, true, nullptr, 0, V6("2001:db8:9::1").data(), hop.data()));
}

TEST_F(NetworkTable, NeighbourFromTheTableOrAfterOneRequest)
{
    XpNeighbour n;
    std::memcpy(n.addr, V4("192.168.10.20").data(), 4);
    n.ifIndex = 2;
    // Without this mark the lookup would pass the entry over.
    n.usable = true;
    const uint8_t mac[6] = {0x02, 1, 2, 3, 4, 5};
    std::memcpy(n.mac, mac, 6);
    m_Table->SetNeighbours({n});
    uint8_t got[6] = {};
    ASSERT_EQ(KVAPI_OK, m_Net.ResolveMacAddress(V4("192.168.10.5").data(), V4("192.168.10.20").data(), false, 2, got));
    EXPECT_EQ(0, std::memcmp(got, mac, 6));
    // Found at the first look, so no request was sent.
    EXPECT_EQ(0, m_Table->GetProvokeCount());

    // Unknown: one request, then the entry appears during the wait.
    m_OnSleep = [&] {
        // True after the third sleep of 100 ms. The entry is then in the table before the look
        // that follows this sleep.
        if (m_Slept == 300) {
            XpNeighbour late = n;
            std::memcpy(late.addr, V4("192.168.10.21").data(), 4);
            m_Table->SetNeighbours({n, late});
        }
    };
    ASSERT_EQ(KVAPI_OK, m_Net.ResolveMacAddress(nullptr, V4("192.168.10.21").data(), false, 2, got));
    // Still a single request, although the table was read again after each of the three sleeps.
    EXPECT_EQ(1, m_Table->GetProvokeCount());
    EXPECT_EQ(300, m_Slept);

    // Never answered: the whole wait, then the failure.
    m_OnSleep = nullptr;
    // The counter adds up over calls and must start again for the full wait to be measured.
    m_Slept = 0;
    EXPECT_EQ(KVAPI_E_DST_MAC_ADDR, m_Net.ResolveMacAddress(nullptr, V4("192.168.10.99").data(), false, 2, got));
    // All 30 steps of 100 ms were slept.
    EXPECT_EQ(XpNetworkPosix::kResolveWaitMs, m_Slept);
}

TEST_F(NetworkTable, AdapterAddressChecksAndLoopbackRule)
{
    // The second address of eth0: here any address of the adapter will do, not just the first.
    EXPECT_EQ(KVAPI_OK, m_Net.CheckAdapterAddress(false, kMacA, 0, V4("192.168.10.6").data()));
    EXPECT_EQ(KVAPI_OK, m_Net.CheckAdapterAddress(false, kMacA, 0, V4("172.16.7.2").data())); // on its VLAN
    EXPECT_EQ(KVAPI_OK, m_Net.CheckAdapterAddress(true, kMacA, 0, V6("fd00:1::5").data()));
    EXPECT_EQ(KVAPI_E_INVALID_IP_ADDR, m_Net.CheckAdapterAddress(false, kMacB, 0, V4("10.9.0.2").data())); // down
    // The address exists, but on an adapter with another MAC.
    EXPECT_EQ(KVAPI_E_INVALID_IP_ADDR, m_Net.CheckAdapterAddress(false, kMacA, 0, V4("10.9.0.2").data()));

    // Passes with a MAC that no adapter has, because loopback is decided without it.
    EXPECT_EQ(KVAPI_OK, NwCheckLocalAddress(false, kMacNone, 0, V4("127.0.0.1").data(), true));
    EXPECT_EQ(KVAPI_E_INVALID_IP_ADDR, NwCheckLocalAddress(false, kMacNone, 0, V4("127.0.0.1").data(), false));
    EXPECT_EQ(KVAPI_OK, NwCheckLocalAddress(true, kMacNone, 0, V6("::1").data(), true));
    // Not a loopback address, so allowLoopback has no effect and the adapters decide.
    EXPECT_EQ(KVAPI_OK, NwCheckLocalAddress(false, kMacA, 0, V4("192.168.10.5").data(), false));

    m_Table->SetHasIpv6(false);
    // IPv4 counts as supported whatever the source says about IPv6.
    EXPECT_TRUE(NwIsIpv6Supported(false));
    EXPECT_FALSE(NwIsIpv6Supported(true));
    EXPECT_FALSE(NwIsVistaOrLater());
}

// The network-adapter driver of the tests: version 4.3.2.1, and VLAN 5 only.
class NwApDriver : public IXpDriverDevice {
public:
    // Completes each request exactly once on every path, with the number of bytes written, or 0
    // for a failure.
    void IoControl(const std::shared_ptr<XpDriverIo>& io) override
    {
        // The output must have room for four 32-bit numbers.
        if (io->GetCode() == 0xB02C7074 && io->GetOutSize() >= 16)
        {
            const int32_t v[4] = {4, 3, 2, 1};
            std::memcpy(io->GetOut(), v, 16);
            io->Complete(XP_ERROR_SUCCESS, 16);
            return;
        }
        // Accepts only the exact 12-byte request that GetVlanAdapterId builds, with the VLAN
        // number at byte 8.
        if (io->GetCode() == 0xB02C7070 && io->GetInSize() == 12 && io->GetOutSize() >= 16)
        {
            int32_t vlan;
            std::memcpy(&vlan, io->GetIn() + 8, 4);
            if (vlan != 5)
            {
                // The one status that the caller reports as an unknown VLAN; other failures count
                // as driver errors.
                io->Complete(0xE0000006, 0);
                return;
            }
            // The same byte throughout, so that checking the last one shows the id arrived in
            // full.
            std::memset(io->GetOut(), 0x5A, 16);
            io->Complete(XP_ERROR_SUCCESS, 16);
            return;
        }
        io->Complete(XP_ERROR_INVALID_FUNCTION, 0);
    }
};

TEST(NetworkAdapterDriver, VersionAndVlanAdapterWithAndWithoutTheDriver)
{
    int v[4] = {};
    uint8_t id[16] = {};
    // Without the driver the two calls report the same cause by different codes.
    EXPECT_EQ(KVAPI_E_NO_DEVICE, GetXp()->GetNetwork()->GetNwApDriverVersion(&v[0], &v[1], &v[2], &v[3]));
    EXPECT_EQ(KVAPI_E_NWAP_DRIVER, GetVlanAdapterId(kMacA, 5, id));

    auto driver = std::make_shared<NwApDriver>();
    XpDriverInterface nwap;
    // Must equal the path that the network code opens, or the driver is not found.
    nwap.path = "\\\\.\\KvaNwAp";
    ASSERT_EQ(KVAPI_OK, XpDriverRegistry::Get().Add(driver, {nwap}));
    EXPECT_EQ(KVAPI_OK, GetXp()->GetNetwork()->GetNwApDriverVersion(&v[0], &v[1], &v[2], &v[3]));
    EXPECT_EQ(4, v[0]);
    EXPECT_EQ(1, v[3]);
    ASSERT_EQ(KVAPI_OK, GetVlanAdapterId(kMacA, 5, id));
    EXPECT_EQ(0x5A, id[15]);
    // VLAN 6 is unknown to a driver that answers, which must not look like a missing driver.
    EXPECT_EQ(KVAPI_E_VLAN_NOT_FOUND, GetVlanAdapterId(kMacA, 6, id));
    // The registry outlives this test, so the driver is taken out for the tests that expect none.
    XpDriverRegistry::Get().Remove(driver.get());
}

} // namespace
