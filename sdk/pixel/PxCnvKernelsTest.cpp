// Every converter kernel at every level against the independent model: all counts up to 100 and
// two full lines, every alignment of the line pointers, lines that end at or start right after an
// inaccessible page, canaries after each destination line, and every plane count a plane-wise
// converter takes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/CpuFeatures.h"
#include "pixel/PxCnvKernels.h"
#include "pixel/PxCnvModelTestSupport.h"
#include "pixel/TransformTestSupport.h"

using namespace PixelConversions;
using kvtest::ConverterModel;
using kvtest::RgbForm;
using kvtest::Store;
using kvtest::Syms;

namespace {

struct KernelCase {
    const char* converter;
    PxCnvLevel level;
    PxCnvKernel fn;
};

#define K(conv, level) {#conv, PxCnvLevel##level, conv##_##level}
#define K4(conv) K(conv, Avx2), K(conv, Generic), K(conv, Reference), K(conv, Ssse3)
#define K3(conv) K(conv, Generic), K(conv, Reference), K(conv, Ssse3)

const KernelCase kKernels[] = {
    K4(Cnv10_16), K4(Cnv10_8), K4(Cnv16_10), K4(Cnv8_10), K(Copy10, Generic), K(Copy10, Reference),
    K4(Uyvy10_Yuyv10), K(Uyvy10_Yuyv16, Ssse3), K(Uyvy10_Yuyv8, Ssse3), K3(Uyvy10_Y10), K3(Y10_Uyvy10),
    K(Uyvy10_V210, Avx2), K(Uyvy10_V210, Generic), K(Uyvy10_V210, Reference), K(Uyvy10_V210, Sse41),
    K(V210_Uyvy10, Generic), K(V210_Uyvy10, Reference), K(V210_Uyvy10, Sse41),
    K4(Uyvy10_Yuv422P10), K4(Uyvy10_Yuv422P2_10), K4(Uyvy10_Yuv420P2_10),
    K3(Yuv422P10_Uyvy10), K3(Yuv422P2_10_Uyvy10), K3(Yuv420P2_10_Uyvy10),
    K(Uyvy10_Yuv422P16, Ssse3), K(Uyvy10_Yuv422P8, Ssse3), K(Uyvy10_Yuv422P2_16, Avx2), K(Uyvy10_Yuv422P2_16, Ssse3),
    K(Uyvy10_Yuv422P2_8, Ssse3), K(Yuv422P16_Uyvy10, Ssse3), K(Yuv422P8_Uyvy10, Ssse3), K(Yuv422P2_16_Uyvy10, Ssse3),
    K(Yuv422P2_8_Uyvy10, Ssse3),
    K4(Uyvy10_Rgb10), K3(Rgb10_Uyvy10), K3(Uyvy10_Scale2), K3(Uyvy10_Scale4),
};

#undef K
#undef K3
#undef K4

const char* LevelWord(PxCnvLevel l)
{
    switch (l) {
    case PxCnvLevelAvx2: return "Avx2";
    case PxCnvLevelGeneric: return "Generic";
    case PxCnvLevelReference: return "Reference";
    case PxCnvLevelSsse3: return "Ssse3";
    case PxCnvLevelSse41: return "Sse41";
    }
    return "?";
}

bool LevelAvailable(PxCnvLevel l)
{
    const CpuFeatures cpu;
    switch (l) {
    case PxCnvLevelAvx2: return cpu.m_Avx2;
    case PxCnvLevelSse41: return cpu.m_Sse41;
    case PxCnvLevelSsse3: return cpu.m_Ssse3;
    default: return true;
    }
}

// How a vector RGB kernel splits its lines (symbols per body iteration), 0 elsewhere.
int RgbGroup(const KernelCase& k)
{
    const bool toRgb = std::string(k.converter) == "Uyvy10_Rgb10";
    if (k.level == PxCnvLevelSsse3)
        return toRgb ? 16 : 24;
    if (k.level == PxCnvLevelAvx2)
        return 32;
    return 0;
}

RgbForm FormOf(const KernelCase& k)
{
    switch (k.level) {
    case PxCnvLevelGeneric: return RgbForm::Generic;
    case PxCnvLevelReference: return RgbForm::Reference;
    default: return RgbForm::Vector;
    }
}

enum class Place { Offset, GuardEnd, GuardStart };
constexpr uint8_t kCanary = 0xA5;
constexpr size_t kTail = 64;

// One line of a test: at an offset from a 64-byte boundary with canaries before and after, or
// against an inaccessible page.
class LineBuf
{
public:
    LineBuf(size_t bytes, Place place, int offset) : m_bytes(bytes), m_place(place)
    {
        if (place == Place::Offset) {
            m_storage.assign(bytes + 64 + 64 + kTail, kCanary);
            uint8_t* base = m_storage.data();
            base += (64 - reinterpret_cast<uintptr_t>(base) % 64) % 64;
            m_data = base + offset;
        } else {
            // GuardStart still gets canary room after the line (the page holds more than the line).
            const size_t room = place == Place::GuardStart ? bytes + kTail : bytes;
            m_guard = std::make_unique<kvtest::GuardedBuffer>(room, place == Place::GuardEnd ? kvtest::GuardedBuffer::Edge::End
                                                                                              : kvtest::GuardedBuffer::Edge::Start);
            m_data = m_guard->data();
            std::memset(m_data, kCanary, room);
        }
    }
    uint8_t* data() const { return m_data; }
    std::vector<uint8_t> Bytes() const { return {m_data, m_data + m_bytes}; }
    // Nothing outside the line changed.
    bool Intact() const
    {
        if (m_place == Place::GuardEnd)
            return true;
        for (size_t i = 0; i < kTail; ++i)
            if (m_data[m_bytes + i] != kCanary)
                return false;
        if (m_place == Place::Offset)
            for (const uint8_t* p = m_storage.data(); p < m_data; ++p)
                if (*p != kCanary)
                    return false;
        return true;
    }

private:
    size_t m_bytes;
    Place m_place;
    std::vector<uint8_t> m_storage;
    std::unique_ptr<kvtest::GuardedBuffer> m_guard;
    uint8_t* m_data = nullptr;
};

// Random input bytes of a storage: 16-bit words may have bits above the sample (they must be dropped)
// and V210 words their two spare bits set (they must be ignored).
void FillInput(uint8_t* p, size_t bytes, std::mt19937& rng)
{
    for (size_t i = 0; i < bytes; ++i)
        p[i] = static_cast<uint8_t>(rng());
}

struct Lines {
    std::vector<std::unique_ptr<LineBuf>> in, out;
    std::vector<std::vector<uint8_t>> expected;
};

// Symbol counts of the planes of a plane-wise call: each plane its own count.
std::vector<int> PlaneCounts(int n, int planes)
{
    std::vector<int> c = {n, n / 2 + 1, n / 3};
    c.resize(size_t(planes));
    return c;
}

// Builds the block, runs the kernel, fills in what the model expects.
void Convert(const KernelCase& k, const ConverterModel& m, int n, int planes, Place place, int offset,
             std::mt19937& rng, Lines& run, PxCnvStepArgs& args)
{
    const int repeat = m.planeWise ? planes : 1;
    const std::vector<int> counts = m.planeWise ? PlaneCounts(n, planes) : std::vector<int>{n};
    args.nSrc = 0;
    args.nDst = 0;
    std::vector<std::vector<Syms>> inSyms(static_cast<size_t>(repeat));
    for (int r = 0; r < repeat; ++r) {
        const int cn = counts[size_t(r)];
        for (size_t j = 0; j < m.in.size(); ++j) {
            const auto& spec = m.in[j];
            const int plane = m.planeWise ? r : spec.plane;
            const size_t bytes = kvtest::StoreBytes(spec.store, spec.symbols(cn));
            run.in.push_back(std::make_unique<LineBuf>(bytes, place, (offset + 5 * int(j)) % 64));
            FillInput(run.in.back()->data(), bytes, rng);
            inSyms[size_t(r)].push_back(kvtest::Unpack(spec.store, run.in.back()->data(), spec.symbols(cn)));
            PxCnvPlane& p = args.src[plane];
            p.lines[spec.line] = run.in.back()->data();
            p.count = std::max(p.count, spec.line + 1);
            p.symbols = spec.symbols(cn);
            args.nSrc = std::max(args.nSrc, plane + 1);
        }
        const std::vector<Syms> outSyms = m.model(inSyms[size_t(r)], cn, args, FormOf(k), RgbGroup(k));
        for (size_t j = 0; j < m.out.size(); ++j) {
            const auto& spec = m.out[j];
            const int plane = m.planeWise ? r : spec.plane;
            std::vector<uint8_t> exp = kvtest::Pack(spec.store, outSyms[j]);
            run.out.push_back(std::make_unique<LineBuf>(exp.size(), place, (offset * 7 + 3 * int(j)) % 64));
            run.expected.push_back(std::move(exp));
            PxCnvPlane& p = args.dst[plane];
            p.lines[spec.line] = run.out.back()->data();
            p.count = std::max(p.count, spec.line + 1);
            p.symbols = spec.symbols(cn);
            args.nDst = std::max(args.nDst, plane + 1);
        }
    }
    k.fn(&args);
}

class KernelTest : public ::testing::TestWithParam<KernelCase>
{
protected:
    void SetUp() override
    {
        if (!LevelAvailable(GetParam().level))
            GTEST_SKIP() << "the processor (or KVAPI_SIMD_LEVEL) lacks level " << LevelWord(GetParam().level);
        m_model = kvtest::FindModel(GetParam().converter);
        ASSERT_NE(m_model, nullptr);
    }

    void Check(int n, int planes, Place place, int offset)
    {
        SCOPED_TRACE("n " + std::to_string(n) + " planes " + std::to_string(planes) + " offset " + std::to_string(offset) +
                     " place " + std::to_string(int(place)));
        Lines run;
        PxCnvStepArgs args;
        Convert(GetParam(), *m_model, n, planes, place, offset, m_rng, run, args);
        for (size_t j = 0; j < run.out.size(); ++j) {
            EXPECT_EQ(run.out[j]->Bytes(), run.expected[j]) << "destination line " << j;
            EXPECT_TRUE(run.out[j]->Intact()) << "bytes around destination line " << j << " changed";
        }
        for (size_t j = 0; j < run.in.size(); ++j)
            EXPECT_TRUE(run.in[j]->Intact()) << "source line " << j << " written";
    }

    int MaxPlanes() const { return m_model->planeWise ? 3 : 1; }

    const ConverterModel* m_model = nullptr;
    std::mt19937 m_rng{12345};
};

TEST_P(KernelTest, EveryCountAndPlaneCountMatchesTheModel)
{
    for (int planes = 1; planes <= MaxPlanes(); ++planes) {
        for (int n = 0; n <= 100; ++n)
            Check(n, planes, Place::Offset, n % 64);
        Check(3840, planes, Place::Offset, 0);
        Check(7680, planes, Place::Offset, 17);
    }
}

TEST_P(KernelTest, EveryLineAlignment)
{
    for (int n : {37, 203})
        for (int offset = 0; offset < 64; ++offset)
            Check(n, 1, Place::Offset, offset);
}

TEST_P(KernelTest, LinesAgainstInaccessiblePages)
{
    for (Place place : {Place::GuardEnd, Place::GuardStart}) {
        for (int n = 0; n <= 100; ++n)
            Check(n, MaxPlanes(), place, 0);
        Check(3840, 1, place, 0);
    }
}

std::string KernelName(const ::testing::TestParamInfo<KernelCase>& info)
{
    return std::string(info.param.converter) + "_" + LevelWord(info.param.level);
}

INSTANTIATE_TEST_SUITE_P(AllKernels, KernelTest, ::testing::ValuesIn(kKernels), KernelName);

} // namespace
