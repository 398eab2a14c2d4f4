#pragma once
// Records of the older PCIe driver's HAL that cross the driver boundary byte for byte.

#include <cstddef>
#include <cstdint>

// The 64-byte device information (current layout; the older layouts are converted into it).
struct KvaDeviceInfo {
    uint16_t m_Id0 = 0;              // PCI identifiers, in the order the driver gives them
    uint16_t m_Id1 = 0;
    uint16_t m_Id3 = 0;
    uint16_t m_Id2 = 0;
    int32_t m_PciBus = 0;
    int32_t m_PciSlot = 0;
    int32_t m_TypeNumber = 0;
    int32_t m_SubDevice = 0;
    int32_t m_HwRevision = 0;
    int32_t m_FwVersion = 0;
    int32_t m_FwVariant = 0;
    int32_t m_FwPackageVersion = 0;  // -1 when the layout has none
    int64_t m_Serial = 0;
    int32_t m_PcieInfo[4] = {};      // link width, -, generation, -
};
static_assert(sizeof(KvaDeviceInfo) == 64);
static_assert(offsetof(KvaDeviceInfo, m_PciBus) == 8);
static_assert(offsetof(KvaDeviceInfo, m_TypeNumber) == 16);
static_assert(offsetof(KvaDeviceInfo, m_SubDevice) == 20);
static_assert(offsetof(KvaDeviceInfo, m_FwVersion) == 28);
static_assert(offsetof(KvaDeviceInfo, m_FwPackageVersion) == 36);
static_assert(offsetof(KvaDeviceInfo, m_Serial) == 40);
static_assert(offsetof(KvaDeviceInfo, m_PcieInfo) == 48);

// A port's status as the frame engine reads it: the time of the port's last DMA, then four words
// the driver defines (flags, 0, frames completed, frames lost on the simulated card).
struct KvaPortStatus {
    int64_t m_LastDmaUs = 0;
    int32_t m_Flags = 0;
    int32_t m_Word12 = 0;
    int32_t m_Word16 = 0;
    int32_t m_Word20 = 0;
};
static_assert(sizeof(KvaPortStatus) == 24);
static_assert(offsetof(KvaPortStatus, m_Flags) == 8);
static_assert(offsetof(KvaPortStatus, m_Word20) == 20);

// One entry of a port list (driver function 3115, sub-command 9).
struct KvaPortListEntry {
    int32_t m_A = 0;
    bool m_B = false;
    int32_t m_C = 0;
    int32_t m_State = 0;   // 0, 1, 2, or 3 for the driver's -1
    int32_t m_Length = 0;  // bytes of m_Data used, at most 24
    uint8_t m_Data[24] = {};
};
