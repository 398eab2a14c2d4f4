#pragma once
// The vector variants of the line transform. Each overrides the slots its instruction set speeds up
// and inherits the rest; every override runs the generic slot's walk over the picture with a vector
// inner loop, so the bytes it writes are the generic object's. Made only through
// MxTransform::CreateImplementation, which never makes one the processor cannot run.

#include "pixel/MxTransform.h"

namespace Hlm1_0 {

class MxTransformSsse3 : public MxTransform
{
public:
    void Scale2Uyvy8(P src, P dst) override;                      // 40
    void Combine2siUyvy8ToYuv422P8(L src, L dst) override;        // 50
    void CombineSqdUyvy8ToYuv420P2_8(L src, L dst) override;      // 58
};

class MxTransformSse41 : public MxTransformSsse3
{
public:
    void CombineRaw16(L src, P dst) override; // 61
    void SplitRaw16(P src, L dst) override;   // 78
};

class MxTransformAvx2 : public MxTransformSse41
{
public:
    void Combine2siUyvy8(L src, P dst) override; // 46
    void SplitRaw16(P src, L dst) override;      // 78
};

} // namespace Hlm1_0
