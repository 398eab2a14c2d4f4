/*
 * Pins down how a T2 parameter record starts out, compares, copies and is validated. The
 * comparison tests work on plain records, while the check tests use a fixture whose scripted kit
 * registers itself, so a call on the record travels to that kit and its code comes back as a
 * KVAPI_RESULT. A test steers this path by setting the kit's members before the call, and reads
 * the call counter or last mode after it. The last test needs the registration to be empty, so it
 * relies on no earlier test leaving a kit behind.
 */
#include "mod/KvDvbT2Pars.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "mod/ModKitTestSupport.h"

namespace {

// The records are large; keep them off the stack.
std::unique_ptr<KvDvbT2Pars> Fresh() { return std::make_unique<KvDvbT2Pars>(); }

// The tests further down change a member or two and take the rest from these defaults, so a new
// default can turn their results. With m_NumPlps at 1, for example, m_Plps[0] counts in a
// comparison and m_Plps[1] does not.
TEST(KvDvbT2Pars, DefaultsInTheKitsOrder)
{
    auto p = Fresh();
    EXPECT_EQ(p->m_Bandwidth, 4);
    EXPECT_EQ(p->m_FftMode, 5);
    EXPECT_TRUE(p->m_BwtExt);
    EXPECT_EQ(p->m_PilotPattern, 7);
    EXPECT_EQ(p->m_NetworkId, 12421);
    EXPECT_EQ(p->m_T2SystemId, 32769);
    EXPECT_EQ(p->m_NumDataSyms, 59);
    EXPECT_EQ(p->m_Fef.m_Length, 78848);
    EXPECT_EQ(p->m_Fef.m_Interval, 255);
    EXPECT_EQ(p->m_NumRfFrequencies, 1);
    EXPECT_EQ(p->m_RfFrequencies[0], 474000000);
    EXPECT_EQ(p->m_NumPlps, 1);
    EXPECT_DOUBLE_EQ(p->m_PaprPars.m_AceMaxExt, 0.7);
    EXPECT_DOUBLE_EQ(p->m_PaprPars.m_ClipLevel, 0.1);
    EXPECT_EQ(p->m_PaprPars.m_TrL1Iterations, 1);
    EXPECT_EQ(p->m_T2Mi.m_DataPid, 4096);
    EXPECT_EQ(p->m_T2Mi.m_PmtPid, 4097);
    EXPECT_EQ(p->m_T2Mi.m_ServiceId, 1);
    EXPECT_EQ(p->m_NumComponents, 0);
    // Elements 3 and 7 are sampled, not 0, because an id equals its position and at 0 it would
    // look like a plain zero. The other-PLP list skips its owner: for PLP 3, entry 2 still holds 2
    // but entry 3 already holds 4.
    const KvDvbT2Plp& plp = p->m_Plps[3];
    EXPECT_EQ(plp.m_Id, 3);
    EXPECT_EQ(plp.m_IssyTdesign, -1);
    EXPECT_EQ(plp.m_PayloadType, 3);
    EXPECT_EQ(plp.m_NumBlocks, 202);
    EXPECT_EQ(plp.m_NumOtherPlpsInBand, 0);
    EXPECT_EQ(plp.m_OtherPlpIds[2], 2);
    EXPECT_EQ(plp.m_OtherPlpIds[3], 4);  // its own id left out
    EXPECT_EQ(p->m_PlpInputs[7].m_Id, 7);
    EXPECT_EQ(p->m_Components[0].m_PlpInputs[7].m_Id, 7);
}

TEST(KvDvbT2Pars, FreshRecordsCompareEqualWithAndWithoutIds)
{
    auto a = Fresh();
    auto b = Fresh();
    EXPECT_TRUE(a->IsEqual(*b, false));
    EXPECT_TRUE(a->IsEqual(*b, true));
    EXPECT_TRUE(*a == *b);
    EXPECT_FALSE(*a != *b);
}

// One row of the IsEqual table. m_Change gets two fresh records and leaves exactly the difference
// under test between them, mostly by touching b alone. A row that gives false and then true marks
// a member that counts as an id and drops out under ignoreIds.
struct EqCase
{
    const char* m_Name;
    std::function<void(KvDvbT2Pars& a, KvDvbT2Pars& b)> m_Change;
    bool m_Equal;           // with ids compared
    bool m_EqualIgnoreIds;  // with ignoreIds
};

// Sets a shared precondition on both records so that it causes no difference itself. If a group
// were switched on in b only, the switch alone would make the records unequal and the row would
// pass without testing the setting inside the group.
void Both(KvDvbT2Pars& a, KvDvbT2Pars& b, const std::function<void(KvDvbT2Pars&)>& f)
{
    f(a);
    f(b);
}

const std::vector<EqCase>& EqCases()
{
    using P = KvDvbT2Pars;
    // Switched groups come as sets of rows: the switch itself differs, a setting under it is
    // ignored while the switch is off, and the same setting counts while it is on. Lists follow
    // their count in the same way. The RF count and frequencies behave as ids, yet the id of a PLP
    // input is compared even under ignoreIds. The loop below tests only what is listed here, so a
    // new member of the record needs its own rows.
    static const std::vector<EqCase> cases = {
        {"T2 version", [](P&, P& b) { b.m_T2Version = 1; }, false, false},
        {"FFT mode", [](P&, P& b) { b.m_FftMode = 3; }, false, false},
        {"BWT_EXT", [](P&, P& b) { b.m_BwtExt = false; }, false, false},
        {"current RF index", [](P&, P& b) { b.m_StartRfIdx = 1; }, false, false},
        {"L1 post scrambled", [](P&, P& b) { b.m_L1PostScrambled = 1; }, false, false},
        {"aux streams", [](P&, P& b) { b.m_NumAux = 1; }, false, false},
        {"cell id", [](P&, P& b) { b.m_CellId = 5; }, false, true},
        {"network id", [](P&, P& b) { b.m_NetworkId = 1; }, false, true},
        {"T2 system id", [](P&, P& b) { b.m_T2SystemId = 1; }, false, true},
        {"RF count", [](P&, P& b) { b.m_NumRfFrequencies = 2; }, false, true},
        {"RF frequency", [](P&, P& b) { b.m_RfFrequencies[0] = 482000000; }, false, true},
        {"RF frequency past the count", [](P&, P& b) { b.m_RfFrequencies[1] = 482000000; }, true, true},
        {"PLP count", [](P&, P& b) { b.m_NumPlps = 2; }, false, false},
        {"PLP code rate", [](P&, P& b) { b.m_Plps[0].m_CodeRate = 3; }, false, false},
        {"PLP ISSY", [](P&, P& b) { b.m_Plps[0].m_Issy = 0; }, false, false},
        {"PLP past the count", [](P&, P& b) { b.m_Plps[1].m_CodeRate = 3; }, true, true},
        {"other-PLP count", [](P&, P& b) { b.m_Plps[0].m_NumOtherPlpsInBand = 1; }, false, false},
        {"other-PLP id in the list",
         [](P& a, P& b) { Both(a, b, [](P& x) { x.m_Plps[0].m_NumOtherPlpsInBand = 10; }); b.m_Plps[0].m_OtherPlpIds[5] = 99; },
         false, false},
        {"other-PLP id past the count", [](P&, P& b) { b.m_Plps[0].m_OtherPlpIds[5] = 99; }, true, true},
        {"input data type", [](P&, P& b) { b.m_PlpInputs[0].m_DataType = 1; }, false, false},
        {"input id", [](P&, P& b) { b.m_PlpInputs[0].m_Id = 9; }, false, false},
        {"input past the count", [](P&, P& b) { b.m_PlpInputs[1].m_DataType = 1; }, true, true},
        {"split flag", [](P&, P& b) { b.m_PlpInputs[0].m_BigTsSplit = true; }, false, false},
        {"split settings while off", [](P&, P& b) { b.m_PlpInputs[0].m_Split.m_TsId = 3; }, true, true},
        {"split settings while on",
         [](P& a, P& b) { Both(a, b, [](P& x) { x.m_PlpInputs[0].m_BigTsSplit = true; }); b.m_PlpInputs[0].m_Split.m_TsId = 3; },
         false, false},
        {"split kit bytes while on",
         [](P& a, P& b) { Both(a, b, [](P& x) { x.m_PlpInputs[0].m_BigTsSplit = true; }); b.m_PlpInputs[0].m_Split.m_KitData[167] = 1; },
         false, false},
        {"split list entry",
         [](P& a, P& b) {
             // With four entries, index 3 is the last one that counts, so the changed value must
             // be noticed.
             Both(a, b, [](P& x) { x.m_PlpInputs[0].m_BigTsSplit = true; x.m_PlpInputs[0].m_Split.m_NumPids = 4; });
             b.m_PlpInputs[0].m_Split.m_Pids[3] = 100;
         },
         false, false},
        {"split list entry past its length",
         [](P& a, P& b) {
             // With three entries, indices 0 to 2 count, so the very same change at index 3 now
             // lies outside the list and must be ignored.
             Both(a, b, [](P& x) { x.m_PlpInputs[0].m_BigTsSplit = true; x.m_PlpInputs[0].m_Split.m_NumPids = 3; });
             b.m_PlpInputs[0].m_Split.m_Pids[3] = 100;
         },
         true, true},
        {"FEF enable", [](P&, P& b) { b.m_Fef.m_Enable = true; }, false, false},
        {"FEF length while off", [](P&, P& b) { b.m_Fef.m_Length = 1; }, true, true},
        {"FEF length while on", [](P& a, P& b) { Both(a, b, [](P& x) { x.m_Fef.m_Enable = true; }); b.m_Fef.m_Length = 1; }, false, false},
        {"FEF S2 while on", [](P& a, P& b) { Both(a, b, [](P& x) { x.m_Fef.m_Enable = true; }); b.m_Fef.m_S2 = 7; }, false, false},
        {"ACE enable", [](P&, P& b) { b.m_PaprPars.m_AceEnable = true; }, false, false},
        {"ACE clip while off", [](P&, P& b) { b.m_PaprPars.m_AceVClip = 2.0; }, true, true},
        {"ACE clip while on",
         [](P& a, P& b) { Both(a, b, [](P& x) { x.m_PaprPars.m_AceEnable = true; }); b.m_PaprPars.m_AceVClip = 2.0; }, false, false},
        {"TR enable", [](P&, P& b) { b.m_PaprPars.m_TrEnable = true; }, false, false},
        {"TR iterations while off", [](P&, P& b) { b.m_PaprPars.m_TrL1Iterations = 3; }, true, true},
        {"TR iterations while on",
         [](P& a, P& b) { Both(a, b, [](P& x) { x.m_PaprPars.m_TrEnable = true; }); b.m_PaprPars.m_TrL1Iterations = 3; }, false, false},
        {"clipping enable", [](P&, P& b) { b.m_PaprPars.m_ClipEnable = true; }, false, false},
        {"clip level while off", [](P&, P& b) { b.m_PaprPars.m_ClipLevel = 0.5; }, true, true},
        {"clip level while on",
         [](P& a, P& b) { Both(a, b, [](P& x) { x.m_PaprPars.m_ClipEnable = true; }); b.m_PaprPars.m_ClipLevel = 0.5; }, false, false},
        {"PAPR mode, always compared", [](P&, P& b) { b.m_PaprPars.m_PaprMode = 1; }, false, false},
        {"L1 PAPR code, always compared", [](P&, P& b) { b.m_PaprPars.m_L1PaprCode = 1; }, false, false},
        {"time stamps enable", [](P&, P& b) { b.m_Timing.m_TimestampEnable = true; }, false, false},
        {"time stamp type while off", [](P&, P& b) { b.m_Timing.m_TimestampType = 2; }, true, true},
        {"time stamp type while on",
         [](P& a, P& b) { Both(a, b, [](P& x) { x.m_Timing.m_TimestampEnable = true; }); b.m_Timing.m_TimestampType = 2; }, false, false},
        {"addressing enable", [](P&, P& b) { b.m_Timing.m_AddressingEnable = true; }, false, false},
        {"addressing id while off", [](P&, P& b) { b.m_Timing.m_TxId = 2; }, true, true},
        {"addressing id while on",
         [](P& a, P& b) { Both(a, b, [](P& x) { x.m_Timing.m_AddressingEnable = true; }); b.m_Timing.m_TxId = 2; }, false, false},
        {"TX-SIG enable", [](P&, P& b) { b.m_TxSig.m_Enable = true; }, false, false},
        {"TX-SIG M while off", [](P&, P& b) { b.m_TxSig.m_M = 2; }, true, true},
        {"TX-SIG M while on", [](P& a, P& b) { Both(a, b, [](P& x) { x.m_TxSig.m_Enable = true; }); b.m_TxSig.m_M = 2; }, false, false},
        {"L1 test enable", [](P&, P& b) { b.m_L1Test.m_Enable = true; }, false, false},
        {"L1 test cells while off", [](P&, P& b) { b.m_L1Test.m_DummyCells = 2; }, true, true},
        {"L1 test cells while on",
         [](P& a, P& b) { Both(a, b, [](P& x) { x.m_L1Test.m_Enable = true; }); b.m_L1Test.m_DummyCells = 2; }, false, false},
        {"T2-MI value", [](P&, P& b) { b.m_T2Mi.m_DataPid = 100; }, false, false},
        {"T2-MI leading bool on one side", [](P&, P& b) { b.m_T2Mi.m_Disabled = true; }, false, false},
        {"T2-MI group with its leading bool on both sides",
         [](P& a, P& b) {
             // This group works the other way round from the enable flags: m_Disabled set on both
             // sides takes the remaining T2-MI values out of the comparison. Two of them are
             // changed, so the row fails if either one is still compared.
             Both(a, b, [](P& x) { x.m_T2Mi.m_Disabled = true; });
             b.m_T2Mi.m_DataPid = 100;
             b.m_T2Mi.m_Flags = 3;
         },
         true, true},
        {"own level", [](P&, P& b) { b.m_OwnLevel = true; }, false, false},
        {"level while own level off", [](P&, P& b) { b.m_Level = 0.5; b.m_LevelMode = 1; }, true, true},
        {"level while own level on", [](P& a, P& b) { Both(a, b, [](P& x) { x.m_OwnLevel = true; }); b.m_Level = 0.5; }, false, false},
        {"component count", [](P&, P& b) { b.m_NumComponents = 1; }, false, false},
        {"second component unused", [](P&, P& b) { b.m_Components[0].m_FftMode = 1; }, true, true},
        {"second component in use",
         [](P& a, P& b) { Both(a, b, [](P& x) { x.m_NumComponents = 1; }); b.m_Components[0].m_FftMode = 1; }, false, false},
        {"second component's ids",
         [](P& a, P& b) { Both(a, b, [](P& x) { x.m_NumComponents = 1; }); b.m_Components[0].m_NetworkId = 1; }, false, true},
    };
    return cases;
}

TEST(KvDvbT2Pars, IsEqualChangesOneMemberAtATime)
{
    for (const EqCase& c : EqCases()) {
        SCOPED_TRACE(c.m_Name);
        // New records for each row keep one row's change from leaking into the next.
        auto a = Fresh();
        auto b = Fresh();
        c.m_Change(*a, *b);
        EXPECT_EQ(a->IsEqual(*b, false), c.m_Equal);
        // Asked in both directions, because a comparison that took a switch or a count from one
        // side only could give the right answer one way and the wrong one the other way.
        EXPECT_EQ(b->IsEqual(*a, false), c.m_Equal);
        EXPECT_EQ(a->IsEqual(*b, true), c.m_EqualIgnoreIds);
        // The operator has to agree with the strict form, in which ids count.
        EXPECT_EQ(*a == *b, c.m_Equal);
    }
}

// Both records carry the same impossible counts, so they must come out equal without the
// comparison walking that far. A loop up to 100000 PLPs would run well past the 255 that
// CheckValidity accepts.
TEST(KvDvbT2Pars, CountsOutsideTheArraysAreComparedNotFollowed)
{
    auto a = Fresh();
    auto b = Fresh();
    for (KvDvbT2Pars* p : {a.get(), b.get()}) {
        p->m_NumPlps = 100000;
        p->m_NumRfFrequencies = 1000;
        p->m_NumComponents = 9;
        p->m_Plps[0].m_NumOtherPlpsInBand = 4000;
        p->m_PlpInputs[0].m_BigTsSplit = true;
        p->m_PlpInputs[0].m_Split.m_NumPids = 1 << 30;
    }
    EXPECT_TRUE(a->IsEqual(*b, false));
    // A negative count must simply differ from 100000 as a number.
    b->m_NumPlps = -3;
    EXPECT_FALSE(a->IsEqual(*b, false));
}

TEST(KvDvbT2Pars, CopiesAreDeep)
{
    auto a = Fresh();
    // The counts are raised first so that the id changed below lies inside what IsEqual looks at:
    // PLP 2 of 3 and entry 1 of 2. With the default single PLP the final comparison would still
    // say equal, however deep the copy was.
    a->m_NumPlps = 3;
    a->m_Plps[2].m_NumOtherPlpsInBand = 2;
    auto b = std::make_unique<KvDvbT2Pars>(*a);
    EXPECT_TRUE(b->IsEqual(*a, false));
    b->m_Plps[2].m_OtherPlpIds[1] = 77;
    EXPECT_NE(a->m_Plps[2].m_OtherPlpIds[1], 77);
    EXPECT_FALSE(b->IsEqual(*a, false));
}

// gtest builds the fixture anew for each test, so every test starts with a kit whose codes and
// counters are zero. The kit registers itself on construction and withdraws on destruction, which
// keeps the registration within the test.
class KvDvbT2CheckTest : public ::testing::Test
{
protected:
    ScriptedModKit m_Kit;
    std::unique_ptr<KvDvbT2Pars> m_Pars = Fresh();
};

// Covers each code the DVB-T2 validator may give plus one beyond either end. Both -23 and 1 fall
// back to KVAPI_E_INVALID_PARS; only 0 is a success here, whereas the ATSC 3.0 validator also
// counts positive values as valid.
TEST_F(KvDvbT2CheckTest, KitCodesMapToResults)
{
    const std::pair<int, KVAPI_RESULT> cases[] = {
        {0, KVAPI_OK},
        {-1, KVAPI_E_INVALID_PARS},          {-2, KVAPI_E_INVALID_PARS},      {-3, KVAPI_E_INVALID_GUARD},
        {-4, KVAPI_E_INVALID_NUMDTSYM},      {-5, KVAPI_E_FRAME_INTERVAL},    {-6, KVAPI_E_INVALID_TIME_IL},
        {-7, KVAPI_E_NUM_PLP},               {-8, KVAPI_E_PLP_NUMBLOCKS},     {-9, KVAPI_E_INVALID_BWT_EXT},
        {-10, KVAPI_E_SUBSLICES},            {-11, KVAPI_E_PILOT_PATTERN},    {-12, KVAPI_E_TI_MEM_OVF},
        {-13, KVAPI_E_FEF},                  {-14, KVAPI_E_OTHER_PLP_IN_BAND}, {-15, KVAPI_E_BIAS_BAL_CELLS},
        {-16, KVAPI_E_COMMON_PLP_COUNT},     {-17, KVAPI_E_PLP_ID},           {-18, KVAPI_E_BUFS},
        {-19, KVAPI_E_FIXED_CELL_PARS},      {-20, KVAPI_E_T2_LITE},          {-21, KVAPI_E_COMP_OVERLAP},
        {-22, KVAPI_E_MULTI_COMPS},          {-23, KVAPI_E_INVALID_PARS},     {1, KVAPI_E_INVALID_PARS},
    };
    for (auto [code, expected] : cases) {
        // Only the code changes between calls. The scripted result keeps its default of no timing
        // required, so with code 0 the input check that follows passes as well and the answer is
        // KVAPI_OK.
        m_Kit.m_T2Code = code;
        EXPECT_EQ(m_Pars->CheckValidity(), expected) << code;
    }
}

// The kit reports whether input timing is required, and the check of the PLP inputs then acts on
// that report. The kit code stays 0 throughout, so each error expected here comes from the input
// check and not from the code mapping.
TEST_F(KvDvbT2CheckTest, InputsAreCheckedAfterASuccessfulValidation)
{
    struct InputCase
    {
        const char* m_Name;
        bool m_Timing;
        std::function<void(KvDvbT2Pars&)> m_Set;
        KVAPI_RESULT m_Expected;
    };
    // The ISSY row also lacks a TS rate, as the row after it shows for the defaults, so its result
    // fixes the order: ISSY is judged before the rate. Payload type 3 accepts input type 1 but not
    // 2, while payload type 2 accepts 2 but not 3. With payload type 2 the missing rate does no
    // harm even when timing is required.
    const InputCase cases[] = {
        {"defaults", false, [](KvDvbT2Pars&) {}, KVAPI_OK},
        {"timing needs ISSY", true, [](KvDvbT2Pars& p) { p.m_Plps[0].m_Issy = 0; }, KVAPI_E_ISSY},
        {"timing needs a TS rate", true, [](KvDvbT2Pars&) {}, KVAPI_E_NO_TSRATE},
        {"timing with ISSY and a rate", true, [](KvDvbT2Pars& p) { p.m_Plps[0].m_TsRate = 1000000; }, KVAPI_OK},
        {"no timing: rate not needed", false, [](KvDvbT2Pars& p) { p.m_Plps[0].m_Issy = 0; }, KVAPI_OK},
        {"timing only for a TS", true, [](KvDvbT2Pars& p) { p.m_Plps[0].m_PayloadType = 2; p.m_PlpInputs[0].m_DataType = 2; }, KVAPI_OK},
        {"TS from a generic input", false, [](KvDvbT2Pars& p) { p.m_PlpInputs[0].m_DataType = 2; }, KVAPI_E_INVALID_INP_TYPE},
        {"TS from input type 1", false, [](KvDvbT2Pars& p) { p.m_PlpInputs[0].m_DataType = 1; }, KVAPI_OK},
        {"generic stream from input type 3", false,
         [](KvDvbT2Pars& p) { p.m_Plps[0].m_PayloadType = 2; p.m_PlpInputs[0].m_DataType = 3; }, KVAPI_E_INVALID_INP_TYPE},
        {"generic stream split", false,
         [](KvDvbT2Pars& p) { p.m_Plps[0].m_PayloadType = 2; p.m_PlpInputs[0].m_DataType = 2; p.m_PlpInputs[0].m_BigTsSplit = true; },
         KVAPI_E_NOT_SUPPORTED},
        {"second component checked", false,
         [](KvDvbT2Pars& p) { p.m_NumComponents = 1; p.m_Components[0].m_PlpInputs[0].m_DataType = 5; }, KVAPI_E_INVALID_INP_TYPE},
        {"PLP past the count not checked", false, [](KvDvbT2Pars& p) { p.m_PlpInputs[1].m_DataType = 5; }, KVAPI_OK},
    };
    for (const InputCase& c : cases) {
        SCOPED_TRACE(c.m_Name);
        auto p = Fresh();
        c.m_Set(*p);
        // The kit is shared by all cases although the record is fresh, so the flag is written on
        // each pass, false included; otherwise a true would stay on for the following cases.
        m_Kit.m_T2Result->m_InputTimingRequired = c.m_Timing;
        EXPECT_EQ(p->CheckValidity(), c.m_Expected);
    }
}

// The kit is handed the record itself, counts included, so a count its array cannot hold has to be
// refused before that call. Most values lie one past a limit, such as 256 PLPs against 255 or 8
// frequencies against 7. The split case also turns m_BigTsSplit on, so that its list length is in
// use.
TEST_F(KvDvbT2CheckTest, CountsOutsideTheirArraysFailBeforeTheKit)
{
    const std::pair<std::function<void(KvDvbT2Pars&)>, KVAPI_RESULT> cases[] = {
        {[](KvDvbT2Pars& p) { p.m_NumPlps = 256; }, KVAPI_E_NUM_PLP},
        {[](KvDvbT2Pars& p) { p.m_NumPlps = -1; }, KVAPI_E_NUM_PLP},
        {[](KvDvbT2Pars& p) { p.m_NumComponents = 2; }, KVAPI_E_MULTI_COMPS},
        {[](KvDvbT2Pars& p) { p.m_NumComponents = -1; }, KVAPI_E_MULTI_COMPS},
        {[](KvDvbT2Pars& p) { p.m_NumRfFrequencies = 8; }, KVAPI_E_INVALID_PARS},
        {[](KvDvbT2Pars& p) { p.m_Plps[0].m_NumOtherPlpsInBand = 256; }, KVAPI_E_INVALID_PARS},
        {[](KvDvbT2Pars& p) { p.m_PlpInputs[0].m_BigTsSplit = true; p.m_PlpInputs[0].m_Split.m_NumPids = 129; }, KVAPI_E_INVALID_PARS},
        {[](KvDvbT2Pars& p) { p.m_NumComponents = 1; p.m_Components[0].m_NumPlps = 300; }, KVAPI_E_NUM_PLP},
    };
    for (const auto& [set, expected] : cases) {
        auto p = Fresh();
        set(*p);
        EXPECT_EQ(p->CheckValidity(), expected);
    }
    // Covers all eight cases at once: a single record that slipped through to the kit would show
    // up in this counter.
    EXPECT_EQ(m_Kit.m_T2Calls, 0);
    // At their limits the counts reach the kit.
    m_Pars->m_NumPlps = 255;
    m_Pars->m_NumRfFrequencies = 7;
    m_Pars->m_Plps[0].m_NumOtherPlpsInBand = 255;
    EXPECT_EQ(m_Pars->CheckValidity(), KVAPI_OK);
    // Exactly one, since the refused records added nothing and the record at its limits is passed
    // on a single time.
    EXPECT_EQ(m_Kit.m_T2Calls, 1);
}

TEST_F(KvDvbT2CheckTest, ComputePlpBlocksWritesOnlyAfterThePassingCheck)
{
    // Two PLPs are in use in the main component and one in the second, while the kit below offers
    // three values for each. The surplus must never reach the record.
    m_Pars->m_NumPlps = 2;
    m_Pars->m_NumComponents = 1;
    m_Pars->m_Components[0].m_NumPlps = 1;
    // Each cell gets its own numbers, so a swapped row or index is noticed. Component 1, PLP 0
    // gets 100 * 1 + 0 + 1 = 101 and 1000 * 1 + 0 + 7 = 1007, the values expected further down.
    for (int c = 0; c < 2; c++)
        for (int i = 0; i < 3; i++)
            m_Kit.m_T2Result->m_Plps[c][i] = {100 * c + i + 1, 1000 * c + i + 7};

    // The failing call comes first, while the PLPs still hold their defaults of 0 and -1. The
    // scripted kit returns the filled values even with an error code, so unchanged members show
    // that the code is tested before anything is copied.
    m_Kit.m_T2Code = -9;
    EXPECT_EQ(m_Pars->ComputePlpBlocks(), KVAPI_E_INVALID_BWT_EXT);
    EXPECT_EQ(m_Pars->m_Plps[0].m_IssyBufs, 0);
    EXPECT_EQ(m_Pars->m_Plps[0].m_IssyTdesign, -1);

    m_Kit.m_T2Code = 0;
    EXPECT_EQ(m_Pars->ComputePlpBlocks(), KVAPI_OK);
    // The kit has to be asked in Fill mode, not in the mode of a mere check.
    EXPECT_EQ(m_Kit.m_LastT2Mode, DvbT2KitMode::Fill);
    EXPECT_EQ(m_Pars->m_Plps[0].m_IssyBufs, 1);
    EXPECT_EQ(m_Pars->m_Plps[1].m_IssyTdesign, 8);
    EXPECT_EQ(m_Pars->m_Plps[2].m_IssyBufs, 0);  // past the count
    EXPECT_EQ(m_Pars->m_Components[0].m_Plps[0].m_IssyBufs, 101);
    EXPECT_EQ(m_Pars->m_Components[0].m_Plps[0].m_IssyTdesign, 1007);
    EXPECT_EQ(m_Pars->m_Components[0].m_Plps[1].m_IssyBufs, 0);
}

TEST_F(KvDvbT2CheckTest, KitInformation)
{
    m_Kit.m_T2Info.m_SamplesPerFrame = 1234;
    KvDvbT2ParamInfo info, second;
    EXPECT_EQ(m_Pars->GetKitInfo(info), KVAPI_OK);
    EXPECT_EQ(info.m_SamplesPerFrame, 1234);
    EXPECT_EQ(m_Kit.m_LastT2Mode, DvbT2KitMode::Info);
    EXPECT_EQ(m_Pars->GetKitInfo2(info, second), KVAPI_OK);
    // The scripted kit adds 1 to the second answer, so 1235 shows that the two outputs are neither
    // swapped nor copies of each other.
    EXPECT_EQ(second.m_SamplesPerFrame, 1235);
    // The two kit calls have separate codes. m_T2Code is still 0 at this point, so the fault can
    // only come from GetDvbT2Info2.
    m_Kit.m_Info2Code = -1;
    EXPECT_EQ(m_Pars->GetKitInfo2(info, second), KVAPI_E_INVALID_PARS);
    m_Kit.m_T2Code = -3;
    EXPECT_EQ(m_Pars->GetKitInfo(info), KVAPI_E_INVALID_GUARD);
}

// A plain TEST on purpose of its setup: the fixture's kit would register itself and hide the case.
// Each entry point has to answer with an error here, so a caller never takes an untouched info
// record for a result.
TEST(KvDvbT2Check, WithoutAKitEveryKitStepFails)
{
    auto p = Fresh();
    KvDvbT2ParamInfo info, second;
    EXPECT_EQ(p->CheckValidity(), KVAPI_E_INVALID_PARS);
    EXPECT_EQ(p->ComputePlpBlocks(), KVAPI_E_INVALID_PARS);
    EXPECT_EQ(p->GetKitInfo(info), KVAPI_E_INVALID_PARS);
    EXPECT_EQ(p->GetKitInfo2(info, second), KVAPI_E_INVALID_PARS);
}

}  // namespace
