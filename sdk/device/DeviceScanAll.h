#pragma once
// The scan over all device families. The families' own scans live with the device layer and are
// registered here; until one is registered its family has no devices.

#include <kvapi/KvDeviceDesc.h>
#include <kvapi/KvapiResult.h>

#include <cstdint>

class IDevice;

// The scan modes.
enum : int {
    KV_SCAN_LIST = 0,      // list every device into the descriptors
    KV_SCAN_BY_SERIAL = 1, // find by 64-bit serial number
    KV_SCAN_BY_PCI = 2,    // find by PCI bus and slot
    KV_SCAN_BY_TYPE = 3,   // find the n-th device of a type number
    KV_SCAN_BY_IP = 4,     // find a network device by IPv4 address
};

// The families, in the order DeviceScanAll asks them.
enum class KvDeviceFamily : int {
    OlderPcie = 0,      // older PCIe driver
    Usb = 1,            // USB driver
    BlockPcie = 2,      // block-based PCIe driver
    NetworkCard = 3,    // standard network cards (only when asked for)
    NetworkDevice = 4,  // network-attached devices (only when asked for)
};
inline constexpr int kNumDeviceFamilies = 5;

// What one family scan is asked. A family scan follows the shared contract: it sets its count and type
// counter to 0, writes a descriptor for each device it takes while its count is below capacity and
// descriptors is not null, counts every device it takes (also beyond capacity), and answers:
//  - list mode: KVAPI_E_NO_DEVICE for none, KVAPI_E_BUF_TOO_SMALL when count exceeds capacity, else
//    KVAPI_OK;
//  - a find mode: KVAPI_OK with the device handed over through found (holding one reference) when
//    found is not null, KVAPI_E_NO_SUCH_DEVICE when it has no match, else the failure of the device
//    it took.
// In mode 3 it counts in typeCounter the devices of typeNumber it saw, and takes the one seen when
// the counter stood at typeIndex.
struct DeviceScanRequest {
    int mode = KV_SCAN_LIST;
    int option1 = 0;                  // passed to every family unchanged (network devices: include busy ones)
    int capacity = 0;                 // room left in descriptors
    KvDeviceDesc* descriptors = nullptr;
    IDevice** found = nullptr;
    int pciBus = -1;                  // the PCIe families only; -1 for the others
    int pciSlot = -1;
    int typeNumber = -1;
    int typeIndex = 0;                // already lowered by the matches of earlier families
    int64_t serial = -1;
    const uint8_t* ipAddress = nullptr; // 4 bytes of an IPv4 address
    int option2 = 0;                  // passed to every family unchanged: skip the driver-version check
    int option3 = 0;                  // network devices only (their enumeration flag); 0 for the others
};

using DeviceFamilyScanFn = KVAPI_RESULT (*)(const DeviceScanRequest& request, int& count, int& typeCounter);

// Registers (or, with null, removes) the scan of a family. Safe from any thread; a scan that is
// running keeps the function it started with.
void RegisterDeviceFamilyScan(KvDeviceFamily family, DeviceFamilyScanFn scan);
// The scan registered for a family now; null when none is.
DeviceFamilyScanFn GetDeviceFamilyScan(KvDeviceFamily family);

// Runs the family scans in order: older PCIe, USB, block-based PCIe, then network cards when
// withNetworkCards, then network devices when withNetworkDevices.
// - List mode: each family's descriptors follow the previous family's; once capacity is used up the
//   later families only count. count is the total. KVAPI_E_BUF_TOO_SMALL when any family reported
//   it, else KVAPI_OK (also when there are no devices).
// - Find modes: stops at the first family that found the device or failed with anything but
//   KVAPI_E_NO_SUCH_DEVICE and returns its result; KVAPI_E_NO_SUCH_DEVICE when none found it. In mode
//   3 index runs across the families in scan order.
// KVAPI_E_INVALID_ARG for a null count or an unknown mode.
KVAPI_RESULT DeviceScanAll(int mode, int option1, int capacity, int* count, KvDeviceDesc* descriptors,
                           IDevice** found, int pciBus, int pciSlot, int typeNumber, int index, int64_t serial,
                           const uint8_t* ipAddress, int option2, bool withNetworkDevices, bool withNetworkCards,
                           int option3);
