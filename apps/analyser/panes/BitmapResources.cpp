/*
 * Finds an embedded BMP image by id and turns its headers into a BmpInfo whose pixel pointer leads
 * into the same bytes; no pixels are copied. The result of FindBitmapResource can go straight into
 * ReadBmp, since an unknown id gives a null pointer, which ReadBmp refuses.
 */
#include "panes/BitmapResources.h"

#include <cstring>

#include "panes/FontTables.h"

// The images are linked in by the generated resource table.
extern "C" {
extern const uint8_t zivra_res_105[], zivra_res_105_end[];
extern const uint8_t zivra_res_108[], zivra_res_108_end[];
extern const uint8_t zivra_res_109[], zivra_res_109_end[];
extern const uint8_t zivra_res_110[], zivra_res_110_end[];
extern const uint8_t zivra_res_111[], zivra_res_111_end[];
extern const uint8_t zivra_res_112[], zivra_res_112_end[];
extern const uint8_t zivra_res_113[], zivra_res_113_end[];
}

BitmapResource FindBitmapResource(int id)
{
    // The end symbol lies one past the last byte, so the difference is the size.
    auto make = [](const uint8_t* begin, const uint8_t* end) { return BitmapResource{begin, static_cast<size_t>(end - begin)}; };
    switch (id)
    {
    case kResOsdFont: return make(zivra_res_105, zivra_res_105_end);
    case kResPictureOverlay: return make(zivra_res_108, zivra_res_108_end);
    case kResVectorscope: return make(zivra_res_109, zivra_res_109_end);
    case kResAudioMeter: return make(zivra_res_110, zivra_res_110_end);
    case kResWaveform: return make(zivra_res_111, zivra_res_111_end);
    case kResCie: return make(zivra_res_112, zivra_res_112_end);
    case kResTextGridFont: return make(zivra_res_113, zivra_res_113_end);
    default: return {};
    }
}

namespace
{
// Copies the bytes because header fields such as the width at offset 18 need not be aligned. They
// are taken in memory order, which gives the BMP value on a little-endian machine.
int32_t Le32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return static_cast<int32_t>(v);
}
uint16_t Le16(const uint8_t* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
} // namespace

bool ReadBmp(const uint8_t* data, size_t size, BmpInfo& info)
{
    constexpr size_t kFileHeader = 14;
    // 14 + 40 bytes cover the fixed offsets read below, and keep size - kFileHeader from wrapping.
    if (!data || size < kFileHeader + 40 || data[0] != 'B' || data[1] != 'M')
        return false;
    const uint32_t offset = static_cast<uint32_t>(Le32(data + 10));
    const int32_t headerSize = Le32(data + 14);
    if (headerSize < 40 || static_cast<size_t>(headerSize) > size - kFileHeader)
        return false;
    const int32_t width = Le32(data + 18);
    const int32_t height = Le32(data + 22);
    const uint16_t planes = Le16(data + 26);
    const uint16_t bits = Le16(data + 28);
    const int32_t compression = Le32(data + 30);
    constexpr int32_t kMaxSide = 16384;
    // BI_RGB, or BI_BITFIELDS for the 32-bit images.
    if (planes != 1 || (bits != 24 && bits != 32) || (compression != 0 && !(compression == 3 && bits == 32)))
        return false;
    // Bounding the height first means that -height below cannot overflow.
    if (width <= 0 || width > kMaxSide || height == 0 || height < -kMaxSide || height > kMaxSide)
        return false;
    // Rounds a row up to a multiple of 4: one 24-bit pixel takes 3 bytes, (3 + 3) & ~3 = 4.
    const size_t rowBytes = (static_cast<size_t>(width) * bits / 8 + 3) & ~size_t(3);
    const size_t absHeight = static_cast<size_t>(height < 0 ? -height : height);
    // offset > size is tested before size - offset is formed, which would otherwise wrap to a huge
    // value.
    if (offset < kFileHeader + static_cast<size_t>(headerSize) || offset > size || rowBytes * absHeight > size - offset)
        return false;
    // Written only after the checks have passed, so a refused image leaves info as it was.
    info.header_size = headerSize;
    info.width = width;
    info.height = static_cast<int32_t>(absHeight);
    info.top_down = height < 0;
    info.bits = bits;
    info.row_bytes = rowBytes;
    info.pixels = data + offset;
    return true;
}
