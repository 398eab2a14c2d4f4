/*
 * Gives the pane drivers their picture targets, locks and small drawing routines, all of which
 * work on packed 4:2:2 rows. Text is first built in a temporary picture that FillPaneFrame
 * blackens, gets its glyphs from the atlas that PaneTextAtlas picks, and is then copied as one
 * block. Frames and rectangles both end in FillSpan, which expects a range already clipped to the
 * row, so its callers do the clipping. The graticule flags and their mutex live outside these
 * functions, in the buffer and the drawing state.
 */
#include "panes/PaneDrawing.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "panes/BitmapFont.h"
#include "panes/GlyphMap.h"

PaneTarget PanePictureOf(AnalysisBuffer& buffer, int pane, bool outputTarget)
{
    if (pane < 0 || pane >= kPaneSlotCount)
        return {};
    if (outputTarget)
    {
        AnalysisBuffer::StdPicture& p = buffer.std_pictures[pane];
        return {p.data.get(), p.width, p.height, p.stride};
    }
    return TargetOf(buffer.pane_pictures[pane]);
}

std::mutex& PanesLock(PaneDrawState& state)
{
    // One mutex serves every state without a lock pointer, so such states exclude each other even
    // when they draw into different buffers.
    static std::mutex fallback;
    return state.panes_lock ? *state.panes_lock : fallback;
}

void ClearGraticuleFlags(AnalysisBuffer& buffer)
{
    std::memset(buffer.graticule_drawn, 0, sizeof(buffer.graticule_drawn));
}

const BackgroundPicture& PaneTextAtlas(const AnalysisBuffer& buffer)
{
    if (buffer.text_atlas)
        return *buffer.text_atlas;
    // Loaded on the first call that finds no atlas in the buffer and kept until the program ends.
    // The language makes this initialisation run once, even with several threads.
    static const BackgroundPicture embedded = [] {
        BackgroundPicture atlas;
        LoadTextGridAtlas(atlas);
        return atlas;
    }();
    return embedded;
}

int DrawPaneText(std::u16string_view text, const AnalysisBuffer& buffer, const PaneTarget& picture, int x, int y, bool centred)
{
    // A longer text is cut at the grid's column capacity, and the temporary picture is sized from
    // the cut length.
    const int n = std::min<int>(static_cast<int>(text.size()), TextGrid::kMaxColumns);
    if (n <= 0 || !picture.Valid())
        return 0;
    auto grid = std::make_unique<TextGrid>();
    MapTextToGlyphs(*grid, n, text);
    PanePicture temp;
    temp.width = kPaneGlyphWidth * n;
    temp.height = kPaneGlyphHeight;
    temp.stride = temp.width * 2;
    temp.data = std::make_unique<uint8_t[]>(static_cast<size_t>(temp.stride) * temp.height);
    // Four times -1 fills the whole temporary picture. Its memory starts as zero bytes, which is
    // not neutral chroma, so this has to come before the glyphs.
    FillPaneFrame(0, TargetOf(temp), -1, -1, -1, -1);
    DrawTextGridGlyphs(temp, *grid, PaneTextAtlas(buffer), true);
    // Two characters are 26 pixels wide, so x = 40 becomes 27 before alignment.
    if (centred)
        x -= temp.width / 2;
    CopyPictureRect(TargetOf(temp), picture, AlignPaneX(x), y, temp.width, temp.height, 0, 0);
    return 0;
}

int DrawPaneText(std::string_view ascii, const AnalysisBuffer& buffer, const PaneTarget& picture, int x, int y, bool centred)
{
    std::u16string wide(ascii.begin(), ascii.end());
    return DrawPaneText(std::u16string_view(wide), buffer, picture, x, y, centred);
}

namespace {

// Fills pixels [x0, x1) of a row (inside the picture) with a colour: whole pairs at once.
void FillSpan(const PaneTarget& picture, int y, int x0, int x1, int cb, int luma, int cr)
{
    // An odd start is the second pixel of a pair and is written alone, so that the loop below
    // starts on a pair. For 3 to 8 this writes pixel 3, then the pairs 4-5 and 6-7.
    if (x0 < x1 && (x0 & 1))
        picture.PutPixel(x0++, y, cb, luma, cr);
    uint8_t* row = picture.Row(y);
    const uint8_t pair[4] = {static_cast<uint8_t>(cb), static_cast<uint8_t>(luma), static_cast<uint8_t>(cr),
                             static_cast<uint8_t>(luma)};
    for (; x0 + 1 < x1; x0 += 2)
        std::memcpy(row + static_cast<size_t>(x0) * 2, pair, 4);
    // A single pixel left at the end must not be written as a pair, which would reach past x1 and,
    // in a picture of odd width, past the row.
    if (x0 < x1)
        picture.PutPixel(x0, y, cb, luma, cr);
}

} // namespace

int FillPaneFrame(int level, const PaneTarget& picture, int innerX, int innerY, int innerW, int innerH)
{
    if (!picture.Valid())
        return 0;
    const bool whole = innerX == -1 && innerY == -1 && innerW == -1 && innerH == -1;
    for (int y = 0; y < picture.height; ++y)
    {
        // The sum is taken in 64 bits so that a large innerY + innerH can't overflow.
        const bool band = whole || y < innerY || static_cast<int64_t>(y) >= static_cast<int64_t>(innerY) + innerH;
        const int leftEnd = band ? picture.width : std::clamp(innerX, 0, picture.width);
        const int rightStart =
            band ? picture.width : static_cast<int>(std::clamp<int64_t>(static_cast<int64_t>(innerX) + innerW, 0, picture.width));
        FillSpan(picture, y, 0, leftEnd, 128, level, 128);
        // In a band row the first span has covered everything and this one is empty. The max keeps
        // the right part from starting before the left one ends when innerW is negative.
        FillSpan(picture, y, std::max(rightStart, leftEnd), picture.width, 128, level, 128);
    }
    return 0;
}

int FillRectUyvy(const PaneTarget& picture, int x, int y, int widthPx, int cb, int luma, int cr, int rows)
{
    if (!picture.Valid() || widthPx <= 0 || rows <= 0)
        return 1;
    // Also right for negative values: -3 becomes -2. With x = 3 and widthPx = 3 the fill starts at
    // 4 and takes two pairs, pixels 4 to 7.
    x += x & 1;
    const int pairs = (widthPx + 1) / 2;
    const int x0 = std::max(x, 0);
    const int x1 = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(x) + 2 * pairs, picture.width));
    for (int r = std::max(y, 0); r < std::min<int64_t>(static_cast<int64_t>(y) + rows, picture.height); ++r)
        FillSpan(picture, r, x0, x1, cb, luma, cr);
    return 1;
}

int CopyBitmapBlock(const PaneTarget& picture, const PaneTarget& source, int byteX, int row, int widthBytes, int heightRows,
                    int sourceByteOffset)
{
    if (!picture.Valid() || !source.Valid() || widthBytes <= 2 || heightRows <= 2)
        return 1;
    const int64_t offset = AlignPaneX(sourceByteOffset);
    const int64_t sourceBytes = static_cast<int64_t>(source.stride) * source.height;
    const int rowBytes = picture.width * 2;
    for (int r = 1; r <= heightRows - 2; ++r)
    {
        const int64_t y = static_cast<int64_t>(row) + r;
        if (y < 0 || y >= picture.height)
            continue;
        uint8_t* dst = picture.Row(static_cast<int>(y));
        for (int b = 2; b < widthBytes; ++b)
        {
            const int64_t at = offset + static_cast<int64_t>(r) * source.stride + b;
            // Columns close up over the two bytes left out, so block byte 2 lands on byteX, while
            // rows keep their distance: block row 1 lands on row + 1.
            const int64_t to = static_cast<int64_t>(byteX) + b - 2;
            if (at >= 0 && at < sourceBytes && to >= 0 && to < rowBytes)
                dst[to] = source.data[at];
        }
    }
    return 1;
}

int FormatRunningTime(const AnalysisBuffer& buffer, int64_t frames, int (&out)[4])
{
    const double fps = buffer.frame_rate;
    // The range test comes before the cast because converting a double that doesn't fit is
    // undefined. NaN fails it too and gives 0. 29.97 becomes 29.
    const int64_t rate = fps >= 1.0 && fps < 1e6 ? static_cast<int64_t>(fps) : 0;
    if (rate <= 0)
        return 0;
    frames = std::max<int64_t>(frames, 0);
    const int64_t seconds = frames / rate;
    out[3] = static_cast<int>(frames % rate);
    out[2] = static_cast<int>(seconds % 60);
    out[1] = static_cast<int>(seconds / 60 % 60);
    out[0] = static_cast<int>(seconds / 3600 % 24);
    return 0;
}
