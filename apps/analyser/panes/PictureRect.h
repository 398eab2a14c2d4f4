#pragma once
// A view of a packed 4:2:2 picture (bytes Cb, Y0, Cr, Y1 per pixel pair) and the pixel accessors
// every pane drawing goes through. Each of them stays inside the picture whatever position it is
// given, so callers may compute positions from margins and text widths without checks of their own.

#include <cstddef>
#include <cstdint>

#include "panes/PanePicture.h"

struct PaneTarget
{
    uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0; // bytes per row, at least width x 2

    bool Valid() const { return data != nullptr && width > 0 && height > 0 && stride >= width * 2; }
    bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    uint8_t* Row(int y) const { return data + static_cast<ptrdiff_t>(y) * stride; }
    // The luma byte of a pixel; the caller checks Inside.
    uint8_t& Luma(int x, int y) const { return Row(y)[2 * x + 1]; }

    void PutLuma(int x, int y, int luma) const
    {
        if (Inside(x, y))
            Luma(x, y) = static_cast<uint8_t>(luma);
    }
    // The pixel's luma and its pair's chroma; a half pair at the right edge keeps what lies outside.
    void PutPixel(int x, int y, int cb, int luma, int cr) const
    {
        if (!Inside(x, y))
            return;
        uint8_t* row = Row(y);
        const int pair = (x & ~1) * 2;
        row[2 * x + 1] = static_cast<uint8_t>(luma);
        row[pair] = static_cast<uint8_t>(cb);
        if (pair + 2 < width * 2)
            row[pair + 2] = static_cast<uint8_t>(cr);
    }
};

inline PaneTarget TargetOf(PanePicture& p)
{
    return {p.data.get(), p.width, p.height, p.stride};
}

// Where a copy that starts at x lands: x + (x mod 4), the remainder subtracted for x below 1, which
// always gives an even pixel.
inline int AlignPaneX(int x)
{
    return x >= 1 ? x + x % 4 : x - x % 4;
}

// Copies widthWords x rows pixels (16-bit units) from (sourceX, sourceY) of the source to
// (targetX, targetY) of the target, clipped to both pictures. Answers 1.
int CopyPictureRect(const PaneTarget& source, const PaneTarget& target, int targetX, int targetY, int widthWords, int rows,
                    int sourceX, int sourceY);
