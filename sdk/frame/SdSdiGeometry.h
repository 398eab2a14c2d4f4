#pragma once
// The fixed raster of the two SD-SDI standards as the frame buffers hold them: a 525-line buffer starts
// with line 4 of the ST 125 numbering, a 625-line buffer with line 1 of BT.656; each line of a full
// frame starts with its EAV. Line numbers here are 1-based buffer lines.

#include <array>
#include <cstdint>

namespace sdsdi {

inline constexpr int kTrsWords = 4;
inline constexpr int kActiveWords = 1440;
inline constexpr int kActiveGroups = kActiveWords / 4;   // Cb Y0 Cr Y1
inline constexpr int kActiveLineWords = kTrsWords + kActiveWords;

// Black in the multiplexed stream: Cb/Cr 512 and Y 64 (8-bit 128 and 16).
inline constexpr int kBlackC10 = 0x200, kBlackY10 = 0x040;
inline constexpr int kBlackC8 = 0x80, kBlackY8 = 0x10;

// The 10-bit XYZ status word with its protection bits.
constexpr uint16_t XyzWord(bool f, bool v, bool h)
{
    const unsigned F = f, V = v, H = h;
    return static_cast<uint16_t>(0x200 | F << 8 | V << 7 | H << 6 | (V ^ H) << 5 | (F ^ H) << 4 | (F ^ V) << 3 |
                                 (F ^ V ^ H) << 2);
}

struct Geometry {
    int lines;          // 525 or 625
    int hbWords;        // horizontal blanking between EAV and SAV
    int field2First;    // first buffer line of field 2
    int vblank[3][2];   // the vertical blanking line ranges
    int activeLines;

    constexpr int WordsPerLine() const { return kTrsWords + hbWords + kTrsWords + kActiveWords; }
    constexpr int HbGroups() const { return hbWords / 4; }
    constexpr int FullSymbols() const { return lines * WordsPerLine(); }
    constexpr int ActiveSymbols() const { return activeLines * kActiveLineWords; }
    constexpr bool IsVBlank(int line) const
    {
        for (auto& r : vblank)
            if (line >= r[0] && line <= r[1])
                return true;
        return false;
    }
    constexpr bool IsField2(int line) const { return line >= field2First; }
    constexpr uint16_t EavXyz(int line) const { return XyzWord(IsField2(line), IsVBlank(line), true); }
    constexpr uint16_t SavXyz(int line) const { return XyzWord(IsField2(line), IsVBlank(line), false); }
};

inline constexpr Geometry k525{525, 268, 263, {{1, 16}, {261, 279}, {523, 525}}, 487};
inline constexpr Geometry k625{625, 280, 313, {{1, 22}, {311, 335}, {624, 625}}, 576};

static_assert(k525.WordsPerLine() == 1716 && k625.WordsPerLine() == 1728);
static_assert(k525.FullSymbols() == 900900 && k625.FullSymbols() == 1080000);
static_assert(k525.ActiveSymbols() == 703228 && k625.ActiveSymbols() == 831744);

// Per buffer line (index line - 1): the EAV and SAV status words and the blanking flag, looked up by the
// converter's line loops.
struct LineInfo {
    uint16_t eav;
    uint16_t sav;
    bool vblank;
};

template <int N>
constexpr std::array<LineInfo, N> MakeLineTable(const Geometry& g)
{
    std::array<LineInfo, N> t{};
    for (int l = 1; l <= N; l++)
        t[l - 1] = {g.EavXyz(l), g.SavXyz(l), g.IsVBlank(l)};
    return t;
}

inline constexpr auto kLines525 = MakeLineTable<525>(k525);
inline constexpr auto kLines625 = MakeLineTable<625>(k625);

constexpr int ActiveLineCount(const Geometry& g)
{
    int n = 0;
    for (int l = 1; l <= g.lines; l++)
        n += g.IsVBlank(l) ? 0 : 1;
    return n;
}
static_assert(ActiveLineCount(k525) == 487 && ActiveLineCount(k625) == 576);

inline const LineInfo* LineTable(const Geometry& g) { return g.lines == 525 ? kLines525.data() : kLines625.data(); }

// Bytes of a frame of `symbols` symbols of the width bit: packed 10-bit frames are padded to whole
// 32-bit words.
constexpr int FrameBytes(int symbols, int width)
{
    if (width == 0x20)
        return symbols;
    if (width == 0x80)
        return 2 * symbols;
    return (symbols * 10 / 8 + 3) & ~3;
}
static_assert(FrameBytes(900900, 0x40) == 1126128 && FrameBytes(703228, 0x40) == 879036);
static_assert(FrameBytes(1080000, 0x40) == 1350000 && FrameBytes(831744, 0x40) == 1039680);

// A frame format word taken apart. Valid only with one layout value (1 or 2), exactly one line standard
// and exactly one symbol width.
struct Format {
    const Geometry* geometry = nullptr;
    bool full = false;
    bool compressed = false;
    int width = 0;  // the width bit: 0x20, 0x40, 0x80 or 0x100

    bool Valid() const { return geometry != nullptr && width != 0; }
    bool EightBit() const { return width == 0x20; }
    int Symbols() const { return full ? geometry->FullSymbols() : geometry->ActiveSymbols(); }
    int Bytes() const { return FrameBytes(Symbols(), width); }
};

inline Format ParseFormat(int f)
{
    Format r;
    const int layout = f & 0x03;
    const int lines = f & 0x18;
    const int width = f & 0x1E0;
    if ((layout != 1 && layout != 2) || (lines != 0x08 && lines != 0x10) || width == 0 || (width & (width - 1)))
        return r;
    r.geometry = lines == 0x10 ? &k525 : &k625;
    r.full = layout == 1;
    r.compressed = (f & 0x04) != 0;
    r.width = width;
    return r;
}

}  // namespace sdsdi
