// The compact XML form of the demodulation parameters: the written documents checked with an
// independent reader (libxml2) against the names, order and values the service expects, documents
// written by libxml2 read back, round trips of random records, and the reads that must change nothing.

#include <kvapi/KvDemodPars.h>

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <random>
#include <set>
#include <utility>
#include <vector>
#include <string>

#include "core/XmlNumberText.h"
#include "core/XmlPeerTestSupport.h"

using namespace Kvapi;

namespace {

// A type that SetModType refuses is recorded as a failure of the calling test, but the object
// still comes back and the test runs on with it.
KvDemodPars Make(ModulationType type)
{
    KvDemodPars p;
    EXPECT_EQ(p.SetModType(type), KVAPI_OK);
    return p;
}

// EXPECT_EQ does not end the test, so after a failed ToXml the caller goes on with whatever text
// holds.
std::u16string Written(const KvDemodPars& p)
{
    std::u16string text;
    EXPECT_EQ(p.ToXml(text), KVAPI_OK);
    return text;
}

}  // namespace

// Each row written into the test from the form's tables: the element and attribute names, their
// order and the value texts.
TEST(KvDemodParsXml, WrittenDocumentsAsTheServiceReadsThem)
{
    // The expected string is the flat notation of ParsedByLibxml: the element name, its attributes
    // in parentheses, then its children in braces, separated by commas. "Flt(){Fc(...),Fc(...)}"
    // is a Flt without attributes and with two children; an element without children has no
    // braces. One string comparison therefore pins names, order and value texts together.
    struct Case {
        const char* what;
        KvDemodPars pars;
        const char* expected;
    };
    // The second parameter is generic because each lambda passed in has a type of its own. It runs
    // after the modulation type is set, so the record accessor of that type can be dereferenced.
    auto with = [](ModulationType type, auto change) {
        KvDemodPars p = Make(type);
        change(p);
        return p;
    };
    // Some rows set values that do not appear in the output: the 9 under annex 2, the 10 in Isdbt,
    // and the code 78126315, which is written as mod=15. In the DVB-T row the hex digits of
    // 0x21234 keep their place value: mode is 0x20000 = 131072, il 0x1000 = 4096, gu 0x200 = 512,
    // co 0x30 = 48 and bw 4, while cr comes from the separate argument 2.
    const Case cases[] = {
        {"unset", KvDemodPars{}, "KvDemodPars(mod=-1)"},
        {"dvb-s", with(0, [](auto& p) { *p.DvbS() = {4, 0x30, 27500000}; }), "KvDemodPars(mod=0){S(cr=4,inv=48,symb=27500000)}"},
        {"qam annex 2", with(4, [](auto& p) { *p.Qam() = {2, 9, 6900000}; }), "KvDemodPars(mod=4){Qam(anx=2,symb=6900000)}"},
        {"qam annex 3", with(8, [](auto& p) { *p.Qam() = {3, 14, -1}; }), "KvDemodPars(mod=8){Qam(anx=3,il=14,symb=-1)}"},
        {"dvb-t", with(9, [](auto& p) { p.FromModControl(9, 2, 0x21234, 0); }),
         "KvDemodPars(mod=9){T(cr=2,bw=4,co=48,gu=512,il=4096,mode=131072)}"},
        {"atsc", with(10, [](auto& p) { p.Atsc()->m_Constellation = 3; }), "KvDemodPars(mod=10){Atsc(co=3)}"},
        {"dvb-t2", with(11, [](auto& p) { *p.DvbT2() = {5, 1}; }), "KvDemodPars(mod=11){T2(bw=5,prof=1)}"},
        {"isdb-t", with(12, [](auto& p) { *p.Isdbt() = {0x40, 10, 13}; }), "KvDemodPars(mod=12){Isdbt(bw=64,nbseg=13)}"},
        {"iq", with(15, [](auto& p) { *p.Iq() = {100000000, 1, 125000000}; }),
         "KvDemodPars(mod=15){Iq(bw=100000000,iqdt=1,samp=125000000)}"},
        {"iq second code", with(78126315, [](auto& p) { *p.Iq() = {8000000, 0, 9142857}; }),
         "KvDemodPars(mod=15){Iq(bw=8000000,iqdt=0,samp=9142857)}"},
        {"iq2954", with(16, [](auto& p) {
             auto* r = p.Iq2954();
             r->m_Iqfr = 3;
             // Three shapes of number text: 0.5 as it stands, 1e-07 with an exponent, and
             // -0.123456789 rounded to six significant digits as -0.123457. The gap from index 1
             // to 7 shows that idx is the stored index and not the position in the list.
             r->m_FilterCoefs = {{0, 0.5}, {1, 1e-07}, {7, -0.123456789}};
             r->m_ScaleFactor = 0.25;
             r->m_SampleRate = 9000000;
             r->m_TunerStd = 4;
             r->m_TunerBandwidth = 1700000;
             r->m_IfFrequency = 5000000;
             r->m_LpfCutOff = -1;
             r->m_LpfOffset = 3;
             r->m_HighPass = 4;
             r->m_DcNotch = 1;
             r->m_IfNotch = 0;
             r->m_IfNotch2 = -1;
         }),
         "KvDemodPars(mod=16){Iq2954(iqfr=3,sf=0.25,samp=9000000){Flt(){Fc(idx=0,coef=0.5),Fc(idx=1,coef=1e-07),"
         "Fc(idx=7,coef=-0.123457)},Tu2954(std=4,bw=1700000,if=5000000,lpfcu=-1,lpfof=3,hp=4,dcn=1,ifn=0,ifn2r=-1)}}"},
        {"iq2954 empty list", Make(16),
         "KvDemodPars(mod=16){Iq2954(iqfr=0,sf=0,samp=0){Flt(),Tu2954(std=0,bw=0,if=0,lpfcu=0,lpfof=0,hp=0,dcn=0,ifn=0,ifn2r=0)}}"},
        {"dvb-s2 empty list", Make(33), "KvDemodPars(mod=33){S2(cr=0,plt=0,inv=0,fec=0,symb=-1,am=0,hm=5){Mcs()}}"},
        {"dvb-s2x list in key order", with(61, [](auto& p) {
             auto* r = p.DvbS2();
             *r = {26, 3, 0x10, 8, 30000000, true, 0, {}};
             // Entries go in as 61/26, 34/37, 61/0 and come out as 34/37, 61/0, 61/26: sorted by
             // type and then by rate, whatever the order of insertion.
             r->m_Modcods[{61, 26}] = {true, -3};
             r->m_Modcods[{34, 37}] = {false, 12};
             r->m_Modcods[{61, 0}] = {true, 0};
         }),
         "KvDemodPars(mod=61){S2(cr=26,plt=3,inv=16,fec=8,symb=30000000,am=1,hm=0){Mcs(){Mcp(mod=34,cr=37,ena=0,snr=12),"
         "Mcp(mod=61,cr=0,ena=1,snr=0),Mcp(mod=61,cr=26,ena=1,snr=-3)}}}"},
        {"dvb-c2", with(52, [](auto& p) { *p.DvbC2() = {8, true}; }), "KvDemodPars(mod=52){C2(bw=8,sl1p2=1)}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParsedByLibxml(Written(c.pars)), c.expected) << c.what;
}

// Types 53 and 69 can be set on an object, which Make checks, yet ToXml refuses to write them.
TEST(KvDemodParsXml, TypesWithoutTheFormLeaveTheTextAsItWas)
{
    for (ModulationType t : {53, 69}) {
        // A non-empty start value is needed to tell a text that was left alone from one that was
        // cleared.
        std::u16string text = u"unchanged";
        EXPECT_EQ(Make(t).ToXml(text), KVAPI_E_INVALID_MODTYPE);
        EXPECT_EQ(text, u"unchanged");
    }
}

TEST(KvDemodParsXml, NumbersIgnoreTheProcessLocale)
{
    // A locale with a decimal comma, where the system has one; the texts must not change with it.
    const char* old = setlocale(LC_NUMERIC, nullptr);
    // The string behind the pointer from setlocale may be overwritten by the next setlocale call,
    // so it is copied before the loop below changes the locale.
    const std::string saved = old != nullptr ? old : "C";
    // The loop stops at the first locale the system has. If none is installed, the locale stays as
    // it was and the checks still run, just without a decimal comma in play.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"})
        if (setlocale(LC_NUMERIC, name) != nullptr)
            break;
    // Both the scale factor and a coefficient are set, so the element's own number and a list
    // entry's number are each written and read under the foreign locale.
    KvDemodPars p = Make(16);
    p.Iq2954()->m_ScaleFactor = 0.5;
    p.Iq2954()->m_FilterCoefs = {{1, 1e-07}};
    const std::u16string text = Written(p);
    KvDemodPars back;
    const KVAPI_RESULT r = back.FromXml(text);
    // The locale is restored before the checks because ASSERT_EQ returns from the test on failure,
    // which would leave the changed locale to the tests that follow in this process.
    setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_NE(text.find(u"sf=\"0.5\""), std::u16string::npos);
    EXPECT_NE(text.find(u"coef=\"1e-07\""), std::u16string::npos);
    ASSERT_EQ(r, KVAPI_OK);
    EXPECT_EQ(back, p);
}

// The starting state of each target matters: a new object shows what a read fills in by itself, a
// prepared one shows which old values survive.
TEST(KvDemodParsXml, ReadVectors)
{
    // DVB-T: written and read back.
    KvDemodPars t;
    t.FromModControl(9, 2, 0x21234, 0);
    KvDemodPars back;
    ASSERT_EQ(back.FromXml(Written(t)), KVAPI_OK);
    EXPECT_EQ(back, t);

    // The second I/Q code comes back as the first.
    KvDemodPars iq = Make(78126315);
    *iq.Iq() = {80000000, 1, 100000000};
    KvDemodPars iqBack;
    ASSERT_EQ(iqBack.FromXml(Written(iq)), KVAPI_OK);
    // The type has changed from 78126315 to 15, so the two objects are not compared whole; type
    // and record are checked one by one.
    EXPECT_EQ(iqBack.GetModType(), 15);
    EXPECT_EQ(*iqBack.Iq(), *iq.Iq());

    // ISDB-T: the sub-channel does not travel.
    KvDemodPars isdbt = Make(12);
    *isdbt.Isdbt() = {0x20, 10, 3};
    KvDemodPars isdbtBack;
    ASSERT_EQ(isdbtBack.FromXml(Written(isdbt)), KVAPI_OK);
    // The written sub-channel 10 is lost. The 22 is what a new Isdbt record holds, while 0x20 and
    // 3 come from the document.
    EXPECT_EQ(*isdbtBack.Isdbt(), (KvDemodParsIsdbt{0x20, 22, 3}));

    // S2 without am and hm: the defaults stay.
    KvDemodPars s2;
    ASSERT_EQ(s2.FromXml(u"<KvDemodPars mod=\"33\"><S2 cr=\"2\" plt=\"1\" inv=\"0\" fec=\"0\" symb=\"-1\"/></KvDemodPars>"),
              KVAPI_OK);
    EXPECT_FALSE(s2.DvbS2()->m_Am);
    EXPECT_EQ(s2.DvbS2()->m_Hm, 5);
    // Checked beside the defaults so that a read which set the type but skipped the S2 attributes
    // cannot pass.
    EXPECT_EQ(s2.DvbS2()->m_CodeRate, 2);

    // Without Mcs an S2 read keeps the list; with Mcs it replaces it, a repeated key taking the last values.
    KvDemodPars listed = Make(32);
    // Key 32/0 occurs in neither of the two documents below, so finding it afterwards means the
    // list was kept and missing it means the list was replaced.
    listed.DvbS2()->m_Modcods[{32, 0}] = {true, 1};
    ASSERT_EQ(listed.FromXml(u"<KvDemodPars mod=\"32\"><S2 cr=\"2\" plt=\"1\" inv=\"0\" fec=\"0\" symb=\"-1\"/></KvDemodPars>"),
              KVAPI_OK);
    EXPECT_EQ(listed.DvbS2()->m_Modcods.size(), 1u);
    ASSERT_EQ(listed.FromXml(u"<KvDemodPars mod=\"32\"><S2 cr=\"2\" plt=\"1\" inv=\"0\" fec=\"0\" symb=\"-1\"><Mcs>"
                             u"<Mcp mod=\"33\" cr=\"1\" ena=\"1\" snr=\"5\"/><Mcp mod=\"33\" cr=\"1\" ena=\"0\" snr=\"6\"/>"
                             u"</Mcs></S2></KvDemodPars>"),
              KVAPI_OK);
    // Size 1 settles two things: the old entry 32/0 is gone, and the two Mcp elements with key
    // 33/1 became one entry. Its values, false and 6, are those of the second element.
    ASSERT_EQ(listed.DvbS2()->m_Modcods.size(), 1u);
    EXPECT_EQ((listed.DvbS2()->m_Modcods.at({33, 1})), (KvDemodModcodSetting{false, 6}));

    // C2 without sl1p2 reads it as false.
    KvDemodPars c2 = Make(52);
    // Set to true beforehand, so the false expected below can come only from the read.
    c2.DvbC2()->m_Sl1p2 = true;
    ASSERT_EQ(c2.FromXml(u"<KvDemodPars mod=\"52\"><C2 bw=\"6\"/></KvDemodPars>"), KVAPI_OK);
    EXPECT_EQ(*c2.DvbC2(), (KvDemodParsDvbC2{6, false}));

    // The unset type.
    KvDemodPars unset = Make(9);
    // Starting from type 9 shows that -1 is a value the read accepts and applies, unlike an empty
    // mod, which is an error.
    ASSERT_EQ(unset.FromXml(u"<KvDemodPars mod=\"-1\"/>"), KVAPI_OK);
    EXPECT_EQ(unset.GetModType(), -1);
}

// Three old coefficients meet two new ones. Appending would give five, and overwriting by position
// would leave {2, 0.3} at the end; only a list that is replaced gives exactly the two from the
// document. The text 1E-3 also covers an exponent in upper case.
TEST(KvDemodParsXml, AnIq2954ListIsReplacedNotAppended)
{
    KvDemodPars held = Make(16);
    held.Iq2954()->m_FilterCoefs = {{0, 0.1}, {1, 0.2}, {2, 0.3}};
    ASSERT_EQ(held.FromXml(u"<KvDemodPars mod=\"16\"><Iq2954 iqfr=\"1\" sf=\"0.5\" samp=\"2\"><Flt>"
                           u"<Fc idx=\"5\" coef=\"-0.5\"/><Fc idx=\"6\" coef=\"1E-3\"/></Flt>"
                           u"<Tu2954 std=\"1\" bw=\"6000000\" if=\"0\" lpfcu=\"0\" lpfof=\"0\" hp=\"0\" dcn=\"0\" ifn=\"0\" ifn2r=\"0\"/>"
                           u"</Iq2954></KvDemodPars>"),
              KVAPI_OK);
    EXPECT_EQ(held.Iq2954()->m_FilterCoefs, (std::vector<KvDemodIq2954Coef>{{5, -0.5}, {6, 0.001}}));
}

// A read that fails changes nothing: not the type, not a field.
TEST(KvDemodParsXml, FailedReadsLeaveTheObjectAsItWas)
{
    // The start values of these three objects differ from what the documents carry, so a partial
    // write would show: annex 2 against anx=3, code rate 11 against cr=2, the coefficient 0.5 at
    // index 0 against a list with index 1 or an empty one.
    KvDemodPars qam = Make(8);
    *qam.Qam() = {2, 4, 6900000};
    KvDemodPars s2 = Make(33);
    s2.DvbS2()->m_CodeRate = 11;
    s2.DvbS2()->m_Modcods[{33, 1}] = {true, 9};
    KvDemodPars iq2954 = Make(16);
    iq2954.Iq2954()->m_FilterCoefs = {{0, 0.5}};
    // The pars member serves twice, as the state before the read and as the state expected after
    // it. A mod number that is unknown or has no XML form gives KVAPI_E_INVALID_MODTYPE; a missing
    // or empty part gives KVAPI_E_INTERNAL. In rows such as "Mcp without snr" the gap comes after
    // complete S2 attributes, so a reader that stored values as it went along would be caught.
    const struct {
        const char* what;
        KvDemodPars pars;
        const char16_t* text;
        KVAPI_RESULT expected;
    } cases[] = {
        {"Qam anx 3 without il", qam, u"<KvDemodPars mod=\"8\"><Qam anx=\"3\" symb=\"1\"/></KvDemodPars>", KVAPI_E_INTERNAL},
        {"mod 33 with a T child", qam,
         u"<KvDemodPars mod=\"33\"><T cr=\"2\" bw=\"4\" co=\"48\" gu=\"512\" il=\"4096\" mode=\"131072\"/></KvDemodPars>",
         KVAPI_E_INTERNAL},
        {"no root", qam, u"<Other mod=\"9\"/>", KVAPI_E_INTERNAL},
        {"no mod", qam, u"<KvDemodPars><T/></KvDemodPars>", KVAPI_E_INTERNAL},
        {"empty mod", qam, u"<KvDemodPars mod=\"\"/>", KVAPI_E_INTERNAL},
        {"unknown mod", qam, u"<KvDemodPars mod=\"14\"/>", KVAPI_E_INVALID_MODTYPE},
        {"dab", qam, u"<KvDemodPars mod=\"53\"/>", KVAPI_E_INVALID_MODTYPE},
        {"atsc3", qam, u"<KvDemodPars mod=\"69\"/>", KVAPI_E_INVALID_MODTYPE},
        {"empty text", qam, u"", KVAPI_E_INTERNAL},
        {"S2 without symb", s2, u"<KvDemodPars mod=\"33\"><S2 cr=\"2\" plt=\"1\" inv=\"0\" fec=\"0\"/></KvDemodPars>",
         KVAPI_E_INTERNAL},
        {"Mcp without snr", s2,
         u"<KvDemodPars mod=\"33\"><S2 cr=\"2\" plt=\"1\" inv=\"0\" fec=\"0\" symb=\"1\"><Mcs><Mcp mod=\"32\" cr=\"0\" ena=\"1\"/>"
         u"</Mcs></S2></KvDemodPars>",
         KVAPI_E_INTERNAL},
        {"Iq2954 without Flt", iq2954,
         u"<KvDemodPars mod=\"16\"><Iq2954 iqfr=\"1\" sf=\"0.5\" samp=\"2\"><Tu2954 std=\"1\" bw=\"1\" if=\"0\" lpfcu=\"0\" "
         u"lpfof=\"0\" hp=\"0\" dcn=\"0\" ifn=\"0\" ifn2r=\"0\"/></Iq2954></KvDemodPars>",
         KVAPI_E_INTERNAL},
        {"Fc without coef", iq2954,
         u"<KvDemodPars mod=\"16\"><Iq2954 iqfr=\"1\" sf=\"0.5\" samp=\"2\"><Flt><Fc idx=\"1\"/></Flt><Tu2954 std=\"1\" bw=\"1\" "
         u"if=\"0\" lpfcu=\"0\" lpfof=\"0\" hp=\"0\" dcn=\"0\" ifn=\"0\" ifn2r=\"0\"/></Iq2954></KvDemodPars>",
         KVAPI_E_INTERNAL},
        {"Tu2954 without ifn2r", iq2954,
         u"<KvDemodPars mod=\"16\"><Iq2954 iqfr=\"1\" sf=\"0.5\" samp=\"2\"><Flt/><Tu2954 std=\"1\" bw=\"1\" if=\"0\" "
         u"lpfcu=\"0\" lpfof=\"0\" hp=\"0\" dcn=\"0\" ifn=\"0\"/></Iq2954></KvDemodPars>",
         KVAPI_E_INTERNAL},
    };
    for (const auto& c : cases) {
        // The read works on a copy because c.pars must stay intact for the comparison.
        KvDemodPars p = c.pars;
        EXPECT_EQ(p.FromXml(c.text), c.expected) << c.what;
        EXPECT_EQ(p, c.pars) << c.what;
    }
}

// The document is built with libxml2's tree calls and not with ToXml, so the reader meets an
// attribute order, an element order and number texts that the writer does not produce.
TEST(KvDemodParsXml, DocumentsWrittenByLibxmlAreRead)
{
    xmlDoc* doc = xmlNewDoc(BAD_CAST "1.0");
    xmlNode* root = xmlNewNode(nullptr, BAD_CAST "KvDemodPars");
    // From here the document owns the tree, and xmlFreeDoc releases root with every node and
    // attribute below it.
    xmlDocSetRootElement(doc, root);
    xmlNewProp(root, BAD_CAST "mod", BAD_CAST "16");
    xmlNode* iq = xmlNewChild(root, nullptr, BAD_CAST "Iq2954", nullptr);
    // Attributes in another order, the tuner before the filter list, numbers with white space and signs.
    xmlNewProp(iq, BAD_CAST "samp", BAD_CAST " +2000000");
    // The value is 0.25, which a double holds exactly, so the check below can use plain equality.
    xmlNewProp(iq, BAD_CAST "sf", BAD_CAST "  2.5e-1");
    // Read as 7: the number ends at the first character that is not a digit.
    xmlNewProp(iq, BAD_CAST "iqfr", BAD_CAST "7xyz");
    xmlNode* tu = xmlNewChild(iq, nullptr, BAD_CAST "Tu2954", nullptr);
    // Only the first element names std::pair; the compiler deduces the list's element type from
    // it, and the other braces convert to that type.
    for (const auto& [n, v] : {std::pair{"ifn2r", "-1"}, {"std", "4"}, {"bw", "10000000"}, {"if", "99999999999"},
                               {"lpfcu", "2"}, {"lpfof", "-1"}, {"hp", "x"}, {"dcn", "1"}, {"ifn", "0"}})
        xmlNewProp(tu, BAD_CAST n, BAD_CAST v);
    xmlNode* flt = xmlNewChild(iq, nullptr, BAD_CAST "Flt", nullptr);
    xmlNode* fc = xmlNewChild(flt, nullptr, BAD_CAST "Fc", nullptr);
    xmlNewProp(fc, BAD_CAST "coef", BAD_CAST "-1");
    xmlNewProp(fc, BAD_CAST "idx", BAD_CAST "3");
    xmlChar* mem = nullptr;
    int size = 0;
    // The last argument asks for formatted output, so line breaks and indentation stand between
    // the elements, and the dump begins with an XML declaration. The reader has to step over both.
    xmlDocDumpFormatMemory(doc, &mem, &size, 1);
    // The text is copied by its length before the buffer is released. The dump buffer does not
    // belong to the document, so it needs its own xmlFree.
    const std::string text(reinterpret_cast<const char*>(mem), static_cast<size_t>(size));
    xmlFree(mem);
    xmlFreeDoc(doc);

    KvDemodPars p;
    // This has to be an ASSERT: after a failed read the object would not be of type 16, and the
    // reference to the Iq2954 record below would have nothing to bind to.
    ASSERT_EQ(p.FromXml(WidenAscii(text)), KVAPI_OK) << text;
    const KvDemodParsIq2954& r = *p.Iq2954();
    EXPECT_EQ(r.m_SampleRate, 2000000);
    EXPECT_EQ(r.m_ScaleFactor, 0.25);
    EXPECT_EQ(r.m_Iqfr, 7);
    EXPECT_EQ(r.m_IfFrequency, 2147483647);  // saturates at the int32 limit
    EXPECT_EQ(r.m_HighPass, 0);              // no digits
    EXPECT_EQ(r.m_IfNotch2, -1);
    EXPECT_EQ(r.m_TunerBandwidth, 10000000);
    EXPECT_EQ(r.m_FilterCoefs, (std::vector<KvDemodIq2954Coef>{{3, -1.0}}));
}

// ---- Round trips of random records ---------------------------------------------------------------

namespace {

// Draws records from a generator with a fixed seed, so a failure comes back on the next run with
// the same standard library. Adding or removing a draw shifts all the values that follow it.
class RandomPars {
public:
    explicit RandomPars(uint32_t seed) : m_Rng(seed) {}

    // The distribution includes both ends, hence size - 1. The set must not be empty, or that
    // subtraction would wrap to a huge index.
    int32_t Pick(std::initializer_list<int32_t> set)
    {
        return set.begin()[std::uniform_int_distribution<size_t>(0, set.size() - 1)(m_Rng)];
    }
    // Both ends can occur here, whereas Real below leaves out its upper end.
    int32_t Int(int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(m_Rng); }
    double Real(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(m_Rng); }
    bool Flag() { return Int(0, 1) == 1; }

    // A valid set of the type with random contents.
    KvDemodPars Make(ModulationType type)
    {
        // An accessor gives null when the type has no such record, so the chain of ifs below fills
        // the record that belongs to the type. For type -1 none of them applies and the object
        // stays unset.
        KvDemodPars p;
        p.SetModType(type);
        if (auto* r = p.DvbS())
            *r = {Pick({0, 1, 2, 3, 4, 5, 6, 15}), Pick({0, 0x10, 0x30}), Int(-1, 60000000)};
        if (auto* r = p.Qam()) {
            // Annex 3 is drawn only for types 6 and 8; the others get 1 or 2. The interleaving is
            // random in every case, also where the form does not write it, and Expected accounts
            // for that.
            const bool b = type == 6 || type == 8;
            *r = {b ? Int(1, 3) : Int(1, 2), Pick({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 14, 15}), Int(-1, 7000000)};
        }
        if (auto* r = p.DvbT())
            *r = {Pick({0, 1, 2, 4, 6, 15}), Int(1, 4), Pick({0x10, 0x20, 0x30, 0xF0}), Pick({0x100, 0x200, 0x300, 0x400, 0xF00}),
                  Pick({0x1000, 0x2000, 0xF000}), Pick({0x10000, 0x20000, 0x30000, 0xF0000})};
        if (auto* r = p.Atsc())
            r->m_Constellation = Pick({0, 1, 3});
        if (auto* r = p.DvbT2())
            *r = {Int(0, 5), Int(0, 1)};
        if (auto* r = p.Isdbt())
            *r = {Pick({0x10, 0x20, 0x30, 0x40}), Int(0, 41), Pick({1, 3, 13})};
        // The bandwidth comes either from a short list of fixed values or from a separate range
        // starting at 80000000; nothing between 10000000 and 80000000 is drawn.
        if (auto* r = p.Iq())
            *r = {Flag() ? Pick({1700000, 5000000, 6000000, 7000000, 8000000, 10000000}) : Int(80000000, 248000000),
                  Int(0, 1), Int(0, 250000000)};
        if (auto* r = p.Iq2954()) {
            r->m_Iqfr = Int(-1000, 1000);
            // The count is drawn once, at the start of the loop. A zero leaves the list empty, so
            // an empty Flt takes part in the round trips too.
            for (int i = Int(0, 6); i > 0; --i)
                r->m_FilterCoefs.push_back({Int(-5, 500), Real(-1.0, 1.0)});
            // A random double has more digits than the six that are written, so it does not come
            // back bit for bit; Expected rounds it the same way.
            r->m_ScaleFactor = Real(0.0, 1.0);
            r->m_SampleRate = Int(0, 100000000);
            r->m_TunerStd = Int(1, 5);
            r->m_TunerBandwidth = 6000000;
            r->m_IfFrequency = Int(-2000000000, 2000000000);
            r->m_LpfCutOff = Int(-1, 4);
            r->m_LpfOffset = Int(-1, 3);
            r->m_HighPass = Int(-1, 4);
            r->m_DcNotch = Int(-1, 1);
            r->m_IfNotch = Int(-1, 1);
            r->m_IfNotch2 = Int(-1, 1);
        }
        if (auto* r = p.DvbS2()) {
            // For type 37 code rate, pilots and frame code are pinned to 15, 3 and 12, while the
            // other types draw them independently of each other.
            const bool fixed = type == 37;
            r->m_CodeRate = fixed ? 15 : Pick({0, 5, 12, 15, 18, 30, 37});
            r->m_Pilots = fixed ? 3 : Pick({0, 1, 3});
            r->m_SpecInv = Pick({0, 0x10, 0x30});
            r->m_FrameCode = fixed ? 12 : Pick({0, 8, 12});
            r->m_SymbolRate = Int(-1, 500000000);
            r->m_Am = Flag();
            r->m_Hm = Int(0, 1000);
            // Up to five draws go to only nine possible keys, so a key may repeat. The later draw
            // then overwrites the earlier one and the list ends up shorter than the count.
            for (int i = Int(0, 5); i > 0; --i)
                r->m_Modcods[{Pick({32, 33, 34}), Pick({1, 2, 4})}] = {Flag(), Int(-100, 100)};
        }
        if (auto* r = p.DvbC2())
            *r = {Pick({6, 8}), Flag()};
        return p;
    }

private:
    std::mt19937 m_Rng;
};

// What a read gives: doubles at six significant digits, and the fields the form does not carry as
// the target held them.
KvDemodPars Expected(const KvDemodPars& written, const KvDemodPars& target)
{
    // The result starts as a full copy of what was written; the steps below change only what the
    // XML form loses or alters.
    KvDemodPars e = written;
    // The record is copied again from written after the type change, so the result does not depend
    // on what SetModType leaves in it.
    if (e.GetModType() == KVAPI_MOD_IQ_ALT)
        e.SetModType(KVAPI_MOD_IQ), *e.Iq() = *written.Iq();
    // Compared after the mapping above, so a target of type KVAPI_MOD_IQ counts as the same type
    // for a record written under the alternative code.
    const bool sameType = target.GetModType() == e.GetModType();
    if (auto* r = e.Iq2954()) {
        // Sending the value through its text gives the double a reader gets: -0.123456789 becomes
        // -0.123457.
        r->m_ScaleFactor = XmlReadDouble(XmlDoubleText(r->m_ScaleFactor));
        for (auto& c : r->m_FilterCoefs)
            c.m_Coef = XmlReadDouble(XmlDoubleText(c.m_Coef));
    }
    // A target that already has this type keeps its own sub-channel; any other target gets a new
    // record with the default one.
    if (auto* r = e.Isdbt())
        r->m_SubChannel = sameType ? target.Isdbt()->m_SubChannel : KvDemodParsIsdbt{}.m_SubChannel;
    // The interleaving is written for annex 3 only. Otherwise it stays as the target held it, or
    // is 0 when the type was not the same.
    if (auto* r = e.Qam(); r != nullptr && r->m_Annex != 3)
        r->m_Interleaving = sameType ? target.Qam()->m_Interleaving : 0;
    return e;
}

}  // namespace

// Each record is read twice, once into a new object and once into one that already holds other
// values of the type. The second read shows list entries or fields that are wrongly kept or
// wrongly reset, which a new object could not reveal.
TEST(KvDemodParsXml, RandomRecordsOfEveryTypeRoundTrip)
{
    RandomPars random(20240611);
    const ModulationType types[] = {-1, 0, 3, 4, 5, 6, 7, 8, 54, 9, 10, 11, 12, 15, 78126315, 16,
                                    32, 33, 34, 35, 37, 60, 61, 62, 63, 64, 65, 66, 67, 52};
    // 40 rounds over the 30 types give 1200 records. The ASSERTs end the whole test at the first
    // text that cannot be read and print that text.
    for (int round = 0; round < 40; ++round) {
        for (ModulationType type : types) {
            const KvDemodPars written = random.Make(type);
            const std::u16string text = Written(written);
            ASSERT_FALSE(ParsedByLibxml(text).empty()) << NarrowAscii(text);

            KvDemodPars fresh;
            ASSERT_EQ(fresh.FromXml(text), KVAPI_OK) << NarrowAscii(text);
            EXPECT_EQ(fresh, Expected(written, KvDemodPars{})) << NarrowAscii(text);

            // The second I/Q code is read back as the first, so the target gets the first code;
            // otherwise the types would differ and the read would not meet a filled record.
            const ModulationType readType = type == KVAPI_MOD_IQ_ALT ? KVAPI_MOD_IQ : type;
            KvDemodPars held = random.Make(readType);
            // FromXml overwrites held, and Expected needs the values from before the read.
            const KvDemodPars heldBefore = held;
            ASSERT_EQ(held.FromXml(text), KVAPI_OK) << NarrowAscii(text);
            EXPECT_EQ(held, Expected(written, heldBefore)) << NarrowAscii(text);
        }
    }
}

// ---- The accepted codes against the standards ---------------------------------------------------

// ITU-T J.83 Annex B, Table B.3: control word -> interleaver (I, J); I = 0 marks a reserved word.
TEST(KvDemodParsStandards, AnnexBInterleavingCodesAreTheDefinedControlWords)
{
    const struct { int32_t code; int i; int j; } tableB3[] = {
        {0, 128, 1}, {1, 128, 1}, {2, 128, 2}, {3, 64, 2},  {4, 128, 3},  {5, 32, 4}, {6, 128, 4}, {7, 16, 8},
        {8, 128, 5}, {9, 8, 16},  {10, 128, 6}, {11, 0, 0}, {12, 128, 7}, {13, 0, 0}, {14, 128, 8}, {15, 0, 0},
    };
    for (const auto& row : tableB3) {
        // Type 8 with annex 3 is the combination under test, and only the interleaving code
        // changes from row to row, so the verdict of CheckValidity follows that code.
        KvDemodPars p = Make(8);
        *p.Qam() = {3, row.code, 5360537};
        // Code 9 has I = 8 and must be accepted; code 11 has I = 0 and must be refused.
        const bool defined = row.i != 0;
        const bool accepted = p.CheckValidity() == KVAPI_OK;
        // 15 is not a control word here but "not given".
        EXPECT_EQ(accepted, defined || row.code == 15) << row.code;
    }
}

// EN 302 307-1 Table 12 and the DVB-S2X MODCODs of EN 302 307-2 (normal and short frames), in the
// code mapping under which the demodulator's entry table is written.
TEST(KvDemodParsStandards, ModcodEntriesAreModcodsOfTheStandard)
{
    // Rate texts and their code numbers. The lists further down name rates as the standard prints
    // them, and this table turns them into the numbers used in m_Modcods.
    const std::pair<const char*, int32_t> rates[] = {
        {"1/2", 0},    {"2/3", 1},    {"3/4", 2},    {"4/5", 3},    {"5/6", 4},    {"1/4", 7},    {"1/3", 8},
        {"2/5", 9},    {"3/5", 10},   {"8/9", 11},   {"9/10", 12},  {"1/5", 16},   {"2/9", 17},   {"11/45", 18},
        {"4/15", 19},  {"13/45", 20}, {"14/45", 21}, {"9/20", 22},  {"7/15", 23},  {"8/15", 24},  {"11/20", 25},
        {"5/9", 26},   {"26/45", 27}, {"28/45", 28}, {"23/36", 29}, {"29/45", 30}, {"31/45", 31}, {"25/36", 32},
        {"32/45", 33}, {"13/18", 34}, {"11/15", 35}, {"7/9", 36},   {"77/90", 37},
    };
    auto code = [&](const std::string& rate) {
        for (const auto& [text, c] : rates)
            if (rate == text)
                return c;
        // A rate text missing from the table, such as a typing error in the lists below, is
        // reported here and does not slip in unnoticed as -1.
        ADD_FAILURE() << rate;
        return -1;
    };
    // A type may appear in several rows, one for each source table, which is why this is a list of
    // pairs and not a map.
    const std::pair<int32_t, std::vector<std::string>> standard[] = {
        // EN 302 307-1 Table 12
        {32, {"1/4", "1/3", "2/5", "1/2", "3/5", "2/3", "3/4", "4/5", "5/6", "8/9", "9/10"}},
        {33, {"3/5", "2/3", "3/4", "5/6", "8/9", "9/10"}},
        {34, {"2/3", "3/4", "4/5", "5/6", "8/9", "9/10"}},
        {35, {"3/4", "4/5", "5/6", "8/9", "9/10"}},
        // EN 302 307-2, normal frames
        {32, {"13/45", "9/20", "11/20"}},
        {60, {"5/9", "26/45"}},
        {33, {"23/36", "25/36", "13/18"}},
        {61, {"1/2", "8/15", "5/9", "3/5", "2/3"}},
        {34, {"26/45", "3/5", "28/45", "23/36", "25/36", "13/18", "7/9", "77/90"}},
        {62, {"2/3"}},
        {35, {"32/45", "11/15", "7/9"}},
        {64, {"32/45"}},
        {63, {"11/15", "7/9", "4/5", "5/6"}},
        {65, {"3/4", "7/9"}},
        {67, {"29/45", "2/3", "31/45", "11/15"}},
        {66, {"32/45", "3/4"}},
        // EN 302 307-2, short frames
        {32, {"11/45", "4/15", "14/45", "7/15", "8/15", "32/45"}},
        {33, {"7/15", "8/15", "26/45", "32/45"}},
        {34, {"7/15", "8/15", "26/45", "3/5", "32/45"}},
        {35, {"2/3", "32/45"}},
    };
    // The set merges repeats: type 34 with 3/5 is listed for normal and for short frames, and both
    // give the pair {34, 10}.
    std::set<std::pair<int32_t, int32_t>> modcods;
    for (const auto& [type, list] : standard)
        for (const std::string& r : list)
            modcods.insert({type, code(r)});

    std::set<std::pair<int32_t, int32_t>> accepted;
    // The scan tries every pair of 81 types and 42 rates, going past the ends of the rate table,
    // whose codes run from 0 to 37. It also covers types 57 to 59, so their absence at the end
    // means refused and not untried.
    for (int32_t type = 0; type <= 80; ++type) {
        for (int32_t rate = -1; rate <= 40; ++rate) {
            KvDemodPars p;
            // A new object for each pair, with the same base settings, so the single list entry is
            // the only thing that varies between checks.
            p.FromModControl(33, 2, 0, -1);
            p.DvbS2()->m_Modcods[{type, rate}] = {};
            if (p.CheckValidity() == KVAPI_OK)
                accepted.insert({type, rate});
        }
    }
    // This direction finds entries accepted without being in the standard; the comparison of the
    // refused set finds those missing. If the base settings themselves were invalid, nothing would
    // be accepted and the second check would fail.
    for (const auto& pair : accepted)
        EXPECT_TRUE(modcods.count(pair)) << pair.first << "/" << pair.second << " is no MODCOD of the standard";
    // The demodulator's own choices: 8PSK 8/15 and 64APSK are not taken.
    std::set<std::pair<int32_t, int32_t>> refused;
    for (const auto& pair : modcods)
        if (!accepted.count(pair))
            refused.insert(pair);
    // In the rate table 24 is 8/15, and 35, 36, 3 and 4 are 11/15, 7/9, 4/5 and 5/6, the whole row
    // listed for type 63.
    const std::set<std::pair<int32_t, int32_t>> expectedRefused = {{33, 24}, {63, 35}, {63, 36}, {63, 3}, {63, 4}};
    EXPECT_EQ(refused, expectedRefused);
    // The VL-SNR MODCODs (QPSK 2/9; BPSK and BPSK-S) have no entry row at all.
    for (const auto& vlsnr : {std::pair{57, 17}, {58, 16}, {58, 18}, {58, 8}, {58, 19}, {59, 16}, {59, 18}})
        EXPECT_FALSE(accepted.count(vlsnr));
}
