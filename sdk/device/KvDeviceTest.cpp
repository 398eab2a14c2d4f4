/*
 * Drives the KvDevice facade against scripted device families. A test sets a family's answer, type
 * counter or device, calls one of the attach methods, and then reads back the recorded requests,
 * the result code and the device's reference count. The fixture holds the families and resets them
 * before each test; tests that try several cases call SetUp again between them. Later tests attach
 * a fake device first and then check argument refusals, buffer limits and port numbering through
 * the facade.
 */
#include <kvapi/KvDevice.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "device/DeviceScanAll.h"
#include <kvapi/KvIoConfigList.h>

#include "device/KvDeviceTestSupport.h"
#include "device/KvEventWatcher.h"
#include "device/IKveDevice.h"
#include "device/IKvuDevice.h"

namespace {

class KvDeviceAttachTest : public ::testing::Test {
protected:
    void SetUp() override { m_Families.Reset(); }
    ScriptedFamily& Family(KvDeviceFamily f) { return m_Families[f]; }
    // Collects the families with at least one recorded request. A set says nothing about order or
    // repeat requests, so tests that care about those look at m_Requests directly.
    std::set<int> Asked()
    {
        std::set<int> asked;
        for (int i = 0; i < kNumDeviceFamilies; ++i)
            if (!m_Families[static_cast<KvDeviceFamily>(i)].m_Requests.empty())
                asked.insert(i);
        return asked;
    }
    ScriptedFamilies m_Families;
};

// These must equal the integer values of KvDeviceFamily, because Asked() makes its numbers by
// casting a loop index to that enum.
constexpr int kOlder = 0, kUsb = 1, kBlock = 2, kNetDevice = 4;

TEST_F(KvDeviceAttachTest, SerialAsksNetworkDevicesOnlyInsideTheirRange)
{
    // The rows sit on both sides of each limit: 3600000000 and 3699999999 bring in the network
    // family, while one below and one above do not. These serials do not fit a signed 32-bit int,
    // hence int64_t. A serial of -1 is still passed on to the other three families.
    struct Row {
        int64_t serial;
        std::set<int> asked;
    } rows[] = {
        {3599999999, {kOlder, kUsb, kBlock}},
        {3600000000, {kOlder, kUsb, kBlock, kNetDevice}},
        {3699999999, {kOlder, kUsb, kBlock, kNetDevice}},
        {3700000000, {kOlder, kUsb, kBlock}},
        {-1, {kOlder, kUsb, kBlock}},
    };
    for (const Row& row : rows) {
        // Clears the requests of the previous row; without it Asked() would still report the
        // network family for 3700000000.
        SetUp();
        KvDevice kv;
        EXPECT_EQ(kv.AttachToSerial(row.serial), KVAPI_E_NO_SUCH_DEVICE) << row.serial;
        EXPECT_EQ(Asked(), row.asked) << row.serial;
        for (const auto& r : Family(KvDeviceFamily::OlderPcie).m_Requests) {
            EXPECT_EQ(r.mode, KV_SCAN_BY_SERIAL);
            EXPECT_EQ(r.serial, row.serial);
        }
    }
}

TEST_F(KvDeviceAttachTest, TypeIndexCrossesTheFamiliesInOrder)
{
    // Declared before the facade, so it is destroyed after it and the pointer held by the facade
    // stays valid until the end.
    CountingDevice device;
    // Index 3 is used up family by family: the older family counts 2 matches, leaving 1, USB
    // counts 1, leaving 0, and the block family is asked for index 0 and answers with the device.
    // The search ends there, so the network family sees no request.
    Family(KvDeviceFamily::OlderPcie).m_TypeCounter = 2;
    Family(KvDeviceFamily::Usb).m_TypeCounter = 1;
    Family(KvDeviceFamily::BlockPcie).m_Answer = KVAPI_OK;
    Family(KvDeviceFamily::BlockPcie).m_pDevice = &device;
    KvDevice kv;
    EXPECT_EQ(kv.AttachToType(2100, 3), KVAPI_OK);
    EXPECT_EQ(Asked(), (std::set<int>{kOlder, kUsb, kBlock}));
    EXPECT_EQ(Family(KvDeviceFamily::OlderPcie).m_Requests[0].typeIndex, 3);
    EXPECT_EQ(Family(KvDeviceFamily::Usb).m_Requests[0].typeIndex, 1);
    EXPECT_EQ(Family(KvDeviceFamily::BlockPcie).m_Requests[0].typeIndex, 0);
    EXPECT_EQ(Family(KvDeviceFamily::BlockPcie).m_Requests[0].typeNumber, 2100);
    EXPECT_EQ(kv.GetDevice(), &device);
    EXPECT_EQ(kv.Detach(), KVAPI_OK);
}

TEST_F(KvDeviceAttachTest, SlotAsksBlockBasedOnlyAfterNoSuchDevice)
{
    {
        // The inner scope ends this facade, and the reference into the request list, before SetUp
        // resets the families.
        KvDevice kv;
        EXPECT_EQ(kv.AttachToSlot(3, 7), KVAPI_E_NO_SUCH_DEVICE);
        EXPECT_EQ(Asked(), (std::set<int>{kOlder, kBlock}));
        const DeviceScanRequest& r = Family(KvDeviceFamily::BlockPcie).m_Requests[0];
        EXPECT_EQ(r.mode, KV_SCAN_BY_PCI);
        EXPECT_EQ(r.pciBus, 3);
        EXPECT_EQ(r.pciSlot, 7);
    }
    SetUp();
    // A failure other than "no such device" ends the slot search at the first family, so the block
    // family is not asked. The caller still gets KVAPI_E_NO_SUCH_DEVICE.
    Family(KvDeviceFamily::OlderPcie).m_Answer = KVAPI_E_DEVICE;
    KvDevice kv;
    EXPECT_EQ(kv.AttachToSlot(3, 7), KVAPI_E_NO_SUCH_DEVICE);
    EXPECT_EQ(Asked(), (std::set<int>{kOlder}));
}

TEST_F(KvDeviceAttachTest, IpAddressAsksNetworkDevicesOnlyWithTheBytesGiven)
{
    const uint8_t address[4] = {192, 168, 7, 42};
    KvDevice kv;
    EXPECT_EQ(kv.AttachToIpAddr(address), KVAPI_E_NO_SUCH_DEVICE);
    EXPECT_EQ(Asked(), (std::set<int>{kNetDevice}));
    EXPECT_EQ(Family(KvDeviceFamily::NetworkDevice).m_Requests[0].mode, KV_SCAN_BY_IP);
    EXPECT_EQ(Family(KvDeviceFamily::NetworkDevice).m_Addresses[0], (std::array<uint8_t, 4>{192, 168, 7, 42}));
    // A null address is refused as a bad argument instead of being reported as a device that was
    // not found.
    EXPECT_EQ(kv.AttachToIpAddr(nullptr), KVAPI_E_INVALID_ARG);
}

TEST_F(KvDeviceAttachTest, ResultsAndReferences)
{
    // Each row pairs what the scan does with what the caller should see. Driver incompatibility
    // passes through unchanged, while another failure, or success without a device, becomes
    // KVAPI_E_NO_SUCH_DEVICE. Firmware states 4 and 5 change the success code but still leave the
    // device attached.
    struct Row {
        const char* name;
        KVAPI_RESULT answer;
        bool withDevice;
        int firmwareState;
        KVAPI_RESULT expected;
    } rows[] = {
        {"driver incompatible passes", KVAPI_E_DRIVER_INCOMP, false, 0, KVAPI_E_DRIVER_INCOMP},
        {"other failure", KVAPI_E_DEVICE, false, 0, KVAPI_E_NO_SUCH_DEVICE},
        {"failure handing a device over", KVAPI_E_DEVICE, true, 0, KVAPI_E_NO_SUCH_DEVICE},
        {"success without a device", KVAPI_OK, false, 0, KVAPI_E_NO_SUCH_DEVICE},
        {"success", KVAPI_OK, true, 0, KVAPI_OK},
        {"tainted firmware", KVAPI_OK, true, 4, KVAPI_OK_TAINTED_FW},
        {"obsolete firmware", KVAPI_OK, true, 5, KVAPI_OK_OBSOLETE_FW},
    };
    // Each row runs through three ways of attaching, since all must map results and count
    // references alike. The serial lies outside the network range and the type index is 0, so the
    // older family can answer directly.
    const std::vector<std::pair<const char*, std::function<KVAPI_RESULT(KvDevice&)>>> attaches = {
        {"serial", [](KvDevice& kv) { return kv.AttachToSerial(2100000000); }},
        {"type", [](KvDevice& kv) { return kv.AttachToType(2100, 0); }},
        {"slot", [](KvDevice& kv) { return kv.AttachToSlot(1, 0); }},
    };
    for (const Row& row : rows) {
        for (const auto& [how, attach] : attaches) {
            SetUp();
            // A fresh device for each combination starts its own reference count, and it outlives
            // the facade in the inner scope.
            CountingDevice device;
            device.m_Desc.m_FirmwareState = row.firmwareState;
            Family(KvDeviceFamily::OlderPcie).m_Answer = row.answer;
            Family(KvDeviceFamily::OlderPcie).m_pDevice = row.withDevice ? &device : nullptr;
            if (row.answer == KVAPI_E_DEVICE && row.withDevice)
                Family(KvDeviceFamily::OlderPcie).m_Answer = KVAPI_OK; // handed over below, then failed
            {
                KvDevice kv;
                // The script is left answering KVAPI_OK so that it hands the device over, and this
                // wrapper then turns the result into a failure. The success rows that follow need
                // the plain scripted scan again, so they rely on the reset in SetUp to bring it
                // back.
                if (row.answer == KVAPI_E_DEVICE && row.withDevice) {
                    // A scan that fails after handing over a device: the facade drops the reference.
                    RegisterDeviceFamilyScan(KvDeviceFamily::OlderPcie,
                                             [](const DeviceScanRequest& r, int& c, int& t) -> KVAPI_RESULT {
                                                 ScriptedFamilies::Scan(KvDeviceFamily::OlderPcie)(r, c, t);
                                                 return KVAPI_E_DEVICE;
                                             });
                }
                EXPECT_EQ(attach(kv), row.expected) << row.name << " by " << how;
                // The warning codes for tainted and obsolete firmware count as success here, so
                // those rows expect a held reference too.
                const bool attached = KvapiSucceeded(row.expected);
                EXPECT_EQ(kv.IsAttached(), attached) << row.name << " by " << how;
                // One reference is held while attached. After a failed attach the count must be 0,
                // even if the scan had already handed the device over.
                EXPECT_EQ(device.m_Refs.load(), attached ? 1 : 0) << row.name << " by " << how;
                if (attached) {
                    EXPECT_EQ(kv.GetDevice(), &device);
                    EXPECT_EQ(kv.Detach(), KVAPI_OK);
                    EXPECT_EQ(device.m_Refs.load(), 0);
                    EXPECT_EQ(kv.GetDevice(), nullptr);
                }
            }
            // Checked again once the facade is gone: its destructor must not release a second time
            // after the explicit Detach.
            EXPECT_EQ(device.m_Refs.load(), 0) << row.name << " by " << how;
        }
    }
}

TEST_F(KvDeviceAttachTest, SecondAttachIsRefusedAndKeepsTheFirstDevice)
{
    CountingDevice first;
    CountingDevice second;
    Family(KvDeviceFamily::OlderPcie).m_Answer = KVAPI_OK;
    Family(KvDeviceFamily::OlderPcie).m_pDevice = &first;
    // The network family is also ready to succeed, so a missing "already attached" check would
    // show up as a request there or a reference on the second device.
    Family(KvDeviceFamily::NetworkDevice).m_Answer = KVAPI_OK;
    Family(KvDeviceFamily::NetworkDevice).m_pDevice = &second;
    const uint8_t address[4] = {10, 0, 0, 1};
    {
        KvDevice kv;
        ASSERT_EQ(kv.AttachToSerial(1), KVAPI_OK);
        // Remembered before the refused calls, so that an unchanged size proves they were turned
        // down before any scan.
        const size_t asked = Family(KvDeviceFamily::OlderPcie).m_Requests.size();
        EXPECT_EQ(kv.AttachToSerial(1), KVAPI_E_ATTACHED);
        EXPECT_EQ(kv.AttachToType(2100, 0), KVAPI_E_ATTACHED);
        EXPECT_EQ(kv.AttachToSlot(1, 0), KVAPI_E_ATTACHED);
        EXPECT_EQ(kv.AttachToIpAddr(address), KVAPI_E_ATTACHED);
        EXPECT_EQ(Family(KvDeviceFamily::OlderPcie).m_Requests.size(), asked);
        EXPECT_TRUE(Family(KvDeviceFamily::NetworkDevice).m_Requests.empty());
        EXPECT_EQ(kv.GetDevice(), &first);
        EXPECT_EQ(first.m_Refs.load(), 1);
        EXPECT_EQ(second.m_Refs.load(), 0);
    }
    // Destruction detaches.
    EXPECT_EQ(first.m_Refs.load(), 0);
}

TEST_F(KvDeviceAttachTest, DetachedFacadeGivesNeutralAnswers)
{
    KvDevice kv;
    EXPECT_FALSE(kv.IsAttached());
    EXPECT_EQ(kv.GetDevice(), nullptr);
    EXPECT_EQ(kv.Category(), -1);
    EXPECT_EQ(kv.GetPortType(1), -1);
    EXPECT_EQ(kv.FirmwareVersion(), -1);
    EXPECT_EQ(kv.GetFirmwarePackageVersion(), -1);
    EXPECT_EQ(kv.GetFirmwareStatus(), -1);
    EXPECT_EQ(kv.TypeNumber(), -1);
    // Even an empty capability set is answered with false while detached.
    EXPECT_FALSE(kv.HasCaps(1, KvCaps()));
    EXPECT_EQ(kv.Detach(), KVAPI_E_NOT_ATTACHED);
    EXPECT_EQ(kv.Refresh(), KVAPI_E_NOT_ATTACHED);
    // Starting at 0 makes it visible that the failing call below overwrites both outputs with -1.
    int v = 0, sv = 0;
    EXPECT_EQ(kv.GetIoConfig(1, KVAPI_IOCONFIG_IODIR, v, sv), KVAPI_E_NOT_ATTACHED);
    EXPECT_EQ(v, -1);
    EXPECT_EQ(sv, -1);
    int count = 9;
    EXPECT_EQ(kv.GetPortDescriptors(0, count, nullptr), KVAPI_E_NOT_ATTACHED);
    Subscription* handle = nullptr;
    EXPECT_EQ(kv.RegisterCallback([](uint32_t, const EventArgs*) {}, nullptr, -1, &handle), KVAPI_E_NOT_ATTACHED);
    EXPECT_EQ(kv.GetFirmwareVariant(v), KVAPI_E_NOT_ATTACHED);
    EXPECT_EQ(kv.FlashDisplay(1, 2, 3), KVAPI_E_NOT_ATTACHED);
}

// A network device whose display name is longer than any buffer the facade hands it.
class LongNameDevice : public CountingDevice, public IKveDevice, public IKvuDevice {
public:
    // Longer than the 15 characters plus terminator that fit the facade's buffer, so truncation is
    // forced.
    std::string m_Name = std::string(40, 'N');
    // Records the capacity passed in; -1 means GetDisplayName has not been called.
    int m_Capacity = -1;
    std::string m_Set;
    KVAPI_RESULT FlashDisplay(int, int, int) override { return KVAPI_OK; }
    KVAPI_RESULT GetDisplayName(char* name, int capacity) override
    {
        m_Capacity = capacity;
        // Must come before the subtraction below: with capacity 0, -1 cast to size_t becomes huge,
        // and all 40 characters would be copied into a buffer with no room.
        if (capacity <= 0)
            return KVAPI_E_BUF_TOO_SMALL;
        // One place is kept for the terminator: with capacity 16, min(40, 15) copies 15 characters
        // and the zero goes to index 15.
        const size_t n = std::min(m_Name.size(), static_cast<size_t>(capacity - 1));
        std::memcpy(name, m_Name.data(), n);
        name[n] = 0;
        return KVAPI_OK;
    }
    KVAPI_RESULT SetDisplayName(const char* name) override
    {
        m_Set = name;
        return KVAPI_OK;
    }
    KVAPI_RESULT GetUsbInfoWord(int& value) override
    {
        value = 77;
        return KVAPI_OK;
    }
    KVAPI_RESULT GetUsbPortStatus(int port, int& status) override
    {
        // Echoes the port, so a test can see exactly which number the facade passed on.
        status = port;
        return KVAPI_OK;
    }
};

TEST_F(KvDeviceAttachTest, DisplayNameNeverOverrunsTheBuffer)
{
    LongNameDevice device;
    Family(KvDeviceFamily::NetworkDevice).m_Answer = KVAPI_OK;
    Family(KvDeviceFamily::NetworkDevice).m_pDevice = &device;
    const uint8_t address[4] = {10, 0, 0, 2};
    KvDevice kv;
    ASSERT_EQ(kv.AttachToIpAddr(address), KVAPI_OK);

    // 16 characters for the name plus 8 guard characters, whose fill value must survive the call.
    char narrow[16 + 8];
    std::memset(narrow, 0x5A, sizeof(narrow));
    EXPECT_EQ(kv.GetDisplayName(narrow), KVAPI_OK);
    EXPECT_EQ(device.m_Capacity, 16);
    EXPECT_EQ(std::string(narrow), std::string(15, 'N'));
    for (size_t i = 16; i < sizeof(narrow); ++i)
        EXPECT_EQ(narrow[i], 0x5A) << i;

    char16_t wide[16 + 8];
    std::fill(std::begin(wide), std::end(wide), u'#');
    EXPECT_EQ(kv.GetDisplayName(wide), KVAPI_OK);
    EXPECT_EQ(std::u16string(wide), std::u16string(15, u'N'));
    for (size_t i = 16; i < std::size(wide); ++i)
        EXPECT_EQ(wide[i], u'#') << i;
    // The cast picks the wide overload, since a bare nullptr would fit both.
    EXPECT_EQ(kv.GetDisplayName(static_cast<char16_t*>(nullptr)), KVAPI_E_INVALID_BUF);

    // The wide name is narrowed to 15 low bytes.
    EXPECT_EQ(kv.SetDisplayName(u"\u0141abcdefghijklmnopqrst"), KVAPI_OK);
    // U+0141 keeps its low byte 0x41, and 14 of the 20 letters after it fill up the 15 places. The
    // literal is split because \x would otherwise take the following a to f as more hex digits.
    EXPECT_EQ(device.m_Set, std::string("\x41" "abcdefghijklmn"));
    EXPECT_EQ(kv.SetDisplayName(static_cast<const char16_t*>(nullptr)), KVAPI_E_INVALID_BUF);

    int value = 0;
    EXPECT_EQ(kv.GetUsbInfoWord(value), KVAPI_OK);
    EXPECT_EQ(value, 77);
    // Port -1 reaches the device unchanged, so the facade does no range check for this call.
    EXPECT_EQ(kv.GetUsbPortStatus(-1, value), KVAPI_OK);
    EXPECT_EQ(value, -1);
    EXPECT_EQ(kv.Detach(), KVAPI_OK);
}

TEST_F(KvDeviceAttachTest, RefusalsComeBeforeAnythingIsSent)
{
    CountingDevice device;
    Family(KvDeviceFamily::OlderPcie).m_Answer = KVAPI_OK;
    Family(KvDeviceFamily::OlderPcie).m_pDevice = &device;
    KvDevice kv;
    ASSERT_EQ(kv.AttachToSerial(5), KVAPI_OK);
    EXPECT_EQ(kv.SetIoConfig(nullptr, 1), KVAPI_E_INVALID_ARG);
    EXPECT_EQ(kv.SetIoConfig(nullptr, -1), KVAPI_E_INVALID_ARG);
    EXPECT_EQ(kv.GetIoConfig(static_cast<IoConfigItem*>(nullptr)), KVAPI_E_INVALID_ARG);
    int count = 0;
    // With a null array, a capacity of 1 is a buffer error, while a negative capacity is an
    // argument error.
    EXPECT_EQ(kv.GetPortDescriptors(1, count, nullptr), KVAPI_E_INVALID_BUF);
    EXPECT_EQ(kv.GetPortDescriptors(-1, count, nullptr), KVAPI_E_INVALID_ARG);
    EXPECT_EQ(kv.VpdDelete(static_cast<const char16_t*>(nullptr)), KVAPI_E_INVALID_BUF);
    EXPECT_EQ(kv.VpdDelete(u"ABCDEFGHIJKLMNOP"), KVAPI_E_KEYWORD);
    int v = 0;
    // Port 0 is out of range because ports are numbered from 1.
    EXPECT_EQ(kv.GetFanSpeed(0, v), KVAPI_E_INVALID_PORT);
    EXPECT_EQ(kv.GetTemperature(0, v), KVAPI_E_INVALID_PORT);
    EXPECT_EQ(kv.LedControl(6), KVAPI_E_INVALID_MODE);
    EXPECT_EQ(kv.LedControl(-1), KVAPI_E_INVALID_MODE);
    // Changed after attaching, so the refusal below depends on LedControl seeing the device's
    // current type number. Mode 1 is used so that the mode check is not what refuses the call.
    device.m_Desc.m_TypeNumber = 171;
    EXPECT_EQ(kv.LedControl(1), KVAPI_E_NOT_SUPPORTED);

    Subscription* handle = nullptr;
    auto callback = [](uint32_t, const EventArgs*) {};
    // Masks 0x20 and 0 are refused as types. The next two calls use 0x10, so their refusals come
    // from the missing handle and the missing callback.
    EXPECT_EQ(kv.RegisterCallback(callback, nullptr, 0x20, &handle), KVAPI_E_INVALID_TYPE);
    EXPECT_EQ(kv.RegisterCallback(callback, nullptr, 0, &handle), KVAPI_E_INVALID_TYPE);
    EXPECT_EQ(kv.RegisterCallback(callback, nullptr, 0x10, nullptr), KVAPI_E_INVALID_ARG);
    EXPECT_EQ(kv.RegisterCallback(nullptr, nullptr, 0x10, &handle), KVAPI_E_INVALID_ARG);
    EXPECT_EQ(kv.UnregisterCallback(nullptr), KVAPI_E_INVALID_ARG);
    // A subscription this facade did not hand out gives "not found", unlike a null handle, which
    // is a bad argument.
    Subscription foreign{};
    EXPECT_EQ(kv.UnregisterCallback(&foreign), KVAPI_E_NOT_FOUND);

    // A family the device does not belong to.
    EXPECT_EQ(kv.FlashDisplay(1, 1, 1), KVAPI_E_NOT_SUPPORTED);
    // The null buffer is reported here, not the KVAPI_E_NOT_SUPPORTED that the neighbouring calls
    // get from this device.
    EXPECT_EQ(kv.GetDisplayName(static_cast<char*>(nullptr)), KVAPI_E_INVALID_BUF);
    EXPECT_EQ(kv.GetUsbInfoWord(v), KVAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(kv.GetGenlockState(v), KVAPI_E_NOT_SUPPORTED);
    std::vector<int> refs;
    EXPECT_EQ(kv.GetClockReferences(refs), KVAPI_E_NOT_SUPPORTED);
}

TEST_F(KvDeviceAttachTest, PortDescriptorsNumberEachDirection)
{
    CountingDevice device;
    device.m_Desc.m_NumMainPorts = 5;
    // Ports 1 to 5 are input, output, input, neither and output, so both directions interleave and
    // one port belongs to none.
    device.m_Caps = {KvCaps(KVAPI_CAP_INPUT), KvCaps(KVAPI_CAP_OUTPUT), KvCaps(KVAPI_CAP_INPUT),
                     KvCaps(), KvCaps(KVAPI_CAP_OUTPUT)};
    Family(KvDeviceFamily::OlderPcie).m_Answer = KVAPI_OK;
    Family(KvDeviceFamily::OlderPcie).m_pDevice = &device;
    KvDevice kv;
    ASSERT_EQ(kv.AttachToSerial(5), KVAPI_OK);

    // Guard entries around the array show that nothing outside it is written.
    std::vector<KvPortDesc> descs(7);
    std::memset(static_cast<void*>(descs.data()), 0xA5, descs.size() * sizeof(KvPortDesc));
    std::vector<uint8_t> guard(sizeof(KvPortDesc), 0xA5);
    int count = -1;
    // Capacity 0 still reports the 5 entries needed, so a caller can size its array first, and it
    // leaves the whole array untouched.
    EXPECT_EQ(kv.GetPortDescriptors(0, count, descs.data() + 1), KVAPI_E_BUF_TOO_SMALL);
    EXPECT_EQ(count, 5);
    for (const KvPortDesc& d : descs)
        EXPECT_EQ(std::memcmp(&d, guard.data(), sizeof(KvPortDesc)), 0);

    EXPECT_EQ(kv.GetPortDescriptors(3, count, descs.data() + 1), KVAPI_E_BUF_TOO_SMALL);
    EXPECT_EQ(count, 5);
    // With room for 3 starting at index 1, index 4 is the first entry past the end and must keep
    // its fill pattern.
    EXPECT_EQ(std::memcmp(&descs[4], guard.data(), sizeof(KvPortDesc)), 0);

    EXPECT_EQ(kv.GetPortDescriptors(5, count, descs.data() + 1), KVAPI_OK);
    EXPECT_EQ(std::memcmp(&descs[0], guard.data(), sizeof(KvPortDesc)), 0);
    EXPECT_EQ(std::memcmp(&descs[6], guard.data(), sizeof(KvPortDesc)), 0);
    const int types[] = {1, 2, 1, 0, 2};
    // Inputs and outputs are counted separately from 0: the inputs at ports 1 and 3 get 0 and 1,
    // as do the outputs at ports 2 and 5. Port 4 has no direction, so it gets -1 and advances
    // neither count.
    const int dirIndexes[] = {0, 0, 1, -1, 1};
    for (int i = 0; i < 5; ++i) {
        const KvPortDesc& d = descs[static_cast<size_t>(i + 1)];
        EXPECT_EQ(d.m_Port, i + 1);
        EXPECT_EQ(d.m_PortType, types[i]) << i;
        EXPECT_EQ(d.m_DirIndex, dirIndexes[i]) << i;
        EXPECT_EQ(d.m_DvcDesc.m_TypeNumber, 2100);
        EXPECT_EQ(d.m_IpCfgWord, 0);
    }
}

} // namespace
