// Slots 79-87: interlaced fields and frames of packed 4:2:2 pictures. Field 1 holds the frame's
// even lines, field 2 its odd lines. Every plane is addressed with its own stride (its own line
// length when -1), and only lines that both sides hold are converted.

#include <algorithm>

#include "pixel/MxTransform.h"
#include "pixel/MxTransformLines.h"

namespace Hlm1_0 {

namespace {

using namespace TfLines;

// Frame line 2k + f <- field f line k, for both fields; each line copies what both hold.
void Weave(const MxTfPlane& field1, const MxTfPlane& field2, const MxTfPlane& frame, F fmt)
{
    if (frame.data == nullptr)
        return;
    const int frameBytes = LineBytes(fmt, 0, frame.symbols), n = NonNeg(frame.lines);
    const Lines d = LinesOf(frame, frameBytes);
    const MxTfPlane* fields[2] = {&field1, &field2};
    for (int f = 0; f < 2; ++f) {
        const MxTfPlane& field = *fields[f];
        if (field.data == nullptr)
            continue;
        const int fieldBytes = LineBytes(fmt, 0, field.symbols);
        const Lines s = LinesOf(field, fieldBytes);
        const int lines = std::min(NonNeg(field.lines), (n - f + 1) / 2);
        const size_t bytes = static_cast<size_t>(std::min(frameBytes, fieldBytes));
        StreamCopyLines(d[f], 2 * d.step, s.base, s.step, bytes, lines);
    }
}

// Field f line k <- frame line 2k + f. Lines copy the smaller of the two line steps, so padded
// strides carry their padding along; a last line copies only the line itself, never what follows.
void SplitFieldsOf(const MxTfPlane& frame, const MxTfPlaneList& fieldList, F fmt)
{
    if (frame.data == nullptr || fieldList.empty())
        return;
    const int frameBytes = LineBytes(fmt, 0, frame.symbols), n = NonNeg(frame.lines);
    const Lines s = LinesOf(frame, frameBytes);
    for (size_t f = 0; f < std::min<size_t>(2, fieldList.size()); ++f) {
        const MxTfPlane& field = fieldList[f];
        if (field.data == nullptr)
            continue;
        // The line length of both fields follows field 1's samples.
        const int fieldBytes = LineBytes(fmt, 0, fieldList[0].symbols);
        const Lines d = LinesOf(field, fieldBytes);
        const int lines = std::min(NonNeg(field.lines), (n - static_cast<int>(f) + 1) / 2);
        const ptrdiff_t line = std::min(frameBytes, fieldBytes), step = std::min(d.step, s.step);
        for (int k = 0; k < lines; ++k) {
            const int m = 2 * k + static_cast<int>(f);
            const bool last = k == lines - 1 || m == n - 1;
            StreamCopy(d[k], s[m], static_cast<size_t>(last ? line : step));
        }
    }
}

// Frame line 2k <- field 1 line k; frame line 2k + 1 <- field 2 line k with its luma interpolated
// from the five lines around it: (-A + 4B + 2C + 4D - E + 4) >> 3, clamped.
template <int Bits>
void Interpolate(const MxTfPlaneList& src, const MxTfPlane& frame)
{
    if (src.size() < 2 || frame.data == nullptr || src[0].data == nullptr || src[1].data == nullptr)
        return;
    constexpr F fmt = Bits == 8 ? F::Uyvy8 : F::Uyvy10;
    constexpr int kMax = Bits == 8 ? 255 : 1023;
    using S = Packed<Bits>;
    const MxTfPlane &f1 = src[0], &f2 = src[1];
    const int n1 = NonNeg(f1.lines), n2 = NonNeg(f2.lines), n = NonNeg(frame.lines);
    if (n1 == 0)
        return;
    const int samples = std::min({NonNeg(frame.symbols), NonNeg(f1.symbols), NonNeg(f2.symbols)});
    const Lines a = LinesOf(f1, fmt), b = LinesOf(f2, fmt), d = LinesOf(frame, fmt);
    const size_t evenBytes = static_cast<size_t>(Bits == 8 ? samples : static_cast<int>(Packed10::Bytes(static_cast<size_t>(samples))));
    for (int i = 0; i < n; ++i) {
        const int k = i / 2;
        if (i % 2 == 0) {
            if (k < n1) {
                if constexpr (Bits == 8)
                    std::memcpy(d[i], a[k], evenBytes);
                else
                    CopySamples<10>(d[i], 0, a[k], 0, static_cast<size_t>(samples));
            }
            continue;
        }
        if (k >= n2)
            continue;
        const uint8_t* lineA = b[std::max(k - 1, 0)];
        const uint8_t* lineB = a[std::min(k, n1 - 1)];
        const uint8_t* lineC = b[k];
        const uint8_t* lineD = a[std::min(k + 1, n1 - 1)];
        const uint8_t* lineE = b[std::min(k + 1, n2 - 1)];
        uint8_t* dl = d[i];
        for (int j = 0; j < samples; ++j) {
            const size_t x = static_cast<size_t>(j);
            if (j % 2 == 0) {
                S::Set(dl, x, S::Get(lineC, x));
                continue;
            }
            const int v = (-static_cast<int>(S::Get(lineA, x)) + 4 * static_cast<int>(S::Get(lineB, x)) +
                           2 * static_cast<int>(S::Get(lineC, x)) + 4 * static_cast<int>(S::Get(lineD, x)) -
                           static_cast<int>(S::Get(lineE, x)) + 4) >> 3;
            S::Set(dl, x, static_cast<unsigned>(std::clamp(v, 0, kMax)));
        }
    }
}

} // namespace

void MxTransform::WeaveFieldsUyvy8(L src, P dst) // 79
{
    if (src.size() >= 2)
        Weave(src[0], src[1], dst, F::Uyvy8);
}

void MxTransform::WeaveFieldsUyvy10(L src, P dst) // 80
{
    if (src.size() >= 2)
        Weave(src[0], src[1], dst, F::Uyvy10);
}

void MxTransform::LineDoubleUyvy8(L src, P dst) // 81
{
    if (!src.empty())
        Weave(src[0], src[0], dst, F::Uyvy8);
}

void MxTransform::LineDoubleUyvy10(L src, P dst) // 82
{
    if (!src.empty())
        Weave(src[0], src[0], dst, F::Uyvy10);
}

void MxTransform::InterpolateFieldsUyvy8(L src, P dst) { Interpolate<8>(src, dst); }   // 83
void MxTransform::InterpolateFieldsUyvy10(L src, P dst) { Interpolate<10>(src, dst); } // 84

void MxTransform::SplitFieldsUyvy8(P src, L dst) { SplitFieldsOf(src, dst, F::Uyvy8); } // 85
void MxTransform::SplitFieldsV210(P src, L dst) { SplitFieldsOf(src, dst, F::V210); }   // 86

void MxTransform::SplitFields(P src, int format, L dst) // 87: a format without a line length copies nothing
{
    SplitFieldsOf(src, dst, static_cast<F>(format));
}

} // namespace Hlm1_0
