/*
 * Feeds NetlinkParse datagrams built in memory, so no socket or real interface is needed. The
 * tests pass a buffer with the sequence number of the awaited reply, then check the returned
 * status, the rows added to a NetlinkTables and the skipped count. SampleDump supplies a complete
 * reply, used whole, damaged or cut short, while Message builds the single messages of the smaller
 * cases.
 */
#include "os/posix/NetlinkMessages.h"

#include <gtest/gtest.h>

#include "os/posix/NetlinkMessagesTestSupport.h"

namespace {

using namespace NetlinkTest;

TEST(NetlinkMessages, ReadsLinksAddressesRoutesAndNeighbours)
{
    const std::vector<uint8_t> d = SampleDump(77);
    NetlinkTables t;
    int error = 0;
    ASSERT_EQ(NetlinkStatus::Done, NetlinkParse(d.data(), d.size(), 77, t, &error));
    EXPECT_EQ(0, t.skipped);
    ASSERT_EQ(1u, t.links.size());
    const XpAdapterInfo& l = t.links[0];
    EXPECT_EQ("eth0.7", l.name);
    EXPECT_EQ(4, l.index);
    EXPECT_TRUE(l.IsEthernetWithMac());
    EXPECT_EQ(0x0A, l.mac[5]);
    EXPECT_EQ(7, l.vlanId);
    EXPECT_EQ(2, l.lowerIndex);
    EXPECT_EQ(XP_OPER_UP, l.operState);
    ASSERT_EQ(1u, t.addresses.size());
    EXPECT_EQ(24, t.addresses[0].address.prefix);
    EXPECT_EQ(2, t.addresses[0].address.addr[3]);
    ASSERT_EQ(1u, t.routes.size());
    EXPECT_TRUE(t.routes[0].hasGateway);
    EXPECT_EQ(4, t.routes[0].oif);
    ASSERT_EQ(1u, t.neighbours.size());
    EXPECT_TRUE(t.neighbours[0].usable);
    EXPECT_EQ(9, t.neighbours[0].mac[5]);
}

TEST(NetlinkMessages, OperationalStates)
{
    struct Case {
        unsigned flags;
        int oper; // -1: no attribute
        int expected;
    };
    // An interface without IFF_UP is down whatever state it reports. IF_OPER_UNKNOWN is settled by
    // the flags: with IFF_LOWER_UP it counts as up, with IFF_UP alone as lacking a carrier.
    const Case cases[] = {
        {0, IF_OPER_UP, XP_OPER_DOWN},
        {IFF_UP, IF_OPER_DOWN, XP_OPER_NO_CARRIER},
        {IFF_UP, IF_OPER_DORMANT, XP_OPER_DORMANT},
        {IFF_UP | IFF_LOWER_UP, IF_OPER_UP, XP_OPER_UP},
        {IFF_UP | IFF_LOWER_UP, IF_OPER_UNKNOWN, XP_OPER_UP},
        {IFF_UP, IF_OPER_UNKNOWN, XP_OPER_NO_CARRIER},
        {IFF_UP | IFF_LOWER_UP, -1, XP_OPER_UP},
    };
    for (const Case& c : cases)
    {
        ifinfomsg ifi{};
        ifi.ifi_index = 3;
        ifi.ifi_flags = c.flags;
        // Without NLM_F_MULTI this message is the whole answer, so Done is expected although no
        // NLMSG_DONE follows.
        Message m(RTM_NEWLINK, 0, 1, ifi);
        if (c.oper >= 0)
            m.Value<uint8_t>(IFLA_OPERSTATE, static_cast<uint8_t>(c.oper));
        const auto b = m.Bytes();
        NetlinkTables t;
        ASSERT_EQ(NetlinkStatus::Done, NetlinkParse(b.data(), b.size(), 1, t, nullptr));
        ASSERT_EQ(1u, t.links.size());
        EXPECT_EQ(c.expected, t.links[0].operState) << c.flags << " " << c.oper;
    }
}

TEST(NetlinkMessages, ErrorsAcknowledgementsAndOtherSequences)
{
    nlmsgerr e{};
    // The message carries the errno negated and the parser hands it back positive. Zero in the
    // same field is an acknowledgement and gives Done.
    e.error = -ENODEV;
    const auto err = Message(NLMSG_ERROR, 0, 5, e).Bytes();
    NetlinkTables t;
    int error = 0;
    EXPECT_EQ(NetlinkStatus::Error, NetlinkParse(err.data(), err.size(), 5, t, &error));
    EXPECT_EQ(ENODEV, error);
    e.error = 0;
    const auto ack = Message(NLMSG_ERROR, 0, 5, e).Bytes();
    EXPECT_EQ(NetlinkStatus::Done, NetlinkParse(ack.data(), ack.size(), 5, t, &error));
    // Another request's messages are not ours.
    const auto other = SampleDump(6);
    // This dump has its own NLMSG_DONE, but under sequence 6, so it must not end the reply to
    // request 5.
    EXPECT_EQ(NetlinkStatus::More, NetlinkParse(other.data(), other.size(), 5, t, &error));
    EXPECT_TRUE(t.links.empty());
}

TEST(NetlinkMessages, DamagedMessagesAreSkippedAndCounted)
{
    std::vector<uint8_t> d = SampleDump(9);
    // An attribute claiming more than its message holds: the link message is dropped, the rest kept.
    const size_t nameAttr = NLMSG_HDRLEN + NLMSG_ALIGN(sizeof(ifinfomsg));
    const uint16_t huge = 0xFFF0;
    // rta_len is the attribute's first field, so these two bytes at offset 16 + 16 = 32 make the
    // name claim 65520 bytes. The message's own length stays intact, which lets the parser find
    // the next one.
    std::memcpy(d.data() + nameAttr, &huge, 2);
    NetlinkTables t;
    ASSERT_EQ(NetlinkStatus::Done, NetlinkParse(d.data(), d.size(), 9, t, nullptr));
    EXPECT_EQ(1, t.skipped);
    EXPECT_TRUE(t.links.empty());
    EXPECT_EQ(1u, t.addresses.size());

    // A message longer than the datagram ends the datagram; every cut stays inside the buffer.
    const std::vector<uint8_t> whole = SampleDump(9);
    for (size_t cut = 0; cut < whole.size(); ++cut)
    {
        std::vector<uint8_t> part(whole.begin(), whole.begin() + static_cast<long>(cut));
        NetlinkTables p;
        // The result is not checked, as a cut may fall between two messages or inside one; only
        // the reads matter here.
        NetlinkParse(part.data(), part.size(), 9, p, nullptr);
    }
}

TEST(NetlinkMessages, TheDatagramEndStopsEveryMessage)
{
    // A message whose length leaves out its padding, the last bytes of the datagram dropped with it.
    auto unpadded = [](std::vector<uint8_t> b, size_t missing) {
        nlmsghdr h;
        std::memcpy(&h, b.data(), sizeof(h));
        // In link() the name takes 5 bytes with its zero and is padded to 8, so a missing of 3
        // removes just the padding: 44 becomes 41. Rounding 41 up again to reach the next message
        // would land past the datagram's end.
        h.nlmsg_len -= static_cast<uint32_t>(missing);
        std::memcpy(b.data(), &h, sizeof(h));
        b.resize(b.size() - missing);
        return b;
    };
    ifinfomsg ifi{};
    ifi.ifi_index = 3;
    const auto link = [&](uint32_t seq) {
        // NLM_F_MULTI with no NLMSG_DONE after it leaves the dump open, hence More in every case.
        return Message(RTM_NEWLINK, NLM_F_MULTI, seq, ifi).Text(IFLA_IFNAME, "eth1").Bytes();
    };
    auto join = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
        Join(a, b);
        return a;
    };
    // These 8 of 16 header bytes end before the sequence number, so the fragment counts as skipped
    // whichever request came before it.
    const std::vector<uint8_t> partHeader(sizeof(nlmsghdr) / 2, 0x11);
    struct Case {
        const char* what;
        std::vector<uint8_t> datagram;
        size_t links;
        int skipped;
    };
    const Case cases[] = {
        {"another request's last message without its padding", unpadded(link(6), 3), 0, 0},
        {"our last message without its padding", join(link(6), unpadded(link(5), 3)), 1, 0},
        {"a header cut short after another request's message", join(link(6), partHeader), 0, 1},
        {"a header cut short after our message", join(link(5), partHeader), 1, 1},
    };
    for (const Case& c : cases)
    {
        // A copy of exactly the datagram's size, so that a read past it is seen by a sanitizer build.
        const std::vector<uint8_t> d(c.datagram.begin(), c.datagram.end());
        NetlinkTables t;
        EXPECT_EQ(NetlinkStatus::More, NetlinkParse(d.data(), d.size(), 5, t, nullptr)) << c.what;
        EXPECT_EQ(c.links, t.links.size()) << c.what;
        EXPECT_EQ(c.skipped, t.skipped) << c.what;
    }
}

} // namespace
