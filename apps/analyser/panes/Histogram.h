#pragma once
// The histogram pane: how often each luma level occurs in the decoded picture of the frame, as 256
// bars between the 8-bit levels 16 and 235. The counting is done here, from the 8-bit picture.

#include <cstdint>

#include "panes/PaneDrawing.h"

inline constexpr int kRenderCodeHistogram = 7;
inline constexpr int kHistogramLevels = 256;
inline constexpr int kHistogramMaxPixels = 4000;
inline constexpr int kHistogramWidePixels = 3997; // what a line wider than the limit counts
inline constexpr int32_t kHistogramOutOfMemory = static_cast<int32_t>(0x8007000E);
inline constexpr int kHistogramGraticuleLevels[7] = {0, 16, 71, 125, 180, 235, 255};

// Draws the pane for one frame. Answers 0, or kHistogramOutOfMemory.
int DrawHistogram(AnalysisBuffer& buffer, int pane, bool outputTarget, PaneDrawState& state);
// Allocates the image on first use, resets its chroma when the setting code changes, and clears its
// counts. Answers 0 or kHistogramOutOfMemory.
int PrepareHistogramImage(PaneDrawState& state, int settingCode, int columns);
void DrawHistogramGraticule(const PaneTarget& picture, int width, int height, int marginX, int marginY,
                            const AnalysisBuffer& buffer);
void RenderHistogramImage(const uint16_t* image, const PaneTarget& picture, int height, int width, int marginX, int marginY);
// The picture row of a graticule level (8-bit) in an inner area of height h below marginY.
inline int HistogramLevelRow(int level, int marginY, int h)
{
    return marginY + h - h * level / 255;
}
