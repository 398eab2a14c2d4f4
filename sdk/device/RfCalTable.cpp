/*
 * Loads a calibration item into rows of corrections and applies them to levels. LoadFromVpd
 * fetches the bytes and LoadFromItem checks them before storing any. CorrectLevel adds a
 * temperature term, finds the neighbouring points and rows, and interpolates between them. The row
 * and point counts must match the real vector sizes, because the bounds checks of the accessors
 * rely on them.
 */
#include "device/RfCalTable.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>

#include "core/XpSprintf.h"

namespace {

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// The longest item a header can describe: 255 rows of 65,535 points.
constexpr int64_t kMaxItemLength = RfCalTable::HEADER_SIZE + 255LL * (65535 + 2);

// Converting a double outside the range of int is undefined, so both ends are clamped first. NaN
// fails every ordered comparison and needs its own test.
int SaturateToInt(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (v <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(v);
}

}  // namespace

RfCalTable::RfCalTable() = default;

// m_ItemName is kept, because LoadFromVpd clears the table before building the keyword from it.
void RfCalTable::Clear()
{
    m_RefTemp = 0;
    m_TempCoef = 0.0f;
    m_StartFreq = 0;
    m_FreqStep = 0;
    m_HeaderWord1 = 0;
    m_HeaderWord2 = 0;
    m_NumRows = 0;
    m_NumPoints = 0;
    m_Rows.clear();
}

void RfCalTable::SetNumRows(uint8_t n)
{
    m_NumRows = n;
    m_Rows.resize(n);
    // Added rows start without points; sizing them here lets the two counts be set in either
    // order.
    for (Row& r : m_Rows)
        r.Values.resize(m_NumPoints);
}

void RfCalTable::SetNumPoints(uint16_t n)
{
    m_NumPoints = n;
    for (Row& r : m_Rows)
        r.Values.resize(n);
}

int8_t RfCalTable::GetValue(int row, int point) const
{
    if (row < 0 || row >= m_NumRows || point < 0 || point >= m_NumPoints)
        return 0;
    return m_Rows[row].Values[point];
}

void RfCalTable::SetValue(int row, int point, int8_t value)
{
    if (row >= 0 && row < m_NumRows && point >= 0 && point < m_NumPoints)
        m_Rows[row].Values[point] = value;
}

int16_t RfCalTable::GetRowLevel(int row) const { return row >= 0 && row < m_NumRows ? m_Rows[row].Level : 0; }

void RfCalTable::SetRowLevel(int row, int16_t level)
{
    if (row >= 0 && row < m_NumRows)
        m_Rows[row].Level = level;
}

KVAPI_RESULT RfCalTable::LoadFromVpd(IVpdReader& reader, int port)
{
    Clear();
    char name[16];
    // Port 12 gives P12_RFCAL_V1. Port 100000 would need 16 characters plus the terminator and is
    // refused before the device is asked.
    if (KVAPI_RESULT r = XpSprintf(name, sizeof name, "P%d_%s_V1", port, m_ItemName); r != KVAPI_OK)
        return r;
    int length = 0;
    if (KVAPI_RESULT r = reader.VpdRead(name, nullptr, length); r != KVAPI_OK)
        return r;
    // The device's answer sizes the buffer: nothing is allocated for a length no item can have.
    if (length < HEADER_SIZE || length > kMaxItemLength)
        return KVAPI_E_EEPROM_FORMAT;
    auto item = std::make_unique<uint8_t[]>(length);
    // Goes in as the capacity and comes back as the number of bytes written.
    int got = length;
    if (KVAPI_RESULT r = reader.VpdRead(name, item.get(), got); r != KVAPI_OK)
        return r;
    // A larger count would let the parser read past the buffer.
    if (got > length)
        return KVAPI_E_EEPROM_FORMAT;
    return LoadFromItem(item.get(), got);
}

KVAPI_RESULT RfCalTable::LoadFromItem(const uint8_t* item, int length)
{
    Clear();
    if (item == nullptr || length < HEADER_SIZE)
        return KVAPI_E_EEPROM_FORMAT;
    const uint8_t numRows = item[5];
    const uint16_t numPoints = Le16(item + 9);
    const uint8_t step = item[8];
    float coef;
    // Offset 1 need not be aligned for a float, hence the byte copy.
    std::memcpy(&coef, item + 1, sizeof coef);
    // A damaged item must not size the table, divide by zero later, or make the level undefined.
    if (length != HEADER_SIZE + static_cast<int64_t>(numRows) * (numPoints + 2) || !std::isfinite(coef)
        || (step == 0 && numPoints > 1))
        return KVAPI_E_EEPROM_FORMAT;

    m_RefTemp = item[0];
    m_TempCoef = coef;
    m_StartFreq = Le16(item + 6);
    m_FreqStep = step;
    m_HeaderWord1 = Le16(item + 11);
    m_HeaderWord2 = Le16(item + 13);
    SetNumPoints(numPoints);
    SetNumRows(numRows);
    // Two rows of three points take 15 + 2 * (2 + 3) = 25 bytes. The exact length check above
    // keeps p inside the item.
    const uint8_t* p = item + HEADER_SIZE;
    for (Row& row : m_Rows) {
        row.Level = static_cast<int16_t>(Le16(p));
        // Copied as raw bytes, so 0xFE becomes -2.
        std::copy(p + 2, p + 2 + numPoints, reinterpret_cast<uint8_t*>(row.Values.data()));
        p += 2 + numPoints;
    }
    return KVAPI_OK;
}

// Follows the straight line through points m and l: values 0 and 10 at 100 and 110 MHz give 5 at
// 105. Both indexes must lie within the row.
double RfCalTable::RowValue(const Row& row, int m, int l, unsigned frequency) const
{
    double v = row.Values[m];
    if (l != m) {
        const double w = static_cast<double>(l - m) * m_FreqStep;
        const double fm = m_StartFreq + static_cast<double>(m) * m_FreqStep;
        if (w != 0.0)
            v += (row.Values[l] - v) / w * (static_cast<double>(frequency) - fm);
        else
            v = (v + row.Values[l]) / 2.0;
    }
    return v;
}

int RfCalTable::CorrectLevel(int level, unsigned frequency, int temperature) const
{
    // A coefficient set through the accessor may be anything: a non-finite one adds nothing.
    double t = std::floor((static_cast<double>(temperature) - m_RefTemp) * (static_cast<double>(m_TempCoef) * 10.0) + 0.5);
    if (!std::isfinite(t))
        t = 0.0;
    // A double holds the sum of two ints exactly, so nothing overflows before the final clamp.
    const double L = static_cast<double>(level) + static_cast<double>(SaturateToInt(t));
    if (m_Rows.empty() || m_NumPoints == 0)
        return SaturateToInt(L);

    int m = 0;
    int l = 0;
    if (frequency >= m_StartFreq && m_FreqStep != 0) {
        // With start 100, step 10 and three points, 105 MHz lies between points 0 and 1, 110 is
        // point 1 alone, and 500 is held at point 2.
        const unsigned q = (frequency - m_StartFreq) / m_FreqStep;
        if (static_cast<uint64_t>(q) + 1 < m_NumPoints) {
            m = static_cast<int>(q);
            l = frequency == m_StartFreq + q * m_FreqStep ? m : m + 1;
        } else {
            m = l = m_NumPoints - 1;
        }
    } else if (frequency >= m_StartFreq) {
        // Every point lies on the start frequency; only a table set by hand gets here.
        m = l = 0;
    }

    const Row* above = nullptr;
    const Row* below = nullptr;
    // Finds the nearest row on each side of L, so rows need no order. The strict comparisons keep
    // the first of several equal levels, and a row exactly at L becomes both neighbours.
    for (const Row& r : m_Rows) {
        if (r.Level >= L && (above == nullptr || r.Level < above->Level))
            above = &r;
        if (r.Level <= L && (below == nullptr || r.Level > below->Level))
            below = &r;
    }
    // Outside the rows the nearest one serves as both neighbours, so the correction is held there
    // and not extrapolated.
    if (above == nullptr)
        above = below;
    if (below == nullptr)
        below = above;

    double v = RowValue(*below, m, l, frequency);
    // If the rows at 0 and 100 give 5 and 20, level 50 gets 12.5, which the last line rounds up to
    // 13.
    if (above != below) {
        const double b = RowValue(*above, m, l, frequency);
        const double d = static_cast<double>(above->Level) - below->Level;
        if (d != 0.0)
            v += (b - v) / d * (L - below->Level);
        else
            v = (v + b) / 2.0;
    }
    return SaturateToInt(L + std::floor(v + 0.5));
}
