#pragma once
// UTF-8 text to the wide strings the interface library takes for paths.

#include <string>
#include <string_view>

// Malformed bytes become U+FFFD.
std::wstring Utf8ToWide(std::string_view text);
