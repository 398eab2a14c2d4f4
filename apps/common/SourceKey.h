#pragma once
// The key of a source: "type.port.serial.fourth" in decimal. The settings file stores it per slot
// and the GUI keeps one per source-list item; both write and split it here.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::string_view kFileSourceKeyText = "1000.1002.0.0";

struct SourceKeyFields
{
    int32_t type = 0;
    int32_t port = 0;
    int64_t serial = 0;
    int32_t fourth = 0; // 99 marks a quad-link capable device
};

std::string FormatSourceKey(int32_t type, int32_t port, int64_t serial, int32_t fourth);

// The texts between the points, in order; one text when there is no point.
std::vector<std::string> SplitSourceKey(std::string_view key);

// The four numbers of a key; a part that is missing or holds no number counts as 0, and numbers
// out of range saturate.
SourceKeyFields ParseSourceKey(std::string_view key);
