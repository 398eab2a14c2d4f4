// The vector variants' slots: the generic walks with the vector inner loops. This file is compiled
// for the baseline instruction set; only the kernels it passes are wider.

#include "pixel/MxTransformSimd.h"

#include "pixel/MxTransformSimdKernels.h"
#include "pixel/MxTransformWalk.h"

namespace Hlm1_0 {

void MxTransformSsse3::Scale2Uyvy8(P src, P dst) { TfWalk::Scale2Uyvy8(src, dst, &TfSsse3::Scale2Uyvy8); }

void MxTransformSsse3::Combine2siUyvy8ToYuv422P8(L src, L dst)
{
    TfWalk::Combine2siUyvy8ToYuv422P8(src, dst, &TfSsse3::Combine2siUyvy8ToYuv422P8);
}

void MxTransformSsse3::CombineSqdUyvy8ToYuv420P2_8(L src, L dst)
{
    TfWalk::CombineSqdUyvy8ToYuv420P2_8(src, dst, &TfSsse3::Uyvy8Luma, &TfSsse3::Uyvy8ChromaMean);
}

void MxTransformSse41::CombineRaw16(L src, P dst) { TfWalk::CombineRaw16(src, dst, &TfSse41::CombineRaw16); }
void MxTransformSse41::SplitRaw16(P src, L dst) { TfWalk::SplitRaw16(src, dst, &TfSse41::SplitRaw16); }

void MxTransformAvx2::Combine2siUyvy8(L src, P dst) { TfWalk::Combine2siUyvy8(src, dst, &TfAvx2::Combine2siUyvy8); }
void MxTransformAvx2::SplitRaw16(P src, L dst) { TfWalk::SplitRaw16(src, dst, &TfAvx2::SplitRaw16); }

} // namespace Hlm1_0
