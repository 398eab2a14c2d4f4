#pragma once
// Test pictures for the line transforms: planes of any Matrix pixel format laid out contiguously,
// with padded strides (the gaps hold a canary), or ending / starting at an inaccessible page, and a
// format-independent view of their samples to check conversions against.

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "pixel/MxTfPlane.h"

namespace kvtest {

// Bytes that end exactly at (or start right after) an inaccessible page.
class GuardedBuffer
{
public:
    enum class Edge { End, Start };
    GuardedBuffer(size_t size, Edge edge);
    ~GuardedBuffer();
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;
    uint8_t* data() const { return m_data; }
    size_t size() const { return m_size; }

private:
    uint8_t* m_map = nullptr;
    size_t m_mapSize = 0;
    uint8_t* m_data = nullptr;
    size_t m_size = 0;
};

struct PlaneGeometry {
    int symbols;
    int lines;
    int lineBytes;
};

// The planes of a picture of `format`, `width` pixels and `lines` lines, as written by the
// engines: chroma planes of a three-plane format hold width / 2 samples, a 4:2:0 chroma plane has
// lines / 2 lines (at least one).
std::vector<PlaneGeometry> PictureGeometry(int format, int width, int lines);

enum class Layout {
    Contiguous,  // stride -1, a canary tail after the last line
    Padded,      // stride larger than the line (odd, so lines are unaligned), canary in the gaps
    GuardedEnd,  // stride -1, the last line ends at an inaccessible page
    GuardedStart // stride -1, the first line starts right after an inaccessible page
};

class TestPicture
{
public:
    // `offset` >= 0 (Contiguous and Padded only): every plane starts that many bytes after a
    // 64-byte boundary.
    TestPicture(int format, int width, int lines, Layout layout, int offset = -1);
    TestPicture(const TestPicture&) = delete;
    TestPicture& operator=(const TestPicture&) = delete;
    ~TestPicture();

    int Format() const { return m_format; }
    int Width() const { return m_width; }
    int Lines() const { return m_lines; }
    Hlm1_0::MxTfPlaneList& Planes() { return m_planes; }
    size_t PlaneCount() const { return m_geometry.size(); }
    const PlaneGeometry& Geometry(size_t plane) const { return m_geometry[plane]; }
    uint8_t* Line(size_t plane, int line) const;
    // Bytes from one line start to the next (also when the lines follow each other).
    int Step(size_t plane) const { return m_step[plane]; }

    // Random samples that are valid for the format (10-bit values in 16-bit words, V210 bits 30-31
    // clear, the fourth byte of Bgrx8 255).
    void FillRandom(std::mt19937& rng);
    // The bytes of one line.
    std::vector<uint8_t> LineBytes(size_t plane, int line) const;
    // Every byte outside the lines still holds the canary.
    bool CanaryIntact() const;

    static constexpr uint8_t kCanary = 0xA5;

private:
    int m_format, m_width, m_lines;
    Layout m_layout;
    std::vector<PlaneGeometry> m_geometry;
    std::vector<std::vector<uint8_t>> m_storage;
    std::vector<GuardedBuffer*> m_guarded;
    std::vector<int> m_step;
    std::vector<size_t> m_lead; // bytes of storage before each plane's data
    Hlm1_0::MxTfPlaneList m_planes;
};

// Samples of a picture independent of the format: 4:2:2 (luma per pixel, Cb and Cr per pair),
// luma only, 4:2:0 (chroma lines per line pair) or RGB.
struct Samples {
    enum class Kind { Ycc422, Luma, Ycc420, Rgb } kind = Kind::Ycc422;
    int bits = 8; // 8 or 10: the value range of the samples
    int width = 0;
    int lines = 0;
    std::vector<std::vector<int>> y, cb, cr; // Rgb: r in y, g in cb, b in cr
    bool operator==(const Samples&) const = default;
};

Samples Decode(const TestPicture& picture);

// The samples of one plane line by line, in the plane's own order (Uyvy order for the packed
// formats and V210, words for the 16-bit formats, 10-bit values for the packed 10-bit formats).
using Grid = std::vector<std::vector<int>>;
Grid ReadPlane(const TestPicture& picture, size_t plane);
// Sample j of line `line` of a plane of `format`, as ReadPlane reads it.
int SampleAt(int format, const uint8_t* line, int j);

// What a conversion from `src` into a picture of `dstFormat` must give by the depth rules (10 to 8
// bits drops two bits), the 4:2:0 means and the colour formulas with `matrix`; `flip` reverses the
// lines of a YCbCr/RGB conversion.
Samples Expected(const Samples& src, int dstFormat, int matrix, bool flip);

// --- FFmpeg's v210 codec, the peer of the V210 packings (tests only) ---

// A 4:2:2 10-bit picture as FFmpeg's yuv422p10le: three planes of 16-bit words, lines back to back.
struct Planar10 {
    int w, h;
    std::vector<uint16_t> y, cb, cr;
    Planar10(int w_, int h_) : w(w_), h(h_), y(size_t(w_) * h_), cb(size_t(w_ / 2) * h_), cr(size_t(w_ / 2) * h_) {}
    // Line `line` in Uyvy order.
    std::vector<uint32_t> Uyvy(int line) const;
    // The three planes as a transform sees them.
    Hlm1_0::MxTfPlaneList Planes();
};

// FFmpeg's v210 line: 48 pixels in 128 bytes.
int FfmpegV210Stride(int w);
// v210 bytes (FFmpeg's stride) of a planar picture; empty when the encoder is missing.
std::vector<uint8_t> FfmpegV210Encode(Planar10& pic);
// A planar picture decoded by FFmpeg from v210 bytes in its stride.
bool FfmpegV210Decode(const std::vector<uint8_t>& v210, Planar10& pic);
// Samples in 4..1019: FFmpeg's v210 encoder keeps the timing-reference codes out of the picture.
void FillStudio(Planar10& p, std::mt19937& rng);

} // namespace kvtest
