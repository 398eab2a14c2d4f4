// The engine actions on frames and buffers of the tests: DMA through a scripted channel, the blank
// raster and picture of the initialisation, the audio post-processing and failure propagation.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include <kvapi/KvMxAudioChannel.h>
#include <kvapi/KvSdiSymbolPtr.h>
#include <kvapi/KvVidStd.h>

#include "frame/MxAncParser.h"
#include "frame/MxFrameTestSupport.h"
#include "frame/MxRawSdiBuf.h"
#include "matrix/HdChannelPcie.h"
#include "matrix/HdChannelTestSupport.h"
#include "matrix/MxActionAnc.h"
#include "matrix/MxActionAudioPostProc.h"
#include "matrix/MxActionDma.h"
#include "matrix/MxActionInit.h"
#include "matrix/MxActionTestSupport.h"
#include "matrix/MxActionTf.h"
#include "video/MxFramePropsSdi.h"
#include "video/MxVidStdPropsSdi.h"

#include "TestScale.h"

using namespace Hlm1_0;

namespace {

// ---------------------------------------------------------------------------------------------------
// DMA

struct DmaFixture : ::testing::Test {
    // The test steers the device through this script and reads back what was sent. Members are
    // built in this order and destroyed in reverse, so the script must precede the device that
    // takes it, the device must outlive the channel attached to it, and the collection must
    // precede the frame.
    std::shared_ptr<FrameScript> script = std::make_shared<FrameScript>();
    ChannelTestDevice device{script};
    HdChannelPcie channel{false};
    MxTestCollection coll;
    MxFrame frame{&coll, 0, KVAPI_VIDSTD_1080I50, -1};
    MxFramePropsSdi props{KVAPI_VIDSTD_1080I50};

    // EXPECT is used because ASSERT returns from the function, which a constructor does not allow.
    DmaFixture() { EXPECT_EQ(channel.Attach(&device, 1, 0, -1, true), KVAPI_OK); }
};

TEST_F(DmaFixture, RawVideoAndAncReadsFillTheirBuffers)
{
    // A 1080i50 line is 2640 pixels of two symbols, 5280 in all, and ten bits each make 6600
    // bytes.
    script->m_LineBytes = 6600;
    // Raw: two 10-bit lines.
    MxHeld raw(new MxDataBufRawSdi(nullptr, -1));
    KvMxRawConfig cfg;
    cfg.m_RawStartLine = 1;
    cfg.m_RawNumLines = 2;
    ASSERT_EQ(raw->Init(cfg, props, 1), KVAPI_OK);
    MxHeld rawDma(new MxActionDma());
    rawDma->SetDataBuf(raw.get());
    // Storage has to exist before InitTransferFrame, which otherwise answers KVAPI_E_INVALID_BUF,
    // as the next test shows.
    ASSERT_EQ(rawDma->AllocateOutput(&frame), KVAPI_OK);
    auto rawPars = std::make_unique<KvFrameBufTrParsRaw>();
    rawPars->m_StartLine = 1;
    rawPars->m_NumLines = 2;
    rawDma->SetTransferPars(std::move(rawPars));
    ASSERT_EQ(rawDma->InitTransferFrame(3), KVAPI_OK);
    EXPECT_EQ(rawDma->ExecuteDma(0, &channel, true), KVAPI_OK);
    EXPECT_TRUE(rawDma->IsDone());
    // Byte 6600 is the first byte of the second line, so this also proves that the lines lie one
    // after the other without a gap.
    EXPECT_EQ(raw->GetRaw()->m_pData[6600], FrameScript::Pattern(2, 0));
    // The frame number given to InitTransferFrame has to arrive at the device with the transfer,
    // and so does the action's timeout, in the channel value.
    EXPECT_EQ(script->m_Transfers.back().GetFrame(), 3);
    EXPECT_EQ(script->m_Transfers.back().m_ChannelValue, MxActionDma::kTimeoutMs);

    // Video: two 16-bit lines of 1920 pixels.
    script->m_LineBytes = 7680;
    MxHeld video(new MxDataBufVideo(1, nullptr, -1));
    MxVideoBuf& v = *video->GetVideo();
    v.m_PixelFormat = 2;
    v.m_Width = 1920;
    v.m_Height = 2;
    ASSERT_EQ(video->InitPacked(), KVAPI_OK);
    MxHeld videoDma(new MxActionDma());
    videoDma->SetDataBuf(video.get());
    ASSERT_EQ(videoDma->AllocateOutput(&frame), KVAPI_OK);
    auto videoPars = std::make_unique<KvFrameBufTrParsVideo>(1, 1, -1, 0);
    videoPars->m_NumLines = 2;
    videoDma->SetTransferPars(std::move(videoPars));
    EXPECT_EQ(videoDma->ExecuteDma(0, &channel, true), KVAPI_OK);
    EXPECT_EQ(v.m_Planes[0].m_pData[7680 + 5], FrameScript::Pattern(2, 5));

    // ANC: a 16-bit HANC area of 3 lines in one stream.
    script->m_LineBytes = 2880;
    MxHeld anc(new MxDataBufAnc());
    KvFrameBufTrParsAnc2 areaPars(2, 1);
    areaPars.m_DataFormat = KV_FRAMEBUF_FMT_16B;
    areaPars.m_StartLine = 1;
    areaPars.m_NumLines = 3;
    ASSERT_EQ(anc->InitFromTransfer(areaPars, props, 0), KVAPI_OK);
    MxHeld ancDma(new MxActionDma());
    ancDma->SetDataBuf(anc.get());
    ASSERT_EQ(ancDma->AllocateOutput(&frame), KVAPI_OK);
    ancDma->SetTransferPars(areaPars.Clone());
    EXPECT_EQ(ancDma->ExecuteDma(0, &channel, true), KVAPI_OK);
    EXPECT_EQ(anc->GetDataSize(), 3 * 1440);

    // A read that times out leaves no data and still ends done.
    script->m_DmaResult = KVAPI_E_TIMEOUT;
    // The action is already done from the first read, so the flag is cleared before it runs a
    // second time.
    ancDma->ResetDone();
    EXPECT_FALSE(ancDma->IsDone());
    EXPECT_EQ(ancDma->ExecuteDma(0, &channel, true), KVAPI_E_TIMEOUT);
    EXPECT_EQ(ancDma->GetResult(), KVAPI_E_TIMEOUT);
    // The size was 4320 after the good read. It has to fall to 0, or a parser would take the
    // previous data for this frame's.
    EXPECT_EQ(anc->GetDataSize(), 0);
    EXPECT_TRUE(ancDma->IsDone());
}

TEST_F(DmaFixture, FailedPrerequisitesSendNothing)
{
    MxHeld raw(new MxDataBufRawSdi(nullptr, -1));
    KvMxRawConfig cfg;
    cfg.m_RawNumLines = 2;
    ASSERT_EQ(raw->Init(cfg, props, 1), KVAPI_OK);
    MxHeld dma(new MxActionDma());
    dma->SetDataBuf(raw.get());
    dma->SetTransferPars(std::make_unique<KvFrameBufTrParsRaw>());
    EXPECT_EQ(dma->InitTransferFrame(0), KVAPI_E_INVALID_BUF); // no storage yet
    // With `ok` false the action ends done with an error and must not reach the channel, which the
    // empty transfer list confirms.
    EXPECT_EQ(dma->ExecuteDma(0, &channel, false), KVAPI_E_INTERNAL);
    EXPECT_TRUE(dma->IsDone());
    EXPECT_TRUE(script->m_Transfers.empty());
    // The plain Execute gives an error here even with `ok` true. The transfers of these tests go
    // through ExecuteDma, which is handed the channel.
    EXPECT_EQ(dma->Execute(&frame, true), KVAPI_E_INTERNAL);
}

// ---------------------------------------------------------------------------------------------------
// Initialisation

std::vector<int> SingleLinkStandards()
{
    std::vector<int> out;
    for (int vidStd = 0; vidStd < 256; ++vidStd) {
        KvVidStdInfo info;
        // Numbers that the library does not know are passed over, and so are the 4K standards,
        // since the tests below write the raster of a single link.
        if (KvapiFailed(KvapiGetVidStdInfo(vidStd, -1, info)) || info.m_Is4k)
            continue;
        MxRawSdiBuf probe;
        uint8_t one = 0;
        probe.m_pData = &one;
        probe.m_Size = 1;
        probe.m_SymbolFormat = 2;
        // The one-byte buffer makes the writer fail in a telling way. KVAPI_E_BUF_TOO_SMALL means
        // that it accepted the standard and missed only the room; another error means that it
        // cannot write this standard. No frame has to be allocated for the question.
        if (probe.FillBlack(0, vidStd, -1) == KVAPI_E_BUF_TOO_SMALL)
            out.push_back(vidStd);
    }
    return out;
}

// A whole black frame of the standard in the bytes of the symbol format, from the frame model's own
// writer; its symbol count.
int64_t BlackFrameBytes(int vidStd, int format, std::vector<uint8_t>& bytes)
{
    KvVidStdInfo info;
    // EXPECT again, because ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(KvapiGetVidStdInfo(vidStd, -1, info), KVAPI_OK);
    const int64_t symbols = info.m_NumSymsPerFrame;
    // Format 1 packs four symbols into five bytes, the other format used here takes two bytes per
    // symbol. For 1080i50, 5280 * 1125 = 5,940,000 symbols become 7,425,000 or 11,880,000 bytes.
    bytes.assign(static_cast<size_t>(format == 1 ? symbols * 10 / 8 : symbols * 2), 0);
    MxRawSdiBuf raw;
    raw.m_pData = bytes.data();
    raw.m_Size = static_cast<int>(bytes.size());
    raw.m_SymbolFormat = format;
    EXPECT_EQ(raw.FillBlack(0, vidStd, -1), KVAPI_OK);
    return symbols;
}

// The same frame in 16-bit words.
std::vector<uint16_t> BlackFrame(int vidStd, int format, std::vector<uint8_t>& bytes)
{
    const int64_t symbols = BlackFrameBytes(vidStd, format, bytes);
    std::vector<uint16_t> words(static_cast<size_t>(symbols));
    const KvSdiSymbolPtr w(bytes.data(), format == 1 ? 10 : 16);
    // Get10 returns symbol i by its index whatever the packing, so frames of either format give
    // comparable words.
    for (int64_t i = 0; i < symbols; ++i)
        words[static_cast<size_t>(i)] = static_cast<uint16_t>(w.Get10(static_cast<int>(i)));
    return words;
}

// Everything of a standard that the frame model's writer, the blank raster and the sync check read.
// Standards alike in all of it (a rate and its 1000/1001 partner, 1080p50 and 1080p25, a level-B
// standard and its level-A twin) get the same frame, word for word, from each of them.
std::vector<int> RasterInputs(int vidStd)
{
    KvVidStdInfo info;
    EXPECT_EQ(KvapiGetVidStdInfo(vidStd, -1, info), KVAPI_OK);
    const MxFramePropsSdi props(vidStd);
    // The properties are taken both directly from the standard and through the video standard
    // model, and the words of both go into the key, so a difference in either one keeps two
    // standards apart.
    const MxVidStdPropsSdi model(vidStd, -1);
    const MxFramePropsSdi& modelProps = model.GetFrameProps();
    std::vector<int> in = {info.m_NumSymsPerFrame, info.m_NumSymsPerLine, info.m_NumLines, info.m_NumSymsEav,
                           info.m_NumSymsHanc, info.m_IsHd, props.GetNumSymbolsPerLine(), props.GetNumLines(),
                           props.IsHd(), props.IsSd(), props.GetNumEavSymbols(), props.GetNumHancSymbols(false),
                           props.GetNumSavSymbols()};
    for (int line = 1; line <= props.GetNumLines(); ++line)
        for (bool eav : {true, false}) {
            // The XYZ words of each line, at its end and its start, change with field and vertical
            // blanking. They separate standards that have equal sizes but a different scan or a
            // different place of the active lines.
            in.push_back(props.GetXyzWord(line, eav));
            in.push_back(modelProps.GetXyzWord(line, eav));
        }
    return in;
}

TEST(MxActionInitRaster, WholeFramesEqualTheFrameModelsBlackFrame)
{
    const std::vector<int> standards = SingleLinkStandards();
    // Without a lower bound an empty list would let the test pass with nothing compared.
    ASSERT_GE(standards.size(), 10u);
    bool sawSd = false;
    // Under a sanitizer a standard whose raster inputs equal an earlier one's is left out, as both
    // sides would only make the earlier frame again: each distinct raster (13 of the 29 standards
    // today) is still written whole in both formats and compared.
    std::set<std::vector<int>> rasters;
    for (int vidStd : standards) {
        // The key is computed and stored only in a sanitized build; elsewhere the first condition
        // ends the test and every standard is written. `insert` reports false for a raster that is
        // already in the set.
        if (kTestSanitized && !rasters.insert(RasterInputs(vidStd)).second)
            continue;
        const MxFramePropsSdi props(vidStd);
        sawSd |= props.IsSd();
        for (int format : {1, 2}) {
            SCOPED_TRACE(std::string(KvapiVidStd2Str(vidStd)) + " format " + std::to_string(format));
            std::vector<uint8_t> expected;
            BlackFrameBytes(vidStd, format, expected);
            // The bytes start as 0xA5, so a symbol that the raster writer leaves out differs from
            // the expected frame.
            std::vector<uint8_t> bytes(expected.size(), 0xA5);
            MxRawSdiBuf raw;
            raw.m_pData = bytes.data();
            raw.m_Size = static_cast<int>(bytes.size());
            raw.m_SymbolFormat = format;
            raw.m_StartLine = 1;
            raw.m_NumLines = props.GetNumLines();
            // The buffer counts pixels and the properties count symbols, two to a pixel, with
            // blanking included.
            raw.m_PixelsPerLine = props.GetNumSymbolsPerLine() / 2;
            ASSERT_EQ(MxActionInit::WriteBlankRaster(raw, props), KVAPI_OK);
            EXPECT_TRUE(bytes == expected);
            // The sync check is a second opinion: the comparison above would still hold if both
            // writers made the same mistake.
            EXPECT_EQ(CheckSdiFrameSync(bytes.data(), static_cast<int>(bytes.size()), vidStd,
                                        format == 1 ? KV_FRAMEBUF_FMT_10B : KV_FRAMEBUF_FMT_16B),
                      KVAPI_OK);
        }
    }
    // The standard definition raster must have been among those compared, or a list without it
    // would go unnoticed.
    EXPECT_TRUE(sawSd);
}

TEST(MxActionInitRaster, SectionsOfAFewLinesMatchTheSameLinesOfTheFrame)
{
    // `bits` and `flags` tell the reader how to unpack the format, `swapped` that the two symbols
    // of each pair change places, and a stride of -1 that the lines follow each other without a
    // gap.
    struct Row {
        int vidStd, format, bits, flags;
        bool swapped;
        int stride;
    };
    // Each stride given is larger than its line. A 625i50 line has 1728 symbols, which is 1728,
    // 3456 or 2160 bytes at 8, 16 or 10 bits, so strides of 1760, 3520 and 2176 leave 32, 64 and
    // 16 bytes unused.
    const Row rows[] = {
        {KVAPI_VIDSTD_625I50, 0, 8, 0, false, 1760},
        {KVAPI_VIDSTD_625I50, 2, 16, 0, false, 3520},
        {KVAPI_VIDSTD_625I50, 3, 10, KvSdiSymbolPtr::MSB_FIRST, false, 2176},
        {KVAPI_VIDSTD_625I50, 5, 10, 0, true, -1},
        {KVAPI_VIDSTD_1080I50, 3, 10, KvSdiSymbolPtr::MSB_FIRST, false, 6656},
        {KVAPI_VIDSTD_1080I50, 6, 16, 0, true, 10592},
        {KVAPI_VIDSTD_1080I50, 4, 8, 0, true, -1},
    };
    // The rows share two standards: each frame is made once.
    std::map<int, std::vector<uint16_t>> frames;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.vidStd) + " format " + std::to_string(row.format));
        const MxFramePropsSdi props(row.vidStd);
        // The map makes an empty vector on first use, and emptiness is the sign that the frame
        // still has to be built. It must be a reference, or the frame would be lost after this
        // row.
        std::vector<uint16_t>& frame = frames[row.vidStd];
        if (frame.empty()) {
            std::vector<uint8_t> frameBytes;
            frame = BlackFrame(row.vidStd, 2, frameBytes);
        }
        const int perLine = props.GetNumSymbolsPerLine();
        const int first = 9, lines = 5;
        const int lineBytes = perLine * row.bits / 8;
        const int stride = row.stride > 0 ? row.stride : lineBytes;
        std::vector<uint8_t> bytes(static_cast<size_t>(stride) * lines, 0xA5);
        MxRawSdiBuf raw;
        raw.m_pData = bytes.data();
        raw.m_Size = static_cast<int>(bytes.size());
        raw.m_SymbolFormat = row.format;
        raw.m_StartLine = first;
        raw.m_NumLines = lines;
        raw.m_Stride = row.stride;
        raw.m_PixelsPerLine = perLine / 2;
        ASSERT_EQ(MxActionInit::WriteBlankRaster(raw, props), KVAPI_OK);
        int mismatches = 0;
        for (int k = 0; k < lines; ++k) {
            const KvSdiSymbolPtr w(bytes.data() + static_cast<int64_t>(k) * stride, row.bits, 0, 0, row.flags);
            for (int i = 0; i < perLine; ++i) {
                const int want = frame[static_cast<size_t>((first - 1 + k) * perLine + i)];
                // i ^ 1 exchanges neighbours: 0 with 1, 2 with 3. Applied to the read position it
                // undoes the exchange in the buffer.
                const int got = w.Get10(row.swapped ? (i ^ 1) : i);
                // Eight-bit formats keep the upper eight of the ten bits and Get10 returns them
                // with two zero bits below, so 0x3FF is expected back as 0x3FC.
                if ((row.bits == 8 ? (want & 0x3FC) : want) != got)
                    ++mismatches;
            }
            if (row.stride > 0) { // the gap after a line is not written
                EXPECT_EQ(bytes[static_cast<size_t>(k * stride + lineBytes)], 0xA5);
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
}

TEST(MxActionInitRaster, ASectionThatCannotHoldItsLinesIsRefused)
{
    const MxFramePropsSdi props(KVAPI_VIDSTD_625I50);
    std::vector<uint8_t> bytes(100);
    MxRawSdiBuf raw;
    raw.m_pData = bytes.data();
    raw.m_Size = 100;
    raw.m_SymbolFormat = 2;
    raw.m_StartLine = 1;
    raw.m_NumLines = 2;
    raw.m_PixelsPerLine = props.GetNumSymbolsPerLine() / 2;
    // Two lines of 1728 words need 6912 bytes and the buffer has 100.
    EXPECT_EQ(MxActionInit::WriteBlankRaster(raw, props), KVAPI_E_BUF_TOO_SMALL);
    raw.m_StartLine = 625;
    raw.m_Size = 1 << 20;
    EXPECT_EQ(MxActionInit::WriteBlankRaster(raw, props), KVAPI_E_NOT_SUPPORTED);
}

TEST(MxActionInitRun, RunsOnceAndLeavesAncAreasAlone)
{
    MxTestCollection coll;
    MxFrame frame{&coll, 0, KVAPI_VIDSTD_625I50, -1};
    const MxFramePropsSdi& props = frame.m_Props.GetFrameProps();
    MxHeld raw(new MxDataBufRawSdi(nullptr, -1));
    KvMxRawConfig cfg;
    cfg.m_RawSymbolFormat = 2;
    cfg.m_RawStartLine = 1;
    cfg.m_RawNumLines = 3;
    ASSERT_EQ(raw->Init(cfg, props, 1), KVAPI_OK);
    MxHeld init(new MxActionInit());
    init->SetDataBuf(raw.get());
    ASSERT_EQ(init->AllocateOutput(&frame), KVAPI_OK);
    EXPECT_EQ(init->Execute(&frame, true), KVAPI_OK);
    uint16_t first = 0;
    std::memcpy(&first, raw->GetRaw()->m_pData, 2);
    // 0x3FF is the first word of the sync sequence that starts a line, so the raster has been
    // written from the start of the buffer.
    EXPECT_EQ(first, 0x3FF);
    // The start is overwritten so that a second run would show: it would bring back 0x3FF, while
    // the check below finds 0x11 still in place although Execute reports success.
    std::memset(raw->GetRaw()->m_pData, 0x11, 8);
    init->ResetDone(); // stays done
    EXPECT_TRUE(init->IsDone());
    EXPECT_EQ(init->Execute(&frame, true), KVAPI_OK);
    EXPECT_EQ(raw->GetRaw()->m_pData[0], 0x11);

    MxHeld anc(new MxDataBufAnc());
    KvFrameBufTrParsAnc2 areaPars(2, 1);
    areaPars.m_DataFormat = KV_FRAMEBUF_FMT_16B;
    areaPars.m_StartLine = 1;
    areaPars.m_NumLines = 2;
    ASSERT_EQ(anc->InitFromTransfer(areaPars, props, 0), KVAPI_OK);
    MxHeld ancInit(new MxActionInit());
    ancInit->SetDataBuf(anc.get());
    ASSERT_EQ(ancInit->AllocateOutput(&frame), KVAPI_OK);
    std::memset(anc->m_Streams[0].m_pData, 0x22, 16);
    // An ANC area is refused, but the action still ends done. The last of the 16 marked bytes
    // keeps its value.
    EXPECT_EQ(ancInit->Execute(&frame, true), KVAPI_E_NOT_SUPPORTED);
    EXPECT_TRUE(ancInit->IsDone());
    EXPECT_EQ(anc->m_Streams[0].m_pData[15], 0x22);
}

// ---------------------------------------------------------------------------------------------------
// Propagation

TEST(MxActionGraph, AFailureReachesEveryDependantAcrossThreads)
{
    KvMxRowConfig config;
    MxTestFrame frame(KVAPI_VIDSTD_1080I50, -1, config);
    ASSERT_EQ(frame.build, KVAPI_OK);
    MxHeld first(new MxActionTf()); // no buffers: fails
    MxHeld init(new MxActionInit());
    MxHeld audio(new MxActionAudioPostProc());
    MxHeld dec(new MxActionAncDec(frame.frame.get()));
    MxHeld last(new MxActionTf());
    // `first` leads to `init` and `audio`, both lead to `dec`, and `dec` leads to `last`, so the
    // failure has two ways to reach `dec` and passes through it to `last`.
    init->AddPrerequisite(first.get());
    audio->AddPrerequisite(first.get());
    dec->AddPrerequisite(init.get());
    dec->AddPrerequisite(audio.get());
    last->AddPrerequisite(dec.get());
    auto run = [&](std::vector<MxAction*> list) {
        // Each action waits for its prerequisites and gets their joint outcome as `ok`. It is
        // executed even after a failure, since an action that is never executed would leave its
        // dependants waiting.
        for (MxAction* a : list)
            a->Execute(frame.frame.get(), a->WaitForPrerequisites() == KVAPI_OK);
    };
    // The lists make each thread wait for the other: `audio` needs `first` from the second thread,
    // and `last` needs `dec` from the first. Each list keeps the order of dependence; with `dec`
    // before `audio` the first thread would wait for itself.
    std::thread t1(run, std::vector<MxAction*>{audio.get(), dec.get()});
    std::thread t2(run, std::vector<MxAction*>{first.get(), init.get(), last.get()});
    t1.join();
    t2.join();
    for (MxAction* a : {static_cast<MxAction*>(first.get()), static_cast<MxAction*>(init.get()),
                        static_cast<MxAction*>(audio.get()), static_cast<MxAction*>(dec.get()),
                        static_cast<MxAction*>(last.get())}) {
        EXPECT_TRUE(a->IsDone()) << a->GetKind();
        EXPECT_TRUE(KvapiFailed(a->GetResult())) << a->GetKind();
    }
    // The failed audio step must not mark the frame's audio as valid, and the failed
    // initialisation must not count as the one run after which the action stays done.
    EXPECT_FALSE(frame->m_AudioValid);
    EXPECT_FALSE(init->m_DoneOnce);
}

// ---------------------------------------------------------------------------------------------------
// Audio post-processing

// Status bytes as the channel record keeps them: AES bit 0 of each byte in its most significant bit.
std::array<uint8_t, 24> Status(bool pcm, int modeNibble = 0)
{
    std::array<uint8_t, 24> s{};
    // With bit 0 on the left, 0x40 is bit 1, which marks data other than PCM.
    s[0] = static_cast<uint8_t>(0x80 | (pcm ? 0 : 0x40) | 0x01); // professional, 48 kHz
    s[1] = static_cast<uint8_t>(modeNibble << 4);
    s[2] = 0x20 | 0x14; // 24-bit words
    return s;
}

// An audio channel with its own words. A word holds the 24-bit sample in bits 4 to 27, the Z mark
// of a block start in bit 3 and one channel status bit in bit 30. `ch` points into `words`, so the
// vector must not be resized after construction.
struct Channel {
    std::vector<uint32_t> words;
    KvMxAudioChannel ch;
    Channel(const std::array<uint8_t, 24>& status, int n, int blockStart, int mode = 1, int restartAt = -1,
            bool withZ = true)
    {
        words.resize(static_cast<size_t>(n));
        for (int j = 0; j < n; ++j) {
            uint32_t w = static_cast<uint32_t>((j * 37) & 0xFFFFFF) << 4;
            // Samples before `blockStart` get neither Z nor status. From `restartAt` on, the block
            // is counted anew, which cuts the running block short.
            const int from = (restartAt >= 0 && j >= restartAt) ? restartAt : blockStart;
            if (j >= from) {
                const int bit = (j - from) % 192;
                if (bit == 0 && withZ)
                    w |= 1u << 3;
                // A block spreads its 192 bits over 24 bytes, the leftmost bit first: bit 9 is
                // found in byte 1 after a shift by 6.
                if ((status[static_cast<size_t>(bit / 8)] >> (7 - bit % 8)) & 1)
                    w |= 1u << 30;
            }
            words[static_cast<size_t>(j)] = w;
        }
        ch.m_pBuf = words.data();
        ch.m_BufSize = n;
        ch.m_NumValid = n;
        ch.m_Valid = true;
        ch.m_Mode = mode;
    }
};

TEST(MxAudioPostProc, ChannelStatusBlocks)
{
    const auto pcm = Status(true, 1);
    // A Z again after 100 samples restarts the block, valid 192 bits later.
    Channel restart(Status(false), 100 + 192, 0, 1, 100);
    // The first block breaks off after 100 bits, and the second ends exactly with the last sample.
    // One sample less, as in the next case, leaves 191 bits and no valid status.
    MxActionAudioPostProc::CollectStatus({&restart.ch}, true);
    EXPECT_TRUE(restart.ch.m_Status.m_Valid);
    EXPECT_EQ(std::memcmp(restart.ch.m_Status.m_Bytes, Status(false).data(), 24), 0);
    Channel shortRestart(pcm, 100 + 191, 0, 1, 100);
    MxActionAudioPostProc::CollectStatus({&shortRestart.ch}, true);
    EXPECT_FALSE(shortRestart.ch.m_Status.m_Valid);

    // The odd channel of a pair without its own Z takes over its pair's block start on HD only.
    for (bool hd : {true, false}) {
        // Both channels carry the same status from sample 10 on, but the odd one has no Z. Its
        // bits can be read only with the block start of the even channel, and on SD that is not
        // taken over.
        Channel even(pcm, 230, 10), odd(pcm, 230, 10, 1, -1, false);
        MxActionAudioPostProc::CollectStatus({&even.ch, &odd.ch}, hd);
        EXPECT_TRUE(even.ch.m_Status.m_Valid);
        EXPECT_EQ(odd.ch.m_Status.m_Valid, hd);
        if (hd) {
            EXPECT_EQ(std::memcmp(odd.ch.m_Status.m_Bytes, pcm.data(), 24), 0);
        }
    }
}

TEST(MxAudioPostProc, ChannelHandling)
{
    struct Row {
        int mode;
        bool pcm;
        int count;
        bool shifted;
    };
    // Mode 0 keeps PCM and drops data, mode 2 does the opposite, and mode 1 passes both with the
    // words unchanged. A dropped channel ends with no valid samples.
    for (const Row& row : {Row{0, true, 200, true}, Row{0, false, 0, false}, Row{2, false, 200, true},
                           Row{2, true, 0, false}, Row{1, false, 200, false}, Row{1, true, 200, false}}) {
        SCOPED_TRACE(std::to_string(row.mode) + (row.pcm ? " pcm" : " data"));
        Channel c(Status(row.pcm), 200, 0, row.mode);
        // CollectStatus rewrites the samples in place, so the original words are copied first.
        const std::vector<uint32_t> before = c.words;
        MxActionAudioPostProc::CollectStatus({&c.ch}, true);
        EXPECT_EQ(c.ch.m_NumValid, row.count);
        for (int j : {0, 1, 150}) {
            if (row.count > 0) {
                EXPECT_EQ(c.words[static_cast<size_t>(j)],
                          row.shifted ? (before[static_cast<size_t>(j)] & 0xFFFFFFF0u) << 4 : before[static_cast<size_t>(j)]);
            }
        }
    }
    // Without a valid status a channel counts as PCM.
    Channel noStatus(Status(false), 100, 0, 0);
    MxActionAudioPostProc::CollectStatus({&noStatus.ch}, true);
    // The status bits say data, which mode 0 would drop, but 100 samples do not complete a block,
    // so the channel is kept.
    EXPECT_EQ(noStatus.ch.m_NumValid, 100);
}

struct Services {
    // `list` holds pointers into `store`, so `store` gets its full size at once and must not grow
    // afterwards.
    std::vector<KvMxAudioService> store;
    std::vector<KvMxAudioService*> list;
    explicit Services(size_t n) : store(n)
    {
        for (KvMxAudioService& s : store)
            list.push_back(&s);
    }
};

TEST(MxAudioPostProc, ModeNibbleGivesModeAndChannelCount)
{
    const MxFramePropsSdi props(KVAPI_VIDSTD_1080I50);
    // Both tables are indexed by the mode nibble. Nibble 4, for instance, gives mode 3 with two
    // channels, and nibble 7 gives mode 1 with one.
    const int modes[16] = {2, 2, 1, 2, 3, 0, 0, 1, 3, 3, 0, 0, 0, 0, 0, 0};
    const int counts[16] = {2, 2, 1, 2, 2, 1, 1, 1, 2, 2, 1, 1, 1, 1, 1, 1};
    for (int nibble = 0; nibble < 16; ++nibble) {
        SCOPED_TRACE(nibble);
        Channel a(Status(true, nibble), 200, 0), b(Status(true, nibble), 200, 0);
        std::vector<KvMxAudioChannel*> channels{&a.ch, &b.ch};
        MxActionAudioPostProc::CollectStatus(channels, true);
        // There is one service for each channel, because a service sits at the index of its first
        // channel.
        Services s(2);
        MxActionAudioPostProc::BuildServices(channels, s.list, props, 3, nullptr, nullptr);
        EXPECT_EQ(s.store[0].m_ChannelMode, modes[nibble]);
        EXPECT_EQ(static_cast<int>(s.store[0].m_Channels.size()), counts[nibble]);
        EXPECT_TRUE(s.store[0].m_Present);
        EXPECT_EQ(s.store[0].m_WordLength, 24);
        EXPECT_EQ(s.store[0].m_SampleRate, 48000);
        EXPECT_EQ(s.store[0].m_CadencePos, 3);
        // When the first service takes two channels, `b` belongs to it; otherwise `b` starts
        // service 1.
        EXPECT_EQ(b.ch.m_Service, 0 + (counts[nibble] == 2 ? 0 : 1));
    }
}

const MxAncAudioGroupState* GroupOf(void* ctx, int, int)
{
    // The group comes straight from the context pointer, so each channel asked for gets the same
    // one.
    return static_cast<const MxAncAudioGroupState*>(ctx);
}

TEST(MxAudioPostProc, ChannelsWithoutStatusFollowTheirGroup)
{
    for (bool hd : {true, false}) {
        const MxFramePropsSdi props(hd ? KVAPI_VIDSTD_1080I50 : KVAPI_VIDSTD_625I50);
        SCOPED_TRACE(hd ? "hd" : "sd");
        // A valid group with one active channel.
        MxAncAudioGroupState group;
        group.m_ControlSeen = 1;
        group.m_ActiveChannels = 0x4;
        group.m_SampleRate = 48000;
        group.m_FrameNumber = 2; // outside the one-frame cadence of 25 Hz: the group's own position holds
        group.m_CadencePosition = 1;
        // 50 samples without a Z can give no status, which leaves the group as the source for the
        // services.
        Channel a(Status(true), 50, 0, 1, -1, false), b(Status(true), 50, 0, 1, -1, false);
        std::vector<KvMxAudioChannel*> channels{&a.ch, &b.ch};
        MxActionAudioPostProc::CollectStatus(channels, hd);
        ASSERT_FALSE(a.ch.m_Status.m_Valid);
        Services s(2);
        MxActionAudioPostProc::BuildServices(channels, s.list, props, 1, &GroupOf, &group);
        EXPECT_EQ(s.store[0].m_Channels.size(), 1u);
        EXPECT_EQ(s.store[0].m_ChannelMode, 1);
        // With no status to tell the word length, it follows the kind of video: 24 bits on HD and
        // 20 on SD.
        EXPECT_EQ(s.store[0].m_WordLength, hd ? 24 : 20);
        EXPECT_EQ(s.store[0].m_CadencePos, 1);
        EXPECT_FALSE(s.store[0].m_NonPcm);
        EXPECT_EQ(b.ch.m_Service, 1);

        // No group: two channels at 48 kHz.
        Services t(2);
        // The same channels are built again without a group lookup. The cadence position now has
        // to be the 4 passed in, as there is no group to supply one.
        MxActionAudioPostProc::BuildServices(channels, t.list, props, 4, nullptr, nullptr);
        EXPECT_EQ(t.store[0].m_Channels.size(), 2u);
        EXPECT_EQ(t.store[0].m_ChannelMode, 2);
        EXPECT_EQ(t.store[0].m_SampleRate, 48000);
        EXPECT_EQ(t.store[0].m_CadencePos, 4);
        EXPECT_TRUE(t.store[0].m_Present);
    }
}

TEST(MxAudioPostProc, AServiceNeverRunsPastTheLastChannel)
{
    const MxFramePropsSdi props(KVAPI_VIDSTD_1080I50);
    // Nibble 7 announces a single channel and nibble 1 announces two, so the last channel asks for
    // a partner beyond the end of the list.
    Channel a(Status(true, 7), 200, 0), last(Status(true, 1), 200, 0);
    Channel absent(Status(true), 10, 0);
    // An absent channel joins no service but keeps its place in the list, so the services of the
    // others stay at indexes 1 and 2.
    absent.ch.m_Valid = false;
    std::vector<KvMxAudioChannel*> channels{&absent.ch, &a.ch, &last.ch};
    MxActionAudioPostProc::CollectStatus(channels, true);
    Services s(3);
    MxActionAudioPostProc::BuildServices(channels, s.list, props, 1, nullptr, nullptr);
    EXPECT_EQ(absent.ch.m_Service, -1);
    EXPECT_EQ(s.store[1].m_Channels, std::vector<int>{1});
    EXPECT_TRUE(s.store[1].m_Present);
    EXPECT_EQ(s.store[2].m_Channels, std::vector<int>{2});
    EXPECT_FALSE(s.store[2].m_Present); // announced two, only one exists
    // The incomplete service is marked as not present, yet it still reports the samples of the
    // channel it has.
    EXPECT_EQ(s.store[2].m_NumSamples, 200);
}

} // namespace
