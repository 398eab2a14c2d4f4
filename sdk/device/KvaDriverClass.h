#pragma once
// Where the older PCIe driver's cards are found besides their device-interface class
// (kKva1xxInterfaceClass, shared with the OS layer's event source): the fixed names each card also
// answers to, and the request codes of the driver's device type.

#include <cstdint>

#include "os/XpDriverClasses.h"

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
