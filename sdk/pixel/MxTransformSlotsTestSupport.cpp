/*
 * Builds pictures filled with seeded random samples, runs one numbered conversion of an
 * MxTransform on them and returns an empty string on success or a text naming the failure. One
 * check predicts the destination of slots 40 to 87 with a sample-by-sample model; the other covers
 * slots 0 to 87 and compares bytes with those the generic implementation produces from the same
 * input. A table row per slot drives both the picture sizes and the model, while a switch picks
 * the method to call. Destinations are random before the call too, so samples a conversion should
 * leave alone are checked along with those it writes.
 */
#include "pixel/MxTransformSlotsTestSupport.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <sstream>

#include "pixel/MxTransformSameSize.h"

namespace kvtest {

using Hlm1_0::MxTfPlaneList;
using Hlm1_0::MxTransform;

namespace {

// The kind selects the picture geometry in Build and the expected result in Model, so slots that
// differ just in sample format share one case in each.
enum class Kind { Scale, Combine2si, CombineSqd, CombineRaw, SplitSqd, Split2si, SplitRaw, Weave, Double, Interpolate, SplitFields };

struct Slot {
    int slot;
    Kind kind;
    int a, b; // formats: source (pieces or fields) and destination; scale factor in b for Kind::Scale
};

// Rows must stay in ascending slot order without gaps, because Find takes the position in the
// table as the slot number minus 40. The slot numbers must also agree with the switch in Call:
// Build and Model follow the row, the conversion follows the switch.
constexpr Slot kSlots[] = {
    {40, Kind::Scale, 0, 2},          {41, Kind::Scale, 0, 4},          {42, Kind::Scale, 1, 2},
    {43, Kind::Scale, 1, 4},          {44, Kind::Scale, 2, 2},          {45, Kind::Scale, 2, 4},
    {46, Kind::Combine2si, 0, 0},     {47, Kind::Combine2si, 1, 1},     {48, Kind::Combine2si, 1, 2},
    {49, Kind::Combine2si, 2, 2},     {50, Kind::Combine2si, 0, 9},     {51, Kind::Combine2si, 1, 10},
    {52, Kind::Combine2si, 2, 10},    {53, Kind::Combine2si, 1, 16},    {54, Kind::CombineSqd, 0, 0},
    {55, Kind::CombineSqd, 1, 1},     {56, Kind::CombineSqd, 2, 2},     {57, Kind::CombineSqd, 1, 16},
    {58, Kind::CombineSqd, 0, 13},    {59, Kind::CombineSqd, 1, 10},    {60, Kind::CombineRaw, 1, 1},
    {61, Kind::CombineRaw, 2, 2},     {62, Kind::SplitSqd, 0, 0},       {63, Kind::SplitSqd, 1, 1},
    {64, Kind::SplitSqd, 2, 2},       {65, Kind::SplitSqd, 2, 1},       {66, Kind::SplitSqd, 9, 0},
    {67, Kind::SplitSqd, 10, 2},      {68, Kind::SplitSqd, 10, 1},      {69, Kind::SplitSqd, 16, 1},
    {70, Kind::Split2si, 0, 0},       {71, Kind::Split2si, 1, 1},       {72, Kind::Split2si, 2, 2},
    {73, Kind::Split2si, 9, 0},       {74, Kind::Split2si, 10, 2},      {75, Kind::Split2si, 10, 1},
    {76, Kind::Split2si, 16, 1},      {77, Kind::SplitRaw, 1, 1},       {78, Kind::SplitRaw, 2, 2},
    {79, Kind::Weave, 0, 0},          {80, Kind::Weave, 1, 1},          {81, Kind::Double, 0, 0},
    {82, Kind::Double, 1, 1},         {83, Kind::Interpolate, 0, 0},    {84, Kind::Interpolate, 1, 1},
    {85, Kind::SplitFields, 0, 0},    {86, Kind::SplitFields, 16, 16},  {87, Kind::SplitFields, 2, 2},
};

// Valid for 40 to 87 and does no check of its own; slot 58, for example, is row 18.
const Slot& Find(int slot) { return kSlots[slot - 40]; }

// The caller passes complete plane lists. Where a side is one single-plane picture the method gets
// its first entry, and where a side has several pictures or planes it gets the whole list.
void Call(MxTransform& t, int slot, MxTfPlaneList& s, MxTfPlaneList& d)
{
    switch (slot) {
    case 40: t.Scale2Uyvy8(s[0], d[0]); break;
    case 41: t.Scale4Uyvy8(s[0], d[0]); break;
    case 42: t.Scale2Uyvy10(s[0], d[0]); break;
    case 43: t.Scale4Uyvy10(s[0], d[0]); break;
    case 44: t.Scale2Uyvy16(s[0], d[0]); break;
    case 45: t.Scale4Uyvy16(s[0], d[0]); break;
    case 46: t.Combine2siUyvy8(s, d[0]); break;
    case 47: t.Combine2siUyvy10(s, d[0]); break;
    case 48: t.Combine2siUyvy10ToUyvy16(s, d[0]); break;
    case 49: t.Combine2siUyvy16(s, d[0]); break;
    case 50: t.Combine2siUyvy8ToYuv422P8(s, d); break;
    case 51: t.Combine2siUyvy10ToYuv422P16(s, d); break;
    case 52: t.Combine2siUyvy16ToYuv422P16(s, d); break;
    case 53: t.Combine2siUyvy10ToV210(s, d[0]); break;
    case 54: t.CombineSqdUyvy8(s, d[0]); break;
    case 55: t.CombineSqdUyvy10(s, d[0]); break;
    case 56: t.CombineSqdUyvy16(s, d[0]); break;
    case 57: t.CombineSqdUyvy10ToV210(s, d[0]); break;
    case 58: t.CombineSqdUyvy8ToYuv420P2_8(s, d); break;
    case 59: t.CombineSqdUyvy10ToYuv422P16(s, d); break;
    case 60: t.CombineRaw10(s, d[0]); break;
    case 61: t.CombineRaw16(s, d[0]); break;
    case 62: t.SplitSqdUyvy8(s[0], d); break;
    case 63: t.SplitSqdUyvy10(s[0], d); break;
    case 64: t.SplitSqdUyvy16(s[0], d); break;
    case 65: t.SplitSqdUyvy16ToUyvy10(s[0], d); break;
    case 66: t.SplitSqdYuv422P8ToUyvy8(s, d); break;
    case 67: t.SplitSqdYuv422P16ToUyvy16(s, d); break;
    case 68: t.SplitSqdYuv422P16ToUyvy10(s, d); break;
    case 69: t.SplitSqdV210ToUyvy10(s[0], d); break;
    case 70: t.Split2siUyvy8(s[0], d); break;
    case 71: t.Split2siUyvy10(s[0], d); break;
    case 72: t.Split2siUyvy16(s[0], d); break;
    case 73: t.Split2siYuv422P8ToUyvy8(s, d); break;
    case 74: t.Split2siYuv422P16ToUyvy16(s, d); break;
    case 75: t.Split2siYuv422P16ToUyvy10(s, d); break;
    case 76: t.Split2siV210ToUyvy10(s[0], d); break;
    case 77: t.SplitRaw10(s[0], d); break;
    case 78: t.SplitRaw16(s[0], d); break;
    case 79: t.WeaveFieldsUyvy8(s, d[0]); break;
    case 80: t.WeaveFieldsUyvy10(s, d[0]); break;
    case 81: t.LineDoubleUyvy8(s, d[0]); break;
    case 82: t.LineDoubleUyvy10(s, d[0]); break;
    case 83: t.InterpolateFieldsUyvy8(s, d[0]); break;
    case 84: t.InterpolateFieldsUyvy10(s, d[0]); break;
    case 85: t.SplitFieldsUyvy8(s[0], d); break;
    case 86: t.SplitFieldsV210(s[0], d); break;
    case 87: t.SplitFields(s[0], 2, d); break;
    default: break;
    }
}

using Pics = std::vector<std::unique_ptr<TestPicture>>;

// Flattens the pictures in order, each with its planes in order: four single-plane pieces give
// entries 0 to 3, and one three-plane picture gives luma, Cb and Cr as entries 0 to 2. The
// conversions find pieces and planes by these positions.
MxTfPlaneList ListOf(const Pics& pics)
{
    MxTfPlaneList l;
    for (const auto& p : pics)
        for (const auto& pl : p->Planes())
            l.push_back(pl);
    return l;
}

// These formats need their three planes merged by AsUyvy. For other formats AsUyvy reads plane 0
// alone, which is why the 4:2:0 destination of slot 58 is read by the other branch of Read.
bool Planar(int f) { return f == 9 || f == 10; }

// The picture in the Uyvy order, whatever its layout: sample 2p + 1 is pixel p's luma, sample 2p
// its chroma (Cb for even pixels, Cr for odd ones); -2 where a plane does not hold the sample.
Grid AsUyvy(const TestPicture& pic)
{
    if (!Planar(pic.Format()))
        return ReadPlane(pic, 0);
    const Grid y = ReadPlane(pic, 0), cb = ReadPlane(pic, 1), cr = ReadPlane(pic, 2);
    Grid v(y.size());
    for (size_t i = 0; i < y.size(); ++i)
        for (size_t p = 0; p < y[i].size(); ++p) {
            // Each pixel appends chroma, then luma: pixel 5 takes Cr sample 2 and becomes samples
            // 10 and 11 of the line.
            const Grid& c = p % 2 == 0 ? cb : cr;
            v[i].push_back(p / 2 < c[i].size() ? c[i][p / 2] : -2);
            v[i].push_back(y[i][p]);
        }
    return v;
}

// Reads past the end of a line or of the grid give -3, distinct from the -2 of a missing chroma
// sample. Just the upper bounds are tested, so indices must not be negative.
int At(const Grid& g, int i, int j) { return i < int(g.size()) && j < int(g[size_t(i)].size()) ? g[size_t(i)][size_t(j)] : -3; }

// Pieces, fields and pictures of one case.
struct Setup {
    Pics src, dst;
};

// Creates the pictures for a w by h case without filling them. With dstOffset at 0 or above the
// destinations become contiguous at that offset while the sources keep the given layout; at -1
// both sides use the layout.
Setup Build(const Slot& s, int w, int h, Layout layout, int dstOffset = -1)
{
    Setup u;
    const auto add = [&](Pics& p, int f, int pw, int ph) {
        // The side is recognised by the address of the vector, so add has to be given u.src or
        // u.dst itself, not a copy.
        const bool dst = &p == &u.dst;
        p.push_back(std::make_unique<TestPicture>(f, pw, ph, dst && dstOffset >= 0 ? Layout::Contiguous : layout,
                                                  dst ? dstOffset : -1));
    };
    switch (s.kind) {
    case Kind::Scale:
        add(u.src, s.a, w, h);
        // Rounds up so that a partial block at the right or bottom edge still gets a pixel: width
        // 10 at factor 4 gives 3.
        add(u.dst, s.a, (w + s.b - 1) / s.b, (h + s.b - 1) / s.b);
        break;
    case Kind::Combine2si: case Kind::CombineSqd:
        // The first two pieces take the extra line of an odd height: 5 lines give 3, 3, 2 and 2.
        // This suits both arrangements, since the first pair holds the upper part for the Sqd
        // kinds and the even lines for the 2si kinds.
        for (int k = 0; k < 4; ++k)
            add(u.src, s.a, w / 2, k < 2 ? (h + 1) / 2 : h / 2);
        add(u.dst, s.b, w, h);
        break;
    case Kind::SplitSqd: case Kind::Split2si:
        add(u.src, s.a, w, h);
        for (int k = 0; k < 4; ++k)
            add(u.dst, s.b, w / 2, k < 2 ? (h + 1) / 2 : h / 2);
        break;
    case Kind::CombineRaw:
        for (int k = 0; k < 4; ++k)
            add(u.src, s.a, w, h); // each stream 2w words
        // Four streams of 2w words each make 8w words per line, which is 4w pixels at two words
        // per pixel.
        add(u.dst, s.b, 4 * w, h);
        break;
    case Kind::SplitRaw:
        add(u.src, s.a, 4 * w, h);
        for (int k = 0; k < 4; ++k)
            add(u.dst, s.b, w, h);
        break;
    case Kind::Weave: case Kind::Double: case Kind::Interpolate:
        add(u.src, s.a, w, (h + 1) / 2);
        add(u.src, s.a, w, h / 2);
        add(u.dst, s.b, w, h);
        break;
    case Kind::SplitFields:
        add(u.src, s.a, w, h);
        add(u.dst, s.b, w, (h + 1) / 2);
        add(u.dst, s.b, w, h / 2);
        break;
    }
    return u;
}

// The model: what every destination picture must hold (in the Uyvy order of AsUyvy, or the
// planes of 4:2:0), from the sources and the destinations before the call.
std::vector<Grid> Model(const Slot& s, const std::vector<Grid>& in, const std::vector<int>& inLines,
                        std::vector<Grid> out, const Pics& dst)
{
    const auto lines = [](const Grid& g) { return int(g.size()); };
    // Taken from the first line, on the premise that all lines of a grid are equally long; an
    // empty grid has width 0.
    const auto width = [](const Grid& g) { return g.empty() ? 0 : int(g[0].size()); };
    (void)inLines;
    switch (s.kind) {
    case Kind::Scale: {
        const int f = s.b, W = width(in[0]) / 2, H = lines(in[0]);
        Grid& d = out[0];
        // Such a source leaves the destination unchanged. The test also protects the clamp of q
        // below, which for a width of 1 would give -1 and index before the start of the line.
        if (W < 2 || H == 0)
            break;
        for (int i = 0; i < lines(d); ++i)
            for (int j = 0; j < width(d) / 4; ++j) {
                // Each group of four output samples holds two luma values, each the truncated mean
                // of an f by f block. With f = 4, W = 16 and j = 1, the first covers source pixels
                // 8 to 11 and the second 12 to 15. Positions beyond the right or bottom edge
                // repeat the last pixel or line.
                int sum[2] = {0, 0};
                for (int half = 0; half < 2; ++half)
                    for (int r = 0; r < f; ++r)
                        for (int c = 0; c < f; ++c)
                            sum[half] += At(in[0], std::min(f * i + r, H - 1), 2 * std::min(2 * f * j + f * half + c, W - 1) + 1);
                const int last = std::min(f * i + f - 1, H - 1), q = std::min(f * j, W / 2 - 1);
                d[size_t(i)][size_t(4 * j)] = At(in[0], last, 4 * q);
                d[size_t(i)][size_t(4 * j + 1)] = sum[0] / (f * f);
                d[size_t(i)][size_t(4 * j + 2)] = At(in[0], last, 4 * q + 2);
                d[size_t(i)][size_t(4 * j + 3)] = sum[1] / (f * f);
            }
        break;
    }
    case Kind::Combine2si: {
        Grid& d = out[0];
        for (int i = 0; i < lines(d); ++i)
            for (int q = 0; q < width(d) / 4; ++q) {
                const Grid& p = in[size_t(2 * (i & 1) + (q & 1))];
                const int k = i / 2, r = q / 2;
                if (k < lines(p) && r < width(p) / 4)
                    for (int t = 0; t < 4; ++t)
                        d[size_t(i)][size_t(4 * q + t)] = p[size_t(k)][size_t(4 * r + t)];
            }
        break;
    }
    case Kind::Split2si: {
        const Grid& pic = in[0];
        for (int i = 0; i < lines(pic); ++i)
            for (int q = 0; q < width(pic) / 4; ++q) {
                Grid& p = out[size_t(2 * (i & 1) + (q & 1))];
                const int k = i / 2, r = q / 2;
                // A group with a missing chroma sample is left out as a whole, so the piece keeps
                // its old four samples there. Testing before the mask matters, because -2 & 0x3FF
                // is 1022 and would pass for a real value.
                bool whole = true;
                for (int t = 0; t < 4; ++t)
                    whole = whole && pic[size_t(i)][size_t(4 * q + t)] >= 0;
                if (k < lines(p) && r < width(p) / 4 && whole)
                    for (int t = 0; t < 4; ++t)
                        p[size_t(k)][size_t(4 * r + t)] = pic[size_t(i)][size_t(4 * q + t)] & 0x3FF;
            }
        break;
    }
    case Kind::CombineSqd: {
        if (s.b == 13) { // 4:2:0: planes y (out[0]) and interleaved chroma (out[1])
            const int W = width(out[0]), n0 = lines(in[0]);
            const auto src = [&](int i, int side, int& k) -> const Grid* {
                const int first = i < n0 ? 0 : 2;
                k = i < n0 ? i : i - n0;
                const Grid* g = &in[size_t(first + side)];
                return k < lines(*g) ? g : nullptr;
            };
            for (int i = 0; i < lines(out[0]); ++i)
                for (int p = 0; p < W; ++p) {
                    const int side = p < W / 2 ? 0 : 1, x = p - side * (W / 2);
                    int k;
                    if (const Grid* g = src(i, side, k); g && x < width(*g) / 2)
                        out[0][size_t(i)][size_t(p)] = (*g)[size_t(k)][size_t(2 * x + 1)];
                }
            // One chroma line serves two picture lines, and the halving rounds down, so the last
            // line of an odd height contributes luma alone.
            for (int m = 0; m < lines(out[0]) / 2 && m < lines(out[1]); ++m)
                for (int p = 0; p < std::min(W, width(out[1])); ++p) {
                    const int side = p < W / 2 ? 0 : 1, x = p - side * (W / 2);
                    int ka, kb;
                    const Grid *a = src(2 * m, side, ka), *b = src(2 * m + 1, side, kb);
                    // The mean is rounded down, so 101 and 104 give 102.
                    if (a && b && x < width(*a) / 2 && x < width(*b) / 2)
                        out[1][size_t(m)][size_t(p)] = ((*a)[size_t(ka)][size_t(2 * x)] + (*b)[size_t(kb)][size_t(2 * x)]) >> 1;
                }
            break;
        }
        Grid& d = out[0];
        const int W = width(d) / 2, n0 = lines(in[0]);
        for (int i = 0; i < lines(d); ++i)
            for (int p = 0; p < W; ++p) {
                const int side = p < W / 2 ? 0 : 1, x = p - side * (W / 2);
                const int k = i < n0 ? i : i - n0;
                const Grid& g = in[size_t((i < n0 ? 0 : 2) + side)];
                // A planar destination may lack the chroma of a pixel, which AsUyvy marks as -2.
                // The marker has to survive in the expected result because reading the destination
                // back yields -2 again; in that case just the luma is replaced.
                if (k < lines(g) && x < width(g) / 2 && d[size_t(i)][size_t(2 * p)] != -2) {
                    d[size_t(i)][size_t(2 * p)] = g[size_t(k)][size_t(2 * x)];
                    d[size_t(i)][size_t(2 * p + 1)] = g[size_t(k)][size_t(2 * x + 1)];
                } else if (k < lines(g) && x < width(g) / 2) {
                    d[size_t(i)][size_t(2 * p + 1)] = g[size_t(k)][size_t(2 * x + 1)];
                }
            }
        break;
    }
    case Kind::SplitSqd: {
        const Grid& pic = in[0];
        const int W = width(pic) / 2, n0 = lines(out[0]);
        for (int pair = 0; pair < 2; ++pair) {
            // The lower pair starts where the upper pieces end, not at half the picture height: 5
            // lines split into 0 to 2 and 3 to 4.
            const int first = pair == 0 ? 0 : n0;
            for (int k = 0; k < lines(out[size_t(2 * pair)]) && first + k < lines(pic); ++k)
                for (int side = 0; side < 2; ++side) {
                    Grid& g = out[size_t(2 * pair + side)];
                    if (k >= lines(g))
                        continue;
                    // Width is bounded by both the piece and its half of the picture. With W = 9
                    // the right half has 5 pixels from pixel 4 on, but a piece 4 pixels wide takes
                    // just the first 4.
                    for (int x = 0; x < std::min(width(g) / 2, side == 0 ? W / 2 : W - W / 2); ++x) {
                        const int p = x + side * (W / 2);
                        const int c = pic[size_t(first + k)][size_t(2 * p)];
                        // Missing chroma becomes the neutral middle value of the source depth, 128
                        // or 512. The marker must be tested before masking, which would turn it
                        // into 1022. Present samples keep their low ten bits.
                        g[size_t(k)][size_t(2 * x)] = c == -2 ? (s.a == 9 ? 128 : 512) : c & 0x3FF;
                        g[size_t(k)][size_t(2 * x + 1)] = pic[size_t(first + k)][size_t(2 * p + 1)] & 0x3FF;
                    }
                }
        }
        break;
    }
    case Kind::CombineRaw: {
        // Entry j % 4 names the stream that supplies word j, and j / 4 is the word within it. Word
        // 4 is word 1 of stream 3, and word 6 is word 1 of stream 2. SplitRaw uses the same order,
        // which makes it the inverse.
        static constexpr int order[4] = {3, 1, 2, 0};
        Grid& d = out[0];
        for (int i = 0; i < lines(d); ++i)
            for (int j = 0; j < width(d); ++j) {
                const Grid& p = in[size_t(order[j % 4])];
                if (i < lines(p) && j / 4 < width(p))
                    d[size_t(i)][size_t(j)] = p[size_t(i)][size_t(j / 4)];
            }
        break;
    }
    case Kind::SplitRaw: {
        static constexpr int order[4] = {3, 1, 2, 0};
        for (int i = 0; i < lines(in[0]); ++i)
            for (int j = 0; j < width(in[0]); ++j) {
                Grid& p = out[size_t(order[j % 4])];
                if (i < lines(p) && j / 4 < width(p))
                    p[size_t(i)][size_t(j / 4)] = in[0][size_t(i)][size_t(j)];
            }
        break;
    }
    case Kind::Weave: case Kind::Double: {
        Grid& d = out[0];
        for (int i = 0; i < lines(d); ++i) {
            const Grid& f = in[s.kind == Kind::Double ? 0 : size_t(i & 1)];
            if (i / 2 < lines(f))
                d[size_t(i)] = f[size_t(i / 2)];
        }
        break;
    }
    case Kind::Interpolate: {
        Grid& d = out[0];
        const Grid &f1 = in[0], &f2 = in[1];
        // Upper limit for the filtered luma, 8-bit for format 0 and 10-bit otherwise.
        const int top = s.a == 0 ? 255 : 1023;
        for (int i = 0; i < lines(d); ++i) {
            const int k = i / 2;
            // Even lines are the first field unchanged; the filter applies to odd lines alone.
            if (i % 2 == 0) {
                if (k < lines(f1))
                    d[size_t(i)] = f1[size_t(k)];
                continue;
            }
            // The filter needs the second field's own line and at least one line of the first
            // field; otherwise l1 would be -1 and the clamped index negative.
            if (k >= lines(f2) || lines(f1) == 0)
                continue;
            const int l1 = lines(f1) - 1, l2 = lines(f2) - 1;
            for (int j = 0; j < width(d); ++j) {
                // Even samples are chroma, which is copied from the second field without
                // filtering.
                if (j % 2 == 0) {
                    d[size_t(i)][size_t(j)] = f2[size_t(k)][size_t(j)];
                    continue;
                }
                // Weights -1, 4, 2, 4, -1 run over five neighbouring picture lines, with indices
                // clamped at the top and bottom. They add up to 8, and the 4 rounds to nearest: a
                // flat 100 gives 804 >> 3 = 100.
                const int v = -f2[size_t(std::max(k - 1, 0))][size_t(j)] + 4 * f1[size_t(std::min(k, l1))][size_t(j)] +
                              2 * f2[size_t(k)][size_t(j)] + 4 * f1[size_t(std::min(k + 1, l1))][size_t(j)] -
                              f2[size_t(std::min(k + 1, l2))][size_t(j)] + 4;
                // The weights can overshoot on sharp edges. In 8 bits, three middle lines of 255
                // between outer lines of 0 give 2554 >> 3 = 319, limited to 255; the opposite
                // pattern gives -64, limited to 0.
                d[size_t(i)][size_t(j)] = std::clamp(v >> 3, 0, top);
            }
        }
        break;
    }
    case Kind::SplitFields: {
        for (int f = 0; f < 2; ++f)
            for (int k = 0; k < lines(out[size_t(f)]) && 2 * k + f < lines(in[0]); ++k)
                out[size_t(f)][size_t(k)] = in[0][size_t(2 * k + f)];
        break;
    }
    }
    (void)dst;
    return out;
}

// With fourTwoZero each picture yields two grids, luma and interleaved chroma, and Model expects
// them as out[0] and out[1]. Otherwise there is one grid per picture in the Uyvy order.
std::vector<Grid> Read(const Pics& pics, bool fourTwoZero)
{
    std::vector<Grid> g;
    for (const auto& p : pics) {
        if (fourTwoZero) {
            g.push_back(ReadPlane(*p, 0));
            g.push_back(ReadPlane(*p, 1));
        } else {
            g.push_back(AsUyvy(*p));
        }
    }
    return g;
}

// Reports the first difference, or an empty string if there is none. Both arguments must have the
// same shape, which holds because they are read from the same pictures before and after the call.
// For 4:2:0 the picture number counts planes.
std::string Compare(const std::vector<Grid>& want, const std::vector<Grid>& got)
{
    for (size_t p = 0; p < want.size(); ++p)
        for (size_t i = 0; i < want[p].size(); ++i)
            for (size_t j = 0; j < want[p][i].size(); ++j)
                if (want[p][i][j] != got[p][i][j]) {
                    std::ostringstream o;
                    o << "picture " << p << " line " << i << " sample " << j << ": want " << want[p][i][j] << " got "
                      << got[p][i][j];
                    return o.str();
                }
    return {};
}

} // namespace

std::string CheckSlotAgainstModel(MxTransform& t, int slot, int width, int lines, Layout layout, unsigned seed)
{
    const Slot& s = Find(slot);
    Setup u = Build(s, width, lines, layout);
    // One generator runs through sources and then destinations, so a failing case can be repeated
    // from its seed, slot, size and layout.
    std::mt19937 rng(seed);
    for (auto& p : u.src)
        p->FillRandom(rng);
    for (auto& p : u.dst)
        p->FillRandom(rng);
    // Slot 58 is the one row of kSlots with destination format 13, the case Model handles by
    // planes.
    const bool is420 = slot == 58;
    // Both reads have to come before the call: the model needs the destination as it was, not as
    // the conversion left it.
    const std::vector<Grid> in = Read(u.src, false), before = Read(u.dst, is420);
    const std::vector<Grid> want = Model(s, in, {}, before, u.dst);
    MxTfPlaneList sl = ListOf(u.src), dl = ListOf(u.dst);
    Call(t, slot, sl, dl);
    if (std::string diff = Compare(want, Read(u.dst, is420)); !diff.empty())
        return diff;
    // Compare sees just the samples within the lines; a write into the space around them shows up
    // here.
    for (const auto& p : u.dst)
        if (!p->CanaryIntact())
            return "bytes outside the lines were written";
    for (const auto& p : u.src)
        if (!p->CanaryIntact())
            return "source changed outside its lines";
    return {};
}

namespace {

// A format pair served by each same-size slot.
constexpr int kSameSizePairs[40][2] = {
    {10, 1}, {12, 1}, {1, 4},   {1, 6},   {2, 7},   {2, 0},   {2, 1},   {1, 0},   {1, 2},   {1, 3},
    {0, 0},  {1, 1},  {2, 2},   {13, 13}, {14, 14}, {16, 16}, {0, 4},   {1, 5},   {2, 6},   {0, 11},
    {2, 12}, {0, 13}, {1, 13},  {11, 0},  {12, 2},  {13, 0},  {0, 9},   {2, 10},  {0, 7},   {2, 8},
    {4, 7},  {9, 0},  {10, 2},  {0, 14},  {1, 14},  {0, 15},  {1, 15},  {14, 0},  {1, 16},  {16, 1},
};

// Collects raw bytes by picture, plane and line, so the comparison works for every format without
// decoding samples and also covers bits that ReadPlane might not show.
std::vector<std::vector<uint8_t>> AllLines(const Pics& pics)
{
    std::vector<std::vector<uint8_t>> out;
    for (const auto& p : pics)
        for (size_t pl = 0; pl < p->PlaneCount(); ++pl)
            for (int i = 0; i < p->Geometry(pl).lines; ++i)
                out.push_back(p->LineBytes(pl, i));
    return out;
}

} // namespace

// Accepts slots 0 to 87: those below 40 go through MxTransformSameSize by format pair, the others
// through Call. The offset applies to the destinations, which are contiguous here while the
// sources are padded.
std::string CheckSlotAgainstGeneric(MxTransform& t, int slot, int width, int lines, int offset, unsigned seed)
{
    // Created on the first call and reused by later ones.
    static const Hlm1_0::MxTransformPtr generic = MxTransform::CreateImplementation(Hlm1_0::MxTransformVariant::Generic);
    Setup runs[2];
    for (int r = 0; r < 2; ++r) {
        // Seeding anew in each run gives both the same source and the same old destination bytes.
        // With one generator across the runs the inputs would differ, and so would the results.
        std::mt19937 rng(seed);
        if (slot < 40) {
            runs[r].src.push_back(std::make_unique<TestPicture>(kSameSizePairs[slot][0], width, lines, Layout::Padded));
            runs[r].dst.push_back(std::make_unique<TestPicture>(kSameSizePairs[slot][1], width, lines, Layout::Contiguous, offset));
        } else {
            runs[r] = Build(Find(slot), width, lines, Layout::Padded, offset);
        }
        for (auto& p : runs[r].src)
            p->FillRandom(rng);
        for (auto& p : runs[r].dst)
            p->FillRandom(rng);
        // Run 0 uses the object under test, run 1 the generic reference.
        MxTransform& which = r == 0 ? t : *generic;
        MxTfPlaneList sl = ListOf(runs[r].src), dl = ListOf(runs[r].dst);
        if (slot < 40)
            Hlm1_0::MxTransformSameSize(which, sl, kSameSizePairs[slot][0], dl, kSameSizePairs[slot][1]);
        else
            Call(which, slot, sl, dl);
    }
    if (AllLines(runs[0].dst) != AllLines(runs[1].dst))
        return "differs from the generic object";
    // Just the pictures written by the object under test are examined for stray writes.
    for (const auto& p : runs[0].dst)
        if (!p->CanaryIntact())
            return "bytes outside the lines were written";
    return {};
}

} // namespace kvtest
