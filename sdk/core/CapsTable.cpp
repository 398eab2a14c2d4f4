/*
 * Builds the capability table at compile time and answers lookups from it. MakeRows fills the rows
 * in steps that depend on their order: empty rows, then names from KVAPI_CAP_LIST, then the direct
 * flags and implied sets. The static functions read the finished kRows directly, so the object
 * from Instance holds no data and serves for calling GetCapName.
 */
#include "core/CapsTable.h"

#include "core/XpSprintf.h"

namespace {

constexpr KvCaps CapsOf(std::initializer_list<int> numbers)
{
    KvCaps c;
    for (int n : numbers)
        c |= KvCaps(n);
    return c;
}

constexpr std::array<CapsTableRow, CapsTable::kNumRows> MakeRows()
{
    std::array<CapsTableRow, CapsTable::kNumRows> rows{};
    // Reserved numbers need a real empty string, because value-initialised rows hold null names
    // and the lookups read m_Name[0].
    for (auto& r : rows)
        r = {"", 0, KvCaps()};
#define KV_CAP_ROW(num, name) rows[num] = {#name, 1, KvCaps()};
    KVAPI_CAP_LIST(KV_CAP_ROW)
#undef KV_CAP_ROW

    // Found only through the implied set of a direction or interface capability.
    for (int n = KVAPI_CAP_SHAREDANT; n <= KVAPI_CAP_LOOPTHR; ++n)
        rows[n].m_Direct = 0;
    // Both loops must stay after the list expansion, which assigns whole rows and sets m_Direct to
    // 1.
    for (int n = KVAPI_CAP_2160P50; n <= KVAPI_CAP_SPI625I50; ++n)
        rows[n].m_Direct = 0;

    const KvCaps audioEncoders = CapsOf({KVAPI_CAP_ENC_AAC, KVAPI_CAP_ENC_AC3, KVAPI_CAP_ENC_MP1L2});
    const KvCaps outputModes = KvCaps::Range(KVAPI_CAP_DBLBUF, KVAPI_CAP_LOOPTHR);
    rows[KVAPI_CAP_ENC_AG].m_Implied = audioEncoders;
    rows[KVAPI_CAP_ENC_AG2].m_Implied = audioEncoders;
    rows[KVAPI_CAP_INPUT].m_Implied = CapsOf({KVAPI_CAP_INPUT, KVAPI_CAP_SHAREDANT});
    rows[KVAPI_CAP_INTINPUT].m_Implied = KvCaps(KVAPI_CAP_INTINPUT);
    rows[KVAPI_CAP_INTOUTPUT].m_Implied = KvCaps(KVAPI_CAP_INTOUTPUT) | outputModes;
    rows[KVAPI_CAP_MONITOR].m_Implied = KvCaps(KVAPI_CAP_MONITOR);
    rows[KVAPI_CAP_OUTPUT].m_Implied = KvCaps(KVAPI_CAP_OUTPUT) | outputModes;
    // Range sets depend on the numbering: a capability numbered between the two ends joins the
    // set.
    rows[KVAPI_CAP_12GSDI].m_Implied = KvCaps::Range(KVAPI_CAP_2160P50, KVAPI_CAP_2160P60B);
    rows[KVAPI_CAP_3GSDI].m_Implied = KvCaps::Range(KVAPI_CAP_1080P50, KVAPI_CAP_1080P60B);
    rows[KVAPI_CAP_6GSDI].m_Implied = KvCaps::Range(KVAPI_CAP_2160P23_98, KVAPI_CAP_2160P30);
    rows[KVAPI_CAP_HDSDI].m_Implied = KvCaps::Range(KVAPI_CAP_1080I50, KVAPI_CAP_720P60);
    rows[KVAPI_CAP_SDI].m_Implied = CapsOf({KVAPI_CAP_525I59_94, KVAPI_CAP_625I50});
    rows[KVAPI_CAP_SPISDI].m_Implied = CapsOf({KVAPI_CAP_SPI525I59_94, KVAPI_CAP_SPI625I50});
    return rows;
}

constexpr std::array<CapsTableRow, CapsTable::kNumRows> kRows = MakeRows();

// Stops the build when kNumRows and the number of the last capability drift apart.
static_assert(kRows[KVAPI_CAP_ENC_MP2V].m_Name[0] == 'E' && KVAPI_CAP_ENC_MP2V == CapsTable::kNumRows - 1);
static_assert(kRows[148].m_Name[0] == '\0' && kRows[187].m_Name[0] == '\0');

} // namespace

const CapsTable& CapsTable::Instance()
{
    static const CapsTable table;
    return table;
}

const CapsTableRow& CapsTable::Row(int n)
{
    // Out-of-range numbers get reserved row 0 rather than reading outside the table.
    return kRows[(n >= 0 && n < kNumRows) ? n : 0];
}

const std::array<CapsTableRow, CapsTable::kNumRows>& CapsTable::Rows() { return kRows; }

const char* CapsTable::Name(int n) { return Row(n).m_Name; }

KVAPI_RESULT CapsTable::GetCapName(int n, char* buffer, int size) const
{
    if (buffer != nullptr && size > 0)
        buffer[0] = '\0';
    // Tested after the buffer is emptied, so a refused number leaves no old text behind.
    if (n < 0 || n >= kNumRows || kRows[n].m_Name[0] == '\0')
        return KVAPI_E_INVALID_ARG;
    return XpSprintf(buffer, size, "CAP_%s", kRows[n].m_Name);
}
