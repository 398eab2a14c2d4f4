// Arbitrary bytes as a compressed SD-SDI stream. The first byte chooses the stream kind and the output:
//   bit 0: 525 / 625 lines; bit 1: full-frame / active-lines stream; bits 2-3: stream width 8, 10, 16, 16;
//   bit 4: decode to 16-bit instead of the stream's width; bit 5: full-frame output;
//   bit 6: stamp a valid stream marker over the first 18 bits, so random inputs get past it.
// The stream and the output frame sit in buffers of their exact sizes. A frame that decodes must come
// back unchanged through compression and decompression.
//
// Random bytes rarely get past the first codes of a frame, so the run starts from whole frames: with
// KV_FUZZ_SEEDS naming a folder, the test frames (black, bars, noise; both line standards; every stream
// kind) are compressed by our own compressor and written there as inputs. Under libFuzzer half of the
// mutations damage a few stream bits anywhere in the frame, so decoding meets bad codes deep inside it.
#include <kvapi/KvSdi.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "frame/KvSdiTestSupport.h"

namespace {

KvSdi& Converter()
{
    static KvSdi sdi;
    return sdi;
}

// One output buffer of exactly the frame size per output format, kept across inputs.
std::vector<uint8_t>& FrameBuffer(int format, int slot)
{
    static std::vector<uint8_t> buffers[2][0x200];
    std::vector<uint8_t>& b = buffers[slot][format & 0x1FF];
    if (b.empty())
        b.resize(static_cast<size_t>(KvSdiUtility::GetFrameSize(format)));
    return b;
}

int Decode(const uint8_t* stream, int size, int inFormat, int outFormat, std::vector<uint8_t>& frame)
{
    int inSize = size, outSize = static_cast<int>(frame.size());
    const KVAPI_RESULT r = Converter().ConvertFrame(stream, inSize, inFormat, frame.data(), outSize, outFormat);
    if (KvapiFailed(r))
        return -1;
    if (outSize != static_cast<int>(frame.size()) || inSize <= 0 || inSize > size)
        __builtin_trap();
    return inSize;
}

// The header byte of a stream kind, with the output the seed asks for.
uint8_t Header(int lines, bool activeStream, int widthIndex, bool to16, bool fullOut)
{
    return static_cast<uint8_t>((lines == 625 ? 1 : 0) | (activeStream ? 2 : 0) | widthIndex << 2 | (to16 ? 0x10 : 0) |
                                (fullOut ? 0x20 : 0));
}

void WriteSeeds(const std::filesystem::path& dir)
{
    using namespace sdsditest;
    static constexpr int kWidthBits[3] = {KVAPI_SDIFMT_8BIT, KVAPI_SDIFMT_10BIT, KVAPI_SDIFMT_16BIT};
    static constexpr const char* kContent[3] = {"black", "bars", "noise"};
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    std::vector<uint8_t> stream(4 << 20);
    int n = 0;
    for (int lines : {525, 625})
        for (int c = 0; c < 3; c++) {
            const std::vector<uint16_t> full = MakeFullFrame16(lines, static_cast<Content>(c), 7);
            for (bool active : {false, true}) {
                const std::vector<uint16_t> words = active ? ToActive16(full, lines) : full;
                for (int w = 0; w < 3; w++) {
                    const std::vector<uint8_t> frame =
                        w == 0 ? To8Bit(words) : w == 1 ? Pack10(words) : AsBytes(words);
                    const int format = FormatOf(lines, !active, kWidthBits[w]);
                    int inSize = static_cast<int>(frame.size()), outSize = static_cast<int>(stream.size());
                    if (KvapiFailed(Converter().ConvertFrame(frame.data(), inSize, format, stream.data(), outSize,
                                                             format | KVAPI_SDIFMT_COMPRESSED)))
                        continue;
                    // Vary the output: the stream's width or 16 bits, and full frames from active streams.
                    const uint8_t h = Header(lines, active, w, (n & 1) != 0, !active || (n & 2) != 0);
                    const std::string name = "gen-" + std::to_string(lines) + "-" + kContent[c] +
                                             (active ? "-active-" : "-full-") + std::to_string(8 << w);
                    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
                    out.put(static_cast<char>(h));
                    out.write(reinterpret_cast<const char*>(stream.data()), outSize);
                    n++;
                }
            }
        }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* dir = std::getenv("KV_FUZZ_SEEDS"); dir != nullptr && dir[0] != 0)
        WriteSeeds(dir);
    return 0;
}

#ifdef KV_LIBFUZZER
extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed)
{
    std::minstd_rand rng(seed);
    if (size > 64 && (rng() & 1)) {
        // A few damaged bits anywhere in the stream; the header byte keeps the stream kind.
        const int flips = 1 + static_cast<int>(rng() % 4);
        for (int i = 0; i < flips; i++)
            data[1 + rng() % (size - 1)] ^= static_cast<uint8_t>(1u << (rng() % 8));
        return size;
    }
    return LLVMFuzzerMutate(data, size, maxSize);
}
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (8u << 20))
        return 0;
    const uint8_t h = data[0];
    static constexpr int kWidths[4] = {KVAPI_SDIFMT_8BIT, KVAPI_SDIFMT_10BIT, KVAPI_SDIFMT_16BIT, KVAPI_SDIFMT_16BIT};
    const int lines = (h & 1) ? KVAPI_SDIFMT_625 : KVAPI_SDIFMT_525;
    const int width = kWidths[(h >> 2) & 3];
    const int inFormat = lines | width | KVAPI_SDIFMT_COMPRESSED | ((h & 2) ? KVAPI_SDIFMT_ACTIVE : KVAPI_SDIFMT_FULL);
    const int outFormat =
        lines | ((h & 0x10) ? KVAPI_SDIFMT_16BIT : width) | ((h & 0x20) ? KVAPI_SDIFMT_FULL : KVAPI_SDIFMT_ACTIVE);

    const size_t n = size - 1;
    std::unique_ptr<uint8_t[]> stream(new uint8_t[n ? n : 1]);
    if (n)
        std::memcpy(stream.get(), data + 1, n);
    if ((h & 0x40) && n >= 3) {
        stream[0] = 0xFF;
        stream[1] = 0xFF;
        stream[2] |= 0x03;
    }

    std::vector<uint8_t>& frame = FrameBuffer(outFormat, 0);
    if (Decode(stream.get(), static_cast<int>(n), inFormat, outFormat, frame) < 0)
        return 0;

    // Round trip of what was decoded: compress it with the output's own width and decode it again.
    const int recInFormat = (outFormat & ~KVAPI_SDIFMT_WIDTH_MASK) | width;
    if (recInFormat != outFormat)
        return 0;
    static std::vector<uint8_t> again(4 << 20);
    int inSize = static_cast<int>(frame.size()), outSize = static_cast<int>(again.size());
    const int recFormat = outFormat | KVAPI_SDIFMT_COMPRESSED;
    if (KvapiFailed(Converter().ConvertFrame(frame.data(), inSize, outFormat, again.data(), outSize, recFormat)))
        __builtin_trap();
    std::vector<uint8_t>& frame2 = FrameBuffer(outFormat, 1);
    if (Decode(again.data(), outSize, recFormat, outFormat, frame2) < 0 || frame2 != frame)
        __builtin_trap();
    return 0;
}
