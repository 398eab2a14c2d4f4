#pragma once
// KvStatistic: one measured or signalled value of a receiver (a count, a level, an error rate, a
// lock flag or a whole layer-1 signalling block) with the result of obtaining it. A caller fills an
// array with statistic ids; the port's source fills in each value and its result.
//
// The statistic id picks the value type from a fixed table; the value type says how the value is
// stored: in the 8-byte union, or as a structured record that the statistic owns. Everything that
// touches the record goes by m_ValueType, which also decides how the record is freed.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "KvStatisticRecords.h"
#include "KvapiResult.h"

namespace Kvapi {

// Value types.
inline constexpr int32_t KVAPI_STAT_VT_UNDEFINED = 0;
inline constexpr int32_t KVAPI_STAT_VT_BOOL = 1;
inline constexpr int32_t KVAPI_STAT_VT_DOUBLE = 2;
inline constexpr int32_t KVAPI_STAT_VT_INT = 3;
inline constexpr int32_t KVAPI_STAT_VT_C2L1P2 = 4;         // KvC2L1Part2Data
inline constexpr int32_t KVAPI_STAT_VT_C2PLPSIG = 5;       // KvC2PlpSigData
inline constexpr int32_t KVAPI_STAT_VT_T2L1 = 6;           // KvT2L1Data
inline constexpr int32_t KVAPI_STAT_VT_ISDBTPARS = 7;      // KvIsdbtParsData
inline constexpr int32_t KVAPI_STAT_VT_LDPCSTATS = 8;      // KvLdpcStats
inline constexpr int32_t KVAPI_STAT_VT_MADATA = 9;         // KvMaData
inline constexpr int32_t KVAPI_STAT_VT_MASTATS = 10;       // KvMaStats
inline constexpr int32_t KVAPI_STAT_VT_PLPBLOCKS = 11;     // KvPlpNumBlocks
inline constexpr int32_t KVAPI_STAT_VT_VITSTATS = 12;      // KvVitStats
inline constexpr int32_t KVAPI_STAT_VT_DABENSEMBLE = 13;   // KvDabEnsembleInfo
inline constexpr int32_t KVAPI_STAT_VT_RSSTATS = 14;       // KvRsStats
inline constexpr int32_t KVAPI_STAT_VT_TPSINFO = 15;       // KvTpsInfo
inline constexpr int32_t KVAPI_STAT_VT_DABTII = 16;        // KvDabTiiList
inline constexpr int32_t KVAPI_STAT_VT_A3L1 = 17;          // KvAtsc3L1Data
inline constexpr int32_t KVAPI_STAT_VT_T2TXID = 18;        // KvT2TxIdList
inline constexpr int32_t KVAPI_STAT_VT_A3TXID = 19;        // KvAtsc3TxIdInfo
inline constexpr int32_t KVAPI_STAT_VT_S2ISI = 20;         // KvS2IsiList
inline constexpr int32_t KVAPI_STAT_VT_S2ISISIG = 21;      // KvS2IsiSigData
inline constexpr int32_t KVAPI_STAT_VT_LAST = 21;

// One row of the statistic-id table. Every text comes as 8-bit and as UTF-16.
struct KvStatisticInfo {
    int32_t m_Id;
    int32_t m_ValueType;
    const char* m_Name;
    const char* m_Description;
    const char16_t* m_NameW;
    const char16_t* m_DescriptionW;
};

// The whole table, in search order, its end row {0, 0, "Undef.", "Undefined"} last.
std::span<const KvStatisticInfo> StatisticTable();

// The row of a statistic id: false for 0 and for every id the table does not hold.
bool LookupStatisticId(int32_t id, int32_t& valueType, const char*& name, const char*& description);
bool LookupStatisticId(int32_t id, int32_t& valueType, const char16_t*& name, const char16_t*& description);

struct KvStatistic {
    KVAPI_RESULT m_KvapiResult = 0;
    int32_t m_StatisticId = 0;
    int32_t m_IdXtra[4] = {-1, -1, -1, -1};  // -1: not used; [0] selects the PLP of per-PLP values
    int32_t m_ValueType = KVAPI_STAT_VT_UNDEFINED;
    union {
        bool m_ValueBool;
        double m_ValueDouble;
        int32_t m_ValueInt;
        void* m_pRecord;  // owned; the record type of m_ValueType; null: no value
        uint8_t m_Data[8] = {};
    };

    KvStatistic() = default;
    // An id not in the table leaves an empty statistic (id 0, value type 0); nothing is reported.
    explicit KvStatistic(int32_t statisticId);
    // A copy owns a copy of the record; a move hands the record over and leaves the source empty.
    KvStatistic(const KvStatistic& other);
    KvStatistic(KvStatistic&& other) noexcept;
    KvStatistic& operator=(const KvStatistic& other);
    KvStatistic& operator=(KvStatistic&& other) noexcept;
    virtual ~KvStatistic();

    // Frees the record and empties the statistic: result 0, id 0, extra ids -1, value type 0.
    void Cleanup();
    // Empties the statistic, then takes id and value type from the table (KVAPI_E_NOT_FOUND, still
    // empty, for an id it does not hold). The extra ids are -1 afterwards.
    KVAPI_RESULT SetId(int32_t statisticId);

    // Getters: KVAPI_E_INVALID_TYPE for another value type (nothing changed), else the value and
    // the statistic's own result, so one call says whether the value is valid. A record pointer
    // stays owned by the statistic and may be null.
    KVAPI_RESULT GetValueInt(int32_t& value) const;
    KVAPI_RESULT GetValueBool(bool& value) const;
    KVAPI_RESULT GetValueC2L1Part2Data(KvC2L1Part2Data*& value) const;
    KVAPI_RESULT GetValueT2L1Data(KvT2L1Data*& value) const;
    KVAPI_RESULT GetValueAtsc3L1Data(KvAtsc3L1Data*& value) const;

    // Setters: for another value type they set the result to KVAPI_E_INVALID_TYPE and return it;
    // else they store the value (records as a deep copy into the owned record, made on first use)
    // and leave the result to the filler.
    KVAPI_RESULT SetValueInt(int32_t value);
    KVAPI_RESULT SetValueDouble(double value);
    KVAPI_RESULT SetValueBool(bool value);
    KVAPI_RESULT SetValueC2L1Part2Data(const KvC2L1Part2Data& value);
    KVAPI_RESULT SetValueC2PlpSigData(const KvC2PlpSigData& value);
    KVAPI_RESULT SetValueT2L1Data(const KvT2L1Data& value);
    KVAPI_RESULT SetValueIsdbtParsData(const KvIsdbtParsData& value);
    KVAPI_RESULT SetValueLdpcStats(const KvLdpcStats& value);
    KVAPI_RESULT SetValueMaData(const KvMaData& value);
    KVAPI_RESULT SetValueMaStats(const KvMaStats& value);
    KVAPI_RESULT SetValuePlpNumBlocks(const KvPlpNumBlocks& value);
    KVAPI_RESULT SetValueVitStats(const KvVitStats& value);
    KVAPI_RESULT SetValueDabEnsembleInfo(const KvDabEnsembleInfo& value);
    KVAPI_RESULT SetValueRsStats(const KvRsStats& value);
    KVAPI_RESULT SetValueTpsInfo(const KvTpsInfo& value);
    KVAPI_RESULT SetValueDabTii(const KvDabTiiList& value);
    KVAPI_RESULT SetValueAtsc3L1Data(const KvAtsc3L1Data& value);
    KVAPI_RESULT SetValueT2TxId(const KvT2TxIdList& value);
    KVAPI_RESULT SetValueAtsc3TxIdInfo(const KvAtsc3TxIdInfo& value);

    // The compact XML form: one element "kvstat". FromXml takes the first kvstat of the text and
    // either reads it whole or leaves the statistic as it was.
    KVAPI_RESULT ToXml(std::u16string& out) const;
    KVAPI_RESULT FromXml(std::u16string_view in);

    // Same id, extra ids, result, value type and value (records compared field by field, doubles
    // by their bits, so that a stored NaN equals itself).
    friend bool operator==(const KvStatistic& a, const KvStatistic& b);
};

// The run of kvstat elements of an array, in array order. On a failure the text is empty.
KVAPI_RESULT StatisticsToXml(const KvStatistic* stats, int32_t count, std::u16string& out);

// Reads every top-level kvstat element. With a null array it allocates one (new[], the caller's to
// delete[]; also when there is no element); else the caller's array must hold them all
// (KVAPI_E_BUF_TOO_SMALL, count unchanged). On a read failure the count becomes 0, the caller's
// elements stay as they were and an array made here is freed and the pointer set to null.
KVAPI_RESULT StatisticsFromXml(std::u16string_view in, KvStatistic*& stats, int32_t& count);

}  // namespace Kvapi
