#pragma once
// The device-interface classes of the three driver families and the number of instances looked at in
// each. The real classes live in the drivers' installation files, outside this system; these are
// the project's own, shared by the event source here, the device layer's HALs and the simulated
// drivers.

#include <cstdint>

#include "os/XpGuid.h"

// The older PCIe driver (Kva1xx).
inline constexpr XpGuid kKva1xxInterfaceClass = {0x6B3C0E41, 0x52D7, 0x4A8E, {0x9C, 0x11, 0x2F, 0x7A, 0x40, 0x01, 0xB0, 0x2C}};
// The block-based PCIe driver (KvPcie).
inline constexpr XpGuid kKvPcieInterfaceClass = {0x6B3C0E42, 0x52D7, 0x4A8E, {0x9C, 0x11, 0x2F, 0x7A, 0x40, 0x02, 0xAF, 0xC8}};
// The USB driver (Kvu2xx).
inline constexpr XpGuid kKvu2xxInterfaceClass = {0x6B3C0E43, 0x52D7, 0x4A8E, {0x9C, 0x11, 0x2F, 0x7A, 0x40, 0x03, 0xB1, 0xBC}};

// Instances of one family looked at by scans and the event source.
inline constexpr int kMaxDriverInstances = 50;

class IXpDriver;

// The 64-bit identifier of the card a sub-device of the older PCIe family belongs to: asks the
// driver to map the card's parent block, reads the identifier where the block's selector word puts
// it, and releases the block. 0 when the block cannot be mapped.
int64_t XpReadParentId(IXpDriver* driver);
