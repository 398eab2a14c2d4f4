/*
 * Turns an XML text into a one-line description by way of libxml2, so that a test can compare
 * plain strings. The text is narrowed to ASCII, parsed into a tree, and Describe walks that tree
 * recursively. RunParsedByLibxml wraps its text in one root element first, because a document may
 * have only one.
 */
#include "core/XmlPeerTestSupport.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

namespace {

void Describe(xmlNode* n, std::string& out)
{
    out += reinterpret_cast<const char*>(n->name);
    out += '(';
    for (xmlAttr* a = n->properties; a != nullptr; a = a->next) {
        // The string is a copy that must go back through xmlFree; it may be null for an empty
        // value, and then nothing follows the '='.
        xmlChar* v = xmlNodeListGetString(n->doc, a->children, 1);
        if (a != n->properties)
            out += ',';
        out += reinterpret_cast<const char*>(a->name);
        out += '=';
        out += v != nullptr ? reinterpret_cast<const char*>(v) : "";
        xmlFree(v);
    }
    out += ')';
    bool first = true;
    for (xmlNode* c = n->children; c != nullptr; c = c->next) {
        if (c->type != XML_ELEMENT_NODE)
            continue;
        out += first ? "{" : ",";
        first = false;
        Describe(c, out);
    }
    if (!first)
        out += '}';
}

}  // namespace

std::string NarrowAscii(const std::u16string& s)
{
    std::string out;
    for (char16_t c : s)
        out += static_cast<char>(c < 0x80 ? c : '?');
    return out;
}

std::u16string WidenAscii(const std::string& s) { return std::u16string(s.begin(), s.end()); }

std::string ParsedByLibxml(const std::u16string& text)
{
    const std::string utf8 = NarrowAscii(text);
    xmlDoc* doc = xmlReadMemory(utf8.data(), static_cast<int>(utf8.size()), "peer.xml", nullptr, XML_PARSE_NONET);
    if (doc == nullptr)
        return {};
    std::string out;
    Describe(xmlDocGetRootElement(doc), out);
    xmlFreeDoc(doc);
    return out;
}

std::string RunParsedByLibxml(const std::u16string& text)
{
    std::string all = ParsedByLibxml(u"<run>" + text + u"</run>");
    // Strip the wrapper: "run(){...}" or "run()".
    if (all.size() < 5)
        return {};
    // An element a with x=1 comes back as run(){a(x=1)}; without run() and the outer braces that
    // is a(x=1).
    all.erase(0, 5);
    if (!all.empty() && all.front() == '{') {
        all.erase(0, 1);
        all.pop_back();
    }
    return all;
}
