#pragma once
// IP address tests and conversions used by the IP channels. Addresses are bytes in network order:
// 16 for IPv6, the first 4 for IPv4.

#include <kvapi/KvapiResult.h>

#include <cstdint>


// Parses IPv6 text as RFC 4291 writes it: up to eight hexadecimal groups of 1 to 4 digits separated
// by ':', at most one "::" for a run of one or more zero groups, and optionally a dotted IPv4 tail
// (four decimal parts 0..255 without leading zeros) for the last 4 bytes. Returns 1 and fills address
// on success; 0 (address untouched) for anything else, also null arguments.
int IpV6TextToAddr(const wchar_t* text, uint8_t address[16]);

// The first prefix bits set, the rest clear, over 16 bytes (IPv6) or 4. A prefix outside 0..128 (or
// 0..32) is clamped and gives false.
bool IpPrefixToMask(bool ipv6, int prefix, uint8_t* mask);

void IpCopyV6(uint8_t* to, const uint8_t* from);
void IpCopyV4(uint8_t* to, const uint8_t* from);
bool IpIsZero(bool ipv6, const uint8_t* address);
bool IpV4Equal(const uint8_t* a, const uint8_t* b);
bool MacIsUnset(const uint8_t* mac); // all six bytes 0xFF

bool IpV4IsLoopback(const uint8_t* a);           // exactly 127.0.0.1
bool IpV6IsLoopback(const uint8_t* a);           // exactly ::1
bool IpV4IsLinkLocal(const uint8_t* a);          // 169.254.0.0/16
bool IpV4IsLinkLocalBroadcast(const uint8_t* a); // exactly 169.254.255.255
bool IpV6IsLinkLocal(const uint8_t* a);          // fe80::/10
bool IpV4IsMulticast(const uint8_t* a);          // 224.0.0.0/4
bool IpV6IsMulticast(const uint8_t* a);          // ff00::/8
bool IpV4IsSsm(const uint8_t* a);                // 232.0.0.0/8
bool IpV6IsSsm(const uint8_t* a);                // ff3x::
bool IpV6IsUniqueLocal(const uint8_t* a);        // fc00::/7
// Every host bit of address under mask is set.
bool IpV4IsSubnetBroadcast(const uint8_t* address, const uint8_t* mask);

// Whether address (16 bytes) is acceptable for reference (16 bytes):
// - an all-zero reference is a wildcard that takes any address except IPv6 link-local, ::1,
//   multicast and unique-local ones;
// - with a mask (16 bytes), the addresses agree in every bit the mask sets;
// - without a mask (null), the addresses are equal.
bool IpAddrMatch(const uint8_t* address, const uint8_t* reference, const uint8_t* mask);
