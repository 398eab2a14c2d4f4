#pragma once
// The decompressor of SD-SDI frames (see KvSdiCode.h for the code).

#include <kvapi/KvapiResult.h>

#include "core/CpuFeatures.h"
#include "frame/SdSdiGeometry.h"

class KvSdiDecompress {
public:
    // The form the processor allows (KVAPI_SIMD_LEVEL lowers it); every form gives the same bytes.
    explicit KvSdiDecompress(const CpuFeatures& cpu = CpuFeatures());

    // Decodes the stream of inSize bytes into a frame of outFormat; `out` must hold that format's frame
    // size. Every read stays inside the stream: a stream that ends early, or decodes to a sample outside
    // the stream's range (0..1023, 0..255 for 8-bit data), gives KVAPI_E_INCOMP_FRAME, possibly after
    // part of the frame was written. On success inSize becomes the bytes consumed (whole 32-bit words,
    // at most the given size) and outSize the bytes written.
    KVAPI_RESULT Decompress(const void* in, int& inSize, const sdsdi::Format& inFormat, void* out, int& outSize,
                            const sdsdi::Format& outFormat) const;

    using DecodeFn = KVAPI_RESULT (*)(const void* in, int& inSize, const sdsdi::Format& inFormat, void* out,
                                      int& outSize, const sdsdi::Format& outFormat);

private:
    DecodeFn m_Decode;
};

// The form for processors with the 512-bit byte permutes: the code boundaries of every bit position are
// found many at a time, so the walk from one group to the next is a single table read.
KVAPI_RESULT KvSdiDecompressAvx512(const void* in, int& inSize, const sdsdi::Format& inFormat, void* out,
                                   int& outSize, const sdsdi::Format& outFormat);
