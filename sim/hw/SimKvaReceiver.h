#pragma once
// The SDI receiver of an input port of the simulated card (ports with SDIRX): what it reports about
// the port's signal, the generated pattern of the port's configured IO standard with the port's
// metadata switch.
//
// Audio status (function 3115, sub-command 9): a count word, then one 44-byte entry per channel pair
// embedded in the signal (8 for the 16 generated channels), each {pair index, present 1, sample rate
// 48000, mode 0, status bytes 24, the 24 AES3 channel-status bytes the generator embedded in the
// pair's first channel}.
//
// Captured ancillary data (function 3139, sub-command 2): a length word, then the DID 0x45 packets
// with SDID 1-9 of the last completed frame, each from a 32-bit word holding the data flag
// 0x3FFFFC00, three 10-bit words (DID, SDID, data count, user words, checksum) to a 32-bit word in
// bits 0-9, 10-19 and 20-29, the last word zero-filled. At most 4,096 bytes; a packet that does not
// fit is left out.

#include <cstddef>
#include <cstdint>

class SimKvaCard;

inline constexpr size_t kSimKvaCapturedAncBytes = 4096;
inline constexpr size_t kSimKvaPortListEntry = 44;

uint32_t SimKvaReceiverAudioStatus(const SimKvaCard& card, int port, uint8_t* out, size_t room, size_t& reply);
uint32_t SimKvaReceiverCapturedAnc(const SimKvaCard& card, int port, uint8_t* out, size_t room, size_t& reply);
