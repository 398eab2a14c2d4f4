#pragma once
// Where the older PCIe driver's cards are found: the device-interface class the driver registers
// them under (the value is ours; the HAL, the version readers and the simulated driver all take it
// from here), the fixed names each card also answers to, and the request codes of the driver's
// device type.

#include <cstdint>

#include "os/XpGuid.h"

inline constexpr XpGuid kKva1xxInterfaceClass = {
    0x6a3c1f20u, 0x5b2e, 0x4c71, {0x9d, 0x14, 0x2a, 0xb0, 0x2c, 0x31, 0x0e, 0x77}};

// "\\.\Kva1xx-" followed by the instance number in decimal.
inline constexpr const char* kKva1xxLegacyPrefix = "\\\\.\\Kva1xx-";

inline constexpr uint32_t kKvaDeviceType = 0xB02C;

// Method 2 (output direct) unless the function moves its data the other way.
constexpr uint32_t KvaIoCode(int function, int method = 2)
{
    return (kKvaDeviceType << 16) | 0x4000u | (static_cast<uint32_t>(function) << 2) |
           static_cast<uint32_t>(method);
}

// Codes that do not follow the function numbering of the current driver.
inline constexpr uint32_t kKvaCodeVersionBuffered = 0xB02C707Cu;  // 3103 with buffered transfer
inline constexpr uint32_t kKvaCodeDeviceInfo2 = 0xB02C7106u;      // the second device-information layout
inline constexpr uint32_t kKvaCodeIpRx = 0xB02C70C2u;             // the IP receive requests
