/*
 * Converts text between UTF-8, UTF-16 and wide strings by way of single code points, and reads
 * decimal integers with saturation. One decoder serves both conversions from UTF-8 and hands each
 * code point to a lambda that appends it in the target form. Damaged input gives U+FFFD at
 * whichever stage notices it, so bad text does not stop a conversion.
 */
#include "RecordText.h"

namespace
{
constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf8(std::string& out, char32_t c)
{
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        c = kReplacement;
    if (c < 0x80)
    {
        out.push_back(static_cast<char>(c));
    }
    else if (c < 0x800)
    {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
    else if (c < 0x10000)
    {
        // For U+20AC the three bytes are E2 82 AC.
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
    else
    {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

void AppendUtf16(std::u16string& out, char32_t c)
{
    // The decoder lets an encoded surrogate such as ED A0 80 through as 0xD800, so it has to be
    // replaced here.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        c = kReplacement;
    if (c < 0x10000)
    {
        out.push_back(static_cast<char16_t>(c));
    }
    else
    {
        // U+1F3AC leaves 0xF3AC, which gives the pair D83C DFAC.
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
}
} // namespace

namespace
{
// Decodes UTF-8, handing each code point to sink; malformed or overlong sequences give U+FFFD.
template <typename Sink>
void DecodeUtf8(std::string_view text, Sink&& sink)
{
    size_t i = 0;
    while (i < text.size())
    {
        const auto b0 = static_cast<unsigned char>(text[i]);
        int extra = 0;
        char32_t c = 0;
        // The smallest value that needs this length; C0 AF decodes to 0x2F, below 0x80, and is
        // rejected as overlong.
        char32_t min = 0;
        if (b0 < 0x80)
        {
            c = b0;
        }
        else if ((b0 & 0xE0) == 0xC0)
        {
            extra = 1;
            c = b0 & 0x1F;
            min = 0x80;
        }
        else if ((b0 & 0xF0) == 0xE0)
        {
            extra = 2;
            c = b0 & 0x0F;
            min = 0x800;
        }
        else if ((b0 & 0xF8) == 0xF0)
        {
            extra = 3;
            c = b0 & 0x07;
            min = 0x10000;
        }
        else
        {
            sink(kReplacement);
            ++i;
            continue;
        }
        size_t j = i + 1;
        bool ok = true;
        for (int k = 0; k < extra; ++k, ++j)
        {
            if (j >= text.size() || (static_cast<unsigned char>(text[j]) & 0xC0) != 0x80)
            {
                // The offending byte is not consumed, so E2 41 gives U+FFFD followed by "A".
                ok = false;
                break;
            }
            c = (c << 6) | (static_cast<unsigned char>(text[j]) & 0x3F);
        }
        sink(ok && c >= min ? c : kReplacement);
        i = j;
    }
}
} // namespace

std::u16string Utf8ToUtf16(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    DecodeUtf8(text, [&out](char32_t c) { AppendUtf16(out, c); });
    return out;
}

std::wstring Utf8ToWide(std::string_view text)
{
    std::wstring out;
    out.reserve(text.size());
    DecodeUtf8(text, [&out](char32_t c) {
        // One element per code point without surrogate pairs, which relies on a 32-bit wchar_t.
        out.push_back(static_cast<wchar_t>(c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) ? kReplacement : c));
    });
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
    {
        char32_t c = text[i];
        // An unpaired surrogate skips this branch and is replaced in AppendUtf8.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
        {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        AppendUtf8(out, c);
    }
    return out;
}

std::string WideToUtf8(std::wstring_view text)
{
    std::string out;
    out.reserve(text.size());
    for (wchar_t w : text)
        AppendUtf8(out, static_cast<char32_t>(w));
    return out;
}

std::u16string AsciiToUtf16(std::string_view text)
{
    return std::u16string(text.begin(), text.end());
}

// Text without digits counts as 0, which is then still limited to lo..hi.
int64_t ParseDecimal(std::string_view text, int64_t lo, int64_t hi)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // Accumulated as a negative number, so that the lowest value fits too.
    int64_t v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    {
        const int d = text[i] - '0';
        // The test runs before the multiplication, so nothing overflows. After 922337203685477580
        // a digit 8 still fits exactly, while 9 saturates, and further digits keep it there.
        v = v < (INT64_MIN + d) / 10 ? INT64_MIN : v * 10 - d;
    }
    // The lowest value has no positive counterpart, so it becomes INT64_MAX.
    if (!negative)
        v = v == INT64_MIN ? INT64_MAX : -v;
    return v < lo ? lo : (v > hi ? hi : v);
}
