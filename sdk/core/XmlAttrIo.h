#pragma once
// Attribute access of the compact XML forms (demodulation parameters, statistics, scan progress):
// numbers as the services write and read them (see XmlNumberText.h), on the main element of an
// XmlDoc. The calls chain, so that one line lists a record's attributes in their fixed order.

#include <cstdint>
#include <limits>
#include <string>

#include "core/XmlDoc.h"
#include "core/XmlNumberText.h"

// Sets attributes of the main element, in the order of the calls.
class XmlAttrWriter {
public:
    explicit XmlAttrWriter(XmlDoc& doc) : m_Doc(doc) {}
    XmlAttrWriter& Int(const char16_t* name, int64_t v)
    {
        m_Doc.SetMainAttribute(name, XmlStrView(XmlIntText(v)));
        return *this;
    }
    XmlAttrWriter& Int64(const char16_t* name, int64_t v) { return Int(name, v); }
    XmlAttrWriter& Bool(const char16_t* name, bool v) { return Int(name, v ? 1 : 0); }
    XmlAttrWriter& Double(const char16_t* name, double v)
    {
        m_Doc.SetMainAttribute(name, XmlStrView(XmlDoubleText(v)));
        return *this;
    }

protected:
    XmlDoc& m_Doc;
};

// Reads attributes of the main element. Every attribute is required unless said otherwise: the
// first one absent or empty spoils the read, and the calls after it change nothing.
class XmlAttrReader {
public:
    explicit XmlAttrReader(const XmlDoc& doc) : m_Doc(doc) {}
    bool Ok() const { return m_Ok; }
    XmlAttrReader& Int(const char16_t* name, int32_t& field)
    {
        if (const std::u16string v = Text(name); m_Ok)
            field = XmlReadInt32(v);
        return *this;
    }
    XmlAttrReader& Int(const char16_t* name, uint32_t& field)
    {
        // Written unsigned, so read over the whole unsigned range too (a signed read would clamp
        // the upper half, and the value written back would not read again); a negative number
        // keeps its bits as the signed read gives them.
        if (const std::u16string v = Text(name); m_Ok)
            field = static_cast<uint32_t>(XmlReadInt(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<uint32_t>::max()));
        return *this;
    }
    XmlAttrReader& Int64(const char16_t* name, int64_t& field)
    {
        if (const std::u16string v = Text(name); m_Ok)
            field = XmlReadInt64(v);
        return *this;
    }
    XmlAttrReader& Bool(const char16_t* name, bool& field)
    {
        if (const std::u16string v = Text(name); m_Ok)
            field = XmlReadInt32(v) != 0;
        return *this;
    }
    XmlAttrReader& Double(const char16_t* name, double& field)
    {
        if (const std::u16string v = Text(name); m_Ok)
            field = XmlReadDouble(v);
        return *this;
    }
    // An attribute that may be left out: a missing one leaves the field.
    XmlAttrReader& OptionalInt(const char16_t* name, int32_t& field)
    {
        if (m_Ok && Present(name))
            Int(name, field);
        return *this;
    }
    XmlAttrReader& OptionalBool(const char16_t* name, bool& field)
    {
        if (m_Ok && Present(name))
            Bool(name, field);
        return *this;
    }
    bool Present(const char16_t* name) const { return !m_Doc.GetAttribute(name).empty(); }

protected:
    void Fail() { m_Ok = false; }

private:
    std::u16string Text(const char16_t* name)
    {
        if (!m_Ok)
            return {};
        std::u16string v = m_Doc.GetAttribute(name);
        m_Ok = !v.empty();
        return v;
    }

    const XmlDoc& m_Doc;
    bool m_Ok = true;
};
