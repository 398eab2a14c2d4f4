/*
 * Runs DeviceScanAll against simulated families and checks the result, the count and what reached
 * the caller's arrays. ScanArgs supplies a full argument set; Run passes it on and leaves the
 * count in the struct. In the fixture, FakeFamilies registers a fake scan per family and records
 * the requests, so a test can look at both sides: what the caller got and what a family was asked.
 * The first test needs the families unregistered, a state that FakeFamilies restores when it is
 * destroyed.
 */
#include "device/DeviceScanAll.h"

#include "device/DeviceScanAllTestSupport.h"

#include <gtest/gtest.h>

namespace {

using F = KvDeviceFamily;

// Every argument of the scan in one place, so each test names only what it changes.
struct ScanArgs {
    // The defaults describe a plain count of local devices: list mode, no room for descriptors, no
    // search keys and no network families.
    int mode = KV_SCAN_LIST;
    int capacity = 0;
    KvDeviceDesc* descs = nullptr;
    IDevice** found = nullptr;
    int bus = -1, slot = -1;
    int typeNumber = -1, index = 0;
    int64_t serial = -1;
    const uint8_t* ip = nullptr;
    bool networkDevices = false, networkCards = false;
    // No scan produces this value, so a check for 0 proves that the count was written.
    int count = -99;

    // The constants 7, 8 and 9 come back as option1, option2 and option3 of the recorded requests.
    // ArgumentsReachTheRightFamilies checks them there, so the two places change together.
    KVAPI_RESULT Run()
    {
        return DeviceScanAll(mode, 7, capacity, &count, descs, found, bus, slot, typeNumber, index, serial, ip, 8,
                             networkDevices, networkCards, 9);
    }
};

TEST(DeviceScanAll, WithoutFamiliesThereIsNoDevice)
{
    // An empty list is a success with count 0, whereas a find mode that meets no family reports a
    // missing device.
    ScanArgs list;
    EXPECT_EQ(KVAPI_OK, list.Run());
    EXPECT_EQ(0, list.count);

    // Stepping through the modes needs the find modes to have consecutive numbers.
    for (int mode = KV_SCAN_BY_SERIAL; mode <= KV_SCAN_BY_IP; ++mode) {
        ScanArgs find;
        find.mode = mode;
        EXPECT_EQ(KVAPI_E_NO_SUCH_DEVICE, find.Run()) << mode;
        EXPECT_EQ(0, find.count);
    }
}

TEST(DeviceScanAll, RefusesBadArguments)
{
    // The count pointer is null here. Null descriptors, found pointer and address are accepted in
    // the test above.
    EXPECT_EQ(KVAPI_E_INVALID_ARG,
              DeviceScanAll(0, 0, 0, nullptr, nullptr, nullptr, -1, -1, -1, 0, -1, nullptr, 0, true, true, 0));
    ScanArgs bad;
    bad.mode = 5;
    EXPECT_EQ(KVAPI_E_INVALID_ARG, bad.Run());
}

// GoogleTest builds a new fixture object per test, so the FakeFamilies constructor clears devices,
// failures and requests in between.
class DeviceScanAllFamilies : public ::testing::Test
{
protected:
    FakeFamilies families;

    void SetUp() override
    {
        // The fields are serial, type number, bus, slot and address. Type 2154 occurs at serials
        // 100, 200, 400 and 500, spread over three families, which the search by type and index
        // relies on.
        families[F::OlderPcie].devices = {{100, 2154, 3, 0, {}}, {300, 2172, 4, 0, {}}};
        families[F::Usb].devices = {{200, 2154}};
        families[F::BlockPcie].devices = {{400, 2154, 5, 1, {}}, {500, 2154, 6, 0, {}}};
        families[F::NetworkCard].devices = {{600, 3000, -1, -1, {10, 0, 0, 6}}};
        // This serial is above 2147483647, so passing it through a signed 32-bit value anywhere on
        // the way would change it.
        families[F::NetworkDevice].devices = {{3600000007, 2160, -1, -1, {10, 0, 0, 7}}};
    }

    std::vector<int64_t> Serials(const KvDeviceDesc* descs, int n)
    {
        std::vector<int64_t> s;
        for (int i = 0; i < n; ++i)
            s.push_back(descs[i].m_Serial);
        return s;
    }
};

TEST_F(DeviceScanAllFamilies, ListsTheFamiliesInOrder)
{
    KvDeviceDesc descs[10];
    ScanArgs all;
    all.capacity = 10;
    all.descs = descs;
    all.networkCards = all.networkDevices = true;
    EXPECT_EQ(KVAPI_OK, all.Run());
    EXPECT_EQ(7, all.count);
    EXPECT_EQ((std::vector<int64_t>{100, 300, 200, 400, 500, 600, 3600000007}), Serials(descs, 7));

    // Network cards and network devices only when asked for; an empty family is no failure.
    families[F::Usb].devices.clear();
    ScanArgs local;
    local.capacity = 10;
    local.descs = descs;
    EXPECT_EQ(KVAPI_OK, local.Run());
    // Serials 100, 300, 400 and 500 remain. The emptied USB family answers KVAPI_E_NO_DEVICE,
    // which must not become the overall result.
    EXPECT_EQ(4, local.count);
    // The one request dates from the first scan; the second scan must not have asked the network
    // families.
    EXPECT_EQ(1u, families[F::NetworkCard].requests.size());
    EXPECT_EQ(1u, families[F::NetworkDevice].requests.size());
}

TEST_F(DeviceScanAllFamilies, ListIntoTooSmallAnArray)
{
    KvDeviceDesc descs[3];
    descs[2].m_Serial = -5; // beyond the capacity given: must stay untouched
    ScanArgs a;
    a.capacity = 2;
    a.descs = descs;
    EXPECT_EQ(KVAPI_E_BUF_TOO_SMALL, a.Run());
    // The count covers what exists, 2 + 1 + 2, and not the two entries written, so a caller learns
    // the size it needs.
    EXPECT_EQ(5, a.count);
    EXPECT_EQ((std::vector<int64_t>{100, 300, -5}), Serials(descs, 3));

    // The first family filled the array: the others only count.
    ASSERT_EQ(1u, families[F::Usb].requests.size());
    EXPECT_EQ(0, families[F::Usb].requests[0].capacity);
    EXPECT_EQ(nullptr, families[F::Usb].requests[0].descriptors);

    // A family with room left continues where the previous one stopped.
    KvDeviceDesc more[4];
    ScanArgs b;
    b.capacity = 4;
    b.descs = more;
    EXPECT_EQ(KVAPI_E_BUF_TOO_SMALL, b.Run());
    EXPECT_EQ(5, b.count);
    const DeviceScanRequest& usb = families[F::Usb].requests.back();
    // The older PCIe family filled entries 0 and 1, which leaves 4 - 2 = 2 entries for USB.
    EXPECT_EQ(more + 2, usb.descriptors);
    EXPECT_EQ(2, usb.capacity);
    const DeviceScanRequest& block = families[F::BlockPcie].requests.back();
    // USB took entry 2, so one entry is left: serial 400 gets it, and 500 is counted without being
    // written.
    EXPECT_EQ(more + 3, block.descriptors);
    EXPECT_EQ(1, block.capacity);
    EXPECT_EQ((std::vector<int64_t>{100, 300, 200, 400}), Serials(more, 4));

    // Counting only.
    ScanArgs c;
    // With capacity 0 the five devices still exceed the room, so the result is
    // KVAPI_E_BUF_TOO_SMALL although the count is valid.
    EXPECT_EQ(KVAPI_E_BUF_TOO_SMALL, c.Run());
    EXPECT_EQ(5, c.count);
}

TEST_F(DeviceScanAllFamilies, ArgumentsReachTheRightFamilies)
{
    KvDeviceDesc descs[10];
    ScanArgs a;
    a.capacity = 10;
    a.descs = descs;
    a.bus = 3;
    a.slot = 4;
    a.networkCards = a.networkDevices = true;
    a.Run();
    for (int i = 0; i < kNumDeviceFamilies; ++i) {
        const auto f = static_cast<F>(i);
        // Has to be fatal, because the next line takes element 0.
        ASSERT_EQ(1u, families[f].requests.size()) << i;
        const DeviceScanRequest& r = families[f].requests[0];
        const bool pcie = f == F::OlderPcie || f == F::BlockPcie;
        EXPECT_EQ(7, r.option1) << i;
        EXPECT_EQ(8, r.option2) << i;
        // The last argument is meant for the network device family alone; the others see 0, just
        // as families off the PCI bus see -1 for bus and slot.
        EXPECT_EQ(f == F::NetworkDevice ? 9 : 0, r.option3) << i;
        EXPECT_EQ(pcie ? 3 : -1, r.pciBus) << i;
        EXPECT_EQ(pcie ? 4 : -1, r.pciSlot) << i;
    }
}

TEST_F(DeviceScanAllFamilies, FindModes)
{
    const uint8_t ipOfNetworkDevice[4] = {10, 0, 0, 7};
    // The device is an index into the family's list, or -1 when nothing is to be found, and then
    // the family is ignored. A type index counts across families: for index 3, serials 100 and 200
    // use up two matches, so the block PCIe family has to be asked for index 1, which is serial
    // 500.
    struct Case {
        const char* what;
        int mode;
        int64_t serial;
        int bus, slot, type, index;
        const uint8_t* ip;
        KVAPI_RESULT result;
        F family;
        int device;
    } cases[] = {
        {"serial in USB", KV_SCAN_BY_SERIAL, 200, -1, -1, -1, 0, nullptr, KVAPI_OK, F::Usb, 0},
        {"serial in block PCIe", KV_SCAN_BY_SERIAL, 500, -1, -1, -1, 0, nullptr, KVAPI_OK, F::BlockPcie, 1},
        {"serial nowhere", KV_SCAN_BY_SERIAL, 999, -1, -1, -1, 0, nullptr, KVAPI_E_NO_SUCH_DEVICE, F::Usb, -1},
        {"bus and slot", KV_SCAN_BY_PCI, -1, 5, 1, -1, 0, nullptr, KVAPI_OK, F::BlockPcie, 0},
        {"type, index 0", KV_SCAN_BY_TYPE, -1, -1, -1, 2154, 0, nullptr, KVAPI_OK, F::OlderPcie, 0},
        {"type, index 1", KV_SCAN_BY_TYPE, -1, -1, -1, 2154, 1, nullptr, KVAPI_OK, F::Usb, 0},
        {"type, index 3", KV_SCAN_BY_TYPE, -1, -1, -1, 2154, 3, nullptr, KVAPI_OK, F::BlockPcie, 1},
        {"type, index 4", KV_SCAN_BY_TYPE, -1, -1, -1, 2154, 4, nullptr, KVAPI_E_NO_SUCH_DEVICE, F::Usb, -1},
        {"type of a network device", KV_SCAN_BY_TYPE, -1, -1, -1, 2160, 0, nullptr, KVAPI_OK, F::NetworkDevice, 0},
        {"address", KV_SCAN_BY_IP, -1, -1, -1, -1, 0, ipOfNetworkDevice, KVAPI_OK, F::NetworkDevice, 0},
    };
    for (const Case& c : cases) {
        IDevice* found = nullptr;
        ScanArgs a;
        a.mode = c.mode;
        a.serial = c.serial;
        a.bus = c.bus;
        a.slot = c.slot;
        a.typeNumber = c.type;
        a.index = c.index;
        a.ip = c.ip;
        a.found = &found;
        a.networkCards = a.networkDevices = true;
        EXPECT_EQ(c.result, a.Run()) << c.what;
        // DeviceHandle returns the same pointer for the same family and index, so equality shows
        // which device was handed over.
        EXPECT_EQ(c.device < 0 ? nullptr : FakeFamilies::DeviceHandle(c.family, c.device), found) << c.what;
        EXPECT_EQ(c.device < 0 ? 0 : 1, a.count) << c.what;
    }
}

TEST_F(DeviceScanAllFamilies, FindStopsAtTheFirstFamilyThatAnswers)
{
    // The found family ends the scan.
    ScanArgs a;
    a.mode = KV_SCAN_BY_SERIAL;
    a.serial = 100;
    EXPECT_EQ(KVAPI_OK, a.Run());
    // USB comes right after the older PCIe family that holds serial 100, so it would be the first
    // to be asked in vain.
    EXPECT_TRUE(families[F::Usb].requests.empty());

    // So does any failure but "no such device", and its result is the answer.
    families[F::Usb].failWith = KVAPI_E_DRIVER_INCOMP;
    ScanArgs b;
    b.mode = KV_SCAN_BY_SERIAL;
    b.serial = 500;
    // Serial 500 does exist in the block PCIe family behind USB; a scan that carried on would find
    // it and hide the failure.
    EXPECT_EQ(KVAPI_E_DRIVER_INCOMP, b.Run());
    EXPECT_TRUE(families[F::BlockPcie].requests.empty());

    // A device that fails to start is the answer too.
    families[F::Usb].failWith = KVAPI_OK;
    // The family failure is lifted first, since a failing family returns before it looks at its
    // devices.
    families[F::Usb].devices[0].initResult = KVAPI_E_TAINTED_FW;
    ScanArgs c;
    c.mode = KV_SCAN_BY_SERIAL;
    c.serial = 200;
    EXPECT_EQ(KVAPI_E_TAINTED_FW, c.Run());

    // In list mode a failing family is skipped.
    ScanArgs d;
    families[F::Usb].failWith = KVAPI_E_DRIVER_INCOMP;
    EXPECT_EQ(KVAPI_E_BUF_TOO_SMALL, d.Run());
    // Five local devices less the one in USB. The result stems from capacity 0, not from the
    // failing family.
    EXPECT_EQ(4, d.count);
}

} // namespace
