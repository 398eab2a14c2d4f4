#pragma once
// Matrix pixel-format codes, shared by row configurations, the engines' data buffers and the pixel
// conversion. Records and interfaces carry them as int; the enumeration names them.

enum class MxPixelFormat : int {
    None = -1,
    Uyvy8 = 0,
    Uyvy10 = 1,    // 10-bit symbols back to back, least significant bit first
    Uyvy16 = 2,
    Uyvy10Nbo = 3, // 10-bit symbols most significant bit first; DMA transfers only, no description
    Yuyv8 = 4,
    Yuyv10 = 5,
    Yuyv16 = 6,
    Y8 = 7,
    Y16 = 8,
    Yuv422P8 = 9,
    Yuv422P16 = 10,
    Yuv422P2_8 = 11,
    Yuv422P2_16 = 12,
    Yuv420P2_8 = 13,
    Bgr8 = 14,
    Bgrx8 = 15,
    V210 = 16,     // three 10-bit symbols in each 32-bit word
    Y10 = 17,
    Yuv422P10 = 18,
    Yuv422P2_10 = 19,
    Yuv420P2_10 = 20,
    Yuv420P2_16 = 21,
    // 22..25 hold three or four colour components per pixel in B, G, R order (hence also known as
    // Bgr10, Bgr16, Bgrx10 and Bgrx16).
    Rgb10 = 22,
    Rgb16 = 23,
    Rgbx10 = 24,
    Rgbx16 = 25,
};

// Number of pixel-format codes (0..25).
inline constexpr int MX_PIXEL_FORMAT_COUNT = 26;

constexpr int ToInt(MxPixelFormat pf) { return static_cast<int>(pf); }

// The enumerator's name ("Uyvy10"), "None" for -1, "???" for a value outside -1..25. Never null.
const char* MxPixelFormat2Str(int pixelFormat);

// Component codes of a plane. A packed format stores one interleaved plane whose component code is
// the format code itself; planar formats use these.
inline constexpr int MX_COMPONENT_Y = 26;
inline constexpr int MX_COMPONENT_CB = 27;
inline constexpr int MX_COMPONENT_CR = 28;
inline constexpr int MX_COMPONENT_CBCR = 29; // interleaved chroma, Cb then Cr

// Chroma formats of a pixel-format description.
inline constexpr int MX_CHROMA_4COMP = 0; // four components per pixel
inline constexpr int MX_CHROMA_420 = 1;
inline constexpr int MX_CHROMA_422 = 2;
inline constexpr int MX_CHROMA_3COMP = 3; // three components per pixel
