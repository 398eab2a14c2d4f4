#pragma once
// The pictures every pane is drawn into, and the background pictures of the graph panes. Pane
// pictures are 8-bit packed 4:2:2 (per pixel pair the bytes Cb, Y0, Cr, Y1), which libswscale names
// AV_PIX_FMT_UYVY422; each carries the planar 4:2:0 set the main-window composition reads.

#include <cstdint>
#include <memory>

#include <libavutil/pixfmt.h>

// The planar 4:2:0 form of a pane picture.
struct PaneYuvOutput
{
    std::unique_ptr<uint8_t[]> y; // width x height
    std::unique_ptr<uint8_t[]> u; // height x (width / 2) / 2
    std::unique_ptr<uint8_t[]> v;
    int32_t stride = 0;
    int32_t height = 0;
    int32_t width = 0;
    int32_t valid = 0;
};

struct PanePicture
{
    std::unique_ptr<uint8_t[]> data; // width x (height + 1) x 2 bytes: one spare line for the scalers
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;              // width x 2
    int32_t pixel_format = AV_PIX_FMT_UYVY422;
    PaneYuvOutput output;
};

// Background picture of one kind (0 waveform, 3 vectorscope, 4 audio meter, 5 picture overlay,
// 6 CIE diagram). Empty while no bitmap is loaded.
struct BackgroundPicture
{
    std::unique_ptr<uint8_t[]> data; // width x height x 3 bytes, filled as packed 4:2:2
    int32_t height = 0;
    int32_t width = 0;
    int32_t stride = 0;
    int32_t zero = 0;
    // Packed 4:2:2, or planar 4:4:4 (Y, U, V planes of width x height) for the CIE diagram.
    int32_t pixel_format = AV_PIX_FMT_UYVY422;

    void Clear() { *this = BackgroundPicture(); }
};

inline constexpr int kPaneMaxWidth = 4000;
inline constexpr int kPaneMaxHeight = 2700;

// (Re)allocates a pane picture at w x h, black, with its 4:2:0 set; sizes outside 1..4,000 x
// 1..2,700 leave it as it is. Answers false when the memory could not be had (the picture is then
// empty, which renderers skip).
bool ResizePanePicture(PanePicture& picture, int w, int h);
