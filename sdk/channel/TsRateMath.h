#pragma once
// The transport-stream rate register of classic outputs: bit rate <-> register value for each packet
// length, exact in 64-bit integers.

#include <cstdint>

// The packet length of a transmit mode: 192 for packet mode 18, 204 for 19 to 21, else 188.
int TsPacketLength(int txMode);

// True when the rate is within what the register can express for the packet length (a negative
// rate is not).
bool TsRateAccepted(int rate, int packetLength);

// The register value for an accepted rate. At the very top of the range the formula reaches 2^32,
// which the 32-bit register would wrap to (nearly) 0 and so all but stop the output: it is held at
// the largest value the register holds.
uint32_t TsRateToReg(int rate, int packetLength);

// The bit rate a register value gives, rounded half up.
int TsRegToRate(uint32_t reg, int packetLength);

// The rate generator's register pair for a ratio num/den of the port's clock: numerator and
// denominator scaled so that the denominator's top bit is set (numerator at most the denominator).
// A denominator of 0 leaves the numerator as it is.
void PqncoScale(uint32_t& num, uint32_t& den);
