/*
 * Checks the SDI frame description against figures that are worked out without it. The helpers at
 * the top state line structure, field and blanking in each standard's own line numbers, and
 * FrameLineOf turns those into the frame's line numbers before a test compares them with the
 * object's answers. Further tests hold literal tables of rates, audio sample counts,
 * classifications and word clocks. The last ones look at objects left without a standard, by a
 * refused code or by Invalidate. Tests share constant data and helpers but build their own
 * objects, so their order does not matter.
 */
#include "video/MxFramePropsSdi.h"

#include <kvapi/KvVidStd.h>

#include <gtest/gtest.h>

#include <numeric>
#include <algorithm>
#include <vector>

namespace {

// Line structure of each standard as the interface standards give it, in their own terms: total and
// active samples per line (SMPTE ST 274 for 1080 lines, ST 296 for 720 lines, BT.656 for 525/625),
// total lines and the digital active lines of each field in the standard's own line numbering.
struct InterfaceStandard
{
    int totalSamples;
    int activeSamples;
    int totalLines;
    int active1First, active1Last, active2First, active2Last; // 0: progressive
};

// Derives the expected structure from the number of the code. A 2160-line code is first reduced to
// the code of one link, so the frame expected for it is the 1125-line one that the link carries.
InterfaceStandard ExpectedOf(int vidStd)
{
    const int v = KvVidStdPerLink(vidStd);
    // Marks the 1080-line codes whose picture lies in two fields, segmented frames included. Only
    // the final choice between the two 1125-line layouts reads it; the 525, 625 and 720-line cases
    // return earlier.
    const bool interlaced = (v >= 65 && v <= 67) || (v >= 73 && v <= 77);
    if (v == KVAPI_VIDSTD_525I59_94)
        return {858, 720, 525, 20, 263, 283, 525}; // ST 125 numbering
    if (v == KVAPI_VIDSTD_625I50)
        return {864, 720, 625, 23, 310, 336, 623};
    if (v >= 78) {
        // Indexed by v - 78, so only codes 78 to 85 may reach this line. Code 80 takes entry 2,
        // 3960 samples. Slower rates have longer lines because the sample rate stays the same:
        // 3960 x 750 x 25 and 1650 x 750 x 60 are both 74.25 million per second.
        const int total[] = {4125, 4125, 3960, 3300, 3300, 1980, 1650, 1650}; // 23.98 .. 60
        return {total[v - 78], 1280, 750, 26, 745, 0, 0};
    }
    // For 1080 lines the total also follows from the rate: 2640 x 1125 x 25 and 2750 x 1125 x 24
    // both give 74.25 million samples per second. At 50 Hz progressive the line keeps its 2640
    // samples and the sample rate doubles.
    int total = 0;
    switch (v) {
    case 54: case 55: case 65: case 70: case 75: total = 2640; break;               // 25 / 50 Hz
    case 68: case 69: case 73: case 74: total = 2750; break;                          // 24 Hz
    default: total = 2200; break;                                                     // 30 / 60 Hz
    }
    if (interlaced)
        return {total, 1920, 1125, 21, 560, 584, 1123};
    return {total, 1920, 1125, 42, 1121, 0, 0};
}

// Line n of the frame is line n + 3 of ST 125 for 525-line video; other standards count from 1.
int FrameLineOf(int vidStd, int standardLine)
{
    if (vidStd != KVAPI_VIDSTD_525I59_94)
        return standardLine;
    return standardLine >= 4 ? standardLine - 3 : standardLine + 522;
}

TEST(MxFramePropsSdi, GeometryAgreesWithTheInterfaceStandards)
{
    // Walks the whole code range, so a code added inside it must both load a geometry and be known
    // to ExpectedOf.
    for (int v = KVAPI_VIDSTD_FIRST_SDI; v <= KVAPI_VIDSTD_LAST_SDI; v++) {
        SCOPED_TRACE(KvapiVidStd2Str(v));
        const MxFramePropsSdi fp(v);
        ASSERT_TRUE(fp.IsValid());
        const InterfaceStandard e = ExpectedOf(v);
        const bool hd = e.totalLines > 625;
        // Symbols count luma and chroma words together, two for each sample position. A 1080-line
        // frame at 25 Hz has 2 x 2640 = 5280 per line, of which 2 x 1920 = 3840 are active.
        EXPECT_EQ(fp.GetNumSymbolsPerLine(), 2 * e.totalSamples);
        EXPECT_EQ(fp.GetNumActiveSymbols(), 2 * e.activeSamples);
        // EAV: 4 timing-reference words (HD: plus 2 line-number and 2 CRC words) per stream.
        EXPECT_EQ(fp.GetNumEavSymbols(), hd ? 16 : 4);
        // SAV is four timing-reference words with no line number or CRC behind them. HD counts
        // them in both the luma and the chroma stream, 2 x 4 = 8, while SD has one multiplexed
        // stream.
        EXPECT_EQ(fp.GetNumSavSymbols(), hd ? 8 : 4);
        EXPECT_EQ(fp.GetNumLines(), e.totalLines);
        EXPECT_EQ(fp.GetNumSymbolsPerFrame(), 2 * e.totalSamples * e.totalLines);
        EXPECT_EQ(fp.GetFirstActiveLine(1), FrameLineOf(v, e.active1First));
        EXPECT_EQ(fp.GetLastActiveLine(1), FrameLineOf(v, e.active1Last));
        EXPECT_EQ(fp.HasTwoFields(), e.active2First != 0);
        if (e.active2First != 0) {
            EXPECT_EQ(fp.GetFirstActiveLine(2), FrameLineOf(v, e.active2First));
            EXPECT_EQ(fp.GetLastActiveLine(2), FrameLineOf(v, e.active2Last));
        } else {
            // A progressive frame has no second field, and a query for it answers -1 instead of
            // repeating the first field.
            EXPECT_EQ(fp.GetFirstActiveLine(2), -1);
        }
    }
}

// The status words of BT.656 / ST 125 (8-bit form shifted to 10 bits), by F, V, H.
constexpr int kXyz[2][2][2] = {{{0x200, 0x274}, {0x2AC, 0x2D8}}, {{0x31C, 0x368}, {0x3B0, 0x3C4}}};

// Field and blanking flags of one standard as predicates over its own line numbers. Keeping them
// apart from the active-line table in ExpectedOf means a wrong number in one is not repeated in
// the other.
struct FvRule
{
    // Names the standard for the object under test and also selects the numbering that FrameLineOf
    // applies.
    int vidStd;
    // True on lines of the second field, where the F bit is 1.
    bool (*f)(int standardLine);
    // True on vertical-blanking lines, where the V bit is 1.
    bool (*v)(int standardLine);
};

// Both ends are included, matching the way the standards quote line ranges.
bool Between(int l, int a, int b) { return l >= a && l <= b; }

// The lambdas capture nothing, which is what lets them convert to the plain function pointers of
// FvRule. For 525 lines the second field holds 266 to 525 plus 1 to 3, that is 263 lines, leaving
// 262 for the first.
const FvRule kFvRules[] = {
    // ST 125: field 2 runs from line 266 through 525 and lines 1-3; blanking 1-19 and 264-282.
    {KVAPI_VIDSTD_525I59_94, [](int l) { return l >= 266 || l <= 3; },
     [](int l) { return Between(l, 1, 19) || Between(l, 264, 282); }},
    // BT.656, 625 lines.
    {KVAPI_VIDSTD_625I50, [](int l) { return l >= 313; },
     [](int l) { return Between(l, 1, 22) || Between(l, 311, 335) || Between(l, 624, 625); }},
    // ST 274, interlaced and segmented frames.
    {KVAPI_VIDSTD_1080I59_94, [](int l) { return l >= 564; },
     [](int l) { return Between(l, 1, 20) || Between(l, 561, 583) || Between(l, 1124, 1125); }},
    {KVAPI_VIDSTD_1080PSF25, [](int l) { return l >= 564; },
     [](int l) { return Between(l, 1, 20) || Between(l, 561, 583) || Between(l, 1124, 1125); }},
    // ST 274 progressive, ST 296.
    {KVAPI_VIDSTD_1080P50, [](int) { return false; }, [](int l) { return l <= 41 || l >= 1122; }},
    {KVAPI_VIDSTD_720P60, [](int) { return false; }, [](int l) { return l <= 25 || l >= 746; }},
};

TEST(MxFramePropsSdi, TimingReferenceWordsOfEveryLine)
{
    for (const FvRule& rule : kFvRules) {
        SCOPED_TRACE(KvapiVidStd2Str(rule.vidStd));
        const MxFramePropsSdi fp(rule.vidStd);
        // Counts in the standard's numbering, because the rules are written in it. FrameLineOf is
        // one-to-one over this range, so each frame line is still visited once.
        for (int st = 1; st <= fp.GetNumLines(); st++) {
            const int line = FrameLineOf(rule.vidStd, st);
            // Stored as int so that the flags can index kXyz directly as 0 or 1.
            const int f = rule.f(st), v = rule.v(st);
            // The second argument is the H bit: true asks for the EAV word, false for the SAV
            // word. ASSERT ends the test at the first wrong line, which avoids hundreds of
            // follow-up messages.
            ASSERT_EQ(fp.GetXyzWord(line, true), kXyz[f][v][1]) << "line " << line;
            ASSERT_EQ(fp.GetXyzWord(line, false), kXyz[f][v][0]) << "line " << line;
            ASSERT_EQ(fp.IsVBlankLine(line), v) << line;
            ASSERT_EQ(fp.IsActiveLine(line), !v) << line;
            ASSERT_EQ(fp.GetFieldOfLine(line), f ? 2 : 1) << line;
        }
    }
}

TEST(MxFramePropsSdi, TimingReferenceWordVectors)
{
    const MxFramePropsSdi fp(KVAPI_VIDSTD_1080I50);
    EXPECT_EQ(fp.GetXyzWord(1, true), 0x2D8);
    EXPECT_EQ(fp.GetXyzWord(584, false), 0x31C);
    // Beyond the frame, or without a standard: field 1, not blanking.
    EXPECT_EQ(fp.GetXyzWord(1126, true), 0x274);
    EXPECT_EQ(MxFramePropsSdi().GetXyzWord(1, false), 0x200);
}

TEST(MxFramePropsSdi, RatesAndPeriods)
{
    // Rates count frames, not fields, so 59.94 Hz interlaced is listed as 30000/1001. Periods are
    // rounded up to whole nanoseconds: 1001/24000 s is 41 708 333.33 ns and appears as 41 708 334.
    struct Case {
        int vidStd;
        int num, den;
        int periodNs;
    } cases[] = {
        {KVAPI_VIDSTD_1080I59_94, 30000, 1001, 33'366'667},
        {KVAPI_VIDSTD_525I59_94, 30000, 1001, 33'366'667},
        {KVAPI_VIDSTD_1080I50, 25, 1, 40'000'000},
        {KVAPI_VIDSTD_1080P23_98, 24000, 1001, 41'708'334},
        {KVAPI_VIDSTD_720P59_94, 60000, 1001, 16'683'334},
        {KVAPI_VIDSTD_2160P60, 60, 1, 16'666'667},
        {KVAPI_VIDSTD_2160P24, 24, 1, 41'666'667},
        {KVAPI_VIDSTD_720P50, 50, 1, 20'000'000},
    };
    for (const Case& c : cases) {
        const MxFramePropsSdi fp(c.vidStd);
        EXPECT_EQ(fp.GetRateNum(), c.num) << c.vidStd;
        EXPECT_EQ(fp.GetRateDen(), c.den) << c.vidStd;
        EXPECT_EQ(fp.GetFramePeriodNs(), c.periodNs) << c.vidStd;
        EXPECT_EQ(fp.IsFractionalRate(), c.den == 1001) << c.vidStd;
    }
}

// Reduces a cadence to its sample count per frame, in frame order, so that it can be compared with
// a plain list.
std::vector<int> Counts(const MxFramePropsSdi& fp)
{
    std::vector<int> counts;
    for (const MxAudioCadenceEntry& e : fp.GetAudioCadence())
        counts.push_back(e.m_NumSamples);
    return counts;
}

TEST(MxFramePropsSdi, AudioCadences)
{
    // At 30000/1001 Hz a frame lasts 1601.6 samples of 48 kHz audio, so five frames share 8008
    // samples: 1602 + 1601 + 1602 + 1601 + 1602. At 60000/1001 Hz the share is 800.8, and five
    // frames hold 4004. Rates that divide evenly need a single entry, such as 48000 / 25 = 1920.
    struct Case {
        int vidStd;
        std::vector<int> counts;
        int groups;
    } cases[] = {
        {KVAPI_VIDSTD_1080I59_94, {1602, 1601, 1602, 1601, 1602}, 4},
        {KVAPI_VIDSTD_525I59_94, {1602, 1601, 1602, 1601, 1602}, 4},
        {KVAPI_VIDSTD_1080P59_94, {801, 800, 801, 801, 801}, 8},
        {KVAPI_VIDSTD_720P59_94, {801, 800, 801, 801, 801}, 4},
        {KVAPI_VIDSTD_2160P59_94, {801, 800, 801, 801, 801}, 8},
        {KVAPI_VIDSTD_1080P23_98, {2002}, 4},
        {KVAPI_VIDSTD_1080P24, {2000}, 4},
        {KVAPI_VIDSTD_1080I50, {1920}, 4},
        {KVAPI_VIDSTD_1080P30, {1600}, 4},
        {KVAPI_VIDSTD_720P50, {960}, 4},
        {KVAPI_VIDSTD_1080P60, {800}, 8},
        {KVAPI_VIDSTD_2160P30, {1600}, 4},
    };
    for (const Case& c : cases) {
        const MxFramePropsSdi fp(c.vidStd);
        EXPECT_EQ(Counts(fp), c.counts) << c.vidStd;
        EXPECT_EQ(fp.GetNumAudioGroups(), c.groups) << c.vidStd;
        EXPECT_EQ(fp.GetNumAudioChannels(), 4 * c.groups) << c.vidStd;
    }
}

// Over one cadence the samples add up exactly to 48 kHz times the cadence's duration, for every
// standard, and no frame is off by more than one sample.
TEST(MxFramePropsSdi, EveryCadenceHoldsExactly48kHz)
{
    for (int v = KVAPI_VIDSTD_FIRST_SDI; v <= KVAPI_VIDSTD_LAST_SDI; v++) {
        const MxFramePropsSdi fp(v);
        const std::vector<int> counts = Counts(fp);
        // Must stop the test here, since minmax_element on an empty list returns its end, which
        // may not be dereferenced below.
        ASSERT_FALSE(counts.empty()) << v;
        const int64_t total = std::accumulate(counts.begin(), counts.end(), int64_t{0});
        // Duration of the cadence as an exact fraction. Five frames at 30000/1001 Hz last
        // 5005/30000 s, and times 48000 that is 8008, with no floating-point rounding to hide an
        // error of one sample.
        const KvFraction seconds(int64_t(counts.size()) * fp.GetRateDen(), fp.GetRateNum());
        EXPECT_EQ(KvFraction(total) , seconds * KvFraction(48000)) << v;
        const auto [lo, hi] = std::minmax_element(counts.begin(), counts.end());
        EXPECT_LE(*hi - *lo, 1) << v;
    }
}

TEST(MxFramePropsSdi, SamplesPerLine)
{
    // 1920 samples over 1125 - 2 switching lines.
    const MxFramePropsSdi i50(KVAPI_VIDSTD_1080I50);
    // The mean is rounded up: 1920 / 1123 is about 1.7, so some lines must carry 2.
    EXPECT_EQ(i50.GetAudioCadence()[0].m_MaxSamplesPerLine, 2);
    // 1602 over 523 lines.
    const MxFramePropsSdi sd(KVAPI_VIDSTD_525I59_94);
    // Three per line would place only 3 x 523 = 1569 samples, too few for 1602 or for the 1601 of
    // the next frame.
    EXPECT_EQ(sd.GetAudioCadence()[0].m_MaxSamplesPerLine, 4);
    EXPECT_EQ(sd.GetAudioCadence()[1].m_MaxSamplesPerLine, 4);
    // Level B: 1124 lines for audio, split 563 / 562 between alternate frames.
    const MxFramePropsSdi b(KVAPI_VIDSTD_1080P59_94B);
    EXPECT_TRUE(b.IsLevelB());
    EXPECT_EQ(b.GetNumAudioGroups(), 8);
    EXPECT_EQ(Counts(b), (std::vector<int>{801, 800, 801, 801, 801}));
    for (const MxAudioCadenceEntry& e : b.GetAudioCadence())
        EXPECT_EQ(e.m_MaxSamplesPerLine, 2);
    EXPECT_EQ(b.GetMaxAudioSamplesPerFrame(), 801);
}

TEST(MxFramePropsSdi, UltraHdCodeKeepsItsCodeWithTheLinkGeometry)
{
    const MxFramePropsSdi fp(KVAPI_VIDSTD_2160P50);
    // The object reports the code it was given, while lines, symbols and audio describe the
    // picture of one link. Is3g stays false although that picture is 1080 lines at 50 Hz, so Is4k
    // has to be asked separately.
    EXPECT_EQ(fp.GetVidStd(), 48);
    EXPECT_EQ(fp.GetNumLines(), 1125);
    EXPECT_EQ(fp.GetNumActiveSymbols(), 3840);
    EXPECT_EQ(fp.GetNumAudioGroups(), 8);
    EXPECT_EQ(Counts(fp), std::vector<int>{960});
    EXPECT_TRUE(fp.Is4k());
    EXPECT_FALSE(fp.Is3g());
    EXPECT_TRUE(fp.IsHd());
}

TEST(MxFramePropsSdi, Classification)
{
    // Is3g and Is4k exclude each other here, and a 2160-line code of level B does not answer
    // IsLevelB. Segmented frames count as having two fields, so HasTwoFields alone does not show
    // that a picture is interlaced.
    struct Case {
        int vidStd;
        bool hd, sd, g3, levelB, k4, twoFields, psf;
    } cases[] = {
        {KVAPI_VIDSTD_1080P50, true, false, true, false, false, false, false},
        {KVAPI_VIDSTD_1080P60B, true, false, true, true, false, false, false},
        {KVAPI_VIDSTD_2160P50B, true, false, false, false, true, false, false},
        {KVAPI_VIDSTD_1080I50, true, false, false, false, false, true, false},
        {KVAPI_VIDSTD_1080PSF24, true, false, false, false, false, true, true},
        {KVAPI_VIDSTD_720P60, true, false, false, false, false, false, false},
        {KVAPI_VIDSTD_625I50, false, true, false, false, false, true, false},
        {KVAPI_VIDSTD_UNKNOWN, false, false, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        const MxFramePropsSdi fp(c.vidStd);
        EXPECT_EQ(fp.IsHd(), c.hd) << c.vidStd;
        EXPECT_EQ(fp.IsSd(), c.sd) << c.vidStd;
        EXPECT_EQ(fp.Is3g(), c.g3) << c.vidStd;
        EXPECT_EQ(fp.IsLevelB(), c.levelB) << c.vidStd;
        EXPECT_EQ(fp.Is4k(), c.k4) << c.vidStd;
        EXPECT_EQ(fp.HasTwoFields(), c.twoFields) << c.vidStd;
        EXPECT_EQ(fp.IsPsf(), c.psf) << c.vidStd;
    }
}

TEST(MxFramePropsSdi, LineQueries)
{
    const MxFramePropsSdi sd(KVAPI_VIDSTD_525I59_94);
    EXPECT_EQ(sd.GetFieldOfLine(262), 1);
    EXPECT_EQ(sd.GetFieldOfLine(263), 2);
    EXPECT_EQ(sd.GetFieldOfLine(525), 2);
    EXPECT_EQ(sd.GetFieldOfLine(526), -1);
    EXPECT_EQ(sd.GetFieldOfLine(0), -1);
    EXPECT_EQ(sd.GetFieldOfLine(-5), -1);
    EXPECT_TRUE(sd.IsSwitchingLine(270));
    EXPECT_TRUE(sd.IsSwitchingLine(7));
    EXPECT_FALSE(sd.IsSwitchingLine(8));
    EXPECT_FALSE(sd.IsSwitchingLine(-1));
    EXPECT_EQ(sd.GetNumSwitchingLines(), 2);
    // The argument is a mask: 1 for field 1, 2 for field 2, 3 for both. Field 1 has 262 lines, so
    // 244 active ones leave 18 in blanking.
    EXPECT_EQ(sd.GetNumActiveLines(1), 244);
    EXPECT_EQ(sd.GetNumActiveLines(2), 243);
    EXPECT_EQ(sd.GetNumActiveLines(3), 487);
    EXPECT_EQ(sd.GetNumVBlankLines(1), 18);
    EXPECT_EQ(sd.GetNumVBlankLines(3), 525 - 487);
    // The flag tells whether the timing-reference words count. A line has 1716 symbols, 1440 of
    // them active, which leaves 276; without 4 EAV and 4 SAV symbols it is 268.
    EXPECT_EQ(sd.GetNumHancSymbols(false), 268);
    EXPECT_EQ(sd.GetNumHancSymbols(true), 276);

    const MxFramePropsSdi p(KVAPI_VIDSTD_720P50);
    EXPECT_EQ(p.GetFirstLine(2), -1);
    EXPECT_EQ(p.GetNumActiveLines(2), 0);
    EXPECT_EQ(p.GetNumActiveLines(3), 720);
    EXPECT_EQ(p.GetNumSwitchingLines(), 1);
    // GetFirstLine takes a field number and not a mask, so 3 is refused here although
    // GetNumActiveLines accepts it.
    for (int badField : {0, 3, -1})
        EXPECT_EQ(p.GetFirstLine(badField), -1) << badField;
}

TEST(MxFramePropsSdi, WordClock)
{
    // The clock is half the symbol rate: 5280 x 1125 x 25 / 2 = 74.25 million. Divided by 48000 it
    // gives 1546.875 words per audio sample, or 12375/8.
    EXPECT_EQ(MxFramePropsSdi(KVAPI_VIDSTD_1080I50).GetWordClock(), KvFraction(74'250'000));
    EXPECT_EQ(MxFramePropsSdi(KVAPI_VIDSTD_1080P60).GetWordClock(), KvFraction(148'500'000));
    EXPECT_EQ(MxFramePropsSdi(KVAPI_VIDSTD_1080I59_94).GetWordClock(), KvFraction(74'250'000'000, 1001));
    EXPECT_EQ(MxFramePropsSdi(KVAPI_VIDSTD_625I50).GetWordClock(), KvFraction(13'500'000));
    EXPECT_EQ(MxFramePropsSdi(KVAPI_VIDSTD_1080I50).GetWordsPerAudioSample(), KvFraction(12375, 8));
    EXPECT_EQ(MxFramePropsSdi().GetWordClock(), KvFraction(-1));
    EXPECT_EQ(MxFramePropsSdi().GetWordsPerAudioSample(), KvFraction(-1));
}

TEST(MxFramePropsSdi, CodesWithoutGeometryLeaveNoStandard)
{
    for (int bad : {-1, 0, 47, 88, 1000, 1001, 1002, INT32_MIN, INT32_MAX}) {
        // Starts each round from a loaded standard, so anything the refused code fails to clear
        // shows up in the checks below.
        MxFramePropsSdi fp(KVAPI_VIDSTD_1080I50);
        EXPECT_FALSE(fp.SetVidStd(bad)) << bad;
        EXPECT_FALSE(fp.IsValid());
        EXPECT_EQ(fp.GetVidStd(), -1);
        EXPECT_EQ(fp.GetNumLines(), 0);
        EXPECT_EQ(fp.CountLines(), 0);
        EXPECT_EQ(fp.GetFirstLine(1), -1);
        EXPECT_EQ(fp.GetFieldOfLine(1), -1);
        EXPECT_FALSE(fp.IsVBlankLine(1));
        EXPECT_EQ(fp.GetRateNum(), 0);
        // The rate reads 0/1 without a standard, which keeps the denominator usable in a division.
        EXPECT_EQ(fp.GetRateDen(), 1);
        EXPECT_TRUE(fp.GetAudioCadence().empty());
        EXPECT_EQ(fp.GetMaxAudioSamplesPerFrame(), 0);
    }
}

TEST(MxFramePropsSdi, InvalidateAnswersAsWithoutStandard)
{
    MxFramePropsSdi fp(KVAPI_VIDSTD_1080I50);
    const MxFramePropsSdi copy = fp;
    fp.Invalidate();
    EXPECT_FALSE(fp.IsValid());
    EXPECT_EQ(fp.GetNumLines(), 0);
    // CountLines still answers 1125 after Invalidate, whereas it answers 0 after a refused
    // SetVidStd. Code that must notice an invalidated object has to ask IsValid or GetNumLines.
    EXPECT_EQ(fp.CountLines(), 1125);
    EXPECT_EQ(fp.GetFirstActiveLine(1), -1);
    EXPECT_FALSE(fp.HasTwoFields());
    EXPECT_FALSE(fp.IsActiveLine(100));
    // The copy is independent.
    EXPECT_TRUE(copy.IsValid());
    EXPECT_EQ(copy.GetLastLine(2), 1125);
}

} // namespace
