/*
 * Drives XmlDoc through its public interface and compares return values, document text, result
 * records and index entries with expected ones. Parsing, navigation and reading are mostly
 * table-driven: a loop takes rows of input and expected output. The editing tests change a
 * document and then call ExpectIndexMatchesText, which parses the edited text afresh and compares
 * that index with the patched one. That helper rests on ElementsInOrder and Spans, which read
 * entries through GetEntry and leave the document's positions alone. Children, in contrast,
 * navigates with SetPositions and FindElement and so moves the main position of the document it is
 * given.
 */
#include "core/XmlDoc.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using Entry = XmlDoc::Entry;

// The elements of a document in document order.
std::vector<int32_t> ElementsInOrder(const XmlDoc& d)
{
    // An explicit stack replaces recursion, so the nesting depth of the document costs no call
    // stack. Entry 0, the document itself, starts the walk but is not part of the result.
    std::vector<int32_t> out;
    std::vector<int32_t> work;
    auto pushChildren = [&](int32_t n) {
        std::vector<int32_t> kids;
        // Follows next, which ends with 0 at the last child. The prev links form a ring, so a loop
        // over them would need a different end condition.
        for (int32_t c = d.GetEntry(n)->firstChild; c != 0; c = d.GetEntry(c)->next)
            kids.push_back(c);
        // The children go on the stack in reverse, which leaves the first child on top. It is
        // popped next and its own children are pushed above its siblings, giving document order:
        // <a><b/></a><c/> comes out as a, b, c.
        work.insert(work.end(), kids.rbegin(), kids.rend());
    };
    pushChildren(0);
    while (!work.empty()) {
        out.push_back(work.back());
        work.pop_back();
        pushChildren(out.back());
    }
    return out;
}

// (start, length) of every element, in document order.
std::vector<std::pair<int32_t, int32_t>> Spans(const XmlDoc& d)
{
    // Entry numbers are left out of the comparison. Positions stay valid across edits, so an
    // element inserted before an existing one cannot take over its number, while a fresh parse may
    // number the two differently.
    std::vector<std::pair<int32_t, int32_t>> out;
    for (int32_t n : ElementsInOrder(d))
        out.emplace_back(d.GetEntry(n)->start, d.GetEntry(n)->length);
    return out;
}

// The index of an edited document must describe its text exactly: it is consistent, a fresh parse of
// the text finds the same elements, and every element's sub-document is the same markup.
void ExpectIndexMatchesText(const XmlDoc& d)
{
    // The consistency check comes first because the walks below trust the links; a broken chain
    // could send them to a wrong entry or round in a loop. The message narrows each UTF-16 unit to
    // a char, so text outside ASCII prints garbled there.
    ASSERT_TRUE(d.IndexIsConsistent()) << std::string(d.GetDoc().begin(), d.GetDoc().end());
    // The return value of this parse is not looked at: an edited document may have two top-level
    // elements, for which SetDocument reports false although the index is sound.
    XmlDoc fresh(d.GetDoc());
    // Equal span lists also mean equal element counts. The loop below relies on that when it uses
    // one index for both a and b, so this has to be an ASSERT.
    ASSERT_EQ(Spans(fresh), Spans(d));
    const auto a = ElementsInOrder(d);
    const auto b = ElementsInOrder(fresh);
    for (size_t i = 0; i < a.size(); i++) {
        // Adds to the span check, since a sub-document can reach past the element's end and take
        // in white space that follows it.
        EXPECT_EQ(d.GetSubDocAt(a[i]), fresh.GetSubDocAt(b[i]));
        EXPECT_EQ(d.GetTagName(a[i]), fresh.GetTagName(b[i]));
    }
}

std::u16string Children(XmlDoc& d)
{
    // Names of the elements at the current level, from the start of the level.
    std::u16string names;
    // The parent position is kept and main is cleared, so the first FindElement starts at the
    // first child of the level. A failing FindElement leaves the positions alone, hence main rests
    // on the last child when the function returns, and callers may read that element next.
    const int32_t parent = d.GetParentPos();
    d.SetPositions(parent, 0, 0);
    while (d.FindElement())
        names += d.GetMainTagName() + u",";
    return names;
}

// ---- Parsing ----------------------------------------------------------------------------------

TEST(XmlDocParse, WellFormednessAndResultRecords)
{
    struct Case {
        const char16_t* text;
        // The expected return value of SetDocument. It can be false with no record at all, as for
        // the empty text, and false for text in which every tag is sound, as for two top-level
        // elements.
        bool ok;
        // The records expected in the result text, in the order they are written. In <a><b></a>
        // the unended <b> has offset 3, its "<", and offset2 7, the "/" of the end tag that closed
        // it over; where the text runs out first, offset2 is the text length, 8 for "<a>x<!--".
        // Names are escaped in records: the end tag "</a<b>" runs to its ">" and is reported as
        // a&lt;b.
        const char16_t* records;
    } cases[] = {
        {u"<a><b/></a>", true, u""},
        {u"<?xml version=\"1.0\"?>\r\n<!-- c -->\r\n<a x='>'><![CDATA[</a>]]></a>\r\n", true, u""},
        {u"<!DOCTYPE a [<!ENTITY e \"x>y\"><!ATTLIST a b CDATA '>'>]><a/>", true, u""},
        {u"", false, u""},
        {u"<a/><b/>", false, u"<root_has_sibling/>"},
        {u"just text", false, u"<no_root_element/>"},
        {u"<a><b></a>", false, u"<unended_start_tag tagname=\"b\" offset=\"3\" offset2=\"7\"/>"},
        {u"<a></b></a>", false, u"<lone_end_tag tagname=\"b\" offset=\"3\"/>"},
        {u"<a><1/></a>", false, u"<first_tag_syntax offset=\"3\"/>"},
        {u"<a><!-x--></a>", false, u"<comment_tag_syntax offset=\"3\"/>"},
        {u"<a><![x]></a>", false, u"<cdata_section_syntax offset=\"3\"/>"},
        {u"<a><!x></a>", false, u"<exclamation_tag_syntax offset=\"3\"/>"},
        {u"<!DOCTYPE a [<!-- c -->]><a/>", false, u"<doctype_tag_syntax offset=\"0\"/>"},
        {u"<a><1/><!x></a>", false, u"<first_tag_syntax offset=\"3\"/><exclamation_tag_syntax offset=\"7\"/>"},
        {u"<a>x<!--", false,
         u"<unterminated_tag_syntax type=\"comment\" offset=\"4\"/>"
         u"<unended_start_tag tagname=\"a\" offset=\"0\" offset2=\"8\"/>"},
        {u"<a/><b", false, u"<unterminated_tag_syntax type=\"start_tag\" offset=\"4\"/>"},
        {u"<a></a", false,
         u"<unterminated_tag_syntax type=\"end_tag\" offset=\"3\"/>"
         u"<unended_start_tag tagname=\"a\" offset=\"0\" offset2=\"6\"/>"},
        {u"<a/><?pi", false, u"<unterminated_tag_syntax type=\"processing_instruction\" offset=\"4\"/>"},
        {u"<a/><![CDATA[x", false, u"<unterminated_tag_syntax type=\"cdata_section\" offset=\"4\"/>"},
        {u"<!DOCTYPE a [<!ELEMENT a 'x", false,
         u"<unterminated_tag_syntax type=\"document_type\" offset=\"0\"/><no_root_element/>"},
        {u"<a/><", false, u"<unterminated_tag_syntax type=\"tag\" offset=\"4\"/>"},
        {u"<a/><!", false, u"<unterminated_tag_syntax type=\"tag\" offset=\"4\"/>"},
        {u"<a></a<b>", false,
         u"<lone_end_tag tagname=\"a&lt;b\" offset=\"3\"/><unended_start_tag tagname=\"a\" offset=\"0\" offset2=\"9\"/>"},
    };
    for (const auto& c : cases) {
        XmlDoc d;
        EXPECT_EQ(d.SetDocument(c.text), c.ok) << std::u16string(c.text).size();
        // The row number comes from the distance of c from the start of the array, which works
        // because c is a reference to the row and not a copy.
        EXPECT_EQ(d.GetResult(), std::u16string(c.records)) << "text #" << (&c - cases);
        // Holds for the ill-formed rows too: an error is recorded, but links, spans and nesting
        // must still fit the text.
        EXPECT_TRUE(d.IndexIsConsistent()) << "text #" << (&c - cases);
    }
}

TEST(XmlDocParse, IndexOfAWellFormedDocument)
{
    XmlDoc d;
    ASSERT_TRUE(d.SetDocument(u"<a><b/></a>"));
    const Entry* a = d.GetEntry(1);
    const Entry* b = d.GetEntry(2);
    // Stops the test before the pointers are used if either entry is missing.
    ASSERT_TRUE(a && b);
    EXPECT_EQ(d.GetEntry(0)->firstChild, 1);
    // Entry 0 spans the whole text, here 3 characters of <a>, 4 of <b/> and 4 of </a>, which makes
    // 11. The root element happens to have the same length because nothing surrounds it.
    EXPECT_EQ(d.GetEntry(0)->length, 11);
    EXPECT_EQ(d.GetTagName(1), u"a");
    EXPECT_EQ(a->firstChild, 2);
    EXPECT_EQ(a->length, 11);
    EXPECT_EQ(a->StartTagLength(), 3);
    EXPECT_EQ(a->EndTagLength(), 4);
    EXPECT_EQ(d.GetTagName(2), u"b");
    EXPECT_EQ(b->parent, 1);
    EXPECT_EQ(b->StartTagLength(), 4);
    EXPECT_EQ(b->length, 4);
    // An empty-element tag has no end tag, so its length equals its start-tag length and the
    // packed end-tag length is 0.
    EXPECT_EQ(b->EndTagLength(), 0);
    EXPECT_EQ(b->prev, 2);  // an only child is its own last child
    EXPECT_NE(b->flags & XmlDoc::kFlagFirstChild, 0u);
}

TEST(XmlDocParse, UnendedElementKeepsItsStartTagAndHandsOverItsChildren)
{
    XmlDoc d;
    EXPECT_FALSE(d.SetDocument(u"<a><b></a>"));
    // The outer element is closed normally and spans all 10 characters, while the unended <b>
    // inside it keeps just the 3 characters of its start tag.
    EXPECT_EQ(d.GetEntry(1)->length, 10);
    EXPECT_EQ(d.GetEntry(2)->length, 3);
    EXPECT_NE(d.GetEntry(2)->flags & XmlDoc::kFlagStartTagOnly, 0u);
    // Without an end tag there is no content to read, so the data is empty even though the element
    // is in the index.
    EXPECT_EQ(d.GetDataAt(2), u"");
    // The ill-formed state is also noted on entry 0, where it can be read for the document as a
    // whole.
    EXPECT_NE(d.GetEntry(0)->flags & XmlDoc::kFlagIllFormed, 0u);

    // The children of an unended element follow it as siblings, in order, under its parent.
    EXPECT_FALSE(d.SetDocument(u"<r><x/><a><b/><c>t</c></r>"));
    ASSERT_TRUE(d.FindElement(u"r"));
    ASSERT_TRUE(d.IntoElement());
    // When </r> arrives, <a> is still open. It shrinks to its start tag, and b and c, parsed as
    // its children, move up behind it under r; x, which came earlier, stays in front.
    EXPECT_EQ(Children(d), u"x,a,b,c,");
    // Relies on Children having left main on the last element of the level.
    EXPECT_EQ(d.GetMainTagName(), u"c");
    EXPECT_EQ(d.GetMainData(), u"t");
    EXPECT_TRUE(d.IndexIsConsistent());
}

TEST(XmlDocParse, DeeplyNestedUnendedElementsFlattenToOneLevel)
{
    // The end of the text finds 3000 elements open inside one another. Each of them hands its
    // children to its parent, so the innermost <x/> climbs through all levels and ends up as the
    // last top-level element.
    std::u16string text;
    for (int i = 0; i < 3000; i++)
        text += u"<e>";
    text += u"<x/>";
    XmlDoc d;
    EXPECT_FALSE(d.SetDocument(text));
    EXPECT_TRUE(d.IndexIsConsistent());
    int top = 0;
    while (d.FindElement())
        top++;
    // The 3000 start tags plus <x/>, all siblings at the top level.
    EXPECT_EQ(top, 3001);
    EXPECT_EQ(d.GetMainTagName(), u"x");
}

TEST(XmlDocParse, RecordsStopOnceTheResultTextIsFull)
{
    // Every </b> is a lone end tag with its own record of 38 to 40 characters, depending on the
    // digits of the offset. The first 25 records take 973 characters, which is still within the
    // limit of 999, so a 26th is added and brings the text to 1013; after that nothing more is
    // written.
    std::u16string text = u"<a>";
    for (int i = 0; i < 200; i++)
        text += u"</b>";
    text += u"</a>";
    XmlDoc d;
    EXPECT_FALSE(d.SetDocument(text));
    const std::u16string& r = d.GetResult();
    const size_t lastRecord = r.rfind(u"<lone_end_tag");
    ASSERT_NE(lastRecord, std::u16string::npos);
    // The limit is tested before a record is added, not after, so the text may pass it by one
    // whole record. Records are never cut short.
    EXPECT_GT(r.size(), XmlDoc::kResultLimit);
    EXPECT_LE(lastRecord, XmlDoc::kResultLimit);  // added while at most 999 characters stood
    EXPECT_LT(r.size(), 1100u);
}

TEST(XmlDocParse, IndexGrowsPastOneSegment)
{
    // One index segment holds 65536 entries, since an entry number is split into its upper part
    // and its low 16 bits. With 70000 children the index needs a second segment.
    constexpr int kChildren = 70000;
    std::u16string text = u"<r>";
    for (int i = 0; i < kChildren - 1; i++)
        text += u"<e/>";
    text += u"<last k='v'>z</last></r>";
    XmlDoc d;
    ASSERT_TRUE(d.SetDocument(text));
    EXPECT_GE(d.GetIndexCapacity(), kChildren + 2);
    // The children plus the entry of <r> plus entry 0 for the document.
    EXPECT_EQ(d.GetEntryCount(), kChildren + 2);
    ASSERT_TRUE(d.FindElement(u"r"));
    ASSERT_TRUE(d.IntoElement());
    ASSERT_TRUE(d.FindElement(u"last"));
    // Entry 70001 lies in the second segment, at slot 4465, so the reads that follow go through
    // both halves of the split entry number.
    EXPECT_EQ(d.GetMainPos(), kChildren + 1);
    EXPECT_EQ(d.GetAttribute(u"k"), u"v");
    EXPECT_EQ(d.GetMainSubDoc(), u"<last k='v'>z</last>");
    EXPECT_TRUE(d.IndexIsConsistent());

    // A null text releases the document and the index.
    EXPECT_FALSE(d.SetDocument(nullptr));
    EXPECT_TRUE(d.GetDoc().empty());
    // Dropping the storage leaves a small index behind, so entry 0 still exists and the calls
    // below work on an empty document.
    EXPECT_EQ(d.GetIndexCapacity(), 8);
    EXPECT_FALSE(d.FindElement());
    EXPECT_TRUE(d.IndexIsConsistent());
}

// ---- Navigation -------------------------------------------------------------------------------

TEST(XmlDocNavigate, WalksSiblingsAndLevels)
{
    // Entries are numbered in document order by the parse: r is 1, the two a elements are 2 and 4,
    // b is 3 and c is 5.
    XmlDoc d(u"<r><a x='1'/><b/><a x='2'><c/></a></r>");
    ASSERT_TRUE(d.FindElement(u"r"));
    EXPECT_FALSE(d.FindElement(u"r"));  // no second root: positions stay
    EXPECT_EQ(d.GetMainPos(), 1);
    ASSERT_TRUE(d.IntoElement());
    // IntoElement made r the parent and left no main element, so this search begins at the first
    // child.
    ASSERT_TRUE(d.FindElement(u"a"));
    EXPECT_EQ(d.GetAttribute(u"x"), u"1");
    // A search starts behind the current main element. It passes over b and reaches the second a
    // instead of finding the first one again.
    ASSERT_TRUE(d.FindElement(u"a"));
    EXPECT_EQ(d.GetAttribute(u"x"), u"2");
    const int32_t second = d.GetMainPos();
    EXPECT_FALSE(d.FindElement(u"a"));
    // A failed search must not clear main, or a caller looking for an optional sibling would lose
    // its place.
    EXPECT_EQ(d.GetMainPos(), second);

    ASSERT_TRUE(d.IntoElement());
    ASSERT_TRUE(d.FindElement(u"c"));
    ASSERT_TRUE(d.OutOfElement());
    EXPECT_EQ(d.GetMainPos(), second);
    // Stepping out makes the old parent the main element and keeps the element just left as the
    // child position, which the next IntoElement returns to.
    EXPECT_EQ(d.GetChildPos(), d.GetEntry(second)->firstChild);
    ASSERT_TRUE(d.IntoElement());  // back to the remembered child
    EXPECT_EQ(d.GetMainTagName(), u"c");
    ASSERT_TRUE(d.OutOfElement());
    ASSERT_TRUE(d.OutOfElement());
    EXPECT_EQ(d.GetMainTagName(), u"r");
    // At the top level there is no parent to step out to, so the call fails and r stays the main
    // element.
    EXPECT_FALSE(d.OutOfElement());

    EXPECT_TRUE(d.SetPositions(0, 0, 0));
    // With no main element there is nothing to enter.
    EXPECT_FALSE(d.IntoElement());
    // Numbers past the end of the index and negative ones are refused instead of being used as an
    // index.
    EXPECT_FALSE(d.SetPositions(0, 99, 0));
    EXPECT_FALSE(d.SetPositions(-1, 0, 0));
}

TEST(XmlDocNavigate, SearchNames)
{
    struct Case {
        const char16_t* name;
        // Only the name in front of "[" or "/" picks the element. The rest must be well formed but
        // is not evaluated: r[2] matches although there is one r, and r[b] matches although r has
        // no child b. A broken rest, such as an open bracket or quote, makes the search fail, and
        // names are compared with case.
        bool found;
    } cases[] = {
        {nullptr, true}, {u"", true}, {u"r", true}, {u"/r", false}, {u"r[2]", true}, {u"r[", false},
        {u"r[0]", false}, {u"r[@x]", true}, {u"r[@x='a]b']", true}, {u"r[@x=1]", true}, {u"r[b]", true},
        {u"r[1][b]/c[2]/@x", true}, {u"r/c", true}, {u"r/@x", true}, {u"r/@x/y", false}, {u"r/@", false},
        {u"r]", false}, {u"r x", false}, {u"r=1", false}, {u"rr", false}, {u"R", false}, {u"r[@x='1]", false},
    };
    XmlDoc d(u"<r x='1'><c/></r>");
    for (const auto& c : cases) {
        // Each row starts from the top again. After a successful search main would stand on r, and
        // the next search would begin behind it and find nothing.
        d.SetPositions(0, 0, 0);
        // The null row needs its own message, because a string cannot be built from a null
        // pointer.
        EXPECT_EQ(d.FindElement(c.name), c.found) << (c.name ? std::string(c.name, c.name + std::u16string(c.name).size()) : "null");
    }
}

// ---- Reading ----------------------------------------------------------------------------------

TEST(XmlDocRead, Attributes)
{
    // Covers a quoted value with a reference, an unquoted one, an attribute without a value,
    // spaces around "=", an undecodable reference, an empty value and a quote inside the other
    // kind of quotes.
    XmlDoc d(u"<a x='1 &amp; 2' y=3 z q = \"&#x110000;\" e=\"\" a='\"'/>");
    EXPECT_EQ(d.GetAttribute(u"x"), u"");  // no main element yet
    ASSERT_TRUE(d.FindElement());
    struct Case {
        const char16_t* name;
        // An attribute without "=" yields its own name, as z does. A missing one yields the empty
        // text, just like the present but empty e, so GetAttribute alone cannot tell these two
        // apart.
        const char16_t* value;
    } cases[] = {
        {u"x", u"1 & 2"}, {u"y", u"3"}, {u"z", u"z"}, {u"w", u""}, {u"q", u"&#x110000;"}, {u"e", u""},
        {u"a", u"\""}, {u"X", u""}, {nullptr, u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(d.GetAttribute(c.name), c.value);
}

TEST(XmlDocRead, CharacterReferences)
{
    struct Case {
        const char16_t* in;
        // Code points above 0xFFFF come out as two units. For 0x1F600, subtracting 0x10000 leaves
        // 0xF600; its upper ten bits, 0x3D, give 0xD83D and its lower ten, 0x200, give 0xDE00. An
        // exact name wins over one that differs in case, so &rarr; and &RARR; decode to different
        // arrows. A second "&" before any ";" starts a new reference and leaves the first as text.
        std::u16string out;
    } cases[] = {
        {u"&lt;&gt;&amp;&quot;&apos;", u"<>&\"'"},
        {u"&#65;&#x42;&#X43;", u"ABC"},
        {u"&eacute;", u"\u00E9"},
        {u"&Eacute;&EACUTE;", u"\u00C9\u00C9"},
        {u"&rarr;&RARR;&Rarr;", u"\u2192\u21D2\u21D2"},
        {u"&bogus;&;&amp", u"&bogus;&;&amp"},
        {u"&#x1F600;", std::u16string{char16_t(0xD83D), char16_t(0xDE00)}},
        {u"&#x10FFFF;", std::u16string{char16_t(0xDBFF), char16_t(0xDFFF)}},
        {u"&#0;&#x;&#;", u"&#0;&#x;&#;"},
        // No code point lies past 0x10FFFF, and a surrogate cannot stand alone: both stay as written.
        {u"&#x110000;&#1114112;&#xD800;&#xDFFF;&#55296;", u"&#x110000;&#1114112;&#xD800;&#xDFFF;&#55296;"},
        {u"&#65x;", u"A"},
        {u"&a&lt;", u"&a<"},
        {u"&thetasym;&#x0000041;&#x00000041;", u"\u03D1A&#x00000041;"},  // nine characters reach, ten do not
        {u"&\u00E9;&lt;", u"&\u00E9;<"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XmlDoc::Decode(c.in), c.out);
}

// The HTML 4.01 character entities as Python's standard library lists them
// (html.entities.name2codepoint of Debian's python3.11), converted when this test was written.
constexpr std::pair<const char16_t*, int> kHtml401Entities[] = {
    {u"AElig", 198}, {u"Aacute", 193}, {u"Acirc", 194}, {u"Agrave", 192}, {u"Alpha", 913}, {u"Aring", 197},
    {u"Atilde", 195}, {u"Auml", 196}, {u"Beta", 914}, {u"Ccedil", 199}, {u"Chi", 935}, {u"Dagger", 8225},
    {u"Delta", 916}, {u"ETH", 208}, {u"Eacute", 201}, {u"Ecirc", 202}, {u"Egrave", 200}, {u"Epsilon", 917},
    {u"Eta", 919}, {u"Euml", 203}, {u"Gamma", 915}, {u"Iacute", 205}, {u"Icirc", 206}, {u"Igrave", 204},
    {u"Iota", 921}, {u"Iuml", 207}, {u"Kappa", 922}, {u"Lambda", 923}, {u"Mu", 924}, {u"Ntilde", 209},
    {u"Nu", 925}, {u"OElig", 338}, {u"Oacute", 211}, {u"Ocirc", 212}, {u"Ograve", 210}, {u"Omega", 937},
    {u"Omicron", 927}, {u"Oslash", 216}, {u"Otilde", 213}, {u"Ouml", 214}, {u"Phi", 934}, {u"Pi", 928},
    {u"Prime", 8243}, {u"Psi", 936}, {u"Rho", 929}, {u"Scaron", 352}, {u"Sigma", 931}, {u"THORN", 222},
    {u"Tau", 932}, {u"Theta", 920}, {u"Uacute", 218}, {u"Ucirc", 219}, {u"Ugrave", 217}, {u"Upsilon", 933},
    {u"Uuml", 220}, {u"Xi", 926}, {u"Yacute", 221}, {u"Yuml", 376}, {u"Zeta", 918}, {u"aacute", 225},
    {u"acirc", 226}, {u"acute", 180}, {u"aelig", 230}, {u"agrave", 224}, {u"alefsym", 8501},
    {u"alpha", 945}, {u"amp", 38}, {u"and", 8743}, {u"ang", 8736}, {u"aring", 229}, {u"asymp", 8776},
    {u"atilde", 227}, {u"auml", 228}, {u"bdquo", 8222}, {u"beta", 946}, {u"brvbar", 166}, {u"bull", 8226},
    {u"cap", 8745}, {u"ccedil", 231}, {u"cedil", 184}, {u"cent", 162}, {u"chi", 967}, {u"circ", 710},
    {u"clubs", 9827}, {u"cong", 8773}, {u"copy", 169}, {u"crarr", 8629}, {u"cup", 8746}, {u"curren", 164},
    {u"dArr", 8659}, {u"dagger", 8224}, {u"darr", 8595}, {u"deg", 176}, {u"delta", 948}, {u"diams", 9830},
    {u"divide", 247}, {u"eacute", 233}, {u"ecirc", 234}, {u"egrave", 232}, {u"empty", 8709},
    {u"emsp", 8195}, {u"ensp", 8194}, {u"epsilon", 949}, {u"equiv", 8801}, {u"eta", 951}, {u"eth", 240},
    {u"euml", 235}, {u"euro", 8364}, {u"exist", 8707}, {u"fnof", 402}, {u"forall", 8704}, {u"frac12", 189},
    {u"frac14", 188}, {u"frac34", 190}, {u"frasl", 8260}, {u"gamma", 947}, {u"ge", 8805}, {u"gt", 62},
    {u"hArr", 8660}, {u"harr", 8596}, {u"hearts", 9829}, {u"hellip", 8230}, {u"iacute", 237},
    {u"icirc", 238}, {u"iexcl", 161}, {u"igrave", 236}, {u"image", 8465}, {u"infin", 8734}, {u"int", 8747},
    {u"iota", 953}, {u"iquest", 191}, {u"isin", 8712}, {u"iuml", 239}, {u"kappa", 954}, {u"lArr", 8656},
    {u"lambda", 955}, {u"lang", 9001}, {u"laquo", 171}, {u"larr", 8592}, {u"lceil", 8968},
    {u"ldquo", 8220}, {u"le", 8804}, {u"lfloor", 8970}, {u"lowast", 8727}, {u"loz", 9674}, {u"lrm", 8206},
    {u"lsaquo", 8249}, {u"lsquo", 8216}, {u"lt", 60}, {u"macr", 175}, {u"mdash", 8212}, {u"micro", 181},
    {u"middot", 183}, {u"minus", 8722}, {u"mu", 956}, {u"nabla", 8711}, {u"nbsp", 160}, {u"ndash", 8211},
    {u"ne", 8800}, {u"ni", 8715}, {u"not", 172}, {u"notin", 8713}, {u"nsub", 8836}, {u"ntilde", 241},
    {u"nu", 957}, {u"oacute", 243}, {u"ocirc", 244}, {u"oelig", 339}, {u"ograve", 242}, {u"oline", 8254},
    {u"omega", 969}, {u"omicron", 959}, {u"oplus", 8853}, {u"or", 8744}, {u"ordf", 170}, {u"ordm", 186},
    {u"oslash", 248}, {u"otilde", 245}, {u"otimes", 8855}, {u"ouml", 246}, {u"para", 182}, {u"part", 8706},
    {u"permil", 8240}, {u"perp", 8869}, {u"phi", 966}, {u"pi", 960}, {u"piv", 982}, {u"plusmn", 177},
    {u"pound", 163}, {u"prime", 8242}, {u"prod", 8719}, {u"prop", 8733}, {u"psi", 968}, {u"quot", 34},
    {u"rArr", 8658}, {u"radic", 8730}, {u"rang", 9002}, {u"raquo", 187}, {u"rarr", 8594}, {u"rceil", 8969},
    {u"rdquo", 8221}, {u"real", 8476}, {u"reg", 174}, {u"rfloor", 8971}, {u"rho", 961}, {u"rlm", 8207},
    {u"rsaquo", 8250}, {u"rsquo", 8217}, {u"sbquo", 8218}, {u"scaron", 353}, {u"sdot", 8901},
    {u"sect", 167}, {u"shy", 173}, {u"sigma", 963}, {u"sigmaf", 962}, {u"sim", 8764}, {u"spades", 9824},
    {u"sub", 8834}, {u"sube", 8838}, {u"sum", 8721}, {u"sup", 8835}, {u"sup1", 185}, {u"sup2", 178},
    {u"sup3", 179}, {u"supe", 8839}, {u"szlig", 223}, {u"tau", 964}, {u"there4", 8756}, {u"theta", 952},
    {u"thetasym", 977}, {u"thinsp", 8201}, {u"thorn", 254}, {u"tilde", 732}, {u"times", 215},
    {u"trade", 8482}, {u"uArr", 8657}, {u"uacute", 250}, {u"uarr", 8593}, {u"ucirc", 251},
    {u"ugrave", 249}, {u"uml", 168}, {u"upsih", 978}, {u"upsilon", 965}, {u"uuml", 252}, {u"weierp", 8472},
    {u"xi", 958}, {u"yacute", 253}, {u"yen", 165}, {u"yuml", 255}, {u"zeta", 950}, {u"zwj", 8205},
    {u"zwnj", 8204},
};

TEST(XmlDocRead, NamedEntityTableIsTheHtml401SetPlusApos)
{
    // Being maps, both sides can be compared regardless of the order in which the two tables list
    // their names.
    std::map<std::u16string, int> expected;
    for (const auto& [name, code] : kHtml401Entities)
        expected[name] = code;
    // A name listed twice in the table above would collapse in the map and show up here as a
    // smaller count.
    ASSERT_EQ(expected.size(), 252u);
    expected[u"apos"] = 39;

    std::map<std::u16string, int> actual;
    for (const auto& e : XmlNamedEntities()) {
        std::u16string name;
        // Entity names are ASCII, so widening them one char at a time gives the same name in
        // UTF-16.
        for (const char* p = e.name; *p; ++p)
            name += static_cast<char16_t>(*p);
        // The second member of the emplace result is false for a name already present. Without
        // this check a duplicate would vanish in the map and the comparison below would still
        // pass.
        EXPECT_TRUE(actual.emplace(name, e.code).second) << "duplicate " << e.name;
    }
    // Compares names and codes in both directions: a missing entity, an extra one or a wrong code
    // each fail.
    EXPECT_EQ(actual, expected);

    // Every entity decodes by its exact name.
    for (const auto& [name, code] : expected)
        EXPECT_EQ(XmlDoc::Decode(u"&" + name + u";"), std::u16string(1, static_cast<char16_t>(code)));
}

TEST(XmlDocRead, TextContentAndMarkup)
{
    struct Case {
        const char16_t* text;
        // An index entry number, not an offset. The rows with 0, 5 and -1 show that the document
        // entry and numbers outside the index read as empty text.
        int32_t pos;
        // Text and CDATA sections joined, with comments left out. References are decoded in plain
        // text but not in CDATA, so <![CDATA[&lt;]]>&lt; gives "&lt;<". An element that has child
        // elements yields nothing, even if it also holds text.
        const char16_t* data;
        const char16_t* content;
        // The element's markup plus the white space behind it, provided that markup or the end of
        // the text comes next. If other text follows, as in "<b/> x", the white space belongs to
        // that text and is left out.
        const char16_t* subDoc;
    } cases[] = {
        {u"<a> x <!--c--><![CDATA[<y>]]> z </a>", 1, u" x <y> z ", u" x <!--c--><![CDATA[<y>]]> z ",
         u"<a> x <!--c--><![CDATA[<y>]]> z </a>"},
        {u"<a><b/>t</a>", 1, u"", u"<b/>t", u"<a><b/>t</a>"},
        {u"<a>1 &lt; 2</a>", 1, u"1 < 2", u"1 &lt; 2", u"<a>1 &lt; 2</a>"},
        {u"<a>  </a>", 1, u"  ", u"  ", u"<a>  </a>"},
        {u"<a> <!--c--> <?p?></a>", 1, u"", u" <!--c--> <?p?>", u"<a> <!--c--> <?p?></a>"},
        {u"<a><![CDATA[&lt;]]>&lt;</a>", 1, u"&lt;<", u"<![CDATA[&lt;]]>&lt;", u"<a><![CDATA[&lt;]]>&lt;</a>"},
        {u"<a></a>", 1, u"", u"", u"<a></a>"},
        {u"<a><b/>  <c/></a>", 2, u"", u"", u"<b/>  "},
        {u"<a><b/> x<c/></a>", 2, u"", u"", u"<b/>"},
        {u"<a/>x", 1, u"", u"", u"<a/>"},
        {u"<a/>  ", 1, u"", u"", u"<a/>  "},
        {u"<a><b></a>", 2, u"", u"", u"<b>"},
        {u"<a/>", 0, u"", u"", u""},
        {u"<a/>", 5, u"", u"", u""},
        {u"<a/>", -1, u"", u"", u""},
    };
    for (const auto& c : cases) {
        // The parse result is ignored here because some rows, such as <a><b></a>, are ill-formed
        // on purpose of the read and still have readable elements.
        XmlDoc d(c.text);
        EXPECT_EQ(d.GetDataAt(c.pos), c.data) << "case #" << (&c - cases);
        EXPECT_EQ(d.GetContentAt(c.pos), c.content) << "case #" << (&c - cases);
        EXPECT_EQ(d.GetSubDocAt(c.pos), c.subDoc) << "case #" << (&c - cases);
    }
}

// ---- Editing ----------------------------------------------------------------------------------

TEST(XmlDocEdit, BuildsAStatisticElementLineByLine)
{
    XmlDoc d;
    ASSERT_TRUE(d.AddElementImpl(u"kvstat"));
    EXPECT_EQ(d.GetDoc(), u"<kvstat/>\r\n");
    // The literal 0 could also convert to a null text argument. Overload resolution takes the
    // int64_t version, because a standard integer conversion ranks above a user-defined one, and
    // the value is written as "0".
    ASSERT_TRUE(d.SetMainAttribute(u"res", 0));
    EXPECT_EQ(d.GetDoc(), u"<kvstat res=\"0\"/>\r\n");
    ASSERT_TRUE(d.IntoElement());
    ASSERT_TRUE(d.AddElementImpl(u"plps"));
    // Adding the first child opens the empty-element tag: "/>" becomes ">", an end tag is appended
    // and the child gets a line of its own between the two.
    EXPECT_EQ(d.GetDoc(), u"<kvstat res=\"0\">\r\n<plps/>\r\n</kvstat>\r\n");
    const Entry* root = d.GetEntry(1);
    // The tag lengths have to be repacked at this step: </kvstat> has 9 characters, and the start
    // tag went from 17 to 16 by losing its "/".
    EXPECT_EQ(root->EndTagLength(), 9);
    EXPECT_EQ(root->StartTagLength(), 16);
    EXPECT_EQ(root->firstChild, d.GetMainPos());
    EXPECT_EQ(d.GetEntry(d.GetMainPos())->next, 0);
    EXPECT_EQ(d.GetParentPos(), 1);
    ExpectIndexMatchesText(d);

    // The element added before, plps, is the main element now, so t goes behind it as a sibling
    // and becomes main in turn.
    ASSERT_TRUE(d.AddElementImpl(u"t", u"a<b & c>"));
    ASSERT_TRUE(d.SetMainAttribute(u"v", u"x\"y'z"));
    EXPECT_EQ(d.GetDoc(), u"<kvstat res=\"0\">\r\n<plps/>\r\n<t v=\"x&quot;y&apos;z\">a&lt;b &amp; c&gt;</t>\r\n</kvstat>\r\n");
    // Reading undoes the escaping that writing applied, so callers pass and receive plain values.
    EXPECT_EQ(d.GetMainData(), u"a<b & c>");
    EXPECT_EQ(d.GetAttribute(u"v"), u"x\"y'z");
    ExpectIndexMatchesText(d);

    // A second top-level element is allowed while building.
    ASSERT_TRUE(d.OutOfElement());
    ASSERT_TRUE(d.AddElementImpl(u"kvstat", nullptr, XmlDoc::kAddNoLineBreak));
    // Without the line break option the new element sits directly behind </kvstat>, in front of
    // the line break already there. The last 20 characters are the 9 of the end tag, the 9 of the
    // new element and the 2 of the line break.
    EXPECT_EQ(d.GetDoc().substr(d.GetDoc().size() - 20), u"</kvstat><kvstat/>\r\n");
    ExpectIndexMatchesText(d);
}

TEST(XmlDocEdit, IntoMainAddsAsLastChildOfTheMainElement)
{
    XmlDoc d;
    ASSERT_TRUE(d.AddElementImpl(u"root"));
    ASSERT_TRUE(d.AddElementImpl(u"a", nullptr, XmlDoc::kAddIntoMain));
    // Adding into the main element also steps down a level: root becomes the parent and a the main
    // element. The next call with the same option therefore nests b inside a.
    EXPECT_EQ(d.GetParentPos(), 1);
    ASSERT_TRUE(d.AddElementImpl(u"b", nullptr, XmlDoc::kAddIntoMain));
    // Brings main back from b to a. Without this step c would be added inside b instead of next to
    // it.
    ASSERT_TRUE(d.OutOfElement());
    ASSERT_TRUE(d.AddElementImpl(u"c", nullptr, XmlDoc::kAddIntoMain));
    ASSERT_TRUE(d.OutOfElement());
    // Together the two options make z the first child of a, in front of b and c.
    ASSERT_TRUE(d.AddElementImpl(u"z", nullptr, XmlDoc::kAddIntoMain | XmlDoc::kAddBefore));
    EXPECT_EQ(d.GetDoc(), u"<root>\r\n<a>\r\n<z/>\r\n<b/>\r\n<c/>\r\n</a>\r\n</root>\r\n");
    ExpectIndexMatchesText(d);
}

TEST(XmlDocEdit, SetAttributeForms)
{
    struct Case {
        const char16_t* text;
        const char16_t* name;
        const char16_t* value;
        // A new attribute goes behind the existing ones and in front of any space before "/>". An
        // existing value is replaced together with its quotes, so '1' and an unquoted 3 both end
        // up in double quotes, and a name without a value gains one.
        const char16_t* result;
    } cases[] = {
        {u"<a/>", u"n", u"v", u"<a n=\"v\"/>"},
        {u"<a x=\"1\" />", u"n", u"v", u"<a x=\"1\" n=\"v\" />"},
        {u"<a x='1'/>", u"x", u"22", u"<a x=\"22\"/>"},
        {u"<a y=3></a>", u"y", u"4", u"<a y=\"4\"></a>"},
        {u"<a z></a>", u"z", u"v", u"<a z=\"v\"></a>"},
        {u"<a x= ></a>", u"x", u"v", u"<a x=\"v\" ></a>"},
        {u"<a x=\"1\"><b y='2'>t</b></a><c/>", u"x", u"", u"<a x=\"\"><b y='2'>t</b></a><c/>"},
        {u"<a><b/></a>", u"n", u"x\"y'z<&>", u"<a n=\"x&quot;y&apos;z&lt;&amp;&gt;\"><b/></a>"},
    };
    for (const auto& c : cases) {
        XmlDoc d(c.text);
        ASSERT_TRUE(d.FindElement());
        ASSERT_TRUE(d.SetMainAttribute(c.name, c.value));
        EXPECT_EQ(d.GetDoc(), c.result);
        EXPECT_EQ(d.GetAttribute(c.name), c.value);
        ExpectIndexMatchesText(d);
    }

    // Nothing goes between the "/" and the ">" of an empty-element tag, however odd the tag.
    {
        XmlDoc d(u"<r><a \"/></r>");
        // Selects the nested element by entry number, with r as its parent.
        ASSERT_TRUE(d.SetPositions(1, 2, 0));
        ASSERT_TRUE(d.SetMainAttribute(u"n", u"v"));
        EXPECT_EQ(d.GetDoc(), u"<r><a \" n=\"v\"/></r>");
        ExpectIndexMatchesText(d);
    }

    // Setting an attribute of a nested element moves what follows and grows what encloses it.
    XmlDoc d(u"<a><b/><c><d/></c></a>");
    // A main element has to be chosen first, even though the call below names its target by
    // number; without one SetAttributeAt refuses.
    ASSERT_TRUE(d.FindElement());
    // Entry 3 is c. The insertion of k="-12" with its leading space adds 8 characters: d moves
    // from offset 10 to 18, the enclosing a grows from 22 to 30, and b, which ends before the
    // change, stays as it is.
    ASSERT_TRUE(d.SetAttributeAt(3, u"k", -12));
    EXPECT_EQ(d.GetDoc(), u"<a><b/><c k=\"-12\"><d/></c></a>");
    ExpectIndexMatchesText(d);
}

TEST(XmlDocEdit, SubDocuments)
{
    struct Case {
        const char16_t* markup;
        // True just for markup with exactly one top-level element and no error. False does not
        // mean that nothing was inserted: two elements or an unended one still go into the
        // document.
        bool ok;
        // Sound markup is trimmed to its elements, losing outer white space, the XML declaration
        // and outer comments, and is put on its own line. Markup with an error goes in as written,
        // without line breaks. Empty markup leaves <r/> untouched.
        const char16_t* result;
        // Offsets count from the start of the inserted markup and not from the start of the
        // document: the unended <a> is reported at 0 although it lands at 3.
        const char16_t* records;
        // The first inserted element becomes the main element. It stays empty when the markup
        // contains no element, as for x<1>.
        const char16_t* mainName;
    } cases[] = {
        {u"  <a/>  ", true, u"<r>\r\n<a/>\r\n</r>", u"", u"a"},
        {u"<?xml version='1.0'?>\r\n<a x='1'><b/></a><!--c-->", true, u"<r>\r\n<a x='1'><b/></a>\r\n</r>", u"", u"a"},
        {u"<a/><b/>", false, u"<r>\r\n<a/><b/>\r\n</r>", u"", u"a"},
        {u"<a>", false, u"<r><a></r>", u"<unended_start_tag tagname=\"a\" offset=\"0\" offset2=\"3\"/>", u"a"},
        {u"x<1>", false, u"<r>x<1></r>", u"<first_tag_syntax offset=\"1\"/>", u""},
        {u"", false, u"<r/>", u"", u""},
    };
    for (const auto& c : cases) {
        XmlDoc d(u"<r/>");
        ASSERT_TRUE(d.FindElement());
        // Entering the childless r makes it the parent with no main element, so the markup is
        // inserted as its content.
        ASSERT_TRUE(d.IntoElement());
        EXPECT_EQ(d.AddSubDocImpl(c.markup), c.ok) << "case #" << (&c - cases);
        EXPECT_EQ(d.GetDoc(), c.result) << "case #" << (&c - cases);
        EXPECT_EQ(d.GetResult(), c.records) << "case #" << (&c - cases);
        EXPECT_EQ(d.GetMainTagName(), c.mainName) << "case #" << (&c - cases);
        EXPECT_TRUE(d.IndexIsConsistent()) << "case #" << (&c - cases);
        EXPECT_EQ(d.GetParentPos(), 1);
    }
}

TEST(XmlDocEdit, SubDocumentsInsertedBeforeTheMainElementComeOutInReverse)
{
    // The way list writers put items: each new item in front of the previous one.
    XmlDoc d;
    ASSERT_TRUE(d.AddElementImpl(u"t2l1post"));
    ASSERT_TRUE(d.IntoElement());
    ASSERT_TRUE(d.AddElementImpl(u"plps"));
    ASSERT_TRUE(d.IntoElement());
    // The first item finds no main element and becomes the first child of plps. Each inserted item
    // is then the main element, so the next one lands in front of it and the ids read 2, 1, 0.
    for (char16_t id : {u'0', u'1', u'2'}) {
        // The item brings its own line break, and the expected text shows one break per item, not
        // two.
        const std::u16string item = std::u16string(u"<plpl1 id=\"") + id + u"\"/>\r\n";
        ASSERT_TRUE(d.AddSubDocImpl(item, XmlDoc::kAddBefore));
    }
    EXPECT_EQ(d.GetDoc(), u"<t2l1post>\r\n<plps>\r\n<plpl1 id=\"2\"/>\r\n<plpl1 id=\"1\"/>\r\n<plpl1 id=\"0\"/>\r\n"
                          u"</plps>\r\n</t2l1post>\r\n");
    ExpectIndexMatchesText(d);

    // Without a main element the before option makes the first child.
    ASSERT_TRUE(d.SetPositions(d.GetParentPos(), 0, 0));
    ASSERT_TRUE(d.AddSubDocImpl(u"<first/>", XmlDoc::kAddBefore));
    d.SetPositions(d.GetParentPos(), 0, 0);
    EXPECT_EQ(Children(d), u"first,plpl1,plpl1,plpl1,");
    ExpectIndexMatchesText(d);
}

TEST(XmlDocEdit, RefusesUnusableTargetsAndNames)
{
    XmlDoc d(u"<a/>");
    EXPECT_FALSE(d.SetAttributeAt(1, u"x", u"1"));  // no main element
    ASSERT_TRUE(d.FindElement());
    // Entry 0 is the document and has no tag to hold an attribute; the other two numbers lie
    // outside the index.
    EXPECT_FALSE(d.SetAttributeAt(0, u"x", u"1"));
    EXPECT_FALSE(d.SetAttributeAt(7, u"x", u"1"));
    EXPECT_FALSE(d.SetAttributeAt(-3, u"x", u"1"));
    // Each of these names is empty or holds a character that cannot be part of a name, and writing
    // one would change how the tag parses.
    for (const char16_t* name : {u"", u"x y", u"x=", u"x>", u"x/", u"'x", u"x?"})
        EXPECT_FALSE(d.SetMainAttribute(name, u"1"));
    EXPECT_FALSE(d.SetMainAttribute(nullptr, u"1"));
    // A name must also begin with a proper start character, so a leading digit or hyphen is
    // refused.
    for (const char16_t* name : {u"", u"a b", u"1a", u"a>", u"a/", u"a=b", u"-a"})
        EXPECT_FALSE(d.AddElementImpl(name));
    // The end tag would have 1103 characters, but an entry has ten bits for that length, which
    // allows 1023 at most.
    EXPECT_FALSE(d.AddElementImpl(std::u16string(1100, u'n')));
    // A refusal happens before the text is touched, so after all the calls above the document is
    // unchanged.
    EXPECT_EQ(d.GetDoc(), u"<a/>");
    EXPECT_TRUE(d.IndexIsConsistent());
    EXPECT_EQ(d.GetTagName(-1), u"");
    EXPECT_EQ(d.GetTagName(1000), u"");
}

// Random sequences of edits on a growing document: after every one, the index must describe the
// text exactly as a fresh parse does.
TEST(XmlDocEdit, IndexFollowsEveryEdit)
{
    const char16_t* names[] = {u"a", u"bb", u"kvstat", u"x:y"};
    // Null and empty text both give an element without content; the other texts need escaping or
    // consist of a line break alone.
    const char16_t* texts[] = {nullptr, u"", u"t", u"1 < 2 & 3 > 0", u"'\"", u"\r\n"};
    // Includes markup with two top-level elements, for which AddSubDocImpl returns false although
    // it inserts both.
    const char16_t* markups[] = {
        u"<s/>", u" <s a='1'>t<u/></s> ", u"<s><t>x</t><t/></s>", u"<?pi?>\r\n<s/><!--c-->", u"<p/><q/>",
        u"<s>\r\n<t/>\r\n</s>\r\n",
    };
    // The last value takes three UTF-16 units, because the second character is a surrogate pair;
    // offsets must count units, not characters.
    const char16_t* values[] = {u"", u"1", u"a\"b'c<d>&e", u"\u00E9\U0001F600"};
    const uint32_t options[] = {0, XmlDoc::kAddBefore, XmlDoc::kAddIntoMain, XmlDoc::kAddIntoMain | XmlDoc::kAddBefore,
                                XmlDoc::kAddNoLineBreak, XmlDoc::kAddBefore | XmlDoc::kAddNoLineBreak};
    // A fixed seed makes a failing step repeat in the next run of the same build.
    std::mt19937 rng(1234);
    auto pick = [&](const auto& arr) { return arr[rng() % std::size(arr)]; };

    XmlDoc d;
    for (int step = 0; step < 300; step++) {
        switch (rng() % 5) {
        case 0:
            ASSERT_TRUE(d.AddElementImpl(pick(names), pick(texts), pick(options)));
            break;
        case 1:
            // The result is not asserted, since the two-element markup reports false by design.
            d.AddSubDocImpl(pick(markups), pick(options));
            break;
        case 2: {
            // Entry 0 counts as well, so n is at least 1 and the modulo is defined even while the
            // document is empty.
            const int32_t n = d.GetEntryCount();
            // May draw entry 0 or run while no main element is set. The call is then refused, and
            // the check below must still hold for the unchanged document.
            d.SetAttributeAt(static_cast<int32_t>(rng() % n), pick(names), pick(values));
            break;
        }
        case 3: {
            const int32_t n = static_cast<int32_t>(rng() % d.GetEntryCount());
            // Leaves out the document entry and entries without a span, which are not elements
            // that could become main.
            if (const Entry* e = d.GetEntry(n); e && e->length > 0 && n > 0) {
                // Moves main to a random element together with its real parent, so the following
                // edits hit places all over the document and not just its end.
                ASSERT_TRUE(d.SetPositions(e->parent, n, 0));
            }
            break;
        }
        default:
            // Either call may fail, for example at the top level, and then simply leaves the
            // positions for the next step.
            if (rng() % 2)
                d.OutOfElement();
            else
                d.IntoElement();
            break;
        }
        ExpectIndexMatchesText(d);
        // An ASSERT inside the helper ends just the helper. This check stops the loop at the first
        // bad step and adds its number, instead of letting later edits build on a broken index.
        if (HasFatalFailure() || HasNonfatalFailure())
            FAIL() << "after step " << step;
    }
}

} // namespace
