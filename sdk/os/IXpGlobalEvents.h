#pragma once
// Event sources of the event watchers: the arrival and removal of devices, and changes of the
// machine's IP addresses and of the adapters behind a device's IP ports. Each source is driven by one
// watcher thread: Start on that thread, then WaitEvent in a loop until Stop from another thread makes
// WaitEvent answer KVAPI_E_CANCELLED.

#include <cstddef>
#include <cstdint>

#include <kvapi/KvapiResult.h>

// Event codes of WaitEvent.
inline constexpr int XP_EVENT_DEVICE_ARRIVAL = 1;
inline constexpr int XP_EVENT_DEVICE_REMOVAL = 2;
inline constexpr int XP_EVENT_IP_ADDRESS_CHANGE = 0x1000000;
inline constexpr int XP_EVENT_ADAPTER_STATE = 0x2000000;

// Source kinds of the record.
inline constexpr int XP_SOURCE_PCIE = 0;
inline constexpr int XP_SOURCE_USB = 1;
inline constexpr int XP_SOURCE_NETWORK = 2;

// What an event carries; fields an event does not use are 0. The watchers hand it on to their
// subscribers with the subscriber's context in the last eight bytes.
struct EventRecord {
    int32_t m_SourceKind;
    int32_t m_Reserved0;
    int64_t m_Serial;     // device events
    int32_t m_PortIndex;  // adapter events
    int32_t m_NewState;   // adapter events: 1 up, 0 down
    uint8_t m_Reserved1[8];
};
static_assert(sizeof(EventRecord) == 32);
static_assert(offsetof(EventRecord, m_Serial) == 8);
static_assert(offsetof(EventRecord, m_PortIndex) == 16);
static_assert(offsetof(EventRecord, m_NewState) == 20);

class IXpGlobalEvents {
public:
    virtual ~IXpGlobalEvents() = default;
    // Makes the pending or next WaitEvent answer KVAPI_E_CANCELLED. Any thread.
    virtual KVAPI_RESULT Stop() = 0;
    // One arrival (1) or removal (2) of a device of the three driver families, with its serial and
    // kind; KVAPI_E_CANCELLED after Stop.
    virtual KVAPI_RESULT WaitEvent(int* event, EventRecord* record) = 0;
    // Learns the devices present now (no events for them).
    virtual KVAPI_RESULT Start() = 0;
    // Closes every known device and forgets them.
    virtual void Shutdown() = 0;
};

class IXpNetworkEvents {
public:
    virtual ~IXpNetworkEvents() = default;
    // WaitEvent answers KVAPI_E_CANCELLED within 100 ms. Any thread.
    virtual KVAPI_RESULT Stop() = 0;
    // An IP address of the machine changed (0x1000000), or the administrative state of a watched
    // adapter changed (0x2000000, with its port and new state).
    virtual KVAPI_RESULT WaitEvent(int* event, EventRecord* record) = 0;
    virtual KVAPI_RESULT Start() = 0;
    // Watches the adapter with that MAC for the port, starting from the state given.
    virtual KVAPI_RESULT AddAdapter(int port, const uint8_t mac[6], bool up) = 0;
};
