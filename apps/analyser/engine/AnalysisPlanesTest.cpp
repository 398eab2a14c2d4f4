/*
 * Tests plane sizes, initial contents and interior pointers, the colour and CIE tables, the field
 * geometry and the set-up of a pane from a host. Expected values come from literal numbers or from
 * equations worked out again in the test, so an error in the tables is not simply repeated. Most
 * tests fill a standalone buffer, for which BufferFor supplies real properties of a video
 * standard. The last one runs PreparePaneBuffers on a pool, with a fake host that serves fixed
 * answers and counts background loads.
 */
#include "engine/AnalysisPlanes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <cmath>

#include <kvapi/KvVidStd.h>

#include "engine/AnalysisGeometry.h"
#include "engine/AnalysisPool.h"
#include "engine/ColourTables.h"

namespace {

// Returns a heap buffer whose video_info describes the given standard. The check inside is an
// EXPECT because ASSERT can only be used in functions that return void.
std::unique_ptr<AnalysisBuffer> BufferFor(int vidStd)
{
    auto b = std::make_unique<AnalysisBuffer>();
    KvVidStdInfo info{};
    // A 4K standard is queried with a quad-link type, the others with -1 for the link.
    const int link = KvVidStdIs4k(vidStd) ? KVAPI_VIDLNK_4K_QUAD_2SI : -1;
    EXPECT_EQ(KvapiGetVidStdInfo(vidStd, link, info), KVAPI_OK);
    b->video_info = info;
    return b;
}

} // namespace

TEST(AnalysisPlanes, PanePictureSizes)
{
    // Rows with category 2 or 3 must ignore the mode. The others run through it: 1 and 2 give one
    // field, 16 the whole raster, and 0, 4 and 8 take the default branch, where 2160p is halved.
    struct Case
    {
        int vidStd, category, mode, w, h;
    } cases[] = {
        {KVAPI_VIDSTD_1080I50, 2, 4, 2640, 1125},  {KVAPI_VIDSTD_625I50, 3, 4, 864, 625},
        {KVAPI_VIDSTD_2160P50, 2, 4, 1920, 1080},  {KVAPI_VIDSTD_1080I50, 1, 1, 1920, 540},
        {KVAPI_VIDSTD_1080I50, 1, 2, 1920, 540},   {KVAPI_VIDSTD_720P50, 0, 16, 1980, 750},
        {KVAPI_VIDSTD_1080I50, 1, 4, 1920, 1080},  {KVAPI_VIDSTD_2160P50, 1, 8, 1920, 1080},
        {KVAPI_VIDSTD_525I59_94, 1, 0, 720, 487},
    };
    for (const Case& c : cases)
    {
        auto b = BufferFor(c.vidStd);
        b->stream_mirror.ribbon_category = c.category;
        b->picture_mode = c.mode;
        int w = 0, h = 0;
        GetPanePictureSize(*b, w, h);
        EXPECT_EQ(w, c.w) << c.vidStd << " " << c.category << " " << c.mode;
        EXPECT_EQ(h, c.h) << c.vidStd << " " << c.category << " " << c.mode;
    }
}

TEST(AnalysisPlanes, PaneGraphics)
{
    struct Case
    {
        int vidStd, w, h, expectW, expectH, highlight;
    } cases[] = {
        {KVAPI_VIDSTD_2160P50, 3840, 2160, 1920, 1080, 0},
        {KVAPI_VIDSTD_1080I50, 1920, 1080, 1920, 1080, 1},
        {KVAPI_VIDSTD_625I50, 720, 576, 720, 576, 0},
    };
    for (const Case& c : cases)
    {
        auto b = BufferFor(c.vidStd);
        b->highlight = c.highlight;
        EXPECT_EQ(AllocPaneGraphics(*b, c.w, c.h), 0);
        EXPECT_EQ(b->pane_graphics_width, c.expectW);
        EXPECT_EQ(b->pane_graphics_height, c.expectH);
        ASSERT_EQ(b->picture_plane_bytes, static_cast<size_t>(c.expectW) * c.expectH * 2);
        const uint8_t* p = b->picture_plane.get();
        // Looking at the last group of four shows that the doubling copies reached the end and
        // kept the pattern in phase.
        const size_t last = b->picture_plane_bytes - 4;
        EXPECT_EQ(p[0], 128);
        EXPECT_EQ(p[1], 16);
        EXPECT_EQ(p[last + 2], 128);
        EXPECT_EQ(p[last + 3], 16);
        EXPECT_EQ(b->highlight_plane != nullptr, c.highlight != 0);
        ASSERT_NE(b->audio_overlay, nullptr);
        EXPECT_EQ(kAudioOverlayBytes, 316800);
        // The first and last byte of the overlay's final group: chroma 128 and luma 0.
        EXPECT_EQ(b->audio_overlay[316796], 128);
        EXPECT_EQ(b->audio_overlay[316799], 0);
        for (int32_t w : b->rebuild)
            EXPECT_EQ(w, 1);
    }
}

TEST(AnalysisPlanes, PaneGraphicsOfTheSameSizeAreClearedInPlace)
{
    auto b = BufferFor(KVAPI_VIDSTD_1080I50);
    b->highlight = 1;
    AllocPaneGraphics(*b, 1920, 1080);
    uint8_t* plane = b->picture_plane.get();
    // The value 7 occurs in neither pattern, so a byte that was not cleared again will show.
    std::memset(plane, 7, b->picture_plane_bytes);
    std::memset(b->highlight_plane.get(), 7, b->picture_plane_bytes);
    std::memset(b->audio_overlay.get(), 7, kAudioOverlayBytes);
    AllocPaneGraphics(*b, 1920, 1080);
    // An unchanged address shows that the plane was reused. Renderers may go on using the same
    // block when a frame asks for equal dimensions.
    EXPECT_EQ(b->picture_plane.get(), plane);
    // Compared whole with what they must hold (the first byte that differs is named).
    const auto firstDifference = [](const uint8_t* p, const std::vector<uint8_t>& expected) {
        if (std::memcmp(p, expected.data(), expected.size()) == 0)
            return std::string();
        // The loop needs no bound, because memcmp has already established that a differing byte
        // exists.
        size_t i = 0;
        while (p[i] == expected[i])
            ++i;
        return "byte " + std::to_string(i);
    };
    std::vector<uint8_t> black(b->picture_plane_bytes);
    for (size_t i = 0; i < black.size(); i += 4)
        black[i] = 128, black[i + 1] = 16, black[i + 2] = 128, black[i + 3] = 16;
    EXPECT_EQ(firstDifference(b->picture_plane.get(), black), "");
    EXPECT_EQ(firstDifference(b->highlight_plane.get(), black), "");
    std::vector<uint8_t> overlay(kAudioOverlayBytes);
    // Even bytes are chroma at 128 and odd bytes are luma at 0, the clear pattern.
    for (size_t i = 0; i < overlay.size(); ++i)
        overlay[i] = (i & 1) ? 0 : 128;
    EXPECT_EQ(firstDifference(b->audio_overlay.get(), overlay), "");
    // Without highlighting the highlight plane goes; another size makes the picture plane anew.
    b->highlight = 0;
    AllocPaneGraphics(*b, 1280, 720);
    EXPECT_EQ(b->highlight_plane, nullptr);
    EXPECT_EQ(b->picture_plane_bytes, 1280u * 720 * 2);
    // The last byte of the new plane is a luma byte, hence 16.
    EXPECT_EQ(b->picture_plane[1280 * 720 * 2 - 1], 16);
}

TEST(AnalysisPlanes, VectorscopeRampsAndCentre)
{
    for (int scope : {0, 1})
    {
        AnalysisBuffer b;
        AllocVectorscope(b, scope);
        const AnalysisPlane& p = b.planes[kPlaneVectorscope];
        const int n = scope ? 1024 : 256, a = scope ? 4 : 1;
        ASSERT_EQ(p.bytes, static_cast<size_t>(n) * n * 3);
        const size_t cells = static_cast<size_t>(n) * n;
        EXPECT_EQ(p.data[cells - 1], 0);
        // The remainders keep one pair of numbers valid for both sizes: row 300 and column 777 in
        // the large plane, row 44 and column 9 in the small one. The large plane then expects 777
        // / 4 = 194 and, for 1024 - 75 = 949, the byte 181.
        const int row = 300 % n, col = 777 % n;
        EXPECT_EQ(p.data[cells + static_cast<size_t>(row) * n + col], static_cast<uint8_t>(col / a));
        EXPECT_EQ(p.data[2 * cells + static_cast<size_t>(row) * n + col], static_cast<uint8_t>(n - row / a));
        // Middle row and middle column: offset 32,896 for 256 and 524,800 for 1024.
        EXPECT_EQ(p.centre - p.data.get(), static_cast<ptrdiff_t>(n / 2) * n + n / 2);
        EXPECT_EQ(p.cached[0], -1);
        EXPECT_EQ(p.mode, scope);
        EXPECT_EQ(p.valid, 1);
    }
}

TEST(AnalysisPlanes, CieAndWaveformPlanes)
{
    AnalysisBuffer b;
    AllocCie(b, 1);
    for (int k : {kPlaneCie, kPlaneCieBackground})
    {
        const AnalysisPlane& p = b.planes[k];
        ASSERT_EQ(p.bytes, 540000u);
        EXPECT_EQ(p.width, 400);
        EXPECT_EQ(p.height, 450);
        // The two bytes on either side of the boundary between counts and colours: 400 * 450 =
        // 180,000 cells come first.
        EXPECT_EQ(p.data[179999], 0);
        EXPECT_EQ(p.data[180000], 128);
        EXPECT_EQ(p.second - p.data.get(), 180000);
        EXPECT_EQ(p.third - p.data.get(), 360000);
    }
    EXPECT_EQ(b.planes[kPlaneCie].last_row - b.planes[kPlaneCie].data.get(), 179600);

    for (int vidStd : {KVAPI_VIDSTD_1080I50, KVAPI_VIDSTD_2160P50})
        for (int scope : {0, 1})
        {
            auto w = BufferFor(vidStd);
            AllocWaveform(*w, 1920, scope);
            // The width passed in is 1920 for both standards, and AllocWaveform halves it for 4K.
            // The chroma planes are half as wide again, 960 or 480.
            const int width = KvVidStdIs4k(vidStd) ? 960 : 1920, levels = scope ? 1024 : 256;
            for (int k : {kPlaneY, kPlaneR, kPlaneG, kPlaneB, kPlaneCb, kPlaneCr})
            {
                const AnalysisPlane& p = w->planes[k];
                const int pw = (k == kPlaneCb || k == kPlaneCr) ? width / 2 : width;
                ASSERT_EQ(p.width, pw);
                ASSERT_EQ(p.height, levels);
                const size_t cells = static_cast<size_t>(pw) * levels;
                EXPECT_EQ(p.bytes, cells * 3);
                EXPECT_EQ(p.data[cells - 1], 0);
                EXPECT_EQ(p.data[cells], 128);
                EXPECT_EQ(p.second - p.data.get(), static_cast<ptrdiff_t>(levels - 1) * pw);
                EXPECT_EQ(p.scale, 1);
            }
        }
}

TEST(AnalysisPlanes, AudioAndStandardPictures)
{
    AnalysisBuffer b;
    EXPECT_EQ(AllocAudioBuffers(b), 136000);
    EXPECT_EQ(b.audio_capacity, 4000); // a 23.98 Hz frame carries 2,002 samples at 48 kHz
    // The last of the 16 channels and its last sample stand for the rest: the allocation went all
    // the way and the samples start at zero.
    ASSERT_NE(b.audio[15], nullptr);
    EXPECT_EQ(b.audio[15][3999], 0);

    EXPECT_EQ(AllocStdPicture(b, 2, 38, 82), 0);
    int vidStd = -1;
    ASSERT_EQ(KvapiIoStd2VidStd(38, 82, vidStd), KVAPI_OK);
    KvVidStdInfo info{};
    ASSERT_EQ(KvapiGetVidStdInfo(vidStd, info), KVAPI_OK);
    EXPECT_EQ(b.std_pictures[2].width, info.m_Width);
    EXPECT_EQ(b.std_pictures[2].stride, info.m_Width * 2);
    EXPECT_NE(b.std_pictures[2].data, nullptr);
    // The result is 0 here as well, so only the null data pointer tells this case from a success.
    EXPECT_EQ(AllocStdPicture(b, 3, 9999, 9999), 0); // a failed query allocates nothing
    EXPECT_EQ(b.std_pictures[3].data, nullptr);
}

TEST(AnalysisPlanes, ColourSetsHoldTwoVariants)
{
    ColourTableSet sets[2];
    AnalysisBuffer a, b, c;
    // The third argument ends up in the set's hd, and the fourth chooses between 256 and 1024
    // levels. The two requests differ in the latter alone and still need a set each.
    SelectAccumulationPlanes(sets, a, 1, 0);
    SelectAccumulationPlanes(sets, b, 1, 1);
    EXPECT_EQ(a.colour_set, 0);
    EXPECT_EQ(b.colour_set, 1);
    EXPECT_EQ(sets[0].n, 256);
    EXPECT_EQ(sets[1].n, 1024);
    SelectAccumulationPlanes(sets, a, 1, 0); // both held: nothing rebuilt
    EXPECT_EQ(a.colour_set, 0);
    // A third combination rebuilds the set the asking buffer did not use last.
    SelectAccumulationPlanes(sets, a, 0, 0);
    // Buffer a used set 0 last, so set 1 is rebuilt. Buffer b was served from set 1 and still
    // holds that index, so it has to select again before it relies on the tables.
    EXPECT_EQ(a.colour_set, 1);
    EXPECT_EQ(sets[1].hd, 0);
    EXPECT_EQ(sets[0].hd, 1);
    SelectAccumulationPlanes(sets, c, 1, 1);
    EXPECT_EQ(c.colour_set, 0); // neither holds (1, HD): c never used one, so A is rebuilt
    EXPECT_EQ(sets[0].n, 1024);
}

TEST(AnalysisPlanes, ColourTablesFollowTheirEquations)
{
    ColourTableSet set;
    for (int hd : {0, 1})
    {
        // The same set is built twice, so the second pass also shows that the HD tables fully
        // replace the SD ones at the checked cells.
        ASSERT_TRUE(BuildColourTables(set, 0, hd));
        const double m[6] = {hd ? 1.5748 : 1.402,   hd ? -0.0002 : 0.001, hd ? -0.4681 : -0.714,
                             hd ? -0.1873 : -0.344, hd ? 0.0001 : -0.001, hd ? 1.8556 : 1.772};
        for (int row : {0, 77, 128, 255})
            for (int col : {0, 13, 128, 200})
            {
                // Columns run over Cr and rows over Cb, both centred on 128.
                const size_t k = static_cast<size_t>(row) * 256 + col;
                const double cr = col - 128, cb = row - 128;
                // Studio-range chroma: the offsets are on the luma's 219 steps.
                const double studio = 219.0 / 224.0;
                // For HD at row 128, column 200, Cr is 72 and Cb is 0: 72 * 1.5748 * 219 / 224 is
                // about 110.85, which rounds to 111.
                EXPECT_EQ(set.Plane(0)[k], static_cast<int16_t>(std::lround((cr * m[0] + cb * m[1]) * studio)));
                EXPECT_EQ(set.Plane(1)[k], static_cast<int16_t>(std::lround((cr * m[2] + cb * m[3]) * studio)));
                EXPECT_EQ(set.Plane(2)[k], static_cast<int16_t>(std::lround((cr * m[4] + cb * m[5]) * studio)));
            }
        // 11.4 + 117.4 = 128.8 is truncated to 128, unlike the chroma tables above, which round.
        // The expectation is the same for SD and HD.
        EXPECT_EQ(set.luma[0][200 * 256 + 100], static_cast<uint8_t>(100 * 0.114 + 200 * 0.587));
        EXPECT_EQ(set.v[0 * 256 + 255], 0);   // clipped below
        EXPECT_EQ(set.v[255 * 256 + 0], 254); // clipped above
    }
    // The targets are 100 % bars: (Cb, Cr) from the BT.601 and BT.709 equations, within the table's
    // truncation.
    const double rgb[6][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {1, 0, 1}, {0, 1, 1}};
    // One set carries the targets of both standards whatever it was last built for: 12 values for
    // BT.601, then 12 for BT.709, as Cb and Cr pairs for red, green, blue, yellow, magenta and
    // cyan.
    for (int row = 0; row < 2; ++row)
    {
        const double kr = row ? 0.2126 : 0.299, kb = row ? 0.0722 : 0.114;
        for (int i = 0; i < 6; ++i)
        {
            const double y = kr * rgb[i][0] + (1 - kr - kb) * rgb[i][1] + kb * rgb[i][2];
            const double cb = 128 + 112 * (rgb[i][2] - y) / (1 - kb);
            const double cr = 128 + 112 * (rgb[i][0] - y) / (1 - kr);
            // For BT.601 red, y is 0.299, so Cb is 128 - 112 * 0.299 / 0.886, about 90.2, and Cr
            // is exactly 240.
            EXPECT_NEAR(set.markers[static_cast<size_t>(row * 12 + i * 2)], cb, 1.0) << row << " " << i;
            EXPECT_NEAR(set.markers[static_cast<size_t>(row * 12 + i * 2 + 1)], cr, 1.0) << row << " " << i;
        }
    }
}

TEST(AnalysisPlanes, CieTablesFollowTheirMatrices)
{
    for (int standard : {709, 2020})
    {
        ColourTableSet set;
        AnalysisBuffer b;
        BuildCieTables(set, b, standard);
        // The buffer takes over the set's pointers, so the set must outlive the buffer's use of
        // them.
        ASSERT_EQ(b.cie_tables, set.cie_pointers);
        const double* m = standard == 709 ? kRgbToXyz709 : kRgbToXyz2020;
        for (int i : {0, 15, 16, 100, 235, 255})
        {
            // Codes up to 16 give zero, and 235 gives exactly 1. Code 255 gives about 1.09, so
            // values above white are not clipped.
            const double v = i > 15 ? (i - 16) / 219.0 : 0.0;
            for (int k = 0; k < 9; ++k)
                EXPECT_EQ(b.cie_tables[k][i], static_cast<int32_t>(v * v * m[k] * 1000000.0)) << i << " " << k;
        }
        EXPECT_EQ(b.cie_tables[0][235], standard == 709 ? 412391 : 636958);
    }
}

TEST(AnalysisGeometry, FormatIndexAndFields)
{
    // Mostly the two ends of each run of codes, where an offset error would show. 48 and 64 lie
    // outside the runs and must come back unchanged.
    const int table[][2] = {{86, 1}, {1, 1}, {87, 2}, {2, 2}, {78, 3}, {85, 10}, {68, 11}, {72, 15}, {65, 16},
                            {67, 18}, {73, 19}, {77, 23}, {54, 24}, {59, 29}, {48, 48}, {64, 64}};
    for (const auto& row : table)
        EXPECT_EQ(VidStd2FormatIndex(row[0]), row[1]) << row[0];

    auto b = BufferFor(KVAPI_VIDSTD_1080I50);
    SetAnalysisGeometry(*b, b->video_info, 1);
    EXPECT_EQ(b->format_index, 16);
    EXPECT_EQ(b->fields[0].line_length, 5280);
    EXPECT_EQ(b->fields[0].blanking, 5280 - 3840);
    EXPECT_EQ(b->fields[0].first_line, 0);
    EXPECT_EQ(b->fields[1].first_line, b->video_info.m_Field2[0] - 1);
    EXPECT_EQ(b->fields[0].rate_x100, 2500);
    EXPECT_EQ(b->fields[0].frame_bytes, 5280 * 1125 * 2);
    // The second call works on the same buffer, so the full-frame values in the field records have
    // to be overwritten by those of the active picture.
    SetAnalysisGeometry(*b, b->video_info, 0);
    EXPECT_EQ(b->fields[0].line_length, 3840);
    EXPECT_EQ(b->fields[0].last_active, 540);
    EXPECT_EQ(b->fields[1].first_active, 540);
    EXPECT_EQ(b->fields[1].last_active, 1080);
    EXPECT_EQ(b->slices.picture_lines, 1080 + 540 - 0 - 0);
}

namespace {

// Gives the same context and device entry for every index, so a test changes the fields between
// calls instead of setting up several inputs.
struct Host : IPaneBufferHost
{
    PaneContextInfo ctx;
    PaneDeviceEntry entry;
    // Word 1 alone turns highlighting on. The 4 in word 0 has no part in that decision.
    int32_t highlight[26] = {4, 1, 0, 0};
    PaneContextInfo Context(int) const override { return ctx; }
    const PaneDeviceEntry* Device(int) const override { return &entry; }
    // This size differs from the picture size used below, so the results show which of the two was
    // taken.
    void MainWindowSize(int& w, int& h) const override
    {
        w = 1600;
        h = 900;
    }
    const int32_t* HighlightSettings() const override { return highlight; }
    void* AudioDisplay(int i) const override { return const_cast<int32_t*>(&highlight[i]); }
    void LoadBackground(AnalysisBuffer&, int kind) override { ++loads[kind]; }
    // Load counts by background kind, all starting at zero.
    int loads[kBackgroundKinds] = {};
};

} // namespace

TEST(AnalysisPlanes, PreparePaneBuffersSizesFromTheContext)
{
    AnalysisPool pool;
    ASSERT_TRUE(pool.MakeSlots(1, false));
    Host host;
    host.ctx.source_index = 0;
    host.ctx.pane_type = 4; // waveform
    host.ctx.layout_width = 500;
    host.ctx.layout_height = 500;
    host.entry.picture_width = 1920;
    host.entry.picture_height = 1080;
    // Halves the 1920 by 1080 picture to 960 by 540 before the layout is applied.
    host.entry.link_mode = 2;
    ASSERT_EQ(KvapiGetVidStdInfo(KVAPI_VIDSTD_1080I50, host.entry.info), KVAPI_OK);
    PreparePaneBuffers(pool, host, 1, 0);
    AnalysisBuffer& b = *pool.Slot(0).buffer;
    EXPECT_EQ(b.planes[kPlaneY].width, 960);            // 1920 / 2
    // 960 * 500 / 1000 = 480 is already a multiple of four, and the added group makes it 484. The
    // picture is found under the context's index 1, not under slot 0.
    EXPECT_EQ(b.pane_pictures[1].width, 960 / 2 / 4 * 4 + 4);
    EXPECT_EQ(b.pane_pictures[1].height, 270);
    EXPECT_EQ(b.highlight, 1);
    EXPECT_EQ(b.audio_capacity, 4000);
    EXPECT_EQ(b.video_info.m_VidStd, KVAPI_VIDSTD_1080I50);
    // Once for the waveform pane type and once more because the context is not 0.
    EXPECT_EQ(host.loads[kBackgroundWaveform], 2);
    // Context 0 takes the main window's size.
    host.ctx.pane_type = 1;
    PreparePaneBuffers(pool, host, 0, 1);
    // The window's 1600 by 900 is halved too, since source 0 still has the entry with link mode 2.
    // Slot 1 has to be in use for this, as otherwise only a pane picture would be resized.
    EXPECT_EQ(pool.Slot(1).buffer->pane_graphics_width, 800);
    EXPECT_EQ(pool.Slot(1).buffer->pane_graphics_height, 450);
}
