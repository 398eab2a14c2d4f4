#include <kvapi/KvSdiSymbolPtr.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Reference bit order: least significant first reads bit k of the stream from byte k / 8, bit k % 8;
// most significant first from byte k / 8, bit 7 - k % 8.
int RefGet10(const std::vector<uint8_t>& b, long bit, bool msbFirst)
{
    int v = 0;
    for (int k = 0; k < 10; k++) {
        const long p = bit + k;
        const int value = msbFirst ? (b[p / 8] >> (7 - p % 8)) & 1 : (b[p / 8] >> (p % 8)) & 1;
        v |= msbFirst ? value << (9 - k) : value << k;
    }
    return v;
}

}  // namespace

TEST(KvSdiSymbolPtr, PackedSymbolsInBothBitOrders)
{
    const int values[] = {0x3FF, 0x000, 0x000, 0x274, 0x155, 0x2AA, 0x001, 0x200};
    for (int flags : {0, KvSdiSymbolPtr::MSB_FIRST}) {
        for (int bitOffset : {0, 1, 3, 7}) {
            // Neighbouring bits start set, so a write that spills or an OR that keeps old bits shows.
            std::vector<uint8_t> buf(16, 0xFF);
            KvSdiSymbolPtr p(buf.data(), 10, 8, 1, flags, bitOffset);
            for (int i = 0; i < 7; i++)
                p.Set(i, values[i]);
            for (int i = 0; i < 7; i++) {
                EXPECT_EQ(p.Get(i), values[i]) << flags << " " << bitOffset << " " << i;
                EXPECT_EQ(p.Get10(i), values[i]);
                EXPECT_EQ(RefGet10(buf, bitOffset + (i + 1) * 10L, flags != 0), values[i]);
            }
            // The symbols before and after the written ones keep their bits.
            EXPECT_EQ(p.Get(-1), 0x3FF);
            EXPECT_EQ(p.Get(7), 0x3FF);
            p.Set10(3, 0x0F0);
            EXPECT_EQ(p.Get(2), values[2]);
            EXPECT_EQ(p.Get(3), 0x0F0);
            EXPECT_EQ(p.Get(4), values[4]);
        }
    }
    // Least significant bit first: 0x3FF, 0, 0, 0x274 as bytes.
    std::vector<uint8_t> trs(5, 0);
    KvSdiSymbolPtr p(trs.data(), 10);
    p.Set(0, 0x3FF);
    p.Set(3, 0x274);
    EXPECT_EQ(trs, (std::vector<uint8_t>{0xFF, 0x03, 0x00, 0x00, 0x9D}));
}

TEST(KvSdiSymbolPtr, EightAndSixteenBitSymbols)
{
    std::vector<uint8_t> b8(4, 0);
    KvSdiSymbolPtr p8(b8.data(), 8);
    p8.Set10(1, 0x274);
    EXPECT_EQ(b8[1], 0x9D);
    EXPECT_EQ(p8.Get(1), 0x9D);
    EXPECT_EQ(p8.Get10(1), 0x274);

    std::vector<uint8_t> b16(8, 0xEE);
    KvSdiSymbolPtr p16(b16.data(), 16, 4, 1);
    p16.Set10(0, 0x3FF);
    EXPECT_EQ(b16[2], 0xFF);
    EXPECT_EQ(b16[3], 0x03);
    EXPECT_EQ(b16[0], 0xEE);
    b16[5] = 0xFC;  // high bits above the 10-bit value
    b16[4] = 0x01;
    EXPECT_EQ(p16.Get(1), 0xFC01);
    EXPECT_EQ(p16.Get10(1), 0x001);
}
