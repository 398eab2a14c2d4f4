/*
 * Translates between the bytes of a .kvsdi header and the values the SDK and the converter work
 * with. A reader parses the header, turns its file code into an SDK standard, and passes that
 * standard together with the flags on to get the converter's format word and the frame length. A
 * writer takes the same steps backwards through the same two tables, so both directions stay in
 * agreement. Sizes come from the SDK's symbol count for a standard, and no state is kept between
 * calls.
 */
#include "frame/KvsdiFormat.h"

#include <cstring>

#include <kvapi/KvVidStd.h>

namespace {

// Indexed by file code; 1080P30 precedes 1080P29_97 in the file's order, unlike the SDK's.
constexpr int kFileCodeStandards[27] = {
    -1,
    KVAPI_VIDSTD_625I50,       KVAPI_VIDSTD_525I59_94,    KVAPI_VIDSTD_720P23_98,    KVAPI_VIDSTD_720P24,
    KVAPI_VIDSTD_720P25,       KVAPI_VIDSTD_720P29_97,    KVAPI_VIDSTD_720P30,       KVAPI_VIDSTD_720P50,
    KVAPI_VIDSTD_720P59_94,    KVAPI_VIDSTD_720P60,       KVAPI_VIDSTD_1080P23_98,   KVAPI_VIDSTD_1080P24,
    KVAPI_VIDSTD_1080P25,      KVAPI_VIDSTD_1080P30,      KVAPI_VIDSTD_1080P29_97,   KVAPI_VIDSTD_1080I50,
    KVAPI_VIDSTD_1080I59_94,   KVAPI_VIDSTD_1080I60,      KVAPI_VIDSTD_1080P50,      KVAPI_VIDSTD_1080P59_94,
    KVAPI_VIDSTD_1080P60,      KVAPI_VIDSTD_1080PSF23_98, KVAPI_VIDSTD_1080PSF24,    KVAPI_VIDSTD_1080PSF25,
    KVAPI_VIDSTD_1080PSF29_97, KVAPI_VIDSTD_1080PSF30,
};

// File flag width bit -> converter width bit; the first match wins, so 16-bit overrides 10-bit.
struct WidthMap
{
    // Zero marks the fallback entry, which matches without testing a flag.
    int fileBit;
    int formatBit;
};
// The entry with file bit 0 has to stay last: KvsdiFlagsToFormat accepts it unconditionally, so
// anything after it would not be reached.
constexpr WidthMap kWidths[] = {
    {KVSDI_FLAG_16BIT, KVAPI_SDIFMT_16BIT},
    {KVSDI_FLAG_10BIT, KVAPI_SDIFMT_10BIT},
    {0, KVAPI_SDIFMT_8BIT},
};

// Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would be
// shifted into the sign bit.
uint32_t ReadLe32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

void WriteLe32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A failed lookup and a non-positive count both become 0, which the length functions below carry
// through to a length of 0.
int SymbolsPerFrame(int vidStd)
{
    KvVidStdInfo info{};
    if (KvapiFailed(KvapiGetVidStdInfo(vidStd, info)) || info.m_NumSymsPerFrame <= 0)
        return 0;
    return info.m_NumSymsPerFrame;
}

} // namespace

KvsdiHeaderStatus ParseKvsdiHeader(const uint8_t* bytes, size_t size, KvsdiHeader& header)
{
    // Reset first, so that a failure leaves the defaults and no values from an earlier parse.
    header = KvsdiHeader();
    if (bytes == nullptr || size < static_cast<size_t>(kKvsdiHeaderSizeV0))
        return KvsdiHeaderStatus::Short;
    if (std::memcmp(bytes, kKvsdiMagic, sizeof(kKvsdiMagic)) != 0)
        return KvsdiHeaderStatus::BadMagic;
    if (bytes[12] > 1)
        return KvsdiHeaderStatus::BadVersion;
    header.version = bytes[12];
    header.fileCode = bytes[13];
    header.flags = bytes[14] | bytes[15] << 8;
    if (header.version == 0)
        return KvsdiHeaderStatus::Ok;
    // Version, code and flags are already stored when this check fails, so a caller has to go by
    // the status, not by the fields.
    if (size < static_cast<size_t>(kKvsdiHeaderSizeV1))
        return KvsdiHeaderStatus::Short;
    header.frameSize = ReadLe32(bytes + 16);
    header.frameCount = ReadLe32(bytes + 20);
    return KvsdiHeaderStatus::Ok;
}

// Values are cut to their field width: a file code of -1 is stored as 0xFF, and flag bits above
// the sixteenth are dropped.
void WriteKvsdiHeader(const KvsdiHeader& header, uint8_t* out)
{
    std::memcpy(out, kKvsdiMagic, sizeof(kKvsdiMagic));
    out[12] = static_cast<uint8_t>(header.version);
    out[13] = static_cast<uint8_t>(header.fileCode);
    out[14] = static_cast<uint8_t>(header.flags);
    out[15] = static_cast<uint8_t>(header.flags >> 8);
    if (header.version != 0)
    {
        WriteLe32(out + 16, header.frameSize);
        WriteLe32(out + 20, header.frameCount);
    }
}

int KvsdiCodeToVidStd(int code)
{
    if (code < 1 || code > 26)
        return -1;
    return kFileCodeStandards[code];
}

int VidStdToKvsdiCode(int vidStd)
{
    // Starts at 1 because entry 0 holds -1, and a search for standard -1 would otherwise return
    // code 0.
    for (int code = 1; code <= 26; ++code)
        if (kFileCodeStandards[code] == vidStd)
            return code;
    return -1;
}

SdiFrameFormat KvsdiFlagsToFormat(int flags, int vidStd)
{
    // Only layout value 1 means a full frame; 0, 2 and 3 are all read as active lines.
    int format = (flags & KVSDI_FLAG_LAYOUT_MASK) == KVSDI_FLAG_FULL ? KVAPI_SDIFMT_FULL : KVAPI_SDIFMT_ACTIVE;
    for (const WidthMap& w : kWidths)
        if (w.fileBit == 0 || (flags & w.fileBit) != 0)
        {
            format |= w.formatBit;
            break;
        }
    if (vidStd == KVAPI_VIDSTD_525I59_94)
        format |= KVAPI_SDIFMT_525;
    else if (vidStd == KVAPI_VIDSTD_625I50)
        format |= KVAPI_SDIFMT_625;
    return format;
}

int KvsdiFormatToFlags(SdiFrameFormat format, bool compressed)
{
    int flags = (format & KVAPI_SDIFMT_LAYOUT_MASK) == KVAPI_SDIFMT_FULL ? KVSDI_FLAG_FULL : 2;
    // The 8-bit entry adds file bit 0, so a file shows 8-bit width by having neither width flag.
    for (const WidthMap& w : kWidths)
        if ((format & w.formatBit) != 0)
        {
            flags |= w.fileBit;
            break;
        }
    if (compressed)
        flags |= KVSDI_FLAG_COMPRESSED;
    return flags;
}

int KvsdiFrameLength(int vidStd, int flags)
{
    const int64_t symbols = SymbolsPerFrame(vidStd);
    int64_t bytes = symbols;
    // 16-bit is tested before 10-bit, the same precedence as in kWidths, so length and format
    // agree when both flags are set.
    if ((flags & KVSDI_FLAG_16BIT) != 0)
        bytes = symbols * 2;
    else if ((flags & KVSDI_FLAG_10BIT) != 0)
        bytes = symbols * 10 / 8;
    // For 525 lines, 900,900 symbols give 900,904 bytes in 8-bit, and 1,126,125 packed bytes
    // become 1,126,128.
    return static_cast<int>((bytes + 7) / 8 * 8);
}

int KvsdiMaxCompressedLength(int vidStd)
{
    const int64_t symbols = SymbolsPerFrame(vidStd);
    if (symbols == 0)
        return 0;
    return static_cast<int>((symbols * 2 + 64 + 7) / 8 * 8);
}
