// The compact XML form of the demodulation parameters, as the demodulation service reads and writes
// it: root KvDemodPars with the type in "mod", one child element per standard.

#include <kvapi/KvDemodPars.h>

#include "core/XmlAttrIo.h"

namespace Kvapi {

namespace {

using Writer = XmlAttrWriter;
using Reader = XmlAttrReader;

// The child elements' names, by the record they carry.
const char16_t* ChildName(const KvDemodPars& p)
{
    // A set holds one record at most, so the order of these tests does not matter. ToXml and
    // FromXml both take the name from here, which keeps the written and the expected element the
    // same.
    if (p.DvbS())
        return u"S";
    if (p.Qam())
        return u"Qam";
    if (p.DvbT())
        return u"T";
    if (p.Atsc())
        return u"Atsc";
    if (p.DvbT2())
        return u"T2";
    if (p.Isdbt())
        return u"Isdbt";
    if (p.Iq())
        return u"Iq";
    if (p.Iq2954())
        return u"Iq2954";
    if (p.DvbS2())
        return u"S2";
    if (p.DvbC2())
        return u"C2";
    return nullptr;  // DAB, ATSC 3.0 and the unset type have none
}

// Moves to the first child of the parent with that name, wherever it stands among its siblings.
bool FindChild(XmlDoc& doc, const char16_t* name)
{
    // Keeping the parent but clearing the current element restarts the search. Going on from the
    // current element would miss Tu2954 when it stands before Flt.
    doc.SetPositions(doc.GetParentPos(), 0, 0);
    return doc.FindElement(name);
}

// Needs the child element to be current in doc, as ToXml leaves it. The writer puts attributes on
// whichever element is current, so the moves in doc decide where they land.
void WriteRecord(XmlDoc& doc, const KvDemodPars& p)
{
    Writer w(doc);
    if (const auto* r = p.DvbS()) {
        w.Int(u"cr", r->m_CodeRate).Int(u"inv", r->m_SpecInv).Int(u"symb", r->m_SymbolRate);
    } else if (const auto* r = p.Qam()) {
        w.Int(u"anx", r->m_Annex);
        // ReadRecord has the same condition, so with another annex the attribute is neither
        // written nor asked for.
        if (r->m_Annex == 3)
            w.Int(u"il", r->m_Interleaving);
        w.Int(u"symb", r->m_SymbolRate);
    } else if (const auto* r = p.DvbT()) {
        w.Int(u"cr", r->m_CodeRate).Int(u"bw", r->m_Bandwidth).Int(u"co", r->m_Constellation);
        w.Int(u"gu", r->m_Guard).Int(u"il", r->m_Interleaving).Int(u"mode", r->m_TransMode);
    } else if (const auto* r = p.Atsc()) {
        w.Int(u"co", r->m_Constellation);
    } else if (const auto* r = p.DvbT2()) {
        w.Int(u"bw", r->m_Bandwidth).Int(u"prof", r->m_T2Profile);
    } else if (const auto* r = p.Isdbt()) {
        w.Int(u"bw", r->m_Bandwidth).Int(u"nbseg", r->m_NumSegments);
    } else if (const auto* r = p.Iq()) {
        w.Int(u"bw", r->m_Bandwidth).Int(u"iqdt", r->m_IqDataType).Int(u"samp", r->m_SampleRate);
    } else if (const auto* r = p.Iq2954()) {
        w.Int(u"iqfr", r->m_Iqfr).Double(u"sf", r->m_ScaleFactor).Int(u"samp", r->m_SampleRate);
        doc.IntoElement();
        // Written even when there are no coefficients, because ReadRecord fails without it.
        doc.AddElementImpl(u"Flt");
        doc.IntoElement();
        for (const KvDemodIq2954Coef& c : r->m_FilterCoefs) {
            doc.AddElementImpl(u"Fc");
            w.Int(u"idx", c.m_Index).Double(u"coef", c.m_Coef);
        }
        // Climbs out of the list so that Tu2954 becomes a sibling of Flt, which is where
        // ReadRecord looks for it.
        doc.OutOfElement();
        doc.AddElementImpl(u"Tu2954");
        w.Int(u"std", r->m_TunerStd).Int(u"bw", r->m_TunerBandwidth).Int(u"if", r->m_IfFrequency);
        w.Int(u"lpfcu", r->m_LpfCutOff).Int(u"lpfof", r->m_LpfOffset).Int(u"hp", r->m_HighPass);
        w.Int(u"dcn", r->m_DcNotch).Int(u"ifn", r->m_IfNotch).Int(u"ifn2r", r->m_IfNotch2);
        doc.OutOfElement();
    } else if (const auto* r = p.DvbS2()) {
        w.Int(u"cr", r->m_CodeRate).Int(u"plt", r->m_Pilots).Int(u"inv", r->m_SpecInv).Int(u"fec", r->m_FrameCode);
        w.Int(u"symb", r->m_SymbolRate).Bool(u"am", r->m_Am).Int(u"hm", r->m_Hm);
        doc.IntoElement();
        // An empty Mcs is written too: on reading it clears the list, whereas a missing one leaves
        // the list as it was.
        doc.AddElementImpl(u"Mcs");
        doc.IntoElement();
        for (const auto& [key, setting] : r->m_Modcods) {
            doc.AddElementImpl(u"Mcp");
            w.Int(u"mod", key.m_ModType).Int(u"cr", key.m_CodeRate).Bool(u"ena", setting.m_Enabled);
            w.Int(u"snr", setting.m_Snr);
        }
        doc.OutOfElement();
        doc.OutOfElement();
    } else if (const auto* r = p.DvbC2()) {
        w.Int(u"bw", r->m_Bandwidth).Bool(u"sl1p2", r->m_Sl1p2);
    }
}

// Reads the child element (the main element) into the record; false when something required is missing.
bool ReadRecord(XmlDoc& doc, KvDemodPars& p)
{
    // The reader remembers a failure, so a chain of reads can be judged once through Ok. It is
    // asked earlier where the next step depends on what was just read.
    Reader rd(doc);
    if (auto* r = p.DvbS()) {
        rd.Int(u"cr", r->m_CodeRate).Int(u"inv", r->m_SpecInv).Int(u"symb", r->m_SymbolRate);
    } else if (auto* r = p.Qam()) {
        rd.Int(u"anx", r->m_Annex);
        // Without the Ok test, a missing anx would let the annex carried over from the caller's
        // set decide whether il is required.
        if (rd.Ok() && r->m_Annex == 3)
            rd.Int(u"il", r->m_Interleaving);
        rd.Int(u"symb", r->m_SymbolRate);
    } else if (auto* r = p.DvbT()) {
        rd.Int(u"cr", r->m_CodeRate).Int(u"bw", r->m_Bandwidth).Int(u"co", r->m_Constellation);
        rd.Int(u"gu", r->m_Guard).Int(u"il", r->m_Interleaving).Int(u"mode", r->m_TransMode);
    } else if (auto* r = p.Atsc()) {
        rd.Int(u"co", r->m_Constellation);
    } else if (auto* r = p.DvbT2()) {
        rd.Int(u"bw", r->m_Bandwidth).Int(u"prof", r->m_T2Profile);
    } else if (auto* r = p.Isdbt()) {
        rd.Int(u"bw", r->m_Bandwidth).Int(u"nbseg", r->m_NumSegments);
    } else if (auto* r = p.Iq()) {
        rd.Int(u"bw", r->m_Bandwidth).Int(u"iqdt", r->m_IqDataType).Int(u"samp", r->m_SampleRate);
    } else if (auto* r = p.Iq2954()) {
        rd.Int(u"iqfr", r->m_Iqfr).Double(u"sf", r->m_ScaleFactor).Int(u"samp", r->m_SampleRate);
        if (!rd.Ok() || !doc.IntoElement() || !FindChild(doc, u"Flt") || !doc.IntoElement())
            return false;
        // The list is replaced, not added to: a reply read into the caller's set must not grow it.
        r->m_FilterCoefs.clear();
        // Each call moves on to the next Fc, so an empty Flt ends the loop at once and gives an
        // empty list.
        while (doc.FindElement(u"Fc")) {
            KvDemodIq2954Coef c;
            if (!rd.Int(u"idx", c.m_Index).Double(u"coef", c.m_Coef).Ok())
                return false;
            r->m_FilterCoefs.push_back(c);
        }
        // Back to the level of Flt, so that the next search runs among the children of Iq2954.
        doc.OutOfElement();
        if (!FindChild(doc, u"Tu2954"))
            return false;
        rd.Int(u"std", r->m_TunerStd).Int(u"bw", r->m_TunerBandwidth).Int(u"if", r->m_IfFrequency);
        rd.Int(u"lpfcu", r->m_LpfCutOff).Int(u"lpfof", r->m_LpfOffset).Int(u"hp", r->m_HighPass);
        rd.Int(u"dcn", r->m_DcNotch).Int(u"ifn", r->m_IfNotch).Int(u"ifn2r", r->m_IfNotch2);
    } else if (auto* r = p.DvbS2()) {
        rd.Int(u"cr", r->m_CodeRate).Int(u"plt", r->m_Pilots).Int(u"inv", r->m_SpecInv).Int(u"fec", r->m_FrameCode);
        rd.Int(u"symb", r->m_SymbolRate).OptionalBool(u"am", r->m_Am).OptionalInt(u"hm", r->m_Hm);
        if (!rd.Ok() || !doc.IntoElement())
            return false;
        if (FindChild(doc, u"Mcs")) {
            r->m_Modcods.clear();
            doc.IntoElement();
            while (doc.FindElement(u"Mcp")) {
                KvDemodModcod key;
                KvDemodModcodSetting setting;
                rd.Int(u"mod", key.m_ModType).Int(u"cr", key.m_CodeRate).Bool(u"ena", setting.m_Enabled);
                if (!rd.Int(u"snr", setting.m_Snr).Ok())
                    return false;
                // Assigning by key lets a later entry replace an earlier one: two entries for mod
                // 33 and cr 2 with snr 10 and then 20 leave one with 20.
                r->m_Modcods[key] = setting;
            }
        }
    } else if (auto* r = p.DvbC2()) {
        rd.Int(u"bw", r->m_Bandwidth);
        // Cleared first, so that a true carried over from the caller's set does not outlast a
        // document without sl1p2.
        r->m_Sl1p2 = false;
        rd.OptionalBool(u"sl1p2", r->m_Sl1p2);
    }
    return rd.Ok();
}

}  // namespace

// The type is checked before anything is built, so out keeps its old text on an error. DAB and
// ATSC 3.0 are refused, while an unset type gives a root with mod and no child.
KVAPI_RESULT KvDemodPars::ToXml(std::u16string& out) const
{
    const char16_t* child = ChildName(*this);
    if (child == nullptr && m_ModulationType != KVAPI_MOD_UNSET)
        return KVAPI_E_INVALID_MODTYPE;
    XmlDoc doc;
    doc.AddElementImpl(u"KvDemodPars");
    // The alternate IQ code is written as the ordinary one, so such a set comes back from FromXml
    // with KVAPI_MOD_IQ.
    Writer(doc).Int(u"mod", m_ModulationType == KVAPI_MOD_IQ_ALT ? KVAPI_MOD_IQ : m_ModulationType);
    if (child != nullptr) {
        doc.IntoElement();
        doc.AddElementImpl(child);
        WriteRecord(doc, *this);
    }
    out = doc.GetDoc();
    return KVAPI_OK;
}

// Returns KVAPI_E_INTERNAL when the root, mod, the child or a required part of it is missing, and
// an invalid type is reported as such. On each of these errors the caller's set stays as it was.
KVAPI_RESULT KvDemodPars::FromXml(std::u16string_view in)
{
    XmlDoc doc;
    // A text with faults is still searched: the tolerant parse finds what it can.
    doc.SetDocument(XmlStrView(in));
    if (!doc.FindElement(u"KvDemodPars"))
        return KVAPI_E_INTERNAL;
    const std::u16string mod = doc.GetAttribute(u"mod");
    if (mod.empty())
        return KVAPI_E_INTERNAL;
    // Read into a copy, committed only when the whole document was read: a set that the service
    // handed back half-read would be worse than the one the caller had.
    KvDemodPars next(*this);
    // With the same type the copy keeps its record, so a field that the document does not carry,
    // such as il with annex 2, keeps the caller's value. Another type starts from its defaults.
    if (const KVAPI_RESULT r = next.SetModType(XmlReadInt32(mod)); r != KVAPI_OK)
        return r;
    // An unset type needs no child, so the elements below the root are not looked at.
    if (next.m_ModulationType != KVAPI_MOD_UNSET) {
        const char16_t* child = ChildName(next);
        // SetModType accepts codes such as 53 and 69 that have no element name, so they are
        // refused here.
        if (child == nullptr)
            return KVAPI_E_INVALID_MODTYPE;
        // IntoElement comes first because FindChild searches below the current parent, which has
        // to be the root.
        if (!doc.IntoElement() || !FindChild(doc, child) || !ReadRecord(doc, next))
            return KVAPI_E_INTERNAL;
    }
    *this = std::move(next);
    return KVAPI_OK;
}

}  // namespace Kvapi
