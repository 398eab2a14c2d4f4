#pragma once
// The text of a fuzz input for the wide-text readers. Latin-1 (one byte a character) lets seed files
// be written as plain text; UTF-16 little-endian reaches every code unit.

#include <cstddef>
#include <cstdint>
#include <string>

inline std::u16string FuzzText(const uint8_t* data, size_t size, bool utf16)
{
    std::u16string text;
    if (!utf16) {
        for (size_t i = 0; i < size; ++i)
            text += static_cast<char16_t>(data[i]);
    } else {
        for (size_t i = 0; i + 1 < size; i += 2)
            text += static_cast<char16_t>(data[i] | data[i + 1] << 8);
    }
    return text;
}
