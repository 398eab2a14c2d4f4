/*
 * Pins the colour fields and the empty state of an argument block to literal numbers, so a change
 * to the coefficients or their rounding shows up as a differing integer. The last test ties the
 * BT.2020 fields to the constants built into the portable converter.
 */
#include <gtest/gtest.h>

#include "pixel/PxCnvKernels.h"
#include "pixel/PxCnvStepArgs.h"

using namespace PixelConversions;

namespace {

// The arrays follow the order of rgbToYccFixed and yccToRgbFixed, so the index a failure prints is
// the field's own.
struct MatrixFields {
    int matrix;
    int16_t rgbToYcc[9];
    int16_t yccToRgb[7];
};

// The published fixed-point sets of the three matrices.
const MatrixFields kFields[] = {
    {1, {2104, 4130, 802, -1215, -2381, 3598, 3598, -3014, -582}, {13084, -1783, -3207, -6658, 1085, 16534, -2214}},
    {2, {1496, 5032, 508, -842, -2836, 3680, 3680, -3342, -336}, {14642, -1978, -1743, -4349, 613, 17305, -2311}},
    {3, {1848, 4770, 417, -1004, -2592, 3598, 3598, -3308, -288}, {13752, -1867, -1533, -5328, 709, 17545, -2341}},
};

TEST(PxCnvStepArgs, FixedPointFieldsOfTheThreeMatrices)
{
    for (const MatrixFields& f : kFields) {
        SCOPED_TRACE(f.matrix);
        PxCnvStepArgs a;
        // The new block already holds set 3, so rows 1 and 2 also show that this call replaces it.
        a.SetColourMatrix(f.matrix);
        EXPECT_EQ(a.yGain, 9539);
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(a.rgbToYccFixed[i], f.rgbToYcc[i]) << i;
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(a.yccToRgbFixed[i], f.yccToRgb[i]) << i;
    }
}

TEST(PxCnvStepArgs, FreshBlockIsEmptyWithTheBt2020Set)
{
    const PxCnvStepArgs a;
    EXPECT_EQ(a.nSrc, 0);
    EXPECT_EQ(a.nDst, 0);
    for (const PxCnvPlane* planes : {a.src, a.dst})
        for (int p = 0; p < 3; ++p) {
            EXPECT_EQ(planes[p].count, 0);
            EXPECT_EQ(planes[p].symbols, 0);
            for (uint8_t* l : planes[p].lines)
                EXPECT_EQ(l, nullptr);
        }
    EXPECT_EQ(a.yGain, 9539);
    const int16_t yccToRgb[7] = {13752, -1867, -1533, -5328, 709, 17545, -2341};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(a.yccToRgbFixed[i], yccToRgb[i]);
    // The stored doubles were widened from float, so they are narrowed again to compare with the
    // float literal.
    EXPECT_FLOAT_EQ(float(a.yccToRgb[0]), 1.4746f);
    EXPECT_FLOAT_EQ(float(a.yccToRgb[3]), 1.8814f);
    EXPECT_FLOAT_EQ(float(a.rgbToYcc[1]), 0.678f);
}

TEST(PxCnvStepArgs, ClearEmptiesAPlane)
{
    PxCnvPlane p;
    uint8_t b = 0;
    p.count = 3;
    // A slot other than the first shows that Clear goes past lines[0].
    p.lines[2] = &b;
    p.symbols = 9;
    p.Clear();
    EXPECT_EQ(p.count, 0);
    EXPECT_EQ(p.lines[2], nullptr);
    EXPECT_EQ(p.symbols, 0);
}

// The portable YCbCr to RGB formula has its coefficients built in; they are the matrix-3 fields at
// half the scale (12 instead of 13 fraction bits), within the rounding of halving.
TEST(PxCnvStepArgs, PortableRgbCoefficientsAreTheBt2020Fields)
{
    using K = PxCnvPortableYccToRgb;
    const PxCnvStepArgs a;
    const int16_t* f = a.yccToRgbFixed;
    // Doubling gives an even number, so the tolerance of 1 is needed for odd fields: 9539 admits a
    // kY of 4769 or 4770, while the even 13752 admits only 6876 for kCrR.
    EXPECT_NEAR(2 * K::kY, a.yGain, 1);
    EXPECT_NEAR(2 * K::kCrR, f[0], 1);
    // The constants for negative fields are positive magnitudes, so the sign is put back here.
    EXPECT_NEAR(-2 * K::kROffset, f[1], 1);
    EXPECT_NEAR(-2 * K::kCbG, f[2], 1);
    EXPECT_NEAR(-2 * K::kCrG, f[3], 1);
    EXPECT_NEAR(2 * K::kGOffset, f[4], 1);
    EXPECT_NEAR(2 * K::kCbB, f[5], 1);
    EXPECT_NEAR(-2 * K::kBOffset, f[6], 1);
}

} // namespace
