// The validity checks of the small per-standard records, the carrier-ID settings and DVB-C2.

#include <algorithm>

#include "mod/ModKit.h"
#include "mod/ModParSet.h"

namespace {

bool In(int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; }

// The DVB-C2 validator's faults -3..-14, in order.
constexpr KVAPI_RESULT kC2KitFaults[] = {
    KVAPI_E_INVALID_START_FREQ, KVAPI_E_DSLICE_TUNE_POS, KVAPI_E_DSLICE_OFFSETS,   KVAPI_E_DSLICE_OVERLAP,
    KVAPI_E_NOTCH_OFFSETS,      KVAPI_E_PLP_ID,          KVAPI_E_PLP_BUNDLED,      KVAPI_E_BROADBAND_NOTCH,
    KVAPI_E_L1_PART2_TOO_LONG,  KVAPI_E_DSLICE_T1_NDP,   KVAPI_E_DSLICE_T1_TSRATE, KVAPI_E_INVALID_RATE,
};

// What the validator's "bandwidth" fault means: the extension band against the C2 bandwidth.
KVAPI_RESULT ResolveC2Bandwidth(const KvDvbC2Pars& rec)
{
    // The product is taken in 64 bits so that a large bandwidth cannot overflow. Guard interval 1
    // counts 12 per bandwidth unit, every other value 24: a bandwidth of 100 gives a limit of 1200
    // or 2400.
    const int64_t limit = static_cast<int64_t>(rec.m_C2Bandwidth) * (rec.m_C2GuardInterval == 1 ? 12 : 24);
    if (limit < rec.m_ExtStart)
        return KVAPI_E_INVALID_FREQ;
    // A start above 0 needs a width, while 0 and 0 pass. With a limit of 1200, start 1000 and
    // width 300 end at 1300 and fail here.
    if ((rec.m_ExtStart > 0 && rec.m_ExtWidth == 0)
        || limit < static_cast<int64_t>(rec.m_ExtStart) + rec.m_ExtWidth)
        return KVAPI_E_INVALID_BANDWIDTH;
    // The band fits, so the validator's fault has no closer name than the general one.
    return KVAPI_E_INVALID_PARS;
}

KVAPI_RESULT MapC2KitCode(int code, const KvDvbC2Pars& rec)
{
    if (code == 0)
        return KVAPI_OK;
    if (code == -2)
        return ResolveC2Bandwidth(rec);
    // Code -3 picks entry 0 and -14 entry 11, the last of the twelve, so the range test and the
    // table must change together. Codes outside it, such as -1, get the general fault.
    if (code <= -3 && code >= -14)
        return kC2KitFaults[-code - 3];
    return KVAPI_E_INVALID_PARS;
}

// The slices and PLPs in use; valid only after the counts were checked.
template <class Fn>
KVAPI_RESULT ForEachC2Plp(const KvDvbC2Pars& rec, Fn fn)
{
    for (int s = 0; s < rec.m_NumDSlices; s++) {
        const KvDvbC2DSlicePars& slice = rec.m_DSlices[s];
        // The first result other than KVAPI_OK ends both loops and becomes the answer, so later
        // PLPs are not visited.
        for (int p = 0; p < slice.m_NumPlps; p++)
            if (KVAPI_RESULT r = fn(slice, slice.m_Plps[p]); r != KVAPI_OK)
                return r;
    }
    return KVAPI_OK;
}

}  // namespace

KVAPI_RESULT CheckIqPars(const ModIqPars& rec)
{
    const int32_t f = rec.m_FilterCode;
    // The range also needs a zero low byte: 0x300 and 0x400 pass, 0x380 does not.
    const bool filterOk = f == 0 || f == 0x100 || (In(f, 0x300, 0xD00) && (f & 0xFF) == 0) || f == 0xFF00;
    if (!filterOk)
        return KVAPI_E_INVALID_ROLLOFF;
    if (!In(rec.m_Format, 0, 4) && rec.m_Format != 255)
        return KVAPI_E_INVALID_FORMAT;
    return In(rec.m_Mode, 0, 2) ? KVAPI_OK : KVAPI_E_INVALID_MODE;
}

KVAPI_RESULT CheckCmmbPars(const ModCmmbPars& rec)
{
    if (!In(rec.m_AreaId, 0, 127))
        return KVAPI_E_INVALID_ARG;
    if (!In(rec.m_Bandwidth, 0, 1))
        return KVAPI_E_INVALID_BANDWIDTH;
    // -1 passes as well as the PIDs; 8191, the null-packet PID, is just outside.
    if (!In(rec.m_TsPid, -1, 8190))
        return KVAPI_E_INVALID_ARG;
    if (!In(rec.m_TsRate, 1, 214000000))
        return KVAPI_E_INVALID_RATE;
    return In(rec.m_TxId, 0, 255) ? KVAPI_OK : KVAPI_E_INVALID_ARG;
}

KVAPI_RESULT CheckIsdbsPars(const ModIsdbsPars& rec)
{
    // Without a slot table the remaining fields are not looked at.
    if (rec.m_SlotTable == 0)
        return KVAPI_OK;
    // The one layout the modulator makes: all 48 slots in one transmission mode, for one stream.
    bool ok = rec.m_Modes[0].m_NumSlots == 48 && In(rec.m_Modes[0].m_Mode, 1, 7);
    // Unused entries must hold exactly their default values, so leftovers from another layout are
    // refused.
    for (int i = 1; i < 4; i++)
        ok = ok && rec.m_Modes[i].m_NumSlots == 0 && rec.m_Modes[i].m_Mode == ModIsdbsPars::UNUSED_MODE;
    ok = ok && rec.m_TsIds[0] != ModIsdbsPars::UNUSED_TS_ID;
    for (int i = 1; i < 8; i++)
        ok = ok && rec.m_TsIds[i] == ModIsdbsPars::UNUSED_TS_ID;
    ok = ok && std::all_of(std::begin(rec.m_SlotTs), std::end(rec.m_SlotTs), [](int32_t v) { return v == 0; });
    return ok ? KVAPI_OK : KVAPI_E_INVALID_PARS;
}

KVAPI_RESULT CheckIsdbs3Pars(const ModIsdbs3Pars& rec)
{
    // There is only a lower bound, and the record's default sits on it.
    return rec.m_Rate >= 33756100 ? KVAPI_OK : KVAPI_E_INVALID_RATE;
}

KVAPI_RESULT CheckType37Pars(const ModType37Pars& rec)
{
    // A disabled record is refused here, whereas disabled carrier-ID settings pass.
    if (!rec.m_Enable)
        return KVAPI_E_NOT_SUPPORTED;
    if (!rec.m_StreamListEnable || rec.m_OutputType != 3)
        return KVAPI_E_INVALID_OUTP_TYPE;
    if (rec.m_RollOff != 0 && !In(rec.m_RollOff, 0x300, 0x800) && rec.m_RollOff != 0xFF00)
        return KVAPI_E_INVALID_ROLLOFF;
    // The sign is tested separately because the cast turns a negative count into a huge one. A
    // count of 0 with an empty list passes.
    return static_cast<size_t>(rec.m_NumStreams) == rec.m_Streams.size() && rec.m_NumStreams >= 0
        ? KVAPI_OK
        : KVAPI_E_INVALID_ARG;
}

KVAPI_RESULT CheckCidPars(const CidPars& cid)
{
    if (!cid.m_Enable)
        return KVAPI_OK;
    for (const auto& [id, value] : cid.m_Fields) {
        if (!In(id, 0, 31))
            return KVAPI_E_CID_INVALID_ID;
        // The unsigned cast lets one comparison refuse both ends: -1 becomes 0xFFFFFFFF, and
        // 0xFFFFFF is the largest value accepted.
        if (static_cast<uint32_t>(value) >= (1u << 24))
            return KVAPI_E_CID_INVALID_INFO;
    }
    // Field 0 must be present and hold 1, so enabled settings with no fields fail with the format
    // fault.
    const auto format = cid.m_Fields.find(0);
    return format != cid.m_Fields.end() && format->second == 1 ? KVAPI_OK : KVAPI_E_CID_INVALID_FORMAT;
}

KVAPI_RESULT KvDvbC2Pars::CheckCounts() const
{
    // Each slice count is held to the smaller of the constant and the real container size, so the
    // loop below cannot index past either.
    if (!In(m_NumDSlices, 0, std::min<int64_t>(KV_DVBC2_MAX_DSLICES, m_DSlices.size()))
        || !In(m_NumNotches, 0, static_cast<int64_t>(m_Notches.size())) || m_NumPlpInputs > KV_DVBC2_MAX_PLP_INPUTS)
        return KVAPI_E_INVALID_PARS;
    for (int s = 0; s < m_NumDSlices; s++) {
        const KvDvbC2DSlicePars& slice = m_DSlices[s];
        if (!In(slice.m_NumPlps, 0, std::min<int64_t>(KV_DVBC2_MAX_PLPS, slice.m_Plps.size())))
            return KVAPI_E_NUM_PLP;
    }
    return KVAPI_OK;
}

KVAPI_RESULT CheckDvbC2Pars(const KvDvbC2Pars& rec)
{
    // The counts come from the record's owner; the walks below and the kit trust them.
    if (KVAPI_RESULT r = rec.CheckCounts(); r != KVAPI_OK)
        return r;

    IModKitValidators* kit = AcquireModKit(rec.m_OwnLevel, rec.m_LevelMode);
    if (kit == nullptr)
        return KVAPI_E_INVALID_PARS;
    if (KVAPI_RESULT r = MapC2KitCode(kit->ValidateDvbC2(rec), rec); r != KVAPI_OK)
        return r;

    // This walk finishes before the next one starts, so a missing rate in the last PLP is reported
    // ahead of a wrong input type in the first.
    KVAPI_RESULT r = ForEachC2Plp(rec, [](const KvDvbC2DSlicePars& slice, const KvDvbC2PlpPars& plp) {
        // A lone PLP with ISSY and NPD at 0 may leave its rate at 0; a second PLP in the slice
        // makes the rate necessary.
        const bool rateNeeded = plp.m_Issy != 0 || slice.m_NumPlps > 1 || plp.m_Npd != 0;
        if (plp.m_TsRate <= 0 && !plp.m_TsRateFromInput && plp.m_PayloadType == 3 && rateNeeded)
            return KVAPI_E_NO_TSRATE;
        return KVAPI_OK;
    });
    if (r != KVAPI_OK)
        return r;

    // Every PLP is held against the first input.
    const PlpInputPars& input = rec.m_PlpInputs[0];
    return ForEachC2Plp(rec, [&](const KvDvbC2DSlicePars&, const KvDvbC2PlpPars& plp) {
        // Tested inside the walk, so a record without PLPs passes without an input.
        if (rec.m_NumPlpInputs < 1)
            return KVAPI_E_NUM_PLP;
        if (plp.m_PayloadType == 3 && input.m_DataType != 0 && input.m_DataType != 1)
            return KVAPI_E_INVALID_INP_TYPE;
        if (plp.m_PayloadType == 2) {
            if (input.m_DataType != 2)
                return KVAPI_E_INVALID_INP_TYPE;
            if (input.m_BigTsSplit)
                return KVAPI_E_NOT_SUPPORTED;
        }
        return KVAPI_OK;
    });
}
