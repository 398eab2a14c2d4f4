#pragma once
// The system's adapters, routes and neighbours, read over rtnetlink; sysfs tells which interfaces are
// backed by a device. Every call opens its own socket, so calls may run on several threads.

#include "os/XpAdapterSource.h"

struct NetlinkTables;

class XpAdapterSourceNetlink : public IXpAdapterSource {
public:
    KVAPI_RESULT ReadAdapters(std::vector<XpAdapterInfo>& adapters) override;
    KVAPI_RESULT ReadAdapter(int index, XpAdapterInfo& adapter) override;
    KVAPI_RESULT GetRoute(bool ipv6, const uint8_t* source, const uint8_t* destination, int ifIndex,
                          uint8_t* nextHop) override;
    KVAPI_RESULT ReadNeighbours(bool ipv6, std::vector<XpNeighbour>& neighbours) override;
    KVAPI_RESULT Provoke(bool ipv6, const uint8_t* source, const uint8_t* destination, int ifIndex) override;
    bool HasIpv6() override;
};
