#pragma once
// Reads rtnetlink replies: links, addresses, routes and neighbours. The buffers come from the
// kernel, but every length inside them is checked before it is used, so a damaged or hostile
// message is skipped and counted, never read past.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "os/XpAdapterSource.h"

struct NetlinkRoute {
    bool ipv6 = false;
    int oif = 0;
    int table = 0;
    int type = 0;
    int dstLength = 0;
    bool hasGateway = false;
    uint8_t gateway[16] = {};
};

struct NetlinkAddress {
    int index = 0;
    XpAdapterAddress address;
};

struct NetlinkTables {
    std::vector<XpAdapterInfo> links;
    std::vector<NetlinkAddress> addresses;
    std::vector<NetlinkRoute> routes;
    std::vector<XpNeighbour> neighbours;
    int skipped = 0; // messages too short or with broken attributes
};

enum class NetlinkStatus {
    More,  // the reply goes on in the next datagram
    Done,  // the dump ended, or the single answer came
    Error, // the kernel refused the request; the error number is set
};

// Parses one received datagram of the reply to request seq into tables. Messages of other
// sequence numbers are ignored.
NetlinkStatus NetlinkParse(const uint8_t* data, size_t size, uint32_t seq, NetlinkTables& tables, int* error);
