/*
 * Decodes generated colour-bar frames and compares the picture, waveform, vectorscope, CIE and
 * highlight images with values worked out separately here. Generated frames are cached per
 * standard; MakeFrame wraps one in a SliceTestFrame in one of three memory layouts, and Decode
 * then fills the frame's AnalysisBuffer. SourceWord finds the sample behind a picture byte by its
 * own address arithmetic, so the decoder is not checked against itself. Settings such as the
 * component mask, highlight words or selected line are written into the buffer between
 * construction and Decode. The last test runs the slices on threads, joins them, and then lets the
 * pane drivers read the same buffer.
 */
#include "engine/SliceDecoding.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <mutex>
#include <cstring>
#include <thread>

#include "engine/AnalysisGeometry.h"
#include "engine/AnalysisPlanes.h"
#include "engine/SliceTestSupport.h"
#include "panes/Histogram.h"
#include "panes/Waveform.h"

namespace {

// Holds the full frame and a reduced geometry side by side: the samples are never cut, so a test
// can decode few lines or, with info, the whole frame.
struct Source
{
    // Geometry of the whole generated frame, matching raw line for line.
    KvVidStdInfo info{};
    std::vector<uint16_t> raw;
    // The geometry the tests decode: kDecodedLinesPerField active lines of each field.
    KvVidStdInfo picture{};
};

// Rows of a decoded 1080-line picture.
constexpr int kRows1080 = TestScaled(1080, 2 * kDecodedLinesPerField);

// The returned reference stays valid while other standards are added, because std::map does not
// move its nodes. The frame is shared by the tests, so whoever changes samples must copy raw
// first, as MarkedFields does.
const Source& Generated(const std::string& standard)
{
    static std::map<std::string, Source> cache;
    auto it = cache.find(standard);
    if (it == cache.end())
    {
        Source s;
        std::string error;
        if (!GenerateRawFrame(standard, s.info, s.raw, error))
            ADD_FAILURE() << error;
        // Only the geometry shrinks here. Raw frames still pass all of s.raw, so the stored line
        // numbers of both fields keep their meaning.
        s.picture = FirstActiveLines(s.info, kDecodedLinesPerField);
        it = cache.emplace(standard, std::move(s)).first;
    }
    return it->second;
}

// How the samples lie in memory; SourceWord has one address rule for each value.
enum class Layout
{
    // Full stored lines with blanking and timing words; the fields sit at the line numbers given
    // by m_Field1 and m_Field2.
    Raw,
    // Active samples alone, with field 2 starting at half the height.
    Video,
    Doubled
};

// One parameter set. The name becomes the suffix of the test name; the standard selects the
// generated source, which for Doubled is the 1080-line frame before doubling.
struct FrameCase
{
    const char* name;
    const char* standard;
    Layout layout;
};

// Raw passes the uncut samples and true as the third argument; the two layouts without blanking
// pass false and samples rebuilt from the reduced geometry.
SliceTestFrame MakeFrame(const FrameCase& c, int setting = kVideoFrame, int scope1024 = 0)
{
    const Source& s = Generated(c.standard);
    if (c.layout == Layout::Raw)
        return SliceTestFrame(s.picture, s.raw, true, setting, scope1024);
    if (c.layout == Layout::Video)
        return SliceTestFrame(s.picture, VideoLayoutOf(s.picture, s.raw), false, setting, scope1024);
    KvVidStdInfo info{};
    EXPECT_TRUE(KvapiSucceeded(KvapiGetVidStdInfo(KVAPI_VIDSTD_2160P50, KVAPI_VIDLNK_4K_QUAD_2SI, info)));
    std::vector<uint16_t> doubled = Doubled2160(VideoLayoutOf(s.picture, s.raw));
    // The doubled frame has fewer lines than a real 2160-line one, so the height is taken from the
    // words present: 3,840 pixels at 2 words make 7,680 words a line.
    info.m_Height = static_cast<int>(doubled.size() / 7680);
    return SliceTestFrame(info, std::move(doubled), false, setting, scope1024);
}

// The source word behind byte `byte` of picture pixel pair (x, y) with the frame setting.
uint16_t SourceWord(const SliceTestFrame& f, Layout layout, int x, int y, int byte)
{
    const KvVidStdInfo& i = f.info;
    // Halving keeps every second stored line and every second pixel pair. For x = 2, y = 1 the
    // pair starts at word 2 * 7680 + 8 = 15,368.
    if (layout == Layout::Doubled)
        return f.samples[static_cast<size_t>(2 * y) * 7680 + static_cast<size_t>(x / 2) * 8 + byte];
    const int fieldLine = i.m_IsInterlaced ? y / 2 : y;
    const int field = i.m_IsInterlaced ? y & 1 : 0;
    if (layout == Layout::Video)
    {
        const int line = fieldLine + field * (i.m_Height / 2);
        return f.samples[static_cast<size_t>(line) * i.m_Width * 2 + static_cast<size_t>(x / 2) * 4 + byte];
    }
    const int32_t* fl = field ? i.m_Field2 : i.m_Field1;
    const int line = fl[2] - 1 + fieldLine;
    // The timing and blanking words come before the active samples of a stored line and have to be
    // skipped.
    const int offset = i.m_NumSymsEav + i.m_NumSymsHanc + i.m_NumSymsSav;
    return f.samples[static_cast<size_t>(line) * i.m_NumSymsPerLine + offset + static_cast<size_t>(x / 2) * 4 + byte];
}

class SliceFrames : public ::testing::TestWithParam<FrameCase>
{
};

TEST_P(SliceFrames, PictureIsTheSamplesShiftedAndTheBarsAreCounted)
{
    const FrameCase c = GetParam();
    SliceTestFrame f = MakeFrame(c);
    AnalysisBuffer& b = *f.buffer;
    f.Decode();
    const bool hd = f.info.m_IsHd;
    const int w = b.pane_graphics_width, h = b.pane_graphics_height;
    // Only the raw 625-line case is 720 wide; the doubled frame is 3,840 pixels wide and comes out
    // halved to 1,920.
    ASSERT_EQ(w, c.layout == Layout::Raw && !hd ? 720 : 1920);
    ASSERT_EQ(h, hd || c.layout == Layout::Doubled ? kRows1080 : TestScaled(576, 2 * kDecodedLinesPerField));

    // The region and the picture.
    EXPECT_EQ(b.region.first_sample, 0);
    // The region counts samples horizontally, two per pixel, but rows vertically.
    EXPECT_EQ(b.region.last_sample, 2 * w);
    EXPECT_EQ(b.region.first_row, 0);
    EXPECT_EQ(b.region.last_row, h);
    int wrong = 0;
    // Steps by pixel pair, since four bytes (Cb, Y, Cr, Y) describe two pixels. The 10-bit words
    // lose their low 2 bits, so 800 becomes 200. Mismatches are summed so that a bad decode gives
    // one failure, not one per byte.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; x += 2)
            for (int k = 0; k < 4; ++k)
                wrong += f.Pixel(x, y, k) != ((SourceWord(f, c.layout, x, y, k) >> 2) & 0xFF);
    EXPECT_EQ(wrong, 0);

    // Each bar's columns: Y, Cb, Cr and R, G, B counts where the equations put them, nowhere else.
    const int barWidth = w / 8;
    // The 8-bit level of a component at 75 %: 16 + 164.25 = 180.25. A component that is off sits
    // at 16.
    const double on = 16 + 219 * 0.75;
    for (int bar = 0; bar < 8; ++bar)
    {
        const BarExpect e = ExpectedBar(hd, bar);
        // The margin of 4 columns keeps clear of the transitions between bars. The odd step of 7
        // makes x alternate between even and odd columns, so both pixels of a pair are sampled.
        for (int x = bar * barWidth + 4; x < (bar + 1) * barWidth - 4; x += 7)
        {
            // Looks at which levels of a column hold a count, not how many. Levels within 1 of the
            // rounded expectation are hits: for 180.25 these are 179 to 181. One count at another
            // level fails the column.
            const auto onlyNear = [&](int record, int column, double level, const char* what) {
                int hits = 0, away = 0;
                for (int l = 0; l < 256; ++l)
                    if (f.Count(record, column, l) > 0)
                        (std::abs(l - std::lround(level)) <= 1 ? hits : away) += 1;
                EXPECT_GT(hits, 0) << what << " bar " << bar << " column " << column;
                EXPECT_EQ(away, 0) << what << " bar " << bar << " column " << column;
            };
            onlyNear(kPlaneY, x, e.y, "Y");
            onlyNear(kPlaneCb, x / 2, e.cb, "Cb");
            onlyNear(kPlaneCr, x / 2, e.cr, "Cr");
            onlyNear(kPlaneR, x, e.r ? on : 16, "R");
            onlyNear(kPlaneG, x, e.g ? on : 16, "G");
            onlyNear(kPlaneB, x, e.b ? on : 16, "B");
        }
        // Vectorscope: column Cb, row 256 - Cr.
        int near = 0;
        for (int dc = -1; dc <= 1; ++dc)
            for (int dr = -1; dr <= 1; ++dr)
            {
                // Rows run downwards while Cr grows upwards, so Cb = Cr = 128 lands on column 128,
                // row 256 - 128 = 128. The 3 x 3 search absorbs rounding.
                const int col = static_cast<int>(std::lround(e.cb)) + dc, row = 256 - static_cast<int>(std::lround(e.cr)) + dr;
                near += b.planes[kPlaneVectorscope].data[static_cast<size_t>(row) * 256 + col];
            }
        EXPECT_GT(near, 0) << "vectorscope bar " << bar;
    }
    // 4:2:2 has one Cb and one Cr for two pixels, so these images are half as wide as the picture.
    EXPECT_EQ(b.planes[kPlaneCb].width, w / 2);
    EXPECT_EQ(b.planes[kPlaneCr].width, w / 2);

    // CIE: red, green, blue and white land on the cells their R, G, B give through the matrix.
    const struct
    {
        // Bar number and the CIE x, y expected for it: the Rec. 709 primaries for red, green and
        // blue, and D65 for white.
        int bar;
        double x, y;
    } targets[] = {{5, 0.64, 0.33}, {3, 0.30, 0.60}, {6, 0.15, 0.06}, {0, 0.3127, 0.3290}};
    for (const auto& t : targets)
    {
        const BarExpect e = ExpectedBar(hd, t.bar);
        // 0.5625 is 0.75 squared. The exact value does not matter for the result: it is the same
        // in all components that are on and cancels when X and Y are divided by the sum.
        const double c[3] = {e.r ? 0.5625 : 0.0, e.g ? 0.5625 : 0.0, e.b ? 0.5625 : 0.0};
        double xyz[3] = {};
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k)
                xyz[r] += kRgbToXyz709[3 * r + k] * c[k];
        const double sum = xyz[0] + xyz[1] + xyz[2];
        // A cell is 0.002 wide. For x = 0.64 the column is about 640 / 2 = 320; for y = 0.33 cy is
        // about 165, stored in row 449 - 165 = 284 because row 0 is the top.
        const int cx = static_cast<int>(xyz[0] / sum * 1000) / 2, cy = static_cast<int>(xyz[1] / sum * 1000) / 2;
        int found = 0, fx = 0, fy = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (b.planes[kPlaneCie].data[static_cast<size_t>(449 - (cy + dy)) * 400 + cx + dx] > 0)
                    ++found, fx = cx + dx, fy = cy + dy;
        // fx and fy hold the last counted cell of the 3 x 3 search. If none was found they stay 0,
        // and the checks against the targets fail as well.
        EXPECT_GT(found, 0) << "CIE bar " << t.bar;
        EXPECT_NEAR(fx * 2 / 1000.0, t.x, 0.01) << "bar " << t.bar;
        EXPECT_NEAR(fy * 2 / 1000.0, t.y, 0.01) << "bar " << t.bar;
    }
}

INSTANTIATE_TEST_SUITE_P(Bars, SliceFrames,
                         ::testing::Values(FrameCase{"Raw1080i50", "1080I50", Layout::Raw},
                                           FrameCase{"Raw625i50", "625I50", Layout::Raw},
                                           FrameCase{"Video1080i50", "1080I50", Layout::Video},
                                           FrameCase{"Halved2160p50", "1080I50", Layout::Doubled}),
                         [](const auto& info) { return std::string(info.param.name); });

// With 1,024 levels the images take the samples' 10 bits: Y at its 10-bit level, the vectorscope at
// column Cb and row 1,024 - Cr; the picture stays 8-bit.
TEST(SliceDecoding, ThousandLevels)
{
    SliceTestFrame f = MakeFrame(FrameCase{"", "1080I50", Layout::Raw}, kVideoFrame, 1);
    f.Decode();
    const AnalysisBuffer& b = *f.buffer;
    ASSERT_EQ(b.planes[kPlaneY].height, 1024);
    ASSERT_EQ(b.planes[kPlaneVectorscope].width, 1024);
    for (int bar = 0; bar < 8; ++bar)
    {
        const BarExpect e = ExpectedBar(true, bar);
        // The middle of a 240-pixel bar, far from the transitions.
        const int x = bar * 240 + 120;
        // Expected 8-bit values are scaled by 4 to the 10-bit scale: 180.25 becomes 721. The
        // tolerance of 2 below is therefore half an 8-bit level.
        const int y10 = static_cast<int>(std::lround(4 * e.y)), cb10 = static_cast<int>(std::lround(4 * e.cb)),
                  cr10 = static_cast<int>(std::lround(4 * e.cr));
        int near = 0;
        for (int d = -2; d <= 2; ++d)
            near += f.Count(kPlaneY, x, y10 + d);
        EXPECT_GT(near, 0) << "bar " << bar;
        int cells = 0;
        for (int dc = -2; dc <= 2; ++dc)
            for (int dr = -2; dr <= 2; ++dr)
                cells += b.planes[kPlaneVectorscope].data[static_cast<size_t>(1024 - cr10 + dr) * 1024 + cb10 + dc];
        EXPECT_GT(cells, 0) << "bar " << bar;
        EXPECT_NEAR(f.Luma(x, 3), e.y, 1.0);
    }
}

// Field 2's active lines of a raw 1080i frame get luma 200 (8-bit), so a row shows its field.
SliceTestFrame MarkedFields(int setting)
{
    // Marks field 2 over the full active range from s.info, but hands the reduced geometry to the
    // decoder. The samples are copied because the cached source is shared with other tests.
    const Source& s = Generated("1080I50");
    std::vector<uint16_t> raw = s.raw;
    const KvVidStdInfo& i = s.info;
    const int offset = i.m_NumSymsEav + i.m_NumSymsHanc + i.m_NumSymsSav;
    // Both limits are line numbers counted from 1 and the last one is included, hence <= here and
    // line - 1 in the address.
    for (int line = i.m_Field2[2]; line <= i.m_Field2[3]; ++line)
        for (int p = 0; p < i.m_Width / 2; ++p)
        {
            uint16_t* w = raw.data() + static_cast<size_t>(line - 1) * i.m_NumSymsPerLine + offset + 4 * p;
            // Words 1 and 3 of a pair are luma; chroma stays as generated. 800 >> 2 = 200 lies
            // above the brightest bar, about 180, so it cannot be mistaken for field 1.
            w[1] = w[3] = 800;
        }
    return SliceTestFrame(s.picture, std::move(raw), true, setting);
}

TEST(SliceDecoding, VideoSettingsOnAnInterlacedFrame)
{
    const struct
    {
        int setting;
        int width, height;
        int firstRow, lastRow;
        // Character k is the field expected at rows[k]: "1212" means interleaved fields, "1122"
        // field 1 above field 2.
        const char* fields; // per sampled row, 1 or 2: the field it shows
        int rows[4];
    } cases[] = {
        {kVideoFrame, 1920, kRows1080, 0, kRows1080, "1212", {0, 1, kRows1080 - 2, kRows1080 - 1}},
        {kVideoField1, 1920, kRows1080 / 2, 0, kRows1080 / 2, "1111", {0, 1, kRows1080 / 2 - 2, kRows1080 / 2 - 1}},
        {kVideoField2, 1920, kRows1080 / 2, 0, kRows1080 / 2, "2222", {0, 1, kRows1080 / 2 - 2, kRows1080 / 2 - 1}},
        {kVideoFields, 1920, kRows1080, 0, kRows1080, "1122", {0, kRows1080 / 2 - 1, kRows1080 / 2, kRows1080 - 1}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.setting);
        SliceTestFrame f = MarkedFields(c.setting);
        f.Decode();
        const AnalysisBuffer& b = *f.buffer;
        ASSERT_EQ(b.pane_graphics_width, c.width);
        ASSERT_EQ(b.pane_graphics_height, c.height);
        EXPECT_EQ(b.region.first_row, c.firstRow);
        EXPECT_EQ(b.region.last_row, c.lastRow);
        // Column 100 lies in the white bar, where unmarked lines stay near 180.
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(f.Luma(100, c.rows[k]) == 200 ? '2' : '1', c.fields[k]) << "row " << c.rows[k];
    }
    // The stored frame as it is: blanking, timing references and both fields.
    SliceTestFrame f = MarkedFields(kVideoStored);
    f.Decode();
    const AnalysisBuffer& b = *f.buffer;
    // The stored setting shows the whole line, two words per pixel, so the picture is wider than
    // the active 1,920 pixels.
    ASSERT_EQ(b.pane_graphics_width, f.info.m_NumSymsPerLine / 2);
    ASSERT_EQ(b.pane_graphics_height, 1125);
    EXPECT_EQ(b.region.first_row, 0);
    EXPECT_EQ(b.region.last_row, 1125);
    // Words before the active part; divided by 2 they give the picture column where the active
    // pixels begin. Rows count from 0 and line numbers from 1, so row m_Field2[2] is the second
    // active line of field 2.
    const int offset = f.info.m_NumSymsEav + f.info.m_NumSymsHanc + f.info.m_NumSymsSav;
    EXPECT_EQ(f.Luma(offset / 2 + 100, f.info.m_Field2[2]), 200); // a field-2 line at its stored place
    EXPECT_NE(f.Luma(offset / 2 + 100, f.info.m_Field1[2]), 200);
    EXPECT_EQ(f.Pixel(0, 30, 1), (f.samples[30 * f.info.m_NumSymsPerLine + 1] >> 2) & 0xFF); // the EAV's words
}

TEST(SliceDecoding, EdgeCases)
{
    const Source& s = Generated("1080I50");
    // Only field 2 is decoded with "Field 2": its columns are cleared and counted once per field-2 line.
    {
        SliceTestFrame f = MarkedFields(kVideoField2);
        f.Decode();
        int field1 = 0;
        for (int y = 0; y < kRows1080 / 2; ++y)
            field1 += f.Luma(10, y) != 200;
        EXPECT_EQ(field1, 0);
        EXPECT_GT(f.Count(kPlaneY, 10, 200), 0);
        // The luma that field 1 has in this column must have no count, which shows that field 1
        // stays out of the waveform as well as the picture.
        EXPECT_EQ(f.Count(kPlaneY, 10, static_cast<int>(ExpectedBar(true, 0).y)), 0);
    }
    // A width that is not a multiple of 8 pixels: the remainder right of the slices is left alone.
    {
        KvVidStdInfo info = s.picture;
        // 1916 = 239 * 8 + 4: the slices cover 1,912 pixels and the last four columns belong to
        // none.
        info.m_Width = 1916;
        info.m_IsInterlaced = false;
        std::vector<uint16_t> words(static_cast<size_t>(1916) * 2 * info.m_Height, 512);
        SliceTestFrame f(info, words, false, kVideoFrame);
        AnalysisBuffer& b = *f.buffer;
        // Filled after construction, when the plane exists, and before decoding, so that untouched
        // bytes still read 77. Decoded bytes read 512 >> 2 = 128.
        std::memset(b.picture_plane.get(), 77, b.picture_plane_bytes);
        f.Decode();
        EXPECT_EQ(f.Pixel(1910, 5, 1), 128);
        EXPECT_EQ(f.Pixel(1912, 5, 1), 77);
        EXPECT_EQ(f.Pixel(1914, 5, 3), 77);
    }
    // RGB picture mode with no component: black pairs.
    {
        SliceTestFrame f(s.picture, s.raw, true, kVideoFrame);
        f.buffer->rgb = 1;
        // With no component to show, luma is 0 and not the video black of 16; chroma stays neutral
        // at 128.
        f.buffer->component_mask = 0;
        f.Decode();
        for (int x : {0, 500, 1900})
            EXPECT_EQ((std::array<int, 4>{f.Pixel(x, 7, 0), f.Pixel(x, 7, 1), f.Pixel(x, 7, 2), f.Pixel(x, 7, 3)}),
                      (std::array<int, 4>{128, 0, 128, 0}));
    }
    // X + Y + Z at 3,000 or less adds nothing (black); a Cr of 0 is not counted.
    for (const int cr : {512, 0})
    {
        std::vector<uint16_t> words(static_cast<size_t>(1920) * 2 * s.picture.m_Height);
        // Luma 64 is 16 in 8 bits, black. With Cr 512 the CIE image is checked. With Cr 0 the
        // vectorscope is checked: its row would be 256 - 0 = 256, one past the last row.
        for (size_t i = 0; i < words.size(); i += 4)
            words[i] = 512, words[i + 1] = 64, words[i + 2] = static_cast<uint16_t>(cr), words[i + 3] = 64;
        SliceTestFrame f(s.picture, words, false, kVideoFrame);
        f.Decode();
        int cells = 0;
        const AnalysisPlane& p = f.buffer->planes[cr == 0 ? kPlaneVectorscope : kPlaneCie];
        for (int i = 0; i < p.width * p.height; ++i)
            cells += p.data[i];
        EXPECT_EQ(cells, 0) << (cr == 0 ? "vectorscope" : "CIE");
    }
}

TEST(SliceDecoding, ComponentDisplayInYCbCrMode)
{
    const Source& s = Generated("1080I50");
    const struct
    {
        // One hex digit per component: 0x100 is Y, 0x10 is Cb and 0x1 is Cr. A component that is
        // off is shown as 128.
        int mask;
        bool y, cb, cr;
    } cases[] = {{0x100, true, false, false}, {0x10, false, true, false}, {0x1, false, false, true}, {0x101, true, false, true}};
    for (const auto& c : cases)
    {
        SliceTestFrame f(s.picture, s.raw, true, kVideoFrame);
        f.buffer->component_mask = c.mask;
        f.Decode();
        const int x = 5 * 240 + 20; // the red bar
        const BarExpect e = ExpectedBar(true, 5);
        EXPECT_NEAR(f.Pixel(x, 9, 1), c.y ? e.y : 128, 1) << c.mask;
        EXPECT_NEAR(f.Pixel(x, 9, 0), c.cb ? e.cb : 128, 1) << c.mask;
        EXPECT_NEAR(f.Pixel(x, 9, 2), c.cr ? e.cr : 128, 1) << c.mask;
        // The mask acts on the waveform too: with Y off, the Y image is counted at 128. With Y on,
        // the rounded level or the one below it is accepted.
        EXPECT_GT(f.Count(kPlaneY, x, c.y ? static_cast<int>(std::lround(e.y)) : 128) +
                      f.Count(kPlaneY, x, c.y ? static_cast<int>(std::lround(e.y)) - 1 : 128),
                  0);
    }
}

TEST(SliceDecoding, HighlightPicture)
{
    const Source& s = Generated("1080I50");
    const BarExpect white = ExpectedBar(true, 0), red = ExpectedBar(true, 5);
    const struct
    {
        const char* name;
        int scope1024;
        // Scale of the ranges: 8 for 8-bit levels, 4 for 10-bit ones, so 170 to 190 and 680 to 760
        // are the same range.
        int unit;
        int colourIndex;
        int enables[3];
        // Low and high limits in pairs for Y, Cb and Cr.
        int ranges[6];     // in the unit's depth
        // The colours written below have luma 81 to 84, so the value tells which colour was
        // painted: 81 is colour 0, the colour of Y, and 83 is colour 2, the colour of Cr with
        // index 1.
        int whiteY, redY;  // highlight picture Y expected at a white and a red pixel (-1: the picture's own)
    } cases[] = {
        // Index 0: every enabled component inside its range paints colour 0.
        {"Y range, 8-bit", 0, 8, 0, {1, 0, 0}, {170, 190, 0, 0, 0, 0}, 81, -1},
        {"Y range in 10-bit units", 0, 4, 0, {1, 0, 0}, {680, 760, 0, 0, 0, 0}, 81, -1},
        {"Y range, 1024 levels", 1, 8, 0, {1, 0, 0}, {170, 190, 0, 0, 0, 0}, 81, -1},
        {"Y and Cr must both hold", 0, 8, 0, {1, 0, 1}, {40, 190, 0, 0, 200, 255}, -1, 81},
        // Other indexes: each component paints its own colour.
        {"index 1, Cr", 0, 8, 1, {1, 0, 1}, {170, 190, 0, 0, 200, 255}, 81, 83},
        {"index 1, Cr, 1024 levels", 1, 4, 1, {1, 0, 1}, {680, 760, 0, 0, 600, 1023}, 81, 83},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        SliceTestFrame f(s.picture, s.raw, true, kVideoFrame, c.scope1024);
        AnalysisBuffer& b = *f.buffer;
        // The flag is set before the pane graphics are allocated again at the same size, since the
        // result is read from the highlight plane.
        b.highlight = 1;
        AllocPaneGraphics(b, b.pane_graphics_width, b.pane_graphics_height);
        // Layout of the settings words used here: 0 the unit, 1 to 3 the enables, 7 to 12 the
        // ranges, 13 to 24 four colours of three components, 25 the colour index. Colour 2 thus
        // starts at word 13 + 6 = 19.
        int32_t* hl = b.highlight_settings;
        hl[0] = c.unit;
        for (int k = 0; k < 3; ++k)
            hl[1 + k] = c.enables[k];
        for (int k = 0; k < 6; ++k)
            hl[7 + k] = c.ranges[k];
        const int colours[4][3] = {{81, 90, 240}, {82, 54, 34}, {83, 128, 128}, {84, 1, 2}};
        for (int n = 0; n < 4; ++n)
            for (int k = 0; k < 3; ++k)
                hl[13 + 3 * n + k] = colours[n][k];
        hl[25] = c.colourIndex;
        f.Decode();
        // Luma at row 11, two bytes per pixel with luma in the odd byte: for x = 100 this is
        // (21120 + 100) * 2 + 1 = 42441.
        const auto hY = [&](int x) { return b.highlight_plane[(static_cast<size_t>(11) * 1920 + x) * 2 + 1]; };
        EXPECT_EQ(hY(100), c.whiteY >= 0 ? c.whiteY : static_cast<int>(std::lround(white.y))) << "white";
        EXPECT_EQ(hY(5 * 240 + 20), c.redY >= 0 ? c.redY : static_cast<int>(std::lround(red.y))) << "red";
        // Black lies below the lowest Y limit used, 40, and its neutral Cr is outside the Cr
        // ranges, so no case may paint it.
        EXPECT_EQ(hY(7 * 240 + 20), 16) << "black stays";
    }
}

TEST(SliceDecoding, SelectedLineMarkerAndCounts)
{
    const Source& s = Generated("1080I50");
    SliceTestFrame f(s.picture, s.raw, true, kVideoFrame);
    AnalysisBuffer& b = *f.buffer;
    b.select_line = 1;
    b.selected_line = 600; // field 2, its 17th active line
    f.Decode();
    // The 17th active line has index 16 in its field, and field 2 takes the odd rows: 2 * 16 + 1 =
    // 33.
    const int row = 2 * (600 - s.info.m_Field2[2]) + 1;
    EXPECT_EQ(b.region.selected_row, row);
    // The marker spans the full width as luma 0, so both edge columns are checked. The row above
    // belongs to field 1 and must keep its picture.
    for (int x : {0, 7, 960, 1919})
        EXPECT_EQ(f.Luma(x, row), 0);
    EXPECT_NE(f.Luma(100, row - 1), 0);
    // Only the selected line is counted.
    int total = 0;
    for (int l = 0; l < 256; ++l)
        total += f.Count(kPlaneY, 100, l);
    // One decoded line adds one count to a column; more would mean that other lines were counted.
    EXPECT_EQ(total, 1);
    // A selected line outside the picture: row 1.
    b.selected_line = 3;
    f.Decode();
    EXPECT_EQ(b.region.selected_row, 1);
}

TEST(SliceDecoding, ArbitraryWordsAndGeometryStayInside)
{
    // The whole frame, so that a geometry past the sample buffer reaches its end.
    const Source& s = Generated("625I50");
    std::vector<uint16_t> words(s.raw.size());
    uint32_t seed = 12345;
    // A fixed seed makes the words repeatable. They use all 16 bits, so many exceed the 10-bit
    // range that real samples have.
    for (uint16_t& w : words)
        w = static_cast<uint16_t>((seed = seed * 1664525u + 1013904223u) >> 16);
    for (int scope : {0, 1})
    {
        SliceTestFrame f(s.info, words, true, kVideoFrame, scope);
        AnalysisBuffer& b = *f.buffer;
        b.highlight = 1;
        AllocPaneGraphics(b, b.pane_graphics_width, b.pane_graphics_height);
        b.highlight_settings[25] = 3;
        b.rgb = 1;
        b.component_mask = 0x110;
        f.Decode();
        // Geometry past the sample buffer: nothing is read outside it.
        b.fields[0].line_length = b.fields[1].line_length = 1 << 20;
        // 2^20 lines of 2^20 words put the last line near word 2^40, beyond both the buffer and
        // 32-bit arithmetic. These values stay in place for the next decode, which adds a negative
        // blanking. There is no expectation to check: the test passes by finishing.
        b.fields[0].last_active = b.fields[1].last_active = 1 << 20;
        f.Decode();
        b.fields[0].blanking = -5;
        f.Decode();
    }
}

// The four slices of one frame on four threads, then the other panes' drivers reading the buffer.
TEST(SliceDecoding, SlicesInParallelThenPaneDrivers)
{
    const Source& s = Generated("1080I50");
    SliceTestFrame f(s.picture, s.raw, true, kVideoFrame);
    AnalysisBuffer& b = *f.buffer;
    b.graph[0] = kWaveYCbCr;
    b.graph[1] = kWaveY;
    std::vector<std::thread> threads;
    // The slice number is captured by value because the loop variable changes while the threads
    // run; the buffer is shared by reference.
    for (int slice = 0; slice < kSliceCount; ++slice)
        threads.emplace_back([&b, slice] { Slice_decoding(b, slice); });
    // All slices must be finished before the images are compared or drawn.
    for (auto& t : threads)
        t.join();
    SliceTestFrame serial(s.picture, s.raw, true, kVideoFrame);
    serial.buffer->graph[0] = kWaveYCbCr;
    serial.buffer->graph[1] = kWaveY;
    serial.Decode();
    // Byte equality is a fair demand even for the shared images: saturating increments give the
    // same total in whatever order the slices arrive.
    EXPECT_EQ(std::memcmp(b.planes[kPlaneVectorscope].data.get(), serial.buffer->planes[kPlaneVectorscope].data.get(), 256 * 256), 0);
    EXPECT_EQ(std::memcmp(b.planes[kPlaneCie].data.get(), serial.buffer->planes[kPlaneCie].data.get(), 400 * 450), 0);
    EXPECT_EQ(std::memcmp(b.picture_plane.get(), serial.buffer->picture_plane.get(), b.picture_plane_bytes), 0);

    f.AddPane(1, kRenderCodeWaveform1, 640, 360);
    f.AddPane(2, kRenderCodeWaveform1 + 1, 640, 360);
    f.AddPane(3, kRenderCodeHistogram, 640, 360);
    std::mutex panes;
    PaneDrawState states[3];
    // The joined thread objects are still in the vector; joining them a second time in the loop
    // below would throw.
    threads.clear();
    for (int p = 0; p < 3; ++p)
    {
        // Each driver has its own draw state, while all three share one lock. The states and the
        // mutex are captured by reference and outlive the threads, which are joined in this scope.
        states[p].panes_lock = &panes;
        // p is copied for the same reason as the slice number above. Panes are numbered from 1, so
        // p = 0 draws pane 1 and p = 2 the histogram in pane 3.
        threads.emplace_back([&, p] {
            if (p < 2)
                DrawWaveformPane(b, p + 1, false, states[p]);
            else
                DrawHistogram(b, 3, false, states[p]);
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(b.graticule_drawn[1], 1);
    EXPECT_EQ(b.graticule_drawn[2], 1);
}

} // namespace
