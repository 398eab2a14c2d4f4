// Arbitrary pairs of frame-piece descriptions for the conversion-script generator: every script it
// accepts is run over pictures whose planes end at an inaccessible page.
//
// Input: processor profile (1 byte), then source and destination: pixel format + 2 (1 byte), width
// (2 bytes, little-endian, modulo 2048), lines (1 byte, modulo 72).

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core/CpuFeatures.h"
#include "pixel/PxCnvScriptGen.h"

using namespace PixelConversions;

namespace {

// One plane's memory between two inaccessible pages, with its last byte directly against the upper
// one, so a single byte read or written past the end faults.
class GuardedPlane
{
public:
    explicit GuardedPlane(size_t bytes)
    {
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        // Rounded up to whole pages because protection works per page. With 4096-byte pages, 5000
        // bytes give a body of 8192 and a map of 16384; the data starts at offset 7288 and ends at
        // 12288, where the upper guard begins.
        m_body = (bytes + page - 1) / page * page;
        m_size = m_body + 2 * page;
        m_map = static_cast<uint8_t*>(mmap(nullptr, m_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        mprotect(m_map, page, PROT_NONE);
        mprotect(m_map + page + m_body, page, PROT_NONE);
        m_data = m_map + page + m_body - bytes;
        std::memset(m_data, 0x5A, bytes);
    }
    ~GuardedPlane() { munmap(m_map, m_size); }
    // The destructor unmaps the block, so a copy would unmap it twice.
    GuardedPlane(const GuardedPlane&) = delete;
    GuardedPlane& operator=(const GuardedPlane&) = delete;
    uint8_t* data() const { return m_data; }

private:
    uint8_t* m_map;
    uint8_t* m_data;
    size_t m_body, m_size;
};

struct Picture {
    explicit Picture(const KvMxFramePieceProps& piece)
    {
        for (const MxPlaneProps& p : piece.GetPlanes()) {
            lines.push_back(p.m_Lines);
            step.push_back(size_t(p.GetLineBytes(1)));
            // Held by pointer because a plane can be neither copied nor moved when the vector
            // grows. A plane without lines still gets one byte.
            planes.push_back(std::make_unique<GuardedPlane>(std::max<size_t>(1, size_t(p.m_Lines) * step.back())));
        }
    }
    void Bind(int pass, int lineCount, const int32_t* factor, int32_t& n, PxCnvPlane* out) const
    {
        n = int32_t(planes.size());
        for (size_t p = 0; p < planes.size(); ++p) {
            const int k = lineCount / factor[p];
            out[p].count = k;
            for (int j = 0; j < k && j < 8; ++j) {
                const int line = pass * k + j;
                // Lines below the picture are passed as null, so the script has to cope with a
                // height that is no multiple of its line count.
                out[p].lines[j] = line < lines[p] ? planes[p]->data() + size_t(line) * step[p] : nullptr;
            }
        }
    }
    std::vector<std::unique_ptr<GuardedPlane>> planes;
    std::vector<int> lines;
    std::vector<size_t> step;
};

CpuFeatures Profile(uint8_t b)
{
    CpuFeatures cpu;
    const KvSimdLevel levels[] = {KvSimdLevel::Avx2, KvSimdLevel::Sse42, KvSimdLevel::Ssse3, KvSimdLevel::Sse3};
    cpu.LimitTo(levels[b % 4]);
    return cpu;
}

KvMxFramePieceProps Piece(const uint8_t* d)
{
    const int width = (d[1] | d[2] << 8) % 2048;
    // The offset of 2 lets the bytes 0 and 1 produce negative pixel formats.
    return KvMxFramePieceProps(KVAPI_MXPIECE_VIDEO, int(d[0]) - 2, width, d[3] % 72, 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // One profile byte and two descriptions of four bytes each.
    if (size < 9)
        return 0;
    PxCnvScriptGen gen(Profile(data[0]));
    const KvMxFramePieceProps src = Piece(data + 1), dst = Piece(data + 5);
    PxCnvScript script;
    if (gen.Generate(src, dst, script) != KVAPI_OK || script.srcLineCount <= 0)
        return 0;
    const Picture in(src), out(dst);
    // Bounds the run even if the script never reports zero; a source of no lines still gets one
    // pass.
    for (int pass = 0; pass < 1 + src.GetNumLines(); ++pass) {
        PxCnvStepArgs io;
        in.Bind(pass, script.srcLineCount, script.srcFactor, io.nSrc, io.src);
        out.Bind(pass, script.dstLineCount, script.dstFactor, io.nDst, io.dst);
        if (script.Run(io).first == 0)
            break;
    }
    return 0;
}
