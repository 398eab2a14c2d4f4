// The EDH and line-CRC checks on frames of the signal generator, and the generator's CRC words
// against a bit-serial reference written here: what the card's serializer sends is what the
// analyser finds correct, and a changed word is counted where RP 165 and SMPTE 292 say.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <kvapi/KvVidStd.h>

#include "decode/DecodeTestSupport.h"
#include "decode/EdhCrcCheck.h"
#include "signal/SdiSignalGenerator.h"
#include "TestScale.h"

namespace {

// Least significant bit first, one bit per step, over the low 10 bits of each word.
uint32_t SerialCrc(uint32_t crc, int word, uint32_t reflectedPoly)
{
    for (int b = 0; b < 10; ++b)
    {
        // The data bit meets the register's lowest bit, which holds the highest power in this
        // reflected form. From crc 0 and word 1, the first step shifts to 0 and then gives the
        // polynomial itself; the other nine steps take in zero bits.
        const uint32_t in = ((static_cast<uint32_t>(word) >> b) & 1u) ^ (crc & 1u);
        crc >>= 1;
        if (in)
            crc ^= reflectedPoly;
    }
    return crc;
}
// Reflected, so x^k sits at bit 15 - k: x^12 gives 0x0008, x^5 gives 0x0400 and 1 gives 0x8000.
// x^16 is implied by the shift.
constexpr uint32_t kPoly16 = 0x8408;  // x^16 + x^12 + x^5 + 1
// Here x^k sits at bit 17 - k: x^5 gives 0x01000, x^4 gives 0x02000 and 1 gives 0x20000.
constexpr uint32_t kPoly18 = 0x23000; // x^18 + x^5 + x^4 + 1

// Builds each generator frame once and keeps it, as many cases run over the same frames. Users
// copy the words before changing them, so the kept frames stay as generated.
struct Frames
{
    explicit Frames(int vidStd) : gen(vidStd) {}
    // The reference stays valid while further frames are added, because a map does not move its
    // elements; a test can hold frame 0 and then ask for frame 1.
    const std::vector<uint16_t>& Get(int64_t n)
    {
        auto it = made.find(n);
        if (it == made.end())
        {
            std::vector<uint16_t> w(static_cast<size_t>(gen.Symbols()));
            // EXPECT and not ASSERT, which cannot be used in a function that returns a value.
            EXPECT_EQ(gen.BuildFrame(n, w.data(), w.size()), KVAPI_OK);
            it = made.emplace(n, std::move(w)).first;
        }
        return it->second;
    }
    SdiSignalGenerator gen;
    std::map<int64_t, std::vector<uint16_t>> made;
};

// A frame of the generator in an analysis buffer, with a change made after its CRCs.
struct Step
{
    int64_t generated;   // generator frame
    // Differs from generated where a recording loops while the frame numbers run on.
    int64_t number;      // the buffer's frame number
    // Empty for a frame left as generated.
    std::function<void(RawTestFrame&)> change;
};

// Runs the steps in order through one EdhState, since a packet can cover a field of the frame
// before. Returns the counters after the last step; each, when given, receives them after every
// step. standardOverride changes only the standard code the checker sees, not the words.
EdhCrcCounters RunEdh(Frames& frames, const std::vector<Step>& steps, std::vector<EdhCrcCounters>* each = nullptr,
                      int standardOverride = -1)
{
    EdhState state;
    EdhCrcCounters counters{};
    for (const Step& s : steps)
    {
        RawTestFrame f(frames.gen.VidStd());
        f.words = frames.Get(s.generated);
        // The assignment can give the vector other storage, so the buffer's pointer is set again
        // before anything reads through it.
        f.buffer->samples = f.words.data();
        f.buffer->frame_number = s.number;
        if (standardOverride >= 0)
            f.buffer->video_info.m_VidStd = standardOverride;
        // Runs last before the check, so a change can also alter the number or the standard set
        // above.
        if (s.change)
            s.change(f);
        // The buffer is new in each step, so the running totals are put in before the check and
        // taken back after it.
        f.buffer->stream_mirror.edh_crc_counters = counters;
        CheckEdh(*f.buffer, state);
        counters = f.buffer->stream_mirror.edh_crc_counters;
        if (each)
            each->push_back(counters);
    }
    return counters;
}

// Frames 0 to count - 1, numbered as generated and unchanged.
std::vector<Step> Sequence(int count)
{
    std::vector<Step> s;
    for (int i = 0; i < count; ++i)
        s.push_back({i, i, nullptr});
    return s;
}

uint16_t& Word(RawTestFrame& f, int line, int sample)
{
    return f.words[static_cast<size_t>(line - 1) * static_cast<size_t>(f.lineLength) + static_cast<size_t>(sample)];
}

// Index of a line's first active word. A line is stored from its EAV, followed by HANC and SAV.
int ActiveAt(const KvVidStdInfo& info)
{
    return info.m_NumSymsEav + info.m_NumSymsHanc + info.m_NumSymsSav;
}

struct SdStd
{
    int vidStd;
    const char* name;
    // The first packet carries the CRCs of field 2 of the frame before, the second those of field
    // 1 of its own frame.
    int edhLine[2];       // 1-based lines of the two packets
    int field1Picture;    // a line of field 1's active picture
    int field1Blanking;   // a line in field 1's full field, outside its active picture
    int field2Picture;
};
const SdStd kSd[] = {
    {KVAPI_VIDSTD_625I50, "625i50", {5, 318}, 100, 15, 400},
    {KVAPI_VIDSTD_525I59_94, "525i59.94", {9, 272}, 100, 15, 400},
};

} // namespace

TEST(EdhCheck, GeneratedSignalIsCleanFromTheFirstFrame)
{
    for (const SdStd& sd : kSd)
    {
        SCOPED_TRACE(sd.name);
        Frames frames(sd.vidStd);
        // Frame 0's first packet covers a field from before the run. That must count neither as an
        // error nor as a missing packet, so all 30 frames are checked.
        const EdhCrcCounters c = RunEdh(frames, Sequence(30));
        EXPECT_EQ(c.frames_checked, 30);
        EXPECT_EQ(c.edh_missing, 0);
        EXPECT_EQ(c.active_picture_errors, 0);
        EXPECT_EQ(c.full_field_errors, 0);
        EXPECT_EQ(c.error_frames, 0);
    }
}

TEST(EdhCheck, ChangesAndGaps)
{
    struct Case
    {
        const char* name;
        // Builds the steps for a standard.
        std::function<std::vector<Step>(const SdStd&, const KvVidStdInfo&)> steps;
        // Expected totals after the last step, in the order of the numbers that end each case.
        int missing, checked, activePicture, fullField, errorFrames;
        // -1 skips the check. Otherwise at least 1, as the step before it is read too.
        int errorFrameAt = -1;   // the step at which error frames first rise
    };
    // Under a sanitizer shorter runs: every change still lies inside them, and the gap and the loop
    // still come after frames that chain.
    const int length = TestScaled(20, 13);
    const int recording = TestScaled(30, 14);
    // A plain sequence with one step changed; at must be below length.
    auto changeAt = [length](int at, std::function<void(RawTestFrame&)> change) {
        std::vector<Step> s = Sequence(length);
        s[static_cast<size_t>(at)].change = std::move(change);
        return s;
    };
    const Case cases[] = {
        {"no EDH packets in the last frame",
         [&](const SdStd& sd, const KvVidStdInfo& info) {
             return changeAt(length - 1, [sd, info](RawTestFrame& f) {
                 // The packet is 23 words long and ends where SAV begins: 3 words of ancillary
                 // flag, 3 of header, 16 of data and the checksum.
                 const int at = info.m_NumSymsEav + info.m_NumSymsHanc - 23;
                 for (int line : sd.edhLine)
                     for (int i = 0; i < 23; ++i)
                         Word(f, line, at + i) = i % 2 ? 0x040 : 0x200;
             });
         },
         1, length - 1, 0, 0, 0},
        {"another packet at the EDH place",
         [&](const SdStd& sd, const KvVidStdInfo& info) {
             return changeAt(length - 1, [sd, info](RawTestFrame& f) {
                 const int at = info.m_NumSymsEav + info.m_NumSymsHanc - 23;
                 // Same place and length, but another identification. Only the second packet is
                 // replaced, so one EDH packet alone does not make a frame checked.
                 f.WritePacket(sd.edhLine[1], at, 0, 0x41, 0x05, std::vector<int>(16, 0));
             });
         },
         1, length - 1, 0, 0, 0},
        {"one active word of field 1",
         [&](const SdStd& sd, const KvVidStdInfo& info) {
             // A picture line is part of the full field too, so this one flipped bit fails both
             // CRCs, but the frame counts as one error frame.
             return changeAt(7, [sd, info](RawTestFrame& f) { Word(f, sd.field1Picture, ActiveAt(info) + 300) ^= 0x10; });
         },
         0, length, 1, 1, 1, 7},
        {"one active word of a blanking line inside the full field",
         [&](const SdStd& sd, const KvVidStdInfo& info) {
             // This line is outside the active picture, so only the full-field CRC fails.
             return changeAt(7, [sd, info](RawTestFrame& f) { Word(f, sd.field1Blanking, ActiveAt(info) + 300) ^= 0x10; });
         },
         0, length, 0, 1, 1, 7},
        {"one HANC word",
         [&](const SdStd& sd, const KvVidStdInfo&) {
             // Sample 100 lies before the active part of the line, which neither CRC covers, so
             // nothing is counted.
             return changeAt(7, [sd](RawTestFrame& f) { Word(f, sd.field1Picture, 100) ^= 0x10; });
         },
         0, length, 0, 0, 0},
        {"a field-2 word in frame 10, counted in frame 11",
         [&](const SdStd& sd, const KvVidStdInfo& info) {
             // Field 2's CRCs travel in the first packet of the next frame, so the error rises at
             // step 11 and not at step 10.
             return changeAt(10, [sd, info](RawTestFrame& f) { Word(f, sd.field2Picture, ActiveAt(info) + 300) ^= 0x10; });
         },
         0, length, 1, 1, 1, 11},
        {"frame 10 left out and the recording looping to frame 0",
         [&](const SdStd&, const KvVidStdInfo&) {
             std::vector<Step> s;
             // Frame 11's first packet covers field 2 of frame 10, which the checker never gets;
             // comparing it with frame 9 would count a false error. The steps are recording - 1
             // frames and two after the loop, hence recording + 1 checked.
             for (int i = 0; i < recording; ++i)
                 if (i != 10)
                     s.push_back({i, i, nullptr});
             s.push_back({0, 0, nullptr});
             s.push_back({1, 1, nullptr});
             return s;
         },
         0, recording + 1, 0, 0, 0},
        {"the recording looping to frame 0 under running frame numbers",
         [&](const SdStd&, const KvVidStdInfo&) {
             // Frames 0 and 1 arrive as numbers 12 and 13, so the numbers show no gap although the
             // field before frame 0 is not the one its first packet covers. All 14 steps must
             // still pass.
             std::vector<Step> s = Sequence(12);
             s.push_back({0, 12, nullptr});
             s.push_back({1, 13, nullptr});
             return s;
         },
         0, 14, 0, 0, 0},
    };
    for (const SdStd& sd : kSd)
    {
        // Shared by all cases of the standard, so a frame is built only for the first case that
        // needs it.
        Frames frames(sd.vidStd);
        const KvVidStdInfo& info = frames.gen.Info();
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(sd.name) + ": " + c.name);
            std::vector<EdhCrcCounters> each;
            const EdhCrcCounters got = RunEdh(frames, c.steps(sd, info), &each);
            EXPECT_EQ(got.edh_missing, c.missing);
            EXPECT_EQ(got.frames_checked, c.checked);
            EXPECT_EQ(got.active_picture_errors, c.activePicture);
            EXPECT_EQ(got.full_field_errors, c.fullField);
            EXPECT_EQ(got.error_frames, c.errorFrames);
            if (c.errorFrameAt >= 0)
            {
                // For the field 2 case: still 0 after step 10, 1 after step 11.
                EXPECT_EQ(each[static_cast<size_t>(c.errorFrameAt - 1)].error_frames, 0);
                EXPECT_EQ(each[static_cast<size_t>(c.errorFrameAt)].error_frames, 1);
            }
        }
    }
}

TEST(EdhCheck, RangesFollowTheStandardCode)
{
    // A 525-line frame under standard 86 has its packets where the 525-line table says; a 625-line
    // frame taken for another standard than 87 is looked at with the 525-line places, finds no EDH
    // packet there, and counts it missing.
    Frames ntsc(KVAPI_VIDSTD_525I59_94);
    EXPECT_EQ(RunEdh(ntsc, Sequence(3)).frames_checked, 3);
    // Compares addresses: the lookup must return this very table, not a copy with equal values.
    EXPECT_EQ(&EdhRangesOf(KVAPI_VIDSTD_525I59_94), &kEdhRanges525);
    Frames pal(KVAPI_VIDSTD_625I50);
    // The words stay those of 625i50; only the code says otherwise. Of the two frames one counts
    // as missing, and the other raises neither counter.
    const EdhCrcCounters c = RunEdh(pal, Sequence(2), nullptr, KVAPI_VIDSTD_625P50);
    EXPECT_EQ(c.edh_missing, 1);
    EXPECT_EQ(c.frames_checked, 0);
}

TEST(EdhCheck, GeneratorCrcFieldsEqualTheSerialReference)
{
    for (const SdStd& sd : kSd)
    {
        SCOPED_TRACE(sd.name);
        Frames frames(sd.vidStd);
        const KvVidStdInfo& info = frames.gen.Info();
        const EdhLineRanges& r = EdhRangesOf(sd.vidStd);
        const std::vector<uint16_t>& f0 = frames.Get(0);
        const std::vector<uint16_t>& f1 = frames.Get(1);
        // Lines are 1-based and last is included; only the active words enter. crc is the start
        // value, so that a range can continue an earlier one.
        auto serial = [&](const std::vector<uint16_t>& w, int first, int last, uint32_t crc) {
            for (int line = first; line <= last; ++line)
                for (int i = ActiveAt(info); i < info.m_NumSymsPerLine; ++i)
                    crc = SerialCrc(crc, w[static_cast<size_t>(line - 1) * info.m_NumSymsPerLine + i], kPoly16);
            return crc;
        };
        auto fieldOf = [&](const std::vector<uint16_t>& w, int line) {
            // Start of the packet plus 6, past the ancillary flag and the header, to the first
            // data word.
            const uint16_t* u = w.data() + static_cast<size_t>(line - 1) * info.m_NumSymsPerLine +
                                info.m_NumSymsEav + info.m_NumSymsHanc - 23 + 6;
            // The 16 bits are spread over three words, each from bit 2 up: 6 bits, 6 bits and the
            // top 4.
            auto crc = [](const uint16_t* c) { return ((c[0] >> 2) & 0x3F) | ((c[1] >> 2) & 0x3F) << 6 | ((c[2] >> 2) & 0xF) << 12; };
            // The active picture CRC comes first, the full-field CRC three words later.
            return std::pair<uint32_t, uint32_t>(crc(u), crc(u + 3));
        };
        const auto field1 = fieldOf(f1, sd.edhLine[1]);
        EXPECT_EQ(field1.first, serial(f1, r.active_picture[0][0], r.active_picture[0][1], 0));
        EXPECT_EQ(field1.second, serial(f1, r.full_field[0][0], r.full_field[0][1], 0));
        const auto field2 = fieldOf(f1, sd.edhLine[0]);
        // Read from frame 1's packet, but computed over frame 0.
        EXPECT_EQ(field2.first, serial(f0, r.active_picture[1][0], r.active_picture[1][1], 0));
        // Field 2's full field runs over the frame boundary: the inner call covers its lines in
        // frame 0, and its result starts the CRC over the first lines of frame 1. The order
        // matters, as a CRC depends on the sequence of the words.
        EXPECT_EQ(field2.second, serial(f1, 1, r.field2_next_lines, serial(f0, r.full_field[1][0], r.full_field[1][1], 0)));
    }
}

namespace {

struct HdStd
{
    int vidStd;
    const char* name;
};
const HdStd kHd[] = {
    {KVAPI_VIDSTD_1080I50, "1080i50"},
    {KVAPI_VIDSTD_720P50, "720p50"},
    {KVAPI_VIDSTD_1080P59_94, "1080p59.94 level A"},
};

// Checks frames 0 to count - 1 and applies change to each of them. Unlike RunEdh it needs no
// state, because a line CRC is complete within one frame.
EdhCrcCounters RunLineCrc(Frames& frames, int count, const std::function<void(RawTestFrame&)>& change = nullptr)
{
    EdhCrcCounters counters{};
    for (int n = 0; n < count; ++n)
    {
        RawTestFrame f(frames.gen.VidStd());
        f.words = frames.Get(n);
        f.buffer->samples = f.words.data();
        if (change)
            change(f);
        f.buffer->stream_mirror.edh_crc_counters = counters;
        CheckLineCrc(*f.buffer);
        // Each frame must raise the count by exactly one, with or without errors.
        EXPECT_EQ(f.buffer->stream_mirror.edh_crc_counters.frames_checked, counters.frames_checked + 1);
        counters = f.buffer->stream_mirror.edh_crc_counters;
    }
    return counters;
}

} // namespace

TEST(LineCrcCheck, GeneratedFramesAndChangedWords)
{
    for (const HdStd& hd : kHd)
    {
        SCOPED_TRACE(hd.name);
        Frames frames(hd.vidStd);
        ASSERT_TRUE(frames.gen.Valid());
        const KvVidStdInfo& info = frames.gen.Info();
        const int activeAt = ActiveAt(info);
        struct Case
        {
            const char* name;
            std::function<void(RawTestFrame&)> change;
            int errors, errorFrames;
        };
        const Case cases[] = {
            {"as generated", nullptr, 0, 0},
            {"one Y word of line 100", [&](RawTestFrame& f) { Word(f, 100, activeAt + 201) ^= 0x04; }, 1, 1},
            {"the same in both streams",
             [&](RawTestFrame& f) {
                 Word(f, 100, activeAt + 200) ^= 0x04;
                 Word(f, 100, activeAt + 201) ^= 0x04;
             },
             2, 1},
            {"a word of line 0", [&](RawTestFrame& f) { Word(f, 1, activeAt + 201) ^= 0x04; }, 0, 0},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            const EdhCrcCounters got = RunLineCrc(frames, 1, c.change);
            EXPECT_EQ(got.line_crc_errors, c.errors);
            EXPECT_EQ(got.error_frames, c.errorFrames);
            EXPECT_EQ(got.frames_checked, 1);
        }
        const EdhCrcCounters three = RunLineCrc(frames, 3);
        EXPECT_EQ(three.frames_checked, 3);
        EXPECT_EQ(three.line_crc_errors, 0);
    }
}

TEST(LineCrcCheck, GeneratorCrcWordsEqualTheSerialReference)
{
    for (const HdStd& hd : kHd)
    {
        SCOPED_TRACE(hd.name);
        Frames frames(hd.vidStd);
        const KvVidStdInfo& info = frames.gen.Info();
        const std::vector<uint16_t>& w = frames.Get(0);
        RawTestFrame f(hd.vidStd);
        f.words = w;
        f.buffer->samples = f.words.data();
        // Lines are 0-based here. The CRC of a line stands in the line after it, so m_NumLines - 2
        // is the last one that can be read without leaving the frame.
        for (int line : {1, 2, 41, 100, info.m_NumLines - 2})
            for (int stream = 0; stream < 2; ++stream)
            {
                uint32_t crc = 0;
                const uint16_t* p = w.data() + static_cast<size_t>(line) * info.m_NumSymsPerLine;
                // Steps of 2 keep to one of the two interleaved streams.
                for (int i = ActiveAt(info) + stream; i < info.m_NumSymsPerLine; i += 2)
                    crc = SerialCrc(crc, p[i], kPoly18);
                const uint16_t* next = p + info.m_NumSymsPerLine;
                // The CRC goes on over six words of the next line in the same stream: four of EAV
                // and two of line number.
                for (int i = 0; i < 6; ++i)
                    crc = SerialCrc(crc, next[stream + 2 * i], kPoly18);
                // The two CRC words follow at stream positions 6 and 7, which are words 12 and 14
                // plus the stream. Each holds 9 bits, the low half first.
                const uint32_t sent = (next[14 + stream] & 0x1FFu) << 9 | (next[12 + stream] & 0x1FFu);
                EXPECT_EQ(sent, crc) << line << " " << stream;
                // The analyser's own calculation must agree as well, so the generator and LineCrc
                // cannot share an error unnoticed.
                EXPECT_EQ(LineCrc(*f.buffer, stream, line), static_cast<int32_t>(crc)) << line << " " << stream;
            }
    }
}
