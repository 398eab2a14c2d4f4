#pragma once
// A card of the older PCIe family without frame memory: four FIFO ports that carry ASI or SD-SDI.
//   port 1: input with ASI, SDI, HUFFMAN, SDITIME, TIMESTAMP64, GENREF, 625I50 and 525I59_94;
//   port 2: bidirectional (set to input) with ASI, SDI and FAILSAFE;
//   port 3: output with ASI, SDI, ASIPOL, FAILSAFE, GENLOCKED, INTTSRATE, EXTTSRATE, EXTRATIO, the
//           rate generator ("HARDWARE_HAS_PQNCO") and the two SD line standards, so that it can be set
//           to send SDI;
//   port 4: input with ASI and SDI only.
// Every port powers up in ASI, outputs on the internal TS rate, and fail-safe, genlock reference and
// genlocked FALSE (answered also where the port lacks the capability, as a driver keeping every
// group does). Reads go by DMA to the last byte, in 4-byte units. The inputs carry a 625-line signal.

#include "hw/SimKvaFixture.h"

inline constexpr int kSimKvaClassicType = 2145;

SimKvaFixture SimKvaClassicFixture(int index = 0);
