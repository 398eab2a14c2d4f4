/*
 * Builds test pictures, models the pixel conversions in plain scalar code and wraps FFmpeg's v210
 * codec for cross-checks. A picture takes its planes from the per-format geometry, surrounds them
 * with canary bytes or inaccessible pages, and can be filled with random content. Decode turns its
 * bytes into integer samples, and Expected computes from such samples what a conversion to another
 * format gives, so results can be compared as samples. One format number steers geometry, filling
 * and decoding, so their switches have to agree. The v210 functions work on a separate planar
 * ten-bit picture.
 */
#include "pixel/TransformTestSupport.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace kvtest {

// --- GuardedBuffer -------------------------------------------------------------------------------

GuardedBuffer::GuardedBuffer(size_t size, Edge edge) : m_size(size)
{
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // Rounds up to whole pages, because protection works per page: 5 bytes with 4096-byte pages
    // give a body of 4096 and a mapping of three pages.
    const size_t body = (size + page - 1) / page * page;
    m_mapSize = body + 2 * page;
    void* map = mmap(nullptr, m_mapSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED)
        throw std::runtime_error("mmap failed");
    m_map = static_cast<uint8_t*>(map);
    // With both outer pages inaccessible, a stray read faults just as a stray write does, which a
    // canary could not show.
    mprotect(m_map, page, PROT_NONE);
    mprotect(m_map + page + body, page, PROT_NONE);
    // End puts the last byte right before the upper guard page, so the first byte of an overrun
    // faults. The start is then unaligned for most sizes, and an underrun first crosses the slack
    // below it: 4091 bytes for a 5-byte buffer in a 4096-byte page. Start is the reverse.
    m_data = edge == Edge::End ? m_map + page + body - size : m_map + page;
}

GuardedBuffer::~GuardedBuffer() { munmap(m_map, m_mapSize); }

// --- Geometry ------------------------------------------------------------------------------------

std::vector<PlaneGeometry> PictureGeometry(int format, int w, int h)
{
    // Each entry gives the symbols per line, the lines and the bytes per line without padding. A
    // packed format counts luma and chroma symbols together, hence 2 * w.
    switch (format) {
    case 0: case 4: return {{2 * w, h, 2 * w}};
    // Twenty bits per pixel, rounded up to a byte: w = 3 gives 60 bits and 8 bytes.
    case 1: case 3: case 5: return {{2 * w, h, (20 * w + 7) / 8}};
    case 2: case 6: return {{2 * w, h, 4 * w}};
    case 7: return {{w, h, w}};
    case 8: return {{w, h, 2 * w}};
    // For odd widths a chroma line has one more byte than symbols: w = 5 gives 2 symbols in 3
    // bytes. The spare byte counts as part of the line, so the canary check lets a converter write
    // it.
    case 9: return {{w, h, w}, {w / 2, h, (w + 1) / 2}, {w / 2, h, (w + 1) / 2}};
    case 10: return {{w, h, 2 * w}, {w / 2, h, 2 * ((w + 1) / 2)}, {w / 2, h, 2 * ((w + 1) / 2)}};
    case 11: return {{w, h, w}, {w, h, w}};
    case 12: return {{w, h, 2 * w}, {w, h, 2 * w}};
    // Chroma has half the lines but at least one, so a picture of a single line still has a chroma
    // plane.
    case 13: return {{w, h, w}, {w, std::max(1, h / 2), w}};
    case 14: return {{3 * w, h, 3 * w}};
    case 15: return {{4 * w, h, 4 * w}};
    // Three symbols share a four-byte word and a partly used word counts whole: w = 4 gives 8
    // symbols, 3 words and 12 bytes.
    case 16: return {{2 * w, h, ((2 * w + 2) / 3) * 4}};
    default: return {{2 * w, h, 2 * w}}; // a stand-in for codes without a layout
    }
}

// --- TestPicture ---------------------------------------------------------------------------------

TestPicture::TestPicture(int format, int width, int lines, Layout layout, int offset)
    : m_format(format), m_width(width), m_lines(lines), m_layout(layout), m_geometry(PictureGeometry(format, width, lines))
{
    // Each pass adds one entry to m_storage, m_guarded, m_lead, m_step and m_planes, so a plane
    // has the same index in all of them.
    for (const PlaneGeometry& g : m_geometry) {
        Hlm1_0::MxTfPlane p;
        p.symbols = g.symbols;
        p.lines = g.lines;
        const size_t bytes = static_cast<size_t>(g.lineBytes) * static_cast<size_t>(g.lines);
        int step = g.lineBytes;
        switch (layout) {
        case Layout::Contiguous:
            // The 32 extra bytes are canary behind the plane. An offset needs 128 more, since the
            // lead can reach 63 + 63 = 126 bytes.
            m_storage.emplace_back(bytes + 32 + (offset >= 0 ? 128 : 0), kCanary);
            m_guarded.push_back(nullptr);
            // Later growth of m_storage may move the inner vectors but not their heap blocks, so
            // this pointer stays valid.
            p.data = m_storage.back().data();
            break;
        case Layout::Padded:
            // The seven bytes between lines stay canary, so a write past the end of any line shows
            // up, not just one past the end of the plane.
            step = g.lineBytes + 7;
            p.stride = step;
            m_storage.emplace_back(static_cast<size_t>(step) * static_cast<size_t>(g.lines) + 32 + (offset >= 0 ? 128 : 0),
                                   kCanary);
            m_guarded.push_back(nullptr);
            p.data = m_storage.back().data();
            break;
        case Layout::GuardedEnd:
        case Layout::GuardedStart:
            // An empty vector keeps the indices in step and tells CanaryIntact to skip this plane;
            // the guard pages do its work.
            m_storage.emplace_back();
            m_guarded.push_back(new GuardedBuffer(
                bytes, layout == Layout::GuardedEnd ? GuardedBuffer::Edge::End : GuardedBuffer::Edge::Start));
            p.data = m_guarded.back()->data();
            std::memset(p.data, kCanary, bytes);
            break;
        }
        size_t lead = 0;
        // Starts the plane offset bytes past a 64-byte boundary, to test a chosen alignment:
        // address 100 with offset 3 gives 128 + 3 - 100 = 31. Guarded planes keep their place
        // against the page edge, and a negative offset leaves the allocator's alignment.
        if (offset >= 0 && !m_storage.back().empty()) {
            const uintptr_t at = reinterpret_cast<uintptr_t>(p.data);
            lead = ((at + 63) / 64 * 64 + static_cast<uintptr_t>(offset % 64)) - at;
            p.data += lead;
        }
        m_lead.push_back(lead);
        m_step.push_back(step);
        m_planes.push_back(p);
    }
}

TestPicture::~TestPicture()
{
    // The picture owns these buffers. Entries of planes kept in m_storage are null, which delete
    // accepts.
    for (GuardedBuffer* g : m_guarded)
        delete g;
}

uint8_t* TestPicture::Line(size_t plane, int line) const
{
    // Uses m_step because the plane's own stride is not set for contiguous and guarded layouts.
    return m_planes[plane].data + static_cast<ptrdiff_t>(line) * m_step[plane];
}

std::vector<uint8_t> TestPicture::LineBytes(size_t plane, int line) const
{
    const uint8_t* p = Line(plane, line);
    return std::vector<uint8_t>(p, p + m_geometry[plane].lineBytes);
}

void TestPicture::FillRandom(std::mt19937& rng)
{
    std::uniform_int_distribution<int> byte(0, 255), ten(0, 1023);
    for (size_t pl = 0; pl < m_geometry.size(); ++pl) {
        const PlaneGeometry& g = m_geometry[pl];
        for (int i = 0; i < g.lines; ++i) {
            uint8_t* l = Line(pl, i);
            // Fills exactly lineBytes, so padding keeps its canary. The switch below then repairs
            // the formats in which not every byte pattern is a proper sample.
            for (int b = 0; b < g.lineBytes; ++b)
                l[b] = static_cast<uint8_t>(byte(rng));
            switch (m_format) {
            case 2: case 6: case 8: case 10: case 12: // 10-bit values in 16-bit words
                // Replaces the random bytes by little-endian words of at most 1023, so the top six
                // bits are zero.
                for (int k = 0; k + 1 < g.lineBytes; k += 2) {
                    const int v = ten(rng);
                    l[k] = static_cast<uint8_t>(v);
                    l[k + 1] = static_cast<uint8_t>(v >> 8);
                }
                break;
            case 16:
                // The fourth byte of each word holds its top two bits, which lie outside the three
                // ten-bit symbols; they are cleared.
                for (int k = 3; k < g.lineBytes; k += 4)
                    l[k] &= 0x3F;
                break;
            case 15:
                // Makes the fourth byte of each pixel 255, as Decode marks a pixel with any other
                // value as bad.
                for (int k = 3; k < g.lineBytes; k += 4)
                    l[k] = 255;
                break;
            default:
                break;
            }
        }
    }
}

bool TestPicture::CanaryIntact() const
{
    for (size_t pl = 0; pl < m_storage.size(); ++pl) {
        const std::vector<uint8_t>& s = m_storage[pl];
        if (s.empty())
            continue;
        const size_t step = static_cast<size_t>(m_step[pl]), line = static_cast<size_t>(m_geometry[pl].lineBytes);
        const size_t lead = m_lead[pl];
        for (size_t b = 0; b < s.size(); ++b) {
            // Testing step here also keeps the division below from dividing by zero.
            if (b < lead || step == 0) { // before the plane, or a plane of empty lines
                if (s[b] != kCanary)
                    return false;
                continue;
            }
            const size_t i = (b - lead) / step;
            const bool inLine = i < static_cast<size_t>(m_geometry[pl].lines) && (b - lead) % step < line;
            if (!inLine && s[b] != kCanary)
                return false;
        }
    }
    return true;
}

// --- Samples -------------------------------------------------------------------------------------

namespace {

// Collects one bit at a time, which is slow but easy to verify: symbol 1 starts at bit 10, which
// is bit 2 of byte 1.
int Get10Lsb(const uint8_t* l, int j)
{
    int v = 0;
    for (int b = 0; b < 10; ++b) {
        const int bit = 10 * j + b;
        v |= ((l[bit / 8] >> (bit % 8)) & 1) << b;
    }
    return v;
}

// The first bit read ends up as the highest of the value. Symbol 1 starts at bit 10, found in byte
// 1 at shift 7 - 2 = 5.
int Get10Msb(const uint8_t* l, int j)
{
    int v = 0;
    for (int b = 0; b < 10; ++b) {
        const int bit = 10 * j + b; // counted from the most significant bit of byte 0
        v = v << 1 | ((l[bit / 8] >> (7 - bit % 8)) & 1);
    }
    return v;
}

int Word(const uint8_t* l, int j) { return l[2 * j] | l[2 * j + 1] << 8; }

int V210Sample(const uint8_t* l, int j)
{
    const uint8_t* w = l + 4 * (j / 3);
    // The cast keeps the top byte from being shifted into the sign bit of an int. Symbol 4, for
    // example, comes from the word at byte 4, shifted right by 10.
    const uint32_t v = w[0] | w[1] << 8 | w[2] << 16 | uint32_t(w[3]) << 24;
    return static_cast<int>((v >> (10 * (j % 3))) & 0x3FF);
}

} // namespace

// Returns symbol j in storage order, without telling luma from chroma; formats not listed are read
// as 16-bit words.
int SampleAt(int f, const uint8_t* l, int j)
{
    switch (f) {
    case 0: case 4: case 7: case 9: case 11: case 13: case 14: case 15: return l[j];
    case 1: case 5: return Get10Lsb(l, j);
    case 3: return Get10Msb(l, j);
    case 16: return V210Sample(l, j);
    default: return Word(l, j);
    }
}

Grid ReadPlane(const TestPicture& pic, size_t plane)
{
    const PlaneGeometry& g = pic.Geometry(plane);
    Grid grid(static_cast<size_t>(g.lines));
    // Goes by the symbol count, so the spare chroma byte of an odd-width three-plane line is not
    // compared.
    for (int i = 0; i < g.lines; ++i)
        for (int j = 0; j < g.symbols; ++j)
            grid[static_cast<size_t>(i)].push_back(SampleAt(pic.Format(), pic.Line(plane, i), j));
    return grid;
}

Samples Decode(const TestPicture& pic)
{
    Samples s;
    const int w = pic.Width(), h = pic.Lines(), f = pic.Format();
    s.width = w;
    s.lines = h;
    s.bits = (f == 0 || f == 4 || f == 7 || f == 9 || f == 11 || f == 13 || f == 14 || f == 15) ? 8 : 10;
    s.kind = (f == 7 || f == 8) ? Samples::Kind::Luma : f == 13 ? Samples::Kind::Ycc420
           : (f == 14 || f == 15) ? Samples::Kind::Rgb : Samples::Kind::Ycc422;
    for (int i = 0; i < h; ++i) {
        const uint8_t* l = pic.Line(0, i);
        std::vector<int> y(w), cb, cr;
        if (s.kind == Samples::Kind::Rgb) {
            const int bpp = f == 14 ? 3 : 4;
            cb.resize(w);
            cr.resize(w);
            for (int p = 0; p < w; ++p) {
                // RGB pictures reuse the three sample arrays: y holds red, cb green and cr blue,
                // from bytes stored as blue, green, red.
                y[p] = l[bpp * p + 2];
                cb[p] = l[bpp * p + 1];
                cr[p] = l[bpp * p];
                // No byte can yield -1, so a wrong fourth byte makes the comparison with the
                // expected samples fail.
                if (bpp == 4 && l[4 * p + 3] != 255)
                    y[p] = -1;
            }
        } else if (f <= 6 || f == 16) {
            // Formats 4 to 6 store Y Cb Y Cr, the others here Cb Y Cr Y. Pixel 1 therefore has its
            // luma at symbol 2 or symbol 3.
            const bool yuyv = f >= 4 && f <= 6;
            const auto sample = [&](int j) {
                switch (f) {
                case 0: case 4: return int(l[j]);
                case 1: case 5: return Get10Lsb(l, j);
                case 3: return Get10Msb(l, j);
                case 16: return V210Sample(l, j);
                default: return Word(l, j);
                }
            };
            for (int p = 0; p < w; ++p)
                y[p] = sample(2 * p + (yuyv ? 0 : 1));
            for (int k = 0; k < w / 2; ++k) {
                cb.push_back(sample(4 * k + (yuyv ? 1 : 0)));
                cr.push_back(sample(4 * k + (yuyv ? 3 : 2)));
            }
            // With w = 3 this is symbol 5 in the luma-first order and symbol 4 in the other. From
            // here on cb is one longer than cr, which Expected uses to recognise the lone pixel.
            if (w % 2 != 0) // a lone last pixel keeps its Cb
                cb.push_back(sample(2 * w - (yuyv ? 1 : 2)));
        } else {
            const bool wide = s.bits == 10;
            for (int p = 0; p < w; ++p)
                y[p] = wide ? Word(l, p) : l[p];
            // Three-plane lines give w / 2 samples of each chroma, so an odd width yields no lone
            // Cb here.
            if (f == 9 || f == 10) {
                const uint8_t *b = pic.Line(1, i), *r = pic.Line(2, i);
                for (int k = 0; k < w / 2; ++k) {
                    cb.push_back(wide ? Word(b, k) : b[k]);
                    cr.push_back(wide ? Word(r, k) : r[k]);
                }
            } else if (f == 11 || f == 12) {
                const uint8_t* c = pic.Line(1, i);
                for (int k = 0; k < w / 2; ++k) {
                    cb.push_back(wide ? Word(c, 2 * k) : c[2 * k]);
                    cr.push_back(wide ? Word(c, 2 * k + 1) : c[2 * k + 1]);
                }
                // Pairs fill indices 0 to w - 2, so with w = 5 the lone Cb sits at index 4.
                if (w % 2 != 0)
                    cb.push_back(wide ? Word(c, w - 1) : c[w - 1]);
            }
        }
        s.y.push_back(y);
        if (s.kind != Samples::Kind::Luma && s.kind != Samples::Kind::Ycc420) {
            s.cb.push_back(cb);
            s.cr.push_back(cr);
        }
    }
    // Chroma lines are fewer than luma lines here, so they are read in a loop of their own,
    // counted by the geometry.
    if (s.kind == Samples::Kind::Ycc420) {
        for (int m = 0; m < pic.Geometry(1).lines; ++m) {
            const uint8_t* c = pic.Line(1, m);
            std::vector<int> cb, cr;
            for (int k = 0; k < w / 2; ++k) {
                cb.push_back(c[2 * k]);
                cr.push_back(c[2 * k + 1]);
            }
            if (w % 2 != 0)
                cb.push_back(c[w - 1]);
            s.cb.push_back(cb);
            s.cr.push_back(cr);
        }
    }
    return s;
}

namespace {

struct YccToRgb {
    float rCr, gCb, gCr, bCb;
};
struct RgbToYcc {
    float y[3], cb[3], cr[3];
};

// The factors apply to luma scaled to 0..1 and chroma centred on zero. Any matrix other than 1 or
// 2 gets the last set.
YccToRgb YccToRgbOf(int matrix)
{
    if (matrix == 1)
        return {1.403f, -0.344f, -0.714f, 1.773f};
    if (matrix == 2)
        return {1.5701f, -0.187f, -0.4664f, 1.8556f};
    return {1.4746f, -0.1645f, -0.5714f, 1.8814f};
}

// Luma weights add up to 1 and each chroma row to about 0, so a grey pixel gets chroma 128
// whichever matrix is chosen.
RgbToYcc RgbToYccOf(int matrix)
{
    if (matrix == 1)
        return {{0.299f, 0.587f, 0.114f}, {-0.169f, -0.331f, 0.5f}, {0.5f, -0.419f, -0.081f}};
    if (matrix == 2)
        return {{0.2126f, 0.7152f, 0.0722f}, {-0.11719f, -0.39423f, 0.51142f}, {0.51142f, -0.46452f, -0.04689f}};
    return {{0.2627f, 0.678f, 0.0593f}, {-0.13963f, -0.36037f, 0.5f}, {0.5f, -0.45979f, -0.04021f}};
}

int Clamp255(double v)
{
    // Callers add 0.5 beforehand, which turns this truncation into rounding for positive values;
    // results below zero or above 255 are clamped.
    const int i = static_cast<int>(v); // toward zero
    return std::clamp(i, 0, 255);
}

// Has to agree with the depth that Decode assigns to the same format.
int DstBits(int f) { return (f == 0 || f == 4 || f == 7 || f == 9 || f == 11 || f == 13 || f == 14 || f == 15) ? 8 : 10; }

} // namespace

// Of the branches below, the two that convert between RGB and YCbCr honour flip; the copies and
// the YCbCr-to-YCbCr paths do not use it.
Samples Expected(const Samples& src, int dstFormat, int matrix, bool flip)
{
    Samples e;
    const int f = dstFormat, w = src.width, h = src.lines;
    e.width = w;
    e.lines = h;
    e.bits = DstBits(f);
    e.kind = (f == 7 || f == 8) ? Samples::Kind::Luma : f == 13 ? Samples::Kind::Ycc420
           : (f == 14 || f == 15) ? Samples::Kind::Rgb : Samples::Kind::Ycc422;
    // The source must be at least as deep as the destination, because a shift by a negative count
    // is undefined. From ten to eight bits, 1023 becomes 255.
    const int shift = src.bits - e.bits; // 10 -> 8 drops two bits
    const auto depth = [shift](std::vector<int> v) {
        for (int& x : v)
            x >>= shift;
        return v;
    };

    if (src.kind == Samples::Kind::Rgb && e.kind == Samples::Kind::Rgb)
        return src; // a copy
    if (src.kind == Samples::Kind::Rgb) { // Bgr8 -> Uyvy8
        const RgbToYcc m = RgbToYccOf(matrix);
        for (int i = 0; i < h; ++i) {
            const int si = flip ? h - 1 - i : i;
            std::vector<int> y(w), cb((w + 1) / 2), cr(w / 2);
            for (int p = 0; p < w; ++p) {
                const float r = src.y[si][p] / 255.0f, g = src.cb[si][p] / 255.0f, b = src.cr[si][p] / 255.0f;
                // White gives 219 + 16.5 = 235.5 and so 235. The sum is computed in float and the
                // offset added in double; another precision or order could move a value near a
                // rounding step by one.
                y[p] = Clamp255(static_cast<double>((m.y[0] * r + m.y[1] * g + m.y[2] * b) * 219.0f) + 16.5);
                // Chroma comes from the even pixel of each pair alone, with no averaging. A lone
                // last pixel gets a Cb but no Cr.
                if (p % 2 == 0)
                    cb[p / 2] = Clamp255(static_cast<double>((m.cb[0] * r + m.cb[1] * g + m.cb[2] * b) * 224.0f) + 128.5);
                if (p % 2 == 0 && p + 1 < w)
                    cr[p / 2] = Clamp255(static_cast<double>((m.cr[0] * r + m.cr[1] * g + m.cr[2] * b) * 224.0f) + 128.5);
            }
            e.y.push_back(y);
            e.cb.push_back(cb);
            e.cr.push_back(cr);
        }
        return e;
    }

    if (e.kind == Samples::Kind::Rgb) {
        const YccToRgb m = YccToRgbOf(matrix);
        const bool ten = src.bits == 10;
        // The ten-bit offsets and ranges are four times the eight-bit ones, so both depths scale
        // to the same floats.
        const float c0 = ten ? 512 : 128, cs = ten ? 896 : 224, y0 = ten ? 64 : 16, ys = ten ? 876 : 219;
        for (int i = 0; i < h; ++i) {
            const int si = flip ? h - 1 - i : i;
            std::vector<int> r(w), g(w), b(w);
            for (int p = 0; p < w; ++p) {
                // A lone last pixel has its own Cb and no Cr.
                const bool lone = p / 2 == static_cast<int>(src.cr[si].size());
                // With w = 5 there are two Cr samples and pixel 4 gives p / 2 = 2, which marks it
                // as lone. Its Cr counts as neutral, but cb must have an entry for it.
                const float cb = (src.cb[si][p / 2] - c0) / cs, cr = lone ? 0.0f : (src.cr[si][p / 2] - c0) / cs;
                // Eight-bit luma 235 gives (235 - 16) / 219 = 1, which with neutral chroma becomes
                // 255 in each channel.
                const float y = (src.y[si][p] - y0) / ys;
                b[p] = Clamp255(static_cast<double>((y + m.bCb * cb) * 255.0f) + 0.5);
                g[p] = Clamp255(static_cast<double>((y + m.gCb * cb + m.gCr * cr) * 255.0f) + 0.5);
                r[p] = Clamp255(static_cast<double>((y + m.rCr * cr) * 255.0f) + 0.5);
            }
            e.y.push_back(r);
            e.cb.push_back(g);
            e.cr.push_back(b);
        }
        return e;
    }

    if (src.kind == Samples::Kind::Ycc420 && e.kind == Samples::Kind::Ycc420)
        return src; // a copy
    for (int i = 0; i < h; ++i)
        e.y.push_back(depth(src.y[i]));
    if (e.kind == Samples::Kind::Luma)
        return e;
    if (e.kind == Samples::Kind::Ycc420) {
        // Halving and depth reduction share one shift, so truncation happens once: 400 and 407
        // from ten bits give 807 >> 3 = 100. With odd h the chroma of the last line is not used.
        for (int m = 0; m < h / 2; ++m) {
            std::vector<int> cb(src.cb[2 * m].size()), cr(src.cr[2 * m].size());
            // The mean of the two lines' chroma, truncated, at the destination's depth.
            for (size_t k = 0; k < cb.size(); ++k)
                cb[k] = (src.cb[2 * m][k] + src.cb[2 * m + 1][k]) >> (1 + shift);
            for (size_t k = 0; k < cr.size(); ++k)
                cr[k] = (src.cr[2 * m][k] + src.cr[2 * m + 1][k]) >> (1 + shift);
            e.cb.push_back(cb);
            e.cr.push_back(cr);
        }
        return e;
    }
    // A lone last pixel's Cb: three-plane pictures have no room for it; a conversion from them
    // gives it the neutral value.
    const bool dstHoldsLoneCb = f != 9 && f != 10;
    for (int i = 0; i < h; ++i) {
        // A 4:2:0 source serves two lines with each chroma line.
        const size_t ci = src.kind == Samples::Kind::Ycc420 ? std::min<size_t>(i / 2, src.cb.size() - 1) : i;
        std::vector<int> cb = depth(src.cb[ci]);
        // The size test finds sources that brought no lone Cb. Neutral is shifted like the
        // samples: 512 >> 2 = 128.
        if (w % 2 != 0 && dstHoldsLoneCb && cb.size() == static_cast<size_t>(w / 2))
            cb.push_back((src.bits == 10 ? 512 : 128) >> shift);
        // Drops a lone Cb the source did have, to match what Decode reads from a three-plane
        // picture.
        if (!dstHoldsLoneCb)
            cb.resize(w / 2);
        e.cb.push_back(cb);
        e.cr.push_back(depth(src.cr[ci]));
    }
    return e;
}

// --- FFmpeg's v210 codec ---

int FfmpegV210Stride(int w) { return (w + 47) / 48 * 128; }

std::vector<uint32_t> Planar10::Uyvy(int line) const
{
    std::vector<uint32_t> s;
    // Chroma lines hold w / 2 samples, hence their separate line offset; the last pixel of an odd
    // width is left out.
    for (int k = 0; k < w / 2; ++k)
        s.insert(s.end(), {cb[size_t(line * (w / 2) + k)], y[size_t(line * w + 2 * k)], cr[size_t(line * (w / 2) + k)],
                           y[size_t(line * w + 2 * k + 1)]});
    return s;
}

std::vector<uint8_t> FfmpegV210Encode(Planar10& pic)
{
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_V210);
    // An FFmpeg build may lack this codec. The result is then empty, as it is when opening or
    // encoding fails.
    if (codec == nullptr)
        return {};
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->width = pic.w;
    ctx->height = pic.h;
    ctx->pix_fmt = AV_PIX_FMT_YUV422P10LE;
    // FFmpeg does not open a video encoder without a time base; the rate has no effect on the
    // samples.
    ctx->time_base = {1, 25};
    std::vector<uint8_t> out;
    if (avcodec_open2(ctx, codec, nullptr) == 0) {
        AVFrame* f = av_frame_alloc();
        f->format = AV_PIX_FMT_YUV422P10LE;
        f->width = pic.w;
        f->height = pic.h;
        // The frame borrows the vectors' memory and holds no buffer references, so freeing it
        // leaves the samples alone.
        f->data[0] = reinterpret_cast<uint8_t*>(pic.y.data());
        f->data[1] = reinterpret_cast<uint8_t*>(pic.cb.data());
        f->data[2] = reinterpret_cast<uint8_t*>(pic.cr.data());
        // Line sizes are in bytes: w luma words take 2 * w, and w / 2 chroma words take w.
        f->linesize[0] = 2 * pic.w;
        f->linesize[1] = f->linesize[2] = pic.w;
        f->pts = 0;
        AVPacket* pkt = av_packet_alloc();
        // Every v210 frame is coded by itself, so a single frame yields its packet without
        // draining the encoder.
        if (avcodec_send_frame(ctx, f) == 0 && avcodec_receive_packet(ctx, pkt) == 0)
            out.assign(pkt->data, pkt->data + pkt->size);
        av_packet_free(&pkt);
        av_frame_free(&f);
    }
    avcodec_free_context(&ctx);
    return out;
}

bool FfmpegV210Decode(const std::vector<uint8_t>& v210, Planar10& pic)
{
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_V210);
    if (codec == nullptr)
        return false;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->width = pic.w;
    ctx->height = pic.h;
    bool ok = false;
    if (avcodec_open2(ctx, codec, nullptr) == 0) {
        AVPacket* pkt = av_packet_alloc();
        // The copy is needed because FFmpeg requires padding behind packet data, which
        // av_new_packet adds and a plain vector lacks.
        av_new_packet(pkt, static_cast<int>(v210.size()));
        std::memcpy(pkt->data, v210.data(), v210.size());
        AVFrame* f = av_frame_alloc();
        if (avcodec_send_packet(ctx, pkt) == 0 && avcodec_receive_frame(ctx, f) == 0 &&
            f->format == AV_PIX_FMT_YUV422P10LE) {
            // Copies line by line, since the decoder's line size may include alignment padding.
            // The vectors in pic must already have their full size.
            for (int i = 0; i < pic.h; ++i) {
                std::memcpy(&pic.y[size_t(i) * pic.w], f->data[0] + i * f->linesize[0], 2 * size_t(pic.w));
                std::memcpy(&pic.cb[size_t(i) * (pic.w / 2)], f->data[1] + i * f->linesize[1], size_t(pic.w));
                std::memcpy(&pic.cr[size_t(i) * (pic.w / 2)], f->data[2] + i * f->linesize[2], size_t(pic.w));
            }
            ok = true;
        }
        av_frame_free(&f);
        av_packet_free(&pkt);
    }
    avcodec_free_context(&ctx);
    return ok;
}

void FillStudio(Planar10& p, std::mt19937& rng)
{
    // FFmpeg's v210 encoder clips samples to 4..1019, so values drawn from this range survive a
    // round trip unchanged.
    std::uniform_int_distribution<int> ten(4, 1019);
    for (auto* v : {&p.y, &p.cb, &p.cr})
        for (uint16_t& s : *v)
            s = static_cast<uint16_t>(ten(rng));
}

Hlm1_0::MxTfPlaneList Planar10::Planes()
{
    // The locals below hide the members y, cb and cr, so the members are reached through p. The
    // returned planes point into its vectors and are valid as long as those are neither resized
    // nor destroyed.
    Planar10& p = *this;
    Hlm1_0::MxTfPlane y, cb, cr;
    y.data = reinterpret_cast<uint8_t*>(p.y.data()), y.symbols = p.w, y.lines = p.h;
    cb.data = reinterpret_cast<uint8_t*>(p.cb.data()), cb.symbols = p.w / 2, cb.lines = p.h;
    cr.data = reinterpret_cast<uint8_t*>(p.cr.data()), cr.symbols = p.w / 2, cr.lines = p.h;
    return {y, cb, cr};
}

} // namespace kvtest
