/*
 * Counts the luma bytes of the decoded picture into 256 bins, draws the bins as bars into a 256 x
 * 256 image and scales that image onto the pane. DrawHistogram runs the steps in order: graticule,
 * image preparation, counting, bars, rendering. The image lives in the pane state and is reused
 * from frame to frame, so it has to be prepared before bars are written to it. Bars are rendered
 * last and replace the graticule where they meet it.
 */
#include "panes/Histogram.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

namespace {

constexpr size_t kImageCells = static_cast<size_t>(kHistogramLevels) * kHistogramLevels;

// Relaxed atomic load: each word is read whole, but words read one after another need not come
// from the same update.
int32_t RegionWord(const int32_t& word)
{
    return std::atomic_ref<const int32_t>(word).load(std::memory_order_relaxed);
}

} // namespace

int PrepareHistogramImage(PaneDrawState& state, int settingCode, int columns)
{
    if (!state.histogram)
    {
        // Zeroed: a narrow picture clears only its first columns each frame, and the others would
        // show whatever the memory held.
        state.histogram.reset(new (std::nothrow) uint16_t[kImageCells]());
        state.histogram_chroma.reset(new (std::nothrow) uint8_t[kImageCells * 2]);
        if (!state.histogram || !state.histogram_chroma)
        {
            // Both planes are dropped when either allocation fails, so the next call finds no
            // image and tries again.
            state.histogram.reset();
            state.histogram_chroma.reset();
            return kHistogramOutOfMemory;
        }
        std::memset(state.histogram_chroma.get(), 107, kImageCells);
        std::memset(state.histogram_chroma.get() + kImageCells, 193, kImageCells);
        // Forces the test below to reset the chroma for every setting code except -1.
        state.histogram_setting = -1;
    }
    if (settingCode != state.histogram_setting)
    {
        std::memset(state.histogram_chroma.get(), 128, kImageCells * 2);
        state.histogram_setting = settingCode;
    }
    const int n = std::clamp(columns, 0, kHistogramLevels);
    for (int r = 0; r < kHistogramLevels; ++r)
        std::fill_n(state.histogram.get() + static_cast<size_t>(r) * kHistogramLevels, n, uint16_t{0});
    return 0;
}

void DrawHistogramGraticule(const PaneTarget& picture, int width, int height, int marginX, int marginY,
                            const AnalysisBuffer& buffer)
{
    FillPaneFrame(0, picture, -1, -1, -1, -1);
    const int w = width - 2 * marginX, h = height - 2 * marginY;
    if (w <= 0 || h <= 0)
        return;
    for (int v : kHistogramGraticuleLevels)
    {
        const int row = HistogramLevelRow(v, marginY, h);
        const bool dotted = v == 71 || v == 125 || v == 180;
        for (int i = 0; i < w; ++i)
        {
            const int x = marginX + i;
            // Two pixels on, two off.
            if (dotted && (i / 2) % 2 != 0)
                continue;
            // A line takes only pixels whose luma is still 0, so it does not cover what is already
            // there.
            if (picture.Inside(x, row) && picture.Luma(x, row) == 0)
                picture.PutPixel(x, row, 128, 110, 128);
        }
        // A grey ramp of 13 rows under the level 16 line, left out when it would not fit. Since i
        // runs to w inclusive, the right end reaches 255; with w = 256, i = 128 gives 127.
        if (v == 16 && row + 13 < height)
            for (int r = row + 1; r <= row + 13; ++r)
                for (int i = 0; i <= w; ++i)
                    picture.PutLuma(marginX + i - 1, r, static_cast<int>(static_cast<int64_t>(i) * 255 / w));
    }
    DrawPaneText(std::string_view("Histogram"), buffer, picture, w / 2 + marginX - 40, marginY - 17, false);
    // Columns of levels 16 and 235: with a margin of 50 and w = 256 they are 66 and 285.
    const int line0 = marginX + 16 * w / 255, line100 = marginX + 235 * w / 255;
    for (int x : {line0, line100, marginX - 1, marginX + w})
        for (int r = marginY; r <= marginY + h; ++r)
            picture.PutPixel(x, r, 128, 110, 128);
    DrawPaneText(std::string_view("0%"), buffer, picture, line0 - 10, marginY - 17, false);
    DrawPaneText(std::string_view("100%"), buffer, picture, line100 - 14, marginY - 17, false);
}

void RenderHistogramImage(const uint16_t* image, const PaneTarget& picture, int height, int width, int marginX, int marginY)
{
    const int w = width - 2 * marginX, h = height - 2 * marginY;
    if (!image || w <= 0 || h <= 0)
        return;
    for (int r = 0; r < h; ++r)
    {
        const int y = marginY + r;
        if (y < 0 || y >= picture.height)
            continue;
        // Nearest-cell scaling: at h = 128, pane row 64 reads image row 128.
        const uint16_t* cells = image + static_cast<size_t>(static_cast<int64_t>(r) * kHistogramLevels / h) * kHistogramLevels;
        for (int c = 0; c < w; ++c)
        {
            const uint16_t v = cells[static_cast<int64_t>(c) * kHistogramLevels / w];
            // Empty cells are skipped so that the graticule shows between the bars. A bar cell of
            // 240 becomes luma 241.
            if (v != 0)
                picture.PutLuma(marginX + c, y, std::min<int>(v + 1, 254));
        }
    }
}

int DrawHistogram(AnalysisBuffer& buffer, int pane, bool outputTarget, PaneDrawState& state)
{
    const PaneTarget picture = PanePictureOf(buffer, pane, outputTarget);
    if (!picture.Valid())
        return 0;
    const int mx = state.margin_x, my = state.margin_y;
    DrawHistogramGraticule(picture, picture.width, picture.height, mx, my, buffer);
    // Without bit 0x100 the pane keeps its graticule alone, and the image is neither allocated nor
    // cleared.
    if (!(buffer.component_mask & 0x100))
        return 0;
    const ActiveRegion& region = buffer.region;
    const int firstSample = RegionWord(region.first_sample), lastSample = RegionWord(region.last_sample);
    const int firstRow = RegionWord(region.first_row), lastRow = RegionWord(region.last_row);
    const int selectedRow = RegionWord(region.selected_row);
    // Samples come two to a pixel, hence the halving.
    const int active = (lastSample - firstSample) / 2;
    const int code = pane >= 0 && pane < kPaneSlotEntries ? buffer.pane_slots[pane].code : kRenderCodeHistogram;
    if (const int rc = PrepareHistogramImage(state, code, active); rc != 0)
        return rc;
    if (firstSample < 0 || lastSample < 0 || firstRow < 0 || lastRow < 0)
        return 0;

    // Count the decoded picture.
    const int pw = buffer.pane_graphics_width, ph = buffer.pane_graphics_height;
    const uint8_t* pic = buffer.picture_plane.get();
    // Two bytes per pixel must fit into the plane, or the loop below would read past its end.
    if (!pic || pw <= 0 || ph <= 0 || static_cast<size_t>(pw) * static_cast<size_t>(ph) * 2 > buffer.picture_plane_bytes)
        return 0;
    int64_t counts[kHistogramLevels] = {};
    const int x0 = std::min(firstSample / 2, pw);
    // The last term keeps the count inside the picture row. A region that ends before it starts
    // gives a negative n, and nothing is counted.
    const int n = std::min(active > kHistogramMaxPixels ? kHistogramWidePixels : active, pw - x0);
    const int start = buffer.select_line > 0 && selectedRow >= 1 ? selectedRow : firstRow;
    for (int row = std::max(start, 0); row < std::min(lastRow, ph); ++row)
    {
        // Chroma and luma bytes alternate; the + 1 puts p on the first luma byte, so p[2 * i] is
        // the luma of pixel i.
        const uint8_t* p = pic + static_cast<size_t>(row) * pw * 2 + static_cast<size_t>(x0) * 2 + 1;
        for (int i = 0; i < n; ++i)
            ++counts[p[2 * i]];
    }

    // Bars.
    const int64_t m = *std::max_element(std::begin(counts), std::end(counts));
    uint16_t* image = state.histogram.get();
    // The test on m avoids a division by zero when no pixel was counted.
    for (int i = 0; i < kHistogramLevels && m > 0; ++i)
    {
        if (counts[i] == 0)
            continue;
        // The fullest bin gets t = 236 and fills rows 239 up to 21. A bin with very few hits gets
        // t = 18, which is row 239 alone, so each level that occurs has at least one cell.
        const int t = 18 + static_cast<int>(218 * counts[i] / m);
        for (int r = 255 - 16; r >= 255 - (t - 2); --r)
            image[static_cast<size_t>(r) * kHistogramLevels + i] = 240;
    }
    RenderHistogramImage(image, picture, picture.height, picture.width, mx, my);
    return 0;
}
