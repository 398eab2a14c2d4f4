/*
 * Checks the MODCOD table row by row against lists of constellation and rate names, then the
 * lookup that searches it. ExpectRow turns the names into codes through kType and kRate and
 * compares one table row. Three tests cover adjoining row ranges, 0 to 57, 58 to 116 and 117 to
 * 132, so together they reach the whole table. The last test gives the lookup hand-picked codes
 * and expects a result code and a row number.
 */
#include "mod/DvbS2Modcod.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// The code mapping under which the table lines up with the standards: code-rate codes 0-12 are
// the DVB-S2 rates, 16-37 the S2X rates in ascending order; types are the constellations.
const std::map<std::string, int> kRate = {
    {"1/2", 0},    {"2/3", 1},    {"3/4", 2},    {"4/5", 3},    {"5/6", 4},    {"1/4", 7},    {"1/3", 8},
    {"2/5", 9},    {"3/5", 10},   {"8/9", 11},   {"9/10", 12},  {"1/5", 16},   {"2/9", 17},   {"11/45", 18},
    {"4/15", 19},  {"13/45", 20}, {"14/45", 21}, {"9/20", 22},  {"7/15", 23},  {"8/15", 24},  {"11/20", 25},
    {"5/9", 26},   {"26/45", 27}, {"28/45", 28}, {"23/36", 29}, {"29/45", 30}, {"31/45", 31}, {"25/36", 32},
    {"32/45", 33}, {"13/18", 34}, {"11/15", 35}, {"7/9", 36},   {"77/90", 37},
};
const std::map<std::string, int> kType = {
    {"QPSK", 32},      {"8PSK", 33},       {"16APSK", 34},  {"32APSK", 35},   {"QPSK-VLSNR", 57},
    {"BPSK", 58},      {"BPSK-S", 59},     {"8APSK-L", 60}, {"16APSK-L", 61}, {"32APSK-L", 62},
    {"64APSK", 63},    {"64APSK-L", 64},   {"128APSK", 65}, {"256APSK", 66},  {"256APSK-L", 67},
};

struct StdModcod
{
    const char* m_Type;  // nullptr: reserved
    const char* m_Rate;
};

// A reserved row must still carry its own number and S2X flag, but -1 in the three search fields;
// the frame argument is then not looked at.
void ExpectRow(int row, const StdModcod& m, int frame, int s2x)
{
    SCOPED_TRACE("row " + std::to_string(row));
    const DvbS2ModcodRow& r = DvbS2ModcodTable[row];
    EXPECT_EQ(r.m_Index, row);
    EXPECT_EQ(r.m_S2X, s2x);
    if (m.m_Type == nullptr) {
        EXPECT_EQ(r.m_ModType, -1);
        EXPECT_EQ(r.m_CodeRate, -1);
        EXPECT_EQ(r.m_FrameSize, -1);
        return;
    }
    // at() throws on a name missing from the maps, so a misspelt list entry fails the test instead
    // of being compared as some other code.
    EXPECT_EQ(r.m_ModType, kType.at(m.m_Type));
    EXPECT_EQ(r.m_CodeRate, kRate.at(m.m_Rate));
    EXPECT_EQ(r.m_FrameSize, frame);
}

TEST(DvbS2ModcodTable, LegacyRowsFollowTheDvbS2Modcods)
{
    // EN 302 307-1 Table 12, MODCODs 1-28 (0 is the dummy frame).
    const StdModcod s2[29] = {
        {nullptr, nullptr}, {"QPSK", "1/4"},  {"QPSK", "1/3"},    {"QPSK", "2/5"},   {"QPSK", "1/2"},
        {"QPSK", "3/5"},    {"QPSK", "2/3"},  {"QPSK", "3/4"},    {"QPSK", "4/5"},   {"QPSK", "5/6"},
        {"QPSK", "8/9"},    {"QPSK", "9/10"}, {"8PSK", "3/5"},    {"8PSK", "2/3"},   {"8PSK", "3/4"},
        {"8PSK", "5/6"},    {"8PSK", "8/9"},  {"8PSK", "9/10"},   {"16APSK", "2/3"}, {"16APSK", "3/4"},
        {"16APSK", "4/5"},  {"16APSK", "5/6"}, {"16APSK", "8/9"}, {"16APSK", "9/10"}, {"32APSK", "3/4"},
        {"32APSK", "4/5"},  {"32APSK", "5/6"}, {"32APSK", "8/9"}, {"32APSK", "9/10"},
    };
    for (int m = 0; m <= 28; m++) {
        // MODCOD m owns two rows, the normal FECFRAME at 2m and the short one at 2m + 1. 16APSK
        // 2/3 is MODCOD 18 and takes rows 36 and 37; QPSK 9/10 is MODCOD 11, takes row 22 and
        // leaves row 23 reserved.
        ExpectRow(2 * m, s2[m], 0, 0);
        // 9/10 has no short FECFRAME.
        const bool noShort = s2[m].m_Rate != nullptr && std::string(s2[m].m_Rate) == "9/10";
        if (2 * m + 1 <= 57)
            ExpectRow(2 * m + 1, noShort ? StdModcod{nullptr, nullptr} : s2[m], 8, 0);
    }
}

TEST(DvbS2ModcodTable, S2XRowsFollowThePlsCodes)
{
    // EN 302 307-2: the S2X MODCODs signalled by the even PLS codes 132 to 248.
    const StdModcod normal[] = {
        {"QPSK", "13/45"},     {"QPSK", "9/20"},      {"QPSK", "11/20"},     {"8APSK-L", "5/9"},   {"8APSK-L", "26/45"},
        {"8PSK", "23/36"},     {"8PSK", "25/36"},     {"8PSK", "13/18"},     {"16APSK-L", "1/2"},  {"16APSK-L", "8/15"},
        {"16APSK-L", "5/9"},   {"16APSK", "26/45"},   {"16APSK", "3/5"},     {"16APSK-L", "3/5"},  {"16APSK", "28/45"},
        {"16APSK", "23/36"},   {"16APSK-L", "2/3"},   {"16APSK", "25/36"},   {"16APSK", "13/18"},  {"16APSK", "7/9"},
        {"16APSK", "77/90"},   {"32APSK-L", "2/3"},   {nullptr, nullptr},    {"32APSK", "32/45"},  {"32APSK", "11/15"},
        {"32APSK", "7/9"},     {"64APSK-L", "32/45"}, {"64APSK", "11/15"},   {nullptr, nullptr},   {"64APSK", "7/9"},
        {nullptr, nullptr},    {"64APSK", "4/5"},     {nullptr, nullptr},    {"64APSK", "5/6"},    {"128APSK", "3/4"},
        {"128APSK", "7/9"},    {"256APSK-L", "29/45"}, {"256APSK-L", "2/3"}, {"256APSK-L", "31/45"}, {"256APSK", "32/45"},
        {"256APSK-L", "11/15"}, {"256APSK", "3/4"},
    };
    const StdModcod shortFrames[] = {
        {"QPSK", "11/45"},  {"QPSK", "4/15"},   {"QPSK", "14/45"},  {"QPSK", "7/15"},   {"QPSK", "8/15"},  {"QPSK", "32/45"},
        {"8PSK", "7/15"},   {"8PSK", "8/15"},   {"8PSK", "26/45"},  {"8PSK", "32/45"},  {"16APSK", "7/15"}, {"16APSK", "8/15"},
        {"16APSK", "26/45"}, {"16APSK", "3/5"}, {"16APSK", "32/45"}, {"32APSK", "2/3"}, {"32APSK", "32/45"},
    };
    // Row 57 is the place of a short 32APSK 9/10, so it is reserved, yet it still belongs to the
    // legacy rows with the S2X flag at 0.
    ExpectRow(57, {nullptr, nullptr}, 0, 0);
    int row = 58;
    for (int pls = 132; pls <= 248; pls += 2, row++) {
        // The codes go up in twos, so the list position is half the distance from 132. Code 214
        // gives 41, the last entry of normal; 216 gives 42, which less 42 is entry 0 of
        // shortFrames; 248 gives 58, its last entry, 16. A change in the length of normal moves
        // both the limit 214 and the offset 42.
        const int i = (pls - 132) / 2;
        if (pls <= 214)
            ExpectRow(row, normal[i], 0, 1);
        else
            ExpectRow(row, shortFrames[i - 42], 8, 1);
    }
    EXPECT_EQ(row, 117);
}

TEST(DvbS2ModcodTable, LastRowsAreTheVlSnrSetInItsOrder)
{
    struct Vl { StdModcod m_Modcod; int m_Frame; };
    // The frame of a reserved entry is a filler that ExpectRow skips, but its row must have the
    // S2X flag set.
    const Vl vlsnr[16] = {
        {{"QPSK-VLSNR", "2/9"}, 0}, {{"BPSK", "1/5"}, 4},   {{"BPSK", "11/45"}, 4}, {{"BPSK", "1/3"}, 4},
        {{"BPSK-S", "1/5"}, 8},     {{"BPSK-S", "11/45"}, 8}, {{nullptr, nullptr}, 0}, {{nullptr, nullptr}, 0},
        {{nullptr, nullptr}, 0},    {{"BPSK", "1/5"}, 8},   {{"BPSK", "4/15"}, 8},  {{"BPSK", "1/3"}, 8},
        {{nullptr, nullptr}, 0},    {{nullptr, nullptr}, 0}, {{nullptr, nullptr}, 0}, {{nullptr, nullptr}, 0},
    };
    for (int i = 0; i < 16; i++)
        ExpectRow(117 + i, vlsnr[i].m_Modcod, vlsnr[i].m_Frame, 1);
}

TEST(DvbS2ModcodLookup, PartVectorsAndFailureOrder)
{
    struct Case { int type, rate, frame; KVAPI_RESULT code; int row; };
    // The fields are matched in the order type, rate, frame, and the first one without a match
    // names the error. Rate 1 exists for QPSK but not for type 63, so that case reports the rate.
    // Reserved rows hold -1 in all three fields, and the -1 cases make sure that they are never
    // found that way.
    const Case cases[] = {
        {32, 7, 0, KVAPI_OK, 2},
        {32, 7, 4, KVAPI_E_FECFRAMESIZE, -1},
        {32, 5, 0, KVAPI_E_INVALID_RATE, -1},
        {60, 26, 0, KVAPI_OK, 61},
        {63, 1, 0, KVAPI_E_INVALID_RATE, -1},
        {40, 1, 0, KVAPI_E_INVALID_MODTYPE, -1},
        {-1, -1, -1, KVAPI_E_INVALID_MODTYPE, -1},
        {32, -1, -1, KVAPI_E_INVALID_RATE, -1},
        {32, 7, -1, KVAPI_E_FECFRAMESIZE, -1},
        {58, 16, 4, KVAPI_OK, 118},
        {32, 12, 8, KVAPI_E_FECFRAMESIZE, -1},
    };
    for (const Case& c : cases) {
        // Starts at a number that no case expects, so a failing lookup passes only if it writes -1
        // itself.
        int row = 55;
        EXPECT_EQ(LookupDvbS2Modcod(c.type, c.rate, c.frame, row), c.code) << c.type << "/" << c.rate << "/" << c.frame;
        EXPECT_EQ(row, c.row);
        EXPECT_EQ(GetDvbS2ModcodIndex(c.type, c.rate, c.frame), c.row);
    }
}

}  // namespace
