/*
 * Checks Device through TestFamilyDevice on top of RegisterSpaceHal, which holds simulated
 * properties, tables and registers and logs the calls it gets. A typical test describes a card to
 * the HAL, runs Init, which takes over identity, port counts, clock, capabilities and sub-ports,
 * and then compares the device's answers with the HAL's contents and log. The card has to be
 * described before Init. Tests over several cards build a new device per row, and the attribute
 * test installs process-wide readers that it has to remove again.
 */
#include "device/Device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "core/CapsTable.h"
#include "device/DeviceAttributeReaders.h"
#include "device/DeviceTestSupport.h"

namespace {

using Call = RegisterSpaceHal::PropertyCall;

class DeviceTest : public testing::Test {
protected:
    DeviceTest() : m_Dev(new RegisterSpaceHal), m_Hal(m_Dev.Hal()) {}

    // The order matters: Init reads the port counts, the clock and the capabilities from what
    // DescribeCard put into the HAL.
    KVAPI_RESULT InitWith(const TestCard& card)
    {
        DescribeCard(m_Hal, card);
        return m_Dev.Init();
    }

    // Declared before m_Hal because members are initialised in declaration order, and the
    // reference is fetched from this device. The device owns the HAL, so the reference is good as
    // long as the device exists.
    TestFamilyDevice m_Dev;
    RegisterSpaceHal& m_Hal;
};

// --- Init ----------------------------------------------------------------------------------------------

TEST_F(DeviceTest, InitReadsIdentityCountsAndClockFromTheDevicesOwnTable)
{
    m_Hal.m_VpdMaxStd = 40;
    m_Hal.m_VpdMaxItem = 300;
    ASSERT_EQ(InitWith(Card(3, 2)), KVAPI_OK);

    EXPECT_EQ(m_Dev.m_InitFamilyCalls, 1);
    // Serial and type number come from the family step, not from properties: the property calls
    // checked below are two counts, the clock and capability flags.
    EXPECT_EQ(m_Dev.Serial(), 16385);
    EXPECT_EQ(m_Dev.TypeNumber(), 2178);
    EXPECT_EQ(m_Dev.PortCount(), 3);
    EXPECT_EQ(m_Dev.MainPortCount(), 2);
    EXPECT_EQ(m_Dev.RefClkFreq(), 54000000);
    EXPECT_EQ(m_Dev.GetHwFuncCount(), 1);
    EXPECT_EQ(m_Dev.GetFirmwarePackageVersion(), -1);
    EXPECT_FALSE(m_Dev.HasFunctionBlocks());
    EXPECT_EQ(m_Dev.GetCoreProxy(), nullptr);
    EXPECT_EQ(m_Dev.GetRebootAf(""), nullptr);
    EXPECT_EQ(m_Dev.GetFlashAf("x"), nullptr);

    // The counts and the clock: device level, the device's own table, int32 and unsigned codes.
    const std::vector<Call> device(m_Hal.m_PropertyCalls.begin(), m_Hal.m_PropertyCalls.begin() + 3);
    // The last number of a call is the value type: 1 for the two counts, 6 for the clock, and 0
    // for the flags that follow. The slice above needs at least three calls, which is why a failed
    // Init ends the test earlier.
    EXPECT_EQ(device, (std::vector<Call>{{"PORT_COUNT", -1, -1, -1, 0, 0, -1, 1},
                                         {"MAIN_PORT_COUNT", -1, -1, -1, 0, 0, -1, 1},
                                         {"REF_CLK_FREQ", -1, -1, -1, 0, 0, -1, 6}}));
    // Capabilities: flag reads per port, with the same selectors.
    EXPECT_TRUE(std::all_of(m_Hal.m_PropertyCalls.begin() + 3, m_Hal.m_PropertyCalls.end(), [](const Call& c) {
        // rfind with position 0 tests for the prefix. The ports must lie in 0..2, so device-level
        // reads among the flags would show up here.
        return c.m_Name.rfind("CAP_", 0) == 0 && c.m_Port >= 0 && c.m_Port < 3 && c.m_TypeNumber == -1
               && c.m_SubDevice == -1 && c.m_HwRevision == 0 && c.m_FwVersion == 0 && c.m_FwVariant == -1
               && c.m_ValueType == 0;
    }));
}

TEST_F(DeviceTest, InitStepsAndTheirFailures)
{
    // A row changes one thing on a good card of four ports, two of them main ports, and names the
    // result together with the counts left behind.
    struct Row {
        const char* m_Case;
        std::function<void(TestFamilyDevice&, RegisterSpaceHal&)> m_Setup;
        KVAPI_RESULT m_Result;
        int m_Ports, m_MainPorts;
    };
    // A missing main port count falls back to the port count, 4. A missing clock fails Init, but
    // the counts read before it stay at 4 and 2. Counts that are negative or contradict each
    // other, such as 5 main ports out of 4, leave both at 0.
    const std::vector<Row> rows = {
        {"no MAIN_PORT_COUNT", [](auto&, auto& h) { h.m_PortProperties.erase({"MAIN_PORT_COUNT", -1, -1}); },
         KVAPI_OK, 4, 4},
        {"no REF_CLK_FREQ", [](auto&, auto& h) { h.m_PortProperties.erase({"REF_CLK_FREQ", -1, -1}); },
         KVAPI_E_NOT_FOUND, 4, 2},
        {"no PORT_COUNT", [](auto&, auto& h) { h.m_PortProperties.erase({"PORT_COUNT", -1, -1}); },
         KVAPI_E_NOT_FOUND, 0, 0},
        {"negative PORT_COUNT", [](auto&, auto& h) { h.SetPortProperty("PORT_COUNT", -1, -1); }, KVAPI_E_DEVICE,
         0, 0},
        {"main ports beyond the ports", [](auto&, auto& h) { h.SetPortProperty("MAIN_PORT_COUNT", -1, 5); },
         KVAPI_E_DEVICE, 0, 0},
        {"negative MAIN_PORT_COUNT", [](auto&, auto& h) { h.SetPortProperty("MAIN_PORT_COUNT", -1, -3); },
         KVAPI_E_DEVICE, 0, 0},
        {"family fails", [](auto& d, auto&) { d.m_InitFamilyResult = KVAPI_E_NO_SUCH_DEVICE; },
         KVAPI_E_NO_SUCH_DEVICE, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.m_Case);
        TestFamilyDevice dev(new RegisterSpaceHal);
        DescribeCard(dev.Hal(), Card(4, 2));
        // Runs after DescribeCard, which would otherwise put back the property that the row
        // removes or changes.
        row.m_Setup(dev, dev.Hal());
        EXPECT_EQ(dev.Init(), row.m_Result);
        EXPECT_EQ(dev.PortCount(), row.m_Ports);
        EXPECT_EQ(dev.MainPortCount(), row.m_MainPorts);
    }

    // Without a HAL, Init gives up before it reaches the family step.
    TestFamilyDevice orphan(nullptr);
    EXPECT_EQ(orphan.Init(), KVAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(orphan.m_InitFamilyCalls, 0);
}

TEST_F(DeviceTest, InitResetsTheIdentityBeforeTheFamilyAndSetsGpsModeZeroWithoutCheckingIt)
{
    m_Dev.m_InitFamilyResult = KVAPI_E_NO_SUCH_DEVICE;
    DescribeCard(m_Hal, Card(1));
    EXPECT_EQ(m_Dev.Init(), KVAPI_E_NO_SUCH_DEVICE);
    // The family step failed, so these are the values that Init set beforehand: -1 for what is
    // unknown and 0 for the subtype.
    EXPECT_EQ(m_Dev.Serial(), -1);
    EXPECT_EQ(m_Dev.TypeNumber(), -1);
    EXPECT_EQ(m_Dev.FirmwareVersion(), -1);
    EXPECT_EQ(m_Dev.SubType(), 0);

    // A GPS block takes mode 0; a card without one answers KVAPI_E_NOT_SUPPORTED and Init goes on.
    m_Dev.m_InitFamilyResult = KVAPI_OK;
    m_Hal.SetGpsBlock(true);
    // Sets both low bits, so that finding them 0 afterwards shows that Init wrote the mode.
    m_Hal.Reg(RegBlock::Gps, 0) = 3;
    ASSERT_EQ(m_Dev.Init(), KVAPI_OK);
    EXPECT_EQ(m_Hal.Reg(RegBlock::Gps, 0) & 3, 0u);
    m_Hal.SetGpsBlock(false);
    EXPECT_EQ(m_Dev.Init(), KVAPI_OK);
}

TEST_F(DeviceTest, SubPortsComeFromEachPortsMapAndAreEmptyOutsideTheDevice)
{
    m_Hal.SetSubPortMap(0, {2, 3});
    // A table that cannot be read does not fail Init; the port merely ends up without sub-ports.
    m_Hal.m_Tables[{"SUB_PORT_MAP", 1}].m_Result = KVAPI_E_COMMUNICATION;
    m_Hal.SetSubPortMap(2, {1, 2, 3, 4}); // more rows than ports: the table cannot be read
    ASSERT_EQ(InitWith(Card(3)), KVAPI_OK);

    EXPECT_EQ(m_Dev.GetSubPorts(0), (std::vector<int32_t>{2, 3}));
    EXPECT_TRUE(m_Dev.HasSubPorts(0));
    // Ports 1 and 2 exist but their tables failed; -1, 3 and 1000 lie outside the three ports.
    // Both kinds give the same empty answer.
    for (int port : {1, 2, -1, 3, 1000}) {
        EXPECT_TRUE(m_Dev.GetSubPorts(port).empty()) << port;
        EXPECT_FALSE(m_Dev.HasSubPorts(port)) << port;
    }
    // Port 0 was queried twice above, yet its table was fetched once: the device keeps the map.
    // The last argument, 3, equals the port count.
    EXPECT_EQ(std::count(m_Hal.m_Calls.begin(), m_Hal.m_Calls.end(), "GetTable(0,-1,-1,0,0,-1,3):SUB_PORT_MAP"), 1);
}

// --- capabilities --------------------------------------------------------------------------------------

TEST_F(DeviceTest, CapabilitiesAskEveryDirectOneAndOnlyTheMembersOfPresentOnes)
{
    // A row's position in this table is its capability number, which the index arithmetic below
    // relies on.
    const auto& table = CapsTable::Rows();
    // m_Present is what the HAL claims to have, m_Found what the device should report. They differ
    // when a present capability is not asked for.
    struct Row {
        const char* m_Case;
        std::vector<int> m_Present;
        std::vector<int> m_Found;
        std::vector<int> m_ImpliedAsked; // capabilities without the direct flag that are asked
    };
    // In the absent output row the HAL has DBLBUF and LOOPTHR, but without OUTPUT they are not
    // asked and so not found. In the input row LOOPTHR is dropped for the same reason: INPUT leads
    // to a question about SHAREDANT alone.
    const std::vector<Row> rows = {
        {"nothing", {}, {}, {}},
        {"an output with double buffering", {KVAPI_CAP_OUTPUT, KVAPI_CAP_DBLBUF},
         {KVAPI_CAP_OUTPUT, KVAPI_CAP_DBLBUF},
         {KVAPI_CAP_DBLBUF, KVAPI_CAP_LOOPS2L3, KVAPI_CAP_LOOPS2TS, KVAPI_CAP_LOOPTHR}},
        {"an absent output: its members are not asked", {KVAPI_CAP_DBLBUF, KVAPI_CAP_LOOPTHR}, {}, {}},
        {"an input with a shared antenna", {KVAPI_CAP_INPUT, KVAPI_CAP_SHAREDANT, KVAPI_CAP_LOOPTHR},
         {KVAPI_CAP_INPUT, KVAPI_CAP_SHAREDANT}, {KVAPI_CAP_SHAREDANT}},
        {"12G-SDI with one of its standards", {KVAPI_CAP_12GSDI, KVAPI_CAP_2160P50},
         {KVAPI_CAP_12GSDI, KVAPI_CAP_2160P50}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.m_Case);
        TestFamilyDevice dev(new RegisterSpaceHal);
        DescribeCard(dev.Hal(), Card(1));
        for (int cap : row.m_Present)
            SetPortCaps(dev.Hal(), 0, {cap});
        ASSERT_EQ(dev.Init(), KVAPI_OK);

        KvCaps expected;
        for (int cap : row.m_Found)
            expected |= KvCaps(cap);
        KvCaps caps;
        EXPECT_EQ(dev.GetPortCaps(caps, 0), expected);

        // What was asked, against the table: every direct capability once, in number order, then
        // the members of the present ones that are not direct.
        std::vector<int> asked;
        // Turns the logged names back into capability numbers. Rows without a name are skipped,
        // since they would match a bare prefix; a name that is not in the table becomes one past
        // the last row and fails the comparisons.
        for (const Call& c : dev.Hal().m_PropertyCalls)
            if (c.m_Name.rfind("CAP_", 0) == 0)
                asked.push_back(static_cast<int>(std::find_if(table.begin(), table.end(), [&](const CapsTableRow& r) {
                                                     return r.m_Name[0] != 0 && c.m_Name == std::string("CAP_") + r.m_Name;
                                                 }) - table.begin()));
        std::vector<int> direct;
        for (int n = 0; n < CapsTable::kNumRows; ++n)
            if (table[n].m_Direct != 0)
                direct.push_back(n);
        // Has to be fatal, because the iterators formed next would run past the end of a shorter
        // list.
        ASSERT_GE(asked.size(), direct.size());
        EXPECT_EQ(std::vector<int>(asked.begin(), asked.begin() + direct.size()), direct);
        std::vector<int> implied(asked.begin() + direct.size(), asked.end());
        // Compares the text, not the pointers. This capability's members are worked out from the
        // table instead of being listed in the row, so the row's empty m_ImpliedAsked is not used.
        if (row.m_Case == std::string("12G-SDI with one of its standards")) {
            KvCaps members = table[KVAPI_CAP_12GSDI].m_Implied;
            // Counts the members without the direct flag; the direct ones were asked in the first
            // pass and must not be asked again.
            EXPECT_EQ(static_cast<int>(implied.size()), [&] {
                int n = 0;
                for (int c = 0; c < CapsTable::kNumRows; ++c)
                    n += members.Has(c) && table[c].m_Direct == 0 ? 1 : 0;
                return n;
            }());
            EXPECT_TRUE(std::is_sorted(implied.begin(), implied.end()));
        } else {
            EXPECT_EQ(implied, row.m_ImpliedAsked);
        }
    }
}

TEST_F(DeviceTest, PortCapabilitiesOutsideTheDeviceAreEmpty)
{
    DescribeCard(m_Hal, Card(2, -1, {{KVAPI_CAP_INPUT}, {KVAPI_CAP_OUTPUT}}));
    // Starts with a capability set, so an empty answer shows that the old content was overwritten.
    KvCaps caps(KVAPI_CAP_ASI);
    // Before Init the device knows no ports, so even port 0 is outside it, although the HAL
    // already has the card.
    EXPECT_TRUE(m_Dev.GetPortCaps(caps, 0).IsEmpty()) << "before Init";
    ASSERT_EQ(m_Dev.Init(), KVAPI_OK);
    EXPECT_TRUE(m_Dev.GetPortCaps(caps, 1).Has(KVAPI_CAP_OUTPUT));
    for (int port : {-1, 2})
        EXPECT_TRUE(m_Dev.GetPortCaps(caps, port).IsEmpty()) << port;

    bool present = true;
    // An absent capability is an answer, not an error: the result is KVAPI_OK and present turns
    // false.
    EXPECT_EQ(m_Dev.HasCapability(KVAPI_CAP_INPUT, 1, present), KVAPI_OK);
    EXPECT_FALSE(present);
    EXPECT_EQ(m_Dev.HasCapability(KVAPI_CAP_INPUT, 0, present), KVAPI_OK);
    EXPECT_TRUE(present);
    EXPECT_EQ(m_Dev.HasCapability(-1, 0, present), KVAPI_OK);
    EXPECT_FALSE(present) << "a capability without a name is absent";
}

TEST_F(DeviceTest, FirmwareState)
{
    // States 4 and 5 are refused with their own errors. The other two, 0 and the negative -1,
    // pass.
    for (auto [state, result] : std::vector<std::pair<int, KVAPI_RESULT>>{
             {4, KVAPI_E_TAINTED_FW}, {5, KVAPI_E_OBSOLETE_FW}, {0, KVAPI_OK}, {-1, KVAPI_OK}}) {
        TestFamilyDevice dev(new RegisterSpaceHal);
        DescribeCard(dev.Hal(), Card(0));
        // Set before Init, because the device takes the state over during its family step.
        dev.m_IdFirmwareState = state;
        ASSERT_EQ(dev.Init(), KVAPI_OK);
        EXPECT_EQ(dev.CheckFirmwareState(), result) << state;
    }
}

// --- descriptor and device properties ------------------------------------------------------------------

TEST_F(DeviceTest, DescriptorCountsInputsAndOutputsOverTheMainPortsOnly)
{
    // Ports count from 0 here. Port 0 is an input, port 1 an output, and port 2 counts as both
    // because it has IP as well. Ports 3 and 4 leave the direction open, and port 5 lies beyond
    // the five main ports, so its output is not counted.
    ASSERT_EQ(InitWith(Card(6, 5, {{KVAPI_CAP_INPUT},
                                   {KVAPI_CAP_OUTPUT},
                                   {KVAPI_CAP_INPUT, KVAPI_CAP_OUTPUT, KVAPI_CAP_IP},
                                   {KVAPI_CAP_INPUT, KVAPI_CAP_OUTPUT},
                                   {},
                                   {KVAPI_CAP_OUTPUT}})),
              KVAPI_OK);
    // The I/O configuration numbers ports from 1: 4 is port 3 of the card above and 5 is port 4.
    // The disabled port counts as neither input nor output.
    m_Hal.SetIoConfigValue(4, KVAPI_IOCONFIG_IODIR, KVAPI_IOCONFIG_OUTPUT);
    m_Hal.SetIoConfigValue(5, KVAPI_IOCONFIG_IODIR, KVAPI_IOCONFIG_DISABLED);

    KvDeviceDesc desc;
    ASSERT_EQ(m_Dev.GetDescriptor(desc), KVAPI_OK);
    EXPECT_EQ(desc.m_NumInputs, 2);  // ports 0 and 2
    EXPECT_EQ(desc.m_NumOutputs, 3); // ports 1, 2 and 3 by its IODIR
    // Five, not six: the descriptor's port count covers the main ports too.
    EXPECT_EQ(desc.m_NumPorts, 5);
    EXPECT_EQ(desc.m_NumMainPorts, 5);
    EXPECT_EQ(desc.m_Serial, 16385);
    EXPECT_EQ(desc.m_TypeNumber, 2178);
    EXPECT_EQ(desc.m_FirmwareVersion, 7);
    EXPECT_EQ(desc.m_HwRevision, 3);
    EXPECT_EQ(desc.m_Category, KV_DEVICE_CATEGORY_PCIE);
    // Only the ports whose direction the capabilities leave open were asked.
    ASSERT_EQ(m_Hal.m_IoConfigGets.size(), 2u);
    EXPECT_EQ(m_Hal.m_IoConfigGets[0][0].m_Port, 4);
    EXPECT_EQ(m_Hal.m_IoConfigGets[1][0].m_Port, 5);

    m_Hal.SetIoConfigValue(4, KVAPI_IOCONFIG_IODIR, KVAPI_IOCONFIG_INPUT);
    ASSERT_EQ(m_Dev.GetDescriptor(desc), KVAPI_OK);
    // Port 3 has moved from the outputs to the inputs, 2 + 1 and 3 - 1, so its direction is read
    // anew for a descriptor.
    EXPECT_EQ(desc.m_NumInputs, 3);
    EXPECT_EQ(desc.m_NumOutputs, 2);

    // A failing IODIR read ends the count with its result.
    m_Hal.m_IoConfig.erase({4, KVAPI_IOCONFIG_IODIR});
    EXPECT_EQ(m_Dev.GetDescriptor(desc), KVAPI_E_NOT_FOUND);
}

TEST_F(DeviceTest, DeviceProperties)
{
    ASSERT_EQ(InitWith(Card(0)), KVAPI_OK);
    struct Row {
        int m_Kind, m_Generation, m_Lanes;
        KVAPI_RESULT m_Result;
        int m_Value;
    };
    // Kind 19 is the PCIe bandwidth in Mbit/s: 2000 per lane for generation 1, 4000 for generation
    // 2, and 8000 * 128 / 130 for generation 3. Four generation 3 lanes give 31507.69, cut to
    // 31507; cutting per lane first would give 7876 * 4 = 31504. Other generations fail and leave
    // the value alone, and kinds 16 and 21 lie just outside the supported ones.
    for (const Row& row : std::vector<Row>{{19, 1, 4, KVAPI_OK, 8000},
                                           {19, 2, 8, KVAPI_OK, 32000},
                                           {19, 3, 4, KVAPI_OK, 31507},
                                           {19, 3, 16, KVAPI_OK, 126030},
                                           {19, 4, 4, KVAPI_E_DEVICE, -7},
                                           {19, 0, 4, KVAPI_E_DEVICE, -7},
                                           {16, 1, 1, KVAPI_E_NOT_SUPPORTED, -7},
                                           {21, 1, 1, KVAPI_E_NOT_SUPPORTED, -7}}) {
        m_Dev.m_PcieGeneration = row.m_Generation;
        m_Dev.m_PcieLanes = row.m_Lanes;
        int value = -7;
        EXPECT_EQ(m_Dev.GetDeviceProperty(row.m_Kind, value), row.m_Result) << row.m_Kind << " " << row.m_Generation;
        EXPECT_EQ(value, row.m_Value) << row.m_Kind << " " << row.m_Generation;
    }

    // Bandwidth needs a PCIe card of a type number 2000..2999.
    for (auto [category, type] : std::vector<std::pair<int, int>>{{0, 1999}, {0, 3000}, {1, 2178}}) {
        TestFamilyDevice dev(new RegisterSpaceHal, category);
        DescribeCard(dev.Hal(), Card(0));
        dev.m_IdTypeNumber = type;
        // A valid generation, so that a refusal must come from category or type number; generation
        // 0 would fail with KVAPI_E_DEVICE instead.
        dev.m_PcieGeneration = 1;
        ASSERT_EQ(dev.Init(), KVAPI_OK);
        int value = 0;
        EXPECT_EQ(dev.GetDeviceProperty(19, value), KVAPI_E_NOT_SUPPORTED) << category << " " << type;
    }

    // Counts from the device's properties; one that cannot be read is 0.
    m_Hal.SetPortProperty("FAN_COUNT", -1, 2);
    m_Hal.SetPortProperty("PCIE_REQUIRED_BW", -1, 1500);
    // The two properties were added after Init and are still seen, so they are read at the time of
    // the call. Kind 20 has no property here and yields 0 together with KVAPI_OK.
    for (auto [kind, expected] : std::vector<std::pair<int, int>>{{17, 2}, {18, 1500}, {20, 0}}) {
        int value = -7;
        EXPECT_EQ(m_Dev.GetDeviceProperty(kind, value), KVAPI_OK) << kind;
        EXPECT_EQ(value, expected) << kind;
    }

    TestFamilyDevice orphan(nullptr);
    int value = 0;
    // Here a missing HAL gives KVAPI_E_INTERNAL, unlike the operations that answer
    // KVAPI_E_NOT_SUPPORTED without one.
    EXPECT_EQ(orphan.GetDeviceProperty(17, value), KVAPI_E_INTERNAL);
}

TEST_F(DeviceTest, DvbCarrierIdentifierIsAnEui64OfTheMakersOui)
{
    // Type 384 takes one code and the other types another; 385 shows that the neighbouring number
    // does not share it.
    for (auto [type, code] : std::vector<std::pair<int, uint64_t>>{{384, 26}, {2178, 28}, {385, 28}}) {
        TestFamilyDevice dev(new RegisterSpaceHal);
        DescribeCard(dev.Hal(), Card(2, -1, {{KVAPI_CAP_DVBCID}, {}}));
        dev.m_IdTypeNumber = type;
        dev.m_IdSerial = 16385; // 0x4001: the low 14 bits are 1
        ASSERT_EQ(dev.Init(), KVAPI_OK);
        uint64_t id = 0;
        ASSERT_EQ(dev.GetDvbCarrierId(0, id), KVAPI_OK);
        // The low 24 bits hold the code above 14 serial bits. For type 2178 that is 28 * 16384 + 1
        // = 458753, since 16385 keeps just its lowest bit after the cut to 14 bits.
        EXPECT_EQ(id & 0xFFFFFF, (code << 14) | 1) << type;
        // The upper 40 bits are the three OUI bytes followed by FF FE, the filler that stretches a
        // 48-bit identifier to an EUI-64.
        EXPECT_EQ(id >> 24, 0x0A3C71FFFEu) << type;
        id = 5;
        // Port 1 exists but lacks the capability, and -1 is no port. Both get the same refusal,
        // and id keeps its 5.
        EXPECT_EQ(dev.GetDvbCarrierId(1, id), KVAPI_E_NOT_SUPPORTED);
        EXPECT_EQ(dev.GetDvbCarrierId(-1, id), KVAPI_E_NOT_SUPPORTED);
        EXPECT_EQ(id, 5u);
    }
}

// --- GPS -----------------------------------------------------------------------------------------------

TEST_F(DeviceTest, GpsStatusAndTime)
{
    // The first four members are what the hardware shows, the others what the device should make
    // of it.
    struct Row {
        int m_Errors, m_ExtHz;
        bool m_Synced, m_Pps;
        int m_Status, m_Error;
        KVAPI_RESULT m_TimeResult;
        int m_Time;
    };
    constexpr int kNs = 123456789;
    // Status 3 means clock and pulse are good, 2 clock without pulse, 0 no usable clock. The error
    // value adds 1 for counted errors, 2 for a frequency out of tolerance and 4 for no clock at
    // all, so three errors at 0 Hz give 5. Time needs status 3; status 2 and 0 fail with different
    // errors.
    const std::vector<Row> rows = {
        {0, 10000000, true, true, 3, 0, KVAPI_OK, kNs},
        {0, 9999000, true, true, 3, 0, KVAPI_OK, kNs},
        {0, 10001000, true, true, 3, 0, KVAPI_OK, kNs},
        {5, 10000000, true, true, 3, 1, KVAPI_OK, kNs},
        {0, 9998999, true, true, 0, 2, KVAPI_E_NO_GPSCLKREF, -1},
        {0, 10001001, true, true, 0, 2, KVAPI_E_NO_GPSCLKREF, -1},
        {0, 0, true, true, 0, 4, KVAPI_E_NO_GPSCLKREF, -1},
        {3, 0, false, true, 0, 5, KVAPI_E_NO_GPSCLKREF, -1},
        {0, 10000000, true, false, 2, 0, KVAPI_E_NO_GPSSYNC, -1},
        {0, 10000000, false, true, 0, 0, KVAPI_E_NO_GPSCLKREF, -1},
    };
    m_Hal.SetGpsBlock(true);
    m_Hal.m_Answers["GetExtClkFreq"] = KVAPI_OK;
    // The rows accept a deviation of exactly this much from 10 MHz: 9999000 and 10001000 pass,
    // while one hertz further out fails.
    m_Hal.Reg(RegBlock::Gps, 12) = 1000;
    m_Hal.Reg(RegBlock::Gps, 8) = kNs;
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.m_Errors << " " << row.m_ExtHz << " " << row.m_Synced << " " << row.m_Pps);
        m_Hal.m_ExtClkHz = row.m_ExtHz;
        // Register 4 carries the error count from bit 4 up, the clock lock in bit 1 and the pulse
        // in bit 0. Five errors with both bits set make 0x53.
        m_Hal.Reg(RegBlock::Gps, 4) = (uint32_t(row.m_Errors) << 4) | (row.m_Synced ? 2u : 0u) | (row.m_Pps ? 1u : 0u);
        int status = -1, error = -1;
        EXPECT_EQ(m_Dev.GetGpsStatus(status, error), KVAPI_OK);
        EXPECT_EQ(status, row.m_Status);
        EXPECT_EQ(error, row.m_Error);
        // The -1 stays when the time cannot be given, which the failing rows expect.
        int time = -1;
        EXPECT_EQ(m_Dev.GetGpsTime(time), row.m_TimeResult);
        EXPECT_EQ(time, row.m_Time);
    }

    // A HAL failure ends the status at once.
    m_Hal.m_Answers["GetExtClkFreq"] = KVAPI_E_COMMUNICATION;
    int status = 0, error = 0, time = 0;
    EXPECT_EQ(m_Dev.GetGpsStatus(status, error), KVAPI_E_COMMUNICATION);
    EXPECT_EQ(m_Dev.GetGpsTime(time), KVAPI_E_COMMUNICATION);
    m_Hal.SetGpsBlock(false);
    // The clock read still fails with a communication error, yet the missing block decides the
    // answer, so the block is looked at first.
    EXPECT_EQ(m_Dev.GetGpsStatus(status, error), KVAPI_E_NOT_SUPPORTED);
}

// --- forwarding ----------------------------------------------------------------------------------------

TEST_F(DeviceTest, OperationsWithoutABodyOfTheirOwnGoToTheHalUnchanged)
{
    ASSERT_EQ(InitWith(Card(2)), KVAPI_OK);
    // Register, I2C, raw VPD and debug operations are called through the internal interface, the
    // rest directly on the device.
    IDeviceInt& in = m_Dev;
    int a = 0, b = 0, c = 0, d = 0;
    int64_t w = 0;
    uint32_t u = 0, values[3] = {};
    uint8_t bytes[4] = {};
    std::vector<IXpAsyncIoCtl*> requests(2);
    const uint32_t addresses[2] = {8, 12};
    RegisterWrite pairs[2] = {{8, 1}, {12, 2}};
    RegisterWrite readPairs[2];
    struct Row {
        std::function<KVAPI_RESULT()> m_Call;
        std::vector<std::string> m_Sent;
    };
    // The expected texts are the HAL's log: pointers appear as p or null and numbers in decimal,
    // so 0x50 reads 80. Fans and sensors count from 1 at the device and from 0 at the HAL, so fan
    // 2 is sent as 1. I2C port -1 selects the device-wide HAL calls. Register lists turn into one
    // HAL call per register, with offsets 4 apart.
    const std::vector<Row> rows = {
        {[&] { return m_Dev.GetEventRequest(nullptr); }, {"GetEventRequest(null)"}},
        {[&] { return m_Dev.DecodeEvent(nullptr, a, b, c); }, {"DecodeEvent(null)"}},
        {[&] { return m_Dev.SubscribeEvents(-1); }, {"SubscribeEvents(-1)"}},
        {[&] { return m_Dev.UnsubscribeEvents(); }, {"UnsubscribeEvents()"}},
        {[&] { return m_Dev.GetDriverVersion(a, b, c, d); }, {"GetDriverVersion()"}},
        {[&] { return m_Dev.GetFanSpeed(2, a); }, {"GetFanSpeed(1)"}},
        {[&] { return m_Dev.GetTemperature(1, a); }, {"GetTemperature(0)"}},
        {[&] { return m_Dev.ProbePort(1); }, {"ExclusiveAccess(3,1)"}},
        {[&] { return m_Dev.IoCtlAsync(nullptr); }, {"IoCtlAsync(null)"}},
        {[&] { return m_Dev.AbortAsync(nullptr); }, {"AbortAsync(null)"}},
        {[&] { return m_Dev.WaitAsyncMultiple(requests, &a); }, {"WaitAsyncMultiple(2,p)"}},
        {[&] { return m_Dev.WaitAsync(nullptr); }, {"WaitAsync(null)"}},
        {[&] { return in.DebugLockQuery(); }, {"DebugLockQuery()"}},
        {[&] { return in.DebugLockRequest(); }, {"DebugLockRequest()"}},
        {[&] { return in.IpPhyGet8(1, 2, w); }, {"IpPhyGet8(1,2)"}},
        {[&] { return in.IpPhyGet6(1, 2, a); }, {"IpPhyGet6(1,2)"}},
        {[&] { return in.IpPhySet7(1, 2, 3); }, {"IpPhySet7(1,2,3)"}},
        {[&] { return in.I2CLock(1, 100); }, {"I2CLock(1,100)"}},
        {[&] { return in.I2CUnlock(1); }, {"I2CUnlock(1)"}},
        {[&] { return in.I2CRead(-1, 0x50, bytes, 4); }, {"I2CReadDevice(80,p,4,-1)"}},
        {[&] { return in.I2CRead(1, 0x50, bytes, 4); }, {"I2CRead(1,80,p,4)"}},
        {[&] { return in.I2CWrite(-1, 0x50, bytes, 2); }, {"I2CWriteDevice(80,p,2,-1)"}},
        {[&] { return in.I2CWrite(0, 0x50, bytes, 2); }, {"I2CWrite(0,80,p,2)"}},
        {[&] { return in.I2CWriteRead(-1, 0x50, bytes, 1, 0x51, bytes, 2); }, {"I2CWriteReadDevice(80,p,1,81,p,2,-1)"}},
        {[&] { return in.I2CWriteRead(1, 0x50, bytes, 1, 0x51, bytes, 2); }, {"I2CWriteRead(1,80,p,1,81,p,2)"}},
        {[&] { return in.Reboot(1); }, {"Reboot(1)"}},
        {[&] { return in.DebugRegisterCmd(bytes, 2, bytes, a); }, {"DebugRegisterCmd(p,2,p,7)"}},
        {[&] { return in.ReadSubDvcRegister(8, u, 1); }, {"ReadSubDvcRegister(8,1)"}},
        {[&] { return in.ReadSubDvcRegisterField(8, 0xF0, 4, u, 1); }, {"ReadSubDvcRegisterField(8,240,4,1)"}},
        {[&] { return in.WriteSubDvcRegisterField(8, 0xF0, 4, 3, 1); }, {"WriteSubDvcRegisterField(8,240,4,3,1)"}},
        {[&] { return in.WriteSubDvcRegister(8, 3, 1); }, {"WriteSubDvcRegister(8,3,1)"}},
        {[&] { return in.ReadRegisters(8, 2, values, 1); }, {"ReadSubDvcRegister(8,1)", "ReadSubDvcRegister(12,1)"}},
        {[&] { return in.ReadRegisterList(addresses, 2, readPairs, 0); }, {"ReadSubDvcRegister(8,0)", "ReadSubDvcRegister(12,0)"}},
        {[&] { return in.WriteRegisterList(pairs, 2, 2); }, {"WriteSubDvcRegister(8,1,2)", "WriteSubDvcRegister(12,2,2)"}},
        {[&] {
             // Set anew for each call, because the length is passed by reference and the call may
             // change it.
             int length = sizeof bytes;
             return in.VpdReadRaw(0, reinterpret_cast<char*>(bytes), 16, length, -1);
         },
         {"VpdReadRaw(0,p,16,4,-1)"}},
        {[&] { return in.VpdWriteRaw(0, reinterpret_cast<char*>(bytes), 16, 4, -1); }, {"VpdWriteRaw(0,p,16,4,-1)"}},
    };
    for (KVAPI_RESULT answer : {KVAPI_OK, KVAPI_E_TIMEOUT}) {
        for (const Row& row : rows) {
            // The HAL looks up its prepared answers by operation name, which is the logged text up
            // to the bracket.
            const std::string name = row.m_Sent[0].substr(0, row.m_Sent[0].find('('));
            m_Hal.m_Answers[name] = answer;
            m_Hal.m_Calls.clear();
            // DebugRegisterCmd logs the incoming value of a, so it must be 7 whatever earlier rows
            // wrote there.
            a = 7;
            const KVAPI_RESULT result = row.m_Call();
            // A failed list stops at its first element.
            const std::vector<std::string> sent = answer == KVAPI_OK ? row.m_Sent
                                                                     : std::vector<std::string>{row.m_Sent[0]};
            EXPECT_EQ(m_Hal.m_Calls, sent) << row.m_Sent[0];
            EXPECT_EQ(result, answer) << row.m_Sent[0];
        }
    }

    // What the HAL reads comes back: registers of a list in order, as (address, value) pairs.
    m_Hal.m_OutValue = 100;
    // The second pass of the loop left KVAPI_E_TIMEOUT here, which would fail the reads below.
    m_Hal.m_Answers["ReadSubDvcRegister"] = KVAPI_OK;
    ASSERT_EQ(in.ReadRegisters(8, 3, values, 1), KVAPI_OK);
    // The HAL answers with 100 plus the offset. Three registers from 8 are 8, 12 and 16, so the
    // last one reads 116.
    EXPECT_EQ(values[2], 116u);
    ASSERT_EQ(in.ReadRegisterList(addresses, 2, readPairs, 1), KVAPI_OK);
    EXPECT_EQ(readPairs[1].m_Offset, 12u);
    EXPECT_EQ(readPairs[1].m_Value, 112u);
    // And the device's own registers with port -1.
    m_Hal.Reg(RegBlock::General, 12) = 0xAB;
    // Port -1 leads to the registers of the device itself, where offset 12 is the second one read
    // from 8.
    ASSERT_EQ(in.ReadRegisters(8, 2, values, -1), KVAPI_OK);
    EXPECT_EQ(values[1], 0xABu);
    ASSERT_EQ(in.WriteRegisterList(pairs, 2, -1), KVAPI_OK);
    EXPECT_EQ(m_Hal.Reg(RegBlock::General, 12), 2u);
    // A negative count and a null array are refused for reads, a null list for writes.
    EXPECT_EQ(in.ReadRegisters(8, -1, values, -1), KVAPI_E_INVALID_ARG);
    EXPECT_EQ(in.ReadRegisters(8, 2, nullptr, -1), KVAPI_E_INVALID_ARG);
    EXPECT_EQ(in.WriteRegisterList(nullptr, 1, -1), KVAPI_E_INVALID_ARG);
}

TEST_F(DeviceTest, DeviceLedRefusesState4BeforeTheHalIsCalled)
{
    EXPECT_EQ(m_Dev.LedControl(4), KVAPI_E_INVALID_MODE);
    // Shows that the refusal is decided in the device, before the hardware is touched.
    EXPECT_TRUE(m_Hal.Log().empty());
    EXPECT_EQ(m_Dev.LedControl(1), KVAPI_OK);
    EXPECT_EQ(m_Hal.Writes(RegBlock::General, 0), 1);
    EXPECT_NE(m_Hal.Reg(RegBlock::General, 0), 0u);
}

TEST_F(DeviceTest, ReferenceClockComesFromTheHal)
{
    SteppedTime time;
    // One second of simulated time at 54 MHz makes 54000000 ticks. The 32-bit form agrees because
    // the number fits an int, which at this rate holds for about 39 seconds.
    time.m_NowNs = 1000000000;
    m_Hal.SetTimeSource(SteppedTime::Clock, SteppedTime::Sleep, &time);
    int64_t ticks = 0;
    int ticks32 = 0;
    ASSERT_EQ(m_Dev.GetRefClkCnt(ticks), KVAPI_OK);
    EXPECT_EQ(ticks, 54000000);
    ASSERT_EQ(m_Dev.GetRefClkCnt32(ticks32), KVAPI_OK);
    EXPECT_EQ(ticks32, 54000000);
}

TEST_F(DeviceTest, ADeviceWithoutHalSupportsNothingThatNeedsOne)
{
    TestFamilyDevice dev(nullptr);
    IDeviceInt& in = dev;
    int a = 0, b = 0, c = 0, d = 0;
    int64_t w = 0;
    uint32_t u = 0;
    bool flag = false;
    char text[8] = {};
    int length = 8;
    IoConfigItem item;
    PropertyTableRow rows[1];
    // The calls run from left to right before the first check. Several carry null requests or
    // buffers and still get KVAPI_E_NOT_SUPPORTED, so the missing HAL is noticed ahead of the
    // arguments.
    for (KVAPI_RESULT result : {
             dev.ResetGpsErrors(), dev.SubscribeEvents(-1), dev.GetDriverVersion(a, b, c, d), dev.GetFanSpeed(1, a),
             dev.GetTemperature(1, a), dev.GetGpsStatus(a, b), dev.GetGpsTime(a), dev.GetIoConfig(0, 0, a),
             dev.GetRefClkCnt(w), dev.LedControl(1), dev.ApplyGenlockToOutputs(-1), dev.ProbePort(0),
             dev.GetPropertyBool("X", -1, flag, -1, -1, 0, 0, -1), dev.GetPropertyString("X", -1, text, length, -1, -1, 0, 0, -1),
             dev.SetIoConfig(&item, 1), dev.ApplyGenlockToSubDevices(), dev.MirrorIoStdToSubPorts(&item, 1),
             dev.VpdDelete("PN"), dev.VpdRead("PN", text, length), dev.VpdWrite("PN", "x"), dev.IoCtlAsync(nullptr),
             in.GetTable(0, "T", 1, rows, a), in.I2CRead(-1, 0, nullptr, 0), in.ReadRegister(0, u),
             in.ReadRegisters(0, 1, &u, -1), in.VpdDeleteRo("PN", -1), in.VpdWriteId("x", false, -1),
             in.VpdReadSection(2, "PN", text, length), in.DebugLockQuery()})
        EXPECT_EQ(result, KVAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(dev.GetHal(), nullptr);
}

TEST(DeviceLifetimeTest, TheLastReleaseDeletesTheDeviceAndItsHal)
{
    // Outlives the device, because the deletion of the HAL has to be read after both objects are
    // gone.
    auto shared = std::make_shared<RegisterSpaceHal::PortHals>();
    auto* dev = new TestFamilyDevice(nullptr);
    // A new device already holds one reference, so the first AddRef makes two. The Release that
    // returns 0 deletes the object, and dev must not be used after it.
    EXPECT_EQ(dev->AddRef(), 2);
    EXPECT_EQ(dev->Release(), 1);
    EXPECT_EQ(dev->Release(), 0);

    // A minimal device that accepts a PlainPortHal, which records its deletion in the shared
    // object. The inherited constructors take the category and the HAL.
    struct HalDevice : Device {
        using Device::Device;
        KVAPI_RESULT InitFamily() override { return KVAPI_OK; }
        KVAPI_RESULT OpenInstance(IDevice**, int) override { return KVAPI_E_NOT_SUPPORTED; }
        KVAPI_RESULT Reboot(int) override { return KVAPI_E_NOT_SUPPORTED; }
        KVAPI_RESULT VpdFormat(int, bool, int) override { return KVAPI_E_NOT_SUPPORTED; }
    };
    IDevice* owner = new HalDevice(KV_DEVICE_CATEGORY_USB, new PlainPortHal(shared, 0));
    EXPECT_EQ(owner->Category(), KV_DEVICE_CATEGORY_USB);
    // A single Release is enough, as nobody added a reference; deletion goes through the IDevice
    // pointer.
    owner->Release();
    EXPECT_EQ(shared->m_Deleted, 1);
}

// --- attributes ----------------------------------------------------------------------------------------

struct AttributeSeen {
    IKvHal* m_Hal = nullptr;
    int m_Port = -1, m_Attribute = -1;
    KvCaps m_Caps;
    // Empty means that no reader has run since the last reset.
    std::string m_Reader;
};
// Global because the readers are plain functions without a context argument and have no other way
// to report what they were given.
AttributeSeen g_Seen;

// The four readers return different values, 11 to 14, so the value that arrives at the caller
// tells which one ran. The demodulator and phase noise readers get no capabilities.
KVAPI_RESULT DemodReader(IKvHal* hal, int port, int attribute, int& value)
{
    g_Seen = {hal, port, attribute, {}, "demod"};
    value = 11;
    return KVAPI_OK;
}
KVAPI_RESULT PhaseNoiseReader(IKvHal* hal, int port, int attribute, int& value)
{
    g_Seen = {hal, port, attribute, {}, "phase noise"};
    value = 12;
    return KVAPI_OK;
}
// Receives the port's capabilities as well, and keeps a copy so that the test can compare them
// later.
KVAPI_RESULT ModReader(IKvHal* hal, const KvCaps& caps, int port, int attribute, int& value)
{
    g_Seen = {hal, port, attribute, caps, "mod"};
    value = 13;
    return KVAPI_OK;
}
KVAPI_RESULT ModForParsReader(IKvHal* hal, const KvCaps& caps, int port, int attribute, const ModParSet&, int& value)
{
    g_Seen = {hal, port, attribute, caps, "mod for pars"};
    value = 14;
    return KVAPI_OK;
}

TEST_F(DeviceTest, AttributesGoToTheReaderOfThePortsKind)
{
    // The combinations matter more than the single flags: ASI on port 0 rules out the demodulator
    // reader, and the IF ADC on port 4 sends a modulator port to the demodulator reader. Port 5
    // has no kind that owns a reader.
    ASSERT_EQ(InitWith(Card(6, -1, {{KVAPI_CAP_ASI, KVAPI_CAP_DEMOD},
                                   {KVAPI_CAP_DEMOD},
                                   {KVAPI_CAP_MOD},
                                   {KVAPI_CAP_PHASENOISE},
                                   {KVAPI_CAP_IFADC, KVAPI_CAP_MOD},
                                   {KVAPI_CAP_SDI}})),
              KVAPI_OK);
    const ModParSet& pars = *reinterpret_cast<const ModParSet*>(&m_Hal);
    int value = -1;
    // Until the channel and modulation layers install their readers.
    for (int port : {1, 2, 3})
        EXPECT_EQ(m_Dev.GetAttribute(port, 4, value), KVAPI_E_NOT_SUPPORTED) << port;
    EXPECT_EQ(m_Dev.GetAttributeForPars(2, 1, pars, value), KVAPI_E_NOT_SUPPORTED);

    // The readers are installed after Init and take effect at once, so the device looks them up at
    // the time of the call.
    SetDemodAttributeReader(DemodReader);
    SetPhaseNoiseAttributeReader(PhaseNoiseReader);
    SetModAttributeReaders(ModReader, ModForParsReader);
    struct Row {
        int m_Port;
        KVAPI_RESULT m_Result;
        const char* m_Reader;
        int m_Value;
    };
    for (const Row& row : std::vector<Row>{{0, KVAPI_E_NOT_SUPPORTED, "", -1},
                                           {1, KVAPI_OK, "demod", 11},
                                           {2, KVAPI_OK, "mod", 13},
                                           {3, KVAPI_OK, "phase noise", 12},
                                           {4, KVAPI_OK, "demod", 11},
                                           {5, KVAPI_E_NOT_SUPPORTED, "", -1},
                                           {-1, KVAPI_E_NO_SUCH_PORT, "", -1},
                                           {6, KVAPI_E_NO_SUCH_PORT, "", -1}}) {
        // Clears the trace of the previous row; otherwise a refused port would seem to have
        // reached that row's reader.
        g_Seen = {};
        value = -1;
        // Ports outside 0..5 answer KVAPI_E_NO_SUCH_PORT, while an existing port without a fitting
        // reader answers KVAPI_E_NOT_SUPPORTED.
        EXPECT_EQ(m_Dev.GetAttribute(row.m_Port, 5, value), row.m_Result) << row.m_Port;
        EXPECT_EQ(g_Seen.m_Reader, row.m_Reader) << row.m_Port;
        EXPECT_EQ(value, row.m_Value) << row.m_Port;
        if (row.m_Result == KVAPI_OK) {
            EXPECT_EQ(g_Seen.m_Hal, &m_Hal);
            EXPECT_EQ(g_Seen.m_Port, row.m_Port);
            EXPECT_EQ(g_Seen.m_Attribute, 5);
        }
    }
    KvCaps caps;
    EXPECT_EQ(m_Dev.GetAttributeForPars(2, 1, pars, value), KVAPI_OK);
    EXPECT_EQ(g_Seen.m_Reader, "mod for pars");
    // The modulation reader must get the capabilities of the port asked about, here port 2.
    EXPECT_EQ(g_Seen.m_Caps, m_Dev.GetPortCaps(caps, 2));
    EXPECT_EQ(value, 14);
    // Port 4 did answer GetAttribute, through the demodulator reader, but there is no such detour
    // for a given parameter set.
    EXPECT_EQ(m_Dev.GetAttributeForPars(4, 1, pars, value), KVAPI_E_NOT_SUPPORTED) << "a modulator with an IF ADC";
    EXPECT_EQ(m_Dev.GetAttributeForPars(1, 1, pars, value), KVAPI_E_NOT_SUPPORTED) << "not a modulator";
    EXPECT_EQ(m_Dev.GetAttributeForPars(-1, 1, pars, value), KVAPI_E_NO_SUCH_PORT);

    // The readers belong to the whole process, not to a device. Left installed, they would break
    // the checks at the start of this test when it runs again in the same process.
    SetDemodAttributeReader(nullptr);
    SetPhaseNoiseAttributeReader(nullptr);
    SetModAttributeReaders(nullptr, nullptr);
}

} // namespace
