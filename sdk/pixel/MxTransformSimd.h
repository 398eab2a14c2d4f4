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
    void Uyvy10ToYuyv16(P src, P dst) override;                  // 3
    void Uyvy10ToUyvy8(P src, P dst) override;                   // 7
    void Uyvy10ToUyvy16(P src, P dst) override;                  // 8
    void SwapUyvyYuyv8(P src, P dst) override;                   // 16
    void SwapUyvyYuyv16(P src, P dst) override;                  // 18
    void Uyvy8ToYuv422P2_8(P src, L dst) override;               // 19
    void Uyvy16ToYuv422P2_16(P src, L dst) override;             // 20
    void Uyvy8ToYuv420P2_8(P src, L dst) override;               // 21
    void Uyvy8ToYuv422P8(P src, L dst) override;                 // 26
    void Uyvy16ToYuv422P16(P src, L dst) override;               // 27
    void Uyvy8ToY8(P src, P dst) override;                       // 28
    void Uyvy16ToY16(P src, P dst) override;                     // 29
    void Uyvy8ToBgr8(P src, P dst) override;                     // 33
    void Uyvy8ToBgrx8(P src, P dst) override;                    // 35
    void Bgr8ToUyvy8(P src, P dst) override;                     // 37
    void Scale2Uyvy8(P src, P dst) override;                     // 40
    void Scale2Uyvy10(P src, P dst) override;                    // 42
    void Scale2Uyvy16(P src, P dst) override;                    // 44
    void Combine2siUyvy10(L src, P dst) override;                // 47
    void Combine2siUyvy10ToUyvy16(L src, P dst) override;        // 48
    void Combine2siUyvy8ToYuv422P8(L src, L dst) override;       // 50
    void Combine2siUyvy16ToYuv422P16(L src, L dst) override;     // 52
    void CombineSqdUyvy8ToYuv420P2_8(L src, L dst) override;     // 58
    void CombineSqdUyvy10ToYuv422P16(L src, L dst) override;     // 59
    void Split2siUyvy10(P src, L dst) override;                  // 71
};

class MxTransformSse41 : public MxTransformSsse3
{
public:
    void CombineRaw10(L src, P dst) override; // 60
    void CombineRaw16(L src, P dst) override; // 61
    void SplitRaw10(P src, L dst) override;   // 77
    void SplitRaw16(P src, L dst) override;   // 78
};

class MxTransformAvx2 : public MxTransformSse41
{
public:
    void Uyvy8ToBgr8(P src, P dst) override;     // 33
    void Uyvy10ToBgr8(P src, P dst) override;    // 34
    void Uyvy8ToBgrx8(P src, P dst) override;    // 35
    void Bgr8ToUyvy8(P src, P dst) override;     // 37
    void Combine2siUyvy8(L src, P dst) override; // 46
    void CombineRaw10(L src, P dst) override;    // 60
    void SplitRaw10(P src, L dst) override;      // 77
    void SplitRaw16(P src, L dst) override;      // 78
};

} // namespace Hlm1_0
