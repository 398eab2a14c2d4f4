#pragma once
// The engine's device inventory as it travels inside ParSet and StatInfo_ images: a fixed number of
// device entries, each with a fixed number of port records. Counts read from an image come from
// another process and are clamped before they index anything.

#include <cstddef>
#include <cstdint>

// One port of a device.
struct PortRecord
{
    int32_t in_use;     // 1 when another program already uses the port
    int32_t reserved4;
    int32_t port_code;  // port number from 1; 14, 58, 912 = quad-link groups of ports 1-4, 5-8, 9-12; 0xffff special port
    int32_t port_flags; // bit 0 input, bit 1 output
    int32_t reserved16;
};

// Port codes with a meaning beyond "port number".
inline constexpr int32_t kPortCodeQuadGroup1 = 14;  // ports 1 to 4 as one quad link
inline constexpr int32_t kPortCodeQuadGroup2 = 58;  // ports 5 to 8
inline constexpr int32_t kPortCodeQuadGroup3 = 912; // ports 9 to 12
inline constexpr int32_t kPortCodeSpecial = 0xffff;
inline constexpr int32_t kPortFlagInput = 1;
inline constexpr int32_t kPortFlagOutput = 2;

// One device.
struct DeviceEntry
{
    static constexpr int kMaxPorts = 31;

    int64_t serial;
    int32_t type_number;  // model number
    int32_t sub_type;     // hardware revision
    int32_t third_id;     // a third identity number of the device
    int32_t device_index;
    int32_t num_inputs;
    int32_t num_outputs;
    int32_t num_ports;    // inputs + outputs
    int32_t key_extra;    // 99 when the device has the special port; fourth number of a source key
    int32_t reserved40;
    PortRecord ports[kMaxPorts];
    uint8_t reserved664[16];

    // Number of port records that may be read, whatever num_ports claims.
    int ValidPortCount() const
    {
        return num_ports < 0 ? 0 : (num_ports > kMaxPorts ? kMaxPorts : num_ports);
    }
};

struct DeviceInventory
{
    static constexpr int kMaxDevices = 8;

    int32_t device_count; // highest device index + 1
    int32_t port_count;   // port records in all
    DeviceEntry devices[kMaxDevices];

    // Number of device entries that may be read, whatever device_count claims.
    int ValidDeviceCount() const
    {
        return device_count < 0 ? 0 : (device_count > kMaxDevices ? kMaxDevices : device_count);
    }
};

inline constexpr int32_t kQuadLinkCapableKey = 99;

static_assert(sizeof(PortRecord) == 20);
static_assert(offsetof(PortRecord, in_use) == 0);
static_assert(offsetof(PortRecord, port_code) == 8);
static_assert(offsetof(PortRecord, port_flags) == 12);

static_assert(sizeof(DeviceEntry) == 680);
static_assert(offsetof(DeviceEntry, serial) == 0);
static_assert(offsetof(DeviceEntry, type_number) == 8);
static_assert(offsetof(DeviceEntry, sub_type) == 12);
static_assert(offsetof(DeviceEntry, third_id) == 16);
static_assert(offsetof(DeviceEntry, device_index) == 20);
static_assert(offsetof(DeviceEntry, num_inputs) == 24);
static_assert(offsetof(DeviceEntry, num_outputs) == 28);
static_assert(offsetof(DeviceEntry, num_ports) == 32);
static_assert(offsetof(DeviceEntry, key_extra) == 36);
static_assert(offsetof(DeviceEntry, reserved40) == 40);
static_assert(offsetof(DeviceEntry, ports) == 44);

static_assert(sizeof(DeviceInventory) == 5448);
static_assert(offsetof(DeviceInventory, device_count) == 0);
static_assert(offsetof(DeviceInventory, port_count) == 4);
static_assert(offsetof(DeviceInventory, devices) == 8);
