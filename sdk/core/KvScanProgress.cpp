// The compact XML form of the demodulation service's scan-progress events and of the DVB-C2 and
// DVB-T2 stream selections.

#include <kvapi/KvScanProgress.h>

#include "core/XmlRecordForm.h"

using namespace Kvapi;

// The handler and the record type are both template parameters, so one field list can serve a
// const record being written and a writable one being read. The call order sets the order of the
// written attributes, while reading takes them in any order.
template <>
struct XmlForm<KvBlindScanProgress> {
    static constexpr bool kCarried = true;
    static constexpr const char16_t* kName = u"BSprog";
    template <class Io, class R>
    static void Fields(Io& io, R& r)
    {
        io.Int(u"evnt", r.m_EventCode).Bool(u"chf", r.m_ChannelFound).Int(u"res", r.m_Result);
        // Satellite frequencies in hertz, such as 11727000000, do not fit in 32 bits.
        io.Int64(u"frq", r.m_Frequency);
        // An error from the nested parameters becomes the result for the whole record.
        io.Nested(u"KvDemodPars", r.m_DemodPars);
    }
};

template <>
struct XmlForm<KvSpectrumScanProgress> {
    static constexpr bool kCarried = true;
    static constexpr const char16_t* kName = u"SPSprog";
    template <class Io, class R>
    static void Fields(Io& io, R& r)
    {
        io.Int(u"evnt", r.m_EventCode).Int(u"res", r.m_Result).Int64(u"frq", r.m_Frequency).Int(u"lvl", r.m_Level);
    }
};

template <>
struct XmlForm<DvbC2Sel> {
    static constexpr bool kCarried = true;
    static constexpr const char16_t* kName = u"c2sel";
    template <class Io, class R>
    static void Fields(Io& io, R& r)
    {
        io.Int(u"did", r.m_DataSliceId).Int(u"pid", r.m_PlpId).Int(u"cid", r.m_CommonPlpId);
    }
};

template <>
struct XmlForm<DvbT2Sel> {
    static constexpr bool kCarried = true;
    static constexpr const char16_t* kName = u"t2sel";
    template <class Io, class R>
    static void Fields(Io& io, R& r)
    {
        io.Int(u"pid", r.m_PlpId).Int(u"cid", r.m_CommonPlpId);
    }
};

namespace Kvapi {

// These come after the specializations, which must be declared before any use that would
// instantiate them.
KV_XML_FORM_MEMBERS(KvBlindScanProgress)
KV_XML_FORM_MEMBERS(KvSpectrumScanProgress)
KV_XML_FORM_MEMBERS(DvbC2Sel)
KV_XML_FORM_MEMBERS(DvbT2Sel)

}  // namespace Kvapi
