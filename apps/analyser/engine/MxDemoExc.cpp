/*
 * Builds the exception text in one stack buffer by up to three appends, each starting where the
 * last one ended and cut at kMxDemoExcMaxText characters.
 */
#include "engine/MxDemoExc.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

MxDemoExc FormatMxDemoExc(int result, const char* source, int line, const char* format, ...)
{
    char text[kMxDemoExcMaxText + 1];
    int used = std::snprintf(text, sizeof text, "%s(%d): ", source ? source : "", line);
    if (used < 0)
        used = 0;
    // snprintf returns the length the uncut text would have had, so it is clamped before it serves
    // as an offset.
    size_t n = std::min(static_cast<size_t>(used), kMxDemoExcMaxText);
    if (n < kMxDemoExcMaxText && format)
    {
        va_list args;
        va_start(args, format);
        const int m = std::vsnprintf(text + n, sizeof text - n, format, args);
        va_end(args);
        if (m > 0)
            n = std::min(n + static_cast<size_t>(m), kMxDemoExcMaxText);
    }
    if (result != 0 && n < kMxDemoExcMaxText)
    {
        const int m = std::snprintf(text + n, sizeof text - n, " (ERROR=%s)", KvapiResult2Str(result));
        if (m > 0)
            n = std::min(n + static_cast<size_t>(m), kMxDemoExcMaxText);
    }
    return MxDemoExc(std::string(text, n), result);
}
