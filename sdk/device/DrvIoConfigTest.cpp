/*
 * Checks the conversions between SDK entries and driver records against the real catalog, not a
 * substitute. One test walks through every combination the catalog accepts and converts it there
 * and back; the others pin down chosen cases: which settings shift parameter 1, the stream
 * identifier's limits, refused codes and names, unterminated fields and wrapping ports. Several
 * expectations read the record by byte offset, so they also hold the layout that the drivers see.
 */
#include "device/DrvIoConfig.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/IoConfigTable.h"

namespace {

// Reads a field by its byte offset instead of its member name, so a moved member is noticed. The
// memcpy avoids alignment and aliasing trouble.
template <typename T>
T At(const DrvIoConfig& record, size_t offset)
{
    T value{};
    std::memcpy(&value, reinterpret_cast<const uint8_t*>(&record) + offset, sizeof value);
    return value;
}

// strnlen bounds the scan to the 50-byte field, so a missing NUL cannot lead it into the next one.
std::string NameAt(const DrvIoConfig& record, size_t offset)
{
    const char* p = reinterpret_cast<const char*>(&record) + offset;
    return std::string(p, strnlen(p, kDrvIoConfigNameSize));
}

// Also takes -1, the code for "none", which the catalog must convert with KVAPI_OK.
std::string CatalogName(int code)
{
    char name[kDrvIoConfigNameSize];
    EXPECT_EQ(IoConfigTable::Instance().CodeToName(code, name, sizeof name), KVAPI_OK);
    return name;
}

TEST(DrvIoConfigTest, EveryValidSettingRoundTripsThroughTheDriverRecord)
{
    const IoConfigTable& table = IoConfigTable::Instance();
    // Both counts are checked at the end: if the catalog accepted nothing, the loops would skip
    // every case and the test would pass without testing.
    int checked = 0, portValued = 0;
    for (int group = 0; group < IoConfigTable::kNumRows; ++group) {
        // Value and sub-value start at -1 to include "none"; the group starts at 0.
        for (int value = -1; value < IoConfigTable::kNumRows; ++value) {
            for (int sub = -1; sub < IoConfigTable::kNumRows; ++sub) {
                if (table.IsValid(group, value, sub) != KVAPI_OK)
                    continue;
                SCOPED_TRACE(testing::Message() << group << "/" << value << "/" << sub);
                // Port 3 must arrive as 2, and parameter 1 as 4 or 5 depending on the setting. The
                // 7 lies within 0..255, so LOOPS2TS outputs are accepted too.
                const IoConfigItem item{3, group, value, sub, 5, 7};
                DrvIoConfig record;
                ASSERT_EQ(IoConfigToDrv(item, record), KVAPI_OK);
                const bool moved = IoConfigHasPortParam(group, value, sub);
                portValued += moved;
                EXPECT_EQ(At<int32_t>(record, 0), 2);
                EXPECT_EQ(NameAt(record, 4), CatalogName(group));
                EXPECT_EQ(NameAt(record, 54), CatalogName(value));
                EXPECT_EQ(NameAt(record, 104), CatalogName(sub));
                EXPECT_EQ(At<int64_t>(record, 160), moved ? 4 : 5);
                EXPECT_EQ(At<int64_t>(record, 168), 7);
                EXPECT_EQ(At<int64_t>(record, 176), -1);
                EXPECT_EQ(At<int64_t>(record, 184), -1);
                EXPECT_EQ(At<uint8_t>(record, 192), 0);

                IoConfigItem back;
                ASSERT_EQ(IoConfigFromDrv(record, back), KVAPI_OK);
                // Comparing bytes covers the whole entry, so a member lost on the way shows up
                // without being listed here.
                EXPECT_EQ(std::memcmp(&back, &item, sizeof item), 0);
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 100);
    EXPECT_GT(portValued, 0);
}

// Tries the predicate and both conversions on the same cases, so a change to one of them alone is
// caught.
TEST(DrvIoConfigTest, OnlyTheListedIodirSettingsCarryAPort)
{
    struct Case {
        int m_Group, m_Value, m_Sub;
        bool m_Moved;
    };
    // The false rows each miss one condition: the sub-value, the value or the group. The last two
    // would shift if the group were ignored.
    const Case cases[] = {
        {KVAPI_IOCONFIG_IODIR, KVAPI_IOCONFIG_INPUT, KVAPI_IOCONFIG_SHAREDANT, true},
        {KVAPI_IOCONFIG_IODIR, KVAPI_IOCONFIG_INPUT, -1, false},
        {KVAPI_IOCONFIG_IODIR, KVAPI_IOCONFIG_INPUT, KVAPI_IOCONFIG_DBLBUF, false},
        {KVAPI_IOCONFIG_IODIR, KVAPI_IOCONFIG_OUTPUT, KVAPI_IOCONFIG_DBLBUF, true},
        {KVAPI_IOCONFIG_IODIR, KVAPI_IOCONFIG_OUTPUT, KVAPI_IOCONFIG_LOOPS2L3, true},
        {KVAPI_IOCONFIG_IODIR, KVAPI_IOCONFIG_OUTPUT, KVAPI_IOCONFIG_LOOPS2TS, true},
        {KVAPI_IOCONFIG_IODIR, KVAPI_IOCONFIG_OUTPUT, KVAPI_IOCONFIG_LOOPTHR, true},
        {KVAPI_IOCONFIG_IODIR, KVAPI_IOCONFIG_OUTPUT, -1, false},
        {KVAPI_IOCONFIG_IODIR, KVAPI_IOCONFIG_OUTPUT, KVAPI_IOCONFIG_SHAREDANT, false},
        {KVAPI_IOCONFIG_IODIR, KVAPI_IOCONFIG_INTOUTPUT, KVAPI_IOCONFIG_DBLBUF, true},
        {KVAPI_IOCONFIG_IODIR, KVAPI_IOCONFIG_INTOUTPUT, KVAPI_IOCONFIG_LOOPTHR, true},
        {KVAPI_IOCONFIG_IODIR, KVAPI_IOCONFIG_MONITOR, -1, true},
        {KVAPI_IOCONFIG_IODIR, KVAPI_IOCONFIG_MONITOR, KVAPI_IOCONFIG_LOOPTHR, true},
        {KVAPI_IOCONFIG_IODIR, KVAPI_IOCONFIG_DISABLED, -1, false},
        {KVAPI_IOCONFIG_IOSTD, KVAPI_IOCONFIG_MONITOR, -1, false},
        {KVAPI_IOCONFIG_FAILSAFE, KVAPI_IOCONFIG_OUTPUT, KVAPI_IOCONFIG_DBLBUF, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.m_Group << "/" << c.m_Value << "/" << c.m_Sub);
        EXPECT_EQ(IoConfigHasPortParam(c.m_Group, c.m_Value, c.m_Sub), c.m_Moved);
        DrvIoConfig record;
        // Each code is looked up by itself, so the conversion does not ask whether the three
        // belong together.
        ASSERT_EQ(IoConfigToDrv({1, c.m_Group, c.m_Value, c.m_Sub, 2, 0}, record), KVAPI_OK);
        EXPECT_EQ(record.m_Param1, c.m_Moved ? 1 : 2);
        // The way back starts from driver value 1, which becomes 2 for a port and stays 1
        // otherwise.
        const int64_t params[2] = {1, 0};
        IoConfigItem item;
        ASSERT_EQ(IoConfigFromDrv(0, CatalogName(c.m_Group).c_str(), CatalogName(c.m_Value).c_str(),
                                  CatalogName(c.m_Sub).c_str(), params, item),
                  KVAPI_OK);
        EXPECT_EQ(item.m_Param1, c.m_Moved ? 2 : 1);
    }
}

TEST(DrvIoConfigTest, LoopToTsStreamIdentifierMustBeAByteButTheRecordIsFilledAnyway)
{
    for (int value : {KVAPI_IOCONFIG_OUTPUT, KVAPI_IOCONFIG_INTOUTPUT}) {
        DrvIoConfig record;
        // 255 is the largest identifier accepted.
        EXPECT_EQ(IoConfigToDrv({2, KVAPI_IOCONFIG_IODIR, value, KVAPI_IOCONFIG_LOOPS2TS, 1, 255}, record), KVAPI_OK);
        EXPECT_EQ(record.m_Param2, 255);
        // The range check must see all 64 bits: cut down to a byte, 256 would become 0 and the
        // other two 255, and all would pass.
        for (int64_t isi : {int64_t{256}, int64_t{-1}, INT64_MAX}) {
            EXPECT_EQ(IoConfigToDrv({2, KVAPI_IOCONFIG_IODIR, value, KVAPI_IOCONFIG_LOOPS2TS, 1, isi}, record),
                      KVAPI_E_INVALID_ISI);
            // Despite the error the port has moved from 2 to 1, the names are in place, parameter
            // 1 has moved from 1 to 0 and the refused identifier is kept.
            EXPECT_EQ(record.m_Port, 1);
            EXPECT_EQ(NameAt(record, 104), "LOOPS2TS");
            EXPECT_EQ(record.m_Param1, 0);
            EXPECT_EQ(record.m_Param2, isi);
        }
    }
}

TEST(DrvIoConfigTest, CodesAndNamesOutsideTheCatalogAreRefused)
{
    DrvIoConfig record;
    // Here the group lookup fails; in the next call the group is found and the value -7 fails,
    // since -1 is the negative code that means "none".
    EXPECT_EQ(IoConfigToDrv({1, 107, KVAPI_IOCONFIG_INPUT, -1, -1, -1}, record), KVAPI_E_INVALID_ARG);
    EXPECT_EQ(IoConfigToDrv({1, KVAPI_IOCONFIG_IODIR, -7, -1, -1, -1}, record), KVAPI_E_INVALID_ARG);

    const int64_t params[2] = {-1, -1};
    // The nines are a marker that a successful conversion would overwrite.
    IoConfigItem item{9, 9, 9, 9, 9, 9};
    // The group is known and the value is not, so the failure comes after part of the result has
    // been worked out.
    EXPECT_EQ(IoConfigFromDrv(0, "IODIR", "NOSUCHVALUE", "", params, item), KVAPI_E_INVALID_ARG);
    EXPECT_EQ(item.m_Port, 9) << "a failed conversion leaves the entry alone";
    EXPECT_EQ(IoConfigFromDrv(0, "IODIR", "INPUT", "", nullptr, item), KVAPI_E_INVALID_ARG);

    // A null name is "none", as the empty one is.
    ASSERT_EQ(IoConfigFromDrv(4, "IODIR", "INPUT", nullptr, params, item), KVAPI_OK);
    EXPECT_EQ(item.m_Port, 5);
    EXPECT_EQ(item.m_SubValue, -1);
    ASSERT_EQ(IoConfigFromDrv(4, nullptr, nullptr, nullptr, params, item), KVAPI_OK);
    EXPECT_EQ(item.m_Group, -1);
    EXPECT_EQ(item.m_Value, -1);
}

TEST(DrvIoConfigTest, DriverNameWithoutItsNulIsRefusedWithoutReadingPastTheField)
{
    DrvIoConfig record;
    ASSERT_EQ(IoConfigToDrv({1, KVAPI_IOCONFIG_IODIR, KVAPI_IOCONFIG_INPUT, -1, -1, -1}, record), KVAPI_OK);
    IoConfigItem item;
    for (char* field : {record.m_Group, record.m_Value, record.m_SubValue}) {
        // A fresh copy each time leaves exactly one field without its NUL.
        DrvIoConfig bad = record;
        // field points into record, so its offset is carried over to the same field in the copy.
        char* badField = reinterpret_cast<char*>(&bad) + (field - reinterpret_cast<char*>(&record));
        // Overwrites all 50 bytes including the terminator. An unbounded string read would run on
        // into whatever follows the field.
        std::memset(badField, 'A', kDrvIoConfigNameSize);
        EXPECT_EQ(IoConfigFromDrv(bad, item), KVAPI_E_INVALID_ARG);
    }
    EXPECT_EQ(CheckDrvName(nullptr, 4), KVAPI_E_INVALID_ARG);
    // The NUL of "ab" is the third and last byte allowed; that of "abc" is the fourth, just
    // outside the size given.
    EXPECT_EQ(CheckDrvName("ab", 3), KVAPI_OK);
    EXPECT_EQ(CheckDrvName("abc", 3), KVAPI_E_INVALID_ARG);
}

TEST(DrvIoConfigTest, ExtremePortsWrapInsteadOfOverflowing)
{
    DrvIoConfig record;
    // MONITOR makes parameter 1 a port, so the 32-bit and the 64-bit wrap are both exercised.
    ASSERT_EQ(IoConfigToDrv({INT32_MIN, KVAPI_IOCONFIG_IODIR, KVAPI_IOCONFIG_MONITOR, -1, INT64_MIN, 0}, record),
              KVAPI_OK);
    EXPECT_EQ(record.m_Port, INT32_MAX);
    EXPECT_EQ(record.m_Param1, INT64_MAX);
    IoConfigItem item;
    ASSERT_EQ(IoConfigFromDrv(record, item), KVAPI_OK);
    // Adding 1 wraps back to the start, so even these values survive the round trip.
    EXPECT_EQ(item.m_Port, INT32_MIN);
    EXPECT_EQ(item.m_Param1, INT64_MIN);
}

} // namespace
