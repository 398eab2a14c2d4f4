/*
 * Precomputes colour matrix products so that scope and CIE accumulation can read results by index
 * instead of multiplying. SelectAccumulationPlanes drives the work: it finds or builds the colour
 * set for the requested size and matrix, points the buffer at that set's pointer block, then
 * attaches the CIE tables. The two halves of a set have separate lifetimes: freeing or rebuilding
 * the colour tables leaves the CIE tables in place. The buffer receives pointers into the sets, so
 * the sets must outlive its use of them.
 */
#include "engine/ColourTables.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/AnalysisBuffer.h"

namespace {

// Drops the fraction instead of rounding, so 253.7 becomes 253, and never yields 255.
uint8_t Clip254(double v)
{
    if (v < 0.0)
        return 0;
    if (v > 254.0)
        return 254;
    return static_cast<uint8_t>(v);
}

template <typename T>
bool Allocate(std::unique_ptr<T[]>& p, size_t count)
{
    // The trailing parentheses zero the elements, and nothrow turns exhausted memory into a null
    // pointer, reported as false.
    p.reset(new (std::nothrow) T[count]());
    return p != nullptr;
}

// Coefficients of (Cr - m, Cb - m) for R, G and B.
struct Matrix
{
    double r1, r2, g1, g2, b1, b2;
};
constexpr Matrix kHd = {1.5748, -0.0002, -0.4681, -0.1873, 0.0001, 1.8556};
constexpr Matrix kSd = {1.402, 0.001, -0.714, -0.344, -0.001, 1.772};
// The coefficients above take chroma of the full range; the samples carry chroma in 224 steps and
// luma in 219, so the offsets are scaled to land R, G and B on the luma's scale.
constexpr double kStudioChroma = 219.0 / 224.0;

} // namespace

void FreeColourTables(ColourTableSet& set)
{
    // A null coordinates pointer is what marks a set as unbuilt for SelectAccumulationPlanes.
    set.coordinates.reset();
    set.n = 0;
    set.markers.reset();
    for (auto& t : set.luma)
        t.reset();
    set.u.reset();
    set.v.reset();
    for (auto& t : set.work)
        t.reset();
    // The block holds raw copies of the addresses just released, so it must be cleared with them.
    std::fill(std::begin(set.pointers), std::end(set.pointers), nullptr);
}

bool BuildColourTables(ColourTableSet& set, int scope_1024, int hd)
{
    FreeColourTables(set);
    const int n = scope_1024 ? 1024 : 256;
    const size_t cells = static_cast<size_t>(n) * n;
    // After the first failure the && chain skips the remaining allocations, and the failure branch
    // releases those already made.
    bool ok = Allocate(set.coordinates, 3 * cells) && Allocate(set.markers, sizeof(kColourBarTargets)) &&
              Allocate(set.u, kLumaTableBytes) && Allocate(set.v, kLumaTableBytes);
    for (auto& t : set.luma)
        ok = ok && Allocate(t, kLumaTableBytes);
    for (auto& t : set.work)
        ok = ok && Allocate(t, kWorkTableBytes);
    if (!ok)
    {
        FreeColourTables(set);
        return false;
    }
    set.n = n;

    // Each luma table holds the sum of two weighted components, at most 255 * 0.886 = 225.9, so
    // only v can exceed the limits: e = 255 and i = 0 give 351.6, stored as 254.
    for (int e = 0; e < 256; ++e)
        for (int i = 0; i < 256; ++i)
        {
            const size_t k = static_cast<size_t>(e) * 256 + i;
            set.luma[0][k] = Clip254(i * 0.114 + e * 0.587);
            set.luma[1][k] = Clip254(i * 0.114 + e * 0.299);
            set.luma[2][k] = Clip254(i * 0.587 + e * 0.299);
            set.u[k] = Clip254((e - i) * 0.493 + 128);
            set.v[k] = Clip254((e - i) * 0.877 + 128);
        }

    const Matrix& m = hd ? kHd : kSd;
    const int half = n / 2;
    int16_t* r = set.coordinates.get();
    int16_t* g = r + cells;
    int16_t* b = g + cells;
    for (int row = 0; row < n; ++row)
        for (int col = 0; col < n; ++col)
        {
            const size_t k = static_cast<size_t>(row) * n + col;
            const double cr = col - half;
            const double cb = row - half;
            // Zero chroma lies at index half. With n = 256 and HD, column 255 and row 128 give cr
            // = 127 and cb = 0, so R is 127 * 1.5748 * 219 / 224 = 195.5, stored as 196. At n =
            // 1024 the largest magnitude is about 929, which fits int16_t.
            r[k] = static_cast<int16_t>(std::lround((cr * m.r1 + cb * m.r2) * kStudioChroma));
            g[k] = static_cast<int16_t>(std::lround((cr * m.g1 + cb * m.g2) * kStudioChroma));
            b[k] = static_cast<int16_t>(std::lround((cr * m.b1 + cb * m.b2) * kStudioChroma));
        }

    const uint8_t* targets = &kColourBarTargets[0][0][0];
    std::copy(targets, targets + sizeof(kColourBarTargets), set.markers.get());
    // These two values are the key that SelectAccumulationPlanes compares exactly, so hd values of
    // 1 and 2 would count as different sets.
    set.scope_1024 = scope_1024;
    set.hd = hd;
    set.pointers[kColourTableR] = r;
    set.pointers[kColourTableG] = g;
    set.pointers[kColourTableB] = b;
    for (int i = 0; i < 3; ++i)
        set.pointers[kColourTableLuma0 + i] = set.luma[i].get();
    set.pointers[kColourTableU] = set.u.get();
    set.pointers[kColourTableV] = set.v.get();
    set.pointers[kColourTableBars601] = set.markers.get();
    // A target row takes 6 * 2 = 12 bytes, so the second row starts at offset 12.
    set.pointers[kColourTableBars709] = set.markers.get() + 12;
    return true;
}

void BuildCieTables(ColourTableSet& set, AnalysisBuffer& buffer, int standard)
{
    // Once built, the tables are reused whatever standard is passed, so a set has to stay with one
    // standard.
    if (!set.cie[0])
    {
        const double* m = standard == 709 ? kRgbToXyz709 : kRgbToXyz2020;
        bool ok = true;
        for (auto& t : set.cie)
            ok = ok && Allocate(t, kCieTableEntries);
        if (!ok)
        {
            // All nine are dropped because cie[0] alone tells the next call whether to build. The
            // buffer's pointer stays as it was.
            for (auto& t : set.cie)
                t.reset();
            return;
        }
        for (int i = 0; i < kCieTableEntries; ++i)
        {
            // Code 16 gives 0 and 235 gives 1.0. Higher codes are not clipped: 255 gives 239 / 219
            // = 1.091, squared 1.191.
            const double b = i > 15 ? (i - 16) / 219.0 : 0.0;
            const double c = b * b;
            for (int k = 0; k < 9; ++k)
                set.cie[k][i] = static_cast<int32_t>(c * m[k] * 1000000.0);
        }
        set.cie_standard = standard;
        for (int k = 0; k < 9; ++k)
            set.cie_pointers[k] = set.cie[k].get();
    }
    buffer.cie_tables = set.cie_pointers;
}

void SelectAccumulationPlanes(ColourTableSet (&sets)[2], AnalysisBuffer& buffer, int hd, int scope_1024)
{
    auto builtFor = [&](const ColourTableSet& s) {
        return s.coordinates != nullptr && s.scope_1024 == scope_1024 && s.hd == hd;
    };
    auto use = [&](int which) {
        buffer.colour_set = which;
        buffer.colour_tables = sets[which].pointers;
        buffer.colour_table_size = sets[which].n;
        sets[which].in_use = 1;
    };
    if (!sets[0].coordinates)
        BuildColourTables(sets[0], scope_1024, hd);
    if (builtFor(sets[0]))
        use(0);
    else
    {
        if (!sets[1].coordinates)
            BuildColourTables(sets[1], scope_1024, hd);
        if (builtFor(sets[1]))
            use(1);
        else
        {
            const int rebuild = buffer.colour_set == 0 ? 1 : 0;
            BuildColourTables(sets[rebuild], scope_1024, hd);
            use(rebuild);
        }
    }
    // The 709 tables live in set 0 and the 2020 tables in set 1, independently of which set serves
    // the colour tables.
    if (buffer.cie_standard == 709)
        BuildCieTables(sets[0], buffer, 709);
    else
        BuildCieTables(sets[1], buffer, 2020);
}
