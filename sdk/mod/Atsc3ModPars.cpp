/*
 * Validates an ATSC 3.0 parameter record and reports the first failure as a result code, a member
 * name and a position. Local rules run first, from the record through each subframe to its PLPs,
 * then over the PLP total and the inputs. Only a record that passes them reaches the external kit,
 * whose field name is translated through the member table. The order is part of the behaviour: it
 * decides which of several faults is reported, and counts are range-checked before they bound a
 * loop over an array.
 */
#include "mod/Atsc3ModPars.h"

#include <cstring>

#include "mod/ModKit.h"

// Translates a field name reported by the kit into our member and result code. Two fields may
// share a member and differ in code: num_plps and plps both name m_Plps, one for the count and one
// for the content. Members written with a leading question mark carry KVAPI_E_INTERNAL. The size
// in the type must follow the rows: one row too many does not compile, while one too few leaves an
// empty entry for the lookup to compare.
const std::array<Atsc3MemberName, 80> Atsc3MemberNames = {{
    {"read_data_plp_opaque", "?m_ReadDataPlpOpaque", KVAPI_E_INTERNAL},
    {"plp_id", "m_Id", KVAPI_E_PLP_ID},
    {"slt_exist", "m_LlsFlag", KVAPI_E_INVALID_MODPARS},
    {"plp_layer", "m_Layer", KVAPI_E_INVALID_LAYER},
    {"mod", "m_Modulation", KVAPI_E_INVALID_CONSTEL},
    {"coderate", "m_CodeRate", KVAPI_E_INVALID_CODERATE},
    {"outer_code_type", "m_FecOuterCode", KVAPI_E_INVALID_FECTYPE},
    {"inner_code_length", "m_FecCodeLength", KVAPI_E_INVALID_FECTYPE},
    {"ldm_injection_level", "m_LdmInjectLevel", KVAPI_E_INVALID_LDM_LEVEL},
    {"plp_type", "m_PlpType", KVAPI_E_INVALID_PLP_TYPE},
    {"num_subslices", "m_NumSubslices", KVAPI_E_NUM_SUBSLICES},
    {"subslice_interval", "m_SubsliceInterval", KVAPI_E_SUBSLICE_INTERVAL},
    {"ti_mode", "m_TiMode", KVAPI_E_INVALID_TIME_IL},
    {"ci_depth", "m_CtiDepth", KVAPI_E_INVALID_TIME_IL},
    {"ti_extended_interleaving", "m_TiExtInterleaving", KVAPI_E_INVALID_TIME_IL},
    {"num_channel_bonded", "m_NumChannelBonded", KVAPI_E_INVALID_BONDING},
    {"bonded_rf_id", "m_BondedRfId", KVAPI_E_INVALID_BONDING},
    {"hti_inter_subframe", "m_HtiInterSubframe", KVAPI_E_INVALID_HTI_PARS},
    {"hti_num_ti_blocks", "m_HtiNumTiBlocks", KVAPI_E_INVALID_HTI_PARS},
    {"hti_num_fec_blocks_max", "m_HtiNumFecBlocksMax", KVAPI_E_INVALID_HTI_PARS},
    {"hti_cell_interleaver", "m_HtiCellInterleaver", KVAPI_E_INVALID_HTI_PARS},
    {"core_layer_plp_id", "m_CoreLayerPlpId", KVAPI_E_INVALID_PLP_REF},
    {"plp_size", "m_PlpSize", KVAPI_E_INVALID_PLP_SIZE},
    {"hti_num_fec_blocks", "m_HtiNumFecBlocks", KVAPI_E_INVALID_HTI_PARS},
    {"plp_start", "m_PlpStart", KVAPI_E_INVALID_PLP_START},
    {"miso", "m_Miso", KVAPI_E_INVALID_MISO},
    {"miso_m", "m_MisoNumTx", KVAPI_E_INVALID_MISO},
    {"miso_index", "m_MisoTxIndex", KVAPI_E_INVALID_MISO},
    {"fft_size", "m_FftSize", KVAPI_E_INVALID_FFTMODE},
    {"reduced_carriers", "m_ReducedCarriers", KVAPI_E_INVALID_CRED},
    {"guard_interval", "m_GuardInterval", KVAPI_E_INVALID_GUARD},
    {"pilot_pattern", "m_PilotPattern", KVAPI_E_PILOT_PATTERN},
    {"pilot_boost", "m_PilotBoost", KVAPI_E_PILOT_BOOST},
    {"sbs_first", "m_SbsFirst", KVAPI_E_INVALID_MODPARS},
    {"sbs_last", "m_SbsLast", KVAPI_E_INVALID_MODPARS},
    {"frequency_interleaver", "m_FreqInterleaver", KVAPI_E_INVALID_MODPARS},
    {"num_ofdm_symbols", "m_NumOfdmSymbols", KVAPI_E_NUM_SYMBOLS},
    {"num_plps", "m_Plps", KVAPI_E_NUM_PLP},
    {"plps", "m_Plps", KVAPI_E_INVALID_MODPARS},
    {"tp_write_opaque", "?m_TpWriteOpaque", KVAPI_E_INTERNAL},
    {"tp_write_data", "?m_TpWriteData", KVAPI_E_INTERNAL},
    {"read_data_opaque", "?m_pReadDataOpaque", KVAPI_E_INTERNAL},
    {"read_data", "?m_pReadDataFunc", KVAPI_E_INTERNAL},
    {"spectrum_inversion", "?m_SpectrumInversion", KVAPI_E_INTERNAL},
    {"eas_wake_up", "m_EasWakeup", KVAPI_E_INVALID_EAS},
    {"bandwidth", "m_Bandwidth", KVAPI_E_INVALID_BANDWIDTH},
    {"bootstrap_test_mode", "?m_BootstrapTestMode", KVAPI_E_INTERNAL},
    {"bootstrap_q", "?m_BootstrapQ", KVAPI_E_INTERNAL},
    {"bootstrap_minor_version", "m_MinorVersion", KVAPI_E_INTERNAL},
    {"bootstrap_pn_seed", "?m_BootstrapPnSeed", KVAPI_E_INTERNAL},
    {"bootstrap_num_symb", "?m_BootstrapNumSymb", KVAPI_E_INTERNAL},
    {"bootstrap_custom_data_enable", "?m_BootstrapCustomDataEnable", KVAPI_E_INTERNAL},
    {"bootstrap_custom_data", "?m_BootstrapCustomData", KVAPI_E_INTERNAL},
    {"bootstrap_custom_data_len", "?m_BootstrapCustomDataLen", KVAPI_E_INTERNAL},
    {"lls_flag", "m_LlsFlag", KVAPI_E_INVALID_MODPARS},
    {"time_info_flag", "m_TimeInfoFlag", KVAPI_E_INVALID_TIME},
    {"time_sec", "m_TimeSeconds", KVAPI_E_INVALID_TIME},
    {"time_nsec", "m_TimeNanoseconds", KVAPI_E_INVALID_TIME},
    {"papr", "m_Papr", KVAPI_E_INVALID_PAPR},
    {"frame_length_mode", "m_FrameLengthMode", KVAPI_E_INVALID_FRAMEMODE},
    {"frame_length", "m_FrameLength", KVAPI_E_INVALID_FRAMELENGTH},
    {"l1_basic_mode", "m_L1BasicFecMode", KVAPI_E_INVALID_FECMODE},
    {"preamble", "m_PreambleXxxx", KVAPI_E_PREAMBLE_PAR_COMBI},
    {"preamble_fft_size", "m_PreambleFftSize", KVAPI_E_INVALID_FFTMODE},
    {"preamble_guard_interval", "m_PreambleGuardInterval", KVAPI_E_INVALID_GUARD},
    {"preamble_dx", "m_PreamblePilotDx", KVAPI_E_PILOT_PATTERN},
    {"preamble_reduced_carriers", "m_PreambleReducedCarriers", KVAPI_E_INVALID_CRED},
    {"preamble_frequency_interleaver", "?m_PreambleFrequencyInterleaver", KVAPI_E_INTERNAL},
    {"preamble_block_interleaver", "?m_PreambleBlockInterleaver", KVAPI_E_INTERNAL},
    {"l1_detail_fec_type", "m_L1DetailFecMode", KVAPI_E_INVALID_FECMODE},
    {"l1_detail_additional_parity_mode", "m_L1DetailAddParity", KVAPI_E_INVALID_PARITY},
    {"txid_injection_level_code", "m_TxIdInjectLevelCode", KVAPI_E_INVALID_TXID_INJ},
    {"txid_address", "m_TxIdAddress", KVAPI_E_INVALID_TXID},
    {"l1_detail_reserved_size", "?m_L1DetailReservedSize", KVAPI_E_INTERNAL},
    {"l1_dummy", "?m_L1Dummy", KVAPI_E_INTERNAL},
    {"num_subframes", "m_Subframes", KVAPI_E_NUM_SUBFRAMES},
    {"subframes", "m_Subframes", KVAPI_E_INVALID_MODPARS},
    {"l1d_version", "m_L1DetailVersion", KVAPI_E_INVALID_BONDING},
    {"num_rf", "m_NumRf", KVAPI_E_INVALID_BONDING},
    {"bonded_bsid", "m_BondedBsId", KVAPI_E_INVALID_BONDING},
}};

Atsc3ModPars::Atsc3ModPars()
{
    // One subframe with one PLP fed by one ALP input: the smallest record that passes.
    m_Subframes.resize(1);
    m_Subframes[0].m_Plps.resize(1);
    for (int i = 0; i < KV_ATSC3_MAX_PLP_INPUTS; i++) {
        m_PlpInputs[i].Init(i);
        // Set on all inputs, not just the first, so raising m_NumPlpInputs later does not fail the
        // type check in CheckAtsc3Pars.
        m_PlpInputs[i].m_DataType = 3;
    }
}

KVAPI_RESULT Atsc3ModPars::CheckValidity() const
{
    std::string member;
    // Need no initial values, since CheckAtsc3Pars sets them before its first check; only the code
    // is kept here.
    int subframe, plp, third;
    return CheckAtsc3Pars(*this, member, subframe, plp, third);
}

namespace {

// Both ends are part of the range.
bool In(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

// One failing rule: the member to name and the code.
struct Fault
{
    const char* m_Member = nullptr;
    KVAPI_RESULT m_Code = KVAPI_OK;
    // True means a failure, which lets a caller write "if (Fault f = ...)" and return f from
    // inside the branch.
    explicit operator bool() const { return m_Code != KVAPI_OK; }
};

// A range rule; the first one that fails wins.
struct Rule
{
    // Copied when the table is built, so a rule cannot rely on an earlier one having passed; a
    // value that needs such protection is checked outside the tables.
    int32_t m_Value;
    int32_t m_Lo, m_Hi;
    // Points to a string literal, so the name stays valid in a returned Fault after the local
    // table is gone.
    const char* m_Member;
    KVAPI_RESULT m_Code;
};

// N comes from the array itself, so a rule can be added to a table without updating a count. Table
// order is report order.
template <size_t N>
Fault FirstFailing(const Rule (&rules)[N])
{
    for (const Rule& r : rules)
        if (!In(r.m_Value, r.m_Lo, r.m_Hi))
            return {r.m_Member, r.m_Code};
    return {};
}

// Checks the fields that belong to the whole record. Of several bad fields the earliest in this
// order is named, so moving a rule changes what callers see.
Fault CheckRecord(const Atsc3ModPars& p)
{
    const Rule rules[] = {
        {p.m_Bandwidth, 0, 2, "m_Bandwidth", KVAPI_E_INVALID_BANDWIDTH},
        {p.m_MinorVersion, 0, 7, "m_MinorVersion", KVAPI_E_INVALID_VERSION},
        {p.m_EasWakeup, 0, 3, "m_EasWakeup", KVAPI_E_INVALID_EAS},
        {p.m_L1BasicFecMode, 1, 5, "m_L1BasicFecMode", KVAPI_E_INVALID_FECMODE},
        {p.m_PreambleFftSize, 0, 2, "m_PreambleFftSize", KVAPI_E_INVALID_FFTMODE},
        {p.m_PreambleGuardInterval, 1, 12, "m_PreambleGuardInterval", KVAPI_E_INVALID_GUARD},
        {p.m_PreamblePilotDx, 0, 7, "m_PreamblePilotDx", KVAPI_E_PILOT_PATTERN},
        {p.m_PreambleReducedCarriers, 0, 4, "m_PreambleReducedCarriers", KVAPI_E_INVALID_CRED},
        {p.m_L1DetailFecMode, 1, 7, "m_L1DetailFecMode", KVAPI_E_INVALID_FECMODE},
        {p.m_L1DetailAddParity, 0, 2, "m_L1DetailAddParity", KVAPI_E_INVALID_PARITY},
        {p.m_L1DetailVersion, 0, 1, "m_L1DetailVersion", KVAPI_E_INVALID_VERSION},
        {p.m_NumRf, 0, KV_ATSC3_MAX_RF, "m_NumRf", KVAPI_E_INVALID_FREQ},
        {p.m_BsId, 0, 65535, "m_BsId", KVAPI_E_INVALID_BSID},
    };
    if (Fault f = FirstFailing(rules))
        return f;
    // Safe to index by m_NumRf only because the table above has limited it to KV_ATSC3_MAX_RF.
    // Entries beyond the count are not looked at.
    for (int i = 0; i < p.m_NumRf; i++)
        if (!In(p.m_BondedBsId[i], 0, 65535))
            return {"m_BondedBsId", KVAPI_E_INVALID_BSID};
    // A second table, so that a bad bonded id is reported ahead of these fields.
    const Rule more[] = {
        {p.m_TimeInfoFlag, 0, 3, "m_TimeInfoFlag", KVAPI_E_INVALID_TIME},
        {p.m_Papr, 0, 3, "m_Papr", KVAPI_E_INVALID_PAPR},
        {p.m_TxIdInjectLevelCode, 0, 13, "m_TxIdInjectLevelCode", KVAPI_E_INVALID_TXID_INJ},
        {p.m_TxIdAddress, 0, 891, "m_TxIdAddress", KVAPI_E_INVALID_TXID},
        {p.m_FrameLengthMode, 0, 1, "m_FrameLengthMode", KVAPI_E_INVALID_FRAMEMODE},
    };
    if (Fault f = FirstFailing(more))
        return f;
    // The permitted length depends on the mode, already known to be 0 or 1: mode 1 requires
    // exactly 0, mode 0 requires 10 to 1000. A length of 250 thus passes in mode 0 and fails in
    // mode 1. The failure names m_FrameLength but carries the frame mode code.
    const bool lengthOk = p.m_FrameLengthMode == 1 ? p.m_FrameLength == 0 : In(p.m_FrameLength, 10, 1000);
    if (!lengthOk)
        return {"m_FrameLength", KVAPI_E_INVALID_FRAMEMODE};
    return {};
}

// Checks one subframe's own fields; its PLPs are left to CheckPlp, which runs only after this has
// passed.
Fault CheckSubframe(const Atsc3Subframe& sf)
{
    if (!In(sf.m_Miso, 0, 2))
        return {"m_Miso", KVAPI_E_INVALID_MISO};
    // With m_Miso at 0 the transmitter count and index are ignored, whatever they hold.
    if (sf.m_Miso != 0) {
        if (!In(sf.m_MisoNumTx, 2, 4))
            return {"m_MisoNumTx", KVAPI_E_INVALID_MISO};
        // The index counts from zero: 3 transmitters allow 0 to 2. The count has to be checked
        // first, as it forms the upper limit.
        if (!In(sf.m_MisoTxIndex, 0, sf.m_MisoNumTx - 1))
            return {"m_MisoTxIndex", KVAPI_E_INVALID_MISO};
    }
    const Rule rules[] = {
        {sf.m_FftSize, 0, 2, "m_FftSize", KVAPI_E_INVALID_FFTMODE},
        {sf.m_ReducedCarriers, 0, 4, "m_ReducedCarriers", KVAPI_E_INVALID_CRED},
        {sf.m_GuardInterval, 1, 12, "m_GuardInterval", KVAPI_E_INVALID_GUARD},
        {sf.m_PilotPattern, 0, 15, "m_PilotPattern", KVAPI_E_PILOT_PATTERN},
        {sf.m_PilotBoost, 0, 4, "m_PilotBoost", KVAPI_E_PILOT_BOOST},
        {sf.m_NumOfdmSymbols, 4, 2048, "m_NumOfdmSymbols", KVAPI_E_NUM_SYMBOLS},
    };
    if (Fault f = FirstFailing(rules))
        return f;
    // A limit per subframe; CheckAtsc3Pars applies the same limit again to the sum over all
    // subframes.
    if (sf.m_Plps.empty() || sf.m_Plps.size() > 64)
        return {"m_Plps", KVAPI_E_NUM_PLP};
    return {};
}

// Checks one PLP. The subframe is needed to resolve a reference to another PLP, and numRf, already
// checked by CheckRecord, limits the bonding count.
Fault CheckPlp(const Atsc3Plp& x, const Atsc3Subframe& sf, int32_t numRf)
{
    const Rule rules[] = {
        {x.m_Id, 0, 63, "m_Id", KVAPI_E_PLP_ID},
        {x.m_Layer, 0, 1, "m_Layer", KVAPI_E_INVALID_LAYER},
        {x.m_Modulation, 0, 5, "m_Modulation", KVAPI_E_INVALID_CONSTEL},
        {x.m_CodeRate, 0, 11, "m_CodeRate", KVAPI_E_INVALID_CODERATE},
        {x.m_FecCodeLength, 0, 1, "m_FecCodeLength", KVAPI_E_INVALID_FECTYPE},
        {x.m_FecOuterCode, 0, 2, "m_FecOuterCode", KVAPI_E_INVALID_FECTYPE},
        {x.m_LdmInjectLevel, 0, 30, "m_LdmInjectLevel", KVAPI_E_INVALID_LDM_LEVEL},
        {x.m_PlpType, 0, 1, "m_PlpType", KVAPI_E_INVALID_PLP_TYPE},
    };
    if (Fault f = FirstFailing(rules))
        return f;
    // Subslice values matter only for type 1 on layer 0; for other PLPs they may hold anything.
    if (x.m_PlpType == 1 && x.m_Layer == 0) {
        if (!In(x.m_NumSubslices, 1, 16384))
            return {"m_NumSubslices", KVAPI_E_NUM_SUBSLICES};
        if (!In(x.m_SubsliceInterval, 1, 16777215))
            return {"m_SubsliceInterval", KVAPI_E_SUBSLICE_INTERVAL};
    }
    if (!In(x.m_TiMode, 0, 2))
        return {"m_TiMode", KVAPI_E_INVALID_TIME_IL};
    if (!In(x.m_CtiDepth, 0, 3))
        return {"m_CtiDepth", KVAPI_E_INVALID_TIME_IL};
    // The m_Hti fields belong to mode 2. In modes 0 and 1 the two flags must be clear, while the
    // counts are ignored; in mode 2 the flags are free and the counts must be in range.
    if (x.m_TiMode != 2) {
        if (x.m_HtiInterSubframe)
            return {"m_HtiInterSubframe", KVAPI_E_INVALID_HTI_PARS};
        if (x.m_HtiCellInterleaver)
            return {"m_HtiCellInterleaver", KVAPI_E_INVALID_HTI_PARS};
    } else {
        if (!In(x.m_HtiNumTiBlocks, 1, 16))
            return {"m_HtiNumTiBlocks", KVAPI_E_INVALID_HTI_PARS};
        if (!In(x.m_HtiNumFecBlocksMax, 1, 4096))
            return {"m_HtiNumFecBlocksMax", KVAPI_E_INVALID_HTI_PARS};
    }
    // With m_NumRf at 0 the only accepted count is 0, which also skips the id check below.
    if (!In(x.m_NumChannelBonded, 0, numRf))
        return {"m_NumChannelBonded", KVAPI_E_INVALID_BONDING};
    // Entries 0 to the count inclusive, as the rule reads; the count is at most 7 here.
    if (x.m_NumChannelBonded > 0)
        for (int i = 0; i <= x.m_NumChannelBonded; i++)
            if (!In(x.m_BondedRfId[i], 0, 7))
                return {"m_BondedRfId", KVAPI_E_INVALID_BONDING};
    // Applies to layer 0 too, although only layer 1 uses the reference.
    if (!In(x.m_CoreLayerPlpId, 0, 63))
        return {"m_CoreLayerPlpId", KVAPI_E_PLP_ID};
    // A layer 1 PLP must name a layer 0 PLP of the same subframe. If it refers to id 2, some PLP
    // here needs m_Id 2 and m_Layer 0; one with id 2 on layer 1 does not count, so a PLP cannot
    // serve as its own core.
    if (x.m_Layer == 1) {
        bool found = false;
        for (const Atsc3Plp& core : sf.m_Plps)
            found = found || (core.m_Id == x.m_CoreLayerPlpId && core.m_Layer == 0);
        if (!found)
            return {"m_CoreLayerPlpId", KVAPI_E_INVALID_PLP_REF};
    }
    // Kept apart from the mode 2 branch above, so a broken core reference is reported before a bad
    // block count.
    if (x.m_TiMode == 2 && !In(x.m_HtiNumFecBlocks, 1, 4096))
        return {"m_HtiNumFecBlocks", KVAPI_E_INVALID_HTI_PARS};
    return {};
}

KVAPI_RESULT Report(const Fault& f, std::string& member)
{
    // A std::string must not be assigned from a null pointer, so a fault without a name becomes an
    // empty one.
    member = f.m_Member != nullptr ? f.m_Member : "";
    return f.m_Code;
}

}  // namespace

KVAPI_RESULT CheckAtsc3Pars(const Atsc3ModPars& p, std::string& member, int& subframe, int& plp, int& third)
{
    member.clear();
    // -1 means that no index applies; a fault in the record itself returns with all three at this
    // value.
    subframe = plp = third = -1;

    if (Fault f = CheckRecord(p))
        return Report(f, member);
    if (p.m_Subframes.empty() || p.m_Subframes.size() > 256)
        return Report({"m_Subframes", KVAPI_E_NUM_SUBFRAMES}, member);
    size_t totalPlps = 0;
    for (size_t s = 0; s < p.m_Subframes.size(); s++) {
        subframe = static_cast<int>(s);
        // Clears the index left by the previous subframe: if subframe 0 has two PLPs and subframe
        // 1 itself is bad, the result is 1 and -1, not 1 and 1.
        plp = -1;
        const Atsc3Subframe& sf = p.m_Subframes[s];
        if (Fault f = CheckSubframe(sf))
            return Report(f, member);
        // Summed over the subframes for the limit below: two subframes of 40 PLPs each pass on
        // their own, but their 80 together do not.
        totalPlps += sf.m_Plps.size();
        for (size_t k = 0; k < sf.m_Plps.size(); k++) {
            plp = static_cast<int>(k);
            if (Fault f = CheckPlp(sf.m_Plps[k], sf, p.m_NumRf))
                return Report(f, member);
        }
    }
    if (totalPlps < 1 || totalPlps > 64)
        return KVAPI_E_NUM_PLP;
    // At most 64 inputs exist, so a count within the PLP total stays inside the array.
    if (p.m_NumPlpInputs < 1 || static_cast<size_t>(p.m_NumPlpInputs) > totalPlps)
        return Report({"m_NumPlpInputs", KV_ATSC3_E_NUM_PLP_INPUTS}, member);
    for (int i = 0; i < p.m_NumPlpInputs; i++) {
        // Type 3, as set by the constructor, is the only one accepted; inputs beyond
        // m_NumPlpInputs are not examined.
        if (p.m_PlpInputs[i].m_DataType != 3)
            return Report({"m_DataType", KVAPI_E_INVALID_INP_TYPE}, member);
        if (p.m_PlpInputs[i].m_BigTsSplit)
            return Report({"m_BigTsSplit", KVAPI_E_INVALID_MODPARS}, member);
    }

    // Asked last, so the kit only sees records whose ranges and references have passed the local
    // rules. Without a kit the record is rejected, not accepted unchecked.
    IModKitValidators* kit = AcquireModKit(p.m_OwnLevel, p.m_LevelMode);
    if (kit == nullptr)
        return KVAPI_E_INVALID_PARS;
    Atsc3KitReport report;
    const int r = kit->ValidateAtsc3(p, report);
    // Any result from zero up is a pass; negative ones are failures described by the report.
    if (r >= 0)
        return KVAPI_OK;
    // Copied before the kind of failure is decided, so a collision and an unlisted field return a
    // position as well.
    subframe = report.m_Index[0];
    plp = report.m_Index[1];
    third = report.m_Index[2];
    // The one kit result with a code of its own; it skips the table and leaves the member name
    // empty.
    if (r == -2)
        return KVAPI_E_PLP_COLLISION;
    // A report of fft_size, for example, yields m_FftSize and KVAPI_E_INVALID_FFTMODE. These codes
    // can differ from the local ones: m_NumRf gives KVAPI_E_INVALID_FREQ in CheckRecord and
    // KVAPI_E_INVALID_BONDING here.
    for (const Atsc3MemberName& row : Atsc3MemberNames)
        if (report.m_Field == row.m_KitField) {
            member = row.m_Member;
            return row.m_Code;
        }
    // The kit refused the record over a field the table does not list; the member stays empty, but
    // the call still fails.
    return KVAPI_E_FIRST_ERROR;
}
