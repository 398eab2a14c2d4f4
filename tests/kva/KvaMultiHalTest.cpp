// A card made of two PCIe functions (functions 0 and 2 of three; function 1 has no driver instance)
// against the simulated hardware: how the scan groups its instances, the layout and port map of the
// multi-function HAL, every forwarding rule seen in the card's traces and pages, IO configuration and
// property rewriting across the functions, events and port HALs.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <kvapi/IoConfigItem.h>
#include <kvapi/KvIoConfigList.h>

#include "device/KvEventWatcher.h"
#include "device/KvaDevice.h"
#include "device/KvaMultiHal.h"
#include "device/ScanKvaDevices.h"
#include "drivers/kva/SimKvaDriver.h"
#include "hw/SimHardware.h"
#include "os/Xp.h"
#include "startup/KvProcessTables.h"

namespace {

// The tests install simulated cards, open a KvaMultiHal over some of their driver instances and
// judge each call by which card's trace or register page changed. Function() and Single() build
// the fixtures, ClearTraces() and Reached() bracket the calls under test, and TotalOpenHandles()
// shows whether handles were closed. Three numberings meet here and must be kept apart: driver
// instance (equal to the simulated card's index), function number on the split card, and port.
// Ports are 0-based in HAL calls but 1-based in the port map fixture, in IO configuration items
// and in delivered events.
constexpr int64_t kCardId = 0x0123456789ABCDEFll;
constexpr int kSplitType = 2150;
constexpr int64_t kSplitSerial = 2150000000;

// One function of the split card: function 0 holds card ports 1-2, the absent function 1 card port 3,
// function 2 card ports 4-6 (two inputs and an output that can double-buffer and fail safe).
SimKvaFixture Function(int index, int function)
{
    // The index is the driver instance and the function is the position on the split card. They
    // differ when fewer cards are installed, as in FrameModeNeedsMatrixPorts, where function 2 is
    // instance 1.
    SimKvaFixture f = SimKvaDefaultFixture(index);
    f.m_TypeNumber = kSplitType;
    f.m_Function = function;
    // Both functions carry the same identifier, while the single cards keep that of the default
    // fixture.
    f.m_CardId = kCardId;
    // Both places of the identifier in the register page.
    f.m_CardIdSelector = function == 0 ? 0 : 0xCE58E5u;
    // Only function 0 carries the serial, so a scan that finds kSplitSerial got it from the main
    // function.
    f.m_Serial = function == 0 ? kSplitSerial : 0;
    f.m_PciIds = {0xA001, 0xA002, 0xA003, 0xA004};
    f.m_PciBus = 7;
    f.m_PciSlot = 1;
    // The outer position is the function number and each pair is card port, then port on that
    // function, both 1-based. {5, 2} under function 2 therefore becomes 0-based card port 4,
    // sub-device 2, sub-port 1 in the HAL.
    f.m_SubDvcPortMap = {{{1, 1}, {2, 2}}, {{3, 1}}, {{4, 1}, {5, 2}, {6, 3}}};
    // The port counts must agree with the map above: two entries for function 0 and three for
    // function 2.
    f.m_Ports.resize(function == 0 ? 2 : 3);
    if (function == 2) {
        SimKvaPortFixture out;
        out.m_Output = true;
        out.m_Caps = SimKvaDefaultOutputCaps() | KvCaps(KVAPI_CAP_DBLBUF) | KvCaps(KVAPI_CAP_FAILSAFE);
        f.m_Ports[2] = out;
        // Port 1 of function 2 is card port 5. It gets the double-buffer capability as well
        // because DoubleBufferedOutputStaysOnItsFunction names it as the partner of the output on
        // card port 6.
        f.m_Ports[1].m_Caps |= KvCaps(KVAPI_CAP_DBLBUF);
    }
    return f;
}

// The default type 2100 differs from kSplitType, so a scan by type can pick out the single cards
// alone.
SimKvaFixture Single(int index, int type = 2100)
{
    SimKvaFixture f = SimKvaDefaultFixture(index);
    f.m_TypeNumber = type;
    return f;
}

// Opening a HAL leaves requests in the traces too, so tests call this after OpenMulti() or
// PortHal() and before the calls they want to observe.
void ClearTraces()
{
    for (size_t i = 0; i < SimHardware::CardCount(); ++i)
        SimHardware::Card(static_cast<int>(i))->ClearTrace();
}

// Every traced request of every card since the last clear: (card index, function, port word).
struct Reach {
    // Index in the Install() list, not the function number. In the default setup the two happen to
    // match for the split card: 0 and 2.
    int m_Card;
    // The number of the driver request, such as 3117, and not a PCIe function.
    int m_Function;
    // The port in the function's own 0-based numbering, or -1 when the request concerns no single
    // port.
    int m_Port;
    bool operator==(const Reach&) const = default;
};

// Entries are grouped by card index and keep the trace order only within one card. An expected
// list such as card 0 then card 2 therefore does not show which of the two was asked first.
std::vector<Reach> Reached()
{
    std::vector<Reach> out;
    for (size_t i = 0; i < SimHardware::CardCount(); ++i) {
        for (const SimKvaTraceEntry& e : SimHardware::Card(static_cast<int>(i))->Trace())
            out.push_back({static_cast<int>(i), e.m_Function, e.m_Port});
    }
    return out;
}

// Sums over every installed card, so a handle left open on a single card also shows. An open split
// device counts two, one for each function that has an instance.
int TotalOpenHandles()
{
    int n = 0;
    for (size_t i = 0; i < SimHardware::CardCount(); ++i)
        n += SimHardware::Card(static_cast<int>(i))->OpenHandles();
    return n;
}

class KvaMultiHalTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { KvapiInitProcessTables(); }
    // The split card's instances interleave with two single cards: 0 = function 0, 1 = single,
    // 2 = function 2, 3 = single.
    void SetUp() override
    {
        // The position in this list is the card index used throughout. With a single card between
        // the two functions, a grouping that looked only at neighbouring instances would fail.
        ASSERT_TRUE(SimHardware::Install({Function(0, 0), Single(1), Function(2, 2), Single(3)}));
    }
    void TearDown() override
    {
        // The HAL has to go while its simulated cards still exist. Left to the member's
        // destructor, it would close only after RemoveAll().
        m_Multi.reset();
        SimHardware::RemoveAll();
    }
    // Takes driver instance numbers, not function numbers. A second call replaces the previous
    // HAL, which is destroyed once the new object has been constructed. The ASSERT leaves only
    // this helper, so on a failed open the test body still runs on.
    void OpenMulti(std::vector<int> instances = {0, 2})
    {
        m_Multi = std::make_unique<KvaMultiHal>();
        ASSERT_EQ(m_Multi->OpenMulti(std::move(instances)), KVAPI_OK);
    }
    // Opens a HAL for a 0-based card port and hands its ownership to the caller. The check is an
    // EXPECT because ASSERT cannot be used in a function that returns a value; on failure the
    // result may be a null pointer. The static_cast relies on OpenInstance() creating the same
    // class as the HAL it is called on.
    std::unique_ptr<KvaMultiHal> PortHal(int cardPort, int flags = 0)
    {
        IKvHal* raw = nullptr;
        EXPECT_EQ(m_Multi->OpenInstance(&raw, cardPort, flags), KVAPI_OK);
        return std::unique_ptr<KvaMultiHal>(static_cast<KvaMultiHal*>(raw));
    }
    std::unique_ptr<KvaMultiHal> m_Multi;
};

TEST_F(KvaMultiHalTest, ScanListsTheSplitCardOnceBetweenTheOthers)
{
    KvDeviceDesc descs[4];
    int count = 0, typeCounter = 0;
    ASSERT_EQ(KVAPI_OK, ScanKvaDevices(0, 0, 4, count, descs, nullptr, -1, -1, -1, 0, typeCounter, -1, false));
    ASSERT_EQ(count, 3);
    EXPECT_EQ(descs[0].m_Serial, kSplitSerial);
    EXPECT_EQ(descs[0].m_TypeNumber, kSplitType);
    // Two, one and three ports: the port of the function without an instance is counted too.
    EXPECT_EQ(descs[0].m_NumPorts, 6);
    EXPECT_EQ(descs[0].m_Id0, 0xA001);
    EXPECT_EQ(descs[0].m_Id3, 0xA003);
    EXPECT_EQ(descs[1].m_Serial, Single(1).m_Serial);
    EXPECT_EQ(descs[2].m_Serial, Single(3).m_Serial);
    EXPECT_EQ(TotalOpenHandles(), 0);

    // A capacity of one: the first descriptor and the full count.
    KvDeviceDesc one[2];
    // The array has two elements although the capacity passed is one, so a write past the capacity
    // would show in the second, which must still equal a default descriptor.
    EXPECT_EQ(KVAPI_E_BUF_TOO_SMALL, ScanKvaDevices(0, 0, 1, count, one, nullptr, -1, -1, -1, 0, typeCounter, -1, false));
    EXPECT_EQ(count, 3);
    EXPECT_EQ(one[0].m_Serial, kSplitSerial);
    EXPECT_EQ(one[1].m_Serial, KvDeviceDesc{}.m_Serial);

    // Mode 3, index 1: the second card of the type, past the split card's further function.
    IDevice* dev = nullptr;
    // The index is 0-based among cards of type 2100: instance 1 is index 0 and instance 3 is index
    // 1.
    ASSERT_EQ(KVAPI_OK, ScanKvaDevices(3, 0, 0, count, nullptr, &dev, -1, -1, 2100, 1, typeCounter, -1, false));
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(dev->Serial(), Single(3).m_Serial);
    // A result of 0 means this was the last reference, so the scan kept none of its own.
    EXPECT_EQ(dev->Release(), 0);

    // By serial: the device over both functions, one reference, two handles.
    ASSERT_EQ(KVAPI_OK, ScanKvaDevices(1, 0, 0, count, nullptr, &dev, -1, -1, -1, 0, typeCounter, kSplitSerial, false));
    auto* kva = dynamic_cast<KvaDevice*>(dev);
    ASSERT_NE(kva, nullptr);
    // The count covers the whole card, including function 1, while only two handles are open.
    EXPECT_EQ(kva->GetHwFuncCount(), 3);
    EXPECT_EQ(TotalOpenHandles(), 2);
    EXPECT_EQ(dev->Release(), 0);
    EXPECT_EQ(TotalOpenHandles(), 0);
}

TEST_F(KvaMultiHalTest, FunctionsSpreadByNumberWhateverTheirOrder)
{
    // The second order lists the main function last. The checks are the same for both, so a
    // sub-HAL's place must come from the function number its instance reports and not from its
    // place in the list.
    for (const std::vector<int>& order : {std::vector<int>{0, 2}, std::vector<int>{2, 0}}) {
        OpenMulti(order);
        EXPECT_EQ(m_Multi->GetFunctionCount(), 3);
        EXPECT_FALSE(m_Multi->IsComplete());
        ASSERT_NE(m_Multi->GetSubHal(0), nullptr);
        // A function without an instance keeps its slot as a null pointer, so code that walks the
        // sub-HALs must test each one before use.
        EXPECT_EQ(m_Multi->GetSubHal(1), nullptr);
        ASSERT_NE(m_Multi->GetSubHal(2), nullptr);
        EXPECT_EQ(m_Multi->GetSubHal(0)->GetInfoSubDevice(), 0);
        EXPECT_EQ(m_Multi->GetSubHal(2)->GetInfoSubDevice(), 2);
        const auto& map = m_Multi->GetCardPortMap();
        ASSERT_EQ(map.size(), 6u);
        // Card port 3 stays in the map although its function is missing. This keeps the later
        // indexes equal to the card's port numbers.
        EXPECT_EQ(map[2].m_SubDevice, 1);
        EXPECT_EQ(map[5].m_SubDevice, 2);
        EXPECT_EQ(map[5].m_SubPort, 2);
        // FindPort() maps the other way, from function and its port to card port: the fixture pair
        // {5, 2} gives 4. A pair that is not in the map gives -1.
        EXPECT_EQ(m_Multi->FindPort(2, 1), 4);
        EXPECT_EQ(m_Multi->FindPort(1, 5), -1);
        EXPECT_EQ(m_Multi->GetCardTypeNumber(), kSplitType);
        // The HAL base keeps its own type number unset, so its bodies take their general branch.
        EXPECT_EQ(m_Multi->GetTypeNumber(), -1);
    }
    // A device over it is partial: one function of the card has no instance.
    auto* dev = new KvaDevice(m_Multi.release());
    EXPECT_EQ(dev->Init(), KVAPI_OK_PARTIAL_DEV);
    EXPECT_EQ(dev->GetHwFuncCount(), 3);
    // The device took over the released HAL, so dropping its last reference also has to close both
    // function handles.
    EXPECT_EQ(dev->Release(), 0);
    EXPECT_EQ(TotalOpenHandles(), 0);
}

TEST_F(KvaMultiHalTest, BadOpensCloseEverything)
{
    // One object goes through all the failed opens, so each must leave it closed and ready for the
    // next attempt.
    KvaMultiHal multi;
    EXPECT_EQ(multi.OpenMulti({}), KVAPI_E_INVALID_ARG);
    // Two instances that both claim function 0, or no function 0 at all.
    EXPECT_EQ(multi.OpenMulti({0, 0}), KVAPI_E_DEV_DRIVER);
    // Instance 2 is function 2, so this list has no main function. Instance 1, tried below, is a
    // single card.
    EXPECT_EQ(multi.OpenMulti({2}), KVAPI_E_DEV_DRIVER);
    EXPECT_EQ(TotalOpenHandles(), 0);
    // A main function whose port map comes back empty leaves nothing to forward to.
    EXPECT_EQ(multi.OpenMulti({1}), KVAPI_E_DEV_DRIVER);
    EXPECT_EQ(TotalOpenHandles(), 0);

    // Not open: every forward refuses, the value-returning ones with their neutral value.
    int a = 0, b = 0;
    bool f = false;
    EXPECT_EQ(multi.GetRxFlags(a, b), KVAPI_E_NOT_INITIALIZED);
    EXPECT_EQ(multi.GetRxLock(0, f, f), KVAPI_E_NOT_INITIALIZED);
    EXPECT_EQ(multi.GetDriverVersion(a, a, a, a), KVAPI_E_NOT_INITIALIZED);
    EXPECT_EQ(multi.SubscribeEvents(-1), KVAPI_E_NOT_INITIALIZED);
    EXPECT_EQ(multi.I2CReadDevice(0x50, nullptr, 0, -1), KVAPI_E_NOT_INITIALIZED);
    EXPECT_EQ(multi.SetFrameMode(1), KVAPI_E_NOT_INITIALIZED);
    EXPECT_EQ(multi.GetVpdMaxKeywordLen(), -1);
    EXPECT_EQ(multi.GetFunctionCount(), 0);
    EXPECT_FALSE(multi.IsComplete());
    IKvHal* other = nullptr;
    EXPECT_EQ(multi.OpenInstance(&other, -1, 0), KVAPI_E_NOT_INITIALIZED);
}

TEST_F(KvaMultiHalTest, PortsOfTheMissingFunctionAndOutsideTheCardSendNothing)
{
    OpenMulti();
    ClearTraces();
    bool x = false;
    int a = 0;
    KvaPortStatus st;
    int v = 0, p = 0, e = 0, l = 0;
    IKvHal* other = nullptr;
    // Index 2 is card port 3 on the missing function, 6 is the first index past the six ports, 77
    // lies far outside and -5 is negative without being the whole-card value -1.
    for (int port : {2, 6, 77, -5}) {
        SCOPED_TRACE(port);
        EXPECT_EQ(m_Multi->GetRxLock(port, x, x), KVAPI_E_NO_SUCH_PORT);
        EXPECT_EQ(m_Multi->I2CLock(port, 10), KVAPI_E_NO_SUCH_PORT);
        EXPECT_EQ(m_Multi->GetPortStatus(port, st), KVAPI_E_NO_SUCH_PORT);
        EXPECT_EQ(m_Multi->DetectVidStd(port, v, p, e, l), KVAPI_E_NO_SUCH_PORT);
        EXPECT_EQ(m_Multi->OpenInstance(&other, port, 0), KVAPI_E_NO_SUCH_PORT);
        // IO configuration items count ports from 1, hence the added one: index 2 becomes card
        // port 3.
        IoConfigItem item{port + 1, KVAPI_IOCONFIG_IOSTD, -1, -1, -1, -1};
        EXPECT_NE(m_Multi->GetIoConfig(&item, 1), KVAPI_OK);
        int64_t value = 0;
        // Index 2 is replaced by 6 here because a capability asked of the missing function can be
        // answered with 0, as CardPropertiesCrossTheFunctions shows, so it does not belong with
        // the refused ports.
        EXPECT_EQ(m_Multi->GetPropertyValue("CAP_INPUT", port == 2 ? 6 : port, -1, -1, 0, 0, -1, 1, value),
                  KVAPI_E_NO_SUCH_PORT);
    }
    (void)a;
    // The traces were cleared once before the loop, so this covers all the calls for all four
    // ports, on the single cards as well.
    EXPECT_TRUE(Reached().empty());
    EXPECT_EQ(other, nullptr);
}

TEST_F(KvaMultiHalTest, CardPropertiesCrossTheFunctions)
{
    OpenMulti();
    int64_t value = -1;
    // Function 0 reports its own two ports; the card has six.
    ASSERT_EQ(m_Multi->GetSubHal(0)->GetPropertyValue("PORT_COUNT", -1, -1, 0, 0, 0, -1, 1, value), KVAPI_OK);
    EXPECT_EQ(value, 2);
    for (const char* name : {"PORT_COUNT", "MAIN_PORT_COUNT"}) {
        // Reset before each name so that a 6 left from the previous round cannot pass for an
        // answer.
        value = -1;
        EXPECT_EQ(m_Multi->GetPropertyValue(name, -1, -1, -1, 0, 0, -1, 1, value), KVAPI_OK);
        EXPECT_EQ(value, 6);
        // Naming the card's own type must give the same total as leaving it at -1.
        EXPECT_EQ(m_Multi->GetPropertyValue(name, -1, kSplitType, -1, 0, 0, -1, 1, value), KVAPI_OK);
        EXPECT_EQ(value, 6);
    }
    // The missing function: no capabilities, nothing else known; past the card an internal fault.
    value = -1;
    // After the name come port, type and sub-device. Sub-device 1 exists on the card but has no
    // instance, so its capability reads 0 with success; sub-device 3 lies past the three functions
    // and is an error.
    EXPECT_EQ(m_Multi->GetPropertyValue("CAP_HDSDI", 0, kSplitType, 1, 0, 0, -1, 1, value), KVAPI_OK);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(m_Multi->GetPropertyValue("REGISTERS_RX", 0, kSplitType, 1, 0, 0, -1, 1, value), KVAPI_E_NOT_FOUND);
    EXPECT_EQ(m_Multi->GetPropertyValue("CAP_HDSDI", 0, kSplitType, 3, 0, 0, -1, 1, value), KVAPI_E_INTERNAL);

    // A card port's property is asked of function 0 for the owning function's port.
    ClearTraces();
    value = -1;
    // Index 5 is card port 6, which the map turns into sub-device 2, port 2. These are the words
    // checked in the first trace entry below.
    ASSERT_EQ(m_Multi->GetPropertyValue("CAP_OUTPUT", 5, -1, -1, 0, 0, -1, 1, value), KVAPI_OK);
    EXPECT_EQ(value, 1);
    ASSERT_EQ(m_Multi->GetPropertyValue("CAP_OUTPUT", 0, -1, -1, 0, 0, -1, 1, value), KVAPI_OK);
    EXPECT_EQ(value, 0);
    const std::vector<SimKvaTraceEntry> trace = SimHardware::Card(0)->Trace();
    ASSERT_EQ(trace.size(), 2u);
    EXPECT_EQ(trace[0].m_Words[0], kSplitType);
    EXPECT_EQ(trace[0].m_Words[1], 2);  // the sub-device
    EXPECT_EQ(trace[0].m_Words[5], 2);  // its port
    // Function 2's driver is not asked even about its own port; the request goes through function
    // 0 with the sub-device named in it.
    EXPECT_TRUE(SimHardware::Card(2)->Trace().empty());
}

TEST_F(KvaMultiHalTest, DoubleBufferedOutputStaysOnItsFunction)
{
    OpenMulti();
    ClearTraces();
    // Card port 6 pairs with card port 1, which lies on function 0.
    IoConfigItem across{6, KVAPI_IOCONFIG_IODIR, KVAPI_IOCONFIG_OUTPUT, KVAPI_IOCONFIG_DBLBUF, 1, -1};
    EXPECT_EQ(m_Multi->SetIoConfig(&across, 1), KVAPI_E_CONFIG);
    IoConfigItem outside = across;
    // Card port 9 does not exist. It is refused with the same code as a partner on another
    // function.
    outside.m_Param1 = 9;
    EXPECT_EQ(m_Multi->SetIoConfig(&outside, 1), KVAPI_E_CONFIG);
    // Both refusals come before any request, so no function is left half configured.
    EXPECT_TRUE(Reached().empty());

    IoConfigItem within = across;
    // Card port 5 lies on function 2 like the output itself, so the pair can be sent to one
    // driver.
    within.m_Param1 = 5;
    ASSERT_EQ(m_Multi->SetIoConfig(&within, 1), KVAPI_OK);
    ASSERT_EQ(SimHardware::Card(2)->Trace().size(), 1u);
    EXPECT_TRUE(SimHardware::Card(0)->Trace().empty());
    SimKvaIoConfig stored;
    // Driver port 2 is card port 6. Its partner went in as card port 5, is port 2 on the function
    // and is stored 0-based as 1.
    ASSERT_EQ(SimHardware::Card(2)->Card().GetIoConfig(2, KVAPI_IOCONFIG_IODIR, stored), kSimKvaOk);
    EXPECT_EQ(stored.m_Param1, 1);  // the function's own port numbering, 0-based in the driver

    IoConfigItem read{6, KVAPI_IOCONFIG_IODIR, -1, -1, -1, -1};
    ASSERT_EQ(m_Multi->GetIoConfig(&read, 1), KVAPI_OK);
    EXPECT_EQ(read.m_Port, 6);
    EXPECT_EQ(read.m_SubValue, KVAPI_IOCONFIG_DBLBUF);
    // Reading reverses the rewriting: the stored 1 on function 2 comes back as card port 5, so
    // what was written can be written again unchanged.
    EXPECT_EQ(read.m_Param1, 5);
}

TEST_F(KvaMultiHalTest, SubDeviceArgumentsAndRegisters)
{
    OpenMulti();
    ClearTraces();
    uint8_t bytes[4] = {};
    // For I2C a sub-device of -1 means function 0. The sub-device register calls further down
    // refuse -1 instead.
    ASSERT_EQ(m_Multi->I2CReadDevice(0x50, bytes, 4, -1), KVAPI_OK);
    EXPECT_EQ(Reached(), (std::vector<Reach>{{0, 3104, -1}}));
    ClearTraces();
    ASSERT_EQ(m_Multi->I2CReadDevice(0x50, bytes, 4, 2), KVAPI_OK);
    EXPECT_EQ(Reached(), (std::vector<Reach>{{2, 3104, -1}}));
    // Sub-device 1 has no instance and 3 is past the card; both give the same error here, unlike
    // the property calls.
    EXPECT_EQ(m_Multi->I2CReadDevice(0x50, bytes, 4, 1), KVAPI_E_NO_SUCH_DEVICE);
    EXPECT_EQ(m_Multi->I2CReadDevice(0x50, bytes, 4, 3), KVAPI_E_NO_SUCH_DEVICE);

    uint32_t v = 0;
    EXPECT_EQ(m_Multi->ReadSubDvcRegister(0x100, v, -1), KVAPI_E_NO_SUCH_DEVICE);
    EXPECT_EQ(m_Multi->WriteSubDvcRegister(0x40, 7, 1), KVAPI_E_NO_SUCH_DEVICE);
    ASSERT_EQ(m_Multi->WriteSubDvcRegister(0x40, 0x55, 2), KVAPI_OK);
    EXPECT_EQ(SimHardware::Card(2)->Card().ReadRegister(0x40), 0x55u);
    EXPECT_EQ(SimHardware::Card(0)->Card().ReadRegister(0x40), 0u);
    // The arguments are offset, mask, shift, value and sub-device. The value 3 shifted by 8 gives
    // 0x300 in function 0's register, which was 0 before.
    ASSERT_EQ(m_Multi->WriteSubDvcRegisterField(0x40, 0xF00, 8, 3, 0), KVAPI_OK);
    EXPECT_EQ(SimHardware::Card(0)->Card().ReadRegister(0x40), 0x300u);
    // Function 2 still holds 0x55 at this offset: 0x55 & 0xF0 is 0x50, shifted right by 4 gives 5.
    // A read from function 0 would give 0.
    ASSERT_EQ(m_Multi->ReadSubDvcRegisterField(0x40, 0xF0, 4, v, 2), KVAPI_OK);
    EXPECT_EQ(v, 5u);
}

TEST_F(KvaMultiHalTest, PortEventOfTheFurtherFunctionCarriesTheCardPort)
{
    OpenMulti();
    IKvHal* raw = nullptr;
    ASSERT_EQ(m_Multi->OpenInstance(&raw, -1, 1), KVAPI_OK);
    std::unique_ptr<IKvHal> events(raw);
    ASSERT_EQ(events->SubscribeEvents(-1), KVAPI_OK);
    std::unique_ptr<IXpAsyncIoCtl> request(GetXp()->CreateAsyncIoCtl());
    // On a split card this index holds the function number, not a port. It selects the driver that
    // gets the request and, when the event is decoded, the function whose ports are translated.
    request->SetPortIndex(2);
    ASSERT_EQ(events->GetEventRequest(request.get()), KVAPI_OK);
    ASSERT_TRUE(KvapiSucceeded(events->IoCtlAsync(request.get())));
    // The request is already waiting on function 2 at this point. The injected port 1 is 0-based
    // on that function, the pair {5, 2} in the map.
    ASSERT_EQ(SimHardware::Card(2)->InjectEvent(4, 1, 7), 1);
    ASSERT_EQ(events->WaitAsync(request.get()), KVAPI_OK);
    int kind = 0, value = 0, value2 = 0;
    ASSERT_EQ(events->DecodeEvent(request.get(), kind, value, value2), KVAPI_OK);
    EXPECT_EQ(kind, 16);
    EXPECT_EQ(value, 5);  // function 2's second port is card port 5
    EXPECT_EQ(value2, 7);

    // A record naming the missing function, or none of the card's.
    request->SetPortIndex(1);
    // The three calls report a bad function index with different codes: decoding and sending
    // differ for the missing function 1, and preparing a request for 3, past the card, is an
    // internal error.
    EXPECT_EQ(events->DecodeEvent(request.get(), kind, value, value2), KVAPI_E_NO_SUCH_DEVICE);
    EXPECT_EQ(events->IoCtlAsync(request.get()), KVAPI_E_NO_SUCH_PORT);
    request->SetPortIndex(3);
    EXPECT_EQ(events->GetEventRequest(request.get()), KVAPI_E_INTERNAL);
    events->UnsubscribeEvents();
}

TEST_F(KvaMultiHalTest, PortHalReachesTheOwningFunctionWithItsPort)
{
    OpenMulti();
    std::unique_ptr<KvaMultiHal> port = PortHal(4);  // card port 5: function 2, port 1
    EXPECT_EQ(port->GetOwnPort(), 4);
    ASSERT_NE(port->GetSubHal(2), nullptr);
    // Only the owning function's sub-HAL is bound to a port; function 0's is opened for the whole
    // card and serves the card-wide calls.
    EXPECT_EQ(port->GetSubHal(2)->GetPort(), 1);
    EXPECT_EQ(port->GetSubHal(0)->GetPort(), -1);
    ClearTraces();
    int a = 0, b = 0;
    ASSERT_EQ(port->GetRxFlags(a, b), KVAPI_OK);
    EXPECT_EQ(Reached(), (std::vector<Reach>{{2, 3117, 1}}));
    ASSERT_EQ(port->SetRxB4(1), KVAPI_OK);
    EXPECT_EQ(SimHardware::Card(2)->Card().ReadRegister(SimKvaRxBlock(1) + 4) & 0x10, 0x10u);
    // Function 0 has a second RX block at the same offset, so a write sent to the wrong function
    // would show here.
    EXPECT_EQ(SimHardware::Card(0)->Card().ReadRegister(SimKvaRxBlock(1) + 4) & 0x10, 0u);
}

// One row per operation, grouped by rule: the request each call sends shows which card's driver it
// reached and for which port; operations that are not offered reach none.
TEST_F(KvaMultiHalTest, ForwardingRules)
{
    OpenMulti();
    std::unique_ptr<KvaMultiHal> port = PortHal(4);  // own port: function 2, port 1
    KvaMultiHal& card = *m_Multi;
    int a = 0, b = 0, c = 0, d = 0;
    bool x = false, y = false;
    int64_t v64 = 0;
    uint8_t bytes[8] = {};
    char text[16] = {};
    KvaPortStatus st;
    KvaDeviceInfo info;
    std::vector<int> modes;
    std::vector<std::string> paths;
    std::vector<SubDvcPortMapEntry> map;
    // One operation and the exact requests it may cause on all cards. An empty m_Reached marks an
    // operation that is not offered, which must also return KVAPI_E_NOT_SUPPORTED.
    struct Row {
        const char* m_Rule;
        const char* m_Name;
        std::function<KVAPI_RESULT()> m_Call;
        std::vector<Reach> m_Reached;
    };
    // Rows run in order on shared HALs, so order matters where one undoes another: a lock comes
    // before its unlock and taking exclusive access before giving it back. With a port argument
    // the expected port is the translated one: card port index 3 arrives at function 2 as 0, and 5
    // as 2. SetFailsafeAlive(2) is different, as its argument reaches the own function unchanged.
    const std::vector<Row> rows = {
        {"own port", "GetRxFlags", [&] { return port->GetRxFlags(a, b); }, {{2, 3117, 1}}},
        {"own port", "GetTxFlags", [&] { return port->GetTxFlags(a, b); }, {{2, 3116, 1}}},
        {"own port", "ClearRxFlags", [&] { return port->ClearRxFlags(0xFF); }, {{2, 3117, 1}}},
        {"own port", "ClearTxFlags", [&] { return port->ClearTxFlags(0xFF); }, {{2, 3116, 1}}},
        {"own port", "GetTsRateBps", [&] { return port->GetTsRateBps(a); }, {{2, 3117, 1}}},
        {"own port", "SetFailsafeAliveOwn", [&] { return port->SetFailsafeAliveOwn(); }, {{2, 3116, 1}}},
        {"own port", "SetFailsafeAlive", [&] { return port->SetFailsafeAlive(2); }, {{2, 3116, 2}}},
        {"own port", "GetFailsafeInfoOwn", [&] { return port->GetFailsafeInfoOwn(x, a, y); }, {{2, 3116, 1}}},
        {"own port", "ExclusiveAccess take", [&] { return port->ExclusiveAccess(1, 0); }, {{2, 3115, 1}}},
        {"own port", "ExclusiveAccess give back", [&] { return port->ExclusiveAccess(2, 0); }, {{2, 3115, 1}}},
        {"own port, whole card", "GetRxFlags", [&] { return card.GetRxFlags(a, b); }, {{0, 3117, -1}}},
        {"own port (IKvaHal)", "GetFn3141Values", [&] { return port->GetFn3141Values(a, b, c, d); }, {{2, 3141, 1}}},
        {"port argument", "ExclusiveAccess probe", [&] { return port->ExclusiveAccess(3, 5); }, {{2, 3115, 2}}},
        {"port argument", "GetRxLock", [&] { return card.GetRxLock(3, x, y); }, {{2, 3117, 0}}},
        {"port argument", "I2CLock", [&] { return card.I2CLock(5, 10); }, {{2, 3104, 2}}},
        {"port argument", "I2CUnlock", [&] { return card.I2CUnlock(5); }, {{2, 3104, 2}}},
        {"port argument", "I2CLock card", [&] { return card.I2CLock(-1, 10); }, {{0, 3104, -1}}},
        {"port argument", "I2CUnlock card", [&] { return card.I2CUnlock(-1); }, {{0, 3104, -1}}},
        {"port argument (IKvaHal)", "GetPortStatus", [&] { return card.GetPortStatus(1, st); }, {{0, 3115, 1}}},
        {"port argument (IKvaHal)", "DetectVidStd", [&] { return card.DetectVidStd(3, a, b, c, d); }, {{2, 3115, 0}}},
        {"sub-device argument", "VpdRead", [&] { a = 16; return card.VpdRead(1, "PN", text, a, 2); }, {{2, 3102, -1}}},
        {"sub-device argument", "VpdDelete", [&] { return card.VpdDelete(1, "XY", -1); }, {{0, 3102, -1}}},
        {"first", "GetDriverVersion", [&] { return port->GetDriverVersion(a, b, c, d); }, {{0, 3103, -1}}},
        {"first", "SetClockControl", [&] { return port->SetClockControl(true, 9, 4); }, {{0, 3138, -1}}},
        {"first", "GetOwnSubDvcPortMap",
         [&] { map.clear(); return port->GetOwnSubDvcPortMap(map); },
         {{0, 3148, -1}, {0, 3148, -1}, {0, 3148, -1}, {0, 3148, -1}}},
        {"first (IKvaHal)", "GetDeviceInfo", [&] { return port->GetDeviceInfo(info); }, {{0, 3143, -1}}},
        {"first (IKvaHal)", "GetGenlockState", [&] { return port->GetGenlockState(a, b); }, {{0, 3131, -1}}},
        {"first (internal)", "Reboot", [&] { return port->Reboot(0); }, {{0, 3124, -1}}},
        {"all", "SubscribeEvents", [&] { return card.SubscribeEvents(-1); }, {{0, 3108, -1}, {2, 3108, -1}}},
        {"all", "UnsubscribeEvents", [&] { return card.UnsubscribeEvents(); }, {{0, 3109, -1}, {2, 3109, -1}}},
        {"not offered", "Open", [&] { return card.Open(0, -1, 0); }, {}},
        {"not offered", "GetModR32B0", [&] { return port->GetModR32B0(x); }, {}},
        {"not offered", "SetModR32B0", [&] { return port->SetModR32B0(true); }, {}},
        {"not offered", "I2CLockDevice", [&] { return card.I2CLockDevice(10); }, {}},
        {"not offered", "GetExclusiveInfo", [&] { return port->GetExclusiveInfo(a, b); }, {}},
        {"not offered", "GetIpPhySpeed", [&] { return card.GetIpPhySpeed(0, x, a); }, {}},
        {"not offered", "Fn3149Sub3", [&] { return port->Fn3149Sub3(1); }, {}},
        {"not offered", "WriteLoopbackData", [&] { return port->WriteLoopbackData(text, 4); }, {}},
        {"not offered", "SetDriverMode", [&] { return port->SetDriverMode(true); }, {}},
        {"not offered (IKvaHal)", "ClearReg1280", [&] { return port->ClearReg1280(); }, {}},
        {"not offered (IKvaHal)", "GetFn3125Version", [&] { return port->GetFn3125Version(a, b, c, d); }, {}},
        {"not offered (IKvaHal)", "GetPortModes", [&] { return card.GetPortModes(0, modes); }, {}},
        {"not offered (IKvaHal)", "Fn3139Read", [&] { return card.Fn3139Read(0, bytes, 8, a); }, {}},
        {"not offered (IKvaHal)", "SetTxModes", [&] { return card.SetTxModes({0}, 1); }, {}},
        {"not offered (IKvaHal)", "GetDmaStatus", [&] { return port->GetDmaStatus(a); }, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.m_Rule) + ": " + row.m_Name);
        ClearTraces();
        const KVAPI_RESULT r = row.m_Call();
        // The result is checked only for operations that are not offered. For the others the trace
        // alone decides, so a row can pass although the driver answered with an error.
        if (row.m_Reached.empty()) {
            EXPECT_EQ(r, KVAPI_E_NOT_SUPPORTED);
        }
        EXPECT_EQ(Reached(), row.m_Reached);
    }
    (void)v64;
    (void)paths;
}

TEST_F(KvaMultiHalTest, RegisterRulesShowInTheRightPage)
{
    OpenMulti();
    std::unique_ptr<KvaMultiHal> port = PortHal(4);
    struct Row {
        const char* m_Name;
        std::function<KVAPI_RESULT()> m_Call;
        // Card index 0 or 2, as in Reach. The offset beside it counts from the start of the
        // register page, so block rows add the block's own start.
        int m_Card;
        int m_Offset;
    };
    // The two rows for TX offset 44 write different values, 0xA5 and then 0x5A. Each row has to
    // change its register, so repeating the value would make the second one fail.
    const std::vector<Row> rows = {
        {"own port: RX block", [&] { return port->WriteRxRegister(8, 0xA5); }, 2, SimKvaRxBlock(1) + 8},
        {"own port: TX block", [&] { return port->WriteTxRegister(44, 0xA5); }, 2, SimKvaTxBlock(1) + 44},
        {"own port: TX reg 44", [&] { return port->SetTxReg44(0x5A); }, 2, SimKvaTxBlock(1) + 44},
        {"own port: general block", [&] { return port->WriteRegister(0x48, 0xA5); }, 2, 0x48},
        {"own port: loop-back", [&] { return port->SetTxLoopback(1); }, 2, SimKvaTxBlock(1) + 28},
        {"own port (IKvaHal): RX bit 1", [&] { return port->SetRxBit1(true); }, 2, SimKvaRxBlock(1)},
        {"first (IKvaHal): general 0", [&] { return port->SetGenReg0Low(5); }, 0, 0},
        {"whole card: general block", [&] { return m_Multi->WriteRegister(0x4C, 0xA5); }, 0, 0x4C},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.m_Name);
        // Slot 0 holds card 0 and slot 1 holds card 2, which is why the checks below turn the card
        // index into a slot.
        const uint32_t before[2] = {SimHardware::Card(0)->Card().ReadRegister(row.m_Offset),
                                    SimHardware::Card(2)->Card().ReadRegister(row.m_Offset)};
        ASSERT_EQ(row.m_Call(), KVAPI_OK);
        const int other = row.m_Card == 0 ? 2 : 0;
        // Only a change is required, not a given value, since some setters touch a few bits. The
        // same offset on the other function must stay as it was.
        EXPECT_NE(SimHardware::Card(row.m_Card)->Card().ReadRegister(row.m_Offset), before[row.m_Card == 0 ? 0 : 1]);
        EXPECT_EQ(SimHardware::Card(other)->Card().ReadRegister(row.m_Offset), before[other == 0 ? 0 : 1]);
    }
}

TEST_F(KvaMultiHalTest, FrameModeNeedsMatrixPorts)
{
    // Function 2 without MATRIX ports: nothing to spread the mode over, and nothing sent.
    SimHardware::RemoveAll();
    // With only two cards installed, function 2 is now instance 1, and OpenMulti gets {0, 1}
    // instead of the default {0, 2}.
    SimKvaFixture f2 = Function(1, 2);
    for (auto& p : f2.m_Ports) {
        KvCaps caps;
        // The set is rebuilt from the capabilities numbered 0 to 255, leaving out the two MATRIX
        // ones and keeping the rest, so the missing MATRIX ports are the only difference that can
        // cause the refusal.
        for (int n = 0; n < 256; ++n) {
            if (p.m_Caps.Has(n) && n != KVAPI_CAP_MATRIX && n != KVAPI_CAP_MATRIX2)
                caps |= KvCaps(n);
        }
        p.m_Caps = caps;
    }
    ASSERT_TRUE(SimHardware::Install({Function(0, 0), f2}));
    m_Multi = std::make_unique<KvaMultiHal>();
    ASSERT_EQ(m_Multi->OpenMulti({0, 1}), KVAPI_OK);
    // Card port 4 is function 2's first port. It is opened before the traces are cleared, so the
    // requests made by opening do not count.
    std::unique_ptr<KvaMultiHal> port = PortHal(3);
    ClearTraces();
    EXPECT_EQ(port->SetFrameMode(3), KVAPI_E_NOT_SUPPORTED);
    EXPECT_TRUE(Reached().empty());
}

TEST_F(KvaMultiHalTest, PortHalsFromSeveralThreads)
{
    OpenMulti();
    std::vector<std::unique_ptr<KvaMultiHal>> ports;
    // Index 2 is left out because its function has no instance and opening it would fail.
    for (int p : {0, 1, 3, 4, 5})
        ports.push_back(PortHal(p));
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (auto& h : ports) {
        // Each thread works on its own port HAL, and all of them come from the same multi-function
        // HAL. The raw pointer stays valid because the vector keeps the HALs until after the
        // joins.
        threads.emplace_back([&failures, hal = h.get()] {
            for (int i = 0; i < 200; ++i) {
                int a = 0, b = 0;
                uint32_t v = 0;
                // One call is a driver request and the other a register read, so both paths run
                // concurrently: 200 rounds on each of five ports.
                if (KvapiFailed(hal->GetRxFlags(a, b)) || KvapiFailed(hal->ReadRxRegister(4, v)))
                    ++failures;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
}

// Event channels on a split card: the device watcher opens an overlapped instance of the device, asks
// one request per function, drops the missing function's channel and delivers port events of both
// functions with the card's port numbers.
TEST_F(KvaMultiHalTest, EventChannelsOnASplitCard)
{
    IDevice* dev = nullptr;
    int count = 0, typeCounter = 0;
    ASSERT_EQ(KVAPI_OK, ScanKvaDevices(1, 0, 0, count, nullptr, &dev, -1, -1, -1, 0, typeCounter, kSplitSerial, false));
    // Collects events for the test thread. The mutex guards the list because the callback runs on
    // a different thread from the one that waits.
    struct Inbox {
        std::mutex m_Mutex;
        std::condition_variable m_Changed;
        std::vector<std::pair<uint32_t, EventArgs>> m_Got;
        // Static because the registration takes a plain function pointer; the object comes back
        // through the context pointer.
        static void Callback(uint32_t event, const EventArgs* args)
        {
            auto* self = static_cast<Inbox*>(args->m_pContext);
            std::lock_guard<std::mutex> lock(self->m_Mutex);
            // The arguments are copied, so the checks do not depend on the caller's structure
            // after the callback returns.
            self->m_Got.emplace_back(event, *args);
            self->m_Changed.notify_all();
        }
        // The condition looks at the number stored, so an event that arrived before the call still
        // counts. After ten seconds without enough events it returns false instead of hanging the
        // test.
        bool WaitFor(size_t n)
        {
            std::unique_lock<std::mutex> lock(m_Mutex);
            return m_Changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_Got.size() >= n; });
        }
    } inbox;
    Subscription* handle = nullptr;
    ASSERT_EQ(KVAPI_OK, GetEventWatcherManager()->Register(KV_WATCHER_DEVICE, dev, &Inbox::Callback, ~0u, &inbox,
                                                           &handle));
    // The watcher's channels wait on both functions once it has subscribed.
    for (int card : {0, 2}) {
        // Polls for about five seconds at most, 1000 times 5 ms. Injecting earlier could find no
        // request waiting on that function.
        for (int i = 0; i < 1000 && SimHardware::Card(card)->PendingEventWaits() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(SimHardware::Card(card)->PendingEventWaits(), 1u);
    }
    ASSERT_EQ(SimHardware::Card(2)->InjectEvent(4, 2, 1), 1);
    // The first event must have arrived before the second is injected, since the checks below rely
    // on their order in the list.
    ASSERT_TRUE(inbox.WaitFor(1));
    ASSERT_EQ(SimHardware::Card(0)->InjectEvent(4, 1, 0), 1);
    ASSERT_TRUE(inbox.WaitFor(2));
    {
        std::lock_guard<std::mutex> lock(inbox.m_Mutex);
        EXPECT_EQ(inbox.m_Got[0].first, 16u);
        EXPECT_EQ(inbox.m_Got[0].second.m_Serial, kSplitSerial);
        EXPECT_EQ(inbox.m_Got[0].second.m_Value1, 6);  // function 2's third port
        EXPECT_EQ(inbox.m_Got[0].second.m_Value2, 1);
        // Injected as port 1 on function 0, which is card port 2. On function 2 the same number
        // would have meant card port 5.
        EXPECT_EQ(inbox.m_Got[1].second.m_Value1, 2);  // function 0's second port
    }
    // Unregistering comes before the device is released and before the inbox, a local object the
    // callback writes to, goes out of scope.
    EXPECT_EQ(KVAPI_OK, GetEventWatcherManager()->Unregister(handle));
    EXPECT_EQ(dev->Release(), 0);
    // The watcher opened an instance of its own, so this also shows that its handles were closed
    // along with the device's.
    EXPECT_EQ(TotalOpenHandles(), 0);
}

}  // namespace
