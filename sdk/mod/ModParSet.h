/*
 * Holds one complete modulator setting as plain values and answers questions about its type. A
 * caller picks a modulation code, fills the extra words or stores a per-standard record through
 * SetStdPars, and then asks CheckValidity for a verdict. The predicates are worked out on each
 * call from the code and, for some types, from bits in the extra words, so the fields can be
 * changed freely in between. The trait specialisations at the end tie a record type to the
 * modulation codes it serves and to the function that checks it.
 */
#pragma once
// The modulation parameter set of a modulator output port: the modulation type with its extra
// parameters or its per-standard record, and the options that shape the output. The set only
// stores; the port's parameter cache derives rates and kit parameters from it.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "mod/ModTypeCodes.h"
#include "kvapi/KvapiResult.h"
#include "mod/Atsc3ModPars.h"
#include "mod/KvDvbC2Pars.h"
#include "mod/KvDvbT2Pars.h"
#include "mod/ModStdRecord.h"
#include "mod/ModStdRecords.h"

struct ChannelModelPath
{
    int32_t m_Kind = 0;
    double m_LossDb = 0.0;
    double m_Delay = 0.0;
    double m_Par1 = 0.0;  // interpreted by the sample path
    double m_Par2 = 0.0;
};

struct ChannelModel
{
    int32_t m_Model = 0;
    double m_Param = 6.0;
    int32_t m_Field = 0;
    std::vector<ChannelModelPath> m_Paths;
};

// DVB carrier-ID settings (ETSI TS 103 129): the identifier fields by id.
struct CidPars
{
    bool m_Enable = false;
    bool m_KitFlag = false;    // sent to the kit
    bool m_UseOwnInfo = false; // when clear the output channel fills the two values from the device
    int32_t m_Info1 = 0;
    int32_t m_Info2 = 0;
    // Field 0 has to be present with an accepted value: {0, 1} passes, while an empty map or {0,
    // 2} is a format error. Ids are map keys, so a field cannot occur twice.
    std::map<int32_t, int32_t> m_Fields;  // field id 0..31 -> 24-bit value
};

struct CustomRollOffEntry
{
    double m_Freq = 0.0;
    double m_Gain = 0.0;
};

// Sizes m_CmEnable and m_CmModel and bounds GetCmEnable, so the three stay in step when it
// changes.
inline constexpr int KV_MOD_NUM_CM_CHANNELS = 16;
inline constexpr int KV_MOD_MAX_ROLLOFF_ENTRIES = 64;

class ModParSet
{
public:
    ModParSet() = default;
    ModParSet(const ModParSet& other) { *this = other; }
    // Written out because the record sits behind a unique_ptr, which has no default copy; the
    // target gets a record of its own. The copy constructor runs through here too, so a new member
    // needs handling in this one place.
    ModParSet& operator=(const ModParSet& other);
    // A move hands over the record but merely copies the plain numbers. The source keeps its
    // modulation code while its record pointer becomes null, so assign it afresh before using it
    // again.
    ModParSet(ModParSet&&) = default;
    ModParSet& operator=(ModParSet&&) = default;

    int32_t m_ModulationType = Kvapi::KVAPI_MOD_UNSET;
    // The meaning of the three words depends on the modulation type. The default -1 has all bits
    // set: J83Annex then yields 15, which matches no annex, and RollOffCode yields 255.
    int32_t m_Extra0 = -1;
    int32_t m_Extra1 = -1;
    int32_t m_Extra2 = -1;
    std::unique_ptr<ModStdRecordBase> m_pStdPars;
    int32_t m_SfnMode = 0;
    int32_t m_SfnTimeOffset = 0;
    int32_t m_SfnAllowedTimeDiff = 0;
    int32_t m_SymbolRate = -1;
    int32_t m_TsRateNum = -1;
    int32_t m_TsRateDen = 1;
    // Indexed by channel, in parallel with m_CmModel; a model can stay stored while its flag is
    // off.
    bool m_CmEnable[KV_MOD_NUM_CM_CHANNELS] = {};
    ChannelModel m_CmModel[KV_MOD_NUM_CM_CHANNELS];
    bool m_NoiseEnable = false;
    double m_NoiseLevel = 0.0;
    bool m_CustomRollOffEnable = false;
    std::vector<CustomRollOffEntry> m_CustomRollOff;
    int32_t m_OutputLevel = -9999;
    uint8_t m_ParBlock[12] = {};
    CidPars m_Cid;
    int32_t m_TxMode = 17;
    int32_t m_StuffMode = 0;

    // The record, when the set holds one of that kind.
    template <class R>
    const R* GetStdPars() const
    {
        // A dynamic_cast of a null pointer gives null, so an empty set and one holding another
        // kind of record look the same to the caller.
        auto* holder = dynamic_cast<const ModStdRecord<R>*>(m_pStdPars.get());
        return holder != nullptr ? &holder->m_Rec : nullptr;
    }
    template <class R>
    R* GetStdPars()
    {
        // The pointer allows editing in place and stays valid until the record is replaced or
        // destroyed with the set that owns it.
        auto* holder = dynamic_cast<ModStdRecord<R>*>(m_pStdPars.get());
        return holder != nullptr ? &holder->m_Rec : nullptr;
    }
    template <class R>
    void SetStdPars(const R& rec)
    {
        // The new holder is built before the old one is released, so rec may refer to the record
        // already stored. m_ModulationType is left alone; a record that does not suit it shows up
        // in CheckValidity.
        m_pStdPars = std::make_unique<ModStdRecord<R>>(rec);
    }

    // The consistency of the whole set: the code of the first rule that fails, or 0.
    KVAPI_RESULT CheckValidity() const;

    // Type predicates.
    bool IsSet() const { return m_ModulationType != Kvapi::KVAPI_MOD_UNSET; }
    bool IsDvbS() const { return m_ModulationType == Kvapi::KVAPI_MOD_DVBS || m_ModulationType == Kvapi::KVAPI_MOD_DVBS_VARIANT; }
    bool IsDvbT() const { return Kvapi::IsDvbT(m_ModulationType); }
    bool IsAtsc() const { return Kvapi::IsAtsc(m_ModulationType); }
    bool IsDvbT2() const { return Kvapi::IsDvbT2(m_ModulationType); }
    bool IsIsdbt() const { return Kvapi::IsIsdbt(m_ModulationType); }
    bool IsIsdbs() const { return m_ModulationType == Kvapi::KVAPI_MOD_ISDBS; }
    bool IsIqAny() const
    {
        return m_ModulationType == Kvapi::KVAPI_MOD_IQ || m_ModulationType == Kvapi::KVAPI_MOD_IQ_ALT
            || m_ModulationType == Kvapi::KVAPI_MOD_IQ_ALT2;
    }
    bool IsDtmb() const { return m_ModulationType == Kvapi::KVAPI_MOD_DTMB || m_ModulationType == Kvapi::KVAPI_MOD_DTMB_PILOT; }
    bool IsDtmbPilot() const { return m_ModulationType == Kvapi::KVAPI_MOD_DTMB_PILOT; }
    bool IsCmmb() const { return m_ModulationType == Kvapi::KVAPI_MOD_CMMB; }
    bool IsT2Family51() const { return m_ModulationType == Kvapi::KVAPI_MOD_T2_TSRATE; }
    bool IsDvbC2() const { return Kvapi::IsDvbC2(m_ModulationType); }
    bool IsDab() const { return Kvapi::IsDab(m_ModulationType); }
    bool IsAtscMh() const { return m_ModulationType == Kvapi::KVAPI_MOD_ATSCMH; }
    bool IsIsdbtmm() const { return m_ModulationType == Kvapi::KVAPI_MOD_ISDBTMM; }
    bool IsType36() const { return m_ModulationType == Kvapi::KVAPI_MOD_DVBS2_FAMILY; }
    bool IsType37() const { return m_ModulationType == Kvapi::KVAPI_MOD_DVBS2_FIXED; }
    bool IsType68() const { return m_ModulationType == Kvapi::KVAPI_MOD_DVBS2X_ROLLOFF; }
    bool IsAtsc3() const { return Kvapi::IsAtsc3(m_ModulationType); }
    bool IsIsdbs3() const { return m_ModulationType == Kvapi::KVAPI_MOD_ISDBS3; }
    bool IsDvbS2X() const;
    // The S2X test matters because a plain DVB-S2 code can still describe an S2X signal: QPSK with
    // 0x400 in the second extra word has roll-off code 4 and counts as S2X, not as this.
    bool IsDvbS2Psk() const
    {
        return (m_ModulationType == Kvapi::KVAPI_MOD_DVBS2_QPSK || m_ModulationType == Kvapi::KVAPI_MOD_DVBS2_8PSK) && !IsDvbS2X();
    }
    bool IsDvbS2Apsk() const
    {
        return (m_ModulationType == Kvapi::KVAPI_MOD_DVBS2_16APSK || m_ModulationType == Kvapi::KVAPI_MOD_DVBS2_32APSK)
            && !IsDvbS2X();
    }
    // The annex codes do not follow the alphabet: 1 is C, 2 is A and 3 is B.
    bool IsJ83A() const { return Kvapi::IsModQam(m_ModulationType) && J83Annex() == 2; }
    bool IsJ83B() const
    {
        // Annex B is limited to 64-QAM and 256-QAM, so 16-QAM with annex code 3 satisfies none of
        // the J.83 predicates.
        return (m_ModulationType == Kvapi::KVAPI_MOD_QAM64 || m_ModulationType == Kvapi::KVAPI_MOD_QAM256) && J83Annex() == 3;
    }
    bool IsJ83C() const { return Kvapi::IsModQam(m_ModulationType) && J83Annex() == 1; }
    bool IsJ83AOrC() const { return IsJ83A() || IsJ83C(); }
    bool IsJ83Qam() const { return IsJ83AOrC() || IsJ83B(); }
    bool IsIqFormat2() const;
    // Looks at KVAPI_MOD_IQ alone; the two alternative I/Q codes give false whatever their format.
    bool IsIqNotFormat2() const { return m_ModulationType == Kvapi::KVAPI_MOD_IQ && !IsIqFormat2(); }
    bool IsOfdmFamily() const;

    bool GetNoiseEnable() const { return m_NoiseEnable; }
    // A negative channel converts to a huge unsigned value and fails the bound, which is tested
    // before the array is read.
    bool GetCmEnable(unsigned channel) const { return channel < KV_MOD_NUM_CM_CHANNELS && m_CmEnable[channel]; }
    bool GetCustomRollOffEnable() const { return m_CustomRollOffEnable; }
    // The I/Q record for the three I/Q types, else null.
    const ModIqPars* GetIqRecord() const { return IsIqAny() ? GetStdPars<ModIqPars>() : nullptr; }

    int J83Annex() const { return m_Extra0 & 0xF; }
    // Bits 8 to 15: 0x800 gives 8, and a flag at 0x10000 falls outside the mask.
    int RollOffCode() const { return (m_Extra1 >> 8) & 0xFF; }
};

// Whether the type allows software output on several channels at once.
KVAPI_RESULT CheckMultiChannel(const ModParSet& set, int numChannels);

// These take a bare record, so they can run without a set; the traits below route to the same
// functions.
KVAPI_RESULT CheckIqPars(const ModIqPars& rec);
KVAPI_RESULT CheckCmmbPars(const ModCmmbPars& rec);
KVAPI_RESULT CheckIsdbsPars(const ModIsdbsPars& rec);
KVAPI_RESULT CheckIsdbs3Pars(const ModIsdbs3Pars& rec);
KVAPI_RESULT CheckType37Pars(const ModType37Pars& rec);
KVAPI_RESULT CheckCidPars(const CidPars& cid);
KVAPI_RESULT CheckDvbC2Pars(const KvDvbC2Pars& rec);

// Serves lists the modulation codes a record may accompany and Check applies its rules. A
// specialisation has to be declared before the first use that would instantiate the trait for that
// record.
template <>
struct ModRecordTraits<ModIqPars>
{
    // The same three codes as IsIqAny. Extending just one of the two would let GetIqRecord and the
    // record check disagree.
    static bool Serves(int t) { return t == Kvapi::KVAPI_MOD_IQ || t == Kvapi::KVAPI_MOD_IQ_ALT || t == Kvapi::KVAPI_MOD_IQ_ALT2; }
    static KVAPI_RESULT Check(const ModIqPars& r) { return CheckIqPars(r); }
};
template <>
struct ModRecordTraits<ModCmmbPars>
{
    static bool Serves(int t) { return t == Kvapi::KVAPI_MOD_CMMB; }
    static KVAPI_RESULT Check(const ModCmmbPars& r) { return CheckCmmbPars(r); }
};
template <>
struct ModRecordTraits<ModIsdbsPars>
{
    static bool Serves(int t) { return t == Kvapi::KVAPI_MOD_ISDBS; }
    static KVAPI_RESULT Check(const ModIsdbsPars& r) { return CheckIsdbsPars(r); }
};
template <>
struct ModRecordTraits<ModIsdbs3Pars>
{
    static bool Serves(int t) { return t == Kvapi::KVAPI_MOD_ISDBS3; }
    static KVAPI_RESULT Check(const ModIsdbs3Pars& r) { return CheckIsdbs3Pars(r); }
};
template <>
struct ModRecordTraits<ModType37Pars>
{
    static bool Serves(int t) { return t == Kvapi::KVAPI_MOD_DVBS2_FIXED; }
    static KVAPI_RESULT Check(const ModType37Pars& r) { return CheckType37Pars(r); }
};
template <>
struct ModRecordTraits<KvDvbC2Pars>
{
    static bool Serves(int t) { return t == Kvapi::KVAPI_MOD_DVBC2; }
    static KVAPI_RESULT Check(const KvDvbC2Pars& r) { return CheckDvbC2Pars(r); }
};
template <>
struct ModRecordTraits<KvDvbT2Pars>
{
    static bool Serves(int t) { return t == Kvapi::KVAPI_MOD_DVBT2; }
    // This record carries its own rules, as does the ATSC 3.0 one, so no free function stands in
    // between.
    static KVAPI_RESULT Check(const KvDvbT2Pars& r) { return r.CheckValidity(); }
};
template <>
struct ModRecordTraits<Atsc3ModPars>
{
    static bool Serves(int t) { return t == Kvapi::KVAPI_MOD_ATSC3; }
    static KVAPI_RESULT Check(const Atsc3ModPars& r) { return r.CheckValidity(); }
};
