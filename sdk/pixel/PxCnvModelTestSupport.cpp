/*
 * Computes, symbol by symbol, the output a named converter is expected to give, so that a kernel's
 * bytes can be compared with it. FindModel returns the record of a converter: its line lists tell
 * which lines it reads and writes, in which storage and with how many symbols for a count n, and
 * its model function turns input symbols into output symbols. Unpack and Pack stand on either side
 * of that function and deal with the bit layouts, so the models work on plain numbers. The RGB
 * models also take a form, which selects one of three arithmetics. The one shared state is the
 * constant table behind FindModel.
 */
#include "pixel/PxCnvModelTestSupport.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace kvtest {

size_t StoreBytes(Store s, int n)
{
    // Has to come before the casts below, which would turn a negative count into a huge size.
    if (n <= 0)
        return 0;
    switch (s) {
    // Rounds up to whole bytes: 3 symbols are 30 bits and take 4 bytes.
    case Store::W10: return (size_t(n) * 10 + 7) / 8;
    case Store::W16: return size_t(n) * 2;
    case Store::W8: return size_t(n);
    // Three symbols share a 32-bit word and a started word counts in full: 4 symbols take (4 + 2)
    // / 3 = 2 words, 8 bytes.
    case Store::V210: return size_t((n + 2) / 3) * 4;
    }
    return 0;
}

namespace {

// Bit position of symbol i in a storage, and its width.
int64_t BitOf(Store s, int64_t i)
{
    switch (s) {
    case Store::W10: return 10 * i;
    case Store::W16: return 16 * i;
    case Store::W8: return 8 * i;
    // Bits 30 and 31 of each word hold no symbol, so symbol 4 starts at 32 + 10 = bit 42, not at
    // bit 40.
    case Store::V210: return 32 * (i / 3) + 10 * (i % 3);
    }
    return 0;
}

int WidthOf(Store s) { return s == Store::W16 ? 16 : s == Store::W8 ? 8 : 10; }

} // namespace

Syms Unpack(Store s, const uint8_t* p, int n)
{
    // A negative n gives an empty list, and the loop below does not run.
    Syms v(size_t(std::max(n, 0)));
    for (int i = 0; i < n; ++i) {
        const int64_t c = BitOf(s, i);
        uint32_t x = 0;
        // Bits are numbered from the lowest bit of the lowest byte. Symbol 1 of a W10 line starts
        // at bit 10, which is bit 2 of byte 1.
        for (int b = 0; b < WidthOf(s); ++b)
            x |= uint32_t((p[(c + b) / 8] >> ((c + b) % 8)) & 1) << b;
        v[size_t(i)] = x;
    }
    return v;
}

std::vector<uint8_t> Pack(Store s, const Syms& v)
{
    // The buffer starts as zeros and the loop only sets ones, so spare bits stay zero. Bits of a
    // symbol above the storage width are dropped.
    std::vector<uint8_t> out(StoreBytes(s, int(v.size())), 0);
    for (size_t i = 0; i < v.size(); ++i) {
        const int64_t c = BitOf(s, int64_t(i));
        for (int b = 0; b < WidthOf(s); ++b)
            if ((v[i] >> b) & 1)
                out[size_t((c + b) / 8)] |= uint8_t(1u << ((c + b) % 8));
    }
    return out;
}

// --- RGB formulas --------------------------------------------------------------------------------

namespace {

// The limits are those of a 10-bit symbol; the formulas may run past them on either side.
uint32_t Clamp(int64_t v) { return uint32_t(std::clamp<int64_t>(v, 0, 1023)); }
// Rounds down for negative a as well, where plain division rounds towards zero: -1 / 4096 gives -1
// here, not 0. It needs b above zero.
int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
// The 16-bit lane arithmetic of the vector forms.
int16_t W(int64_t v) { return int16_t(uint16_t(v & 0xFFFF)); }
// Shifts x up, wraps it to 16 bits and keeps the high half of the signed product, rounded down: x
// = 512, shift 4 and c = 100 give 8192 * 100 >> 16 = 12. A 10-bit x stays positive even with shift
// 5, as 1023 * 32 is 32736.
int16_t HiS(int x, int shift, int c) { return W((int64_t(W(int64_t(x) << shift)) * c) >> 16); }
uint32_t ClampLane(int16_t v) { return uint32_t(std::clamp<int>(v, 0, 1023)); }

} // namespace

// Works in units of 1/4096 and takes the offsets of luma and chroma off after the division. Black
// (y 64, cb and cr 512) gives sb = 4796992, which floors to 1171 and ends at 0. The results are
// stored as B, G, R for each of the two pixels, which share one chroma pair.
void YccToRgbGeneric(int cb, int y0, int cr, int y1, uint32_t out[6])
{
    int k = 0;
    for (int y : {y0, y1}) {
        const int64_t t = int64_t(y) * 4769;
        const int64_t sr = t + cr * 6876;
        int64_t sg = t - cb * 767 - cr * 2664;
        // This changes the result only where sg is one below a multiple of 4096: -1 becomes 0 and
        // floors to 0 instead of -1.
        if (sg < 0)
            sg += 1;
        const int64_t sb = t + cb * 8773;
        out[k++] = Clamp(FloorDiv(sb, 4096) - 1171);
        out[k++] = Clamp(FloorDiv(sg, 4096) + 354);
        out[k++] = Clamp(FloorDiv(sr, 4096) - 934);
    }
}

// Each product is cut to 16 bits before the sum, so results can differ slightly from the generic
// form. The sums carry twice the output scale, hence the shift by one at the end. They wrap at 16
// bits before the clamp sees them, as W is applied first.
void YccToRgbVector(int cb, int y0, int cr, int y1, const PixelConversions::PxCnvStepArgs& a, uint32_t out[6])
{
    const int16_t* f = a.yccToRgbFixed;
    int k = 0;
    for (int y : {y0, y1}) {
        // Luma uses an unsigned high multiply, so a gain with its top bit set still counts as
        // positive; the chroma products are signed.
        const int16_t l = W((int64_t(uint16_t(y << 4)) * uint16_t(a.yGain)) >> 16);
        const int16_t r = W(int64_t(HiS(cr, 4, f[0])) + l + f[1]);
        const int16_t g = W(int64_t(HiS(cb, 4, f[2])) + l + HiS(cr, 4, f[3]) + f[4]);
        const int16_t b = W(int64_t(HiS(cb, 4, f[5])) + l + f[6]);
        out[k++] = ClampLane(int16_t(b >> 1));
        out[k++] = ClampLane(int16_t(g >> 1));
        out[k++] = ClampLane(int16_t(r >> 1));
    }
}

void YccToRgbReference(int cb, int y0, int cr, int y1, const PixelConversions::PxCnvStepArgs& a, uint32_t out[6])
{
    const double* m = a.yccToRgb;
    // Chroma 64 to 960 maps to -0.5 to 0.5, and below luma 64 to 940 maps to 0 to 1.
    const double fcb = (cb - 512.0) / 896.0, fcr = (cr - 512.0) / 896.0;
    int k = 0;
    // Full scale is 1020, not 1023: v = 1.0 gives 1020. Values a little above 1.0 are kept up to
    // 1023, and negative ones end at 0.
    auto put = [&](double v) { out[k++] = Clamp(int64_t(std::trunc(v * 1020.0 + 0.5))); };
    for (int y : {y0, y1}) {
        const double fy = (y - 64.0) / 876.0;
        put(fy + m[3] * fcb);
        put(fy + m[1] * fcb + m[2] * fcr);
        put(fy + m[0] * fcr);
    }
}

// Takes two pixels stored as B, G, R. Coefficient row 0 makes luma, row 1 Cb and row 2 Cr. Both
// chroma symbols come from the first pixel alone; the second adds just its luma.
void RgbToYccGeneric(const uint32_t bgr[6], const PixelConversions::PxCnvStepArgs& a, uint32_t out[4])
{
    const int16_t* c = a.rgbToYccFixed;
    auto row = [&](int r, int p) {
        return int64_t(bgr[3 * p + 2]) * c[3 * r] + int64_t(bgr[3 * p + 1]) * c[3 * r + 1] + int64_t(bgr[3 * p]) * c[3 * r + 2];
    };
    // The quotient has twice the output scale, and 1025 is 2 * 512 + 1: the offset 512 plus a half
    // for rounding. Black gives 1025 >> 1 = 512, and 129 >> 1 = 64 for luma.
    out[0] = Clamp((FloorDiv(row(1, 0), 4096) + 1025) >> 1);
    out[1] = Clamp((FloorDiv(row(0, 0), 4096) + 129) >> 1);
    out[2] = Clamp((FloorDiv(row(2, 0), 4096) + 1025) >> 1);
    out[3] = Clamp((FloorDiv(row(0, 1), 4096) + 129) >> 1);
}

void RgbToYccVector(const uint32_t bgr[6], const PixelConversions::PxCnvStepArgs& a, uint32_t out[4])
{
    const int16_t* c = a.rgbToYccFixed;
    auto row = [&](int r, int p, int bias) {
        // Each product is rounded down on its own before the sum, unlike the generic form, which
        // divides the whole sum once. With the input shifted by 5 the sum has four times the
        // output scale.
        const int64_t s = int64_t(HiS(int(bgr[3 * p + 2]), 5, c[3 * r])) + HiS(int(bgr[3 * p + 1]), 5, c[3 * r + 1]) +
                          HiS(int(bgr[3 * p]), 5, c[3 * r + 2]) + bias;
        return ClampLane(int16_t(W(s) >> 2));
    };
    // The biases are 4 * 512 + 3 and 4 * 64 + 3, so black gives 2051 >> 2 = 512 and 259 >> 2 = 64.
    out[0] = row(1, 0, 2051);
    out[1] = row(0, 0, 259);
    out[2] = row(2, 0, 2051);
    out[3] = row(0, 1, 259);
}

void RgbToYccReference(const uint32_t bgr[6], const PixelConversions::PxCnvStepArgs& a, uint32_t out[4])
{
    const double* m = a.rgbToYcc;
    auto row = [&](int r, int p) {
        return m[3 * r] * (bgr[3 * p + 2] / 1020.0) + m[3 * r + 1] * (bgr[3 * p + 1] / 1020.0) + m[3 * r + 2] * (bgr[3 * p] / 1020.0);
    };
    out[0] = Clamp(int64_t(std::trunc(row(1, 0) * 896.0 + 512.5)));
    // Undoes the scaling of the reference in the other direction: white at 1020 with a luma row
    // that sums to 1 gives 940.5, cut to 940.
    out[1] = Clamp(int64_t(std::trunc(row(0, 0) * 876.0 + 64.5)));
    out[2] = Clamp(int64_t(std::trunc(row(2, 0) * 896.0 + 512.5)));
    out[3] = Clamp(int64_t(std::trunc(row(0, 1) * 876.0 + 64.5)));
}

// --- Models --------------------------------------------------------------------------------------

namespace {

using PixelConversions::PxCnvStepArgs;
using Out = std::vector<Syms>;

// These give a line's symbol count for the driving count n and have to match what the model
// functions push. The divisions drop an incomplete group: for n = 10, PairLumas gives 4 and
// PairChroma 2.
int Same(int n) { return n; }
int Half(int n) { return n / 2; }
int Twice(int n) { return 2 * n; }
int EvenPart(int n) { return n / 2 * 2; }
int PairLumas(int n) { return n / 4 * 2; }
int PairChroma(int n) { return n / 4; }
int MergedPairs(int n) { return n / 2 * 4; }
// Four symbols Cb Y Cr Y are two pixels and thus six RGB symbols: Rgb(8) is 12, and Ycc(12) is 8
// again.
int Rgb(int n) { return n / 4 * 6; }
int Ycc(int n) { return n / 6 * 4; }
int Scale2Out(int n) { return n / 8 * 4; }
int Scale4Out(int n) { return n / 16 * 4; }

// Going to 8 bits cuts the two low bits without rounding, and Widen brings them back as zeros:
// 1023 becomes 255, then 1020. From 16-bit storage only the low ten bits count.
uint32_t Narrow(Store s, uint32_t v) { return s == Store::W8 ? v >> 2 : v; }
uint32_t Widen(Store s, uint32_t v) { return s == Store::W8 ? v << 2 : s == Store::W16 ? (v & 0x3FF) : v; }

template <Store From, Store To>
Out Width(const Out& in, int n, const PxCnvStepArgs&, RgbForm, int)
{
    Syms o;
    for (int i = 0; i < n; ++i)
        o.push_back(Narrow(To, Widen(From, in[0][size_t(i)])));
    return {o};
}

template <Store To>
Out Swap(const Out& in, int n, const PxCnvStepArgs&, RgbForm, int)
{
    Syms o;
    // The bound k + 1 < n drops a last symbol without a partner, in step with EvenPart.
    for (int k = 0; k + 1 < n; k += 2) {
        o.push_back(Narrow(To, in[0][size_t(k) + 1]));
        o.push_back(Narrow(To, in[0][size_t(k)]));
    }
    return {o};
}

Out LumaOf(const Out& in, int n, const PxCnvStepArgs&, RgbForm, int)
{
    Syms o;
    for (int k = 0; k < n / 2; ++k)
        o.push_back(in[0][size_t(2 * k + 1)]);
    return {o};
}

Out LumaTo(const Out& in, int n, const PxCnvStepArgs&, RgbForm, int)
{
    Syms o;
    for (int k = 0; k < n; ++k) {
        // 512 is neutral chroma, used for both Cb and Cr, so the line comes out grey.
        o.push_back(512);
        o.push_back(in[0][size_t(k)]);
    }
    return {o};
}

// Also serves both V210 converters: the symbols stay the same and only the storage in the line
// list differs.
Out Same10(const Out& in, int n, const PxCnvStepArgs&, RgbForm, int) { return {Syms(in[0].begin(), in[0].begin() + n)}; }

template <Store To>
Out Split3(const Out& in, int n, const PxCnvStepArgs&, RgbForm, int)
{
    Out o(3);
    // A group is Cb Y Cr Y. List 0 gets both lumas, list 1 the Cb and list 2 the Cr; a started
    // group at the end gives nothing.
    for (int k = 0; k < n / 4; ++k) {
        const uint32_t* p = &in[0][size_t(4 * k)];
        o[1].push_back(Narrow(To, p[0]));
        o[0].push_back(Narrow(To, p[1]));
        o[2].push_back(Narrow(To, p[2]));
        o[0].push_back(Narrow(To, p[3]));
    }
    return o;
}

template <Store To>
Out Split2(const Out& in, int n, const PxCnvStepArgs&, RgbForm, int)
{
    Out o(2);
    for (int k = 0; k < n / 2; ++k) {
        // The chroma line keeps Cb and Cr interleaved, as these are simply the symbols at even
        // positions.
        o[1].push_back(Narrow(To, in[0][size_t(2 * k)]));
        o[0].push_back(Narrow(To, in[0][size_t(2 * k + 1)]));
    }
    return o;
}

template <Store From>
Out Merge3(const Out& in, int n, const PxCnvStepArgs&, RgbForm, int)
{
    Syms o;
    // Here n counts lumas, and each round uses two of them with one Cb and one Cr. An odd last
    // luma is dropped, as in MergedPairs.
    for (int k = 0; k < n / 2; ++k) {
        o.push_back(Widen(From, in[1][size_t(k)]));
        o.push_back(Widen(From, in[0][size_t(2 * k)]));
        o.push_back(Widen(From, in[2][size_t(k)]));
        o.push_back(Widen(From, in[0][size_t(2 * k + 1)]));
    }
    return {o};
}

template <Store From>
Out Merge2(const Out& in, int n, const PxCnvStepArgs&, RgbForm, int)
{
    Syms o;
    for (int k = 0; k < n; ++k) {
        o.push_back(Widen(From, in[1][size_t(k)]));
        o.push_back(Widen(From, in[0][size_t(k)]));
    }
    return {o};
}

Out Split420(const Out& in, int n, const PxCnvStepArgs&, RgbForm, int)
{
    Out o(3);
    for (int k = 0; k < n / 4; ++k) {
        const uint32_t* a = &in[0][size_t(4 * k)];
        const uint32_t* b = &in[1][size_t(4 * k)];
        o[0].insert(o[0].end(), {a[1], a[3]});
        o[1].insert(o[1].end(), {b[1], b[3]});
        // Chroma is the mean of the two lines, rounded down: 5 and 6 give 5. Each line keeps its
        // own luma.
        o[2].insert(o[2].end(), {(a[0] + b[0]) / 2, (a[2] + b[2]) / 2});
    }
    return o;
}

Out Merge420(const Out& in, int n, const PxCnvStepArgs&, RgbForm, int)
{
    Out o(2);
    for (int k = 0; k < n; ++k) {
        // Both output lines repeat the one chroma line, which is list 2 because the line list
        // names it last.
        o[0].insert(o[0].end(), {in[2][size_t(k)], in[0][size_t(k)]});
        o[1].insert(o[1].end(), {in[2][size_t(k)], in[1][size_t(k)]});
    }
    return o;
}

// Symbols of the body of a vector RGB kernel: groups of g while at least five symbols remain.
int VectorBody(int n, int g) { return g > 0 && n > g + 4 ? (n - 5) / g * g : 0; }

Out ToRgb(const Out& in, int n, const PxCnvStepArgs& a, RgbForm form, int group)
{
    Syms o;
    // With n = 32 and a group of 16 the body is (32 - 5) / 16 * 16 = 16 symbols: the first four
    // groups of Cb Y Cr Y use the vector formula, the other four the generic one.
    const int body = form == RgbForm::Vector ? VectorBody(n, group) : 0;
    for (int k = 0; k < n / 4; ++k) {
        const uint32_t* p = &in[0][size_t(4 * k)];
        uint32_t px[6];
        if (form == RgbForm::Reference)
            YccToRgbReference(int(p[0]), int(p[1]), int(p[2]), int(p[3]), a, px);
        else if (4 * k < body)
            YccToRgbVector(int(p[0]), int(p[1]), int(p[2]), int(p[3]), a, px);
        else
            YccToRgbGeneric(int(p[0]), int(p[1]), int(p[2]), int(p[3]), px);
        o.insert(o.end(), px, px + 6);
    }
    return {o};
}

Out FromRgb(const Out& in, int n, const PxCnvStepArgs& a, RgbForm form, int group)
{
    Syms o;
    // n and the group count RGB symbols here, six to a pixel pair, so the switch to the generic
    // formula falls at 6 * k.
    const int body = form == RgbForm::Vector ? VectorBody(n, group) : 0;
    for (int k = 0; k < n / 6; ++k) {
        const uint32_t* p = &in[0][size_t(6 * k)];
        uint32_t ycc[4];
        if (form == RgbForm::Reference)
            RgbToYccReference(p, a, ycc);
        else if (6 * k < body)
            RgbToYccVector(p, a, ycc);
        else
            RgbToYccGeneric(p, a, ycc);
        o.insert(o.end(), ycc, ycc + 4);
    }
    return {o};
}

// Box means: each output symbol of a unit averages the same component over the lines.
template <int Lines>
Out Scale(const Out& in, int n, const PxCnvStepArgs&, RgbForm, int)
{
    const int unit = 4 * Lines; // input symbols per line for one output pair
    Syms o;
    for (int k = 0; k < n / unit; ++k) {
        uint32_t cb = 0, cr = 0, ya = 0, yb = 0;
        for (int l = 0; l < Lines; ++l)
            for (int pair = 0; pair < Lines; ++pair) {
                const uint32_t* p = &in[size_t(l)][size_t(k * unit + 4 * pair)];
                cb += p[0];
                cr += p[2];
                (pair < Lines / 2 ? ya : yb) += p[1] + p[3];
            }
        // One divisor fits the four sums. For two lines, cb adds 2 lines * 2 groups = 4 samples,
        // and ya adds 2 lines * 1 group * 2 lumas = 4. The means are rounded down.
        const uint32_t d = Lines * Lines;
        o.insert(o.end(), {cb / d, ya / d, cr / d, yb / d});
    }
    return {o};
}

LineSpec L(int plane, int line, Store s, int (*f)(int)) { return {plane, line, s, f}; }

std::map<std::string, ConverterModel> BuildModels()
{
    std::map<std::string, ConverterModel> m;
    // The name is the key, so adding a second model under the same name would replace the first.
    auto add = [&](ConverterModel c) { m[c.name] = c; };
    const Store w10 = Store::W10, w16 = Store::W16, w8 = Store::W8;
    add({"Cnv10_16", true, 1, {L(0, 0, w10, Same)}, {L(0, 0, w16, Same)}, Width<Store::W10, Store::W16>});
    add({"Cnv10_8", true, 1, {L(0, 0, w10, Same)}, {L(0, 0, w8, Same)}, Width<Store::W10, Store::W8>});
    add({"Cnv16_10", true, 1, {L(0, 0, w16, Same)}, {L(0, 0, w10, Same)}, Width<Store::W16, Store::W10>});
    add({"Cnv8_10", true, 1, {L(0, 0, w8, Same)}, {L(0, 0, w10, Same)}, Width<Store::W8, Store::W10>});
    add({"Copy10", true, 1, {L(0, 0, w10, Same)}, {L(0, 0, w10, Same)}, Same10});
    add({"Uyvy10_Yuyv10", false, 1, {L(0, 0, w10, Same)}, {L(0, 0, w10, EvenPart)}, Swap<Store::W10>});
    add({"Uyvy10_Yuyv16", false, 1, {L(0, 0, w10, Same)}, {L(0, 0, w16, EvenPart)}, Swap<Store::W16>});
    add({"Uyvy10_Yuyv8", false, 1, {L(0, 0, w10, Same)}, {L(0, 0, w8, EvenPart)}, Swap<Store::W8>});
    add({"Uyvy10_Y10", false, 1, {L(0, 0, w10, Same)}, {L(0, 0, w10, Half)}, LumaOf});
    add({"Y10_Uyvy10", false, 1, {L(0, 0, w10, Same)}, {L(0, 0, w10, Twice)}, LumaTo});
    add({"Uyvy10_V210", false, 1, {L(0, 0, w10, Same)}, {L(0, 0, Store::V210, Same)}, Same10});
    add({"V210_Uyvy10", false, 1, {L(0, 0, Store::V210, Same)}, {L(0, 0, w10, Same)}, Same10});
    // Adds the planar and semi-planar converters for each of the three sample widths. The width is
    // a run-time value here, so the template instance is picked by comparison.
    for (auto [name, s] : {std::pair{"10", w10}, std::pair{"16", w16}, std::pair{"8", w8}}) {
        const std::string n = name;
        const auto split3 = s == w10 ? Split3<Store::W10> : s == w16 ? Split3<Store::W16> : Split3<Store::W8>;
        const auto split2 = s == w10 ? Split2<Store::W10> : s == w16 ? Split2<Store::W16> : Split2<Store::W8>;
        const auto merge3 = s == w10 ? Merge3<Store::W10> : s == w16 ? Merge3<Store::W16> : Merge3<Store::W8>;
        const auto merge2 = s == w10 ? Merge2<Store::W10> : s == w16 ? Merge2<Store::W16> : Merge2<Store::W8>;
        add({"Uyvy10_Yuv422P" + n, false, 1, {L(0, 0, w10, Same)},
             {L(0, 0, s, PairLumas), L(1, 0, s, PairChroma), L(2, 0, s, PairChroma)}, split3});
        add({"Uyvy10_Yuv422P2_" + n, false, 1, {L(0, 0, w10, Same)}, {L(0, 0, s, Half), L(1, 0, s, Half)}, split2});
        add({"Yuv422P" + n + "_Uyvy10", false, 1, {L(0, 0, s, Same), L(1, 0, s, Half), L(2, 0, s, Half)},
             {L(0, 0, w10, MergedPairs)}, merge3});
        add({"Yuv422P2_" + n + "_Uyvy10", false, 1, {L(0, 0, s, Same), L(1, 0, s, Same)}, {L(0, 0, w10, Twice)}, merge2});
    }
    // The order of the entries fixes the list indexes in the model: two luma lines of plane 0,
    // then the chroma line of plane 1.
    add({"Uyvy10_Yuv420P2_10", false, 1, {L(0, 0, w10, Same), L(0, 1, w10, Same)},
         {L(0, 0, w10, PairLumas), L(0, 1, w10, PairLumas), L(1, 0, w10, PairLumas)}, Split420});
    add({"Yuv420P2_10_Uyvy10", false, 1, {L(0, 0, w10, Same), L(0, 1, w10, Same), L(1, 0, w10, Same)},
         {L(0, 0, w10, Twice), L(0, 1, w10, Twice)}, Merge420});
    add({"Uyvy10_Rgb10", false, 1, {L(0, 0, w10, Same)}, {L(0, 0, w10, Rgb)}, ToRgb});
    add({"Rgb10_Uyvy10", false, 1, {L(0, 0, w10, Same)}, {L(0, 0, w10, Ycc)}, FromRgb});
    add({"Uyvy10_Scale2", true, 2, {L(0, 0, w10, Same), L(0, 1, w10, Same)}, {L(0, 0, w10, Scale2Out)}, Scale<2>});
    add({"Uyvy10_Scale4", true, 4, {L(0, 0, w10, Same), L(0, 1, w10, Same), L(0, 2, w10, Same), L(0, 3, w10, Same)},
         {L(0, 0, w10, Scale4Out)}, Scale<4>});
    return m;
}

} // namespace

const ConverterModel* FindModel(const std::string& name)
{
    // Built once, on the first call, and constant afterwards, so the returned pointers stay valid
    // between calls.
    static const std::map<std::string, ConverterModel> models = BuildModels();
    const auto it = models.find(name);
    return it == models.end() ? nullptr : &it->second;
}

} // namespace kvtest
