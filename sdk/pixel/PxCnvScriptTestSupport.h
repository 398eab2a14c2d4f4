#pragma once
// Helpers of the script tests: processor profiles made from a described processor, pictures of a
// frame-piece description with every plane against an inaccessible page, a script run over a whole
// picture, and a model of a whole conversion composed from the independent converter models.

#include <cstdint>
#include <kvapi/KvMxFramePieceProps.h>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/CpuFeatures.h"
#include "pixel/PxCnvModelTestSupport.h"
#include "pixel/PxCnvScript.h"
#include "pixel/TransformTestSupport.h"

namespace kvtest {

enum class Profile { Avx2, Sse41, Ssse3, None };
inline constexpr Profile kProfiles[] = {Profile::Avx2, Profile::Sse41, Profile::Ssse3, Profile::None};
const char* ProfileName(Profile p);
// A processor with every feature up to the profile's (from the identification bits, then limited).
CpuFeatures MakeProfile(Profile p);
// Whether this machine (as KVAPI_SIMD_LEVEL leaves it) may run code chosen for the processor.
bool MachineRuns(const CpuFeatures& cpu);

// The planes of a piece, lines back to back, each plane ending at an inaccessible page.
class PiecePicture
{
public:
    explicit PiecePicture(const KvMxFramePieceProps& piece);
    int Planes() const { return int(m_planes.size()); }
    int Lines(int p) const { return m_lines[size_t(p)]; }
    int Symbols(int p) const { return m_symbols[size_t(p)]; }
    int LineBytes(int p) const { return m_lineBytes[size_t(p)]; }
    uint8_t* Line(int p, int line) const { return m_planes[size_t(p)]->data() + size_t(line) * size_t(m_lineBytes[size_t(p)]); }
    void Fill(std::mt19937& rng);
    void Fill(uint8_t value);

private:
    std::vector<std::unique_ptr<GuardedBuffer>> m_planes;
    std::vector<int> m_lines, m_symbols, m_lineBytes;
};

// The caller's lines of pass `pass` (null where the picture has no such line).
PixelConversions::PxCnvStepArgs BindPass(const PixelConversions::PxCnvScript& script, const PiecePicture& src,
                                         const PiecePicture& dst, int pass);
// Runs passes until the source lines are used up; the number of passes.
int RunScript(PixelConversions::PxCnvScript& script, const PiecePicture& src, const PiecePicture& dst);

// The symbol storage of plane p of a format.
Store StoreOf(int format);

// Lines of every plane as symbols.
using PlaneSyms = std::vector<std::vector<Syms>>;
PlaneSyms ReadPicture(const PiecePicture& pic, int format);

// The conversion of a picture of `srcFormat` into `dstFormat` with scaling f (1, 2 or 4), as the
// chain of elementary converters performs it (scaling first from Uyvy10, last into it), each by its
// independent model. Only what the conversion determines is returned: whole units of each line and
// the lines that whole passes make. `rgb` and `rgbGroup` give the RGB level's form.
PlaneSyms ModelConversion(const PlaneSyms& src, int srcFormat, int dstFormat, int f, RgbForm rgb, int rgbGroup);

// Compares the determined symbols; an empty text when they agree.
std::string Compare(const PlaneSyms& expected, const PiecePicture& actual, int format);

} // namespace kvtest
