/*
 * Tests MxVideoBuf::Fill on buffers whose memory the tests own. Picture lays out the planes of a
 * format over vectors preset to 0xEE, so a byte that Fill should not touch can be recognised
 * afterwards. The tests compare the painted lines with byte patterns worked out by hand, look at
 * the bytes beyond the lines, and check which error each kind of bad buffer or argument gives.
 */
#include <kvapi/KvMxFrame.h>

#include <gtest/gtest.h>

#include <vector>

#include "video/MxFormatMath.h"

namespace {

// A packed plane set of `lines` lines over a vector, with a stride of `stride` bytes (-1 packed).
struct Picture
{
    // Its planes point into the vectors below, so a copied Picture would still paint the memory of
    // the one it was copied from.
    MxVideoBuf buf;
    std::vector<uint8_t> mem[3];

    Picture(int format, int width, int lines, int stride = -1)
    {
        buf.m_PixelFormat = format;
        buf.m_Width = width;
        buf.m_Height = lines;
        buf.m_NumPlanes = MxFormatMath::GetNumPlanes(format);
        for (int i = 0; i < buf.m_NumPlanes; ++i)
        {
            MxVideoPlane& p = buf.m_Planes[i];
            // Format 13 is the one case here whose second plane has half the lines of the first.
            p.m_NumLines = (format == 13 && i == 1) ? lines / 2 : lines;
            p.m_Stride = stride;
            const int lineBytes = MxFormatMath::GetLineNumBytes(format, i, width, -1);
            const int s = stride > 0 ? stride : lineBytes;
            // The 16 extra bytes are not counted in m_Size; they stay 0xEE unless something writes
            // past the last line.
            mem[i].assign(static_cast<size_t>(s) * p.m_NumLines + 16, 0xEE);
            p.m_pData = mem[i].data();
            p.m_Size = s * p.m_NumLines;
        }
    }
};

// A failing ASSERT_EQ leaves only this helper, not the test that called it, and it needs the
// helper to return void.
void ExpectPattern(const uint8_t* line, int bytes, std::initializer_list<int> pattern)
{
    const std::vector<int> p(pattern);
    for (int b = 0; b < bytes; ++b)
        ASSERT_EQ(line[b], p[static_cast<size_t>(b) % p.size()]) << "byte " << b;
}

TEST(MxVideoBuf, FillUyvy10Black)
{
    // A line takes 4800 bytes and the stride is 4864, which leaves 64 bytes of padding per line.
    Picture pic(1, 1920, 3, 4864);
    ASSERT_EQ(pic.buf.Fill(0), KVAPI_OK);
    for (int line = 0; line < 3; ++line)
        ExpectPattern(pic.mem[0].data() + 4864 * line, 4800, {0x00, 0x02, 0x01, 0x20, 0x10});
    EXPECT_EQ(pic.mem[0][4800], 0xEE); // stride padding untouched
}

TEST(MxVideoBuf, FillPackedAndPlanarFormats)
{
    // The patterns come from the 10-bit colours: green Y 576, Cb 215 and Cr 138 shifted right by 2
    // give 144, 53 and 34 for format 9, while blue Cr 440 is 0x1B8 and is stored as B8 01 in
    // format 10.
    struct Case { int format; int colour; int plane; std::vector<int> pattern; };
    const Case cases[] = {
        {0, 4, 0, {128, 235, 128, 235}},
        {4, 1, 0, {81, 89, 81, 240}},
        {2, 0, 0, {0x00, 0x02, 0x40, 0x00, 0x00, 0x02, 0x40, 0x00}},
        {6, 0, 0, {0x40, 0x00, 0x00, 0x02, 0x40, 0x00, 0x00, 0x02}},
        // Cb 512, Y 64, Cr 512, Y 64 most significant bit first: 1000000000 0001000000 1000000000 0001000000
        {3, 0, 0, {0x80, 0x04, 0x08, 0x00, 0x40}},
        {9, 2, 0, {144}},
        {9, 2, 1, {53}},
        {9, 2, 2, {34}},
        {10, 3, 2, {0xB8, 0x01}},
        {11, 0, 1, {128, 128}},
        {12, 3, 1, {0xC0, 0x03, 0xB8, 0x01}},
        {13, 4, 1, {128, 128}},
        {14, 3, 0, {255, 0, 0}},
        // V210 black: Cb Y Cr / Y Cb Y / Cr Y Cb / Y Cr Y
        {16, 0, 0, {0x00, 0x02, 0x01, 0x20, 0x40, 0x00, 0x08, 0x04, 0x00, 0x02, 0x01, 0x20, 0x40, 0x00, 0x08, 0x04}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.format);
        Picture pic(c.format, 1920, 4);
        ASSERT_EQ(pic.buf.Fill(c.colour), KVAPI_OK);
        const int bytes = MxFormatMath::GetLineNumBytes(c.format, c.plane, 1920, -1);
        const uint8_t* plane = pic.mem[c.plane].data();
        for (int line = 0; line < pic.buf.m_Planes[c.plane].m_NumLines; ++line)
        {
            const std::vector<int>& p = c.pattern;
            // Lines are packed here, so line n starts at n * bytes, and the pattern must start
            // afresh on each one.
            for (int b = 0; b < bytes; ++b)
                ASSERT_EQ(plane[bytes * line + b], p[static_cast<size_t>(b) % p.size()]) << line << ":" << b;
        }
    }
}

TEST(MxVideoBuf, FillV210PartialGroupStaysInsideTheLine)
{
    Picture pic(16, 1280, 2); // 3,416 bytes per line: the last group of 6 pixels is cut short
    ASSERT_EQ(pic.buf.Fill(4), KVAPI_OK);
    // First byte after the second line. 3416 is 213 groups of 16 bytes plus 8, so writing a whole
    // last group would spill over it.
    EXPECT_EQ(pic.mem[0][3416 * 2], 0xEE);
    const uint8_t* second = pic.mem[0].data() + 3416;
    EXPECT_EQ(second[3412], pic.mem[0][3412]);
    EXPECT_EQ(second[0], pic.mem[0][0]);
}

TEST(MxVideoBuf, FillRefusals)
{
    MxVideoBuf empty;
    EXPECT_EQ(empty.Fill(0), KVAPI_E_INVALID_BUF);
    Picture pic(1, 64, 2);
    EXPECT_EQ(pic.buf.Fill(5), KVAPI_E_INVALID_ARG);
    EXPECT_EQ(pic.buf.Fill(-1), KVAPI_E_INVALID_ARG);
    struct Case { int format; KVAPI_RESULT r; };
    const Case cases[] = {{7, KVAPI_E_NOT_SUPPORTED}, {8, KVAPI_E_NOT_SUPPORTED}, {15, KVAPI_E_NOT_INITIALIZED},
                          {17, KVAPI_E_NOT_INITIALIZED}, {25, KVAPI_E_NOT_INITIALIZED},
                          {-1, KVAPI_E_NOT_INITIALIZED}, {99, KVAPI_E_NOT_INITIALIZED}};
    for (const Case& c : cases)
    {
        // Only the format number changes and the memory stays that of format 1; these errors are
        // returned before the planes are looked at.
        pic.buf.m_PixelFormat = c.format;
        EXPECT_EQ(pic.buf.Fill(0), c.r) << c.format;
    }
    // A plane whose memory is smaller than its lines is refused before anything is written.
    Picture small(0, 64, 4);
    // One byte short is enough for a refusal, because the four packed lines need the full size.
    small.buf.m_Planes[0].m_Size -= 1;
    EXPECT_EQ(small.buf.Fill(0), KVAPI_E_INVALID_BUF);
    EXPECT_EQ(small.mem[0][0], 0xEE);
    Picture narrow(0, 64, 4, 64); // stride shorter than a line
    EXPECT_EQ(narrow.buf.Fill(0), KVAPI_E_INVALID_BUF);
}

} // namespace
