#pragma once
// Rectangles, sizes and colours in the framework's terms: device pixels, right and bottom exclusive.

#include <cstdint>

struct GuiRect
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool IsEmpty() const { return right <= left || bottom <= top; }
    bool operator==(const GuiRect&) const = default;
};

struct GuiSize
{
    int cx = 0;
    int cy = 0;
    bool operator==(const GuiSize&) const = default;
};

struct GuiColour
{
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    bool operator==(const GuiColour&) const = default;
};

// Where a window stands, as the window manager keeps it.
enum class ShowState
{
    Normal,
    Minimised,
    Maximised,
};

struct WindowPlacement
{
    ShowState show = ShowState::Normal;
    GuiRect normal; // the restored position, in screen coordinates
    bool operator==(const WindowPlacement&) const = default;
};

// The size limits asked of a frame before the window manager resizes it.
struct MinMaxInfo
{
    GuiSize maxSize;
    GuiSize minTrackSize;
    GuiSize maxTrackSize;
};
