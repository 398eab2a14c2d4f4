#include <kvapi/KvSdi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "core/CpuFeatures.h"
#include "frame/KvSdiCode.h"
#include "frame/KvSdiDecompress.h"
#include "frame/KvSdiTestSupport.h"

using namespace sdsditest;

namespace {

constexpr int k8 = KVAPI_SDIFMT_8BIT, k10 = KVAPI_SDIFMT_10BIT, k16 = KVAPI_SDIFMT_16BIT;

struct Converted {
    KVAPI_RESULT result;
    std::vector<uint8_t> out;
    int consumed;
};

// Runs ConvertFrame from an input buffer of exactly its size (so an over-read is an out-of-bounds access)
// into an output buffer of the given capacity.
Converted Convert(const std::vector<uint8_t>& in, int inFormat, int outFormat, int capacity = 4 << 20)
{
    KvSdi sdi;
    auto inCopy = std::make_unique<uint8_t[]>(in.size());
    std::copy(in.begin(), in.end(), inCopy.get());
    std::vector<uint8_t> out(static_cast<size_t>(capacity));
    int inSize = static_cast<int>(in.size()), outSize = capacity;
    const KVAPI_RESULT r = sdi.ConvertFrame(inCopy.get(), inSize, inFormat, out.data(), outSize, outFormat);
    if (KvapiFailed(r))
        return {r, {}, 0};
    out.resize(static_cast<size_t>(outSize));
    return {r, out, inSize};
}

std::vector<uint8_t> Compressed(const std::vector<uint8_t>& frame, int inFormat, int outFormat)
{
    Converted c = Convert(frame, inFormat, outFormat);
    EXPECT_EQ(c.result, KVAPI_OK) << KvapiResult2Str(c.result);
    return c.out;
}

}  // namespace

TEST(KvSdiUtility, FrameSizesAndLines)
{
    struct Case {
        int format;
        int symbols;
        int bytes;
    } cases[] = {
        {0x10 | 0x01 | k10, 900900, 1126128},  {0x10 | 0x02 | k10, 703228, 879036},
        {0x08 | 0x01 | k10, 1080000, 1350000}, {0x08 | 0x02 | k10, 831744, 1039680},
        {0x08 | 0x01 | k16, 1080000, 2160000}, {0x10 | 0x01 | k16, 900900, 1801800},
        {0x10 | 0x02 | k8, 703228, 703228},    {0x01 | k10, -1, -1},
        {0x18 | 0x00 | k10, -1, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KvSdiUtility::GetNumSymbols(c.format), c.symbols) << std::hex << c.format;
        EXPECT_EQ(KvSdiUtility::GetFrameSize(c.format), c.bytes) << std::hex << c.format;
    }
    EXPECT_EQ(KvSdiUtility::GetNumLines(0x10), 525);
    EXPECT_EQ(KvSdiUtility::GetNumLines(0x08), 625);
    EXPECT_EQ(KvSdiUtility::GetNumLines(0x41), -1);
}

TEST(KvSdiCode, CodeLengthsAndBits)
{
    struct Case {
        int d;
        int len;
    } cases[] = {{0, 2},   {1, 4},    {-4, 4},   {5, 8},   {-20, 8},   {20, 8},   {21, 8},
                 {-25, 8}, {26, 12},  {137, 12}, {138, 16}, {-906, 16}, {1023, 16}, {-1023, 16}};
    for (const Case& c : cases)
        EXPECT_EQ(sdsdi::CodeOf(c.d).len, c.len) << c.d;
    // Emission order from bit 0: +1 is 01 then 00; -5 is 1101 then 0000; +21 is 1110 then 0000.
    EXPECT_EQ(sdsdi::CodeOf(1).bits, 0b0010);
    EXPECT_EQ(sdsdi::CodeOf(-5).bits, 0b1011);
    EXPECT_EQ(sdsdi::CodeOf(21).bits, 0b0111);
    // +1023: 1110, group 15 (1111), offset 117 (01110101), each most significant bit first.
    EXPECT_EQ(sdsdi::CodeOf(1023).bits, 0b1010111011110111);
}

TEST(KvSdiConvert, BlackLineCodesEverySampleAsTwoZeroBits)
{
    const auto frame = AsBytes(MakeFullFrame16(525, Content::Black));
    const auto stream = Compressed(frame, FormatOf(525, true, k16), FormatOf(525, true, k16, true));
    // 18 marker bits, then 2 bits for each of the 525 x (268 + 1440) coded samples.
    const size_t bits = 18 + 2 * 525 * (268 + 1440);
    ASSERT_EQ(stream.size(), (bits + 31) / 32 * 4);
    EXPECT_EQ(stream[0], 0xFF);
    EXPECT_EQ(stream[1], 0xFF);
    EXPECT_EQ(stream[2], 0x03);
    EXPECT_TRUE(std::all_of(stream.begin() + 3, stream.end(), [](uint8_t b) { return b == 0; }));
}

class KvSdiRoundTrip : public ::testing::TestWithParam<std::tuple<int, Content>> {
protected:
    int lines = std::get<0>(GetParam());
    std::vector<uint16_t> full16 = MakeFullFrame16(lines, std::get<1>(GetParam()), 7);
    int F(bool full, int width, bool compressed = false) const { return FormatOf(lines, full, width, compressed); }
};

TEST_P(KvSdiRoundTrip, PackAndUnpack)
{
    const auto bytes16 = AsBytes(full16);
    const Converted packed = Convert(bytes16, F(true, k16), F(true, k10));
    ASSERT_EQ(packed.result, KVAPI_OK);
    EXPECT_EQ(packed.out, Pack10(full16));
    EXPECT_EQ(static_cast<int>(packed.out.size()), KvSdiUtility::GetFrameSize(F(true, k10)));

    const Converted unpacked = Convert(packed.out, F(true, k10), F(true, k16));
    ASSERT_EQ(unpacked.result, KVAPI_OK);
    EXPECT_EQ(unpacked.out, bytes16);

    const auto active16 = ToActive16(full16, lines);
    const Converted activePacked = Convert(AsBytes(active16), F(false, k16), F(false, k10));
    ASSERT_EQ(activePacked.result, KVAPI_OK);
    EXPECT_EQ(activePacked.out, Pack10(active16));
}

TEST_P(KvSdiRoundTrip, FullFrameThroughEveryWidth)
{
    // 16-bit and 10-bit packed frames compress losslessly; the stream is consumed to its last word.
    for (const auto& [width, frame] : {std::pair{k16, AsBytes(full16)}, std::pair{k10, Pack10(full16)}}) {
        const auto stream = Compressed(frame, F(true, width), F(true, width, true));
        const Converted back = Convert(stream, F(true, width, true), F(true, width));
        ASSERT_EQ(back.result, KVAPI_OK) << width;
        EXPECT_EQ(back.out, frame) << width;
        EXPECT_EQ(back.consumed, static_cast<int>(stream.size()));
        const Converted wide = Convert(stream, F(true, width, true), F(true, k16));
        ASSERT_EQ(wide.result, KVAPI_OK);
        EXPECT_EQ(wide.out, AsBytes(full16));
    }
}

TEST_P(KvSdiRoundTrip, EightBitStreams)
{
    const auto frame8 = To8Bit(full16);
    const auto stream = Compressed(frame8, F(true, k8), F(true, k8, true));
    const Converted back = Convert(stream, F(true, k8, true), F(true, k8));
    ASSERT_EQ(back.result, KVAPI_OK);
    EXPECT_EQ(back.out, frame8);

    // Into 16-bit words each sample keeps its 8 most significant bits; timing references are whole.
    std::vector<uint16_t> expect(full16);
    for (size_t i = 0; i < expect.size(); i++)
        if (!IsTrsWord(lines, static_cast<int>(i)))
            expect[i] &= 0x3FC;
    const Converted wide = Convert(stream, F(true, k8, true), F(true, k16));
    ASSERT_EQ(wide.result, KVAPI_OK);
    EXPECT_EQ(FromBytes(wide.out), expect);
}

TEST_P(KvSdiRoundTrip, ActiveLinesStreams)
{
    const auto active16 = ToActive16(full16, lines);
    // From a full frame and from an active-lines frame the same stream results.
    const auto fromFull = Compressed(AsBytes(full16), F(true, k16), F(false, k16, true));
    const auto fromActive = Compressed(AsBytes(active16), F(false, k16), F(false, k16, true));
    EXPECT_EQ(fromFull, fromActive);

    const Converted back = Convert(fromActive, F(false, k16, true), F(false, k16));
    ASSERT_EQ(back.result, KVAPI_OK);
    EXPECT_EQ(FromBytes(back.out), active16);

    // A full frame from an active-lines stream: black blanking, the active lines as captured.
    const Converted full = Convert(fromActive, F(false, k16, true), F(true, k16));
    ASSERT_EQ(full.result, KVAPI_OK);
    const auto got = FromBytes(full.out);
    EXPECT_EQ(ToActive16(got, lines), active16);
    const auto black = MakeFullFrame16(lines, Content::Black);
    const Raster& r = RasterOf(lines);
    for (int line = 1; line <= lines; line++) {
        const size_t at = static_cast<size_t>(line - 1) * r.WordsPerLine();
        const size_t n = r.IsVBlank(line) ? r.WordsPerLine() : 8 + r.hbWords;
        ASSERT_TRUE(std::equal(got.begin() + at, got.begin() + at + n, black.begin() + at)) << line;
    }
}

INSTANTIATE_TEST_SUITE_P(Frames, KvSdiRoundTrip,
                         ::testing::Combine(::testing::Values(525, 625),
                                            ::testing::Values(Content::Black, Content::Bars, Content::Noise)));

TEST(KvSdiConvert, RefusedCombinations)
{
    const int full525 = 0x11, act525 = 0x12, full625 = 0x09;
    struct Case {
        int in, out;
    } cases[] = {
        {full525 | k10, full525 | k8},             // no 8-bit side in plain conversions
        {full525 | k8, full525 | k16},
        {full525 | k16, act525 | k10},             // layouts differ without compression
        {full525 | k16, full525 | k16},            // nothing to convert
        {full525 | k16, full625 | k10},            // line standards differ
        {0x10 | k16, full525 | k10},               // layout 0
        {0x13 | k16, full525 | k10},               // layout 3
        {0x19 | k16, 0x19 | k10},                  // both line standards
        {full525 | k16 | k10, full525 | k10},      // two widths
        {full525 | 0x100, full525 | k16},          // most-significant-first packing
        {full525 | k16 | 4, full525 | k16 | 4},    // both compressed
        {full525 | k16 | 4, act525 | k16},         // full stream to active lines
        {full525 | k10 | 4, full525 | k8},         // width neither kept nor 16-bit
        {full525 | k8 | 4, full525 | k10},
        {act525 | k16, full525 | k16 | 4},         // active lines to a full stream
        {full525 | k16, full525 | k10 | 4},        // width changed by compression
    };
    std::vector<uint8_t> buf(16);
    for (const Case& c : cases)
        EXPECT_EQ(Convert(buf, c.in, c.out).result, KVAPI_E_UNSUP_CONV) << std::hex << c.in << " " << c.out;
}

TEST(KvSdiConvert, SizeChecks)
{
    KvSdi sdi;
    std::vector<uint8_t> in(2160000), out(2160000);
    int inSize = 0, outSize = 100;
    EXPECT_EQ(sdi.ConvertFrame(in.data(), inSize, 0x89, out.data(), outSize, 0x49), KVAPI_E_INCOMP_FRAME);
    inSize = 2160000, outSize = 0;
    EXPECT_EQ(sdi.ConvertFrame(in.data(), inSize, 0x89, out.data(), outSize, 0x49), KVAPI_E_OUTBUF_TOO_SMALL);
    inSize = 1350000 - 4, outSize = 2160000;  // packed input must be exactly one frame
    EXPECT_EQ(sdi.ConvertFrame(in.data(), inSize, 0x49, out.data(), outSize, 0x49 | 4), KVAPI_E_INCOMP_FRAME);
    inSize = 2160000, outSize = 1350000 - 1;
    EXPECT_EQ(sdi.ConvertFrame(in.data(), inSize, 0x89, out.data(), outSize, 0x49), KVAPI_E_OUTBUF_TOO_SMALL);
    inSize = 100, outSize = 2160000 - 2;  // decompression needs room for the whole frame
    EXPECT_EQ(sdi.ConvertFrame(in.data(), inSize, 0x89 | 4, out.data(), outSize, 0x89), KVAPI_E_OUTBUF_TOO_SMALL);
    EXPECT_EQ(outSize, 2160000 - 2);
}

TEST(KvSdiDecompress, RefusesDamagedStreams)
{
    const auto frame = AsBytes(MakeFullFrame16(625, Content::Bars));
    for (bool full : {true, false}) {
        const int sf = FormatOf(625, full, k16, true), of = FormatOf(625, full, k16);
        const auto stream = Compressed(frame, FormatOf(625, true, k16), sf);
        // Cut anywhere: the decoder stops inside the given bytes and reports the frame incomplete.
        for (size_t cut : {size_t(3), size_t(64), stream.size() / 2, stream.size() - 4}) {
            std::vector<uint8_t> shortStream(stream.begin(), stream.begin() + static_cast<long>(cut));
            EXPECT_EQ(Convert(shortStream, sf, of).result, KVAPI_E_INCOMP_FRAME) << full << " " << cut;
        }
        auto badMarker = stream;
        badMarker[2] ^= 0x02;  // bit 17
        EXPECT_EQ(Convert(badMarker, sf, of).result, KVAPI_E_INCOMP_FRAME);
    }
}

TEST(KvSdiDecompress, RefusesSamplesOutsideTheRange)
{
    // The marker, then a first Cb of black + 1023 (10-bit) or black + 200 (8-bit): no such sample exists.
    auto streamWith = [](int d) {
        std::vector<uint8_t> s(600000, 0);
        const uint32_t w = sdsdi::kStreamMarker | uint32_t(sdsdi::CodeOf(d).bits) << 18;
        std::memcpy(s.data(), &w, 4);
        s[4] = static_cast<uint8_t>(sdsdi::CodeOf(d).bits >> 14);
        return s;
    };
    EXPECT_EQ(Convert(streamWith(1023), 0x89 | 4, 0x89).result, KVAPI_E_INCOMP_FRAME);
    EXPECT_EQ(Convert(streamWith(-513), 0x89 | 4, 0x89).result, KVAPI_E_INCOMP_FRAME);
    EXPECT_EQ(Convert(streamWith(200), 0x29 | 4, 0x29).result, KVAPI_E_INCOMP_FRAME);
    EXPECT_EQ(Convert(streamWith(200), 0x29 | 4, 0x89).result, KVAPI_E_INCOMP_FRAME);
    // The same stream with an in-range first sample decodes (all other samples repeat black).
    EXPECT_EQ(Convert(streamWith(100), 0x29 | 4, 0x29).result, KVAPI_OK);
}

TEST(KvSdiCompress, StopsAtTheOutputCapacity)
{
    const auto frame = AsBytes(MakeFullFrame16(525, Content::Noise));
    const int in = FormatOf(525, true, k16), out = FormatOf(525, true, k16, true);
    const auto stream = Compressed(frame, in, out);
    for (int capacity : {static_cast<int>(stream.size()) - 4, 1000, 3}) {
        KvSdi sdi;
        std::vector<uint8_t> buf(stream.size() + 64, 0xA5);
        int inSize = static_cast<int>(frame.size()), outSize = capacity;
        EXPECT_EQ(sdi.ConvertFrame(frame.data(), inSize, in, buf.data(), outSize, out), KVAPI_E_OUTBUF_TOO_SMALL);
        EXPECT_EQ(outSize, capacity);
        EXPECT_TRUE(std::all_of(buf.begin() + capacity, buf.end(), [](uint8_t b) { return b == 0xA5; }));
    }
    // Exactly enough room is enough.
    EXPECT_EQ(Convert(frame, in, out, static_cast<int>(stream.size())).result, KVAPI_OK);
}

TEST(KvSdiUtility, CheckFrame)
{
    for (int lines : {525, 625}) {
        const auto f16 = MakeFullFrame16(lines, Content::Bars);
        const auto b16 = AsBytes(f16), b10 = Pack10(f16), b8 = To8Bit(f16);
        EXPECT_EQ(KvSdiUtility::CheckFrame(b16.data(), int(b16.size()), FormatOf(lines, true, k16)), KVAPI_OK);
        EXPECT_EQ(KvSdiUtility::CheckFrame(b10.data(), int(b10.size()), FormatOf(lines, true, k10)), KVAPI_OK);
        EXPECT_EQ(KvSdiUtility::CheckFrame(b8.data(), int(b8.size()), FormatOf(lines, true, k8)), KVAPI_OK);
        const auto a16 = AsBytes(ToActive16(f16, lines));
        EXPECT_EQ(KvSdiUtility::CheckFrame(a16.data(), int(a16.size()), FormatOf(lines, false, k16)), KVAPI_OK);
        EXPECT_EQ(KvSdiUtility::CheckFrame(b16.data(), int(b16.size()) - 1, FormatOf(lines, true, k16)),
                  KVAPI_E_INVALID_SIZE);
        // A full frame that starts one line late, or mid-line, is out of sync.
        const int wpl = RasterOf(lines).WordsPerLine();
        for (int shift : {wpl, 4}) {
            std::vector<uint16_t> rolled(f16);
            std::rotate(rolled.begin(), rolled.begin() + shift, rolled.end());
            const auto r16 = AsBytes(rolled);
            EXPECT_EQ(KvSdiUtility::CheckFrame(r16.data(), int(r16.size()), FormatOf(lines, true, k16)),
                      KVAPI_E_OUT_OF_SYNC);
        }
    }
    // A 625 frame whose first EAV carries F = 1.
    auto f = MakeFullFrame16(625, Content::Black);
    f[3] = 0xF1 << 2;
    const auto b = AsBytes(f);
    EXPECT_EQ(KvSdiUtility::CheckFrame(b.data(), int(b.size()), 0x89), KVAPI_E_OUT_OF_SYNC);
    EXPECT_EQ(KvSdiUtility::CheckFrame(nullptr, 100, 0x89), KVAPI_E_INVALID_BUF);
}

namespace {

struct Decoded {
    KVAPI_RESULT result;
    int consumed, written;
    std::vector<uint8_t> out;
};

Decoded DecodeWith(const KvSdiDecompress& d, const std::vector<uint8_t>& stream, int inFormat, int outFormat)
{
    const sdsdi::Format fi = sdsdi::ParseFormat(inFormat), fo = sdsdi::ParseFormat(outFormat);
    // Exactly the stream's size, so a read past it is an out-of-bounds access.
    auto in = std::make_unique<uint8_t[]>(stream.size());
    std::copy(stream.begin(), stream.end(), in.get());
    Decoded r{KVAPI_OK, static_cast<int>(stream.size()), 0, std::vector<uint8_t>(size_t(fo.Bytes()), 0xA5)};
    r.result = d.Decompress(in.get(), r.consumed, fi, r.out.data(), r.written, fo);
    return r;
}

}  // namespace

// The vector form finds the code boundaries its own way: on whole frames, cut and damaged streams it
// must give the generic form's result, consumed size and every output byte, partial frames included.
TEST(KvSdiDecompress, EveryProcessorFormGivesTheGenericBytes)
{
    if (!CpuFeatures().m_Avx512)
        GTEST_SKIP() << "only the generic form runs on this processor";
    CpuFeatures genericCpu;
    genericCpu.LimitTo(KvSimdLevel::Generic);
    const KvSdiDecompress generic(genericCpu), wide;
    std::mt19937 rng(44);
    int cases = 0;
    auto same = [&](const std::vector<uint8_t>& stream, int inFormat, int outFormat, const char* what) {
        const Decoded a = DecodeWith(generic, stream, inFormat, outFormat);
        const Decoded b = DecodeWith(wide, stream, inFormat, outFormat);
        EXPECT_EQ(a.result, b.result) << what << " " << std::hex << inFormat << " -> " << outFormat;
        EXPECT_EQ(a.consumed, b.consumed) << what;
        EXPECT_EQ(a.written, b.written) << what;
        EXPECT_TRUE(a.out == b.out) << what << " " << std::hex << inFormat << " -> " << outFormat;
        ++cases;
        return a.result;
    };
    // Every width and layout on 625 lines, the 16-bit stream on 525; black only whole (it codes in runs
    // of zero groups, which both forms take apart from the rest).
    struct Signal {
        int lines;
        Content content;
        bool allWidths;
    } signals[] = {{625, Content::Noise, true}, {625, Content::Bars, true}, {625, Content::Black, false},
                   {525, Content::Noise, false}, {525, Content::Bars, false}};
    for (const Signal& s : signals) {
        const auto words = MakeFullFrame16(s.lines, s.content, 7);
        struct Width {
            int width;
            std::vector<uint8_t> frame;
        };
        std::vector<Width> widths{{k16, AsBytes(words)}};
        if (s.allWidths) {
            widths.push_back({k10, Pack10(words)});
            widths.push_back({k8, To8Bit(words)});
        }
        for (const Width& w : widths) {
            for (bool full : {true, false}) {
                const int sf = FormatOf(s.lines, full, w.width, true);
                const auto stream = Compressed(w.frame, FormatOf(s.lines, true, w.width), sf);
                EXPECT_EQ(same(stream, sf, FormatOf(s.lines, full, w.width), "whole"), KVAPI_OK);
                if (w.width != k16)
                    same(stream, sf, FormatOf(s.lines, true, k16), "widened");
                // Cut and damaged: noise on 625 lines, bars on 525.
                if (w.width != k16 || !full || (s.lines == 625) != (s.content == Content::Noise))
                    continue;
                const int of = FormatOf(s.lines, true, k16);
                // (The last byte of a stream may hold only padding, so that cut can still decode.)
                for (size_t cut : {size_t(3), size_t(61), stream.size() / 3, stream.size() - 1})
                    same({stream.begin(), stream.begin() + long(cut)}, sf, of, "cut");
                for (int k = 0; k < 3; k++) {
                    auto flipped = stream;
                    flipped[3 + rng() % (flipped.size() - 3)] ^= uint8_t(1u << (rng() % 8));
                    same(flipped, sf, of, "flipped");
                }
            }
        }
    }
    // Random bytes after the marker, in every width.
    for (int k = 0; k < 6; k++) {
        std::vector<uint8_t> junk(4000 + rng() % 100000);
        for (auto& b : junk)
            b = uint8_t(rng() % (k < 3 ? 256 : 4));  // the low values code short, in-range differences
        junk[0] = junk[1] = 0xFF;
        junk[2] |= 0x03;
        for (int width : {k16, k10, k8})
            same(junk, FormatOf(625, k % 2 == 0, width, true), FormatOf(625, true, width), "junk");
    }
    EXPECT_GT(cases, 50);
}
