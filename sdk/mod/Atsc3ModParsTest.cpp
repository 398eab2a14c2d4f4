/*
 * Exercises CheckAtsc3Pars, the check of an ATSC 3.0 parameter record, and the table that turns
 * the kit's field names into members and result codes. One table of range rules drives two tests:
 * the first pushes bound values through the check, the second compares the same bounds with the
 * width of the signalling field without calling the check. Rules that tie several fields together
 * are tried on hand-made records instead. A ScriptedModKit plays the kit: tests set the code and
 * field report it gives and look at what the check makes of them. It has to be alive before the
 * check is called, or even a default record fails.
 */
#include "mod/Atsc3ModPars.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "mod/ModKitTestSupport.h"

namespace {

// Gathers the return code and the four reference outputs of one call, so that a test can compare
// them by name.
struct CheckResult
{
    KVAPI_RESULT m_Code;
    std::string m_Member;
    // An index is -1 where it does not apply, as with the subframe of a fault in the record
    // itself.
    int m_Subframe, m_Plp, m_Third;
};

// Every test that looks at the outputs goes through here, so the out-parameters always start from
// the same known junk.
CheckResult Check(const Atsc3ModPars& p)
{
    CheckResult r;
    // The outputs start with values the check would not give here. A path that returns without
    // writing them then shows up as "stale" or 99, also on success, where an empty member is
    // expected.
    r.m_Member = "stale";
    r.m_Subframe = r.m_Plp = r.m_Third = 99;
    r.m_Code = CheckAtsc3Pars(p, r.m_Member, r.m_Subframe, r.m_Plp, r.m_Third);
    return r;
}

// Two subframes of two PLPs each, so that indices show where a fault was found.
Atsc3ModPars TwoByTwo()
{
    // Relies on the remaining defaults of the record being valid, since the tests change one thing
    // and expect one fault.
    Atsc3ModPars p;
    p.m_Subframes.resize(2);
    for (Atsc3Subframe& sf : p.m_Subframes) {
        sf.m_Plps.resize(2);
        // PLP 0 keeps the default id 0, so each subframe holds ids 0 and 1. The m_Layer case needs
        // this: its enhanced PLP 1 names core PLP 0 of the same subframe.
        sf.m_Plps[1].m_Id = 1;
    }
    return p;
}

// Tells which indices a fault must carry: Record expects -1 and -1, Subframe expects 1 and -1, Plp
// expects 1 and 1.
enum class Where { Record, Subframe, Plp };

// One range rule of steps 1-22 and the A/321 / A/322 field it guards. The standard's defined
// values are written from the standard (in member units: where the member counts from 1 the
// field holds the member minus one). partChoice marks a range that the check keeps narrower than
// the standard defines (a reserved value excluded, or a limit of the kit).
struct RangeCase
{
    // Must be spelled exactly as the check reports it, because it is compared with the returned
    // member name.
    const char* m_Member;
    // Both bounds are inclusive and in member units; the tests derive the failing values as m_Lo -
    // 1 and m_Hi + 1.
    int m_Lo, m_Hi;
    KVAPI_RESULT m_Code;
    Where m_Where;
    // Puts the value under test into the record, along with any other field that has to change for
    // the rule to apply or for the legal values to pass.
    std::function<void(Atsc3ModPars&, int)> m_Set;
    const char* m_Field;
    // Width in bits of the signalled field, from which the largest value it can carry is worked
    // out.
    int m_FieldBits;
    int m_FieldOffset;  // member = field value + offset
    int m_StdLo, m_StdHi;
    bool m_PartChoice;
};

// Both helpers pick index 1, never 0, so a reported index of 1 cannot be mistaken for a zero
// default. The record must already have that subframe and PLP, as TwoByTwo gives it.
Atsc3Subframe& Sf(Atsc3ModPars& p) { return p.m_Subframes[1]; }
Atsc3Plp& Pl(Atsc3ModPars& p) { return p.m_Subframes[1].m_Plps[1]; }

const std::vector<RangeCase>& Cases()
{
    // Several setters touch more than their own member. The m_MisoNumTx row turns m_Miso on, the
    // HTI block rows select m_TiMode 2, the bonding rows raise m_NumRf, and m_FrameLengthMode 1
    // comes with m_FrameLength 0 because that mode accepts no other length. The m_Plps row
    // rebuilds subframe 1 from scratch but keeps it at index 1. A new row needs the same care, or
    // its legal bounds fail for another reason.
    static const std::vector<RangeCase> cases = {
        {"m_Bandwidth", 0, 2, KVAPI_E_INVALID_BANDWIDTH, Where::Record, [](Atsc3ModPars& p, int v) { p.m_Bandwidth = v; },
         "bootstrap system_bandwidth (3: above 8 MHz, excluded)", 2, 0, 0, 3, true},
        {"m_MinorVersion", 0, 7, KVAPI_E_INVALID_VERSION, Where::Record, [](Atsc3ModPars& p, int v) { p.m_MinorVersion = v; },
         "bootstrap minor version (PN seed)", 3, 0, 0, 7, false},
        {"m_EasWakeup", 0, 3, KVAPI_E_INVALID_EAS, Where::Record, [](Atsc3ModPars& p, int v) { p.m_EasWakeup = v; },
         "bootstrap ea_wake_up_1/2", 2, 0, 0, 3, false},
        {"m_L1BasicFecMode", 1, 5, KVAPI_E_INVALID_FECMODE, Where::Record, [](Atsc3ModPars& p, int v) { p.m_L1BasicFecMode = v; },
         "L1B_L1_Basic_fec_type (modes 1-5)", 3, 1, 1, 5, false},
        {"m_PreambleFftSize", 0, 2, KVAPI_E_INVALID_FFTMODE, Where::Record, [](Atsc3ModPars& p, int v) { p.m_PreambleFftSize = v; },
         "preamble_structure: 8K, 16K, 32K", 2, 0, 0, 2, false},
        {"m_PreambleGuardInterval", 1, 12, KVAPI_E_INVALID_GUARD, Where::Record, [](Atsc3ModPars& p, int v) { p.m_PreambleGuardInterval = v; },
         "preamble_structure: GI1-GI12", 4, 0, 1, 12, false},
        {"m_PreamblePilotDx", 0, 7, KVAPI_E_PILOT_PATTERN, Where::Record, [](Atsc3ModPars& p, int v) { p.m_PreamblePilotDx = v; },
         "preamble_structure: Dx 3, 4, 6, 8, 12, 16, 24, 32", 3, 0, 0, 7, false},
        {"m_PreambleReducedCarriers", 0, 4, KVAPI_E_INVALID_CRED, Where::Record, [](Atsc3ModPars& p, int v) { p.m_PreambleReducedCarriers = v; },
         "L1B_preamble_reduced_carriers", 3, 0, 0, 4, false},
        {"m_L1DetailFecMode", 1, 7, KVAPI_E_INVALID_FECMODE, Where::Record, [](Atsc3ModPars& p, int v) { p.m_L1DetailFecMode = v; },
         "L1B_L1_Detail_fec_type (modes 1-7)", 3, 1, 1, 7, false},
        {"m_L1DetailAddParity", 0, 2, KVAPI_E_INVALID_PARITY, Where::Record, [](Atsc3ModPars& p, int v) { p.m_L1DetailAddParity = v; },
         "L1B_L1_Detail_additional_parity_mode (3 reserved)", 2, 0, 0, 2, false},
        {"m_L1DetailVersion", 0, 1, KVAPI_E_INVALID_VERSION, Where::Record, [](Atsc3ModPars& p, int v) { p.m_L1DetailVersion = v; },
         "L1D_version (later versions not made)", 4, 0, 0, 15, true},
        {"m_NumRf", 0, 7, KVAPI_E_INVALID_FREQ, Where::Record, [](Atsc3ModPars& p, int v) { p.m_NumRf = v; },
         "L1D_num_rf", 3, 0, 0, 7, false},
        {"m_BsId", 0, 65535, KVAPI_E_INVALID_BSID, Where::Record, [](Atsc3ModPars& p, int v) { p.m_BsId = v; },
         "L1D_bsid", 16, 0, 0, 65535, false},
        {"m_BondedBsId", 0, 65535, KVAPI_E_INVALID_BSID, Where::Record,
         [](Atsc3ModPars& p, int v) { p.m_NumRf = 7; p.m_BondedBsId[6] = v; }, "L1D_bonded_bsid", 16, 0, 0, 65535, false},
        {"m_TimeInfoFlag", 0, 3, KVAPI_E_INVALID_TIME, Where::Record, [](Atsc3ModPars& p, int v) { p.m_TimeInfoFlag = v; },
         "L1B_time_info_flag", 2, 0, 0, 3, false},
        {"m_Papr", 0, 3, KVAPI_E_INVALID_PAPR, Where::Record, [](Atsc3ModPars& p, int v) { p.m_Papr = v; },
         "L1B_papr_reduction", 2, 0, 0, 3, false},
        {"m_TxIdInjectLevelCode", 0, 13, KVAPI_E_INVALID_TXID_INJ, Where::Record, [](Atsc3ModPars& p, int v) { p.m_TxIdInjectLevelCode = v; },
         "TxID injection level (4 bits; codes above 13 not made)", 4, 0, 0, 15, true},
        {"m_TxIdAddress", 0, 891, KVAPI_E_INVALID_TXID, Where::Record, [](Atsc3ModPars& p, int v) { p.m_TxIdAddress = v; },
         "TxID address (13 bits; the kit's sequences end at 891)", 13, 0, 0, 8191, true},
        {"m_FrameLengthMode", 0, 1, KVAPI_E_INVALID_FRAMEMODE, Where::Record,
         [](Atsc3ModPars& p, int v) { p.m_FrameLengthMode = v; if (v == 1) p.m_FrameLength = 0; },
         "L1B_frame_length_mode", 1, 0, 0, 1, false},
        {"m_FrameLength", 10, 1000, KVAPI_E_INVALID_FRAMEMODE, Where::Record, [](Atsc3ModPars& p, int v) { p.m_FrameLength = v; },
         "L1B_frame_length (5 ms units, 50-5000 ms)", 10, 0, 10, 1000, false},
        {"m_Subframes", 1, 256, KVAPI_E_NUM_SUBFRAMES, Where::Record,
         [](Atsc3ModPars& p, int v) { p.m_Subframes.resize(v, p.m_Subframes[0]); }, "L1B_num_subframes", 8, 1, 1, 256, false},
        {"m_Miso", 0, 2, KVAPI_E_INVALID_MISO, Where::Subframe, [](Atsc3ModPars& p, int v) { Sf(p).m_Miso = v; },
         "L1D_miso (3 reserved)", 2, 0, 0, 2, false},
        {"m_MisoNumTx", 2, 4, KVAPI_E_INVALID_MISO, Where::Subframe,
         [](Atsc3ModPars& p, int v) { Sf(p).m_Miso = 1; Sf(p).m_MisoNumTx = v; }, "MISO transmitters (not signalled; the kit's range)", 3, 0, 2, 4, false},
        {"m_FftSize", 0, 2, KVAPI_E_INVALID_FFTMODE, Where::Subframe, [](Atsc3ModPars& p, int v) { Sf(p).m_FftSize = v; },
         "L1D_fft_size (3 reserved)", 2, 0, 0, 2, false},
        {"m_ReducedCarriers", 0, 4, KVAPI_E_INVALID_CRED, Where::Subframe, [](Atsc3ModPars& p, int v) { Sf(p).m_ReducedCarriers = v; },
         "L1D_reduced_carriers", 3, 0, 0, 4, false},
        {"m_GuardInterval", 1, 12, KVAPI_E_INVALID_GUARD, Where::Subframe, [](Atsc3ModPars& p, int v) { Sf(p).m_GuardInterval = v; },
         "L1D_guard_interval (0 and 13-15 reserved)", 4, 0, 1, 12, false},
        {"m_PilotPattern", 0, 15, KVAPI_E_PILOT_PATTERN, Where::Subframe, [](Atsc3ModPars& p, int v) { Sf(p).m_PilotPattern = v; },
         "L1D_scattered_pilot_pattern (SISO patterns only)", 5, 0, 0, 31, true},
        {"m_PilotBoost", 0, 4, KVAPI_E_PILOT_BOOST, Where::Subframe, [](Atsc3ModPars& p, int v) { Sf(p).m_PilotBoost = v; },
         "L1D_scattered_pilot_boost", 3, 0, 0, 4, false},
        {"m_NumOfdmSymbols", 4, 2048, KVAPI_E_NUM_SYMBOLS, Where::Subframe, [](Atsc3ModPars& p, int v) { Sf(p).m_NumOfdmSymbols = v; },
         "L1D_num_ofdm_symbols (fewer than 4 not made)", 11, 1, 1, 2048, true},
        {"m_Plps", 1, 64, KVAPI_E_NUM_PLP, Where::Subframe,
         [](Atsc3ModPars& p, int v) { p.m_Subframes.resize(1); p.m_Subframes.push_back({}); Sf(p).m_Plps.resize(v); },
         "L1D_num_plp", 6, 1, 1, 64, false},
        {"m_Id", 0, 63, KVAPI_E_PLP_ID, Where::Plp, [](Atsc3ModPars& p, int v) { Pl(p).m_Id = v; }, "L1D_plp_id", 6, 0, 0, 63, false},
        {"m_Layer", 0, 1, KVAPI_E_INVALID_LAYER, Where::Plp,
         [](Atsc3ModPars& p, int v) { Pl(p).m_Layer = v; Pl(p).m_CoreLayerPlpId = 0; }, "L1D_plp_layer", 2, 0, 0, 1, false},
        {"m_Modulation", 0, 5, KVAPI_E_INVALID_CONSTEL, Where::Plp, [](Atsc3ModPars& p, int v) { Pl(p).m_Modulation = v; },
         "L1D_plp_mod (QPSK-4096QAM)", 4, 0, 0, 5, false},
        {"m_CodeRate", 0, 11, KVAPI_E_INVALID_CODERATE, Where::Plp, [](Atsc3ModPars& p, int v) { Pl(p).m_CodeRate = v; },
         "L1D_plp_cod (2/15-13/15)", 4, 0, 0, 11, false},
        {"m_FecCodeLength", 0, 1, KVAPI_E_INVALID_FECTYPE, Where::Plp, [](Atsc3ModPars& p, int v) { Pl(p).m_FecCodeLength = v; },
         "L1D_plp_fec_type: 16K or 64K LDPC", 1, 0, 0, 1, false},
        {"m_FecOuterCode", 0, 2, KVAPI_E_INVALID_FECTYPE, Where::Plp, [](Atsc3ModPars& p, int v) { Pl(p).m_FecOuterCode = v; },
         "L1D_plp_fec_type: BCH, CRC or none", 2, 0, 0, 2, false},
        {"m_LdmInjectLevel", 0, 30, KVAPI_E_INVALID_LDM_LEVEL, Where::Plp, [](Atsc3ModPars& p, int v) { Pl(p).m_LdmInjectLevel = v; },
         "L1D_plp_ldm_injection_level", 5, 0, 0, 30, false},
        {"m_PlpType", 0, 1, KVAPI_E_INVALID_PLP_TYPE, Where::Plp, [](Atsc3ModPars& p, int v) { Pl(p).m_PlpType = v; },
         "L1D_plp_type", 1, 0, 0, 1, false},
        {"m_NumSubslices", 1, 16384, KVAPI_E_NUM_SUBSLICES, Where::Plp,
         [](Atsc3ModPars& p, int v) { Pl(p).m_PlpType = 1; Pl(p).m_NumSubslices = v; }, "L1D_plp_num_subslices", 14, 1, 1, 16384, false},
        {"m_SubsliceInterval", 1, 16777215, KVAPI_E_SUBSLICE_INTERVAL, Where::Plp,
         [](Atsc3ModPars& p, int v) { Pl(p).m_PlpType = 1; Pl(p).m_SubsliceInterval = v; },
         "L1D_plp_subslice_interval (0 not made)", 24, 0, 0, 16777215, true},
        {"m_TiMode", 0, 2, KVAPI_E_INVALID_TIME_IL, Where::Plp, [](Atsc3ModPars& p, int v) { Pl(p).m_TiMode = v; },
         "L1D_plp_TI_mode (3 reserved)", 2, 0, 0, 2, false},
        {"m_CtiDepth", 0, 3, KVAPI_E_INVALID_TIME_IL, Where::Plp, [](Atsc3ModPars& p, int v) { Pl(p).m_CtiDepth = v; },
         "L1D_plp_CTI_depth (depths 1254 and 1448 not made)", 3, 0, 0, 5, true},
        {"m_HtiNumTiBlocks", 1, 16, KVAPI_E_INVALID_HTI_PARS, Where::Plp,
         [](Atsc3ModPars& p, int v) { Pl(p).m_TiMode = 2; Pl(p).m_HtiNumTiBlocks = v; }, "L1D_plp_HTI_num_ti_blocks", 4, 1, 1, 16, false},
        {"m_HtiNumFecBlocksMax", 1, 4096, KVAPI_E_INVALID_HTI_PARS, Where::Plp,
         [](Atsc3ModPars& p, int v) { Pl(p).m_TiMode = 2; Pl(p).m_HtiNumFecBlocksMax = v; },
         "L1D_plp_HTI_num_fec_blocks_max", 12, 1, 1, 4096, false},
        {"m_NumChannelBonded", 0, 7, KVAPI_E_INVALID_BONDING, Where::Plp,
         [](Atsc3ModPars& p, int v) { p.m_NumRf = 7; Pl(p).m_NumChannelBonded = v; }, "L1D_plp_num_channel_bonded", 3, 0, 0, 7, false},
        {"m_BondedRfId", 0, 7, KVAPI_E_INVALID_BONDING, Where::Plp,
         [](Atsc3ModPars& p, int v) { p.m_NumRf = 1; Pl(p).m_NumChannelBonded = 1; Pl(p).m_BondedRfId[1] = v; },
         "L1D_plp_bonded_rf_id", 3, 0, 0, 7, false},
        {"m_CoreLayerPlpId", 0, 63, KVAPI_E_PLP_ID, Where::Plp, [](Atsc3ModPars& p, int v) { Pl(p).m_CoreLayerPlpId = v; },
         "core-layer PLP (an L1D_plp_id)", 6, 0, 0, 63, false},
        {"m_HtiNumFecBlocks", 1, 4096, KVAPI_E_INVALID_HTI_PARS, Where::Plp,
         [](Atsc3ModPars& p, int v) { Pl(p).m_TiMode = 2; Pl(p).m_HtiNumFecBlocks = v; }, "L1D_plp_HTI_num_fec_blocks", 12, 1, 1, 4096, false},
    };
    // The table is built on the first call and lives until the program ends, so the reference
    // stays valid for both tests.
    return cases;
}

// GoogleTest builds a new fixture for each test, so a code or report scripted in one test does not
// reach the next.
class Atsc3CheckTest : public ::testing::Test
{
protected:
    ScriptedModKit m_Kit;
};

TEST_F(Atsc3CheckTest, EveryRangeHoldsAtItsBoundsAndFailsOnePast)
{
    for (const RangeCase& c : Cases()) {
        SCOPED_TRACE(c.m_Member);
        // Each value gets a fresh record, since a setter may leave other fields changed.
        for (int v : {c.m_Lo, c.m_Hi}) {
            Atsc3ModPars p = TwoByTwo();
            c.m_Set(p, v);
            // Many subframes or PLPs pass their own rule and then exceed the 64 PLPs of step 21.
            const CheckResult r = Check(p);
            // With m_Subframes at 256 there are 512 PLPs, and with m_Plps at 64 there are 2 + 64 =
            // 66. Both exceed the total of 64, and the empty member tells that fault from the
            // per-subframe one, which names m_Plps. The m_Id row at 0 repeats the id of PLP 0 and
            // must still pass here, as the scripted kit reports no collision.
            EXPECT_TRUE(r.m_Code == KVAPI_OK || (r.m_Code == KVAPI_E_NUM_PLP && r.m_Member.empty())) << v;
        }
        // One step outside either bound must give the row's own code and member, so a rule that
        // fires under another name fails too.
        for (int v : {c.m_Lo - 1, c.m_Hi + 1}) {
            Atsc3ModPars p = TwoByTwo();
            c.m_Set(p, v);
            const CheckResult r = Check(p);
            EXPECT_EQ(r.m_Code, c.m_Code) << v;
            EXPECT_EQ(r.m_Member, c.m_Member) << v;
            EXPECT_EQ(r.m_Third, -1);
            // Setters for subframe and PLP rows write at index 1, so that is where the fault must
            // be found.
            EXPECT_EQ(r.m_Subframe, c.m_Where == Where::Record ? -1 : 1);
            EXPECT_EQ(r.m_Plp, c.m_Where == Where::Plp ? 1 : -1);
        }
    }
}

TEST_F(Atsc3CheckTest, RangesAgreeWithTheSignallingFields)
{
    for (const RangeCase& c : Cases()) {
        SCOPED_TRACE(std::string(c.m_Member) + ": " + c.m_Field);
        // Largest member value the field can carry. For m_NumOfdmSymbols, 11 bits and offset 1
        // give 2048 - 1 + 1 = 2048; for m_FrameLength, 10 bits and offset 0 give 1023, which
        // leaves room above the defined 1000.
        const int fieldMax = (1 << c.m_FieldBits) - 1 + c.m_FieldOffset;
        // A field value of 0 maps to the offset, so no defined value can lie below it.
        EXPECT_GE(c.m_StdLo, c.m_FieldOffset);
        EXPECT_LE(c.m_StdHi, fieldMax);
        if (c.m_PartChoice) {
            // Narrower than the standard: the check's own bound.
            EXPECT_GE(c.m_Lo, c.m_StdLo);
            EXPECT_LE(c.m_Hi, c.m_StdHi);
            // At least one bound must really differ. If a range is widened to the standard's, its
            // m_PartChoice has to become false or this fails.
            EXPECT_TRUE(c.m_Lo != c.m_StdLo || c.m_Hi != c.m_StdHi);
        } else {
            EXPECT_EQ(c.m_Lo, c.m_StdLo);
            EXPECT_EQ(c.m_Hi, c.m_StdHi);
        }
    }
}

TEST_F(Atsc3CheckTest, PartVectors)
{
    {
        Atsc3ModPars p;
        p.m_MinorVersion = 8;
        // Both fields are out of range, and the version is expected because its rule comes first.
        // Reordering the steps of the check would change what the user is told.
        p.m_Papr = 9;  // later faults do not hide the first
        const CheckResult r = Check(p);
        EXPECT_EQ(r.m_Code, KVAPI_E_INVALID_VERSION);
        EXPECT_EQ(r.m_Member, "m_MinorVersion");
    }
    // Mode 0 takes lengths from 10 up, while mode 1 takes only 0. So 500, legal in mode 0, fails
    // in mode 1, and the fault is put on the length rather than the mode.
    struct FrameCase { int mode, length; KVAPI_RESULT code; };
    for (const FrameCase& f : {FrameCase{1, 500, KVAPI_E_INVALID_FRAMEMODE}, FrameCase{0, 5, KVAPI_E_INVALID_FRAMEMODE},
                               FrameCase{0, 10, KVAPI_OK}, FrameCase{1, 0, KVAPI_OK}}) {
        Atsc3ModPars p;
        p.m_FrameLengthMode = f.mode;
        p.m_FrameLength = f.length;
        const CheckResult r = Check(p);
        EXPECT_EQ(r.m_Code, f.code);
        EXPECT_EQ(r.m_Member, f.code == KVAPI_OK ? "" : "m_FrameLength");
    }
    // The transmitter index counts from 0 and must stay below m_MisoNumTx: with 3 transmitters, 2
    // is the last legal index.
    for (int index : {3, 2}) {
        Atsc3ModPars p;
        p.m_Subframes[0].m_Miso = 1;
        p.m_Subframes[0].m_MisoNumTx = 3;
        p.m_Subframes[0].m_MisoTxIndex = index;
        const CheckResult r = Check(p);
        EXPECT_EQ(r.m_Code, index == 3 ? KVAPI_E_INVALID_MISO : KVAPI_OK);
        EXPECT_EQ(r.m_Member, index == 3 ? "m_MisoTxIndex" : "");
    }
    {
        Atsc3ModPars p;
        // Each subframe's 40 PLPs are within 1 to 64, but the total of 80 is not. No single field
        // is to blame, so the member stays empty.
        p.m_Subframes.resize(2);
        for (Atsc3Subframe& sf : p.m_Subframes)
            sf.m_Plps.resize(40);
        const CheckResult r = Check(p);
        EXPECT_EQ(r.m_Code, KVAPI_E_NUM_PLP);
        EXPECT_EQ(r.m_Member, "");
        EXPECT_EQ(r.m_Third, -1);
    }
    {
        // The enhanced layer names a core PLP that only another subframe has.
        Atsc3ModPars p = TwoByTwo();
        // Ids are now 0 and 7 in subframe 0, and 0 and 1 in subframe 1. Core id 7 is within the id
        // range but absent from the enhanced PLP's own subframe, so the reference code is expected
        // and not KVAPI_E_PLP_ID. Core id 0 is present there and passes.
        p.m_Subframes[0].m_Plps[1].m_Id = 7;
        Pl(p).m_Layer = 1;
        Pl(p).m_CoreLayerPlpId = 7;
        const CheckResult r = Check(p);
        EXPECT_EQ(r.m_Code, KVAPI_E_INVALID_PLP_REF);
        EXPECT_EQ(r.m_Member, "m_CoreLayerPlpId");
        Pl(p).m_CoreLayerPlpId = 0;
        EXPECT_EQ(Check(p).m_Code, KVAPI_OK);
    }
    {
        Atsc3ModPars p;
        p.m_NumPlpInputs = 0;
        const CheckResult r = Check(p);
        EXPECT_EQ(r.m_Code, 0x10F5u);
        EXPECT_EQ(r.m_Member, "m_NumPlpInputs");
        // The code has no text of its own, so it must give the same string as an arbitrary unknown
        // number.
        EXPECT_STREQ(KvapiResult2Str(r.m_Code), KvapiResult2Str(0x7FFFFFFF));
        // The number of inputs is bounded by the PLPs in the record as well as by zero, and both
        // faults share one code.
        p.m_NumPlpInputs = 2;  // more inputs than PLPs
        EXPECT_EQ(Check(p).m_Code, 0x10F5u);
    }
    {
        Atsc3ModPars p;
        p.m_PlpInputs[0].m_DataType = 1;
        const CheckResult r = Check(p);
        EXPECT_EQ(r.m_Code, KVAPI_E_INVALID_INP_TYPE);
        EXPECT_EQ(r.m_Member, "m_DataType");
        // Data type 3 gets past the type rule, so the next fault reported is the split flag.
        p.m_PlpInputs[0].m_DataType = 3;
        p.m_PlpInputs[0].m_BigTsSplit = true;
        EXPECT_EQ(Check(p).m_Member, "m_BigTsSplit");
    }
}

TEST_F(Atsc3CheckTest, KitReportsMapThroughTheMemberNames)
{
    Atsc3ModPars p;
    struct KitCase { int code; const char* field; KVAPI_RESULT expected; const char* member; };
    // Negative codes are faults. Most take result and member from the row whose kit field matches
    // exactly, and an unmatched field gives KVAPI_E_ATTACHED with no member. Code -2 gives the
    // collision result even though plp_id has a row. Zero and positive codes count as success,
    // whatever field the report holds.
    const KitCase cases[] = {
        {-1, "num_rf", KVAPI_E_INVALID_BONDING, "m_NumRf"},
        {-5, "plp_id", KVAPI_E_PLP_ID, "m_Id"},
        {-1, "bootstrap_minor_version", KVAPI_E_INTERNAL, "m_MinorVersion"},
        {-1, "no_such_field", KVAPI_E_ATTACHED, ""},
        {-1, "NUM_RF", KVAPI_E_ATTACHED, ""},  // exact, case-sensitive
        {-2, "plp_id", KVAPI_E_PLP_COLLISION, ""},
        {0, "num_rf", KVAPI_OK, ""},
        {3, "num_rf", KVAPI_OK, ""},
    };
    for (const KitCase& c : cases) {
        SCOPED_TRACE(c.field);
        m_Kit.m_Atsc3Code = c.code;
        m_Kit.m_Atsc3Report.m_Field = c.field;
        // Three different values show which slot of the report ends up in which output.
        m_Kit.m_Atsc3Report.m_Index[0] = 4;
        m_Kit.m_Atsc3Report.m_Index[1] = 5;
        m_Kit.m_Atsc3Report.m_Index[2] = 6;
        const CheckResult r = Check(p);
        EXPECT_EQ(r.m_Code, c.expected);
        EXPECT_EQ(r.m_Member, c.member);
        // The kit's indices are passed on for every fault, even when the field is unknown. After
        // success the third index is -1 and the subframe 0, so the scripted 4 and 6 must not leak
        // out.
        EXPECT_EQ(r.m_Third, c.code < 0 ? 6 : -1);
        EXPECT_EQ(r.m_Subframe, c.code < 0 ? 4 : 0);
    }
    // Pins the number itself, so renumbering the result codes is noticed here.
    EXPECT_EQ(KVAPI_E_ATTACHED, 0x1000u);
}

// A plain TEST under another suite name, because the fixture would already have created a kit.
TEST(Atsc3Check, WithoutAKitTheKitStepFails)
{
    Atsc3ModPars p;
    EXPECT_EQ(Check(p).m_Code, KVAPI_E_INVALID_PARS);
    // Creating the object is enough for the check to find a kit; nothing is passed to it.
    ScriptedModKit kit;
    EXPECT_EQ(Check(p).m_Code, KVAPI_OK);
    p.m_OwnLevel = true;
    p.m_LevelMode = 2;  // a level mode the kit parameters cannot take
    // The same code as with no kit at all, so the result alone does not tell the two causes apart.
    // CheckValidity must agree with the full check.
    EXPECT_EQ(Check(p).m_Code, KVAPI_E_INVALID_PARS);
    EXPECT_EQ(p.CheckValidity(), KVAPI_E_INVALID_PARS);
}

TEST(Atsc3MemberNamesTable, HasEightyRowsWithDistinctKitFields)
{
    std::set<std::string> fields;
    for (const Atsc3MemberName& row : Atsc3MemberNames) {
        // The set drops repeats, so a size of 80 proves the names distinct. A row left without
        // initialisers would hold null pointers, from which no std::string can be made.
        fields.insert(row.m_KitField);
        // Works one way only: a member name starting with '?' requires KVAPI_E_INTERNAL, while for
        // other names both sides are false and any code passes.
        EXPECT_EQ(row.m_Member[0] == '?', row.m_Code == KVAPI_E_INTERNAL && row.m_Member[0] == '?');
    }
    EXPECT_EQ(fields.size(), 80u);
    // The rows checked by index pin the order of the table at its start, near its end and at its
    // last row, so moving or inserting rows shows up.
    EXPECT_STREQ(Atsc3MemberNames[0].m_KitField, "read_data_plp_opaque");
    EXPECT_STREQ(Atsc3MemberNames[62].m_Member, "m_PreambleXxxx");
    EXPECT_EQ(Atsc3MemberNames[62].m_Code, KVAPI_E_PREAMBLE_PAR_COMBI);
    EXPECT_STREQ(Atsc3MemberNames[79].m_KitField, "bonded_bsid");
}

TEST(Atsc3ModParsCopy, CopiesSubframesAndPlpsDeeply)
{
    Atsc3ModPars a = TwoByTwo();
    // A plain copy must duplicate the nested vectors. If subframes or PLPs were ever held by
    // shared pointer, the 33 written to b would appear in a, which has to keep the id 1 from
    // TwoByTwo.
    Atsc3ModPars b = a;
    b.m_Subframes[1].m_Plps[1].m_Id = 33;
    EXPECT_EQ(a.m_Subframes[1].m_Plps[1].m_Id, 1);
}

}  // namespace
