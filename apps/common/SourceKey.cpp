/*
 * Writes the four numbers of a source key as dotted decimal text, and reads them back by splitting
 * at the points and parsing each part by itself.
 */
#include "SourceKey.h"

#include "RecordText.h"

#include <cinttypes>
#include <climits>
#include <cstdio>


std::string FormatSourceKey(int32_t type, int32_t port, int64_t serial, int32_t fourth)
{
    // The longest key takes 56 characters, so it is never cut.
    char buf[96];
    std::snprintf(buf, sizeof(buf), "%d.%d.%" PRId64 ".%d", type, port, serial, fourth);
    return buf;
}

std::vector<std::string> SplitSourceKey(std::string_view key)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;)
    {
        const size_t dot = key.find('.', start);
        // A point at the end yields a last empty text: "1." gives "1" and "".
        parts.emplace_back(key.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    return parts;
}

SourceKeyFields ParseSourceKey(std::string_view key)
{
    const std::vector<std::string> parts = SplitSourceKey(key);
    // The views point into parts, which must outlive them.
    auto part = [&](size_t i) { return i < parts.size() ? std::string_view(parts[i]) : std::string_view(); };
    SourceKeyFields f;
    f.type = static_cast<int32_t>(ParseDecimal(part(0), INT32_MIN, INT32_MAX));
    f.port = static_cast<int32_t>(ParseDecimal(part(1), INT32_MIN, INT32_MAX));
    f.serial = ParseDecimal(part(2), INT64_MIN, INT64_MAX);
    f.fourth = static_cast<int32_t>(ParseDecimal(part(3), INT32_MIN, INT32_MAX));
    return f;
}
