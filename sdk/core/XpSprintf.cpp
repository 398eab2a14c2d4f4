/*
 * Wraps the C formatting, conversion and parsing functions so that bad arguments and short buffers
 * come back as result codes instead of cut-off text. The number and text conversions go through
 * XpSprintf or XpSwprintf and inherit their checks. On failure FailEmpty empties the buffer, so
 * that no partial result is left in it.
 */
#include "core/XpSprintf.h"

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <strings.h>

namespace {

KVAPI_RESULT FailEmpty(char* buffer, int size, KVAPI_RESULT r)
{
    // Callers pass on the very arguments they have just rejected, so a null buffer or a size of 0
    // or less must be left alone here.
    if (buffer != nullptr && size > 0)
        buffer[0] = '\0';
    return r;
}

KVAPI_RESULT FailEmpty(wchar_t* buffer, int size, KVAPI_RESULT r)
{
    if (buffer != nullptr && size > 0)
        buffer[0] = L'\0';
    return r;
}

} // namespace

KVAPI_RESULT XpSprintf(char* buffer, int size, const char* format, ...)
{
    if (buffer == nullptr || format == nullptr || size < 0)
        return FailEmpty(buffer, size, KVAPI_E_INVALID_ARG);
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, static_cast<size_t>(size), format, args);
    va_end(args);
    if (n < 0)
        return FailEmpty(buffer, size, KVAPI_E_INVALID_ARG);
    // n leaves out the terminating zero, so n equal to size is already one byte too long: ten
    // characters need a size of 11.
    if (n >= size)
        return FailEmpty(buffer, size, KVAPI_E_BUF_TOO_SMALL);
    return KVAPI_OK;
}

KVAPI_RESULT XpSwprintf(wchar_t* buffer, int size, const wchar_t* format, ...)
{
    if (buffer == nullptr || format == nullptr || size < 0)
        return FailEmpty(buffer, size, KVAPI_E_INVALID_ARG);
    if (size == 0)
        return KVAPI_E_BUF_TOO_SMALL;
    va_list args;
    va_start(args, format);
    // vswprintf reports "does not fit" and "cannot encode" alike, with -1.
    const int n = std::vswprintf(buffer, static_cast<size_t>(size), format, args);
    va_end(args);
    if (n < 0 || n >= size)
        return FailEmpty(buffer, size, KVAPI_E_BUF_TOO_SMALL);
    return KVAPI_OK;
}

KVAPI_RESULT XpInt64ToStr(int64_t value, char* buffer, int size)
{
    return XpSprintf(buffer, size, "%" PRId64, value);
}

KVAPI_RESULT XpWideToNarrow(char* buffer, const wchar_t* text, int size)
{
    if (text == nullptr)
        return FailEmpty(buffer, size, KVAPI_E_INVALID_ARG);
    // %ls converts in the current locale; a character it cannot encode makes vsnprintf return a
    // negative value, which becomes KVAPI_E_INVALID_ARG.
    return XpSprintf(buffer, size, "%ls", text);
}

KVAPI_RESULT XpNarrowToWide(wchar_t* buffer, const char* text, int size)
{
    if (text == nullptr)
        return FailEmpty(buffer, size, KVAPI_E_INVALID_ARG);
    return XpSwprintf(buffer, size, L"%s", text);
}

int64_t XpStrToInt64(const char* text)
{
    if (text == nullptr)
        return 0;
    // strtoll saturates on overflow, which is the behaviour we document.
    return static_cast<int64_t>(std::strtoll(text, nullptr, 10));
}

FILE* XpWfopen(const wchar_t* name, const wchar_t* mode)
{
    if (name == nullptr || mode == nullptr)
        return nullptr;
    auto narrow = [](const wchar_t* w, std::string& out) {
        std::mbstate_t state{};
        const wchar_t* src = w;
        const size_t len = std::wcsrtombs(nullptr, &src, 0, &state);
        if (len == static_cast<size_t>(-1))
            return false;
        out.assign(len + 1, '\0');
        // The first pass only measured. The second starts again at the beginning of the text with
        // a fresh conversion state and writes len bytes and the zero, which the resize then drops.
        src = w;
        state = std::mbstate_t{};
        std::wcsrtombs(out.data(), &src, len + 1, &state);
        out.resize(len);
        return true;
    };
    std::string n, m;
    if (!narrow(name, n) || !narrow(mode, m))
        return nullptr;
    return std::fopen(n.c_str(), m.c_str());
}

int XpStrnicmp(const char* a, const char* b, size_t n)
{
    // strncasecmp may not be given a null pointer, so these cases are settled first.
    if (a == nullptr || b == nullptr)
        return (a == b) ? 0 : (a == nullptr ? -1 : 1);
    return strncasecmp(a, b, n);
}
