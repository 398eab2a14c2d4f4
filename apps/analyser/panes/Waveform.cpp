/*
 * Draws the waveform panes: the level counts of the analysis planes become a trace over a labelled
 * graticule. DrawWaveformPane chooses between one component and a parade of three. Both paths
 * bring the planes' chroma up to date under the shared lock, have the graticule drawn, and then
 * run one of two kernels over the counts. The graticule has to come before the trace, because it
 * clears the pane and stores the luma that the dense kernel is allowed to paint over. Missing
 * planes and unusable sizes lead to an early return or a skipped part.
 */
#include "panes/Waveform.h"

#include "engine/SliceDecoding.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// The negative code ends a table; the graticule counts entries up to it, so a table without it
// would be read past its end.
constexpr ScaleEntry kEnd{-1, 0, 0, 0, -1, nullptr};

// An entry holds a 10-bit code, the percentage for the left column, a second value, the dash flag,
// the mode and a name. Mode 1 labels both columns, 2 the left, 3 the right, 0 draws the line alone
// and a negative mode draws nothing. Code 64 is 0 % and 940 is 100 %, so 50 % is 64 + 876 / 2 =
// 502. Codes must rise, as label spacing is taken from the difference between neighbours.
constexpr ScaleEntry kLuma[] = {
    {0, -7, -7, 0, 0, nullptr},     {64, 0, 0, 0, 1, nullptr},      {81, 2, 2, 1, 0, nullptr},
    {151, 10, 10, 1, 1, nullptr},   {239, 20, 20, 1, 1, nullptr},   {326, 30, 30, 1, 1, nullptr},
    {414, 40, 40, 1, 1, nullptr},   {502, 50, 50, 1, 1, nullptr},   {590, 60, 60, 1, 1, nullptr},
    {677, 70, 70, 1, 1, nullptr},   {765, 80, 80, 1, 1, nullptr},   {853, 90, 90, 1, 1, nullptr},
    {940, 100, 100, 0, 1, nullptr}, {1019, 105, 105, 0, -1, nullptr}, {1023, 109, 109, 0, 0, nullptr}, kEnd};

// Joins the luma and chroma ranges: 512 and 940 have mode 3, so their codes appear on the right
// while the neighbours 502 and 960 carry the 50 and 100 on the left.
constexpr ScaleEntry kYCbCr[] = {
    {0, -7, -7, 0, 0, nullptr},     {64, 0, 0, 0, 1, nullptr},      {81, 2, 2, 1, 0, nullptr},
    {151, 10, 10, 1, 1, nullptr},   {239, 20, 20, 1, 1, nullptr},   {326, 30, 30, 1, 1, nullptr},
    {414, 40, 40, 1, 1, nullptr},   {502, 50, 50, 1, 1, nullptr},   {512, 50, 50, 0, 3, nullptr},
    {590, 60, 60, 1, 1, nullptr},   {677, 70, 70, 1, 1, nullptr},   {765, 80, 80, 1, 1, nullptr},
    {853, 90, 90, 1, 1, nullptr},   {940, 100, 100, 0, 3, nullptr}, {960, 100, 100, 0, 1, nullptr},
    {1019, 105, 105, 0, 0, nullptr}, {1023, 109, 109, 0, 0, nullptr}, kEnd};

// Chroma runs from 64 to 960, so a quarter is 896 / 4 = 224 codes and 25 % lies at 288.
constexpr ScaleEntry kChroma[] = {{0, -7, -7, 0, 0, nullptr},    {64, 0, 0, 0, 1, nullptr},
                                  {288, 25, 25, 0, 1, nullptr},  {512, 50, 50, 0, 1, nullptr},
                                  {736, 75, 75, 0, 1, nullptr},  {960, 100, 100, 0, 1, nullptr},
                                  {1023, 114, 114, 0, 0, nullptr}, kEnd};

// The second value is in nits here and replaces the code in the right column when that unit is
// chosen: the line at 721 reads 75 on the left and 721 or 1000 on the right.
constexpr ScaleEntry kPq[] = {{0, -7, 0, 0, 0, nullptr},
                              {64, 0, 0, 0, 1, nullptr},
                              {230, 19, 2, 0, 1, "Black"},
                              {361, 34, 17, 0, 1, "18% Indoor"},
                              {458, 45, 57, 0, 1, "18% Outdoor"},
                              {510, 51, 100, 1, 1, nullptr},
                              {537, 54, 140, 1, 1, "Diffuse White Indoor"},
                              {642, 66, 425, 1, 1, "Diffuse White Outdoor"},
                              {721, 75, 1000, 1, 1, nullptr},
                              {791, 83, 2000, 1, 1, nullptr},
                              {940, 100, 10000, 0, 1, nullptr},
                              {1023, -7, 10000, 0, 0, nullptr},
                              kEnd};

constexpr ScaleEntry kHlg[] = {{0, -7, 0, 0, 0, nullptr},
                               {64, 0, 0, 0, 1, nullptr},
                               {177, 13, 2, 1, 1, "Black"},
                               {396, 38, 26, 1, 1, "18% Grey"},
                               {502, 50, 50, 1, 1, nullptr},
                               {616, 63, 100, 1, 1, nullptr},
                               {703, 73, 176, 1, 1, "Diffuse White"},
                               {721, 75, 203, 1, 1, "Graphics White"},
                               {940, 100, 1000, 0, 1, "Peak White"},
                               {1023, 109, 0, 0, 0, nullptr},
                               kEnd};

// The second values are 0 because this scale has no nits display; its right column shows the code.
constexpr ScaleEntry kSlog3[] = {{0, -7, 0, 0, 0, nullptr},
                                 {64, 0, 0, 0, 1, nullptr},
                                 {95, 3, 0, 1, 1, "Schwarz"},
                                 {420, 41, 0, 1, 1, "Szene 18% Grau"},
                                 {598, 61, 0, 1, 1, "89% Diffuse White, 100% Dynamik"},
                                 {940, 100, 0, 0, 1, "Peak White, 4000% Dynamik Szene"},
                                 {1023, 100, 0, 0, 0, nullptr},
                                 kEnd};

// The order is fixed by WaveformScaleTitle: entries 0 to 7 belong to the setting's bits 0 to 7,
// entries 8 to 10 to the scale bits.
constexpr const char* kTitles[] = {"Y", "Cb", "Cr", "R", "G", "B", "YCbCr", "RGB", "PQ 10.000", "HLG 1.000 1.2", "S-Log3"};

// Reads a word that another thread may be writing. Relaxed order gives a whole value but no order
// between words, so two words read one after the other may come from different updates.
int32_t RegionWord(const int32_t& word)
{
    return std::atomic_ref<const int32_t>(word).load(std::memory_order_relaxed);
}

// The waveform pane (0 to 2) a pane number shows, from its render code; -1 for none.
int WaveformIndexOf(const AnalysisBuffer& buffer, int pane)
{
    if (pane < 0 || pane >= kPaneSlotEntries)
        return -1;
    const int code = buffer.pane_slots[pane].code;
    // The subtraction relies on the three render codes being consecutive.
    return code >= kRenderCodeWaveform1 && code <= kRenderCodeWaveform3 ? code - kRenderCodeWaveform1 : -1;
}

// round(value, one decimal), truncated.
int ScaleRows(int64_t code, int innerH)
{
    // Code 502 on 800 rows is 392.19, rounded to 392.2 and cut to 392. The rounding matters just
    // below a whole number: code 1023 on 20 rows is 19.98, becomes 20.0 and gives 20 instead of
    // 19.
    const double v = std::round(static_cast<double>(code) * innerH / 1024.0 * 10.0) / 10.0;
    return static_cast<int>(std::trunc(v));
}

// Writes the graticule colour bytes 150, 110, 10, 110 from a start byte, one 4-byte group per pixel
// pair, on one row; dotted writes every second group.
void GraticuleBytes(const PaneTarget& picture, int row, int64_t startByte, int64_t bytes, bool dotted)
{
    if (row < 0 || row >= picture.height)
        return;
    // In the calls below the start byte is even, so the 110s fall on luma bytes. This is the level
    // stored in graticule_level, by which the dense kernel recognises a line it may cover; change
    // both together.
    static constexpr uint8_t kPattern[4] = {150, 110, 10, 110};
    uint8_t* p = picture.Row(row);
    const int64_t rowBytes = static_cast<int64_t>(picture.width) * 2;
    for (int64_t i = 0; i < bytes; ++i)
    {
        if (dotted && (i / 4) % 2 != 0)
            continue;
        // The test is made per byte, so a line that starts left of the picture loses its first
        // part and does not run into the row above.
        const int64_t at = startByte + i;
        if (at >= 0 && at < rowBytes)
            p[at] = kPattern[i % 4];
    }
}

// A record is three blocks of width x height bytes: counts, Cb, Cr. With 720 columns and 1024
// levels that is 2,211,840 bytes, and a shorter one is refused because the kernels index the
// blocks without further checks. Callers take null as no trace to draw.
const AnalysisPlane* UsablePlane(const AnalysisBuffer& buffer, int record)
{
    if (record < 0 || record >= kAnalysisPlanes)
        return nullptr;
    const AnalysisPlane& p = buffer.planes[record];
    if (!p.data || p.width <= 0 || p.height <= 0 || p.bytes < static_cast<size_t>(p.width) * p.height * 3)
        return nullptr;
    return &p;
}

// Gathers what a kernel needs. The pointers refer to the plane and the picture themselves, so the
// arguments must not outlive them. Callers build them after the graticule, which may have just
// stored the level read here. The inner sizes can be zero or negative with large margins;
// SizesInRange turns those away.
WaveformKernelArgs KernelArgs(const AnalysisBuffer& buffer, const AnalysisPlane& plane, const PaneTarget& picture,
                              const PaneDrawState& state, int offset, int areaWidth)
{
    const size_t cells = static_cast<size_t>(plane.width) * plane.height;
    WaveformKernelArgs a;
    a.counts = plane.data.get();
    a.cb = a.counts + cells;
    a.cr = a.counts + 2 * cells;
    a.levels = plane.height;
    a.columns = plane.width;
    a.picture = picture;
    a.innerHeight = picture.height - 2 * state.margin_y;
    a.innerWidth = picture.width - 2 * state.margin_x;
    a.paneWidth = picture.width;
    a.marginX = state.margin_x;
    a.marginY = state.margin_y;
    a.style = buffer.graph_style.flags;
    a.offset = offset;
    a.areaWidth = areaWidth;
    a.intensity1 = buffer.graph_style.intensity1;
    a.intensity2 = buffer.graph_style.intensity2;
    a.enlarged = buffer.graph_style.enlarged;
    a.bold = buffer.graph_style.bold;
    a.graticuleLevel = RegionWord(buffer.graticule_level);
    return a;
}

// Guards the divisions by innerHeight and areaWidth as well as the size of the column map, so both
// kernels must call it first.
bool SizesInRange(const WaveformKernelArgs& a)
{
    return a.counts && a.innerHeight >= 1 && a.innerHeight <= kWaveformMaxInnerHeight && a.innerWidth >= 1 &&
           a.innerWidth <= kWaveformMaxInnerWidth && a.columns > 0 && a.levels > 0 && a.areaWidth > 0 && a.picture.Valid();
}

// The column each output pixel of the area shows (one more entry: the next pixel's).
std::vector<int> ColumnMap(const WaveformKernelArgs& a)
{
    std::vector<int> map(static_cast<size_t>(a.areaWidth) + 1);
    for (int j = 0; j <= a.areaWidth; ++j)
        map[static_cast<size_t>(j)] = std::min(static_cast<int>(static_cast<int64_t>(j) * a.columns / a.areaWidth), a.columns);
    return map;
}

// Rows count from the bottom here: with 1024 levels on 512 rows, row 100 shows level 200.
int LevelOfRow(int i, const WaveformKernelArgs& a)
{
    return static_cast<int>(static_cast<int64_t>(i) * a.levels / a.innerHeight);
}

} // namespace

const ScaleEntry* WaveformScaleTable(WaveformScale scale)
{
    switch (scale)
    {
    case WaveformScale::Chroma: return kChroma;
    case WaveformScale::YCbCr: return kYCbCr;
    case WaveformScale::Pq: return kPq;
    case WaveformScale::Hlg: return kHlg;
    case WaveformScale::Slog3: return kSlog3;
    default: return kLuma;
    }
}

// Chroma needs a Cb or Cr bit and none of the Y, R, G, B and RGB bits, while the YCbCr bit beats
// them all. The scale bits are tested after that and overwrite the choice, so with several set
// S-Log3 wins over HLG and HLG over PQ.
WaveformScale ChooseWaveformScale(int settingCode, int scaleWord)
{
    WaveformScale s = WaveformScale::Luma;
    if (settingCode & kWaveYCbCr)
        s = WaveformScale::YCbCr;
    else if (!(settingCode & (kWaveY | kWaveR | kWaveG | kWaveB | kWaveRGB)) && (settingCode & (kWaveCb | kWaveCr)))
        s = WaveformScale::Chroma;
    if (scaleWord & kScalePq)
        s = WaveformScale::Pq;
    if (scaleWord & kScaleHlg)
        s = WaveformScale::Hlg;
    if (scaleWord & kScaleSlog3)
        s = WaveformScale::Slog3;
    return s;
}

const char* WaveformScaleTitle(int settingCode, int scaleWord)
{
    // The lowest set bit of the setting names the pane, and a setting of 0 keeps the first title.
    // The scale bits then override it in the same order as in ChooseWaveformScale.
    int variant = 0;
    for (int bit = 0; bit < 8; ++bit)
        if (settingCode & (1 << bit))
        {
            variant = bit;
            break;
        }
    if (scaleWord & kScalePq)
        variant = 8;
    if (scaleWord & kScaleHlg)
        variant = 9;
    if (scaleWord & kScaleSlog3)
        variant = 10;
    return kTitles[variant];
}

const char* WaveformUnitText(int unit)
{
    if (unit & kUnitNits)
        return "[NITS]";
    // The 10-bit flag is tested last and wins over the 8-bit one; with neither set the text stays
    // at decimal 10-bit.
    const char* text = "[10d]";
    if (unit & kUnit8)
        text = (unit & kUnitDecimal) ? "[8d]" : "[8h]";
    if (unit & kUnit10)
        text = (unit & kUnitDecimal) ? "[10d]" : "[10h]";
    return text;
}

// Code 0 lands on marginY + innerH, just below the lowest trace row, and larger codes go upwards:
// with a margin of 30 and 800 rows, code 502 is row 830 - 392 = 438.
int WaveformScaleRow(int code, int marginY, int innerH)
{
    return marginY + innerH - ScaleRows(code, innerH);
}

std::string WaveformLabelText(int value, bool hex, bool leftColumn)
{
    // The tables hold whole numbers, so these two fractions are written out here: 2 is the nits
    // value of the PQ and HLG black lines, 3 the percentage of the lowest named S-Log3 line.
    if (value == 2)
        return "2,2";
    if (leftColumn && value == 3)
        return "3,3";
    char text[16];
    std::snprintf(text, sizeof(text), hex ? "%3x" : "%3d", value);
    return text;
}

// Records 0 to 2 hold Y, Cb and Cr, records 4 to 6 hold R, G and B. A G setting gives component 1
// and record 5, or record 1 when the RGB analysis is off. With several bits set, the highest
// component is taken.
WaveformChoice ChooseWaveformRecord(int code, bool rgbAnalysis)
{
    WaveformChoice c;
    c.component = (code & (kWaveCr | kWaveB)) ? 2 : (code & (kWaveCb | kWaveG)) ? 1 : 0;
    c.rgb = rgbAnalysis && (code & (kWaveR | kWaveG | kWaveB)) ? 1 : 0;
    c.record = c.component + 4 * c.rgb;
    return c;
}

// Gives the luma for each count. Base 100 and step 3 add 2 per count: 102 for a count of 1, and
// the cap of 254 from 77 on. A step of 1 makes the trace equally bright for all counts.
void WaveformBrightness(int base, int step, uint8_t (&table)[256])
{
    const int b = base & 0xFF, s = (step - 1) & 0xFF;
    for (int n = 0; n < 256; ++n)
        table[n] = static_cast<uint8_t>(std::min(b + n * s, 254));
}

// Rewrites the Cb and Cr blocks of one record, from which the coloured kernels take their chroma;
// the counts are left alone. Callers hold the panes' lock, because panes can share a record. The
// answer is 0 on all paths, also when there is no usable record.
int PrepareWaveformColours(AnalysisBuffer& buffer, int rgbFlag, int settingCode, int levels, int component,
                           const HighlightSettings& hl)
{
    (void)settingCode;
    (void)levels;
    if (component < 0 || component > 2 || rgbFlag < 0 || rgbFlag > 1)
        return 0;
    AnalysisPlane& plane = buffer.planes[component + 4 * rgbFlag];
    if (!UsablePlane(buffer, component + 4 * rgbFlag))
        return 0;
    const int32_t* old = plane.prepared_highlight;
    const int32_t* now = hl.words;
    // These words and the prepared flag alone decide on a rebuild. A new setting that affects the
    // colours has to be compared here too, and a plane whose size changes needs its flag cleared,
    // or the old chroma stays.
    const bool changed = !plane.prepared || old[7 + 2 * component] != now[7 + 2 * component] ||
                         old[8 + 2 * component] != now[8 + 2 * component] || old[1 + component] != now[1 + component] ||
                         old[25] != now[25];
    if (!changed)
        return 0;
    std::memcpy(plane.prepared_highlight, now, sizeof(plane.prepared_highlight));
    plane.prepared = 1;

    const int n = plane.height, w = plane.width;
    // Brings the 8-bit row limits and grades below to the depth of the record: 20 becomes 80 with
    // 1024 levels.
    const int shift = n == 1024 ? 2 : 0;
    uint8_t* p1 = plane.data.get() + static_cast<size_t>(w) * n;
    uint8_t* p2 = p1 + static_cast<size_t>(w) * n;
    // The end row is exclusive, and a range that is empty or reversed after clamping writes
    // nothing.
    const auto fillRows = [&](uint8_t* p, int r0, int r1, int value) {
        r0 = std::max(r0, 0);
        r1 = std::min(r1, n);
        if (r1 > r0)
            std::memset(p + static_cast<size_t>(r0) * w, value, static_cast<size_t>(r1 - r0) * w);
    };
    // A band is drawn only when its rows lie inside the record and its colour is one of the four.
    const auto band = [&](int64_t top, int64_t bottom, bool inclusive, int64_t colour) {
        if (colour < 0 || colour >= kHighlightColours || top < 0 || top > n || bottom < 0 || bottom > n)
            return;
        const int r1 = static_cast<int>(std::min<int64_t>(bottom + (inclusive ? 1 : 0), n));
        fillRows(p1, static_cast<int>(top), r1, hl.ColourCb(static_cast<int>(colour)) & 0xFF);
        fillRows(p2, static_cast<int>(top), r1, hl.ColourCr(static_cast<int>(colour)) & 0xFF);
    };
    const int64_t low = hl.ToDepth(hl.Low(component), n), high = hl.ToDepth(hl.High(component), n);
    if (rgbFlag)
    {
        // One fixed Cb and Cr pair for each of R, G and B; these records get no highlight band.
        static constexpr uint8_t kTints[3][2] = {{107, 193}, {86, 47}, {178, 121}};
        fillRows(p1, 0, n, kTints[component][0]);
        fillRows(p2, 0, n, kTints[component][1]);
    }
    else if (component == 0)
    {
        if (!hl.Enabled(0) || hl.Mode(0) != 0)
        {
            // The highest level is in row 0, so row r holds level n - 1 - r. The neutral rows 80
            // to 959 of 1024 are levels 943 down to 64, and with 256 levels rows 20 to 239 are
            // levels 235 down to 16. Levels outside keep the tint.
            fillRows(p1, 0, n, 107);
            fillRows(p2, 0, n, 193);
            fillRows(p1, 20 << shift, 240 << shift, 128);
            fillRows(p2, 20 << shift, 240 << shift, 128);
        }
        else
        {
            fillRows(p1, 0, n, 128);
            fillRows(p2, 0, n, 128);
            band(n - high, n - low, true, 0);
        }
    }
    else
    {
        // Cb grades plane 1, Cr plane 2; the other stays neutral.
        uint8_t* graded = component == 1 ? p1 : p2;
        uint8_t* neutral = component == 1 ? p2 : p1;
        const int mode = component;             // Cb highlights with mode 1, Cr with mode 2
        const int64_t colourIndex = hl.ColourIndex();
        const int64_t colour = component == 1 ? colourIndex : 2 * colourIndex;
        if (hl.Enabled(component) && hl.Mode(component) == mode)
        {
            fillRows(p1, 0, n, 128);
            fillRows(p2, 0, n, 128);
            // Limits of 100 and 900 in 1024 levels fill rows 124 to 923, which are levels 899 down
            // to 100. The inclusive form used for Y adds row 924.
            band(n - high, n - low, false, colour);
        }
        else
        {
            // With the other plane neutral, the colour of the trace follows its own level: row 512
            // of 1024 gives 512 >> 2 = 128, no tint, and the tint grows with the distance from
            // there.
            fillRows(neutral, 0, n, 128);
            for (int r = 0; r < n; ++r)
                std::memset(graded + static_cast<size_t>(r) * w, ((n - r) >> shift) & 0xFF, static_cast<size_t>(w));
        }
    }
    return 0;
}

void DrawWaveformGraticule(AnalysisBuffer& buffer, const PaneTarget& picture, int height, int width, int marginX,
                           int marginY, int kind, int record, int pane)
{
    (void)record;
    FillPaneFrame(kWaveformBackground, picture, -1, -1, -1, -1);
    // Other panes' kernels read the level while this pane draws its graticule.
    std::atomic_ref<int32_t>(buffer.graticule_level).store(110, std::memory_order_relaxed);
    const int innerW = width - 2 * marginX, innerH = height - 2 * marginY;
    // Margins that leave no inner area end the drawing here, after the fill, so the pane is still
    // cleared.
    if (innerW < 1 || innerH < 1)
        return;
    const int wi = WaveformIndexOf(buffer, pane);
    // A pane without a waveform render code is drawn with the plain Y scale and zero option words.
    const int setting = wi >= 0 ? buffer.graph[wi] : kWaveY;
    const int scaleWord = wi >= 0 ? buffer.graph_settings[wi][kGraphScaleWord] : 0;
    const int unit = wi >= 0 ? buffer.graph_settings[wi][kGraphUnitWord] : 0;
    const WaveformScale scale = ChooseWaveformScale(setting, scaleWord);
    const ScaleEntry* table = WaveformScaleTable(scale);
    const bool hdr = scale == WaveformScale::Pq || scale == WaveformScale::Hlg;
    // The second table value is a nits figure in the PQ and HLG tables alone, so the unit has no
    // effect on the labels of other scales.
    const bool nits = hdr && (unit & kUnitNits);
    const bool hex = (unit & kUnitHex) != 0;

    const int textY = marginY - 17;
    DrawPaneText(std::string_view("[%]"), buffer, picture, marginX - 25, textY, false);
    DrawPaneText(std::string_view(WaveformScaleTitle(setting, scaleWord)), buffer, picture, innerW / 2 + marginX - 8, textY,
                 true);
    DrawPaneText(std::string_view(WaveformUnitText(unit)), buffer, picture,
                 innerW + marginX - (scale == WaveformScale::Hlg ? 8 : 4), textY, false);

    // The side bars run two rows below the inner area to meet the line of code 0, and are left out
    // when those rows do not fit the pane.
    if (marginY + innerH + 2 <= height)
        for (int r = marginY; r < marginY + innerH + 2; ++r)
        {
            GraticuleBytes(picture, r, 2 * static_cast<int64_t>(marginX) - 2, 4, false);
            GraticuleBytes(picture, r, 2 * static_cast<int64_t>(marginX + innerW) + 2, 4, false);
        }

    int count = 0;
    while (table[count].code >= 0)
        ++count;
    for (int e = 0; e < count; ++e)
    {
        const ScaleEntry& entry = table[e];
        if (entry.mode < 0)
            continue;
        // The first entry is moved down by 2 and drawn at r - 1, which is row marginY + innerH +
        // 1, the last row of the side bars. Without the move it would lie against the lowest trace
        // rows.
        const int r = WaveformScaleRow(entry.code, marginY, innerH) + (e == 0 ? 2 : 0);
        GraticuleBytes(picture, r - 1, 2 * (static_cast<int64_t>(marginX) - 1), 2 * (static_cast<int64_t>(innerW) + 2),
                       entry.dash != 0);
        if (entry.mode < 1 || entry.mode > 3)
            continue;
        const int prevCode = e > 0 ? table[e - 1].code : -1000;
        const int prevMode = e > 0 ? table[e - 1].mode : -2;
        const int nextCode = e + 1 < count ? table[e + 1].code : 1024;
        const int nextMode = e + 1 < count ? table[e + 1].mode : -2;
        const bool prevNear = e > 0 && entry.code - prevCode < 40;
        const bool nextNear = nextCode - entry.code < 40;
        // Rows grow downwards, so labels less than 40 codes apart are spread by moving the upper
        // one up and the lower one down. On the YCbCr scale 502 and 512 share the right column:
        // 502 moves down 3 and 512 up 4. Their modes differ, so the left label of 502 stays in
        // place.
        int labelY = r - 8;
        // Left column.
        if (prevNear && prevMode == entry.mode)
            labelY -= 4;
        else if (nextNear && nextMode == entry.mode)
            labelY += 3;
        if (entry.mode == 1 || entry.mode == 2)
            DrawPaneText(std::string_view(WaveformLabelText(entry.primary, false, true)), buffer, picture, marginX - 30,
                         labelY, false);
        // Right column, its move added to the left column's.
        if (prevNear)
            labelY -= 4;
        else if (nextNear)
            labelY += 3;
        if (entry.mode == 1 || entry.mode == 3)
        {
            // Nits are shown in decimal even with the hex unit: the PQ line at 721 reads 1000 in
            // nits, and otherwise 721 or 2d1.
            const int value = nits ? entry.secondary : entry.code;
            DrawPaneText(std::string_view(WaveformLabelText(value, hex && !nits, false)), buffer, picture, width - 46,
                         labelY, false);
        }
        if ((unit & kUnitNames) && entry.name)
        {
            // A name normally sits 10 rows above the right label's row. With a neighbour less than
            // 49 codes away it moves closer, on the side away from it: on the HLG scale 703 and
            // 721 are 18 apart, so the name of 703 goes 2 below and that of 721 goes 2 above.
            int nameY = labelY - 10;
            if (e > 0 && entry.code - prevCode < 49)
                nameY = labelY - 2;
            else if (nextCode - entry.code < 49)
                nameY = labelY + 2;
            DrawPaneText(std::string_view(entry.name), buffer, picture, marginX, nameY, false);
        }
    }

    // Highlight limits of a single Y, Cb or Cr pane.
    const HighlightSettings hl{buffer.highlight_settings};
    // Kinds from 3 on stand for RGB records and get no limit lines.
    if (kind >= 0 && kind <= 2 && hl.Enabled(kind))
    {
        const int limits[2] = {hl.Low(kind), hl.High(kind)};
        for (int i = 0; i < 2; ++i)
        {
            // The scale is in 10-bit codes, so 8-bit limits are multiplied by 4: 235 becomes 940.
            // Limits off the scale are left out.
            const int64_t c = hl.Unit() == 8 ? static_cast<int64_t>(limits[i]) * 4 : limits[i];
            if (c < 0 || c > 1024)
                continue;
            const int row = marginY + innerH - ScaleRows(c, innerH);
            for (int x = 0; x < width; ++x)
                picture.PutPixel(x, row, hl.ColourCb(kind), hl.ColourY(kind), hl.ColourCr(kind));
            // T1 goes below the low line and T2 above the high line, which keeps both labels out
            // of the range between them.
            DrawPaneText(std::string_view(i == 0 ? "T1" : "T2"), buffer, picture, 4, i == 0 ? row + 1 : row - 17, false);
        }
    }
}

// Takes one record cell per output pixel, so when the record is larger than the area, cells
// between the sampled ones do not appear. The trace replaces whatever lies under it. Answers 1
// when the sizes are refused and 0 otherwise.
int RenderWaveformPlane(const WaveformKernelArgs& a)
{
    if (!SizesInRange(a))
        return 1;
    uint8_t table[256];
    WaveformBrightness(a.intensity1, a.intensity2, table);
    const std::vector<int> map = ColumnMap(a);
    const bool coloured = (a.style & 0x10) != 0;
    // A coloured trace leaves the top row of the inner area free.
    const int rows = coloured ? a.innerHeight - 1 : a.innerHeight;
    const int x0 = a.marginX + a.offset;
    for (int i = 0; i < rows; ++i)
    {
        const int level = LevelOfRow(i, a);
        if (level >= a.levels)
            continue;
        const int y = a.marginY + a.innerHeight - 1 - i;
        // Level 0 is the last row of the record: level 200 of 1024 is read from row 823.
        const size_t rowAt = static_cast<size_t>(a.levels - 1 - level) * a.columns;
        const uint8_t* counts = a.counts + rowAt;
        if (!coloured)
        {
            for (int j = 0; j < a.areaWidth; ++j)
                if (const uint8_t v = counts[map[static_cast<size_t>(j)]]; v > 0)
                    a.picture.PutLuma(x0 + j, y, table[std::min<int>(v, 254)]);
            continue;
        }
        // Two neighbouring pixels share one Cb and Cr, so they are handled together, and the first
        // one with a count supplies the chroma. With an odd width the last pixel has no partner
        // and counts as a pair with an empty second half.
        for (int j = 0; j < a.areaWidth; j += 2)
        {
            const int ca = map[static_cast<size_t>(j)];
            const int cb = j + 1 < a.areaWidth ? map[static_cast<size_t>(j) + 1] : ca;
            const uint8_t va = counts[ca], vb = j + 1 < a.areaWidth ? counts[cb] : 0;
            if (va > 0)
                a.picture.PutPixel(x0 + j, y, a.cb[rowAt + ca], table[std::min<int>(va, 254)], a.cr[rowAt + ca]);
            if (vb > 0)
            {
                // When just the second pixel is lit, the pair's chroma is set through the first
                // one, whose own luma is read and written back unchanged. Luma does not check its
                // position, hence the Inside test before the read.
                if (va == 0)
                    a.picture.PutPixel(x0 + j, y, a.cb[rowAt + cb], a.picture.Inside(x0 + j, y) ? a.picture.Luma(x0 + j, y) : 0,
                                       a.cr[rowAt + cb]);
                a.picture.PutLuma(x0 + j + 1, y, table[std::min<int>(vb, 254)]);
            }
        }
    }
    return 0;
}

// Searches the whole block of record cells behind an output pixel, so a single lit cell is not
// lost when the record is larger than the area. It paints over background and graticule and leaves
// other lumas as they are. A selected row above 0 makes the trace evenly bright and cancels the
// widening.
int RenderWaveformPlaneDense(const WaveformKernelArgs& a, int selectedRow)
{
    if (!SizesInRange(a))
        return 1;
    uint8_t table[256];
    WaveformBrightness(a.intensity1, a.intensity2, table);
    // Replaces the brightness steps by one value: intensity1 of 100 gives 160, and values from 190
    // up give 0. Coloured traces do not use the table.
    if (selectedRow > 0 || (a.bold && !a.enlarged))
        std::fill(std::begin(table), std::end(table), static_cast<uint8_t>(a.intensity1 + 60 < 250 ? a.intensity1 + 60 : 0));
    const std::vector<int> map = ColumnMap(a);
    const bool coloured = (a.style & 0x10) != 0;
    const int extra = (a.enlarged || a.bold) && selectedRow <= 0 ? 1 : 0;
    const int x0 = a.marginX + a.offset;
    for (int i = 0; i < a.innerHeight; ++i)
    {
        const int l0 = LevelOfRow(i, a);
        if (l0 >= a.levels)
            continue;
        // Blocks end at the next pixel's column and level, clipped to the record.
        const int l1 = std::min(std::max(LevelOfRow(i + 1, a), l0 + 1), a.levels);
        const int y = a.marginY + a.innerHeight - 1 - i;
        if (y < 0 || y >= a.picture.height)
            continue;
        for (int j = 0; j < a.areaWidth; ++j)
        {
            const int x = x0 + j;
            if (!a.picture.Inside(x, y))
                continue;
            // A pixel with any other luma has already been drawn on and is kept.
            const uint8_t under = a.picture.Luma(x, y);
            if (under != kWaveformBackground && under != a.graticuleLevel)
                continue;
            const int c0 = map[static_cast<size_t>(j)];
            if (c0 >= a.columns)
                continue;
            // At least one column is searched even when several pixels show the same one. With 720
            // columns on 360 pixels, pixel 3 covers columns 6 and 7, and the widening adds column
            // 8.
            const int c1 = std::min(std::max(map[static_cast<size_t>(j) + 1], c0 + 1) + extra, a.columns);
            int found = -1;
            size_t at = 0;
            // The search runs from the lowest level of the block upwards and from left to right;
            // the first cell with a count decides brightness and chroma, not the largest one.
            for (int l = l0; l < l1 && found < 0; ++l)
            {
                const size_t rowAt = static_cast<size_t>(a.levels - 1 - l) * a.columns;
                for (int c = c0; c < c1; ++c)
                    if (a.counts[rowAt + c] > 0)
                    {
                        found = a.counts[rowAt + c];
                        at = rowAt + c;
                        break;
                    }
            }
            if (found < 0)
                continue;
            if (coloured)
                a.picture.PutPixel(x, y, a.cb[at], 100, a.cr[at]);
            else
                a.picture.Luma(x, y) = table[std::min(found, 254)];
        }
    }
    return 0;
}

namespace {

// The picture and setting code of a waveform pane; false when there is nothing to draw into.
bool WaveformPaneOf(AnalysisBuffer& buffer, int pane, bool outputTarget, PaneTarget& picture, int& setting)
{
    picture = PanePictureOf(buffer, pane, outputTarget);
    const int wi = WaveformIndexOf(buffer, pane);
    if (!picture.Valid() || wi < 0)
        return false;
    setting = buffer.graph[wi];
    return true;
}

} // namespace

// Draws one component over the full inner width. The lock covers the chroma rebuild and is
// released before the graticule and the trace.
int DrawWaveformSingle(AnalysisBuffer& buffer, int pane, bool outputTarget, PaneDrawState& state)
{
    PaneTarget picture;
    int setting = 0;
    if (!WaveformPaneOf(buffer, pane, outputTarget, picture, setting))
        return 0;
    const WaveformChoice choice = ChooseWaveformRecord(setting, buffer.waveform_any != 0);
    // Unless all components are analysed, the setting must be of the kind the buffer holds, RGB or
    // not; otherwise the pane is left as it is, without a graticule.
    if (buffer.component_mask != kComponentsAll && choice.rgb != (buffer.rgb != 0 ? 1 : 0))
        return 0;
    const HighlightSettings hl{buffer.highlight_settings};
    const AnalysisPlane* plane = UsablePlane(buffer, choice.record);
    {
        // Panes of one instance may show the same record: its planes are rebuilt by one of them.
        std::lock_guard<std::mutex> lock(PanesLock(state));
        if (const int rc = PrepareWaveformColours(buffer, choice.rgb, setting, plane ? plane->height : 0, choice.component, hl))
            return rc;
    }
    DrawGraticuleOnce(buffer, pane, state, [&] {
        DrawWaveformGraticule(buffer, picture, picture.height, picture.width, state.margin_x, state.margin_y,
                              choice.component + 3 * choice.rgb, choice.record, pane);
    });
    // Tested after the graticule, so a pane without a usable record still shows its scale.
    if (!plane)
        return 0;
    const WaveformKernelArgs args = KernelArgs(buffer, *plane, picture, state, 0, picture.width - 2 * state.margin_x);
    const int selectedRow = std::max(RegionWord(buffer.region.selected_row), 0);
    // A selected row alone does not bring in the dense kernel here, unlike in the parade.
    if (buffer.graph_style.enlarged || buffer.graph_style.bold)
        RenderWaveformPlaneDense(args, selectedRow);
    else
        RenderWaveformPlane(args);
    return 0;
}

int DrawWaveformParade(AnalysisBuffer& buffer, int pane, bool outputTarget, PaneDrawState& state)
{
    PaneTarget picture;
    int setting = 0;
    if (!WaveformPaneOf(buffer, pane, outputTarget, picture, setting))
        return 0;
    const int innerW = picture.width - 2 * state.margin_x;
    const int selectedRow = RegionWord(buffer.region.selected_row);
    const bool dense = buffer.graph_style.enlarged || buffer.graph_style.bold || selectedRow >= 1;
    const int firstSample = RegionWord(buffer.region.first_sample), lastSample = RegionWord(buffer.region.last_sample);
    // A region of fewer than two samples draws nothing. The difference is taken in 64 bits, as two
    // extreme words could overflow 32.
    if ((static_cast<int64_t>(lastSample) - firstSample) / 2 <= 0 || (!dense && innerW <= 2 * state.margin_x))
        return 0;
    const int rgb = (setting & kWaveRGB) ? 1 : 0;
    const HighlightSettings hl{buffer.highlight_settings};
    {
        std::lock_guard<std::mutex> lock(PanesLock(state));
        // The three records are prepared under one lock, before the first of them is drawn.
        for (int c = 0; c < 3; ++c)
        {
            const AnalysisPlane* plane = UsablePlane(buffer, c + 4 * rgb);
            if (const int rc = PrepareWaveformColours(buffer, rgb, setting, plane ? plane->height : 0, c, hl))
                return rc;
        }
    }
    if (firstSample < 0 || lastSample < 0 || RegionWord(buffer.region.first_row) < 0 || RegionWord(buffer.region.last_row) < 0)
        return 0;
    DrawGraticuleOnce(buffer, pane, state, [&] {
        DrawWaveformGraticule(buffer, picture, picture.height, picture.width, state.margin_x, state.margin_y, 3 * rgb,
                              4 * rgb, pane);
    });
    // Unlike the single waveform, the parade has drawn its graticule by now, so a mismatch leaves
    // an empty scale.
    if (buffer.component_mask != kComponentsAll && rgb != (buffer.rgb != 0 ? 1 : 0))
        return 0;
    for (int c = 0; c < 3; ++c)
    {
        const AnalysisPlane* plane = UsablePlane(buffer, c + 4 * rgb);
        int offset = 0, areaWidth = 0;
        WaveformParadeArea(innerW, c, offset, areaWidth);
        // A component without a usable record leaves its third empty, and the others are still
        // drawn.
        if (!plane || areaWidth <= 0)
            continue;
        const WaveformKernelArgs args = KernelArgs(buffer, *plane, picture, state, offset, areaWidth);
        if (dense)
            RenderWaveformPlaneDense(args, std::max(selectedRow, 0));
        else
            RenderWaveformPlane(args);
    }
    return 0;
}

// Splits the inner width into thirds, rounded down to multiples of 4 so that the offsets keep
// whole pixel pairs. A width of 1000 gives areas of 328 pixels at 0, 332 and 664, with small gaps
// between them. Below 24 pixels the area width is zero or negative, and the caller skips it.
void WaveformParadeArea(int innerWidth, int component, int& offset, int& width)
{
    width = (innerWidth - 12) / 3 / 4 * 4;
    offset = component * (innerWidth / 3) / 4 * 4;
}

// A pane without a waveform render code takes the single path, which finds no setting for it and
// returns 0.
int DrawWaveformPane(AnalysisBuffer& buffer, int pane, bool outputTarget, PaneDrawState& state)
{
    const int wi = WaveformIndexOf(buffer, pane);
    if (wi >= 0 && (buffer.graph[wi] & kWaveParadeBits))
        return DrawWaveformParade(buffer, pane, outputTarget, state);
    return DrawWaveformSingle(buffer, pane, outputTarget, state);
}
