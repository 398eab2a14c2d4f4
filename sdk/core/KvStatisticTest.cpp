// Statistic values: the id table against the documented rows, identification, typed access and the
// ownership of structured records (run under ASan/LSan, every record must be freed exactly once).

#include <kvapi/KvStatistic.h>

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

using namespace Kvapi;

// Checks the table in both directions at once. Both sizes are fixed, ids may not repeat and every
// row must be found in the expected map, so 78 distinct rows matched against 78 entries leave no
// documented id uncovered.
TEST(KvStatisticTable, RowsAsDocumented)
{
    // Every row: id, value type and short name, as the documentation lists them by value type.
    const std::map<int32_t, std::pair<int32_t, std::string>> expected = {
        {517, {1, "SpectrumInv"}}, {512, {1, "Lock"}}, {513, {1, "CarrierLock"}}, {515, {1, "PacketLock"}},
        {514, {1, "FECLock"}}, {516, {1, "VitLock"}}, {518, {1, "PlHeaderLock"}}, {519, {1, "StreamLock"}},
        {267, {2, "FreqShift"}}, {268, {2, "SampRateOffset"}}, {260, {2, "BerPreVit"}}, {258, {2, "BerPostVit"}},
        {259, {2, "BerPreRS"}}, {270, {2, "BerPreLDPC"}}, {269, {2, "BerPreBCH"}}, {264, {2, "PER"}},
        {257, {2, "BerPostLDPC"}}, {279, {2, "FerPostLDPC"}}, {256, {2, "BerPostBCH"}}, {278, {2, "FerPostBCH"}},
        {274, {2, "OccupiedBandwidth"}}, {275, {2, "RollOffFactor"}},
        {3, {3, "BadPckCnt"}}, {5, {3, "RfLvlChan"}}, {21, {3, "RfLvlChanQs"}}, {6, {3, "RfLvlNarrow"}},
        {22, {3, "RfLvlNarrowQs"}}, {8, {3, "RS"}}, {9, {3, "TempTuner"}}, {7, {3, "RfLvlUncalib"}},
        {266, {3, "RfLvlUncalibDbm"}}, {10, {3, "RelockCnt"}}, {11, {3, "T2miOvfs"}}, {31, {3, "Atsc3L1BErrCnt"}},
        {32, {3, "Atsc3L1DErrCnt"}}, {12, {3, "T2L1PreErrCnt"}}, {13, {3, "T2L1PostErrCnt"}}, {14, {3, "C2L1HdrErrCnt"}},
        {15, {3, "C2L1Part2ErrCnt"}}, {16, {3, "C2DSliceDiscCnt"}}, {23, {3, "TempEncoder"}}, {24, {3, "VideoStatus"}},
        {25, {3, "VidFramesCapt"}}, {26, {3, "VidFramesEnc"}}, {27, {3, "VidBytesEnc"}}, {28, {3, "AudSamplesEnc"}},
        {29, {3, "AudFramesEnc"}}, {30, {3, "MuxNumBytes"}}, {1, {3, "Agc1"}}, {2, {3, "Agc2"}},
        {276, {3, "SyntaxErrCnt"}}, {277, {3, "OverflowErrCnt"}}, {33, {3, "LockPerc"}}, {261, {3, "CNR"}},
        {263, {3, "SNR"}}, {262, {3, "MER"}}, {271, {3, "LinkMargin"}}, {272, {3, "Es/N0"}}, {273, {3, "Eb/N0"}},
        {34, {3, "MerPlHeaders"}},
        {768, {4, "C2L1Part2"}}, {769, {5, "DVBC2-PlpSigData"}}, {770, {6, "T2L1Data"}}, {771, {7, "ISDBT-PARS"}},
        {772, {8, "LdpcStats"}}, {773, {9, "MaData"}}, {774, {10, "MaStats"}}, {775, {11, "PlpNumBlocks"}},
        {776, {13, "DAB-Ensemble"}}, {777, {12, "VitStats"}}, {778, {14, "RsStats"}}, {779, {15, "TPS"}},
        {780, {16, "DAB-TII"}}, {781, {17, "A3L1Data"}}, {782, {18, "T2-TXID"}}, {783, {19, "A3TxIdInfo"}},
        {784, {20, "DVBS2-Isi"}}, {785, {21, "S2IsiSig"}},
    };
    // A map drops a repeated key silently, so an id typed twice above would show up here as a size
    // below 78.
    ASSERT_EQ(expected.size(), 78u);
    const auto table = StatisticTable();
    // 78 documented rows plus one closing row, which the loop leaves out and the end of the test
    // checks on its own.
    ASSERT_EQ(table.size(), 79u);
    std::set<int32_t> seen;
    for (size_t i = 0; i + 1 < table.size(); ++i) {
        const KvStatisticInfo& row = table[i];
        // insert reports false for an id met before, so a duplicate row stops the test here and
        // names the id.
        ASSERT_TRUE(seen.insert(row.m_Id).second) << row.m_Id;
        const auto it = expected.find(row.m_Id);
        ASSERT_NE(it, expected.end()) << row.m_Id;
        EXPECT_EQ(row.m_ValueType, it->second.first) << row.m_Id;
        EXPECT_STREQ(row.m_Name, it->second.second.c_str());
        // Only presence is required here; the wording of selected descriptions is compared in the
        // next test.
        EXPECT_GT(std::strlen(row.m_Description), 0u) << row.m_Id;
        // The wide texts carry the same characters.
        EXPECT_EQ(std::u16string(row.m_NameW), std::u16string(row.m_Name, row.m_Name + std::strlen(row.m_Name)));
        // The iterator pair widens the narrow text one char at a time, which gives the right
        // UTF-16 only while the table texts stay plain ASCII.
        EXPECT_EQ(std::u16string(row.m_DescriptionW),
                  std::u16string(row.m_Description, row.m_Description + std::strlen(row.m_Description)));
    }
    // The closing row carries id 0 and value type 0, the same values an empty statistic holds.
    const KvStatisticInfo& end = table.back();
    EXPECT_EQ(end.m_Id, 0);
    EXPECT_EQ(end.m_ValueType, 0);
    EXPECT_STREQ(end.m_Name, "Undef.");
    EXPECT_STREQ(end.m_Description, "Undefined");
}

// Exercises the lookup in its narrow and wide overloads, and the rule that a failed lookup leaves
// the value type output alone.
TEST(KvStatisticTable, DocumentedDescriptionsAndLookups)
{
    // The texts are compared character by character, so any change of wording or spelling in the
    // table has to be repeated here.
    const std::pair<int32_t, const char*> documented[] = {
        {3, "Bad packet count"}, {5, "Rf level channel"}, {21, "Rf level channel (Quick-scan)"},
        {7, "Rf Level uncalibrated (dBmv)"}, {266, "Rf Level uncalibrated (dBm)"}, {8, "Reed Solomon error count"},
        {267, "Frequency shift Hz"}, {268, "Sample rate offset (ppm)"}, {11, "T2-MI overflow count"},
        {31, "ATSC 3.0 L1-Basic CRC error count"}, {14, "DVB-C2 L1 preamble header count"},
        {16, "DVB-C2 Data slice discontinuity count"}, {276, "SDI bitstream syntax error count"},
        {277, "SDI kernel<>api overflow count"}, {33, "Lock percentage"}, {261, "Carrier to noise ratio"},
        {262, "Modulation error ratio"}, {34, "MER DVBS2 Pl headers"}, {512, "General Lock"}, {519, "Stream Locked"},
        {772, "LDPC statistics"}, {773, "Mode adaptation layer data"}, {775, "Number of FEC blocks info"},
        {776, "DAB Ensemble information"}, {780, "DAB transmitter identifiation information"},
        {782, "DVB-T2 transmitter identifiation information"}, {785, "DVB-S2 Isi signal data"},
    };
    for (const auto& [id, text] : documented) {
        // The outputs start at values no row can supply, so a lookup that returned true without
        // filling the description would fail the text comparison.
        int32_t vt = -1;
        const char* name = nullptr;
        const char* desc = nullptr;
        ASSERT_TRUE(LookupStatisticId(id, vt, name, desc)) << id;
        EXPECT_STREQ(desc, text);
    }
    int32_t vt = -1;
    // The pointer type alone selects the wide overload; the id and the value type are passed as
    // before.
    const char16_t* name = nullptr;
    const char16_t* desc = nullptr;
    ASSERT_TRUE(LookupStatisticId(264, vt, name, desc));
    EXPECT_EQ(vt, 2);
    EXPECT_EQ(std::u16string(name), u"PER");
    // 0 is the id of the closing row and still has to be refused. 255 and 786 lie just outside the
    // ranges in use, which start at 256 and end at 785.
    for (int32_t id : {0, 4242, -1, 786, 255}) {
        // Reset on each pass, so the check for 99 proves that this particular failed call wrote
        // nothing.
        vt = 99;
        EXPECT_FALSE(LookupStatisticId(id, vt, name, desc)) << id;
        EXPECT_EQ(vt, 99);
    }
}

// Follows a statistic from empty through identification by constructor and by SetId, including
// what is reset when an id is replaced by a known or an unknown one.
TEST(KvStatistic, Identification)
{
    const KvStatistic empty{};
    EXPECT_EQ(empty.m_KvapiResult, 0u);
    EXPECT_EQ(empty.m_StatisticId, 0);
    EXPECT_EQ(empty.m_ValueType, 0);
    for (int32_t x : empty.m_IdXtra)
        EXPECT_EQ(x, -1);
    for (uint8_t b : empty.m_Data)
        EXPECT_EQ(b, 0);

    // The constructor takes the value type from the table: 261 is listed with type 3, the integer
    // type.
    KvStatistic cnr(261);
    EXPECT_EQ(cnr.m_StatisticId, 261);
    EXPECT_EQ(cnr.m_ValueType, KVAPI_STAT_VT_INT);
    EXPECT_EQ(cnr.m_KvapiResult, 0u);
    for (int32_t x : cnr.m_IdXtra)
        EXPECT_EQ(x, -1);
    // 77 makes the write visible: a freshly identified integer statistic reads as 0 with an OK
    // result, so the getter must overwrite it.
    int32_t value = 77;
    EXPECT_EQ(cnr.GetValueInt(value), KVAPI_OK);
    EXPECT_EQ(value, 0);
    // Starts as true so that a getter which cleared its output on a type mismatch would be caught.
    bool flag = true;
    EXPECT_EQ(cnr.GetValueBool(flag), KVAPI_E_INVALID_TYPE);
    EXPECT_TRUE(flag);
    // A mismatching getter only returns its error and leaves the stored result as it was. Setters
    // differ, as the typed access test shows.
    EXPECT_EQ(cnr.m_KvapiResult, 0u);

    // Unknown ids leave an empty statistic with result 0.
    for (int32_t id : {0, 4242}) {
        // A constructor cannot return a code, so an unknown id is recognisable only by the
        // statistic staying empty.
        const KvStatistic s(id);
        EXPECT_EQ(s, KvStatistic()) << id;
    }

    // SetId on a filled statistic with an unknown id frees the record (ASan would see a leak) and
    // leaves it empty, result 0.
    KvStatistic t2(770);
    KvT2L1Data l1;
    // The three list entries give the record an allocation of its own, so freeing it without
    // running its destructor would also leak.
    l1.m_L1Post.m_Plps.resize(3);
    ASSERT_EQ(t2.SetValueT2L1Data(l1), KVAPI_OK);
    t2.m_KvapiResult = KVAPI_E_NOT_LOCKED;
    // Filled so that the comparison with an empty statistic also covers the extra ids, which
    // operator== takes into account.
    t2.m_IdXtra[0] = 4;
    EXPECT_EQ(t2.SetId(4242), KVAPI_E_NOT_FOUND);
    EXPECT_EQ(t2, KvStatistic());

    // A known id: extra ids back to -1, value cleared.
    KvStatistic s(3);
    s.m_IdXtra[2] = 9;
    s.SetValueInt(5);
    // Goes from an integer statistic holding 5 to a boolean one, so anything left of the old value
    // would show in the new type.
    EXPECT_EQ(s.SetId(512), KVAPI_OK);
    EXPECT_EQ(s.m_ValueType, KVAPI_STAT_VT_BOOL);
    EXPECT_EQ(s.m_IdXtra[2], -1);
    EXPECT_FALSE(s.m_ValueBool);
    for (uint8_t b : s.m_Data)
        EXPECT_EQ(b, 0);
}

// Covers the contract between setters, getters and the stored result: setters check the type
// first, and getters report the stored result along with the value.
TEST(KvStatistic, TypedAccess)
{
    // A matching setter stores and leaves the result to the filler.
    KvStatistic per(264);
    // Any nonzero result will do; it has to survive the successful setter, so a filler may set the
    // result before or after the value.
    per.m_KvapiResult = 3;
    EXPECT_EQ(per.SetValueDouble(1e-7), KVAPI_OK);
    EXPECT_EQ(per.m_ValueDouble, 1e-7);
    EXPECT_EQ(per.m_KvapiResult, 3u);
    // A mismatching one stores its error in the result too.
    EXPECT_EQ(per.SetValueInt(5), KVAPI_E_INVALID_TYPE);
    // The error replaces the 3 stored before, while the value keeps the 1e-7 from the last setter
    // that matched.
    EXPECT_EQ(per.m_KvapiResult, KVAPI_E_INVALID_TYPE);
    EXPECT_EQ(per.m_ValueDouble, 1e-7);

    // The stored result comes back from the getter with the value.
    KvStatistic lock(512);
    ASSERT_EQ(lock.SetValueBool(true), KVAPI_OK);
    lock.m_KvapiResult = KVAPI_E_NOT_LOCKED;
    bool locked = false;
    // A return other than OK does not mean that nothing was delivered: the value is written as
    // well, so callers have to tell a stored result from a type mismatch.
    EXPECT_EQ(lock.GetValueBool(locked), KVAPI_E_NOT_LOCKED);
    EXPECT_TRUE(locked);

    // Record getters: a freshly identified statistic hands out null with its result.
    KvStatistic t2(770);
    t2.m_KvapiResult = KVAPI_E_NOT_INITIALIZED;
    KvT2L1Data dummy;
    // Pointing at a real object first proves that the getter writes null itself when no record has
    // been set.
    KvT2L1Data* p = &dummy;
    EXPECT_EQ(t2.GetValueT2L1Data(p), KVAPI_E_NOT_INITIALIZED);
    EXPECT_EQ(p, nullptr);
    KvC2L1Part2Data* c2 = nullptr;
    // The type check comes before the stored result: the statistic still holds
    // KVAPI_E_NOT_INITIALIZED, yet the mismatch is what comes back.
    EXPECT_EQ(t2.GetValueC2L1Part2Data(c2), KVAPI_E_INVALID_TYPE);
    KvAtsc3L1Data* a3 = nullptr;
    EXPECT_EQ(t2.GetValueAtsc3L1Data(a3), KVAPI_E_INVALID_TYPE);

    // Each record setter accepts only its own value type.
    struct Setter {
        int32_t id;
        // A plain function pointer is enough because the lambdas below capture nothing and convert
        // to it implicitly.
        KVAPI_RESULT (*set)(KvStatistic&);
    };
    // One entry for each value type that has a setter here: 16 records and 3 scalars. A new setter
    // needs a row, or it takes no part in the cross check.
    const Setter setters[] = {
        {768, [](KvStatistic& s) { return s.SetValueC2L1Part2Data({}); }},
        {769, [](KvStatistic& s) { return s.SetValueC2PlpSigData({}); }},
        {770, [](KvStatistic& s) { return s.SetValueT2L1Data({}); }},
        {771, [](KvStatistic& s) { return s.SetValueIsdbtParsData({}); }},
        {772, [](KvStatistic& s) { return s.SetValueLdpcStats({}); }},
        {773, [](KvStatistic& s) { return s.SetValueMaData({}); }},
        {774, [](KvStatistic& s) { return s.SetValueMaStats({}); }},
        {775, [](KvStatistic& s) { return s.SetValuePlpNumBlocks({}); }},
        {776, [](KvStatistic& s) { return s.SetValueDabEnsembleInfo({}); }},
        {777, [](KvStatistic& s) { return s.SetValueVitStats({}); }},
        {778, [](KvStatistic& s) { return s.SetValueRsStats({}); }},
        {779, [](KvStatistic& s) { return s.SetValueTpsInfo({}); }},
        {780, [](KvStatistic& s) { return s.SetValueDabTii({}); }},
        {781, [](KvStatistic& s) { return s.SetValueAtsc3L1Data({}); }},
        {782, [](KvStatistic& s) { return s.SetValueT2TxId({}); }},
        {783, [](KvStatistic& s) { return s.SetValueAtsc3TxIdInfo({}); }},
        {3, [](KvStatistic& s) { return s.SetValueInt(1); }},
        {267, [](KvStatistic& s) { return s.SetValueDouble(1); }},
        {512, [](KvStatistic& s) { return s.SetValueBool(true); }},
    };
    // Pairs every setter with every id, 19 by 19 or 361 combinations, of which only the 19 on the
    // diagonal may succeed.
    for (const Setter& owner : setters) {
        for (const Setter& setter : setters) {
            // A new statistic for each pair keeps the error stored by one mismatch from affecting
            // the next check.
            KvStatistic s(owner.id);
            const bool match = owner.id == setter.id;
            EXPECT_EQ(setter.set(s), match ? KVAPI_OK : KVAPI_E_INVALID_TYPE) << owner.id << " " << setter.id;
            EXPECT_EQ(s.m_KvapiResult, match ? KVAPI_OK : KVAPI_E_INVALID_TYPE);
            // m_pRecord has a meaning only for the structured types, whose numbers lie above the
            // integer type. For these a refused setter must leave it null.
            if (s.m_ValueType > KVAPI_STAT_VT_INT) {
                EXPECT_EQ(s.m_pRecord != nullptr, match) << owner.id;
            }
        }
    }
}

// A second setter call assigns into the record already owned instead of allocating another, so a
// pointer obtained from the getter stays valid but sees the new contents.
TEST(KvStatistic, RecordSettersReuseTheOwnedRecordAndCopyDeeply)
{
    KvStatistic s(770);
    KvT2L1Data first;
    first.m_L1Pre.m_CellId = 7;
    first.m_L1Post.m_Plps.resize(3);
    first.m_L1Post.m_Plps[2].m_PlpId = 2;
    ASSERT_EQ(s.SetValueT2L1Data(first), KVAPI_OK);
    // Remembered as a bare address for comparison only; the statistic keeps ownership and nothing
    // here may free it.
    void* const owned = s.m_pRecord;
    ASSERT_NE(owned, &first);

    KvT2L1Data second;
    // Shorter than the first list, so reuse has to replace the contents: going from three entries
    // to one, nothing of the old list may remain.
    second.m_L1Post.m_Plps.resize(1);
    second.m_L1Post.m_Plps[0].m_PlpId = 9;
    ASSERT_EQ(s.SetValueT2L1Data(second), KVAPI_OK);
    EXPECT_EQ(s.m_pRecord, owned);
    KvT2L1Data* held = nullptr;
    ASSERT_EQ(s.GetValueT2L1Data(held), KVAPI_OK);
    EXPECT_EQ(*held, second);
    ASSERT_EQ(held->m_L1Post.m_Plps.size(), 1u);
    EXPECT_EQ(held->m_L1Post.m_Plps[0].m_PlpId, 9);

    // The caller's record is the caller's: changing it afterwards changes nothing here.
    second.m_L1Post.m_Plps[0].m_PlpId = 10;
    // Still 9 although the source now says 10, which shows that the nested list was copied too and
    // not just the outer record.
    EXPECT_EQ(held->m_L1Post.m_Plps[0].m_PlpId, 9);
}

// Pins two conventions for default records: many fields start at KVAPI_STAT_NOT_SET, so an absent
// value can be told from a real 0, while counters and flags start at zero or false.
TEST(KvStatistic, RecordDefaults)
{
    const KvC2L1Part2Data c2;
    EXPECT_EQ(c2.m_NetworkId, KVAPI_STAT_NOT_SET);
    EXPECT_EQ(c2.m_NumNotch, KVAPI_STAT_NOT_SET);
    EXPECT_FALSE(c2.m_Flag);
    EXPECT_EQ(c2.m_Value, 0);
    EXPECT_TRUE(c2.m_DataSlices.empty() && c2.m_Notches.empty());
    EXPECT_EQ(KvC2DataSlice().m_DsliceNumPlp, KVAPI_STAT_NOT_SET);
    EXPECT_EQ(KvC2PlpL1Part2().m_OriginalNetworkId, KVAPI_STAT_NOT_SET);
    EXPECT_EQ(KvC2PlpSigEntry().m_HeaderCounter, KVAPI_STAT_NOT_SET);
    const KvT2L1Data t2;
    EXPECT_FALSE(t2.m_P1.m_Valid || t2.m_L1Pre.m_Valid || t2.m_L1Post.m_Valid);
    EXPECT_EQ(t2.m_L1Pre.m_T2BaseLite, KVAPI_STAT_NOT_SET);
    EXPECT_EQ(t2.m_L1Post.m_FefInterval, KVAPI_STAT_NOT_SET);
    EXPECT_EQ(KvT2PlpL1Data().m_StaticPaddingFlag, KVAPI_STAT_NOT_SET);
    const KvIsdbtParsData isdbt;
    for (const KvIsdbtLayer& l : isdbt.m_Layers)
        EXPECT_EQ(l.m_TimeInterleaving, KVAPI_STAT_NOT_SET);
    EXPECT_EQ(KvS2IsiSigData().m_Isi, KVAPI_STAT_NOT_SET);
    EXPECT_EQ(KvS2PlsData().m_FecFrameSize, KVAPI_STAT_NOT_SET);
    // The extra parentheses keep the commas inside the braces from being read by the preprocessor
    // as further macro arguments.
    EXPECT_EQ(KvMaData(), (KvMaData{false, false, 0, 0, 0, 0}));
    EXPECT_EQ(KvPlpNumBlocks(), (KvPlpNumBlocks{0, 0, 0}));
    EXPECT_EQ(KvTpsInfo().m_EvenFrame, 0);
    EXPECT_EQ(KvRsStats().m_Counters[9], 0);
    EXPECT_EQ(KvLdpcStats().m_LdpcCorrectedBits, 0);
    EXPECT_TRUE(KvDabEnsembleInfo().m_Label.empty());
}

namespace {

// One statistic of every value type, each structured one with a record holding lists.
std::unique_ptr<KvStatistic[]> MixedArray(size_t& n)
{
    const int32_t ids[] = {512, 267, 3, 768, 769, 770, 771, 772, 773, 774, 775, 776, 777, 778, 779, 780, 781, 782, 783, 0};
    // 20 ids plus two more places at the end give 22 elements.
    n = std::size(ids) + 2;
    std::unique_ptr<KvStatistic[]> a(new KvStatistic[n]);
    for (size_t i = 0; i < std::size(ids); ++i)
        a[i].SetId(ids[i]);
    KvC2L1Part2Data c2;
    c2.m_DataSlices.resize(2);
    // A list inside a list entry, so copying and freeing have to reach the second level as well.
    c2.m_DataSlices[1].m_Plps.resize(3);
    c2.m_Notches.resize(2);
    a[3].SetValueC2L1Part2Data(c2);
    a[4].SetValueC2PlpSigData({1, {{}, {}}});
    KvT2L1Data t2;
    t2.m_L1Post.m_Plps.resize(4);
    t2.m_L1Post.m_Rfs.resize(2);
    a[5].SetValueT2L1Data(t2);
    a[6].SetValueIsdbtParsData({});
    a[7].SetValueLdpcStats({});
    a[8].SetValueMaData({});
    a[9].SetValueMaStats({});
    a[10].SetValuePlpNumBlocks({});
    KvDabEnsembleInfo dab;
    dab.m_Label = u"Ensemble";
    dab.m_Services.resize(2);
    dab.m_Services[0].m_Components.resize(3);
    dab.m_SubChannels[4].m_BitRate = 96;
    a[11].SetValueDabEnsembleInfo(dab);
    a[12].SetValueVitStats({});
    a[13].SetValueRsStats({});
    a[14].SetValueTpsInfo({});
    a[15].SetValueDabTii({{1, 2, -3.0f}, {4, 5, -200.0f}});
    KvAtsc3L1Data a3;
    a3.m_L1Detail.m_Subframes.resize(2);
    a3.m_L1Detail.m_Subframes[1].m_Plps = {{1, 2}, {3}};
    a[16].SetValueAtsc3L1Data(a3);
    a[17].SetValueT2TxId({{1, -10.0f}});
    a[18].SetValueAtsc3TxIdInfo({8, {{1, -1.5}, {2, -30.0}}});
    // Values 20 and 21 come into being through the XML form only.
    a[20].m_ValueType = KVAPI_STAT_VT_S2ISI;
    // Set directly, without a setter, so the record must come from new and have exactly the type
    // that belongs to the value type: the statistic takes ownership and frees it accordingly.
    a[20].m_pRecord = new KvS2IsiList{{1, 2, 3}};
    a[21].m_ValueType = KVAPI_STAT_VT_S2ISISIG;
    a[21].m_pRecord = new KvS2IsiSigData{5, 6, {{}, {}}};
    return a;
}

}  // namespace

// Under ASan/LSan a missed free shows as a leak, a double one as an error.
TEST(KvStatistic, ArraysOfMixedTypesFreeEveryRecordOnce)
{
    size_t n = 0;
    std::unique_ptr<KvStatistic[]> a = MixedArray(n);
    // Positions 3 to 18 had their records stored by setters whose return codes were ignored, so a
    // refused setter would be noticed here.
    for (size_t i = 3; i < 19; ++i)
        EXPECT_NE(a[i].m_pRecord, nullptr) << i;

    // Copies own copies; moves hand the record over.
    std::unique_ptr<KvStatistic[]> copy(new KvStatistic[n]);
    for (size_t i = 0; i < n; ++i) {
        copy[i] = a[i];
        EXPECT_EQ(copy[i], a[i]) << i;
        if (a[i].m_ValueType > KVAPI_STAT_VT_INT && a[i].m_pRecord != nullptr) {
            // Equal contents at different addresses; a shared pointer would be freed by both
            // arrays.
            EXPECT_NE(copy[i].m_pRecord, a[i].m_pRecord) << i;
        }
    }
    KvStatistic moved(std::move(copy[5]));
    // The source must end up empty, otherwise its destructor would free the record that now
    // belongs to the target.
    EXPECT_EQ(copy[5], KvStatistic());
    EXPECT_EQ(moved, a[5]);
    // Holds a record of another type than the one moved in, so the old record has to be freed by
    // its old value type before that is overwritten.
    KvStatistic assigned(768);
    assigned.SetValueC2L1Part2Data({});
    assigned = std::move(moved);  // the record it held is freed
    EXPECT_EQ(assigned, a[5]);
    KvStatistic constructed(a[16]);
    EXPECT_EQ(constructed, a[16]);
    const KvStatistic& alias = constructed;
    // An assignment that freed its own record before copying would read freed memory here, since
    // source and target are the same object.
    constructed = alias;  // self-assignment keeps the record
    EXPECT_EQ(constructed, a[16]);

    // Cleanup frees and empties; a second one has nothing left to free.
    a[11].Cleanup();
    a[11].Cleanup();
    EXPECT_EQ(a[11], KvStatistic());

    // The owner deletes arrays with delete[]: the destructor runs per element.
    KvStatistic* raw = new KvStatistic[3];
    // Element 0 gets its record from a setter, element 2 by copy, and element 1 stays empty, so
    // the destructor has to cope with all three states.
    raw[0].SetId(770);
    raw[0].SetValueT2L1Data({});
    raw[2] = a[16];
    delete[] raw;
}

// Equality compares the value according to its type: doubles with NaN equal to NaN, records by
// content and not by address, and the extra ids on top.
TEST(KvStatistic, EqualityGoesByTheValueType)
{
    KvStatistic a(267);
    KvStatistic b(267);
    a.SetValueDouble(std::numeric_limits<double>::quiet_NaN());
    b.SetValueDouble(std::numeric_limits<double>::quiet_NaN());
    // The built-in comparison yields false for two NaNs, so operator== has to treat this case
    // itself; otherwise a copy could differ from its source.
    EXPECT_EQ(a, b);  // a stored NaN equals itself
    b.SetValueDouble(1.0);
    EXPECT_FALSE(a == b);

    KvStatistic c(770);
    KvStatistic d(770);
    // Same id and no record on either side counts as equal, so null pointers must be handled
    // before any record is compared.
    EXPECT_EQ(c, d);
    c.SetValueT2L1Data({});
    EXPECT_FALSE(c == d);  // a record against none
    d.SetValueT2L1Data({});
    // The two records are separate allocations, so this holds only if their contents are compared.
    EXPECT_EQ(c, d);
    KvT2L1Data other;
    other.m_P1.m_Valid = true;
    d.SetValueT2L1Data(other);
    EXPECT_FALSE(c == d);
    // Setting the value again below leaves the extra ids alone, so the records match once more and
    // this 3 is the only difference left.
    d.m_IdXtra[1] = 3;
    d.SetValueT2L1Data({});
    EXPECT_FALSE(c == d);
}
