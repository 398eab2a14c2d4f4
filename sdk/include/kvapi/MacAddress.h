#pragma once
// The MAC address of an IP port as the HALs return it: the six address bytes first, then six bytes
// that some families fill with their own words. Callers copy the first six bytes out; every
// GetMacAddress writes into this record, never into a bare six-byte array, so no family can write
// past the caller's buffer.

#include <cstddef>
#include <cstdint>

struct MacAddress {
    uint8_t m_Mac[6] = {};
    uint8_t m_Reserved[6] = {};
};

static_assert(sizeof(MacAddress) == 12);
static_assert(offsetof(MacAddress, m_Reserved) == 6);
