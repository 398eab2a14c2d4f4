// Arbitrary bytes as a compressed SD-SDI stream. The first byte chooses the stream kind and the output:
//   bit 0: 525 / 625 lines; bit 1: full-frame / active-lines stream; bits 2-3: stream width 8, 10, 16, 16;
//   bit 4: decode to 16-bit instead of the stream's width; bit 5: full-frame output;
//   bit 6: stamp a valid stream marker over the first 18 bits, so random inputs get past it.
// The stream and the output frame sit in buffers of their exact sizes. A frame that decodes must come
// back unchanged through compression and decompression.
#include <kvapi/KvSdi.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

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

}  // namespace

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
