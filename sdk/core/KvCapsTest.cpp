/*
 * Tests the 256-bit capability set and the table that gives each capability its name and
 * properties. The set tests cover bit positions, out-of-range numbers and set algebra. The table
 * tests walk all rows and compare them with expectations written out here, so a changed or added
 * capability needs a matching edit in this second copy. GetCapName is tested last, mainly for its
 * buffer limits.
 */
#include <kvapi/KvCaps.h>

#include "core/CapsTable.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

namespace {

// Every capability by number, written out once more by hand so the table is checked against an
// independent copy rather than against itself.
constexpr const char* kExpectedNames =
    "22 ENC_AAC 23 ENC_AC3 24 ENC_AG 25 ENC_AG2 26 ENC_MP1L2 27 AUTOBFGEN 28 BW 29 DMATESTMODE 30 "
    "FAILSAFE 31 FRACMODE 32 GENLOCKED 33 GENREF 34 SWS2APSK 35 ANTPWR 36 LNB 37 RX_ADV 38 RX_ADV_A3 39 "
    "RX_ADV_BASIC 40 RX_ADV_T2 41 LBAND 42 VHF 43 UHF 44 HDMI1_4 45 HDMI2_0 46 DISABLED 47 INPUT 48 "
    "INTINPUT 49 INTOUTPUT 50 MONITOR 51 OUTPUT 52 SHAREDANT 53 DBLBUF 54 LOOPS2L3 55 LOOPS2TS 56 LOOPTHR "
    "57 ASIPOL 58 GENREFSLAVE 59 HUFFMAN 60 IPPAIR 61 L3MODE 62 MATRIX 63 MATRIX2 64 QUADLINK 65 RAWASI "
    "66 SDI10BNBO 67 SDITIME 68 TIMESTAMP64 69 TRPMODE 70 TS 71 TXONTIME 72 VIRTUAL 73 12GSDI 74 3GSDI 75 "
    "6GSDI 76 ASI 77 AVENC 78 VORLIXST 79 DEMOD 80 GPSTIME 81 HDMI 82 HDSDI 83 IFADC 84 IP 85 MOD 86 "
    "PHASENOISE 87 RS422 88 SDIRX 89 SDI 90 SPI 91 SPISDI 92 2160P50 93 2160P50B 94 2160P59_94 95 "
    "2160P59_94B 96 2160P60 97 2160P60B 98 1080P50 99 1080P50B 100 1080P59_94 101 1080P59_94B 102 1080P60 "
    "103 1080P60B 104 2160P23_98 105 2160P24 106 2160P25 107 2160P29_97 108 2160P30 109 1080I50 110 "
    "1080I59_94 111 1080I60 112 1080P23_98 113 1080P24 114 1080P25 115 1080P29_97 116 1080P30 117 "
    "1080PSF23_98 118 1080PSF24 119 1080PSF25 120 1080PSF29_97 121 1080PSF30 122 720P23_98 123 720P24 124 "
    "720P25 125 720P29_97 126 720P30 127 720P50 128 720P59_94 129 720P60 130 525I59_94 131 625I50 132 "
    "SPI525I59_94 133 SPI625I50 134 MODHQ 135 LOWPWR 136 TX_ATSC 137 TX_ATSC3 138 TX_CMMB 139 TX_DAB 140 "
    "TX_DRM 141 TX_DTMB 142 TX_DVBC2 143 TX_DVBS 144 TX_DVBS2 145 TX_DVBS2X 146 TX_DVBT 147 TX_DVBT2 149 "
    "TX_HW8CH 150 TX_IQ 151 TX_ISDBS 152 TX_ISDBS3 153 TX_ISDBT 154 TX_ISDBTMM 155 TX_MH 156 TX_QAMA 157 "
    "TX_QAMB 158 TX_QAMC 159 TX_SWMC 160 TX_T2MI 161 TX_T2SPLP 162 ADJLVL 163 CM 164 CW 165 DIGIQ 166 "
    "DVBCID 167 IF 168 MUTE 169 ROLLOFF 170 S2APSK 171 SNR 172 SNR_GAUSSIAN 173 TX_16MHZ 174 TX_SFN 175 "
    "RFCLKEXT 176 RFCLKINT 177 RX_ATSC 178 RX_ATSC3 179 RX_CMMB 180 RX_DAB 181 RX_DTMB 182 RX_DVBC2 183 "
    "RX_DVBS 184 RX_DVBS2 185 RX_DVBT 186 RX_DVBT2 188 RX_IQ 189 RX_ISDBS 190 RX_ISDBT 191 RX_MH 192 "
    "RX_QAMA 193 RX_QAMB 194 RX_QAMC 195 RX_T2MI 196 SPICLKEXT 197 SPICLKINT 198 SPIFIXEDCLK 199 "
    "SPIDVBMODE 200 SPISER8B 201 SPISER10B 202 SPILVDS1 203 SPILVDS2 204 SPILVTTL 205 EXTTSRATE 206 "
    "EXTRATIO 207 INTTSRATE 208 LOCK2INP 209 ENC_H264 210 ENC_MP2V ";

// Reads number and name pairs until the text runs out. A name may start with a digit, as in "73
// 12GSDI", because the number before it has already been taken. The string pieces are joined
// without a separator, so the space at a piece's edge matters. Numbers left out, such as 148, have
// no map entry.
std::map<int, std::string> ExpectedNames()
{
    std::map<int, std::string> m;
    std::istringstream in(kExpectedNames);
    int n;
    std::string name;
    while (in >> n >> name)
        m[n] = name;
    return m;
}

TEST(KvCaps, SingleBitsAndTheirWords)
{
    EXPECT_TRUE(KvCaps().IsEmpty());
    // Numbers outside 0..255 give an empty set instead of touching another bit.
    EXPECT_TRUE(KvCaps(256).IsEmpty());
    EXPECT_TRUE(KvCaps(-1).IsEmpty());
    EXPECT_EQ(255, KvCaps(255).LowestBit());
    // Each word holds 64 capabilities: 64 is bit 0 of word 1, and 191 = 2 * 64 + 63 is the top bit
    // of word 2.
    EXPECT_EQ(1u, KvCaps(64).Word(1));
    EXPECT_EQ(0u, KvCaps(64).Word(0));
    EXPECT_EQ(uint64_t{1} << 63, KvCaps(191).Word(2));
    EXPECT_EQ(-1, KvCaps().LowestBit());
    // 200 and 5 lie in different words, so the search has to begin at the lowest word.
    EXPECT_EQ(5, (KvCaps(200) | KvCaps(5)).LowestBit());
}

TEST(KvCaps, SetAlgebra)
{
    // The complement of the empty set must hold all 256 numbers, including those that have no
    // table row.
    const KvCaps all = ~KvCaps();
    EXPECT_TRUE(all.Any());
    for (int n = 0; n < 256; ++n)
        ASSERT_TRUE(all.Has(n)) << n;
    EXPECT_TRUE((~all).IsEmpty());

    const KvCaps a = KvCaps(3) | KvCaps(70) | KvCaps(140);
    const KvCaps b = KvCaps(70) | KvCaps(250);
    EXPECT_EQ(KvCaps(70), a & b);
    EXPECT_EQ(a | b, b | a);
    EXPECT_NE(a, b);
    KvCaps c = a;
    // c goes from {3, 70, 140} to {70}, and adding 250 then makes it equal to b.
    c &= b;
    EXPECT_EQ(KvCaps(70), c);
    c |= KvCaps(250);
    EXPECT_EQ(b, c);
    c.Clear();
    EXPECT_TRUE(c.IsEmpty());
    EXPECT_TRUE(a.Contains(KvCaps(140)));
    // The sets share 70, but Contains needs every member and 250 is missing from a.
    EXPECT_FALSE(a.Contains(b));
}

TEST(CapsTable, EveryRowHasItsName)
{
    const auto expected = ExpectedNames();
    // Numbers 22 to 210 are 189 values; 148 and 187 are not used, which leaves 187 names. The
    // table has 211 rows because it starts at 0.
    ASSERT_EQ(187u, expected.size());
    ASSERT_EQ(211, CapsTable::kNumRows);
    for (int n = 0; n < CapsTable::kNumRows; ++n) {
        const auto it = expected.find(n);
        // A row without an expected name must have an empty one. ToString gives the same text
        // because n is the only, and so the lowest, member of KvCaps(n).
        const std::string want = it == expected.end() ? "" : it->second;
        EXPECT_EQ(want, CapsTable::Row(n).m_Name) << n;
        EXPECT_EQ(want, KvCaps(n).ToString()) << n;
    }
    // Ties two public constants to their numbers, which the loop above cannot do.
    EXPECT_EQ(63, KVAPI_CAP_MATRIX2);
    EXPECT_EQ(73, KVAPI_CAP_12GSDI);
}

TEST(CapsTable, DirectFlagsAndImpliedSets)
{
    const auto expected = ExpectedNames();
    for (int n = 0; n < CapsTable::kNumRows; ++n) {
        const bool capability = expected.count(n) != 0;
        // These capabilities have a name but are not direct. Each of them appears in one of the
        // implied sets of the next check: 52 under 47, 53..56 under 49 and 51, and 92..133 under
        // the SDI rows 73, 74, 75, 82, 89 and 91.
        const bool indirect = (n >= 52 && n <= 56) || (n >= 92 && n <= 133);
        EXPECT_EQ(capability && !indirect ? 1 : 0, CapsTable::Row(n).m_Direct) << n;
    }

    // Unlike the ranges above, these three are implied by 24 and 25 and still direct.
    const KvCaps audio = KvCaps(22) | KvCaps(23) | KvCaps(26);
    const std::map<int, KvCaps> implied = {
        {24, audio},
        {25, audio},
        {47, KvCaps(47) | KvCaps(52)},
        {48, KvCaps(48)},
        {49, KvCaps(49) | KvCaps::Range(53, 56)},
        {50, KvCaps(50)},
        {51, KvCaps(51) | KvCaps::Range(53, 56)},
        {73, KvCaps::Range(92, 97)},
        {74, KvCaps::Range(98, 103)},
        {75, KvCaps::Range(104, 108)},
        {82, KvCaps::Range(109, 129)},
        {89, KvCaps(130) | KvCaps(131)},
        {91, KvCaps(132) | KvCaps(133)},
    };
    for (int n = 0; n < CapsTable::kNumRows; ++n) {
        // A row missing from the map must imply nothing, so an unexpected set fails as well.
        const auto it = implied.find(n);
        EXPECT_EQ(it == implied.end() ? KvCaps() : it->second, CapsTable::Row(n).m_Implied) << n;
    }
}

TEST(CapsTable, GetCapName)
{
    const CapsTable& t = CapsTable::Instance();
    char buf[50];
    EXPECT_EQ(KVAPI_OK, t.GetCapName(47, buf, sizeof(buf)));
    EXPECT_STREQ("CAP_INPUT", buf);
    EXPECT_EQ(KVAPI_OK, t.GetCapName(63, buf, sizeof(buf)));
    EXPECT_STREQ("CAP_MATRIX2", buf);

    // "CAP_INPUT" has 9 characters and needs 10 bytes with its terminator, so size 9 is the
    // largest that fails for 47. The numbers -1 and 211 lie just outside the table.
    struct Case {
        int n;
        int size;
        KVAPI_RESULT result;
    } failures[] = {
        {211, 50, KVAPI_E_INVALID_ARG},
        {-1, 50, KVAPI_E_INVALID_ARG},
        {148, 50, KVAPI_E_INVALID_ARG}, // reserved
        {47, 9, KVAPI_E_BUF_TOO_SMALL},
        {47, 0, KVAPI_E_BUF_TOO_SMALL},
    };
    for (const Case& c : failures) {
        // Filling with 'x' proves that the empty string found afterwards was written by the
        // failing call.
        std::fill(std::begin(buf), std::end(buf), 'x');
        EXPECT_EQ(c.result, t.GetCapName(c.n, buf, c.size)) << c.n;
        // With size 0 there is no room even for a terminator, so the contents are not checked.
        if (c.size > 0) {
            EXPECT_STREQ("", buf) << c.n;
        }
    }
    // Exactly enough room must succeed.
    EXPECT_EQ(KVAPI_OK, t.GetCapName(47, buf, 10));
    EXPECT_EQ(KVAPI_E_INVALID_ARG, t.GetCapName(47, nullptr, 50));
}

} // namespace
