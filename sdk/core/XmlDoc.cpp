/*
 * Keeps one XML text together with an index of its elements, so that the text can be searched and
 * edited without parsing it again. Parse drives the Tokenizer over the text and makes one index
 * entry per start or empty-element tag, while syntax and nesting errors go to m_Result as small
 * records. Entry 0 stands for the whole document, so 0 means "none" in links and positions. The
 * parent, main and child positions form a cursor that the find, add and attribute calls work on.
 * An edit first changes the text through Replace, which also moves the linked entries; the caller
 * then corrects tag lengths and links new entries.
 */
#include "core/XmlDoc.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <initializer_list>
#include <limits>
#include <new>
#include <unordered_map>

namespace {

using View = std::u16string_view;

constexpr View kCrLf = u"\r\n";
// The index grows in segments of this many entries, so that a full segment stays where it is when
// more entries are needed.
constexpr int32_t kSegmentSize = 65536;
constexpr int32_t kInitialCapacity = 8;

constexpr bool IsWs(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }
constexpr bool IsQuote(char16_t c) { return c == u'"' || c == u'\''; }
constexpr bool IsAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// Characters that may follow "<" to open a start tag.
constexpr bool StartsTag(char16_t c) { return IsAsciiLetter(c) || c == u'_' || c == u':' || c >= 0x7B; }

// Characters that end an element name when it is read from an index entry.
constexpr bool IsNameStop(char16_t c)
{
    switch (c) {
    case u'<': case u'>': case u'=': case u'\\': case u'/': case u'?': case u'!': case u'"': case u'\'': case u';':
        return true;
    default:
        return IsWs(c);
    }
}

// Packs both tag lengths into 32 bits: the start tag in the low 22, the end tag in the high 10.
// For "<a>x</a>" that is 3 and 4, giving 3 | 4 << 22 = 16777219. An end tag length of 0 means the
// element has none. A larger end tag than 1023 would lose its upper bits, so callers check the
// length limits before they pack.
constexpr uint32_t PackTagLengths(int32_t startTag, int32_t endTag)
{
    return (static_cast<uint32_t>(startTag) & 0x3FFFFF) | (static_cast<uint32_t>(endTag) << 22);
}

void AppendAscii(std::u16string& out, std::string_view s)
{
    // The step through unsigned char keeps a byte above 0x7F from being sign-extended into a
    // 0xFFxx code unit.
    for (char c : s)
        out += static_cast<char16_t>(static_cast<unsigned char>(c));
}

void AppendNumber(std::u16string& out, int64_t v)
{
    // The longest int64_t, the minimum value with its sign, takes 20 characters, so to_chars
    // cannot run out of room and its error code needs no check.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    AppendAscii(out, std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
}

// ---- Result records ---------------------------------------------------------------------------

struct RecAttr {
    const char* name;
    // Borrowed, not copied: it has to stay valid until AddRecord returns.
    View text;
    int64_t number;
    bool isNumber;
};
RecAttr Num(const char* name, int64_t v) { return {name, {}, v, true}; }
RecAttr Txt(const char* name, View v) { return {name, v, 0, false}; }

// Appends one record such as <lone_end_tag tagname="b" offset="7"/>. A null out drops the record,
// which lets the tokenizer run silently. The limit is tested before writing, so the text may pass
// it by one whole record but a record is not cut in half.
void AddRecord(std::u16string* out, const char* name, std::initializer_list<RecAttr> attrs)
{
    if (!out || out->size() > XmlDoc::kResultLimit)
        return;
    *out += u'<';
    AppendAscii(*out, name);
    for (const auto& a : attrs) {
        *out += u' ';
        AppendAscii(*out, a.name);
        *out += u"=\"";
        // Text values are escaped because a tag name comes raw from the parsed text, and a quote
        // or "&" in it would break the record.
        if (a.isNumber)
            AppendNumber(*out, a.number);
        else
            *out += XmlDoc::Escape(a.text, true);
        *out += u'"';
    }
    *out += u"/>";
}

// ---- Tokenizer --------------------------------------------------------------------------------

enum class Tok { Text, Whitespace, StartTag, EmptyTag, EndTag, Comment, CData, Pi, Doctype, Error };

// One piece of the text as the half-open range [start, end), counted from the start of the text
// given to the Tokenizer, not of the whole document. For kinds without a name, nameStart and
// nameEnd both equal start.
struct Token {
    Tok kind = Tok::Text;
    int32_t start = 0;
    int32_t end = 0;
    int32_t nameStart = 0;  // start and end tags only
    int32_t nameEnd = 0;
};

// Splits a text into tokens. Every syntax error adds exactly one record (when a record text is given)
// and yields one error token; the tokenizer never reads outside the text.
class Tokenizer {
public:
    // The records pointer may be null. The text is only viewed, so it must outlive the tokenizer,
    // and its length must fit int32_t.
    Tokenizer(View text, std::u16string* records) : m_T(text), m_N(static_cast<int32_t>(text.size())), m_Rec(records) {}

    // Yields the next token, or false at the end of the text. Tokens are not empty and follow each
    // other without gaps, so the loop in Parse always makes progress and an error token does not
    // end the read.
    bool Next(Token& t)
    {
        if (m_Pos >= m_N)
            return false;
        const int32_t s = m_Pos;
        t.nameStart = t.nameEnd = s;
        // Character data runs up to the next "<" but is also cut just after a ">", so "a>b<c>"
        // gives the text tokens "a>" and "b" before the tag. A piece made up of whitespace gets
        // its own kind.
        if (m_T[s] != u'<') {
            bool ws = true;
            int32_t i = s;
            while (i < m_N && m_T[i] != u'<') {
                const char16_t c = m_T[i++];
                if (!IsWs(c))
                    ws = false;
                if (c == u'>')
                    break;
            }
            Emit(t, ws ? Tok::Whitespace : Tok::Text, s, i);
            return true;
        }
        if (s + 1 >= m_N) {
            Unterminated(t, s, u"tag");
            return true;
        }
        const char16_t c1 = m_T[s + 1];
        if (c1 == u'/') {
            // The first ">" closes an end tag, quotes or not. In "</a >" at offset 0 it is found
            // at 4, and the name stops at the space, so the name is [2, 3) and the token [0, 5).
            const int32_t gt = Find(u">", s + 2);
            if (gt < 0) {
                Unterminated(t, s, u"end_tag");
                return true;
            }
            int32_t e = s + 2;
            while (e < gt && !IsWs(m_T[e]) && m_T[e] != u'/')
                e++;
            Emit(t, Tok::EndTag, s, gt + 1);
            t.nameStart = s + 2;
            t.nameEnd = e;
            return true;
        }
        if (c1 == u'?') {
            // The search starts after "<?", so the "?" of the opening cannot serve as part of the
            // closing "?>": "<?>" counts as unterminated.
            const int32_t q = Find(u"?>", s + 2);
            if (q < 0)
                Unterminated(t, s, u"processing_instruction");
            else
                Emit(t, Tok::Pi, s, q + 2);
            return true;
        }
        if (c1 == u'!') {
            Exclamation(t, s);
            return true;
        }
        if (StartsTag(c1)) {
            StartTag(t, s);
            return true;
        }
        // The skip starts at s + 1, so another "<" right behind this one stops it at once. In
        // "<<a>" the error token is just the first "<", and "<a>" is still read as a tag.
        SyntaxError(t, "first_tag_syntax", s, s + 1);
        return true;
    }

private:
    // Returns the offset as int32_t, with -1 for "not found", so that callers need not deal with
    // npos.
    int32_t Find(View what, int32_t from) const
    {
        if (from >= m_N)
            return -1;
        const size_t p = m_T.find(what, static_cast<size_t>(from));
        return p == View::npos ? -1 : static_cast<int32_t>(p);
    }

    // Every token leaves through here, and this is where m_Pos moves on. A branch of Next that
    // returned true without it would yield the same place forever.
    void Emit(Token& t, Tok kind, int32_t start, int32_t end)
    {
        t.kind = kind;
        t.start = start;
        t.end = end;
        m_Pos = end;
    }

    // The text ends inside a construct: the rest of the text is one error token.
    void Unterminated(Token& t, int32_t start, View type)
    {
        AddRecord(m_Rec, "unterminated_tag_syntax", {Txt("type", type), Num("offset", start)});
        Emit(t, Tok::Error, start, m_N);
    }

    // Skips through the next ">", or up to the next "<" if that comes first.
    void SyntaxError(Token& t, const char* record, int32_t start, int32_t from)
    {
        AddRecord(m_Rec, record, {Num("offset", start)});
        int32_t i = from;
        while (i < m_N) {
            if (m_T[i] == u'>') {
                i++;
                break;
            }
            if (m_T[i] == u'<')
                break;
            i++;
        }
        Emit(t, Tok::Error, start, i);
    }

    void Exclamation(Token& t, int32_t s)
    {
        if (s + 2 >= m_N)
            return Unterminated(t, s, u"tag");
        // The third character picks the construct; Delimited then tests the fourth. For the
        // document type the "D" alone decides, and the rest of the keyword is passed over like
        // other content.
        switch (m_T[s + 2]) {
        case u'-':
            return Delimited(t, s, u'-', "comment_tag_syntax", u"comment", u"-->", Tok::Comment);
        case u'[':
            return Delimited(t, s, u'C', "cdata_section_syntax", u"cdata_section", u"]]>", Tok::CData);
        case u'D':
            return Doctype(t, s);
        default:
            return SyntaxError(t, "exclamation_tag_syntax", s, s + 2);
        }
    }

    // "<!" and one more character, then `fourth`, open a construct that runs through `close`.
    void Delimited(Token& t, int32_t s, char16_t fourth, const char* syntaxRecord, View type, View close, Tok kind)
    {
        if (s + 3 >= m_N)
            return Unterminated(t, s, type);
        if (m_T[s + 3] != fourth)
            return SyntaxError(t, syntaxRecord, s, s + 3);
        // Starting at s + 4 keeps the opening dashes out of the closing mark, so "<!-->" does not
        // close itself. In "<!--a-->" the mark is found at 5 and the token ends at 5 + 3 = 8.
        const int32_t q = Find(close, s + 4);
        if (q < 0)
            return Unterminated(t, s, type);
        Emit(t, kind, s, q + static_cast<int32_t>(close.size()));
    }

    // Returns the offset just after the closing quote, or -1 when the quote is not closed.
    int32_t SkipQuoted(int32_t i) const
    {
        // The quote character itself is the search string, so a double quote inside a
        // single-quoted value does not end it, and the other way round.
        const int32_t q = Find(View(&m_T[i], 1), i + 1);
        return q < 0 ? -1 : q + 1;
    }

    void Doctype(Token& t, int32_t s)
    {
        // A ">" ends the document type unless it lies in a quoted string or closes a declaration
        // inside. In <!DOCTYPE a [<!ENTITY b "c>d">]> the first ">" is within quotes, the second
        // belongs to the declaration, and the third ends the token.
        int32_t i = s + 3;
        while (i < m_N) {
            const char16_t c = m_T[i];
            if (IsQuote(c)) {
                i = SkipQuoted(i);
                if (i < 0)
                    break;
                continue;
            }
            if (c == u'<' && i + 1 < m_N && m_T[i + 1] == u'!') {
                if (i + 2 >= m_N)
                    break;
                const char16_t d = m_T[i + 2];
                if (d != u'E' && d != u'A' && d != u'N')
                    return SyntaxError(t, "doctype_tag_syntax", s, i + 2);
                // A markup declaration runs to its ">", quoted strings included.
                int32_t j = i + 3;
                while (j < m_N && m_T[j] != u'>') {
                    if (IsQuote(m_T[j])) {
                        j = SkipQuoted(j);
                        // An unclosed quote sets j to the end of the text, which leaves this loop
                        // and then the outer one, so the whole rest becomes one unterminated
                        // token.
                        if (j < 0)
                            j = m_N;
                    } else {
                        j++;
                    }
                }
                if (j >= m_N)
                    break;
                i = j + 1;
                continue;
            }
            if (c == u'>')
                return Emit(t, Tok::Doctype, s, i + 1);
            i++;
        }
        Unterminated(t, s, u"document_type");
    }

    void StartTag(Token& t, int32_t s)
    {
        // The name runs to whitespace, "/" or ">". It is found before the main scan because the
        // test for an empty-element tag needs its end.
        int32_t nameEnd = s + 1;
        while (nameEnd < m_N && !IsWs(m_T[nameEnd]) && m_T[nameEnd] != u'/' && m_T[nameEnd] != u'>')
            nameEnd++;
        // A quote opens a value only after "=" (whitespace may stand between).
        bool afterEq = false;
        for (int32_t i = s + 1; i < m_N; i++) {
            const char16_t c = m_T[i];
            if (c == u'>') {
                // The "/" closes the tag only after whitespace, after a quote, or directly after
                // the name, as in "<a/>", where i is 3 and i - 1 equals nameEnd. In "<a b=c/>" it
                // belongs to the unquoted value, so that tag is an open start tag.
                const bool empty = m_T[i - 1] == u'/' && i - 2 > s &&
                                   (IsWs(m_T[i - 2]) || IsQuote(m_T[i - 2]) || i - 1 == nameEnd);
                Emit(t, empty ? Tok::EmptyTag : Tok::StartTag, s, i + 1);
                t.nameStart = s + 1;
                t.nameEnd = nameEnd;
                return;
            }
            if (c == u'=') {
                afterEq = true;
            } else if (IsQuote(c) && afterEq) {
                const int32_t q = SkipQuoted(i);
                if (q < 0)
                    break;
                // Steps back by one because the loop's i++ then lands just after the closing
                // quote. A ">" inside the value, as in <a b="x>y">, is thereby skipped.
                i = q - 1;
                afterEq = false;
            } else if (!IsWs(c)) {
                afterEq = false;
            }
        }
        Unterminated(t, s, u"start_tag");
    }

    View m_T;
    int32_t m_N;
    std::u16string* m_Rec;
    int32_t m_Pos = 0;
};

// ---- Named character references ----------------------------------------------------------------

// The character entities of HTML 4.01 (Latin-1, symbols, special), in the order the standard lists
// them, and "apos".
constexpr XmlNamedEntity kEntities[] = {
    {"nbsp", 160}, {"iexcl", 161}, {"cent", 162}, {"pound", 163}, {"curren", 164}, {"yen", 165},
    {"brvbar", 166}, {"sect", 167}, {"uml", 168}, {"copy", 169}, {"ordf", 170}, {"laquo", 171}, {"not", 172},
    {"shy", 173}, {"reg", 174}, {"macr", 175}, {"deg", 176}, {"plusmn", 177}, {"sup2", 178}, {"sup3", 179},
    {"acute", 180}, {"micro", 181}, {"para", 182}, {"middot", 183}, {"cedil", 184}, {"sup1", 185},
    {"ordm", 186}, {"raquo", 187}, {"frac14", 188}, {"frac12", 189}, {"frac34", 190}, {"iquest", 191},
    {"Agrave", 192}, {"Aacute", 193}, {"Acirc", 194}, {"Atilde", 195}, {"Auml", 196}, {"Aring", 197},
    {"AElig", 198}, {"Ccedil", 199}, {"Egrave", 200}, {"Eacute", 201}, {"Ecirc", 202}, {"Euml", 203},
    {"Igrave", 204}, {"Iacute", 205}, {"Icirc", 206}, {"Iuml", 207}, {"ETH", 208}, {"Ntilde", 209},
    {"Ograve", 210}, {"Oacute", 211}, {"Ocirc", 212}, {"Otilde", 213}, {"Ouml", 214}, {"times", 215},
    {"Oslash", 216}, {"Ugrave", 217}, {"Uacute", 218}, {"Ucirc", 219}, {"Uuml", 220}, {"Yacute", 221},
    {"THORN", 222}, {"szlig", 223}, {"agrave", 224}, {"aacute", 225}, {"acirc", 226}, {"atilde", 227},
    {"auml", 228}, {"aring", 229}, {"aelig", 230}, {"ccedil", 231}, {"egrave", 232}, {"eacute", 233},
    {"ecirc", 234}, {"euml", 235}, {"igrave", 236}, {"iacute", 237}, {"icirc", 238}, {"iuml", 239},
    {"eth", 240}, {"ntilde", 241}, {"ograve", 242}, {"oacute", 243}, {"ocirc", 244}, {"otilde", 245},
    {"ouml", 246}, {"divide", 247}, {"oslash", 248}, {"ugrave", 249}, {"uacute", 250}, {"ucirc", 251},
    {"uuml", 252}, {"yacute", 253}, {"thorn", 254}, {"yuml", 255}, {"fnof", 402}, {"Alpha", 913},
    {"Beta", 914}, {"Gamma", 915}, {"Delta", 916}, {"Epsilon", 917}, {"Zeta", 918}, {"Eta", 919},
    {"Theta", 920}, {"Iota", 921}, {"Kappa", 922}, {"Lambda", 923}, {"Mu", 924}, {"Nu", 925}, {"Xi", 926},
    {"Omicron", 927}, {"Pi", 928}, {"Rho", 929}, {"Sigma", 931}, {"Tau", 932}, {"Upsilon", 933}, {"Phi", 934},
    {"Chi", 935}, {"Psi", 936}, {"Omega", 937}, {"alpha", 945}, {"beta", 946}, {"gamma", 947}, {"delta", 948},
    {"epsilon", 949}, {"zeta", 950}, {"eta", 951}, {"theta", 952}, {"iota", 953}, {"kappa", 954},
    {"lambda", 955}, {"mu", 956}, {"nu", 957}, {"xi", 958}, {"omicron", 959}, {"pi", 960}, {"rho", 961},
    {"sigmaf", 962}, {"sigma", 963}, {"tau", 964}, {"upsilon", 965}, {"phi", 966}, {"chi", 967}, {"psi", 968},
    {"omega", 969}, {"thetasym", 977}, {"upsih", 978}, {"piv", 982}, {"bull", 8226}, {"hellip", 8230},
    {"prime", 8242}, {"Prime", 8243}, {"oline", 8254}, {"frasl", 8260}, {"weierp", 8472}, {"image", 8465},
    {"real", 8476}, {"trade", 8482}, {"alefsym", 8501}, {"larr", 8592}, {"uarr", 8593}, {"rarr", 8594},
    {"darr", 8595}, {"harr", 8596}, {"crarr", 8629}, {"lArr", 8656}, {"uArr", 8657}, {"rArr", 8658},
    {"dArr", 8659}, {"hArr", 8660}, {"forall", 8704}, {"part", 8706}, {"exist", 8707}, {"empty", 8709},
    {"nabla", 8711}, {"isin", 8712}, {"notin", 8713}, {"ni", 8715}, {"prod", 8719}, {"sum", 8721},
    {"minus", 8722}, {"lowast", 8727}, {"radic", 8730}, {"prop", 8733}, {"infin", 8734}, {"ang", 8736},
    {"and", 8743}, {"or", 8744}, {"cap", 8745}, {"cup", 8746}, {"int", 8747}, {"there4", 8756}, {"sim", 8764},
    {"cong", 8773}, {"asymp", 8776}, {"ne", 8800}, {"equiv", 8801}, {"le", 8804}, {"ge", 8805}, {"sub", 8834},
    {"sup", 8835}, {"nsub", 8836}, {"sube", 8838}, {"supe", 8839}, {"oplus", 8853}, {"otimes", 8855},
    {"perp", 8869}, {"sdot", 8901}, {"lceil", 8968}, {"rceil", 8969}, {"lfloor", 8970}, {"rfloor", 8971},
    {"lang", 9001}, {"rang", 9002}, {"loz", 9674}, {"spades", 9824}, {"clubs", 9827}, {"hearts", 9829},
    {"diams", 9830}, {"quot", 34}, {"amp", 38}, {"lt", 60}, {"gt", 62}, {"OElig", 338}, {"oelig", 339},
    {"Scaron", 352}, {"scaron", 353}, {"Yuml", 376}, {"circ", 710}, {"tilde", 732}, {"ensp", 8194},
    {"emsp", 8195}, {"thinsp", 8201}, {"zwnj", 8204}, {"zwj", 8205}, {"lrm", 8206}, {"rlm", 8207},
    {"ndash", 8211}, {"mdash", 8212}, {"lsquo", 8216}, {"rsquo", 8217}, {"sbquo", 8218}, {"ldquo", 8220},
    {"rdquo", 8221}, {"bdquo", 8222}, {"dagger", 8224}, {"Dagger", 8225}, {"permil", 8240}, {"lsaquo", 8249},
    {"rsaquo", 8250}, {"euro", 8364}, {"apos", 39},
};

constexpr size_t kEntityCount = std::size(kEntities);
// EntityBuckets::order stores table positions as uint8_t, so the table must not grow beyond 256
// names. A changed count stops the build here.
static_assert(kEntityCount == 253);

// Hash table of 130 buckets; a name's bucket is the sum of its code units in lower case, so the
// spellings that differ only in case share a bucket.
constexpr unsigned kBuckets = 130;

constexpr char16_t LowerAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

// Runs at compile time to build the table, and must give the same sum as the overload for View, or
// a lookup would search the wrong bucket. For "lt" the sum is 108 + 116 = 224, so the bucket is
// 94; "LT" falls there too.
constexpr unsigned BucketOf(const char* s)
{
    unsigned sum = 0;
    for (; *s; ++s)
        sum += LowerAscii(static_cast<unsigned char>(*s));
    return sum % kBuckets;
}

unsigned BucketOf(View s)
{
    unsigned sum = 0;
    for (char16_t c : s)
        sum += LowerAscii(c);
    return sum % kBuckets;
}

// The names of bucket b are kEntities[order[k]] for k from begin[b] up to but not including
// begin[b + 1]. The extra last element of begin lets the final bucket be read the same way.
struct EntityBuckets {
    std::array<uint16_t, kBuckets + 1> begin{};
    std::array<uint8_t, kEntityCount> order{};
};

constexpr EntityBuckets MakeBuckets()
{
    // A counting sort. Counts go one place to the right, so the running sum turns them into start
    // offsets: buckets of 2 and 3 names give 0, 2, 5.
    EntityBuckets b{};
    for (const auto& e : kEntities)
        b.begin[BucketOf(e.name) + 1]++;
    for (unsigned i = 0; i < kBuckets; i++)
        b.begin[i + 1] += b.begin[i];
    // The write positions are a copy, because begin has to keep the bucket starts. Names go in by
    // table order, so that order also holds within a bucket.
    std::array<uint16_t, kBuckets> fill{};
    for (unsigned i = 0; i < kBuckets; i++)
        fill[i] = b.begin[i];
    for (size_t i = 0; i < kEntityCount; i++)
        b.order[fill[BucketOf(kEntities[i].name)]++] = static_cast<uint8_t>(i);
    return b;
}
constexpr EntityBuckets kBucketTable = MakeBuckets();

bool SameName(const char* name, View s, bool ignoreCase)
{
    size_t i = 0;
    for (; name[i]; i++) {
        if (i >= s.size())
            return false;
        const char16_t a = static_cast<unsigned char>(name[i]);
        if (ignoreCase ? LowerAscii(a) != LowerAscii(s[i]) : a != s[i])
            return false;
    }
    // The loop ends at the end of the table name, so this rejects a longer text that merely begins
    // with it.
    return i == s.size();
}

// Decides between two names that both match when case is ignored. "ALPHA" has no exact entry but
// matches "Alpha" and "alpha"; with one capital against none, "Alpha" wins.
int CapitalCount(const char* s)
{
    int n = 0;
    for (; *s; ++s)
        n += (*s >= 'A' && *s <= 'Z');
    return n;
}

// Exact spelling first; failing that, a spelling that differs only in the case of A-Z, where of the
// names defined in both forms the capitalised one wins.
const XmlNamedEntity* LookupEntity(View name)
{
    const unsigned b = BucketOf(name);
    const auto* first = kBucketTable.order.data() + kBucketTable.begin[b];
    const auto* last = kBucketTable.order.data() + kBucketTable.begin[b + 1];
    for (const auto* p = first; p != last; ++p)
        if (SameName(kEntities[*p].name, name, false))
            return &kEntities[*p];
    // Reached when no spelling is exact. Both passes can use the same bucket because BucketOf
    // ignores the case of A-Z. The strict comparison keeps the earlier entry when the counts are
    // equal.
    const XmlNamedEntity* best = nullptr;
    for (const auto* p = first; p != last; ++p) {
        const XmlNamedEntity* e = &kEntities[*p];
        if (SameName(e->name, name, true) && (!best || CapitalCount(e->name) > CapitalCount(best->name)))
            best = e;
    }
    return best;
}

// Decodes one reference body (the characters between "&" and ";"). False leaves it as written.
bool DecodeReference(View body, std::u16string& out)
{
    // A numeric reference: "#65" and "#x41" both give "A". Digits are read up to the first
    // character that is none, and a body without digits leaves v at 0, which is refused below.
    if (!body.empty() && body[0] == u'#') {
        const bool hex = body.size() > 1 && (body[1] == u'x' || body[1] == u'X');
        uint32_t v = 0;
        // At most 9 characters reach here, so the value cannot overflow.
        for (size_t i = hex ? 2 : 1; i < body.size(); i++) {
            const char16_t c = body[i];
            uint32_t d;
            if (c >= u'0' && c <= u'9')
                d = c - u'0';
            else if (hex && c >= u'a' && c <= u'f')
                d = c - u'a' + 10;
            else if (hex && c >= u'A' && c <= u'F')
                d = c - u'A' + 10;
            else
                break;
            v = v * (hex ? 16 : 10) + d;
        }
        // Zero, surrogates and values past the last code point have no UTF-16 form.
        if (v == 0 || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF))
            return false;
        if (v <= 0xFFFF) {
            out += static_cast<char16_t>(v);
        } else {
            // Splits a value above 0xFFFF into a surrogate pair. For 0x1F600 the rest is 0xF600;
            // its upper bits give 0xD83D and its lower ten bits 0xDE00.
            v -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (v >> 10));
            out += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
        }
        return true;
    }
    const XmlNamedEntity* e = LookupEntity(body);
    if (!e)
        return false;
    out += e->code;
    return true;
}

bool IsValidElementName(View name)
{
    // The 3 is for "</" and ">" around the name, so an accepted name fits an end tag. The first
    // character has to pass the tokenizer's own test, or the new tag would not read back as one.
    if (name.empty() || name.size() > static_cast<size_t>(XmlDoc::kMaxEndTagLength - 3) || !StartsTag(name[0]))
        return false;
    return std::none_of(name.begin(), name.end(), [](char16_t c) { return IsNameStop(c) || c == u'&'; });
}

bool IsValidAttributeName(View name)
{
    // An empty name is refused, and so are the characters that would end or split the name when
    // FindAttr scans the tag again.
    if (name.empty() || name.size() > static_cast<size_t>(XmlDoc::kMaxStartTagLength))
        return false;
    return std::none_of(name.begin(), name.end(), [](char16_t c) {
        return IsWs(c) || IsQuote(c) || c == u'<' || c == u'>' || c == u'=' || c == u'/' || c == u'?' || c == u'&';
    });
}

} // namespace

// The span refers to the static table, so it stays valid for the whole run.
std::span<const XmlNamedEntity> XmlNamedEntities() { return kEntities; }

// ---- Escaping and decoding ---------------------------------------------------------------------

std::u16string XmlDoc::Escape(std::u16string_view value, bool attribute)
{
    std::u16string out;
    out.reserve(value.size() + value.size() / 10 + 7);
    // An "&" is escaped even where it already begins a reference: "&lt;" becomes "&amp;lt;", and
    // Decode gives back exactly "&lt;". Quotes need escaping just for attribute values, where they
    // could end the value.
    for (char16_t c : value) {
        switch (c) {
        case u'<': out += u"&lt;"; break;
        case u'&': out += u"&amp;"; break;
        case u'>': out += u"&gt;"; break;
        case u'\'':
            if (attribute)
                out += u"&apos;";
            else
                out += c;
            break;
        case u'"':
            if (attribute)
                out += u"&quot;";
            else
                out += c;
            break;
        default: out += c; break;
        }
    }
    return out;
}

std::u16string XmlDoc::Decode(std::u16string_view text)
{
    // The longest body tried as a reference. The longest name in the table has 8 characters, and
    // the bound keeps the numbers read by DecodeReference within 32 bits. It also limits the
    // search for ";" behind a stray "&".
    constexpr size_t kMaxBody = 9;
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const char16_t c = text[i];
        if (c != u'&') {
            out += c;
            i++;
            continue;
        }
        size_t semi = View::npos;
        for (size_t k = i + 1; k < text.size() && k <= i + 1 + kMaxBody; k++) {
            if (text[k] == u';') {
                semi = k;
                break;
            }
            if (text[k] >= 0x80)
                break;
        }
        // The body is the text between the two marks; for "&amp;" at 0, semi is 4 and the body is
        // [1, 4). Reading resumes after the ";", so decoded text is not decoded again. If the
        // reference is unknown, just the "&" is copied and the characters after it are read as
        // usual.
        if (semi != View::npos && DecodeReference(text.substr(i + 1, semi - i - 1), out)) {
            i = semi + 1;
        } else {
            out += c;
            i++;
        }
    }
    return out;
}

// ---- Construction and the index ----------------------------------------------------------------

XmlDoc::XmlDoc() { Reserve(kInitialCapacity); }

// Delegating first makes sure that entry 0 exists before the parse writes to it.
XmlDoc::XmlDoc(XmlStrView text) : XmlDoc() { SetDocument(text); }

XmlDoc::~XmlDoc() = default;

void XmlDoc::Reserve(int32_t capacity)
{
    // Full segments never move; only the last one is reallocated (and copied) when it grows.
    while (m_Capacity < capacity) {
        // The number of entries in the last segment, since those before it are full. With a
        // capacity of 70000 in two segments it is 70000 - 65536 = 4464; with no segment it is 0.
        const int32_t lastSize = m_Capacity - static_cast<int32_t>(m_Segments.size() > 0 ? m_Segments.size() - 1 : 0) * kSegmentSize;
        if (!m_Segments.empty() && lastSize < kSegmentSize) {
            const int32_t base = m_Capacity - lastSize;
            const int32_t size = std::min(kSegmentSize, capacity - base);
            auto seg = std::make_unique<Entry[]>(static_cast<size_t>(size));
            std::copy_n(m_Segments.back().get(), lastSize, seg.get());
            m_Segments.back() = std::move(seg);
            m_Capacity = base + size;
        } else {
            const int32_t size = std::min(kSegmentSize, capacity - m_Capacity);
            m_Segments.push_back(std::make_unique<Entry[]>(static_cast<size_t>(size)));
            m_Capacity += size;
        }
    }
}

// Gives the memory back, then reserves the small start size again, because entry 0 has to exist
// even without a document.
void XmlDoc::ReleaseIndex()
{
    m_Segments.clear();
    m_Capacity = 0;
    Reserve(kInitialCapacity);
}

// Hands out the next index number, growing the index by half when it is full. Growth may move the
// entries of the last segment, so an Entry reference must not be kept across this call; numbers
// stay valid.
int32_t XmlDoc::NewEntry()
{
    if (m_NextFree >= m_Capacity) {
        if (m_Capacity == std::numeric_limits<int32_t>::max())
            throw std::bad_alloc();
        const int64_t grown = static_cast<int64_t>(m_Capacity) + m_Capacity / 2;
        Reserve(static_cast<int32_t>(std::clamp<int64_t>(grown, m_NextFree + 1LL, std::numeric_limits<int32_t>::max())));
    }
    const int32_t n = m_NextFree++;
    // SetDocument resets m_NextFree without wiping the entries, so a number may still hold the
    // data of an earlier document.
    E(n) = Entry{};
    return n;
}

// A length of 0 marks a number that is out of use, such as the temporary base of a sub-document or
// an entry left by a failed add. Entry 0, the document, does not count as live.
bool XmlDoc::IsLive(int32_t n) const { return n > 0 && n < m_NextFree && E(n).length > 0; }

// Accepts 0 and numbers that are out of use, unlike IsLive, and gives null outside the range. The
// pointer may become invalid when the index grows.
const XmlDoc::Entry* XmlDoc::GetEntry(int32_t n) const { return n >= 0 && n < m_NextFree ? &E(n) : nullptr; }

// ---- Parsing ------------------------------------------------------------------------------------

bool XmlDoc::SetDocument(XmlStrView text)
{
    // Old records, positions and index numbers are dropped before the new text is looked at, so
    // they do not survive a failed call either.
    m_Result.clear();
    m_Parent = m_Main = m_Child = m_MainIsElement = 0;
    m_NextFree = 1;
    if (text.IsNull() || text.View().size() > static_cast<size_t>(kMaxDocLength)) {
        // Swapping with an empty string frees the buffer, which clear() need not do. This path
        // leaves an empty document with a valid entry 0.
        std::u16string().swap(m_Doc);
        std::u16string().swap(m_Result);
        ReleaseIndex();
        E(0) = Entry{};
        return false;
    }
    // The text is copied to a string of its own first, so a view into m_Doc stays readable until
    // the copy is complete.
    m_Doc.assign(std::u16string(text.View()));
    // Guesses one element per 64 characters to save regrowth while parsing: 6400 characters
    // reserve 108 entries. A wrong guess does no harm, as NewEntry grows the index when needed.
    Reserve(static_cast<int32_t>(m_Doc.size() / 64) + kInitialCapacity);
    Parse(m_Doc, 0, &m_Result);
    if (m_Doc.empty())
        return false;
    // The result is true for a document with exactly one root element and no error. With false the
    // elements that were found stay indexed and can still be read.
    const int32_t root = E(0).firstChild;
    if (root == 0)
        AddRecord(&m_Result, "no_root_element", {});
    else if (E(root).next != 0)
        AddRecord(&m_Result, "root_has_sibling", {});
    return (E(0).flags & kFlagIllFormed) == 0 && root != 0 && E(root).next == 0;
}

// Builds the element tree of text below the entry base. Offsets are counted from the start of
// text, so for a sub-document the caller has to shift them after the insertion. A null result
// suppresses the records but not the ill-formed flag.
void XmlDoc::Parse(std::u16string_view text, int32_t base, std::u16string* result)
{
    const int32_t n = static_cast<int32_t>(text.size());
    E(base) = Entry{};
    E(base).length = n;

    struct Open {
        int32_t entry;
        View name;
    };
    // The open elements from outermost to innermost. The names are views into text, which
    // therefore has to stay unchanged during the parse.
    std::vector<Open> stack;
    // Stack depths of the open elements by name, so that an end tag finds its element (or learns that
    // there is none) without walking the stack.
    std::unordered_map<View, std::vector<int32_t>> openByName;
    bool illFormed = false;

    // The stack and openByName must change together. A name whose depth list runs empty is erased,
    // because the end tag code takes a name that it finds as proof of an open element.
    auto pop = [&] {
        auto it = openByName.find(stack.back().name);
        it->second.pop_back();
        if (it->second.empty())
            openByName.erase(it);
        stack.pop_back();
    };

    // Unends every element above stack depth `keep`: each keeps its start tag only and its children
    // become its following siblings. Done for the whole run at once, so that every element moves at
    // most once however deep the unended nesting is.
    auto unendAbove = [&](int32_t keep, int32_t offset2) {
        // A keep of -1 stands for no open element left, so the children go to base. The stack must
        // hold at least one element above keep, since stack[keep + 1] is read below.
        const int32_t owner = keep >= 0 ? stack[keep].entry : base;
        for (int32_t j = static_cast<int32_t>(stack.size()) - 1; j > keep; j--) {
            Entry& x = E(stack[j].entry);
            x.flags |= kFlagStartTagOnly;
            // The element shrinks to its start tag, with an end tag length of 0. The flag tells it
            // apart from an empty-element tag, which has equal lengths too.
            x.length = x.StartTagLength();
            x.tagLens = PackTagLengths(x.StartTagLength(), 0);
            AddRecord(result, "unended_start_tag",
                      {Txt("tagname", stack[j].name), Num("offset", x.start), Num("offset2", offset2)});
        }
        int32_t tail = stack[keep + 1].entry;  // the owner's last child
        // Going from the outermost to the innermost keeps document order. If a holds x and b, and
        // b holds y, the first round gives a, x, b and the second a, x, b, y. Each child chain is
        // appended at tail, and its last element becomes the new tail.
        for (size_t j = static_cast<size_t>(keep + 1); j < stack.size(); j++) {
            const int32_t from = stack[j].entry;
            const int32_t first = E(from).firstChild;
            if (first == 0)
                continue;
            // The first child's prev refers to the last child, which saves a walk along the chain.
            const int32_t last = E(first).prev;
            for (int32_t c = first; c != 0; c = E(c).next)
                E(c).parent = owner;
            E(first).flags &= ~kFlagFirstChild;
            E(tail).next = first;
            E(first).prev = tail;
            E(from).firstChild = 0;
            tail = last;
        }
        // Restores that rule for the owner, whose last child has changed.
        E(E(owner).firstChild).prev = tail;
        while (static_cast<int32_t>(stack.size()) > keep + 1)
            pop();
        illFormed = true;
    };

    Tokenizer tk(text, result);
    Token t;
    int32_t parent = base;
    while (tk.Next(t)) {
        const int32_t len = t.end - t.start;
        switch (t.kind) {
        case Tok::StartTag:
        case Tok::EmptyTag: {
            // A tag that is too long gets no entry, so its content lands in the enclosing element.
            // The check also keeps the length within what PackTagLengths can hold.
            if (len > kMaxStartTagLength) {
                AddRecord(result, "tag_too_long", {Num("offset", t.start)});
                illFormed = true;
                break;
            }
            // The number is taken before the reference, as NewEntry may move entries.
            const int32_t e = NewEntry();
            Entry& x = E(e);
            x.start = t.start;
            x.length = len;
            // Until its end tag arrives, an element is recorded as just its start tag. An
            // empty-element tag stays like this.
            x.tagLens = PackTagLengths(len, 0);
            x.parent = parent;
            Link(parent, 0, false, e, e);
            if (t.kind == Tok::StartTag) {
                const View name = text.substr(t.nameStart, t.nameEnd - t.nameStart);
                // The value stored is the stack index that the element takes on the next line.
                openByName[name].push_back(static_cast<int32_t>(stack.size()));
                stack.push_back({e, name});
                parent = e;
            }
            break;
        }
        case Tok::EndTag: {
            if (len > kMaxEndTagLength) {
                AddRecord(result, "tag_too_long", {Num("offset", t.start)});
                illFormed = true;
                break;
            }
            const View name = text.substr(t.nameStart, t.nameEnd - t.nameStart);
            auto it = openByName.find(name);
            if (it == openByName.end()) {
                AddRecord(result, "lone_end_tag", {Txt("tagname", name), Num("offset", t.start)});
                illFormed = true;
                break;
            }
            // The innermost open element of that name. In "<a><b></a>" the depth is 0 while the
            // stack holds 2 elements, so b is unended before a is closed.
            const int32_t depth = it->second.back();
            if (depth + 1 < static_cast<int32_t>(stack.size()))
                unendAbove(depth, t.start + 1);
            Entry& x = E(stack[depth].entry);
            x.length = t.end - x.start;
            x.tagLens = PackTagLengths(x.StartTagLength(), len);
            pop();
            parent = stack.empty() ? base : stack.back().entry;
            break;
        }
        case Tok::Error:
            illFormed = true;
            break;
        default:
            break;
        }
    }
    // Elements still open at the end of the text, the root included, are unended; their children
    // move up to base.
    if (!stack.empty())
        unendAbove(-1, n);
    if (illFormed)
        E(base).flags |= kFlagIllFormed;
}

// ---- Index links and edits ----------------------------------------------------------------------

// Links the sibling chain first..last under parent: after ref, before ref, or (ref 0) as the last or
// first child. Parent fields are the caller's.
void XmlDoc::Link(int32_t parent, int32_t ref, bool before, int32_t first, int32_t last)
{
    E(first).flags &= ~kFlagFirstChild;
    // The links keep three rules: the first child's prev is the last child, the last child's next
    // is 0, and just the first child carries kFlagFirstChild. The chain first..last must already
    // be linked within itself.
    const int32_t head = E(parent).firstChild;
    if (head == 0) {
        E(parent).firstChild = first;
        E(first).flags |= kFlagFirstChild;
        E(first).prev = last;
        E(last).next = 0;
    } else if (ref != 0 && !before) {
        const int32_t next = E(ref).next;
        E(ref).next = first;
        E(first).prev = ref;
        E(last).next = next;
        // When ref was the last child there is no next, and the new last child has to be entered
        // at head instead.
        E(next != 0 ? next : head).prev = last;
    } else if (ref != 0 && ref != head) {
        const int32_t prev = E(ref).prev;
        E(prev).next = first;
        E(first).prev = prev;
        E(last).next = ref;
        E(ref).prev = last;
    } else if (ref != 0 || before) {
        // New first child.
        E(first).prev = E(head).prev;
        E(first).flags |= kFlagFirstChild;
        E(head).flags &= ~kFlagFirstChild;
        // This must come after first has taken over head's prev, which was the reference to the
        // last child.
        E(head).prev = last;
        E(last).next = head;
        E(parent).firstChild = first;
    } else {
        const int32_t tail = E(head).prev;
        E(tail).next = first;
        E(first).prev = tail;
        E(last).next = 0;
        E(head).prev = last;
    }
}

// Moves an element and everything below it by delta characters. It walks by the links instead of
// recursion, so deep nesting does not use up the call stack.
void XmlDoc::ShiftSubtree(int32_t root, int32_t delta)
{
    int32_t n = root;
    for (;;) {
        E(n).start += delta;
        if (E(n).firstChild != 0) {
            n = E(n).firstChild;
            continue;
        }
        // Climbs until an element has a following sibling. Stopping at root keeps the walk from
        // running on into root's own siblings.
        while (n != root && E(n).next == 0)
            n = E(n).parent;
        if (n == root)
            return;
        n = E(n).next;
    }
}

// Replaces the text [rs, re) and patches the index: elements that start at or after re move, and
// elements that enclose the edit grow. Walks down from the document through the enclosing
// elements, visiting each level's children from the last back to the edit point.
void XmlDoc::Replace(int32_t rs, int32_t re, std::u16string_view with)
{
    // Negative when the text shrinks. The text in with must not lie in m_Doc, as reserve may move
    // the buffer. Only element lengths and starts are patched here: tag lengths are left to the
    // caller, and new entries must not be linked before this call, or they would be moved as well.
    const int32_t delta = static_cast<int32_t>(with.size()) - (re - rs);
    const size_t needed = m_Doc.size() + static_cast<size_t>(std::max(delta, 0));
    // Reserves half as much again, so that a series of small edits does not copy the whole text
    // each time.
    if (needed > m_Doc.capacity())
        m_Doc.reserve(needed + needed / 2 + 128);
    m_Doc.replace(static_cast<size_t>(rs), static_cast<size_t>(re - rs), with);
    E(0).length = static_cast<int32_t>(m_Doc.size());

    int32_t node = 0;
    while (node >= 0) {
        const int32_t first = E(node).firstChild;
        if (first == 0)
            return;
        int32_t into = -1;
        // Begins at the last child, found through the first child's prev, and stops at the first
        // one that starts before the edit ends, since those ahead of it lie further left.
        for (int32_t c = E(first).prev;; c = E(c).prev) {
            Entry& x = E(c);
            if (x.start >= re) {
                ShiftSubtree(c, delta);
            } else {
                // Both comparisons are strict, so an insertion directly behind an element does not
                // enlarge it: "<a></a>" ends at 7, and an insertion at 7 leaves its length alone.
                if (x.start < rs && x.End() > re) {
                    x.length += delta;
                    into = c;
                }
                break;
            }
            if (c == first)
                break;
        }
        node = into;
    }
}

// Where an edit goes: after the main element under its own parent, or (no main element) at the
// end of the parent position, or into the main element when asked.
void XmlDoc::ResolvePlace(uint32_t options, int32_t& parent, int32_t& ref) const
{
    // Without a main element, kAddIntoMain has no effect and the last branch applies.
    if ((options & kAddIntoMain) && m_Main != 0) {
        parent = m_Main;
        ref = 0;
    } else if (m_Main != 0) {
        parent = E(m_Main).parent;
        ref = m_Main;
    } else {
        parent = m_Parent;
        ref = 0;
    }
}

// Inserts markup under parent (before or after ref, or as first or last child) and returns the offset
// of its first character, or -1 when the result would not fit. An empty parent is opened with an
// end tag.
int32_t XmlDoc::InsertMarkup(int32_t parent, int32_t ref, bool before, std::u16string_view markup, bool lineBreak)
{
    const View br = lineBreak ? kCrLf : View();
    const int32_t n = static_cast<int32_t>(m_Doc.size());
    const size_t room = static_cast<size_t>(kMaxDocLength - n);
    // Replace changes this entry's length, so whatever is needed from before the edit has to be
    // read first.
    const Entry& p = E(parent);
    // True for "<a/>" as well as for an unended "<a>"; neither has an end tag. The next line
    // covers "<a></a>", where 3 + 4 equals the length 7.
    const bool pEmpty = parent != 0 && p.StartTagLength() == p.length;
    const bool pNoContent = parent != 0 && !pEmpty && p.StartTagLength() + p.EndTagLength() == p.length;

    if (pEmpty) {
        // A copy, because ElementName returns a view into m_Doc, which Replace is about to change.
        const std::u16string name(ElementName(parent));
        if (static_cast<int32_t>(name.size()) + 3 > kMaxEndTagLength)
            return -1;
        std::u16string ins;
        ins.reserve(markup.size() + name.size() + 8);
        // The closing ">" is left out because the tag's own ">" stays and now ends the end tag.
        // For "<a/>" and the markup "<b/>" without line breaks, the "/" at 2 is replaced by
        // "><b/></a", giving "<a><b/></a>", and the offset returned is 3.
        ins += u'>';
        ins += br;
        ins += markup;
        ins += br;
        ins += u"</";
        ins += name;
        if (ins.size() > room)
            return -1;
        const int32_t end = p.End();
        // In an unended start tag a "/" before the ">" is part of an unquoted value and has to
        // stay.
        const bool slash = !(p.flags & kFlagStartTagOnly) && m_Doc[end - 2] == u'/';
        const int32_t rs = slash ? end - 2 : end - 1;
        const int32_t stl = p.StartTagLength() - (slash ? 1 : 0);
        Replace(rs, end - 1, ins);
        Entry& q = E(parent);
        // Replace has made the element longer but knows nothing of its tags. Clearing the flag
        // matters too, as the element now has an end tag and can hold children.
        q.tagLens = PackTagLengths(stl, static_cast<int32_t>(name.size()) + 3);
        q.flags &= ~kFlagStartTagOnly;
        return rs + 1 + static_cast<int32_t>(br.size());
    }

    std::u16string ins;
    ins.reserve(markup.size() + 4);
    int32_t pos;
    if (pNoContent) {
        pos = p.start + p.StartTagLength();
        ins += br;
    } else {
        if (ref != 0)
            pos = before ? E(ref).start : E(ref).End();
        else if (before)
            pos = parent != 0 ? p.start + p.StartTagLength() : 0;
        else
            pos = parent != 0 ? p.End() - p.EndTagLength() : n;
        // With line breaks on, the insertion moves past whitespace that stands before markup or
        // the end of the text. After <b/> in "<b/>\r\n</a>" the new markup thus goes behind the
        // existing break and adds its own. If text follows, the place stays, so that the text is
        // not split from its whitespace.
        if (lineBreak) {
            int32_t j = pos;
            while (j < n && IsWs(m_Doc[j]))
                j++;
            if (j == n || m_Doc[j] == u'<')
                pos = j;
        }
    }
    const int32_t start = pos + static_cast<int32_t>(ins.size());
    ins += markup;
    ins += br;
    if (ins.size() > room)
        return -1;
    Replace(pos, pos, ins);
    return start;
}

// ---- Navigation ---------------------------------------------------------------------------------

bool XmlDoc::SetPositions(int32_t parent, int32_t main, int32_t child)
{
    // Accepts 0 and live entries, and checks them before anything is changed. Whether main lies
    // under parent, and child under main, is left to the caller.
    auto ok = [&](int32_t n) { return n == 0 || IsLive(n); };
    if (!ok(parent) || !ok(main) || !ok(child))
        return false;
    m_Parent = parent;
    m_Main = main;
    m_Child = child;
    m_MainIsElement = main != 0 ? 1 : 0;
    return true;
}

namespace {

// A name in a search path: anything up to a path or predicate delimiter, not starting with a digit.
size_t ScanPathName(View s, size_t i)
{
    // Returning i unchanged means that no name was found; the callers test for that.
    if (i < s.size() && s[i] >= u'0' && s[i] <= u'9')
        return i;
    while (i < s.size() && !IsWs(s[i]) && !IsQuote(s[i]) && s[i] != u'/' && s[i] != u'[' && s[i] != u']' &&
           s[i] != u'@' && s[i] != u'=')
        i++;
    return i;
}

// Checks the continuation of a search name after its first name: predicates "[n]", "[@a]",
// "[@a=v]" and "[name]", further "/"-separated segments, and a final "/@a".
bool IsWellFormedPath(View s, size_t i)
{
    // Each round reads the predicates of one segment and then a "/" with the next name. For
    // "b[2]/c/@d" with i at 1, it reads "[2]", then "/c", then "/@d", and returns true because
    // nothing follows the attribute. A trailing "/" fails, as no name comes after it.
    for (;;) {
        while (i < s.size() && s[i] == u'[') {
            i++;
            // Positions count from 1. "[0]" fails here, and ScanPathName then refuses it as a name
            // because of the digit.
            if (i < s.size() && s[i] >= u'1' && s[i] <= u'9') {
                while (i < s.size() && s[i] >= u'0' && s[i] <= u'9')
                    i++;
            } else if (i < s.size() && s[i] == u'@') {
                const size_t e = ScanPathName(s, i + 1);
                if (e == i + 1)
                    return false;
                i = e;
                if (i < s.size() && s[i] == u'=') {
                    i++;
                    if (i < s.size() && IsQuote(s[i])) {
                        const size_t q = s.find(s[i], i + 1);
                        if (q == View::npos)
                            return false;
                        i = q + 1;
                    } else {
                        const size_t q = s.find(u']', i);
                        if (q == View::npos)
                            return false;
                        i = q;
                    }
                }
            } else {
                const size_t e = ScanPathName(s, i);
                if (e == i)
                    return false;
                i = e;
            }
            if (i >= s.size() || s[i] != u']')
                return false;
            i++;
        }
        if (i == s.size())
            return true;
        if (s[i] != u'/')
            return false;
        i++;
        const bool attribute = i < s.size() && s[i] == u'@';
        if (attribute)
            i++;
        const size_t e = ScanPathName(s, i);
        if (e == i)
            return false;
        i = e;
        if (attribute)
            return i == s.size();
    }
}

} // namespace

// Moves to the next sibling that matches, so repeated calls walk through the elements of one
// parent. An empty name matches any element. On failure the positions stay as they were.
bool XmlDoc::FindElement(XmlStrView name)
{
    const View s = name.View();
    View want;
    if (!s.empty()) {
        if (s[0] == u'/')
            return false;
        size_t e = 0;
        while (e < s.size() && s[e] != u' ' && s[e] != u'=' && s[e] != u'/' && s[e] != u'[' && s[e] != u']')
            e++;
        if (e == 0 || !IsWellFormedPath(s, e))
            return false;
        want = s.substr(0, e);
    }
    // Without a main element the search begins at the first child of the parent position. The
    // whole name is compared, with case.
    for (int32_t c = m_Main != 0 ? E(m_Main).next : E(m_Parent).firstChild; c != 0; c = E(c).next) {
        if (want.empty() || ElementName(c) == want) {
            m_Main = c;
            m_Parent = E(c).parent;
            m_Child = 0;
            m_MainIsElement = 1;
            return true;
        }
    }
    return false;
}

// Goes down one level: the child position, if set, becomes the main element. If not, the next
// FindElement starts at the first child.
bool XmlDoc::IntoElement()
{
    if (m_Main == 0)
        return false;
    m_Parent = m_Main;
    m_Main = m_Child;
    m_Child = 0;
    m_MainIsElement = m_Main != 0 ? 1 : 0;
    return true;
}

// The reverse of IntoElement. The old main element is kept as the child, so going in again returns
// to it. With m_Parent at 0 the position is already at the top level.
bool XmlDoc::OutOfElement()
{
    if (m_Parent == 0)
        return false;
    m_Child = m_Main;
    m_Main = m_Parent;
    m_Parent = E(m_Main).parent;
    m_MainIsElement = 1;
    return true;
}

// ---- Reading ------------------------------------------------------------------------------------

std::u16string_view XmlDoc::ElementName(int32_t pos) const
{
    // The result is a view into m_Doc and becomes invalid with the next edit. The search is
    // limited to the start tag; in "<a/>" the "/" ends the name "a".
    const Entry& e = E(pos);
    const View d = m_Doc;
    const int32_t lim = std::min(e.start + e.StartTagLength(), static_cast<int32_t>(d.size()));
    int32_t i = e.start + 1;
    while (i < lim && IsWs(d[i]))
        i++;
    if (i >= lim)
        return {};
    if (IsNameStop(d[i]))
        return d.substr(i, 1);
    int32_t j = i;
    while (j < lim && !IsNameStop(d[j]))
        j++;
    return d.substr(i, j - i);
}

std::u16string XmlDoc::GetTagName(int32_t pos) const
{
    return IsLive(pos) ? std::u16string(ElementName(pos)) : std::u16string();
}

// What FindAttr found, with offsets into m_Doc. The flags build on each other: "<a b>" sets found,
// "<a b= >" also hasEq, and <a b="1"> hasValue as well. SetAttributeAt chooses its edit by them.
struct XmlDoc::AttrHit {
    bool found = false;
    bool hasEq = false;
    bool hasValue = false;
    int32_t nameEnd = 0;     // after the name (and its closing quote)
    int32_t eqEnd = 0;       // after the "="
    int32_t valueStart = 0;  // the value with its quotes
    int32_t valueEnd = 0;
    int32_t innerStart = 0;  // the value without quotes
    int32_t innerEnd = 0;
    int32_t insertAt = 0;  // where a new attribute goes: after the last attribute or the element name
};

XmlDoc::AttrHit XmlDoc::FindAttr(int32_t pos, std::u16string_view name) const
{
    const Entry& e = E(pos);
    const View d = m_Doc;
    // The scan ends at the start tag's ">", or at the "/" that closes an empty-element tag, so that
    // nothing is ever written between that "/" and its ">".
    int32_t lim = e.start + e.StartTagLength() - 1;
    if (e.StartTagLength() == e.length && !(e.flags & kFlagStartTagOnly) && d[lim - 1] == u'/')
        lim--;
    AttrHit hit;

    int32_t i = e.start + 1;
    while (i < lim && IsWs(d[i]))
        i++;
    if (i < lim && IsNameStop(d[i]))
        i++;
    else
        while (i < lim && !IsNameStop(d[i]))
            i++;
    hit.insertAt = i;

    // A name can be judged only once the next token is known, so it waits here. In <a b="1" c>,
    // "b" is followed by "=" and a value and is dropped if c is wanted; "c" is still waiting when
    // the tag ends.
    bool pending = false;  // a name token waiting for "=" and a value
    int32_t pendStart = 0, pendEnd = 0, pendTokEnd = 0;
    bool afterEq = false;
    auto pendingIs = [&] { return pending && d.substr(pendStart, pendEnd - pendStart) == name; };

    for (;;) {
        while (i < lim && IsWs(d[i]))
            i++;
        if (i >= lim)
            break;
        const char16_t c = d[i];
        const bool quoted = IsQuote(c);
        int32_t ts, te, tend;
        if (quoted) {
            size_t q = d.find(c, static_cast<size_t>(i + 1));
            const int32_t close = (q == View::npos || q >= static_cast<size_t>(lim)) ? lim : static_cast<int32_t>(q);
            ts = i + 1;
            te = close;
            tend = close < lim ? close + 1 : lim;
        } else {
            int32_t j = i;
            // After "=", an unquoted value takes everything up to whitespace or ">", so "x/y=z" is
            // a single value. A name stops at "=", "/" and "?" as well.
            if (afterEq)
                while (j < lim && !IsWs(d[j]) && d[j] != u'>')
                    j++;
            else
                while (j < lim && !IsWs(d[j]) && d[j] != u'=' && d[j] != u'>' && d[j] != u'/' && d[j] != u'?')
                    j++;
            // A delimiter standing alone becomes a token of one character; without this the scan
            // would not move on.
            if (j == i)
                j = i + 1;
            ts = i;
            te = tend = j;
        }
        const bool single = !quoted && te - ts == 1;
        if (!afterEq && single && c == u'=') {
            afterEq = true;
            hit.eqEnd = tend;
            i = tend;
            continue;
        }
        if (!afterEq && single && (c == u'/' || c == u'>' || c == u'?'))
            break;
        // A token after "=" is a value and is not compared with the wanted name, so in <a b="c"
        // c="d"> the first c is not taken for the attribute.
        if (afterEq) {
            afterEq = false;
            if (pendingIs()) {
                hit.found = hit.hasEq = hit.hasValue = true;
                hit.nameEnd = pendTokEnd;
                hit.valueStart = i;
                hit.valueEnd = tend;
                hit.innerStart = ts;
                hit.innerEnd = te;
                return hit;
            }
            pending = false;
        } else {
            // Another name follows directly, so the waiting one has no value.
            if (pendingIs()) {
                hit.found = true;
                hit.nameEnd = pendTokEnd;
                return hit;
            }
            pending = true;
            pendStart = ts;
            pendEnd = te;
            pendTokEnd = tend;
        }
        hit.insertAt = tend;
        i = tend;
    }
    // The tag ended with a name still waiting; afterEq tells whether an "=" had been read.
    if (pendingIs()) {
        hit.found = true;
        hit.hasEq = afterEq;
        hit.nameEnd = pendTokEnd;
    }
    return hit;
}

std::u16string XmlDoc::GetAttribute(XmlStrView name) const
{
    if (!IsLive(m_Main) || name.Empty())
        return {};
    const AttrHit hit = FindAttr(m_Main, name.View());
    if (!hit.found)
        return {};
    // An attribute without a value gives its own name back, so that it can be told from a missing
    // one. A missing attribute and one written as b="" both give an empty string, which
    // XmlAttrReader counts as absent.
    if (!hit.hasValue)
        return std::u16string(name.View());
    return Decode(View(m_Doc).substr(hit.innerStart, hit.innerEnd - hit.innerStart));
}

std::u16string XmlDoc::GetDataAt(int32_t pos) const
{
    if (!IsLive(pos))
        return {};
    const Entry& e = E(pos);
    // Character data is returned just for an element that has an end tag and no child elements.
    if (e.EndTagLength() == 0 || e.firstChild != 0)
        return {};
    const int32_t cs = e.start + e.StartTagLength();
    const int32_t ce = e.End() - e.EndTagLength();
    if (ce <= cs)
        return {};
    const View content = View(m_Doc).substr(cs, ce - cs);
    if (content.find(u'<') == View::npos)
        return Decode(content);
    std::u16string out;
    // Comments, processing instructions and whitespace-only pieces add nothing. Text is decoded
    // piece by piece, while a CDATA section is taken as written.
    Tokenizer tk(content, nullptr);
    Token t;
    while (tk.Next(t)) {
        if (t.kind == Tok::Text) {
            out += Decode(content.substr(t.start, t.end - t.start));
        } else if (t.kind == Tok::CData) {
            // The tokenizer tests the section's opening only up to "<![C", so a section can be
            // shorter than its usual 9 + 3 characters. For "<![C]]>" the minimum is min(9, 4) = 4,
            // which gives length 0 instead of a negative one.
            const int32_t inner = std::min(t.start + 9, t.end - 3);
            out += content.substr(inner, t.end - 3 - inner);
        }
    }
    return out;
}

std::u16string XmlDoc::GetContentAt(int32_t pos) const
{
    if (!IsLive(pos))
        return {};
    const Entry& e = E(pos);
    const int32_t cs = e.start + e.StartTagLength();
    const int32_t ce = e.End() - e.EndTagLength();
    if (e.EndTagLength() == 0 || ce <= cs)
        return {};
    // The raw content, with child markup and references as written, unlike GetDataAt.
    return m_Doc.substr(cs, ce - cs);
}

std::u16string XmlDoc::GetSubDocAt(int32_t pos) const
{
    if (!IsLive(pos))
        return {};
    const Entry& e = E(pos);
    const int32_t n = static_cast<int32_t>(m_Doc.size());
    int32_t end = e.End();
    int32_t j = end;
    while (j < n && IsWs(m_Doc[j]))
        j++;
    // Whitespace behind the element is included if markup or the end of the text follows, but not
    // if it leads on to text.
    if (j == n || m_Doc[j] == u'<')
        end = j;
    return m_Doc.substr(e.start, end - e.start);
}

// ---- Editing ------------------------------------------------------------------------------------

bool XmlDoc::AddElementImpl(XmlStrView name, XmlStrView text, uint32_t options)
{
    // Builds the element's markup, inserts it, and makes the new element the main one, so that
    // further adds line up behind it.
    const View nm = name.View();
    if (!IsValidElementName(nm))
        return false;
    int32_t parent, ref;
    ResolvePlace(options, parent, ref);
    const int32_t nl = static_cast<int32_t>(nm.size());
    std::u16string markup;
    markup += u'<';
    markup += nm;
    if (text.Empty()) {
        markup += u"/>";
    } else {
        markup += u'>';
        markup += Escape(text.View(), false);
        markup += u"</";
        markup += nm;
        markup += u'>';
    }
    // Taken before the text is changed, so a failure to grow the index leaves the document
    // untouched.
    const int32_t e = NewEntry();
    const int32_t start = InsertMarkup(parent, ref, (options & kAddBefore) != 0, markup, !(options & kAddNoLineBreak));
    if (start < 0)
        return false;  // the unused entry stays empty
    Entry& x = E(e);
    x.start = start;
    x.length = static_cast<int32_t>(markup.size());
    // The 2 stands for "<" and ">", the 3 for "</" and ">". For the name "ab" with a text, the
    // lengths are 4 and 5.
    x.tagLens = text.Empty() ? PackTagLengths(x.length, 0) : PackTagLengths(nl + 2, nl + 3);
    x.parent = parent;
    Link(parent, ref, (options & kAddBefore) != 0, e, e);
    m_Parent = parent;
    m_Main = e;
    m_Child = 0;
    m_MainIsElement = 1;
    return true;
}

bool XmlDoc::AddSubDocImpl(XmlStrView markup, uint32_t options)
{
    m_Result.clear();
    const View mk = markup.View();
    int32_t parent, ref;
    ResolvePlace(options, parent, ref);
    // The size is checked before parsing. On this path the main position is cleared, whereas a
    // failed insertion further down leaves the positions alone.
    if (mk.empty() || mk.size() > static_cast<size_t>(kMaxDocLength) - m_Doc.size()) {
        m_Parent = parent;
        m_Main = m_Child = m_MainIsElement = 0;
        return false;
    }
    const bool before = (options & kAddBefore) != 0;

    // Parse under a temporary base entry; the sub-document's elements follow it in the index.
    const int32_t base = NewEntry();
    const int32_t firstSub = m_NextFree;
    Parse(mk, base, &m_Result);
    const bool illFormed = (E(base).flags & kFlagIllFormed) != 0;
    const int32_t top = E(base).firstChild;
    const int32_t last = top != 0 ? E(top).prev : 0;
    E(base) = Entry{};  // falls out of use

    // Well-formed markup goes in from its first element to the end of its last one, on a line of its
    // own; anything else goes in unchanged.
    const bool trimmed = !illFormed && top != 0;
    const int32_t from = trimmed ? E(top).start : 0;
    // Taking the range from the first to the last element drops an XML declaration or comments
    // around them, since a declaration may not stand inside a document.
    const View ins = trimmed ? mk.substr(from, E(last).End() - from) : mk;
    const int32_t start = InsertMarkup(parent, ref, before, ins, trimmed && !(options & kAddNoLineBreak));
    if (start < 0) {
        // The numbers are not given back, but length 0 keeps IsLive from accepting them.
        for (int32_t k = firstSub; k < m_NextFree; k++)
            E(k) = Entry{};
        return false;
    }
    // Parse counted from the start of the markup. In "<?xml?><a/>" the element starts at 7;
    // inserted at 20, it moves by 13. The entries are not linked yet, so Replace has not moved
    // them.
    for (int32_t k = firstSub; k < m_NextFree; k++)
        E(k).start += start - from;
    // The top elements still name the temporary base as parent. Those below them already have the
    // right one.
    for (int32_t c = top; c != 0; c = E(c).next)
        E(c).parent = parent;
    if (top != 0)
        Link(parent, ref, before, top, last);
    m_Parent = parent;
    m_Main = top;
    m_Child = 0;
    m_MainIsElement = top != 0 ? 1 : 0;
    // False does not mean that nothing was inserted: ill-formed markup, or markup with several top
    // elements, is in the document by now and indexed.
    return trimmed && top == last;
}

bool XmlDoc::SetAttributeAt(int32_t pos, XmlStrView name, XmlStrView value, uint32_t /*flags*/)
{
    // Besides a live pos, the call requires a main element to be set, even if pos is another one.
    if (pos == 0 || m_Main == 0 || !IsLive(pos) || !IsValidAttributeName(name.View()))
        return false;
    const View nm = name.View();
    std::u16string quoted;
    quoted += u'"';
    quoted += Escape(value.View(), true);
    quoted += u'"';

    const AttrHit hit = FindAttr(pos, nm);
    int32_t rs, re;
    std::u16string ins;
    // Four cases: an existing value is replaced with its quotes, "b=" gets the value after its
    // "=", a bare "b" gets "=" and the value, and a missing attribute is added as a whole. In the
    // last three rs equals re, so nothing is removed.
    if (hit.hasValue) {
        rs = hit.valueStart;
        re = hit.valueEnd;
        ins = std::move(quoted);
    } else if (hit.hasEq) {
        rs = re = hit.eqEnd;
        ins = std::move(quoted);
    } else if (hit.found) {
        rs = re = hit.nameEnd;
        ins = u"=" + quoted;
    } else {
        rs = re = hit.insertAt;
        ins.reserve(nm.size() + quoted.size() + 2);
        ins += u' ';
        ins += nm;
        ins += u'=';
        ins += quoted;
    }
    const int64_t delta = static_cast<int64_t>(ins.size()) - (re - rs);
    const Entry& e = E(pos);
    // Worked out before the edit so that a refusal changes nothing. Setting b to 23 in <a b="1"/>
    // replaces [5, 8) by four characters, so delta is 1 and the start tag grows from 10 to 11.
    const int64_t stl = e.StartTagLength() + delta;
    if (stl > kMaxStartTagLength || static_cast<int64_t>(m_Doc.size()) + delta > kMaxDocLength)
        return false;
    const int32_t etl = e.EndTagLength();
    Replace(rs, re, ins);
    // Replace has already added delta to the element's length. Adding it to the start tag too
    // keeps both equal for an element without content, which InsertMarkup relies on.
    E(pos).tagLens = PackTagLengths(static_cast<int32_t>(stl), etl);
    return true;
}

bool XmlDoc::SetAttributeAt(int32_t pos, XmlStrView name, int64_t value, uint32_t flags)
{
    std::u16string text;
    AppendNumber(text, value);
    return SetAttributeAt(pos, name, XmlStrView(text), flags);
}

// ---- Consistency ---------------------------------------------------------------------------------

bool XmlDoc::IndexIsConsistent() const
{
    // Checks the whole index against the text and the link rules, without changing anything.
    const int32_t n = static_cast<int32_t>(m_Doc.size());
    const Entry& root = E(0);
    if (root.start != 0 || root.length != n || root.parent != 0)
        return false;
    for (int32_t p : {m_Parent, m_Main, m_Child})
        if (p != 0 && !IsLive(p))
            return false;

    // Counts the entries reached. Reaching more than exist means that the links form a loop, and
    // the count then ends the walk.
    int32_t visited = 0;
    std::vector<int32_t> work{0};
    while (!work.empty()) {
        const int32_t node = work.back();
        work.pop_back();
        const Entry& p = E(node);
        // The range in which the children must lie: between the tags, or the whole text for the
        // document.
        const int32_t lo = node == 0 ? 0 : p.start + p.StartTagLength();
        const int32_t hi = node == 0 ? n : p.End() - p.EndTagLength();
        const int32_t first = p.firstChild;
        if (first == 0)
            continue;
        if (node != 0 && (p.flags & kFlagStartTagOnly || p.StartTagLength() == p.length))
            return false;  // an element without content holds no children
        int32_t prevChild = 0;
        int32_t at = lo;
        for (int32_t c = first; c != 0; c = E(c).next) {
            if (!IsLive(c) || ++visited >= m_NextFree)
                return false;
            const Entry& x = E(c);
            const int32_t stl = x.StartTagLength(), etl = x.EndTagLength();
            if (x.parent != node || ((x.flags & kFlagFirstChild) != 0) != (c == first))
                return false;
            if (c != first && x.prev != prevChild)
                return false;
            // The value of at is the end of the previous sibling, so this enforces document order
            // without overlap, and keeps both tags within the element's length.
            if (x.start < at || x.End() > hi || stl < 2 || stl > x.length || etl > x.length - stl)
                return false;
            if (m_Doc[x.start] != u'<' || m_Doc[x.start + stl - 1] != u'>' || m_Doc[x.End() - 1] != u'>')
                return false;
            if (etl != 0 && (etl < 3 || m_Doc[x.End() - etl] != u'<' || m_Doc[x.End() - etl + 1] != u'/'))
                return false;
            if ((x.flags & kFlagStartTagOnly) && (etl != 0 || stl != x.length))
                return false;
            // Without an end tag the start tag has to be the whole element. Next, such an element
            // must either be flagged as unended or end in "/>".
            if (etl == 0 && stl != x.length)
                return false;
            if (stl == x.length && !(x.flags & kFlagStartTagOnly) && m_Doc[x.End() - 2] != u'/')
                return false;
            at = x.End();
            prevChild = c;
            work.push_back(c);
        }
        // After the walk prevChild is the last child, which the first child's prev has to name.
        if (E(first).prev != prevChild)
            return false;
    }
    return true;
}
