// The device facade on the simulated cards through the registered older-PCIe scan: the attach
// operations, every operation of the facade attached and detached, the port descriptors, the IO
// configuration and the event subscriptions.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <kvapi/KvDevice.h>
#include <kvapi/KvIoConfigList.h>

#include "device/DeviceScanAll.h"
#include "device/IDevice.h"
#include "mod/ModParSet.h"
#include "os/XpAdapterSource.h"
#include "device/KvEventWatcher.h"
#include "device/ScanKvaDevices.h"
#include "drivers/kva/SimKvaDriver.h"
#include "hw/SimHardware.h"
#include "hw/SimKvaFixtureKinds.h"

namespace {

// Exercises KvDevice against simulated cards and checks results, cached descriptors and the
// requests in the card's trace. KvDeviceCardTest starts from the default installation and covers
// attaching, a table of the facade's operations, batches of IO configuration and event callbacks;
// KvDeviceFixtureTest lets each test install a card of its own for port directions, IP ports and
// audio selectors. Both register the family scan before attaching, since the attach calls find
// cards through it. In the event tests a driver event is injected on the card and reaches a
// callback on another thread, so shared state sits behind a mutex or an atomic.
constexpr int kFnSetIoConfig = 3114;

class KvDeviceCardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The registration comes first: without a scan for this family the attach calls would have
        // no way to find the card.
        RegisterDeviceFamilyScan(KvDeviceFamily::OlderPcie, ScanKvaDevicesFamily);
        ASSERT_TRUE(SimHardware::InstallDefault());
        // Card 0 is the one the tests attach to. Holding its driver gives them the fixture data,
        // the trace and the event injection beside the facade.
        m_Card = SimHardware::Card(0);
        ASSERT_NE(m_Card, nullptr);
    }
    void TearDown() override { SimHardware::RemoveAll(); }

    // A driver event reaches only the waits pending when it comes: it is injected once a wait takes it.
    void Inject(int32_t type, int32_t a, int32_t b)
    {
        // InjectEvent tells how many waits took the event. A fresh subscription may not have its
        // wait pending yet, so a 0 is retried every millisecond, for ten seconds or somewhat more,
        // before the test is failed.
        for (int i = 0; i < 10000; ++i) {
            if (m_Card->InjectEvent(type, a, b) > 0)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ADD_FAILURE() << "no event wait took the event";
    }

    // Counts the requests with this function number since the trace was last cleared, so a test
    // calls ClearTrace first to leave out what the attach itself sent.
    size_t Count(int function) const
    {
        size_t n = 0;
        for (const SimKvaTraceEntry& e : m_Card->Trace())
            n += e.m_Function == function ? 1 : 0;
        return n;
    }

    std::shared_ptr<SimKvaDriver> m_Card;
};

TEST_F(KvDeviceCardTest, AttachesBySerialSlotAndType)
{
    // The reference points into the card that m_Card keeps alive, so the lambdas below can use it
    // throughout the test.
    const SimKvaFixture& f = m_Card->Card().Fixture();
    const std::vector<std::pair<const char*, std::function<KVAPI_RESULT(KvDevice&)>>> attaches = {
        {"serial", [&](KvDevice& kv) { return kv.AttachToSerial(f.m_Serial); }},
        {"slot", [&](KvDevice& kv) { return kv.AttachToSlot(f.m_PciBus, f.m_PciSlot); }},
        {"type", [&](KvDevice& kv) { return kv.AttachToType(f.m_TypeNumber, 0); }},
    };
    for (const auto& [how, attach] : attaches) {
        KvDevice kv;
        ASSERT_EQ(attach(kv), KVAPI_OK) << how;
        EXPECT_EQ(kv.TypeNumber(), 2100) << how;
        ASSERT_NE(kv.GetDevice(), nullptr);
        EXPECT_EQ(kv.GetDevice()->Serial(), f.m_Serial);
        EXPECT_EQ(kv.Detach(), KVAPI_OK);
        // A second Detach is an error and not a silent success, and the type number falls back to
        // -1.
        EXPECT_EQ(kv.Detach(), KVAPI_E_NOT_ATTACHED);
        EXPECT_EQ(kv.TypeNumber(), -1);
    }
    KvDevice kv;
    // Each lookup is off by one from the installed card. Index 1 of the type fails because indexes
    // count from 0 and only one card of that type is installed.
    EXPECT_EQ(kv.AttachToSerial(f.m_Serial + 1), KVAPI_E_NO_SUCH_DEVICE);
    EXPECT_EQ(kv.AttachToSlot(f.m_PciBus + 1, 0), KVAPI_E_NO_SUCH_DEVICE);
    EXPECT_EQ(kv.AttachToType(f.m_TypeNumber, 1), KVAPI_E_NO_SUCH_DEVICE);
    const uint8_t address[4] = {127, 0, 0, 1};
    EXPECT_EQ(kv.AttachToIpAddr(address), KVAPI_E_NO_SUCH_DEVICE);
    // Four failed attaches in a row must leave the facade as detached as it was.
    EXPECT_FALSE(kv.IsAttached());
}

// One operation of the facade: what it answers attached to the default card and detached. Operations
// that answer a value rather than a result give the value.
struct Operation {
    // Has to be unique within the table, overloads included, because it is what a failing row
    // prints.
    const char* m_Name;
    // Results, plain values and booleans all widen to int64_t, so one comparison serves every row.
    std::function<int64_t(KvDevice&)> m_Call;
    int64_t m_Attached;
    int64_t m_Detached;
};

// Builds the table in an order that matters. Detach is the last row because it ends the attached
// pass, and the attach rows name a serial, slot and type that no installed card has, so that in
// the detached pass they fail and leave the facade detached for the rows after them.
std::vector<Operation> Operations()
{
    const int64_t NA = KVAPI_E_NOT_ATTACHED;
    const int64_t NS = KVAPI_E_NOT_SUPPORTED;
    // The output arguments are static because the lambdas run after this function has returned,
    // and because a lambda can use a static without capturing it. Rows share them, so a row that
    // depends on an input value sets it itself, as the VpdRead rows do with v = 64.
    static int v, w, x, y;
    static int64_t big, big2;
    static bool flag;
    static char narrow[64];
    static char16_t wide[64];
    static std::vector<int> refs;
    static KvDeviceDesc desc;
    static KvDetVidStdEx detected;
    static IoConfigItem item;
    static double ppm;
    static KvPortDesc descs[8];
    static Subscription* handle;
    alignas(16) static unsigned char fpga[256]; // the record is the block-based family's; never written here
    // Copied into the row that uses it, as it is not static and would be gone by the time the row
    // runs.
    auto cb = [](uint32_t, const EventArgs*) {};
    // Rows with a bad port or keyword expect the specific error when attached but
    // KVAPI_E_NOT_ATTACHED when detached, which fixes the order of the checks: attachment first,
    // arguments second. The Reserved rows answer KVAPI_E_NOT_SUPPORTED either way. GetRefClkFreq
    // clears v before the call and returns it, so 0 in the detached pass means that nothing was
    // written.
    return {
        {"Category", [](KvDevice& kv) { return kv.Category(); }, 0, -1},
        {"GetPortType", [](KvDevice& kv) { return kv.GetPortType(5); }, KVAPI_PORTTYPE_OUTPUT, -1},
        {"FirmwareVersion", [](KvDevice& kv) { return kv.FirmwareVersion(); }, 7, -1},
        {"GetFirmwarePackageVersion()", [](KvDevice& kv) { return kv.GetFirmwarePackageVersion(); }, 3, -1},
        {"GetFirmwareStatus", [](KvDevice& kv) { return kv.GetFirmwareStatus(); }, -1, -1},
        {"IsAttached", [](KvDevice& kv) { return kv.IsAttached() ? 1 : 0; }, 1, 0},
        {"TypeNumber", [](KvDevice& kv) { return kv.TypeNumber(); }, 2100, -1},
        {"HasCaps", [](KvDevice& kv) { return kv.HasCaps(1, KvCaps(KVAPI_CAP_INPUT)) ? 1 : 0; }, 1, 0},
        {"AttachToIpAddr", [](KvDevice& kv) { static const uint8_t a[4] = {1, 2, 3, 4}; return kv.AttachToIpAddr(a); },
         KVAPI_E_ATTACHED, KVAPI_E_NO_SUCH_DEVICE},
        {"AttachToSerial", [](KvDevice& kv) { return kv.AttachToSerial(1); }, KVAPI_E_ATTACHED, KVAPI_E_NO_SUCH_DEVICE},
        {"AttachToSlot", [](KvDevice& kv) { return kv.AttachToSlot(99, 9); }, KVAPI_E_ATTACHED, KVAPI_E_NO_SUCH_DEVICE},
        {"AttachToType", [](KvDevice& kv) { return kv.AttachToType(1, 0); }, KVAPI_E_ATTACHED, KVAPI_E_NO_SUCH_DEVICE},
        {"ResetGpsErrors", [](KvDevice& kv) { return kv.ResetGpsErrors(); }, NS, NA},
        // The card detects the signal of its inputs.
        {"DetectIoStd", [](KvDevice& kv) { return kv.DetectIoStd(1, v, w); }, KVAPI_OK, NA},
        {"DetectVidStd", [](KvDevice& kv) { return kv.DetectVidStd(1, detected); }, KVAPI_OK, NA},
        {"FlashDisplay", [](KvDevice& kv) { return kv.FlashDisplay(1, 1, 1); }, NS, NA},
        {"GetAttributeForPars", [](KvDevice& kv) { return kv.GetAttributeForPars(6, 0, ModParSet(), v); },
         KVAPI_E_NO_SUCH_PORT, NA},
        {"GetAttribute", [](KvDevice& kv) { return kv.GetAttribute(0, 0, v); }, KVAPI_E_NO_SUCH_PORT, NA},
        {"GetAttribute(-1)", [](KvDevice& kv) { return kv.GetAttribute(-1, 17, v); }, KVAPI_OK, NA},
        {"GetDeviceProperty", [](KvDevice& kv) { return kv.GetDeviceProperty(17, v); }, KVAPI_OK, NA},
        {"GetDescriptor", [](KvDevice& kv) { return kv.GetDescriptor(desc); }, KVAPI_OK, NA},
        {"GetDeviceDriverVersion", [](KvDevice& kv) { return kv.GetDeviceDriverVersion(v, w, x, y); }, KVAPI_OK, NA},
        {"GetDisplayName(char)", [](KvDevice& kv) { return kv.GetDisplayName(narrow); }, NS, NA},
        {"GetDisplayName(wide)", [](KvDevice& kv) { return kv.GetDisplayName(wide); }, NS, NA},
        {"GetFailsafeAlive", [](KvDevice& kv) { return kv.GetFailsafeAlive(1, v); }, NS, NA},
        {"GetFailsafeConfig", [](KvDevice& kv) { return kv.GetFailsafeConfig(6, v, w); }, KVAPI_E_NO_SUCH_PORT, NA},
        {"GetFanSpeed", [](KvDevice& kv) { return kv.GetFanSpeed(0, v); }, KVAPI_E_INVALID_PORT, NA},
        {"GetFirmwareVariant", [](KvDevice& kv) { return kv.GetFirmwareVariant(v); }, KVAPI_OK, NA},
        {"GetFpgaInfo", [](KvDevice& kv) { return kv.GetFpgaInfo(*reinterpret_cast<KvFwPackageInfo*>(fpga)); }, NS, NA},
        {"GetFirmwareVersion", [](KvDevice& kv) { return kv.GetFirmwareVersion(v); }, KVAPI_OK, NA},
        {"GetFirmwarePackageVersion(out)", [](KvDevice& kv) { return kv.GetFirmwarePackageVersion(v); }, KVAPI_OK, NA},
        {"GetTemperature", [](KvDevice& kv) { return kv.GetTemperature(0, v); }, KVAPI_E_INVALID_PORT, NA},
        {"GetGenlockState(a)", [](KvDevice& kv) { return kv.GetGenlockState(v); }, KVAPI_OK, NA},
        {"GetGenlockState(a, b)", [](KvDevice& kv) { return kv.GetGenlockState(v, w); }, KVAPI_OK, NA},
        {"GetGpsStatus", [](KvDevice& kv) { return kv.GetGpsStatus(v, w); }, NS, NA},
        {"GetGpsTime", [](KvDevice& kv) { return kv.GetGpsTime(v); }, NS, NA},
        {"GetIoConfig(6)", [](KvDevice& kv) { return kv.GetIoConfig(1, KVAPI_IOCONFIG_IOSTD, v, w, big, big2); }, KVAPI_OK, NA},
        {"GetIoConfig(5)", [](KvDevice& kv) { return kv.GetIoConfig(1, KVAPI_IOCONFIG_IOSTD, v, w, big); }, KVAPI_OK, NA},
        {"GetIoConfig(4)", [](KvDevice& kv) { return kv.GetIoConfig(5, KVAPI_IOCONFIG_IODIR, v, w); }, KVAPI_OK, NA},
        {"GetIoConfig(3)", [](KvDevice& kv) { return kv.GetIoConfig(6, KVAPI_IOCONFIG_IODIR, v); }, KVAPI_E_NO_SUCH_PORT, NA},
        {"GetIoConfig(record)", [](KvDevice& kv) { item = IoConfigItem{}; item.m_Port = 1; item.m_Group = KVAPI_IOCONFIG_IOSTD; return kv.GetIoConfig(&item); },
         KVAPI_OK, NA},
        {"Reserved42", [](KvDevice& kv) { return kv.Reserved42(); }, NS, NS},
        {"Reserved43", [](KvDevice& kv) { return kv.Reserved43(); }, NS, NS},
        {"GetIpPhySpeed", [](KvDevice& kv) { return kv.GetIpPhySpeed(1, flag, v); }, KVAPI_E_INVALID_TSTYPE, NA},
        {"GetAudioSelectorState", [](KvDevice& kv) { return kv.GetAudioSelectorState(v); }, NS, NA},
        {"GetRefClkCnt(count, freq)", [](KvDevice& kv) { return kv.GetRefClkCnt(big, v); }, KVAPI_OK, NA},
        {"GetRefClkCnt32(count, freq)", [](KvDevice& kv) { return kv.GetRefClkCnt32(v, w); }, KVAPI_OK, NA},
        {"GetRefClkCnt", [](KvDevice& kv) { return kv.GetRefClkCnt(big); }, KVAPI_OK, NA},
        {"GetRefClkCnt32", [](KvDevice& kv) { return kv.GetRefClkCnt32(v); }, KVAPI_OK, NA},
        {"GetRefClkFreq", [](KvDevice& kv) { v = 0; kv.GetRefClkFreq(v); return v; }, 54000000, 0},
        {"GetUsbPortStatus", [](KvDevice& kv) { return kv.GetUsbPortStatus(-1, v); }, NS, NA},
        {"GetClockReferences", [](KvDevice& kv) { return kv.GetClockReferences(refs); }, NS, NA},
        {"GetClockFreqOffset", [](KvDevice& kv) { return kv.GetClockFreqOffset(0, ppm); }, NS, NA},
        {"GetUsbInfoWord", [](KvDevice& kv) { return kv.GetUsbInfoWord(v); }, NS, NA},
        {"GetLockStatus", [](KvDevice& kv) { return kv.GetLockStatus(0, v, w); }, KVAPI_OK, NA},
        {"GetPortDescriptors", [](KvDevice& kv) { return kv.GetPortDescriptors(8, v, descs); }, KVAPI_OK, NA},
        {"LedControl", [](KvDevice& kv) { return kv.LedControl(1); }, KVAPI_OK, NA},
        {"RegisterCallback", [cb](KvDevice& kv) { return kv.RegisterCallback(cb, nullptr, 0x20, &handle); }, KVAPI_E_INVALID_TYPE, NA},
        {"SetDisplayName(char)", [](KvDevice& kv) { return kv.SetDisplayName("x"); }, NS, NA},
        {"SetDisplayName(wide)", [](KvDevice& kv) { return kv.SetDisplayName(u"x"); }, NS, NA},
        {"SetFailsafeAlive", [](KvDevice& kv) { return kv.SetFailsafeAlive(0); }, KVAPI_E_NO_SUCH_PORT, NA},
        {"SetFailsafeConfig", [](KvDevice& kv) { return kv.SetFailsafeConfig(1, 1, 100); }, NS, NA},
        {"SetIoConfig(records)", [](KvDevice& kv) { return kv.SetIoConfig(nullptr, 0); }, KVAPI_OK, NA},
        {"SetIoConfig(one)", [](KvDevice& kv) { return kv.SetIoConfig(6, KVAPI_IOCONFIG_IODIR, KVAPI_IOCONFIG_INPUT, -1, -1, -1); },
         KVAPI_E_NO_SUCH_PORT, NA},
        {"Reserved65", [](KvDevice& kv) { return kv.Reserved65(); }, NS, NS},
        {"Reserved66", [](KvDevice& kv) { return kv.Reserved66(); }, NS, NS},
        {"SetIpPhySpeed", [](KvDevice& kv) { return kv.SetIpPhySpeed(1, true, 2); }, KVAPI_E_INVALID_TSTYPE, NA},
        {"SetClockFreqOffset", [](KvDevice& kv) { return kv.SetClockFreqOffset(0, 1.0); }, NS, NA},
        {"SetClockTuning", [](KvDevice& kv) { return kv.SetClockTuning(0, 0); }, KVAPI_E_NOT_FOUND, NA},
        {"UnregisterCallback", [](KvDevice& kv) { static Subscription s{}; return kv.UnregisterCallback(&s); }, KVAPI_E_NOT_FOUND, NA},
        {"VpdDelete(wide)", [](KvDevice& kv) { return kv.VpdDelete(u"Z1"); }, KVAPI_E_NOT_FOUND, NA},
        {"VpdDelete", [](KvDevice& kv) { return kv.VpdDelete("Z1"); }, KVAPI_E_NOT_FOUND, NA},
        {"VpdRead(wide, buffer, size)", [](KvDevice& kv) { v = 64; return kv.VpdRead(u"V1", narrow, v); }, KVAPI_OK, NA},
        {"VpdRead(keyword, buffer, size)", [](KvDevice& kv) { v = 64; return kv.VpdRead("V2", narrow, v); }, KVAPI_OK, NA},
        {"VpdRead(wide, wide)", [](KvDevice& kv) { return kv.VpdRead(u"V3", wide); }, KVAPI_OK, NA},
        {"VpdRead(keyword, 64)", [](KvDevice& kv) { return kv.VpdRead("V4", narrow); }, KVAPI_OK, NA},
        {"VpdWrite(wide, data)", [](KvDevice& kv) { return kv.VpdWrite(u"V1", "ab", 2); }, KVAPI_OK, NA},
        {"VpdWrite(keyword, data)", [](KvDevice& kv) { return kv.VpdWrite("V2", "ab", 2); }, KVAPI_OK, NA},
        {"VpdWrite(wide, wide)", [](KvDevice& kv) { return kv.VpdWrite(u"V3", u"ab"); }, KVAPI_OK, NA},
        {"VpdWrite(keyword, text)", [](KvDevice& kv) { return kv.VpdWrite("V4", "ab"); }, KVAPI_OK, NA},
        {"Refresh", [](KvDevice& kv) { return kv.Refresh(); }, KVAPI_OK, NA},
        {"Detach", [](KvDevice& kv) { return kv.Detach(); }, KVAPI_OK, NA},
    };
}

TEST_F(KvDeviceCardTest, EveryOperationAttachedAndDetached)
{
    const std::vector<Operation> ops = Operations();
    // Every position of the operation table but the destructor, counting each overload.
    EXPECT_EQ(ops.size(), 82u) << "an operation of the facade has no row";
    std::set<std::string> names;
    for (const Operation& op : ops)
        EXPECT_TRUE(names.insert(op.m_Name).second) << op.m_Name;

    KvDevice kv;
    ASSERT_EQ(kv.AttachToSerial(m_Card->Card().Fixture().m_Serial), KVAPI_OK);
    // The items the read rows read (the rows keep the order of the operation table).
    for (const char* keyword : {"V1", "V2", "V3", "V4"})
        ASSERT_EQ(kv.VpdWrite(keyword, "ab"), KVAPI_OK);
    // The rows run in order on one facade, so what one changes is seen by the next. EXPECT and not
    // ASSERT lets the remaining rows run after a mismatch.
    for (const Operation& op : ops)
        EXPECT_EQ(op.m_Call(kv), op.m_Attached) << op.m_Name << " attached";
    // The last row detached it.
    EXPECT_FALSE(kv.IsAttached());
    // The same facade is used again and not a fresh one, so this also shows that nothing of the
    // earlier attachment remains. The Detach row itself now expects KVAPI_E_NOT_ATTACHED.
    for (const Operation& op : ops)
        EXPECT_EQ(op.m_Call(kv), op.m_Detached) << op.m_Name << " detached";
}

TEST_F(KvDeviceCardTest, OperationsReachTheCard)
{
    KvDevice kv;
    ASSERT_EQ(kv.AttachToSerial(m_Card->Card().Fixture().m_Serial), KVAPI_OK);
    m_Card->ClearTrace();
    EXPECT_EQ(kv.LedControl(2), KVAPI_OK);
    // Written through the wide overload and read through the narrow one: both must reach the same
    // item under the same keyword.
    EXPECT_EQ(kv.VpdWrite(u"V9", u"hello"), KVAPI_OK);
    char text[64] = {};
    EXPECT_EQ(kv.VpdRead("V9", text), KVAPI_OK);
    EXPECT_STREQ(text, "hello");
    EXPECT_EQ(kv.VpdDelete(u"V9"), KVAPI_OK);
    EXPECT_EQ(kv.VpdRead("V9", text), KVAPI_E_NOT_FOUND);
    // A keyword of 16 characters is refused as a keyword, which is a different answer from the
    // KVAPI_E_NOT_FOUND of a well-formed one that has no item.
    EXPECT_EQ(kv.VpdDelete(u"ABCDEFGHIJKLMNOP"), KVAPI_E_KEYWORD);
    int64_t ticks = 0;
    int freq = 0;
    EXPECT_EQ(kv.GetRefClkCnt(ticks, freq), KVAPI_OK);
    EXPECT_EQ(freq, 54000000);
    int major = 0, minor = 0, bugfix = 0, build = 0;
    EXPECT_EQ(kv.GetDeviceDriverVersion(major, minor, bugfix, build), KVAPI_OK);
    EXPECT_EQ(major, 4);
    EXPECT_EQ(minor, 28);
    KvDeviceDesc desc;
    EXPECT_EQ(kv.GetDescriptor(desc), KVAPI_OK);
    EXPECT_EQ(desc.m_NumMainPorts, 5);
}

TEST_F(KvDeviceCardTest, PortDescriptorsOfTheDefaultCard)
{
    KvDevice kv;
    ASSERT_EQ(kv.AttachToSerial(m_Card->Card().Fixture().m_Serial), KVAPI_OK);
    int count = -1;
    // A buffer of zero entries fails but still delivers the number of ports, so a caller can ask
    // for the size first and then come back with an array. The -1 set before shows that count was
    // written.
    EXPECT_EQ(kv.GetPortDescriptors(0, count, nullptr), KVAPI_E_BUF_TOO_SMALL);
    EXPECT_EQ(count, 5);
    KvPortDesc descs[5];
    ASSERT_EQ(kv.GetPortDescriptors(5, count, descs), KVAPI_OK);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(descs[i].m_Port, i + 1);
        EXPECT_EQ(descs[i].m_PortType, i < 4 ? KVAPI_PORTTYPE_INPUT : KVAPI_PORTTYPE_OUTPUT);
        // The index counts within a direction: ports 1 to 4 are inputs 0 to 3, and port 5 is
        // output 0 again.
        EXPECT_EQ(descs[i].m_DirIndex, i < 4 ? i : 0);
        EXPECT_EQ(descs[i].m_DvcDesc.m_Serial, m_Card->Card().Fixture().m_Serial);
    }
}

TEST_F(KvDeviceCardTest, SetIoConfigChecksEveryRecordBeforeSendingAll)
{
    KvDevice kv;
    ASSERT_EQ(kv.AttachToSerial(m_Card->Card().Fixture().m_Serial), KVAPI_OK);
    m_Card->ClearTrace();
    auto record = [](int port, int group, int value, int sub) {
        IoConfigItem item;
        item.m_Port = port;
        item.m_Group = group;
        item.m_Value = value;
        item.m_SubValue = sub;
        return item;
    };
    const IoConfigItem good = record(1, KVAPI_IOCONFIG_IOSTD, KVAPI_IOCONFIG_3GSDI, KVAPI_IOCONFIG_1080P50);
    // The good record stands first in each pair. If records were checked and sent one at a time,
    // it would already have gone out when the second one is refused.
    const IoConfigItem refusals[][2] = {
        {good, record(0, KVAPI_IOCONFIG_IOSTD, KVAPI_IOCONFIG_HDSDI, KVAPI_IOCONFIG_1080I50)},
        {good, record(6, KVAPI_IOCONFIG_IOSTD, KVAPI_IOCONFIG_HDSDI, KVAPI_IOCONFIG_1080I50)},
        {good, record(2, KVAPI_IOCONFIG_IOSTD, KVAPI_IOCONFIG_INPUT, -1)},
    };
    // In the order of the pairs: port 0, port 6 on a card with five ports, and a direction given
    // as the value of the IO standard group.
    const KVAPI_RESULT expected[] = {KVAPI_E_NO_SUCH_PORT, KVAPI_E_NO_SUCH_PORT, KVAPI_E_INVALID_ARG};
    for (size_t i = 0; i < std::size(refusals); ++i)
        EXPECT_EQ(kv.SetIoConfig(refusals[i], 2), expected[i]) << i;
    // None of the three batches reached the card, not even with its valid first record.
    EXPECT_EQ(Count(kFnSetIoConfig), 0u);

    // A valid batch goes out as one request, and another facade on the card reads it back.
    const IoConfigItem batch[2] = {good, record(2, KVAPI_IOCONFIG_IOSTD, KVAPI_IOCONFIG_3GSDI, KVAPI_IOCONFIG_1080P50)};
    ASSERT_EQ(kv.SetIoConfig(batch, 2), KVAPI_OK);
    // Two records, one request: the batch is not split by port.
    EXPECT_EQ(Count(kFnSetIoConfig), 1u);
    KvDevice other;
    // A second facade has not seen the SetIoConfig call, so the values it reads must have come by
    // way of the card and not from the first facade's memory.
    ASSERT_EQ(other.AttachToType(2100, 0), KVAPI_OK);
    int value = -1, sub = -1;
    EXPECT_EQ(other.GetIoConfig(2, KVAPI_IOCONFIG_IOSTD, value, sub), KVAPI_OK);
    EXPECT_EQ(value, KVAPI_IOCONFIG_3GSDI);
    EXPECT_EQ(sub, KVAPI_IOCONFIG_1080P50);
}

// --- event subscriptions ---------------------------------------------------------------------------

struct Received {
    // Guards m_Events, which the callback fills on another thread while the test waits or reads
    // its size.
    std::mutex m_Mutex;
    std::condition_variable m_Cv;
    std::vector<uint32_t> m_Events;
    // A static function, so the object arrives through the context pointer given to
    // RegisterCallback. The object has to outlive the subscription; the tests end it with Detach
    // or UnregisterCallback before their Received goes away.
    static void Callback(uint32_t event, const EventArgs* args)
    {
        auto* self = static_cast<Received*>(args->m_pContext);
        std::lock_guard<std::mutex> lock(self->m_Mutex);
        self->m_Events.push_back(event);
        self->m_Cv.notify_all();
    }
    // Waits until at least n events have come, counted from the start and not from this call. The
    // predicate is checked before sleeping, so events that came earlier count as well. After ten
    // seconds without enough of them it returns false.
    bool WaitFor(size_t n)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Cv.wait_for(lock, std::chrono::seconds(10), [&] { return m_Events.size() >= n; });
    }
    size_t Size()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Events.size();
    }
};

TEST_F(KvDeviceCardTest, PortEventsReachTheSubscribersWhoseMaskTakesThem)
{
    KvDevice kv;
    KvDevice second;
    ASSERT_EQ(kv.AttachToSerial(m_Card->Card().Fixture().m_Serial), KVAPI_OK);
    ASSERT_EQ(second.AttachToType(2100, 0), KVAPI_OK);
    // Declared after the facades and so destroyed before them. The Detach and UnregisterCallback
    // calls below therefore have to end the subscriptions before the test returns.
    Received portEvents, genlockEvents, all;
    Subscription* h1 = nullptr;
    Subscription* h2 = nullptr;
    Subscription* h3 = nullptr;
    ASSERT_EQ(kv.RegisterCallback(Received::Callback, &portEvents, 0x10, &h1), KVAPI_OK);
    ASSERT_EQ(kv.RegisterCallback(Received::Callback, &genlockEvents, 0x04, &h2), KVAPI_OK);
    ASSERT_EQ(second.RegisterCallback(Received::Callback, &all, -1, &h3), KVAPI_OK);
    // The mask -1 is not stored as given but turned into the mask of all events.
    EXPECT_EQ(h3->m_Mask, KVAPI_EVENT_MASK_ALL);

    // One facade cannot cancel another's subscription.
    EXPECT_EQ(kv.UnregisterCallback(h3), KVAPI_E_NOT_FOUND);

    // The driver's event type 4 arrives at the callbacks as event 0x10, which the masks 0x10 and
    // -1 take and the mask 0x04 does not.
    Inject(4, 2, 1);
    ASSERT_TRUE(portEvents.WaitFor(1));
    // Two facades on one card are both served by a single injected event.
    ASSERT_TRUE(all.WaitFor(1));
    EXPECT_EQ(portEvents.m_Events[0], 0x10u);
    EXPECT_EQ(all.m_Events[0], 0x10u);

    // After Detach no callback of the facade runs.
    EXPECT_EQ(kv.Detach(), KVAPI_OK);
    // Taken after Detach has returned, so a callback that was still running during it is already
    // counted.
    const size_t before = portEvents.Size();
    Inject(4, 3, 1);
    // The second facade is still subscribed. Its receipt of the second event shows that the event
    // was delivered, so the unchanged count below is not just an event that never came.
    ASSERT_TRUE(all.WaitFor(2));
    EXPECT_EQ(portEvents.Size(), before);
    // Through both injected events the subscriber with the mask 0x04 was not called once.
    EXPECT_EQ(genlockEvents.Size(), 0u);
    EXPECT_EQ(second.UnregisterCallback(h3), KVAPI_OK);
    // The first cancellation has ended the handle, so using it again finds nothing.
    EXPECT_EQ(second.UnregisterCallback(h3), KVAPI_E_NOT_FOUND);
}

// A callback that stays inside until the test lets it go. It sets m_Inside, waits for m_Release
// and then sets m_Finished; the test uses the two flags under the mutex to hold it at a known
// point while Detach is called. The counter and m_Finished are atomic because the test reads them
// without the lock.
struct Blocking {
    std::mutex m_Mutex;
    std::condition_variable m_Cv;
    bool m_Inside = false;
    bool m_Release = false;
    std::atomic<int> m_Calls{0};
    std::atomic<bool> m_Finished{false};
    static void Callback(uint32_t, const EventArgs* args)
    {
        auto* self = static_cast<Blocking*>(args->m_pContext);
        ++self->m_Calls;
        std::unique_lock<std::mutex> lock(self->m_Mutex);
        self->m_Inside = true;
        self->m_Cv.notify_all();
        // wait gives up the mutex while it sleeps, which is what lets the test lock it and set
        // m_Release. The predicate also covers a release that comes before the wait.
        self->m_Cv.wait(lock, [&] { return self->m_Release; });
        self->m_Finished = true;
    }
};

TEST_F(KvDeviceCardTest, DetachWaitsForARunningCallback)
{
    KvDevice kv;
    ASSERT_EQ(kv.AttachToSerial(m_Card->Card().Fixture().m_Serial), KVAPI_OK);
    Blocking blocking;
    Subscription* handle = nullptr;
    ASSERT_EQ(kv.RegisterCallback(Blocking::Callback, &blocking, 0x10, &handle), KVAPI_OK);
    Inject(4, 0, 1);
    {
        std::unique_lock<std::mutex> lock(blocking.m_Mutex);
        // From here on the callback is known to be running and held, so the Detach below meets a
        // callback that has not finished by itself.
        ASSERT_TRUE(blocking.m_Cv.wait_for(lock, std::chrono::seconds(10), [&] { return blocking.m_Inside; }));
    }
    std::atomic<bool> detached{false};
    // Detach runs on its own thread because it does not return while the callback is held, and it
    // is the test thread that releases the callback. Called directly here it would wait for ever.
    std::thread detacher([&] {
        EXPECT_EQ(kv.Detach(), KVAPI_OK);
        // The callback had finished before Detach returned.
        EXPECT_TRUE(blocking.m_Finished.load());
        detached = true;
    });
    {
        // The release may come before or after the other thread has entered Detach. In both cases
        // the callback has to be finished when Detach returns, so the check in the thread does not
        // depend on timing.
        std::lock_guard<std::mutex> lock(blocking.m_Mutex);
        blocking.m_Release = true;
        blocking.m_Cv.notify_all();
    }
    detacher.join();
    EXPECT_TRUE(detached.load());
    const int calls = blocking.m_Calls.load();
    // Uses InjectEvent directly and not Inject: with the only subscription gone there may be no
    // wait to take the event, which Inject would report as a failure after its ten seconds.
    m_Card->InjectEvent(4, 0, 1);
    EXPECT_EQ(blocking.m_Calls.load(), calls);
}

TEST_F(KvDeviceCardTest, FourFacadesAttachSubscribeRefreshAndDetachWhileEventsFlow)
{
    std::atomic<bool> stop{false};
    // Fires events without a pause and ignores how many waits took them, since at times no facade
    // is subscribed. This makes events meet the threads below at arbitrary points of attaching and
    // detaching.
    std::thread events([&] {
        while (!stop.load()) {
            m_Card->InjectEvent(4, 1, 1);
            std::this_thread::yield();
        }
    });
    std::vector<std::thread> users;
    for (int t = 0; t < 4; ++t) {
        users.emplace_back([&] {
            // Lives outside the loop, so it outlasts each round's facade and a late callback still
            // finds it.
            Received received;
            for (int round = 0; round < 20; ++round) {
                KvDevice kv;
                ASSERT_EQ(kv.AttachToSerial(m_Card->Card().Fixture().m_Serial), KVAPI_OK);
                Subscription* handle = nullptr;
                ASSERT_EQ(kv.RegisterCallback(Received::Callback, &received, -1, &handle), KVAPI_OK);
                EXPECT_EQ(kv.Refresh(), KVAPI_OK);
                // Even rounds cancel the subscription themselves and odd rounds leave that to
                // Detach: ten of each per thread, and 80 attach cycles over the four threads.
                if (round % 2 == 0) {
                    EXPECT_EQ(kv.UnregisterCallback(handle), KVAPI_OK);
                }
                EXPECT_EQ(kv.Detach(), KVAPI_OK);
            }
        });
    }
    // The users are joined before stop is set, so events keep flowing until the last facade has
    // detached.
    for (std::thread& u : users)
        u.join();
    stop = true;
    events.join();
    // All facades are gone, so no watcher may remain: one left over would mean that some round did
    // not give back what its subscription had started.
    EXPECT_EQ(GetEventWatcherManager()->GetWatcherCount(), 0u);
}

} // namespace

namespace {

// A facade that shows its cache of port descriptors.
class CacheView : public KvDevice {
public:
    // Ports count from 1 and the array from 0. Only meant for an attached facade and a port that
    // the card has, as nothing checks the number.
    const KvPortDesc& Cached(int port) const { return m_pPortDescs[port - 1]; }
};

// Installs nothing in SetUp: each test calls Install with the card it needs, and a test that wants
// a second card detaches and removes the first one itself.
class KvDeviceFixtureTest : public ::testing::Test {
protected:
    void SetUp() override { RegisterDeviceFamilyScan(KvDeviceFamily::OlderPcie, ScanKvaDevicesFamily); }
    void TearDown() override
    {
        m_Kv.Detach();
        SimHardware::RemoveAll();
        // The adapter source is set for the whole process and not per card, so it is taken back
        // here to keep one test's table out of the next.
        XpSetAdapterSource(nullptr);
    }
    void Install(const SimKvaFixture& fixture)
    {
        ASSERT_TRUE(SimHardware::Install({fixture}));
        m_Card = SimHardware::Card(0);
        ASSERT_EQ(m_Kv.AttachToSerial(fixture.m_Serial), KVAPI_OK);
    }
    // Writes the selector register straight into the simulated register page, past the facade, as
    // if the hardware had changed. It sets the whole 32-bit word to 1 or 0. Install has to come
    // first, since m_Card is empty until then.
    void SetSelector(int port, bool bit0)
    {
        auto* reg = reinterpret_cast<uint32_t*>(m_Card->Card().RegisterPage() + SimKvaAudioSelectorRegister(port));
        *reg = bit0 ? 1u : 0u;
    }

    std::shared_ptr<SimKvaDriver> m_Card;
    // Of the derived type, so that a test can compare the cached descriptors with what the calls
    // answer.
    CacheView m_Kv;
};

TEST_F(KvDeviceFixtureTest, PortTypesFollowTheDirectionEachPortIsSetTo)
{
    Install(SimKvaPortKindsFixture());
    // As the card starts: the configurable ports report the direction they hold.
    const int initial[] = {1, 1, 2, 2, 1, 3, 3};
    for (int port = 1; port <= 7; ++port)
        EXPECT_EQ(m_Kv.GetPortType(port), initial[port - 1]) << port;
    // The numbers just below and above the seven ports answer -1 and not an error code.
    EXPECT_EQ(m_Kv.GetPortType(0), -1);
    EXPECT_EQ(m_Kv.GetPortType(8), -1);

    struct Row {
        int port, value, sub, type;
    } rows[] = {
        {2, KVAPI_IOCONFIG_OUTPUT, KVAPI_IOCONFIG_OUTPUT, KVAPI_PORTTYPE_OUTPUT},
        {3, KVAPI_IOCONFIG_OUTPUT, KVAPI_IOCONFIG_DBLBUF, KVAPI_PORTTYPE_DBLBUF_OUTPUT},
        {4, KVAPI_IOCONFIG_OUTPUT, KVAPI_IOCONFIG_LOOPTHR, KVAPI_PORTTYPE_LOOPTHR_OUTPUT},
        {5, KVAPI_IOCONFIG_DISABLED, -1, KVAPI_PORTTYPE_DISABLED},
        {2, KVAPI_IOCONFIG_INPUT, KVAPI_IOCONFIG_INPUT, KVAPI_PORTTYPE_INPUT},
    };
    // The rows build on each other: port 2 becomes an output and in the last row an input again,
    // so the descriptors read afterwards show it as the second input.
    for (const Row& row : rows) {
        ASSERT_EQ(m_Kv.SetIoConfig(row.port, KVAPI_IOCONFIG_IODIR, row.value, row.sub, -1, -1), KVAPI_OK) << row.port;
        EXPECT_EQ(m_Kv.GetPortType(row.port), row.type) << row.port;
        // The facade's cache follows the change.
        EXPECT_EQ(m_Kv.Cached(row.port).m_PortType, row.type) << row.port;
    }
    KvPortDesc descs[7];
    int count = 0;
    ASSERT_EQ(m_Kv.GetPortDescriptors(7, count, descs), KVAPI_OK);
    // Port 1 is the first input and port 2 the second; port 3 (double-buffered), 4 (loop-through)
    // and 5 (disabled) are neither inputs nor outputs of type 1 or 2.
    const int dirIndexes[] = {0, 1, -1, -1, -1, -1, -1};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(descs[i].m_DirIndex, dirIndexes[i]) << i;
    // As a plain output port 3 counts again. Port 4 is still loop-through, so port 3 is the only
    // one of its kind and gets index 0.
    ASSERT_EQ(m_Kv.SetIoConfig(3, KVAPI_IOCONFIG_IODIR, KVAPI_IOCONFIG_OUTPUT, KVAPI_IOCONFIG_OUTPUT, -1, -1), KVAPI_OK);
    ASSERT_EQ(m_Kv.GetPortDescriptors(7, count, descs), KVAPI_OK);
    EXPECT_EQ(descs[2].m_DirIndex, 0);
}

TEST_F(KvDeviceFixtureTest, IpPortsGetTheAddressesOfTheirAdapter)
{
    // The adapter behind port 7: an IPv4 address, no link-local address, a unique-local one.
    auto table = std::make_shared<XpAdapterTable>();
    XpAdapterInfo adapter;
    adapter.name = "simnet0";
    adapter.index = 7;
    // The MAC is what ties this adapter to port 7: it is the same constant that the port's
    // descriptor shows below.
    std::memcpy(adapter.mac, kSimKvaIpPortMac.data(), 6);
    adapter.macLength = 6;
    adapter.ethernet = true;
    adapter.adminUp = true;
    adapter.operState = XP_OPER_UP;
    adapter.physical = true;
    XpAdapterAddress v4;
    const uint8_t a4[4] = {192, 168, 5, 7};
    std::memcpy(v4.addr, a4, 4);
    v4.prefix = 24;
    XpAdapterAddress ula;
    ula.ipv6 = true;
    // An IPv6 address starting with 0xFD is a unique-local one; a link-local one would start with
    // 0xFE 0x80.
    ula.addr[0] = 0xFD;
    ula.addr[15] = 0x05;
    ula.prefix = 64;
    adapter.addresses = {v4, ula};
    table->SetAdapters({adapter});
    // Set before the card is attached, so that the attach and the later descriptor call both see
    // the same adapters.
    XpSetAdapterSource(table);

    Install(SimKvaPortKindsFixture());
    KvPortDesc descs[7];
    int count = 0;
    ASSERT_EQ(m_Kv.GetPortDescriptors(7, count, descs), KVAPI_OK);

    // Port 6 has no MAC: its IP fields stay zero.
    const KvPortDesc& unset = descs[5];
    EXPECT_EQ(unset.m_PortType, KVAPI_PORTTYPE_IP);
    EXPECT_EQ(unset.m_IpCfgWord, 0);
    for (const auto& slot : unset.m_IpAddrs)
        for (uint8_t b : slot)
            EXPECT_EQ(b, 0);
    // A port without a MAC shows six 0xFF bytes, not zeros, while its address fields are zero.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(unset.m_MacBlock[i], 0xFF);

    const KvPortDesc& ip = descs[6];
    EXPECT_EQ(std::memcmp(ip.m_MacBlock, kSimKvaIpPortMac.data(), 6), 0);
    uint8_t word[4];
    // The word is compared as bytes in memory, where the first byte of the address comes first.
    // Comparing it as a number would depend on the byte order of the machine.
    std::memcpy(word, &ip.m_IpCfgWord, 4);
    EXPECT_EQ(std::memcmp(word, a4, 4), 0);
    // The missing link-local address leaves its slot to the unique-local one.
    EXPECT_EQ(std::memcmp(ip.m_IpAddrs[0], ula.addr, 16), 0);
    // Non-IP ports never get IP fields.
    EXPECT_EQ(descs[0].m_IpCfgWord, 0);

    // The PHY speed of an IP port goes to the card; other ports and speeds are refused first.
    m_Card->ClearTrace();
    // Port 7 is an IP port, so here it is the speed 7 that is refused. The next call has a valid
    // speed but a port that is not IP, and gets a different error.
    EXPECT_EQ(m_Kv.SetIpPhySpeed(7, true, 7), KVAPI_E_INVALID_ARG);
    EXPECT_EQ(m_Kv.SetIpPhySpeed(1, true, 2), KVAPI_E_INVALID_TSTYPE);
    bool enabled = false;
    int speed = -1;
    EXPECT_EQ(m_Kv.GetIpPhySpeed(2, enabled, speed), KVAPI_E_INVALID_TSTYPE);
    // The three refusals were decided in the facade: no request went to the card for them.
    EXPECT_TRUE(m_Card->Trace().empty());
    EXPECT_EQ(m_Kv.SetIpPhySpeed(7, true, 2), KVAPI_OK);
    EXPECT_EQ(m_Kv.GetIpPhySpeed(7, enabled, speed), KVAPI_OK);
    // enabled was false and speed -1 before the call, so both values were really read back.
    EXPECT_TRUE(enabled);
    EXPECT_EQ(speed, 2);
}

TEST_F(KvDeviceFixtureTest, AudioSelectorStateOfTheEncoderCards)
{
    Install(SimKvaEncoderFixture(2993));
    int state = -1;
    // On this type one selector decides, that of port 3, and the state is the inverse of its bit:
    // 1 gives 0, and 0 gives 1.
    SetSelector(3, true);
    ASSERT_EQ(m_Kv.GetAudioSelectorState(state), KVAPI_OK);
    EXPECT_EQ(state, 0);
    SetSelector(3, false);
    ASSERT_EQ(m_Kv.GetAudioSelectorState(state), KVAPI_OK);
    EXPECT_EQ(state, 1);
    // Both steps are needed before the next Install: an attached facade refuses a second attach,
    // and the new card has to become card 0.
    m_Kv.Detach();
    SimHardware::RemoveAll();

    Install(SimKvaEncoderFixture(2994));
    // Here two selectors count, those of ports 4 and 5. The state is 0 only with both bits set;
    // the other three combinations give 1. All four are run, so a version that looked at one port
    // only would fail.
    for (const auto& [four, five, expected] : {std::tuple{true, true, 0}, std::tuple{false, true, 1},
                                               std::tuple{true, false, 1}, std::tuple{false, false, 1}}) {
        SetSelector(4, four);
        SetSelector(5, five);
        ASSERT_EQ(m_Kv.GetAudioSelectorState(state), KVAPI_OK);
        EXPECT_EQ(state, expected) << four << five;
    }
}

} // namespace
