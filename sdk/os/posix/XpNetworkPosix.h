#pragma once
// The network object for this platform: every question is answered from the adapter source
// (os/XpAdapterSource.h), the system's tables or a table that tests and the simulated hardware fill.

#include <functional>

#include "os/IXpNetwork.h"

class XpNetworkPosix : public IXpNetwork {
public:
    XpNetworkPosix();

    KVAPI_RESULT GetBestRoute(int ifIndex, bool ipv6, const uint8_t* source, int reserved,
                              const uint8_t* destination, uint8_t* nextHop) override;
    KVAPI_RESULT GetAdapterIpConfig(const uint8_t mac[6], int vlan, int kind, uint8_t* address, uint8_t* netmask,
                                    uint8_t* gateway, int* ifIndex) override;
    KVAPI_RESULT ResolveMacAddress(const uint8_t* source, const uint8_t* destination, bool ipv6, int ifIndex,
                                   uint8_t mac[6]) override;
    KVAPI_RESULT GetAdapterList(int max, int* count, AdapterRecord* records) override;
    KVAPI_RESULT GetAdminStatus(const uint8_t mac[6], int, int, bool* up, int* ifIndex) override;
    KVAPI_RESULT GetOperStatus(const uint8_t mac[6], int, int, bool* up) override;
    bool IsVistaOrLater() override;
    KVAPI_RESULT CheckAdapterAddress(bool ipv6, const uint8_t mac[6], int, const uint8_t* address) override;
    bool IsIpv6Supported(bool ipv6) override;
    KVAPI_RESULT GetNwApDriverVersion(int* major, int* minor, int* bugfix, int* build) override;

    // How the neighbour wait sleeps between looks at the table (tests step it).
    void SetSleep(std::function<void(int milliseconds)> sleep) { m_Sleep = std::move(sleep); }

    // The neighbour wait: 3 s in looks 100 ms apart, as long as the system's own request waits.
    static constexpr int kResolveWaitMs = 3000;
    static constexpr int kResolveStepMs = 100;

private:
    std::function<void(int)> m_Sleep;
};
