// The compact XML form of statistics: written documents checked with an independent reader (libxml2)
// against the element and attribute names, order and values the service expects; documents written
// by libxml2 read back; round trips of random records; reads that fail and must change nothing.

#include <kvapi/KvStatistic.h>

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <clocale>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/XmlPeerTestSupport.h"

using namespace Kvapi;

namespace {

// "a=first,b=first+1,...": a record filled with consecutive values, in attribute order.
std::string Seq(std::initializer_list<const char*> names, int first)
{
    std::string out;
    for (const char* n : names) {
        if (!out.empty())
            out += ',';
        out += n;
        out += '=';
        // Seq(kDsl1p2, 20) gives did=20,tu=21 and so on up to np=29, which are the numbers that
        // the record ds0 is filled with below.
        out += std::to_string(first++);
    }
    return out;
}

// EXPECT_EQ is used because the fatal ASSERT macros of GoogleTest need a function that returns
// void. When ToXml fails, the text stays empty and the caller's comparison fails as well.
std::u16string Written(const KvStatistic& s)
{
    std::u16string text;
    EXPECT_EQ(s.ToXml(text), KVAPI_OK);
    return text;
}

// Builds and fills a statistic within one expression, so that it can stand directly in a table of
// cases. The constructor takes the value type from the id; the setter then supplies the value.
template <class Setter>
KvStatistic With(int32_t id, Setter set)
{
    KvStatistic s(id);
    set(s);
    return s;
}

// Structured values 20 and 21 have no setter: they come into being through the XML form.
KvStatistic Adopting(int32_t id, int32_t valueType, void* record)
{
    KvStatistic s(id);
    s.m_ValueType = valueType;
    // The statistic becomes the owner, so record has to come from new and be of exactly the type
    // that valueType stands for: freeing, copying and comparing pick the type from m_ValueType,
    // and a void pointer carries no check of its own.
    s.m_pRecord = record;
    return s;
}

// The attribute names are spelled out again here and not taken from the XmlForm tables, so that a
// name or an order changed there shows up as a failing comparison.
const std::initializer_list<const char*> kPlpl1p2 = {"pid", "bnd", "pt", "pl", "gid", "st", "fec", "mod", "cr", "rp", "tsid", "onw"};
const std::initializer_list<const char*> kDsl1p2 = {"did", "tu", "ol", "or", "ti", "dt", "fhd", "cc", "ln", "np"};
const std::initializer_list<const char*> kPlpl1 = {"pid", "pt", "pl", "ff", "fri", "ffi", "gid", "cr", "mod", "rot", "fec",
                                                   "nb", "fi", "til", "tit", "af", "bf", "r1", "pm", "sf", "spf"};
// vld is missing from this list because it is a bool and is written separately in the
// expectations; the 26 names here are the numbers that follow it.
const std::initializer_list<const char*> kT2Pre = {"st", "bwx", "s1", "s2", "l1rep", "gu", "pr", "mod", "cr",
                                                   "fec", "psz", "isz", "pp", "txa", "cid", "nw", "t2", "nf",
                                                   "ns", "rg", "px", "nr", "cri", "vs", "sm", "bl"};
const std::initializer_list<const char*> kTps = {"leni", "con", "hpcr", "lpcr", "grd", "il", "mod",
                                                 "hier", "cid", "hps", "lps", "odd", "even"};

// Gives the twelve fields consecutive values, so C2Plp(100) runs from pid=100 to onw=111 and
// matches Seq(kPlpl1p2, 100). Two fields swapped in the form would change the text.
KvC2PlpL1Part2 C2Plp(int32_t first)
{
    return {first, first + 1, first + 2, first + 3, first + 4, first + 5, first + 6, first + 7, first + 8, first + 9, first + 10, first + 11};
}

// Like C2Plp for the 21 fields of a T2 PLP: T2Plp(1000) runs from pid=1000 to spf=1020.
KvT2PlpL1Data T2Plp(int32_t first)
{
    int32_t n = first;
    auto x = [&n] { return n++; };  // a braced list is evaluated left to right
    return {x(), x(), x(), x(), x(), x(), x(), x(), x(), x(), x(), x(), x(), x(), x(), x(), x(), x(), x(), x(), x()};
}

}  // namespace

// Each expectation written into the test from the form's tables.
TEST(KvStatisticXml, WrittenDocumentsAsTheServiceReadsThem)
{
    KvC2L1Part2Data c2;
    // The values follow the order of the record's members, which differs from that of the
    // attributes. 8 is the reserved tone, true and 99 are the flag and value that must not appear
    // in the text, 9 is the slice count and 10 the notch count, hence nn=10,rt=8,nd=9 in the
    // expectation.
    c2 = {1, 2, 3, 4, 5, 6, 7, 8, true, 99, 9, {}, 10, {}};
    KvC2DataSlice ds0{20, 21, 22, 23, 24, 25, 26, 27, 28, 29, {C2Plp(100), C2Plp(200)}};
    KvC2DataSlice ds1{30, 31, 32, 33, 34, 35, 36, 37, 38, 39, {}};
    // The first slice has two PLPs and the second has none, so the expectation also covers the
    // empty plps element. Neither np nor nd agrees with the length of its list, which shows that
    // the counts are written as they are.
    c2.m_DataSlices = {ds0, ds1};
    c2.m_Notches = {{10, 4}, {50, 6}};

    KvT2L1Data t2;
    t2.m_P1 = {true, 1, 2, 3, 4};
    // The counter starts at 10 and the 26 numbers after vld take 10 to 35, in step with
    // Seq(kT2Pre, 10) in the expectation.
    int32_t n = 10;
    auto x = [&n] { return n++; };
    t2.m_L1Pre = {false, x(), x(), x(), x(), x(), x(), x(), x(), x(), x(), x(), x(), x(), x(), x(), x(), x(), x(), x(), x(), x(), x(), x(), x(), x(), x()};
    t2.m_L1Post.m_Valid = false;
    // The fields of the L1-post part are set by name with a different number each, so that an
    // attribute fed from the wrong field is noticed.
    t2.m_L1Post.m_SubSlicesPerFrame = 40;
    t2.m_L1Post.m_NumPlp = 41;
    t2.m_L1Post.m_NumAux = 42;
    t2.m_L1Post.m_FefType = 43;
    t2.m_L1Post.m_FefLength = 44;
    t2.m_L1Post.m_FefInterval = 45;
    t2.m_L1Post.m_Rfs = {{0, 474000000}, {1, 482000000}};
    t2.m_L1Post.m_Plps = {T2Plp(0), T2Plp(1000), T2Plp(2000)};
    t2.m_L1Post.m_AuxStreams = {{7, 8}};

    KvIsdbtParsData isdbt;
    isdbt = {1, 2, 3, 4, {KvIsdbtLayer{10, 11, 12, 13}, KvIsdbtLayer{20, 21, 22, 23}, KvIsdbtLayer{30, 31, 32, 33}}};
    KvTpsInfo tps{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};

    // expected uses the notation of ParsedByLibxml: the element name, its attributes in document
    // order in parentheses, and its children in braces. An element without children has no braces,
    // as plps() shows. what is printed to tell the cases apart when one fails.
    const struct {
        const char* what;
        KvStatistic stat;
        std::string expected;
    } cases[] = {
        {"empty", KvStatistic(), "kvstat(res=0,sid=0,xid0=-1,xid1=-1,xid2=-1,xid3=-1,vt=0)"},
        {"bool", With(512, [](auto& s) { s.SetValueBool(true); s.m_KvapiResult = KVAPI_E_NOT_LOCKED; }),
         "kvstat(res=4224,sid=512,xid0=-1,xid1=-1,xid2=-1,xid3=-1,vt=1,bl=1)"},
        {"double", With(264, [](auto& s) { s.SetValueDouble(0.0000123456789); }),
         "kvstat(res=0,sid=264,xid0=-1,xid1=-1,xid2=-1,xid3=-1,vt=2,dbl=1.23457e-05)"},
        {"small double", With(264, [](auto& s) { s.SetValueDouble(1e-7); }),
         "kvstat(res=0,sid=264,xid0=-1,xid1=-1,xid2=-1,xid3=-1,vt=2,dbl=1e-07)"},
        {"int with extra ids", With(262, [](auto& s) { s.SetValueInt(-355); s.m_IdXtra[0] = 3; s.m_IdXtra[3] = 7; }),
         "kvstat(res=0,sid=262,xid0=3,xid1=-1,xid2=-1,xid3=7,vt=3,int=-355)"},
        {"c2l1p2", With(768, [&](auto& s) { s.SetValueC2L1Part2Data(c2); }),
         "kvstat(res=0,sid=768,xid0=-1,xid1=-1,xid2=-1,xid3=-1,vt=4){c2l1p2(nw=1,c2=2,sf=3,bw=4,gu=5,fl=6,ch=7,nn=10,rt=8,nd=9)"
         "{dss(){dsl1p2(" + Seq(kDsl1p2, 20) + "){plps(){plpl1p2(" + Seq(kPlpl1p2, 100) + "),plpl1p2(" + Seq(kPlpl1p2, 200) +
             ")}},dsl1p2(" + Seq(kDsl1p2, 30) + "){plps()}},nos(){no(nos=10,now=4),no(nos=50,now=6)}}}"},
        {"c2psd", With(769, [](auto& s) { s.SetValueC2PlpSigData({2, {{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}}}); }),
         "kvstat(res=0,sid=769,xid0=-1,xid1=-1,xid2=-1,xid3=-1,vt=5){c2psd(np=2){plps(){c2ps(pid=1,fec=2,mod=3,cr=4,hc=5),"
         "c2ps(pid=6,fec=7,mod=8,cr=9,hc=10)}}}"},
        {"t2datal1", With(770, [&](auto& s) { s.SetValueT2L1Data(t2); }),
         "kvstat(res=0,sid=770,xid0=-1,xid1=-1,xid2=-1,xid3=-1,vt=6){t2datal1(){t2p1(vld=1,fft=1,mis=2,fef=3,prof=4),"
         "t2l1pre(vld=0," + Seq(kT2Pre, 10) + "),t2l1post(vld=0,nss=40,np=41,na=42,ft=43,fl=44,fi=45){rfs(){rf(rfi=0,frq=474000000),"
         "rf(rfi=1,frq=482000000)},plps(){plpl1(" + Seq(kPlpl1, 0) + "),plpl1(" + Seq(kPlpl1, 1000) + "),plpl1(" + Seq(kPlpl1, 2000) +
             ")},auxs(){aux(at=7,ac=8)}}}}"},
        {"isdbtpars", With(771, [&](auto& s) { s.SetValueIsdbtParsData(isdbt); }),
         "kvstat(res=0,sid=771,xid0=-1,xid1=-1,xid2=-1,xid3=-1,vt=7){isdbtpars(bt=1,tm=2,gi=3,prx=4){layers(){"
         "isdbtlay(segm=10,mod=11,cr=12,ti=13),isdbtlay(segm=20,mod=21,cr=22,ti=23),isdbtlay(segm=30,mod=31,cr=32,ti=33)}}}"},
        {"t2c2madata", With(773, [](auto& s) { s.SetValueMaData({true, false, 2, 4, 5, 6}); }),
         "kvstat(res=0,sid=773,xid0=-1,xid1=-1,xid2=-1,xid3=-1,vt=9){t2c2madata(hem=1,npd=0,issy=2,bfs=4,to=5,bufstat=6)}"},
        {"t2plpblocks", With(775, [](auto& s) { s.SetValuePlpNumBlocks({5, 3, 9}); }),
         "kvstat(res=0,sid=775,xid0=-1,xid1=-1,xid2=-1,xid3=-1,vt=11){t2plpblocks(nb=5,nbmin=3,nbmax=9)}"},
        {"ttpsinfo", With(779, [&](auto& s) { s.SetValueTpsInfo(tps); }),
         "kvstat(res=0,sid=779,xid0=-1,xid1=-1,xid2=-1,xid3=-1,vt=15){ttpsinfo(" + Seq(kTps, 1) + ")}"},
        {"s2Isi", Adopting(784, KVAPI_STAT_VT_S2ISI, new KvS2IsiList{{4, 1, 9}}),
         "kvstat(res=0,sid=784,xid0=-1,xid1=-1,xid2=-1,xid3=-1,vt=20){s2Isi(){s2IsiIds(id=4),s2IsiIds(id=1),s2IsiIds(id=9)}}"},
        {"s2isidata", Adopting(785, KVAPI_STAT_VT_S2ISISIG, new KvS2IsiSigData{3, 4, {{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}}}),
         "kvstat(res=0,sid=785,xid0=-1,xid1=-1,xid2=-1,xid3=-1,vt=21){s2isidata(id=3,fcnt=4){s2pls(){"
         "s2plsdata(fc=1,mt=2,cr=3,pl=4,ff=5),s2plsdata(fc=6,mt=7,cr=8,pl=9,ff=10)}}}"},
        {"empty lists", With(770, [](auto& s) { s.SetValueT2L1Data({}); }),
         "kvstat(res=0,sid=770,xid0=-1,xid1=-1,xid2=-1,xid3=-1,vt=6){t2datal1(){t2p1(vld=0,fft=-2147483648,mis=-2147483648,"
         "fef=-2147483648,prof=-2147483648),t2l1pre(vld=0," +
             [] {
                 std::string s;
                 // Numbers that were not set are not left out of the text: each is written as
                 // -2147483648, so the expectation for a default record repeats that value for
                 // every name in kT2Pre.
                 for (const char* n : kT2Pre)
                     s += std::string(s.empty() ? "" : ",") + n + "=-2147483648";
                 return s;
             }() +
             "),t2l1post(vld=0,nss=-2147483648,np=-2147483648,na=-2147483648,ft=-2147483648,fl=-2147483648,fi=-2147483648)"
             "{rfs(),plps(),auxs()}}}"},
    };
    // The comparison is made on what libxml2 parses from the text, so the expectations do not
    // depend on how this library's own reader would understand it.
    for (const auto& c : cases)
        EXPECT_EQ(ParsedByLibxml(Written(c.stat)), c.expected) << c.what;
}

// Structured values without a record are written without a child, whatever the type: requests name
// statistics that hold no value yet. With a record, the types without the form fail and leave the
// text alone.
TEST(KvStatisticXml, WhichValueTypesAreWritten)
{
    // Type and id are assigned directly to a default statistic, so the record stays null whatever
    // the type. The ids run from 768 for type 4 to 785 for type 21.
    for (int32_t vt = 4; vt <= 21; ++vt) {
        KvStatistic s;
        s.m_StatisticId = 764 + vt;
        s.m_ValueType = vt;
        const std::string expected = "kvstat(res=0,sid=" + std::to_string(764 + vt) +
                                     ",xid0=-1,xid1=-1,xid2=-1,xid3=-1,vt=" + std::to_string(vt) + ")";
        EXPECT_EQ(ParsedByLibxml(Written(s)), expected) << vt;
    }
    // The setters attach a default record, and it is the presence of that record which makes the
    // write fail. The last two rows have no record: 22 and -1 lie outside the table and are
    // refused all the same.
    const struct {
        int32_t id;
        std::function<void(KvStatistic&)> fill;
        KVAPI_RESULT expected;
    } cases[] = {
        {772, [](KvStatistic& s) { s.SetValueLdpcStats({}); }, KVAPI_E_NOT_SUPPORTED},
        {774, [](KvStatistic& s) { s.SetValueMaStats({}); }, KVAPI_E_NOT_SUPPORTED},
        {781, [](KvStatistic& s) { s.SetValueAtsc3L1Data({}); }, KVAPI_E_NOT_SUPPORTED},
        {783, [](KvStatistic& s) { s.SetValueAtsc3TxIdInfo({}); }, KVAPI_E_NOT_SUPPORTED},
        {777, [](KvStatistic& s) { s.SetValueVitStats({}); }, KVAPI_E_INVALID_TYPE},
        {776, [](KvStatistic& s) { s.SetValueDabEnsembleInfo({}); }, KVAPI_E_INVALID_TYPE},
        {778, [](KvStatistic& s) { s.SetValueRsStats({}); }, KVAPI_E_INVALID_TYPE},
        {780, [](KvStatistic& s) { s.SetValueDabTii({}); }, KVAPI_E_INVALID_TYPE},
        {782, [](KvStatistic& s) { s.SetValueT2TxId({}); }, KVAPI_E_INVALID_TYPE},
        {3, [](KvStatistic& s) { s.m_ValueType = 22; }, KVAPI_E_INVALID_TYPE},
        {3, [](KvStatistic& s) { s.m_ValueType = -1; }, KVAPI_E_INVALID_TYPE},
    };
    for (const auto& c : cases) {
        KvStatistic s(c.id);
        c.fill(s);
        // Starting from a known text shows that ToXml assigns its output on success alone; an
        // empty start could not tell an untouched text from a cleared one.
        std::u16string text = u"unchanged";
        EXPECT_EQ(s.ToXml(text), c.expected) << c.id;
        EXPECT_EQ(text, u"unchanged") << c.id;
    }
}

TEST(KvStatisticXml, ReadVectors)
{
    // The head stops before vt, so that each case below can add its own value type, value
    // attribute and ending.
    const std::u16string head = u"<kvstat res=\"0\" sid=\"770\" xid0=\"-1\" xid1=\"-1\" xid2=\"-1\" xid3=\"-1\" ";
    // Six significant digits travel.
    KvStatistic per;
    ASSERT_EQ(per.FromXml(Written(With(264, [](auto& s) { s.SetValueDouble(0.0000123456789); }))), KVAPI_OK);
    // The comparison of the doubles is exact. The value is written as 1.23457e-05, so reading
    // gives the double nearest to that text and not the 0.0000123456789 that was set.
    EXPECT_EQ(per.m_ValueDouble, 0.0000123457);
    EXPECT_EQ(per.m_ValueType, KVAPI_STAT_VT_DOUBLE);

    // A bool is any number other than 0; text without digits is 0.
    for (const auto& [text, value] : {std::pair{u"2", true}, {u"true", false}, {u"-1", true}, {u"0", false}}) {
        KvStatistic b;
        // The text true has no digits and therefore reads as false, while 2 and -1 both read as
        // true.
        ASSERT_EQ(b.FromXml(head + u"vt=\"1\" bl=\"" + text + u"\"/>"), KVAPI_OK);
        EXPECT_EQ(b.m_ValueBool, value) << NarrowAscii(text);
    }

    // A structured statistic without its child: a null record.
    KvStatistic t2;
    // The element t2datal1 is not there to be found, so ReadKvstat returns KVAPI_OK without
    // creating a record. This is the form in which a request travels.
    ASSERT_EQ(t2.FromXml(head + u"vt=\"6\"/>"), KVAPI_OK);
    EXPECT_EQ(t2.m_StatisticId, 770);
    EXPECT_EQ(t2.m_ValueType, KVAPI_STAT_VT_T2L1);
    EXPECT_EQ(t2.m_pRecord, nullptr);

    // The value type is the document's, not the table's; the result is read as it is.
    KvStatistic odd;
    // Elsewhere in these tests id 3 goes with an int. Here the document says vt=2, so dbl is the
    // attribute that is read, and the type of the id plays no part.
    ASSERT_EQ(odd.FromXml(u"<kvstat res=\"4224\" sid=\"3\" xid0=\"1\" xid1=\"2\" xid2=\"3\" xid3=\"4\" vt=\"2\" dbl=\"35.5\"/>"),
              KVAPI_OK);
    EXPECT_EQ(odd.m_KvapiResult, KVAPI_E_NOT_LOCKED);
    EXPECT_EQ(odd.m_ValueType, KVAPI_STAT_VT_DOUBLE);
    EXPECT_EQ(odd.m_ValueDouble, 35.5);
    EXPECT_EQ(odd.m_IdXtra[3], 4);

    // The result is written unsigned and read over the unsigned range, so that every code written
    // reads back as itself; past the range it saturates.
    for (const auto& [text, value] : {std::pair{u"4294967295", 0xFFFFFFFFu}, {u"-1", 0xFFFFFFFFu},
                                      {u"99999999999", 0xFFFFFFFFu}, {u" 4224x", 4224u}, {u"x", 0u}}) {
        // Leading white space and text after the digits are passed over, so " 4224x" reads as
        // 4224. -1 comes out as 4294967295, the same as the saturated 99999999999.
        KvStatistic r;
        ASSERT_EQ(r.FromXml(u"<kvstat res=\"" + std::u16string(text) + u"\" sid=\"3\" xid0=\"-1\" xid1=\"-1\" xid2=\"-1\" "
                            u"xid3=\"-1\" vt=\"0\"/>"),
                  KVAPI_OK);
        EXPECT_EQ(r.m_KvapiResult, value) << NarrowAscii(text);
    }

    // Value types read without the form, with or without a child.
    const std::pair<int32_t, KVAPI_RESULT> types[] = {
        {8, KVAPI_E_NOT_SUPPORTED}, {10, KVAPI_E_NOT_SUPPORTED}, {12, KVAPI_E_NOT_SUPPORTED}, {13, KVAPI_E_NOT_SUPPORTED},
        {14, KVAPI_E_NOT_SUPPORTED}, {17, KVAPI_E_NOT_SUPPORTED}, {19, KVAPI_E_NOT_SUPPORTED}, {16, KVAPI_E_INVALID_TYPE},
        {18, KVAPI_E_INVALID_TYPE}, {22, KVAPI_E_INVALID_TYPE}, {-1, KVAPI_E_INVALID_TYPE}, {1000, KVAPI_E_INVALID_TYPE},
    };
    // Types 12, 13 and 14 answer by direction: KVAPI_E_NOT_SUPPORTED here, but
    // KVAPI_E_INVALID_TYPE when a statistic holding such a record is written. For the other types
    // in the table both directions agree.
    for (const auto& [vt, expected] : types) {
        KvStatistic s;
        EXPECT_EQ(s.FromXml(head + u"vt=\"" + WidenAscii(std::to_string(vt)) + u"\"><x/></kvstat>"), expected) << vt;
        // The statistic being read already had its id and type when the refusal came, so this
        // comparison shows that none of it reached the target.
        EXPECT_EQ(s, KvStatistic()) << vt;
    }

    // The first kvstat of the text counts; other elements are passed over.
    KvStatistic first;
    ASSERT_EQ(first.FromXml(u"<other/><kvstat res=\"0\" sid=\"3\" xid0=\"-1\" xid1=\"-1\" xid2=\"-1\" xid3=\"-1\" vt=\"3\" int=\"5\"/>"
                            u"<kvstat res=\"0\" sid=\"3\" xid0=\"-1\" xid1=\"-1\" xid2=\"-1\" xid3=\"-1\" vt=\"3\" int=\"6\"/>"),
              KVAPI_OK);
    EXPECT_EQ(first.m_ValueInt, 5);
}

TEST(KvStatisticXml, NumbersIgnoreTheProcessLocale)
{
    // A locale with a decimal comma, where the system has one (the GUI sets the user's).
    const char* old = setlocale(LC_NUMERIC, nullptr);
    // The name is copied because the string returned by setlocale may be overwritten by the later
    // calls.
    const std::string saved = old != nullptr ? old : "C";
    // Stops at the first locale that the system accepts. Where none is installed the locale stays
    // as it was, and the test then checks plain number handling.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"})
        if (setlocale(LC_NUMERIC, name) != nullptr)
            break;
    const std::u16string text = Written(With(268, [](auto& s) { s.SetValueDouble(-35.5); }));
    KvStatistic back;
    const KVAPI_RESULT r = back.FromXml(text);
    // The old locale is restored before the assertions: ASSERT_EQ returns from the test when it
    // fails, and the decimal comma would then stay in force for the tests that follow.
    setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_NE(text.find(u"dbl=\"-35.5\""), std::u16string::npos);
    ASSERT_EQ(r, KVAPI_OK);
    EXPECT_EQ(back.m_ValueDouble, -35.5);
}

TEST(KvStatisticXml, RecordVectors)
{
    // Lists are written in list order and read back in it.
    KvT2L1Data t2;
    t2.m_L1Post.m_Plps = {T2Plp(0), T2Plp(1), T2Plp(2)};
    t2.m_L1Post.m_Plps[0].m_PlpId = 0;
    t2.m_L1Post.m_Plps[1].m_PlpId = 1;
    t2.m_L1Post.m_Plps[2].m_PlpId = 2;
    t2.m_L1Post.m_Rfs = {{0, 1}, {1, 2}, {2, 3}};
    t2.m_L1Post.m_AuxStreams = {{1, 0}, {2, 0}};
    std::u16string text;
    ASSERT_EQ(t2.ToXml(text), KVAPI_OK);
    // Searching for the raw text works because pid is the first attribute written in a plpl1
    // element.
    const size_t p0 = text.find(u"<plpl1 pid=\"0\"");
    const size_t p1 = text.find(u"<plpl1 pid=\"1\"");
    const size_t p2 = text.find(u"<plpl1 pid=\"2\"");
    // Checking p2 is enough. npos is the largest size_t, so p0 < p1 < p2 with p2 found means that
    // all three were found.
    ASSERT_NE(p2, std::u16string::npos);
    EXPECT_LT(p0, p1);
    EXPECT_LT(p1, p2);
    KvT2L1Data back;
    ASSERT_EQ(back.FromXml(text), KVAPI_OK);
    EXPECT_EQ(back, t2);

    // ISDB-T: at most three layers; with fewer, the others keep their values.
    KvIsdbtParsData held;
    // The sevens mark the third layer, so that a place the document does not mention can be told
    // from one that was reset.
    held.m_Layers[2] = {7, 7, 7, 7};
    const std::u16string attrs = u"<isdbtpars bt=\"1\" tm=\"2\" gi=\"3\" prx=\"4\"><layers>";
    // lay(2) gives one isdbtlay element with all four attributes set to 2.
    auto lay = [](int v) {
        const std::u16string n = WidenAscii(std::to_string(v));
        return u"<isdbtlay segm=\"" + n + u"\" mod=\"" + n + u"\" cr=\"" + n + u"\" ti=\"" + n + u"\"/>";
    };
    KvIsdbtParsData four = held;
    // The fourth layer does not fail the read; the third place ends up with the values of lay(3),
    // not of lay(4).
    ASSERT_EQ(four.FromXml(attrs + lay(1) + lay(2) + lay(3) + lay(4) + u"</layers></isdbtpars>"), KVAPI_OK);
    EXPECT_EQ(four.m_Layers[0], (KvIsdbtLayer{1, 1, 1, 1}));
    EXPECT_EQ(four.m_Layers[2], (KvIsdbtLayer{3, 3, 3, 3}));
    KvIsdbtParsData two = held;
    ASSERT_EQ(two.FromXml(attrs + lay(1) + lay(2) + u"</layers></isdbtpars>"), KVAPI_OK);
    EXPECT_EQ(two.m_Layers[1], (KvIsdbtLayer{2, 2, 2, 2}));
    EXPECT_EQ(two.m_Layers[2], (KvIsdbtLayer{7, 7, 7, 7}));
    EXPECT_EQ(two.m_BroadcastType, 1);

    // A layer element that is there is read whole: its missing attribute fails the read.
    KvIsdbtParsData bad = held;
    // The attribute ti is missing from the only layer. The attributes bt to prx ahead of it were
    // complete, yet they must not show in the record either, as the next line checks.
    EXPECT_EQ(bad.FromXml(attrs + u"<isdbtlay segm=\"1\" mod=\"1\" cr=\"1\"/></layers></isdbtpars>"), KVAPI_E_INTERNAL);
    EXPECT_EQ(bad, held);

    // FEC blocks and the notch.
    const KvPlpNumBlocks blocks{12, -3, 2147483647};
    ASSERT_EQ(blocks.ToXml(text), KVAPI_OK);
    // A negative number and the largest int32_t pass through unchanged; the form does not check
    // that the minimum is below the maximum.
    EXPECT_EQ(ParsedByLibxml(text), "t2plpblocks(nb=12,nbmin=-3,nbmax=2147483647)");
    KvPlpNumBlocks blocksBack;
    ASSERT_EQ(blocksBack.FromXml(text), KVAPI_OK);
    EXPECT_EQ(blocksBack, blocks);

    KvC2L1Part2Data c2;
    c2.m_Notches = {{10, 4}};
    ASSERT_EQ(c2.ToXml(text), KVAPI_OK);
    // The rest of the record is at its defaults, so only the fragment with the notch is compared.
    EXPECT_NE(ParsedByLibxml(text).find("nos(){no(nos=10,now=4)}"), std::string::npos);
    KvC2L1Part2Data c2Back;
    ASSERT_EQ(c2Back.FromXml(text), KVAPI_OK);
    EXPECT_EQ(c2Back.m_Notches, (std::vector<KvC2Notch>{{10, 4}}));

    // The software demodulator's flag and value do not travel.
    c2.m_Flag = true;
    c2.m_Value = 5;
    KvC2L1Part2Data held2;
    held2.m_Flag = true;
    held2.m_Value = 8;
    ASSERT_EQ(c2.ToXml(text), KVAPI_OK);
    // The document was written from a record with value 5, and the target keeps its 8. A record is
    // thus read on top of its present contents, whereas KvStatistic::FromXml starts from a fresh
    // statistic.
    ASSERT_EQ(held2.FromXml(text), KVAPI_OK);
    EXPECT_TRUE(held2.m_Flag);
    EXPECT_EQ(held2.m_Value, 8);
}

// Documents come from another process: a read that fails changes nothing.
TEST(KvStatisticXml, FailedReadsLeaveTheTargetAsItWas)
{
    KvStatistic held(770);
    KvT2L1Data t2;
    // The held statistic differs from a default one in its result, an extra id and a record with
    // two PLPs, so that an overwritten field or a lost record is noticed.
    t2.m_L1Post.m_Plps.resize(2);
    held.SetValueT2L1Data(t2);
    held.m_KvapiResult = 7;
    held.m_IdXtra[0] = 3;

    // The kvstat element is left open here; each case that uses it adds its children and the
    // closing tag.
    const std::u16string head = u"<kvstat res=\"0\" sid=\"770\" xid0=\"-1\" xid1=\"-1\" xid2=\"-1\" xid3=\"-1\" vt=\"6\">";
    const struct {
        const char* what;
        std::u16string text;
        KVAPI_RESULT expected;
    } cases[] = {
        {"no kvstat", u"<kvstatx/>", KVAPI_E_INTERNAL},
        {"empty", u"", KVAPI_E_INTERNAL},
        {"no xid3", u"<kvstat res=\"1\" sid=\"3\" xid0=\"0\" xid1=\"0\" xid2=\"0\" vt=\"3\" int=\"1\"/>", KVAPI_E_INTERNAL},
        {"empty vt", u"<kvstat res=\"1\" sid=\"3\" xid0=\"0\" xid1=\"0\" xid2=\"0\" xid3=\"0\" vt=\"\" int=\"1\"/>", KVAPI_E_INTERNAL},
        {"no int", u"<kvstat res=\"1\" sid=\"3\" xid0=\"0\" xid1=\"0\" xid2=\"0\" xid3=\"0\" vt=\"3\"/>", KVAPI_E_INTERNAL},
        {"vt 22", u"<kvstat res=\"1\" sid=\"3\" xid0=\"0\" xid1=\"0\" xid2=\"0\" xid3=\"0\" vt=\"22\"/>", KVAPI_E_INVALID_TYPE},
        {"t2p1 missing", head + u"<t2datal1><t2l1pre/></t2datal1></kvstat>", KVAPI_E_INTERNAL},
        {"parts out of order", head + u"<t2datal1><t2l1pre/><t2p1 vld=\"1\" fft=\"1\" mis=\"1\" fef=\"1\" prof=\"1\"/>"
                                      u"</t2datal1></kvstat>",
         KVAPI_E_INTERNAL},
        {"plpl1 without spf", head + u"<t2datal1><t2p1 vld=\"1\" fft=\"1\" mis=\"1\" fef=\"1\" prof=\"1\"/>" +
                                  [] {
                                      // Builds a complete t2l1pre, so that the read gets as far as
                                      // the plpl1 element. That one has just its pid, and it sits
                                      // three levels below t2datal1, which shows that a failure
                                      // deep inside is passed up.
                                      std::u16string pre = u"<t2l1pre vld=\"1\"";
                                      for (const char* n : kT2Pre)
                                          pre += u" " + WidenAscii(n) + u"=\"1\"";
                                      return pre + u"/>";
                                  }() +
                                  u"<t2l1post vld=\"1\" nss=\"1\" np=\"1\" na=\"1\" ft=\"1\" fl=\"1\" fi=\"1\"><rfs/><plps>"
                                  u"<plpl1 pid=\"1\"/></plps><auxs/></t2l1post></t2datal1></kvstat>",
         KVAPI_E_INTERNAL},
    };
    for (const auto& c : cases) {
        // Each case starts from its own copy, so a target changed by one case cannot hide or cause
        // a failure in the next. Equality takes in the contents of the record as well.
        KvStatistic s(held);
        EXPECT_EQ(s.FromXml(c.text), c.expected) << c.what;
        EXPECT_EQ(s, held) << c.what;
    }

    // Record readers.
    KvC2L1Part2Data c2;
    // The network id 5 and the two slices differ from what the documents below contain, where nw
    // is 1, so a partly applied read would be visible.
    c2.m_NetworkId = 5;
    c2.m_DataSlices.resize(2);
    // This opening tag has every attribute, which leaves the containers as the one thing that can
    // be wrong in the cases that use it.
    const std::u16string c2head = u"<c2l1p2 nw=\"1\" c2=\"1\" sf=\"1\" bw=\"1\" gu=\"1\" fl=\"1\" ch=\"1\" nn=\"1\" rt=\"1\" nd=\"1\">";
    const std::u16string slice = u"<dsl1p2 did=\"1\" tu=\"1\" ol=\"1\" or=\"1\" ti=\"1\" dt=\"1\" fhd=\"1\" cc=\"1\" ln=\"1\" np=\"1\">";
    const std::pair<const char*, std::u16string> c2cases[] = {
        {"no element", u"<c2psd np=\"1\"/>"},
        {"no nd", u"<c2l1p2 nw=\"1\" c2=\"1\" sf=\"1\" bw=\"1\" gu=\"1\" fl=\"1\" ch=\"1\" nn=\"1\" rt=\"1\"><dss/><nos/></c2l1p2>"},
        {"no nos", c2head + u"<dss/></c2l1p2>"},
        {"no dss", c2head + u"<nos/></c2l1p2>"},
        {"notch without width", c2head + u"<dss/><nos><no nos=\"1\"/></nos></c2l1p2>"},
        {"slice without plps", c2head + u"<dss>" + slice + u"</dsl1p2></dss><nos/></c2l1p2>"},
        {"second plp bad", c2head + u"<dss>" + slice +
                               u"<plps><plpl1p2 pid=\"1\" bnd=\"1\" pt=\"1\" pl=\"1\" gid=\"1\" st=\"1\" fec=\"1\" mod=\"1\" cr=\"1\" "
                               u"rp=\"1\" tsid=\"1\" onw=\"1\"/><plpl1p2 pid=\"2\"/></plps></dsl1p2></dss><nos/></c2l1p2>"},
    };
    // An empty list still needs its container: leaving out dss, nos or the plps of a slice is a
    // failure. In the last case the first PLP is complete and the second breaks off, and the
    // record must not keep the first one either.
    for (const auto& [what, text] : c2cases) {
        KvC2L1Part2Data r = c2;
        EXPECT_EQ(r.FromXml(text), KVAPI_E_INTERNAL) << what;
        EXPECT_EQ(r, c2) << what;
    }
    KvS2IsiList isis{{1, 2}};
    // The first id, 5, is readable and the second element has none. The list stays at {1, 2}, so
    // numbers are not put into the target one by one.
    EXPECT_EQ(isis.FromXml(u"<s2Isi><s2IsiIds id=\"5\"/><s2IsiIds/></s2Isi>"), KVAPI_E_INTERNAL);
    EXPECT_EQ(isis, (KvS2IsiList{{1, 2}}));
    KvS2IsiSigData sig{1, 2, {{}}};
    // The attributes are complete and the s2pls container is missing, which fails the read.
    EXPECT_EQ(sig.FromXml(u"<s2isidata id=\"1\" fcnt=\"2\"/>"), KVAPI_E_INTERNAL);
    EXPECT_EQ(sig, (KvS2IsiSigData{1, 2, {{}}}));
}

// ---- Arrays ---------------------------------------------------------------------------------------

namespace {

// The text is composed by hand and not with ToXml, so the array reader is tested independently of
// the writer.
std::u16string IntStat(int32_t id, int32_t value)
{
    return u"<kvstat res=\"0\" sid=\"" + WidenAscii(std::to_string(id)) + u"\" xid0=\"-1\" xid1=\"-1\" xid2=\"-1\" xid3=\"-1\" vt=\"3\" int=\"" +
           WidenAscii(std::to_string(value)) + u"\"/>";
}

}  // namespace

TEST(KvStatisticXml, ArraysFromXml)
{
    // A line break separates the first two elements and nothing the last two; both ways have to be
    // accepted.
    const std::u16string three = IntStat(3, 1) + u"\r\n" + IntStat(5, 2) + IntStat(8, 3);

    // The reader allocates when it is given no array.
    KvStatistic* stats = nullptr;
    int32_t count = 0;
    ASSERT_EQ(StatisticsFromXml(three, stats, count), KVAPI_OK);
    ASSERT_NE(stats, nullptr);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(stats[0].m_StatisticId, 3);
    EXPECT_EQ(stats[2].m_ValueInt, 3);
    // The array was allocated by StatisticsFromXml and belongs to the caller from then on.
    delete[] stats;

    // A caller's array that is too short.
    KvStatistic two[2] = {KvStatistic(3), KvStatistic(5)};
    // The parameter is a reference to a pointer, which an array cannot bind to, so a separate
    // pointer variable is needed. It must still point to two afterwards.
    KvStatistic* caller = two;
    count = 2;
    EXPECT_EQ(StatisticsFromXml(three, caller, count), KVAPI_E_BUF_TOO_SMALL);
    // The capacity passed in is left alone; the three that would be needed are not reported
    // through count.
    EXPECT_EQ(count, 2);
    EXPECT_EQ(caller, two);

    // A caller's array that is long enough: filled from the front, the rest untouched.
    KvStatistic four[4];
    // The last entry gets a record of its own. Three statistics arrive for four places, and
    // comparing this one with its copy shows that it was neither cleared nor overwritten.
    four[3].SetId(770);
    four[3].SetValueT2L1Data({});
    const KvStatistic fourth = four[3];
    caller = four;
    count = 4;
    ASSERT_EQ(StatisticsFromXml(three, caller, count), KVAPI_OK);
    // count goes from the capacity 4 to the 3 statistics actually read.
    EXPECT_EQ(count, 3);
    EXPECT_EQ(four[1].m_StatisticId, 5);
    EXPECT_EQ(four[3], fourth);

    // No kvstat at all: an allocated empty array.
    stats = nullptr;
    // Starting from 9 shows that count is set to 0 and not just left alone.
    count = 9;
    ASSERT_EQ(StatisticsFromXml(u"<none/>", stats, count), KVAPI_OK);
    EXPECT_EQ(count, 0);
    EXPECT_NE(stats, nullptr);
    // Even the array of length 0 was allocated with new[] and has to be given back.
    delete[] stats;

    // One statistic failing: count 0, the caller's statistics as they were, an array of our own freed.
    const std::u16string bad = IntStat(3, 1) + u"<kvstat res=\"0\" sid=\"3\"/>" + IntStat(8, 3);
    // The middle element of bad lacks the extra ids and vt. The first one reads without trouble,
    // so this exercises a failure after part of the run has already been taken in.
    stats = nullptr;
    count = 5;
    EXPECT_EQ(StatisticsFromXml(bad, stats, count), KVAPI_E_INTERNAL);
    EXPECT_EQ(stats, nullptr);
    EXPECT_EQ(count, 0);
    KvStatistic mine[3] = {KvStatistic(512), KvStatistic(770), KvStatistic(264)};
    mine[1].SetValueT2L1Data({});
    const KvStatistic mine1 = mine[1];
    caller = mine;
    // A capacity of 3 fits the run, so the failure comes from reading the second element and not
    // from the size check, which would have left count at 3.
    count = 3;
    EXPECT_EQ(StatisticsFromXml(bad, caller, count), KVAPI_E_INTERNAL);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(mine[0], KvStatistic(512));
    EXPECT_EQ(mine[1], mine1);
}

TEST(KvStatisticXml, ArraysToXml)
{
    std::u16string text = u"old";
    // The count is looked at before the pointer, so a null array is accepted as long as nothing is
    // to be written from it.
    EXPECT_EQ(StatisticsToXml(nullptr, 0, text), KVAPI_OK);
    EXPECT_TRUE(text.empty());

    KvStatistic a[3] = {KvStatistic(3), KvStatistic(781), KvStatistic(5)};
    a[0].SetValueInt(1);
    // With a record attached, type 17 cannot be written. The statistic before it can, so the
    // failure comes after one element was already composed.
    a[1].SetValueAtsc3L1Data({});
    text = u"old";
    EXPECT_EQ(StatisticsToXml(a, 3, text), KVAPI_E_NOT_SUPPORTED);
    // Neither old nor the element of a[0] is left over. The array writer clears its output first,
    // in contrast to ToXml on a single statistic.
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(StatisticsToXml(a, -1, text), KVAPI_OK);
    // With a positive count the null pointer is an error; -1 in the line above was treated like an
    // empty run.
    EXPECT_EQ(StatisticsToXml(nullptr, 2, text), KVAPI_E_INVALID_BUF);

    // Without its record the ATSC 3.0 statistic is a plain request; libxml2 finds the run in order.
    a[1].SetId(781);
    // a[2] was never given a value, and its int is written as 0. An int statistic has no empty
    // form, unlike the structured one in the middle, which goes out without a child.
    ASSERT_EQ(StatisticsToXml(a, 3, text), KVAPI_OK);
    EXPECT_EQ(RunParsedByLibxml(text),
              "kvstat(res=0,sid=3,xid0=-1,xid1=-1,xid2=-1,xid3=-1,vt=3,int=1),"
              "kvstat(res=0,sid=781,xid0=-1,xid1=-1,xid2=-1,xid3=-1,vt=17),"
              "kvstat(res=0,sid=5,xid0=-1,xid1=-1,xid2=-1,xid3=-1,vt=3,int=0)");
}

// ---- Documents written by libxml2 ---------------------------------------------------------------

TEST(KvStatisticXml, DocumentsWrittenByLibxmlAreRead)
{
    // A kvstat with a C2 record: attributes in reverse order, indentation, a declaration, numbers
    // with white space and signs.
    xmlDoc* doc = xmlNewDoc(BAD_CAST "1.0");
    xmlNode* st = xmlNewNode(nullptr, BAD_CAST "kvstat");
    xmlDocSetRootElement(doc, st);
    for (const char* a : {"vt=4", "xid3=-1", "xid2=-1", "xid1=-1", "xid0= 2", "sid=+768", "res=0"}) {
        // Each entry is split at its first equals sign. The temporary strings last until the end
        // of the xmlNewProp call, which is enough because libxml2 copies the name and the value.
        const std::string s(a);
        const size_t eq = s.find('=');
        xmlNewProp(st, BAD_CAST s.substr(0, eq).c_str(), BAD_CAST s.substr(eq + 1).c_str());
    }
    xmlNode* c2 = xmlNewChild(st, nullptr, BAD_CAST "c2l1p2", nullptr);
    for (const char* n : {"nd", "rt", "nn", "ch", "fl", "gu", "bw", "sf", "c2", "nw"})
        xmlNewProp(c2, BAD_CAST n, BAD_CAST " 7");
    // The notch container before the slices.
    xmlNode* nos = xmlNewChild(c2, nullptr, BAD_CAST "nos", nullptr);
    xmlNode* no = xmlNewChild(nos, nullptr, BAD_CAST "no", nullptr);
    xmlNewProp(no, BAD_CAST "now", BAD_CAST "4");
    xmlNewProp(no, BAD_CAST "nos", BAD_CAST "10");
    xmlNode* dss = xmlNewChild(c2, nullptr, BAD_CAST "dss", nullptr);
    // All attributes of a slice are its index. The empty plps child is added because a slice
    // without that container fails to read.
    for (int i = 0; i < 2; ++i) {
        xmlNode* ds = xmlNewChild(dss, nullptr, BAD_CAST "dsl1p2", nullptr);
        for (const char* n : kDsl1p2)
            xmlNewProp(ds, BAD_CAST n, BAD_CAST std::to_string(i).c_str());
        xmlNewChild(ds, nullptr, BAD_CAST "plps", nullptr);
    }
    xmlChar* mem = nullptr;
    int size = 0;
    // The last argument asks for indentation, which puts white space between the elements; the
    // reader has to find the children in spite of it. The text also begins with the XML
    // declaration.
    xmlDocDumpFormatMemory(doc, &mem, &size, 1);
    const std::string text(reinterpret_cast<const char*>(mem), static_cast<size_t>(size));
    xmlFree(mem);

    KvStatistic s;
    ASSERT_EQ(s.FromXml(WidenAscii(text)), KVAPI_OK) << text;
    EXPECT_EQ(s.m_StatisticId, 768);
    EXPECT_EQ(s.m_IdXtra[0], 2);
    KvC2L1Part2Data* r = nullptr;
    ASSERT_EQ(s.GetValueC2L1Part2Data(r), KVAPI_OK);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->m_NetworkId, 7);
    // nd says 7 while two slices follow. The count is read as a plain number and is not checked
    // against the list.
    EXPECT_EQ(r->m_NumDslice, 7);
    EXPECT_EQ(r->m_Notches, (std::vector<KvC2Notch>{{10, 4}}));
    ASSERT_EQ(r->m_DataSlices.size(), 2u);
    EXPECT_EQ(r->m_DataSlices[0].m_DsliceId, 0);
    EXPECT_EQ(r->m_DataSlices[1].m_DsliceNumPlp, 1);

    // A run of kvstat elements, each serialised by libxml2 with its own formatting.
    std::string run;
    for (int i = 0; i < 3; ++i) {
        // These nodes are created on their own and not linked into doc, so xmlFreeDoc would not
        // reach them; each is freed separately at the end of its round.
        xmlNode* k = xmlNewNode(nullptr, BAD_CAST "kvstat");
        xmlNewProp(k, BAD_CAST "int", BAD_CAST std::to_string(10 * i).c_str());
        // Of the names in this list vt alone begins with v, so it gets 3, the int type, and the
        // others get 0. The value attribute int was added first and so stands ahead of vt, which
        // the reader must not mind.
        for (const char* a : {"vt", "xid3", "xid2", "xid1", "xid0", "res"})
            xmlNewProp(k, BAD_CAST a, BAD_CAST(a[0] == 'v' ? "3" : "0"));
        xmlNewProp(k, BAD_CAST "sid", BAD_CAST "3");
        xmlBuffer* buf = xmlBufferCreate();
        xmlNodeDump(buf, doc, k, 1, 1);
        run += "\n  " + std::string(reinterpret_cast<const char*>(xmlBufferContent(buf)));
        xmlBufferFree(buf);
        xmlFreeNode(k);
    }
    // The document is kept until here because xmlNodeDump takes it as an argument in the loop
    // above.
    xmlFreeDoc(doc);
    KvStatistic* stats = nullptr;
    int32_t count = 0;
    ASSERT_EQ(StatisticsFromXml(WidenAscii(run), stats, count), KVAPI_OK) << run;
    ASSERT_EQ(count, 3);
    EXPECT_EQ(stats[2].m_ValueInt, 20);
    delete[] stats;
}

// ---- Round trips of random records -------------------------------------------------------------

namespace {

// Makes records and statistics with random contents from one generator. The braced lists evaluate
// their elements from left to right, so the same seed fills the same fields with the same values
// from run to run.
class RandomRecords {
public:
    explicit RandomRecords(uint32_t seed) : m_Rng(seed) {}

    int32_t I()
    {
        // The limits now and then: they must travel too.
        switch (std::uniform_int_distribution<int>(0, 9)(m_Rng)) {
        case 0: return KVAPI_STAT_NOT_SET;
        case 1: return 2147483647;
        // Two draws out of ten give one of the int32_t limits; the other eight come from a range
        // with both signs.
        default: return std::uniform_int_distribution<int32_t>(-100000, 100000000)(m_Rng);
        }
    }
    bool B() { return std::uniform_int_distribution<int>(0, 1)(m_Rng) == 1; }
    // The upper bound is included, so lists have 0 to 4 elements and empty lists are among them.
    size_t N(size_t hi = 4) { return std::uniform_int_distribution<size_t>(0, hi)(m_Rng); }
    // Decimal texts of at most six significant digits, so that the double survives the text form.
    double D()
    {
        const std::string text = std::to_string(std::uniform_int_distribution<int>(-999999, 999999)(m_Rng)) + "e" +
                                 std::to_string(std::uniform_int_distribution<int>(-30, 30)(m_Rng));
        // For example 123456e-3 becomes 123.456, which six significant digits reproduce exactly.
        // With more digits the value would be rounded when written, and comparing the round trip
        // for equality would fail.
        return std::strtod(text.c_str(), nullptr);
    }

    // Takes a pointer to one of the member functions below and calls it once for each element, so
    // the same helper serves lists of every record kind.
    template <class T>
    std::vector<T> List(T (RandomRecords::*make)())
    {
        std::vector<T> v(N());
        for (T& x : v)
            x = (this->*make)();
        return v;
    }

    KvC2PlpL1Part2 C2Plp() { return {I(), I(), I(), I(), I(), I(), I(), I(), I(), I(), I(), I()}; }
    KvC2DataSlice Slice() { return {I(), I(), I(), I(), I(), I(), I(), I(), I(), I(), List(&RandomRecords::C2Plp)}; }
    KvC2Notch Notch() { return {I(), I()}; }
    KvC2L1Part2Data C2()
    {
        // The flag and value stay at their defaults: they do not travel.
        return {I(), I(), I(), I(), I(), I(), I(), I(), false, 0, I(), List(&RandomRecords::Slice), I(), List(&RandomRecords::Notch)};
    }
    KvC2PlpSigEntry SigEntry() { return {I(), I(), I(), I(), I()}; }
    KvC2PlpSigData Sig() { return {I(), List(&RandomRecords::SigEntry)}; }
    KvT2PlpL1Data T2Plp()
    {
        return {I(), I(), I(), I(), I(), I(), I(), I(), I(), I(), I(), I(), I(), I(), I(), I(), I(), I(), I(), I(), I()};
    }
    KvT2RfEntry Rf() { return {I(), I()}; }
    KvT2AuxStream Aux() { return {I(), I()}; }
    KvT2L1Data T2()
    {
        KvT2L1Data t;
        t.m_P1 = {B(), I(), I(), I(), I()};
        t.m_L1Pre = {B(), I(), I(), I(), I(), I(), I(), I(), I(), I(), I(), I(), I(), I(), I(), I(), I(), I(), I(), I(), I(), I(), I(), I(), I(), I(), I()};
        t.m_L1Post = {B(), I(), I(), I(), List(&RandomRecords::Rf), I(), I(), I(), List(&RandomRecords::T2Plp),
                      List(&RandomRecords::Aux)};
        return t;
    }
    KvIsdbtLayer Layer() { return {I(), I(), I(), I()}; }
    // The layers are a fixed array, so all three are filled each time; the vectors elsewhere vary
    // in length.
    KvIsdbtParsData Isdbt() { return {I(), I(), I(), I(), {Layer(), Layer(), Layer()}}; }
    KvMaData Ma() { return {B(), B(), I(), I(), I(), I()}; }
    KvPlpNumBlocks Blocks() { return {I(), I(), I()}; }
    KvTpsInfo Tps() { return {I(), I(), I(), I(), I(), I(), I(), I(), I(), I(), I(), I(), I()}; }
    int32_t Isi() { return I(); }
    KvS2IsiList Isis() { return {List(&RandomRecords::Isi)}; }
    KvS2PlsData Pls() { return {I(), I(), I(), I(), I()}; }
    KvS2IsiSigData S2Sig() { return {I(), I(), List(&RandomRecords::Pls)}; }

    // A statistic of a value type that travels, with random contents (now and then without its record).
    KvStatistic Stat()
    {
        // These ids reach the bool, double and int types and each of the nine structured types
        // that have an XML form. With id 0 no value is set.
        static const int32_t ids[] = {512, 264, 262, 768, 769, 770, 771, 773, 775, 779, 784, 785, 0};
        // N includes its upper bound, so the largest index is one less than the size of the table.
        KvStatistic s(ids[N(std::size(ids) - 1)]);
        s.m_KvapiResult = std::uniform_int_distribution<uint32_t>()(m_Rng);
        for (int32_t& x : s.m_IdXtra)
            x = I();
        // One time in six a structured type stays without its record, so that statistics in the
        // form of a request take part in the round trips.
        const bool record = N(5) != 0;
        switch (s.m_ValueType) {
        case KVAPI_STAT_VT_BOOL: s.SetValueBool(B()); break;
        case KVAPI_STAT_VT_DOUBLE: s.SetValueDouble(D()); break;
        case KVAPI_STAT_VT_INT: s.SetValueInt(I()); break;
        case KVAPI_STAT_VT_C2L1P2: if (record) s.SetValueC2L1Part2Data(C2()); break;
        case KVAPI_STAT_VT_C2PLPSIG: if (record) s.SetValueC2PlpSigData(Sig()); break;
        case KVAPI_STAT_VT_T2L1: if (record) s.SetValueT2L1Data(T2()); break;
        case KVAPI_STAT_VT_ISDBTPARS: if (record) s.SetValueIsdbtParsData(Isdbt()); break;
        case KVAPI_STAT_VT_MADATA: if (record) s.SetValueMaData(Ma()); break;
        case KVAPI_STAT_VT_PLPBLOCKS: if (record) s.SetValuePlpNumBlocks(Blocks()); break;
        case KVAPI_STAT_VT_TPSINFO: if (record) s.SetValueTpsInfo(Tps()); break;
        // These two types have no setter, so the record is attached directly. That is possible
        // here because the constructor has already set the matching m_ValueType from the id.
        case KVAPI_STAT_VT_S2ISI: if (record) s.m_pRecord = new KvS2IsiList(Isis()); break;
        case KVAPI_STAT_VT_S2ISISIG: if (record) s.m_pRecord = new KvS2IsiSigData(S2Sig()); break;
        default: break;
        }
        return s;
    }

private:
    std::mt19937 m_Rng;
};

template <class T>
void ExpectRecordRoundTrip(const T& r, const char* what)
{
    std::u16string text;
    ASSERT_EQ(r.ToXml(text), KVAPI_OK) << what;
    // An empty result stands for a text that libxml2 could not parse, so the reading below is
    // tried on well-formed text.
    ASSERT_FALSE(ParsedByLibxml(text).empty()) << what << ": " << NarrowAscii(text);
    // The record read into starts at its defaults, so a field that the form leaves out would
    // differ from a random one. This is why C2() keeps the flag and value at their defaults.
    T back;
    ASSERT_EQ(back.FromXml(text), KVAPI_OK) << what << ": " << NarrowAscii(text);
    EXPECT_EQ(back, r) << what << ": " << NarrowAscii(text);
}

}  // namespace

TEST(KvStatisticXml, RandomRecordsRoundTrip)
{
    // A fixed seed makes a failing record come up again on the next run.
    RandomRecords rnd(20240611);
    for (int round = 0; round < 40; ++round) {
        // Records with ToXml and FromXml of their own are tested one by one. Smaller pieces such
        // as the notch or the T2 parts are covered inside the records that contain them.
        ExpectRecordRoundTrip(rnd.C2(), "c2l1p2");
        ExpectRecordRoundTrip(rnd.Slice(), "dsl1p2");
        ExpectRecordRoundTrip(rnd.C2Plp(), "plpl1p2");
        ExpectRecordRoundTrip(rnd.Sig(), "c2psd");
        ExpectRecordRoundTrip(rnd.SigEntry(), "c2ps");
        ExpectRecordRoundTrip(rnd.T2(), "t2datal1");
        ExpectRecordRoundTrip(rnd.T2Plp(), "plpl1");
        ExpectRecordRoundTrip(rnd.Isdbt(), "isdbtpars");
        ExpectRecordRoundTrip(rnd.Layer(), "isdbtlay");
        ExpectRecordRoundTrip(rnd.Ma(), "t2c2madata");
        ExpectRecordRoundTrip(rnd.Blocks(), "t2plpblocks");
        ExpectRecordRoundTrip(rnd.Tps(), "ttpsinfo");
        ExpectRecordRoundTrip(rnd.Isis(), "s2Isi");
        ExpectRecordRoundTrip(rnd.S2Sig(), "s2isidata");
        ExpectRecordRoundTrip(rnd.Pls(), "s2plsdata");
    }
}

TEST(KvStatisticXml, RandomStatisticsRoundTripAloneAndInArrays)
{
    RandomRecords rnd(77);
    for (int round = 0; round < 30; ++round) {
        std::vector<KvStatistic> stats;
        // N is called once, in the initialiser, so the number of statistics is fixed before the
        // loop starts. It may be 0, which tests the empty run.
        for (size_t i = rnd.N(6); i > 0; --i)
            stats.push_back(rnd.Stat());
        for (const KvStatistic& s : stats) {
            const std::u16string text = Written(s);
            // The target begins as a bool statistic, so its id and type have to be replaced along
            // with the value.
            KvStatistic back(512);
            ASSERT_EQ(back.FromXml(text), KVAPI_OK) << NarrowAscii(text);
            EXPECT_EQ(back, s) << NarrowAscii(text);
        }
        std::u16string run;
        ASSERT_EQ(StatisticsToXml(stats.data(), static_cast<int32_t>(stats.size()), run), KVAPI_OK);
        // The text parses to nothing exactly when there was nothing to write.
        ASSERT_EQ(RunParsedByLibxml(run).empty(), stats.empty());
        KvStatistic* read = nullptr;
        int32_t count = 0;
        ASSERT_EQ(StatisticsFromXml(run, read, count), KVAPI_OK);
        ASSERT_EQ(count, static_cast<int32_t>(stats.size()));
        // Comparing by index checks the order of the run as well as the contents.
        for (int32_t i = 0; i < count; ++i)
            EXPECT_EQ(read[i], stats[static_cast<size_t>(i)]) << i;
        delete[] read;
    }
}
