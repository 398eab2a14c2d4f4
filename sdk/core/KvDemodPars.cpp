/*
 * Holds demodulator parameters as one record chosen by modulation type, checks them, and converts
 * them to and from the compact form of a type plus three integers. SetModType is the step that
 * picks the record; the accessors such as DvbS() and Qam() give null for a record that is not
 * held, and the other methods use them to find their branch. FromModControl stores values without
 * judging them, so CheckValidity has to be called separately. A new modulation family needs a
 * branch in SetModType, CheckValidity and both conversions.
 */
#include <kvapi/KvDemodPars.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace Kvapi {

namespace {

bool OneOf(int32_t v, std::initializer_list<int32_t> set)
{
    return std::find(set.begin(), set.end(), v) != set.end();
}

bool InRange(int32_t v, int32_t lo, int32_t hi)
{
    return v >= lo && v <= hi;
}

bool SymbolRateOk(int32_t rate)
{
    // The not-given marker is accepted whatever its sign; otherwise only negative rates fail, so 0
    // passes.
    return rate == KVAPI_SYMRATE_NOT_GIVEN || rate >= 0;
}

// A finite value within [lo, hi]: NaN and the infinities fail.
bool FiniteIn(double v, double lo, double hi)
{
    return std::isfinite(v) && v >= lo && v <= hi;
}

// Code rates that a MODCOD entry of each modulation type may name.
struct ModcodRow {
    int32_t modType;
    // An initializer_list only refers to its numbers and does not own them. They live as long as
    // the table below; a row built as a temporary and copied elsewhere could outlive its numbers.
    std::initializer_list<int32_t> rates;
};

// Types are searched for, so row order does not matter and gaps are allowed: 63 has no row and is
// refused as a type.
const ModcodRow kModcodRows[] = {
    {32, {0, 1, 2, 3, 4, 7, 8, 9, 10, 11, 12, 18, 19, 20, 21, 22, 23, 24, 25, 33}},
    {33, {1, 2, 4, 10, 11, 12, 23, 27, 29, 32, 33, 34}},
    {34, {1, 2, 3, 4, 10, 11, 12, 23, 24, 27, 28, 29, 32, 33, 34, 36, 37}},
    {35, {1, 2, 3, 4, 11, 12, 33, 35, 36}},
    {60, {26, 27}},
    {61, {0, 1, 10, 24, 26}},
    {62, {1}},
    {64, {33}},
    {65, {2, 36}},
    {66, {2, 33}},
    {67, {1, 30, 31, 35}},
};

// Tells an unknown type from a known type with a wrong rate. Type 62 with rate 1 passes, type 62
// with rate 2 gives KVAPI_E_INVALID_RATE, and type 63 gives KVAPI_E_INVALID_MODTYPE.
KVAPI_RESULT CheckModcod(const KvDemodModcod& key)
{
    for (const ModcodRow& row : kModcodRows) {
        if (row.modType == key.m_ModType)
            return OneOf(key.m_CodeRate, row.rates) ? KVAPI_OK : KVAPI_E_INVALID_RATE;
    }
    return KVAPI_E_INVALID_MODTYPE;
}

KVAPI_RESULT Check(const KvDemodParsDvbS& r)
{
    // As in the other checks, the first field that fails decides the result, so the order of the
    // tests determines which error a caller sees when several fields are wrong.
    if (!(InRange(r.m_CodeRate, 0, 6) || r.m_CodeRate == 15))
        return KVAPI_E_INVALID_RATE;
    if (!OneOf(r.m_SpecInv, {0, 0x10, 0x30}))
        return KVAPI_E_INVALID_MODPARS;
    return SymbolRateOk(r.m_SymbolRate) ? KVAPI_OK : KVAPI_E_INVALID_SYMRATE;
}

KVAPI_RESULT Check(const KvDemodParsQam& r, ModulationType type)
{
    // Annex value 3 is allowed only with QAM64 and QAM256, and only then is the interleaving
    // looked at. For annex values 1 and 2 any interleaving passes.
    const bool annexB = r.m_Annex == 3;
    if (!InRange(r.m_Annex, 1, 3) || (annexB && type != KVAPI_MOD_QAM64 && type != KVAPI_MOD_QAM256))
        return KVAPI_E_INVALID_J83ANNEX;
    if (annexB && !(InRange(r.m_Interleaving, 0, 10) || OneOf(r.m_Interleaving, {12, 14, 15})))
        return KVAPI_E_INVALID_INTERLVNG;
    return SymbolRateOk(r.m_SymbolRate) ? KVAPI_OK : KVAPI_E_INVALID_SYMRATE;
}

KVAPI_RESULT Check(const KvDemodParsDvbT& r)
{
    // Apart from the code rate, each field has its own group of four bits, from 0xF for the
    // bandwidth up to 0xF0000 for the transmission mode. That lets the conversions pack them into
    // one integer, so a value accepted here must stay within its group.
    if (!OneOf(r.m_CodeRate, {0, 1, 2, 4, 6, 15}))
        return KVAPI_E_INVALID_RATE;
    if (!InRange(r.m_Bandwidth, 1, 4))
        return KVAPI_E_INVALID_BANDWIDTH;
    if (!OneOf(r.m_Constellation, {0x10, 0x20, 0x30, 0xF0}))
        return KVAPI_E_INVALID_CONSTEL;
    if (!OneOf(r.m_Guard, {0x100, 0x200, 0x300, 0x400, 0xF00}))
        return KVAPI_E_INVALID_GUARD;
    if (!OneOf(r.m_Interleaving, {0x1000, 0x2000, 0xF000}))
        return KVAPI_E_INVALID_INTERLVNG;
    if (!OneOf(r.m_TransMode, {0x10000, 0x20000, 0x30000, 0xF0000}))
        return KVAPI_E_INVALID_TRANSMODE;
    return KVAPI_OK;
}

KVAPI_RESULT Check(const KvDemodParsIsdbt& r)
{
    if (!OneOf(r.m_Bandwidth, {0x10, 0x20, 0x30, 0x40}))
        return KVAPI_E_INVALID_BANDWIDTH;
    if (!InRange(r.m_SubChannel, 0, 41))
        return KVAPI_E_INVALID_SUBCH;
    return OneOf(r.m_NumSegments, {1, 3, 13}) ? KVAPI_OK : KVAPI_E_INVALID_NUMSEGM;
}

KVAPI_RESULT Check(const KvDemodParsIq& r)
{
    if (!InRange(r.m_IqDataType, 0, 1))
        return KVAPI_E_INVALID_ARG;
    // Either one of six fixed bandwidths or any value from 80000000 to 248000000; what lies
    // between 10000000 and 80000000 is refused.
    if (!(OneOf(r.m_Bandwidth, {1700000, 5000000, 6000000, 7000000, 8000000, 10000000}) ||
          InRange(r.m_Bandwidth, 80000000, 248000000)))
        return KVAPI_E_INVALID_BANDWIDTH;
    return KVAPI_OK;
}

// Each tuner standard has its own bandwidths. An unknown standard gives false, but the caller has
// already limited it to 1..5 so that it can report KVAPI_E_INVALID_MODE instead.
bool TunerBandwidthOk(int32_t std, int32_t bw)
{
    switch (std) {
    case 1:
        return OneOf(bw, {6000000, 8000000});
    case 2:
    case 3:
        return bw == 6000000;
    case 4:
        return OneOf(bw, {1700000, 6000000, 7000000, 8000000, 10000000});
    case 5:
        return bw == 8000000;
    default:
        return false;
    }
}

KVAPI_RESULT Check(const KvDemodParsIq2954& r)
{
    // The intermediate frequency is left to the service, which knows the tuner's range.
    const bool switchesOk = InRange(r.m_DcNotch, -1, 1) && InRange(r.m_HighPass, -1, 4) &&
                            InRange(r.m_IfNotch, -1, 1) && InRange(r.m_IfNotch2, -1, 1) &&
                            InRange(r.m_LpfCutOff, -1, 4) && InRange(r.m_LpfOffset, -1, 3);
    if (!switchesOk)
        return KVAPI_E_INVALID_ARG;
    if (!InRange(r.m_TunerStd, 1, 5))
        return KVAPI_E_INVALID_MODE;
    if (!TunerBandwidthOk(r.m_TunerStd, r.m_TunerBandwidth))
        return KVAPI_E_INVALID_BANDWIDTH;
    for (const KvDemodIq2954Coef& c : r.m_FilterCoefs) {
        // One coefficient outside -1..1, or not a number, refuses the whole set.
        if (!FiniteIn(c.m_Coef, -1.0, 1.0))
            return KVAPI_E_INVALID_ARG;
    }
    return FiniteIn(r.m_ScaleFactor, 0.0, 1.0) ? KVAPI_OK : KVAPI_E_INVALID_ARG;
}

KVAPI_RESULT Check(const KvDemodParsDvbS2& r, ModulationType type)
{
    // The fixed type leaves no choice: code rate 15, pilots 3 and frame code 12 are required. The
    // other types also accept these values among several. Their code rates skip 13, 14, 16 and 17.
    const bool fixed = type == KVAPI_MOD_DVBS2_FIXED;
    const bool rateOk = fixed ? r.m_CodeRate == 15
                              : InRange(r.m_CodeRate, 0, 12) || r.m_CodeRate == 15 || InRange(r.m_CodeRate, 18, 37);
    if (!rateOk)
        return KVAPI_E_INVALID_RATE;
    // Both arms of the conditional state the failure: not 3 for the fixed type, outside the set
    // for the others.
    if (fixed ? r.m_Pilots != 3 : !OneOf(r.m_Pilots, {0, 1, 3}))
        return KVAPI_E_INVALID_PILOTS;
    if (!OneOf(r.m_SpecInv, {0, 0x10, 0x30}))
        return KVAPI_E_INVALID_MODPARS;
    if (fixed ? r.m_FrameCode != 12 : !OneOf(r.m_FrameCode, {0, 8, 12}))
        return KVAPI_E_INVALID_MODPARS;
    if (!SymbolRateOk(r.m_SymbolRate))
        return KVAPI_E_INVALID_SYMRATE;
    if (r.m_Hm < 0)
        return KVAPI_E_INVALID_MODPARS;
    // An empty collection passes. Otherwise the first entry refused by CheckModcod gives the
    // result, which keeps its distinction between type and rate errors.
    for (const auto& entry : r.m_Modcods) {
        if (const KVAPI_RESULT res = CheckModcod(entry.first); res != KVAPI_OK)
            return res;
    }
    return KVAPI_OK;
}

}  // namespace

KVAPI_RESULT KvDemodPars::SetModType(ModulationType type)
{
    // Setting the same type again keeps the record with its current values; it is no way to
    // restore defaults.
    if (type == m_ModulationType)
        return KVAPI_OK;
    // The old record goes before the new type is known to be accepted. After
    // KVAPI_E_INVALID_MODTYPE the object is therefore unset and its earlier parameters are gone.
    m_Record = std::monostate{};
    m_ModulationType = KVAPI_MOD_UNSET;
    if (type == KVAPI_MOD_UNSET)
        return KVAPI_OK;
    // The first test that matches picks the record, which starts with its default values.
    if (type == KVAPI_MOD_DVBS)
        m_Record = KvDemodParsDvbS{};
    else if (Kvapi::IsQam(type))
        m_Record = KvDemodParsQam{};
    else if (Kvapi::IsDvbT(type))
        m_Record = KvDemodParsDvbT{};
    else if (Kvapi::IsAtsc(type))
        m_Record = KvDemodParsAtsc{};
    else if (Kvapi::IsDvbT2(type))
        m_Record = KvDemodParsDvbT2{};
    else if (Kvapi::IsIsdbt(type))
        m_Record = KvDemodParsIsdbt{};
    else if (Kvapi::IsIq(type))
        m_Record = KvDemodParsIq{};
    else if (Kvapi::IsIq2954(type))
        m_Record = KvDemodParsIq2954{};
    else if (IsDvbS2Demod(type))
        m_Record = KvDemodParsDvbS2{};
    else if (Kvapi::IsDvbC2(type))
        m_Record = KvDemodParsDvbC2{};
    else if (Kvapi::IsDab(type))
        m_Record = KvDemodParsDab{};
    else if (Kvapi::IsAtsc3(type))
        m_Record = KvDemodParsAtsc3{};
    else
        return KVAPI_E_INVALID_MODTYPE;
    // Set only once a record exists, so type and record change together.
    m_ModulationType = type;
    return KVAPI_OK;
}

bool KvDemodPars::IsQamAnnexAC() const
{
    // Qam() is null for other modulation types, and the answer is then false.
    const KvDemodParsQam* q = Qam();
    return q != nullptr && (q->m_Annex == 2 || q->m_Annex == 1);
}

bool KvDemodPars::IsQamAnnexB() const
{
    const KvDemodParsQam* q = Qam();
    return q != nullptr && q->m_Annex == 3;
}

// The held record selects the rules. The type is passed on only for QAM and DVB-S2, where types
// sharing a record have different limits. DAB has nothing to check, and an object without a record
// is refused, so unset parameters are not valid.
KVAPI_RESULT KvDemodPars::CheckValidity() const
{
    const ModulationType type = m_ModulationType;
    if (const auto* r = DvbS())
        return Check(*r);
    if (const auto* r = Qam())
        return Check(*r, type);
    if (const auto* r = DvbT())
        return Check(*r);
    if (const auto* r = Atsc())
        return OneOf(r->m_Constellation, {0, 1, 3}) ? KVAPI_OK : KVAPI_E_INVALID_CONSTEL;
    if (const auto* r = DvbT2()) {
        if (!InRange(r->m_Bandwidth, 0, 5))
            return KVAPI_E_INVALID_BANDWIDTH;
        return InRange(r->m_T2Profile, 0, 1) ? KVAPI_OK : KVAPI_E_INVALID_T2PROFILE;
    }
    if (const auto* r = Isdbt())
        return Check(*r);
    if (const auto* r = Iq())
        return Check(*r);
    if (const auto* r = Iq2954())
        return Check(*r);
    if (const auto* r = DvbS2())
        return Check(*r, type);
    if (const auto* r = DvbC2())
        return OneOf(r->m_Bandwidth, {6, 8}) ? KVAPI_OK : KVAPI_E_INVALID_BANDWIDTH;
    if (Dab() != nullptr)
        return KVAPI_OK;
    if (const auto* r = Atsc3())
        return InRange(r->m_Bandwidth, 0, 2) ? KVAPI_OK : KVAPI_E_INVALID_BANDWIDTH;
    return KVAPI_E_INVALID_MODTYPE;
}

KVAPI_RESULT KvDemodPars::FromModControl(ModulationType modType, int32_t x0, int32_t x1, int32_t x2)
{
    // When the type is unchanged the record stays, and fields this form does not carry keep their
    // values, such as m_Hm and m_Modcods for DVB-S2.
    if (const KVAPI_RESULT r = SetModType(modType); r != KVAPI_OK)
        return r;
    if (auto* r = DvbS()) {
        r->m_CodeRate = x0;
        r->m_SpecInv = x1 & 0x30;
        r->m_SymbolRate = x2;
    } else if (auto* r = Qam()) {
        r->m_Annex = x0 & 0xF;
        r->m_Interleaving = x1 & 0xF;
        r->m_SymbolRate = x2;
    } else if (auto* r = DvbT()) {
        r->m_CodeRate = x0;
        // x1 holds five fields of four bits each, kept in place without shifting. For example
        // 0x31121 gives bandwidth 1, constellation 0x20, guard 0x100, interleaving 0x1000 and
        // transmission mode 0x30000.
        r->m_Bandwidth = x1 & 0xF;
        r->m_Constellation = x1 & 0xF0;
        r->m_Guard = x1 & 0xF00;
        r->m_Interleaving = x1 & 0xF000;
        r->m_TransMode = x1 & 0xF0000;
    } else if (auto* r = Atsc()) {
        r->m_Constellation = x0 & 3;
    } else if (auto* r = Iq()) {
        // The compact form carries only the sample rate, in x1; the bandwidth and data type are
        // set to fixed values, even when the type was already IQ.
        r->m_Bandwidth = 8000000;
        r->m_IqDataType = 0;
        r->m_SampleRate = x1;
    } else if (auto* r = DvbS2()) {
        r->m_CodeRate = x0;
        // x1 is split into pilots in bits 0..1, frame code in bits 2..3 and inversion in bits
        // 4..5. For example 0x1B gives 3, 8 and 0x10.
        r->m_Pilots = x1 & 3;
        r->m_SpecInv = x1 & 0x30;
        r->m_FrameCode = x1 & 0xC;
        r->m_SymbolRate = x2;
    } else if (DvbT2() != nullptr || Isdbt() != nullptr || Iq2954() != nullptr || DvbC2() != nullptr) {
        // SetModType has already succeeded, so the object has the requested type even though the
        // call fails.
        return KVAPI_E_NOT_SUPPORTED;
    } else if (modType != KVAPI_MOD_UNSET) {
        return KVAPI_E_INVALID_MODTYPE;  // DAB and ATSC 3.0 have no such form
    }
    return KVAPI_OK;
}

KVAPI_RESULT KvDemodPars::ToModControl(ModulationType& modType, int32_t& x0, int32_t& x1, int32_t& x2) const
{
    modType = m_ModulationType;
    // Words a type does not use stay -1, such as x1 and x2 for ATSC. The outputs are written on
    // failure too.
    x0 = x1 = x2 = -1;
    if (const auto* r = DvbS()) {
        x0 = r->m_CodeRate;
        x1 = r->m_SpecInv & 0x30;
        x2 = r->m_SymbolRate;
    } else if (const auto* r = Qam()) {
        x0 = r->m_Annex & 0xF;
        x1 = r->m_Interleaving;
        x2 = r->m_SymbolRate;
    } else if (const auto* r = DvbT()) {
        x0 = r->m_CodeRate;
        // The reverse of the split in FromModControl. Each field is masked to its own four bits so
        // that it cannot alter its neighbours.
        x1 = (r->m_Bandwidth & 0xF) | (r->m_Constellation & 0xF0) | (r->m_Guard & 0xF00) |
             (r->m_Interleaving & 0xF000) | (r->m_TransMode & 0xF0000);
    } else if (const auto* r = Atsc()) {
        x0 = r->m_Constellation & 3;
    } else if (const auto* r = Iq()) {
        // Bandwidth and data type are not passed on, so a trip through this form returns them as
        // 8000000 and 0.
        x1 = r->m_SampleRate;
    } else if (const auto* r = DvbS2()) {
        x0 = r->m_CodeRate;
        x1 = (r->m_SpecInv & 0x30) | (r->m_FrameCode & 0xC) | (r->m_Pilots & 3);
        x2 = r->m_SymbolRate;
    } else if (DvbT2() != nullptr || Isdbt() != nullptr || Iq2954() != nullptr || DvbC2() != nullptr) {
        return KVAPI_E_NOT_SUPPORTED;
    } else {
        // DAB and ATSC 3.0 end here, and so does an unset object, although FromModControl accepts
        // the unset type.
        return KVAPI_E_INVALID_MODTYPE;
    }
    return KVAPI_OK;
}

}  // namespace Kvapi
