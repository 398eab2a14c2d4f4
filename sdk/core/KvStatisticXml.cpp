// The compact XML form of statistics, as the demodulation service reads and writes it: one element
// "kvstat" per statistic, its structured value as the only child, arrays as a run of kvstat.

#include <kvapi/KvStatistic.h>

#include <memory>
#include <vector>

#include "core/KvStatisticTypes.h"
#include "core/XmlRecordForm.h"

using namespace Kvapi;

// One Fields body serves both directions: Io is a writer or a reader, and R is const when writing,
// since ToXml hands over a const record. The order of the calls is the order of the attributes in
// the written text. A reader looks the attributes up by name, so a document that has them in
// another order still reads. A field left out here is neither written nor changed by a read.
template <>
struct XmlForm<KvC2PlpL1Part2> {
    static constexpr bool kCarried = true;
    static constexpr const char16_t* kName = u"plpl1p2";
    template <class Io, class R>
    static void Fields(Io& io, R& r)
    {
        io.Int(u"pid", r.m_PlpId).Int(u"bnd", r.m_PlpBundled).Int(u"pt", r.m_PlpType).Int(u"pl", r.m_PlpPayloadType);
        io.Int(u"gid", r.m_PlpGroupId).Int(u"st", r.m_PlpStart).Int(u"fec", r.m_PlpFecType).Int(u"mod", r.m_PlpMod);
        io.Int(u"cr", r.m_PlpCod).Int(u"rp", r.m_PsiSiReprocessing).Int(u"tsid", r.m_TransportStreamId);
        io.Int(u"onw", r.m_OriginalNetworkId);
    }
};

template <>
struct XmlForm<KvC2DataSlice> {
    static constexpr bool kCarried = true;
    static constexpr const char16_t* kName = u"dsl1p2";
    template <class Io, class R>
    static void Fields(Io& io, R& r)
    {
        io.Int(u"did", r.m_DsliceId).Int(u"tu", r.m_DsliceTunePos).Int(u"ol", r.m_DsliceOffsetLeft);
        io.Int(u"or", r.m_DsliceOffsetRight).Int(u"ti", r.m_DsliceTiDepth).Int(u"dt", r.m_DsliceType);
        io.Int(u"fhd", r.m_FecHeaderType).Int(u"cc", r.m_DsliceConstConf).Int(u"ln", r.m_DsliceLeftNotch);
        // np and the length of m_Plps are independent: the count travels as a plain number, the
        // list as the elements found under plps. A slice with np=29 and two PLPs is written just
        // like that.
        io.Int(u"np", r.m_DsliceNumPlp);
        io.List(u"plps", r.m_Plps);
    }
};

// The short name nos is used twice: here for the attribute with m_NotchStart, and in the enclosing
// c2l1p2 for the container of all notches. A notch {10, 4} is therefore an element no with nos=10
// and now=4, inside an element nos.
template <>
struct XmlForm<KvC2Notch> {
    static constexpr bool kCarried = true;
    static constexpr const char16_t* kName = u"no";
    template <class Io, class R>
    static void Fields(Io& io, R& r)
    {
        io.Int(u"nos", r.m_NotchStart).Int(u"now", r.m_NotchWidth);
    }
};

template <>
struct XmlForm<KvC2L1Part2Data> {
    static constexpr bool kCarried = true;
    static constexpr const char16_t* kName = u"c2l1p2";
    template <class Io, class R>
    static void Fields(Io& io, R& r)
    {
        // The software demodulator's flag and value stay out: the service knows nothing of them.
        io.Int(u"nw", r.m_NetworkId).Int(u"c2", r.m_C2SystemId).Int(u"sf", r.m_StartFrequency);
        io.Int(u"bw", r.m_C2Bandwidth).Int(u"gu", r.m_GuardInterval).Int(u"fl", r.m_C2FrameLength);
        io.Int(u"ch", r.m_L1Part2ChangeCounter).Int(u"nn", r.m_NumNotch).Int(u"rt", r.m_ReservedTone);
        io.Int(u"nd", r.m_NumDslice);
        // Both containers are written even when the list is empty, and a read fails when either is
        // missing. They may stand in either order in a document, unlike the parts of t2datal1.
        io.List(u"dss", r.m_DataSlices);
        io.List(u"nos", r.m_Notches);
    }
};

template <>
struct XmlForm<KvC2PlpSigEntry> {
    static constexpr bool kCarried = true;
    static constexpr const char16_t* kName = u"c2ps";
    template <class Io, class R>
    static void Fields(Io& io, R& r)
    {
        io.Int(u"pid", r.m_PlpId).Int(u"fec", r.m_FecType).Int(u"mod", r.m_Mod).Int(u"cr", r.m_Cod);
        io.Int(u"hc", r.m_HeaderCounter);
    }
};

template <>
struct XmlForm<KvC2PlpSigData> {
    static constexpr bool kCarried = true;
    static constexpr const char16_t* kName = u"c2psd";
    template <class Io, class R>
    static void Fields(Io& io, R& r)
    {
        io.Int(u"np", r.m_NumPlp);
        // The container name plps recurs in three records with different elements in it: c2ps
        // here, plpl1p2 in a C2 data slice and plpl1 in the T2 L1-post data. The element type of
        // the list decides which name is looked for.
        io.List(u"plps", r.m_Plps);
    }
};

template <>
struct XmlForm<KvT2P1> {
    static constexpr bool kCarried = true;
    static constexpr const char16_t* kName = u"t2p1";
    template <class Io, class R>
    static void Fields(Io& io, R& r)
    {
        // A bool is written as 1 or 0. On reading, any number other than 0 counts as true.
        io.Bool(u"vld", r.m_Valid).Int(u"fft", r.m_FftSize).Int(u"mis", r.m_Miso).Int(u"fef", r.m_Fef);
        io.Int(u"prof", r.m_Profile);
    }
};

template <>
struct XmlForm<KvT2L1Pre> {
    static constexpr bool kCarried = true;
    static constexpr const char16_t* kName = u"t2l1pre";
    template <class Io, class R>
    static void Fields(Io& io, R& r)
    {
        io.Bool(u"vld", r.m_Valid).Int(u"st", r.m_Type).Int(u"bwx", r.m_BwtExt).Int(u"s1", r.m_S1);
        io.Int(u"s2", r.m_S2).Int(u"l1rep", r.m_L1RepetitionFlag).Int(u"gu", r.m_GuardInterval);
        io.Int(u"pr", r.m_Papr).Int(u"mod", r.m_L1Mod).Int(u"cr", r.m_L1Cod).Int(u"fec", r.m_L1FecType);
        io.Int(u"psz", r.m_L1PostSize).Int(u"isz", r.m_L1PostInfoSize).Int(u"pp", r.m_PilotPattern);
        io.Int(u"txa", r.m_TxIdAvailability).Int(u"cid", r.m_CellId).Int(u"nw", r.m_NetworkId);
        io.Int(u"t2", r.m_T2SystemId).Int(u"nf", r.m_NumT2Frames).Int(u"ns", r.m_NumDataSymbols);
        io.Int(u"rg", r.m_RegenFlag).Int(u"px", r.m_L1PostExtension).Int(u"nr", r.m_NumRf);
        io.Int(u"cri", r.m_CurrentRfIdx).Int(u"vs", r.m_T2Version).Int(u"sm", r.m_L1PostScrambled);
        io.Int(u"bl", r.m_T2BaseLite);
    }
};

template <>
struct XmlForm<KvT2RfEntry> {
    static constexpr bool kCarried = true;
    static constexpr const char16_t* kName = u"rf";
    template <class Io, class R>
    static void Fields(Io& io, R& r)
    {
        io.Int(u"rfi", r.m_RfIdx).Int(u"frq", r.m_Frequency);
    }
};

template <>
struct XmlForm<KvT2AuxStream> {
    static constexpr bool kCarried = true;
    static constexpr const char16_t* kName = u"aux";
    template <class Io, class R>
    static void Fields(Io& io, R& r)
    {
        io.Int(u"at", r.m_AuxStreamType).Int(u"ac", r.m_AuxPrivateConf);
    }
};

template <>
struct XmlForm<KvT2PlpL1Data> {
    static constexpr bool kCarried = true;
    static constexpr const char16_t* kName = u"plpl1";
    template <class Io, class R>
    static void Fields(Io& io, R& r)
    {
        io.Int(u"pid", r.m_PlpId).Int(u"pt", r.m_PlpType).Int(u"pl", r.m_PlpPayloadType).Int(u"ff", r.m_FfFlag);
        io.Int(u"fri", r.m_FirstRfIdx).Int(u"ffi", r.m_FirstFrameIdx).Int(u"gid", r.m_PlpGroupId);
        io.Int(u"cr", r.m_PlpCod).Int(u"mod", r.m_PlpMod).Int(u"rot", r.m_PlpRotation).Int(u"fec", r.m_PlpFecType);
        io.Int(u"nb", r.m_PlpNumBlocksMax).Int(u"fi", r.m_FrameInterval).Int(u"til", r.m_TimeIlLength);
        io.Int(u"tit", r.m_TimeIlType).Int(u"af", r.m_InBandAFlag).Int(u"bf", r.m_InBandBFlag);
        io.Int(u"r1", r.m_Reserved1).Int(u"pm", r.m_PlpMode).Int(u"sf", r.m_StaticFlag);
        io.Int(u"spf", r.m_StaticPaddingFlag);
    }
};

template <>
struct XmlForm<KvT2L1Post> {
    static constexpr bool kCarried = true;
    static constexpr const char16_t* kName = u"t2l1post";
    template <class Io, class R>
    static void Fields(Io& io, R& r)
    {
        // The plain fields go first because they are attributes of the t2l1post tag itself; the
        // three lists follow as its child elements.
        io.Bool(u"vld", r.m_Valid).Int(u"nss", r.m_SubSlicesPerFrame).Int(u"np", r.m_NumPlp);
        io.Int(u"na", r.m_NumAux).Int(u"ft", r.m_FefType).Int(u"fl", r.m_FefLength).Int(u"fi", r.m_FefInterval);
        io.List(u"rfs", r.m_Rfs);
        io.List(u"plps", r.m_Plps);
        io.List(u"auxs", r.m_AuxStreams);
    }
};

template <>
struct XmlForm<KvT2L1Data> {
    static constexpr bool kCarried = true;
    static constexpr const char16_t* kName = u"t2datal1";
    template <class Io, class R>
    static void Fields(Io& io, R& r)
    {
        // The parts have to stand in this order: a document with t2l1pre ahead of t2p1 fails to
        // read, and so does one without t2p1. Whether a part holds usable values is told by its
        // own vld attribute, not by leaving the element out.
        io.Child(r.m_P1);
        io.Child(r.m_L1Pre);
        io.Child(r.m_L1Post);
    }
};

template <>
struct XmlForm<KvIsdbtLayer> {
    static constexpr bool kCarried = true;
    static constexpr const char16_t* kName = u"isdbtlay";
    template <class Io, class R>
    static void Fields(Io& io, R& r)
    {
        io.Int(u"segm", r.m_NumSegments).Int(u"mod", r.m_Modulation).Int(u"cr", r.m_CodeRate);
        io.Int(u"ti", r.m_TimeInterleaving);
    }
};

template <>
struct XmlForm<KvIsdbtParsData> {
    static constexpr bool kCarried = true;
    static constexpr const char16_t* kName = u"isdbtpars";
    template <class Io, class R>
    static void Fields(Io& io, R& r)
    {
        io.Int(u"bt", r.m_BroadcastType).Int(u"tm", r.m_TransmissionMode).Int(u"gi", r.m_GuardInterval);
        io.Int(u"prx", r.m_PartialReception);
        // m_Layers has three fixed places, so it does not grow or shrink with the document. A
        // fourth isdbtlay is passed over, and when the document has two, the third place keeps
        // what it held before the read.
        io.List(u"layers", r.m_Layers);
    }
};

template <>
struct XmlForm<KvMaData> {
    static constexpr bool kCarried = true;
    static constexpr const char16_t* kName = u"t2c2madata";
    template <class Io, class R>
    static void Fields(Io& io, R& r)
    {
        io.Bool(u"hem", r.m_Hem).Bool(u"npd", r.m_Npd).Int(u"issy", r.m_Issy).Int(u"bfs", r.m_BufferSize);
        io.Int(u"to", r.m_TimeToOutput).Int(u"bufstat", r.m_BufferStatus);
    }
};

template <>
struct XmlForm<KvPlpNumBlocks> {
    static constexpr bool kCarried = true;
    static constexpr const char16_t* kName = u"t2plpblocks";
    template <class Io, class R>
    static void Fields(Io& io, R& r)
    {
        io.Int(u"nb", r.m_NumBlocks).Int(u"nbmin", r.m_NumBlocksMin).Int(u"nbmax", r.m_NumBlocksMax);
    }
};

template <>
struct XmlForm<KvTpsInfo> {
    static constexpr bool kCarried = true;
    static constexpr const char16_t* kName = u"ttpsinfo";
    template <class Io, class R>
    static void Fields(Io& io, R& r)
    {
        io.Int(u"leni", r.m_LengthIndicator).Int(u"con", r.m_Constellation).Int(u"hpcr", r.m_HpCodeRate);
        io.Int(u"lpcr", r.m_LpCodeRate).Int(u"grd", r.m_GuardInterval).Int(u"il", r.m_Interleaving);
        // In this record mod is the transmission mode, and the constellation travels as con. In
        // the C2, T2 and ISDB-T records mod carries a modulation field, so the names cannot be
        // carried over from one form to another.
        io.Int(u"mod", r.m_TransmissionMode).Int(u"hier", r.m_Hierarchy).Int(u"cid", r.m_CellId);
        io.Int(u"hps", r.m_HpStreamIndicators).Int(u"lps", r.m_LpStreamIndicators).Int(u"odd", r.m_OddFrame);
        io.Int(u"even", r.m_EvenFrame);
    }
};

template <>
struct XmlForm<KvS2IsiList> {
    static constexpr bool kCarried = true;
    static constexpr const char16_t* kName = u"s2Isi";
    template <class Io, class R>
    static void Fields(Io& io, R& r)
    {
        // Each number becomes an element directly under s2Isi, with no container around the run:
        // {4, 1, 9} gives three s2IsiIds elements with id 4, 1 and 9, in that order.
        io.Numbers(u"s2IsiIds", u"id", r.m_Isis);
    }
};

template <>
struct XmlForm<KvS2PlsData> {
    static constexpr bool kCarried = true;
    static constexpr const char16_t* kName = u"s2plsdata";
    template <class Io, class R>
    static void Fields(Io& io, R& r)
    {
        io.Int(u"fc", r.m_FrameCount).Int(u"mt", r.m_ModType).Int(u"cr", r.m_CodeRate).Int(u"pl", r.m_Pilots);
        io.Int(u"ff", r.m_FecFrameSize);
    }
};

template <>
struct XmlForm<KvS2IsiSigData> {
    static constexpr bool kCarried = true;
    static constexpr const char16_t* kName = u"s2isidata";
    template <class Io, class R>
    static void Fields(Io& io, R& r)
    {
        io.Int(u"id", r.m_Isi).Int(u"fcnt", r.m_FrameCount);
        io.List(u"s2pls", r.m_Pls);
    }
};

namespace Kvapi {

// These lines stand after all the forms because a specialisation has to be declared before the
// first use that would instantiate the template. Pieces that are not named here, such as KvT2P1
// and KvC2Notch, travel inside their parent record.
KV_XML_FORM_MEMBERS(KvC2PlpL1Part2)
KV_XML_FORM_MEMBERS(KvC2DataSlice)
KV_XML_FORM_MEMBERS(KvC2L1Part2Data)
KV_XML_FORM_MEMBERS(KvC2PlpSigEntry)
KV_XML_FORM_MEMBERS(KvC2PlpSigData)
KV_XML_FORM_MEMBERS(KvT2PlpL1Data)
KV_XML_FORM_MEMBERS(KvT2L1Data)
KV_XML_FORM_MEMBERS(KvIsdbtLayer)
KV_XML_FORM_MEMBERS(KvIsdbtParsData)
KV_XML_FORM_MEMBERS(KvMaData)
KV_XML_FORM_MEMBERS(KvPlpNumBlocks)
KV_XML_FORM_MEMBERS(KvTpsInfo)
KV_XML_FORM_MEMBERS(KvS2IsiList)
KV_XML_FORM_MEMBERS(KvS2PlsData)
KV_XML_FORM_MEMBERS(KvS2IsiSigData)

namespace {

// What a structured value type without an XML form answers: when writing a statistic that holds
// such a record, and when reading a kvstat that names the type.
struct UncarriedAnswer {
    KVAPI_RESULT write;
    KVAPI_RESULT read;
};

// Types that do have a form can be passed as well. They fall into the default branch, and the
// callers replace that answer with the result of reading or writing the record.
UncarriedAnswer Uncarried(int32_t valueType)
{
    switch (valueType) {
    case KVAPI_STAT_VT_LDPCSTATS:
    case KVAPI_STAT_VT_MASTATS:
    case KVAPI_STAT_VT_A3L1:
    case KVAPI_STAT_VT_A3TXID: return {KVAPI_E_NOT_SUPPORTED, KVAPI_E_NOT_SUPPORTED};
    case KVAPI_STAT_VT_VITSTATS:
    case KVAPI_STAT_VT_DABENSEMBLE:
    case KVAPI_STAT_VT_RSSTATS: return {KVAPI_E_INVALID_TYPE, KVAPI_E_NOT_SUPPORTED};
    default: return {KVAPI_E_INVALID_TYPE, KVAPI_E_INVALID_TYPE};
    }
}

// Reads the kvstat element at the main position into an empty statistic.
KVAPI_RESULT ReadKvstat(XmlDoc& doc, KvStatistic& s)
{
    // Failures are gathered in the reader: the calls are chained without looking at each result,
    // and the single Ok() further down reports a missing xid3 or an empty vt alike.
    XmlAttrReader rd(doc);
    rd.Int(u"res", s.m_KvapiResult).Int(u"sid", s.m_StatisticId);
    rd.Int(u"xid0", s.m_IdXtra[0]).Int(u"xid1", s.m_IdXtra[1]).Int(u"xid2", s.m_IdXtra[2]).Int(u"xid3", s.m_IdXtra[3]);
    // The value type comes from the document, not from the statistic-id table.
    rd.Int(u"vt", s.m_ValueType);
    if (!rd.Ok())
        return KVAPI_E_INTERNAL;
    // The cast folds both ends of the range into one comparison: -1 becomes 4294967295 and is
    // refused in the same way as a code past the last type.
    if (static_cast<uint32_t>(s.m_ValueType) > KVAPI_STAT_VT_LAST)
        return KVAPI_E_INVALID_TYPE;
    switch (s.m_ValueType) {
    case KVAPI_STAT_VT_UNDEFINED: return KVAPI_OK;
    case KVAPI_STAT_VT_BOOL: return rd.Bool(u"bl", s.m_ValueBool).Ok() ? KVAPI_OK : KVAPI_E_INTERNAL;
    case KVAPI_STAT_VT_DOUBLE: return rd.Double(u"dbl", s.m_ValueDouble).Ok() ? KVAPI_OK : KVAPI_E_INTERNAL;
    case KVAPI_STAT_VT_INT: return rd.Int(u"int", s.m_ValueInt).Ok() ? KVAPI_OK : KVAPI_E_INTERNAL;
    default: break;
    }
    // The refusal is set first. The visitor overwrites it for a type with a form; for any other
    // type its body is empty and this answer stands.
    KVAPI_RESULT res = Uncarried(s.m_ValueType).read;
    VisitStatRecordType(s.m_ValueType, [&]<class T>(KvStatRecordTag<T>) {
        // For a record without a form this branch is discarded and not instantiated, so
        // XmlReadElement need not compile for it.
        if constexpr (XmlForm<T>::kCarried) {
            res = KVAPI_OK;
            doc.IntoElement();
            // No child: a statistic that holds no value yet, as in a request.
            if (doc.FindElement(XmlForm<T>::kName)) {
                T* record = new T();
                // The statistic takes the record before it is filled. m_ValueType already names
                // the matching type, so when the read fails half-way the record is freed together
                // with s.
                s.m_pRecord = record;
                res = XmlReadElement(doc, *record);
            }
        }
    });
    return res;
}

}  // namespace

// The element is built in a local document and out is assigned at the very end, so a refused type
// or a failed record leaves the caller's text as it was.
KVAPI_RESULT KvStatistic::ToXml(std::u16string& out) const
{
    XmlDoc doc;
    doc.AddElementImpl(u"kvstat");
    XmlAttrWriter w(doc);
    w.Int(u"res", m_KvapiResult).Int(u"sid", m_StatisticId);
    w.Int(u"xid0", m_IdXtra[0]).Int(u"xid1", m_IdXtra[1]).Int(u"xid2", m_IdXtra[2]).Int(u"xid3", m_IdXtra[3]);
    w.Int(u"vt", m_ValueType);
    KVAPI_RESULT res = KVAPI_OK;
    switch (m_ValueType) {
    case KVAPI_STAT_VT_UNDEFINED: break;
    case KVAPI_STAT_VT_BOOL: w.Bool(u"bl", m_ValueBool); break;
    case KVAPI_STAT_VT_DOUBLE: w.Double(u"dbl", m_ValueDouble); break;
    case KVAPI_STAT_VT_INT: w.Int(u"int", m_ValueInt); break;
    // Codes outside the table arrive here too. For 22 or -1 the visitor with the empty lambda
    // returns false, so they are refused even though their record is null.
    default:
        // A statistic without a record is written without a child whatever its type: requests name
        // statistics whose values are still empty.
        if (!VisitStatRecordType(m_ValueType, [](auto) {}) || m_pRecord != nullptr)
            res = Uncarried(m_ValueType).write;
        VisitStatRecordType(m_ValueType, [&]<class T>(KvStatRecordTag<T>) {
            if constexpr (XmlForm<T>::kCarried) {
                if (m_pRecord != nullptr) {
                    doc.IntoElement();
                    // This replaces the provisional refusal taken from Uncarried just before. The
                    // cast relies on m_pRecord pointing to the record type that belongs to
                    // m_ValueType.
                    res = XmlWriteElement(doc, *static_cast<const T*>(m_pRecord));
                }
            }
        });
        break;
    }
    if (res == KVAPI_OK)
        out = doc.GetDoc();
    return res;
}

KVAPI_RESULT KvStatistic::FromXml(std::u16string_view in)
{
    XmlDoc doc;
    doc.SetDocument(XmlStrView(in));
    // The first kvstat counts: other elements ahead of it are passed over, and a later kvstat is
    // not looked at.
    if (!doc.FindElement(u"kvstat"))
        return KVAPI_E_INTERNAL;
    // Read into a fresh statistic that replaces this one only when the whole element was read.
    KvStatistic next;
    const KVAPI_RESULT res = ReadKvstat(doc, next);
    if (res == KVAPI_OK)
        *this = std::move(next);
    return res;
}

// Unlike KvStatistic::ToXml, this empties out at the start, so after a failure the caller holds an
// empty text and neither the old one nor part of a run.
KVAPI_RESULT StatisticsToXml(const KvStatistic* stats, int32_t count, std::u16string& out)
{
    out.clear();
    // Tested before the pointer, so that a null array with count 0 is a valid empty run.
    if (count <= 0)
        return KVAPI_OK;
    if (stats == nullptr)
        return KVAPI_E_INVALID_BUF;
    std::u16string all;
    for (int32_t i = 0; i < count; ++i) {
        std::u16string one;
        if (const KVAPI_RESULT r = stats[i].ToXml(one); r != KVAPI_OK)
            return r;
        // The elements are joined without a root or a separator, which is the shape
        // StatisticsFromXml takes.
        all += one;
    }
    out = std::move(all);
    return KVAPI_OK;
}

// stats and count both work in two directions. With a null stats the array is allocated here and
// the caller has to delete[] it; otherwise count gives the capacity on entry. After success count
// is the number of statistics read in both cases.
KVAPI_RESULT StatisticsFromXml(std::u16string_view in, KvStatistic*& stats, int32_t& count)
{
    XmlDoc doc;
    // A run of kvstat elements has no single root, which SetDocument reports; they are indexed all
    // the same.
    doc.SetDocument(XmlStrView(in));
    // All positions are collected first, because the number of elements decides both the capacity
    // check and the size of the allocation, and these come before any value is read.
    std::vector<int32_t> elements;
    while (doc.FindElement(u"kvstat"))
        elements.push_back(doc.GetMainPos());
    const int32_t n = static_cast<int32_t>(elements.size());
    // count keeps the caller's value on this path, whereas a failed read further down sets it to
    // 0.
    if (stats != nullptr && count < n)
        return KVAPI_E_BUF_TOO_SMALL;

    // Everything is read aside first: a failure must leave the caller's statistics as they were.
    std::unique_ptr<KvStatistic[]> read(new KvStatistic[static_cast<size_t>(n)]);
    for (int32_t i = 0; i < n; ++i) {
        // ReadKvstat may leave the document positioned among the children of an element, so each
        // round returns to a recorded top-level element and does not search on from where the last
        // one stopped.
        doc.SetPositions(0, elements[static_cast<size_t>(i)], 0);
        if (const KVAPI_RESULT r = ReadKvstat(doc, read[static_cast<size_t>(i)]); r != KVAPI_OK) {
            count = 0;
            return r;
        }
    }
    // Without any kvstat n is 0, and new[] with size 0 still gives a non-null pointer, so the
    // caller receives an empty array that it has to delete[] like any other.
    if (stats == nullptr) {
        stats = read.release();
    } else {
        // Entries from n upwards keep their contents when the caller's array is longer than the
        // run.
        for (int32_t i = 0; i < n; ++i)
            stats[i] = std::move(read[static_cast<size_t>(i)]);
    }
    count = n;
    return KVAPI_OK;
}

}  // namespace Kvapi
