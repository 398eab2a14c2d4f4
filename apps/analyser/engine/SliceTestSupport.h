#pragma once
// Frames for the slice decoding and pane tests: recordings made by the recording generator, read back
// with the file reader, and analysis buffers set up over them the way the intake sets them up.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <kvapi/KvVidStd.h>

#include "TestScale.h"
#include "engine/AnalysisBuffer.h"
#include "engine/ColourTables.h"

// Frame 0 of a 16-bit recording of 75 % bars that the generator writes for a standard named as its
// --std option takes it ("1080I50"); the build makes those of 1080I50 and 625I50 once. False (with a
// message) when it cannot be made.
bool GenerateRawFrame(const std::string& standard, KvVidStdInfo& info, std::vector<uint16_t>& words, std::string& error);
// Active lines of each field that the tests decode of a generated frame: all of them in the release
// build; under a sanitizer, where a whole HD picture costs seconds, the first 24 of each field. These
// are whole lines (blanking, timing references, all eight bars) on the rows of both fields and in all
// four slices, so every code, column and field of the picture is still decoded.
inline constexpr int kDecodedLinesPerField = TestScaled(1 << 16, 24);
// A standard's geometry with at most `lines` active lines per field, its first ones; a picture that
// many rows high per field.
KvVidStdInfo FirstActiveLines(const KvVidStdInfo& info, int lines);
// The active picture of a raw frame as a Matrix row delivers it: per line the pixel pairs' words
// Cb, Y0, Cr, Y1; field 1's lines, then field 2's.
std::vector<uint16_t> VideoLayoutOf(const KvVidStdInfo& info, const std::vector<uint16_t>& raw);
// A 3840-wide video layout of twice the lines of a 1920-wide one (2160 of a whole 1080-line layout),
// each pixel pair and line doubled.
std::vector<uint16_t> Doubled2160(const std::vector<uint16_t>& video1080);

// The 8-bit Y, Cb, Cr of bar b (0 white .. 7 black) of 75 % bars, from the BT.709 (HD) or BT.601 (SD)
// equations, and its R, G, B on/off.
struct BarExpect
{
    double y, cb, cr; // 8-bit levels, unrounded
    bool r, g, b;
};
BarExpect ExpectedBar(bool hd, int bar);

struct SliceTestFrame
{
    // raw: the words are a whole SDI frame, else the video layout. setting: the video setting.
    SliceTestFrame(const KvVidStdInfo& info, std::vector<uint16_t> words, bool raw, int setting = 4, int scope1024 = 0);

    // Runs the four slices one after another.
    void Decode();
    // Byte of the decoded picture.
    uint8_t Pixel(int x, int y, int byte) const;
    uint8_t Luma(int x, int y) const { return Pixel(x, y, (x & 1) ? 3 : 1); }
    // The count of level L at column c of a record.
    int Count(int record, int column, int level) const;
    // Gives a pane its picture and render code.
    void AddPane(int pane, int code, int width, int height);

    KvVidStdInfo info{};
    std::vector<uint16_t> samples;
    std::unique_ptr<AnalysisBuffer> buffer;
    ColourTableSet sets[2];
};
