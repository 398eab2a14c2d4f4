#pragma once
// The colour matrices of the YCbCr/RGB line transforms, one pair per selector value of the
// destination plane's `matrix` field. The values are this system's own: its BT.709 red coefficient
// is 1.5701 and its BT.709 chroma gains are 0.51142.

namespace Hlm1_0 {

// YCbCr to RGB: the luma column is 1; only these four entries differ from 0.
struct MxYccToRgbCoeffs {
    float rCr, gCb, gCr, bCb;
};

// RGB to YCbCr: rows Y, Cb, Cr over the columns R, G, B.
struct MxRgbToYccCoeffs {
    float y[3], cb[3], cr[3];
};

inline constexpr MxYccToRgbCoeffs kMxYccToRgbBt601{1.403f, -0.344f, -0.714f, 1.773f};
inline constexpr MxYccToRgbCoeffs kMxYccToRgbBt709{1.5701f, -0.187f, -0.4664f, 1.8556f};
inline constexpr MxYccToRgbCoeffs kMxYccToRgbBt2020{1.4746f, -0.1645f, -0.5714f, 1.8814f};

inline constexpr MxRgbToYccCoeffs kMxRgbToYccBt601{
    {0.299f, 0.587f, 0.114f}, {-0.169f, -0.331f, 0.5f}, {0.5f, -0.419f, -0.081f}};
inline constexpr MxRgbToYccCoeffs kMxRgbToYccBt709{
    {0.2126f, 0.7152f, 0.0722f}, {-0.11719f, -0.39423f, 0.51142f}, {0.51142f, -0.46452f, -0.04689f}};
inline constexpr MxRgbToYccCoeffs kMxRgbToYccBt2020{
    {0.2627f, 0.678f, 0.0593f}, {-0.13963f, -0.36037f, 0.5f}, {0.5f, -0.45979f, -0.04021f}};

// Selector of a plane's `matrix` field: 1 BT.601, 2 BT.709, every other value BT.2020.
constexpr const MxYccToRgbCoeffs& MxYccToRgbFor(int matrix)
{
    return matrix == 1 ? kMxYccToRgbBt601 : matrix == 2 ? kMxYccToRgbBt709 : kMxYccToRgbBt2020;
}

constexpr const MxRgbToYccCoeffs& MxRgbToYccFor(int matrix)
{
    return matrix == 1 ? kMxRgbToYccBt601 : matrix == 2 ? kMxRgbToYccBt709 : kMxRgbToYccBt2020;
}

} // namespace Hlm1_0
