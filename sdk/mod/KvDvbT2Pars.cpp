/*
 * Fills DVB-T2 parameter records with defaults, compares them, and has the kit check them and
 * derive values from them. A KvDvbT2Pars is itself the first component and keeps the extra one in
 * m_Components, so validation loops from index 0, the record, up to m_NumComponents. CheckValidity
 * is the gate: ComputePlpBlocks and both information calls run it first and go on to the kit only
 * when it passes. CheckValidity and GetKitInfo translate the kit's answers through MapT2KitCode.
 */
#include "mod/KvDvbT2Pars.h"

#include <algorithm>
#include <memory>

#include "mod/ModKit.h"

namespace {

// The DVB-T2 validator's faults -1..-22, in order.
constexpr KVAPI_RESULT kT2KitFaults[] = {
    KVAPI_E_INVALID_PARS,      KVAPI_E_INVALID_PARS,     KVAPI_E_INVALID_GUARD,    KVAPI_E_INVALID_NUMDTSYM,
    KVAPI_E_FRAME_INTERVAL,    KVAPI_E_INVALID_TIME_IL,  KVAPI_E_NUM_PLP,          KVAPI_E_PLP_NUMBLOCKS,
    KVAPI_E_INVALID_BWT_EXT,   KVAPI_E_SUBSLICES,        KVAPI_E_PILOT_PATTERN,    KVAPI_E_TI_MEM_OVF,
    KVAPI_E_FEF,               KVAPI_E_OTHER_PLP_IN_BAND, KVAPI_E_BIAS_BAL_CELLS,  KVAPI_E_COMMON_PLP_COUNT,
    KVAPI_E_PLP_ID,            KVAPI_E_BUFS,             KVAPI_E_FIXED_CELL_PARS,  KVAPI_E_T2_LITE,
    KVAPI_E_COMP_OVERLAP,      KVAPI_E_MULTI_COMPS,
};

// Fault -n is entry n - 1 of the table: -7 reads entry 6, KVAPI_E_NUM_PLP, and -22 the last one,
// KVAPI_E_MULTI_COMPS. The table must therefore keep the kit's numbering.
KVAPI_RESULT MapT2KitCode(int code)
{
    if (code == 0)
        return KVAPI_OK;
    if (code < 0 && code >= -static_cast<int>(std::size(kT2KitFaults)))
        return kT2KitFaults[-code - 1];
    // A positive answer, or one beyond the table such as -23, still counts as a failure.
    return KVAPI_E_INVALID_PARS;
}

// IsEqual may meet a record whose count was never checked; cutting it to the array size keeps the
// loop inside m_Components.
int UsedComponents(const KvDvbT2Pars& p) { return std::clamp(p.m_NumComponents, 0, KV_DVBT2_MAX_COMPONENTS); }

// Index 0 is the record's own base part and index 1 is m_Components[0]. The caller must have
// checked m_NumComponents before using it as an index.
const KvDvbT2ComponentPars& Component(const KvDvbT2Pars& p, int index)
{
    return index == 0 ? static_cast<const KvDvbT2ComponentPars&>(p) : p.m_Components[index - 1];
}

KVAPI_RESULT CheckCounts(const KvDvbT2ComponentPars& c)
{
    // CountsValid tests the PLP count too but answers only yes or no, so testing it here first
    // gives it a code of its own. 256 PLPs give KVAPI_E_NUM_PLP, while 8 RF frequencies give
    // KVAPI_E_INVALID_PARS.
    if (c.m_NumPlps < 0 || c.m_NumPlps > KV_DVBT2_MAX_PLPS)
        return KVAPI_E_NUM_PLP;
    return c.CountsValid() ? KVAPI_OK : KVAPI_E_INVALID_PARS;
}

// Each PLP in use against the PLP input of the same index.
KVAPI_RESULT CheckPlpInputs(const KvDvbT2ComponentPars& c, bool inputTimingRequired)
{
    for (int i = 0; i < c.m_NumPlps; i++) {
        const KvDvbT2Plp& plp = c.m_Plps[i];
        const PlpInputPars& in = c.m_PlpInputs[i];
        // Timing faults are reported before input-type faults, and a missing ISSY before a missing
        // rate, so a PLP that lacks both returns KVAPI_E_ISSY.
        if (inputTimingRequired && plp.m_PayloadType == 3) {
            if (plp.m_Issy == 0)
                return KVAPI_E_ISSY;
            if (plp.m_TsRate <= 0)
                return KVAPI_E_NO_TSRATE;
        }
        // A transport-stream PLP takes input data types 0 and 1, a generic-stream PLP only type 2
        // without a big-TS split. Other payload types pass without a test here.
        if (plp.m_PayloadType == 3 && in.m_DataType != 0 && in.m_DataType != 1)
            return KVAPI_E_INVALID_INP_TYPE;
        if (plp.m_PayloadType == 2) {
            if (in.m_DataType != 2)
                return KVAPI_E_INVALID_INP_TYPE;
            if (in.m_BigTsSplit)
                return KVAPI_E_NOT_SUPPORTED;
        }
    }
    return KVAPI_OK;
}

}  // namespace

void KvDvbT2Plp::Init(int index)
{
    m_Issy = 1;
    m_Npd = 0;
    m_IssyOutputMode = 0;
    m_IssyBufs = 0;
    m_IssyTdesign = -1;
    m_TsRate = 0;
    m_PlpMode = 2;
    m_Id = index;
    m_GroupId = 1;
    m_Type = 1;
    m_PayloadType = 3;
    m_CodeRate = 1;
    m_Modulation = 4;
    m_Rotation = 1;
    m_FecType = 1;
    m_FrameInterval = 1;
    m_FirstFrameIdx = 0;
    m_TimeIlLength = 3;
    m_TimeIlType = 0;
    m_InBandAFlag = 0;
    m_NumBlocks = 202;
    m_InBandBFlag = 0;
    // Every other id in ascending order, ready to be referred to; none counts until the caller says so.
    m_NumOtherPlpsInBand = 0;
    int n = 0;
    for (int id = 0; id < KV_DVBT2_MAX_PLPS; id++)
        if (id != index)
            m_OtherPlpIds[n++] = id;
    // The loop leaves out one id: for index 2 it writes 0, 1, 3 and so on to 254, which fills 254
    // slots. The slot left over is zeroed so that it does not stay uninitialised.
    std::fill(m_OtherPlpIds + n, m_OtherPlpIds + KV_DVBT2_MAX_PLPS, 0);
    m_FfFlag = 0;
    m_FirstRfIdx = 0;
}

bool KvDvbT2Plp::IsEqual(const KvDvbT2Plp& o) const
{
    if (m_Issy != o.m_Issy || m_Npd != o.m_Npd || m_IssyOutputMode != o.m_IssyOutputMode
        || m_IssyBufs != o.m_IssyBufs || m_IssyTdesign != o.m_IssyTdesign || m_TsRate != o.m_TsRate
        || m_PlpMode != o.m_PlpMode || m_Id != o.m_Id || m_GroupId != o.m_GroupId || m_Type != o.m_Type
        || m_PayloadType != o.m_PayloadType || m_CodeRate != o.m_CodeRate || m_Modulation != o.m_Modulation
        || m_Rotation != o.m_Rotation || m_FecType != o.m_FecType || m_FrameInterval != o.m_FrameInterval
        || m_FirstFrameIdx != o.m_FirstFrameIdx || m_TimeIlLength != o.m_TimeIlLength
        || m_TimeIlType != o.m_TimeIlType || m_InBandAFlag != o.m_InBandAFlag || m_NumBlocks != o.m_NumBlocks
        || m_InBandBFlag != o.m_InBandBFlag || m_NumOtherPlpsInBand != o.m_NumOtherPlpsInBand
        || m_FfFlag != o.m_FfFlag || m_FirstRfIdx != o.m_FirstRfIdx)
        return false;
    // Only the ids in use count, so two PLPs with a count of 0 can be equal although their lists
    // differ. The counts are known to match here, so one clamped n fits both arrays and keeps an
    // unchecked count from reading past them.
    const int n = std::clamp(m_NumOtherPlpsInBand, 0, KV_DVBT2_MAX_PLPS);
    return std::equal(m_OtherPlpIds, m_OtherPlpIds + n, o.m_OtherPlpIds);
}

void KvDvbT2ComponentPars::Init()
{
    m_T2Version = 0;
    m_Profile = 0;
    m_BaseLite = false;
    m_Bandwidth = 4;
    m_FftMode = 5;
    m_Miso = 0;
    m_GuardInterval = 0;
    m_Papr = 0;
    m_BwtExt = true;
    m_PilotPattern = 7;
    m_L1Modulation = 3;
    m_CellId = 0;
    m_NetworkId = 12421;
    m_T2SystemId = 32769;
    m_L1Repetition = false;
    m_NumT2Frames = 2;
    m_NumDataSyms = 59;
    m_NumSubslices = 1;
    m_TxIdAvailability = 0;
    // The braces fill the fields by position: type 0, S1 2, S2 1, signal 2, length 78848, interval
    // 255. Swapping two int32_t fields in the struct would still compile and silently swap their
    // defaults; the same holds for m_PaprPars below and for m_T2Mi.
    m_Fef = KvDvbT2Fef{false, 0, 2, 1, 2, 78848, 255};
    m_NumRfFrequencies = 1;
    std::fill(std::begin(m_RfFrequencies), std::end(m_RfFrequencies), 0);
    m_RfFrequencies[0] = 474000000;
    m_StartRfIdx = 0;
    m_NumPlps = 1;
    for (int i = 0; i < KV_DVBT2_MAX_PLPS; i++) {
        m_Plps[i].Init(i);
        m_PlpInputs[i].Init(i);
    }
    m_L1PostScrambled = 0;
    m_PaprPars = KvDvbT2Papr{false, 1.0, 0.0, 0.7, 4, 0, false, false, 1.0, 1, 0, false, 0.1, 0, 0, 1, 1};
    m_Timing = KvDvbT2Timing{};
    m_TxSig = KvDvbT2TxSig{};
    m_L1Test = KvDvbT2L1Test{};
    m_NumAux = 0;
}

bool KvDvbT2ComponentPars::CountsValid() const
{
    if (m_NumPlps < 0 || m_NumPlps > KV_DVBT2_MAX_PLPS || m_NumRfFrequencies < 0
        || m_NumRfFrequencies > KV_DVBT2_MAX_RF)
        return false;
    for (int i = 0; i < m_NumPlps; i++) {
        if (m_Plps[i].m_NumOtherPlpsInBand < 0 || m_Plps[i].m_NumOtherPlpsInBand > KV_DVBT2_MAX_PLPS)
            return false;
        // The PID count matters only for an input that uses the split; leftover values in an
        // unused split do not fail the record.
        if (m_PlpInputs[i].m_BigTsSplit && !m_PlpInputs[i].m_Split.NumPidsValid())
            return false;
    }
    return true;
}

// Details of an option that is off in both records are ignored: two records that differ only in
// m_ClipLevel are equal while m_ClipEnable is false. ignoreIds leaves out the cell, network and
// system ids and the RF frequencies, but PLP ids and m_StartRfIdx are still compared. A field
// added to the record must be added here too, or a change to it goes unnoticed.
bool KvDvbT2ComponentPars::IsEqual(const KvDvbT2ComponentPars& o, bool ignoreIds) const
{
    if (m_T2Version != o.m_T2Version || m_Profile != o.m_Profile || m_BaseLite != o.m_BaseLite
        || m_Bandwidth != o.m_Bandwidth || m_BwtExt != o.m_BwtExt || m_TxIdAvailability != o.m_TxIdAvailability
        || m_FftMode != o.m_FftMode || m_GuardInterval != o.m_GuardInterval || m_NumAux != o.m_NumAux
        || m_L1Modulation != o.m_L1Modulation || m_L1Repetition != o.m_L1Repetition || m_Miso != o.m_Miso
        || m_NumDataSyms != o.m_NumDataSyms || m_NumSubslices != o.m_NumSubslices
        || m_NumT2Frames != o.m_NumT2Frames || m_Papr != o.m_Papr || m_PilotPattern != o.m_PilotPattern
        || m_StartRfIdx != o.m_StartRfIdx || m_NumPlps != o.m_NumPlps)
        return false;
    const int numPlps = std::clamp(m_NumPlps, 0, KV_DVBT2_MAX_PLPS);
    for (int i = 0; i < numPlps; i++)
        if (!m_Plps[i].IsEqual(o.m_Plps[i]) || !m_PlpInputs[i].IsEqual(o.m_PlpInputs[i]))
            return false;

    const KvDvbT2Fef& f = m_Fef;
    const KvDvbT2Fef& of = o.m_Fef;
    // The switches are compared first, so from here on one record's flag speaks for both. The
    // groups below follow the same pattern.
    if (f.m_Enable != of.m_Enable)
        return false;
    if (f.m_Enable
        && (f.m_Type != of.m_Type || f.m_Length != of.m_Length || f.m_S1 != of.m_S1 || f.m_S2 != of.m_S2
            || f.m_Interval != of.m_Interval || f.m_Signal != of.m_Signal))
        return false;
    if (m_L1PostScrambled != o.m_L1PostScrambled)
        return false;

    const KvDvbT2Papr& p = m_PaprPars;
    const KvDvbT2Papr& op = o.m_PaprPars;
    if (p.m_AceEnable != op.m_AceEnable || p.m_TrEnable != op.m_TrEnable || p.m_ClipEnable != op.m_ClipEnable)
        return false;
    if (p.m_AceEnable
        && (p.m_AceVClip != op.m_AceVClip || p.m_AceGain != op.m_AceGain || p.m_AceMaxExt != op.m_AceMaxExt
            || p.m_AceIterations != op.m_AceIterations || p.m_AceInterpolation != op.m_AceInterpolation))
        return false;
    if (p.m_TrEnable
        && (p.m_TrL1Papr != op.m_TrL1Papr || p.m_TrVClip != op.m_TrVClip || p.m_TrIterations != op.m_TrIterations
            || p.m_TrL1Iterations != op.m_TrL1Iterations))
        return false;
    if (p.m_ClipEnable && p.m_ClipLevel != op.m_ClipLevel)
        return false;
    // These four depend on none of the three switches and are compared even when all are off.
    if (p.m_PaprMode != op.m_PaprMode || p.m_L1AceMax != op.m_L1AceMax
        || p.m_L1PaprIterations != op.m_L1PaprIterations || p.m_L1PaprCode != op.m_L1PaprCode)
        return false;

    const KvDvbT2Timing& t = m_Timing;
    const KvDvbT2Timing& ot = o.m_Timing;
    if (t.m_TimestampEnable != ot.m_TimestampEnable)
        return false;
    if (t.m_TimestampEnable
        && (t.m_TimestampType != ot.m_TimestampType || t.m_SecondsSince2000 != ot.m_SecondsSince2000
            || t.m_SubSecondUnit != ot.m_SubSecondUnit || t.m_UtcOffset != ot.m_UtcOffset))
        return false;
    if (t.m_AddressingEnable != ot.m_AddressingEnable)
        return false;
    if (t.m_AddressingEnable && (t.m_TxId != ot.m_TxId || t.m_AddressingFunction != ot.m_AddressingFunction))
        return false;

    if (m_TxSig.m_Enable != o.m_TxSig.m_Enable)
        return false;
    if (m_TxSig.m_Enable
        && (m_TxSig.m_FefBased != o.m_TxSig.m_FefBased || m_TxSig.m_TxId != o.m_TxSig.m_TxId
            || m_TxSig.m_M != o.m_TxSig.m_M || m_TxSig.m_K != o.m_TxSig.m_K))
        return false;
    if (m_L1Test.m_Enable != o.m_L1Test.m_Enable)
        return false;
    if (m_L1Test.m_Enable
        && (m_L1Test.m_PaddingCells != o.m_L1Test.m_PaddingCells || m_L1Test.m_DummyCells != o.m_L1Test.m_DummyCells))
        return false;

    if (ignoreIds)
        return true;
    if (m_CellId != o.m_CellId || m_NetworkId != o.m_NetworkId || m_T2SystemId != o.m_T2SystemId
        || m_NumRfFrequencies != o.m_NumRfFrequencies)
        return false;
    const int numRf = std::clamp(m_NumRfFrequencies, 0, KV_DVBT2_MAX_RF);
    return std::equal(m_RfFrequencies, m_RfFrequencies + numRf, o.m_RfFrequencies);
}

bool KvDvbT2MiOutput::IsEqual(const KvDvbT2MiOutput& o) const
{
    // Two disabled outputs are equal whatever else they hold. If just one is disabled, the
    // comparison below fails on m_Disabled.
    if (m_Disabled && o.m_Disabled)
        return true;
    return m_Disabled == o.m_Disabled && m_DataPid == o.m_DataPid && m_PcrMode == o.m_PcrMode
        && m_PmtPid == o.m_PmtPid && m_StreamId == o.m_StreamId && m_TsRate == o.m_TsRate
        && m_T2miRate == o.m_T2miRate && m_TimestampMode == o.m_TimestampMode
        && m_SecondsSince2000 == o.m_SecondsSince2000 && m_UtcOffset == o.m_UtcOffset
        && m_FrameOffset == o.m_FrameOffset && m_PacketMode == o.m_PacketMode && m_Version == o.m_Version
        && m_ServiceId == o.m_ServiceId && m_Flags == o.m_Flags;
}

void KvDvbT2Pars::Init()
{
    // The qualified name is needed: a plain Init() would call this override again without end.
    KvDvbT2ComponentPars::Init();
    m_OwnLevel = false;
    m_LevelMode = 0;
    m_Level = 1.0;
    m_T2Mi = KvDvbT2MiOutput{false, 4096, 0, 4097, 1, -1, -1, 0, 0, 0, 0, 0, 3, 1, 0};
    m_NumComponents = 0;
    // Set even though m_NumComponents is 0, so a caller who raises the count finds defaults there.
    m_Components[0].Init();
}

bool KvDvbT2Pars::IsEqual(const KvDvbT2Pars& o, bool ignoreIds) const
{
    // Naming the base class picks its overload; an unqualified call with these arguments would
    // choose this method again.
    if (!KvDvbT2ComponentPars::IsEqual(o, ignoreIds) || !m_T2Mi.IsEqual(o.m_T2Mi) || m_OwnLevel != o.m_OwnLevel)
        return false;
    if (m_OwnLevel && (m_LevelMode != o.m_LevelMode || m_Level != o.m_Level))
        return false;
    if (m_NumComponents != o.m_NumComponents)
        return false;
    for (int i = 0; i < UsedComponents(*this); i++)
        if (!m_Components[i].IsEqual(o.m_Components[i], ignoreIds))
            return false;
    return true;
}

KVAPI_RESULT KvDvbT2Pars::CheckValidity() const
{
    // The counts index fixed arrays, both here and in the kit: refuse any that does not fit first.
    if (m_NumComponents < 0 || m_NumComponents > KV_DVBT2_MAX_COMPONENTS)
        return KVAPI_E_MULTI_COMPS;
    // The end is inclusive because index 0 is the record itself: with one extra component, indexes
    // 0 and 1 are checked.
    for (int c = 0; c <= m_NumComponents; c++)
        if (KVAPI_RESULT r = CheckCounts(Component(*this, c)); r != KVAPI_OK)
            return r;

    IModKitValidators* kit = AcquireModKit(m_OwnLevel, m_LevelMode);
    if (kit == nullptr)
        return KVAPI_E_INVALID_PARS;
    KvDvbT2ParamInfo info;
    auto result = std::make_unique<DvbT2KitResult>();
    if (KVAPI_RESULT r = MapT2KitCode(kit->ValidateDvbT2(*this, DvbT2KitMode::Validate, info, *result)); r != KVAPI_OK)
        return r;
    // The timing flag comes from the kit call above, so this check cannot move ahead of it. The
    // one flag serves all components.
    for (int c = 0; c <= m_NumComponents; c++)
        if (KVAPI_RESULT r = CheckPlpInputs(Component(*this, c), result->m_InputTimingRequired); r != KVAPI_OK)
            return r;
    return KVAPI_OK;
}

KVAPI_RESULT KvDvbT2Pars::ComputePlpBlocks()
{
    if (KVAPI_RESULT r = CheckValidity(); r != KVAPI_OK)
        return r;
    IModKitValidators* kit = AcquireModKit(m_OwnLevel, m_LevelMode);
    if (kit == nullptr)
        return KVAPI_E_INVALID_PARS;
    // The kit completes its derived values when it fills its block; its answer is not what counts here.
    KvDvbT2ParamInfo info;
    auto result = std::make_unique<DvbT2KitResult>();
    kit->ValidateDvbT2(*this, DvbT2KitMode::Fill, info, *result);
    // The result uses the numbering of Component(): row 0 for the record, row 1 for
    // m_Components[0]. That helper returns const references, so the choice is repeated here to get
    // a writable one. CheckValidity has passed the counts, which keeps c and i within the record's
    // arrays.
    for (int c = 0; c <= m_NumComponents; c++) {
        KvDvbT2ComponentPars& comp = c == 0 ? static_cast<KvDvbT2ComponentPars&>(*this) : m_Components[c - 1];
        for (int i = 0; i < comp.m_NumPlps; i++) {
            comp.m_Plps[i].m_IssyBufs = result->m_Plps[c][i].m_IssyBufs;
            comp.m_Plps[i].m_IssyTdesign = result->m_Plps[c][i].m_IssyTdesign;
        }
    }
    return KVAPI_OK;
}

// The kit is asked twice, first to validate and then in Info mode with the caller's info. When the
// check fails, info is left untouched.
KVAPI_RESULT KvDvbT2Pars::GetKitInfo(KvDvbT2ParamInfo& info) const
{
    if (KVAPI_RESULT r = CheckValidity(); r != KVAPI_OK)
        return r;
    IModKitValidators* kit = AcquireModKit(m_OwnLevel, m_LevelMode);
    if (kit == nullptr)
        return KVAPI_E_INVALID_PARS;
    auto result = std::make_unique<DvbT2KitResult>();
    return MapT2KitCode(kit->ValidateDvbT2(*this, DvbT2KitMode::Info, info, *result));
}

KVAPI_RESULT KvDvbT2Pars::GetKitInfo2(KvDvbT2ParamInfo& info1, KvDvbT2ParamInfo& info2) const
{
    if (KVAPI_RESULT r = CheckValidity(); r != KVAPI_OK)
        return r;
    IModKitValidators* kit = AcquireModKit(m_OwnLevel, m_LevelMode);
    if (kit == nullptr)
        return KVAPI_E_INVALID_PARS;
    // Only the sign of this answer is used: zero and positive values succeed, and a negative one
    // is not looked up in the fault table.
    return kit->GetDvbT2Info2(*this, info1, info2) < 0 ? KVAPI_E_INVALID_PARS : KVAPI_OK;
}
