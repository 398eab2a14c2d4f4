#pragma once
// Small records that the device interfaces pass, and the types that later parts of the device,
// demodulation and modulation layers define (declared here only so the interfaces can name them).

#include <cstddef>
#include <cstdint>

#include "os/XpDriverClasses.h"

// Defined with the parts that fill them.
struct FrameBufDmaPars;    // the HAL's 44-byte frame-transfer record (PCIe frame operations)
class KvProxy;             // function-block proxy (block-based family)
class KvProxyCORE;         // core function-block proxy (block-based family)
class KvDemodPars;         // demodulation parameter set
class KvStatistic;         // one demodulation statistic
struct KvConstPoint;       // one constellation point {x, y}
class IDemodEventSink;     // receiver of demodulation events
struct KvBlindScanProgress;
struct KvSpectrumScanProgress;
struct DvbT2Sel;           // DVB-T2 stream selection
struct DvbC2Sel;           // DVB-C2 stream selection
struct KvTransmitter;      // one transmitter found by the legacy blind scan of a network device
class ModParSet;           // modulation parameter record
struct KvIpRxStat;         // the IP receive statistics of an IP input
struct KvaDeviceInfo;      // the PCIe HAL's 64-byte device information
struct KvaPortStatus;      // the PCIe HAL's 24-byte port status
struct KvaPortListEntry;   // one entry of the PCIe HAL's port list
struct Fn3149Record;       // the decoded modulator status of driver function 3149

// Progress callbacks of the demodulator scans; they run on the demodulation client's event thread.
using KvBlindScanCallback = void (*)(const KvBlindScanProgress* progress, void* user);
using KvSpectrumScanCallback = void (*)(const KvSpectrumScanProgress* progress, void* user);

// The genlock record of a port of a PCIe card on the older driver: read from a reference port and
// written unchanged to the outputs that follow it.
struct KvaGenlockConfig {
    int32_t m_Word0 = 0;
    int32_t m_Mode = 0;     // 0, 1 or 2
    int32_t m_VidStd = 0;   // SDK video standards
    int32_t m_VidStd2 = 0;
    int32_t m_Word16 = 0;
    int32_t m_PortMask = 0; // bit j: 0-based port j follows this reference
};
static_assert(sizeof(KvaGenlockConfig) == 24);
static_assert(offsetof(KvaGenlockConfig, m_PortMask) == 20);

// One row of a sub-device port map: a card port, its port on the sub-device, the sub-device.
struct SubDvcPortMapEntry {
    int32_t m_Port = -1;
    int32_t m_SubPort = -1;
    int32_t m_SubDevice = -1;
};
static_assert(sizeof(SubDvcPortMapEntry) == 12);

// One row of a driver property table.
struct PropertyTableRow {
    int32_t m_Words[4] = {};
};
static_assert(sizeof(PropertyTableRow) == 16);

// One register write of a register list.
struct RegisterWrite {
    uint32_t m_Offset = 0;
    uint32_t m_Value = 0;
};
static_assert(sizeof(RegisterWrite) == 8);

// One entry of a modulator coefficient-pair table (two 16-bit values, sign-extended).
struct ModPair {
    int32_t m_First = 0;
    int32_t m_Second = 0;
};

// The IQ settings that pass unchanged between the demodulator input channel and the demodulation
// service: nine 32-bit words.
struct DemodIqSettings {
    int32_t m_Words[9] = {};
};
static_assert(sizeof(DemodIqSettings) == 36);

// Driver instances a family scan opens (0 to kMaxDriverInstances - 1) come with the interface
// classes in the OS layer, whose device event source needs them too.
