#pragma once
// What a simulated card of the older PCIe driver family is: identity, ports with their direction and
// capabilities, VPD items, I2C devices, IP ports and the switches that make it answer like an older
// driver. The default card is the one a program sees without any configuration.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <kvapi/KvCaps.h>

#include "hw/SimKvaFifoFixture.h"

class FrameSource;

struct SimKvaPortFixture {
    bool m_Input = false;
    bool m_Output = false;
    KvCaps m_Caps;                     // direct capabilities, each answered as "CAP_<name>" = 1
    bool m_Ip = false;                 // answers the network-port requests
    std::array<uint8_t, 6> m_Mac{};    // of an IP port
    // Extra port properties (name -> value), such as a function block's "REGISTERS_FWB".
    std::map<std::string, int64_t> m_Properties;
    // The pattern source's metadata switch: Dolby metadata streams embedded in every frame of the
    // port's signal, by SDID - 1 (0 programme-wide, 1 + p / 2 channel pair p).
    std::vector<std::vector<uint8_t>> m_Metadata;
    // The card's internal ports linked to this one (1-based), its "SUB_PORT_MAP" table: a 12G port
    // on a card with frame memory has three companions that follow its IO standard.
    std::vector<int> m_SubPorts;
    // A FIFO port of a classic ASI/SDI card (no frame memory), and the IO configuration the port
    // powers up with.
    SimKvaFifoFixture m_Fifo;
};

struct SimKvaVpdItem {
    int m_Section = 1;                 // driver section code (0-7)
    std::string m_Keyword;
    std::vector<uint8_t> m_Data;
};

struct SimKvaI2cDevice {
    int m_Port = -1;                   // -1: on the card's own bus
    int m_Address = 0x50;              // 8-bit form, bit 0 clear
    std::vector<uint8_t> m_Memory = std::vector<uint8_t>(256, 0);
};

// A signal source of the card and the inputs it feeds (0-based ports; link k of a quad source feeds
// the k-th port listed).
struct SimKvaSourceFixture {
    enum class Kind { Pattern, Loopback, Recording };
    Kind m_Kind = Kind::Pattern;
    int m_VidStd = 65;                 // KVAPI_VIDSTD_1080I50
    int m_LinkStd = -1;                // a 2160-line pattern: 0 two-sample interleave, 1 square division
    bool m_BurnIn = true;
    int m_Output = -1;                 // loop-back: the output port
    // A recording: its file, opened and checked when the configuration is read (so a bad file is
    // refused there), and shared by every card made from this fixture.
    std::string m_Path;
    std::shared_ptr<FrameSource> m_Recording;
    std::vector<int> m_Ports;
    int64_t m_Phase = 0;               // ticks
    double m_DriftPpm = 0.0;
};

// A frame fault set when the card is made.
struct SimKvaFrameFault {
    enum class Kind { SignalLoss, MissedInterrupts, LateInterrupt, WrongBuffer, Skew, DmaDelay, DmaStall, DmaError,
                      ShortTransfers, DetectionFailure, Removal };
    Kind m_Kind = Kind::SignalLoss;
    int m_Port = 0;
    int64_t m_Value = 0;               // count, ms, ticks or bytes
    int64_t m_Count = 0;               // DMA errors and short transfers: how many
    uint32_t m_Status = 0;             // DMA errors and failed detections: the status word
    // When it happens: at once (both -1), at a card time in ticks, or at a frame of the port (its
    // source's frame index for an input, its output frame number for an output). A removal takes
    // the card away and needs one of them.
    int64_t m_AtTime = -1;
    int64_t m_AtFrame = -1;
};

struct SimKvaFixture {
    int m_TypeNumber = 2100;
    int64_t m_Serial = 2100000000;
    std::array<uint16_t, 4> m_PciIds{0xF5A1, 0x2100, 0xF5A1, 0x0001};  // fictitious identifiers
    int m_PciBus = 1;
    int m_PciSlot = 0;
    int m_HwRevision = 1;
    int m_FwVersion = 7;
    int m_FwVariant = 0;
    int m_FwPackageVersion = 3;
    std::array<int, 4> m_PcieInfo{4, 0, 3, 0};
    std::array<int, 4> m_DriverVersion{4, 28, 1, 0};
    int m_SubType = 0;
    std::vector<SimKvaPortFixture> m_Ports;
    std::vector<SimKvaVpdItem> m_Vpd;
    int m_VpdRawSize = 512;
    std::vector<SimKvaI2cDevice> m_I2c;
    // Device information: 3143 (current), or the older request that replaces it: 0xB02C7106, 3132, 3101.
    int m_DeviceInfoLayout = 3143;
    bool m_LegacyNameOnly = false;     // reachable only as "\\.\Kva1xx-<n>"
    std::vector<int> m_HeldElsewhere;  // 0-based ports another process holds
    // The card's clock: real time (with a ticker), or stepped by tests from m_ClockStart ticks.
    bool m_SteppedClock = false;
    int64_t m_ClockStart = 0;
    // Sources beyond the default pattern (inputs no source names keep it), and frame faults.
    std::vector<SimKvaSourceFixture> m_Sources;
    std::vector<SimKvaFrameFault> m_FrameFaults;
    // Extra card properties (name -> value) beyond the ones every card has.
    std::map<std::string, int64_t> m_ExtraProperties;

    // A card made of several PCIe functions has one fixture per function, each its own driver
    // instance: the function's number (device information byte 20), the card's identifier in the
    // register page (0: none) with the selector at byte 256 that places its halves (0xCE58E5 and
    // 0xCE58F0: bytes 268/272, else 260/264), and the card's port map, by function, with the rows of
    // functions that have no instance kept.
    int m_Function = 0;
    int64_t m_CardId = 0;
    uint32_t m_CardIdSelector = 0;
    struct SubDvcPort {
        int m_CardPort = 0;  // 1-based
        int m_SubPort = 0;   // 1-based, on the function
    };
    std::vector<std::vector<SubDvcPort>> m_SubDvcPortMap;

    // Input and output port requests: the TS rate and the two lock words every port reports, and
    // the genlock state and reference standard (driver values).
    int32_t m_TsRate = 0;
    std::array<int32_t, 2> m_LockWords{0, 0};
    std::array<int32_t, 2> m_Genlock{0, 0};
};

// The card of the default setup: type 2100, ports 1-4 inputs (also a quad-link group), port 5 an
// output, and its small VPD. index is the card's place among the configured cards.
SimKvaFixture SimKvaDefaultFixture(int index = 0);

// The capabilities of the default ports.
KvCaps SimKvaDefaultInputCaps();
KvCaps SimKvaDefaultOutputCaps();

// Where a port's register blocks lie in the card's 64 KiB register page.
constexpr int SimKvaRxBlock(int port) { return 0x1000 + 0x200 * port; }
constexpr int SimKvaTxBlock(int port) { return 0x2000 + 0x200 * port; }
constexpr int SimKvaDmaBlock(int port) { return 0x3000 + 0x100 * port; }
inline constexpr int kSimKvaRegisterPageSize = 0x10000;
inline constexpr int kSimKvaMaxPorts = 16;

// The card identifier of a function's fixture, written where the register page carries it.
void SimKvaWriteCardId(const SimKvaFixture& fixture, uint8_t* page);
// The raw VPD area's size: the fixture's "VPD_SIZE" property where it gives one.
size_t SimKvaVpdRawSize(const SimKvaFixture& fixture);
