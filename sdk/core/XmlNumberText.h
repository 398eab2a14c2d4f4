#pragma once
// Number texts of the compact XML forms (demodulation parameters, statistics). They follow the C
// run-time rules of the services at the other end, but never the process locale: integers in plain
// decimal, doubles as printf's "%g" (six significant digits). Reading takes leading white space and
// a sign, stops at the first character that does not belong to the number, gives 0 for text without
// digits and saturates at the limits instead of overflowing.

#include <cstdint>
#include <string>
#include <string_view>

std::u16string XmlIntText(int64_t value);
std::u16string XmlDoubleText(double value);

// The decimal integer at the start of the text, clamped to [lo, hi].
int64_t XmlReadInt(std::u16string_view text, int64_t lo, int64_t hi);
int32_t XmlReadInt32(std::u16string_view text);
int64_t XmlReadInt64(std::u16string_view text);
// The decimal floating-point number at the start of the text (exponent allowed); overflow gives
// an infinity of its sign.
double XmlReadDouble(std::u16string_view text);
