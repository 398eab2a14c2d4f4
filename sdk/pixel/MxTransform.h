#pragma once
// The picture-transform object of the frame-memory Matrix engine. It keeps no state: it is a table
// of 88 virtual operations, the slots, each of which converts one whole picture plane by plane and
// line by line:
//   0-39  same-size format conversions        (chosen by MxTransformSameSize)
//   40-45 downscaling by 2 and by 4
//   46-78 combining / splitting the four pieces of a quad-link picture
//   79-87 weaving, doubling, interpolating and splitting interlaced fields
// A slot checks nothing: it trusts its caller to pass planes of the geometry it states and converts
// as many lines as the destination has (unless its description says otherwise). Slots may run on any
// number of threads at once on different pictures.
//
// Processor-specific subclasses override the hottest slots with SIMD code and give the same bytes,
// apart from slots 33, 35 and 37, whose matrix-specialised converters may differ by one code value
// where the exact value lies within float rounding of a half. One process-wide
// holder owns the implementation chosen for the processor; callers reach the slots through
// MxTransform::Impl().

#include <memory>

#include "core/CpuFeatures.h"
#include "pixel/MxColourMatrix.h"
#include "pixel/MxTfPlane.h"

namespace Hlm1_0 {

// Implementation levels of the transform, widest last.
enum class MxTransformVariant : int { Generic = 0, Ssse3 = 1, Sse41 = 2, Avx2 = 3 };

class MxTransform;
using MxTransformPtr = std::unique_ptr<MxTransform>;

class MxTransform
{
public:
    using P = const MxTfPlane&;
    using L = const MxTfPlaneList&;

    // A plain (generic) implementation object.
    MxTransform();
    // Deletes the implementation object, if this is the holder. Virtual, so that an implementation
    // object is always destroyed as what it is, whoever owns it.
    virtual ~MxTransform();
    MxTransform(const MxTransform&) = delete;
    MxTransform& operator=(const MxTransform&) = delete;

    // --- Same-size conversions (slots 0-39) ---
    virtual void Yuv422P16ToUyvy10(L src, P dst);    // 0
    virtual void Yuv422P2_16ToUyvy10(L src, P dst);  // 1
    virtual void Uyvy10ToYuyv8(P src, P dst);        // 2
    virtual void Uyvy10ToYuyv16(P src, P dst);       // 3: also Yuyv10 -> Uyvy16
    virtual void Uyvy16ToY8(P src, P dst);           // 4
    virtual void Sym16ToSym8(P src, P dst);          // 5: Uyvy16 -> Uyvy8, Y16 -> Y8, luma of Yuv422P2_16 -> Y8
    virtual void Uyvy16ToUyvy10(P src, P dst);       // 6
    virtual void Uyvy10ToUyvy8(P src, P dst);        // 7: also Yuyv10 -> Yuyv8
    virtual void Uyvy10ToUyvy16(P src, P dst);       // 8: also Yuyv10 -> Yuyv16
    virtual void Uyvy10ToUyvy10Nbo(P src, P dst);    // 9
    virtual void CopyUyvy8(P src, P dst);            // 10: also Yuyv8
    virtual void CopyUyvy10(P src, P dst);           // 11: also Yuyv10
    virtual void CopyUyvy16(P src, P dst);           // 12: also Yuyv16
    virtual void CopyYuv420P2_8(L src, L dst);       // 13
    virtual void CopyBgr8(P src, P dst);             // 14
    virtual void CopyV210(P src, P dst);             // 15
    virtual void SwapUyvyYuyv8(P src, P dst);        // 16
    virtual void SwapUyvyYuyv10(P src, P dst);       // 17
    virtual void SwapUyvyYuyv16(P src, P dst);       // 18
    virtual void Uyvy8ToYuv422P2_8(P src, L dst);    // 19
    virtual void Uyvy16ToYuv422P2_16(P src, L dst);  // 20
    virtual void Uyvy8ToYuv420P2_8(P src, L dst);    // 21
    virtual void Uyvy10ToYuv420P2_8(P src, L dst);   // 22
    virtual void Yuv422P2_8ToUyvy8(L src, P dst);    // 23
    virtual void Yuv422P2_16ToUyvy16(L src, P dst);  // 24
    virtual void Yuv420P2_8ToUyvy8(L src, P dst);    // 25
    virtual void Uyvy8ToYuv422P8(P src, L dst);      // 26
    virtual void Uyvy16ToYuv422P16(P src, L dst);    // 27
    virtual void Uyvy8ToY8(P src, P dst);            // 28
    virtual void Uyvy16ToY16(P src, P dst);          // 29
    virtual void Yuyv8ToY8(P src, P dst);            // 30
    virtual void Yuv422P8ToUyvy8(L src, P dst);      // 31
    virtual void Yuv422P16ToUyvy16(L src, P dst);    // 32
    virtual void Uyvy8ToBgr8(P src, P dst);          // 33
    virtual void Uyvy10ToBgr8(P src, P dst);         // 34
    virtual void Uyvy8ToBgrx8(P src, P dst);         // 35
    virtual void Uyvy10ToBgrx8(P src, P dst);        // 36
    virtual void Bgr8ToUyvy8(P src, P dst);          // 37
    virtual void Uyvy10ToV210(P src, P dst);         // 38
    virtual void V210ToUyvy10(P src, P dst);         // 39

    // --- Scaling by 2 and 4 (slots 40-45) ---
    virtual void Scale2Uyvy8(P src, P dst);  // 40
    virtual void Scale4Uyvy8(P src, P dst);  // 41
    virtual void Scale2Uyvy10(P src, P dst); // 42
    virtual void Scale4Uyvy10(P src, P dst); // 43
    virtual void Scale2Uyvy16(P src, P dst); // 44
    virtual void Scale4Uyvy16(P src, P dst); // 45

    // --- Quad-link combine and split (slots 46-78) ---
    virtual void Combine2siUyvy8(L src, P dst);             // 46
    virtual void Combine2siUyvy10(L src, P dst);            // 47
    virtual void Combine2siUyvy10ToUyvy16(L src, P dst);    // 48
    virtual void Combine2siUyvy16(L src, P dst);            // 49
    virtual void Combine2siUyvy8ToYuv422P8(L src, L dst);   // 50
    virtual void Combine2siUyvy10ToYuv422P16(L src, L dst); // 51
    virtual void Combine2siUyvy16ToYuv422P16(L src, L dst); // 52
    virtual void Combine2siUyvy10ToV210(L src, P dst);      // 53
    virtual void CombineSqdUyvy8(L src, P dst);             // 54
    virtual void CombineSqdUyvy10(L src, P dst);            // 55
    virtual void CombineSqdUyvy16(L src, P dst);            // 56
    virtual void CombineSqdUyvy10ToV210(L src, P dst);      // 57
    virtual void CombineSqdUyvy8ToYuv420P2_8(L src, L dst); // 58
    virtual void CombineSqdUyvy10ToYuv422P16(L src, L dst); // 59
    virtual void CombineRaw10(L src, P dst);                // 60
    virtual void CombineRaw16(L src, P dst);                // 61
    virtual void SplitSqdUyvy8(P src, L dst);               // 62
    virtual void SplitSqdUyvy10(P src, L dst);              // 63
    virtual void SplitSqdUyvy16(P src, L dst);              // 64
    virtual void SplitSqdUyvy16ToUyvy10(P src, L dst);      // 65
    virtual void SplitSqdYuv422P8ToUyvy8(L src, L dst);     // 66
    virtual void SplitSqdYuv422P16ToUyvy16(L src, L dst);   // 67
    virtual void SplitSqdYuv422P16ToUyvy10(L src, L dst);   // 68
    virtual void SplitSqdV210ToUyvy10(P src, L dst);        // 69
    virtual void Split2siUyvy8(P src, L dst);               // 70
    virtual void Split2siUyvy10(P src, L dst);              // 71
    virtual void Split2siUyvy16(P src, L dst);              // 72
    virtual void Split2siYuv422P8ToUyvy8(L src, L dst);     // 73
    virtual void Split2siYuv422P16ToUyvy16(L src, L dst);   // 74
    virtual void Split2siYuv422P16ToUyvy10(L src, L dst);   // 75
    virtual void Split2siV210ToUyvy10(P src, L dst);        // 76
    virtual void SplitRaw10(P src, L dst);                  // 77
    virtual void SplitRaw16(P src, L dst);                  // 78

    // --- Field transforms (slots 79-87) ---
    virtual void WeaveFieldsUyvy8(L src, P dst);        // 79
    virtual void WeaveFieldsUyvy10(L src, P dst);       // 80
    virtual void LineDoubleUyvy8(L src, P dst);         // 81
    virtual void LineDoubleUyvy10(L src, P dst);        // 82
    virtual void InterpolateFieldsUyvy8(L src, P dst);  // 83
    virtual void InterpolateFieldsUyvy10(L src, P dst); // 84
    virtual void SplitFieldsUyvy8(P src, L dst);        // 85
    virtual void SplitFieldsV210(P src, L dst);         // 86
    virtual void SplitFields(P src, int format, L dst); // 87

    // --- Matrix-specialised colour conversions ---
    // Used by the vector variants' slots 33, 35 and 37, which pick one by the destination's matrix
    // (1 BT.601, 2 BT.709, else BT.2020). Each converts whole pictures as its slot does (flip rule
    // included) with the matrix folded into single-precision constants, eight pixels per step,
    // rounding to the nearest value; the last pixels of a line follow the slot's own rule (with
    // `table` for the YCbCr to RGB forms). Results may differ from the slot's by one code value where
    // a value lies within rounding distance of a half.
    //
    // `body`, when given, converts the leading pairs of each line that the eight-pixel steps would,
    // with the same single-precision operations in the same order, more pairs per step: it gets the
    // line's pairs those steps cover and the folded matrix and returns how many it did.
    using YccToRgbBody = int (*)(uint8_t* d, const uint8_t* s, int pairs, const MxYccToRgbCoeffs& m);
    using RgbToYccBody = int (*)(uint8_t* d, const uint8_t* s, int pairs, const MxRgbToYccCoeffs& m);
    void Uyvy8ToBgr8Bt601(P src, P dst, const MxYccToRgbCoeffs& table);
    void Uyvy8ToBgr8Bt601(P src, P dst, const MxYccToRgbCoeffs& table, YccToRgbBody body);
    void Uyvy8ToBgr8Bt709(P src, P dst, const MxYccToRgbCoeffs& table);
    void Uyvy8ToBgr8Bt709(P src, P dst, const MxYccToRgbCoeffs& table, YccToRgbBody body);
    void Uyvy8ToBgr8Bt2020(P src, P dst, const MxYccToRgbCoeffs& table);
    void Uyvy8ToBgr8Bt2020(P src, P dst, const MxYccToRgbCoeffs& table, YccToRgbBody body);
    void Uyvy8ToBgrx8Bt601(P src, P dst, const MxYccToRgbCoeffs& table);
    void Uyvy8ToBgrx8Bt601(P src, P dst, const MxYccToRgbCoeffs& table, YccToRgbBody body);
    void Uyvy8ToBgrx8Bt709(P src, P dst, const MxYccToRgbCoeffs& table);
    void Uyvy8ToBgrx8Bt709(P src, P dst, const MxYccToRgbCoeffs& table, YccToRgbBody body);
    void Uyvy8ToBgrx8Bt2020(P src, P dst, const MxYccToRgbCoeffs& table);
    void Uyvy8ToBgrx8Bt2020(P src, P dst, const MxYccToRgbCoeffs& table, YccToRgbBody body);
    void Bgr8ToUyvy8Bt601(P src, P dst);
    void Bgr8ToUyvy8Bt601(P src, P dst, RgbToYccBody body);
    void Bgr8ToUyvy8Bt709(P src, P dst);
    void Bgr8ToUyvy8Bt709(P src, P dst, RgbToYccBody body);
    void Bgr8ToUyvy8Bt2020(P src, P dst);
    void Bgr8ToUyvy8Bt2020(P src, P dst, RgbToYccBody body);

    // Slot 34 with `body` converting the leading pairs of each line (it gets them all, with the
    // destination's matrix unfolded): it must write the slot's own bytes for every pair it does.
    void Uyvy10ToBgr8With(P src, P dst, YccToRgbBody body);

    // --- The process-wide holder ---

    // The implementation object serving this process, chosen from the processor's features when the
    // program starts (see Holder()). Every caller of a slot goes through it.
    static MxTransform& Impl();

    // The holder itself: built during static initialisation from a fresh CpuFeatures record (which
    // honours the KVAPI_SIMD_LEVEL switch) and destroyed at process exit.
    static const MxTransform& Holder();

    // The widest variant the given features allow: AVX2, else SSE4.1, else SSSE3, else generic.
    static MxTransformVariant ChooseVariant(const CpuFeatures& cpu);

    // A new implementation object of the given variant, or of the widest narrower one this build
    // provides. Tests use it to run every variant on one machine.
    static MxTransformPtr CreateImplementation(MxTransformVariant variant);

    // The variant of this implementation object; for the holder, that of its implementation.
    MxTransformVariant Variant() const;

private:
    struct HolderTag {};
    MxTransform(HolderTag, const CpuFeatures& cpu);

    MxTransformPtr m_impl; // set in the holder only
    MxTransformVariant m_variant = MxTransformVariant::Generic;
};

} // namespace Hlm1_0
