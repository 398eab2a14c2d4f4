#pragma once
// The IP parameter requests of the simulated older PCIe driver on an IP port: the transmit set-up
// (3119 sub-command 7), the receive set-up and its filter groups (IP receive 16 and 18) and the
// receive status (17) that reads back what the set-up stored.

#include <cstddef>
#include <cstdint>

class SimKvaCard;

// True when the request is one of these; status and reply are then its answer. port is the
// request's second word, not yet checked against the card.
bool SimKvaAnswerIpPars(SimKvaCard& card, int function, int sub, int port, const uint8_t* in, size_t inSize,
                        uint8_t* out, size_t room, size_t& reply, uint32_t& status);
