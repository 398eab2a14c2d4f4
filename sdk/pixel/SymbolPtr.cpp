/*
 * Reads and writes packed symbols in two ways. The templated accessors turn an index into a bit
 * address, using the group layout that Init stores, and then gather or patch the bytes the symbol
 * covers. The ten-bit reader and writer need no index: they carry a byte position and a phase from
 * call to call and move on five bytes for every four symbols.
 */
#include "pixel/SymbolPtr.h"

namespace PixelConversions {

template <typename Unit, int W>
int SymbolPtrImpl<Unit, W>::Init(void* buffer, int count, int payload, int group)
{
    data = static_cast<Unit*>(buffer);
    symbols = count;
    payloadBits = payload;
    groupBits = group;
    perGroup = payload / W;
    // A group narrower than one symbol would divide by zero on every access; treat it as plain packing.
    if (perGroup < 1) {
        perGroup = 1;
        payloadBits = W;
        groupBits = W;
    }
    return perGroup;
}

template <typename Unit, int W>
uint32_t SymbolPtrImpl<Unit, W>::Get(int64_t i)
{
    const int64_t c = BitOf(i);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(data) + (c >> 3);
    const int shift = static_cast<int>(c & 7);
    // Rounds the bit span up to whole bytes: ten bits at shift 6 need (6 + 10 + 7) / 8 = 2, eight
    // bits at shift 0 need 1.
    const int bytes = (shift + W + 7) / 8;
    uint32_t v = 0;
    for (int b = 0; b < bytes; ++b)
        v |= uint32_t(p[b]) << (8 * b);
    return (v >> shift) & ((1u << W) - 1);
}

template <typename Unit, int W>
void SymbolPtrImpl<Unit, W>::Set(int64_t i, uint32_t value)
{
    const int64_t c = BitOf(i);
    uint8_t* p = reinterpret_cast<uint8_t*>(data) + (c >> 3);
    const int shift = static_cast<int>(c & 7);
    const int bytes = (shift + W + 7) / 8;
    const uint32_t mask = ((1u << W) - 1) << shift;
    const uint32_t bits = (value << shift) & mask;
    for (int b = 0; b < bytes; ++b) {
        const uint8_t m = static_cast<uint8_t>(mask >> (8 * b));
        // Bits outside the mask, such as neighbours or filler, go back as they were read.
        p[b] = static_cast<uint8_t>((p[b] & ~m) | (bits >> (8 * b)));
    }
}

template class SymbolPtrImpl<uint8_t, 8>;
template class SymbolPtrImpl<uint16_t, 10>;
template class SymbolPtrImpl<uint16_t, 16>;

uint32_t Packed10Reader::Next()
{
    const uint32_t b0 = pos[0], b1 = pos[1];
    uint32_t v;
    switch (phase & 3) {
    case 0: v = b0 | (b1 & 3) << 8; break;
    case 1: v = b0 >> 2 | (b1 & 15) << 6; break;
    case 2: v = b0 >> 4 | (b1 & 63) << 4; break;
    default: v = b0 >> 6 | b1 << 2; break;
    }
    // Phase 3 ends on a byte boundary (6 + 10 = 16 bits). In the other phases the second byte also
    // holds the start of the next symbol, so pos moves by one.
    if ((phase & 3) == 3) {
        pos += 2;
        phase = 0;
    } else {
        pos += 1;
        phase = (phase & 3) + 1;
    }
    return v;
}

void Packed10Writer::Put(uint32_t value)
{
    const uint32_t v = value & 0x3FF;
    switch (phase & 3) {
    case 0:
        pos[0] = static_cast<uint8_t>(v);
        // Assigning here, not ORing, zeroes the upper bits that the next phase ORs into.
        pos[1] = static_cast<uint8_t>(v >> 8);
        break;
    case 1:
        pos[0] = static_cast<uint8_t>(pos[0] | (v << 2));
        pos[1] = static_cast<uint8_t>(v >> 6);
        break;
    case 2:
        pos[0] = static_cast<uint8_t>(pos[0] | (v << 4));
        pos[1] = static_cast<uint8_t>(v >> 4);
        break;
    default:
        pos[0] = static_cast<uint8_t>(pos[0] | (v << 6));
        pos[1] = static_cast<uint8_t>(v >> 2);
        break;
    }
    if ((phase & 3) == 3) {
        pos += 2;
        phase = 0;
    } else {
        pos += 1;
        phase = (phase & 3) + 1;
    }
}

} // namespace PixelConversions
