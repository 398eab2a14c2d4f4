/*
 * Tests a parameter set that holds a modulation code and the one record belonging to that code.
 * The cases follow the set through choosing a type, reading defaults, copying, checking validity,
 * and going to and from a type with three integers. A constant table drives the test of accepted
 * codes, while small builders make a set of a given type for the other tests to alter. The tests
 * share no changing state, so they can run in any order.
 */
#include <kvapi/KvDemodPars.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace Kvapi;

namespace {

// Every code the demodulation side accepts, with the accessor that must answer for it.
enum class Rec { DvbS, Qam, DvbT, Atsc, DvbT2, Isdbt, Iq, Iq2954, DvbS2, DvbC2, Dab, Atsc3 };

struct TypeCase {
    ModulationType type;
    Rec rec;
};

// Several codes can lead to one record: 15 and 78126315 both give Iq, and 37 gives DvbS2 although
// it refuses a code rate of 2 that 33 accepts. A new code belongs here, and a new kind of record
// also needs a line in Rec, RecordsPresent and Holds.
const TypeCase kTypes[] = {
    {0, Rec::DvbS},   {3, Rec::Qam},    {4, Rec::Qam},    {5, Rec::Qam},     {6, Rec::Qam},
    {7, Rec::Qam},    {8, Rec::Qam},    {54, Rec::Qam},   {9, Rec::DvbT},    {10, Rec::Atsc},
    {11, Rec::DvbT2}, {12, Rec::Isdbt}, {15, Rec::Iq},    {78126315, Rec::Iq}, {16, Rec::Iq2954},
    {32, Rec::DvbS2}, {33, Rec::DvbS2}, {34, Rec::DvbS2}, {35, Rec::DvbS2},  {37, Rec::DvbS2},
    {60, Rec::DvbS2}, {61, Rec::DvbS2}, {62, Rec::DvbS2}, {63, Rec::DvbS2},  {64, Rec::DvbS2},
    {65, Rec::DvbS2}, {66, Rec::DvbS2}, {67, Rec::DvbS2}, {52, Rec::DvbC2},  {53, Rec::Dab},
    {69, Rec::Atsc3},
};

// Each comparison adds 0 or 1, so the sum is 1 for a set type and 0 for an unset one. A sum of 2
// would mean that an old record outlived a change of type.
int RecordsPresent(const KvDemodPars& p)
{
    return (p.DvbS() != nullptr) + (p.Qam() != nullptr) + (p.DvbT() != nullptr) + (p.Atsc() != nullptr) +
           (p.DvbT2() != nullptr) + (p.Isdbt() != nullptr) + (p.Iq() != nullptr) + (p.Iq2954() != nullptr) +
           (p.DvbS2() != nullptr) + (p.DvbC2() != nullptr) + (p.Dab() != nullptr) + (p.Atsc3() != nullptr);
}

// Without a default label the compiler can warn when Rec gains a value that has no case here.
bool Holds(const KvDemodPars& p, Rec r)
{
    switch (r) {
    case Rec::DvbS: return p.DvbS() != nullptr;
    case Rec::Qam: return p.Qam() != nullptr;
    case Rec::DvbT: return p.DvbT() != nullptr;
    case Rec::Atsc: return p.Atsc() != nullptr;
    case Rec::DvbT2: return p.DvbT2() != nullptr;
    case Rec::Isdbt: return p.Isdbt() != nullptr;
    case Rec::Iq: return p.Iq() != nullptr;
    case Rec::Iq2954: return p.Iq2954() != nullptr;
    case Rec::DvbS2: return p.DvbS2() != nullptr;
    case Rec::DvbC2: return p.DvbC2() != nullptr;
    case Rec::Dab: return p.Dab() != nullptr;
    case Rec::Atsc3: return p.Atsc3() != nullptr;
    }
    return false;
}

// Uses EXPECT because the ASSERT macros return without a value and so do not compile in a function
// with a result. Pass an accepted code, since callers go on to dereference the record.
KvDemodPars Make(ModulationType type)
{
    KvDemodPars p;
    EXPECT_EQ(p.SetModType(type), KVAPI_OK);
    return p;
}

}  // namespace

TEST(KvDemodPars, EveryAcceptedCodeHoldsExactlyItsRecord)
{
    for (const TypeCase& c : kTypes) {
        KvDemodPars p;
        ASSERT_EQ(p.SetModType(c.type), KVAPI_OK) << c.type;
        EXPECT_EQ(p.GetModType(), c.type);
        EXPECT_TRUE(Holds(p, c.rec)) << c.type;
        EXPECT_EQ(RecordsPresent(p), 1) << c.type;
        // The predicates test the code alone.
        EXPECT_EQ(p.IsQam(), c.rec == Rec::Qam) << c.type;
        // True for two codes, 15 and 78126315, while the predicates below answer to a single code
        // each.
        EXPECT_EQ(p.IsIq(), c.rec == Rec::Iq) << c.type;
        EXPECT_EQ(p.IsIq2954(), c.type == 16);
        EXPECT_EQ(p.IsDvbT(), c.type == 9);
        EXPECT_EQ(p.IsAtsc(), c.type == 10);
        EXPECT_EQ(p.IsDvbT2(), c.type == 11);
        EXPECT_EQ(p.IsIsdbt(), c.type == 12);
        EXPECT_EQ(p.IsDvbC2(), c.type == 52);
        EXPECT_EQ(p.IsDab(), c.type == 53);
        EXPECT_EQ(p.IsAtsc3(), c.type == 69);
    }
}

TEST(KvDemodPars, UnknownAndModulatorOnlyCodesLeaveTheObjectUnset)
{
    // The values sit in the gaps between accepted codes, such as 68 and 70 around 69, and at the
    // limits of int32_t. The code -1 is left out because the FromModControl vectors expect it to
    // succeed as the unset type.
    for (ModulationType t : {1, 2, 13, 14, 17, 31, 36, 38, 48, 49, 50, 51, 55, 56, 57, 58, 59, 68, 70, 71, 78126316,
                             std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()}) {
        // Starting from DVB-T shows that a refused code also drops the earlier type and record. A
        // fresh object would pass even if SetModType did nothing but return the error.
        KvDemodPars p = Make(9);
        EXPECT_EQ(p.SetModType(t), KVAPI_E_INVALID_MODTYPE) << t;
        EXPECT_EQ(p.GetModType(), -1) << t;
        EXPECT_EQ(RecordsPresent(p), 0) << t;
    }
    KvDemodPars fresh;
    EXPECT_EQ(fresh.GetModType(), -1);
    EXPECT_EQ(RecordsPresent(fresh), 0);
    EXPECT_EQ(fresh.CheckValidity(), KVAPI_E_INVALID_MODTYPE);
}

// Defaults differ by standard: the symbol rate starts at -1 for DVB-S2 but at 0 for DVB-S. They
// need not be valid either, as ISDB-T starts with 0 segments, which CheckValidity refuses.
TEST(KvDemodPars, DefaultsAreDefinedForEveryField)
{
    const KvDemodPars s2 = Make(33);
    EXPECT_FALSE(s2.DvbS2()->m_Am);
    EXPECT_EQ(s2.DvbS2()->m_Hm, 5);
    EXPECT_TRUE(s2.DvbS2()->m_Modcods.empty());
    EXPECT_EQ(s2.DvbS2()->m_SymbolRate, -1);
    EXPECT_EQ(s2.DvbS2()->m_CodeRate, 0);
    // The temporary set lives to the end of the full expression, so its record can be read here
    // but its pointer must not be kept for a later statement.
    EXPECT_EQ(Make(12).Isdbt()->m_SubChannel, 22);
    EXPECT_EQ(Make(12).Isdbt()->m_NumSegments, 0);
    EXPECT_EQ(Make(0).DvbS()->m_SymbolRate, 0);
    EXPECT_TRUE(Make(16).Iq2954()->m_FilterCoefs.empty());
    EXPECT_EQ(Make(16).Iq2954()->m_ScaleFactor, 0.0);
    EXPECT_FALSE(Make(69).Atsc3()->m_Flag);
}

TEST(KvDemodPars, SameTypeKeepsTheRecordAnotherTypeResetsIt)
{
    // Codes 6 and 7 use the same kind of record, yet the change must bring the annex back from 3
    // to 0. The code decides, not the kind of record, so fields have to be set after SetModType.
    KvDemodPars p = Make(6);
    p.Qam()->m_Annex = 3;
    EXPECT_EQ(p.SetModType(6), KVAPI_OK);
    EXPECT_EQ(p.Qam()->m_Annex, 3);
    EXPECT_EQ(p.SetModType(7), KVAPI_OK);
    EXPECT_EQ(p.Qam()->m_Annex, 0);
}

TEST(KvDemodPars, CopiesAreDeepAndSelfAssignmentChangesNothing)
{
    KvDemodPars a = Make(34);
    a.DvbS2()->m_Modcods[{34, 3}] = {true, 42};
    KvDemodPars b(a);
    // The entry goes into the copy alone, so sizes 1 and 2 show two separate maps; with a shared
    // record both would be 2.
    b.DvbS2()->m_Modcods[{35, 4}] = {false, 1};
    EXPECT_EQ(a.DvbS2()->m_Modcods.size(), 1u);
    EXPECT_EQ(b.DvbS2()->m_Modcods.size(), 2u);

    KvDemodPars c = Make(16);
    c.Iq2954()->m_FilterCoefs = {{1, 0.5}, {2, -0.25}};
    // The target holds a DVB-T record first, so the assignment has to replace the kind of record
    // as well as copy the list.
    KvDemodPars d = Make(9);
    d = c;
    d.Iq2954()->m_FilterCoefs.push_back({3, 0.125});
    EXPECT_EQ(c.Iq2954()->m_FilterCoefs.size(), 2u);

    const KvDemodPars before = c;
    // The reference avoids the warning that compilers may give for a plain c = c. An assignment
    // that dropped its own record before copying would lose the coefficients and fail the
    // comparison.
    KvDemodPars& self = c;
    c = self;
    EXPECT_EQ(c, before);
}

TEST(KvDemodPars, QamAnnexPredicates)
{
    KvDemodPars p = Make(8);
    // Annexes 1 and 2 answer to one predicate and 3 to the other, while 0 and 4 lie just outside
    // that range and answer to neither.
    const struct { int32_t annex; bool ac; bool b; } cases[] = {{1, true, false}, {2, true, false}, {3, false, true},
                                                                {0, false, false}, {4, false, false}};
    for (const auto& c : cases) {
        p.Qam()->m_Annex = c.annex;
        EXPECT_EQ(p.IsQamAnnexAC(), c.ac) << c.annex;
        EXPECT_EQ(p.IsQamAnnexB(), c.b) << c.annex;
    }
    EXPECT_FALSE(Make(9).IsQamAnnexAC());
}

// ---- CheckValidity ----------------------------------------------------------------------------

namespace {

// Gives a set that passes CheckValidity, so a case can spoil one field and know which rule
// answers. Code 37 needs its own rate because it refuses 2, and -1 is still a valid symbol rate
// where -2 is not.
KvDemodPars ValidDvbS2(ModulationType type)
{
    KvDemodPars p = Make(type);
    auto* r = p.DvbS2();
    r->m_CodeRate = type == 37 ? 15 : 2;
    r->m_Pilots = 3;
    r->m_FrameCode = 12;
    r->m_SymbolRate = -1;
    return p;
}

// The coefficients stand at both ends of their range: -1.0 and 1.0 pass, while 1.5 is refused.
KvDemodPars ValidIq2954()
{
    KvDemodPars p = Make(16);
    auto* r = p.Iq2954();
    r->m_TunerStd = 4;
    r->m_TunerBandwidth = 7000000;
    r->m_FilterCoefs = {{0, -1.0}, {1, 1.0}};
    r->m_ScaleFactor = 1.0;
    return p;
}

}  // namespace

// CheckValidity reports the first rule that fails, so the expected codes also fix the order of the
// rules. The DVB-T cases walk through it: the default set fails on bandwidth, and with each field
// put right the error moves on to constellation, guard, interleaving and transmission mode.
TEST(KvDemodParsCheck, RowsInTheirOrder)
{
    // The text is printed on failure, but it also steers the loop below: a case with a NaN field
    // must have NaN in its text, or the comparison with the copy fails.
    struct Case {
        const char* what;
        KvDemodPars pars;
        KVAPI_RESULT expected;
    };
    auto with = [](ModulationType type, auto change) {
        KvDemodPars p = Make(type);
        change(p);
        return p;
    };
    // Starts from a valid set, so the error can be put down to the altered field, whereas the
    // helper above starts from defaults that may already break a rule.
    auto s2 = [](ModulationType type, auto change) {
        KvDemodPars p = ValidDvbS2(type);
        change(*p.DvbS2());
        return p;
    };
    auto iq2954 = [](auto change) {
        KvDemodPars p = ValidIq2954();
        change(*p.Iq2954());
        return p;
    };
    // NaN compares false with every number, so a range test written as v < -1 || v > 1 would let
    // it pass.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // DVB-S with rate 15 and inversion 0x20 must fail on the inversion, which shows that 15 itself
    // is an accepted rate. IQ bandwidth is not a plain range: 100000000 passes but 11000000 does
    // not. The modcod {32,5} is added after {63,1}, yet its rate error wins, so entries are
    // checked in key order and not in the order of adding.
    const Case cases[] = {
        {"dvbs default", Make(0), KVAPI_OK},
        {"dvbs rate 7", with(0, [](auto& p) { p.DvbS()->m_CodeRate = 7; }), KVAPI_E_INVALID_RATE},
        {"dvbs rate 15, inv 0x20", with(0, [](auto& p) { p.DvbS()->m_CodeRate = 15; p.DvbS()->m_SpecInv = 0x20; }), KVAPI_E_INVALID_MODPARS},
        {"dvbs symrate -2", with(0, [](auto& p) { p.DvbS()->m_SymbolRate = -2; }), KVAPI_E_INVALID_SYMRATE},
        {"qam7 annex 3", with(7, [](auto& p) { p.Qam()->m_Annex = 3; }), KVAPI_E_INVALID_J83ANNEX},
        {"qam annex 0", with(6, [](auto&) {}), KVAPI_E_INVALID_J83ANNEX},
        {"qam54 annex 3", with(54, [](auto& p) { p.Qam()->m_Annex = 3; }), KVAPI_E_INVALID_J83ANNEX},
        {"qam8 annex 3 il 11", with(8, [](auto& p) { p.Qam()->m_Annex = 3; p.Qam()->m_Interleaving = 11; }), KVAPI_E_INVALID_INTERLVNG},
        {"qam6 annex 3 il 14", with(6, [](auto& p) { p.Qam()->m_Annex = 3; p.Qam()->m_Interleaving = 14; }), KVAPI_OK},
        {"qam annex 2 il 11 unchecked", with(4, [](auto& p) { p.Qam()->m_Annex = 2; p.Qam()->m_Interleaving = 11; }), KVAPI_OK},
        {"qam symrate -5", with(4, [](auto& p) { p.Qam()->m_Annex = 1; p.Qam()->m_SymbolRate = -5; }), KVAPI_E_INVALID_SYMRATE},
        {"dvbt rate 3", with(9, [](auto& p) { p.DvbT()->m_CodeRate = 3; }), KVAPI_E_INVALID_RATE},
        {"dvbt bw 0", with(9, [](auto&) {}), KVAPI_E_INVALID_BANDWIDTH},
        {"dvbt constel", with(9, [](auto& p) { p.DvbT()->m_Bandwidth = 4; }), KVAPI_E_INVALID_CONSTEL},
        {"dvbt guard", with(9, [](auto& p) { p.DvbT()->m_Bandwidth = 4; p.DvbT()->m_Constellation = 0xF0; }), KVAPI_E_INVALID_GUARD},
        {"dvbt il", with(9, [](auto& p) { auto* r = p.DvbT(); r->m_Bandwidth = 1; r->m_Constellation = 0x10; r->m_Guard = 0xF00; }), KVAPI_E_INVALID_INTERLVNG},
        {"dvbt mode", with(9, [](auto& p) { auto* r = p.DvbT(); r->m_Bandwidth = 1; r->m_Constellation = 0x10; r->m_Guard = 0x100; r->m_Interleaving = 0xF000; }), KVAPI_E_INVALID_TRANSMODE},
        {"dvbt ok", with(9, [](auto& p) { p.FromModControl(9, 2, 0x21234, 0); }), KVAPI_OK},
        {"atsc 2", with(10, [](auto& p) { p.Atsc()->m_Constellation = 2; }), KVAPI_E_INVALID_CONSTEL},
        {"t2 bw 6", with(11, [](auto& p) { p.DvbT2()->m_Bandwidth = 6; }), KVAPI_E_INVALID_BANDWIDTH},
        {"t2 profile 2", with(11, [](auto& p) { p.DvbT2()->m_T2Profile = 2; }), KVAPI_E_INVALID_T2PROFILE},
        {"isdbt bw", with(12, [](auto&) {}), KVAPI_E_INVALID_BANDWIDTH},
        {"isdbt subch 42", with(12, [](auto& p) { p.Isdbt()->m_Bandwidth = 0x40; p.Isdbt()->m_SubChannel = 42; }), KVAPI_E_INVALID_SUBCH},
        {"isdbt segments", with(12, [](auto& p) { p.Isdbt()->m_Bandwidth = 0x40; }), KVAPI_E_INVALID_NUMSEGM},
        {"isdbt ok", with(12, [](auto& p) { p.Isdbt()->m_Bandwidth = 0x10; p.Isdbt()->m_NumSegments = 13; }), KVAPI_OK},
        {"iq datatype 2", with(15, [](auto& p) { p.Iq()->m_IqDataType = 2; }), KVAPI_E_INVALID_ARG},
        {"iq bw 100M", with(15, [](auto& p) { p.Iq()->m_Bandwidth = 100000000; }), KVAPI_OK},
        {"iq bw 11M", with(15, [](auto& p) { p.Iq()->m_Bandwidth = 11000000; }), KVAPI_E_INVALID_BANDWIDTH},
        {"iq alt bw 1.7M", with(78126315, [](auto& p) { p.Iq()->m_Bandwidth = 1700000; }), KVAPI_OK},
        {"iq bw 248000001", with(15, [](auto& p) { p.Iq()->m_Bandwidth = 248000001; }), KVAPI_E_INVALID_BANDWIDTH},
        {"iq2954 ok, any IF", iq2954([](auto& r) { r.m_IfFrequency = -123456789; }), KVAPI_OK},
        {"iq2954 dcn 2", iq2954([](auto& r) { r.m_DcNotch = 2; r.m_TunerStd = 9; }), KVAPI_E_INVALID_ARG},
        {"iq2954 lpfof 4", iq2954([](auto& r) { r.m_LpfOffset = 4; }), KVAPI_E_INVALID_ARG},
        {"iq2954 std 6", iq2954([](auto& r) { r.m_TunerStd = 6; }), KVAPI_E_INVALID_MODE},
        {"iq2954 std 5 bw 6M", iq2954([](auto& r) { r.m_TunerStd = 5; r.m_TunerBandwidth = 6000000; }), KVAPI_E_INVALID_BANDWIDTH},
        {"iq2954 coef 1.5", iq2954([](auto& r) { r.m_FilterCoefs.push_back({2, 1.5}); }), KVAPI_E_INVALID_ARG},
        {"iq2954 coef NaN", iq2954([nan](auto& r) { r.m_FilterCoefs.push_back({2, nan}); }), KVAPI_E_INVALID_ARG},
        {"iq2954 scale NaN", iq2954([nan](auto& r) { r.m_ScaleFactor = nan; }), KVAPI_E_INVALID_ARG},
        {"iq2954 scale inf", iq2954([inf](auto& r) { r.m_ScaleFactor = inf; }), KVAPI_E_INVALID_ARG},
        {"iq2954 coef -inf", iq2954([inf](auto& r) { r.m_FilterCoefs.push_back({2, -inf}); }), KVAPI_E_INVALID_ARG},
        {"s2 ok", ValidDvbS2(33), KVAPI_OK},
        {"s2 rate 13", s2(33, [](auto& r) { r.m_CodeRate = 13; }), KVAPI_E_INVALID_RATE},
        {"s2 rate 37", s2(60, [](auto& r) { r.m_CodeRate = 37; }), KVAPI_OK},
        {"s2 pilots 2", s2(32, [](auto& r) { r.m_Pilots = 2; }), KVAPI_E_INVALID_PILOTS},
        {"s2 inv", s2(32, [](auto& r) { r.m_SpecInv = 0x20; }), KVAPI_E_INVALID_MODPARS},
        {"s2 frame 4", s2(32, [](auto& r) { r.m_FrameCode = 4; }), KVAPI_E_INVALID_MODPARS},
        {"s2 symrate", s2(32, [](auto& r) { r.m_SymbolRate = -2; }), KVAPI_E_INVALID_SYMRATE},
        {"s2 hm -1", s2(32, [](auto& r) { r.m_Hm = -1; }), KVAPI_E_INVALID_MODPARS},
        {"s2 modcod {63,1}", s2(33, [](auto& r) { r.m_Modcods[{63, 1}] = {}; }), KVAPI_E_INVALID_MODTYPE},
        {"s2 modcod {32,5}", s2(33, [](auto& r) { r.m_Modcods[{32, 5}] = {}; }), KVAPI_E_INVALID_RATE},
        {"s2 modcod {32,5} before {63,1}", s2(33, [](auto& r) { r.m_Modcods[{63, 1}] = {}; r.m_Modcods[{32, 5}] = {}; }), KVAPI_E_INVALID_RATE},
        {"s2 modcod {67,35}", s2(33, [](auto& r) { r.m_Modcods[{67, 35}] = {true, -7}; }), KVAPI_OK},
        {"type 37 ok", s2(37, [](auto& r) { r.m_SpecInv = 0; }), KVAPI_OK},
        {"type 37 pilots 1", s2(37, [](auto& r) { r.m_Pilots = 1; }), KVAPI_E_INVALID_PILOTS},
        {"type 37 rate 2", s2(37, [](auto& r) { r.m_CodeRate = 2; }), KVAPI_E_INVALID_RATE},
        {"type 37 frame 8", s2(37, [](auto& r) { r.m_FrameCode = 8; }), KVAPI_E_INVALID_MODPARS},
        {"c2 bw 7", with(52, [](auto& p) { p.DvbC2()->m_Bandwidth = 7; }), KVAPI_E_INVALID_BANDWIDTH},
        {"c2 bw 8", with(52, [](auto& p) { p.DvbC2()->m_Bandwidth = 8; }), KVAPI_OK},
        {"dab", Make(53), KVAPI_OK},
        {"atsc3 bw 3", with(69, [](auto& p) { p.Atsc3()->m_Bandwidth = 3; }), KVAPI_E_INVALID_BANDWIDTH},
        {"atsc3 bw 2", with(69, [](auto& p) { p.Atsc3()->m_Bandwidth = 2; }), KVAPI_OK},
    };
    for (const Case& c : cases) {
        // The copy shows whether the check changed anything in the set, the records included.
        const KvDemodPars before = c.pars;
        EXPECT_EQ(c.pars.CheckValidity(), c.expected) << c.what;
        if (std::string(c.what).find("NaN") == std::string::npos) {  // NaN never equals itself
            EXPECT_EQ(c.pars, before) << c.what;
        }
    }
}

// ---- Four-integer form ------------------------------------------------------------------------

TEST(KvDemodParsModControl, Vectors)
{
    // The x values go in and the y values must come out. The two results can differ: for -1 the
    // first call succeeds and the second reports an invalid type.
    struct Case {
        ModulationType type;
        int32_t x0, x1, x2;
        KVAPI_RESULT from;
        ModulationType outType;
        int32_t y0, y1, y2;
        KVAPI_RESULT to;
    };
    // Some values change on the way: code 0 keeps just 0x30 of 0x3F, and code 8 turns 0x13 and
    // 0x25 into 3 and 5. Slots without a value for the type come back as -1. A failed
    // FromModControl can still set the type, as 11 and 53 stay in the set while 14 leaves it at
    // -1.
    const Case cases[] = {
        {9, 2, 0x21234, 0, KVAPI_OK, 9, 2, 0x21234, -1, KVAPI_OK},
        {15, 7, 2000000, 9, KVAPI_OK, 15, -1, 2000000, -1, KVAPI_OK},
        {78126315, 7, 2000000, 9, KVAPI_OK, 78126315, -1, 2000000, -1, KVAPI_OK},
        {0, 3, 0x3F, 27500000, KVAPI_OK, 0, 3, 0x30, 27500000, KVAPI_OK},
        {8, 0x13, 0x25, 5360537, KVAPI_OK, 8, 3, 5, 5360537, KVAPI_OK},
        {10, 7, 9, 9, KVAPI_OK, 10, 3, -1, -1, KVAPI_OK},
        {33, 4, 0x3F, 22000000, KVAPI_OK, 33, 4, 0x3F, 22000000, KVAPI_OK},
        {37, 15, 0x0F, -1, KVAPI_OK, 37, 15, 0x0F, -1, KVAPI_OK},
        {-1, 1, 2, 3, KVAPI_OK, -1, -1, -1, -1, KVAPI_E_INVALID_MODTYPE},
        {11, 1, 2, 3, KVAPI_E_NOT_SUPPORTED, 11, -1, -1, -1, KVAPI_E_NOT_SUPPORTED},
        {12, 1, 2, 3, KVAPI_E_NOT_SUPPORTED, 12, -1, -1, -1, KVAPI_E_NOT_SUPPORTED},
        {16, 1, 2, 3, KVAPI_E_NOT_SUPPORTED, 16, -1, -1, -1, KVAPI_E_NOT_SUPPORTED},
        {52, 1, 2, 3, KVAPI_E_NOT_SUPPORTED, 52, -1, -1, -1, KVAPI_E_NOT_SUPPORTED},
        {53, 1, 2, 3, KVAPI_E_INVALID_MODTYPE, 53, -1, -1, -1, KVAPI_E_INVALID_MODTYPE},
        {69, 1, 2, 3, KVAPI_E_INVALID_MODTYPE, 69, -1, -1, -1, KVAPI_E_INVALID_MODTYPE},
        {14, 1, 2, 3, KVAPI_E_INVALID_MODTYPE, -1, -1, -1, -1, KVAPI_E_INVALID_MODTYPE},
    };
    for (const Case& c : cases) {
        KvDemodPars p;
        EXPECT_EQ(p.FromModControl(c.type, c.x0, c.x1, c.x2), c.from) << c.type;
        // Starting the outputs at 0 proves that ToModControl itself writes the expected -1, even
        // when it returns an error.
        ModulationType t = 0;
        int32_t y0 = 0, y1 = 0, y2 = 0;
        EXPECT_EQ(p.ToModControl(t, y0, y1, y2), c.to) << c.type;
        EXPECT_EQ(t, c.outType) << c.type;
        EXPECT_EQ(y0, c.y0) << c.type;
        EXPECT_EQ(y1, c.y1) << c.type;
        EXPECT_EQ(y2, c.y2) << c.type;
    }
}

TEST(KvDemodParsModControl, FieldsOfTheDvbTAndIqVectors)
{
    KvDemodPars t;
    ASSERT_EQ(t.FromModControl(9, 2, 0x21234, 0), KVAPI_OK);
    // The second integer is a sum of fields: 0x21234 = 0x20000 + 0x1000 + 0x200 + 0x30 + 4. Each
    // part is stored in place and not shifted down, so the field holds 0x200 and not 2.
    EXPECT_EQ(*t.DvbT(), (KvDemodParsDvbT{2, 4, 0x30, 0x200, 0x1000, 0x20000}));
    KvDemodPars iq;
    ASSERT_EQ(iq.FromModControl(15, 7, 2000000, 9), KVAPI_OK);
    // Of the three integers just 2000000 reaches the record; 7 and 9 are ignored.
    EXPECT_EQ(*iq.Iq(), (KvDemodParsIq{8000000, 0, 2000000}));
    KvDemodPars s2;
    // 0x3D splits into 0x30 for the inversion, 0xC for the frame code and 1 for the pilots.
    ASSERT_EQ(s2.FromModControl(34, 4, 0x3D, 1000), KVAPI_OK);
    EXPECT_EQ(s2.DvbS2()->m_Pilots, 1);
    EXPECT_EQ(s2.DvbS2()->m_SpecInv, 0x30);
    EXPECT_EQ(s2.DvbS2()->m_FrameCode, 0xC);
    KvDemodPars t2;
    // The refusal comes with the type already set, so a record exists, and it must still hold its
    // defaults.
    EXPECT_EQ(t2.FromModControl(11, 1, 2, 3), KVAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(*t2.DvbT2(), KvDemodParsDvbT2{});
}

TEST(KvDemodPars, SetModType14OnDvbTLeavesItUnset)
{
    KvDemodPars p = Make(9);
    // Code that took the DvbT pointer before such a call has to fetch it again and test it for
    // null.
    EXPECT_EQ(p.SetModType(14), KVAPI_E_INVALID_MODTYPE);
    EXPECT_EQ(p.GetModType(), -1);
    EXPECT_EQ(p.DvbT(), nullptr);
}
