// Fuzz target of the XML document: parsing, every reading operation on every element, and a script
// of edits, with the index checked against the text after each step.
//
// Input: one mode byte, then the text. Mode % 3: 0 bytes are Latin-1 characters (the seed corpus is
// written this way), 1 UTF-16 little-endian, 2 each byte picks a character from a small XML-heavy
// alphabet. The text up to the first U+0001 is the document; the rest is the edit script.
#include "core/XmlDoc.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

constexpr char16_t kAlphabet[] = {
    u'<', u'<', u'<', u'>', u'>', u'>', u'/', u'/', u'!', u'?', u'-', u'[', u']', u'=', u'"', u'\'', u' ', u'\t',
    u'\r', u'\n', u'a', u'b', u'c', u'x', u'C', u'D', u'A', u'T', u'O', u'Y', u'P', u'E', u'M', u'L', u'N', u'&',
    u'#', u';', u'0', u'1', u'9', 0x00E9, 0xD800, 0xFFFF, u'{', 0x0001,
};

std::u16string Widen(const uint8_t* p, size_t n, int mode)
{
    std::u16string s;
    if (mode == 1) {
        for (size_t i = 0; i + 1 < n; i += 2)
            s += static_cast<char16_t>(p[i] | (p[i + 1] << 8));
    } else if (mode == 2) {
        for (size_t i = 0; i < n; i++)
            s += kAlphabet[p[i] % std::size(kAlphabet)];
    } else {
        for (size_t i = 0; i < n; i++)
            s += static_cast<char16_t>(p[i]);
    }
    return s;
}

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

// Reads every element of the document in every way there is.
void ReadAll(XmlDoc& d, std::u16string_view probe)
{
    const std::u16string attrName(probe.substr(0, 3));
    for (int32_t n = 0; n < d.GetEntryCount(); n++) {
        size_t total = d.GetDataAt(n).size() + d.GetContentAt(n).size() + d.GetSubDocAt(n).size();
        total += d.GetTagName(n).size();
        Check(total <= 4 * d.GetDoc().size() + 4);
        const XmlDoc::Entry* e = d.GetEntry(n);
        if (n > 0 && e->length > 0 && d.SetPositions(e->parent, n, 0)) {
            d.GetAttribute(attrName);
            d.GetAttribute(d.GetMainTagName());
        }
    }
    d.SetPositions(0, 0, 0);
}

class Script {
public:
    explicit Script(std::u16string_view s) : m_S(s) {}
    bool More() const { return m_I < m_S.size(); }
    unsigned Next() { return More() ? m_S[m_I++] : 0; }
    std::u16string Slice(size_t n)
    {
        n = std::min(n, m_S.size() - m_I);
        std::u16string r(m_S.substr(m_I, n));
        m_I += n;
        return r;
    }

private:
    std::u16string_view m_S;
    size_t m_I = 0;
};

uint32_t Options(unsigned r)
{
    return ((r & 1) ? XmlDoc::kAddBefore : 0) | ((r & 2) ? XmlDoc::kAddIntoMain : 0) |
           ((r & 4) ? XmlDoc::kAddNoLineBreak : 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 65536)
        return 0;
    const std::u16string all = Widen(data + 1, size - 1, data[0] % 3);
    const size_t cut = all.find(u'\u0001');
    const std::u16string_view doc = std::u16string_view(all).substr(0, cut);
    const std::u16string_view script = cut == std::u16string::npos ? std::u16string_view() : std::u16string_view(all).substr(cut + 1);

    XmlDoc d;
    d.SetDocument(doc);
    Check(d.IndexIsConsistent());
    Check(d.GetDoc() == doc);
    ReadAll(d, script);
    XmlDoc::Decode(doc);

    Script s(script);
    for (int step = 0; step < 64 && s.More(); step++) {
        const unsigned op = s.Next() % 8;
        const unsigned r = s.Next();
        switch (op) {
        case 0: {
            const std::u16string name = s.Slice(1 + r % 6);
            const std::u16string text = s.Slice((r >> 3) % 8);
            d.AddElementImpl(name, (r & 0x80) ? XmlStrView(text) : XmlStrView(), Options(r >> 8));
            break;
        }
        case 1:
            d.AddSubDocImpl(s.Slice(r % 48), Options(r >> 6));
            break;
        case 2: {
            const std::u16string name = s.Slice(1 + r % 4);
            const std::u16string value = s.Slice((r >> 2) % 8);
            d.SetAttributeAt(static_cast<int32_t>(s.Next() % static_cast<unsigned>(d.GetEntryCount())), name, value);
            break;
        }
        case 3: {
            const int32_t n = static_cast<int32_t>(r % static_cast<unsigned>(d.GetEntryCount()));
            const XmlDoc::Entry* e = d.GetEntry(n);
            d.SetPositions(e->parent, n, 0);
            break;
        }
        case 4:
            (r & 1) ? d.IntoElement() : d.OutOfElement();
            break;
        case 5:
            d.FindElement(s.Slice(r % 10));
            break;
        case 6:
            d.GetAttribute(s.Slice(r % 4));
            d.GetMainData();
            d.GetMainContent();
            d.GetMainSubDoc();
            break;
        default: {
            XmlDoc copy(d.GetDoc());
            Check(copy.IndexIsConsistent());
            break;
        }
        }
        Check(d.IndexIsConsistent());
    }
    ReadAll(d, script);
    return 0;
}
