// The device inventory on tables of simulated-card configurations.

#include "engine/DeviceList.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/MxAvRecorderDemo.h"
#include "hw/SimHardware.h"
#include "hw/SimKvaConfig.h"

namespace
{
// Checks the scan that turns installed cards into an inventory and a device list. A case holds a
// card configuration in XML; the test body parses it into fixtures, installs them as simulated
// hardware, lets a new instance scan them, and compares port records, list entries and log text
// with the case. The helpers below build the XML and the case list at the end pairs it with
// expected results. Faults in the XML number ports from zero, whereas port elements and expected
// port codes number them from one.
struct ExpectedPort
{
    int code;
    int flags;
    int in_use;
};

struct InventoryCase
{
    // Becomes the last part of the test's name through the generator at the end, so it must be
    // unique and hold only letters, digits and underscores.
    const char* name;
    // Only a pointer is kept, so the text must outlive the cases; that is why the configurations
    // are constants at namespace scope.
    const char* config;
    // What InitDeviceList returns, and also the number of list entries checked one by one.
    int entries;
    int device_count;
    // Left empty, it also turns off the port_count comparison. Otherwise it must list every
    // device, because the total is summed over it.
    std::vector<std::vector<ExpectedPort>> ports; // per device
    std::vector<int> same_model;                  // per entry 0.. (checked where given)
    std::vector<int> key_extra;                   // per device
    std::vector<int> no_matrix;                   // per entry
    const char* log_contains;
    int64_t refuse_serial = 0; // the scan's attach to this card fails
};

// The bus number is derived from the serial and lies in 1 to 200: serial 2100000005 gives 5 + 1 =
// 6. Cards with consecutive serials therefore land on different buses. The serial is a long long
// since 2997000001 does not fit a 32-bit int. The extra text is pasted in as further attributes,
// the body as child elements.
std::string Card(int type, long long serial, const std::string& body, const char* extra = "")
{
    return "<kvacard type=\"" + std::to_string(type) + "\" serial=\"" + std::to_string(serial) + "\" bus=\"" +
           std::to_string(serial % 200 + 1) + "\" " + extra + ">" + body + "</kvacard>";
}

const char* kSdiIn = "INPUT SDI HDSDI MATRIX2";
const char* kQuadIn = "INPUT SDI HDSDI MATRIX2 QUADLINK";

// Gives count input ports numbered from 1, all with the same capabilities.
std::string Ports(int count, const char* caps)
{
    std::string s;
    for (int n = 1; n <= count; ++n)
        s += "<port n=\"" + std::to_string(n) + "\" dir=\"input\" caps=\"" + caps + "\"/>";
    return s;
}

class DeviceListTable : public testing::TestWithParam<InventoryCase>
{
protected:
    // Runs after a failed ASSERT too, so one case's cards do not reach the next. The instance is
    // local to the test body and is already gone by then.
    void TearDown() override { SimHardware::RemoveAll(); }
};

TEST_P(DeviceListTable, PublishesInventoryAndDeviceList)
{
    const InventoryCase& c = GetParam();
    std::vector<SimKvaFixture> cards;
    std::string error;
    ASSERT_TRUE(SimKvaParseConfig(c.config, std::strlen(c.config), "table", cards, error)) << error;
    ASSERT_TRUE(SimHardware::Install(cards));

    auto instance = std::make_unique<MxAvRecorderDemo>();
    std::string log;
    instance->m_Log = [&log](const char* line) { log += line; };
    // The hook must be in place before InitDeviceList, which does the scan. It turns down the one
    // serial and passes the others on to the device's own attach.
    if (c.refuse_serial)
        instance->m_CapSrcDevices.m_AttachBySerial = [&c](KvDevice& device, int64_t serial) {
            return serial == c.refuse_serial ? KVAPI_E_NO_SUCH_DEVICE : device.AttachToSerial(serial);
        };
    EXPECT_EQ(instance->InitDeviceList(), c.entries);
    const DeviceInventory& inv = instance->m_Inventory;
    EXPECT_EQ(inv.device_count, c.device_count);
    int total = 0;
    for (size_t u = 0; u < c.ports.size(); ++u)
    {
        const DeviceEntry& dev = inv.devices[u];
        SCOPED_TRACE("device " + std::to_string(u));
        // Fatal, because the loop below indexes the device's records by the expected count.
        ASSERT_EQ(dev.num_ports, static_cast<int>(c.ports[u].size()));
        // Group records count as inputs as well: the default card has four ports and five inputs.
        EXPECT_EQ(dev.num_inputs, dev.num_ports);
        for (size_t p = 0; p < c.ports[u].size(); ++p)
        {
            EXPECT_EQ(dev.ports[p].port_code, c.ports[u][p].code) << "record " << p;
            EXPECT_EQ(dev.ports[p].port_flags, c.ports[u][p].flags) << "record " << p;
            EXPECT_EQ(dev.ports[p].in_use, c.ports[u][p].in_use) << "record " << p;
        }
        if (u < c.key_extra.size())
        {
            EXPECT_EQ(dev.key_extra, c.key_extra[u]);
        }
        // With two default cards this adds up to 5 + 5 = 10, the inventory's port_count.
        total += dev.num_ports;
    }
    if (!c.ports.empty())
    {
        EXPECT_EQ(inv.port_count, total);
    }
    for (size_t n = 0; n < c.same_model.size(); ++n)
        EXPECT_EQ(instance->m_DeviceList[n].same_model_index, c.same_model[n]) << "entry " << n;
    for (size_t n = 0; n < c.no_matrix.size(); ++n)
        EXPECT_EQ(instance->m_DeviceList[n].no_matrix, c.no_matrix[n]) << "entry " << n;
    // Every entry names a port record of its device.
    for (int n = 0; n < c.entries; ++n)
    {
        DeviceListEntry& e = instance->m_DeviceList[n];
        EXPECT_NE(FindPortRecord(instance->m_Inventory, e.device_index, e.port), nullptr) << "entry " << n;
        // The scan attaches to cards to read them, but no list entry may be left holding its card
        // afterwards.
        EXPECT_FALSE(e.m_TheCard->IsAttached());
    }
    if (c.log_contains)
    {
        EXPECT_NE(log.find(c.log_contains), std::string::npos) << log;
    }
}

const std::string kDefault = "<kvsim><kvacard default=\"1\"/></kvsim>";
// The second card overrides serial and bus, so the two differ in identity but share a model; their
// entries expect same_model_index 0 and 1.
const std::string kTwo = "<kvsim><kvacard default=\"1\"/><kvacard default=\"1\" serial=\"2100000001\" bus=\"2\"/></kvsim>";
const std::string k2997 = "<kvsim>" + Card(2997, 2997000001, Ports(4, kSdiIn).c_str()) + "</kvsim>";
const std::string kEightQuad = "<kvsim>" + Card(2100, 2100000005, Ports(8, kQuadIn).c_str()) + "</kvsim>";
// A single quad-link input is enough here for a second record, code 14, next to port 1.
const std::string k2995r2 = "<kvsim>" +
                            Card(2995, 2995000001, (Ports(1, kQuadIn)).c_str(), "subType=\"2\"") + "</kvsim>";
const std::string kNoMatrix = "<kvsim>" + Card(2100, 2100000007, Ports(2, "INPUT SDI HDSDI").c_str()) + "</kvsim>";
// Port 1 lacks SDI and gets no record. Port 2 keeps its code 2 and does not move up to 1.
const std::string kNoSdi =
    "<kvsim>" +
    Card(2100, 2100000008,
         "<port n=\"1\" dir=\"input\" caps=\"INPUT MATRIX2\"/><port n=\"2\" dir=\"input\" caps=\"INPUT SDI MATRIX2\"/>") +
    "</kvsim>";
// Fault port 0 is the port with n=1. Both record 1 and the 0xFFFF record are expected in use, the
// other three free.
const std::string k2997Held =
    "<kvsim>" + Card(2997, 2997000002, Ports(4, kSdiIn) + "<fault kind=\"heldElsewhere\" port=\"0\"/>") + "</kvsim>";
// Fault port 5 is the port with n=6, in the second four: records 6 and 58 are in use, while group
// 14 stays free.
const std::string kEightQuadHeld =
    "<kvsim>" + Card(2100, 2100000006, Ports(8, kQuadIn) + "<fault kind=\"heldElsewhere\" port=\"5\"/>") + "</kvsim>";
// The scan stops at the second card, which cannot be attached; the first stays, the third is not seen.
const std::string kThreeCards = "<kvsim>" + Card(2100, 2100000011, Ports(2, kSdiIn)) +
                                Card(2100, 2100000012, Ports(2, kSdiIn)) + Card(2100, 2100000013, Ports(2, kSdiIn)) +
                                "</kvsim>";
const std::string kHeld = "<kvsim><kvacard default=\"1\"><fault kind=\"heldElsewhere\" port=\"2\"/></kvacard></kvsim>";
// Port 4 completes the group: its own record and the group's are both in use.
const std::string kHeldLast =
    "<kvsim><kvacard default=\"1\"><fault kind=\"heldElsewhere\" port=\"3\"/></kvacard></kvsim>";

// One card more than the inventory takes: the case expects eight devices, eight entries and a log
// line about the one left out.
std::string Nine()
{
    std::string s = "<kvsim>";
    for (int n = 0; n < 9; ++n)
        s += Card(2100, 2100000100 + n, Ports(1, kSdiIn).c_str());
    return s + "</kvsim>";
}
const std::string kNine = Nine();

constexpr int I = kPortFlagInput;
// heldPort counts from 1 and 0 means none held, so DefaultPorts(3) matches a fault on port 2. A
// held port marks the group record as in use too.
std::vector<ExpectedPort> DefaultPorts(int heldPort = 0)
{
    std::vector<ExpectedPort> v;
    for (int p = 1; p <= 4; ++p)
        v.push_back({p, I, p == heldPort ? 1 : 0});
    v.push_back({kPortCodeQuadGroup1, I, heldPort ? 1 : 0});
    return v;
}

// An empty list or a null log text switches that check off. Record order matters: on the 2997 the
// 0xFFFF record comes second, so list entry 2 is card port 2, whereas on the default card entry 3
// is card port 4. The last case has no card and expects an empty inventory, not an error.
INSTANTIATE_TEST_SUITE_P(
    Configurations, DeviceListTable,
    testing::Values(
        InventoryCase{"DefaultCard", kDefault.c_str(), 5, 1, {DefaultPorts()}, {0, 0, 0, 0, 0}, {0}, {0, 0, 0, 0, 0},
                      "m_DeviceList[3].CardPort = 4\n"},
        InventoryCase{"TwoOfOneType", kTwo.c_str(), 10, 2, {DefaultPorts(), DefaultPorts()}, {0, 0, 0, 0, 0, 1, 1, 1, 1, 1}, {}, {}, nullptr},
        InventoryCase{"Special2997", k2997.c_str(), 5, 1, {{{1, I, 0}, {0xFFFF, I, 0}, {2, I, 0}, {3, I, 0}, {4, I, 0}}}, {}, {99}, {}, "m_DeviceList[2].CardPort = 2\n"},
        InventoryCase{"EightQuadInputs", kEightQuad.c_str(), 10, 1,
                      {{{1, I, 0}, {2, I, 0}, {3, I, 0}, {4, I, 0}, {14, I, 0}, {5, I, 0}, {6, I, 0}, {7, I, 0}, {8, I, 0}, {58, I, 0}}}, {}, {0}, {}, nullptr},
        InventoryCase{"Model2995Revision2", k2995r2.c_str(), 2, 1, {{{1, I, 0}, {14, I, 0}}}, {}, {}, {}, nullptr},
        InventoryCase{"NoMatrix", kNoMatrix.c_str(), 2, 1, {{{1, I, 0}, {2, I, 0}}}, {}, {}, {1, 1}, "No Matrix capability\n"},
        InventoryCase{"NoSdiSkipped", kNoSdi.c_str(), 1, 1, {{{2, I, 0}}}, {}, {}, {}, nullptr},
        InventoryCase{"HeldElsewhere", kHeld.c_str(), 5, 1, {DefaultPorts(3)}, {}, {}, {}, nullptr},
        InventoryCase{"GroupCompletingPortHeld", kHeldLast.c_str(), 5, 1, {DefaultPorts(4)}, {}, {}, {}, nullptr},
        InventoryCase{"Special2997PortOneHeld", k2997Held.c_str(), 5, 1,
                      {{{1, I, 1}, {0xFFFF, I, 1}, {2, I, 0}, {3, I, 0}, {4, I, 0}}}, {}, {99}, {}, nullptr},
        InventoryCase{"SecondQuadGroupHeld", kEightQuadHeld.c_str(), 10, 1,
                      {{{1, I, 0}, {2, I, 0}, {3, I, 0}, {4, I, 0}, {14, I, 0}, {5, I, 0}, {6, I, 1}, {7, I, 0}, {8, I, 0}, {58, I, 1}}},
                      {}, {0}, {}, nullptr},
        InventoryCase{"AttachRefusedStopsTheScan", kThreeCards.c_str(), 2, 1, {{{1, I, 0}, {2, I, 0}}}, {0, 0}, {}, {},
                      "cannot attach to KVA-2100 (serial 2100000012)", 2100000012},
        InventoryCase{"NineCards", kNine.c_str(), 8, 8, {}, {}, {}, {}, "left out"},
        InventoryCase{"NoCard", "<kvsim></kvsim>", 0, 0, {}, {}, {}, {}, nullptr}),
    [](const testing::TestParamInfo<InventoryCase>& info) { return std::string(info.param.name); });

} // namespace
