/*
 * Compares the catalog with a second, hand-written copy and then tries its look-ups on tables of
 * cases. The copy uses plain numbers instead of the public constants, so a shifted code or
 * capability shows up as a mismatch instead of moving along on both sides. Member lists are short
 * texts that a small parser turns into the same set type the catalog uses. The case tables mix
 * accepted input with codes just outside the range and with codes of the wrong kind.
 */
#include "core/IoConfigTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

namespace {

// The catalog written out once more: code, name, capability, kinds (G group, B boolean configuration,
// V value, S sub-value) and members as a list of codes and ranges.
struct ExpectedRow {
    int code;
    const char* name;
    // -1 where the code needs no capability of its own.
    int cap;
    // Letters may be combined: "VS" can stand as a value and as a sub-value. A missing letter is
    // checked too, as the flag must then be clear.
    const char* kinds;
    // Codes, not capabilities; empty text means no members.
    const char* members;
};
// When a code is added or moved, this list has to change together with the catalog.
constexpr ExpectedRow kExpected[] = {
    {0, "IODIR", -1, "G", "18-23"},
    {1, "IOSTD", -1, "G", "29-47"},
    {2, "PWRMODE", -1, "G", "90-91"},
    {3, "RFCLKSEL", -1, "G", "92-93"},
    {4, "SPICLKSEL", -1, "G", "94-95"},
    {5, "SPIMODE", -1, "G", "96-99"},
    {6, "SPISTD", -1, "G", "100-102"},
    {7, "TSRATESEL", -1, "G", "103-106"},
    {8, "AUTOBFGEN", 27, "BV", "16-17"},
    {9, "BW", 28, "BV", "16-17"},
    {10, "DMATESTMODE", 29, "BV", "16-17"},
    {11, "FAILSAFE", 30, "BV", "16-17"},
    {12, "FRACMODE", 31, "BV", "16-17"},
    {13, "GENLOCKED", 32, "BV", "16-17"},
    {14, "GENREF", 33, "BV", "16-17"},
    {15, "SWS2APSK", 34, "BV", "16-17"},
    {16, "TRUE", -1, "BVS", ""},
    {17, "FALSE", -1, "BVS", ""},
    {18, "DISABLED", 46, "V", ""},
    {19, "INPUT", 47, "VS", "19,24"},
    {20, "INTINPUT", 48, "VS", "20"},
    {21, "INTOUTPUT", 49, "VS", "21,25-28"},
    {22, "MONITOR", 50, "VS", "22"},
    {23, "OUTPUT", 51, "VS", "23,25-28"},
    {24, "SHAREDANT", 52, "S", ""},
    {25, "DBLBUF", 53, "S", ""},
    {26, "LOOPS2L3", 54, "S", ""},
    {27, "LOOPS2TS", 55, "S", ""},
    {28, "LOOPTHR", 56, "S", ""},
    {29, "12GSDI", 73, "V", "48-53"},
    {30, "3GSDI", 74, "V", "54-59"},
    {31, "6GSDI", 75, "V", "60-64"},
    {32, "ASI", 76, "V", ""},
    {33, "AVENC", 77, "V", ""},
    {34, "VORLIXST", 78, "V", ""},
    {35, "DEMOD", 79, "V", ""},
    {36, "GPSTIME", 80, "V", ""},
    {37, "HDMI", 81, "V", ""},
    {38, "HDSDI", 82, "V", "65-85"},
    {39, "IFADC", 83, "V", ""},
    {40, "IP", 84, "V", ""},
    {41, "MOD", 85, "V", ""},
    {42, "PHASENOISE", 86, "V", ""},
    {43, "RS422", 87, "V", ""},
    {44, "SDIRX", 88, "V", ""},
    {45, "SDI", 89, "V", "86-87"},
    {46, "SPI", 90, "V", ""},
    {47, "SPISDI", 91, "V", "88-89"},
    {48, "2160P50", 92, "S", ""},
    {49, "2160P50B", 93, "S", ""},
    {50, "2160P59_94", 94, "S", ""},
    {51, "2160P59_94B", 95, "S", ""},
    {52, "2160P60", 96, "S", ""},
    {53, "2160P60B", 97, "S", ""},
    {54, "1080P50", 98, "S", ""},
    {55, "1080P50B", 99, "S", ""},
    {56, "1080P59_94", 100, "S", ""},
    {57, "1080P59_94B", 101, "S", ""},
    {58, "1080P60", 102, "S", ""},
    {59, "1080P60B", 103, "S", ""},
    {60, "2160P23_98", 104, "S", ""},
    {61, "2160P24", 105, "S", ""},
    {62, "2160P25", 106, "S", ""},
    {63, "2160P29_97", 107, "S", ""},
    {64, "2160P30", 108, "S", ""},
    {65, "1080I50", 109, "S", ""},
    {66, "1080I59_94", 110, "S", ""},
    {67, "1080I60", 111, "S", ""},
    {68, "1080P23_98", 112, "S", ""},
    {69, "1080P24", 113, "S", ""},
    {70, "1080P25", 114, "S", ""},
    {71, "1080P29_97", 115, "S", ""},
    {72, "1080P30", 116, "S", ""},
    {73, "1080PSF23_98", 117, "S", ""},
    {74, "1080PSF24", 118, "S", ""},
    {75, "1080PSF25", 119, "S", ""},
    {76, "1080PSF29_97", 120, "S", ""},
    {77, "1080PSF30", 121, "S", ""},
    {78, "720P23_98", 122, "S", ""},
    {79, "720P24", 123, "S", ""},
    {80, "720P25", 124, "S", ""},
    {81, "720P29_97", 125, "S", ""},
    {82, "720P30", 126, "S", ""},
    {83, "720P50", 127, "S", ""},
    {84, "720P59_94", 128, "S", ""},
    {85, "720P60", 129, "S", ""},
    {86, "525I59_94", 130, "S", ""},
    {87, "625I50", 131, "S", ""},
    {88, "SPI525I59_94", 132, "S", ""},
    {89, "SPI625I50", 133, "S", ""},
    {90, "MODHQ", 134, "V", ""},
    {91, "LOWPWR", 135, "V", ""},
    {92, "RFCLKEXT", 175, "V", ""},
    {93, "RFCLKINT", 176, "V", ""},
    {94, "SPICLKEXT", 196, "V", ""},
    {95, "SPICLKINT", 197, "V", ""},
    {96, "SPIFIXEDCLK", 198, "V", ""},
    {97, "SPIDVBMODE", 199, "V", ""},
    {98, "SPISER8B", 200, "V", ""},
    {99, "SPISER10B", 201, "V", ""},
    {100, "SPILVDS1", 202, "V", ""},
    {101, "SPILVDS2", 203, "V", ""},
    {102, "SPILVTTL", 204, "V", ""},
    {103, "EXTTSRATE", 205, "V", ""},
    {104, "EXTRATIO", 206, "V", ""},
    {105, "INTTSRATE", 207, "V", ""},
    {106, "LOCK2INP", 208, "V", ""},
};

// Turns "21,25-28" into the set of 21, 25, 26, 27 and 28. Empty text gives the empty set, because
// the first getline already fails. Malformed numbers make std::stoi throw, which fails the test.
KvCaps ParseMembers(const std::string& text)
{
    KvCaps set;
    std::istringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        const auto dash = item.find('-');
        // Without a dash the position is npos and substr takes the whole item, so "24" is read as
        // the range 24 to 24.
        const int first = std::stoi(item.substr(0, dash));
        const int last = dash == std::string::npos ? first : std::stoi(item.substr(dash + 1));
        for (int n = first; n <= last; ++n)
            set |= KvCaps(n);
    }
    return set;
}

const IoConfigTable& T() { return IoConfigTable::Instance(); }

// Checks name, capability, kinds and members of each expected row, then the translation in both
// directions.
TEST(IoConfigTable, EveryRow)
{
    ASSERT_EQ(107, IoConfigTable::kNumRows);
    // The array takes its size from its initializers, so a forgotten row would go unnoticed
    // without this count.
    ASSERT_EQ(107u, std::size(kExpected));
    for (const ExpectedRow& e : kExpected) {
        const IoConfigRow& row = IoConfigTable::Row(e.code);
        const std::string kinds = e.kinds;
        EXPECT_STREQ(e.name, row.m_Name) << e.code;
        EXPECT_EQ(e.cap, row.m_Cap) << e.code;
        // Comparing two booleans catches a flag that is set without its letter as well as a letter
        // without its flag.
        EXPECT_EQ(kinds.find('G') != std::string::npos, row.m_IsGroup != 0) << e.code;
        EXPECT_EQ(kinds.find('B') != std::string::npos, row.m_IsBoolConfig != 0) << e.code;
        EXPECT_EQ(kinds.find('V') != std::string::npos, row.m_IsValue != 0) << e.code;
        EXPECT_EQ(kinds.find('S') != std::string::npos, row.m_IsSubValue != 0) << e.code;
        EXPECT_EQ(ParseMembers(e.members), row.m_Members) << e.code;

        // Names and codes translate both ways.
        int code = -5;
        // The starting value -5 is neither a code nor the -1 of a failed look-up, so the code seen
        // afterwards must come from this call.
        EXPECT_EQ(KVAPI_OK, T().NameToCode(e.name, code));
        EXPECT_EQ(e.code, code);
        // Roomy on purpose: the longest names, such as SPI525I59_94, need 13 bytes with the
        // terminator. Tight buffers are tried in the edge test.
        char buf[50];
        EXPECT_EQ(KVAPI_OK, T().CodeToName(e.code, buf, sizeof(buf)));
        EXPECT_STREQ(e.name, buf);
    }
    // Ties the public constants to the plain numbers above, once inside the list and once at its
    // last code.
    EXPECT_EQ(30, KVAPI_IOCONFIG_3GSDI);
    EXPECT_EQ(106, KVAPI_IOCONFIG_LOCK2INP);
}

// Each case is a full group, value and sub-value triple. The refused ones include a missing
// sub-value, a sub-value of another value, a value of another group and a code that is no group at
// all.
TEST(IoConfigTable, IsValid)
{
    constexpr int none = -1;
    struct Case {
        // 107 is the first code past the table. -2 is below the "none" mark and must not be taken
        // for an absent sub-value.
        int group, value, subValue;
        bool valid;
    } cases[] = {
        {KVAPI_IOCONFIG_IODIR, KVAPI_IOCONFIG_INPUT, none, false}, // INPUT has sub-values
        {KVAPI_IOCONFIG_IODIR, KVAPI_IOCONFIG_INPUT, KVAPI_IOCONFIG_INPUT, true},
        {KVAPI_IOCONFIG_IODIR, KVAPI_IOCONFIG_INPUT, KVAPI_IOCONFIG_SHAREDANT, true},
        {KVAPI_IOCONFIG_IODIR, KVAPI_IOCONFIG_DISABLED, none, true},
        {KVAPI_IOCONFIG_IODIR, KVAPI_IOCONFIG_OUTPUT, KVAPI_IOCONFIG_SHAREDANT, false},
        {KVAPI_IOCONFIG_IODIR, KVAPI_IOCONFIG_OUTPUT, KVAPI_IOCONFIG_LOOPTHR, true},
        {KVAPI_IOCONFIG_IOSTD, KVAPI_IOCONFIG_3GSDI, KVAPI_IOCONFIG_1080P50, true},
        {KVAPI_IOCONFIG_IOSTD, KVAPI_IOCONFIG_3GSDI, KVAPI_IOCONFIG_1080I50, false},
        {KVAPI_IOCONFIG_IOSTD, KVAPI_IOCONFIG_ASI, none, true},
        {KVAPI_IOCONFIG_IOSTD, KVAPI_IOCONFIG_ASI, KVAPI_IOCONFIG_1080I50, false},
        {KVAPI_IOCONFIG_IOSTD, KVAPI_IOCONFIG_SPISDI, KVAPI_IOCONFIG_SPI625I50, true},
        {KVAPI_IOCONFIG_IOSTD, KVAPI_IOCONFIG_INPUT, KVAPI_IOCONFIG_INPUT, false}, // value of another group
        {KVAPI_IOCONFIG_GENLOCKED, KVAPI_IOCONFIG_TRUE, none, true},
        {KVAPI_IOCONFIG_GENLOCKED, KVAPI_IOCONFIG_FALSE, none, true},
        {KVAPI_IOCONFIG_GENLOCKED, KVAPI_IOCONFIG_TRUE, KVAPI_IOCONFIG_TRUE, false}, // no sub-value here
        {KVAPI_IOCONFIG_INPUT, KVAPI_IOCONFIG_INPUT, KVAPI_IOCONFIG_INPUT, false},   // not a group
        {KVAPI_IOCONFIG_TSRATESEL, KVAPI_IOCONFIG_LOCK2INP, none, true},
        {KVAPI_IOCONFIG_PWRMODE, KVAPI_IOCONFIG_LOWPWR, none, true},
        {-1, KVAPI_IOCONFIG_INPUT, none, false},
        {107, 0, none, false},
        {KVAPI_IOCONFIG_IODIR, 107, none, false},
        {KVAPI_IOCONFIG_IODIR, KVAPI_IOCONFIG_INPUT, 107, false},
        {KVAPI_IOCONFIG_IODIR, KVAPI_IOCONFIG_INPUT, -2, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.valid ? KVAPI_OK : KVAPI_E_INVALID_ARG, T().IsValid(c.group, c.value, c.subValue))
            << c.group << "/" << c.value << "/" << c.subValue;
}

// Expected sets are given as capability numbers: OUTPUT with DBLBUF needs 51 and 53, while the
// group IODIR itself adds nothing. For FAILSAFE set to TRUE the capability 30 comes from the group
// code instead.
TEST(IoConfigTable, ToCaps)
{
    struct Case {
        int group, value, subValue;
        KVAPI_RESULT result;
        KvCaps caps;
    } cases[] = {
        {0, KVAPI_IOCONFIG_OUTPUT, KVAPI_IOCONFIG_DBLBUF, KVAPI_OK, KvCaps(51) | KvCaps(53)},
        {1, KVAPI_IOCONFIG_HDSDI, KVAPI_IOCONFIG_1080I50, KVAPI_OK, KvCaps(82) | KvCaps(109)},
        {KVAPI_IOCONFIG_FAILSAFE, KVAPI_IOCONFIG_TRUE, -1, KVAPI_OK, KvCaps(30)},
        {-1, -1, -1, KVAPI_OK, KvCaps()},
        {0, 107, -1, KVAPI_E_INVALID_ARG, KvCaps()},
        // The set keeps what the codes before the bad one added.
        {1, KVAPI_IOCONFIG_SDI, -7, KVAPI_E_INVALID_ARG, KvCaps(89)},
    };
    for (const Case& c : cases) {
        // Starts from the full set, so anything the method fails to clear shows up, above all in
        // the case where three times -1 must give the empty set.
        KvCaps caps = ~KvCaps();
        EXPECT_EQ(c.result, T().ToCaps(c.group, c.value, c.subValue, caps)) << c.value;
        EXPECT_EQ(c.caps, caps) << c.value;
    }
}

// A group yields the capabilities of its values, so IODIR gives 46 to 51, and a boolean
// configuration yields its own. TRUE succeeds with the empty set, whereas INPUT, a value and not a
// group, is refused.
TEST(IoConfigTable, GroupToCaps)
{
    struct Case {
        int code;
        KVAPI_RESULT result;
        KvCaps caps;
    } cases[] = {
        {KVAPI_IOCONFIG_IODIR, KVAPI_OK, KvCaps::Range(46, 51)},
        {KVAPI_IOCONFIG_IOSTD, KVAPI_OK, KvCaps::Range(73, 91)},
        {KVAPI_IOCONFIG_TSRATESEL, KVAPI_OK, KvCaps::Range(205, 208)},
        {KVAPI_IOCONFIG_FAILSAFE, KVAPI_OK, KvCaps(30)},
        {KVAPI_IOCONFIG_TRUE, KVAPI_OK, KvCaps()},
        {KVAPI_IOCONFIG_INPUT, KVAPI_E_INVALID_ARG, KvCaps()},
        {-1, KVAPI_E_INVALID_ARG, KvCaps()},
        {107, KVAPI_E_INVALID_ARG, KvCaps()},
    };
    for (const Case& c : cases) {
        // Full at first, as the refused codes must leave an empty set too.
        KvCaps caps = ~KvCaps();
        EXPECT_EQ(c.result, T().GroupToCaps(c.code, caps)) << c.code;
        EXPECT_EQ(c.caps, caps) << c.code;
    }
}

TEST(IoConfigTable, NamesAndCodesAtTheEdges)
{
    // 5 is a valid code, so the -1 expected next can come just from the call.
    int code = 5;
    EXPECT_EQ(KVAPI_OK, T().NameToCode("", code));
    EXPECT_EQ(-1, code);
    code = 5;
    // Lower-case letters sort after all catalog names, so this search runs to the end of the
    // index.
    EXPECT_EQ(KVAPI_E_INVALID_ARG, T().NameToCode("iodir", code));
    EXPECT_EQ(-1, code);
    // One letter too many and one too few: the search stops at a neighbouring name each time, and
    // the test for equality has to refuse it.
    EXPECT_EQ(KVAPI_E_INVALID_ARG, T().NameToCode("IODIRX", code));
    EXPECT_EQ(KVAPI_E_INVALID_ARG, T().NameToCode("IODI", code));
    EXPECT_EQ(KVAPI_E_INVALID_ARG, T().NameToCode(nullptr, code));
    EXPECT_EQ(-1, code);

    char buf[8];
    // Leaves no terminator in the buffer, so the empty text read below must have been written by
    // the call.
    std::memset(buf, 'x', sizeof(buf));
    // IOSTD has five letters and needs six bytes with its terminator: size 5 is one short and size
    // 6 fits exactly.
    EXPECT_EQ(KVAPI_E_BUF_TOO_SMALL, T().CodeToName(1, buf, 5));
    EXPECT_STREQ("", buf);
    EXPECT_EQ(KVAPI_OK, T().CodeToName(1, buf, 6));
    EXPECT_STREQ("IOSTD", buf);
    // The buffer still holds IOSTD here, which shows that -1 really writes the empty text.
    EXPECT_EQ(KVAPI_OK, T().CodeToName(-1, buf, sizeof(buf)));
    EXPECT_STREQ("", buf);
    // -2 and 107 are the nearest codes on either side of the accepted -1 to 106.
    EXPECT_EQ(KVAPI_E_INVALID_ARG, T().CodeToName(-2, buf, sizeof(buf)));
    EXPECT_EQ(KVAPI_E_INVALID_ARG, T().CodeToName(107, buf, sizeof(buf)));
    // A valid code and an ample size leave the null buffer as the one reason to refuse.
    EXPECT_EQ(KVAPI_E_INVALID_ARG, T().CodeToName(1, nullptr, 50));
}

} // namespace
