#pragma once
// What every pane driver shares: the picture it draws into, its margins, the once-per-frame static
// graticule, and the small helpers for texts, frames, rectangles and bitmap blocks. Colours are
// (Cb, Y, Cr) triples; everything is clipped to the picture.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>

#include "engine/AnalysisBuffer.h"
#include "panes/PictureRect.h"

inline constexpr int kDefaultMarginX = 50;
inline constexpr int kDefaultMarginY = 20;
inline constexpr int kPaneGlyphWidth = 13;
inline constexpr int kPaneGlyphHeight = 15;

// The drawing state of one sub-analyser. Margins stay as a driver set them until the sub-analyser
// is made again, also when its pane later shows another type.
struct PaneDrawState
{
    int margin_x = kDefaultMarginX;
    int margin_y = kDefaultMarginY;
    // The panes lock of the instance, shared by all its sub-analysers; it serialises the graticule
    // flags. Null takes a process-wide one.
    std::mutex* panes_lock = nullptr;

    // The histogram image: 256 x 256 cells and two chroma planes of as many bytes.
    std::unique_ptr<uint16_t[]> histogram;
    std::unique_ptr<uint8_t[]> histogram_chroma;
    int histogram_setting = -1;
};

// The picture a driver draws into: the pane's window picture, or its output picture.
PaneTarget PanePictureOf(AnalysisBuffer& buffer, int pane, bool outputTarget);

// Runs draw() once per frame and pane, under the panes lock: when the pane's graticule-drawn flag is
// clear it calls draw and sets the flag.
template <class Draw>
void DrawGraticuleOnce(AnalysisBuffer& buffer, int pane, PaneDrawState& state, Draw&& draw);
std::mutex& PanesLock(PaneDrawState& state);
// Clears the graticule flags of every pane (the intake, for each new frame).
void ClearGraticuleFlags(AnalysisBuffer& buffer);

// Draws a text with the text-grid font (13 x 15 cells): with centred, x is first moved left by half
// the text's width; the copy starts at AlignPaneX(x). Answers 0.
int DrawPaneText(std::u16string_view text, const AnalysisBuffer& buffer, const PaneTarget& picture, int x, int y,
                 bool centred);
int DrawPaneText(std::string_view ascii, const AnalysisBuffer& buffer, const PaneTarget& picture, int x, int y,
                 bool centred);

// Fills with (128, level, 128): everything when the four inner values are -1, else only what lies
// outside the inner rectangle. Answers 0.
int FillPaneFrame(int level, const PaneTarget& picture, int innerX, int innerY, int innerW, int innerH);
// Fills widthPx pixels (whole pairs, an odd x moved to the next even one) of `rows` rows from (x, y).
// Answers 1.
int FillRectUyvy(const PaneTarget& picture, int x, int y, int widthPx, int cb, int luma, int cr, int rows);
// Copies rows 1 to heightRows - 2 and bytes 2 to widthBytes - 1 of a block of a bitmap of the same
// byte layout, starting at AlignPaneX(sourceByteOffset), to picture row row + 1 on at byte byteX.
// Answers 1.
int CopyBitmapBlock(const PaneTarget& picture, const PaneTarget& source, int byteX, int row, int widthBytes, int heightRows,
                    int sourceByteOffset);
// Splits a frame count into hours, minutes, seconds and frames (out[0..3]) at the buffer's frame rate
// truncated to an integer; nothing is written when that is 0. Answers 0.
int FormatRunningTime(const AnalysisBuffer& buffer, int64_t frames, int (&out)[4]);

// The text-grid atlas of the buffer, or the embedded one.
const BackgroundPicture& PaneTextAtlas(const AnalysisBuffer& buffer);

template <class Draw>
void DrawGraticuleOnce(AnalysisBuffer& buffer, int pane, PaneDrawState& state, Draw&& draw)
{
    if (pane < 0 || pane >= kPaneSlotCount)
        return;
    std::lock_guard<std::mutex> lock(PanesLock(state));
    if (buffer.graticule_drawn[pane])
        return;
    draw();
    buffer.graticule_drawn[pane] = 1;
}
