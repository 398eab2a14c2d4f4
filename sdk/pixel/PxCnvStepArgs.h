#pragma once
// The argument block of one converter call: the lines a kernel reads and writes, and the colour
// matrix that the RGB converters read (as doubles and as the fixed-point values of their vector and
// portable forms). Scripts build one block per step; the raw-line callbacks build theirs on the stack.

#include <cstdint>

namespace PixelConversions {

// Processor level of a converter implementation. 1 is unused.
enum PxCnvLevel : int32_t {
    PxCnvLevelAvx2 = 0,
    PxCnvLevelGeneric = 2,
    PxCnvLevelReference = 3,
    PxCnvLevelSsse3 = 4,
    PxCnvLevelSse41 = 5,
};

// One plane of a call's source or destination.
struct PxCnvPlane {
    int32_t count = 0;           // lines of this plane the call may use
    uint8_t* lines[8] = {};      // their start addresses, in line order
    int32_t symbols = 0;         // samples per line (not bytes)

    void Clear();
};

struct PxCnvStepArgs {
    int32_t nSrc = 0;
    PxCnvPlane src[3];
    int32_t nDst = 0;
    PxCnvPlane dst[3];
    double rgbToYcc[9] = {};       // Y row, Cb row, Cr row; each for R, G, B
    int16_t rgbToYccFixed[9] = {}; // luma row x 8192 x 876 / 1020, chroma rows x 8192 x 896 / 1020
    double yccToRgb[4] = {};       // Cr to R, Cb to G, Cr to G, Cb to B
    int16_t yGain = 0;             // 8192 x 1020 / 876
    int16_t yccToRgbFixed[7] = {}; // Cr-to-R, R offset, Cb-to-G, Cr-to-G, G offset, Cb-to-B, B offset

    // Planes cleared, colour fields of BT.2020.
    PxCnvStepArgs();

    // Colour fields of matrix 1 (BT.601), 2 (BT.709) or 3 (BT.2020); any other value means 3.
    void SetColourMatrix(int matrix);
};

// A converter implementation: converts the lines the block describes; never fails.
using PxCnvKernel = void (*)(const PxCnvStepArgs* args);
using PxCnvStepFn = PxCnvKernel;

} // namespace PixelConversions
