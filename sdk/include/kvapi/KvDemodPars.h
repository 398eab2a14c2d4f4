#pragma once
// KvDemodPars: how a demodulator input port is to receive a signal. A modulation-type code and the
// parameter record of that standard; the object always holds the record of its type (none while
// unset). Channels take it by reference; the demodulation service gets it in its compact XML form;
// older interfaces use the four-integer form.

#include <compare>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "KvModulationType.h"
#include "KvapiResult.h"

namespace Kvapi {

// The "not given" symbol rate.
inline constexpr int32_t KVAPI_SYMRATE_NOT_GIVEN = -1;

// DVB-S (type 0).
struct KvDemodParsDvbS {
    int32_t m_CodeRate = 0;     // 0..6, 15
    int32_t m_SpecInv = 0;      // 0, 0x10, 0x30
    int32_t m_SymbolRate = 0;   // symbols per second, -1 not given
    friend bool operator==(const KvDemodParsDvbS&, const KvDemodParsDvbS&) = default;
};

// QAM (types 3..8, 54).
struct KvDemodParsQam {
    int32_t m_Annex = 0;         // J.83 annex: 1 C, 2 A, 3 B (types 6 and 8 only)
    int32_t m_Interleaving = 0;  // annex B only: 0..10, 12, 14, 15
    int32_t m_SymbolRate = 0;
    friend bool operator==(const KvDemodParsQam&, const KvDemodParsQam&) = default;
};

// DVB-T (type 9). Every field but the code rate holds its code in its bit position of the
// four-integer form; the all-ones codes mean "not given".
struct KvDemodParsDvbT {
    int32_t m_CodeRate = 0;       // 0, 1, 2, 4, 6, 15
    int32_t m_Bandwidth = 0;      // 1..4
    int32_t m_Constellation = 0;  // 0x10, 0x20, 0x30, 0xF0
    int32_t m_Guard = 0;          // 0x100..0x400, 0xF00
    int32_t m_Interleaving = 0;   // 0x1000, 0x2000, 0xF000
    int32_t m_TransMode = 0;      // 0x10000..0x30000, 0xF0000
    friend bool operator==(const KvDemodParsDvbT&, const KvDemodParsDvbT&) = default;
};

// ATSC 8-VSB (type 10).
struct KvDemodParsAtsc {
    int32_t m_Constellation = 0;  // 0, 1, 3
    friend bool operator==(const KvDemodParsAtsc&, const KvDemodParsAtsc&) = default;
};

// DVB-T2 (type 11).
struct KvDemodParsDvbT2 {
    int32_t m_Bandwidth = 0;  // code 0..5
    int32_t m_T2Profile = 0;  // 0, 1
    friend bool operator==(const KvDemodParsDvbT2&, const KvDemodParsDvbT2&) = default;
};

// ISDB-T (type 12).
struct KvDemodParsIsdbt {
    int32_t m_Bandwidth = 0;    // 0x10, 0x20, 0x30, 0x40
    int32_t m_SubChannel = 22;  // 0..41
    int32_t m_NumSegments = 0;  // 1, 3, 13
    friend bool operator==(const KvDemodParsIsdbt&, const KvDemodParsIsdbt&) = default;
};

// I/Q sample capture (types 15, 78126315).
struct KvDemodParsIq {
    int32_t m_Bandwidth = 0;   // Hz: 1.7, 5, 6, 7, 8, 10 MHz or 80..248 MHz
    int32_t m_IqDataType = 0;  // 0, 1
    int32_t m_SampleRate = 0;
    friend bool operator==(const KvDemodParsIq&, const KvDemodParsIq&) = default;
};

// One filter coefficient of the 2954 receiver.
struct KvDemodIq2954Coef {
    int32_t m_Index = 0;
    double m_Coef = 0.0;  // -1..1
    friend bool operator==(const KvDemodIq2954Coef&, const KvDemodIq2954Coef&) = default;
};

// I/Q sample capture with the tuner and filter settings of receiver model 2954 (type 16).
struct KvDemodParsIq2954 {
    int32_t m_Iqfr = 0;
    std::vector<KvDemodIq2954Coef> m_FilterCoefs;
    double m_ScaleFactor = 0.0;  // 0..1
    int32_t m_SampleRate = 0;
    int32_t m_TunerStd = 0;        // 1..5
    int32_t m_TunerBandwidth = 0;  // Hz, by standard
    int32_t m_IfFrequency = 0;     // checked by the service
    int32_t m_LpfCutOff = 0;       // 0..4, -1
    int32_t m_LpfOffset = 0;       // 0..3, -1
    int32_t m_HighPass = 0;        // 0..4, -1
    int32_t m_DcNotch = 0;         // 0, 1, -1
    int32_t m_IfNotch = 0;         // 0, 1, -1
    int32_t m_IfNotch2 = 0;        // 0, 1, -1
    friend bool operator==(const KvDemodParsIq2954&, const KvDemodParsIq2954&) = default;
};

// Key of a MODCOD entry: ordered by modulation type, then code rate.
struct KvDemodModcod {
    int32_t m_ModType = 0;
    int32_t m_CodeRate = 0;
    friend auto operator<=>(const KvDemodModcod&, const KvDemodModcod&) = default;
};

struct KvDemodModcodSetting {
    bool m_Enabled = false;
    int32_t m_Snr = 0;
    friend bool operator==(const KvDemodModcodSetting&, const KvDemodModcodSetting&) = default;
};

// DVB-S2 and DVB-S2X (types 32..35, 37, 60..67).
struct KvDemodParsDvbS2 {
    int32_t m_CodeRate = 0;     // 0..12, 15, 18..37 (type 37: 15)
    int32_t m_Pilots = 0;       // 0, 1, 3 (type 37: 3)
    int32_t m_SpecInv = 0;      // 0, 0x10, 0x30
    int32_t m_FrameCode = 0;    // 0, 8, 12 (type 37: 12)
    int32_t m_SymbolRate = KVAPI_SYMRATE_NOT_GIVEN;
    bool m_Am = false;
    int32_t m_Hm = 5;           // never negative
    std::map<KvDemodModcod, KvDemodModcodSetting> m_Modcods;
    friend bool operator==(const KvDemodParsDvbS2&, const KvDemodParsDvbS2&) = default;
};

// DVB-C2 (type 52).
struct KvDemodParsDvbC2 {
    int32_t m_Bandwidth = 0;  // MHz: 6, 8
    bool m_Sl1p2 = false;
    friend bool operator==(const KvDemodParsDvbC2&, const KvDemodParsDvbC2&) = default;
};

// DAB (type 53): marks the type, carries nothing.
struct KvDemodParsDab {
    friend bool operator==(const KvDemodParsDab&, const KvDemodParsDab&) = default;
};

// ATSC 3.0 (type 69).
struct KvDemodParsAtsc3 {
    int32_t m_Bandwidth = 0;  // 0, 1, 2: 6, 7, 8 MHz
    bool m_Flag = false;      // passed on by the software demodulator
    friend bool operator==(const KvDemodParsAtsc3&, const KvDemodParsAtsc3&) = default;
};

class KvDemodPars {
public:
    KvDemodPars() = default;
    KvDemodPars(const KvDemodPars&) = default;
    KvDemodPars& operator=(const KvDemodPars&) = default;
    KvDemodPars(KvDemodPars&&) noexcept = default;
    KvDemodPars& operator=(KvDemodPars&&) noexcept = default;
    ~KvDemodPars() = default;
    friend bool operator==(const KvDemodPars&, const KvDemodPars&) = default;

    ModulationType GetModType() const { return m_ModulationType; }
    // The same type keeps the record and its values; another type gets a default record; an unknown
    // code leaves the object unset with KVAPI_E_INVALID_MODTYPE.
    KVAPI_RESULT SetModType(ModulationType type);

    // The record of the current type, or null for any other type.
    KvDemodParsDvbS* DvbS() { return std::get_if<KvDemodParsDvbS>(&m_Record); }
    KvDemodParsDvbT* DvbT() { return std::get_if<KvDemodParsDvbT>(&m_Record); }
    KvDemodParsAtsc* Atsc() { return std::get_if<KvDemodParsAtsc>(&m_Record); }
    KvDemodParsDvbT2* DvbT2() { return std::get_if<KvDemodParsDvbT2>(&m_Record); }
    KvDemodParsIsdbt* Isdbt() { return std::get_if<KvDemodParsIsdbt>(&m_Record); }
    KvDemodParsIq* Iq() { return std::get_if<KvDemodParsIq>(&m_Record); }
    KvDemodParsIq2954* Iq2954() { return std::get_if<KvDemodParsIq2954>(&m_Record); }
    KvDemodParsQam* Qam() { return std::get_if<KvDemodParsQam>(&m_Record); }
    KvDemodParsDvbS2* DvbS2() { return std::get_if<KvDemodParsDvbS2>(&m_Record); }
    KvDemodParsDvbC2* DvbC2() { return std::get_if<KvDemodParsDvbC2>(&m_Record); }
    KvDemodParsDab* Dab() { return std::get_if<KvDemodParsDab>(&m_Record); }
    KvDemodParsAtsc3* Atsc3() { return std::get_if<KvDemodParsAtsc3>(&m_Record); }
    const KvDemodParsDvbS* DvbS() const { return std::get_if<KvDemodParsDvbS>(&m_Record); }
    const KvDemodParsDvbT* DvbT() const { return std::get_if<KvDemodParsDvbT>(&m_Record); }
    const KvDemodParsAtsc* Atsc() const { return std::get_if<KvDemodParsAtsc>(&m_Record); }
    const KvDemodParsDvbT2* DvbT2() const { return std::get_if<KvDemodParsDvbT2>(&m_Record); }
    const KvDemodParsIsdbt* Isdbt() const { return std::get_if<KvDemodParsIsdbt>(&m_Record); }
    const KvDemodParsIq* Iq() const { return std::get_if<KvDemodParsIq>(&m_Record); }
    const KvDemodParsIq2954* Iq2954() const { return std::get_if<KvDemodParsIq2954>(&m_Record); }
    const KvDemodParsQam* Qam() const { return std::get_if<KvDemodParsQam>(&m_Record); }
    const KvDemodParsDvbS2* DvbS2() const { return std::get_if<KvDemodParsDvbS2>(&m_Record); }
    const KvDemodParsDvbC2* DvbC2() const { return std::get_if<KvDemodParsDvbC2>(&m_Record); }
    const KvDemodParsDab* Dab() const { return std::get_if<KvDemodParsDab>(&m_Record); }
    const KvDemodParsAtsc3* Atsc3() const { return std::get_if<KvDemodParsAtsc3>(&m_Record); }

    bool IsAtsc() const { return Kvapi::IsAtsc(m_ModulationType); }
    bool IsAtsc3() const { return Kvapi::IsAtsc3(m_ModulationType); }
    bool IsDab() const { return Kvapi::IsDab(m_ModulationType); }
    bool IsDvbC2() const { return Kvapi::IsDvbC2(m_ModulationType); }
    bool IsDvbT() const { return Kvapi::IsDvbT(m_ModulationType); }
    bool IsDvbT2() const { return Kvapi::IsDvbT2(m_ModulationType); }
    bool IsIsdbt() const { return Kvapi::IsIsdbt(m_ModulationType); }
    bool IsIq2954() const { return Kvapi::IsIq2954(m_ModulationType); }
    bool IsIq() const { return Kvapi::IsIq(m_ModulationType); }
    bool IsQam() const { return Kvapi::IsQam(m_ModulationType); }
    bool IsQamAnnexAC() const;
    bool IsQamAnnexB() const;

    // The first rule the record breaks, in a fixed order; KVAPI_OK when none. Changes nothing.
    KVAPI_RESULT CheckValidity() const;

    // The older four-integer form. FromModControl sets the type first (a failure comes back as it
    // is) and fills what the integers carry, checking nothing; types without that form answer
    // KVAPI_E_NOT_SUPPORTED or KVAPI_E_INVALID_MODTYPE and keep the type set.
    KVAPI_RESULT FromModControl(ModulationType modType, int32_t x0, int32_t x1, int32_t x2);
    KVAPI_RESULT ToModControl(ModulationType& modType, int32_t& x0, int32_t& x1, int32_t& x2) const;

    // The compact XML form (root KvDemodPars) that the demodulation service reads and writes.
    // ToXml leaves out unchanged for a type without that form. FromXml reads the whole document or
    // changes nothing: a failed read leaves the object as it was.
    KVAPI_RESULT ToXml(std::u16string& out) const;
    KVAPI_RESULT FromXml(std::u16string_view in);

private:
    using Record = std::variant<std::monostate, KvDemodParsDvbS, KvDemodParsQam, KvDemodParsDvbT, KvDemodParsAtsc,
                                KvDemodParsDvbT2, KvDemodParsIsdbt, KvDemodParsIq, KvDemodParsIq2954,
                                KvDemodParsDvbS2, KvDemodParsDvbC2, KvDemodParsDab, KvDemodParsAtsc3>;

    ModulationType m_ModulationType = KVAPI_MOD_UNSET;
    Record m_Record;
};

}  // namespace Kvapi
