#pragma once
// One plane of a picture as the line transforms see it. A picture is a list of planes in plane
// order: luma before chroma, Cb before Cr; quad-link pieces 0 to 3; interlaced fields 1 then 2.

#include <cstdint>
#include <vector>

namespace Hlm1_0 {

struct MxTfPlane {
    uint8_t* data = nullptr; // first byte of line 0
    // Samples per line of this plane, not bytes: 2 x width for the packed 4:2:2 formats and V210;
    // the width for a luma plane, a luma-only format and the interleaved chroma plane of a
    // two-plane format; width / 2 for each chroma plane of a three-plane format; 3 x width for Bgr8.
    int32_t symbols = 0;
    int32_t lines = 1;
    // Bytes from one line start to the next; -1 (or any value up to 0) when the lines follow each
    // other without a gap.
    int32_t stride = -1;
    // Colour matrix of the YCbCr/RGB conversions, read from the destination: 1 BT.601, 2 BT.709,
    // any other value BT.2020.
    int32_t matrix = 0;
    // Line order; the YCbCr/RGB conversions flip the picture when source and destination differ.
    bool topDown = true;
};

using MxTfPlaneList = std::vector<MxTfPlane>;

} // namespace Hlm1_0
