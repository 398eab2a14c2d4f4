#include "frame/MxRawSdiBuf.h"

#include <kvapi/KvVidStd.h>

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "frame/KvSdiTestSupport.h"
#include "video/MxVidStdPropsSdi.h"

#include "TestScale.h"

namespace {

constexpr int kPacked = 1, k16 = 2;

// A raw buffer of exactly one frame of the standard in the symbol format.
struct RawFrame {
    std::vector<uint8_t> bytes;
    MxRawSdiBuf buf;
    int symbols = 0;

    RawFrame(int vidStd, int linkStd, int format, int extraBytes = 0)
    {
        KvVidStdInfo info{};
        EXPECT_EQ(KvapiGetVidStdInfo(vidStd, linkStd, info), KVAPI_OK);
        symbols = info.m_NumSymsPerFrame;
        bytes.assign(static_cast<size_t>((format == kPacked ? symbols * 10LL / 8 : symbols * 2LL) + extraBytes),
                     0xEE);
        buf.m_pData = bytes.data();
        buf.m_Size = static_cast<int>(bytes.size());
        buf.m_SymbolFormat = format;
    }
    KvSdiSymbolPtr Words() { return KvSdiSymbolPtr(bytes.data(), buf.m_SymbolFormat == kPacked ? 10 : 16, symbols); }
    int Flags() const { return buf.m_SymbolFormat == kPacked ? 0x40 : 0x80; }
};

// Everything of a standard that the black frame and the sync check read. Standards alike in all of it
// (a rate and its 1000/1001 partner, 1080p50 and 1080p25, a level-B standard and its level-A twin)
// get the same frame and the same verdict.
std::vector<int> BlackFrameInputs(int vidStd)
{
    KvVidStdInfo info{};
    EXPECT_EQ(KvapiGetVidStdInfo(vidStd, -1, info), KVAPI_OK);
    std::vector<int> in = {info.m_NumSymsPerFrame, info.m_NumSymsPerLine, info.m_NumLines,
                           info.m_NumSymsEav,      info.m_NumSymsHanc,    info.m_IsHd};
    const MxVidStdPropsSdi props(vidStd, -1);
    for (int line = 1; line <= info.m_NumLines; line++)
        for (bool eav : {true, false})
            in.push_back(props.GetFrameProps().GetXyzWord(line, eav));
    return in;
}

}  // namespace

TEST(MxRawSdiBuf, BlackFramesOfEveryStandardAreInSync)
{
    // Under a sanitizer a standard whose inputs equal an earlier one's is left out, as it would only
    // give the earlier frame again: each distinct raster (13 of the 29 standards today) is still
    // filled and checked in both formats.
    std::set<std::vector<int>> rasters;
    for (int v = KVAPI_VIDSTD_1080P50; v <= KVAPI_VIDSTD_LAST_SDI; v++) {
        if (KvVidStdIs4k(v))
            continue;
        if (kTestSanitized && !rasters.insert(BlackFrameInputs(v)).second)
            continue;
        for (int format : {kPacked, k16}) {
            RawFrame f(v, -1, format);
            ASSERT_EQ(f.buf.FillBlack(0, v, -1), KVAPI_OK) << v;
            EXPECT_EQ(CheckSdiFrameSync(f.bytes.data(), f.buf.m_Size, v, f.Flags()), KVAPI_OK) << v << " " << format;
        }
    }
    // One link of a 2160-line standard carries its 1080-line frame.
    RawFrame f(KVAPI_VIDSTD_2160P50, KVAPI_VIDLNK_4K_SMPTE2082, k16);
    ASSERT_EQ(f.buf.FillBlack(0, KVAPI_VIDSTD_2160P50, KVAPI_VIDLNK_4K_SMPTE2082), KVAPI_OK);
    EXPECT_EQ(CheckSdiFrameSync(f.bytes.data(), f.buf.m_Size, KVAPI_VIDSTD_1080P50, 0x80), KVAPI_OK);
    EXPECT_EQ(CheckSdiFrameSync(f.bytes.data(), f.buf.m_Size, KVAPI_VIDSTD_2160P50, 0x80), KVAPI_E_INVALID_LINKSTD);
}

TEST(MxRawSdiBuf, BlackSdFramesMatchTheSdRaster)
{
    for (int lines : {525, 625}) {
        const int v = lines == 525 ? KVAPI_VIDSTD_525I59_94 : KVAPI_VIDSTD_625I50;
        RawFrame f(v, -1, k16);
        ASSERT_EQ(f.buf.FillBlack(0, v, -1), KVAPI_OK);
        EXPECT_EQ(f.bytes, sdsditest::AsBytes(sdsditest::MakeFullFrame16(lines, sdsditest::Content::Black)));
        RawFrame p(v, -1, kPacked);
        ASSERT_EQ(p.buf.FillBlack(0, v, -1), KVAPI_OK);
        auto packed = sdsditest::Pack10(sdsditest::MakeFullFrame16(lines, sdsditest::Content::Black));
        packed.resize(p.bytes.size());  // without the converter's padding to whole words
        EXPECT_EQ(p.bytes, packed);
    }
}

TEST(MxRawSdiBuf, HdTimingReferenceAndLineNumberWords)
{
    RawFrame f(KVAPI_VIDSTD_1080I50, -1, kPacked);
    ASSERT_EQ(f.buf.FillBlack(0, KVAPI_VIDSTD_1080I50, -1), KVAPI_OK);
    const KvSdiSymbolPtr w = f.Words();
    const int sav = 16 + 1416;
    EXPECT_EQ(w.Get10(6), 0x2D8);
    EXPECT_EQ(w.Get10(7), 0x2D8);
    EXPECT_EQ(w.Get10(sav + 6), 0x2AC);
    const int line70 = 69 * 5280;
    EXPECT_EQ(w.Get10(line70 + 8), 0x118);
    EXPECT_EQ(w.Get10(line70 + 10), 0x200);
    EXPECT_EQ(ReadHdLineNumber(w, line70), 70);
    EXPECT_EQ(ReadHdLineNumber(w, 1124 * 5280), 1125);
    EXPECT_EQ(w.Get10(16), 0x200);  // blanking and picture are black pairs
    EXPECT_EQ(w.Get10(sav + 8 + 1), 0x040);
}

TEST(MxRawSdiBuf, FillBlackRefusals)
{
    RawFrame f(KVAPI_VIDSTD_720P50, -1, k16);
    EXPECT_EQ(f.buf.FillBlack(1, KVAPI_VIDSTD_720P50, -1), KVAPI_E_NOT_IMPLEMENTED);
    EXPECT_EQ(f.buf.FillBlack(0, 1000, -1), KVAPI_E_INVALID_VIDSTD);
    EXPECT_EQ(f.buf.FillBlack(0, KVAPI_VIDSTD_720P50, 0), KVAPI_E_INVALID_LINKSTD);
    f.buf.m_SymbolFormat = 0;
    EXPECT_EQ(f.buf.FillBlack(0, KVAPI_VIDSTD_720P50, -1), KVAPI_E_NOT_INITIALIZED);
    // A buffer too small for the frame is left alone.
    RawFrame small(KVAPI_VIDSTD_720P50, -1, k16, -2);
    EXPECT_EQ(small.buf.FillBlack(0, KVAPI_VIDSTD_720P50, -1), KVAPI_E_BUF_TOO_SMALL);
    EXPECT_EQ(small.bytes[0], 0xEE);
    MxRawSdiBuf none;
    none.m_SymbolFormat = k16;
    EXPECT_EQ(none.FillBlack(0, KVAPI_VIDSTD_720P50, -1), KVAPI_E_INVALID_BUF);
}

TEST(MxRawSdiBuf, SyncCheckFindsDisplacedFrames)
{
    RawFrame f(KVAPI_VIDSTD_1080I50, -1, k16);
    ASSERT_EQ(f.buf.FillBlack(0, KVAPI_VIDSTD_1080I50, -1), KVAPI_OK);
    EXPECT_EQ(CheckSdiFrameSync(f.bytes.data(), f.buf.m_Size - 1, KVAPI_VIDSTD_1080I50, 0x80), KVAPI_E_BUF_TOO_SMALL);
    EXPECT_EQ(CheckSdiFrameSync(nullptr, f.buf.m_Size, KVAPI_VIDSTD_1080I50, 0x80), KVAPI_E_INVALID_BUF);
    EXPECT_EQ(CheckSdiFrameSync(f.bytes.data(), f.buf.m_Size, 0, 0x80), KVAPI_E_INVALID_VIDSTD);
    // The first line number reads 2 in both streams.
    const KvSdiSymbolPtr w = f.Words();
    w.Set10(8, 2 << 2 | 0x200);
    w.Set10(9, 2 << 2 | 0x200);
    EXPECT_EQ(CheckSdiFrameSync(f.bytes.data(), f.buf.m_Size, KVAPI_VIDSTD_1080I50, 0x80), KVAPI_E_OUT_OF_SYNC);
    // Only one stream changed: no line number.
    w.Set10(9, 1 << 2 | 0x200);
    EXPECT_EQ(ReadHdLineNumber(w, 0), -1);

    // Other symbol widths of the same frame: 8-bit and 10-bit most significant bit first.
    RawFrame g(KVAPI_VIDSTD_625I50, -1, k16);
    ASSERT_EQ(g.buf.FillBlack(0, KVAPI_VIDSTD_625I50, -1), KVAPI_OK);
    std::vector<uint8_t> b8(static_cast<size_t>(g.symbols)), b10(static_cast<size_t>(g.symbols) * 10 / 8);
    const KvSdiSymbolPtr src = g.Words(), d8(b8.data(), 8), d10(b10.data(), 10, 0, 0, KvSdiSymbolPtr::MSB_FIRST);
    for (int i = 0; i < g.symbols; i++) {
        d8.Set10(i, src.Get10(i));
        d10.Set10(i, src.Get10(i));
    }
    EXPECT_EQ(CheckSdiFrameSync(b8.data(), int(b8.size()), KVAPI_VIDSTD_625I50, 0x20), KVAPI_OK);
    EXPECT_EQ(CheckSdiFrameSync(b10.data(), int(b10.size()), KVAPI_VIDSTD_625I50, 0x100), KVAPI_OK);
    EXPECT_EQ(CheckSdiFrameSync(b10.data(), int(b10.size()), KVAPI_VIDSTD_625I50, 0x40), KVAPI_E_OUT_OF_SYNC);
    EXPECT_EQ(CheckSdiFrameSync(b8.data(), int(b8.size()) - 1, KVAPI_VIDSTD_625I50, 0x20), KVAPI_E_BUF_TOO_SMALL);
    EXPECT_EQ(CheckSdiFrameSync(b8.data(), int(b8.size()), KVAPI_VIDSTD_525I59_94, 0x20), KVAPI_E_OUT_OF_SYNC);
}
