#pragma once
// Changes of the machine's IP addresses (an rtnetlink socket on the address groups, or the adapter
// table's change count when one is installed) and of the administrative state of the adapters
// behind a device's IP ports, polled every 2 s.

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "os/IXpGlobalEvents.h"

class XpNetworkEventsPosix : public IXpNetworkEvents {
public:
    XpNetworkEventsPosix();
    ~XpNetworkEventsPosix() override;

    KVAPI_RESULT Stop() override;
    KVAPI_RESULT WaitEvent(int* event, EventRecord* record) override;
    KVAPI_RESULT Start() override;
    KVAPI_RESULT AddAdapter(int port, const uint8_t mac[6], bool up) override;

    static constexpr int kPollMs = 2000;
    static constexpr int kSliceMs = 100;

    // Time and the wait for an address change, for tests that step time: now() in milliseconds, and
    // wait(ms) that answers whether an address changed within ms (null keeps the system's wait).
    void SetTiming(std::function<uint64_t()> now, std::function<bool(int)> wait);

private:
    struct Adapter {
        int port;
        uint8_t mac[6];
        bool up;
        int ifIndex;
    };
    bool WaitForAddressChange(int milliseconds);

    std::atomic<bool> m_Stop{false};
    std::vector<Adapter> m_Adapters;
    int m_Socket = -1;   // rtnetlink, on the address groups
    int m_Wake = -1;     // eventfd that Stop signals
    uint64_t m_TableGeneration = 0;
    int m_PollNext = -1; // the next adapter of a poll under way, -1 between polls
    std::function<uint64_t()> m_Now;
    std::function<bool(int)> m_Wait;
};
