#pragma once
// The raw SDI recording format (".kvsdi"): a small header, then frames one after the other. The engine
// reads and stores recordings, and the simulated card and the recording generator use the same
// definitions, so the layout lives here once.
//
//   0  12  magic "Vorlix.kvsdi" (no terminator)
//  12   1  version: 0 (16-byte header) or 1 (24-byte header)
//  13   1  video standard as a file code 1..26
//  14   2  flags: bits 0-1 layout (1 full frame), 0x80 10-bit packed, 0x100 16-bit, 0x200 compressed
//  16   4  bytes per frame (version 1 only; writers may store 0)
//  20   4  frame count (version 1 only; writers may store 0)
// All multi-byte fields are little-endian.

#include <cstddef>
#include <cstdint>

#include <kvapi/KvSdi.h>

inline constexpr char kKvsdiMagic[12] = {'V', 'o', 'r', 'l', 'i', 'x', '.', 'k', 'v', 's', 'd', 'i'};
inline constexpr int kKvsdiHeaderSizeV0 = 16;
inline constexpr int kKvsdiHeaderSizeV1 = 24;

// File flag bits. They differ from the converter's SdiFrameFormat bits: map through KvsdiFlagsToFormat.
inline constexpr int KVSDI_FLAG_LAYOUT_MASK = 0x0003;
inline constexpr int KVSDI_FLAG_FULL = 0x0001;
inline constexpr int KVSDI_FLAG_10BIT = 0x0080;
inline constexpr int KVSDI_FLAG_16BIT = 0x0100;
inline constexpr int KVSDI_FLAG_COMPRESSED = 0x0200;

// The header as read from or written to a file.
struct KvsdiHeader
{
    int version = 1;
    int fileCode = -1;  // byte 13, 0..255 as read
    int flags = 0;
    uint32_t frameSize = 0;
    uint32_t frameCount = 0;

    int Size() const { return version == 0 ? kKvsdiHeaderSizeV0 : kKvsdiHeaderSizeV1; }
};

enum class KvsdiHeaderStatus
{
    Ok,
    Short,      // fewer bytes than the header needs
    BadMagic,
    BadVersion, // anything but 0 or 1
};

// Parses `size` bytes from the start of a file. A version-0 header needs 16 bytes, version 1 needs 24;
// version 0 leaves frameSize and frameCount at 0 (those bytes already belong to the first frame).
KvsdiHeaderStatus ParseKvsdiHeader(const uint8_t* bytes, size_t size, KvsdiHeader& header);
// Writes header.Size() bytes; `out` must hold 24.
void WriteKvsdiHeader(const KvsdiHeader& header, uint8_t* out);

// File code <-> SDK video standard. -1 for a code or standard outside the table (the file format has
// no code for 2160-line or level-B standards).
int KvsdiCodeToVidStd(int code);
int VidStdToKvsdiCode(int vidStd);

// The converter's format word for the file's flags and standard: layout (full or active), symbol width
// and line standard. The compressed bit is not included: the reader asks for it on the input side.
SdiFrameFormat KvsdiFlagsToFormat(int flags, int vidStd);
// File flags for a layout and width of the converter (KVAPI_SDIFMT_FULL or _ACTIVE, _8BIT, _10BIT, _16BIT).
int KvsdiFormatToFlags(SdiFrameFormat format, bool compressed);

// Bytes of one uncompressed frame as the reader expects it: the standard's symbols per frame x 1
// (8-bit), x 10 / 8 (10-bit packed) or x 2 (16-bit), rounded up to a multiple of 8; 0 for a standard
// without properties.
int KvsdiFrameLength(int vidStd, int flags);

// Upper bound of one compressed frame of a standard: the longest code is 16 bits per symbol, plus the
// stream marker and the word padding. 0 for a standard without properties.
int KvsdiMaxCompressedLength(int vidStd);
