#pragma once
// The configuration file of the simulated hardware (XML): the cards of the older PCIe family with
// their identity, ports, VPD, I2C devices, IP ports, fixture switches and faults.
//
//   <kvsim>
//     <kvacard type="2100" serial="2100000000" bus="1" subType="0" driverVersion="4.28.1.0"
//              deviceInfo="3143|0xB02C7106|3132|3101" legacyNameOnly="0" default="1">
//       <port n="1" dir="input|output" caps="INPUT SDI HDSDI 1080I50 ..." ip="0" mac="00:11:22:33:44:55"/>
//       <vpd section="1" keyword="PN" value="KVA-2100"/>
//       <i2c port="-1" address="0x50" size="256"/>
//       <fault kind="heldElsewhere" port="2"/>              (0-based port, as it always was)
//       <clock mode="real|stepped" start="0"/>
//       <source kind="pattern" std="1080I50|1080P50B|2160P50|..." linkStd="0|1|3" burnIn="1" ports="1 2 3 4"
//               phase="0" drift="0.0"/>                   (ports 1-based; a quad feeds link k to the k-th)
//       <source kind="loopback" output="5" ports="1"/>
//       <source kind="recording" path="bars.kvsdi" ports="2" phase="0" drift="0.0"/>
//                                                         (a .kvsdi file, looped; relative to the file's
//                                                          folder; checked when the file is read)
//       <fault kind="signalLoss|missedInterrupts|lateInterrupt|wrongBuffer|skew|dmaDelay|dmaStall|
//                   dmaError|shortTransfers" port="1" value="n" count="n" status="0xE0000007"/>
//     </kvacard>
//   </kvsim>
//
// A card with default="1" starts from the default card (its ports and VPD) and changes what it says;
// without it, a card has only the ports it lists.

#include <string>
#include <vector>

#include "hw/SimKvaFixture.h"

// Reads a configuration file; on failure error holds "file:line: field: what" and cards is empty.
bool SimKvaReadConfig(const std::string& path, std::vector<SimKvaFixture>& cards, std::string& error);
// The same from text (name stands for the file in messages).
bool SimKvaParseConfig(const char* text, size_t size, const std::string& name, std::vector<SimKvaFixture>& cards,
                       std::string& error);
