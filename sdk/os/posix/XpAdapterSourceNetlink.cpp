/*
 * Asks the kernel over rtnetlink for links, addresses, routes and neighbours, and turns the
 * answers into the adapter layer's records. A request is laid out by Request, extended by AddAttr,
 * then sent by NetlinkSocket::Exchange, which feeds the replies to NetlinkParse until a
 * NetlinkTables is complete. Dump wraps this for whole tables, while ReadAdapter and GetRoute ask
 * for one entry. The sequence counter is the only changing state that calls share; sockets and
 * tables are local to a call.
 */
#include "os/posix/XpAdapterSourceNetlink.h"

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "os/posix/NetlinkMessages.h"

namespace {

// Shared by the sockets of all threads, hence atomic. The parser gets the number of the current
// request, so that replies can be matched to it.
std::atomic<uint32_t> g_Seq{1};

// One routing socket for the length of a scope. When the constructor fails, m_Fd stays -1 and the
// failure first shows as EIO from Exchange.
class NetlinkSocket {
public:
    NetlinkSocket()
    {
        m_Fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
        if (m_Fd < 0)
            return;
        // A kernel that stops answering must not hang the caller.
        timeval tv{2, 0};
        // The two seconds hold for each receive, not for the whole exchange. When they run out,
        // recvfrom fails and Exchange returns its errno.
        setsockopt(m_Fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
        sockaddr_nl local{};
        local.nl_family = AF_NETLINK;
        // The port id is left at 0, which lets the kernel assign a unique one, so several sockets
        // of this process can be open together.
        if (bind(m_Fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0)
        {
            close(m_Fd);
            // Marks the socket unusable, so that the destructor does not close the same descriptor
            // number again.
            m_Fd = -1;
        }
    }
    ~NetlinkSocket()
    {
        if (m_Fd >= 0)
            close(m_Fd);
    }
    NetlinkSocket(const NetlinkSocket&) = delete;
    NetlinkSocket& operator=(const NetlinkSocket&) = delete;

    // Sends one request (header, fixed part, attributes already laid out in msg) and reads the reply
    // into tables. 0, or the error number.
    int Exchange(std::vector<uint8_t>& msg, NetlinkTables& tables)
    {
        if (m_Fd < 0)
            return EIO;
        const uint32_t seq = g_Seq.fetch_add(1);
        nlmsghdr h;
        std::memcpy(&h, msg.data(), sizeof(h));
        // The length is only known now, since attributes may have been added after Request built
        // the header. An IPv4 route request with just a destination has 16 + 12 + 8 = 36 bytes.
        h.nlmsg_len = static_cast<uint32_t>(msg.size());
        h.nlmsg_seq = seq;
        std::memcpy(msg.data(), &h, sizeof(h));
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        if (sendto(m_Fd, msg.data(), msg.size(), 0, reinterpret_cast<sockaddr*>(&kernel), sizeof(kernel)) < 0)
            return errno;
        std::vector<uint8_t> buffer(64 * 1024);
        for (;;)
        {
            sockaddr_nl from{};
            socklen_t fromLength = sizeof(from);
            // With MSG_TRUNC the result is the datagram's real length even if it did not fit,
            // which is how the size check below notices a cut reply.
            const ssize_t n = recvfrom(m_Fd, buffer.data(), buffer.size(), MSG_TRUNC,
                                       reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (n < 0)
            {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            if (static_cast<size_t>(n) > buffer.size())
                return EMSGSIZE;
            if (from.nl_pid != 0)
                continue; // only the kernel answers requests
            int error = 0;
            // A dump may arrive in several datagrams. More keeps the loop reading, and each one
            // adds to the same tables, so after an error they may be partly filled.
            switch (NetlinkParse(buffer.data(), static_cast<size_t>(n), seq, tables, &error))
            {
            case NetlinkStatus::Done: return 0;
            // A failure must not come back as 0, which means success to callers, so an error
            // without a number becomes EIO.
            case NetlinkStatus::Error: return error != 0 ? error : EIO;
            case NetlinkStatus::More: break;
            }
        }
    }

private:
    int m_Fd = -1;
};

// Lays out the netlink header and the fixed part, zero-filled and padded to the alignment, so that
// attributes can be appended directly. Length and sequence number stay 0 until Exchange sets them.
template <typename Fixed>
std::vector<uint8_t> Request(uint16_t type, uint16_t flags, const Fixed& fixed)
{
    std::vector<uint8_t> msg(NLMSG_SPACE(sizeof(Fixed)), 0);
    nlmsghdr h{};
    h.nlmsg_type = type;
    h.nlmsg_flags = static_cast<uint16_t>(NLM_F_REQUEST | flags);
    std::memcpy(msg.data(), &h, sizeof(h));
    std::memcpy(msg.data() + NLMSG_HDRLEN, &fixed, sizeof(Fixed));
    return msg;
}

// Appends one attribute. rta_len counts header and data without padding, while the message grows
// by the padded size, which keeps the next attribute aligned. Four data bytes give a length of 8
// and a growth of 8.
void AddAttr(std::vector<uint8_t>& msg, uint16_t type, const void* data, size_t size)
{
    rtattr a{};
    a.rta_type = type;
    a.rta_len = static_cast<unsigned short>(RTA_LENGTH(size));
    const size_t at = msg.size();
    msg.resize(at + RTA_SPACE(size), 0);
    std::memcpy(msg.data() + at, &a, sizeof(a));
    std::memcpy(msg.data() + at + RTA_LENGTH(0), data, size);
}

// Reads one whole kernel table on a socket of its own and adds it to tables. Each request type
// needs its matching fixed structure; whatever is not link, address or route is sent as a
// neighbour request. Returns 0 or an error number.
int Dump(uint16_t type, unsigned char family, NetlinkTables& tables)
{
    NetlinkSocket s;
    std::vector<uint8_t> msg;
    switch (type)
    {
    case RTM_GETLINK: { ifinfomsg m{}; m.ifi_family = family; msg = Request(type, NLM_F_DUMP, m); break; }
    case RTM_GETADDR: { ifaddrmsg m{}; m.ifa_family = family; msg = Request(type, NLM_F_DUMP, m); break; }
    case RTM_GETROUTE: { rtmsg m{}; m.rtm_family = family; msg = Request(type, NLM_F_DUMP, m); break; }
    default: { ndmsg m{}; m.ndm_family = family; msg = Request(type, NLM_F_DUMP, m); break; }
    }
    return s.Exchange(msg, tables);
}

bool IsPhysical(const std::string& name)
{
    // The name becomes one component of a sysfs path, so anything that could lead to another
    // directory is refused.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return false;
    struct stat st;
    // sysfs has a device entry only for interfaces backed by a device; loopback and bridges have
    // none.
    return stat(("/sys/class/net/" + name + "/device").c_str(), &st) == 0;
}

} // namespace

// Collects the dumps in one set of tables and then joins them by interface index. The list is
// cleared first, so it is empty when a required dump fails.
KVAPI_RESULT XpAdapterSourceNetlink::ReadAdapters(std::vector<XpAdapterInfo>& adapters)
{
    adapters.clear();
    NetlinkTables t;
    if (Dump(RTM_GETLINK, AF_UNSPEC, t) != 0 || Dump(RTM_GETADDR, AF_UNSPEC, t) != 0 ||
        Dump(RTM_GETROUTE, AF_INET, t) != 0)
        return KVAPI_E_NW_DRIVER;
    Dump(RTM_GETROUTE, AF_INET6, t); // a kernel without IPv6 refuses this
    // Sorting by index gives callers an order that does not depend on how the kernel lists the
    // links.
    std::sort(t.links.begin(), t.links.end(), [](const XpAdapterInfo& a, const XpAdapterInfo& b) { return a.index < b.index; });
    for (XpAdapterInfo& a : t.links)
    {
        a.physical = IsPhysical(a.name);
        for (const NetlinkAddress& addr : t.addresses)
            if (addr.index == a.index)
                a.addresses.push_back(addr.address);
        for (const NetlinkRoute& r : t.routes)
        {
            // Only default routes count: a destination length of 0, with a gateway, in the main
            // table. Of several for one adapter and family, the first one in the tables is kept.
            if (r.oif != a.index || r.dstLength != 0 || !r.hasGateway || r.table != RT_TABLE_MAIN || r.type != RTN_UNICAST)
                continue;
            if (r.ipv6 && !a.hasGateway6)
            {
                a.hasGateway6 = true;
                std::memcpy(a.gateway6, r.gateway, 16);
            }
            else if (!r.ipv6 && !a.hasGateway4)
            {
                a.hasGateway4 = true;
                std::memcpy(a.gateway4, r.gateway, 4);
            }
        }
    }
    adapters = std::move(t.links);
    return KVAPI_OK;
}

// Asks for a single link, so addresses and gateways are not gathered as in ReadAdapters. The
// caller's record is only written when the link is found.
KVAPI_RESULT XpAdapterSourceNetlink::ReadAdapter(int index, XpAdapterInfo& adapter)
{
    // Interface indexes start at 1, so no request is needed for anything lower.
    if (index <= 0)
        return KVAPI_E_NOT_FOUND;
    NetlinkSocket s;
    ifinfomsg m{};
    m.ifi_index = index;
    std::vector<uint8_t> msg = Request(RTM_GETLINK, 0, m);
    NetlinkTables t;
    const int error = s.Exchange(msg, t);
    if (error == ENODEV)
        return KVAPI_E_NOT_FOUND;
    if (error != 0)
        return KVAPI_E_NW_DRIVER;
    for (XpAdapterInfo& a : t.links)
    {
        if (a.index == index)
        {
            a.physical = IsPhysical(a.name);
            adapter = std::move(a);
            return KVAPI_OK;
        }
    }
    return KVAPI_E_NOT_FOUND;
}

// Lets the kernel do the route lookup for one destination. Addresses are 4 or 16 bytes in network
// order, and nextHop needs room for as many; it is written only on success.
KVAPI_RESULT XpAdapterSourceNetlink::GetRoute(bool ipv6, const uint8_t* source, const uint8_t* destination,
                                              int ifIndex, uint8_t* nextHop)
{
    const size_t n = ipv6 ? 16 : 4;
    rtmsg m{};
    m.rtm_family = ipv6 ? AF_INET6 : AF_INET;
    // The full prefix length, 32 or 128 bits, asks about this one host.
    m.rtm_dst_len = static_cast<unsigned char>(n * 8);
    std::vector<uint8_t> msg = Request(RTM_GETROUTE, 0, m);
    AddAttr(msg, RTA_DST, destination, n);
    static const uint8_t zero[16] = {};
    if (source != nullptr && std::memcmp(source, zero, n) != 0)
    {
        // The fixed part already lies in the message, so it is overwritten in place with the
        // source length before the source attribute is appended. A null or all-zero source leaves
        // the choice to the kernel.
        rtmsg withSource = m;
        withSource.rtm_src_len = static_cast<unsigned char>(n * 8);
        std::memcpy(msg.data() + NLMSG_HDRLEN, &withSource, sizeof(withSource));
        AddAttr(msg, RTA_SRC, source, n);
    }
    if (ifIndex != 0)
    {
        const int32_t oif = ifIndex;
        AddAttr(msg, RTA_OIF, &oif, sizeof(oif));
    }
    NetlinkSocket s;
    NetlinkTables t;
    if (s.Exchange(msg, t) != 0 || t.routes.empty())
        return KVAPI_E_NOT_FOUND;
    const NetlinkRoute& r = t.routes.front();
    // A route without a gateway means the destination is reached directly, which callers see as an
    // all-zero next hop.
    if (r.hasGateway)
        std::memcpy(nextHop, r.gateway, n);
    else
        std::memset(nextHop, 0, n);
    return KVAPI_OK;
}

// Replaces the caller's list with the kernel's table for one address family; on failure the list
// stays as it was.
KVAPI_RESULT XpAdapterSourceNetlink::ReadNeighbours(bool ipv6, std::vector<XpNeighbour>& neighbours)
{
    NetlinkTables t;
    if (Dump(RTM_GETNEIGH, ipv6 ? AF_INET6 : AF_INET, t) != 0)
        return KVAPI_E_NW_DRIVER;
    neighbours = std::move(t.neighbours);
    return KVAPI_OK;
}

KVAPI_RESULT XpAdapterSourceNetlink::Provoke(bool ipv6, const uint8_t* source, const uint8_t* destination, int ifIndex)
{
    // One datagram to the discard port makes the kernel resolve the neighbour, without raw sockets
    // or privileges.
    const int fd = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return KVAPI_E_NW_DRIVER;
    static const uint8_t zero[16] = {};
    const char payload = 0;
    int rc;
    if (ipv6)
    {
        sockaddr_in6 local{}, to{};
        local.sin6_family = to.sin6_family = AF_INET6;
        // Link-local IPv6 addresses are ambiguous without an interface, so the index goes in as
        // the scope of both ends.
        local.sin6_scope_id = to.sin6_scope_id = static_cast<uint32_t>(ifIndex);
        if (source != nullptr && std::memcmp(source, zero, 16) != 0)
        {
            std::memcpy(&local.sin6_addr, source, 16);
            bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local));
        }
        std::memcpy(&to.sin6_addr, destination, 16);
        to.sin6_port = htons(9);
        rc = static_cast<int>(sendto(fd, &payload, 1, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&to), sizeof(to)));
    }
    else
    {
        sockaddr_in local{}, to{};
        local.sin_family = to.sin_family = AF_INET;
        if (source != nullptr && std::memcmp(source, zero, 4) != 0)
        {
            std::memcpy(&local.sin_addr, source, 4);
            bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local));
        }
        std::memcpy(&to.sin_addr, destination, 4);
        to.sin_port = htons(9);
        rc = static_cast<int>(sendto(fd, &payload, 1, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&to), sizeof(to)));
    }
    close(fd);
    // Success only means that the kernel took the datagram. Resolution goes on in the background,
    // and its outcome has to be looked up in the neighbour table.
    return rc < 0 ? KVAPI_E_DST_MAC_ADDR : KVAPI_OK;
}

bool XpAdapterSourceNetlink::HasIpv6()
{
    // The kernel provides this entry only while its IPv6 support is loaded.
    return access("/proc/net/if_inet6", F_OK) == 0;
}
