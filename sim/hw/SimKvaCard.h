#pragma once
// The state of one simulated card of the older PCIe driver family, shared by every handle on it:
// its fixture, IO configuration, exclusive access per handle, VPD, the I2C bus locks and devices,
// the network-port store and the 64 KiB register page. Operations take plain arguments and answer
// driver status words; the driver (sim/drivers/kva) decodes the requests into them.
//
// The card's mutex guards configuration and ownership only and is never held across a wait.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hw/SimKvaFixture.h"
#include "hw/SimKvaPortState.h"

class SimKvaFifoPorts;
class SimKvaFrames;

// The status words the driver answers (bit 0x20000000 marks them as the driver's own).
inline constexpr uint32_t kSimKvaOk = 0;
inline constexpr uint32_t kSimKvaInvalidArg = 0xE0000004u;
inline constexpr uint32_t kSimKvaNotSupported = 0xE0000005u;
inline constexpr uint32_t kSimKvaNotFound = 0xE0000006u;
inline constexpr uint32_t kSimKvaTimeout = 0xE0000007u;
inline constexpr uint32_t kSimKvaConfig = 0xE0000009u;
inline constexpr uint32_t kSimKvaInUse = 0xE000000Au;
inline constexpr uint32_t kSimKvaNotStarted = 0xE0000011u;
inline constexpr uint32_t kSimKvaBufTooSmall = 0xE0000014u;

struct SimKvaIoConfig {
    int m_Value = -1;
    int m_SubValue = -1;
    int64_t m_Param1 = -1;
    int64_t m_Param2 = -1;
};

class SimKvaCard {
public:
    SimKvaCard(const SimKvaFixture& fixture, int index);
    ~SimKvaCard();
    SimKvaCard(const SimKvaCard&) = delete;
    SimKvaCard& operator=(const SimKvaCard&) = delete;

    const SimKvaFixture& Fixture() const { return m_Fixture; }
    int Index() const { return m_Index; }
    int PortCount() const { return static_cast<int>(m_Fixture.m_Ports.size()); }
    bool IsPort(int port) const { return port >= 0 && port < PortCount(); }

    // The driver version the card reports (a fixture switch can lower it).
    std::array<int, 4> DriverVersion() const;
    void SetDriverVersion(const std::array<int, 4>& version);
    int DeviceInfoLayout() const;
    void SetDeviceInfoLayout(int layout);
    // The 64-byte current device-information record.
    std::vector<uint8_t> DeviceInfo() const;

    // Driver properties: port -1 for the card. False when the card has no such property.
    bool Property(const std::string& name, int port, int64_t& value) const;

    // IO configuration by catalog codes; a group the port never held and has no default for is
    // NOT_SUPPORTED. Setting checks names and capabilities of every entry before storing any.
    uint32_t GetIoConfig(int port, int group, SimKvaIoConfig& config) const;
    struct IoConfigEntry {
        int m_Port;
        int m_Group;
        SimKvaIoConfig m_Config;
    };
    uint32_t SetIoConfig(const std::vector<IoConfigEntry>& entries);

    // Exclusive access of a port by a handle: 1 take, 2 give back, 3 probe.
    uint32_t ExclusiveAccess(uint64_t file, int port, int command);
    bool IsHeld(int port) const;
    void SetHeldElsewhere(int port, bool held);
    // Everything the handle holds goes back (its close).
    void ReleaseAll(uint64_t file);

    // VPD items by section code and keyword, and a raw area.
    uint32_t VpdRead(int section, const std::string& keyword, std::vector<uint8_t>& data) const;
    uint32_t VpdWrite(int section, const std::string& keyword, const uint8_t* data, size_t size);
    uint32_t VpdDelete(int section, const std::string& keyword);
    uint32_t VpdReadRaw(int start, int length, uint8_t* out) const;
    uint32_t VpdWriteRaw(int start, int length, const uint8_t* data);

    // The I2C bus lock of a port (-1: the card): a second handle waits up to timeoutMs (-1: until it
    // is free or cancelled), then TIMEOUT.
    uint32_t I2cLock(uint64_t file, int port, int timeoutMs, const std::function<bool()>& cancelled);
    uint32_t I2cUnlock(uint64_t file, int port);
    // Wakes lock waits so that they see a cancel.
    void WakeWaiters();
    uint32_t I2cWrite(int port, int address, const uint8_t* data, int length);
    uint32_t I2cRead(int port, int address, uint8_t* out, int length);

    // The network-port store of an IP port: values by (function, sub-command, port, id).
    bool IsIpPort(int port) const { return IsPort(port) && m_Fixture.m_Ports[static_cast<size_t>(port)].m_Ip; }
    void StoreIp(int function, int sub, int port, int id, const std::vector<int32_t>& words);
    std::vector<int32_t> LoadIp(int function, int sub, int port, int id) const;
    int NextIpId();

    // Port flags, fail-safe watchdogs and the stored clock and driver-mode requests.
    SimKvaPortState& PortState() { return m_PortState; }
    const SimKvaPortState& PortState() const { return m_PortState; }

    // The register page: the same memory for every handle.
    uint8_t* RegisterPage() { return reinterpret_cast<uint8_t*>(m_Registers.get()); }
    uint32_t ReadRegister(int offset) const;

    // What moves: clock, frames, transfers, output, sources and faults.
    SimKvaFrames& Frames() { return *m_Frames; }
    // The FIFOs of a classic ASI/SDI card's ports; null on a card without FIFO ports.
    SimKvaFifoPorts* Fifos() { return m_Fifos.get(); }

private:
    const SimKvaFixture m_Fixture;
    const int m_Index;
    mutable std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::array<int, 4> m_DriverVersion;
    int m_DeviceInfoLayout;
    std::map<std::pair<int, int>, SimKvaIoConfig> m_IoConfig;  // (port, group) -> setting
    std::vector<uint64_t> m_Owner;                              // per port; 0 = free
    std::vector<bool> m_HeldElsewhere;
    std::map<std::pair<int, std::string>, std::vector<uint8_t>> m_Vpd;
    std::vector<uint8_t> m_VpdRaw;
    std::map<int, uint64_t> m_I2cOwner;                         // bus (port or -1) -> handle
    std::vector<SimKvaI2cDevice> m_I2c;
    std::vector<int> m_I2cPointer;
    std::map<std::tuple<int, int, int, int>, std::vector<int32_t>> m_IpStore;
    int m_NextIpId = 1;
    std::unique_ptr<uint32_t[]> m_Registers;
    SimKvaPortState m_PortState;
    std::unique_ptr<SimKvaFifoPorts> m_Fifos;
    std::unique_ptr<SimKvaFrames> m_Frames;  // last: it reads the configuration above
};
