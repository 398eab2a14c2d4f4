#pragma once
// SD-SDI test frames built independently of the converter: the raster and the timing-reference words
// come from the standards' tables (the 8-bit XYZ forms), not from the product code.

#include <cstdint>
#include <vector>

namespace sdsditest {

enum class Content { Black, Bars, Noise };

struct Raster {
    int lines;
    int hbWords;
    int field2First;
    int vblank[3][2];
    int WordsPerLine() const { return 4 + hbWords + 4 + 1440; }
    bool IsVBlank(int line) const;
};

const Raster& RasterOf(int lines);  // 525 or 625

// A full frame of 16-bit words with standard timing references. Bars: 75% colour bars on the active
// lines, ancillary packets (audio-like data packets in the horizontal blanking of some lines, and a
// packet in the vertical blanking); Noise: every word but the timing references random 0..1023.
std::vector<uint16_t> MakeFullFrame16(int lines, Content content, uint32_t seed = 1);

// The active-lines layout of a full frame: per active line its SAV and 1,440 samples.
std::vector<uint16_t> ToActive16(const std::vector<uint16_t>& full, int lines);
// The 8 most significant bits of every word.
std::vector<uint8_t> To8Bit(const std::vector<uint16_t>& words);
// 10-bit packing least significant bit first, bit by bit, zero padded to whole 32-bit words.
std::vector<uint8_t> Pack10(const std::vector<uint16_t>& words);
std::vector<uint8_t> AsBytes(const std::vector<uint16_t>& words);
std::vector<uint16_t> FromBytes(const std::vector<uint8_t>& bytes);

// Whether word `index` of a full frame is part of an EAV or SAV.
bool IsTrsWord(int lines, int index);

// The format word of a frame.
int FormatOf(int lines, bool full, int width, bool compressed = false);

}  // namespace sdsditest
