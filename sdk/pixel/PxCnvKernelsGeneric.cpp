// The portable level of the named converters, and the block checks every level shares.

#include <algorithm>
#include <cstring>

#include "pixel/PackedSamples.h"
#include "pixel/PxCnvKernels.h"
#include "pixel/PxCnvKernelsInternal.h"

namespace PixelConversions {
namespace Detail {

// Each portable kernel passes its argument block, a Shape and a line routine to RunShape, which
// looks up the line pointers and calls the routine only when the ones it needs are present. The
// line routines pull symbols from a reader and push them into a writer, both chosen by template,
// with values in between held at 10 bits. Out10 and OutV210 store an unfinished last group in
// their destructors, so a line is complete only once its writer has gone out of scope. Routines
// that work on groups round the count down and ignore a remainder.
const Shape kPlaneWise1 = {true, 1, 0, 0, {}, {}};
// Two source lines of a plane feed one destination line; kPlaneWise4 does the same with four. The
// line lists stay empty because plane-wise shapes do not use them.
const Shape kPlaneWise2 = {true, 2, 0, 0, {}, {}};
const Shape kPlaneWise4 = {true, 4, 0, 0, {}, {}};
// For fixed shapes, each entry is a plane and a line within it. The order of entries is the order
// in which the line routine finds its in and out pointers.
const Shape kOneToOne = {false, 1, 1, 1, {{0, 0}}, {{0, 0}}};
const Shape kOneToTwo = {false, 1, 1, 2, {{0, 0}}, {{0, 0}, {1, 0}}};
const Shape kOneToThree = {false, 1, 1, 3, {{0, 0}}, {{0, 0}, {1, 0}, {2, 0}}};
const Shape kTwoToOne = {false, 1, 2, 1, {{0, 0}, {1, 0}}, {{0, 0}}};
const Shape kThreeToOne = {false, 1, 3, 1, {{0, 0}, {1, 0}, {2, 0}}, {{0, 0}}};
// Two packed lines go to two luma lines of plane 0 and one chroma line of plane 1, so out[2] is
// the chroma. k420Merge mirrors this on the input side.
const Shape k420Split = {false, 1, 2, 3, {{0, 0}, {0, 1}}, {{0, 0}, {0, 1}, {1, 0}}};
const Shape k420Merge = {false, 1, 3, 2, {{0, 0}, {0, 1}, {1, 0}}, {{0, 0}, {0, 1}}};

namespace {

// A negative count becomes 0 and a large one 3, so plane indexes taken from a block stay between 0
// and 2.
int ClampPlanes(int32_t n) { return std::clamp<int32_t>(n, 0, 3); }

// The line `line` of plane `plane`, or null when the block does not supply it.
uint8_t* LineOf(const PxCnvPlane* planes, int planeCount, int plane, int line)
{
    if (plane >= planeCount)
        return nullptr;
    const PxCnvPlane& p = planes[plane];
    // The block's own line count is not enough as a limit: an index of 8 or more is refused even
    // if the count claims it. A null entry is returned as it is, so callers test for one result
    // only.
    if (line >= p.count || line >= 8)
        return nullptr;
    return p.lines[line];
}

} // namespace

// Plane-wise shapes run the routine once per source plane; the others run it once over a fixed set
// of lines. Nothing is reported back when a block is refused.
void RunShape(const PxCnvStepArgs* args, const Shape& shape, LinesFn lines)
{
    if (args == nullptr)
        return;
    const int nSrc = ClampPlanes(args->nSrc), nDst = ClampPlanes(args->nDst);
    const uint8_t* in[4] = {};
    uint8_t* out[4] = {};
    if (shape.planeWise) {
        for (int p = 0; p < nSrc; ++p) {
            // Every plane brings its own symbol count. An empty or incomplete plane is skipped and
            // the remaining planes are still converted.
            const int n = args->src[p].symbols;
            if (n <= 0)
                continue;
            // There is one destination line per plane, so scalers put several inputs in in[] but
            // always write out[0]. A destination with fewer planes than the source gives null here
            // and skips the surplus planes.
            bool ok = (out[0] = LineOf(args->dst, nDst, p, 0)) != nullptr;
            for (int j = 0; ok && j < shape.linesPerPlane; ++j)
                ok = (in[j] = LineOf(args->src, nSrc, p, j)) != nullptr;
            if (ok)
                lines(in, out, n, *args);
        }
        return;
    }
    // Only the first source plane's count is used. For merging shapes this is the luma count, and
    // the chroma lines must be long enough to match it.
    const int n = nSrc > 0 ? args->src[0].symbols : 0;
    if (n <= 0)
        return;
    // Pointers are resolved before the routine starts, so a missing line leaves the destination
    // untouched instead of half written.
    for (int j = 0; j < shape.nIn; ++j)
        if ((in[j] = LineOf(args->src, nSrc, shape.in[j].plane, shape.in[j].line)) == nullptr)
            return;
    for (int j = 0; j < shape.nOut; ++j)
        if ((out[j] = LineOf(args->dst, nDst, shape.out[j].plane, shape.out[j].line)) == nullptr)
            return;
    lines(in, out, n, *args);
}

namespace {

// --- Sequential symbol streams -------------------------------------------------------------------

// 10-bit packed input, four symbols per five-byte load; the last one to three symbols read only the
// bytes that hold them.
class In10
{
public:
    // The count bounds what is read from memory, so the caller must not ask for more than n
    // symbols.
    In10(const uint8_t* p, int n) : m_p(p), m_left(n) {}
    uint32_t Next()
    {
        if (m_have == 0)
            Refill();
        // The earliest symbol sits in the lowest ten bits, and shifting right brings the next one
        // into place.
        const uint32_t v = static_cast<uint32_t>(m_buf) & 0x3FF;
        m_buf >>= 10;
        --m_have;
        return v;
    }

private:
    void Refill()
    {
        if (m_left >= 4) {
            m_buf = Packed10::LoadGroup(m_p);
            m_have = 4;
            m_left -= 4;
            m_p += 5;
            return;
        }
        // Loading a whole group here would read past the line. Three symbols take 30 bits and need
        // four bytes; one symbol needs two.
        const size_t bytes = Packed10::Bytes(static_cast<size_t>(std::max(m_left, 0)));
        m_buf = 0;
        for (size_t b = 0; b < bytes; ++b)
            m_buf |= uint64_t(m_p[b]) << (8 * b);
        m_have = m_left;
        m_left = 0;
    }

    const uint8_t* m_p;
    int m_left;
    uint64_t m_buf = 0;
    int m_have = 0;
};

// 16-bit words holding 10-bit values; the bits above are not the sample's and are dropped, so a bad
// word cannot reach its neighbours once packed.
class In16
{
public:
    // The unnamed count keeps the constructor the same as In10's, so templates can build any
    // reader alike.
    In16(const uint8_t* p, int) : m_p(p) {}
    uint32_t Next()
    {
        uint16_t w;
        // Copying the bytes avoids requiring the line to be aligned for 16-bit access.
        std::memcpy(&w, m_p, 2);
        m_p += 2;
        return w & 0x3FFu;
    }

private:
    const uint8_t* m_p;
};

class In8
{
public:
    In8(const uint8_t* p, int) : m_p(p) {}
    uint32_t Next() { return *m_p++; }

private:
    const uint8_t* m_p;
};

class InV210
{
public:
    // Input is taken in whole 32-bit words of three symbols with the top two bits ignored. The
    // last word is read in full even if only one of its symbols is wanted.
    InV210(const uint8_t* p, int) : m_p(p) {}
    uint32_t Next()
    {
        if (m_have == 0) {
            m_word = Packed10::Load32(m_p);
            m_p += 4;
            m_have = 3;
        }
        const uint32_t v = m_word & 0x3FF;
        m_word >>= 10;
        --m_have;
        return v;
    }

private:
    const uint8_t* m_p;
    uint32_t m_word = 0;
    int m_have = 0;
};

// 10-bit packed output: whole five-byte groups, and on destruction the last partial group in the
// bytes it needs, spare bits zero. Every byte is written whole, so whatever a vector body left
// behind it is replaced.
class Out10
{
public:
    explicit Out10(uint8_t* p) : m_p(p) {}
    // A copy would hold the same pending symbols and store them a second time on destruction, so
    // copying is disabled.
    Out10(const Out10&) = delete;
    Out10& operator=(const Out10&) = delete;
    ~Out10()
    {
        if (m_k > 0)
            Packed10::StorePartial(m_p, m_acc, m_k);
    }
    void Put(uint32_t v)
    {
        // The mask keeps stray high bits out of the following symbol. Symbols land at bits 0, 10,
        // 20 and 30 of the group.
        m_acc |= uint64_t(v & 0x3FF) << (10 * m_k);
        if (++m_k == 4) {
            Packed10::StoreGroup(m_p, m_acc);
            m_p += 5;
            m_acc = 0;
            m_k = 0;
        }
    }

private:
    uint8_t* m_p;
    uint64_t m_acc = 0;
    int m_k = 0;
};

class Out16
{
public:
    explicit Out16(uint8_t* p) : m_p(p) {}
    void Put(uint32_t v)
    {
        const uint16_t w = static_cast<uint16_t>(v);
        std::memcpy(m_p, &w, 2);
        m_p += 2;
    }

private:
    uint8_t* m_p;
};

class Out8
{
public:
    explicit Out8(uint8_t* p) : m_p(p) {}
    // Keeps the low eight bits only, so a 10-bit value must go through Narrow first.
    void Put(uint32_t v) { *m_p++ = static_cast<uint8_t>(v); }

private:
    uint8_t* m_p;
};

class OutV210
{
public:
    explicit OutV210(uint8_t* p) : m_p(p) {}
    OutV210(const OutV210&) = delete;
    OutV210& operator=(const OutV210&) = delete;
    // One or two leftover symbols still take a full four-byte word with zeros above them. Seven
    // symbols therefore write three words, or twelve bytes.
    ~OutV210()
    {
        if (m_k > 0)
            Packed10::Store32(m_p, m_acc);
    }
    void Put(uint32_t v)
    {
        m_acc |= (v & 0x3FF) << (10 * m_k);
        if (++m_k == 3) {
            Packed10::Store32(m_p, m_acc);
            m_p += 4;
            m_acc = 0;
            m_k = 0;
        }
    }

private:
    uint8_t* m_p;
    uint32_t m_acc = 0;
    int m_k = 0;
};

// Output of a 10-bit value at another width: 16-bit words keep it, bytes keep its top eight bits.
template <class Out>
struct Narrow;
// The general template has no body, so a writer without a specialization fails to compile instead
// of silently storing the wrong bits.
template <>
struct Narrow<Out10> {
    static uint32_t Of(uint32_t v) { return v; }
};
template <>
struct Narrow<Out16> {
    static uint32_t Of(uint32_t v) { return v; }
};
template <>
struct Narrow<OutV210> {
    static uint32_t Of(uint32_t v) { return v; }
};
// Truncates without rounding: 1023 becomes 255, 512 becomes 128 and 3 becomes 0.
template <>
struct Narrow<Out8> {
    static uint32_t Of(uint32_t v) { return v >> 2; }
};
// Input at another width as a 10-bit value: bytes are shifted up by two bits.
template <class In>
struct Widen {
    static uint32_t Of(uint32_t v) { return v; }
};
// The low two bits become zero, so 255 turns into 1020 and not 1023. Narrowing back to bytes
// restores the original value.
template <>
struct Widen<In8> {
    static uint32_t Of(uint32_t v) { return v << 2; }
};

// Moves n symbols one by one without regard to their meaning, so it suits any sample order and any
// count.
template <class In, class Out>
void Symbols(const uint8_t* src, uint8_t* dst, int n)
{
    In r(src, n);
    Out w(dst);
    for (int i = 0; i < n; ++i)
        w.Put(Narrow<Out>::Of(Widen<In>::Of(r.Next())));
}

// Exchanges the two symbols of each pair. An odd last symbol is neither read nor written: a count
// of 7 handles three pairs.
template <class Out>
void SwapPairs(const uint8_t* src, uint8_t* dst, int n)
{
    const int pairs = n / 2;
    In10 r(src, 2 * pairs);
    Out w(dst);
    for (int k = 0; k < pairs; ++k) {
        // Separate declarators are evaluated from left to right, which fixes the order of the two
        // reads.
        const uint32_t a = r.Next(), b = r.Next();
        w.Put(Narrow<Out>::Of(b));
        w.Put(Narrow<Out>::Of(a));
    }
}

// Takes groups of four in the order u, y, v, y. A count of 10 gives two groups: four lumas, two
// symbols each for u and v, and two symbols left unread.
template <class Out>
void SplitThree(const uint8_t* const* in, uint8_t* const* out, int n)
{
    const int pairs = n / 4;
    In10 r(in[0], 4 * pairs);
    Out y(out[0]), u(out[1]), v(out[2]);
    for (int k = 0; k < pairs; ++k) {
        u.Put(Narrow<Out>::Of(r.Next()));
        y.Put(Narrow<Out>::Of(r.Next()));
        v.Put(Narrow<Out>::Of(r.Next()));
        y.Put(Narrow<Out>::Of(r.Next()));
    }
}

// Chroma symbols go to the second line in the order they arrive, so that line stays interleaved
// and is as long as the luma line.
template <class Out>
void SplitTwo(const uint8_t* const* in, uint8_t* const* out, int n)
{
    const int units = n / 2;
    In10 r(in[0], 2 * units);
    Out y(out[0]), c(out[1]);
    for (int k = 0; k < units; ++k) {
        c.Put(Narrow<Out>::Of(r.Next()));
        y.Put(Narrow<Out>::Of(r.Next()));
    }
}

// Here n counts lumas and the output has twice as many symbols. With n = 6, three symbols from
// each chroma line make twelve packed ones; an odd last luma is dropped.
template <class In>
void MergeThree(const uint8_t* const* in, uint8_t* const* out, int n)
{
    const int pairs = n / 2;
    In y(in[0], 2 * pairs), u(in[1], pairs), v(in[2], pairs);
    Out10 w(out[0]);
    for (int k = 0; k < pairs; ++k) {
        w.Put(Widen<In>::Of(u.Next()));
        w.Put(Widen<In>::Of(y.Next()));
        w.Put(Widen<In>::Of(v.Next()));
        w.Put(Widen<In>::Of(y.Next()));
    }
}

// Both lines supply n symbols and 2n are written. Unlike MergeThree it does not round, so an odd n
// ends on a single chroma and luma pair.
template <class In>
void MergeTwo(const uint8_t* const* in, uint8_t* const* out, int n)
{
    In y(in[0], n), c(in[1], n);
    Out10 w(out[0]);
    for (int k = 0; k < n; ++k) {
        w.Put(Widen<In>::Of(c.Next()));
        w.Put(Widen<In>::Of(y.Next()));
    }
}

// Limits to the full 10-bit range and not to a narrower video range.
int ClampCode(int v) { return std::clamp(v, 0, 1023); }

} // namespace

// --- Line routines -------------------------------------------------------------------------------

void Cnv10_16_Lines(const uint8_t* const* in, uint8_t* const* out, int n, const PxCnvStepArgs&) { Symbols<In10, Out16>(in[0], out[0], n); }
void Cnv10_8_Lines(const uint8_t* const* in, uint8_t* const* out, int n, const PxCnvStepArgs&) { Symbols<In10, Out8>(in[0], out[0], n); }
void Cnv16_10_Lines(const uint8_t* const* in, uint8_t* const* out, int n, const PxCnvStepArgs&) { Symbols<In16, Out10>(in[0], out[0], n); }
void Cnv8_10_Lines(const uint8_t* const* in, uint8_t* const* out, int n, const PxCnvStepArgs&) { Symbols<In8, Out10>(in[0], out[0], n); }

// Copies bytes directly instead of streaming symbols, so the two lines must not overlap. With n =
// 5 there are 50 bits in seven bytes, and the remainder of 2 leaves a mask of 3 for the last byte.
void Copy10_Lines(const uint8_t* const* in, uint8_t* const* out, int n, const PxCnvStepArgs&)
{
    const size_t bytes = Packed10::Bytes(static_cast<size_t>(n));
    std::memcpy(out[0], in[0], bytes);
    // The source's spare bits are not a symbol's; every other converter writes them zero.
    if (const int rem = (10 * n) % 8; rem != 0)
        out[0][bytes - 1] = static_cast<uint8_t>(out[0][bytes - 1] & ((1u << rem) - 1));
}

void Uyvy10_Yuyv10_Lines(const uint8_t* const* in, uint8_t* const* out, int n, const PxCnvStepArgs&) { SwapPairs<Out10>(in[0], out[0], n); }
void Uyvy10_Yuyv16_Lines(const uint8_t* const* in, uint8_t* const* out, int n, const PxCnvStepArgs&) { SwapPairs<Out16>(in[0], out[0], n); }
void Uyvy10_Yuyv8_Lines(const uint8_t* const* in, uint8_t* const* out, int n, const PxCnvStepArgs&) { SwapPairs<Out8>(in[0], out[0], n); }

void Uyvy10_Y10_Lines(const uint8_t* const* in, uint8_t* const* out, int n, const PxCnvStepArgs&)
{
    const int lumas = n / 2;
    In10 r(in[0], 2 * lumas);
    Out10 w(out[0]);
    for (int k = 0; k < lumas; ++k) {
        // Discards the chroma symbol that precedes each luma; it has to be read to move the stream
        // on.
        r.Next();
        w.Put(r.Next());
    }
}

void Y10_Uyvy10_Lines(const uint8_t* const* in, uint8_t* const* out, int n, const PxCnvStepArgs&)
{
    In10 r(in[0], n);
    Out10 w(out[0]);
    for (int k = 0; k < n; ++k) {
        // 512 is the middle of the 10-bit range, meaning no colour. Here n counts lumas, so 2n
        // symbols are written.
        w.Put(512);
        w.Put(r.Next());
    }
}

void Uyvy10_V210_Lines(const uint8_t* const* in, uint8_t* const* out, int n, const PxCnvStepArgs&) { Symbols<In10, OutV210>(in[0], out[0], n); }
void V210_Uyvy10_Lines(const uint8_t* const* in, uint8_t* const* out, int n, const PxCnvStepArgs&) { Symbols<InV210, Out10>(in[0], out[0], n); }

// The template argument alone sets the stored width of the split and merge routines; the order of
// symbols is the same for 8, 10 and 16 bits.
void Uyvy10_Yuv422P10_Lines(const uint8_t* const* in, uint8_t* const* out, int n, const PxCnvStepArgs&) { SplitThree<Out10>(in, out, n); }
void Uyvy10_Yuv422P16_Lines(const uint8_t* const* in, uint8_t* const* out, int n, const PxCnvStepArgs&) { SplitThree<Out16>(in, out, n); }
void Uyvy10_Yuv422P8_Lines(const uint8_t* const* in, uint8_t* const* out, int n, const PxCnvStepArgs&) { SplitThree<Out8>(in, out, n); }
void Uyvy10_Yuv422P2_10_Lines(const uint8_t* const* in, uint8_t* const* out, int n, const PxCnvStepArgs&) { SplitTwo<Out10>(in, out, n); }
void Uyvy10_Yuv422P2_16_Lines(const uint8_t* const* in, uint8_t* const* out, int n, const PxCnvStepArgs&) { SplitTwo<Out16>(in, out, n); }
void Uyvy10_Yuv422P2_8_Lines(const uint8_t* const* in, uint8_t* const* out, int n, const PxCnvStepArgs&) { SplitTwo<Out8>(in, out, n); }
void Yuv422P10_Uyvy10_Lines(const uint8_t* const* in, uint8_t* const* out, int n, const PxCnvStepArgs&) { MergeThree<In10>(in, out, n); }
void Yuv422P16_Uyvy10_Lines(const uint8_t* const* in, uint8_t* const* out, int n, const PxCnvStepArgs&) { MergeThree<In16>(in, out, n); }
void Yuv422P8_Uyvy10_Lines(const uint8_t* const* in, uint8_t* const* out, int n, const PxCnvStepArgs&) { MergeThree<In8>(in, out, n); }
void Yuv422P2_10_Uyvy10_Lines(const uint8_t* const* in, uint8_t* const* out, int n, const PxCnvStepArgs&) { MergeTwo<In10>(in, out, n); }
void Yuv422P2_16_Uyvy10_Lines(const uint8_t* const* in, uint8_t* const* out, int n, const PxCnvStepArgs&) { MergeTwo<In16>(in, out, n); }
void Yuv422P2_8_Uyvy10_Lines(const uint8_t* const* in, uint8_t* const* out, int n, const PxCnvStepArgs&) { MergeTwo<In8>(in, out, n); }

// Here n is the symbol count of one packed line, and both lines must have it. With n = 8 each luma
// line gets four symbols, and so does the single chroma line.
void Uyvy10_Yuv420P2_10_Lines(const uint8_t* const* in, uint8_t* const* out, int n, const PxCnvStepArgs&)
{
    const int pairs = n / 4;
    In10 a(in[0], 4 * pairs), b(in[1], 4 * pairs);
    Out10 y0(out[0]), y1(out[1]), c(out[2]);
    for (int k = 0; k < pairs; ++k) {
        const uint32_t ua = a.Next(), ya0 = a.Next(), va = a.Next(), ya1 = a.Next();
        const uint32_t ub = b.Next(), yb0 = b.Next(), vb = b.Next(), yb1 = b.Next();
        y0.Put(ya0);
        y0.Put(ya1);
        y1.Put(yb0);
        y1.Put(yb1);
        // Averages the chroma of the two lines and rounds down: 513 and 512 give 1025 >> 1 = 512.
        c.Put((ua + ub) >> 1);
        c.Put((va + vb) >> 1);
    }
}

void Yuv420P2_10_Uyvy10_Lines(const uint8_t* const* in, uint8_t* const* out, int n, const PxCnvStepArgs&)
{
    In10 y0(in[0], n), y1(in[1], n), c(in[2], n);
    Out10 o0(out[0]), o1(out[1]);
    for (int k = 0; k < n; ++k) {
        // One chroma symbol is read per step and written to both lines, so the chroma is repeated
        // vertically and not interpolated. Here n is the luma count of one line.
        const uint32_t cv = c.Next();
        o0.Put(cv);
        o0.Put(y0.Next());
        o1.Put(cv);
        o1.Put(y1.Next());
    }
}

// Four packed symbols become two pixels of three symbols, stored blue, green, red. Both pixels use
// the same chroma pair, so 16 symbols in give 24 out.
void Uyvy10_Rgb10_Lines(const uint8_t* const* in, uint8_t* const* out, int n, const PxCnvStepArgs&)
{
    using K = PxCnvPortableYccToRgb;
    const int pairs = n / 4;
    In10 r(in[0], 4 * pairs);
    Out10 w(out[0]);
    for (int k = 0; k < pairs; ++k) {
        const int cb = static_cast<int>(r.Next()), y0 = static_cast<int>(r.Next());
        const int cr = static_cast<int>(r.Next()), y1 = static_cast<int>(r.Next());
        for (int y : {y0, y1}) {
            // Sums carry 12 fraction bits and the offsets are applied after the shift. For y = 940
            // and neutral chroma of 512, t is 4482860 and the red sum 8003372; shifted that is
            // 1953, and minus 934 it gives 1019.
            const int t = y * K::kY;
            const int sr = t + cr * K::kCrR;
            int sg = t - cb * K::kCbG - cr * K::kCrG;
            // The green sum once passed through a double rounded toward zero after adding 0.5.
            if (sg < 0)
                sg += 1;
            const int sb = t + cb * K::kCbB;
            // The clamp is needed because results can leave the range. For y = 64 with neutral
            // chroma, red and blue come to 0, but green comes to -355 + 354 = -1.
            w.Put(static_cast<uint32_t>(ClampCode((sb >> 12) - K::kBOffset)));
            w.Put(static_cast<uint32_t>(ClampCode((sg >> 12) + K::kGOffset)));
            w.Put(static_cast<uint32_t>(ClampCode((sr >> 12) - K::kROffset)));
        }
    }
}

// The matrix comes from the argument block: three coefficients each for luma, cb and cr, in red,
// green, blue order although the symbols arrive blue first. Six symbols make four, and a remainder
// is ignored.
void Rgb10_Uyvy10_Lines(const uint8_t* const* in, uint8_t* const* out, int n, const PxCnvStepArgs& args)
{
    const int16_t* c = args.rgbToYccFixed;
    const int pairs = n / 6;
    In10 r(in[0], 6 * pairs);
    Out10 w(out[0]);
    for (int k = 0; k < pairs; ++k) {
        const int b0 = static_cast<int>(r.Next()), g0 = static_cast<int>(r.Next()), r0 = static_cast<int>(r.Next());
        const int b1 = static_cast<int>(r.Next()), g1 = static_cast<int>(r.Next()), r1 = static_cast<int>(r.Next());
        // The shift by 12 leaves twice the final value, so 129 is twice the offset 64 plus 1 for
        // rounding before the last halving. Black gives 129 >> 1 = 64.
        const int y0 = ClampCode((((r0 * c[0] + g0 * c[1] + b0 * c[2]) >> 12) + 129) >> 1);
        const int y1 = ClampCode((((r1 * c[0] + g1 * c[1] + b1 * c[2]) >> 12) + 129) >> 1);
        // Chroma comes from the first pixel of the pair alone; the second affects only y1. 1025 is
        // twice 512 plus 1, so black gives 512.
        const int cb = ClampCode((((r0 * c[3] + g0 * c[4] + b0 * c[5]) >> 12) + 1025) >> 1);
        const int cr = ClampCode((((r0 * c[6] + g0 * c[7] + b0 * c[8]) >> 12) + 1025) >> 1);
        w.Put(static_cast<uint32_t>(cb));
        w.Put(static_cast<uint32_t>(y0));
        w.Put(static_cast<uint32_t>(cr));
        w.Put(static_cast<uint32_t>(y1));
    }
}

// Halves both directions: eight symbols from each of two lines become four, and a count of 16
// yields eight.
void Uyvy10_Scale2_Lines(const uint8_t* const* in, uint8_t* const* out, int n, const PxCnvStepArgs&)
{
    const int units = n / 8;
    In10 a(in[0], 8 * units), b(in[1], 8 * units);
    Out10 w(out[0]);
    for (int k = 0; k < units; ++k) {
        uint32_t s[8];
        for (uint32_t& v : s)
            v = a.Next();
        for (uint32_t& v : s)
            v += b.Next();
        // s already holds the sum of both lines, so each result averages four samples, rounding
        // down. Chroma pairs lie four symbols apart and luma pairs two. The largest sum, 4 * 1023,
        // shifts back to 1023, so no clamp is needed.
        w.Put((s[0] + s[4]) >> 2);
        w.Put((s[1] + s[3]) >> 2);
        w.Put((s[2] + s[6]) >> 2);
        w.Put((s[5] + s[7]) >> 2);
    }
}

void Uyvy10_Scale4_Lines(const uint8_t* const* in, uint8_t* const* out, int n, const PxCnvStepArgs&)
{
    const int units = n / 16;
    In10 l0(in[0], 16 * units), l1(in[1], 16 * units), l2(in[2], 16 * units), l3(in[3], 16 * units);
    Out10 w(out[0]);
    for (int k = 0; k < units; ++k) {
        uint32_t s[16];
        // The four reads in the sum may happen in any order, which is harmless because each reader
        // has its own position.
        for (uint32_t& v : s)
            v = l0.Next() + l1.Next() + l2.Next() + l3.Next();
        // Each output averages four columns over four lines, 16 samples in all, hence the shift by
        // 4. Lumas 1 to 7 form the first output luma and 9 to 15 the second.
        w.Put((s[0] + s[4] + s[8] + s[12]) >> 4);
        w.Put((s[1] + s[3] + s[5] + s[7]) >> 4);
        w.Put((s[2] + s[6] + s[10] + s[14]) >> 4);
        w.Put((s[9] + s[11] + s[13] + s[15]) >> 4);
    }
}

} // namespace Detail

// --- Generic kernels -----------------------------------------------------------------------------

using namespace Detail;

// Pastes the converter name into both the kernel and its line routine, so the two names must share
// the same stem.
#define KV_GENERIC_KERNEL(conv, shape) \
    void conv##_Generic(const PxCnvStepArgs* args) { RunShape(args, shape, conv##_Lines); }

// Width changes, the copy and the scalers run on each plane by itself; the rest need a fixed
// layout. A shape must offer as many in and out lines as its routine indexes, because nothing
// checks that they agree.
KV_GENERIC_KERNEL(Cnv10_16, kPlaneWise1)
KV_GENERIC_KERNEL(Cnv10_8, kPlaneWise1)
KV_GENERIC_KERNEL(Cnv16_10, kPlaneWise1)
KV_GENERIC_KERNEL(Cnv8_10, kPlaneWise1)
KV_GENERIC_KERNEL(Copy10, kPlaneWise1)
KV_GENERIC_KERNEL(Uyvy10_Yuyv10, kOneToOne)
KV_GENERIC_KERNEL(Uyvy10_Y10, kOneToOne)
KV_GENERIC_KERNEL(Y10_Uyvy10, kOneToOne)
KV_GENERIC_KERNEL(Uyvy10_V210, kOneToOne)
KV_GENERIC_KERNEL(V210_Uyvy10, kOneToOne)
KV_GENERIC_KERNEL(Uyvy10_Yuv422P10, kOneToThree)
KV_GENERIC_KERNEL(Uyvy10_Yuv422P2_10, kOneToTwo)
KV_GENERIC_KERNEL(Uyvy10_Yuv420P2_10, k420Split)
KV_GENERIC_KERNEL(Yuv422P10_Uyvy10, kThreeToOne)
KV_GENERIC_KERNEL(Yuv422P2_10_Uyvy10, kTwoToOne)
KV_GENERIC_KERNEL(Yuv420P2_10_Uyvy10, k420Merge)
KV_GENERIC_KERNEL(Uyvy10_Rgb10, kOneToOne)
KV_GENERIC_KERNEL(Rgb10_Uyvy10, kOneToOne)
KV_GENERIC_KERNEL(Uyvy10_Scale2, kPlaneWise2)
KV_GENERIC_KERNEL(Uyvy10_Scale4, kPlaneWise4)

#undef KV_GENERIC_KERNEL

} // namespace PixelConversions
