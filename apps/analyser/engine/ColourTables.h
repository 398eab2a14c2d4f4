#pragma once
// The colour tables that turn the vectorscope and CIE accumulation into lookups. An instance keeps two
// sets, so buffers asking for different (scope size, HD) combinations can both be served; a third
// combination rebuilds the set the asking buffer did not use last.

#include <cstdint>
#include <memory>

struct AnalysisBuffer;

inline constexpr int kCieTableEntries = 256;
inline constexpr int kLumaTableBytes = 256 * 256;
inline constexpr int kWorkTableBytes = 128 * 1024;

// Which tables the pointer block lists, in order.
enum ColourTablePointer
{
    kColourTableR,
    kColourTableG,
    kColourTableB,
    kColourTableLuma0,
    kColourTableLuma1,
    kColourTableLuma2,
    kColourTableU,
    kColourTableV,
    kColourTableBars601,
    kColourTableBars709,
    kColourTablePointers,
};

// 100 % colour-bar targets as 8-bit (Cb, Cr): red, green, blue, yellow, magenta, cyan; row 0 BT.601,
// row 1 BT.709.
inline constexpr uint8_t kColourBarTargets[2][6][2] = {
    {{90, 240}, {53, 34}, {240, 109}, {15, 146}, {202, 221}, {165, 16}},
    {{102, 240}, {41, 26}, {240, 117}, {16, 138}, {214, 229}, {153, 16}},
};

// RGB to XYZ in row order.
inline constexpr double kRgbToXyz709[9] = {0.412391, 0.357584, 0.180481, 0.212639, 0.715169,
                                           0.072192, 0.019331, 0.119195, 0.950532};
inline constexpr double kRgbToXyz2020[9] = {0.636958, 0.144617, 0.168881, 0.2627, 0.677998,
                                            0.059302, 0.0,      0.028073, 1.060985};

struct ColourTableSet
{
    std::unique_ptr<int16_t[]> coordinates; // R, G and B planes of n x n: row Cb, column Cr
    int32_t n = 0;
    std::unique_ptr<uint8_t[]> markers;     // the two target rows (6 x (Cb, Cr) each)
    std::unique_ptr<uint8_t[]> luma[3];
    std::unique_ptr<uint8_t[]> u;
    std::unique_ptr<uint8_t[]> v;
    std::unique_ptr<uint8_t[]> work[5];
    int32_t scope_1024 = 0;
    int32_t hd = 1;
    int32_t in_use = 0;
    std::unique_ptr<int32_t[]> cie[9];      // kCieTableEntries each, scaled by 1,000,000
    int32_t cie_standard = 0;
    const void* pointers[kColourTablePointers] = {};
    const int32_t* cie_pointers[9] = {};

    const int16_t* Plane(int k) const { return coordinates.get() + static_cast<size_t>(k) * n * n; }
};

// Builds the set for (scope_1024, hd). False when memory ran out: the set is then empty.
bool BuildColourTables(ColourTableSet& set, int scope_1024, int hd);
// Builds the set's CIE tables once (709 or 2020) and points the buffer at them.
void BuildCieTables(ColourTableSet& set, AnalysisBuffer& buffer, int standard);
void FreeColourTables(ColourTableSet& set);
// Points the buffer at a set built for (scope_1024, hd), building or rebuilding one as needed.
void SelectAccumulationPlanes(ColourTableSet (&sets)[2], AnalysisBuffer& buffer, int hd, int scope_1024);
