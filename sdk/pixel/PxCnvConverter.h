#pragma once
// The named converters: one process-wide description per line conversion (its name, the lines it
// reads and writes per call, the elementary conversions it performs, the format pairs it accepts and
// its implementation per processor level), the registry that lists them in a fixed order, and the
// implementation chosen for the running processor.
//
// The descriptions are constant data. The choice of implementation is made once (by the process
// start-up, or on first use) and only read afterwards, by any thread, without locks.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/CpuFeatures.h"
#include "pixel/PxCnvStepArgs.h"

namespace PixelConversions {

// Elementary conversion ids: bit values of a 64-bit mask.
enum PxCnvId : uint64_t {
    PxCnvIdCnv8_10 = 0x1,
    PxCnvIdCnv10_8 = 0x2,
    PxCnvIdCnv10_16 = 0x4,
    PxCnvIdCnv16_10 = 0x8,
    PxCnvIdUyvy10_Yuyv10 = 0x10,
    PxCnvIdUyvy10_Y10 = 0x20,
    PxCnvIdUyvy10_Yuv422P10 = 0x40,
    PxCnvIdUyvy10_Yuv422P2_10 = 0x80,
    PxCnvIdUyvy10_Yuv420P2_10 = 0x100,
    PxCnvIdUyvy10_Rgb10 = 0x200,
    PxCnvIdUyvy10_Scale2 = 0x400,
    PxCnvIdUyvy10_Scale4 = 0x800,
    PxCnvIdUyvy10_V210 = 0x1000,
    PxCnvIdYuyv10_Uyvy10 = 0x2000,
    PxCnvIdY10_Uyvy10 = 0x4000,
    PxCnvIdYuv422P10_Uyvy10 = 0x8000,
    PxCnvIdYuv422P2_10_Uyvy10 = 0x10000,
    PxCnvIdYuv420P2_10_Uyvy10 = 0x20000,
    PxCnvIdRgb10_Uyvy10 = 0x40000,
    PxCnvIdV210_Uyvy10 = 0x80000,
    PxCnvIdCopy10 = 0x100000,
};

struct PxCnvFormatPair {
    int32_t src;
    int32_t dst;
};

struct PxCnvImpl {
    int32_t level; // PxCnvLevel
    PxCnvStepFn fn;
};

class PxCnvConverter
{
public:
    const wchar_t* name;
    int32_t linesIn;
    int32_t linesOut;
    std::span<const uint64_t> ids;              // in the order the converter performs them
    std::span<const PxCnvFormatPair> formats;   // (source, destination) pairs it accepts
    std::span<const PxCnvImpl> impls;           // (level, function), in table order
    int32_t index;                              // position in the registry

    // The function of the first implementation at that level, or null.
    PxCnvStepFn ImplementationAt(int32_t level) const;
    // The destination of the first pair with that source, or -1.
    int32_t DestinationFormat(int32_t sourceFormat) const;
    uint64_t IdUnion() const;
    // The implementation chosen for this process (never null).
    PxCnvStepFn Selected() const;
};

// The 31 converters, by name.
namespace Converters {
extern const PxCnvConverter Cnv8_10, Cnv10_8, Cnv10_16, Cnv16_10, Rgb10_Uyvy10, Uyvy10_Rgb10, Uyvy10_Scale2,
    Uyvy10_Scale4, Uyvy10_Y10, Y10_Uyvy10, Uyvy10_Yuv420P2_10, Yuv420P2_10_Uyvy10, Uyvy10_Yuv422P10,
    Yuv422P10_Uyvy10, Uyvy10_Yuv422P2_10, Yuv422P2_10_Uyvy10, Uyvy10_Yuyv10, Yuyv10_Uyvy10, Uyvy10_V210,
    V210_Uyvy10, Copy10, Uyvy10_Yuv422P16, Uyvy10_Yuv422P8, Uyvy10_Yuv422P2_16, Uyvy10_Yuv422P2_8, Uyvy10_Yuyv8,
    Uyvy10_Yuyv16, Yuv422P8_Uyvy10, Yuv422P16_Uyvy10, Yuv422P2_8_Uyvy10, Yuv422P2_16_Uyvy10;
} // namespace Converters

class PxCnvRegistry
{
public:
    static constexpr size_t kCount = 31;
    using Selection = std::array<PxCnvStepFn, kCount>;

    // The process-wide registry with the selection for this processor (KVAPI_SIMD_LEVEL lowers it).
    static const PxCnvRegistry& Instance();

    // The converters in registry order.
    static std::span<const PxCnvConverter* const> All();

    // The choice for a processor: AVX2, then SSE4.1, SSSE3 and the portable level, never the reference
    // level. A two-step converter without a level of its own gets a function that runs the selections
    // of its two elementary converters one after the other.
    static PxCnvStepFn Choose(const PxCnvConverter& converter, const CpuFeatures& cpu);
    static Selection ChooseAll(const CpuFeatures& cpu);

    PxCnvStepFn Selected(const PxCnvConverter& converter) const { return m_selected[size_t(converter.index)]; }

private:
    explicit PxCnvRegistry(const CpuFeatures& cpu) : m_selected(ChooseAll(cpu)) {}
    Selection m_selected;
};

// The fallback of a two-step converter: its two elementary converters' selections through a small
// stack buffer. Null for a converter that is not a two-step one.
PxCnvStepFn PxCnvTwoStepFallback(const PxCnvConverter& converter);

} // namespace PixelConversions
