/*
 * Decodes UTF-8 one sequence at a time, taking the length from the lead byte and six bits from
 * each following byte. E2 82 AC, for example, gives 2, then 0x82, then 0x20AC. Malformed input
 * does not stop the conversion.
 */
#include "TextConvert.h"

std::wstring Utf8ToWide(std::string_view s)
{
    std::wstring out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size())
    {
        const auto c = static_cast<unsigned char>(s[i]);
        int extra = 0;
        char32_t cp = 0;
        if (c < 0x80)
            cp = c;
        else if ((c & 0xE0) == 0xC0)
            extra = 1, cp = c & 0x1F;
        else if ((c & 0xF0) == 0xE0)
            extra = 2, cp = c & 0x0F;
        else if ((c & 0xF8) == 0xF0)
            extra = 3, cp = c & 0x07;
        else
        {
            out.push_back(L'\uFFFD');
            ++i;
            continue;
        }
        bool ok = true;
        for (int k = 1; ok && k <= extra; ++k)
        {
            if (i + static_cast<size_t>(k) >= s.size())
            {
                ok = false;
                break;
            }
            const auto d = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
            if ((d & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (d & 0x3F);
        }
        // Smallest code point for each count of extra bytes; anything lower is an overlong form.
        // C0 80 decodes to 0, below 0x80, and is refused.
        static constexpr char32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
        if (!ok || cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        {
            out.push_back(L'\uFFFD');
            // Skips just the lead byte, so a valid character right after a broken sequence is
            // kept. C0 80 thus gives two replacement characters.
            ++i;
            continue;
        }
        out.push_back(static_cast<wchar_t>(cp));
        i += static_cast<size_t>(extra) + 1;
    }
    return out;
}
