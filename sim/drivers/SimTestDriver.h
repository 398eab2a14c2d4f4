#pragma once
// A small driver for the tests of driver access: one device per object, registered under an
// interface class with a device path, a friendly name and any fixed names. It answers a handful of
// request codes with fixed byte layouts, keeps event requests pending until the test signals them,
// and fails any request with a chosen status word on demand. Every handle on the device shares its
// state (the stored value, the loop-back bytes, the counters).

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "os/IXpDriverDevice.h"
#include "os/XpGuid.h"

// A buffered I/O-control code of the simulated device type 0x8001.
constexpr uint32_t SimTestIoCode(uint32_t function)
{
    return 0x80010000u | (function << 2);
}

class SimTestDriver : public IXpDriverDevice {
public:
    // Reply: the input bytes (the output must hold them, else status 0xE0000014).
    static constexpr uint32_t kEcho = SimTestIoCode(0x801);
    // Reply, 24 bytes: int64 serial, int32 handles open, int32 requests answered, int32 port index,
    // int32 0.
    static constexpr uint32_t kGetInfo = SimTestIoCode(0x802);
    // Input 4 bytes: the device's value for every handle.
    static constexpr uint32_t kSetValue = SimTestIoCode(0x803);
    // Reply 4 bytes: the device's value.
    static constexpr uint32_t kGetValue = SimTestIoCode(0x804);
    // Pending until SignalEvent for the request's port; reply 8 bytes: int32 port, uint32 event count.
    static constexpr uint32_t kWaitEvent = SimTestIoCode(0x805);
    // Input 4 bytes: the status word the request fails with.
    static constexpr uint32_t kFail = SimTestIoCode(0x806);

    struct Config {
        XpGuid interfaceClass{};
        std::string path;            // the class's device path; empty: none
        std::string friendlyName;
        std::vector<std::string> names;  // fixed names without class
        int64_t serial = 0;
    };

    // Makes the device and registers it; null when the registry refuses a name.
    static std::shared_ptr<SimTestDriver> Plug(const Config& config);
    // Takes the device away: its names go, its pending requests end.
    void Unplug();

    // The next request with this code fails with status (once).
    void FailNext(uint32_t code, uint32_t status);
    // Completes the waiting event requests of a port (-1: of every port); gives how many.
    int SignalEvent(int port);
    // Completes the oldest waiting event request with a failure status word and some reply bytes.
    bool FailWaiting(uint32_t status, size_t transferred);
    size_t WaitingCount() const;
    int CancelledCount() const;
    int OpenCount() const;

    uint32_t OnOpen(uint64_t fileId, bool overlapped) override;
    void OnClose(uint64_t fileId) override;
    void IoControl(const std::shared_ptr<XpDriverIo>& io) override;
    void CancelIo(const std::shared_ptr<XpDriverIo>& io) override;
    uint32_t Read(uint64_t fileId, void* buffer, int size, int* done) override;
    uint32_t Write(uint64_t fileId, const void* buffer, int size, int* done) override;

private:
    explicit SimTestDriver(int64_t serial) : m_Serial(serial) {}

    const int64_t m_Serial;
    mutable std::mutex m_Mutex;
    int m_Open = 0;
    int m_Answered = 0;
    int m_Cancelled = 0;
    uint32_t m_Value = 0;
    uint32_t m_EventCount = 0;
    uint32_t m_FailCode = 0;
    uint32_t m_FailStatus = 0;
    bool m_FailArmed = false;
    std::deque<std::shared_ptr<XpDriverIo>> m_Waiting;
    std::vector<uint8_t> m_Loop;  // what was written, for the next reads
};
