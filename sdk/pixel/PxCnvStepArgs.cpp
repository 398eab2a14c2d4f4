/*
 * Empties plane descriptors and fills the colour fields of an argument block. A fresh block takes
 * the BT.2020 set at once; a later SetColourMatrix call overwrites every colour field and leaves
 * the planes alone. The fixed-point values are computed from the float tables through the rounding
 * helpers below.
 */
#include "pixel/PxCnvStepArgs.h"

#include <cmath>

namespace PixelConversions {

void PxCnvPlane::Clear()
{
    count = 0;
    for (uint8_t*& l : lines)
        l = nullptr;
    symbols = 0;
}

PxCnvStepArgs::PxCnvStepArgs() { SetColourMatrix(3); }

namespace {

struct MatrixSet {
    float yccToRgb[4];
    float rgbToYcc[9];
};

// The coefficient tables are single-precision values; the fixed-point fields are derived from them
// widened to double, so they must stay float here to give the published integers.
constexpr MatrixSet kMatrices[3] = {
    {{1.403f, -0.344f, -0.714f, 1.773f}, {0.299f, 0.587f, 0.114f, -0.169f, -0.331f, 0.5f, 0.5f, -0.419f, -0.081f}},
    {{1.5701f, -0.187f, -0.4664f, 1.8556f},
     {0.2126f, 0.7152f, 0.0722f, -0.11719f, -0.39423f, 0.51142f, 0.51142f, -0.46452f, -0.04689f}},
    {{1.4746f, -0.1645f, -0.5714f, 1.8814f},
     {0.2627f, 0.678f, 0.0593f, -0.13963f, -0.36037f, 0.5f, 0.5f, -0.45979f, -0.04021f}},
};

// Adds a half and cuts towards zero, so a negative value can land one above its nearest integer:
// the BT.601 Cb-to-G gain, about -3208.05, becomes -3207.
int16_t RoundHalfUpTrunc(double x) { return static_cast<int16_t>(std::trunc(x + 0.5)); }

int16_t Gain(double c) { return RoundHalfUpTrunc(c * 8355840.0 / 896.0); }

int16_t Offset(double c) { return static_cast<int16_t>(std::trunc(1.0 - (c * 512.0 / 896.0 + 0.0730593607305936) * 2040.0)); }

} // namespace

void PxCnvStepArgs::SetColourMatrix(int matrix)
{
    // Matrix 2 picks index 1; 0, 4 or a negative number picks index 2, so the index stays in
    // range.
    const MatrixSet& m = kMatrices[(matrix == 1 || matrix == 2) ? matrix - 1 : 2];
    for (int i = 0; i < 4; ++i)
        yccToRgb[i] = m.yccToRgb[i];
    for (int i = 0; i < 9; ++i) {
        rgbToYcc[i] = m.rgbToYcc[i];
        const double scale = i < 3 ? 8192.0 * 876.0 / 1020.0 : 8192.0 * 896.0 / 1020.0;
        rgbToYccFixed[i] = RoundHalfUpTrunc(rgbToYcc[i] * scale);
    }
    const double c0 = yccToRgb[0], c1 = yccToRgb[1], c2 = yccToRgb[2], c3 = yccToRgb[3];
    yGain = 9539;
    yccToRgbFixed[0] = Gain(c0);
    yccToRgbFixed[1] = Offset(c0);
    yccToRgbFixed[2] = Gain(c1);
    yccToRgbFixed[3] = Gain(c2);
    // Green has two chroma terms but one offset, taken from the sum of their coefficients: -1.058
    // gives 1085 for BT.601.
    yccToRgbFixed[4] = Offset(c1 + c2);
    yccToRgbFixed[5] = Gain(c3);
    yccToRgbFixed[6] = Offset(c3);
}

} // namespace PixelConversions
