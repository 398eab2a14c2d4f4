/*
 * Pins down which result code a parameter set gets, rule by rule, and in several places which rule
 * wins when two are broken. Most tests build a small set with the helpers, change one thing and
 * compare the code from CheckValidity or from a record check called directly. Tables carry the
 * cases, often as pairs on either side of a limit. Records that need the modulation kit are
 * checked against a ScriptedModKit, which has to exist while the check runs and whose return code
 * a test can choose. A further test covers copying, where the record must not be shared between
 * sets.
 */
#include "mod/ModParSet.h"

#include <gtest/gtest.h>

#include <functional>

#include "mod/ModKitTestSupport.h"

namespace {

// Leaves the set without a record, so types that depend on one fail with KVAPI_E_INVALID_MODPARS
// unless the caller adds it. Words not given stay at -1, as in a fresh set.
ModParSet Set(int type, int x0 = -1, int x1 = -1, int x2 = -1)
{
    ModParSet s;
    s.m_ModulationType = type;
    s.m_Extra0 = x0;
    s.m_Extra1 = x1;
    s.m_Extra2 = x2;
    return s;
}

// DVB-T x1: bandwidth, constellation, guard, interleaving, mode codes in their nibbles.
int DvbTX1(int bw, int constel, int guard, int il, int mode)
{
    // The arguments are not masked, so each must fit in four bits. DvbTX1(4, 3, 1, 2, 2) gives
    // 0x22134, read from the right in argument order.
    return bw | (constel << 4) | (guard << 8) | (il << 12) | (mode << 16);
}

// Goes through SetStdPars because the I/Q settings live in a record, not in the extra words.
ModParSet Iq(int format, int filter = 0, int mode = 0)
{
    ModParSet s = Set(Kvapi::KVAPI_MOD_IQ);
    ModIqPars iq;
    iq.m_Format = format;
    iq.m_FilterCode = filter;
    iq.m_Mode = mode;
    s.SetStdPars(iq);
    return s;
}

TEST(ModParSetCheck, TypeRules)
{
    struct Case { const char* name; ModParSet set; KVAPI_RESULT code; };
    // A word that passes as a whole. The rate rows reuse it, so a failure there can come only from
    // the first extra word.
    const int dvbt = DvbTX1(4, 3, 1, 2, 2);
    // Failing rows differ from an accepted setting in as little as possible. In the DTMB words one
    // hex digit changes: 0x11131311 becomes 0x11136311 for the constellation, 0x31131311 for frame
    // numbering and 0x10131311 for pilots, which count only for type 49. For DVB-S2, bits 6 and 7
    // hold the constellation option, so 0x80 is option 2 and 0xC0 is option 3. The type 51 words
    // set bit 29 and then compare two fields: 7 with 7 is refused, 7 with 8 passes.
    Case cases[] = {
        {"type 1 whatever it holds", Set(1, 0, 0, 0), KVAPI_E_INVALID_MODE},
        {"DVB-S", Set(0, 6, 0x800), KVAPI_OK},
        {"DVB-S rate 7", Set(0, 7, 0), KVAPI_E_INVALID_RATE},
        {"DVB-S roll-off 5", Set(0, 0, 0x500), KVAPI_E_INVALID_ROLLOFF},
        {"DVB-T", Set(9, 4, dvbt), KVAPI_OK},
        {"DVB-T rate 3", Set(9, 3, dvbt), KVAPI_E_INVALID_RATE},
        {"DVB-T rate 5", Set(9, 5, dvbt), KVAPI_E_INVALID_RATE},
        {"DVB-T bandwidth 5", Set(9, 0, DvbTX1(5, 3, 1, 2, 2)), KVAPI_E_INVALID_BANDWIDTH},
        {"DVB-T constellation 0", Set(9, 0, DvbTX1(1, 0, 1, 2, 2)), KVAPI_E_INVALID_CONSTEL},
        {"DVB-T guard 5", Set(9, 0, DvbTX1(1, 1, 5, 2, 2)), KVAPI_E_INVALID_GUARD},
        {"DVB-T interleaving 3", Set(9, 0, DvbTX1(1, 1, 1, 3, 2)), KVAPI_E_INVALID_INTERLVNG},
        {"DVB-T mode 4", Set(9, 0, DvbTX1(1, 1, 1, 1, 4)), KVAPI_E_INVALID_TRANSMODE},
        {"DVB-T mode 3 native interleaving", Set(9, 0, DvbTX1(1, 1, 1, 1, 3)), KVAPI_E_INVALID_INTERLVNG},
        {"DVB-T mode 3 in-depth interleaving", Set(9, 0, DvbTX1(1, 1, 1, 2, 3)), KVAPI_OK},
        {"ATSC", Set(10, 1, 64), KVAPI_OK},
        {"ATSC constellation 2", Set(10, 2, 64), KVAPI_E_INVALID_CONSTEL},
        {"ATSC 257 taps", Set(10, 0, 257), KVAPI_E_INVALID_NUMTAPS},
        {"ATSC M/H 1 tap", Set(55, 0, 1), KVAPI_E_INVALID_NUMTAPS},
        {"DVB-S2 row 2", Set(32, 7, 0), KVAPI_OK},
        {"DVB-S2 medium frame", Set(32, 7, 4), KVAPI_E_FECFRAMESIZE},
        {"DVB-S2 rate 5", Set(32, 5, 0), KVAPI_E_INVALID_RATE},
        {"S2X 8APSK-L 5/9", Set(60, 26, 0), KVAPI_OK},
        {"DVB-S2 reserved bits", Set(32, 7, 0x10), KVAPI_E_INVALID_ARG},
        {"DVB-S2 pilots 2", Set(32, 7, 2), KVAPI_E_INVALID_ARG},
        {"DVB-S2 roll-off 2", Set(32, 7, 0x200), KVAPI_E_INVALID_ROLLOFF},
        {"DVB-S2 constellation option 2 on 16APSK", Set(34, 1, 0x80), KVAPI_OK},
        {"DVB-S2 constellation option 2 on QPSK", Set(32, 7, 0x80), KVAPI_E_INVALID_CONSTEL},
        {"DVB-S2 constellation option 2 with S2X features", Set(34, 1, 0x80 | 0x400), KVAPI_E_INVALID_CONSTEL},
        {"DVB-S2 constellation option 3", Set(32, 7, 0xC0), KVAPI_E_INVALID_ARG},
        {"type 36", Set(36, 1000000, 0x700), KVAPI_OK},
        {"type 36 other bits", Set(36, 1000000, 0x701), KVAPI_E_INVALID_ARG},
        {"type 36 roll-off 4", Set(36, 1000000, 0x400), KVAPI_E_INVALID_ROLLOFF},
        {"type 68 roll-off 4", Set(68, 1000000, 0x400), KVAPI_OK},
        {"DTMB", Set(48, 0x11131311), KVAPI_OK},
        {"DTMB constellation 6", Set(48, 0x11136311), KVAPI_E_INVALID_CONSTEL},
        {"DTMB frame numbering 3", Set(48, 0x31131311), KVAPI_E_INVALID_USEFRAMENO},
        {"DTMB pilots not read", Set(48, 0x10131311), KVAPI_OK},
        {"DTMB with pilots 0", Set(49, 0x10131311), KVAPI_E_INVALID_PILOTS},
        {"type 51", Set(51, 1000000, -1, 5), KVAPI_OK},
        {"type 51 rate 0", Set(51, 0, -1, 5), KVAPI_E_INVALID_RATE},
        {"type 51 equal fields", Set(51, 1000000, (1 << 29) | (7 << 16) | 7, 5), KVAPI_E_INVALID_ARG},
        {"type 51 different fields", Set(51, 1000000, (1 << 29) | (7 << 16) | 8, 15), KVAPI_OK},
        {"type 51 bandwidth 6", Set(51, 1000000, -1, 6), KVAPI_E_INVALID_BANDWIDTH},
        {"QAM annex A", Set(4, 2), KVAPI_OK},
        {"QAM annex C", Set(8, 1), KVAPI_OK},
        {"QAM annex 0", Set(6, 0), KVAPI_E_INVALID_J83ANNEX},
        {"QAM annex 4", Set(6, 4, 0), KVAPI_E_INVALID_J83ANNEX},
        {"QAM annex B on 16-QAM", Set(4, 3, 0), KVAPI_E_INVALID_J83ANNEX},
        {"QAM annex B interleaving 11", Set(8, 3, 11), KVAPI_E_INVALID_INTERLVNG},
        {"I/Q filter 0x200", Iq(0, 0x200), KVAPI_E_INVALID_ROLLOFF},
        {"I/Q filter 0xD00", Iq(0, 0xD00), KVAPI_OK},
        {"I/Q filter 0x350", Iq(0, 0x350), KVAPI_E_INVALID_ROLLOFF},
        {"I/Q format 5", Iq(5), KVAPI_E_INVALID_FORMAT},
        {"I/Q format 255", Iq(255, 0xFF00), KVAPI_OK},
        {"I/Q mode 3", Iq(0, 0, 3), KVAPI_E_INVALID_MODE},
        {"DVB-T2 without its record", Set(11), KVAPI_E_INVALID_MODPARS},
        {"ISDB-T without its record", Set(12), KVAPI_E_INVALID_MODPARS},
        {"DAB has no rule", Set(53), KVAPI_OK},
    };
    // A failing row does not stop the loop, so the name in the message is what identifies it.
    for (const Case& c : cases)
        EXPECT_EQ(c.set.CheckValidity(), c.code) << c.name;
}

TEST(ModParSetCheck, J83AnnexBInterleavingIsTableB3)
{
    // ITU-T J.83 Annex B, Table B.3: the control words I (4 bits) that define an interleaver
    // (I, J). Words 11, 13 and 15 are reserved.
    const bool defined[16] = {true, true, true, true, true, true, true, true,
                              true, true, true, false, true, false, true, false};
    // Runs one step past both ends, -1 and 16, to cover codes that do not fit in four bits at all.
    for (int code = -1; code <= 16; code++) {
        // The range tests come first so that the array is not read at -1 or 16.
        const bool ok = code >= 0 && code < 16 && defined[code];
        EXPECT_EQ(Set(6, 3, code).CheckValidity(), ok ? KVAPI_OK : KVAPI_E_INVALID_INTERLVNG) << code;
    }
}

TEST(ModParSetCheck, S2XRollOffMakesALegacySetS2X)
{
    // 0x400 is roll-off code 4 on a plain DVB-S2 type. That alone moves the set into the S2X
    // family, which the multi-channel and channel-model rules below then see.
    ModParSet s = Set(32, 7, 0x400);
    EXPECT_TRUE(s.IsDvbS2X());
    EXPECT_FALSE(s.IsDvbS2Psk());
    EXPECT_EQ(CheckMultiChannel(s, 2), KVAPI_E_MULTIMOD_UNSUP);
    s.m_CmEnable[0] = true;
    EXPECT_EQ(s.CheckValidity(), KVAPI_E_CM_UNSUP);
    // The flag must go off again, or the channel-model error would hide the outcome of the
    // carrier-ID step.
    s.m_CmEnable[0] = false;
    s.m_Cid.m_Enable = true;
    s.m_Cid.m_Fields = {{0, 1}};
    EXPECT_EQ(s.CheckValidity(), KVAPI_OK);

    // Roll-off code 8 in the same field does not trigger the switch, so it depends on the value
    // and not on the field being non-zero.
    EXPECT_FALSE(Set(32, 7, 0x800).IsDvbS2X());
    EXPECT_TRUE(Set(32, 7, 0x10000).IsDvbS2X());  // the S2X option
    EXPECT_TRUE(Set(32, 20, 0).IsDvbS2X());       // an S2X row
    EXPECT_TRUE(Set(63, 99, 0).IsDvbS2X());       // no row: the type decides
    // The same 0x400 on DVB-T means nothing of the kind: the word is read this way only for types
    // where it applies.
    EXPECT_FALSE(Set(9, 7, 0x400).IsDvbS2X());
}

TEST(ModParSetCheck, CarrierId)
{
    ModParSet t = Set(9, 0, DvbTX1(1, 1, 1, 2, 2));
    t.m_Cid.m_Enable = true;
    // The field map is still empty here, which would be a format error on a supported type.
    // Getting the other code shows that the type is judged before the fields.
    EXPECT_EQ(t.CheckValidity(), KVAPI_E_CID_NOT_SUPPORTED);

    struct Case { std::map<int32_t, int32_t> fields; KVAPI_RESULT code; };
    // Ids 0 and 31 are the accepted ends and -1 and 32 lie just outside. Values may fill 24 bits:
    // 0xFFFFFF passes, 0x1000000 needs a 25th bit and fails.
    const Case cases[] = {
        {{}, KVAPI_E_CID_INVALID_FORMAT},
        {{{0, 1}}, KVAPI_OK},
        {{{0, 2}}, KVAPI_E_CID_INVALID_FORMAT},
        {{{0, 1}, {31, 0xFFFFFF}}, KVAPI_OK},
        {{{0, 1}, {32, 5}}, KVAPI_E_CID_INVALID_ID},
        {{{-1, 5}, {0, 1}}, KVAPI_E_CID_INVALID_ID},
        {{{0, 1}, {3, 0x1000000}}, KVAPI_E_CID_INVALID_INFO},
        {{{0, 1}, {3, -1}}, KVAPI_E_CID_INVALID_INFO},
    };
    for (const Case& c : cases) {
        ModParSet s = Set(33, 1, 0);
        s.m_Cid.m_Enable = true;
        s.m_Cid.m_Fields = c.fields;
        EXPECT_EQ(s.CheckValidity(), c.code) << c.fields.size();
        // With the option off the same fields are ignored, even those that were just refused.
        s.m_Cid.m_Enable = false;
        EXPECT_EQ(s.CheckValidity(), KVAPI_OK);
    }
}

TEST(ModParSetCheck, ChannelModelOnSatelliteTypes)
{
    // These sets have neither proper extra words nor a record, yet the channel-model code comes
    // back. The rule therefore runs ahead of the per-type rules, and type 1 does not reach its
    // invalid-mode result.
    for (int type : {0, 1, 32, 36, 68, 13, 70, 60}) {
        ModParSet s = Set(type);
        s.m_CmEnable[0] = true;
        EXPECT_EQ(s.CheckValidity(), KVAPI_E_CM_UNSUP) << type;
    }
    // DAB has no type rule of its own, so a pass here shows that the enabled model itself was
    // accepted.
    ModParSet s = Set(53);
    s.m_CmEnable[0] = true;
    EXPECT_EQ(s.CheckValidity(), KVAPI_OK);
}

TEST(ModParSetCheck, Sfn)
{
    const int dvbt = DvbTX1(1, 1, 1, 2, 2);
    struct Case { const char* name; ModParSet set; int mode, offset, diff; KVAPI_RESULT code; };
    // The rows trace the offset range of each mode. Mode 3 accepts -500,000,000 but not
    // 500,000,000, mode 4 accepts 499,999,999, and mode 1 starts at 0 and accepts 999,999,999.
    // Modes 1 and 2 exclude each other on I/Q format 2: the first is refused there, while the
    // second is accepted there with offset 0 and refused on DAB. The allowed time difference runs
    // from 0 to 1,000,000, both included.
    Case cases[] = {
        {"mode 3 lowest offset", Set(9, 0, dvbt), 3, -500000000, 0, KVAPI_OK},
        {"mode 3 offset 500,000,000", Set(9, 0, dvbt), 3, 500000000, 0, KVAPI_E_SFN_INVALID_OFFSET},
        {"mode 3 on DAB", Set(53), 3, 0, 0, KVAPI_E_SFN_INVALID_MODE},
        {"mode 4 on type 51", Set(51, 1000, -1, 0), 4, 499999999, 0, KVAPI_OK},
        {"mode 1", Set(53), 1, 999999999, 1000000, KVAPI_OK},
        {"mode 1 offset -1", Set(53), 1, -1, 0, KVAPI_E_SFN_INVALID_OFFSET},
        {"mode 1 on I/Q format 2", Iq(2), 1, 0, 0, KVAPI_E_SFN_INVALID_MODE},
        {"mode 2 on I/Q format 2", Iq(2), 2, 0, 0, KVAPI_OK},
        {"mode 2 offset 1", Iq(2), 2, 1, 0, KVAPI_E_SFN_INVALID_OFFSET},
        {"mode 2 on DAB", Set(53), 2, 0, 0, KVAPI_E_SFN_INVALID_MODE},
        {"mode 5", Set(9, 0, dvbt), 5, 0, 0, KVAPI_E_SFN_INVALID_MODE},
        {"time difference", Set(53), 1, 0, 1000001, KVAPI_E_SFN_INVALID_TIMEDIFF},
        {"time difference negative", Set(53), 1, 0, -1, KVAPI_E_SFN_INVALID_TIMEDIFF},
    };
    // Taken by non-const reference because the SFN fields are written into the set held by the
    // row.
    for (Case& c : cases) {
        c.set.m_SfnMode = c.mode;
        c.set.m_SfnTimeOffset = c.offset;
        c.set.m_SfnAllowedTimeDiff = c.diff;
        EXPECT_EQ(c.set.CheckValidity(), c.code) << c.name;
    }
}

TEST(ModParSetCheck, MultiChannel)
{
    // DVB-T supports several channels, as the last loop shows with 4, so 5 fails on the count
    // alone.
    EXPECT_EQ(CheckMultiChannel(Set(9), 5), KVAPI_E_NUM_CHAN);
    EXPECT_EQ(CheckMultiChannel(Set(32, 7, 0), 5), KVAPI_E_NUM_CHAN);  // before the type is looked at
    // One channel or none is not multi-channel output, so a type that is refused for several still
    // passes.
    EXPECT_EQ(CheckMultiChannel(Set(32, 7, 0), 1), KVAPI_OK);
    EXPECT_EQ(CheckMultiChannel(Set(32, 7, 0), 0), KVAPI_OK);
    // Bare sets are enough, since this check does not demand that the set be valid: type 1 gets
    // the multi-channel code, not its invalid-mode one.
    for (int type : {0, 1, 32, 35, 36, 13, 68, 70, 57})
        EXPECT_EQ(CheckMultiChannel(Set(type), 4), KVAPI_E_MULTIMOD_UNSUP) << type;
    for (int type : {9, 11, 6, 53})
        EXPECT_EQ(CheckMultiChannel(Set(type), 4), KVAPI_OK) << type;
}

TEST(ModParSetCheck, SmallRecords)
{
    ModParSet s3 = Set(Kvapi::KVAPI_MOD_ISDBS3);
    // One below the lowest accepted rate; the next record, at 33,756,100, sits exactly on it.
    s3.SetStdPars(ModIsdbs3Pars{33756099});
    EXPECT_EQ(s3.CheckValidity(), KVAPI_E_INVALID_RATE);
    // Replaces the first record outright, so nothing of the failing rate remains.
    s3.SetStdPars(ModIsdbs3Pars{33756100});
    EXPECT_EQ(s3.CheckValidity(), KVAPI_OK);

    // A record of the wrong kind is no record for the type.
    ModParSet wrong = Set(Kvapi::KVAPI_MOD_ISDBS3);
    // The lookup goes by the kind of the record, so a well-formed I/Q record still counts as
    // absent for ISDB-S3.
    wrong.SetStdPars(ModIqPars{});
    EXPECT_EQ(wrong.CheckValidity(), KVAPI_E_INVALID_MODPARS);

    struct CmmbCase { std::function<void(ModCmmbPars&)> set; KVAPI_RESULT code; };
    // The first row changes nothing and so proves that a default record is valid, which the other
    // rows rely on. The second breaks two rules at once, and the area id is reported before the
    // bandwidth. PID 8191 is the null-packet PID of a transport stream.
    const CmmbCase cmmb[] = {
        {[](ModCmmbPars&) {}, KVAPI_OK},
        {[](ModCmmbPars& r) { r.m_AreaId = 128; r.m_Bandwidth = 2; }, KVAPI_E_INVALID_ARG},
        {[](ModCmmbPars& r) { r.m_Bandwidth = 2; }, KVAPI_E_INVALID_BANDWIDTH},
        {[](ModCmmbPars& r) { r.m_TsPid = 8191; }, KVAPI_E_INVALID_ARG},
        {[](ModCmmbPars& r) { r.m_TsRate = 214000001; }, KVAPI_E_INVALID_RATE},
        {[](ModCmmbPars& r) { r.m_TxId = 256; }, KVAPI_E_INVALID_ARG},
    };
    for (const CmmbCase& c : cmmb) {
        ModCmmbPars r;
        c.set(r);
        ModParSet s = Set(Kvapi::KVAPI_MOD_CMMB);
        // The set stores a copy, so r can go out of scope or change afterwards without effect.
        s.SetStdPars(r);
        EXPECT_EQ(s.CheckValidity(), c.code);
    }
}

TEST(ModParSetCheck, IsdbsSlotTable)
{
    ModIsdbsPars r;
    EXPECT_EQ(CheckIsdbsPars(r), KVAPI_OK);  // no table
    // Announcing a slot table makes its contents count: the record that just passed now fails
    // because the table is empty.
    r.m_SlotTable = 1;
    EXPECT_EQ(CheckIsdbsPars(r), KVAPI_E_INVALID_PARS);
    // The smallest complete table: one entry puts all 48 slots in mode 7, and one transport stream
    // id serves them.
    r.m_Modes[0] = {48, 7};
    r.m_TsIds[0] = 0x40F1;
    EXPECT_EQ(CheckIsdbsPars(r), KVAPI_OK);
    // Each change damages the complete table in one spot: a mode of 8, slots adding up to 47, a
    // mode in an entry the base does not use, an id at an unused index, the id 0xFFFF, and a last
    // slot pointing to stream 1, which was given no id.
    const std::function<void(ModIsdbsPars&)> breaks[] = {
        [](ModIsdbsPars& x) { x.m_Modes[0].m_Mode = 8; },
        [](ModIsdbsPars& x) { x.m_Modes[0].m_NumSlots = 47; },
        [](ModIsdbsPars& x) { x.m_Modes[3].m_Mode = 1; },
        [](ModIsdbsPars& x) { x.m_TsIds[7] = 1; },
        [](ModIsdbsPars& x) { x.m_TsIds[0] = 0xFFFF; },
        [](ModIsdbsPars& x) { x.m_SlotTs[47] = 1; },
    };
    for (const auto& b : breaks) {
        // A fresh copy per change keeps the faults from piling up, since all of them give the same
        // code.
        ModIsdbsPars x = r;
        b(x);
        EXPECT_EQ(CheckIsdbsPars(x), KVAPI_E_INVALID_PARS);
    }
}

TEST(ModParSetCheck, Type37)
{
    // Starts from a default record and repairs one fault at a time, so each expected code also
    // fixes the order of the rules: enable, output type, roll-off, stream count.
    ModType37Pars r;
    EXPECT_EQ(CheckType37Pars(r), KVAPI_E_NOT_SUPPORTED);
    r.m_Enable = true;
    EXPECT_EQ(CheckType37Pars(r), KVAPI_E_INVALID_OUTP_TYPE);
    r.m_StreamListEnable = true;
    r.m_OutputType = 3;
    r.m_RollOff = 0x900;
    EXPECT_EQ(CheckType37Pars(r), KVAPI_E_INVALID_ROLLOFF);
    r.m_RollOff = 0x800;
    // The list now holds two streams while m_NumStreams has not been set to match; the check wants
    // the two to agree.
    r.m_Streams.resize(2);
    EXPECT_EQ(CheckType37Pars(r), KVAPI_E_INVALID_ARG);
    r.m_NumStreams = 2;
    EXPECT_EQ(CheckType37Pars(r), KVAPI_OK);
    // The same record once more through the set, to show that the type leads to this check.
    ModParSet s = Set(Kvapi::KVAPI_MOD_DVBS2_FIXED);
    s.SetStdPars(r);
    EXPECT_EQ(s.CheckValidity(), KVAPI_OK);
}

TEST(ModParSetCopy, RecordsAreCopiedDeeply)
{
    ModParSet a = Set(Kvapi::KVAPI_MOD_DVBT2);
    auto t2 = std::make_unique<KvDvbT2Pars>();
    t2->m_NumPlps = 2;
    a.SetStdPars(*t2);
    a.m_Cid.m_Fields[0] = 1;
    a.m_CustomRollOff.resize(3);
    // From here on b is edited through its own accessors. If the record were shared, the new PLP
    // count would show up in a as well.
    ModParSet b = a;
    b.GetStdPars<KvDvbT2Pars>()->m_NumPlps = 1;
    b.m_Cid.m_Fields[0] = 2;
    EXPECT_EQ(a.GetStdPars<KvDvbT2Pars>()->m_NumPlps, 2);
    EXPECT_EQ(a.m_Cid.m_Fields[0], 1);
    EXPECT_EQ(b.m_CustomRollOff.size(), 3u);
    // Asking for a kind the set does not hold gives null and not a misread record.
    EXPECT_EQ(a.GetStdPars<ModIqPars>(), nullptr);
    ModParSet& same = b;
    // Both sides are one object here. An assignment that dropped its own record before copying
    // would have nothing left to copy.
    b = same;  // self-assignment keeps the record
    EXPECT_NE(b.GetStdPars<KvDvbT2Pars>(), nullptr);
}

TEST(ModParSetCheck, KitRecordsFailWithoutAKit)
{
    ModParSet t2 = Set(Kvapi::KVAPI_MOD_DVBT2);
    t2.SetStdPars(*std::make_unique<KvDvbT2Pars>());
    ModParSet c2 = Set(Kvapi::KVAPI_MOD_DVBC2);
    c2.SetStdPars(*std::make_unique<KvDvbC2Pars>());
    ModParSet a3 = Set(Kvapi::KVAPI_MOD_ATSC3);
    a3.SetStdPars(*std::make_unique<Atsc3ModPars>());
    // Runs before any kit exists in this test, so the order matters: all three records fail only
    // for lack of one. Pointers are used because a list of sets would copy them.
    for (const ModParSet* s : {&t2, &c2, &a3})
        EXPECT_EQ(s->CheckValidity(), KVAPI_E_INVALID_PARS);
    // Creating the object is enough; it is not passed to the checks, yet the same three sets now
    // pass.
    ScriptedModKit kit;
    for (const ModParSet* s : {&t2, &c2, &a3})
        EXPECT_EQ(s->CheckValidity(), KVAPI_OK);
}

// DVB-C2 with one data slice of one TS PLP fed by one TS input.
std::unique_ptr<KvDvbC2Pars> OneSliceC2()
{
    // Counts and lists are filled together, because a count larger than its list is refused. The
    // inputs stay at their defaults, which already suit a single TS PLP.
    auto r = std::make_unique<KvDvbC2Pars>();
    r->m_C2Bandwidth = 8;
    r->m_NumDSlices = 1;
    r->m_DSlices.resize(1);
    r->m_DSlices[0].m_NumPlps = 1;
    r->m_DSlices[0].m_Plps.resize(1);
    return r;
}

// Keeps a kit alive for the whole test. GoogleTest builds a new fixture for each test, so a code
// set in one does not carry over to the next.
class DvbC2CheckTest : public ::testing::Test
{
protected:
    ScriptedModKit m_Kit;
};

TEST_F(DvbC2CheckTest, KitCodesMapToResults)
{
    // Pairs the kit's return code with the result the caller sees. Codes without a meaning of
    // their own, such as -15 and 1, fall back to KVAPI_E_INVALID_PARS. -2 is left out because its
    // result depends on the record and has its own test below.
    const std::pair<int, KVAPI_RESULT> cases[] = {
        {0, KVAPI_OK},                      {-1, KVAPI_E_INVALID_PARS},         {-3, KVAPI_E_INVALID_START_FREQ},
        {-4, KVAPI_E_DSLICE_TUNE_POS},      {-5, KVAPI_E_DSLICE_OFFSETS},      {-6, KVAPI_E_DSLICE_OVERLAP},
        {-7, KVAPI_E_NOTCH_OFFSETS},        {-8, KVAPI_E_PLP_ID},              {-9, KVAPI_E_PLP_BUNDLED},
        {-10, KVAPI_E_BROADBAND_NOTCH},     {-11, KVAPI_E_L1_PART2_TOO_LONG},  {-12, KVAPI_E_DSLICE_T1_NDP},
        {-13, KVAPI_E_DSLICE_T1_TSRATE},    {-14, KVAPI_E_INVALID_RATE},       {-15, KVAPI_E_INVALID_PARS},
        {1, KVAPI_E_INVALID_PARS},
    };
    auto r = OneSliceC2();
    for (auto [code, expected] : cases) {
        m_Kit.m_C2Code = code;
        EXPECT_EQ(CheckDvbC2Pars(*r), expected) << code;
    }
}

TEST_F(DvbC2CheckTest, BandwidthFaultIsResolvedAgainstTheExtension)
{
    // The kit reports one code for several bandwidth faults, so the check compares the extension
    // with the bandwidth itself to choose the result.
    m_Kit.m_C2Code = -2;
    struct Case { int bw, gi, start, width; KVAPI_RESULT code; };
    // The guard interval selects the factor, 24 for code 0 and 12 for code 1. With 8 x 24 = 192, a
    // start of 100 and a width of 93 end at 193 and are too wide, while 92 ends exactly at 192 and
    // leaves only the general error. In the last row start plus width is 4,294,967,294, which
    // needs more than 32 bits.
    const Case cases[] = {
        {8, 1, 97, 0, KVAPI_E_INVALID_FREQ},       // 8 x 12 = 96 below the start
        {8, 0, 97, 10, KVAPI_E_INVALID_PARS},      // 8 x 24 = 192 holds the whole extension
        {8, 0, 10, 0, KVAPI_E_INVALID_BANDWIDTH},  // a start without a width
        {8, 0, 100, 93, KVAPI_E_INVALID_BANDWIDTH},
        {8, 0, 100, 92, KVAPI_E_INVALID_PARS},
        {8, 1, 0, 0, KVAPI_E_INVALID_PARS},
        {0x7FFFFFFF, 2, 0x7FFFFFFF, 0x7FFFFFFF, KVAPI_E_INVALID_PARS},  // products that leave int32
    };
    for (const Case& c : cases) {
        auto r = OneSliceC2();
        r->m_C2Bandwidth = c.bw;
        r->m_C2GuardInterval = c.gi;
        r->m_ExtStart = c.start;
        r->m_ExtWidth = c.width;
        EXPECT_EQ(CheckDvbC2Pars(*r), c.code) << c.bw << " " << c.start << " " << c.width;
    }
}

TEST_F(DvbC2CheckTest, TsRateAndInputRulesAfterAPassingKit)
{
    struct Case { const char* name; std::function<void(KvDvbC2Pars&)> set; KVAPI_RESULT code; };
    // The kit passes here, so the codes come from the rules around it. ISSY, null-packet deletion
    // or a second PLP in a slice calls for a TS rate, either given or taken from the input. PLP
    // and input must also agree on the kind of data. The last rows raise a count beyond its list
    // or make it negative, which must be caught before the count is used to walk the list.
    const Case cases[] = {
        {"one plain PLP", [](KvDvbC2Pars&) {}, KVAPI_OK},
        {"ISSY needs a rate", [](KvDvbC2Pars& r) { r.m_DSlices[0].m_Plps[0].m_Issy = 1; }, KVAPI_E_NO_TSRATE},
        {"null-packet deletion needs a rate", [](KvDvbC2Pars& r) { r.m_DSlices[0].m_Plps[0].m_Npd = 1; }, KVAPI_E_NO_TSRATE},
        {"two PLPs in a slice need rates",
         [](KvDvbC2Pars& r) { r.m_DSlices[0].m_NumPlps = 2; r.m_DSlices[0].m_Plps.resize(2); }, KVAPI_E_NO_TSRATE},
        {"the input's rate serves",
         [](KvDvbC2Pars& r) { r.m_DSlices[0].m_Plps[0].m_Issy = 1; r.m_DSlices[0].m_Plps[0].m_TsRateFromInput = true; }, KVAPI_OK},
        {"a given rate serves",
         [](KvDvbC2Pars& r) { r.m_DSlices[0].m_Plps[0].m_Issy = 1; r.m_DSlices[0].m_Plps[0].m_TsRate = 1000; }, KVAPI_OK},
        {"no input", [](KvDvbC2Pars& r) { r.m_NumPlpInputs = 0; }, KVAPI_E_NUM_PLP},
        {"TS from a generic input", [](KvDvbC2Pars& r) { r.m_PlpInputs[0].m_DataType = 2; }, KVAPI_E_INVALID_INP_TYPE},
        {"generic stream from a TS input", [](KvDvbC2Pars& r) { r.m_DSlices[0].m_Plps[0].m_PayloadType = 2; }, KVAPI_E_INVALID_INP_TYPE},
        {"generic stream split",
         [](KvDvbC2Pars& r) {
             // Both sides are switched to a generic stream so that the type mismatch does not fire
             // first; the split is then the only fault left.
             r.m_DSlices[0].m_Plps[0].m_PayloadType = 2;
             r.m_PlpInputs[0].m_DataType = 2;
             r.m_PlpInputs[0].m_BigTsSplit = true;
         },
         KVAPI_E_NOT_SUPPORTED},
        {"rate rule before input rule",
         [](KvDvbC2Pars& r) { r.m_DSlices[0].m_Plps[0].m_Npd = 1; r.m_PlpInputs[0].m_DataType = 2; }, KVAPI_E_NO_TSRATE},
        {"slice count past the list", [](KvDvbC2Pars& r) { r.m_NumDSlices = 2; }, KVAPI_E_INVALID_PARS},
        {"PLP count past the list", [](KvDvbC2Pars& r) { r.m_DSlices[0].m_NumPlps = 5; }, KVAPI_E_NUM_PLP},
        {"negative PLP count", [](KvDvbC2Pars& r) { r.m_DSlices[0].m_NumPlps = -1; }, KVAPI_E_NUM_PLP},
        {"notch count past the list", [](KvDvbC2Pars& r) { r.m_NumNotches = 1; }, KVAPI_E_INVALID_PARS},
        {"input count past the array", [](KvDvbC2Pars& r) { r.m_NumPlpInputs = 256; }, KVAPI_E_INVALID_PARS},
    };
    for (const Case& c : cases) {
        // A new record for each row, because the row's function changes it in place.
        auto r = OneSliceC2();
        c.set(*r);
        EXPECT_EQ(CheckDvbC2Pars(*r), c.code) << c.name;
    }
}

}  // namespace
