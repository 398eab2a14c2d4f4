// Statistic values: the statistic-id table, identification, ownership of the structured record,
// and the typed getters and setters.

#include <kvapi/KvStatistic.h>

#include <bit>
#include <cstring>
#include <type_traits>
#include <utility>

#include "core/KvStatisticTypes.h"

namespace Kvapi {

namespace {

// Both text forms from one literal: u"" "x" is the UTF-16 form of "x".
#define KV_STAT_ROW(id, vt, name, desc) {id, vt, name, desc, u"" name, u"" desc}

// The value type in a row decides which member of the value union a statistic uses, and so which
// getters and setters accept it. Rows are grouped by type and not sorted by id, so lookup is a
// scan in which the first match wins, and ids must stay unique. The row with id 0 ends the scan
// and has to remain last, because rows after it would never be found.
constexpr KvStatisticInfo kTable[] = {
    KV_STAT_ROW(517, KVAPI_STAT_VT_BOOL, "SpectrumInv", "Spectrum inversion"),
    KV_STAT_ROW(512, KVAPI_STAT_VT_BOOL, "Lock", "General Lock"),
    KV_STAT_ROW(513, KVAPI_STAT_VT_BOOL, "CarrierLock", "Carrier lock"),
    KV_STAT_ROW(515, KVAPI_STAT_VT_BOOL, "PacketLock", "Packet lock"),
    KV_STAT_ROW(514, KVAPI_STAT_VT_BOOL, "FECLock", "FEC lock"),
    KV_STAT_ROW(516, KVAPI_STAT_VT_BOOL, "VitLock", "Viterbi lock"),
    KV_STAT_ROW(518, KVAPI_STAT_VT_BOOL, "PlHeaderLock", "PL header lock"),
    KV_STAT_ROW(519, KVAPI_STAT_VT_BOOL, "StreamLock", "Stream Locked"),

    KV_STAT_ROW(267, KVAPI_STAT_VT_DOUBLE, "FreqShift", "Frequency shift Hz"),
    KV_STAT_ROW(268, KVAPI_STAT_VT_DOUBLE, "SampRateOffset", "Sample rate offset (ppm)"),
    KV_STAT_ROW(260, KVAPI_STAT_VT_DOUBLE, "BerPreVit", "Bit error rate before Viterbi"),
    KV_STAT_ROW(258, KVAPI_STAT_VT_DOUBLE, "BerPostVit", "Bit error rate after Viterbi"),
    KV_STAT_ROW(259, KVAPI_STAT_VT_DOUBLE, "BerPreRS", "Bit error rate before Reed Solomon"),
    KV_STAT_ROW(270, KVAPI_STAT_VT_DOUBLE, "BerPreLDPC", "Bit error rate before LDPC"),
    KV_STAT_ROW(269, KVAPI_STAT_VT_DOUBLE, "BerPreBCH", "Bit error rate before BCH"),
    KV_STAT_ROW(264, KVAPI_STAT_VT_DOUBLE, "PER", "Packet error rate"),
    KV_STAT_ROW(257, KVAPI_STAT_VT_DOUBLE, "BerPostLDPC", "Bit error rate after LDPC"),
    KV_STAT_ROW(279, KVAPI_STAT_VT_DOUBLE, "FerPostLDPC", "Frame error rate after LDPC"),
    KV_STAT_ROW(256, KVAPI_STAT_VT_DOUBLE, "BerPostBCH", "Bit error rate after BCH"),
    KV_STAT_ROW(278, KVAPI_STAT_VT_DOUBLE, "FerPostBCH", "Frame error rate after BCH"),
    KV_STAT_ROW(274, KVAPI_STAT_VT_DOUBLE, "OccupiedBandwidth", "Occupied bandwidth"),
    KV_STAT_ROW(275, KVAPI_STAT_VT_DOUBLE, "RollOffFactor", "Roll-off factor"),

    KV_STAT_ROW(3, KVAPI_STAT_VT_INT, "BadPckCnt", "Bad packet count"),
    KV_STAT_ROW(5, KVAPI_STAT_VT_INT, "RfLvlChan", "Rf level channel"),
    KV_STAT_ROW(21, KVAPI_STAT_VT_INT, "RfLvlChanQs", "Rf level channel (Quick-scan)"),
    KV_STAT_ROW(6, KVAPI_STAT_VT_INT, "RfLvlNarrow", "Rf level narrow band"),
    KV_STAT_ROW(22, KVAPI_STAT_VT_INT, "RfLvlNarrowQs", "Rf level narrow band (Quick-scan)"),
    KV_STAT_ROW(8, KVAPI_STAT_VT_INT, "RS", "Reed Solomon error count"),
    KV_STAT_ROW(9, KVAPI_STAT_VT_INT, "TempTuner", "Tuner temperature"),
    KV_STAT_ROW(7, KVAPI_STAT_VT_INT, "RfLvlUncalib", "Rf Level uncalibrated (dBmv)"),
    KV_STAT_ROW(266, KVAPI_STAT_VT_INT, "RfLvlUncalibDbm", "Rf Level uncalibrated (dBm)"),
    KV_STAT_ROW(10, KVAPI_STAT_VT_INT, "RelockCnt", "Relock count"),
    KV_STAT_ROW(11, KVAPI_STAT_VT_INT, "T2miOvfs", "T2-MI overflow count"),
    KV_STAT_ROW(31, KVAPI_STAT_VT_INT, "Atsc3L1BErrCnt", "ATSC 3.0 L1-Basic CRC error count"),
    KV_STAT_ROW(32, KVAPI_STAT_VT_INT, "Atsc3L1DErrCnt", "ATSC 3.0 L1-Detail CRC error count"),
    KV_STAT_ROW(12, KVAPI_STAT_VT_INT, "T2L1PreErrCnt", "DVB-T2 L1-pre error count"),
    KV_STAT_ROW(13, KVAPI_STAT_VT_INT, "T2L1PostErrCnt", "DVB-T2 L1-post error count"),
    KV_STAT_ROW(14, KVAPI_STAT_VT_INT, "C2L1HdrErrCnt", "DVB-C2 L1 preamble header count"),
    KV_STAT_ROW(15, KVAPI_STAT_VT_INT, "C2L1Part2ErrCnt", "DVB-C2 L1 part 2 error count"),
    KV_STAT_ROW(16, KVAPI_STAT_VT_INT, "C2DSliceDiscCnt", "DVB-C2 Data slice discontinuity count"),
    KV_STAT_ROW(23, KVAPI_STAT_VT_INT, "TempEncoder", "Encoder temperature"),
    KV_STAT_ROW(24, KVAPI_STAT_VT_INT, "VideoStatus", "Video status"),
    KV_STAT_ROW(25, KVAPI_STAT_VT_INT, "VidFramesCapt", "Video frames captured"),
    KV_STAT_ROW(26, KVAPI_STAT_VT_INT, "VidFramesEnc", "Video frames encoded"),
    KV_STAT_ROW(27, KVAPI_STAT_VT_INT, "VidBytesEnc", "Video bytes encoded"),
    KV_STAT_ROW(28, KVAPI_STAT_VT_INT, "AudSamplesEnc", "Audio samples encoded"),
    KV_STAT_ROW(29, KVAPI_STAT_VT_INT, "AudFramesEnc", "Audio frames encoded"),
    KV_STAT_ROW(30, KVAPI_STAT_VT_INT, "MuxNumBytes", "Multiplexer byte count"),
    KV_STAT_ROW(1, KVAPI_STAT_VT_INT, "Agc1", "AGC 1"),
    KV_STAT_ROW(2, KVAPI_STAT_VT_INT, "Agc2", "AGC 2"),
    KV_STAT_ROW(276, KVAPI_STAT_VT_INT, "SyntaxErrCnt", "SDI bitstream syntax error count"),
    KV_STAT_ROW(277, KVAPI_STAT_VT_INT, "OverflowErrCnt", "SDI kernel<>api overflow count"),
    KV_STAT_ROW(33, KVAPI_STAT_VT_INT, "LockPerc", "Lock percentage"),
    KV_STAT_ROW(261, KVAPI_STAT_VT_INT, "CNR", "Carrier to noise ratio"),
    KV_STAT_ROW(263, KVAPI_STAT_VT_INT, "SNR", "Signal to noise ratio"),
    KV_STAT_ROW(262, KVAPI_STAT_VT_INT, "MER", "Modulation error ratio"),
    KV_STAT_ROW(271, KVAPI_STAT_VT_INT, "LinkMargin", "Link margin"),
    KV_STAT_ROW(272, KVAPI_STAT_VT_INT, "Es/N0", "Energy per symbol to noise density"),
    KV_STAT_ROW(273, KVAPI_STAT_VT_INT, "Eb/N0", "Energy per bit to noise density"),
    KV_STAT_ROW(34, KVAPI_STAT_VT_INT, "MerPlHeaders", "MER DVBS2 Pl headers"),

    KV_STAT_ROW(768, KVAPI_STAT_VT_C2L1P2, "C2L1Part2", "DVB-C2 L1 part 2 data"),
    KV_STAT_ROW(769, KVAPI_STAT_VT_C2PLPSIG, "DVBC2-PlpSigData", "DVB-C2 PLP signalling data"),
    KV_STAT_ROW(770, KVAPI_STAT_VT_T2L1, "T2L1Data", "DVB-T2 L1 data"),
    KV_STAT_ROW(771, KVAPI_STAT_VT_ISDBTPARS, "ISDBT-PARS", "ISDB-T parameters"),
    KV_STAT_ROW(772, KVAPI_STAT_VT_LDPCSTATS, "LdpcStats", "LDPC statistics"),
    KV_STAT_ROW(773, KVAPI_STAT_VT_MADATA, "MaData", "Mode adaptation layer data"),
    KV_STAT_ROW(774, KVAPI_STAT_VT_MASTATS, "MaStats", "Mode adaptation statistics"),
    KV_STAT_ROW(775, KVAPI_STAT_VT_PLPBLOCKS, "PlpNumBlocks", "Number of FEC blocks info"),
    KV_STAT_ROW(776, KVAPI_STAT_VT_DABENSEMBLE, "DAB-Ensemble", "DAB Ensemble information"),
    KV_STAT_ROW(777, KVAPI_STAT_VT_VITSTATS, "VitStats", "Viterbi statistics"),
    KV_STAT_ROW(778, KVAPI_STAT_VT_RSSTATS, "RsStats", "Reed Solomon statistics"),
    KV_STAT_ROW(779, KVAPI_STAT_VT_TPSINFO, "TPS", "DVB-T TPS information"),
    KV_STAT_ROW(780, KVAPI_STAT_VT_DABTII, "DAB-TII", "DAB transmitter identifiation information"),
    KV_STAT_ROW(781, KVAPI_STAT_VT_A3L1, "A3L1Data", "ATSC 3.0 L1 data"),
    KV_STAT_ROW(782, KVAPI_STAT_VT_T2TXID, "T2-TXID", "DVB-T2 transmitter identifiation information"),
    KV_STAT_ROW(783, KVAPI_STAT_VT_A3TXID, "A3TxIdInfo", "ATSC 3.0 transmitter identification information"),
    KV_STAT_ROW(784, KVAPI_STAT_VT_S2ISI, "DVBS2-Isi", "DVB-S2 input stream identifiers"),
    KV_STAT_ROW(785, KVAPI_STAT_VT_S2ISISIG, "S2IsiSig", "DVB-S2 Isi signal data"),

    KV_STAT_ROW(0, KVAPI_STAT_VT_UNDEFINED, "Undef.", "Undefined"),
};

#undef KV_STAT_ROW

// Counts the end row too: 78 statistics that can be looked up plus the terminator. The number must
// change whenever a row is added or removed.
static_assert(std::size(kTable) == 79);

// Returns a pointer into the constant table, which stays valid for the life of the program, or
// null for an unknown id.
const KvStatisticInfo* FindRow(int32_t id)
{
    // The end row holds id 0, so 0 is never found.
    for (const KvStatisticInfo& row : kTable) {
        // This test has to come before the match, or looking up id 0 would return the end row.
        if (row.m_Id == 0)
            return nullptr;
        if (row.m_Id == id)
            return &row;
    }
    return nullptr;
}

}  // namespace

// The span includes the end row, so a caller that walks it sees the undefined entry with id 0
// last.
std::span<const KvStatisticInfo> StatisticTable() { return kTable; }

namespace {

// Shared body of the narrow and UTF-16 lookups. For an unknown id it returns false and leaves all
// three outputs as they were.
template <class Ch>
bool LookupRow(int32_t id, int32_t& valueType, const Ch*& name, const Ch*& description)
{
    const KvStatisticInfo* row = FindRow(id);
    if (row == nullptr)
        return false;
    valueType = row->m_ValueType;
    // The choice is made at compile time because the other branch would assign pointers of the
    // wrong character type and not compile.
    if constexpr (std::is_same_v<Ch, char>) {
        name = row->m_Name;
        description = row->m_Description;
    } else {
        name = row->m_NameW;
        description = row->m_DescriptionW;
    }
    return true;
}

}  // namespace

// The type of the caller's output pointers picks this overload or the UTF-16 one. The strings
// belong to the static table and must not be freed.
bool LookupStatisticId(int32_t id, int32_t& valueType, const char*& name, const char*& description)
{
    return LookupRow(id, valueType, name, description);
}

bool LookupStatisticId(int32_t id, int32_t& valueType, const char16_t*& name, const char16_t*& description)
{
    return LookupRow(id, valueType, name, description);
}

// ---- Lifetime -----------------------------------------------------------------------------------

KvStatistic::KvStatistic(int32_t statisticId) { SetId(statisticId); }

// Makes a deep copy: the result, id, type and extra ids are copied, and a structured record is
// duplicated so that each object owns its own.
KvStatistic::KvStatistic(const KvStatistic& other)
    : m_KvapiResult(other.m_KvapiResult), m_StatisticId(other.m_StatisticId), m_ValueType(other.m_ValueType)
{
    std::memcpy(m_IdXtra, other.m_IdXtra, sizeof m_IdXtra);
    // For a structured type these bytes include the source's record pointer. The step below
    // replaces it with a new copy, because two owners of one record would delete it twice. If that
    // allocation throws, the destructor does not run for this object, so the borrowed pointer is
    // not freed.
    std::memcpy(m_Data, other.m_Data, sizeof m_Data);
    // The record is held through an untyped pointer, so the value type is turned back into the
    // real type T here. A null record stays null, and types without a record skip the step.
    VisitStatRecordType(m_ValueType, [&]<class T>(KvStatRecordTag<T>) {
        if (other.m_pRecord != nullptr)
            m_pRecord = new T(*static_cast<const T*>(other.m_pRecord));
    });
}

// Takes over the record by copying the raw bytes, pointer included. Nothing is allocated, which
// lets this be noexcept.
KvStatistic::KvStatistic(KvStatistic&& other) noexcept
    : m_KvapiResult(other.m_KvapiResult), m_StatisticId(other.m_StatisticId), m_ValueType(other.m_ValueType)
{
    std::memcpy(m_IdXtra, other.m_IdXtra, sizeof m_IdXtra);
    std::memcpy(m_Data, other.m_Data, sizeof m_Data);
    // The record now belongs here: the source forgets it rather than freeing it.
    other.m_ValueType = KVAPI_STAT_VT_UNDEFINED;
    // With the type already undefined, Cleanup finds no record to delete. It just resets the
    // source to an empty statistic with id 0, which can be given a new id later.
    other.Cleanup();
}

// Copies into a temporary first and then moves it in, so if the copy throws, this object keeps its
// old value.
KvStatistic& KvStatistic::operator=(const KvStatistic& other)
{
    if (this != &other) {
        KvStatistic copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// Frees what this object holds, then takes over the source's content and leaves the source empty.
KvStatistic& KvStatistic::operator=(KvStatistic&& other) noexcept
{
    // Without this check, moving an object onto itself would clear the very values it is about to
    // read.
    if (this != &other) {
        // Has to run before the data bytes are overwritten, since they hold the only pointer to
        // the old record.
        Cleanup();
        m_KvapiResult = other.m_KvapiResult;
        m_StatisticId = other.m_StatisticId;
        m_ValueType = other.m_ValueType;
        std::memcpy(m_IdXtra, other.m_IdXtra, sizeof m_IdXtra);
        std::memcpy(m_Data, other.m_Data, sizeof m_Data);
        other.m_ValueType = KVAPI_STAT_VT_UNDEFINED;
        // The type was set to undefined just before, so this resets the source without deleting
        // the record that now belongs here.
        other.Cleanup();
    }
    return *this;
}

KvStatistic::~KvStatistic() { Cleanup(); }

// Frees the record, if there is one, and returns the object to its empty state. It can run again
// without harm, because the type is then undefined and the pointer zero.
void KvStatistic::Cleanup()
{
    // Must come first: it needs the value type to know what to delete, and the steps below erase
    // both the type and the pointer. Deleting a null record does nothing.
    VisitStatRecordType(m_ValueType, [&]<class T>(KvStatRecordTag<T>) { delete static_cast<T*>(m_pRecord); });
    m_KvapiResult = 0;
    m_StatisticId = 0;
    for (int32_t& x : m_IdXtra)
        x = -1;
    m_ValueType = KVAPI_STAT_VT_UNDEFINED;
    // Zeroing the union also clears the record pointer, which is how a setter later knows that it
    // has to allocate.
    std::memset(m_Data, 0, sizeof m_Data);
}

// Clears everything before the lookup, so an unknown id leaves an empty, undefined statistic and
// not the previous one. For example, SetId(512) gives a bool statistic holding false, while
// SetId(0) returns KVAPI_E_NOT_FOUND. The constructor drops this result, so its callers can tell
// an unknown id by the undefined value type.
KVAPI_RESULT KvStatistic::SetId(int32_t statisticId)
{
    Cleanup();
    const KvStatisticInfo* row = FindRow(statisticId);
    if (row == nullptr)
        return KVAPI_E_NOT_FOUND;
    m_StatisticId = statisticId;
    m_ValueType = row->m_ValueType;
    return KVAPI_OK;
}

// The result code, id, value type and extra ids must all match before the values are looked at.
// From there on both sides have the same type, so reading the same union member from each is
// valid.
bool operator==(const KvStatistic& a, const KvStatistic& b)
{
    if (a.m_KvapiResult != b.m_KvapiResult || a.m_StatisticId != b.m_StatisticId || a.m_ValueType != b.m_ValueType ||
        !std::equal(std::begin(a.m_IdXtra), std::end(a.m_IdXtra), std::begin(b.m_IdXtra)))
        return false;
    switch (a.m_ValueType) {
    case KVAPI_STAT_VT_BOOL: return a.m_ValueBool == b.m_ValueBool;
    case KVAPI_STAT_VT_DOUBLE:
        // Compares bit patterns, not numbers: a NaN equals a NaN with the same bits, so a copy
        // always equals its source, while 0.0 and -0.0 count as different.
        return std::bit_cast<uint64_t>(a.m_ValueDouble) == std::bit_cast<uint64_t>(b.m_ValueDouble);
    case KVAPI_STAT_VT_INT: return a.m_ValueInt == b.m_ValueInt;
    default: break;
    }
    bool same = true;
    // The visit returns whether the type has a record at all, and the lambda leaves its verdict in
    // same.
    const bool structured = VisitStatRecordType(a.m_ValueType, [&]<class T>(KvStatRecordTag<T>) {
        const T* x = static_cast<const T*>(a.m_pRecord);
        const T* y = static_cast<const T*>(b.m_pRecord);
        // A record that was never set equals only another that was never set. Two existing records
        // are compared by content, not by address.
        same = x == nullptr || y == nullptr ? x == y : *x == *y;
    });
    // Outside the table the union means nothing, so it does not take part.
    return !structured || same;
}

// ---- Getters ------------------------------------------------------------------------------------

namespace {

// Hands out the owned record itself, not a copy, so changes made through the pointer alter the
// statistic. The pointer is good until the statistic is given a new id, assigned to, moved from or
// destroyed. On a type mismatch the caller's pointer is left alone.
template <class T>
KVAPI_RESULT GetRecord(const KvStatistic& s, int32_t type, T*& out)
{
    if (s.m_ValueType != type)
        return KVAPI_E_INVALID_TYPE;
    // This is null if no record has been set yet, and the returned code does not tell that apart,
    // so callers have to check the pointer.
    out = static_cast<T*>(s.m_pRecord);
    return s.m_KvapiResult;
}

// The owned record of the setter's type, made with its creation default on first use.
template <class T>
KVAPI_RESULT SetRecord(KvStatistic& s, int32_t type, const T& value)
{
    // A mismatch is both returned and stored in m_KvapiResult, while the current record stays as
    // it is.
    if (s.m_ValueType != type)
        return s.m_KvapiResult = KVAPI_E_INVALID_TYPE;
    // An existing record is assigned in place, so pointers handed out earlier stay valid and see
    // the new content.
    if (s.m_pRecord == nullptr)
        s.m_pRecord = new T(value);
    else
        *static_cast<T*>(s.m_pRecord) = value;
    return KVAPI_OK;
}

}  // namespace

// On a matching type the value is written even if the stored result is an error, and that result
// is what the call returns. On a mismatch the output is untouched.
KVAPI_RESULT KvStatistic::GetValueInt(int32_t& value) const
{
    if (m_ValueType != KVAPI_STAT_VT_INT)
        return KVAPI_E_INVALID_TYPE;
    value = m_ValueInt;
    return m_KvapiResult;
}

// Follows the same pattern as the integer getter: a wrong type returns early, before the union is
// read.
KVAPI_RESULT KvStatistic::GetValueBool(bool& value) const
{
    if (m_ValueType != KVAPI_STAT_VT_BOOL)
        return KVAPI_E_INVALID_TYPE;
    value = m_ValueBool;
    return m_KvapiResult;
}

// The record type is deduced from the argument, and the cast behind it is unchecked. The constant
// passed here must therefore name the type that the record was created with.
KVAPI_RESULT KvStatistic::GetValueC2L1Part2Data(KvC2L1Part2Data*& value) const
{
    return GetRecord(*this, KVAPI_STAT_VT_C2L1P2, value);
}

KVAPI_RESULT KvStatistic::GetValueT2L1Data(KvT2L1Data*& value) const
{
    return GetRecord(*this, KVAPI_STAT_VT_T2L1, value);
}

KVAPI_RESULT KvStatistic::GetValueAtsc3L1Data(KvAtsc3L1Data*& value) const
{
    return GetRecord(*this, KVAPI_STAT_VT_A3L1, value);
}

// ---- Setters ------------------------------------------------------------------------------------

KVAPI_RESULT KvStatistic::SetValueInt(int32_t value)
{
    // The check protects the union: writing an integer into a statistic that holds a record would
    // overwrite its only pointer. The error is kept in m_KvapiResult as well as returned.
    if (m_ValueType != KVAPI_STAT_VT_INT)
        return m_KvapiResult = KVAPI_E_INVALID_TYPE;
    m_ValueInt = value;
    // Success does not touch m_KvapiResult, so a result stored there earlier stays.
    return KVAPI_OK;
}

KVAPI_RESULT KvStatistic::SetValueDouble(double value)
{
    // Integers are not converted: a statistic such as 261, whose table row says INT, refuses a
    // double.
    if (m_ValueType != KVAPI_STAT_VT_DOUBLE)
        return m_KvapiResult = KVAPI_E_INVALID_TYPE;
    m_ValueDouble = value;
    return KVAPI_OK;
}

KVAPI_RESULT KvStatistic::SetValueBool(bool value)
{
    if (m_ValueType != KVAPI_STAT_VT_BOOL)
        return m_KvapiResult = KVAPI_E_INVALID_TYPE;
    m_ValueBool = value;
    return KVAPI_OK;
}

// Each of these setters pairs a record type with its value-type constant. The pair has to agree
// with VisitStatRecordType, which picks the type used to copy, compare and delete the record. The
// argument is copied, so the caller keeps its own.
KVAPI_RESULT KvStatistic::SetValueC2L1Part2Data(const KvC2L1Part2Data& v) { return SetRecord(*this, KVAPI_STAT_VT_C2L1P2, v); }
KVAPI_RESULT KvStatistic::SetValueC2PlpSigData(const KvC2PlpSigData& v) { return SetRecord(*this, KVAPI_STAT_VT_C2PLPSIG, v); }
KVAPI_RESULT KvStatistic::SetValueT2L1Data(const KvT2L1Data& v) { return SetRecord(*this, KVAPI_STAT_VT_T2L1, v); }
KVAPI_RESULT KvStatistic::SetValueIsdbtParsData(const KvIsdbtParsData& v) { return SetRecord(*this, KVAPI_STAT_VT_ISDBTPARS, v); }
KVAPI_RESULT KvStatistic::SetValueLdpcStats(const KvLdpcStats& v) { return SetRecord(*this, KVAPI_STAT_VT_LDPCSTATS, v); }
KVAPI_RESULT KvStatistic::SetValueMaData(const KvMaData& v) { return SetRecord(*this, KVAPI_STAT_VT_MADATA, v); }
KVAPI_RESULT KvStatistic::SetValueMaStats(const KvMaStats& v) { return SetRecord(*this, KVAPI_STAT_VT_MASTATS, v); }
KVAPI_RESULT KvStatistic::SetValuePlpNumBlocks(const KvPlpNumBlocks& v) { return SetRecord(*this, KVAPI_STAT_VT_PLPBLOCKS, v); }
KVAPI_RESULT KvStatistic::SetValueVitStats(const KvVitStats& v) { return SetRecord(*this, KVAPI_STAT_VT_VITSTATS, v); }
KVAPI_RESULT KvStatistic::SetValueDabEnsembleInfo(const KvDabEnsembleInfo& v) { return SetRecord(*this, KVAPI_STAT_VT_DABENSEMBLE, v); }
KVAPI_RESULT KvStatistic::SetValueRsStats(const KvRsStats& v) { return SetRecord(*this, KVAPI_STAT_VT_RSSTATS, v); }
KVAPI_RESULT KvStatistic::SetValueTpsInfo(const KvTpsInfo& v) { return SetRecord(*this, KVAPI_STAT_VT_TPSINFO, v); }
KVAPI_RESULT KvStatistic::SetValueDabTii(const KvDabTiiList& v) { return SetRecord(*this, KVAPI_STAT_VT_DABTII, v); }
KVAPI_RESULT KvStatistic::SetValueAtsc3L1Data(const KvAtsc3L1Data& v) { return SetRecord(*this, KVAPI_STAT_VT_A3L1, v); }
KVAPI_RESULT KvStatistic::SetValueT2TxId(const KvT2TxIdList& v) { return SetRecord(*this, KVAPI_STAT_VT_T2TXID, v); }
KVAPI_RESULT KvStatistic::SetValueAtsc3TxIdInfo(const KvAtsc3TxIdInfo& v) { return SetRecord(*this, KVAPI_STAT_VT_A3TXID, v); }

}  // namespace Kvapi
