#pragma once
// Simulated cards beyond the default one, for the device facade and the input-status object: ports
// of every kind a facade tells apart, the two encoder cards with their audio selectors, and the switch
// that gives the inputs an SDI receiver.

#include "hw/SimKvaFixture.h"

// Type 2100 with seven ports: 1 an input, 2 bidirectional, 3 an output that can double-buffer, 4 an
// output that can loop through, 5 an input that can be disabled, 6 an IP port without a MAC (all
// 0xFF), 7 an IP port with the MAC kSimKvaIpPortMac.
SimKvaFixture SimKvaPortKindsFixture(int index = 0);
inline constexpr std::array<uint8_t, 6> kSimKvaIpPortMac{0x02, 0x5A, 0x56, 0x52, 0x41, 0x07};

// The encoder cards: type 2993 with four inputs, its audio selector on port index 3; type 2994 with
// six, its selectors on port indexes 4 and 5. Each selector's register (bit 0: the selected source)
// lies at SimKvaAudioSelectorRegister(port) of the register page.
SimKvaFixture SimKvaEncoderFixture(int typeNumber, int index = 0);
constexpr int SimKvaAudioSelectorBlock(int port) { return 0x4000 + 0x100 * port; }
constexpr int SimKvaAudioSelectorRegister(int port) { return SimKvaAudioSelectorBlock(port) + 8; }

// The SDI receiver switch: every input gets SDIRX, so the port's audio status and captured ancillary
// data can be read.
void SimKvaGiveSdiReceivers(SimKvaFixture& fixture);

// The 12G card: the default card whose port 1 also takes 12G-SDI with the 2160-line level-A
// standards (50, 59.94, 60) and has three internal companion ports, 6-8, that follow its IO standard
// (its "SUB_PORT_MAP"); the main ports stay 1-5. Its cable carries a 12G 2160p50 pattern, which the
// card also delivers as four 3G sub-images on port 1 and the companions.
SimKvaFixture SimKva12GFixture(int index = 0);
inline constexpr int kSimKva12GPort = 0;  // 0-based

// The modulator card: type 2938, whose port 1 (index 0) has the MOD and RF register blocks and port
// index 1 names the GPS block, at the offsets below of the register page (the 2938 switch of the
// HAL reads the GPS block only on this type).
SimKvaFixture SimKva2938Fixture(int index = 0);
inline constexpr int kSimKvaModBlock = 0x8000;
inline constexpr int kSimKvaRfBlock = 0x8400;
inline constexpr int kSimKvaGpsBlock = 0x8800;
