#pragma once
// The requests the simulated older PCIe driver answers beyond its base set: input and output port
// requests (functions 3116, 3117) on every port, genlock state (3131), clock control (3138), driver
// mode (3129), the sub-device port map table, and properties a function's handle is asked for
// another function of its card.

#include <cstddef>
#include <cstdint>

class SimKvaCard;

// True when the request is one of these; status and reply are then its answer.
bool SimKvaAnswerExtra(SimKvaCard& card, int function, const uint8_t* in, size_t inSize, uint8_t* out, size_t room,
                       size_t& reply, uint32_t& status);
