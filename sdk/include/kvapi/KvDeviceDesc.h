#pragma once
// The public descriptor of one device, as the device scans fill it. 192 bytes.

#include <cstddef>
#include <cstdint>

struct KvDeviceDesc {
    int32_t m_Category = 0;         // 0 PCIe, 1 USB, 3 network-attached, 4 standard network card
    int64_t m_Serial = 0;           // the sort key of KvapiDeviceScan
    int32_t m_PciBusNumber = 0;     // PCIe families
    int32_t m_SlotNumber = 0;       // PCIe families
    int32_t m_UsbAddress = 0;       // USB family
    int32_t m_TypeNumber = 0;
    int32_t m_SubType = 0;
    int32_t m_Id0 = 0;              // 16-bit bus identifiers (PCIe and USB families)
    int32_t m_Id1 = 0;
    int32_t m_Id2 = 0;
    int32_t m_Id3 = 0;
    int32_t m_NumMainPorts = 0;
    int32_t m_HwRevision = 0;
    int32_t m_FirmwareVersion = 0;
    int32_t m_FirmwareVariant = 0;
    int32_t m_FirmwarePackageVersion = 0;
    int32_t m_FirmwareState = 0;    // 4 tainted, 5 obsolete
    uint8_t m_FwInfo[16] = {};
    int32_t m_FwInfoWord = 0;
    int32_t m_NumInputs = 0;
    int32_t m_NumOutputs = 0;
    int32_t m_NumPorts = 0;
    uint8_t m_IpAddr[4] = {};       // network devices and network cards
    uint8_t m_Ip6Addr[3][16] = {};  // standard network cards only
    uint8_t m_MacAddr[8] = {};      // 6 address bytes, then 2 that devices do not write
    int32_t m_PcieInfo[6] = {};     // [0] link width (lanes), [2] PCIe generation
};

static_assert(sizeof(KvDeviceDesc) == 192);
static_assert(offsetof(KvDeviceDesc, m_Serial) == 8);
static_assert(offsetof(KvDeviceDesc, m_PciBusNumber) == 16);
static_assert(offsetof(KvDeviceDesc, m_TypeNumber) == 28);
static_assert(offsetof(KvDeviceDesc, m_FirmwareState) == 72);
static_assert(offsetof(KvDeviceDesc, m_FwInfo) == 76);
static_assert(offsetof(KvDeviceDesc, m_FwInfoWord) == 92);
static_assert(offsetof(KvDeviceDesc, m_NumPorts) == 104);
static_assert(offsetof(KvDeviceDesc, m_IpAddr) == 108);
static_assert(offsetof(KvDeviceDesc, m_Ip6Addr) == 112);
static_assert(offsetof(KvDeviceDesc, m_MacAddr) == 160);
static_assert(offsetof(KvDeviceDesc, m_PcieInfo) == 168);
