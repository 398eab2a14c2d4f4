#pragma once
// Text fields of the shared records: fixed-size arrays that may come from another process without a
// terminator. Reading stops at the first terminator or at the end of the field; writing cuts the
// text to the field and clears the rest of it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

template <typename Char, size_t N>
std::basic_string_view<Char> FieldText(const Char (&field)[N])
{
    size_t n = 0;
    while (n < N && field[n] != Char(0))
        ++n;
    return std::basic_string_view<Char>(field, n);
}

// True when the field holds a terminator, so that its text was not cut.
template <typename Char, size_t N>
bool FieldTerminated(const Char (&field)[N])
{
    for (size_t i = 0; i < N; ++i)
        if (field[i] == Char(0))
            return true;
    return false;
}

template <typename Char, size_t N>
void SetFieldText(Char (&field)[N], std::basic_string_view<Char> text)
{
    static_assert(N > 0);
    size_t n = text.size() < N - 1 ? text.size() : N - 1;
    for (size_t i = 0; i < n; ++i)
        field[i] = text[i];
    for (size_t i = n; i < N; ++i)
        field[i] = Char(0);
}

// A decimal integer at the start of the text, as atoi reads it (blanks, a sign, digits); values
// outside lo..hi saturate.
int64_t ParseDecimal(std::string_view text, int64_t lo, int64_t hi);

// Text conversions. Invalid sequences become U+FFFD; nothing is dropped silently beyond that.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);
std::string WideToUtf8(std::wstring_view text);
std::wstring Utf8ToWide(std::string_view text);
std::u16string AsciiToUtf16(std::string_view text);
