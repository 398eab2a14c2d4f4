/*
 * Describes video standards and translates between them and the IO standards of a device's
 * configuration. A standard is always judged together with its link standard: LinkStdFits is the
 * common gate for the description, the way to an IO standard and the SDI rate. The family
 * predicates then decide which IO standard or rate applies. The translations set their outputs to
 * -1 before any check, whereas the description leaves its output untouched on failure.
 */
#include <kvapi/KvVidStd.h>
#include <kvapi/KvIoConfigList.h>

#include <array>

#include "video/MxVidStdPropsSdi.h"

namespace {

// IOSTD values and the two SPI sub-values of the IO-configuration catalog that carry video.
constexpr int kIoStd12gSdi = KVAPI_IOCONFIG_12GSDI;
constexpr int kIoStd3gSdi = KVAPI_IOCONFIG_3GSDI;
constexpr int kIoStd6gSdi = KVAPI_IOCONFIG_6GSDI;
constexpr int kIoStdHdSdi = KVAPI_IOCONFIG_HDSDI;
constexpr int kIoStdSdi = KVAPI_IOCONFIG_SDI;
constexpr int kIoStdSpiSdi = KVAPI_IOCONFIG_SPISDI;
// These two are codes of the IO-configuration catalog and not video standards, so
// KvapiIoStd2VidStd has to translate them instead of passing them on.
constexpr int kIoSubSpi525i59_94 = KVAPI_IOCONFIG_SPI525I59_94;
constexpr int kIoSubSpi625i50 = KVAPI_IOCONFIG_SPI625I50;

// clang-format off
constexpr std::array<const char*, 40> kSdiNames = {
    "KVAPI_VIDSTD_2160P50", "KVAPI_VIDSTD_2160P50B", "KVAPI_VIDSTD_2160P59_94",
    "KVAPI_VIDSTD_2160P59_94B", "KVAPI_VIDSTD_2160P60", "KVAPI_VIDSTD_2160P60B",
    "KVAPI_VIDSTD_1080P50", "KVAPI_VIDSTD_1080P50B", "KVAPI_VIDSTD_1080P59_94",
    "KVAPI_VIDSTD_1080P59_94B", "KVAPI_VIDSTD_1080P60", "KVAPI_VIDSTD_1080P60B",
    "KVAPI_VIDSTD_2160P23_98", "KVAPI_VIDSTD_2160P24", "KVAPI_VIDSTD_2160P25",
    "KVAPI_VIDSTD_2160P29_97", "KVAPI_VIDSTD_2160P30",
    "KVAPI_VIDSTD_1080I50", "KVAPI_VIDSTD_1080I59_94", "KVAPI_VIDSTD_1080I60",
    "KVAPI_VIDSTD_1080P23_98", "KVAPI_VIDSTD_1080P24", "KVAPI_VIDSTD_1080P25",
    "KVAPI_VIDSTD_1080P29_97", "KVAPI_VIDSTD_1080P30",
    "KVAPI_VIDSTD_1080PSF23_98", "KVAPI_VIDSTD_1080PSF24", "KVAPI_VIDSTD_1080PSF25",
    "KVAPI_VIDSTD_1080PSF29_97", "KVAPI_VIDSTD_1080PSF30",
    "KVAPI_VIDSTD_720P23_98", "KVAPI_VIDSTD_720P24", "KVAPI_VIDSTD_720P25",
    "KVAPI_VIDSTD_720P29_97", "KVAPI_VIDSTD_720P30", "KVAPI_VIDSTD_720P50",
    "KVAPI_VIDSTD_720P59_94", "KVAPI_VIDSTD_720P60",
    "KVAPI_VIDSTD_525I59_94", "KVAPI_VIDSTD_625I50",
};
// Indexed by the distance from KVAPI_VIDSTD_480P59_94, so the order must follow the numeric order
// of the codes. The same holds for the SDI names above, counted from KVAPI_VIDSTD_FIRST_SDI.
constexpr std::array<const char*, 3> kOtherNames = {
    "KVAPI_VIDSTD_480P59_94", "KVAPI_VIDSTD_525P59_94", "KVAPI_VIDSTD_625P50",
};
// clang-format on

bool IsSdiCode(int vidStd) { return vidStd >= KVAPI_VIDSTD_FIRST_SDI && vidStd <= KVAPI_VIDSTD_LAST_SDI; }

// A 2160-line standard needs a link standard 0..3, every other code single link.
bool LinkStdFits(int vidStd, int linkStd)
{
    if (KvVidStdIs4k(vidStd))
        return linkStd >= KVAPI_VIDLNK_4K_QUAD_2SI && linkStd <= KVAPI_VIDLNK_4K_SMPTE2082;
    return linkStd == KVAPI_VIDLNK_SINGLE;
}

// The order of the four entries is fixed: first and last line of the field, then first and last
// active line. The array reference makes the compiler refuse an array of another length.
void CopyField(const MxFramePropsSdi& fp, int field, int32_t (&out)[4])
{
    out[0] = fp.GetFirstLine(field);
    out[1] = fp.GetLastLine(field);
    out[2] = fp.GetFirstActiveLine(field);
    out[3] = fp.GetLastActiveLine(field);
}

} // namespace

KVAPI_RESULT KvapiGetVidStdInfo(int vidStd, int linkStd, KvVidStdInfo& info)
{
    // The link check comes first, so an unknown standard is reported as a bad link standard unless
    // it comes with a single link; only then does it reach the check of the standard itself.
    if (!LinkStdFits(vidStd, linkStd))
        return KVAPI_E_INVALID_LINKSTD;
    MxVidStdPropsSdi props;
    if (!props.Set(vidStd, linkStd))
        return KVAPI_E_INVALID_VIDSTD;
    // The pixel format only serves to obtain a valid description; the picture width and line count
    // taken from it are in pixels and lines, not symbols.
    const KvMxVideoProps video = props.GetVideoProps(ToInt(MxPixelFormat::Uyvy10));
    if (!video.IsValid())
        return KVAPI_E_INTERNAL;
    const MxFramePropsSdi& fp = props.GetFrameProps();

    // Filled locally and copied out at the end, so the caller's structure changes only on success.
    KvVidStdInfo r{};
    r.m_VidStd = vidStd;
    r.m_LinkStd = linkStd;
    r.m_IsHd = fp.IsHd();
    r.m_Is4k = props.Is4k();
    r.m_Width = video.GetWidth();
    r.m_Height = video.GetNumLines();
    r.m_IsInterlaced = fp.HasTwoFields();
    r.m_NumLines = fp.GetNumLines();
    r.m_Fps = fp.GetFps();
    // An interlaced standard reports half of m_Fps here, so 50 becomes 25; for the others both
    // values are equal.
    r.m_Fps2 = r.m_IsInterlaced ? r.m_Fps * 0.5 : r.m_Fps;
    r.m_IsFractional = fp.IsFractionalRate();
    r.m_NumSymsPerFrame = fp.GetNumSymbolsPerFrame();
    r.m_NumSymsPerLine = fp.GetNumSymbolsPerLine();
    r.m_NumSymsHanc = fp.GetNumHancSymbols(false);
    r.m_NumSymsActive = fp.GetNumActiveSymbols();
    r.m_NumSymsEav = fp.GetNumEavSymbols();
    r.m_NumSymsSav = fp.GetNumSavSymbols();
    CopyField(fp, 1, r.m_Field1);
    CopyField(fp, 2, r.m_Field2);
    info = r;
    return KVAPI_OK;
}

KVAPI_RESULT KvapiGetVidStdInfo(int vidStd, KvVidStdInfo& info)
{
    // A 2160-line standard needs the overload with an explicit link standard.
    return KvapiGetVidStdInfo(vidStd, KVAPI_VIDLNK_SINGLE, info);
}

const char* KvapiVidStd2Str(int vidStd)
{
    if (vidStd == KVAPI_VIDSTD_UNKNOWN)
        return "KVAPI_VIDSTD_UNKNOWN";
    if (IsSdiCode(vidStd))
        return kSdiNames[vidStd - KVAPI_VIDSTD_FIRST_SDI];
    if (vidStd >= KVAPI_VIDSTD_480P59_94 && vidStd <= KVAPI_VIDSTD_625P50)
        return kOtherNames[vidStd - KVAPI_VIDSTD_480P59_94];
    return "???";
}

// Fails in two ways: an unknown IO standard or SPI sub-value gives KVAPI_E_INVALID_VIDSTD, a
// sub-value outside the family of its IO standard gives KVAPI_E_INVALID_ARG. In both cases the
// outputs stay at -1.
KVAPI_RESULT KvapiIoStd2VidStd(int ioStdValue, int ioStdSubValue, int& vidStd, int& linkStd)
{
    vidStd = -1;
    linkStd = -1;
    int v = ioStdSubValue;
    int l = KVAPI_VIDLNK_SINGLE;
    // The sub-value comes from a device: one that is not a standard of its IO standard would pass on
    // as a standard that nothing can describe.
    bool fits = true;
    switch (ioStdValue) {
    case kIoStd12gSdi:
        fits = KvVidStdIs12gFamily(v);
        // The IO standard itself settles the link: a 12G signal carries the whole 2160-line
        // picture on one cable, so no multi-link layout comes into question.
        l = KVAPI_VIDLNK_4K_SMPTE2082;
        break;
    case kIoStd6gSdi:
        fits = KvVidStdIs6gFamily(v);
        l = KVAPI_VIDLNK_4K_SMPTE2081;
        break;
    case kIoStd3gSdi:
        fits = KvVidStdIs3gFamily(v);
        break;
    case kIoStdHdSdi:
        fits = KvVidStdIsHdFamily(v);
        break;
    case kIoStdSdi:
        fits = KvVidStdIsSdFamily(v);
        break;
    case kIoStdSpiSdi:
        // The standard is chosen here and not taken from the device, so it needs no family check
        // and fits stays true.
        if (ioStdSubValue == kIoSubSpi525i59_94)
            v = KVAPI_VIDSTD_525I59_94;
        else if (ioStdSubValue == kIoSubSpi625i50)
            v = KVAPI_VIDSTD_625I50;
        else
            return KVAPI_E_INVALID_VIDSTD;
        break;
    default:
        return KVAPI_E_INVALID_VIDSTD;
    }
    if (!fits)
        return KVAPI_E_INVALID_ARG;
    vidStd = v;
    linkStd = l;
    return KVAPI_OK;
}

KVAPI_RESULT KvapiIoStd2VidStd(int ioStdValue, int ioStdSubValue, int& vidStd)
{
    // The link standard is dropped; callers that may meet 6G or 12G signals and need it must use
    // the other overload.
    int linkStd = -1;
    return KvapiIoStd2VidStd(ioStdValue, ioStdSubValue, vidStd, linkStd);
}

// Not a full inverse of KvapiIoStd2VidStd: an SPI input is never given back, since its standards
// carry no trace of the interface. The outputs are written only once both values are known.
KVAPI_RESULT KvapiVidStd2IoStd(int vidStd, int linkStd, int& ioStdValue, int& ioStdSubValue)
{
    ioStdValue = -1;
    ioStdSubValue = -1;
    if (!LinkStdFits(vidStd, linkStd))
        return KVAPI_E_INVALID_LINKSTD;

    int value;
    int sub = vidStd;
    if (KvVidStdIs4k(vidStd)) {
        // True when the link runs at the family's own rate: SMPTE 2082 for 12G, SMPTE 2081 for 6G.
        // The whole picture then travels as one signal, and the sub-value stays the 2160-line
        // standard.
        const bool ownLink = KvVidStdIs12gFamily(vidStd) ? linkStd == KVAPI_VIDLNK_4K_SMPTE2082
                                                         : linkStd == KVAPI_VIDLNK_4K_SMPTE2081;
        if (ownLink) {
            value = KvVidStdIs12gFamily(vidStd) ? kIoStd12gSdi : kIoStd6gSdi;
        } else {
            // Carried over several links (or a link of the other rate): each link carries the
            // 1080-line standard.
            sub = KvVidStdPerLink(vidStd);
            // Checks the derived standard before it is handed out, so that a gap in the per-link
            // mapping shows up as an internal error and not as an unusable sub-value.
            if (!MxVidStdPropsSdi(sub, KVAPI_VIDLNK_SINGLE).IsValid())
                return KVAPI_E_INTERNAL;
            value = KvVidStdIs12gFamily(vidStd) ? kIoStd3gSdi : kIoStdHdSdi;
        }
    } else if (KvVidStdIs3gFamily(vidStd)) {
        value = kIoStd3gSdi;
    } else if (KvVidStdIsHdFamily(vidStd)) {
        value = kIoStdHdSdi;
    } else if (KvVidStdIsSdFamily(vidStd)) {
        value = kIoStdSdi;
    } else {
        return KVAPI_E_INVALID_VIDSTD;
    }
    ioStdValue = value;
    ioStdSubValue = sub;
    return KVAPI_OK;
}

KVAPI_RESULT KvapiVidStd2IoStd(int vidStd, int& ioStdValue, int& ioStdSubValue)
{
    return KvapiVidStd2IoStd(vidStd, KVAPI_VIDLNK_SINGLE, ioStdValue, ioStdSubValue);
}

// Gives the rate of one link, not of the whole picture, and follows the same choice as
// KvapiVidStd2IoStd: a 12G-family standard runs at 12G over SMPTE 2082 but at 3G per link
// otherwise. A link standard that does not fit, or a code in no family, gives -1.
int GetSdiRate(int vidStd, int linkStd)
{
    if (!LinkStdFits(vidStd, linkStd))
        return -1;
    if (KvVidStdIs12gFamily(vidStd))
        return linkStd == KVAPI_VIDLNK_4K_SMPTE2082 ? KVAPI_SDIRATE_12G : KVAPI_SDIRATE_3G;
    if (KvVidStdIs6gFamily(vidStd))
        return linkStd == KVAPI_VIDLNK_4K_SMPTE2081 ? KVAPI_SDIRATE_6G : KVAPI_SDIRATE_HD;
    if (KvVidStdIs3gFamily(vidStd))
        return KVAPI_SDIRATE_3G;
    if (KvVidStdIsHdFamily(vidStd))
        return KVAPI_SDIRATE_HD;
    if (KvVidStdIsSdFamily(vidStd))
        return KVAPI_SDIRATE_SD;
    return -1;
}
