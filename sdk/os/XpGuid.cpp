/*
 * Formats a GUID as text in its braced, upper-case form.
 */
#include "os/XpGuid.h"

#include <cstdio>

std::string XpGuidToString(const XpGuid& guid)
{
    // The text takes 38 characters: 32 digits, four hyphens and two braces, plus the terminator.
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(guid.data1), static_cast<unsigned>(guid.data2),
                  static_cast<unsigned>(guid.data3), guid.data4[0], guid.data4[1], guid.data4[2],
                  guid.data4[3], guid.data4[4], guid.data4[5], guid.data4[6], guid.data4[7]);
    return text;
}
