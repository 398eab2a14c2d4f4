#pragma once
// Video standards: the code of every SDI video format, the link standards that carry a 2160-line
// picture, the public property record of a standard and the conversions to and from the IO-standard
// values of the IO-configuration catalog.

#include <cstddef>
#include <cstdint>

#include "KvapiResult.h"

// Video-standard codes (KvVidStd). 48..87 are also the IO-configuration sub-value codes of the same
// names; names ending in B are the 3G level-B mappings.
inline constexpr int KVAPI_VIDSTD_UNKNOWN = -1;
inline constexpr int KVAPI_VIDSTD_2160P50 = 48;
inline constexpr int KVAPI_VIDSTD_2160P50B = 49;
inline constexpr int KVAPI_VIDSTD_2160P59_94 = 50;
inline constexpr int KVAPI_VIDSTD_2160P59_94B = 51;
inline constexpr int KVAPI_VIDSTD_2160P60 = 52;
inline constexpr int KVAPI_VIDSTD_2160P60B = 53;
inline constexpr int KVAPI_VIDSTD_1080P50 = 54;
inline constexpr int KVAPI_VIDSTD_1080P50B = 55;
inline constexpr int KVAPI_VIDSTD_1080P59_94 = 56;
inline constexpr int KVAPI_VIDSTD_1080P59_94B = 57;
inline constexpr int KVAPI_VIDSTD_1080P60 = 58;
inline constexpr int KVAPI_VIDSTD_1080P60B = 59;
inline constexpr int KVAPI_VIDSTD_2160P23_98 = 60;
inline constexpr int KVAPI_VIDSTD_2160P24 = 61;
inline constexpr int KVAPI_VIDSTD_2160P25 = 62;
inline constexpr int KVAPI_VIDSTD_2160P29_97 = 63;
inline constexpr int KVAPI_VIDSTD_2160P30 = 64;
inline constexpr int KVAPI_VIDSTD_1080I50 = 65;
inline constexpr int KVAPI_VIDSTD_1080I59_94 = 66;
inline constexpr int KVAPI_VIDSTD_1080I60 = 67;
inline constexpr int KVAPI_VIDSTD_1080P23_98 = 68;
inline constexpr int KVAPI_VIDSTD_1080P24 = 69;
inline constexpr int KVAPI_VIDSTD_1080P25 = 70;
inline constexpr int KVAPI_VIDSTD_1080P29_97 = 71;
inline constexpr int KVAPI_VIDSTD_1080P30 = 72;
inline constexpr int KVAPI_VIDSTD_1080PSF23_98 = 73;
inline constexpr int KVAPI_VIDSTD_1080PSF24 = 74;
inline constexpr int KVAPI_VIDSTD_1080PSF25 = 75;
inline constexpr int KVAPI_VIDSTD_1080PSF29_97 = 76;
inline constexpr int KVAPI_VIDSTD_1080PSF30 = 77;
inline constexpr int KVAPI_VIDSTD_720P23_98 = 78;
inline constexpr int KVAPI_VIDSTD_720P24 = 79;
inline constexpr int KVAPI_VIDSTD_720P25 = 80;
inline constexpr int KVAPI_VIDSTD_720P29_97 = 81;
inline constexpr int KVAPI_VIDSTD_720P30 = 82;
inline constexpr int KVAPI_VIDSTD_720P50 = 83;
inline constexpr int KVAPI_VIDSTD_720P59_94 = 84;
inline constexpr int KVAPI_VIDSTD_720P60 = 85;
inline constexpr int KVAPI_VIDSTD_525I59_94 = 86;
inline constexpr int KVAPI_VIDSTD_625I50 = 87;
// Named but without SDI geometry: every property function rejects them.
inline constexpr int KVAPI_VIDSTD_480P59_94 = 1000;
inline constexpr int KVAPI_VIDSTD_525P59_94 = 1001;
inline constexpr int KVAPI_VIDSTD_625P50 = 1002;

// First and last code with SDI geometry.
inline constexpr int KVAPI_VIDSTD_FIRST_SDI = 48;
inline constexpr int KVAPI_VIDSTD_LAST_SDI = 87;

// Link standards: how a 2160-line picture travels. Every other standard is single link (-1).
inline constexpr int KVAPI_VIDLNK_SINGLE = -1;
inline constexpr int KVAPI_VIDLNK_4K_QUAD_2SI = 0;    // four links, two-sample-interleave division
inline constexpr int KVAPI_VIDLNK_4K_QUAD_SQUARE = 1; // four links, one quadrant each
inline constexpr int KVAPI_VIDLNK_4K_SMPTE2081 = 2;   // one 6G link
inline constexpr int KVAPI_VIDLNK_4K_SMPTE2082 = 3;   // one 12G link

// The SDI rate classes of GetSdiRate.
inline constexpr int KVAPI_SDIRATE_SD = 0;
inline constexpr int KVAPI_SDIRATE_HD = 1;
inline constexpr int KVAPI_SDIRATE_3G = 2;
inline constexpr int KVAPI_SDIRATE_6G = 3;
inline constexpr int KVAPI_SDIRATE_12G = 4;

// Families of codes, as the IO-standard conversions group them.
constexpr bool KvVidStdIs12gFamily(int vidStd) { return vidStd >= 48 && vidStd <= 53; }
constexpr bool KvVidStdIs3gFamily(int vidStd) { return vidStd >= 54 && vidStd <= 59; }
constexpr bool KvVidStdIs6gFamily(int vidStd) { return vidStd >= 60 && vidStd <= 64; }
constexpr bool KvVidStdIsHdFamily(int vidStd) { return vidStd >= 65 && vidStd <= 85; }
constexpr bool KvVidStdIsSdFamily(int vidStd) { return vidStd == 86 || vidStd == 87; }
// The eleven 2160-line codes.
constexpr bool KvVidStdIs4k(int vidStd) { return KvVidStdIs12gFamily(vidStd) || KvVidStdIs6gFamily(vidStd); }

// The 1080-line standard that one link of a 2160-line standard carries (48->54 ... 53->59,
// 60->68 ... 64->72); any other code is returned unchanged.
constexpr int KvVidStdPerLink(int vidStd)
{
    if (KvVidStdIs12gFamily(vidStd))
        return vidStd + 6;
    if (KvVidStdIs6gFamily(vidStd))
        return vidStd + 8;
    return vidStd;
}

// Properties of one video standard. The record is also stored as an image inside the engine's status
// record, so its layout is fixed: 108 bytes of fields (offsets below) and 4 bytes of tail padding.
// Symbol counts are 10-bit words of both interleaved streams; for a 2160-line standard they are those
// of one link's 1080-line frame.
struct KvVidStdInfo
{
    int32_t m_VidStd;          // the video standard
    int32_t m_LinkStd;         // the link standard
    bool m_IsHd;               // more than 625 lines (HD, 3G and 2160-line standards)
    bool m_Is4k;               // a 2160-line standard
    uint8_t m_Pad10[2];
    int32_t m_Width;           // picture width in pixels (3840 for 2160-line standards)
    int32_t m_Height;          // active lines of the whole picture
    bool m_IsInterlaced;       // two fields (interlaced and segmented-frame standards)
    uint8_t m_Pad21[3];
    int32_t m_NumLines;        // total lines of the (per-link) frame
    uint8_t m_Pad28[4];
    double m_Fps;              // frame rate
    double m_Fps2;             // m_Fps, halved when interlaced
    bool m_IsFractional;       // rate denominator 1001
    uint8_t m_Pad49[3];
    int32_t m_NumSymsPerFrame; // symbols per (per-link) frame
    int32_t m_NumSymsPerLine;
    int32_t m_NumSymsHanc;
    int32_t m_NumSymsActive;
    int32_t m_NumSymsEav;
    int32_t m_NumSymsSav;
    int32_t m_Field1[4];       // first line, last line, first active line, last active line
    int32_t m_Field2[4];       // the same for field 2; -1 each when the standard has one field
    uint8_t m_Pad108[4];
};

static_assert(sizeof(bool) == 1);
static_assert(sizeof(KvVidStdInfo) == 112);
static_assert(offsetof(KvVidStdInfo, m_VidStd) == 0);
static_assert(offsetof(KvVidStdInfo, m_LinkStd) == 4);
static_assert(offsetof(KvVidStdInfo, m_IsHd) == 8);
static_assert(offsetof(KvVidStdInfo, m_Is4k) == 9);
static_assert(offsetof(KvVidStdInfo, m_Width) == 12);
static_assert(offsetof(KvVidStdInfo, m_Height) == 16);
static_assert(offsetof(KvVidStdInfo, m_IsInterlaced) == 20);
static_assert(offsetof(KvVidStdInfo, m_NumLines) == 24);
static_assert(offsetof(KvVidStdInfo, m_Fps) == 32);
static_assert(offsetof(KvVidStdInfo, m_Fps2) == 40);
static_assert(offsetof(KvVidStdInfo, m_IsFractional) == 48);
static_assert(offsetof(KvVidStdInfo, m_NumSymsPerFrame) == 52);
static_assert(offsetof(KvVidStdInfo, m_NumSymsPerLine) == 56);
static_assert(offsetof(KvVidStdInfo, m_NumSymsHanc) == 60);
static_assert(offsetof(KvVidStdInfo, m_NumSymsActive) == 64);
static_assert(offsetof(KvVidStdInfo, m_NumSymsEav) == 68);
static_assert(offsetof(KvVidStdInfo, m_NumSymsSav) == 72);
static_assert(offsetof(KvVidStdInfo, m_Field1) == 76);
static_assert(offsetof(KvVidStdInfo, m_Field2) == 92);
static_assert(offsetof(KvVidStdInfo, m_Pad108) == 108);

// Fills info for a standard and its link standard. A 2160-line standard needs a link standard 0..3,
// every other one -1 (else KVAPI_E_INVALID_LINKSTD); a code without SDI geometry gives
// KVAPI_E_INVALID_VIDSTD. On failure info is not touched.
KVAPI_RESULT KvapiGetVidStdInfo(int vidStd, int linkStd, KvVidStdInfo& info);
// The same with link standard -1.
KVAPI_RESULT KvapiGetVidStdInfo(int vidStd, KvVidStdInfo& info);

// The constant's name ("KVAPI_VIDSTD_1080I50"), "???" for a value without one. Never null.
const char* KvapiVidStd2Str(int vidStd);

// IO-configuration IOSTD value and sub-value to video and link standard. Both outputs are -1 first;
// an IO standard that carries no video standard gives KVAPI_E_INVALID_VIDSTD.
KVAPI_RESULT KvapiIoStd2VidStd(int ioStdValue, int ioStdSubValue, int& vidStd, int& linkStd);
KVAPI_RESULT KvapiIoStd2VidStd(int ioStdValue, int ioStdSubValue, int& vidStd);

// Video and link standard to the IOSTD value and sub-value of the IO configuration that carries it.
// A 2160-line standard on anything but its own 6G/12G single link converts the per-link standard.
KVAPI_RESULT KvapiVidStd2IoStd(int vidStd, int linkStd, int& ioStdValue, int& ioStdSubValue);
KVAPI_RESULT KvapiVidStd2IoStd(int vidStd, int& ioStdValue, int& ioStdSubValue);

// SDI rate class (KVAPI_SDIRATE_...) of a standard on a link standard; -1 for an invalid combination.
int GetSdiRate(int vidStd, int linkStd);
