#pragma once
// Standard-definition SDI frames (525 and 625 lines) as plain buffers of SDI words, and the converter
// between their layouts: every word of every line or only the active lines; 8-bit, 10-bit packed or
// 16-bit symbols; and the lossless compressed form that receivers deliver and recordings may hold.

#include <cstdint>
#include <memory>

#include <kvapi/KvapiResult.h>

// Frame format word: one layout value, one line standard and one symbol width (or the compressed bit
// together with the width the data was compressed from).
using SdiFrameFormat = int;

inline constexpr int KVAPI_SDIFMT_FULL = 0x01;        // every word of every line
inline constexpr int KVAPI_SDIFMT_ACTIVE = 0x02;      // per active line: SAV and the 1,440 active samples
inline constexpr int KVAPI_SDIFMT_LAYOUT_MASK = 0x03;
inline constexpr int KVAPI_SDIFMT_COMPRESSED = 0x04;
inline constexpr int KVAPI_SDIFMT_625 = 0x08;
inline constexpr int KVAPI_SDIFMT_525 = 0x10;
inline constexpr int KVAPI_SDIFMT_8BIT = 0x20;        // the 8 most significant bits of each word
inline constexpr int KVAPI_SDIFMT_10BIT = 0x40;       // packed least significant bit first, 4 in 5 bytes
inline constexpr int KVAPI_SDIFMT_16BIT = 0x80;       // 10 bits in each little-endian 16-bit word
inline constexpr int KVAPI_SDIFMT_10BIT_MSB = 0x100;  // packed most significant bit first (readable only)
inline constexpr int KVAPI_SDIFMT_WIDTH_MASK = 0x1E0;

class KvSdiCompress;
class KvSdiDecompress;

// Frame sizes, the timing-reference check, and the codec.
class KvSdiUtility {
public:
    // Without the codec the object still answers sizes and checks; Compress/Decompress then fail.
    explicit KvSdiUtility(bool withoutCodec = false);
    virtual ~KvSdiUtility();
    KvSdiUtility(const KvSdiUtility&) = delete;
    KvSdiUtility& operator=(const KvSdiUtility&) = delete;

    // Symbols of one frame of the format; -1 without a line standard or with an unknown layout.
    static int GetNumSymbols(SdiFrameFormat format);
    // Bytes of one frame: 8-bit symbols, 2 x symbols, or packed 10-bit padded to whole 32-bit words
    // (1,126,128 / 879,036 bytes for 525 full / active, 1,350,000 / 1,039,680 for 625); -1 when unknown.
    static int GetFrameSize(SdiFrameFormat format);
    // 525, 625 or -1.
    static int GetNumLines(SdiFrameFormat format);

    // KVAPI_OK when the timing references sit where the format puts them: an active-lines frame starts
    // with a timing reference; a full frame starts with a field-1 EAV followed by a field-1 blanking SAV
    // and its last line carries field-2 blanking references. KVAPI_E_OUT_OF_SYNC otherwise,
    // KVAPI_E_INVALID_BUF without a buffer, KVAPI_E_INVALID_SIZE when shorter than a frame.
    static KVAPI_RESULT CheckFrame(const void* buf, int size, SdiFrameFormat format);

    // Compress an uncompressed frame of exactly its frame size. outSize: capacity in, stream bytes out.
    // KVAPI_E_OUTBUF_TOO_SMALL when the stream does not fit (nothing past outSize is written).
    KVAPI_RESULT Compress(const void* in, int inSize, SdiFrameFormat inFormat, void* out, int& outSize,
                          SdiFrameFormat outFormat) const;
    // Decode a compressed stream. inSize: stream bytes in, bytes consumed (whole 32-bit words) out;
    // outSize: capacity in, bytes written out. A damaged or short stream gives KVAPI_E_INCOMP_FRAME.
    KVAPI_RESULT Decompress(const void* in, int& inSize, SdiFrameFormat inFormat, void* out, int& outSize,
                            SdiFrameFormat outFormat) const;

    // 16-bit frame to 10-bit packed (zero padded to the frame size), and back.
    static KVAPI_RESULT Pack(const void* in, int inSize, SdiFrameFormat inFormat, void* out, int& outSize,
                             SdiFrameFormat outFormat);
    static KVAPI_RESULT Unpack(const void* in, int inSize, SdiFrameFormat inFormat, void* out, int& outSize,
                               SdiFrameFormat outFormat);

private:
    std::unique_ptr<KvSdiCompress> m_pCompress;
    std::unique_ptr<KvSdiDecompress> m_pDecompress;
};

// The SD-SDI frame converter.
class KvSdi {
public:
    KvSdi();
    virtual ~KvSdi();
    KvSdi(const KvSdi&) = delete;
    KvSdi& operator=(const KvSdi&) = delete;

    // Converts one frame between layouts: decompression (to the stream's width or to 16-bit), compression
    // (keeping the width), or packing / unpacking between 16-bit and 10-bit packed of the same layout.
    // On success outSize holds the bytes written (and, after decompression, inSize the bytes consumed).
    // Unsupported combinations give KVAPI_E_UNSUP_CONV; no result is written to the sizes on failure.
    KVAPI_RESULT ConvertFrame(const void* inBuf, int& inSize, SdiFrameFormat inFormat, void* outBuf, int& outSize,
                              SdiFrameFormat outFormat);

    KvSdiUtility* GetUtility() const { return m_pUtility.get(); }

private:
    std::unique_ptr<KvSdiUtility> m_pUtility;
};
