#include "SourceKey.h"

#include <cinttypes>
#include <climits>
#include <cstdio>

namespace
{
int64_t ParseNumber(std::string_view text, int64_t lo, int64_t hi)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // Accumulated as a negative number, so INT64_MIN fits too.
    int64_t v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    {
        const int d = text[i] - '0';
        if (v < (INT64_MIN + d) / 10)
        {
            v = INT64_MIN;
            continue;
        }
        v = v * 10 - d;
    }
    if (!negative)
        v = v == INT64_MIN ? INT64_MAX : -v;
    return v < lo ? lo : (v > hi ? hi : v);
}
} // namespace

std::string FormatSourceKey(int32_t type, int32_t port, int64_t serial, int32_t fourth)
{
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
    auto part = [&](size_t i) { return i < parts.size() ? std::string_view(parts[i]) : std::string_view(); };
    SourceKeyFields f;
    f.type = static_cast<int32_t>(ParseNumber(part(0), INT32_MIN, INT32_MAX));
    f.port = static_cast<int32_t>(ParseNumber(part(1), INT32_MIN, INT32_MAX));
    f.serial = ParseNumber(part(2), INT64_MIN, INT64_MAX);
    f.fourth = static_cast<int32_t>(ParseNumber(part(3), INT32_MIN, INT32_MAX));
    return f;
}
