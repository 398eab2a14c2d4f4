/*
 * Tests the calibration table through stored items, hand-set tables and failing reads. Item builds
 * the stored bytes, FakeVpd serves them by keyword and records each request, and Grid loads a
 * small table whose results can be worked out by hand. ExpectEmpty checks the state that a failed
 * load must leave. The tests cover parsing, resizing, interpolation, the temperature term, refused
 * items and saturation.
 */
#include "device/RfCalTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>

namespace {

// Item bytes in the stored layout.
std::vector<uint8_t> Item(uint8_t refTemp, float coef, uint16_t start, uint8_t step,
                          const std::vector<std::pair<int16_t, std::vector<int8_t>>>& rows, int points = -1)
{
    // A points argument overrides the count taken from the first row, so the header can announce
    // points that no row holds.
    const uint16_t p = static_cast<uint16_t>(points >= 0 ? points : (rows.empty() ? 0 : rows[0].second.size()));
    // The vector starts zeroed, so bytes 13 and 14, the second header word, stay 0.
    std::vector<uint8_t> b(15);
    b[0] = refTemp;
    std::memcpy(&b[1], &coef, 4);
    b[5] = static_cast<uint8_t>(rows.size());
    b[6] = start & 0xFF;
    b[7] = start >> 8;
    b[8] = step;
    b[9] = p & 0xFF;
    b[10] = p >> 8;
    b[11] = 0x34;
    b[12] = 0x12;
    for (const auto& [level, values] : rows) {
        b.push_back(static_cast<uint8_t>(level & 0xFF));
        b.push_back(static_cast<uint8_t>((level >> 8) & 0xFF));
        for (int8_t v : values)
            b.push_back(static_cast<uint8_t>(v));
    }
    return b;
}

// A VPD store keeping the reader's contract.
class FakeVpd : public IVpdReader
{
public:
    KVAPI_RESULT VpdRead(const char* keyword, uint8_t* buffer, int& length) override
    {
        // Recorded before any failure is returned, so the list also counts failed requests.
        m_Keywords.push_back(keyword);
        if (m_Error != KVAPI_OK)
            return m_Error;
        auto it = m_Items.find(keyword);
        if (it == m_Items.end())
            return KVAPI_E_NOT_FOUND;
        // A reported length replaces only the answer to the length query; the read below still
        // uses the real size.
        const int size = m_ReportedLength >= 0 ? m_ReportedLength : static_cast<int>(it->second.size());
        if (buffer == nullptr) {
            length = size;
            return KVAPI_OK;
        }
        if (length < static_cast<int>(it->second.size()))
            return KVAPI_E_BUF_TOO_SMALL;
        std::memcpy(buffer, it->second.data(), it->second.size());
        length = static_cast<int>(it->second.size());
        return KVAPI_OK;
    }

    std::map<std::string, std::vector<uint8_t>> m_Items;
    std::vector<std::string> m_Keywords;
    KVAPI_RESULT m_Error = KVAPI_OK;
    int m_ReportedLength = -1;
};

// Levels 0 and 100 (0.1 dB) over 100, 110 and 120 MHz.
RfCalTable Grid(float coef = 0.0f)
{
    FakeVpd vpd;
    vpd.m_Items["P1_RFCAL_V1"] = Item(25, coef, 100, 10, {{0, {0, 10, 20}}, {100, {10, 30, 50}}});
    RfCalTable t;
    EXPECT_EQ(t.LoadFromVpd(vpd, 1), KVAPI_OK);
    return t;
}

void ExpectEmpty(const RfCalTable& t)
{
    EXPECT_EQ(t.GetNumRows(), 0);
    EXPECT_EQ(t.GetNumPoints(), 0);
    EXPECT_EQ(t.GetStartFreq(), 0);
    EXPECT_EQ(t.GetFreqStep(), 0);
    EXPECT_EQ(t.GetTempCoef(), 0.0f);
    // At 80 degrees a leftover coefficient or row would change the level, so getting -123 back
    // shows that both are gone.
    EXPECT_EQ(t.CorrectLevel(-123, 110, 80), -123);
}

TEST(RfCalTable, LoadsTheItemOfThePort)
{
    FakeVpd vpd;
    vpd.m_Items["P12_RFCAL_V1"] = Item(30, 0.5f, 474, 8, {{-50, {1, -2}}, {200, {3, 4}}});
    RfCalTable t;
    EXPECT_STREQ(t.GetItemName(), "RFCAL");
    EXPECT_EQ(t.LoadFromVpd(vpd, 12), KVAPI_OK);
    EXPECT_EQ(vpd.m_Keywords.front(), "P12_RFCAL_V1");
    EXPECT_EQ(t.GetRefTemp(), 30);
    EXPECT_EQ(t.GetTempCoef(), 0.5f);
    EXPECT_EQ(t.GetStartFreq(), 474);
    EXPECT_EQ(t.GetFreqStep(), 8);
    EXPECT_EQ(t.GetNumRows(), 2);
    EXPECT_EQ(t.GetNumPoints(), 2);
    EXPECT_EQ(t.GetRowLevel(0), -50);
    // A negative value checks that the stored byte is read as signed.
    EXPECT_EQ(t.GetValue(0, 1), -2);
    EXPECT_EQ(t.GetValue(1, 0), 3);
    // One past the last row or point reads as 0.
    EXPECT_EQ(t.GetValue(2, 0), 0);
    EXPECT_EQ(t.GetValue(0, 2), 0);
    EXPECT_EQ(t.GetRowLevel(2), 0);
}

TEST(RfCalTable, SizesKeepEveryRowFull)
{
    RfCalTable t;
    // Points are set while there are no rows; the rows added next must still get three values
    // each.
    t.SetNumPoints(3);
    t.SetNumRows(2);
    t.SetValue(1, 2, 9);
    EXPECT_EQ(t.GetValue(1, 2), 9);
    t.SetNumPoints(5);
    // Growing the rows fills the new points with 0 and keeps the old values.
    EXPECT_EQ(t.GetValue(1, 4), 0);
    EXPECT_EQ(t.GetValue(1, 2), 9);
    t.SetNumRows(4);
    // Row 3 was added after the point count changed, so it must already have five points.
    t.SetValue(3, 4, 7);
    EXPECT_EQ(t.GetValue(3, 4), 7);
    t.Clear();
    EXPECT_EQ(t.GetNumRows(), 0);
    EXPECT_EQ(t.GetValue(0, 0), 0);
}

TEST(RfCalTable, CorrectionInterpolatesOverFrequencyAndLevel)
{
    const RfCalTable t = Grid();
    struct Case { const char* name; int level; unsigned freq; int expected; };
    // Each expected result is the level plus its correction. At level 100 and 115 MHz, the upper
    // row's 30 and 50 meet at 40; at level 50 and 110 MHz, 10 and 30 from the two rows meet at 20.
    const Case cases[] = {
        {"below the start: point 0", 0, 50, 0},
        {"on the first point", 0, 100, 0},
        {"between points", 0, 105, 5},
        {"on a point", 0, 110, 10},
        {"on the last point", 0, 120, 20},
        {"beyond the last point", 0, 500, 20},
        {"between rows and points", 50, 105, 50 + 13},  // 5 and 20 meet at 12.5
        {"between rows on a point", 50, 110, 50 + 20},
        {"above every row: the highest", 300, 110, 300 + 30},
        {"below every row: the lowest", -300, 110, -300 + 10},
        {"on a row's level", 100, 115, 100 + 40},
        {"below the start, between rows", 50, 0, 50 + 5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(t.CorrectLevel(c.level, c.freq, 25), c.expected) << c.name;
}

TEST(RfCalTable, EqualLevelsTakeTheEarlierRow)
{
    FakeVpd vpd;
    vpd.m_Items["P1_RFCAL_V1"] = Item(0, 0.0f, 100, 10, {{50, {4, 4}}, {50, {8, 8}}});
    RfCalTable t;
    ASSERT_EQ(t.LoadFromVpd(vpd, 1), KVAPI_OK);
    // Below, on and above the shared level the first row's 4 must win; 8 would mean the second row
    // was taken, 6 a mean of both.
    for (int level : {0, 50, 90})
        EXPECT_EQ(t.CorrectLevel(level, 105, 0), level + 4) << level;
}

TEST(RfCalTable, TemperatureTerm)
{
    const RfCalTable quarter = Grid(0.25f);
    EXPECT_EQ(quarter.CorrectLevel(0, 100, 25), 0);    // at the reference temperature
    EXPECT_EQ(quarter.CorrectLevel(-10, 100, 29), 0);  // L = 0 lies on the lowest row, correction 0
    // Without rows only the temperature term is left, so the results show its rounding directly.
    RfCalTable empty;
    empty.SetRefTemp(25);
    empty.SetTempCoef(0.25f);
    EXPECT_EQ(empty.CorrectLevel(0, 100, 29), 10);  // 4 degrees at 0.25 dB: 1.0 dB
    empty.SetRefTemp(20);
    // This is -1.25 tenths per degree: 4 degrees give -5, and 1 degree gives floor(-1.25 + 0.5) =
    // -1. The coefficients used here are exact in binary, so the results carry no representation
    // error.
    empty.SetTempCoef(-0.125f);
    EXPECT_EQ(empty.CorrectLevel(100, 0, 24), 95);   // -5 exactly
    EXPECT_EQ(empty.CorrectLevel(100, 0, 21), 99);   // -1.25 rounds to -1
    EXPECT_EQ(empty.CorrectLevel(100, 0, 20), 100);
}

TEST(RfCalTable, AFifteenByteItemWithoutRowsIsEmpty)
{
    FakeVpd vpd;
    // The header announces 40 points but no rows, so the expected length is 15 + 0 * 42 = 15 and
    // the item is accepted.
    vpd.m_Items["P1_RFCAL_V1"] = Item(20, 0.0f, 100, 10, {}, 40);
    RfCalTable t;
    EXPECT_EQ(t.LoadFromVpd(vpd, 1), KVAPI_OK);
    EXPECT_EQ(t.GetNumRows(), 0);
    EXPECT_EQ(t.CorrectLevel(77, 100, 20), 77);
}

TEST(RfCalTable, DamagedItemsLeaveTheTableEmpty)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case { const char* name; std::vector<uint8_t> item; };
    // Such a table would need 15 + 255 * 65,537 = 16,711,950 bytes, so the exact length check
    // refuses it before any row is sized.
    std::vector<uint8_t> longHeader(15, 0);
    longHeader[5] = 255;  // 255 rows of 65,535 points announced by 15 bytes
    longHeader[9] = 0xFF;
    longHeader[10] = 0xFF;
    // One row of two points takes 15 + 4 = 19 bytes; the two variants have 18 and 20.
    std::vector<uint8_t> oneShort = Item(20, 0.0f, 100, 10, {{0, {1, 2}}});
    oneShort.pop_back();
    std::vector<uint8_t> oneLong = Item(20, 0.0f, 100, 10, {{0, {1, 2}}});
    oneLong.push_back(0);
    // The 14-byte item is refused on its length alone, before its bytes are read. The others get
    // as far as the parser.
    const Case cases[] = {
        {"14 bytes", std::vector<uint8_t>(14, 0)},
        {"huge header in 15 bytes", longHeader},
        {"one byte short", oneShort},
        {"one byte long", oneLong},
        {"step 0 with two points", Item(20, 0.0f, 100, 0, {{0, {1, 2}}})},
        {"infinite coefficient", Item(20, inf, 100, 10, {{0, {1, 2}}})},
        {"NaN coefficient", Item(20, nan, 100, 10, {{0, {1, 2}}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RfCalTable t = Grid(0.5f);  // a previous good load must not survive
        FakeVpd vpd;
        vpd.m_Items["P1_RFCAL_V1"] = c.item;
        EXPECT_EQ(t.LoadFromVpd(vpd, 1), KVAPI_E_EEPROM_FORMAT);
        ExpectEmpty(t);
    }
    // Step 0 is fine for a single point: nothing to divide.
    RfCalTable t;
    FakeVpd vpd;
    vpd.m_Items["P1_RFCAL_V1"] = Item(20, 0.0f, 100, 0, {{0, {3}}});
    EXPECT_EQ(t.LoadFromVpd(vpd, 1), KVAPI_OK);
    // With one point, every frequency uses it, so level 0 gets the correction 3.
    EXPECT_EQ(t.CorrectLevel(0, 500, 20), 3);
}

TEST(RfCalTable, DeviceFailuresPassThroughAndEmptyTheTable)
{
    RfCalTable t = Grid();
    FakeVpd vpd;
    // The store is empty, so the length query already fails. The table loaded by Grid must be gone
    // all the same.
    EXPECT_EQ(t.LoadFromVpd(vpd, 1), KVAPI_E_NOT_FOUND);
    ExpectEmpty(t);
    vpd.m_Error = KVAPI_E_EEPROM_READ;
    EXPECT_EQ(t.LoadFromVpd(vpd, 1), KVAPI_E_EEPROM_READ);
    // A length no item can have is refused before anything is allocated.
    vpd.m_Error = KVAPI_OK;
    vpd.m_Items["P1_RFCAL_V1"] = Item(20, 0.0f, 100, 10, {{0, {1, 2}}});
    vpd.m_ReportedLength = std::numeric_limits<int>::max();
    EXPECT_EQ(t.LoadFromVpd(vpd, 1), KVAPI_E_EEPROM_FORMAT);
    // Shorter than the 15-byte header.
    vpd.m_ReportedLength = 3;
    EXPECT_EQ(t.LoadFromVpd(vpd, 1), KVAPI_E_EEPROM_FORMAT);
    // A name that does not fit its 16 bytes.
    vpd.m_ReportedLength = -1;
    EXPECT_EQ(t.LoadFromVpd(vpd, 100000), KVAPI_E_BUF_TOO_SMALL);
    // Four loads each stopped after their length query; the fifth failed while building the name
    // and never reached the reader.
    EXPECT_EQ(vpd.m_Keywords.size(), 4u);
}

TEST(RfCalTable, TablesSetByHandNeverDivideByZeroOrOverflow)
{
    RfCalTable t;
    t.SetNumPoints(3);
    t.SetNumRows(2);
    t.SetStartFreq(100);
    // LoadFromItem refuses step 0 with three points, but the setters accept it, so CorrectLevel
    // has to cope.
    t.SetFreqStep(0);
    t.SetRowLevel(0, 10);
    t.SetRowLevel(1, 10);
    t.SetValue(0, 0, 6);
    t.SetValue(1, 0, 8);
    // Both rows have level 10, so the first is used and its point 0 gives 10 + 6. The next query,
    // below the start frequency, uses the same point.
    EXPECT_EQ(t.CorrectLevel(10, 150, 0), 16);
    EXPECT_EQ(t.CorrectLevel(10, 50, 0), 16);
    t.SetTempCoef(std::numeric_limits<float>::infinity());
    // One degree times an infinite coefficient is not finite, so the term is dropped and the
    // result stays 16.
    EXPECT_EQ(t.CorrectLevel(10, 150, 1), 16);
    t.SetTempCoef(std::numeric_limits<float>::max());
    t.SetFreqStep(10);
    // The largest float times these temperatures is still finite as a double, so the term is
    // clamped to the int range and not dropped. The sum then passes the range again and is clamped
    // once more, here at the top and below at the bottom.
    EXPECT_EQ(t.CorrectLevel(INT_MAX, 4000000000u, INT_MAX), INT_MAX);
    EXPECT_EQ(t.CorrectLevel(INT_MIN, 0, INT_MIN), INT_MIN);
}

}  // namespace
