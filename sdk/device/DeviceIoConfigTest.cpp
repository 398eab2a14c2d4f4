/*
 * Checks the IO configuration calls of the device against a fake HAL that answers from scripted
 * records and logs each request. Every test describes the same six-port card through the fixture,
 * sets the records, maps or port HALs it needs, makes a call and then compares the logs with the
 * expected requests. Device calls and capability lists count ports from 0, but the records count
 * from 1, so the same port appears under two numbers. The logs add up over a test, so they are
 * cleared or replaced between cases that count requests.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "device/DeviceTestSupport.h"

// Found by the standard algorithms through the record's own (global) namespace.
static bool operator==(const IoConfigItem& a, const IoConfigItem& b)
{
    // All six fields take part, so a comparison of request lists also notices a changed parameter
    // that a test did not set.
    return a.m_Port == b.m_Port && a.m_Group == b.m_Group && a.m_Value == b.m_Value && a.m_SubValue == b.m_SubValue
           && a.m_Param1 == b.m_Param1 && a.m_Param2 == b.m_Param2;
}

namespace {

// The port counts from 1 and goes into the record as it is. The default of -1 for both values
// matches a record in which the device has filled in only port and group, which is how read
// requests are compared.
IoConfigItem Item(int port1, int group, int value = -1, int subValue = -1)
{
    IoConfigItem item;
    item.m_Port = port1;
    item.m_Group = group;
    item.m_Value = value;
    item.m_SubValue = subValue;
    return item;
}

// Starts from a fresh state and lets the caller change it, so assigning the result replaces the
// scripted answers and also resets the lists and counters of earlier calls.
RegisterSpaceHal::PortHals Hals(const std::function<void(RegisterSpaceHal::PortHals&)>& set)
{
    RegisterSpaceHal::PortHals hals;
    set(hals);
    return hals;
}


class DeviceIoConfigTest : public testing::Test {
protected:
    // The reference is taken from the device, so m_Dev has to stay declared before m_Hal: members
    // are built in the order of declaration.
    DeviceIoConfigTest() : m_Dev(new RegisterSpaceHal), m_Hal(m_Dev.Hal()) {}

    // Ports 0-1: GENREF inputs (0 also a slave of a sub-device's reference), 2-3 genlocked outputs,
    // 4 an output that is not genlocked, 5 a 12G input with sub-ports 2 and 3 (1-based).
    void InitCard()
    {
        // The key is a 0-based port and the values are 1-based, so a record for port 6 is mirrored
        // to record ports 2 and 3.
        m_Hal.SetSubPortMap(5, {2, 3});
        DescribeCard(m_Hal, Card(6, -1,
                                 {{KVAPI_CAP_INPUT, KVAPI_CAP_GENREF, KVAPI_CAP_GENREFSLAVE},
                                  {KVAPI_CAP_INPUT, KVAPI_CAP_GENREF},
                                  {KVAPI_CAP_OUTPUT, KVAPI_CAP_GENLOCKED},
                                  {KVAPI_CAP_OUTPUT, KVAPI_CAP_GENLOCKED},
                                  {KVAPI_CAP_OUTPUT},
                                  {KVAPI_CAP_INPUT, KVAPI_CAP_12GSDI}}));
        // ASSERT_EQ returns from the function it stands in, which therefore has to be void; this
        // is why the setup is not done in the constructor.
        ASSERT_EQ(m_Dev.Init(), KVAPI_OK);
        // Drops what Init logged, so the tests count only their own requests.
        m_Hal.m_IoConfigSets.clear();
        m_Hal.m_IoConfigGets.clear();
        m_Hal.m_Calls.clear();
    }

    TestFamilyDevice m_Dev;
    RegisterSpaceHal& m_Hal;
};

TEST_F(DeviceIoConfigTest, GetIoConfigAsksOneRecordOfTheOneBasedPortInEveryForm)
{
    InitCard();
    IoConfigItem stored = Item(3, KVAPI_IOCONFIG_IODIR, KVAPI_IOCONFIG_OUTPUT, KVAPI_IOCONFIG_DBLBUF);
    stored.m_Param1 = 4;
    stored.m_Param2 = 9;
    // Stored under the 1-based record port, while the calls below ask for device port 2.
    m_Hal.m_IoConfig[{3, KVAPI_IOCONFIG_IODIR}] = stored;
    int value = 0, subValue = 0;
    int64_t p1 = 0, p2 = 0;
    ASSERT_EQ(m_Dev.GetIoConfig(2, KVAPI_IOCONFIG_IODIR, value, subValue, p1, p2), KVAPI_OK);
    EXPECT_EQ(std::tie(value, subValue, p1, p2),
              std::make_tuple(KVAPI_IOCONFIG_OUTPUT, KVAPI_IOCONFIG_DBLBUF, int64_t{4}, int64_t{9}));
    ASSERT_EQ(m_Dev.GetIoConfig(2, KVAPI_IOCONFIG_IODIR, value, subValue, p1), KVAPI_OK);
    ASSERT_EQ(m_Dev.GetIoConfig(2, KVAPI_IOCONFIG_IODIR, value, subValue), KVAPI_OK);
    ASSERT_EQ(m_Dev.GetIoConfig(2, KVAPI_IOCONFIG_IODIR, value), KVAPI_OK);
    ASSERT_EQ(m_Hal.m_IoConfigGets.size(), 4u);
    // The logged records still carry the default values and not the stored ones, so each of the
    // four forms is seen to send the same plain question.
    for (const auto& asked : m_Hal.m_IoConfigGets)
        EXPECT_EQ(asked, std::vector<IoConfigItem>{Item(3, KVAPI_IOCONFIG_IODIR)});

    // A marker value: no record is stored for port 0, and the failed read must leave the variable
    // as it was.
    value = 77;
    EXPECT_EQ(m_Dev.GetIoConfig(0, KVAPI_IOCONFIG_IODIR, value), KVAPI_E_NOT_FOUND);
    EXPECT_EQ(value, 77);
}

TEST_F(DeviceIoConfigTest, SetIoConfigSendsAllRecordsAtOnceAndMirrors12GToTheSubPorts)
{
    InitCard();
    const IoConfigItem items[] = {Item(5, KVAPI_IOCONFIG_IODIR, KVAPI_IOCONFIG_OUTPUT),
                                  Item(6, KVAPI_IOCONFIG_IOSTD, KVAPI_IOCONFIG_12GSDI, 5)};
    ASSERT_EQ(m_Dev.SetIoConfig(items, 2), KVAPI_OK);
    ASSERT_EQ(m_Hal.m_IoConfigSets.size(), 2u);
    // The first request holds both records in the caller's order. The IODIR record has no part in
    // the second request, where the 12G record appears once for each sub-port with its sub-value 5
    // kept.
    EXPECT_EQ(m_Hal.m_IoConfigSets[0], std::vector<IoConfigItem>(items, items + 2));
    EXPECT_EQ(m_Hal.m_IoConfigSets[1], (std::vector<IoConfigItem>{Item(2, KVAPI_IOCONFIG_IOSTD, KVAPI_IOCONFIG_12GSDI, 5),
                                                                  Item(3, KVAPI_IOCONFIG_IOSTD, KVAPI_IOCONFIG_12GSDI, 5)}));

    // 6G mirrors too; other standards, and ports without sub-ports, send nothing more.
    struct Row {
        IoConfigItem m_Item;
        size_t m_Requests;
    };
    // Two requests mean the caller's record and its mirror, one means the caller's record alone.
    // Ports 99 and -5 are not on the card: they have no sub-ports, yet their record is still
    // passed on and the call succeeds.
    for (const Row& row : std::vector<Row>{{Item(6, KVAPI_IOCONFIG_IOSTD, KVAPI_IOCONFIG_6GSDI), 2},
                                           {Item(6, KVAPI_IOCONFIG_IOSTD, KVAPI_IOCONFIG_3GSDI), 1},
                                           {Item(5, KVAPI_IOCONFIG_IOSTD, KVAPI_IOCONFIG_12GSDI), 1},
                                           {Item(99, KVAPI_IOCONFIG_IOSTD, KVAPI_IOCONFIG_12GSDI), 1},
                                           {Item(-5, KVAPI_IOCONFIG_IOSTD, KVAPI_IOCONFIG_12GSDI), 1}}) {
        m_Hal.m_IoConfigSets.clear();
        EXPECT_EQ(m_Dev.SetIoConfig(&row.m_Item, 1), KVAPI_OK) << row.m_Item.m_Port;
        EXPECT_EQ(m_Hal.m_IoConfigSets.size(), row.m_Requests) << row.m_Item.m_Port << " " << row.m_Item.m_Value;
    }
    // The copies for record port 2 do address a GENREF port, but they go straight to the HAL, and
    // the genlock check looks only at the caller's records.
    EXPECT_TRUE(m_Hal.m_SubDvcMapReads.empty()) << "no record touched a GENREF port";

    // A failure of the first request is returned and nothing follows it.
    m_Hal.m_SetIoConfigResult = KVAPI_E_COMMUNICATION;
    m_Hal.m_IoConfigSets.clear();
    EXPECT_EQ(m_Dev.SetIoConfig(items, 2), KVAPI_E_COMMUNICATION);
    // The second record is a 12G one with sub-ports, so a mirror request would show up here if the
    // failure did not stop the call.
    EXPECT_EQ(m_Hal.m_IoConfigSets.size(), 1u);
}

TEST_F(DeviceIoConfigTest, BadRecordArraysAreRefusedBeforeAnythingIsSent)
{
    InitCard();
    const IoConfigItem item = Item(1, KVAPI_IOCONFIG_IODIR, KVAPI_IOCONFIG_INPUT);
    EXPECT_EQ(m_Dev.SetIoConfig(nullptr, 1), KVAPI_E_INVALID_ARG);
    EXPECT_EQ(m_Dev.SetIoConfig(&item, -1), KVAPI_E_INVALID_ARG);
    EXPECT_EQ(m_Dev.MirrorIoStdToSubPorts(nullptr, 2), KVAPI_E_INVALID_ARG);
    EXPECT_EQ(m_Dev.MirrorIoStdToSubPorts(&item, -1), KVAPI_E_INVALID_ARG);
    EXPECT_TRUE(m_Hal.m_IoConfigSets.empty());
    // Comes after the check of the log because an empty request is valid and is passed on to the
    // HAL.
    EXPECT_EQ(m_Dev.SetIoConfig(nullptr, 0), KVAPI_OK);
}

TEST_F(DeviceIoConfigTest, OnlyAGenrefOrIostdRecordOfAGenrefPortStartsTheGenlockSteps)
{
    InitCard();
    m_Hal.SetIoConfigValue(1, KVAPI_IOCONFIG_GENREF, KVAPI_IOCONFIG_FALSE);
    m_Hal.SetIoConfigValue(2, KVAPI_IOCONFIG_GENREF, KVAPI_IOCONFIG_FALSE);
    // Gives port 0 a configuration to read; if its GENREF reads as TRUE, the output step would
    // otherwise end with KVAPI_E_NOT_FOUND.
    m_Hal.m_PortHals->m_Configs[0] = KvaGenlockConfig{};
    struct Row {
        IoConfigItem m_Item;
        bool m_Genlock;
    };
    // The first two rows pair a GENREF port with each of the two groups that matter. The third has
    // such a port but the wrong group, the fourth the right group on port 2, which lacks GENREF,
    // and the last an IOSTD record on another port without it.
    for (const Row& row : std::vector<Row>{{Item(1, KVAPI_IOCONFIG_GENREF, KVAPI_IOCONFIG_TRUE), true},
                                           {Item(2, KVAPI_IOCONFIG_IOSTD, KVAPI_IOCONFIG_HDSDI), true},
                                           {Item(2, KVAPI_IOCONFIG_IODIR, KVAPI_IOCONFIG_INPUT), false},
                                           {Item(3, KVAPI_IOCONFIG_GENREF, KVAPI_IOCONFIG_TRUE), false},
                                           {Item(5, KVAPI_IOCONFIG_IOSTD, KVAPI_IOCONFIG_HDSDI), false}}) {
        m_Hal.m_SubDvcMapReads.clear();
        m_Hal.m_IoConfigGets.clear();
        ASSERT_EQ(m_Dev.SetIoConfig(&row.m_Item, 1), KVAPI_OK);
        // A read of the sub-device map is the trace left by the first genlock step. No map is set,
        // so that step ends there and the record reads checked below come from the output step.
        EXPECT_EQ(!m_Hal.m_SubDvcMapReads.empty(), row.m_Genlock) << row.m_Item.m_Port << " " << row.m_Item.m_Group;
        // The output step reads the GENREF records of ports 0 and 1.
        EXPECT_EQ(!m_Hal.m_IoConfigGets.empty(), row.m_Genlock) << row.m_Item.m_Port << " " << row.m_Item.m_Group;
    }
}

TEST_F(DeviceIoConfigTest, SubDeviceGenlockCarriesTheFirstReferenceToTheOtherSubDevices)
{
    InitCard();
    // Sub-device 0 holds ports 1 and 0 (1 is the reference); sub-device 1 holds ports 0 (a slave),
    // 1 (GENREF, no slave) and 2 (no GENREF), a skipped row and one outside the device; sub-device
    // 2 has no slave; the map of sub-device 3 does not exist.
    m_Hal.m_SubDvcMaps[0] = {{0, 0, 0}, {1, 1, 0}};
    // The ports 40 and -2 lie beyond both ends of the card's range, and the row with -1 as
    // sub-device is skipped although its port 1 would be valid.
    m_Hal.m_SubDvcMaps[1] = {{0, 0, 1}, {1, 1, -1}, {1, 1, 1}, {2, 2, 1}, {40, 0, 1}, {-2, 0, 1}};
    m_Hal.m_SubDvcMaps[2] = {{1, 0, 2}};
    m_Hal.SetIoConfigValue(1, KVAPI_IOCONFIG_GENREF, KVAPI_IOCONFIG_FALSE);
    m_Hal.SetIoConfigValue(1, KVAPI_IOCONFIG_IOSTD, KVAPI_IOCONFIG_SDI);
    m_Hal.SetIoConfigValue(2, KVAPI_IOCONFIG_GENREF, KVAPI_IOCONFIG_TRUE, 0);
    // Standard and sub-value differ from those of port 0, so a copy taken from the wrong port
    // would be noticed.
    m_Hal.SetIoConfigValue(2, KVAPI_IOCONFIG_IOSTD, KVAPI_IOCONFIG_HDSDI, 42);

    ASSERT_EQ(m_Dev.ApplyGenlockToSubDevices(), KVAPI_OK);
    // Index 3 is asked for as well, since only its missing map tells the device to stop.
    EXPECT_EQ(m_Hal.m_SubDvcMapReads, (std::vector<int>{0, 1, 2, 3}));
    // Port 0 is read first and is FALSE, then port 1 is TRUE and ends the search.
    ASSERT_EQ(m_Hal.m_IoConfigGets.size(), 2u) << "each GENREF port of sub-device 0 until the reference";
    EXPECT_EQ(m_Hal.m_IoConfigGets[1], (std::vector<IoConfigItem>{Item(2, KVAPI_IOCONFIG_GENREF), Item(2, KVAPI_IOCONFIG_IOSTD)}));
    ASSERT_EQ(m_Hal.m_IoConfigSets.size(), 1u) << "sub-device 2 has no slave";
    // Slave port 0 receives both reference records under its own record port 1. Port 1 has GENREF
    // but is no slave, so it gets a FALSE record, and port 2 gets nothing.
    EXPECT_EQ(m_Hal.m_IoConfigSets[0], (std::vector<IoConfigItem>{Item(1, KVAPI_IOCONFIG_GENREF, KVAPI_IOCONFIG_TRUE, 0),
                                                                  Item(1, KVAPI_IOCONFIG_IOSTD, KVAPI_IOCONFIG_HDSDI, 42),
                                                                  Item(2, KVAPI_IOCONFIG_GENREF, KVAPI_IOCONFIG_FALSE, 1)}));

    // No reference on sub-device 0, or no map at all: nothing to do.
    m_Hal.SetIoConfigValue(1, KVAPI_IOCONFIG_GENREF, KVAPI_IOCONFIG_FALSE);
    m_Hal.SetIoConfigValue(2, KVAPI_IOCONFIG_GENREF, KVAPI_IOCONFIG_FALSE);
    m_Hal.m_IoConfigSets.clear();
    EXPECT_EQ(m_Dev.ApplyGenlockToSubDevices(), KVAPI_OK);
    EXPECT_TRUE(m_Hal.m_IoConfigSets.empty());
    m_Hal.m_SubDvcMaps.clear();
    EXPECT_EQ(m_Dev.ApplyGenlockToSubDevices(), KVAPI_OK);
    // A failing read of the reference's records is returned.
    m_Hal.m_SubDvcMaps[0] = {{1, 1, 0}};
    // The GENREF record is still there, but it is read together with the missing IOSTD record, so
    // the pair fails as a whole.
    m_Hal.m_IoConfig.erase({2, KVAPI_IOCONFIG_IOSTD});
    EXPECT_EQ(m_Dev.ApplyGenlockToSubDevices(), KVAPI_E_NOT_FOUND);
}

TEST_F(DeviceIoConfigTest, OutputGenlockCopiesTheReferencesRecordToTheGenlockedOutputsOfItsMask)
{
    InitCard();
    m_Hal.SetIoConfigValue(1, KVAPI_IOCONFIG_GENREF, KVAPI_IOCONFIG_FALSE);
    m_Hal.SetIoConfigValue(2, KVAPI_IOCONFIG_GENREF, KVAPI_IOCONFIG_TRUE);
    KvaGenlockConfig config;
    // Values other than the mask are set so that the comparison of the written record covers more
    // than the ports.
    config.m_Mode = 2;
    config.m_VidStd = 5;
    // Ports 2, 3 (genlocked outputs), 4 (not genlocked), 5 (an input), 17 and 31 (not on the card).
    config.m_PortMask = static_cast<int32_t>((1u << 2) | (1u << 3) | (1u << 4) | (1u << 5) | (1u << 17) | (1u << 31));
    auto& halls = *m_Hal.m_PortHals;
    // Only port 1 has a configuration. Port 0 has GENREF too, but its value is FALSE, so its HAL
    // is never opened.
    halls.m_Configs[1] = config;

    ASSERT_EQ(m_Dev.ApplyGenlockToOutputs(-1), KVAPI_OK);
    ASSERT_EQ(m_Hal.m_IoConfigGets.size(), 1u);
    EXPECT_EQ(m_Hal.m_IoConfigGets[0], (std::vector<IoConfigItem>{Item(1, KVAPI_IOCONFIG_GENREF), Item(2, KVAPI_IOCONFIG_GENREF)}));
    // The reference is opened for the read, then one HAL for each output written; ports 4, 5, 17
    // and 31 are ruled out before anything is opened.
    EXPECT_EQ(halls.m_Opened, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(m_Hal.m_Calls, (std::vector<std::string>{"OpenInstance(1,1)", "OpenInstance(2,1)", "OpenInstance(3,1)"}));
    ASSERT_EQ(halls.m_Writes.size(), 2u);
    EXPECT_EQ(halls.m_Writes[0].first, 2);
    EXPECT_EQ(halls.m_Writes[1].first, 3);
    // Compares the whole record, mask included: outputs receive the reference's configuration
    // unchanged.
    EXPECT_EQ(std::memcmp(&halls.m_Writes[1].second, &config, sizeof config), 0);
    EXPECT_EQ(halls.m_Closed, 3);
    EXPECT_EQ(halls.m_Deleted, 3);

    // The port argument limits the outputs.
    halls = Hals([&](auto& h) { h.m_Configs[1] = config; });
    ASSERT_EQ(m_Dev.ApplyGenlockToOutputs(3), KVAPI_OK);
    EXPECT_EQ(halls.m_Opened, (std::vector<int>{1, 3}));
    // Port 4 is in the mask but not genlocked, so asking for it alone succeeds with nothing to
    // write.
    ASSERT_EQ(m_Dev.ApplyGenlockToOutputs(4), KVAPI_OK);

    // Not a PCIe card: nothing to do.
    TestFamilyDevice usb(new RegisterSpaceHal, KV_DEVICE_CATEGORY_USB);
    // This device is never initialised; the category is checked before any port is looked at.
    EXPECT_EQ(usb.ApplyGenlockToOutputs(-1), KVAPI_OK);
    EXPECT_TRUE(usb.Hal().m_IoConfigGets.empty());
}

TEST_F(DeviceIoConfigTest, EveryPortHalIsClosedAndDeletedWhateverFails)
{
    InitCard();
    m_Hal.SetIoConfigValue(1, KVAPI_IOCONFIG_GENREF, KVAPI_IOCONFIG_TRUE);
    m_Hal.SetIoConfigValue(2, KVAPI_IOCONFIG_GENREF, KVAPI_IOCONFIG_FALSE);
    KvaGenlockConfig config;
    // Bits 2 and 3, the two genlocked outputs, so a full run opens three HALs together with the
    // reference.
    config.m_PortMask = 0xC;
    struct Row {
        const char* m_Case;
        RegisterSpaceHal::PortHals m_Hals;
        KVAPI_RESULT m_Result;
        // The number of HALs opened, which must also be the number closed and the number deleted.
        int m_Opened;
    };
    // The counts show where each case stops: 0 if the open itself fails, 1 if the reference's HAL
    // cannot be used or read, 2 if the write to port 2 fails so that port 3 is not reached, and 3
    // for a full run.
    const std::vector<Row> rows = {
        {"open fails", Hals([](auto& h) { h.m_OpenResult = KVAPI_E_NO_SUCH_PORT; }), KVAPI_E_NO_SUCH_PORT, 0},
        {"no PCIe interface", Hals([](auto& h) { h.m_WithKva = false; }), KVAPI_E_NOT_SUPPORTED, 1},
        {"read fails",
         Hals([&](auto& h) {
             h.m_ReadResult = KVAPI_E_COMMUNICATION;
             // The configuration is present, so the expected code can come only from the scripted
             // read result and not from a missing record.
             h.m_Configs[0] = config;
         }),
         KVAPI_E_COMMUNICATION, 1},
        {"read finds nothing", Hals([](auto&) {}), KVAPI_E_NOT_FOUND, 1},
        {"write fails",
         Hals([&](auto& h) {
             h.m_WriteResult = KVAPI_E_TIMEOUT;
             h.m_Configs[0] = config;
         }),
         KVAPI_E_TIMEOUT, 2},
        {"all well", Hals([&](auto& h) { h.m_Configs[0] = config; }), KVAPI_OK, 3},
    };
    for (const Row& row : rows) {
        // Adds the name of the case to a failure message, as the expectations in the loop are the
        // same for every row.
        SCOPED_TRACE(row.m_Case);
        *m_Hal.m_PortHals = row.m_Hals;
        EXPECT_EQ(m_Dev.ApplyGenlockToOutputs(-1), row.m_Result);
        EXPECT_EQ(static_cast<int>(m_Hal.m_PortHals->m_Opened.size()), row.m_Opened);
        // Each row starts from its own copy of the port HAL state, so the counters begin at zero
        // and can be compared directly.
        EXPECT_EQ(m_Hal.m_PortHals->m_Closed, row.m_Opened);
        EXPECT_EQ(m_Hal.m_PortHals->m_Deleted, row.m_Opened);
    }

    // Through SetIoConfig the failure comes back after the caller's records were applied.
    *m_Hal.m_PortHals = Hals([](auto& h) { h.m_WithKva = false; });
    const IoConfigItem item = Item(1, KVAPI_IOCONFIG_GENREF, KVAPI_IOCONFIG_TRUE);
    // The sub-device step finds no map and succeeds, then the output step opens the reference's
    // HAL, finds no PCIe interface and returns this code, after that one HAL has been released.
    EXPECT_EQ(m_Dev.SetIoConfig(&item, 1), KVAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(m_Hal.m_PortHals->m_Deleted, 1);
}

} // namespace
