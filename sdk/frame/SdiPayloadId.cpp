/*
 * Translates between SDI video standards and 32-bit payload identifiers, and recognises a standard
 * from a measured signal. VidStd2PayloadId picks the payload type and scan flags for a standard
 * and its link, then adds the rate code. StandardOfPayloadId goes the other way: payload type and
 * flags select a table, and the rate code indexes it. Both MxVidStdPropsSdi constructors use it;
 * the measuring one accepts the result only if the raster agrees and otherwise tries a fixed list
 * of candidates in order. When nothing matches, the constructors do not call Set.
 */
#include "frame/SdiPayloadId.h"

#include <kvapi/KvVidStd.h>

#include <array>
#include <cmath>

#include "video/MxFramePropsSdi.h"
#include "video/MxVidStdPropsSdi.h"

namespace {

struct RateEntry {
    int code, num, den;
};
// RateCode and RateOfCode both search this table, so a rate added here works in both directions;
// the ByRate tables further down are indexed by the same codes.
constexpr RateEntry kRates[] = {{2, 24000, 1001}, {3, 24, 1},  {4, 48000, 1001}, {5, 25, 1},
                                {6, 30000, 1001}, {7, 30, 1},  {8, 48, 1},       {9, 50, 1},
                                {10, 60000, 1001}, {11, 60, 1}};

// Set in every identifier built here, even for a standard out of range, so the result is never 0,
// the value the measuring constructor takes as no identifier. It lies below the link index bits.
constexpr uint32_t kBuiltBySystem = 1u << 24;

// Link index 0..3 in bits 30-31 of a quad-link identifier; another index sets nothing.
uint32_t QuadLinkBits(int linkIndex)
{
    // The cast comes before the shift because indexes 2 and 3 reach bit 31: index 2 gives
    // 0x80000000.
    return linkIndex >= 0 && linkIndex <= 3 ? static_cast<uint32_t>(linkIndex) << 30 : 0;
}

}  // namespace

int SdiPayloadId::GetLinkIndex() const
{
    switch (GetPayloadType()) {
    case TYPE_2160_QUAD_3GA:
    case TYPE_2160_QUAD_3GB:
        // The value is unsigned, so the shift brings in zeros and no mask is needed: 0x8100C997
        // gives 2.
        return static_cast<int>(m_Value >> 30);
    case TYPE_2160_6G:
    case TYPE_2160_12G:
        return static_cast<int>(m_Value >> 29);
    default:
        return static_cast<int>(m_Value >> 28);
    }
}

int SdiPayloadId::RateCode(int num, int den)
{
    // Cross-multiplying compares the fractions without rounding or reducing them, so 50/2 finds
    // the code of 25/1. The 64-bit products cannot overflow. Without the test of den, 0/0 would
    // match the first entry.
    for (const RateEntry& r : kRates)
        if (int64_t{r.num} * den == int64_t{num} * r.den && den != 0)
            return r.code;
    return 0;
}

// Leaves num and den untouched when it returns false.
bool SdiPayloadId::RateOfCode(int code, int& num, int& den)
{
    for (const RateEntry& r : kRates)
        if (r.code == code) {
            num = r.num;
            den = r.den;
            return true;
        }
    return false;
}

uint32_t VidStd2PayloadId(int vidStd, int linkStd, int linkIndex, bool flag)
{
    if (vidStd < KVAPI_VIDSTD_FIRST_SDI || vidStd > KVAPI_VIDSTD_LAST_SDI)
        return kBuiltBySystem;
    uint32_t id = 0;
    // 1080p level B, also for a 2160-line level-B standard that is not sent over a quad link.
    auto levelB1080 = [flag] { return 0x408Au | (flag ? 1u << 30 : 0); };
    switch (vidStd) {
    case 48:
    case 50:
    case 52:
        // The link index counts only for the quad link. With any other link standard the type is
        // 0x89, which StandardOfPayloadId reads back as the 1080-line standard: 48 at rate code 9
        // comes back as 54.
        id = linkStd == 3 ? 0xC0CE : linkStd == 0 ? 0xC097 | QuadLinkBits(linkIndex) : 0xC089;
        break;
    case 54:
    case 56:
    case 58:
        id = 0xC089;
        break;
    case 49:
    case 51:
    case 53:
        // The flag sits in bit 29 here, not in bit 30 as in levelB1080, because the quad link
        // index takes bits 30 and 31. Standard 49 on link 1 with the flag set becomes 0x61004998.
        id = linkStd == 0 ? 0x4098 | (flag ? 1u << 29 : 0) | QuadLinkBits(linkIndex) : levelB1080();
        break;
    case 55:
    case 57:
    case 59:
        id = levelB1080();
        break;
    case 60:
    case 61:
    case 62:
    case 63:
    case 64:
        id = linkStd == 2 ? 0xC0C0 : linkStd == 0 ? 0xC097 | QuadLinkBits(linkIndex) : 0xC085;
        break;
    case 65:
    case 66:
    case 67:
        id = 0x0085;
        break;
    case 86:
    case 87:
        id = 0x0081;
        break;
    default:
        // Bits 14 and 15 tell these apart: 68 to 72 set both, while 73 to 77 set only the picture
        // bit, which StandardOfPayloadId reads as segmented frames.
        if (vidStd >= 68 && vidStd <= 72)
            id = 0xC085;
        else if (vidStd >= 73 && vidStd <= 77)
            id = 0x4085;
        else  // 78..85
            id = 0x4084;
        break;
    }
    const MxFramePropsSdi geometry(vidStd);
    // The rate code goes into bits 8-11, which the values above leave clear: 0xC0CE with code 9
    // becomes 0xC9CE.
    id |= static_cast<uint32_t>(SdiPayloadId::RateCode(geometry.GetRateNum(), geometry.GetRateDen())) << 8;
    return id | kBuiltBySystem;
}

namespace {

// The standard and link standard an identifier names; false when it names none.
bool StandardOfPayloadId(SdiPayloadId p, int& vidStd, int& linkStd)
{
    const int r = p.GetRateCode();
    const bool progressive = p.IsProgressivePicture();
    const bool transport = p.IsProgressiveTransport();
    linkStd = -1;
    vidStd = -1;
    // Standards by rate code 2..11; 0 where the code names none.
    using ByRate = std::array<int, 12>;
    // The rate code has four bits and can reach 15, so it is checked against the 12 table entries
    // before it is used as an index.
    auto pick = [&](const ByRate& t) {
        vidStd = r < 12 && t[r] != 0 ? t[r] : -1;
        return vidStd != -1;
    };
    //                       0  1  2   3   4  5   6   7   8  9   10  11
    static constexpr ByRate kSd{0, 0, 0, 0, 0, 87, 86, 0, 0, 0, 0, 0};
    static constexpr ByRate k720{0, 0, 78, 79, 0, 80, 81, 82, 0, 83, 84, 85};
    static constexpr ByRate k1080i{0, 0, 0, 0, 0, 65, 66, 67, 0, 0, 0, 0};
    static constexpr ByRate k1080p{0, 0, 68, 69, 0, 70, 71, 72, 0, 0, 0, 0};
    static constexpr ByRate k1080psf{0, 0, 73, 74, 0, 75, 76, 77, 0, 0, 0, 0};
    static constexpr ByRate k3gA{0, 0, 0, 0, 0, 0, 0, 0, 0, 54, 56, 58};
    static constexpr ByRate k3gB{0, 0, 0, 0, 0, 0, 0, 0, 0, 55, 57, 59};
    // Holds the standards of both k6g and k12g, since the quad type covers all these rates while
    // the single-link types divide them.
    static constexpr ByRate kQuadA{0, 0, 60, 61, 0, 62, 63, 64, 0, 48, 50, 52};
    static constexpr ByRate kQuadB{0, 0, 0, 0, 0, 0, 0, 0, 0, 49, 51, 53};
    static constexpr ByRate k6g{0, 0, 60, 61, 0, 62, 63, 64, 0, 0, 0, 0};
    static constexpr ByRate k12g{0, 0, 0, 0, 0, 0, 0, 0, 0, 48, 50, 52};
    switch (p.GetPayloadType()) {
    case SdiPayloadId::TYPE_SD:
        return pick(kSd);
    case SdiPayloadId::TYPE_720:
        return progressive && pick(k720);
    case SdiPayloadId::TYPE_1080_HD:
        // An interlaced picture over progressive transport is a contradiction and names no
        // standard.
        if (!progressive)
            return !transport && pick(k1080i);
        return pick(transport ? k1080p : k1080psf);
    case SdiPayloadId::TYPE_1080_3GA:
        return progressive && pick(k3gA);
    case SdiPayloadId::TYPE_1080_3GB:
        return pick(k3gB);
    case SdiPayloadId::TYPE_2160_QUAD_3GA:
        // Set before the rate is looked up, so linkStd means something only when the function
        // returns true.
        linkStd = KVAPI_VIDLNK_4K_QUAD_2SI;
        return progressive && pick(kQuadA);
    case SdiPayloadId::TYPE_2160_QUAD_3GB:
        linkStd = KVAPI_VIDLNK_4K_QUAD_2SI;
        return progressive && pick(kQuadB);
    case SdiPayloadId::TYPE_2160_6G:
        linkStd = KVAPI_VIDLNK_4K_SMPTE2081;
        return progressive && pick(k6g);
    case SdiPayloadId::TYPE_2160_12G:
        linkStd = KVAPI_VIDLNK_4K_SMPTE2082;
        return progressive && pick(k12g);
    default:
        return false;
    }
}

// Whether a measurement fits a standard's geometry: blanking and active words per line, the field-1
// lines and the total lines.
bool GeometryFits(const MxFramePropsSdi& g, int f1, int f2, int hb, int active)
{
    // Field 2 needs no test of its own: the first field and the total fix it, as in 563 + 562 =
    // 1125.
    return g.IsValid() && hb == g.GetNumHancSymbols(true) && active == g.GetNumActiveSymbols() &&
           f1 == g.GetLastLine(1) - g.GetFirstLine(1) + 1 && f1 + f2 == g.CountLines();
}

// Candidates of a measurement without a usable payload identifier, in the order they are tried:
// standards that share a geometry are told apart by this order and by the checks below.
constexpr int kCandidateOrder[] = {86, 87, 78, 79, 80, 81, 82, 83, 84, 85, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77,
                                   65, 66, 67, 54, 55, 56, 57, 58, 59, 48, 49, 50, 51, 52, 53, 60, 61, 62, 63, 64};
constexpr int kNumCandidates = sizeof(kCandidateOrder) / sizeof(kCandidateOrder[0]);

// Built once, on the first call. Entry i belongs to kCandidateOrder[i], and the constructor relies
// on the two staying in step.
const std::array<MxFramePropsSdi, kNumCandidates>& CandidateGeometries()
{
    static const auto geometries = [] {
        std::array<MxFramePropsSdi, kNumCandidates> g;
        for (int i = 0; i < kNumCandidates; i++)
            g[i].SetVidStd(kCandidateOrder[i]);
        return g;
    }();
    return geometries;
}

bool CandidatePasses(const MxFramePropsSdi& c, int f1, int f2, int hb, int active, double rate, bool levelB,
                     uint32_t payloadId, int linkKind)
{
    if (!GeometryFits(c, f1, f2, hb, active))
        return false;
    if (c.HasTwoFields() && f2 == 0)
        return false;
    // Level A and level B can share a raster, so the receiver's levelB flag decides between them.
    if (c.Is3g() && levelB != c.IsLevelB())
        return false;
    // The tolerance of 1/10000 still separates 24 from 24000/1001: they differ by about 0.024, and
    // 24 allows 0.0024.
    const double candidateRate = c.GetFps();
    // Written so that a rate the receiver could not measure (NaN) matches no candidate.
    if (!(std::fabs(rate - candidateRate) <= candidateRate / 10000))
        return false;
    const int code = c.GetVidStd();
    const bool psf = c.IsHd() && code >= 73 && code <= 77;
    // Without an identifier, segmented frames at 25 or 30 look like interlaced video, so 75 to 77
    // are passed over and 65 to 67 get their turn. 73 and 74 stay because no interlaced standard
    // in the list has their rates.
    if (psf && payloadId == 0 && code != 73 && code != 74)
        return false;
    if (c.IsHd() && payloadId != 0) {
        const SdiPayloadId p(payloadId);
        // With an identifier, segmented frames are accepted only through the identifier itself,
        // before the candidates are tried.
        if (psf)
            return false;
        if (c.HasTwoFields() && (p.IsProgressivePicture() || p.IsProgressiveTransport()))
            return false;
        if (c.IsLevelB() && p.GetPayloadType() != SdiPayloadId::TYPE_1080_3GB)
            return false;
        if (c.Is3g() && !c.IsLevelB() && p.GetPayloadType() == SdiPayloadId::TYPE_1080_3GB)
            return false;
    }
    // Link kinds 3 and 4 carry only 2160-line standards here. Without this test 54 would be found
    // first, as it stands before 48 in the list.
    if ((linkKind == 3 || linkKind == 4) && !c.Is4k())
        return false;
    return true;
}

}  // namespace

MxVidStdPropsSdi::MxVidStdPropsSdi(uint32_t payloadId)
{
    int vidStd, linkStd;
    if (StandardOfPayloadId(SdiPayloadId(payloadId), vidStd, linkStd))
        Set(vidStd, linkStd);
}

MxVidStdPropsSdi::MxVidStdPropsSdi(int field1Lines, int field2Lines, int hblankSymbols, int activeSymbols, double rate,
                                   bool levelB, uint32_t payloadId, int linkKind)
{
    int found = -1;
    // An identifier that names a standard whose geometry the measurement confirms decides.
    int vidStd, linkStd;
    if (payloadId != 0 && StandardOfPayloadId(SdiPayloadId(payloadId), vidStd, linkStd)) {
        const MxFramePropsSdi g(vidStd);
        // Rate, levelB and linkKind are not consulted on this path: 0x0100C98A gives 55 even when
        // levelB is false.
        if (GeometryFits(g, field1Lines, field2Lines, hblankSymbols, activeSymbols))
            found = vidStd;
    }
    if (found == -1) {
        const auto& candidates = CandidateGeometries();
        for (int i = 0; i < kNumCandidates && found == -1; i++)
            if (CandidatePasses(candidates[i], field1Lines, field2Lines, hblankSymbols, activeSymbols, rate, levelB,
                                payloadId, linkKind))
                found = kCandidateOrder[i];
    }
    if (found == -1)
        return;
    // A 2160-line standard is only known on one 6G or 12G link; otherwise it stays unset.
    int link = -1;
    // The link standard comes from linkKind alone; the one read from the identifier is not used.
    if (KvVidStdIs4k(found))
        link = linkKind == 3 ? KVAPI_VIDLNK_4K_SMPTE2081 : linkKind == 4 ? KVAPI_VIDLNK_4K_SMPTE2082 : -1;
    Set(found, link);
}
