// Slots 46-78: the four pieces of a quad-link picture combined into one picture and split again,
// in the two divisions (two-sample interleave: pixel pairs alternate between two pieces, lines
// between the two pairs of pieces; square division: quadrants), and the raw interleave of four link
// streams word by word in the order 3, 1, 2, 0.
//
// Rules every slot here keeps, whatever the geometry its caller passes:
//  - every plane is addressed with its own stride (its own line length when the stride is -1);
//  - a slot converts only what both sides hold: a picture line whose piece line does not exist, and
//    pairs or pixels beyond the shorter side, are left as they are; a piece without data supplies
//    or receives nothing (the engine passes one on purpose when fewer than four links are present);
//  - the pieces are worked on from a local copy of the list: no allocation per frame.
// The two-sample interleave moves whole pixel pairs (the division's unit); the square division
// moves pixels, so halves of any width meet exactly in the picture line.

#include <algorithm>

#include "pixel/MxTransform.h"
#include "pixel/MxTransformLines.h"
#include "pixel/MxTransformWalk.h"

namespace Hlm1_0 {

namespace {

using namespace TfLines;
using Packed10::Field;
using Packed10::LoadGroup;
using Packed10::MakeGroup;
using Packed10::StoreGroup;

template <int Bits>
constexpr F PackedFormat()
{
    return Bits == 8 ? F::Uyvy8 : Bits == 10 ? F::Uyvy10 : F::Uyvy16;
}

// The four pieces of a list (missing entries have no data).
struct Pieces {
    MxTfPlane p[4];
    Lines lines[4];
    Pieces(const MxTfPlaneList& list, F fmt) : Pieces(list, [fmt](int symbols) { return LineBytes(fmt, 0, symbols); }) {}
    // Pieces whose back-to-back lines are `lineBytes(symbols)` long.
    template <class Fn>
    Pieces(const MxTfPlaneList& list, Fn lineBytes)
    {
        for (size_t k = 0; k < 4; ++k) {
            if (k < list.size())
                p[k] = list[k];
            else
                p[k].data = nullptr;
            lines[k] = LinesOf(p[k], lineBytes(p[k].symbols));
        }
    }
    // Line `i` of piece k, or null when the piece has no data or no such line.
    uint8_t* Line(int k, int i) const
    {
        return p[k].data != nullptr && i < p[k].lines ? lines[k][i] : nullptr;
    }
    int Pixels(int k) const { return Pixels422(p[k]); }
};

// One pixel pair of a packed line, as four samples.
template <int Bits>
struct Pair {
    unsigned s[4];
};

template <int Bits>
inline Pair<Bits> GetPair(const uint8_t* l, size_t q)
{
    if constexpr (Bits == 8) {
        const uint8_t* p = l + 4 * q;
        return {{p[0], p[1], p[2], p[3]}};
    } else if constexpr (Bits == 10) {
        const uint64_t g = LoadGroup(l + 5 * q);
        return {{Field(g, 0), Field(g, 1), Field(g, 2), Field(g, 3)}};
    } else {
        const uint64_t v = L64(l + 8 * q);
        return {{unsigned(v & 0xFFFF), unsigned((v >> 16) & 0xFFFF), unsigned((v >> 32) & 0xFFFF), unsigned(v >> 48)}};
    }
}

template <int Bits, class Pr>
inline void PutPair(uint8_t* l, size_t q, const Pr& v)
{
    if constexpr (Bits == 8) {
        uint8_t* p = l + 4 * q;
        for (int k = 0; k < 4; ++k)
            p[k] = static_cast<uint8_t>(v.s[k]);
    } else if constexpr (Bits == 10) {
        StoreGroup(l + 5 * q, MakeGroup(v.s[0], v.s[1], v.s[2], v.s[3]));
    } else {
        S64(l + 8 * q, uint64_t(v.s[0]) | uint64_t(v.s[1]) << 16 | uint64_t(v.s[2]) << 32 | uint64_t(v.s[3]) << 48);
    }
}

// Copies pair q of a packed line to pair r of another, converting the depth (10 to 16 keeps the
// value; 16 to 10 keeps the low ten bits).
template <int SrcBits, int DstBits>
inline void MovePair(uint8_t* d, size_t r, const uint8_t* s, size_t q)
{
    if constexpr (SrcBits == DstBits)
        std::memcpy(d + Packed<DstBits>::kPairBytes * r, s + Packed<SrcBits>::kPairBytes * q, Packed<SrcBits>::kPairBytes);
    else
        PutPair<DstBits>(d, r, GetPair<SrcBits>(s, q));
}

// The three planes of a 4:2:2 planar picture.
template <int Bits>
struct Planar {
    static unsigned Get(const uint8_t* l, size_t i) { return Bits == 8 ? l[i] : L16(l, i); }
    static void Set(uint8_t* l, size_t i, unsigned v)
    {
        if constexpr (Bits == 8)
            l[i] = static_cast<uint8_t>(v);
        else
            S16(l, i, v);
    }
};

// Pairs of a planar picture that all three planes hold.
int PlanarPairs(const MxTfPlaneList& pl)
{
    return std::min({NonNeg(pl[0].symbols) / 2, NonNeg(pl[1].symbols), NonNeg(pl[2].symbols)});
}

int PlanarLines(const MxTfPlaneList& pl) { return std::min({NonNeg(pl[0].lines), NonNeg(pl[1].lines), NonNeg(pl[2].lines)}); }

bool PlanarData(const MxTfPlaneList& pl) { return pl[0].data && pl[1].data && pl[2].data; }

// Which two pieces and which of their lines a two-sample-interleave picture line belongs to.
struct InterleavedLine {
    uint8_t* a; // the lower-numbered piece (even pairs), or null
    uint8_t* b; // the higher-numbered piece (odd pairs), or null
    int ma, mb; // pairs each supplies or receives
};

InterleavedLine Interleaved(const Pieces& pc, int i, int pictureBoundPairs)
{
    const int ka = 2 * (i & 1), k = i / 2;
    InterleavedLine r{pc.Line(ka, k), pc.Line(ka + 1, k), 0, 0};
    if (r.a != nullptr)
        r.ma = std::min(pc.Pixels(ka) / 2, (pictureBoundPairs + 1) / 2);
    if (r.b != nullptr)
        r.mb = std::min(pc.Pixels(ka + 1) / 2, pictureBoundPairs / 2);
    return r;
}

// --- Two-sample-interleave combines (46-53) -------------------------------------------------------

template <int SrcBits, int DstBits>
void Combine2si(const MxTfPlaneList& src, const MxTfPlane& dst, TfWalk::Combine2siBody body)
{
    if (dst.data == nullptr)
        return;
    const Pieces pc(src, PackedFormat<SrcBits>());
    const int pairs = Pixels422(dst) / 2, n = NonNeg(dst.lines);
    const Lines d = LinesOf(dst, PackedFormat<DstBits>());
    for (int i = 0; i < n; ++i) {
        const InterleavedLine l = Interleaved(pc, i, pairs);
        uint8_t* dl = d[i];
        const int both = std::min(l.ma, l.mb);
        int q = body != nullptr && both > 0 ? body(dl, l.a, l.b, both) : 0;
        for (; q < both; ++q) {
            MovePair<SrcBits, DstBits>(dl, 2 * static_cast<size_t>(q), l.a, static_cast<size_t>(q));
            MovePair<SrcBits, DstBits>(dl, 2 * static_cast<size_t>(q) + 1, l.b, static_cast<size_t>(q));
        }
        for (int r = both; r < l.ma; ++r)
            MovePair<SrcBits, DstBits>(dl, 2 * static_cast<size_t>(r), l.a, static_cast<size_t>(r));
        for (int r = both; r < l.mb; ++r)
            MovePair<SrcBits, DstBits>(dl, 2 * static_cast<size_t>(r) + 1, l.b, static_cast<size_t>(r));
    }
}

template <int SrcBits, int DstBits>
inline void PairToPlanes(uint8_t* y, uint8_t* cb, uint8_t* cr, size_t q, const uint8_t* s, size_t r)
{
    const Pair<SrcBits> v = GetPair<SrcBits>(s, r);
    Planar<DstBits>::Set(cb, q, v.s[0]);
    Planar<DstBits>::Set(y, 2 * q, v.s[1]);
    Planar<DstBits>::Set(cr, q, v.s[2]);
    Planar<DstBits>::Set(y, 2 * q + 1, v.s[3]);
}

template <int SrcBits, int DstBits>
void Combine2siPlanar(const MxTfPlaneList& src, const MxTfPlaneList& dst, TfWalk::Combine2siPlanarBody body)
{
    if (!PlanarData(dst))
        return;
    constexpr F fmt = DstBits == 8 ? F::Yuv422P8 : F::Yuv422P16;
    const Pieces pc(src, PackedFormat<SrcBits>());
    const int pairs = PlanarPairs(dst), n = PlanarLines(dst);
    const Lines y = LinesOfPicture(dst, fmt, 0), cb = LinesOfPicture(dst, fmt, 1), cr = LinesOfPicture(dst, fmt, 2);
    for (int i = 0; i < n; ++i) {
        const InterleavedLine l = Interleaved(pc, i, pairs);
        uint8_t *yl = y[i], *bl = cb[i], *rl = cr[i];
        const int both = std::min(l.ma, l.mb);
        int q = body != nullptr && both > 0 ? body(yl, bl, rl, l.a, l.b, both) : 0;
        for (; q < both; ++q) {
            PairToPlanes<SrcBits, DstBits>(yl, bl, rl, 2 * static_cast<size_t>(q), l.a, static_cast<size_t>(q));
            PairToPlanes<SrcBits, DstBits>(yl, bl, rl, 2 * static_cast<size_t>(q) + 1, l.b, static_cast<size_t>(q));
        }
        for (int r = both; r < l.ma; ++r)
            PairToPlanes<SrcBits, DstBits>(yl, bl, rl, 2 * static_cast<size_t>(r), l.a, static_cast<size_t>(r));
        for (int r = both; r < l.mb; ++r)
            PairToPlanes<SrcBits, DstBits>(yl, bl, rl, 2 * static_cast<size_t>(r) + 1, l.b, static_cast<size_t>(r));
    }
}

// `count` samples of a packed 10-bit line from sample s0 into a V210 line from sample j0, whole
// V210 groups where both sides are at a group boundary; each sample replaces only its own bits.
void PutV210Run(uint8_t* dst, size_t j0, const uint8_t* src, size_t s0, size_t count)
{
    size_t j = 0;
    for (; j < count && ((j0 + j) % 3 != 0 || (s0 + j) % 4 != 0); ++j)
        SetV210(dst, j0 + j, Get10(src, s0 + j));
    const size_t groups = (count - j) / 12;
    PackV210Groups(dst + 4 * ((j0 + j) / 3), src + 10 * (s0 + j) / 8, groups);
    for (j += 12 * groups; j < count; ++j)
        SetV210(dst, j0 + j, Get10(src, s0 + j));
}

// The reverse: `count` samples of a V210 line from sample j0 into a packed 10-bit line from s0.
void GetV210Run(uint8_t* dst, size_t s0, const uint8_t* src, size_t j0, size_t count)
{
    size_t j = 0;
    for (; j < count && ((j0 + j) % 3 != 0 || (s0 + j) % 4 != 0); ++j)
        Set10(dst, s0 + j, GetV210(src, j0 + j));
    const size_t groups = (count - j) / 12;
    UnpackV210Groups(dst + 10 * (s0 + j) / 8, src + 4 * ((j0 + j) / 3), groups);
    for (j += 12 * groups; j < count; ++j)
        Set10(dst, s0 + j, GetV210(src, j0 + j));
}

// V210 lines go through a small packed 10-bit chunk on the stack: whole V210 groups of pairs.
constexpr int kChunkPairs = 96; // 384 samples, 32 V210 groups

void Combine2siUyvy10ToV210Impl(const MxTfPlaneList& src, const MxTfPlane& dst)
{
    if (dst.data == nullptr)
        return;
    const Pieces pc(src, F::Uyvy10);
    const int pairs = Pixels422(dst) / 2, n = NonNeg(dst.lines);
    const Lines d = LinesOf(dst, F::V210);
    uint8_t chunk[5 * kChunkPairs];
    for (int i = 0; i < n; ++i) {
        const InterleavedLine l = Interleaved(pc, i, pairs);
        uint8_t* dl = d[i];
        const int covered = std::min(2 * l.ma, 2 * l.mb + 1); // pairs 0..covered-1 are all supplied
        for (int c0 = 0; c0 < pairs; c0 += kChunkPairs) {
            const int cn = std::min(kChunkPairs, pairs - c0);
            const size_t samples = 4 * static_cast<size_t>(cn);
            if (c0 + cn > covered) // some pairs of the chunk stay as they are
                GetV210Run(chunk, 0, dl, 4 * static_cast<size_t>(c0), samples);
            for (int t = 0; t < cn; ++t) {
                const int q = c0 + t, r = q / 2;
                const uint8_t* s = (q & 1) ? (r < l.mb ? l.b : nullptr) : (r < l.ma ? l.a : nullptr);
                if (s != nullptr)
                    std::memcpy(chunk + 5 * t, s + 5 * static_cast<size_t>(r), 5);
            }
            PutV210Run(dl, 4 * static_cast<size_t>(c0), chunk, 0, samples);
        }
    }
}

// --- Square-division combines (54-59) -----------------------------------------------------------

// Which pieces and which line of them a square-division picture line comes from: pieces 0 and 1
// for the first n0 lines (n0 = piece 0's lines), then pieces 2 and 3.
struct QuadrantLine {
    int left, k;
};

inline QuadrantLine Quadrant(int i, int n0) { return i < n0 ? QuadrantLine{0, i} : QuadrantLine{2, i - n0}; }

// Packed pieces into a packed picture of the same depth, or (ToV210) 10-bit pieces into V210.
template <int Bits, bool ToV210 = false>
void CombineSqd(const MxTfPlaneList& src, const MxTfPlane& dst)
{
    if (dst.data == nullptr)
        return;
    const Pieces pc(src, PackedFormat<Bits>());
    const int w = Pixels422(dst), half = w / 2, n = NonNeg(dst.lines), n0 = NonNeg(pc.p[0].lines);
    const Lines d = LinesOf(dst, ToV210 ? F::V210 : PackedFormat<Bits>());
    for (int i = 0; i < n; ++i) {
        const QuadrantLine q = Quadrant(i, n0);
        for (int side = 0; side < 2; ++side) {
            const uint8_t* s = pc.Line(q.left + side, q.k);
            if (s == nullptr)
                continue;
            const int off = side == 0 ? 0 : half;
            const int count = std::min(pc.Pixels(q.left + side), side == 0 ? half : w - half);
            if constexpr (ToV210)
                PutV210Run(d[i], 2 * static_cast<size_t>(off), s, 0, 2 * static_cast<size_t>(count));
            else
                CopySamples<Bits>(d[i], 2 * static_cast<size_t>(off), s, 0, 2 * static_cast<size_t>(count));
        }
    }
}

void CombineSqdUyvy8ToYuv420Impl(const MxTfPlaneList& src, const MxTfPlaneList& dst, TfWalk::LumaBody lumaBody,
                                 TfWalk::ChromaMeanBody chromaBody)
{
    if (dst[0].data == nullptr || dst[1].data == nullptr)
        return;
    const Pieces pc(src, F::Uyvy8);
    const int w = NonNeg(dst[0].symbols), half = w / 2, n = NonNeg(dst[0].lines), n0 = NonNeg(pc.p[0].lines);
    const int chromaSamples = std::min(NonNeg(dst[1].symbols), w), chromaLines = NonNeg(dst[1].lines);
    const Lines y = LinesOf(dst[0], F::Yuv420P2_8, 0), c = LinesOf(dst[1], F::Yuv420P2_8, 1);
    const auto source = [&](int i, int side) {
        const QuadrantLine q = Quadrant(i, n0);
        return pc.Line(q.left + side, q.k);
    };
    const auto width = [&](int i, int side) {
        return std::min(pc.Pixels(Quadrant(i, n0).left + side), side == 0 ? half : w - half);
    };
    for (int i = 0; i < n; ++i)
        for (int side = 0; side < 2; ++side) {
            const uint8_t* s = source(i, side);
            if (s == nullptr)
                continue;
            uint8_t* yl = y[i] + (side == 0 ? 0 : half);
            const int count = width(i, side);
            int x = lumaBody != nullptr ? lumaBody(yl, s, count) : 0;
            for (; x < count; ++x)
                yl[x] = s[2 * x + 1];
        }
    // Chroma line m: the mean of the chroma of the sources of picture lines 2m and 2m + 1; an odd
    // last picture line has no chroma line.
    for (int m = 0; m < n / 2 && m < chromaLines; ++m)
        for (int side = 0; side < 2; ++side) {
            const uint8_t *a = source(2 * m, side), *b = source(2 * m + 1, side);
            if (a == nullptr || b == nullptr)
                continue;
            const int off = side == 0 ? 0 : half;
            const int count = std::min({width(2 * m, side), width(2 * m + 1, side), chromaSamples - off});
            uint8_t* cl = c[m] + off;
            int x = chromaBody != nullptr && count > 0 ? chromaBody(cl, a, b, count) : 0;
            for (; x < count; ++x)
                cl[x] = static_cast<uint8_t>((a[2 * x] + b[2 * x]) >> 1);
        }
}

void CombineSqdUyvy10ToYuv422P16Impl(const MxTfPlaneList& src, const MxTfPlaneList& dst, TfWalk::Unpack10PlanarBody body)
{
    if (!PlanarData(dst))
        return;
    const Pieces pc(src, F::Uyvy10);
    const int w = NonNeg(dst[0].symbols), half = w / 2, n = PlanarLines(dst), n0 = NonNeg(pc.p[0].lines);
    const int cbCount = NonNeg(dst[1].symbols), crCount = NonNeg(dst[2].symbols);
    const Lines y = LinesOfPicture(dst, F::Yuv422P16, 0), cb = LinesOfPicture(dst, F::Yuv422P16, 1),
                cr = LinesOfPicture(dst, F::Yuv422P16, 2);
    for (int i = 0; i < n; ++i) {
        const QuadrantLine q = Quadrant(i, n0);
        for (int side = 0; side < 2; ++side) {
            const uint8_t* s = pc.Line(q.left + side, q.k);
            if (s == nullptr)
                continue;
            const int off = side == 0 ? 0 : half;
            const int count = std::min(pc.Pixels(q.left + side), side == 0 ? half : w - half);
            int x = 0;
            if (off % 2 == 0) {
                // Pixel pairs of the piece are pixel pairs of the picture: whole groups while all
                // three planes hold them.
                const int pairs = std::min({count / 2, cbCount - off / 2, crCount - off / 2});
                uint8_t *yl = y[i] + 2 * off, *bl = cb[i] + off, *rl = cr[i] + off; // 16-bit samples
                int k = body != nullptr && pairs > 0 ? body(yl, bl, rl, s, pairs) : 0;
                for (; k < pairs; ++k) {
                    const uint64_t g = LoadGroup(s + 5 * static_cast<size_t>(k));
                    S16(bl, k, Field(g, 0));
                    S16(yl, 2 * k, Field(g, 1));
                    S16(rl, k, Field(g, 2));
                    S16(yl, 2 * k + 1, Field(g, 3));
                }
                x = 2 * std::max(pairs, 0);
            }
            // The rest pixel by pixel: its luma, and its chroma sample (Cb on even picture pixels,
            // Cr on odd ones) where that plane holds it.
            for (; x < count; ++x) {
                const int p = off + x;
                S16(y[i], p, Get10(s, 2 * static_cast<size_t>(x) + 1));
                const unsigned c = Get10(s, 2 * static_cast<size_t>(x));
                if (p % 2 == 0 && p / 2 < cbCount)
                    S16(cb[i], p / 2, c);
                else if (p % 2 == 1 && p / 2 < crCount)
                    S16(cr[i], p / 2, c);
            }
        }
    }
}

// --- Raw link streams (60, 61, 77, 78) ----------------------------------------------------------

// Stream r of the combined words 4k + r comes from piece kRawOrder[r].
constexpr int kRawOrder[4] = {3, 1, 2, 0};

template <int Bits>
int RawLineBytes(int symbols)
{
    return Bits == 10 ? static_cast<int>(Packed10::Bytes(static_cast<size_t>(NonNeg(symbols)))) : 2 * NonNeg(symbols);
}

template <int Bits>
Lines RawLines(const MxTfPlane& p)
{
    return LinesOf(p, RawLineBytes<Bits>(p.symbols));
}

template <int Bits>
inline unsigned RawGet(const uint8_t* l, size_t j)
{
    return Bits == 10 ? Get10(l, j) : L16(l, j);
}

template <int Bits>
inline void RawSet(uint8_t* l, size_t j, unsigned v)
{
    if constexpr (Bits == 10)
        Set10(l, j, v);
    else
        S16(l, j, v);
}

// Words each of the four streams has in a line of the combined stream and in its piece.
template <int Bits>
struct RawLine {
    uint8_t* piece[4]; // in stream order 3, 1, 2, 0; null when absent
    int words[4];
    int common; // words all four streams have
};

template <int Bits>
RawLine<Bits> RawPieces(const Pieces& pc, int i, int combined)
{
    RawLine<Bits> r{};
    r.common = combined / 4;
    for (int s = 0; s < 4; ++s) {
        const MxTfPlane& p = pc.p[kRawOrder[s]];
        const bool has = p.data != nullptr && i < p.lines;
        r.piece[s] = has ? pc.lines[kRawOrder[s]][i] : nullptr;
        r.words[s] = has ? std::min(NonNeg(p.symbols), (combined - s + 3) / 4) : 0;
        r.common = std::min(r.common, r.words[s]);
    }
    return r;
}

template <int Bits>
void CombineRaw(const MxTfPlaneList& src, const MxTfPlane& dst, TfWalk::RawCombineBody body)
{
    if (dst.data == nullptr)
        return;
    const Pieces pc(src, RawLineBytes<Bits>);
    const int combined = NonNeg(dst.symbols), n = NonNeg(dst.lines);
    const Lines d = RawLines<Bits>(dst);
    for (int i = 0; i < n; ++i) {
        const RawLine<Bits> r = RawPieces<Bits>(pc, i, combined);
        uint8_t* dl = d[i];
        int k = body != nullptr && r.common > 0 ? body(dl, r.piece, r.common) : 0;
        if constexpr (Bits == 10) {
            // Four words of each stream (one group each) make four combined groups.
            for (; k + 4 <= r.common; k += 4) {
                uint64_t g[4];
                for (int s = 0; s < 4; ++s)
                    g[s] = LoadGroup(r.piece[s] + 5 * static_cast<size_t>(k / 4));
                for (int t = 0; t < 4; ++t)
                    StoreGroup(dl + 5 * static_cast<size_t>(k + t),
                               MakeGroup(Field(g[0], t), Field(g[1], t), Field(g[2], t), Field(g[3], t)));
            }
        } else {
            for (; k < r.common; ++k)
                S64(dl + 8 * static_cast<size_t>(k), uint64_t(L16(r.piece[0], k)) | uint64_t(L16(r.piece[1], k)) << 16 |
                                                         uint64_t(L16(r.piece[2], k)) << 32 |
                                                         uint64_t(L16(r.piece[3], k)) << 48);
        }
        for (int s = 0; s < 4; ++s)
            for (int j = k; j < r.words[s]; ++j)
                RawSet<Bits>(dl, 4 * static_cast<size_t>(j) + s, RawGet<Bits>(r.piece[s], j));
    }
}

template <int Bits>
void SplitRaw(const MxTfPlane& src, const MxTfPlaneList& dst, TfWalk::RawSplitBody body)
{
    if (src.data == nullptr)
        return;
    const Pieces pc(dst, RawLineBytes<Bits>);
    const int combined = NonNeg(src.symbols), n = NonNeg(src.lines);
    const Lines s = RawLines<Bits>(src);
    for (int i = 0; i < n; ++i) {
        const RawLine<Bits> r = RawPieces<Bits>(pc, i, combined);
        const uint8_t* sl = s[i];
        int k = body != nullptr && r.common > 0 ? body(r.piece, sl, r.common) : 0;
        if constexpr (Bits == 10) {
            for (; k + 4 <= r.common; k += 4) {
                uint64_t g[4];
                for (int t = 0; t < 4; ++t)
                    g[t] = LoadGroup(sl + 5 * static_cast<size_t>(k + t));
                for (int st = 0; st < 4; ++st)
                    StoreGroup(r.piece[st] + 5 * static_cast<size_t>(k / 4),
                               MakeGroup(Field(g[0], st), Field(g[1], st), Field(g[2], st), Field(g[3], st)));
            }
        } else {
            for (; k < r.common; ++k) {
                const uint64_t v = L64(sl + 8 * static_cast<size_t>(k));
                for (int st = 0; st < 4; ++st)
                    S16(r.piece[st], k, unsigned(v >> (16 * st)) & 0xFFFF);
            }
        }
        for (int st = 0; st < 4; ++st)
            for (int j = k; j < r.words[st]; ++j)
                RawSet<Bits>(r.piece[st], j, RawGet<Bits>(sl, 4 * static_cast<size_t>(j) + st));
    }
}

// --- Square-division splits (62-69) -------------------------------------------------------------

// Calls fn(piece line, picture line, offset in pixels, pixels) for every quadrant line both sides
// hold: pieces 0 and 1 from the first lines of the picture (as many as piece 0 has), then, with a
// full list of four, pieces 2 and 3 from the following lines.
template <class Fn>
void ForQuadrants(const Pieces& pc, size_t listSize, int pictureWidth, int pictureLines, Fn fn)
{
    const int half = pictureWidth / 2, n0 = NonNeg(pc.p[0].lines);
    for (int pair = 0; pair < (listSize >= 4 ? 2 : 1); ++pair) {
        const int first = pair == 0 ? 0 : n0;
        const int lines = std::min(NonNeg(pc.p[2 * pair].lines), pictureLines - first);
        for (int k = 0; k < lines; ++k)
            for (int side = 0; side < 2; ++side)
                if (uint8_t* d = pc.Line(2 * pair + side, k))
                    fn(d, first + k, side == 0 ? 0 : half,
                       std::min(pc.Pixels(2 * pair + side), side == 0 ? half : pictureWidth - half));
    }
}

template <int SrcBits, int DstBits>
void SplitSqd(const MxTfPlane& src, const MxTfPlaneList& dst)
{
    if (src.data == nullptr)
        return;
    const Pieces pc(dst, PackedFormat<DstBits>());
    const Lines s = LinesOf(src, PackedFormat<SrcBits>());
    ForQuadrants(pc, dst.size(), Pixels422(src), NonNeg(src.lines), [&](uint8_t* d, int i, int off, int count) {
        if constexpr (SrcBits == DstBits) {
            CopySamples<SrcBits>(d, 0, s[i], 2 * static_cast<size_t>(off), 2 * static_cast<size_t>(count));
        } else { // 16 to 10 bits, pair by pair, a lone last pixel sample by sample
            const uint8_t* sl = s[i] + 4 * static_cast<size_t>(off);
            const int pairs = count / 2;
            for (int k = 0; k < pairs; ++k)
                PutPair<10>(d, static_cast<size_t>(k), GetPair<16>(sl, static_cast<size_t>(k)));
            for (int j = 4 * pairs; j < 2 * count; ++j)
                Set10(d, static_cast<size_t>(j), L16(sl, static_cast<size_t>(j)));
        }
    });
}

void SplitSqdV210Impl(const MxTfPlane& src, const MxTfPlaneList& dst)
{
    if (src.data == nullptr)
        return;
    const Pieces pc(dst, F::Uyvy10);
    const Lines s = LinesOf(src, F::V210);
    ForQuadrants(pc, dst.size(), Pixels422(src), NonNeg(src.lines), [&](uint8_t* d, int i, int off, int count) {
        GetV210Run(d, 0, s[i], 2 * static_cast<size_t>(off), 2 * static_cast<size_t>(count));
    });
}

// Packs pixel x of a piece from picture pixel p of three planes: its luma, and its chroma sample
// (Cb on even picture pixels, Cr on odd ones; neutral where the plane does not hold it).
template <int SrcBits, int DstBits>
void SplitSqdPlanar(const MxTfPlaneList& src, const MxTfPlaneList& dst)
{
    if (!PlanarData(src))
        return;
    constexpr F fmt = SrcBits == 8 ? F::Yuv422P8 : F::Yuv422P16;
    const Pieces pc(dst, PackedFormat<DstBits>());
    const Lines y = LinesOfPicture(src, fmt, 0), cb = LinesOfPicture(src, fmt, 1), cr = LinesOfPicture(src, fmt, 2);
    const int cbCount = NonNeg(src[1].symbols), crCount = NonNeg(src[2].symbols);
    using Pl = Planar<SrcBits>;
    ForQuadrants(pc, dst.size(), NonNeg(src[0].symbols), PlanarLines(src), [&](uint8_t* d, int i, int off, int count) {
        const uint8_t *yl = y[i], *bl = cb[i], *rl = cr[i];
        int x = 0;
        if (off % 2 == 0) {
            const int pairs = std::min({count / 2, cbCount - off / 2, crCount - off / 2});
            for (int k = 0; k < pairs; ++k) {
                const size_t p = static_cast<size_t>(off) / 2 + static_cast<size_t>(k);
                PutPair<DstBits>(d, static_cast<size_t>(k),
                                 Pair<DstBits>{{Pl::Get(bl, p), Pl::Get(yl, 2 * p), Pl::Get(rl, p), Pl::Get(yl, 2 * p + 1)}});
            }
            x = 2 * std::max(pairs, 0);
        }
        for (; x < count; ++x) {
            const int p = off + x;
            const unsigned neutral = SrcBits == 8 ? 128 : 512;
            const unsigned c = p % 2 == 0 ? (p / 2 < cbCount ? Pl::Get(bl, p / 2) : neutral)
                                          : (p / 2 < crCount ? Pl::Get(rl, p / 2) : neutral);
            Packed<DstBits>::Set(d, 2 * static_cast<size_t>(x), c);
            Packed<DstBits>::Set(d, 2 * static_cast<size_t>(x) + 1, Pl::Get(yl, static_cast<size_t>(p)));
        }
    });
}

// --- Two-sample-interleave splits (70-76) -------------------------------------------------------

template <int Bits>
void Split2si(const MxTfPlane& src, const MxTfPlaneList& dst, TfWalk::Split2siBody body)
{
    if (src.data == nullptr)
        return;
    const Pieces pc(dst, PackedFormat<Bits>());
    const int pairs = Pixels422(src) / 2, n = NonNeg(src.lines);
    const Lines s = LinesOf(src, PackedFormat<Bits>());
    for (int i = 0; i < n; ++i) {
        const InterleavedLine l = Interleaved(pc, i, pairs);
        const uint8_t* sl = s[i];
        const int both = std::min(l.ma, l.mb);
        int q = body != nullptr && both > 0 ? body(l.a, l.b, sl, both) : 0;
        for (; q < both; ++q) {
            MovePair<Bits, Bits>(l.a, static_cast<size_t>(q), sl, 2 * static_cast<size_t>(q));
            MovePair<Bits, Bits>(l.b, static_cast<size_t>(q), sl, 2 * static_cast<size_t>(q) + 1);
        }
        for (int r = both; r < l.ma; ++r)
            MovePair<Bits, Bits>(l.a, static_cast<size_t>(r), sl, 2 * static_cast<size_t>(r));
        for (int r = both; r < l.mb; ++r)
            MovePair<Bits, Bits>(l.b, static_cast<size_t>(r), sl, 2 * static_cast<size_t>(r) + 1);
    }
}

template <int SrcBits, int DstBits>
void Split2siPlanar(const MxTfPlaneList& src, const MxTfPlaneList& dst)
{
    if (!PlanarData(src))
        return;
    constexpr F fmt = SrcBits == 8 ? F::Yuv422P8 : F::Yuv422P16;
    using Pl = Planar<SrcBits>;
    const Pieces pc(dst, PackedFormat<DstBits>());
    const int pairs = PlanarPairs(src), n = PlanarLines(src);
    const Lines y = LinesOfPicture(src, fmt, 0), cb = LinesOfPicture(src, fmt, 1), cr = LinesOfPicture(src, fmt, 2);
    for (int i = 0; i < n; ++i) {
        const InterleavedLine l = Interleaved(pc, i, pairs);
        const uint8_t *yl = y[i], *bl = cb[i], *rl = cr[i];
        const auto put = [&](uint8_t* d, int r, size_t q) {
            PutPair<DstBits>(d, static_cast<size_t>(r),
                             Pair<DstBits>{{Pl::Get(bl, q), Pl::Get(yl, 2 * q), Pl::Get(rl, q), Pl::Get(yl, 2 * q + 1)}});
        };
        for (int r = 0; r < l.ma; ++r)
            put(l.a, r, 2 * static_cast<size_t>(r));
        for (int r = 0; r < l.mb; ++r)
            put(l.b, r, 2 * static_cast<size_t>(r) + 1);
    }
}

void Split2siV210Impl(const MxTfPlane& src, const MxTfPlaneList& dst)
{
    if (src.data == nullptr)
        return;
    const Pieces pc(dst, F::Uyvy10);
    const int pairs = Pixels422(src) / 2, n = NonNeg(src.lines);
    const Lines s = LinesOf(src, F::V210);
    uint8_t chunk[5 * kChunkPairs];
    for (int i = 0; i < n; ++i) {
        const InterleavedLine l = Interleaved(pc, i, pairs);
        const int needed = std::max(2 * l.ma - 1, 2 * l.mb); // picture pairs any piece receives
        for (int c0 = 0; c0 < needed; c0 += kChunkPairs) {
            const int cn = std::min(kChunkPairs, needed - c0);
            GetV210Run(chunk, 0, s[i], 4 * static_cast<size_t>(c0), 4 * static_cast<size_t>(cn));
            for (int t = 0; t < cn; ++t) {
                const int q = c0 + t, r = q / 2;
                uint8_t* d = (q & 1) ? (r < l.mb ? l.b : nullptr) : (r < l.ma ? l.a : nullptr);
                if (d != nullptr)
                    std::memcpy(d + 5 * static_cast<size_t>(r), chunk + 5 * t, 5);
            }
        }
    }
}

} // namespace

// --- Walks the vector variants reuse ------------------------------------------------------------

void TfWalk::Combine2siUyvy8(L src, P dst, Combine2siBody body) { Combine2si<8, 8>(src, dst, body); }
void TfWalk::Combine2siUyvy10(L src, P dst, Combine2siBody body) { Combine2si<10, 10>(src, dst, body); }
void TfWalk::Combine2siUyvy10ToUyvy16(L src, P dst, Combine2siBody body) { Combine2si<10, 16>(src, dst, body); }
void TfWalk::Combine2siUyvy8ToYuv422P8(L src, L dst, Combine2siPlanarBody body) { Combine2siPlanar<8, 8>(src, dst, body); }
void TfWalk::Combine2siUyvy16ToYuv422P16(L src, L dst, Combine2siPlanarBody body)
{
    Combine2siPlanar<16, 16>(src, dst, body);
}
void TfWalk::CombineSqdUyvy8ToYuv420P2_8(L src, L dst, LumaBody luma, ChromaMeanBody chroma)
{
    CombineSqdUyvy8ToYuv420Impl(src, dst, luma, chroma);
}
void TfWalk::CombineSqdUyvy10ToYuv422P16(L src, L dst, Unpack10PlanarBody body)
{
    CombineSqdUyvy10ToYuv422P16Impl(src, dst, body);
}
void TfWalk::CombineRaw10(L src, P dst, RawCombineBody body) { CombineRaw<10>(src, dst, body); }
void TfWalk::CombineRaw16(L src, P dst, RawCombineBody body) { CombineRaw<16>(src, dst, body); }
void TfWalk::SplitRaw10(P src, L dst, RawSplitBody body) { SplitRaw<10>(src, dst, body); }
void TfWalk::SplitRaw16(P src, L dst, RawSplitBody body) { SplitRaw<16>(src, dst, body); }
void TfWalk::Split2siUyvy10(P src, L dst, Split2siBody body) { Split2si<10>(src, dst, body); }

// --- The generic slots --------------------------------------------------------------------------

void MxTransform::Combine2siUyvy8(L src, P dst) { Combine2si<8, 8>(src, dst, nullptr); }              // 46
void MxTransform::Combine2siUyvy10(L src, P dst) { Combine2si<10, 10>(src, dst, nullptr); }           // 47
void MxTransform::Combine2siUyvy10ToUyvy16(L src, P dst) { Combine2si<10, 16>(src, dst, nullptr); }   // 48
void MxTransform::Combine2siUyvy16(L src, P dst) { Combine2si<16, 16>(src, dst, nullptr); }           // 49
void MxTransform::Combine2siUyvy8ToYuv422P8(L src, L dst) { Combine2siPlanar<8, 8>(src, dst, nullptr); } // 50
void MxTransform::Combine2siUyvy10ToYuv422P16(L src, L dst) { Combine2siPlanar<10, 16>(src, dst, nullptr); } // 51
void MxTransform::Combine2siUyvy16ToYuv422P16(L src, L dst) { Combine2siPlanar<16, 16>(src, dst, nullptr); } // 52
void MxTransform::Combine2siUyvy10ToV210(L src, P dst) { Combine2siUyvy10ToV210Impl(src, dst); }      // 53
void MxTransform::CombineSqdUyvy8(L src, P dst) { CombineSqd<8>(src, dst); }                      // 54
void MxTransform::CombineSqdUyvy10(L src, P dst) { CombineSqd<10>(src, dst); }                   // 55
void MxTransform::CombineSqdUyvy16(L src, P dst) { CombineSqd<16>(src, dst); }                   // 56
void MxTransform::CombineSqdUyvy10ToV210(L src, P dst) { CombineSqd<10, true>(src, dst); }             // 57
void MxTransform::CombineSqdUyvy8ToYuv420P2_8(L src, L dst) { CombineSqdUyvy8ToYuv420Impl(src, dst, nullptr, nullptr); } // 58
void MxTransform::CombineSqdUyvy10ToYuv422P16(L src, L dst) { CombineSqdUyvy10ToYuv422P16Impl(src, dst, nullptr); } // 59
void MxTransform::CombineRaw10(L src, P dst) { CombineRaw<10>(src, dst, nullptr); }                  // 60
void MxTransform::CombineRaw16(L src, P dst) { CombineRaw<16>(src, dst, nullptr); }                  // 61
void MxTransform::SplitSqdUyvy8(P src, L dst) { SplitSqd<8, 8>(src, dst); }                          // 62
void MxTransform::SplitSqdUyvy10(P src, L dst) { SplitSqd<10, 10>(src, dst); }                       // 63
void MxTransform::SplitSqdUyvy16(P src, L dst) { SplitSqd<16, 16>(src, dst); }                       // 64
void MxTransform::SplitSqdUyvy16ToUyvy10(P src, L dst) { SplitSqd<16, 10>(src, dst); }               // 65
void MxTransform::SplitSqdYuv422P8ToUyvy8(L src, L dst) { SplitSqdPlanar<8, 8>(src, dst); }          // 66
void MxTransform::SplitSqdYuv422P16ToUyvy16(L src, L dst) { SplitSqdPlanar<16, 16>(src, dst); }      // 67
void MxTransform::SplitSqdYuv422P16ToUyvy10(L src, L dst) { SplitSqdPlanar<16, 10>(src, dst); }      // 68
void MxTransform::SplitSqdV210ToUyvy10(P src, L dst) { SplitSqdV210Impl(src, dst); }                 // 69
void MxTransform::Split2siUyvy8(P src, L dst) { Split2si<8>(src, dst, nullptr); }                    // 70
void MxTransform::Split2siUyvy10(P src, L dst) { Split2si<10>(src, dst, nullptr); }                  // 71
void MxTransform::Split2siUyvy16(P src, L dst) { Split2si<16>(src, dst, nullptr); }                  // 72
void MxTransform::Split2siYuv422P8ToUyvy8(L src, L dst) { Split2siPlanar<8, 8>(src, dst); }          // 73
void MxTransform::Split2siYuv422P16ToUyvy16(L src, L dst) { Split2siPlanar<16, 16>(src, dst); }      // 74
void MxTransform::Split2siYuv422P16ToUyvy10(L src, L dst) { Split2siPlanar<16, 10>(src, dst); }      // 75
void MxTransform::Split2siV210ToUyvy10(P src, L dst) { Split2siV210Impl(src, dst); }                 // 76
void MxTransform::SplitRaw10(P src, L dst) { SplitRaw<10>(src, dst, nullptr); }                      // 77
void MxTransform::SplitRaw16(P src, L dst) { SplitRaw<16>(src, dst, nullptr); }                      // 78

} // namespace Hlm1_0
