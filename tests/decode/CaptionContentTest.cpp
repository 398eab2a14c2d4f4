// The generator's caption content and its script helpers through the analyser's caption decoding:
// what the script sends is what the decoders show.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <kvapi/KvVidStd.h>

#include "decode/AncCollection.h"
#include "decode/AncDecoderState.h"
#include "decode/AncDecoders.h"
#include "decode/CaptionExtraction.h"
#include "decode/DecodeTestSupport.h"
#include "signal/CaptionScript.h"
#include "signal/SdiSignalContent.h"
#include "signal/SdiSignalGenerator.h"
#include "TestScale.h"

namespace {

// Text of one row of a caption output, row 0-based. A row not flagged as used gives an empty
// string, whatever its cells hold; otherwise a cell below 0x20 ends the text and trailing spaces
// are cut.
std::string Row(const CaptionOutput& o, int row)
{
    std::string s;
    if (!o.row_used[row])
        return s;
    for (int i = 0; i < kCaptionColumns && o.rows[row][i] >= 0x20; ++i)
        s.push_back(static_cast<char>(o.rows[row][i]));
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// The same for the decoder's own memory, where no end cell is looked for: the whole row width is
// taken, then trimmed. Codes above 0x7F stay single raw bytes, which the special character case
// relies on.
std::string RowOf(const CaptionMemory& m, int row)
{
    std::string s(reinterpret_cast<const char*>(m.characters[row]), kCc608Columns);
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return m.row_used[row] ? s : std::string();
}

// Frames of a generator through the raw ANC scan into one instance's decoders.
struct CaptionRun
{
    CaptionRun(int vidStd, int ccChannel) : gen(vidStd)
    {
        RegisterAncDecoders();
        gen.SetContent(SdiSignalContent::Card());
        channel = ccChannel;
    }
    // Sends frame n. Call it with consecutive n from 0, since a caption is spread over many frames
    // and the decoders build it up in state.
    void Frame(int64_t n)
    {
        RawTestFrame f(gen.VidStd());
        // A failed ASSERT leaves only this method: the caller's loop goes on with the outputs of
        // the frame before.
        ASSERT_EQ(gen.BuildFrame(n, f.words.data(), f.words.size()), KVAPI_OK);
        f.buffer->decoders = &state;
        f.buffer->cc_channel = channel;
        // Each frame has a new buffer, so the outputs are carried in before the scan and out after
        // it. Without this a caption would be lost in frames that do not rewrite it.
        f.buffer->stream_mirror.caption_output[0] = outputs[0];
        f.buffer->stream_mirror.caption_output[1] = outputs[1];
        ScanRawFrameAnc(*f.buffer);
        outputs[0] = f.buffer->stream_mirror.caption_output[0];
        outputs[1] = f.buffer->stream_mirror.caption_output[1];
    }
    SdiSignalGenerator gen;
    AncDecoderState state;
    // Index 0 is the output of the ST 334 packet, index 1 that of the CDP.
    CaptionOutput outputs[2] = {};
    int channel = 1;
};

// The format must take exactly one int; the result is cut at 31 characters.
std::string Numbered(const char* format, int n)
{
    char t[32];
    std::snprintf(t, sizeof t, format, n);
    return t;
}

} // namespace

TEST(CaptionContent, CardCaptionsDecodeOnEveryFamilyOfStandards)
{
    // Under a sanitizer an HD and an SD standard: the ST 334 packet and the CDP of both are still read.
    const int standards[] = {KVAPI_VIDSTD_1080I50, KVAPI_VIDSTD_625I50, KVAPI_VIDSTD_525I59_94, KVAPI_VIDSTD_720P50};
    // The scaled run takes the first two entries, so one HD and one SD standard have to stay at
    // the front of the list.
    for (int i = 0; i < TestScaled(4, 2); ++i)
    {
        const int vidStd = standards[i];
        SCOPED_TRACE(vidStd);
        CaptionRun cc1(vidStd, 1);
        // A second script at the generator's frame rate predicts what the decoders must show.
        const CardCaptionScript script(cc1.gen.Info().m_Fps);
        // Two seconds of frames, 50 at 25 frames a second. The loop runs on for the length of one
        // more pop-on, so that the second caption is complete at its last frame.
        const int period = 2 * script.FramesPerSecond();
        for (int64_t n = 0; n < period + script.PopOnLength(); ++n)
        {
            cc1.Frame(n);
            // 0 while no caption has been shown yet; the row must then be empty.
            const int shown = script.CaptionShownAt(n);
            // Both decoders: the ST 334 packet and the CDP carry field 1.
            for (int d = 0; d < 2; ++d)
                EXPECT_EQ(Row(cc1.outputs[d], 14), shown ? Numbered("ZIVRA CAPTION %04d", shown) : "") << n << " " << d;
        }
        // Guards the loop's length: had it ended before the second caption, the change of captions
        // would go untested.
        EXPECT_EQ(script.CaptionShownAt(period + script.PopOnLength() - 1), 2);
    }
}

TEST(CaptionContent, Cc3RollsUpInTheCdpOnly)
{
    CaptionRun cc3(KVAPI_VIDSTD_1080I50, 3);
    const CardCaptionScript script(25);
    for (int64_t n = 0; n < 2 * 25 + 20; ++n)
        cc3.Frame(n);
    EXPECT_EQ(Row(cc3.outputs[1], 14), "ZIVRA CC3 0003");
    EXPECT_EQ(Row(cc3.outputs[1], 13), "ZIVRA CC3 0002");
    EXPECT_EQ(Row(cc3.outputs[1], 12), "");
    // The ST 334 packet carries field 1 only.
    EXPECT_EQ(Row(cc3.outputs[0], 14), "");
}

TEST(CaptionContent, WithoutContentTheLandedPacketsStay)
{
    SdiSignalGenerator plain(KVAPI_VIDSTD_1080I50);
    SdiSignalGenerator none(KVAPI_VIDSTD_1080I50);
    none.SetContent(SdiSignalContent::None());
    std::vector<uint16_t> a(static_cast<size_t>(plain.Symbols())), b(a.size());
    // Whole frames are compared word by word, so a generator whose content was never set must
    // equal one set to None.
    for (int64_t n : {0, 7})
    {
        ASSERT_EQ(plain.BuildFrame(n, a.data(), a.size()), KVAPI_OK);
        ASSERT_EQ(none.BuildFrame(n, b.data(), b.size()), KVAPI_OK);
        EXPECT_EQ(a, b);
    }
}

TEST(CaptionContent, ScriptHelpersThroughTheDecoder)
{
    using namespace Cea608;
    struct Case
    {
        const char* name;
        // 1 and 2 select the two channels of field 1, 3 and 4 those of field 2.
        int selection;
        std::vector<Cea608Pair> field1, field2;
        int row;             // 0-based
        std::string text;
        int memoryRows = -1; // rows in use, when checked
    };
    // Parts follow each other without a gap, one pair a frame.
    auto join = [](std::vector<std::vector<Cea608Pair>> parts) {
        std::vector<Cea608Pair> all;
        for (auto& p : parts)
            all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    // With 2 rows, THREE pushes ONE out and TWO stands on row 13; with 4 rows ONE is still there
    // on row 12. An extended character replaces the plain one sent before it, so the 'A' and 'I'
    // fallbacks are absent from the expected text. After XDS, control 0x29 resumes paint-on and CD
    // lands behind AB.
    const std::vector<Case> cases = {
        {"pop-on", 1, PopOn(1, 15, "POP ON"), {}, 14, "POP ON", 1},
        {"roll-up of 2 rows", 1, join({RollUp(1, 2, 15, "ONE"), RollUp(1, 2, 15, "TWO"), RollUp(1, 2, 15, "THREE")}), {}, 13,
         "TWO", 2},
        {"roll-up of 4 rows", 1, join({RollUp(1, 4, 15, "ONE"), RollUp(1, 4, 15, "TWO"), RollUp(1, 4, 15, "THREE")}), {}, 12,
         "ONE", 3},
        {"paint-on", 1, PaintOn(1, 3, "PAINT"), {}, 2, "PAINT", 1},
        {"text mode shows nothing", 1, join({PaintOn(1, 3, "PAINT"), TextMode(1, "TEXT")}), {}, 2, "PAINT", 1},
        {"special and extended characters", 1,
         join({PaintOn(1, 15, "A"), Special(1, 0x37), Extended(1, 0x12, 0x20, 'A'), Extended(1, 0x13, 0x2F, 'I')}), {}, 14,
         "A\x87\x90\xBF", 1},
        {"XDS between captions", 1, join({PaintOn(1, 15, "AB"), Xds(0x01, 0x03, "TITLE"), Control(1, 0x29), Text("CD")}),
         {}, 14, "ABCD", 1},
        {"CC2", 2, join({PaintOn(1, 15, "ONE"), PaintOn(2, 15, "TWO")}), {}, 14, "TWO", 1},
        {"CC3", 3, PaintOn(2, 15, "NOT"), PaintOn(1, 15, "THREE"), 14, "THREE", 1},
        {"CC4", 4, PaintOn(1, 15, "NOT"), join({PaintOn(1, 15, "THREE"), PaintOn(2, 15, "FOUR")}), 14, "FOUR", 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CaptionScript script;
        script.Place(1, 0, c.field1);
        script.Place(2, 0, c.field2);
        Cc608Decoder d;
        const size_t frames = std::max(c.field1.size(), c.field2.size());
        for (size_t n = 0; n < frames; ++n)
        {
            const Cea608Pair p1 = script.PairAt(static_cast<int64_t>(n), 1);
            const Cea608Pair p2 = script.PairAt(static_cast<int64_t>(n), 2);
            // 0xFC marks a valid field 1 pair, 0xFD a valid field 2 pair.
            const uint8_t triplets[6] = {0xFC, p1.b1, p1.b2, 0xFD, p2.b1, p2.b2};
            FeedCaptionTriplets(triplets, sizeof triplets, c.selection, d);
        }
        EXPECT_EQ(RowOf(d.Displayed(), c.row), c.text);
        if (c.memoryRows >= 0)
        {
            // Counting the used rows also catches text left on a row the case does not name.
            int used = 0;
            for (int r = 0; r < kCc608Rows; ++r)
                used += d.Displayed().row_used[r];
            EXPECT_EQ(used, c.memoryRows);
        }
    }
    // XDS ends with a checksum that makes its bytes sum to 0 modulo 128.
    int sum = 0;
    for (const Cea608Pair& p : Xds(0x01, 0x03, "TITLE"))
        sum += (p.b1 & 0x7F) + (p.b2 & 0x7F);
    EXPECT_EQ(sum % 128, 0);
    // Odd parity in bit 7: 0x14 has two bits set and gains the top bit, 0x20 has one and stays as
    // it is.
    EXPECT_EQ(Parity(0x14), 0x94);
    EXPECT_EQ(Parity(0x20), 0x20);
}
