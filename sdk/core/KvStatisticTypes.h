#pragma once
// The record type behind each structured value type: one dispatch that freeing, copying, comparing
// and the XML form all go through, so that none of them can disagree on what m_pRecord points to.

#include <kvapi/KvStatistic.h>

#include <type_traits>

namespace Kvapi {

template <class T>
using KvStatRecordTag = std::type_identity<T>;

// Calls f(KvStatRecordTag<Record>{}) for a structured value type; false (f not called) for every
// other value, including the plain types 0..3 and codes outside the table.
template <class F>
bool VisitStatRecordType(int32_t valueType, F&& f)
{
    switch (valueType) {
    case KVAPI_STAT_VT_C2L1P2: f(KvStatRecordTag<KvC2L1Part2Data>{}); return true;
    case KVAPI_STAT_VT_C2PLPSIG: f(KvStatRecordTag<KvC2PlpSigData>{}); return true;
    case KVAPI_STAT_VT_T2L1: f(KvStatRecordTag<KvT2L1Data>{}); return true;
    case KVAPI_STAT_VT_ISDBTPARS: f(KvStatRecordTag<KvIsdbtParsData>{}); return true;
    case KVAPI_STAT_VT_LDPCSTATS: f(KvStatRecordTag<KvLdpcStats>{}); return true;
    case KVAPI_STAT_VT_MADATA: f(KvStatRecordTag<KvMaData>{}); return true;
    case KVAPI_STAT_VT_MASTATS: f(KvStatRecordTag<KvMaStats>{}); return true;
    case KVAPI_STAT_VT_PLPBLOCKS: f(KvStatRecordTag<KvPlpNumBlocks>{}); return true;
    case KVAPI_STAT_VT_VITSTATS: f(KvStatRecordTag<KvVitStats>{}); return true;
    case KVAPI_STAT_VT_DABENSEMBLE: f(KvStatRecordTag<KvDabEnsembleInfo>{}); return true;
    case KVAPI_STAT_VT_RSSTATS: f(KvStatRecordTag<KvRsStats>{}); return true;
    case KVAPI_STAT_VT_TPSINFO: f(KvStatRecordTag<KvTpsInfo>{}); return true;
    case KVAPI_STAT_VT_DABTII: f(KvStatRecordTag<KvDabTiiList>{}); return true;
    case KVAPI_STAT_VT_A3L1: f(KvStatRecordTag<KvAtsc3L1Data>{}); return true;
    case KVAPI_STAT_VT_T2TXID: f(KvStatRecordTag<KvT2TxIdList>{}); return true;
    case KVAPI_STAT_VT_A3TXID: f(KvStatRecordTag<KvAtsc3TxIdInfo>{}); return true;
    case KVAPI_STAT_VT_S2ISI: f(KvStatRecordTag<KvS2IsiList>{}); return true;
    case KVAPI_STAT_VT_S2ISISIG: f(KvStatRecordTag<KvS2IsiSigData>{}); return true;
    default: return false;
    }
}

}  // namespace Kvapi
