/*
 * A Message starts with a header and a fixed body, grows by chained attribute calls and gets its
 * total length only when Bytes() copies it out. Join strings such copies into one datagram, as
 * SampleDump does for a full reply. Pieces are padded to 4 bytes, so messages can follow each
 * other directly.
 */
#pragma once
// Builds rtnetlink messages as the kernel lays them out, for the parser's tests and fuzz seeds.

#include <linux/if.h>
#include <linux/if_arp.h>
#include <linux/if_link.h>
#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace NetlinkTest {

class Message {
public:
    // Fixed is copied byte for byte, so it must be a plain struct or integer laid out as the
    // message type expects.
    template <typename Fixed>
    Message(uint16_t type, uint16_t flags, uint32_t seq, const Fixed& fixed)
    {
        m_Bytes.resize(NLMSG_HDRLEN);
        nlmsghdr h{};
        h.nlmsg_type = type;
        h.nlmsg_flags = flags;
        h.nlmsg_seq = seq;
        std::memcpy(m_Bytes.data(), &h, sizeof(h));
        Append(&fixed, sizeof(Fixed));
    }
    Message& Attr(uint16_t type, const void* data, size_t size)
    {
        rtattr a{};
        a.rta_type = type;
        // Counts the 4-byte attribute header and the payload but not the padding: "eth1" with its
        // zero gives 4 + 5 = 9, though 12 bytes are used. The field has 16 bits, so a payload may
        // not exceed 65531 bytes.
        a.rta_len = static_cast<unsigned short>(RTA_LENGTH(size));
        Append(&a, sizeof(a));
        Append(data, size);
        return *this;
    }
    Message& Text(uint16_t type, const std::string& s) { return Attr(type, s.c_str(), s.size() + 1); }
    // T decides the payload's width, so callers name it where the argument's own type could differ
    // from the attribute's.
    template <typename T>
    Message& Value(uint16_t type, T v) { return Attr(type, &v, sizeof(v)); }
    // A nested attribute made of the attributes of another message body.
    Message& Nest(uint16_t type, const std::vector<uint8_t>& inner) { return Attr(type, inner.data(), inner.size()); }

    std::vector<uint8_t> Bytes() const
    {
        // Working on a copy leaves the message open for more attributes and lets the result
        // outlive a temporary Message.
        std::vector<uint8_t> b = m_Bytes;
        nlmsghdr h;
        std::memcpy(&h, b.data(), sizeof(h));
        h.nlmsg_len = static_cast<uint32_t>(b.size());
        std::memcpy(b.data(), &h, sizeof(h));
        return b;
    }

private:
    void Append(const void* p, size_t n)
    {
        // An offset, not a pointer, since resize may move the buffer; for the same reason p must
        // not point into m_Bytes.
        const size_t at = m_Bytes.size();
        m_Bytes.resize(at + NLMSG_ALIGN(n), 0);
        std::memcpy(m_Bytes.data() + at, p, n);
    }
    std::vector<uint8_t> m_Bytes;
};

// Attributes alone (for nesting).
inline std::vector<uint8_t> Attrs(std::initializer_list<std::pair<uint16_t, std::vector<uint8_t>>> list)
{
    std::vector<uint8_t> out;
    for (const auto& [type, data] : list)
    {
        rtattr a{};
        a.rta_type = type;
        a.rta_len = static_cast<unsigned short>(RTA_LENGTH(data.size()));
        const size_t at = out.size();
        out.resize(at + RTA_SPACE(data.size()), 0);
        std::memcpy(out.data() + at, &a, sizeof(a));
        std::memcpy(out.data() + at + RTA_LENGTH(0), data.data(), data.size());
    }
    return out;
}

inline void Join(std::vector<uint8_t>& to, const std::vector<uint8_t>& more) { to.insert(to.end(), more.begin(), more.end()); }

// A dump of one VLAN link, one address, one default route and one neighbour, then its end.
inline std::vector<uint8_t> SampleDump(uint32_t seq)
{
    std::vector<uint8_t> d;
    ifinfomsg ifi{};
    ifi.ifi_type = ARPHRD_ETHER;
    ifi.ifi_index = 4;
    ifi.ifi_flags = IFF_UP | IFF_LOWER_UP;
    const uint8_t mac[6] = {2, 0, 0, 0, 0, 0x0A};
    const uint16_t vlanId = 7;
    std::vector<uint8_t> vlanData(sizeof(vlanId));
    std::memcpy(vlanData.data(), &vlanId, sizeof(vlanId));
    // Built from the inside out: the VLAN id takes 4 + 2 bytes, padded to 8, IFLA_INFO_DATA makes
    // that 12, and the kind adds another 12, 24 in all.
    const std::vector<uint8_t> linkInfo =
        Attrs({{IFLA_INFO_KIND, {'v', 'l', 'a', 'n', 0}}, {IFLA_INFO_DATA, Attrs({{IFLA_VLAN_ID, vlanData}})}});
    // Keep the link first and its name as the first attribute: the damage test overwrites the
    // length at that fixed offset.
    Join(d, Message(RTM_NEWLINK, NLM_F_MULTI, seq, ifi)
                .Text(IFLA_IFNAME, "eth0.7")
                .Attr(IFLA_ADDRESS, mac, 6)
                .Value<int32_t>(IFLA_LINK, 2)
                .Value<uint8_t>(IFLA_OPERSTATE, IF_OPER_UP)
                .Nest(IFLA_LINKINFO, linkInfo)
                .Bytes());
    ifaddrmsg ifa{};
    ifa.ifa_family = AF_INET;
    ifa.ifa_prefixlen = 24;
    ifa.ifa_index = 4;
    const uint8_t ip[4] = {172, 16, 7, 2};
    Join(d, Message(RTM_NEWADDR, NLM_F_MULTI, seq, ifa).Attr(IFA_ADDRESS, ip, 4).Attr(IFA_LOCAL, ip, 4).Bytes());
    // rtm_dst_len stays 0 and no destination is added, which makes this the default route.
    rtmsg rtm{};
    rtm.rtm_family = AF_INET;
    rtm.rtm_table = RT_TABLE_MAIN;
    rtm.rtm_type = RTN_UNICAST;
    const uint8_t gw[4] = {172, 16, 7, 1};
    Join(d, Message(RTM_NEWROUTE, NLM_F_MULTI, seq, rtm).Attr(RTA_GATEWAY, gw, 4).Value<int32_t>(RTA_OIF, 4).Bytes());
    ndmsg nd{};
    nd.ndm_family = AF_INET;
    nd.ndm_ifindex = 4;
    nd.ndm_state = NUD_REACHABLE;
    const uint8_t peer[4] = {172, 16, 7, 9};
    const uint8_t peerMac[6] = {2, 9, 9, 9, 9, 9};
    Join(d, Message(RTM_NEWNEIGH, NLM_F_MULTI, seq, nd).Attr(NDA_DST, peer, 4).Attr(NDA_LLADDR, peerMac, 6).Bytes());
    // NLMSG_DONE carries an integer status as its body; zero means the dump ended without error.
    const int32_t zero = 0;
    Join(d, Message(NLMSG_DONE, NLM_F_MULTI, seq, zero).Bytes());
    return d;
}

} // namespace NetlinkTest
