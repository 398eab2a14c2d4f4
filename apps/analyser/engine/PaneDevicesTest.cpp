/*
 * Checks the pane searches against a made-up list of fourteen entries. Rig fills the list by a
 * pattern, so that the expected indexes can be worked out from port and serial. The tests then set
 * single source records and compare the index found and the entry's in_use mark.
 */
#include "engine/PaneDevices.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/DeviceList.h"

namespace {

SourceRecord Input(int configured, int type, int port, int64_t serial)
{
    SourceRecord r{};
    r.configured = configured;
    r.card_type = type;
    r.card_port = port;
    r.card_serial = serial;
    return r;
}

SourceRecord Output(int type, int port, int64_t serial)
{
    SourceRecord r{};
    r.configured = 1;
    r.output_type = type;
    r.output_port = port;
    r.output_serial = serial;
    return r;
}

struct Rig
{
    Rig()
    {
        for (auto& r : records)
            r = SourceRecord{};
        // Ports run from 1 to 4 and the serial rises after every fourth entry: entry 6 has port 3
        // and serial 101, entry 9 port 2 and serial 102.
        for (int i = 0; i < 14; ++i) {
            list[i].card_type = 2110;
            list[i].port = i % 4 + 1;
            list[i].serial = 100 + i / 4;
        }
    }
    SourceRecord records[17]; // one past the sixteen the engine has, to catch a read past them
    DeviceListEntry list[kDeviceListEntries];
};

TEST(PaneDevicesTest, InputSourceMatchesTypePortSerialAndMarksTheEntry)
{
    Rig rig;
    // Record 16 would match entry 6 if it were read, so the -1 expected for pane 16 proves the
    // range check.
    for (int p : {0, 15, 16})
        rig.records[p] = Input(1, 2110, 3, 101);
    rig.records[5] = Input(1, kCardTypeFile, 1002, 0);
    rig.records[6] = Input(0, 2110, 1, 100);
    rig.records[7] = Input(1, 2110, 4, 999);

    struct Case
    {
        int pane;
        int want;
    };
    for (const Case& c : {Case{0, 6}, Case{15, 6}, Case{16, -1}, Case{-1, -1}, Case{5, 1002}, Case{6, -1}, Case{7, -1}}) {
        SCOPED_TRACE(c.pane);
        EXPECT_EQ(FindDeviceForPane(rig.records, c.pane, rig.list, 14), c.want);
    }
    EXPECT_EQ(rig.list[6].in_use, 1);
    // Entry 2 shares type and port with entry 6 and differs in its serial.
    EXPECT_EQ(rig.list[2].in_use, 0);
    // Only the entries the list counts are searched.
    EXPECT_EQ(FindDeviceForPane(rig.records, 0, rig.list, 6), -1);
}

TEST(PaneDevicesTest, OutputDeviceSearchesTwelveEntriesAndMarksNothing)
{
    Rig rig;
    rig.records[2] = Output(2110, 2, 102);
    rig.records[3] = Output(2110, 2, 103);
    EXPECT_EQ(FindOutputDeviceForPane(rig.records, 2, rig.list, 14), 9);
    EXPECT_EQ(rig.list[9].in_use, 0);
    EXPECT_EQ(FindOutputDeviceForPane(rig.records, 3, rig.list, 14), -1); // entry 13 lies past the twelve
    EXPECT_EQ(FindOutputDeviceForPane(rig.records, 16, rig.list, 14), -1);
}

} // namespace
