/*
 * Loads the frame geometry of an SDI standard from two constant tables and answers line, timing
 * and audio questions from it. SetVidStd resets the object, finds the rate row by code, follows it
 * to a line structure, picks the ancillary space by rate class and finally builds the audio
 * cadence. Invalidate clears only the code, so the line lookups test IsValid before they use the
 * stored fields. Field is the common gate for lookups by field number.
 */
#include "video/MxFramePropsSdi.h"

#include <kvapi/KvVidStd.h>

#include "core/KvUtil.h"

#include <algorithm>
#include <array>
#include <numeric>

namespace {

// Line structures: the field ranges and the words per line that do not depend on the frame rate,
// and the horizontal ancillary space per rate class (so that every line has the total length of its
// standard).
enum RateClass { R24, R25, R30, R50, R60, kNumRateClasses };

// Only the ancillary space varies with the rate, which stretches slower lines. With 1125 lines the
// total is 5500 words at 24 frames, 5280 at 25 and 4400 at 30, which makes 148,500,000 words per
// second in all three cases.
struct LineStructure
{
    // With 1, field2 is left at its default of -1 and is not copied into the object.
    int numFields;
    MxSdiField field1;
    MxSdiField field2;
    int eav;
    int sav;
    int active;
    std::array<int, kNumRateClasses> hanc; // 0: no standard of that rate has this structure
};

enum StructureId { S1125P, S1125I, S750P, S525I, S625I };

// clang-format off
constexpr std::array<LineStructure, 5> kStructures = {{
    /* S1125P */ {1, {1, 1125, 42, 1121, 7}, {},                         16, 8, 3840, {1636, 1416, 536, 1416, 536}},
    /* S1125I */ {2, {1, 563, 21, 560, 7},   {564, 1125, 584, 1123, 569}, 16, 8, 3840, {1636, 1416, 536, 1416, 536}},
    /* S750P  */ {1, {1, 750, 26, 745, 7},   {},                         16, 8, 2560, {5666, 5336, 4016, 1376, 716}},
    /* S525I  */ {2, {1, 262, 17, 260, 7},   {263, 525, 280, 522, 270},   4,  4, 1440, {0, 0, 268, 0, 0}},
    /* S625I  */ {2, {1, 312, 23, 310, 6},   {313, 625, 336, 623, 319},   4,  4, 1440, {0, 280, 0, 0, 0}},
}};

struct StandardRow
{
    int32_t rateNum;
    int32_t rateDen;
    StructureId structure;
};

// Codes 54..87; a 2160-line code takes the row of the 1080-line standard one of its links carries.
constexpr int kFirstRow = 54;
// The position is the key: a row is found at code minus kFirstRow, so a row inserted or removed in
// the middle would shift the later standards. The rows for 60..64 only hold the place, and their
// zero rate marks them as unusable.
constexpr std::array<StandardRow, 34> kStandards = {{
    {50, 1, S1125P},          // 54 1080p50
    {50, 1, S1125P},          // 55 1080p50B
    {60000, 1001, S1125P},    // 56 1080p59.94
    {60000, 1001, S1125P},    // 57 1080p59.94B
    {60, 1, S1125P},          // 58 1080p60
    {60, 1, S1125P},          // 59 1080p60B
    {0, 1, S1125P},           // 60..64: 2160-line codes, never looked up
    {0, 1, S1125P},
    {0, 1, S1125P},
    {0, 1, S1125P},
    {0, 1, S1125P},
    {25, 1, S1125I},          // 65 1080i50
    {30000, 1001, S1125I},    // 66 1080i59.94
    {30, 1, S1125I},          // 67 1080i60
    {24000, 1001, S1125P},    // 68 1080p23.98
    {24, 1, S1125P},          // 69 1080p24
    {25, 1, S1125P},          // 70 1080p25
    {30000, 1001, S1125P},    // 71 1080p29.97
    {30, 1, S1125P},          // 72 1080p30
    {24000, 1001, S1125I},    // 73 1080psf23.98
    {24, 1, S1125I},          // 74 1080psf24
    {25, 1, S1125I},          // 75 1080psf25
    {30000, 1001, S1125I},    // 76 1080psf29.97
    {30, 1, S1125I},          // 77 1080psf30
    {24000, 1001, S750P},     // 78 720p23.98
    {24, 1, S750P},           // 79 720p24
    {25, 1, S750P},           // 80 720p25
    {30000, 1001, S750P},     // 81 720p29.97
    {30, 1, S750P},           // 82 720p30
    {50, 1, S750P},           // 83 720p50
    {60000, 1001, S750P},     // 84 720p59.94
    {60, 1, S750P},           // 85 720p60
    {30000, 1001, S525I},     // 86 525i59.94
    {25, 1, S625I},           // 87 625i50
}};
// clang-format on

int RateClassOf(int32_t num, int32_t den)
{
    // Integer division truncates the fractional rates, so 24000/1001 gives 23 and 60000/1001 gives
    // 59. That is why most classes list two values.
    switch (num / den) {
    case 23:
    case 24:
        return R24;
    case 25:
        return R25;
    case 29:
    case 30:
        return R30;
    case 50:
        return R50;
    case 59:
    case 60:
        return R60;
    default:
        return -1;
    }
}

// Both ends are inclusive: 564..1125 is 562 lines. A default record, with -1 in its lines, counts
// as 0.
int FieldLines(const MxSdiField& f)
{
    if (f.m_FirstLine < 1 || f.m_LastLine < f.m_FirstLine)
        return 0;
    return f.m_LastLine - f.m_FirstLine + 1;
}

int ActiveLines(const MxSdiField& f)
{
    return std::max(0, f.m_LastActiveLine - f.m_FirstActiveLine + 1);
}

bool Within(int line, int first, int last) { return line >= first && line <= last; }

} // namespace

bool MxFramePropsSdi::SetVidStd(int vidStd)
{
    // A failed load leaves nothing of an earlier standard behind.
    *this = MxFramePropsSdi();
    if (vidStd == KVAPI_VIDSTD_UNKNOWN || KvapiFailed(KvapiCheckVidStd(vidStd)))
        return false;
    // The mapping to the standard of one link has to come first, because a 2160-line code such as
    // 48 would otherwise give a negative index.
    const StandardRow& row = kStandards[KvVidStdPerLink(vidStd) - kFirstRow];
    if (row.rateNum == 0)
        return false;
    const LineStructure& s = kStructures[row.structure];
    const int rateClass = RateClassOf(row.rateNum, row.rateDen);
    // A zero here means the structure is not defined at that rate, as with 525 lines at 25 frames.
    if (rateClass < 0 || s.hanc[rateClass] == 0)
        return false;

    m_RateNum = row.rateNum;
    m_RateDen = row.rateDen;
    // Rounded up, in 64 bits because 1001 * 10^9 does not fit an int32_t: 30000/1001 gives
    // 33,366,667 ns, and 25/1 gives exactly 40,000,000.
    m_FramePeriodNs = static_cast<int32_t>((int64_t{row.rateDen} * 1'000'000'000 + row.rateNum - 1) / row.rateNum);
    m_Fields.assign(1, s.field1);
    if (s.numFields == 2)
        m_Fields.push_back(s.field2);
    m_NumEav = s.eav;
    m_NumHanc = s.hanc[rateClass];
    m_NumSav = s.sav;
    m_NumActive = s.active;

    // The code must be set before the cadence is built, since Is3g, Is4k and IsLevelB depend on it
    // and would all answer as if no standard were loaded.
    m_VidStd = vidStd;
    if (!BuildAudioCadence()) {
        *this = MxFramePropsSdi();
        return false;
    }
    return true;
}

// The cadence spreads 48000 / rate samples per frame over the fewest frames that hold a whole number
// of samples, with the larger count first and the smaller ones on even frames.
bool MxFramePropsSdi::BuildAudioCadence()
{
    m_AudioCadence.clear();
    // Eight groups, or 32 channels, for 1080-line and 2160-line standards from 50 frames per
    // second up; four groups, or 16 channels, otherwise.
    m_NumAudioGroups = (Is3g() || (Is4k() && GetFps() >= 50.0)) ? 8 : 4;
    m_NumAudioChannels = 4 * m_NumAudioGroups;
    if (m_RateNum <= 0 || m_RateDen <= 0)
        return false;

    // Samples per frame S = p / q; q frames make one cadence of p samples.
    int64_t p = int64_t{48000} * m_RateDen;
    int64_t q = m_RateNum;
    // For 30000/1001 this reduces 48,048,000 / 30,000 to 8008 / 5: five frames share 8008 samples,
    // at 1602 or 1601 each.
    const int64_t g = std::gcd(p, q);
    p /= g;
    q /= g;
    const int64_t ceil = (p + q - 1) / q;
    const int64_t floor = p / q;

    int64_t remaining = p;
    // The budget is what the frames still to come would hold at the larger count. While more than
    // the remaining samples, an even frame takes the smaller count. With 8008 against 8010 the
    // result is 1602, 1601, 1602, 1601, 1602; at 59.94 it is 801, 800, 801, 801, 801.
    int64_t budget = q * ceil;
    for (int64_t k = 1; k <= q; k++) {
        const int64_t count = (k % 2 == 0 && remaining < budget) ? floor : ceil;
        m_AudioCadence.push_back({static_cast<int>(count), 0});
        remaining -= count;
        budget -= ceil;
    }
    // Samples are left unbalanced if the shortfall needs more small frames than there are even
    // positions.
    if (remaining != 0)
        return false;

    // Switching lines carry no audio; a level-B frame splits its lines over two streams, the first
    // taking the odd line.
    const int lines = CountLines() - GetNumSwitchingLines();
    for (size_t i = 0; i < m_AudioCadence.size(); i++) {
        // For 1080p50B, 1125 lines less one switching line leave 1124, so entries at an even index
        // get 563 lines and the others 562.
        const int linesForAudio = IsLevelB() ? lines / 2 + (i % 2 == 0 ? 1 : 0) : lines;
        if (linesForAudio < 1)
            return false;
        MxAudioCadenceEntry& e = m_AudioCadence[i];
        // Rounded up, so the line with the most samples is covered: 960 samples over 563 lines
        // give 2.
        e.m_MaxSamplesPerLine = (e.m_NumSamples + linesForAudio - 1) / linesForAudio;
    }
    return true;
}

int MxFramePropsSdi::GetMaxAudioSamplesPerFrame() const
{
    int most = 0;
    // The cadence outlives Invalidate, hence the check.
    if (IsValid())
        for (const MxAudioCadenceEntry& e : m_AudioCadence)
            most = std::max(most, e.m_NumSamples);
    return most;
}

int MxFramePropsSdi::GetNumHancSymbols(bool withTimingRefs) const
{
    // For 1080i50 this is 16 + 1416 + 8 = 1440 with the timing references and 1416 without.
    return withTimingRefs ? m_NumEav + m_NumHanc + m_NumSav : m_NumHanc;
}

// The pointer refers into m_Fields and does not survive a later SetVidStd. Null covers both a
// missing standard and a second field that a progressive standard lacks.
const MxSdiField* MxFramePropsSdi::Field(int field) const
{
    if (!IsValid() || field < 1 || field > static_cast<int>(m_Fields.size()))
        return nullptr;
    return &m_Fields[field - 1];
}

int MxFramePropsSdi::GetFirstLine(int field) const
{
    const MxSdiField* f = Field(field);
    return f ? f->m_FirstLine : -1;
}

int MxFramePropsSdi::GetLastLine(int field) const
{
    const MxSdiField* f = Field(field);
    return f ? f->m_LastLine : -1;
}

int MxFramePropsSdi::GetFirstActiveLine(int field) const
{
    const MxSdiField* f = Field(field);
    return f ? f->m_FirstActiveLine : -1;
}

int MxFramePropsSdi::GetLastActiveLine(int field) const
{
    const MxSdiField* f = Field(field);
    return f ? f->m_LastActiveLine : -1;
}

int MxFramePropsSdi::CountLines() const
{
    int lines = 0;
    for (const MxSdiField& f : m_Fields)
        lines += FieldLines(f);
    return lines;
}

// A field the standard lacks adds nothing: mask 3 gives 540 + 540 = 1080 for 1080i50, and mask 2
// gives 0 for 1080p50.
int MxFramePropsSdi::GetNumActiveLines(int fieldMask) const
{
    int lines = 0;
    for (int field = 1; field <= 2; field++)
        if (fieldMask & (1 << (field - 1)))
            if (const MxSdiField* f = Field(field))
                lines += ActiveLines(*f);
    return lines;
}

// For 1080i50 this is 563 - 540 = 23 lines in field 1 and 562 - 540 = 22 in field 2.
int MxFramePropsSdi::GetNumVBlankLines(int fieldMask) const
{
    int lines = 0;
    for (int field = 1; field <= 2; field++)
        if (fieldMask & (1 << (field - 1)))
            if (const MxSdiField* f = Field(field))
                lines += std::max(0, FieldLines(*f) - ActiveLines(*f));
    return lines;
}

int MxFramePropsSdi::GetNumSwitchingLines() const
{
    int n = 0;
    for (const MxSdiField& f : m_Fields)
        if (f.m_SwitchingLine != -1)
            n++;
    return n;
}

int MxFramePropsSdi::GetFieldOfLine(int line) const
{
    if (!IsValid() || line < 1 || line > CountLines())
        return -1;
    // The field ranges adjoin and fill the frame, so a line inside the frame but not in field 1
    // belongs to field 2. A progressive frame has all its lines in field 1.
    return Within(line, m_Fields[0].m_FirstLine, m_Fields[0].m_LastLine) ? 1 : 2;
}

bool MxFramePropsSdi::IsActiveLine(int line) const
{
    if (!IsValid())
        return false;
    for (const MxSdiField& f : m_Fields)
        if (Within(line, f.m_FirstActiveLine, f.m_LastActiveLine))
            return true;
    return false;
}

bool MxFramePropsSdi::IsVBlankLine(int line) const
{
    if (!IsValid())
        return false;
    // Not simply the opposite of IsActiveLine: a line outside the frame is neither active nor
    // blank.
    for (const MxSdiField& f : m_Fields)
        if (Within(line, f.m_FirstLine, f.m_LastLine) && !Within(line, f.m_FirstActiveLine, f.m_LastActiveLine))
            return true;
    return false;
}

bool MxFramePropsSdi::IsSwitchingLine(int line) const
{
    if (!IsValid())
        return false;
    // The test for -1 keeps a query for line -1 from matching a field without a switching line.
    for (const MxSdiField& f : m_Fields)
        if (f.m_SwitchingLine != -1 && f.m_SwitchingLine == line)
            return true;
    return false;
}

int MxFramePropsSdi::GetXyzWord(int line, bool eav) const
{
    const int f = GetFieldOfLine(line) == 2 ? 1 : 0;
    const int v = IsVBlankLine(line) ? 1 : 0;
    const int h = eav ? 1 : 0;
    return 0x200 | f << 8 | v << 7 | h << 6 | (v ^ h) << 5 | (f ^ h) << 4 | (f ^ v) << 3 | (f ^ v ^ h) << 2;
}

KvFraction MxFramePropsSdi::GetWordClock() const
{
    if (!IsValid())
        return KvFraction(-1, 1);
    // Halved because the symbol counts span both interleaved streams: 1125 * 5280 / 2 * 25 =
    // 74,250,000 for 1080i50.
    return KvFraction(int64_t{CountLines()} * GetNumSymbolsPerLine(), 2) * KvFraction(m_RateNum, m_RateDen);
}

KvFraction MxFramePropsSdi::GetWordsPerAudioSample() const
{
    if (!IsValid())
        return KvFraction(-1, 1);
    // For 1080i50 this is 74,250,000 / 48,000 = 1546.875, which is why a fraction is returned.
    return GetWordClock() / KvFraction(48000, 1);
}

bool MxFramePropsSdi::Is3g() const
{
    // The 2160-line codes are excluded explicitly because they carry the same 1125-line geometry,
    // and the line count excludes 720p at 50 and above.
    return IsValid() && !KvVidStdIs4k(m_VidStd) && CountLines() == 1125 && GetFps() >= 50.0;
}

bool MxFramePropsSdi::IsLevelB() const
{
    return Is3g() && (m_VidStd == KVAPI_VIDSTD_1080P50B || m_VidStd == KVAPI_VIDSTD_1080P59_94B
                      || m_VidStd == KVAPI_VIDSTD_1080P60B);
}

bool MxFramePropsSdi::Is4k() const { return KvVidStdIs4k(m_VidStd); }

bool MxFramePropsSdi::IsPsf() const
{
    // Segmented frames use the same line structure as interlaced ones, so only the code tells them
    // apart. The comparison relies on the PSF codes being consecutive.
    return HasTwoFields() && m_VidStd >= KVAPI_VIDSTD_1080PSF23_98 && m_VidStd <= KVAPI_VIDSTD_1080PSF30;
}
