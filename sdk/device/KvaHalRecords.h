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
