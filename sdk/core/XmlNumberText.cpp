#include "core/XmlNumberText.h"

#include <charconv>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <string>

namespace {

bool IsSpace(char16_t c)
{
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

std::u16string Widen(const char* text, size_t size)
{
    return std::u16string(text, text + size);
}

// The "C" locale, made once: strtod_l then reads '.' whatever locale the process has set.
locale_t CLocale()
{
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

}  // namespace

std::u16string XmlIntText(int64_t value)
{
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    return Widen(buf, static_cast<size_t>(r.ptr - buf));
}

std::u16string XmlDoubleText(double value)
{
    char buf[40];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 6);
    return Widen(buf, static_cast<size_t>(r.ptr - buf));
}

int64_t XmlReadInt(std::u16string_view text, int64_t lo, int64_t hi)
{
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    // Accumulated towards the sign's side, so that the most negative value needs no special case.
    int64_t value = 0;
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        const int digit = text[i] - u'0';
        if (negative)
            value = value < (kMin + digit) / 10 ? kMin : value * 10 - digit;
        else
            value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
    }
    return value < lo ? lo : value > hi ? hi : value;
}

int32_t XmlReadInt32(std::u16string_view text)
{
    return static_cast<int32_t>(
        XmlReadInt(text, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

int64_t XmlReadInt64(std::u16string_view text)
{
    return XmlReadInt(text, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max());
}

double XmlReadDouble(std::u16string_view text)
{
    // A number is ASCII: the text is cut at the first other character, which ends the number anyway.
    std::string ascii;
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i]))
        ++i;
    for (; i < text.size() && text[i] > 0 && text[i] < 0x80; ++i)
        ascii += static_cast<char>(text[i]);
    return strtod_l(ascii.c_str(), nullptr, CLocale());
}
