/*
 * Builds CEA-608 byte pairs and answers which pair a given frame and field carries. Small builders
 * add parity and double the codes, and the caption builders string those codes and the text
 * together in sending order. CaptionScript looks up pairs that Place stored earlier, one map per
 * field. CardCaptionScript stores none: it works out caption number and position from the frame
 * number and rebuilds the caption on each call, so frames can be asked for in any order.
 */
#include "signal/CaptionScript.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>

namespace Cea608
{

uint8_t Parity(int b)
{
    const auto v = static_cast<uint8_t>(b & 0x7F);
    // An even count of ones sets bit 7: 0x14 has two and becomes 0x94, while 0x20 has one and
    // stays.
    return std::popcount(static_cast<unsigned>(v)) % 2 == 0 ? static_cast<uint8_t>(v | 0x80) : v;
}

Cea608Pair PairOf(int b1, int b2)
{
    return {Parity(b1), Parity(b2)};
}

namespace
{

int First(int channel, int code)
{
    return channel == 2 ? code + 8 : code;
}

// Doubling lets a code survive the loss of one pair; a receiver ignores the repeat.
std::vector<Cea608Pair> Twice(int b1, int b2)
{
    return {PairOf(b1, b2), PairOf(b1, b2)};
}

std::vector<Cea608Pair>& Append(std::vector<Cea608Pair>& to, const std::vector<Cea608Pair>& more)
{
    // The two vectors must be different objects, since insert may not read from the one it grows.
    to.insert(to.end(), more.begin(), more.end());
    return to;
}

} // namespace

std::vector<Cea608Pair> Control(int channel, int code, int field)
{
    return Twice(First(channel, field == 2 ? 0x15 : 0x14), code);
}

std::vector<Cea608Pair> Tab(int channel, int columns)
{
    return Twice(First(channel, 0x17), 0x20 + columns);
}

std::vector<Cea608Pair> Preamble(int channel, int row, int index)
{
    // Two rows share a first byte, except row 11, which has 0x10 to itself. Entry 0 is a filler.
    static const int kFirst[16] = {0, 0x11, 0x11, 0x12, 0x12, 0x15, 0x15, 0x16, 0x16, 0x17, 0x17, 0x10, 0x13, 0x13, 0x14, 0x14};
    if (row < 1 || row > 15)
        row = 15;
    // Picks the second row of a sharing pair through bit 0x20: row 15 gives 0x14 0x60, row 14
    // gives 0x14 0x40.
    const bool second = row != 11 && (row == 2 || row == 4 || row == 6 || row == 8 || row == 10 || row == 13 || row == 15);
    return Twice(First(channel, kFirst[row]), 0x40 | (second ? 0x20 : 0) | (index & 0x1F));
}

std::vector<Cea608Pair> MidRow(int channel, int code)
{
    return Twice(First(channel, 0x11), code);
}

std::vector<Cea608Pair> Text(std::string_view text)
{
    std::vector<Cea608Pair> pairs;
    // Text is not doubled. An odd last character is paired with 0, which goes out as 0x80.
    for (size_t i = 0; i < text.size(); i += 2)
        pairs.push_back(PairOf(text[i], i + 1 < text.size() ? text[i + 1] : 0));
    return pairs;
}

std::vector<Cea608Pair> Special(int channel, int code)
{
    return Twice(First(channel, 0x11), code);
}

std::vector<Cea608Pair> Extended(int channel, int set, int code, char fallback)
{
    // The fallback goes first because a receiver that knows the extended character overwrites it.
    std::vector<Cea608Pair> pairs = {PairOf(fallback, 0)};
    return Append(pairs, Twice(First(channel, set), code));
}

std::vector<Cea608Pair> Xds(int xdsClass, int type, std::string_view data)
{
    std::vector<Cea608Pair> pairs = {PairOf(xdsClass, type)};
    int sum = xdsClass + type + 0x0F;
    for (size_t i = 0; i < data.size(); i += 2)
    {
        // Masked as Parity does, so the checksum counts the bits really sent.
        const int a = data[i] & 0x7F;
        const int b = i + 1 < data.size() ? data[i + 1] & 0x7F : 0;
        sum += a + b;
        pairs.push_back(PairOf(a, b));
    }
    // Brings the total to a multiple of 128: a sum of 150 leaves 22, so 106 is sent. The outer
    // remainder turns 128 into 0.
    pairs.push_back(PairOf(0x0F, (128 - sum % 128) % 128));
    return pairs;
}

std::vector<Cea608Pair> PopOn(int channel, int row, std::string_view text, int field)
{
    // Loads the caption into cleared hidden memory; the closing 0x2F swaps it onto the screen at
    // once.
    std::vector<Cea608Pair> p = Control(channel, 0x20, field);
    Append(p, Control(channel, 0x2E, field));
    Append(p, Preamble(channel, row, 0));
    Append(p, Text(text));
    return Append(p, Control(channel, 0x2F, field));
}

std::vector<Cea608Pair> RollUp(int channel, int rows, int baseRow, std::string_view text, int field)
{
    // Two to four rows map to 0x25-0x27; other counts are clamped.
    std::vector<Cea608Pair> p = Control(channel, 0x25 + std::clamp(rows, 2, 4) - 2, field);
    Append(p, Control(channel, 0x2D, field));
    Append(p, Preamble(channel, baseRow, 0));
    return Append(p, Text(text));
}

std::vector<Cea608Pair> PaintOn(int channel, int row, std::string_view text, int field)
{
    std::vector<Cea608Pair> p = Control(channel, 0x29, field);
    Append(p, Preamble(channel, row, 0));
    return Append(p, Text(text));
}

std::vector<Cea608Pair> TextMode(int channel, std::string_view text, int field)
{
    std::vector<Cea608Pair> p = Control(channel, 0x2B, field);
    return Append(p, Text(text));
}

} // namespace Cea608

Cea608Pair CaptionScript::PairAt(int64_t n, int field) const
{
    const auto& pairs = m_Pairs[field == 2 ? 1 : 0];
    const auto it = pairs.find(n);
    return it == pairs.end() ? Cea608Pair{} : it->second;
}

// Overwrites pairs already placed in those frames; an empty list returns from unchanged.
int64_t CaptionScript::Place(int field, int64_t from, const std::vector<Cea608Pair>& pairs)
{
    auto& to = m_Pairs[field == 2 ? 1 : 0];
    for (const Cea608Pair& p : pairs)
        to[from++] = p;
    return from;
}

namespace
{

std::string Numbered(const char* format, int64_t number)
{
    char text[32];
    // The remainder keeps the number at four digits, so the text length stays fixed; 10000 is sent
    // as 0000.
    std::snprintf(text, sizeof text, format, static_cast<int>(number % 10000));
    return text;
}

} // namespace

CardCaptionScript::CardCaptionScript(double fps)
    : m_Fps(fps > 0 ? std::max(1, static_cast<int>(std::lround(fps))) : 25)
{
}

int64_t CardCaptionScript::PopOnLength() const
{
    // Any four digits give the same length: 8 code pairs and 9 of text, 17 in all.
    return static_cast<int64_t>(Cea608::PopOn(1, 15, "ZIVRA CAPTION 0000").size());
}

Cea608Pair CardCaptionScript::PairAt(int64_t n, int field) const
{
    if (n < 0)
        return {};
    if (field == 1)
    {
        const int64_t period = 2LL * m_Fps;
        // At 25 frames per second the period is 50, so frame 52 sends pair 2 of caption 2.
        const int64_t at = n % period;
        if (at >= PopOnLength())
            return {};
        const auto pairs = Cea608::PopOn(1, 15, Numbered("ZIVRA CAPTION %04d", n / period + 1));
        return pairs[static_cast<size_t>(at)];
    }
    const int64_t at = n % m_Fps;
    const auto pairs = Cea608::RollUp(1, 2, 15, Numbered("ZIVRA CC3 %04d", n / m_Fps + 1), 2);
    return at < static_cast<int64_t>(pairs.size()) ? pairs[static_cast<size_t>(at)] : Cea608Pair{};
}

int CardCaptionScript::CaptionShownAt(int64_t n) const
{
    if (n < 0)
        return 0;
    const int64_t period = 2LL * m_Fps;
    const int64_t k = n / period;
    // The first of the doubled EOC codes shows it.
    return static_cast<int>(n % period >= PopOnLength() - 2 ? k + 1 : k);
}
