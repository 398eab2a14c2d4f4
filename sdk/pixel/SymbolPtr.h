#pragma once
// Symbol-level access to packed lines: random access to symbol i of a buffer of 8-, 10- or 16-bit
// symbols (optionally in groups that end with filler bits, as V210 words do), and sequential reading
// and writing of 10-bit symbols packed four in five bytes, least significant bit first, from any
// even bit of a byte. The random accessors are the exact, slow path of the reference converters;
// every access touches only the bytes that hold the symbol's bits, so a line may end at a page end.

#include <cstdint>

namespace PixelConversions {

class SymbolPtr
{
public:
    // Stores the buffer and the group sizes; returns the symbols per group. The symbol count is kept
    // for the caller's convenience and bounds nothing.
    virtual int Init(void* buffer, int symbols, int payloadBits, int groupBits) = 0;
    virtual uint32_t At(int64_t i) = 0;
    virtual void Set(int64_t i, uint32_t value) = 0;
    virtual uint32_t Get(int64_t i) = 0;
    virtual ~SymbolPtr() = default;
};

// Unit is the storage word of the buffer (its width only fixes how the format is described; the
// symbol bits form one little-endian bit string either way), W the symbol width.
template <typename Unit, int W>
class SymbolPtrImpl final : public SymbolPtr
{
    static_assert(W == 8 || W == 10 || W == 16, "symbols of 8, 10 or 16 bits");

public:
    SymbolPtrImpl() = default;
    SymbolPtrImpl(void* buffer, int symbols, int payloadBits = W, int groupBits = W)
    {
        SymbolPtrImpl::Init(buffer, symbols, payloadBits, groupBits);
    }

    int Init(void* buffer, int symbols, int payloadBits, int groupBits) override;
    uint32_t At(int64_t i) override { return Get(i); }
    void Set(int64_t i, uint32_t value) override;
    uint32_t Get(int64_t i) override;

    Unit* data = nullptr;
    int32_t payloadBits = W;
    int32_t groupBits = W;
    int32_t perGroup = 1;
    int32_t symbols = 0;

private:
    int64_t BitOf(int64_t i) const { return (i / perGroup) * groupBits + (i % perGroup) * W; }
};

extern template class SymbolPtrImpl<uint8_t, 8>;
extern template class SymbolPtrImpl<uint16_t, 10>;
extern template class SymbolPtrImpl<uint16_t, 16>;

// Sequential reader: the next symbol starts at bit 2 x phase of the byte at pos.
struct Packed10Reader {
    const uint8_t* pos = nullptr;
    int32_t phase = 0;

    uint32_t Next();
};

// Sequential writer of the same stream. Started at phase p > 0 it keeps the low 2p bits of its first
// byte; every later byte is written whole before anything is ORed into it. Values are masked to ten
// bits, so a bad value changes only its own symbol.
struct Packed10Writer {
    uint8_t* pos = nullptr;
    int32_t phase = 0;

    void Put(uint32_t value);
};

} // namespace PixelConversions
