#include "signal/FrameSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "signal/SdiFramePacker.h"
#include "signal/SdiSignalGenerator.h"

namespace {

// The pattern source's frames are layered over its first frame and built over its working raster;
// they must still be, word for word, what a fresh generator with the same burn-in makes, whatever
// order the frames are asked in.
TEST(PatternSourceFrames, LayeredFramesEqualFreshlyGeneratedOnes)
{
    for (int vidStd : {KVAPI_VIDSTD_625I50, KVAPI_VIDSTD_525I59_94, KVAPI_VIDSTD_1080I50, KVAPI_VIDSTD_720P50,
                       KVAPI_VIDSTD_1080P50B}) {
        SCOPED_TRACE(vidStd);
        PatternSource::Options o;
        o.m_VidStd = vidStd;
        PatternSource source(o);
        ASSERT_TRUE(source.Valid());
        SdiSignalGenerator reference(vidStd);
        reference.SetContent(o.m_Content);
        const KvVidStdInfo info = reference.Info();
        reference.SetPictureHook([info](int64_t n, uint16_t* w) { PatternSource::PaintBurnIn(info, n, w); });
        std::vector<uint16_t> expected(static_cast<size_t>(reference.Symbols()));
        for (int64_t n : {0, 1, 2, 7, 3, 40}) {
            auto frame = source.Frame(n, 0);
            ASSERT_NE(frame, nullptr);
            ASSERT_EQ(reference.BuildFrame(n, expected.data(), expected.size()), KVAPI_OK);
            const std::vector<uint16_t> words = frame->Words();
            EXPECT_EQ(words, expected) << "frame " << n;
            EXPECT_EQ(PatternSource::ReadBurnIn(info, words.data()), n);
        }
    }
}

// A region packed from a layered frame (the base's cached form with the frame's own lines packed
// over it, or line by line where lines do not start on whole bytes) equals the region packed from
// the whole frame.
TEST(PatternSourceFrames, PackedRegionsOfLayeredFramesEqualThoseOfTheWholeFrame)
{
    PatternSource source;
    const KvVidStdInfo info = source.Frame(0, 0)->m_Info;
    struct Form {
        int first, lines, kind, width, luma, sel1, scale, sel3, stride;
    };
    const Form forms[] = {
        {21, 540, 2, 1, 0, 0, 0, 0, 4800},  // video, 10-bit at a stride
        {21, 540, 2, 1, 0, 0, 0, 0, -1},    // packed lines on whole bytes
        {21, 540, 2, 0, 1, 1, 0, 0, -1},    // luma only, 8-bit
        {21, 540, 2, 1, 0, 0, 2, 0, -1},    // quarter size: 240 words a line, 300 bytes
        {21, 541, 2, 1, 0, 3, 1, 0, -1},    // half size, Y-C order
        {1, 20, 2, 2, 0, 0, 0, 0, -1},      // VANC, 16-bit
        {1, 20, 2, 2, 0, 0, 0, 2, -1},      // VANC with timing references
        {1, 1125, 1, 2, 0, 0, 0, 2, -1},    // HANC
        {1, 1125, 7, 1, 0, 0, 0, 0, -1},    // raw
        {3, 7, 7, 3, 0, 0, 0, 0, -1},       // raw, most significant bit first
    };
    for (int64_t n : {0, 5}) {
        auto frame = source.Frame(n, 0);
        ASSERT_NE(frame, nullptr);
        const std::vector<uint16_t> whole = frame->Words();
        for (const Form& f : forms) {
            SdiTransferForm form;
            form.m_Frame = n;
            form.m_StartLine = f.first;
            form.m_NumLines = f.lines;
            form.m_Kind = f.kind;
            form.m_Width = f.width;
            form.m_LumaFlag = f.luma;
            form.m_Sel1 = f.sel1;
            form.m_Scale = f.scale;
            form.m_Sel3 = f.sel3;
            form.m_Stride = f.stride;
            SdiTransferPlan plan;
            ASSERT_EQ(SdiPlanTransfer(info, form, true, plan), SdiTransferCheck::Ok);
            std::vector<uint8_t> expected(static_cast<size_t>(plan.m_Size)), got(expected.size() + 16, 0xEE);
            SdiPackRegion(info, plan, whole.data(), expected.data(), expected.size());
            EXPECT_EQ(SdiPackFrame(*frame, plan, got.data(), expected.size()), expected.size());
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), got.begin()))
                << "frame " << n << " kind " << f.kind << " lines " << f.first << "+" << f.lines;
            EXPECT_EQ(got[expected.size()], 0xEE);  // nothing past the region
            // A caller's buffer shorter than the region gets what fits.
            std::vector<uint8_t> part(expected.size() / 3 + 1);
            EXPECT_EQ(SdiPackFrame(*frame, plan, part.data(), part.size()), part.size());
            EXPECT_TRUE(std::equal(part.begin(), part.end(), expected.begin()));
        }
    }
}

}  // namespace

namespace {

// The card's serializer writes the SD EDH packets of both fields: over a generator frame whose EDH
// packets were blanked, it gives back the generator's frame word for word when it knows the field
// before, and flags the first packet's CRCs invalid when it does not.
TEST(CardSerialiser, SdEdhPacketsOfBothFields)
{
    for (int vidStd : {KVAPI_VIDSTD_625I50, KVAPI_VIDSTD_525I59_94}) {
        SCOPED_TRACE(vidStd);
        SdiSignalGenerator gen(vidStd);
        const KvVidStdInfo info = gen.Info();
        std::vector<uint16_t> frame0(static_cast<size_t>(gen.Symbols())), frame1(frame0.size());
        ASSERT_EQ(gen.BuildFrame(0, frame0.data(), frame0.size()), KVAPI_OK);
        ASSERT_EQ(gen.BuildFrame(1, frame1.data(), frame1.size()), KVAPI_OK);
        int edh1 = 0, edh2 = 0;
        SdiSignalGenerator::EdhLines(vidStd, edh1, edh2);
        ASSERT_GT(edh1, 0);
        std::vector<uint16_t> sent = frame1;
        const int savAt = info.m_NumSymsEav + info.m_NumSymsHanc;
        for (int line : {edh1, edh2})
            for (int i = savAt - 23; i < savAt; ++i)
                sent[static_cast<size_t>(line - 1) * static_cast<size_t>(info.m_NumSymsPerLine) + static_cast<size_t>(i)] =
                    (i % 2) != 0 ? 0x040 : 0x200;
        std::vector<uint16_t> unknown = sent;
        const SdiEdhCrcs before = SdiSignalGenerator::EdhCrcs(info, frame0.data(), 2);
        const SdiEdhCrcs field2 = SdiSerialise(info, sent.data(), &before);
        EXPECT_EQ(sent, frame1);
        const SdiEdhCrcs expected2 = SdiSignalGenerator::EdhCrcs(info, frame1.data(), 2);
        EXPECT_EQ(field2.activePicture, expected2.activePicture);
        EXPECT_EQ(field2.fullField, expected2.fullField);

        SdiSerialise(info, unknown.data(), nullptr);
        const uint16_t* packet = unknown.data() + static_cast<size_t>(edh1 - 1) * static_cast<size_t>(info.m_NumSymsPerLine) +
                                 static_cast<size_t>(savAt - 23);
        EXPECT_EQ(packet[3] & 0xFF, SdiSignalGenerator::kEdhDid);
        EXPECT_EQ(packet[8] & 0x80, 0);   // active-picture CRC not valid
        EXPECT_EQ(packet[11] & 0x80, 0);  // full-field CRC not valid
    }
}

}  // namespace
