#pragma once
// Colour conversion, background loading, ARGB blending and scaling into pane pictures, and the
// copies of pane pictures that the output composition and the main window use. Everything stays
// inside its target whatever sizes and positions it is given.

#include <cstdint>

#include "panes/PanePicture.h"

class IXpCritSec;

inline constexpr int32_t kOutOfMemory = static_cast<int32_t>(0x8007000E);

// 24-bit rows (bytes B, G, R; width x 3 bytes each, no padding) to packed 4:2:2 with the engine's
// integer weights. With grey set the chroma is 128.
void ConvertRgbToUyvy(const uint8_t* rgb, uint8_t* dst, int width, int height, bool grey);
// One pixel's Y, Cb and Cr as the conversion computes them (clipped to 0..254).
void RgbToYCbCr(int r, int g, int b, int& y, int& cb, int& cr);

// Loads the background of a kind (0, 3, 4, 5, 6) from the embedded bitmaps into the record.
// Answers 0, or kOutOfMemory (the record is then empty); a missing or malformed bitmap leaves the
// record empty and answers 0.
int32_t LoadresourceBackgroundBMP(BackgroundPicture& background, int kind);
// The same from any BMP image (tests feed it malformed ones).
int32_t LoadBackgroundFromBmp(BackgroundPicture& background, int kind, const uint8_t* bmp, size_t size);

// A rectangle in pixels.
struct PaneArea
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Alpha-blends a 32-bit image (bytes A, R, G, B) into the picture at the area's position (x rounded
// down to a multiple of 4); the size is limited to the picture.
void BlendArgbIntoPane(const uint8_t* image, int width, int height, PanePicture& picture, const PaneArea& area);
// Scales (at the same size) a 32-bit ARGB image with libswscale into the picture; nothing for an
// image narrower than 4 pixels or without rows.
void ScaleArgbIntoPane(const uint8_t* image, int width, int height, int stride, PanePicture& picture, const PaneArea& area);

// The packed 4:2:2 picture of an SDI output frame.
struct OutputPicture
{
    uint8_t* data = nullptr;
    int stride = 0;
    int width = 0;
    int height = 0;
    int status = 0;          // frames in status 0 or 3 take pictures; others are filled black
    bool has_video = false;
};

// Where a pane lands in a 1,280 x 720 output, from its layout rectangle in thousandths.
PaneArea OutputAreaFromLayout(const PaneArea& permille);
// Copies the picture (or the alternative when given) from its second row on into the output at
// (x, y), clipped to the output.
void CopyPaneToOutput(const PanePicture& picture, const PanePicture* alternative, OutputPicture& out, int x, int y);
void FillOutputBlack(OutputPicture& out);

// The main window's planar 4:2:0 picture: Y with the given pitch, then the two half-size planes.
struct MainPicture
{
    uint8_t* y = nullptr;
    uint8_t* u = nullptr;
    uint8_t* v = nullptr;
    int pitch = 0;
    int width = 0;
    int height = 0;
};

// Copies a pane's 4:2:0 set into the main picture at (x, y) (y made even), clipped to the window less
// 2 pixels on the right and bottom. Marked: a white frame is drawn into the pane's Y plane first.
void CopyPaneIntoMainPicture(PanePicture& pane, MainPicture& main, int x, int y, bool marked);

// Copies a pane picture into another, re-allocating the target (under the lock) when the sizes differ.
void CopyPanePicture(const PanePicture& source, PanePicture& target, IXpCritSec* frameLock);
