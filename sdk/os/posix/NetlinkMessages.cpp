/*
 * Turns datagrams from the kernel's routing netlink socket into tables of links, addresses, routes
 * and neighbours. NetlinkParse frames the messages, picks those that answer the given sequence
 * number and passes each body to the parser for its type, which walks the attributes and appends
 * at most one row. Rows are appended only after a body has been fully checked, so a malformed one
 * adds to the skipped count and leaves no partial row. The tables build up over several calls: a
 * dump may span many datagrams, and the caller goes on while the status is More.
 */
#include "os/posix/NetlinkMessages.h"

#include <linux/if.h>
#include <linux/if_arp.h>
#include <linux/if_link.h>
#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <cstring>
#include <string>

namespace {

constexpr size_t Align4(size_t n) { return (n + 3) & ~size_t{3}; }

// One attribute: its type and payload inside the message.
struct Attr {
    uint16_t type;
    const uint8_t* data;
    size_t size;
};

// Walks the attributes of [data, data + size); false when one of them does not fit.
template <typename F>
bool ForEachAttr(const uint8_t* data, size_t size, F&& f)
{
    size_t pos = 0;
    // Here pos never exceeds size, so the subtraction cannot wrap. Fewer than four bytes left over
    // are ignored.
    while (size - pos >= sizeof(rtattr))
    {
        rtattr a;
        // Copied out, because the buffer need not be aligned for the structure.
        std::memcpy(&a, data + pos, sizeof(a));
        // A length below the header's own size would make the payload size wrap and, at 0, keep
        // the loop from advancing.
        if (a.rta_len < sizeof(rtattr) || a.rta_len > size - pos)
            return false;
        // The mask removes the nested and byte-order flags that share the type field, so that the
        // type compares equal to the plain constants.
        f(Attr{static_cast<uint16_t>(a.rta_type & NLA_TYPE_MASK), data + pos + sizeof(rtattr), a.rta_len - sizeof(rtattr)});
        // A length of 6 moves on by 8. If only those 6 bytes were left, pos is now past size and
        // the loop must stop.
        pos += Align4(a.rta_len);
        if (pos > size)
            break; // the last attribute's padding may be missing
    }
    return true;
}

template <typename T>
T Read(const Attr& a)
{
    T v{};
    std::memcpy(&v, a.data, std::min(sizeof(T), a.size));
    return v;
}

// Takes the first 4 or 16 bytes; a shorter payload is refused and out is left alone.
bool CopyAddress(const Attr& a, bool ipv6, uint8_t* out)
{
    const size_t n = ipv6 ? 16 : 4;
    if (a.size < n)
        return false;
    std::memcpy(out, a.data, n);
    return true;
}

// An interface that is switched off counts as down whatever else is reported. Otherwise the
// kernel's operational state decides, and the carrier flag serves when that state is absent or
// unknown.
int OperCode(bool adminUp, bool carrier, bool haveOper, uint8_t oper)
{
    if (!adminUp)
        return XP_OPER_DOWN;
    if (haveOper)
    {
        if (oper == IF_OPER_DORMANT)
            return XP_OPER_DORMANT;
        if (oper == IF_OPER_UP || (oper == IF_OPER_UNKNOWN && carrier))
            return XP_OPER_UP;
        return XP_OPER_NO_CARRIER;
    }
    return carrier ? XP_OPER_UP : XP_OPER_NO_CARRIER;
}

// Needs a positive interface index and well-formed top-level attributes, otherwise no link is
// added.
bool ParseLink(const uint8_t* body, size_t size, NetlinkTables& t)
{
    if (size < sizeof(ifinfomsg))
        return false;
    ifinfomsg ifi;
    std::memcpy(&ifi, body, sizeof(ifi));
    XpAdapterInfo info;
    info.index = ifi.ifi_index;
    info.ethernet = ifi.ifi_type == ARPHRD_ETHER;
    info.adminUp = (ifi.ifi_flags & IFF_UP) != 0;
    const bool carrier = (ifi.ifi_flags & IFF_LOWER_UP) != 0;
    bool haveOper = false;
    uint8_t oper = 0;
    // The attributes follow the aligned fixed header. Taking the minimum keeps the size at 0
    // instead of wrapping if the body ends inside the header's padding.
    bool ok = ForEachAttr(body + NLMSG_ALIGN(sizeof(ifi)), size - std::min(size, NLMSG_ALIGN(sizeof(ifi))),
                          [&](const Attr& a) {
        switch (a.type)
        {
        case IFLA_IFNAME:
            // strnlen stops at the terminator or at the payload's end, so a name without a
            // terminator is not read past its attribute.
            info.name.assign(reinterpret_cast<const char*>(a.data), strnlen(reinterpret_cast<const char*>(a.data), a.size));
            break;
        case IFLA_ADDRESS:
            // Hardware addresses vary in length with the link type, so the copy is capped at the
            // room in info.mac and the length is kept beside it.
            info.macLength = static_cast<int>(std::min<size_t>(a.size, sizeof(info.mac)));
            std::memcpy(info.mac, a.data, static_cast<size_t>(info.macLength));
            break;
        case IFLA_LINK:
            info.lowerIndex = Read<int32_t>(a);
            break;
        case IFLA_OPERSTATE:
            haveOper = a.size >= 1;
            oper = Read<uint8_t>(a);
            break;
        // Kind and data are gathered separately and combined after the walk, so their order does
        // not matter. The VLAN number is kept only for kind "vlan", because the numbering of the
        // nested data attributes depends on the kind.
        case IFLA_LINKINFO: {
            bool isVlan = false;
            int vlanId = 0;
            ForEachAttr(a.data, a.size, [&](const Attr& li) {
                if (li.type == IFLA_INFO_KIND)
                    isVlan = std::string(reinterpret_cast<const char*>(li.data), strnlen(reinterpret_cast<const char*>(li.data), li.size)) == "vlan";
                else if (li.type == IFLA_INFO_DATA)
                    ForEachAttr(li.data, li.size, [&](const Attr& d) {
                        if (d.type == IFLA_VLAN_ID && d.size >= 2)
                            vlanId = Read<uint16_t>(d);
                    });
            });
            if (isVlan)
                info.vlanId = vlanId;
            break;
        }
        default:
            break;
        }
    });
    if (!ok || ifi.ifi_index <= 0)
        return false;
    // Worked out after the walk, since the operational state may come anywhere among the
    // attributes.
    info.operState = OperCode(info.adminUp, carrier, haveOper, oper);
    t.links.push_back(std::move(info));
    return true;
}

// A message of another address family returns true without adding a row, so it does not count as
// skipped. The route and neighbour parsers do the same.
bool ParseAddress(const uint8_t* body, size_t size, NetlinkTables& t)
{
    if (size < sizeof(ifaddrmsg))
        return false;
    ifaddrmsg ifa;
    std::memcpy(&ifa, body, sizeof(ifa));
    if (ifa.ifa_family != AF_INET && ifa.ifa_family != AF_INET6)
        return true; // another family: nothing for us
    NetlinkAddress out;
    out.index = static_cast<int>(ifa.ifa_index);
    out.address.ipv6 = ifa.ifa_family == AF_INET6;
    out.address.prefix = ifa.ifa_prefixlen;
    bool haveAddress = false, haveLocal = false;
    uint8_t address[16] = {}, local[16] = {};
    const bool ok = ForEachAttr(body + NLMSG_ALIGN(sizeof(ifa)), size - std::min(size, NLMSG_ALIGN(sizeof(ifa))),
                                [&](const Attr& a) {
        if (a.type == IFA_ADDRESS)
            haveAddress = CopyAddress(a, out.address.ipv6, address);
        else if (a.type == IFA_LOCAL)
            haveLocal = CopyAddress(a, out.address.ipv6, local);
    });
    if (!ok || (!haveAddress && !haveLocal))
        return false;
    // On a point-to-point link IFA_ADDRESS is the peer's; IFA_LOCAL is always our own.
    std::memcpy(out.address.addr, haveLocal ? local : address, 16);
    t.addresses.push_back(out);
    return true;
}

// Keeps the length of the destination prefix but not the destination itself; length 0 marks a
// default route.
bool ParseRoute(const uint8_t* body, size_t size, NetlinkTables& t)
{
    if (size < sizeof(rtmsg))
        return false;
    rtmsg rtm;
    std::memcpy(&rtm, body, sizeof(rtm));
    if (rtm.rtm_family != AF_INET && rtm.rtm_family != AF_INET6)
        return true;
    NetlinkRoute r;
    r.ipv6 = rtm.rtm_family == AF_INET6;
    // The header field has only 8 bits. An RTA_TABLE attribute carries the full number and
    // replaces it during the walk.
    r.table = rtm.rtm_table;
    r.type = rtm.rtm_type;
    r.dstLength = rtm.rtm_dst_len;
    const bool ok = ForEachAttr(body + NLMSG_ALIGN(sizeof(rtm)), size - std::min(size, NLMSG_ALIGN(sizeof(rtm))),
                                [&](const Attr& a) {
        if (a.type == RTA_OIF)
            r.oif = Read<int32_t>(a);
        else if (a.type == RTA_GATEWAY)
            r.hasGateway = CopyAddress(a, r.ipv6, r.gateway);
        else if (a.type == RTA_TABLE)
            r.table = static_cast<int>(Read<uint32_t>(a));
    });
    if (!ok)
        return false;
    t.routes.push_back(r);
    return true;
}

// A neighbour without an IP address is rejected, while one without a hardware address is kept but
// marked unusable.
bool ParseNeighbour(const uint8_t* body, size_t size, NetlinkTables& t)
{
    if (size < sizeof(ndmsg))
        return false;
    ndmsg nd;
    std::memcpy(&nd, body, sizeof(nd));
    if (nd.ndm_family != AF_INET && nd.ndm_family != AF_INET6)
        return true;
    XpNeighbour n;
    n.ipv6 = nd.ndm_family == AF_INET6;
    n.ifIndex = nd.ndm_ifindex;
    bool haveDst = false, haveMac = false;
    const bool ok = ForEachAttr(body + NLMSG_ALIGN(sizeof(nd)), size - std::min(size, NLMSG_ALIGN(sizeof(nd))),
                                [&](const Attr& a) {
        // Only 6-byte hardware addresses are accepted, which is also what the fixed-size copy
        // relies on.
        if (a.type == NDA_DST)
            haveDst = CopyAddress(a, n.ipv6, n.addr);
        else if (a.type == NDA_LLADDR && a.size == 6)
        {
            std::memcpy(n.mac, a.data, 6);
            haveMac = true;
        }
    });
    if (!ok || !haveDst)
        return false;
    // While resolution is unfinished or has failed, the entry cannot be used even if it carries a
    // hardware address.
    n.usable = haveMac && (nd.ndm_state & (NUD_INCOMPLETE | NUD_FAILED)) == 0;
    t.neighbours.push_back(n);
    return true;
}

} // namespace

// Done ends the answer, More asks for the next datagram, and Error stores a positive errno in
// *error if that is not null. Null or empty data gives More.
NetlinkStatus NetlinkParse(const uint8_t* data, size_t size, uint32_t seq, NetlinkTables& tables, int* error)
{
    size_t pos = 0;
    // pos passes size when the last message's padding is missing; every path through the loop,
    // messages of other requests included, must stop there.
    while (data != nullptr && pos < size)
    {
        if (size - pos < sizeof(nlmsghdr))
        {
            ++tables.skipped; // a header cut short by the end of the datagram
            break;
        }
        nlmsghdr h;
        std::memcpy(&h, data + pos, sizeof(h));
        if (h.nlmsg_len < sizeof(nlmsghdr) || h.nlmsg_len > size - pos)
        {
            ++tables.skipped; // the rest of the datagram cannot be framed
            break;
        }
        // The body size is taken from the message's own length, without padding. It must be
        // computed before pos moves on to the next message.
        const uint8_t* body = data + pos + NLMSG_HDRLEN;
        const size_t bodySize = h.nlmsg_len - std::min<size_t>(h.nlmsg_len, NLMSG_HDRLEN);
        pos += NLMSG_ALIGN(h.nlmsg_len);
        // Messages left over from an earlier request may still arrive on the socket; they are
        // neither stored nor counted.
        if (h.nlmsg_seq != seq)
            continue;
        bool ok = true;
        switch (h.nlmsg_type)
        {
        case NLMSG_DONE:
            return NetlinkStatus::Done;
        case NLMSG_ERROR: {
            nlmsgerr e;
            if (bodySize < sizeof(e.error))
            {
                ++tables.skipped;
                break;
            }
            // Only the error number is copied, as the body is checked for no more than that. The
            // kernel sends it negated: -1 becomes 1.
            std::memcpy(&e.error, body, sizeof(e.error));
            if (e.error == 0)
                return NetlinkStatus::Done; // an acknowledgement
            if (error != nullptr)
                *error = -e.error;
            return NetlinkStatus::Error;
        }
        case RTM_NEWLINK: ok = ParseLink(body, bodySize, tables); break;
        case RTM_NEWADDR: ok = ParseAddress(body, bodySize, tables); break;
        case RTM_NEWROUTE: ok = ParseRoute(body, bodySize, tables); break;
        case RTM_NEWNEIGH: ok = ParseNeighbour(body, bodySize, tables); break;
        default: break;
        }
        // A rejected row does not end the parse; the messages after it are still read.
        if (!ok)
            ++tables.skipped;
        // Parts of a dump carry the multi flag and end with NLMSG_DONE. A message without it is
        // the whole answer, so waiting for more would be in vain.
        if ((h.nlmsg_flags & NLM_F_MULTI) == 0 && h.nlmsg_type != NLMSG_NOOP)
            return NetlinkStatus::Done; // a single answer, not part of a dump
    }
    return NetlinkStatus::More;
}
