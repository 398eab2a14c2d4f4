// The vector variants' slots. The quad-link, scaling and 4:2:0 slots run the generic walks with the
// vector inner loops; the same-size slots run a kernel over the same prefix of every line and leave
// the rest of each line to the generic slot, given as a picture of its own at the same line
// addresses. This file is compiled for the baseline instruction set; only the kernels it passes
// are wider.

#include "pixel/MxTransformSimd.h"

#include <initializer_list>

#include <kvapi/MxPixelFormat.h>

#include "pixel/MxColourMatrix.h"
#include "pixel/MxTransformLines.h"
#include "pixel/MxTransformSimdKernels.h"
#include "pixel/MxTransformWalk.h"

namespace Hlm1_0 {

namespace {

using namespace TfLines;

// One plane of a same-size slot, with what one unit of the kernel's count (a pixel or a pair)
// takes of it.
struct Part {
    const MxTfPlane& plane;
    Lines lines;
    int bytes;   // per unit
    int symbols; // per unit
};

// The lines of a part after the first `done` units, at their own addresses: what the kernel left.
MxTfPlane Rest(const Part& p, int done)
{
    if (done == 0)
        return p.plane;
    MxTfPlane r = p.plane;
    r.data = p.lines.base + static_cast<ptrdiff_t>(done) * p.bytes;
    r.symbols = p.plane.symbols - done * p.symbols;
    r.stride = static_cast<int32_t>(p.lines.step);
    return r;
}

// Runs the kernel over every line (it converts the same prefix of each) and returns the units done.
template <class Kernel>
int EachLine(int lines, Kernel kernel)
{
    int done = 0;
    for (int i = 0; i < NonNeg(lines); ++i)
        done = kernel(i);
    return done;
}

// The plane list a tail hands to the generic slot: one per thread, reused, because the slots run for
// every frame and must not allocate once the thread has converted its first picture.
const MxTfPlaneList& TailList(std::initializer_list<MxTfPlane> planes)
{
    thread_local MxTfPlaneList list = [] {
        MxTfPlaneList l;
        l.reserve(3);
        return l;
    }();
    list.assign(planes);
    return list;
}

using Kernel11 = int (*)(uint8_t* d, const uint8_t* s, int units);

template <class Tail>
void OneToOne(const Part& s, const Part& d, int units, Kernel11 kernel, Tail tail)
{
    const int done = EachLine(d.plane.lines, [&](int i) { return kernel(d.lines[i], s.lines[i], units); });
    tail(Rest(s, done), Rest(d, done));
}

using Kernel12 = int (*)(uint8_t* y, uint8_t* c, const uint8_t* s, int units);

template <class Tail>
void OneToTwo(const Part& s, const Part& y, const Part& c, int units, Kernel12 kernel, Tail tail)
{
    const int done = EachLine(y.plane.lines, [&](int i) { return kernel(y.lines[i], c.lines[i], s.lines[i], units); });
    tail(Rest(s, done), TailList({Rest(y, done), Rest(c, done)}));
}

using Kernel13 = int (*)(uint8_t* y, uint8_t* cb, uint8_t* cr, const uint8_t* s, int units);

template <class Tail>
void OneToThree(const Part& s, const Part& y, const Part& cb, const Part& cr, int units, Kernel13 kernel, Tail tail)
{
    const int done = EachLine(y.plane.lines, [&](int i) {
        return kernel(y.lines[i], cb.lines[i], cr.lines[i], s.lines[i], units);
    });
    tail(Rest(s, done), TailList({Rest(y, done), Rest(cb, done), Rest(cr, done)}));
}

Part PackedPart(const MxTfPlane& p, F fmt, int bytes, int symbols) { return {p, LinesOf(p, fmt), bytes, symbols}; }
Part PlanePart(const MxTfPlaneList& planes, F fmt, int plane, int bytes, int symbols)
{
    return {planes[static_cast<size_t>(plane)], LinesOfPicture(planes, fmt, plane), bytes, symbols};
}

} // namespace

// --- SSSE3 ---------------------------------------------------------------------------------------

void MxTransformSsse3::Uyvy10ToYuyv16(P src, P dst) // 3
{
    OneToOne(PackedPart(src, F::Uyvy10, 5, 4), PackedPart(dst, F::Yuyv16, 8, 4), Pixels422(dst) / 2, &TfSsse3::Uyvy10ToYuyv16,
             [this](P s, P d) { MxTransform::Uyvy10ToYuyv16(s, d); });
}

void MxTransformSsse3::Uyvy10ToUyvy8(P src, P dst) // 7: counted in groups of four samples, as the source holds them
{
    OneToOne(PackedPart(src, F::Uyvy10, 5, 4), PackedPart(dst, F::Uyvy8, 4, 4), Pixels422(src) / 2, &TfSsse3::Uyvy10ToUyvy8,
             [this](P s, P d) { MxTransform::Uyvy10ToUyvy8(s, d); });
}

void MxTransformSsse3::Uyvy10ToUyvy16(P src, P dst) // 8
{
    OneToOne(PackedPart(src, F::Uyvy10, 5, 4), PackedPart(dst, F::Uyvy16, 8, 4), Pixels422(dst) / 2, &TfSsse3::Uyvy10ToUyvy16,
             [this](P s, P d) { MxTransform::Uyvy10ToUyvy16(s, d); });
}

void MxTransformSsse3::SwapUyvyYuyv8(P src, P dst) // 16
{
    OneToOne(PackedPart(src, F::Uyvy8, 2, 2), PackedPart(dst, F::Uyvy8, 2, 2), Pixels422(dst), &TfSsse3::SwapBytes16,
             [this](P s, P d) { MxTransform::SwapUyvyYuyv8(s, d); });
}

void MxTransformSsse3::SwapUyvyYuyv16(P src, P dst) // 18
{
    OneToOne(PackedPart(src, F::Uyvy16, 4, 2), PackedPart(dst, F::Uyvy16, 4, 2), Pixels422(dst), &TfSsse3::SwapWords32,
             [this](P s, P d) { MxTransform::SwapUyvyYuyv16(s, d); });
}

void MxTransformSsse3::Uyvy8ToYuv422P2_8(P src, L dst) // 19
{
    OneToTwo(PackedPart(src, F::Uyvy8, 2, 2), {dst[0], LinesOf(dst[0], F::Yuv422P2_8, 0), 1, 1},
             {dst[1], LinesOf(dst[1], F::Yuv422P2_8, 1), 1, 1}, NonNeg(dst[0].symbols), &TfSsse3::Uyvy8ToLumaChroma,
             [this](P s, L d) { MxTransform::Uyvy8ToYuv422P2_8(s, d); });
}

void MxTransformSsse3::Uyvy16ToYuv422P2_16(P src, L dst) // 20
{
    OneToTwo(PackedPart(src, F::Uyvy16, 4, 2), {dst[0], LinesOf(dst[0], F::Yuv422P2_16, 0), 2, 1},
             {dst[1], LinesOf(dst[1], F::Yuv422P2_16, 1), 2, 1}, NonNeg(dst[0].symbols), &TfSsse3::Uyvy16ToLumaChroma,
             [this](P s, L d) { MxTransform::Uyvy16ToYuv422P2_16(s, d); });
}

void MxTransformSsse3::Uyvy8ToYuv420P2_8(P src, L dst) // 21
{
    // Lumas line by line, chroma means of line pairs: both kernels stop at the same pixel.
    const Part s = PackedPart(src, F::Uyvy8, 2, 2), y{dst[0], LinesOf(dst[0], F::Yuv420P2_8, 0), 1, 1},
               c{dst[1], LinesOf(dst[1], F::Yuv420P2_8, 1), 1, 1};
    const int w = NonNeg(dst[0].symbols), n = NonNeg(dst[0].lines);
    int done = EachLine(n, [&](int i) { return TfSsse3::Uyvy8Luma(y.lines[i], s.lines[i], w); });
    for (int m = 0; m < n / 2; ++m)
        TfSsse3::Uyvy8ChromaMean(c.lines[m], s.lines[2 * m], s.lines[2 * m + 1], w);
    MxTransform::Uyvy8ToYuv420P2_8(Rest(s, done), TailList({Rest(y, done), Rest(c, done)}));
}

void MxTransformSsse3::Uyvy8ToYuv422P8(P src, L dst) // 26
{
    OneToThree(PackedPart(src, F::Uyvy8, 4, 4), PlanePart(dst, F::Yuv422P8, 0, 2, 2), PlanePart(dst, F::Yuv422P8, 1, 1, 1),
               PlanePart(dst, F::Yuv422P8, 2, 1, 1), NonNeg(dst[0].symbols) / 2, &TfSsse3::Uyvy8ToPlanes,
               [this](P s, L d) { MxTransform::Uyvy8ToYuv422P8(s, d); });
}

void MxTransformSsse3::Uyvy16ToYuv422P16(P src, L dst) // 27
{
    OneToThree(PackedPart(src, F::Uyvy16, 8, 4), PlanePart(dst, F::Yuv422P16, 0, 4, 2), PlanePart(dst, F::Yuv422P16, 1, 2, 1),
               PlanePart(dst, F::Yuv422P16, 2, 2, 1), NonNeg(dst[0].symbols) / 2, &TfSsse3::Uyvy16ToPlanes,
               [this](P s, L d) { MxTransform::Uyvy16ToYuv422P16(s, d); });
}

void MxTransformSsse3::Uyvy8ToY8(P src, P dst) // 28
{
    OneToOne(PackedPart(src, F::Uyvy8, 2, 2), PackedPart(dst, F::Y8, 1, 1), NonNeg(dst.symbols), &TfSsse3::Uyvy8Luma,
             [this](P s, P d) { MxTransform::Uyvy8ToY8(s, d); });
}

void MxTransformSsse3::Uyvy16ToY16(P src, P dst) // 29
{
    OneToOne(PackedPart(src, F::Uyvy16, 4, 2), PackedPart(dst, F::Y16, 2, 1), NonNeg(dst.symbols), &TfSsse3::Uyvy16Luma,
             [this](P s, P d) { MxTransform::Uyvy16ToY16(s, d); });
}

// Slots 33, 35 and 37 run the converter specialised for the destination's matrix, with a wider
// body where the variant has one.
namespace {

// Index of a plane's matrix selector: 1 BT.601, 2 BT.709, every other value BT.2020.
int MatrixIndex(int matrix) { return matrix == 1 ? 0 : matrix == 2 ? 1 : 2; }

void YccToRgbMatrix(MxTransform& t, MxTfPlane const& src, MxTfPlane const& dst, int bpp, MxTransform::YccToRgbBody body)
{
    using Pick = void (MxTransform::*)(MxTransform::P, MxTransform::P, const MxYccToRgbCoeffs&, MxTransform::YccToRgbBody);
    static constexpr Pick kBgr[3] = {&MxTransform::Uyvy8ToBgr8Bt601, &MxTransform::Uyvy8ToBgr8Bt709,
                                     &MxTransform::Uyvy8ToBgr8Bt2020};
    static constexpr Pick kBgrx[3] = {&MxTransform::Uyvy8ToBgrx8Bt601, &MxTransform::Uyvy8ToBgrx8Bt709,
                                      &MxTransform::Uyvy8ToBgrx8Bt2020};
    (t.*(bpp == 3 ? kBgr : kBgrx)[MatrixIndex(dst.matrix)])(src, dst, MxYccToRgbFor(dst.matrix), body);
}

void RgbToYccMatrix(MxTransform& t, MxTfPlane const& src, MxTfPlane const& dst, MxTransform::RgbToYccBody body)
{
    using Pick = void (MxTransform::*)(MxTransform::P, MxTransform::P, MxTransform::RgbToYccBody);
    static constexpr Pick kPick[3] = {&MxTransform::Bgr8ToUyvy8Bt601, &MxTransform::Bgr8ToUyvy8Bt709,
                                      &MxTransform::Bgr8ToUyvy8Bt2020};
    (t.*kPick[MatrixIndex(dst.matrix)])(src, dst, body);
}

} // namespace

void MxTransformSsse3::Uyvy8ToBgr8(P src, P dst) { YccToRgbMatrix(*this, src, dst, 3, nullptr); }  // 33
void MxTransformSsse3::Uyvy8ToBgrx8(P src, P dst) { YccToRgbMatrix(*this, src, dst, 4, nullptr); } // 35
void MxTransformSsse3::Bgr8ToUyvy8(P src, P dst) { RgbToYccMatrix(*this, src, dst, nullptr); }     // 37

void MxTransformSsse3::Scale2Uyvy8(P src, P dst) { TfWalk::Scale2Uyvy8(src, dst, &TfSsse3::Scale2Uyvy8); }
void MxTransformSsse3::Scale2Uyvy10(P src, P dst) { TfWalk::Scale2Uyvy10(src, dst, &TfSsse3::Scale2Uyvy10); }
void MxTransformSsse3::Scale2Uyvy16(P src, P dst) { TfWalk::Scale2Uyvy16(src, dst, &TfSsse3::Scale2Uyvy16); }

void MxTransformSsse3::Combine2siUyvy10(L src, P dst) { TfWalk::Combine2siUyvy10(src, dst, &TfSsse3::Combine2siUyvy10); }

void MxTransformSsse3::Combine2siUyvy10ToUyvy16(L src, P dst)
{
    TfWalk::Combine2siUyvy10ToUyvy16(src, dst, &TfSsse3::Combine2siUyvy10ToUyvy16);
}

void MxTransformSsse3::Combine2siUyvy8ToYuv422P8(L src, L dst)
{
    TfWalk::Combine2siUyvy8ToYuv422P8(src, dst, &TfSsse3::Combine2siUyvy8ToYuv422P8);
}

void MxTransformSsse3::Combine2siUyvy16ToYuv422P16(L src, L dst)
{
    TfWalk::Combine2siUyvy16ToYuv422P16(src, dst, &TfSsse3::Combine2siUyvy16ToYuv422P16);
}

void MxTransformSsse3::CombineSqdUyvy8ToYuv420P2_8(L src, L dst)
{
    TfWalk::CombineSqdUyvy8ToYuv420P2_8(src, dst, &TfSsse3::Uyvy8Luma, &TfSsse3::Uyvy8ChromaMean);
}

void MxTransformSsse3::CombineSqdUyvy10ToYuv422P16(L src, L dst)
{
    TfWalk::CombineSqdUyvy10ToYuv422P16(src, dst, &TfSsse3::Uyvy10ToPlanes16);
}

void MxTransformSsse3::Split2siUyvy10(P src, L dst) { TfWalk::Split2siUyvy10(src, dst, &TfSsse3::Split2siUyvy10); }

// --- SSE4.1 --------------------------------------------------------------------------------------

void MxTransformSse41::CombineRaw10(L src, P dst) { TfWalk::CombineRaw10(src, dst, &TfSse41::CombineRaw10); }
void MxTransformSse41::CombineRaw16(L src, P dst) { TfWalk::CombineRaw16(src, dst, &TfSse41::CombineRaw16); }
void MxTransformSse41::SplitRaw10(P src, L dst) { TfWalk::SplitRaw10(src, dst, &TfSse41::SplitRaw10); }
void MxTransformSse41::SplitRaw16(P src, L dst) { TfWalk::SplitRaw16(src, dst, &TfSse41::SplitRaw16); }

// --- AVX2 ----------------------------------------------------------------------------------------

void MxTransformAvx2::Uyvy8ToBgr8(P src, P dst) { YccToRgbMatrix(*this, src, dst, 3, &TfAvx2::Uyvy8ToBgr8Folded); }  // 33
void MxTransformAvx2::Uyvy10ToBgr8(P src, P dst) { Uyvy10ToBgr8With(src, dst, &TfAvx2::Uyvy10ToBgr8); }             // 34
void MxTransformAvx2::Uyvy8ToBgrx8(P src, P dst) { YccToRgbMatrix(*this, src, dst, 4, &TfAvx2::Uyvy8ToBgrx8Folded); } // 35
void MxTransformAvx2::Bgr8ToUyvy8(P src, P dst) { RgbToYccMatrix(*this, src, dst, &TfAvx2::Bgr8ToUyvy8Folded); }       // 37
void MxTransformAvx2::Combine2siUyvy8(L src, P dst) { TfWalk::Combine2siUyvy8(src, dst, &TfAvx2::Combine2siUyvy8); }
void MxTransformAvx2::CombineRaw10(L src, P dst) { TfWalk::CombineRaw10(src, dst, &TfAvx2::CombineRaw10); }
void MxTransformAvx2::SplitRaw10(P src, L dst) { TfWalk::SplitRaw10(src, dst, &TfAvx2::SplitRaw10); }
void MxTransformAvx2::SplitRaw16(P src, L dst) { TfWalk::SplitRaw16(src, dst, &TfAvx2::SplitRaw16); }

} // namespace Hlm1_0
