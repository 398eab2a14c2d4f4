/*
 * Builds the whole catalog at compile time and answers look-ups from it. The code of a
 * configuration is its row number, so going from code to row is plain indexing; names go through a
 * second array of codes sorted by name and a binary search. Rows refer to each other by sets of
 * codes, which the validity check follows from group to value to sub-value. The catalog object
 * holds no data of its own: its methods read the constant arrays.
 */
#include "core/IoConfigTable.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

constexpr int kNumRows = IoConfigTable::kNumRows;

// Refuses -1 as well; methods that take -1 as "none" test their bounds themselves.
constexpr bool InRange(int code) { return code >= 0 && code < kNumRows; }

// First gives each listed code its name, no capability and no kind, then the steps below fill in
// kinds, capabilities and members. A code left out of the list would keep a null name and the name
// index would not compile.
constexpr std::array<IoConfigRow, kNumRows> MakeRows()
{
    std::array<IoConfigRow, kNumRows> rows{};
#define KV_IOCONFIG_ROW(code, name) rows[code] = {#name, -1, 0, 0, 0, 0, KvCaps()};
    KVAPI_IOCONFIG_LIST(KV_IOCONFIG_ROW)
#undef KV_IOCONFIG_ROW

    auto group = [&](int code, KvCaps members) {
        rows[code].m_IsGroup = 1;
        rows[code].m_Members = members;
    };
    // Replaces m_Members, so member sets assigned directly must come after this call for the same
    // row.
    auto value = [&](int code, int cap, KvCaps subValues = KvCaps()) {
        rows[code].m_IsValue = 1;
        rows[code].m_Cap = cap;
        rows[code].m_Members = subValues;
    };
    auto subValue = [&](int code, int cap) {
        rows[code].m_IsSubValue = 1;
        rows[code].m_Cap = cap;
    };

    // Ranges include both ends, so IODIR takes codes 18 to 23. The members of a group must
    // therefore stay consecutive in the code list.
    group(KVAPI_IOCONFIG_IODIR, KvCaps::Range(KVAPI_IOCONFIG_DISABLED, KVAPI_IOCONFIG_OUTPUT));
    group(KVAPI_IOCONFIG_IOSTD, KvCaps::Range(KVAPI_IOCONFIG_12GSDI, KVAPI_IOCONFIG_SPISDI));
    group(KVAPI_IOCONFIG_PWRMODE, KvCaps::Range(KVAPI_IOCONFIG_MODHQ, KVAPI_IOCONFIG_LOWPWR));
    group(KVAPI_IOCONFIG_RFCLKSEL, KvCaps::Range(KVAPI_IOCONFIG_RFCLKEXT, KVAPI_IOCONFIG_RFCLKINT));
    group(KVAPI_IOCONFIG_SPICLKSEL, KvCaps::Range(KVAPI_IOCONFIG_SPICLKEXT, KVAPI_IOCONFIG_SPICLKINT));
    group(KVAPI_IOCONFIG_SPIMODE, KvCaps::Range(KVAPI_IOCONFIG_SPIFIXEDCLK, KVAPI_IOCONFIG_SPISER10B));
    group(KVAPI_IOCONFIG_SPISTD, KvCaps::Range(KVAPI_IOCONFIG_SPILVDS1, KVAPI_IOCONFIG_SPILVTTL));
    group(KVAPI_IOCONFIG_TSRATESEL, KvCaps::Range(KVAPI_IOCONFIG_EXTTSRATE, KVAPI_IOCONFIG_LOCK2INP));

    // Boolean configurations: AUTOBFGEN .. SWS2APSK, capabilities AUTOBFGEN .. SWS2APSK.
    const KvCaps trueFalse = KvCaps::Range(KVAPI_IOCONFIG_TRUE, KVAPI_IOCONFIG_FALSE);
    // Both numberings run in the same order: GENLOCKED is code 13, so its capability is 27 + (13 -
    // 8) = 32.
    for (int code = KVAPI_IOCONFIG_AUTOBFGEN; code <= KVAPI_IOCONFIG_SWS2APSK; ++code) {
        rows[code].m_IsBoolConfig = 1;
        value(code, KVAPI_CAP_AUTOBFGEN + (code - KVAPI_IOCONFIG_AUTOBFGEN), trueFalse);
    }
    // These keep capability -1, because the need lies with the configuration being switched and
    // not with its setting.
    for (int code : {KVAPI_IOCONFIG_TRUE, KVAPI_IOCONFIG_FALSE}) {
        rows[code].m_IsBoolConfig = 1;
        rows[code].m_IsValue = 1;
        rows[code].m_IsSubValue = 1;
    }

    // Directions and their modes.
    const KvCaps outputModes = KvCaps::Range(KVAPI_IOCONFIG_DBLBUF, KVAPI_IOCONFIG_LOOPTHR);
    value(KVAPI_IOCONFIG_DISABLED, KVAPI_CAP_DISABLED);
    // A value with sub-values must be given one, so plain input is written as INPUT with sub-value
    // INPUT; the same holds for the other directions that list themselves.
    value(KVAPI_IOCONFIG_INPUT, KVAPI_CAP_INPUT, KvCaps(KVAPI_IOCONFIG_INPUT) | KvCaps(KVAPI_IOCONFIG_SHAREDANT));
    value(KVAPI_IOCONFIG_INTINPUT, KVAPI_CAP_INTINPUT, KvCaps(KVAPI_IOCONFIG_INTINPUT));
    value(KVAPI_IOCONFIG_INTOUTPUT, KVAPI_CAP_INTOUTPUT, KvCaps(KVAPI_IOCONFIG_INTOUTPUT) | outputModes);
    value(KVAPI_IOCONFIG_MONITOR, KVAPI_CAP_MONITOR, KvCaps(KVAPI_IOCONFIG_MONITOR));
    value(KVAPI_IOCONFIG_OUTPUT, KVAPI_CAP_OUTPUT, KvCaps(KVAPI_IOCONFIG_OUTPUT) | outputModes);
    // Sets just the flag, as value() has already stored the capability. DISABLED stays out because
    // it takes no sub-value.
    for (int code = KVAPI_IOCONFIG_INPUT; code <= KVAPI_IOCONFIG_OUTPUT; ++code)
        rows[code].m_IsSubValue = 1;
    for (int code = KVAPI_IOCONFIG_SHAREDANT; code <= KVAPI_IOCONFIG_LOOPTHR; ++code)
        subValue(code, KVAPI_CAP_SHAREDANT + (code - KVAPI_IOCONFIG_SHAREDANT));

    // IO standards (capability = code + 44) and their video standards.
    for (int code = KVAPI_IOCONFIG_12GSDI; code <= KVAPI_IOCONFIG_SPISDI; ++code)
        value(code, code + 44);
    // These sets have to follow the loop above, which empties m_Members. Standards not named here,
    // such as ASI, keep the empty set and so accept no sub-value.
    rows[KVAPI_IOCONFIG_12GSDI].m_Members = KvCaps::Range(KVAPI_IOCONFIG_2160P50, KVAPI_IOCONFIG_2160P60B);
    rows[KVAPI_IOCONFIG_3GSDI].m_Members = KvCaps::Range(KVAPI_IOCONFIG_1080P50, KVAPI_IOCONFIG_1080P60B);
    rows[KVAPI_IOCONFIG_6GSDI].m_Members = KvCaps::Range(KVAPI_IOCONFIG_2160P23_98, KVAPI_IOCONFIG_2160P30);
    rows[KVAPI_IOCONFIG_HDSDI].m_Members = KvCaps::Range(KVAPI_IOCONFIG_1080I50, KVAPI_IOCONFIG_720P60);
    rows[KVAPI_IOCONFIG_SDI].m_Members = KvCaps::Range(KVAPI_IOCONFIG_525I59_94, KVAPI_IOCONFIG_625I50);
    rows[KVAPI_IOCONFIG_SPISDI].m_Members = KvCaps::Range(KVAPI_IOCONFIG_SPI525I59_94, KVAPI_IOCONFIG_SPI625I50);
    // The offset of 44 holds here too: codes 48 to 89 need capabilities 92 to 133.
    for (int code = KVAPI_IOCONFIG_2160P50; code <= KVAPI_IOCONFIG_SPI625I50; ++code)
        subValue(code, code + 44);

    // Values of the remaining groups.
    constexpr int otherCaps[] = {KVAPI_CAP_MODHQ,     KVAPI_CAP_LOWPWR,      KVAPI_CAP_RFCLKEXT,   KVAPI_CAP_RFCLKINT,
                                 KVAPI_CAP_SPICLKEXT, KVAPI_CAP_SPICLKINT,   KVAPI_CAP_SPIFIXEDCLK, KVAPI_CAP_SPIDVBMODE,
                                 KVAPI_CAP_SPISER8B,  KVAPI_CAP_SPISER10B,   KVAPI_CAP_SPILVDS1,   KVAPI_CAP_SPILVDS2,
                                 KVAPI_CAP_SPILVTTL,  KVAPI_CAP_EXTTSRATE,   KVAPI_CAP_EXTRATIO,   KVAPI_CAP_INTTSRATE,
                                 KVAPI_CAP_LOCK2INP};
    // Pairs codes and capabilities by position, so otherCaps must keep the code order from MODHQ
    // on. The capabilities have gaps, which rules out a fixed offset: LOWPWR (91) needs 135,
    // RFCLKEXT (92) needs 175.
    for (int i = 0; i < static_cast<int>(std::size(otherCaps)); ++i)
        value(KVAPI_IOCONFIG_MODHQ + i, otherCaps[i]);
    return rows;
}

constexpr std::array<IoConfigRow, kNumRows> kRows = MakeRows();

// Codes ordered by name (byte-wise), for the name look-up.
constexpr std::array<uint8_t, kNumRows> MakeNameIndex()
{
    // One byte is enough for a code while there are at most 256 rows.
    std::array<uint8_t, kNumRows> index{};
    for (int i = 0; i < kNumRows; ++i)
        index[i] = static_cast<uint8_t>(i);
    // NameToCode must compare in this same order, or its binary search misses names.
    std::sort(index.begin(), index.end(), [](uint8_t a, uint8_t b) {
        return std::string_view(kRows[a].m_Name) < std::string_view(kRows[b].m_Name);
    });
    return index;
}

constexpr std::array<uint8_t, kNumRows> kNameIndex = MakeNameIndex();

constexpr bool NamesAreUnique()
{
    // Equal names end up side by side after sorting, so comparing neighbours finds any duplicate.
    for (int i = 1; i < kNumRows; ++i)
        if (std::string_view(kRows[kNameIndex[i - 1]].m_Name) == std::string_view(kRows[kNameIndex[i]].m_Name))
            return false;
    return true;
}
static_assert(NamesAreUnique());

constexpr bool IsMember(const KvCaps& set, int code) { return set.Has(code); }

} // namespace

const IoConfigTable& IoConfigTable::Instance()
{
    static const IoConfigTable table;
    return table;
}

const IoConfigRow& IoConfigTable::Row(int code) { return kRows[InRange(code) ? code : 0]; }

const std::array<IoConfigRow, IoConfigTable::kNumRows>& IoConfigTable::Rows() { return kRows; }

KVAPI_RESULT IoConfigTable::NameToCode(const char* name, int& code) const
{
    code = -1;
    if (name == nullptr)
        return KVAPI_E_INVALID_ARG;
    if (name[0] == '\0')
        return KVAPI_OK;
    const std::string_view wanted(name);
    // Finds the first name not below the wanted one, which need not be equal: "IODI" lands on
    // IODIR. Hence the comparison that follows, after the test for the end.
    const auto it = std::lower_bound(kNameIndex.begin(), kNameIndex.end(), wanted,
                                     [](uint8_t c, std::string_view n) { return std::string_view(kRows[c].m_Name) < n; });
    if (it == kNameIndex.end() || wanted != kRows[*it].m_Name)
        return KVAPI_E_INVALID_ARG;
    code = *it;
    return KVAPI_OK;
}

KVAPI_RESULT IoConfigTable::CodeToName(int code, char* buffer, int size) const
{
    // Done ahead of the argument checks, so that a failed call also leaves empty text when there
    // is room for it.
    if (buffer != nullptr && size > 0)
        buffer[0] = '\0';
    // Size 0 passes here and is reported as too small further down. Refusing negative sizes keeps
    // the later cast to size_t from wrapping.
    if (code < -1 || code >= kNumRows || buffer == nullptr || size < 0)
        return KVAPI_E_INVALID_ARG;
    if (code == -1)
        return size > 0 ? KVAPI_OK : KVAPI_E_BUF_TOO_SMALL;
    const size_t len = std::strlen(kRows[code].m_Name);
    if (len + 1 > static_cast<size_t>(size))
        return KVAPI_E_BUF_TOO_SMALL;
    std::memcpy(buffer, kRows[code].m_Name, len + 1);
    return KVAPI_OK;
}

KVAPI_RESULT IoConfigTable::GroupToCaps(int code, KvCaps& caps) const
{
    caps.Clear();
    if (!InRange(code))
        return KVAPI_E_INVALID_ARG;
    const IoConfigRow& row = kRows[code];
    // Must precede the group test, as boolean configurations do not carry m_IsGroup.
    if (row.m_IsBoolConfig) {
        caps = KvCaps(row.m_Cap); // empty for TRUE and FALSE, which have none
        return KVAPI_OK;
    }
    if (!row.m_IsGroup)
        return KVAPI_E_INVALID_ARG;
    // m_Members holds codes while caps holds capabilities, two numberings in the same set type.
    // Each member is translated through its row: IODIR's codes 18 to 23 become capabilities 46 to
    // 51.
    for (int member = 0; member < kNumRows; ++member)
        if (IsMember(row.m_Members, member) && kRows[member].m_Cap != -1)
            caps |= KvCaps(kRows[member].m_Cap);
    return KVAPI_OK;
}

KVAPI_RESULT IoConfigTable::ToCaps(int group, int value, int subValue, KvCaps& caps) const
{
    caps.Clear();
    // Checks bounds but not whether the codes belong together; that is left to IsValid.
    // Capabilities added before a bad code stay in caps.
    for (int code : {group, value, subValue}) {
        if (code < -1 || code >= kNumRows)
            return KVAPI_E_INVALID_ARG;
        if (code != -1 && kRows[code].m_Cap != -1)
            caps |= KvCaps(kRows[code].m_Cap);
    }
    return KVAPI_OK;
}

KVAPI_RESULT IoConfigTable::IsValid(int group, int value, int subValue) const
{
    // TRUE and FALSE pass this test through m_IsBoolConfig, but their member sets are empty, so
    // the next one refuses any value for them.
    if (!InRange(group) || !(kRows[group].m_IsGroup || kRows[group].m_IsBoolConfig))
        return KVAPI_E_INVALID_ARG;
    if (!InRange(value) || !kRows[value].m_IsValue || !IsMember(kRows[group].m_Members, value))
        return KVAPI_E_INVALID_ARG;
    const IoConfigRow& v = kRows[value];
    // Leaving out the sub-value is right just for values that have none: ASI passes, INPUT does
    // not.
    if (subValue == -1)
        return v.m_Members.IsEmpty() ? KVAPI_OK : KVAPI_E_INVALID_ARG;
    if (kRows[group].m_IsBoolConfig || !InRange(subValue) || !kRows[subValue].m_IsSubValue ||
        !IsMember(v.m_Members, subValue))
        return KVAPI_E_INVALID_ARG;
    return KVAPI_OK;
}
