#pragma once
// Line geometry of the Matrix pixel formats as the line transforms and the engines' data buffers
// size it: bytes of one line of one plane, the plane count, rounding up to an alignment.

namespace Hlm1_0 {

struct MxLineLayout {
    // Bytes of one line of plane `plane` of `format` holding `pixels` pixels, rounded up to a multiple
    // of `alignment` unless it is -1. Bgrx8 (15), codes above 16 and negative codes give 0.
    static int GetLineNumBytes(int format, int plane, int pixels, int alignment = -1);

    // n rounded up to a multiple of alignment; n itself when alignment is -1 (or not positive).
    static int RoundUp(int n, int alignment);

    // 3 for the three-plane formats, 2 for the two-plane ones, 1 for the other codes 0..16; 0 for
    // Bgrx8 (not a format of this query) and codes outside 0..16.
    static int GetNumPlanes(int format);
};

} // namespace Hlm1_0
