#pragma once
// A device-interface class identifier, laid out as the system's 16-byte GUID record.

#include <cstdint>
#include <string>

struct XpGuid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};
static_assert(sizeof(XpGuid) == 16);

constexpr bool operator==(const XpGuid& a, const XpGuid& b)
{
    if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3)
        return false;
    for (int i = 0; i < 8; ++i) {
        if (a.data4[i] != b.data4[i])
            return false;
    }
    return true;
}

// The registry form in braces, upper-case hex: "{01234567-89AB-CDEF-0123-456789ABCDEF}".
std::string XpGuidToString(const XpGuid& guid);
