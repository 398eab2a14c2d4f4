#pragma once
// One description per record serves both directions of its compact XML form. A record type R gets
// a specialisation of XmlForm<R> with its element name and one function that lists its attributes
// and children in document order:
//
//     template <> struct XmlForm<KvPlpNumBlocks> {
//         static constexpr bool kCarried = true;
//         static constexpr const char16_t* kName = u"t2plpblocks";
//         template <class Io, class R> static void Fields(Io& io, R& r)
//         {
//             io.Int(u"nb", r.m_NumBlocks).Int(u"nbmin", r.m_NumBlocksMin).Int(u"nbmax", r.m_NumBlocksMax);
//         }
//     };
//
// Fields runs with an XmlElementWriter (R const) or an XmlElementReader, so the writer and the
// reader cannot drift apart. Attributes come first, then the children. Lists are written in list
// order, each item after the one before, and read back in document order.

#include <kvapi/KvapiResult.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/XmlAttrIo.h"

template <class R>
struct XmlForm {
    static constexpr bool kCarried = false;
};

template <class R>
KVAPI_RESULT XmlWriteElement(XmlDoc& doc, const R& r);
template <class R>
KVAPI_RESULT XmlReadElement(XmlDoc& doc, R& r);

// Writes the children of the element that is the main position when it is made; each child goes
// behind the one written before it.
class XmlElementWriter : public XmlAttrWriter {
public:
    explicit XmlElementWriter(XmlDoc& doc) : XmlAttrWriter(doc), m_Self(doc.GetMainPos()), m_SelfParent(doc.GetParentPos()) {}

    // A container element holding one element per item.
    template <class Items>
    XmlElementWriter& List(const char16_t* container, const Items& items)
    {
        if (m_Result != KVAPI_OK)
            return *this;
        Enter();
        m_Doc.AddElementImpl(container);
        m_Doc.IntoElement();
        for (const auto& item : items) {
            if (const KVAPI_RESULT r = XmlWriteElement(m_Doc, item); r != KVAPI_OK) {
                m_Result = r;
                return *this;
            }
        }
        m_Doc.OutOfElement();
        return *this;
    }

    // Numbers as items of their own, directly inside the element: <item attr="n"/>.
    XmlElementWriter& Numbers(const char16_t* item, const char16_t* attr, const std::vector<int32_t>& values)
    {
        Enter();
        for (const int32_t v : values) {
            m_Doc.AddElementImpl(item);
            XmlAttrWriter(m_Doc).Int(attr, v);
        }
        return *this;
    }

    // A part of the record that is an element of its own, without a container.
    template <class Part>
    XmlElementWriter& Child(const Part& part)
    {
        if (m_Result != KVAPI_OK)
            return *this;
        Enter();
        m_Result = XmlWriteElement(m_Doc, part);
        return *this;
    }

    // A child that has its own text form (ToXml), inserted as it comes.
    template <class Obj>
    XmlElementWriter& Nested(const char16_t* /*name*/, const Obj& obj)
    {
        if (m_Result != KVAPI_OK)
            return *this;
        std::u16string text;
        if (const KVAPI_RESULT r = obj.ToXml(text); r != KVAPI_OK) {
            m_Result = r;
            return *this;
        }
        Enter();
        m_Doc.AddSubDocImpl(XmlStrView(text));
        return *this;
    }

    // Leaves the main position on the element again.
    KVAPI_RESULT Finish()
    {
        m_Doc.SetPositions(m_SelfParent, m_Self, 0);
        return m_Result;
    }

private:
    void Enter()
    {
        if (!m_Entered)
            m_Doc.SetPositions(m_Self, 0, 0);
        m_Entered = true;
    }

    int32_t m_Self;
    int32_t m_SelfParent;
    bool m_Entered = false;
    KVAPI_RESULT m_Result = KVAPI_OK;
};

// Reads the element that is the main position when it is made. A missing attribute, container or
// part gives KVAPI_E_INTERNAL; an item that fails gives its own code; the first failure ends the read.
class XmlElementReader : public XmlAttrReader {
public:
    explicit XmlElementReader(XmlDoc& doc)
        : XmlAttrReader(doc), m_Doc(doc), m_Self(doc.GetMainPos()), m_SelfParent(doc.GetParentPos())
    {
    }

    // Containers are found wherever they stand among the element's children; the list is replaced.
    template <class T>
    XmlElementReader& List(const char16_t* container, std::vector<T>& items)
    {
        if (!Ok())
            return *this;
        items.clear();
        if (!EnterContainer(container))
            return *this;
        while (m_Doc.FindElement(XmlForm<T>::kName)) {
            T item{};
            if (!Take(XmlReadElement(m_Doc, item)))
                return *this;
            items.push_back(std::move(item));
        }
        return *this;
    }

    // A fixed number of items: as many as come, in order; items for which none comes keep their value.
    template <class T, size_t N>
    XmlElementReader& List(const char16_t* container, std::array<T, N>& items)
    {
        if (!Ok() || !EnterContainer(container))
            return *this;
        for (size_t i = 0; i < N && m_Doc.FindElement(XmlForm<T>::kName); ++i) {
            T item{};
            if (!Take(XmlReadElement(m_Doc, item)))
                return *this;
            items[i] = std::move(item);
        }
        return *this;
    }

    XmlElementReader& Numbers(const char16_t* item, const char16_t* attr, std::vector<int32_t>& values)
    {
        if (!Ok())
            return *this;
        values.clear();
        m_Doc.SetPositions(m_Self, 0, 0);
        while (m_Doc.FindElement(item)) {
            int32_t v = 0;
            if (!XmlAttrReader(m_Doc).Int(attr, v).Ok())
                return Take(KVAPI_E_INTERNAL), *this;
            values.push_back(v);
        }
        return *this;
    }

    // Parts are found one after the other: each search starts behind the part read before.
    template <class Part>
    XmlElementReader& Child(Part& part)
    {
        if (!Ok())
            return *this;
        m_Doc.SetPositions(m_Self, m_LastPart, 0);
        if (!m_Doc.FindElement(XmlForm<Part>::kName))
            return Take(KVAPI_E_INTERNAL), *this;
        m_LastPart = m_Doc.GetMainPos();
        Take(XmlReadElement(m_Doc, part));
        return *this;
    }

    template <class Obj>
    XmlElementReader& Nested(const char16_t* name, Obj& obj)
    {
        if (!Ok())
            return *this;
        m_Doc.SetPositions(m_Self, 0, 0);
        if (!m_Doc.FindElement(name))
            return Take(KVAPI_E_INTERNAL), *this;
        Take(obj.FromXml(m_Doc.GetMainSubDoc()));
        return *this;
    }

    KVAPI_RESULT Finish()
    {
        m_Doc.SetPositions(m_SelfParent, m_Self, 0);
        return Ok() ? KVAPI_OK : m_Result;
    }

private:
    bool EnterContainer(const char16_t* container)
    {
        m_Doc.SetPositions(m_Self, 0, 0);
        if (!m_Doc.FindElement(container))
            return Take(KVAPI_E_INTERNAL);
        m_Doc.IntoElement();
        return true;
    }

    bool Take(KVAPI_RESULT r)
    {
        if (r == KVAPI_OK)
            return true;
        m_Result = r;
        Fail();
        return false;
    }

    XmlDoc& m_Doc;
    int32_t m_Self;
    int32_t m_SelfParent;
    int32_t m_LastPart = 0;
    KVAPI_RESULT m_Result = KVAPI_E_INTERNAL;  // what a failed attribute read reports
};

// Adds the record's element behind the main position (or at the end of the parent position) and
// leaves the main position on it.
template <class R>
KVAPI_RESULT XmlWriteElement(XmlDoc& doc, const R& r)
{
    doc.AddElementImpl(XmlForm<R>::kName);
    XmlElementWriter w(doc);
    XmlForm<R>::Fields(w, r);
    return w.Finish();
}

// Reads the element at the main position into the record, changing it as it goes; the main
// position stays on the element.
template <class R>
KVAPI_RESULT XmlReadElement(XmlDoc& doc, R& r)
{
    XmlElementReader rd(doc);
    XmlForm<R>::Fields(rd, r);
    return rd.Finish();
}

// The record as a document of its own.
template <class R>
KVAPI_RESULT XmlWriteRecord(const R& r, std::u16string& out)
{
    XmlDoc doc;
    const KVAPI_RESULT res = XmlWriteElement(doc, r);
    if (res == KVAPI_OK)
        out = doc.GetDoc();
    return res;
}

// Reads the first top-level element of the record's name, into a copy that replaces the record only
// when the whole element was read: the documents come from another process.
template <class R>
KVAPI_RESULT XmlReadRecord(std::u16string_view in, R& r)
{
    XmlDoc doc;
    // A text with faults is still searched: the tolerant parse finds what it can.
    doc.SetDocument(XmlStrView(in));
    if (!doc.FindElement(XmlForm<R>::kName))
        return KVAPI_E_INTERNAL;
    R next(r);
    const KVAPI_RESULT res = XmlReadElement(doc, next);
    if (res == KVAPI_OK)
        r = std::move(next);
    return res;
}

// Defines the ToXml and FromXml members of a record type that has an XmlForm.
#define KV_XML_FORM_MEMBERS(T)                                                                  \
    KVAPI_RESULT T::ToXml(std::u16string& out) const { return XmlWriteRecord(*this, out); }    \
    KVAPI_RESULT T::FromXml(std::u16string_view in) { return XmlReadRecord(in, *this); }
