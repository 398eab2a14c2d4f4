#pragma once
// A cursor over a buffer of SDI symbols of 8 bits, 16 bits (10 bits in the low bits of a little-endian
// word) or 10 bits packed in either bit order. Indexes are not checked: the caller owns the geometry.

#include <cstdint>
#include <cstring>

class KvSdiSymbolPtr {
public:
    // Flag: 10-bit symbols packed most significant bit first (network order) instead of least first.
    static constexpr int MSB_FIRST = 1;

    KvSdiSymbolPtr() = default;
    KvSdiSymbolPtr(void* data, int symbolBits, int numSymbols = 0, int symbolOffset = 0, int flags = 0,
                   int bitOffset = 0)
        : m_pData(static_cast<uint8_t*>(data)),
          m_BitOffset(bitOffset),
          m_NumSymbols(numSymbols),
          m_SymbolBits(symbolBits),
          m_SymbolOffset(symbolOffset),
          m_Flags(flags)
    {
    }
    virtual ~KvSdiSymbolPtr() = default;
    KvSdiSymbolPtr(const KvSdiSymbolPtr&) = default;
    KvSdiSymbolPtr& operator=(const KvSdiSymbolPtr&) = default;

    // The symbol as stored: the byte, the 16-bit word, or the 10 bits.
    int Get(int i) const
    {
        switch (m_SymbolBits) {
        case 8:
            return m_pData[i + m_SymbolOffset];
        case 16:
            return Load16(i);
        case 10:
            return Load10(i);
        default:
            return 0;
        }
    }

    // Stores the symbol. A 10-bit symbol replaces exactly its own ten bits, whatever they held before.
    void Set(int i, int value) const
    {
        switch (m_SymbolBits) {
        case 8:
            m_pData[i + m_SymbolOffset] = static_cast<uint8_t>(value);
            break;
        case 16:
            Store16(i, value);
            break;
        case 10:
            Store10(i, value);
            break;
        default:
            break;
        }
    }

    // The symbol as a 10-bit value (an 8-bit symbol holds the 8 most significant bits).
    int Get10(int i) const
    {
        if (m_SymbolBits == 8)
            return Get(i) << 2;
        return Get(i) & 0x3FF;
    }

    // Stores a 10-bit value (an 8-bit buffer keeps its 8 most significant bits).
    void Set10(int i, int value) const { Set(i, m_SymbolBits == 8 ? (value & 0x3FF) >> 2 : value & 0x3FF); }

    uint8_t* GetData() const { return m_pData; }
    int GetNumSymbols() const { return m_NumSymbols; }
    int GetSymbolBits() const { return m_SymbolBits; }
    int GetSymbolOffset() const { return m_SymbolOffset; }
    int GetBitOffset() const { return m_BitOffset; }
    int GetFlags() const { return m_Flags; }

private:
    int Load16(int i) const
    {
        uint16_t w;
        std::memcpy(&w, m_pData + 2 * static_cast<int64_t>(i + m_SymbolOffset), 2);
        return w;
    }
    void Store16(int i, int value) const
    {
        uint16_t w = static_cast<uint16_t>(value);
        std::memcpy(m_pData + 2 * static_cast<int64_t>(i + m_SymbolOffset), &w, 2);
    }

    // A symbol spans two bytes, or three when an odd bit offset puts it at bit 7 of its first byte.
    int64_t BitPos(int i) const { return m_BitOffset + static_cast<int64_t>(i + m_SymbolOffset) * 10; }

    int Load10(int i) const
    {
        const int64_t b = BitPos(i);
        const uint8_t* p = m_pData + (b >> 3);
        const unsigned s = static_cast<unsigned>(b & 7);
        if (m_Flags & MSB_FIRST) {
            uint32_t v = static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8;
            if (s > 6)
                v |= p[2];
            return static_cast<int>((v >> (14 - s)) & 0x3FF);
        }
        uint32_t v = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8;
        if (s > 6)
            v |= static_cast<uint32_t>(p[2]) << 16;
        return static_cast<int>((v >> s) & 0x3FF);
    }

    void Store10(int i, int value) const
    {
        const int64_t b = BitPos(i);
        uint8_t* p = m_pData + (b >> 3);
        const unsigned s = static_cast<unsigned>(b & 7);
        const uint32_t v = static_cast<uint32_t>(value) & 0x3FF;
        uint32_t mask, bits;
        if (m_Flags & MSB_FIRST) {
            mask = 0x3FFu << (14 - s);
            bits = v << (14 - s);
            p[0] = static_cast<uint8_t>((p[0] & ~(mask >> 16)) | (bits >> 16));
            p[1] = static_cast<uint8_t>((p[1] & ~(mask >> 8)) | (bits >> 8));
            if (s > 6)
                p[2] = static_cast<uint8_t>((p[2] & ~mask) | bits);
            return;
        }
        mask = 0x3FFu << s;
        bits = v << s;
        p[0] = static_cast<uint8_t>((p[0] & ~mask) | bits);
        p[1] = static_cast<uint8_t>((p[1] & ~(mask >> 8)) | (bits >> 8));
        if (s > 6)
            p[2] = static_cast<uint8_t>((p[2] & ~(mask >> 16)) | (bits >> 16));
    }

    uint8_t* m_pData = nullptr;
    int m_BitOffset = 0;
    int m_NumSymbols = 0;
    int m_SymbolBits = 0;
    int m_SymbolOffset = 0;
    int m_Flags = 0;
};
