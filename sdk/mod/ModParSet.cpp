/*
 * Checks a modulation parameter set and answers with the first rule it breaks. CheckValidity goes
 * through channel modelling, the CID settings, the rules of the modulation type and the SFN
 * settings, in that order. The type decides how m_Extra0 to m_Extra2 are read: as packed bit
 * fields, as plain numbers, or not at all when the check passes to the record in m_pStdPars.
 * IsDvbS2X feeds the type rules as well as the satellite restrictions, so a change to it moves
 * several checks at once.
 */
#include "mod/ModParSet.h"

#include "mod/DvbS2Modcod.h"

namespace {

bool In(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

// Bits [shift, shift + 4) of a word, read without sign.
int Nibble(int32_t word, int shift) { return static_cast<int>((static_cast<uint32_t>(word) >> shift) & 0xF); }

bool IsLegacyRollOff(int code) { return code == 0 || code == 6 || code == 7 || code == 8 || code == 0xFF; }
// The legacy set plus codes 3 to 5; IsDvbS2X relies on the same three codes to tell that a set
// needs S2X.
bool IsS2XRollOff(int code) { return code == 0 || In(code, 3, 8) || code == 0xFF; }

KVAPI_RESULT CheckDvbS(const ModParSet& s)
{
    if (!In(s.m_Extra0, 0, 6))
        return KVAPI_E_INVALID_RATE;
    return IsLegacyRollOff(s.RollOffCode()) ? KVAPI_OK : KVAPI_E_INVALID_ROLLOFF;
}

// m_Extra1 packs five fields into nibbles from bit 0 up: bandwidth, constellation, guard,
// interleaving and mode. No field may be 0, so an unset word already fails at the bandwidth. For
// example 0x21214 passes, 0x31214 is refused because mode 3 meets interleaving 1, and 0x32214
// passes again.
KVAPI_RESULT CheckDvbT(const ModParSet& s)
{
    const int32_t rate = s.m_Extra0;
    if (rate != 0 && rate != 1 && rate != 2 && rate != 4 && rate != 6)
        return KVAPI_E_INVALID_RATE;
    const int32_t x1 = s.m_Extra1;
    if (!In(Nibble(x1, 0), 1, 4))
        return KVAPI_E_INVALID_BANDWIDTH;
    if (!In(Nibble(x1, 4), 1, 3))
        return KVAPI_E_INVALID_CONSTEL;
    if (!In(Nibble(x1, 8), 1, 4))
        return KVAPI_E_INVALID_GUARD;
    const int interleaving = Nibble(x1, 12);
    if (!In(interleaving, 1, 2))
        return KVAPI_E_INVALID_INTERLVNG;
    const int mode = Nibble(x1, 16);
    if (!In(mode, 1, 3))
        return KVAPI_E_INVALID_TRANSMODE;
    // The 4k mode has no native interleaver here: only the in-depth one.
    if (mode == 3 && interleaving == 1)
        return KVAPI_E_INVALID_INTERLVNG;
    return KVAPI_OK;
}

// The MODCOD lookup runs first, so its error wins over a bad bit elsewhere in the word. After it,
// bits 4, 5 and 18 to 31 of m_Extra1 must be zero, and the lowest two bits may hold only 0 or 1.
KVAPI_RESULT CheckDvbS2(const ModParSet& s)
{
    const int type = s.m_ModulationType;
    const int32_t x1 = s.m_Extra1;
    int row;
    if (KVAPI_RESULT r = LookupDvbS2Modcod(type, s.m_Extra0, x1 & 0xC, row); r != KVAPI_OK)
        return r;
    if ((static_cast<uint32_t>(x1) & 0xFFFC0030u) != 0)
        return KVAPI_E_INVALID_ARG;
    if ((x1 & 3) > 1)
        return KVAPI_E_INVALID_ARG;
    if (!IsS2XRollOff(s.RollOffCode()))
        return KVAPI_E_INVALID_ROLLOFF;
    switch ((x1 >> 6) & 3) {
    case 2:
        // Value 2 is allowed only for 16APSK and 32APSK sets that stay within plain S2. A 16APSK
        // set with roll-off code 4 counts as S2X and is therefore refused.
        if ((type == Kvapi::KVAPI_MOD_DVBS2_16APSK || type == Kvapi::KVAPI_MOD_DVBS2_32APSK) && !s.IsDvbS2X())
            return KVAPI_OK;
        return KVAPI_E_INVALID_CONSTEL;
    case 3:
        return KVAPI_E_INVALID_ARG;
    default:
        return KVAPI_OK;
    }
}

KVAPI_RESULT CheckRollOffOnly(const ModParSet& s, bool (*rollOffValid)(int))
{
    // Only bits 8 to 15 may be set; the caller picks the set of roll-off codes through the
    // function pointer.
    if ((static_cast<uint32_t>(s.m_Extra1) & 0xFFFF00FFu) != 0)
        return KVAPI_E_INVALID_ARG;
    return rollOffValid(s.RollOffCode()) ? KVAPI_OK : KVAPI_E_INVALID_ROLLOFF;
}

KVAPI_RESULT CheckDtmb(const ModParSet& s)
{
    const int32_t x0 = s.m_Extra0;
    if (!In(Nibble(x0, 0), 1, 4))
        return KVAPI_E_INVALID_BANDWIDTH;
    if (!In(Nibble(x0, 8), 1, 3))
        return KVAPI_E_INVALID_RATE;
    if (!In(Nibble(x0, 12), 1, 5))
        return KVAPI_E_INVALID_CONSTEL;
    if (!In(Nibble(x0, 16), 1, 3))
        return KVAPI_E_INVALID_FHMODE;
    if (!In(Nibble(x0, 20), 1, 3))
        return KVAPI_E_INVALID_INTERLVNG;
    // The pilot nibble matters for the pilot type only; for plain DTMB its content is ignored.
    if (s.IsDtmbPilot() && !In(Nibble(x0, 24), 1, 2))
        return KVAPI_E_INVALID_PILOTS;
    if (!In(Nibble(x0, 28), 1, 2))
        return KVAPI_E_INVALID_USEFRAMENO;
    return KVAPI_OK;
}

KVAPI_RESULT CheckT2Family51(const ModParSet& s)
{
    if (!In(s.m_Extra0, 1, 100000000))
        return KVAPI_E_INVALID_RATE;
    const uint32_t x1 = static_cast<uint32_t>(s.m_Extra1);
    // With bit 29 set, the 13-bit fields at bits 0 and 16 must differ: 0x20640064 holds 0x64 in
    // both and is refused, while 0x00640064 passes. The value -1 needs its exemption because it
    // has bit 29 set and two equal fields.
    if (s.m_Extra1 != -1 && (x1 & (1u << 29)) != 0 && (x1 & 0x1FFF) == ((x1 >> 16) & 0x1FFF))
        return KVAPI_E_INVALID_ARG;
    const int bandwidth = Nibble(s.m_Extra2, 0);
    return In(bandwidth, 0, 5) || bandwidth == 15 ? KVAPI_OK : KVAPI_E_INVALID_BANDWIDTH;
}

KVAPI_RESULT CheckQam(const ModParSet& s)
{
    const int annex = s.J83Annex();
    // An annex the hardware cannot make would only fail when the port is prepared.
    if (annex != 1 && annex != 2 && annex != 3)
        return KVAPI_E_INVALID_J83ANNEX;
    // Annexes 1 and 2 end here, so m_Extra1 is judged for annex 3 only.
    if (annex != 3)
        return KVAPI_OK;
    if (s.m_ModulationType != Kvapi::KVAPI_MOD_QAM64 && s.m_ModulationType != Kvapi::KVAPI_MOD_QAM256)
        return KVAPI_E_INVALID_J83ANNEX;
    const int32_t il = s.m_Extra1;
    return In(il, 0, 10) || il == 12 || il == 14 ? KVAPI_OK : KVAPI_E_INVALID_INTERLVNG;
}

// The per-standard record's own check; a set without the record its type needs is refused.
KVAPI_RESULT CheckRecord(const ModParSet& s)
{
    // The null test must come first, and Serves catches a record left over from another modulation
    // type before its own check runs.
    if (!s.m_pStdPars || !s.m_pStdPars->Serves(s.m_ModulationType))
        return KVAPI_E_INVALID_MODPARS;
    return s.m_pStdPars->Check();
}

KVAPI_RESULT CheckTypeRules(const ModParSet& s)
{
    const int type = s.m_ModulationType;
    switch (type) {
    case Kvapi::KVAPI_MOD_DVBS:
        return CheckDvbS(s);
    case Kvapi::KVAPI_MOD_DVBS_VARIANT:
        return KVAPI_E_INVALID_MODE;
    case Kvapi::KVAPI_MOD_DVBT:
        return CheckDvbT(s);
    case Kvapi::KVAPI_MOD_ATSC:
        if (!In(s.m_Extra0, 0, 1))
            return KVAPI_E_INVALID_CONSTEL;
        return In(s.m_Extra1, 2, 256) ? KVAPI_OK : KVAPI_E_INVALID_NUMTAPS;
    case Kvapi::KVAPI_MOD_ATSCMH:
        return In(s.m_Extra1, 2, 256) ? KVAPI_OK : KVAPI_E_INVALID_NUMTAPS;
    case Kvapi::KVAPI_MOD_DVBS2_FAMILY:
        return CheckRollOffOnly(s, IsLegacyRollOff);
    case Kvapi::KVAPI_MOD_DVBS2X_ROLLOFF:
        return CheckRollOffOnly(s, IsS2XRollOff);
    case Kvapi::KVAPI_MOD_DTMB:
    case Kvapi::KVAPI_MOD_DTMB_PILOT:
        return CheckDtmb(s);
    case Kvapi::KVAPI_MOD_T2_TSRATE:
        return CheckT2Family51(s);
    // Types checked by their record: DVB-T2, ISDB-T, ISDB-S, I/Q, type 37, CMMB, DVB-C2, ISDB-Tmm,
    // ATSC 3.0 and ISDB-S3.
    case Kvapi::KVAPI_MOD_DVBT2:
    case Kvapi::KVAPI_MOD_ISDBT:
    case Kvapi::KVAPI_MOD_ISDBS:
    case Kvapi::KVAPI_MOD_IQ:
    case Kvapi::KVAPI_MOD_IQ_ALT:
    case Kvapi::KVAPI_MOD_IQ_ALT2:
    case Kvapi::KVAPI_MOD_DVBS2_FIXED:
    case Kvapi::KVAPI_MOD_CMMB:
    case Kvapi::KVAPI_MOD_DVBC2:
    case Kvapi::KVAPI_MOD_ISDBTMM:
    case Kvapi::KVAPI_MOD_ATSC3:
    case Kvapi::KVAPI_MOD_ISDBS3:
        return CheckRecord(s);
    default:
        break;
    }
    if (Kvapi::IsModQam(type))
        return CheckQam(s);
    // IsDvbS2X brings in the types that are not legacy codes. An S2X code whose MODCOD lookup
    // fails gets here too, and CheckDvbS2 then reports the lookup's error. Types that match
    // nothing above are accepted without further rules.
    if (Kvapi::IsDvbS2Legacy(type) || s.IsDvbS2X())
        return CheckDvbS2(s);
    return KVAPI_OK;
}

KVAPI_RESULT CheckSfn(const ModParSet& s)
{
    if (s.m_SfnMode == 0)
        return KVAPI_OK;
    const bool iqFormat2 = s.IsIqFormat2();
    bool modeOk = false;
    // Mode 2 leaves both limits at 0, so its time offset must be exactly 0. An unknown mode leaves
    // modeOk false and is refused before the limits are used.
    int32_t lo = 0, hi = 0;
    switch (s.m_SfnMode) {
    case 1:
        modeOk = !iqFormat2;
        hi = 999999999;
        break;
    case 2:
        modeOk = iqFormat2;
        break;
    case 3:
    case 4:
        modeOk = s.m_SfnMode == 3 ? s.IsDvbT() : s.IsT2Family51();
        lo = -500000000;
        hi = 499999999;
        break;
    default:
        break;
    }
    if (!modeOk)
        return KVAPI_E_SFN_INVALID_MODE;
    if (!In(s.m_SfnTimeOffset, lo, hi))
        return KVAPI_E_SFN_INVALID_OFFSET;
    return In(s.m_SfnAllowedTimeDiff, 0, 1000000) ? KVAPI_OK : KVAPI_E_SFN_INVALID_TIMEDIFF;
}

// The satellite types that neither channel modelling nor several channels can serve.
bool IsSatelliteFamily(const ModParSet& s)
{
    return s.IsDvbS() || Kvapi::IsDvbS2Legacy(s.m_ModulationType) || s.IsType36() || s.IsDvbS2X() || s.IsType68()
        || s.IsIsdbs() || s.IsIsdbs3();
}

}  // namespace

// Copies member by member because the standard's record has to be cloned, which leaves each set
// with its own. A member added to the class must be added here too, or assignment silently leaves
// the old value.
ModParSet& ModParSet::operator=(const ModParSet& o)
{
    if (this == &o)
        return *this;
    m_ModulationType = o.m_ModulationType;
    m_Extra0 = o.m_Extra0;
    m_Extra1 = o.m_Extra1;
    m_Extra2 = o.m_Extra2;
    m_pStdPars = o.m_pStdPars ? o.m_pStdPars->Clone() : nullptr;
    m_SfnMode = o.m_SfnMode;
    m_SfnTimeOffset = o.m_SfnTimeOffset;
    m_SfnAllowedTimeDiff = o.m_SfnAllowedTimeDiff;
    m_SymbolRate = o.m_SymbolRate;
    m_TsRateNum = o.m_TsRateNum;
    m_TsRateDen = o.m_TsRateDen;
    std::copy(std::begin(o.m_CmEnable), std::end(o.m_CmEnable), m_CmEnable);
    std::copy(std::begin(o.m_CmModel), std::end(o.m_CmModel), m_CmModel);
    m_NoiseEnable = o.m_NoiseEnable;
    m_NoiseLevel = o.m_NoiseLevel;
    m_CustomRollOffEnable = o.m_CustomRollOffEnable;
    m_CustomRollOff = o.m_CustomRollOff;
    m_OutputLevel = o.m_OutputLevel;
    std::copy(std::begin(o.m_ParBlock), std::end(o.m_ParBlock), m_ParBlock);
    m_Cid = o.m_Cid;
    m_TxMode = o.m_TxMode;
    m_StuffMode = o.m_StuffMode;
    return *this;
}

// A MODCOD found in the table is S2X if its row says so, otherwise it counts as legacy. If the
// lookup fails, the type code alone decides, which lets an S2X type answer true even with unusable
// extras.
bool ModParSet::IsDvbS2X() const
{
    int row;
    bool legacy;
    if (LookupDvbS2Modcod(m_ModulationType, m_Extra0, m_Extra1 & 0xC, row) == KVAPI_OK) {
        if (DvbS2ModcodTable[row].m_S2X == 1)
            return true;
        legacy = true;
    } else if (Kvapi::IsDvbS2XCode(m_ModulationType)) {
        return true;
    } else {
        legacy = Kvapi::IsDvbS2Legacy(m_ModulationType);
    }
    if (!legacy)
        return false;
    // A legacy MODCOD with an S2X roll-off or the S2X option still needs the S2X modulator.
    const int rollOff = RollOffCode();
    // Bits 16 and 17 hold the option, so an m_Extra1 of 0x10000 gives 1 and makes a legacy MODCOD
    // S2X.
    return In(rollOff, 3, 5) || ((m_Extra1 >> 16) & 3) == 1;
}

bool ModParSet::IsIqFormat2() const
{
    if (m_ModulationType != Kvapi::KVAPI_MOD_IQ)
        return false;
    const ModIqPars* iq = GetStdPars<ModIqPars>();
    return iq != nullptr && iq->m_Format == 2;
}

bool ModParSet::IsOfdmFamily() const
{
    switch (m_ModulationType) {
    case Kvapi::KVAPI_MOD_DVBT:
    case Kvapi::KVAPI_MOD_DVBT2:
    case Kvapi::KVAPI_MOD_ISDBT:
    case Kvapi::KVAPI_MOD_DTMB:
    case Kvapi::KVAPI_MOD_CMMB:
    case Kvapi::KVAPI_MOD_T2_TSRATE:
    case Kvapi::KVAPI_MOD_DVBC2:
    case Kvapi::KVAPI_MOD_DAB:
    case Kvapi::KVAPI_MOD_ISDBTMM:
        return true;
    default:
        return false;
    }
}

KVAPI_RESULT ModParSet::CheckValidity() const
{
    if (m_CmEnable[0] && IsSatelliteFamily(*this))
        return KVAPI_E_CM_UNSUP;
    if (m_Cid.m_Enable) {
        if (!Kvapi::IsDvbS2Legacy(m_ModulationType) && !IsDvbS2X())
            return KVAPI_E_CID_NOT_SUPPORTED;
        if (KVAPI_RESULT r = CheckCidPars(m_Cid); r != KVAPI_OK)
            return r;
    }
    // Runs before the SFN check, which asks for the I/Q format: an I/Q set without its record has
    // already been refused by then.
    if (KVAPI_RESULT r = CheckTypeRules(*this); r != KVAPI_OK)
        return r;
    return CheckSfn(*this);
}

// A count of 1 or less passes for each type, zero and negatives included. The upper limit is
// tested before the family, so a satellite set gets KVAPI_E_NUM_CHAN for 5 channels but
// KVAPI_E_MULTIMOD_UNSUP for 2.
KVAPI_RESULT CheckMultiChannel(const ModParSet& set, int numChannels)
{
    if (numChannels <= 1)
        return KVAPI_OK;
    if (numChannels > 4)
        return KVAPI_E_NUM_CHAN;
    return IsSatelliteFamily(set) ? KVAPI_E_MULTIMOD_UNSUP : KVAPI_OK;
}
