#pragma once
// An independent model of the named converters for the tests: lines as plain symbol lists, packed
// and unpacked bit by bit, and what each converter makes of them by the family rules (not by the
// kernels' code). The RGB converters are modelled per level, as each level has its own arithmetic.

#include <cstdint>
#include <string>
#include <vector>

#include "pixel/PxCnvStepArgs.h"

namespace kvtest {

enum class Store { W10, W16, W8, V210 };

using Syms = std::vector<uint32_t>;

// Bytes that n symbols of a storage occupy; bytes into symbols (only the symbol bits) and back
// (spare bits zero).
size_t StoreBytes(Store s, int n);
Syms Unpack(Store s, const uint8_t* p, int n);
std::vector<uint8_t> Pack(Store s, const Syms& v);

// One line a converter reads or writes: where it sits in the block and how many symbols it holds
// for a driving count n.
struct LineSpec {
    int plane;
    int line;
    Store store;
    int (*symbols)(int n);
};

enum class RgbForm { None, Generic, Vector, Reference };

struct ConverterModel {
    std::string name;
    bool planeWise;       // repeated over the source planes, each with its own count
    int linesPerPlane;    // plane-wise: source lines per plane
    std::vector<LineSpec> in, out;
    // Output symbols from input symbols (one list per line, in the order of in and out).
    std::vector<Syms> (*model)(const std::vector<Syms>& in, int n, const PixelConversions::PxCnvStepArgs& args,
                               RgbForm form, int vectorGroup);
};

// The models by converter name ("Cnv10_16", "Uyvy10_Yuyv16", ...); null for an unknown name.
const ConverterModel* FindModel(const std::string& name);

// The RGB formulas of the levels, for one pixel pair.
void YccToRgbGeneric(int cb, int y0, int cr, int y1, uint32_t out[6]);
void YccToRgbVector(int cb, int y0, int cr, int y1, const PixelConversions::PxCnvStepArgs& a, uint32_t out[6]);
void YccToRgbReference(int cb, int y0, int cr, int y1, const PixelConversions::PxCnvStepArgs& a, uint32_t out[6]);
void RgbToYccGeneric(const uint32_t bgr[6], const PixelConversions::PxCnvStepArgs& a, uint32_t out[4]);
void RgbToYccVector(const uint32_t bgr[6], const PixelConversions::PxCnvStepArgs& a, uint32_t out[4]);
void RgbToYccReference(const uint32_t bgr[6], const PixelConversions::PxCnvStepArgs& a, uint32_t out[4]);

} // namespace kvtest
