// zivrares: draws the analyser engine's bitmaps into a folder as Windows BMP images named by resource
// id: the graticule backgrounds of the graph panes, the CIE 1931 diagram and the two font atlases.
//
//   zivrares <folder> [<osd font> <text-grid font>]
//
// The fonts default to the fixed faces of xfonts-base (8x13 and 9x15), read with FreeType.

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "panes/FontTables.h"

namespace
{
// The default is fully transparent black, which is what a new Image holds until something is
// drawn. Panes that need an opaque background therefore fill themselves first.
struct Rgba
{
    uint8_t r = 0, g = 0, b = 0, a = 0;
};

// A canvas stored row by row from the top left. Set drops points outside the image, and the line
// methods all go through it, so drawing code may run over an edge. Get has no such check: its
// caller must stay within width and height, as the loops in WriteBmp do.
class Image
{
public:
    Image(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w) * static_cast<size_t>(h)) {}
    void Set(int x, int y, Rgba c)
    {
        if (x >= 0 && y >= 0 && x < width && y < height)
            pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] = c;
    }
    Rgba Get(int x, int y) const { return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]; }
    void HLine(int x0, int x1, int y, Rgba c)
    {
        for (int x = x0; x <= x1; ++x)
            Set(x, y, c);
    }
    void VLine(int x, int y0, int y1, Rgba c)
    {
        for (int y = y0; y <= y1; ++y)
            Set(x, y, c);
    }
    void Line(double x0, double y0, double x1, double y1, Rgba c)
    {
        // One step more than the longer axis needs keeps the points at most a pixel apart, so the
        // line has no gaps. It also keeps steps at 1 or more, so a line of zero length does not
        // divide by zero below. Both end points are drawn.
        const int steps = static_cast<int>(std::max(std::fabs(x1 - x0), std::fabs(y1 - y0))) + 1;
        for (int i = 0; i <= steps; ++i)
        {
            const double t = static_cast<double>(i) / steps;
            Set(static_cast<int>(std::lround(x0 + (x1 - x0) * t)), static_cast<int>(std::lround(y0 + (y1 - y0) * t)), c);
        }
    }
    int width, height;
    std::vector<Rgba> pixels;
};

enum class PixelOrder
{
    Bgr,  // 24-bit
    Bgra, // 32-bit, standard order
    Argb, // 32-bit, bytes A, R, G, B (the OSD atlas, whose loader rotates them)
};

// Le16 and Le32 append the low byte first, as BMP headers require, whatever the byte order of the
// host.
void Le16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void Le32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The image is drawn top row first; `topDown` chooses how the rows are stored.
bool WriteBmp(const std::string& path, const Image& img, PixelOrder order, bool topDown)
{
    const int bytesPerPixel = order == PixelOrder::Bgr ? 3 : 4;
    // BMP rows are padded to a multiple of four bytes. A 24-bit row of 5 pixels has 15 bytes: 15 +
    // 3 = 18, and clearing the two low bits gives 16.
    const uint32_t rowBytes = (static_cast<uint32_t>(img.width * bytesPerPixel) + 3u) & ~3u;
    const uint32_t imageBytes = rowBytes * static_cast<uint32_t>(img.height);
    std::vector<uint8_t> out;
    out.reserve(54 + imageBytes);
    out.push_back('B');
    out.push_back('M');
    // The file header takes 14 bytes and the info header 40, so the pixels start at offset 54. The
    // fields must be written in exactly this order, and the sizes must match what the row loop
    // appends.
    Le32(out, 54 + imageBytes);
    Le32(out, 0);
    Le32(out, 54);
    Le32(out, 40);
    Le32(out, static_cast<uint32_t>(img.width));
    // A negative height marks a BMP whose first stored row is the top one; a positive height means
    // the bottom row comes first. The row choice in the loop below must agree with this sign or
    // the picture appears upside down.
    Le32(out, static_cast<uint32_t>(topDown ? -img.height : img.height));
    Le16(out, 1);
    Le16(out, static_cast<uint16_t>(bytesPerPixel * 8));
    Le32(out, 0);
    Le32(out, imageBytes);
    Le32(out, 2835);
    Le32(out, 2835);
    Le32(out, 0);
    Le32(out, 0);
    for (int r = 0; r < img.height; ++r)
    {
        const int y = topDown ? r : img.height - 1 - r;
        size_t written = 0;
        for (int x = 0; x < img.width; ++x)
        {
            const Rgba c = img.Get(x, y);
            switch (order)
            {
            case PixelOrder::Bgr: out.insert(out.end(), {c.b, c.g, c.r}); break;
            case PixelOrder::Bgra: out.insert(out.end(), {c.b, c.g, c.r, c.a}); break;
            case PixelOrder::Argb: out.insert(out.end(), {c.a, c.r, c.g, c.b}); break;
            }
            written += static_cast<size_t>(bytesPerPixel);
        }
        // Fills the row up to rowBytes, so that the data length equals the imageBytes already
        // announced in the header.
        for (; written < rowBytes; ++written)
            out.push_back(0);
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    // fclose comes first in the expression so that the file is closed even after a short write.
    // Its result counts too, because buffered data may only fail to reach the disk at this point.
    return std::fclose(f) == 0 && ok;
}

constexpr Rgba kBlack{0, 0, 0, 255};
constexpr Rgba kGrid{110, 110, 110, 255};
constexpr Rgba kMajor{170, 170, 170, 255};
constexpr Rgba kWhite{255, 255, 255, 255};

// Waveform: levels 0 to 100 % over 240 rows, major lines every 25 %, minor every 10 %.
Image Waveform()
{
    Image img(144, 240);
    std::fill(img.pixels.begin(), img.pixels.end(), kBlack);
    for (int level = 0; level <= 100; level += 10)
    {
        // Level 0 lands on the bottom row 239 and level 100 on row 0. Integer division truncates,
        // so level 50 gives 239 - 119 = 120.
        const int y = 239 - level * 239 / 100;
        img.HLine(level % 25 == 0 ? 0 : 8, 143, y, level % 25 == 0 ? kMajor : kGrid);
    }
    for (int x = 0; x < 144; x += 36)
        img.VLine(x, 0, 239, kGrid);
    return img;
}

// Vectorscope: the 75 % colour-bar targets on the Cb/Cr plane, graticule circle and axes.
Image Vectorscope()
{
    Image img(240, 408);
    std::fill(img.pixels.begin(), img.pixels.end(), kBlack);
    const double cx = 119.5, cy = 119.5, radius = 112.0;
    // Half-degree steps move about 0.98 pixel along a circle of radius 112, close enough to leave
    // no gaps in it.
    for (int i = 0; i < 720; ++i)
    {
        const double a = i * M_PI / 360.0;
        img.Set(static_cast<int>(std::lround(cx + radius * std::cos(a))), static_cast<int>(std::lround(cy + radius * std::sin(a))), kMajor);
    }
    img.HLine(8, 231, 120, kGrid);
    img.VLine(120, 8, 231, kGrid);
    // BT.709 colour bars at 75 %: the target boxes.
    const double bars[6][3] = {{0.75, 0.75, 0}, {0, 0.75, 0.75}, {0, 0.75, 0}, {0.75, 0, 0.75}, {0.75, 0, 0}, {0, 0, 0.75}};
    for (const auto& bar : bars)
    {
        const double y = 0.2126 * bar[0] + 0.7152 * bar[1] + 0.0722 * bar[2];
        // The divisors scale Cb and Cr to -0.5..0.5, and the factor 2 * radius stretches that
        // range to the radius of the circle. Cr grows upwards, hence the minus for ty. The green
        // bar has y = 0.5364, cb = -0.289 and cr = -0.341, which puts its box at about (55, 196).
        const double cb = (bar[2] - y) / 1.8556, cr = (bar[0] - y) / 1.5748;
        const int tx = static_cast<int>(std::lround(cx + cb * 2 * radius)), ty = static_cast<int>(std::lround(cy - cr * 2 * radius));
        for (int d = -4; d <= 4; ++d)
        {
            img.Set(tx + d, ty - 4, kWhite);
            img.Set(tx + d, ty + 4, kWhite);
            img.Set(tx - 4, ty + d, kWhite);
            img.Set(tx + 4, ty + d, kWhite);
        }
    }
    // Below the scope: the legend strip of the pane.
    for (int y = 250; y < 408; y += 26)
        img.HLine(10, 229, y, kGrid);
    return img;
}

// Audio meter: a dBFS scale from 0 at the top to -60 at the bottom, ticks every 6 dB.
Image AudioMeter()
{
    Image img(120, 297);
    std::fill(img.pixels.begin(), img.pixels.end(), kBlack);
    for (int db = 0; db <= 60; db += 6)
    {
        // Spreads 60 dB over 288 rows below a margin of 4: 0 dB is at row 4, -18 dB at 4 + 86 = 90
        // and -60 dB at 292. Multiplying before dividing keeps the integer result precise.
        const int y = 4 + db * 288 / 60;
        img.HLine(0, db % 12 == 0 ? 14 : 8, y, db == 18 ? Rgba{220, 180, 0, 255} : kMajor);
        img.HLine(105, 119, y, kGrid);
    }
    return img;
}

// Picture overlay: the safe-action and safe-title frames and a centre cross.
Image PictureOverlay()
{
    Image img(1280, 500);
    std::fill(img.pixels.begin(), img.pixels.end(), kBlack);
    // Centres a frame that covers the given share of each side. The far edges mirror the near
    // ones, so truncation cannot shift the frame off centre: a share of 0.93 gives x0 = 44 and x1
    // = 1235.
    auto frame = [&](double share, Rgba c) {
        const int x0 = static_cast<int>(1280 * (1 - share) / 2), x1 = 1279 - x0;
        const int y0 = static_cast<int>(500 * (1 - share) / 2), y1 = 499 - y0;
        img.HLine(x0, x1, y0, c);
        img.HLine(x0, x1, y1, c);
        img.VLine(x0, y0, y1, c);
        img.VLine(x1, y0, y1, c);
    };
    frame(0.93, kMajor);
    frame(0.90, kGrid);
    img.HLine(620, 660, 250, kWhite);
    img.VLine(640, 230, 270, kWhite);
    return img;
}

// CIE 1931 standard observer, by the multi-lobe fit of Wyman, Sloan and Shirley (2013).
double Lobe(double l, double mu, double s1, double s2)
{
    // A bell curve with a different width on each side of its peak: s1 applies below mu and s2
    // from mu upwards. It reaches 1 at mu.
    const double t = (l - mu) / (l < mu ? s1 : s2);
    return std::exp(-0.5 * t * t);
}
void Observer(double l, double& x, double& y, double& z)
{
    x = 1.056 * Lobe(l, 599.8, 37.9, 31.0) + 0.362 * Lobe(l, 442.0, 16.0, 26.7) - 0.065 * Lobe(l, 501.1, 20.4, 26.2);
    y = 0.821 * Lobe(l, 568.8, 46.9, 40.5) + 0.286 * Lobe(l, 530.9, 16.3, 31.1);
    z = 1.217 * Lobe(l, 437.0, 11.8, 36.0) + 0.681 * Lobe(l, 459.0, 26.0, 13.8);
}

// The xy diagram, x 0..0.8 across 800 columns and y 0..0.9 up 900 rows: the spectral locus filled
// with its chromaticities.
Image Cie()
{
    Image img(800, 900);
    std::fill(img.pixels.begin(), img.pixels.end(), Rgba{0, 0, 0, 255});
    std::vector<std::pair<double, double>> locus;
    // One point per nanometre from 380 to 700. Dividing by the sum removes the brightness and
    // leaves the chromaticity x, y.
    for (double l = 380.0; l <= 700.0; l += 1.0)
    {
        double X, Y, Z;
        Observer(l, X, Y, Z);
        const double s = X + Y + Z;
        locus.emplace_back(X / s, Y / s);
    }
    // Even-odd test: counts the polygon edges that a ray from the point towards larger x crosses,
    // and an odd count means inside. Starting j at the last point includes the edge that closes
    // the locus from 700 back to 380.
    auto inside = [&](double px, double py) {
        bool in = false;
        for (size_t i = 0, j = locus.size() - 1; i < locus.size(); j = i++)
        {
            const auto [xi, yi] = locus[i];
            const auto [xj, yj] = locus[j];
            // The first condition is true only when the edge ends lie on different sides of py, so
            // yj - yi cannot be zero in the division.
            if ((yi > py) != (yj > py) && px < (xj - xi) * (py - yi) / (yj - yi) + xi)
                in = !in;
        }
        return in;
    };
    // The sRGB transfer curve, from linear light to display values. The clamp keeps rounding
    // errors out of pow.
    auto encode = [](double v) {
        v = std::clamp(v, 0.0, 1.0);
        return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
    };
    for (int row = 0; row < 900; ++row)
        for (int col = 0; col < 800; ++col)
        {
            // The scale is 1000 pixels per unit with y pointing up, so the bottom row 899 is y =
            // 0. The test below skips it before the divisions by y.
            const double x = col / 1000.0, y = (899 - row) / 1000.0;
            if (y <= 0 || !inside(x, y))
                continue;
            // Luminance Y is fixed at 1, so the middle coefficients of the XYZ to linear RGB
            // matrix stand alone as constants in the three sums.
            const double X = x / y, Z = (1 - x - y) / y;
            double r = 3.2406 * X - 1.5372 - 0.4986 * Z;
            double g = -0.9689 * X + 1.8758 + 0.0415 * Z;
            double b = 0.0557 * X - 0.2040 + 1.0570 * Z;
            // Colours outside the RGB gamut have a negative component; raising all three by the
            // same amount brings the lowest to 0. Dividing by the largest then gives every point
            // full brightness. For x = 0.2, y = 0.6 the sums are about -0.62, 1.57 and 0.17, which
            // become 0, 1 and 0.36.
            const double low = std::min({r, g, b});
            if (low < 0)
                r -= low, g -= low, b -= low;
            const double high = std::max({r, g, b});
            r /= high, g /= high, b /= high;
            // The factor 200 instead of 255 keeps the fill darker than the white outline drawn
            // over it.
            img.Set(col, row, {static_cast<uint8_t>(encode(r) * 200), static_cast<uint8_t>(encode(g) * 200), static_cast<uint8_t>(encode(b) * 200), 255});
        }
    for (size_t i = 0; i < locus.size(); ++i)
    {
        // The outline is drawn after the fill so that it stays on top, and the modulo joins the
        // last point to the first.
        const auto [x0, y0] = locus[i];
        const auto [x1, y1] = locus[(i + 1) % locus.size()];
        img.Line(x0 * 1000, 899 - y0 * 1000, x1 * 1000, 899 - y1 * 1000, kWhite);
    }
    // Ticks every 0.1 along the bottom and left edges. The last one of each loop falls on column
    // 800 or row -1, outside the image, and Set discards it.
    for (int t = 0; t <= 800; t += 100)
        img.VLine(t, 890, 899, kMajor);
    for (int t = 0; t <= 900; t += 100)
        img.HLine(0, 9, 899 - t, kMajor);
    return img;
}

// Owns one FreeType face and closes it in the destructor, so it is handed to the atlas functions
// by reference. Check Ok before anything else: Ascent and Draw use the face without testing it.
class Font
{
public:
    Font(FT_Library lib, const std::string& path)
    {
        if (FT_New_Face(lib, path.c_str(), 0, &m_Face) != 0)
            m_Face = nullptr;
        else if (m_Face->num_fixed_sizes > 0)
            FT_Select_Size(m_Face, 0);
        else
            FT_Set_Pixel_Sizes(m_Face, 0, 13);
    }
    ~Font()
    {
        if (m_Face)
            FT_Done_Face(m_Face);
    }
    bool Ok() const { return m_Face != nullptr; }
    // FreeType gives the ascender in 64ths of a pixel; the shift turns 832 into 13.
    int Ascent() const { return static_cast<int>(m_Face->size->metrics.ascender >> 6); }
    // Draws a character with its cell's top-left at (x, y), clipped to [x, x + w) x [y, y + h).
    void Draw(Image& img, unsigned code, int x, int y, int w, int h, Rgba colour) const
    {
        const FT_UInt index = FT_Get_Char_Index(m_Face, code);
        // Index 0 means the font lacks the character. Then, as when loading fails, nothing is
        // drawn and the cell keeps its background.
        if (index == 0 || FT_Load_Glyph(m_Face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0)
            return;
        const FT_Bitmap& bm = m_Face->glyph->bitmap;
        // bitmap_left counts from the pen position and bitmap_top upwards from the baseline, which
        // lies Ascent rows below the top of the cell. Glyphs of different heights thus share one
        // baseline.
        const int left = x + m_Face->glyph->bitmap_left, top = y + Ascent() - m_Face->glyph->bitmap_top;
        for (unsigned r = 0; r < bm.rows; ++r)
            for (unsigned c = 0; c < bm.width; ++c)
            {
                const uint8_t* row = bm.buffer + static_cast<ptrdiff_t>(r) * bm.pitch;
                // Monochrome bitmaps pack eight pixels to a byte with the leftmost in the highest
                // bit: column 10 is byte 1 shifted right by 5. Other modes are read as one byte
                // per pixel and cut at half intensity, so glyph edges stay hard.
                const bool on = bm.pixel_mode == FT_PIXEL_MODE_MONO ? (row[c / 8] >> (7 - c % 8)) & 1 : row[c] >= 128;
                const int px = left + static_cast<int>(c), py = top + static_cast<int>(r);
                if (on && px >= x && px < x + w && py >= y && py < y + h)
                    img.Set(px, py, colour);
            }
    }

private:
    FT_Face m_Face = nullptr;
};

Image OsdAtlas(const Font& font)
{
    Image img(kOsdAtlasSize, kOsdAtlasSize); // transparent black
    // Positions and clip sizes come from the glyph table, so the image matches the coordinates
    // recorded there. Only glyph pixels are set, and everything else keeps alpha 0.
    for (const OsdGlyphEntry& e : kOsdGlyphTable)
        font.Draw(img, static_cast<unsigned>(e.character), e.x, e.y, e.width, e.height, kWhite);
    return img;
}

Image GridAtlas(const Font& font)
{
    Image img(kGridAtlasWidth, kGridAtlasHeight);
    std::fill(img.pixels.begin(), img.pixels.end(), kBlack);
    for (int c = 0; c < kGridGlyphCount; ++c)
    {
        const GridGlyphRecord& g = kGridGlyphTable[static_cast<size_t>(c)];
        if (g.height <= 0)
            continue;
        // Cells are laid out 16 to a row, so glyph 17 sits in column 1 of row 1, moved by the
        // offsets in its record.
        const int x = (c % 16) * kGridCellWidth + g.x_offset, y = (c / 16) * kGridCellHeight + g.y_offset;
        // The first kGlyphListSize slots take their character from the list; later slots use their
        // own index as the character code.
        const unsigned character = c < kGlyphListSize ? kGlyphList[static_cast<size_t>(c)] : static_cast<unsigned>(c);
        // A glyph stays inside its own cell, also where its record starts near the cell's right edge.
        const int cellRight = (c % 16 + 1) * kGridCellWidth;
        // Centres a glyph 9 pixels wide in its advance: an advance of 16 moves it right by 3. For
        // narrower advances max holds the shift at 0, so the glyph never starts left of its
        // record.
        font.Draw(img, character, x + std::max(0, (g.advance - 9) / 2), y, std::min<int>(g.advance, cellRight - x), g.height,
                  kWhite);
    }
    return img;
}
} // namespace

int main(int argc, char** argv)
{
    // Both fonts must be given together or not at all, because one alone would leave unclear which
    // atlas it is for.
    if (argc != 2 && argc != 4)
    {
        std::fprintf(stderr, "usage: zivrares <folder> [<osd font> <text-grid font>]\n");
        return 2;
    }
    const std::string dir = argv[1];
    const std::string osdPath = argc == 4 ? argv[2] : "/usr/share/fonts/X11/misc/8x13.pcf.gz";
    const std::string gridPath = argc == 4 ? argv[3] : "/usr/share/fonts/X11/misc/9x15.pcf.gz";
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0)
    {
        std::fprintf(stderr, "zivrares: FreeType could not start\n");
        return 1;
    }
    int failures = 0;
    {
        Font osd(lib, osdPath), grid(lib, gridPath);
        if (!osd.Ok() || !grid.Ok())
        {
            std::fprintf(stderr, "zivrares: cannot read the fonts %s and %s (package xfonts-base)\n", osdPath.c_str(), gridPath.c_str());
            FT_Done_FreeType(lib);
            return 1;
        }
        // Each row ties a resource id, which becomes the file name, to its drawing function and
        // storage format. Byte order and row direction belong to the individual image, so changing
        // them here changes what a reader of that file must expect.
        const struct
        {
            int id;
            std::function<Image()> draw;
            PixelOrder order;
            bool topDown;
        } images[] = {
            {kResOsdFont, [&] { return OsdAtlas(osd); }, PixelOrder::Argb, false},
            {kResPictureOverlay, PictureOverlay, PixelOrder::Bgr, false},
            {kResVectorscope, Vectorscope, PixelOrder::Bgr, false},
            {kResAudioMeter, AudioMeter, PixelOrder::Bgr, false},
            {kResWaveform, Waveform, PixelOrder::Bgr, false},
            {kResCie, Cie, PixelOrder::Bgra, true},
            {kResTextGridFont, [&] { return GridAtlas(grid); }, PixelOrder::Bgr, true},
        };
        for (const auto& image : images)
        {
            const std::string path = dir + "/" + std::to_string(image.id) + ".bmp";
            // fopen does not create directories, so the folder must already exist. A failed write
            // is counted and the remaining images are still attempted; the exit code is 1 if there
            // was any failure.
            if (!WriteBmp(path, image.draw(), image.order, image.topDown))
            {
                std::fprintf(stderr, "zivrares: cannot write %s\n", path.c_str());
                ++failures;
            }
        }
    }
    FT_Done_FreeType(lib);
    return failures == 0 ? 0 : 1;
}
