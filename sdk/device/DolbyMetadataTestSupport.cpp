/*
 * Encodes test metadata from the bit level upwards. Field values are packed by the width tables
 * into a payload, Segment frames the payload with id, length and checksum, and MetadataStream
 * joins two subframes and the end mark. StreamPackets then cuts a stream into packets, and
 * PackCapturedAnc turns those into the 32-bit words a capture delivers. The width tables serve
 * both SampleFields and FromFields, which keeps the order of values and fields the same.
 */
#include "device/DolbyMetadataTestSupport.h"

#include <algorithm>

namespace {

// The field widths of the segments as the metadata standard gives them; 0 marks 9 reserved bits.
const std::vector<int> kWidths1 = {6, 4, 12, 8, 8, 8, 8, 8, 8, 8, 8};
const std::vector<int> kWidths2 = {6, 4, 12};
// 39 fields and the reserved gap, 125 bits in all; the gap comes after the first 26 fields, at bit
// 68.
const std::vector<int> kWidths3 = {5, 5, 3, 3, 2, 2, 2, 1, 5, 1, 8, 1, 5, 2, 1, 1, 1, 2, 3, 3,
                                   3, 3, 1, 2, 2, 1, 0, 1, 1, 1, 1, 1, 1, 1, 8, 1, 8, 8, 8, 8};
const std::vector<int> kWidths4 = {5, 5, 3, 3, 1, 5, 1, 8, 1, 8, 8, 8, 8};

const std::vector<int>& Widths(int segment)
{
    switch (segment) {
    case 1: return kWidths1;
    case 2: return kWidths2;
    case 3: return kWidths3;
    // An id other than 1 to 3 gets the layout of segment 4.
    default: return kWidths4;
    }
}

// Pairs the values with the widths of the segment. The tail follows with no byte alignment: after
// the 86 bits of segment 1 it starts six bits into a byte.
Bytes FromFields(int segment, const std::vector<int>& fields, std::vector<std::pair<int, int>> tail = {})
{
    std::vector<std::pair<int, int>> packed;
    size_t f = 0;
    for (int width : Widths(segment)) {
        if (width == 0) {
            packed.emplace_back(0x1FF, 9); // reserved bits, all ones so that a reader must skip them
            continue;
        }
        // Values missing at the end of the list are written as 0. f moves on only for real fields,
        // so the reserved gap uses up no value.
        packed.emplace_back(f < fields.size() ? fields[f] : 0, width);
        ++f;
    }
    packed.insert(packed.end(), tail.begin(), tail.end());
    return PackBits(packed);
}

// Bit 8 makes the number of ones in bits 0 to 8 even, and bit 9 is its inverse: 0x45 has three
// ones and becomes 0x145. As the two bits differ, no such word can equal the 0x000 or 0x3FF of the
// data flag.
uint16_t WithParity(uint8_t b)
{
    int ones = 0;
    for (int i = 0; i < 8; ++i)
        ones += (b >> i) & 1;
    const uint16_t b8 = ones % 2 == 1 ? 1 : 0;
    return static_cast<uint16_t>(b | b8 << 8 | (b8 ^ 1) << 9);
}

void PutWord(Bytes& out, uint32_t w)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(w >> (8 * i)));
}

} // namespace

Bytes PackBits(const std::vector<std::pair<int, int>>& fields)
{
    Bytes out;
    int bit = 0;
    for (const auto& [value, width] : fields) {
        // bit counts on across fields, so a field may straddle bytes: (5, 3) and (1, 2) give
        // 10101, padded to 0xA8. Bits of a value above its width are dropped.
        for (int i = width - 1; i >= 0; --i, ++bit) {
            if (bit % 8 == 0)
                out.push_back(0);
            if ((value >> i) & 1)
                out.back() |= static_cast<uint8_t>(0x80 >> (bit % 8));
        }
    }
    return out;
}

Bytes PackBits(std::initializer_list<std::pair<int, int>> fields)
{
    // The explicit vector selects the other overload; passing fields on as it is would call this
    // function again.
    return PackBits(std::vector<std::pair<int, int>>(fields));
}

Bytes Segment(int id, const Bytes& payload, bool goodChecksum)
{
    Bytes out = {static_cast<uint8_t>(id), static_cast<uint8_t>(payload.size() & 0xFF)};
    // The sum covers the length byte and the payload but not the id, and the checksum brings it to
    // 0 modulo 256: payload 0xF8 has length 1, sum 0xF9 and checksum 0x07.
    unsigned sum = out[1];
    for (uint8_t b : payload)
        sum += b;
    out.insert(out.end(), payload.begin(), payload.end());
    out.push_back(static_cast<uint8_t>((0x100 - (sum & 0xFF)) + (goodChecksum ? 0 : 1)));
    return out;
}

Bytes Subframe(uint8_t marker0, uint8_t marker1, const std::vector<Bytes>& segments, uint8_t third)
{
    Bytes out = {marker0, marker1, third, 0, 0, 0, 0, 0, 0};
    for (const Bytes& s : segments)
        out.insert(out.end(), s.begin(), s.end());
    out.push_back(0);
    return out;
}

Bytes MetadataStream(const std::vector<Bytes>& first, const std::vector<Bytes>& second)
{
    Bytes out = Subframe(0xCF, 0xFC, first);
    const Bytes b = Subframe(0x3F, 0xF3, second);
    out.insert(out.end(), b.begin(), b.end());
    out.push_back(0x0A);
    out.push_back(0x0A);
    return out;
}

Bytes Segment1Payload(const std::vector<int>& fields, const std::vector<int>& programs)
{
    std::vector<std::pair<int, int>> tail;
    for (int p : programs) {
        tail.emplace_back(p, 8);
        // Two one bits follow the eight of each programme, so programmes start ten bits apart and
        // a reader must step over the gap.
        tail.emplace_back(3, 2);
    }
    return FromFields(1, fields, tail);
}

Bytes Segment2Payload(const std::vector<int>& fields) { return FromFields(2, fields); }
Bytes Segment3Payload(const std::vector<int>& fields) { return FromFields(3, fields); }
Bytes Segment4Payload(const std::vector<int>& fields) { return FromFields(4, fields); }

std::vector<int> SampleFields(int segment, int seed)
{
    std::vector<int> out;
    int n = 0;
    for (int width : Widths(segment)) {
        if (width == 0)
            continue;
        const int mask = (1 << width) - 1;
        // Segment 2 with seed 1 gives 42, 53 & 15 = 5 and 64. The odd step of 11 makes
        // neighbouring one-bit fields alternate.
        out.push_back((seed * 37 + n * 11 + 5) & mask);
        ++n;
    }
    return out;
}

Bytes PackCapturedAnc(const std::vector<CapturedPacket>& packets)
{
    Bytes out;
    for (const CapturedPacket& p : packets) {
        PutWord(out, 0x3FFFFC00);
        std::vector<uint16_t> words = {WithParity(0x45), WithParity(static_cast<uint8_t>(p.m_Sdid)),
                                       WithParity(static_cast<uint8_t>(p.m_UserWords.size()))};
        for (uint8_t b : p.m_UserWords)
            words.push_back(WithParity(b));
        unsigned sum = 0;
        for (uint16_t w : words)
            sum += w;
        // The low nine bits of the sum over DID, SDID, count and user words, with bit 9 as the
        // inverse of bit 8.
        words.push_back(static_cast<uint16_t>((sum & 0x1FF) | ((~sum >> 8) & 1) << 9));
        // The loop below takes three words at a time, so the count must be a multiple of three:
        // three user words make seven words, padded to nine.
        while (words.size() % 3 != 0)
            words.push_back(0);
        for (size_t i = 0; i < words.size(); i += 3)
            PutWord(out, static_cast<uint32_t>(words[i]) | static_cast<uint32_t>(words[i + 1]) << 10 |
                             static_cast<uint32_t>(words[i + 2]) << 20);
    }
    return out;
}

std::vector<CapturedPacket> StreamPackets(int sdid, const Bytes& stream)
{
    std::vector<CapturedPacket> out;
    // With the descriptor a packet reaches at most 255 user words, the most its count byte can
    // hold. A stream of 300 bytes gives packets of 254 and 46; an empty one gives none.
    for (size_t pos = 0; pos < stream.size(); pos += 254) {
        CapturedPacket p{sdid, {0x01}};
        const size_t n = std::min<size_t>(254, stream.size() - pos);
        p.m_UserWords.insert(p.m_UserWords.end(), stream.begin() + static_cast<std::ptrdiff_t>(pos),
                             stream.begin() + static_cast<std::ptrdiff_t>(pos + n));
        out.push_back(std::move(p));
    }
    return out;
}
