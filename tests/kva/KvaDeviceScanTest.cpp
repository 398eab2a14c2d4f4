// The older-PCIe family scan and its device object against the simulated card: what the scan lists
// and finds over several card setups, that it hands over exactly one reference and closes everything
// else, and the device operations that reach the card.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <kvapi/KvVidStd.h>
#include <kvapi/KvapiDeviceScan.h>

#include "device/DeviceScanAll.h"
#include "device/IKvaDevice.h"
#include "device/KvaDevice.h"
#include "device/ScanKvaDevices.h"
#include "frame/SdiPayloadId.h"
#include "drivers/kva/SimKvaDriver.h"
#include "hw/SimHardware.h"
#include "startup/KvProcessTables.h"

namespace {

// Identifiers that differ from each other, so that any reordering shows.
SimKvaFixture Card(int index, int type = 2100)
{
    SimKvaFixture f = SimKvaDefaultFixture(index);
    f.m_TypeNumber = type;
    // Card(0) gets the first identifier 0x1110 and slot 3, Card(1) gets 0x1111 and slot 4, so the
    // cards can be told apart too. Brace initialization would reject the narrowing from int
    // without the cast.
    f.m_PciIds = {static_cast<uint16_t>(0x1110 + index), 0x2222, 0x3333, 0x4444};
    f.m_PciSlot = 3 + index;
    f.m_SubType = 0;
    return f;
}

int TotalOpenHandles()
{
    // Sums over the installed cards, so a handle left open on a card that a scan skipped or
    // refused counts as well.
    int n = 0;
    for (size_t i = 0; i < SimHardware::CardCount(); ++i)
        n += SimHardware::Card(static_cast<int>(i))->OpenHandles();
    return n;
}

void ExpectDescriptor(const KvDeviceDesc& d, const SimKvaFixture& f)
{
    EXPECT_EQ(d.m_Category, 0);
    EXPECT_EQ(d.m_Serial, f.m_Serial);
    EXPECT_EQ(d.m_TypeNumber, f.m_TypeNumber);
    EXPECT_EQ(d.m_HwRevision, f.m_HwRevision);
    EXPECT_EQ(d.m_FirmwareVersion, f.m_FwVersion);
    EXPECT_EQ(d.m_FirmwareVariant, f.m_FwVariant);
    EXPECT_EQ(d.m_FirmwarePackageVersion, f.m_FwPackageVersion);
    EXPECT_EQ(d.m_PciBusNumber, f.m_PciBus);
    EXPECT_EQ(d.m_SlotNumber, f.m_PciSlot);
    // Bytes 4-5 of the device information are shown as m_Id3, bytes 6-7 as m_Id2.
    EXPECT_EQ(d.m_Id0, f.m_PciIds[0]);
    EXPECT_EQ(d.m_Id1, f.m_PciIds[1]);
    EXPECT_EQ(d.m_Id3, f.m_PciIds[2]);
    EXPECT_EQ(d.m_Id2, f.m_PciIds[3]);
    // The port numbers are fixed to the layout of the default fixture, so this helper fits just
    // cards made without changing their ports.
    EXPECT_EQ(d.m_NumPorts, 5);
    EXPECT_EQ(d.m_NumInputs, 4);
    EXPECT_EQ(d.m_NumOutputs, 1);
    // The descriptor has six values and the fixture four; the last two must be 0. Comparing all 24
    // bytes checks that in one go.
    const int32_t pcie[6] = {f.m_PcieInfo[0], f.m_PcieInfo[1], f.m_PcieInfo[2], f.m_PcieInfo[3], 0, 0};
    EXPECT_EQ(0, std::memcmp(d.m_PcieInfo, pcie, sizeof(pcie)));
}

class KvaDeviceScanTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { KvapiInitProcessTables(); }
    void TearDown() override { SimHardware::RemoveAll(); }
};

struct ScanRow {
    const char* m_Name;
    std::vector<SimKvaFixture> m_Cards;
    std::function<void()> m_Prepare;      // faults injected after installing
    std::vector<int> m_Listed;            // fixture indices the list gives, in order
    KVAPI_RESULT m_ListResult;
};

TEST_F(KvaDeviceScanTest, ListsEachSetup)
{
    SimKvaFixture old = Card(0);
    old.m_DriverVersion = {4, 20, 0, 0};
    // A card whose information cannot be read is left out and the list still succeeds, while an
    // old driver fails the whole call. No card at all has a result code of its own.
    const std::vector<ScanRow> rows = {
        {"no card", {}, nullptr, {}, KVAPI_E_NO_DEVICE},
        {"default card", {Card(0)}, nullptr, {0}, KVAPI_OK},
        {"three cards", {Card(0), Card(1, 2200), Card(2)}, nullptr, {0, 1, 2}, KVAPI_OK},
        {"old driver", {old}, nullptr, {}, KVAPI_E_DRIVER_INCOMP},
        {"information fails",
         {Card(0), Card(1)},
         [] { SimHardware::Card(0)->ScriptNext(3143, -1, kSimKvaNotFound); },
         {1},
         KVAPI_OK},
    };
    for (const ScanRow& row : rows) {
        SCOPED_TRACE(row.m_Name);
        SimHardware::RemoveAll();
        ASSERT_TRUE(SimHardware::Install(row.m_Cards));
        // Faults are scripted on an installed card, so this must run after Install. Rows without a
        // fault hold an empty function, which would throw when called, hence the test.
        if (row.m_Prepare)
            row.m_Prepare();
        KvDeviceDesc descs[4];
        // Starting from -1 shows that the scan writes the count even when it fails: the rows that
        // refuse expect 0.
        int count = -1, typeCounter = -1;
        EXPECT_EQ(row.m_ListResult, ScanKvaDevices(0, 0, 4, count, descs, nullptr, -1, -1, -1, 0, typeCounter, -1,
                                                   false));
        ASSERT_EQ(count, static_cast<int>(row.m_Listed.size()));
        for (size_t i = 0; i < row.m_Listed.size(); ++i)
            ExpectDescriptor(descs[i], row.m_Cards[static_cast<size_t>(row.m_Listed[i])]);
        // A list hands over no device, so no handle may stay open, not even for the card whose
        // information request failed.
        EXPECT_EQ(TotalOpenHandles(), 0);
    }
}

TEST_F(KvaDeviceScanTest, FindModesHandOverOneReference)
{
    // Cards 0 and 2 share type 2100 and card 1 stands between them with 2200, so an index within
    // the type differs from a position among the cards: type 2100, index 1 is card 2.
    const std::vector<SimKvaFixture> cards = {Card(0), Card(1, 2200), Card(2)};
    ASSERT_TRUE(SimHardware::Install(cards));
    struct Row {
        const char* m_Name;
        int m_Mode;
        int m_Bus, m_Slot, m_Type, m_Index;
        int64_t m_Serial;
        int m_Expected;  // fixture index, -1 for none
    };
    // Serial, bus, slot and type keys that a row does not use are -1. Mode 1 takes the serial
    // number, 2 the bus and slot, 3 the type and index; mode 4 finds nothing in this family.
    const Row rows[] = {
        {"serial", 1, -1, -1, -1, 0, cards[1].m_Serial, 1},
        {"unknown serial", 1, -1, -1, -1, 0, 42, -1},
        {"bus and slot", 2, cards[2].m_PciBus, cards[2].m_PciSlot, -1, 0, -1, 2},
        {"type, index 0", 3, -1, -1, 2100, 0, -1, 0},
        {"type, index 1 takes the second card of the type", 3, -1, -1, 2100, 1, -1, 2},
        {"type, index past the cards", 3, -1, -1, 2100, 2, -1, -1},
        {"by address", 4, -1, -1, -1, 0, -1, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.m_Name);
        IDevice* dev = nullptr;
        int count = 0, typeCounter = 0;
        const KVAPI_RESULT r = ScanKvaDevices(row.m_Mode, 0, 0, count, nullptr, &dev, row.m_Bus, row.m_Slot,
                                              row.m_Type, row.m_Index, typeCounter, row.m_Serial, false);
        if (row.m_Expected < 0) {
            EXPECT_EQ(r, KVAPI_E_NO_SUCH_DEVICE);
            EXPECT_EQ(dev, nullptr);
            EXPECT_EQ(TotalOpenHandles(), 0);
            continue;
        }
        ASSERT_EQ(r, KVAPI_OK);
        ASSERT_NE(dev, nullptr);
        EXPECT_EQ(dev->Serial(), cards[static_cast<size_t>(row.m_Expected)].m_Serial);
        // Only the handed-over device keeps a handle open, and it holds the only reference.
        EXPECT_EQ(TotalOpenHandles(), 1);
        // AddRef gives the new count, so 2 proves that one reference was handed over. The Release
        // that returns 0 closes the device's handle, and dev must not be used after it.
        EXPECT_EQ(dev->AddRef(), 2);
        EXPECT_EQ(dev->Release(), 1);
        EXPECT_EQ(dev->Release(), 0);
        EXPECT_EQ(TotalOpenHandles(), 0);
    }
}

TEST_F(KvaDeviceScanTest, CapacityOfOneCountsEveryCard)
{
    ASSERT_TRUE(SimHardware::Install({Card(0), Card(1), Card(2)}));
    // The second entry lies beyond the stated capacity of 1 and must keep its default values. The
    // count still goes on to 3, so a caller can learn the size needed from the failed call.
    KvDeviceDesc descs[2];
    int count = 0, typeCounter = 0;
    EXPECT_EQ(KVAPI_E_BUF_TOO_SMALL,
              ScanKvaDevices(0, 0, 1, count, descs, nullptr, -1, -1, -1, 0, typeCounter, -1, false));
    EXPECT_EQ(count, 3);
    EXPECT_EQ(descs[0].m_Serial, Card(0).m_Serial);
    EXPECT_EQ(descs[1].m_Serial, KvDeviceDesc{}.m_Serial);
}

TEST_F(KvaDeviceScanTest, OldDriverRefusesFindUnlessTheCheckIsSkipped)
{
    SimKvaFixture old = Card(0);
    old.m_DriverVersion = {4, 20, 0, 0};
    ASSERT_TRUE(SimHardware::Install({old}));
    IDevice* dev = nullptr;
    int count = 0, typeCounter = 0;
    EXPECT_EQ(KVAPI_E_DRIVER_INCOMP,
              ScanKvaDevices(1, 0, 0, count, nullptr, &dev, -1, -1, -1, 0, typeCounter, old.m_Serial, false));
    EXPECT_EQ(dev, nullptr);
    ASSERT_EQ(KVAPI_OK,
              ScanKvaDevices(1, 0, 0, count, nullptr, &dev, -1, -1, -1, 0, typeCounter, old.m_Serial, true));
    ASSERT_NE(dev, nullptr);
    dev->Release();
}

TEST_F(KvaDeviceScanTest, TheScanOverAllFamiliesFindsTheCard)
{
    ASSERT_TRUE(SimHardware::Install({Card(0)}));
    const SimKvaFixture f = Card(0);
    struct Row {
        int m_Mode;
        int m_Bus, m_Slot, m_Type;
        int64_t m_Serial;
        KVAPI_RESULT m_Result;
    };
    const uint8_t ip[4] = {127, 0, 0, 1};
    // The serial number, the bus and slot, and the type each lead to the same card. Mode 4 finds
    // nothing even though an address is passed, since this card is not reached that way.
    for (const Row& row : {Row{1, -1, -1, -1, f.m_Serial, KVAPI_OK}, Row{2, f.m_PciBus, f.m_PciSlot, -1, -1, KVAPI_OK},
                           Row{3, -1, -1, f.m_TypeNumber, -1, KVAPI_OK},
                           Row{4, -1, -1, -1, -1, KVAPI_E_NO_SUCH_DEVICE}}) {
        SCOPED_TRACE(row.m_Mode);
        IDevice* dev = nullptr;
        int count = 0;
        EXPECT_EQ(row.m_Result, DeviceScanAll(row.m_Mode, 0, 0, &count, nullptr, &dev, row.m_Bus, row.m_Slot,
                                              row.m_Type, 0, row.m_Serial, ip, 0, false, false, 0));
        EXPECT_EQ(dev != nullptr, row.m_Result == KVAPI_OK);
        if (dev != nullptr) {
            EXPECT_EQ(dev->Release(), 0);
        }
    }
    KvDeviceDesc desc;
    int count = 0;
    EXPECT_EQ(KVAPI_OK, DeviceScanAll(0, 0, 1, &count, &desc, nullptr, -1, -1, -1, 0, -1, nullptr, 0, false,
                                      false, 0));
    EXPECT_EQ(count, 1);
    ExpectDescriptor(desc, f);

    // Without cards a find still fails, but the list over the families succeeds with a count of 0,
    // where ScanKvaDevices alone reports KVAPI_E_NO_DEVICE.
    SimHardware::RemoveAll();
    IDevice* dev = nullptr;
    EXPECT_EQ(KVAPI_E_NO_SUCH_DEVICE,
              DeviceScanAll(1, 0, 0, &count, nullptr, &dev, -1, -1, -1, 0, f.m_Serial, nullptr, 0, false, false, 0));
    EXPECT_EQ(KVAPI_OK, DeviceScanAll(0, 0, 1, &count, &desc, nullptr, -1, -1, -1, 0, -1, nullptr, 0, false,
                                      false, 0));
    EXPECT_EQ(count, 0);
}

// --- the device object ------------------------------------------------------------------------------

class KvaDeviceTest : public KvaDeviceScanTest {
protected:
    void Open(const SimKvaFixture& f)
    {
        ASSERT_TRUE(SimHardware::Install({f}));
        int count = 0, typeCounter = 0;
        IDevice* dev = nullptr;
        ASSERT_EQ(KVAPI_OK,
                  ScanKvaDevices(1, 0, 0, count, nullptr, &dev, -1, -1, -1, 0, typeCounter, f.m_Serial, false));
        m_Dev = dynamic_cast<KvaDevice*>(dev);
        ASSERT_NE(m_Dev, nullptr);
    }
    void TearDown() override
    {
        // The device goes before the base class removes the cards. The pointer is not cleared
        // here, so a test that calls TearDown itself must do that.
        if (m_Dev != nullptr)
            m_Dev->Release();
        KvaDeviceScanTest::TearDown();
    }
    KvaDevice* m_Dev = nullptr;
};

TEST_F(KvaDeviceTest, IdentityAndPciIdentifiers)
{
    const SimKvaFixture f = Card(0);
    Open(f);
    KvPciIds ids;
    ASSERT_EQ(KVAPI_OK, m_Dev->GetPciIds(ids));
    EXPECT_EQ(ids.m_Id0, f.m_PciIds[0]);
    EXPECT_EQ(ids.m_Id1, f.m_PciIds[1]);
    // Bytes 4-5 are m_Id2 here but m_Id3 in the scan's descriptor: 0x3333 and 0x4444 trade places
    // between the two. Code that compares them must allow for it.
    EXPECT_EQ(ids.m_Id2, f.m_PciIds[2]);
    EXPECT_EQ(ids.m_Id3, f.m_PciIds[3]);
    EXPECT_EQ(ids.m_Bus, f.m_PciBus);
    EXPECT_EQ(ids.m_Slot, f.m_PciSlot);
    EXPECT_EQ(m_Dev->FirmwareTypeNumber(), f.m_PciIds[0]);
    EXPECT_EQ(m_Dev->GetFirmwarePackageVersion(), f.m_FwPackageVersion);
    EXPECT_EQ(m_Dev->GetHwFuncCount(), 1);
    EXPECT_EQ(m_Dev->Category(), 0);
    double ppm = 0;
    std::vector<KvClockReference> refs;
    EXPECT_EQ(KVAPI_E_NOT_SUPPORTED, m_Dev->GetClockFreqOffset(0, ppm));
    EXPECT_EQ(KVAPI_E_NOT_SUPPORTED, m_Dev->SetClockFreqOffset(0, 1.0));
    EXPECT_EQ(KVAPI_E_NOT_SUPPORTED, m_Dev->GetClockReferences(refs));
}

TEST_F(KvaDeviceTest, OpenInstanceGivesAnIndependentDevice)
{
    Open(Card(0));
    for (int flags : {0, 1}) {
        IDevice* second = nullptr;
        ASSERT_EQ(KVAPI_OK, m_Dev->OpenInstance(&second, flags));
        ASSERT_NE(second, nullptr);
        EXPECT_NE(second->GetHal(), m_Dev->GetHal());
        EXPECT_EQ(second->Serial(), m_Dev->Serial());
        // The second device has a HAL and a handle of its own, so two handles are open. Its
        // Release returns 0 and closes just its own handle, which leaves the one of m_Dev.
        EXPECT_EQ(SimHardware::Card(0)->OpenHandles(), 2);
        EXPECT_EQ(second->Release(), 0);
        EXPECT_EQ(SimHardware::Card(0)->OpenHandles(), 1);
    }
}

TEST_F(KvaDeviceTest, ReferenceClockFollowsTheCardsCounter)
{
    struct Row {
        int64_t m_Supports, m_Width;
        KVAPI_RESULT m_Wide, m_Narrow;
    };
    // Without counter support the width does not matter and both reads are refused. A 32-bit
    // counter serves the narrow read but is too short for the wide one; 54 bits serve both.
    for (const Row& row : {Row{0, 54, KVAPI_E_NOT_SUPPORTED, KVAPI_E_NOT_SUPPORTED},
                           Row{1, 32, KVAPI_E_NOT_SUPPORTED, KVAPI_OK}, Row{1, 54, KVAPI_OK, KVAPI_OK}}) {
        SCOPED_TRACE(row.m_Width);
        SimKvaFixture f = Card(0);
        f.m_ExtraProperties["REF_CLK_SUPPORTS_CNT"] = row.m_Supports;
        f.m_ExtraProperties["REF_CLK_WIDTH"] = row.m_Width;
        Open(f);
        int64_t wide = 0;
        int narrow = 0;
        EXPECT_EQ(row.m_Wide, m_Dev->GetRefClkCnt(wide));
        EXPECT_EQ(row.m_Narrow, m_Dev->GetRefClkCnt32(narrow));
        // Each row needs a new card, so the device is released and the card removed here. Clearing
        // m_Dev keeps TearDown from releasing it again.
        m_Dev->Release();
        m_Dev = nullptr;
        SimHardware::RemoveAll();
    }
}

TEST_F(KvaDeviceTest, ClockTuningRangesPerArchitecture)
{
    struct Row {
        int m_Arch;
        int m_Value;
        KVAPI_RESULT m_Result;
    };
    // Pairs at the upper limits: 1000 for architecture 1, 4093 for 2 and 1023 for 4, each with the
    // next value refused. Architecture 3 has no upper limit but still refuses negative values.
    const Row rows[] = {
        {1, 1000, KVAPI_OK}, {1, 1001, KVAPI_E_INVALID_ARG}, {2, 4093, KVAPI_OK}, {2, 4094, KVAPI_E_INVALID_ARG},
        {4, 1023, KVAPI_OK}, {4, 1024, KVAPI_E_INVALID_ARG}, {3, 1 << 30, KVAPI_OK}, {3, -1, KVAPI_E_INVALID_ARG},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.m_Arch) + "/" + std::to_string(row.m_Value));
        SimKvaFixture f = Card(0);
        f.m_ExtraProperties["GENLOCK_ARCH"] = row.m_Arch;
        Open(f);
        auto card = SimHardware::Card(0);
        // Cleared after Open, because opening the device sends requests too.
        card->ClearTrace();
        const KVAPI_RESULT r = m_Dev->SetClockTuning(1, row.m_Value);
        if (row.m_Result == KVAPI_OK) {
            // Whatever the card answers, the request reached it; a refused value sends nothing.
            EXPECT_NE(r, KVAPI_E_INVALID_ARG);
        } else {
            EXPECT_EQ(r, row.m_Result);
            size_t sent = 0;
            // Reading GENLOCK_ARCH is allowed, because the range depends on it; each other entry
            // counts as something sent.
            for (const SimKvaTraceEntry& e : card->Trace())
                sent += e.m_Name == "GENLOCK_ARCH" ? 0 : 1;
            EXPECT_EQ(sent, 0u);
        }
        m_Dev->Release();
        m_Dev = nullptr;
        SimHardware::RemoveAll();
    }
}

TEST_F(KvaDeviceTest, FailsafeNeedsTheCapability)
{
    Open(Card(0));
    int alive = 0, enable = 0, timeout = 0;
    EXPECT_EQ(KVAPI_E_NOT_SUPPORTED, m_Dev->GetFailsafeAlive(0, alive));
    EXPECT_EQ(KVAPI_E_NOT_SUPPORTED, m_Dev->GetFailsafeConfig(0, enable, timeout));
    EXPECT_EQ(KVAPI_E_NOT_SUPPORTED, m_Dev->SetFailsafeAlive(0));
    EXPECT_EQ(KVAPI_E_NOT_SUPPORTED, m_Dev->SetFailsafeConfig(0, 1, 100));
}

TEST_F(KvaDeviceTest, ArgumentsRefusedBeforeAnythingIsSent)
{
    Open(Card(0));
    EXPECT_EQ(KVAPI_E_INVALID_ARG, m_Dev->CtrlBlockWait(-2));
    EXPECT_EQ(KVAPI_E_INVALID_ARG, m_Dev->VpdFormat(m_Dev->TypeNumber() + 1, false, -1));
}

// --- VPD format ----------------------------------------------------------------------------------------

// Walks the PCI VPD resource items of an image from start; gives the tags in order.
std::vector<int> WalkTags(const std::vector<uint8_t>& image, size_t start)
{
    std::vector<int> tags;
    size_t at = start;
    while (at < image.size()) {
        const int tag = image[at];
        tags.push_back(tag);
        if (tag == 0x78)
            break;
        // A tag with bit 7 set is followed by a two-byte length, low byte first; 0x10 0x00 after
        // the tag moves on by 3 + 16 = 19. Other tags keep the length in their low three bits:
        // 0x76 moves on by 1 + 6 = 7.
        if (tag & 0x80) {
            if (at + 3 > image.size())
                break;
            at += 3 + (image[at + 1] | (image[at + 2] << 8));
        } else {
            at += 1 + (tag & 7);
        }
    }
    return tags;
}

TEST_F(KvaDeviceTest, VpdFormatWritesTheImage)
{
    struct Row {
        const char* m_Name;
        int64_t m_Vendor, m_Device;
        bool m_Extension;
        int64_t m_Size;
        size_t m_Start;
    };
    // m_Start is where the chain of tags begins: 99 for the PLX device 9056, 88 for the other two.
    // The third row has the device number 9056 under another vendor, so the number alone must not
    // select the PLX layout.
    const Row rows[] = {
        {"PLX 9056", 0x10B5, 0x9056, false, 512, 99},
        {"PLX other", 0x10B5, 0x9054, true, 2048, 88},
        {"not PLX", 0x1234, 0x9056, false, 512, 88},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.m_Name);
        SimKvaFixture f = Card(0);
        f.m_VpdRawSize = static_cast<int>(row.m_Size);
        f.m_ExtraProperties = {{"VPD_SIZE", row.m_Size},          {"PCI_VENDOR_ID", row.m_Vendor},
                               {"PCI_DEVICE_ID", row.m_Device},   {"PCI_SUB_VENDOR_ID", 0xABCD},
                               {"PCI_SUB_SYSTEM_ID", 0x1357},     {"PLX_REGS_ADDR_MASK", 0x00F0},
                               {"PLX_DMA_PRIO", 2}};
        Open(f);
        const KVAPI_RESULT r = m_Dev->VpdFormat(-1, row.m_Extension, -1);
        // The card may not carry a "VPD_ID" string; the raw image is written before it is read.
        std::vector<uint8_t> image(static_cast<size_t>(row.m_Size));
        int length = static_cast<int>(image.size());
        ASSERT_EQ(KVAPI_OK, m_Dev->VpdReadRaw(0, reinterpret_cast<char*>(image.data()), 0, length, -1)) << r;
        if (row.m_Vendor == 0x10B5) {
            // Identifiers are stored high byte first: device 0x9056 gives 0x90, 0x56, followed by
            // vendor 0x10B5 as 0x10, 0xB5.
            EXPECT_EQ(image[0], row.m_Device >> 8);
            EXPECT_EQ(image[1], row.m_Device & 0xFF);
            EXPECT_EQ(image[2], 0x10);
            EXPECT_EQ(image[3], 0xB5);
            // NOT 0x00F0 is 0xFFFFFF0F in 32 bits; clearing the low nibble gives 0xFFFFFF00, which
            // is stored high byte first.
            const uint8_t mask[4] = {0xFF, 0xFF, 0xFF, 0x00};  // NOT 0x00F0, low nibble cleared
            EXPECT_EQ(0, std::memcmp(image.data() + 20, mask, 4));
            const uint8_t prio[4] = {0x02, 0x10, 0x00, 0x00};
            EXPECT_EQ(0, std::memcmp(image.data() + 28, prio, 4));
            EXPECT_EQ(image[68], 0x13);
            EXPECT_EQ(image[70], 0xAB);
        } else {
            // For a vendor other than PLX the space before the tags holds just 0xFF. ASSERT stops
            // at the first wrong byte, so one fault is not reported 88 times.
            for (size_t i = 0; i < 88; ++i)
                ASSERT_EQ(image[i], 0xFF) << i;
        }
        // The walk jumps by the stored lengths, so this checks them as well: a wrong length would
        // take it to a byte that is not the next tag.
        EXPECT_EQ(WalkTags(image, row.m_Start), (std::vector<int>{0x82, 0x90, 0x91, 0x78}));
        if (row.m_Extension) {
            // The extension is a second chain starting at 512. Its 0x76 item holds the six
            // characters from 513 to 518, the 0x90 item follows at 519, and the last of the 2048
            // bytes is an end tag.
            EXPECT_EQ(0, std::memcmp(image.data() + 513, "Vorlix", 6));
            EXPECT_EQ(WalkTags(image, 512), (std::vector<int>{0x76, 0x90, 0x78}));
            EXPECT_EQ(image.back(), 0x78);
        }
        m_Dev->Release();
        m_Dev = nullptr;
        SimHardware::RemoveAll();
    }
}

TEST_F(KvaDeviceTest, VpdFormatRefusesSizesTheImageCannotHave)
{
    // 256 bytes are refused as a plain image, 1024 with the extension. 512 + 65547 goes one past a
    // 16-bit length: with 7 bytes for the 0x76 item, 3 for the head of the 0x90 item and 1 for the
    // end tag, 65536 would be left for the 0x90 item, and 65535 is the most its length can hold.
    for (int64_t size : {int64_t{256}, int64_t{1024}, int64_t{512 + 65547}}) {
        SCOPED_TRACE(size);
        SimKvaFixture f = Card(0);
        f.m_ExtraProperties = {{"VPD_SIZE", size}, {"PCI_VENDOR_ID", 0x1234}, {"PCI_DEVICE_ID", 1}};
        Open(f);
        auto card = SimHardware::Card(0);
        card->ClearTrace();
        EXPECT_EQ(KVAPI_E_EEPROM_FORMAT, m_Dev->VpdFormat(-1, size > 512, -1));
        // The size is checked before anything else: no identifier may have been read and nothing
        // written when the refusal comes back.
        for (const SimKvaTraceEntry& e : card->Trace())
            EXPECT_TRUE(e.m_Name == "VPD_SIZE") << e.m_Function << " " << e.m_Name;
        m_Dev->Release();
        m_Dev = nullptr;
        SimHardware::RemoveAll();
    }
}

} // namespace

namespace {

// A detection the HAL cannot make is reported as such, with the record as preset; it is not "no signal".
TEST_F(KvaDeviceTest, FailedDetectionIsReportedWithThePresetRecord)
{
    // The receiver of port 1 does not answer: the driver fails the detection request.
    SimKvaFixture card = Card(0);
    SimKvaFrameFault fault;
    fault.m_Kind = SimKvaFrameFault::Kind::DetectionFailure;
    fault.m_Port = 0;
    card.m_FrameFaults.push_back(fault);
    Open(card);
    // The 7s differ from the expected -1 and 0, so a field that the call left alone would show.
    KvDetVidStdEx d{7, 7, 7, 7, 7, 7};
    const KVAPI_RESULT r = m_Dev->DetectVidStd(0, d);
    EXPECT_TRUE(KvapiFailed(r));
    EXPECT_EQ(d.m_VidStd, -1);
    EXPECT_EQ(d.m_LinkStd, -1);
    EXPECT_EQ(d.m_LinkNum, -1);
    EXPECT_EQ(d.m_PayloadId, 0);
    EXPECT_EQ(d.m_Value4, 0);
    EXPECT_EQ(d.m_Value5, 0);
}

} // namespace

namespace {

// Detection through the device on the card's generated signal (the default 1080i50 pattern, a
// 2160p50 quad source on ports 1-4, a lost signal), each row against what the source puts on the
// wire.
TEST_F(KvaDeviceTest, DetectionOnTheGeneratedSignal)
{
    struct Row {
        const char* name;
        int sourceStd;   // -1: the default source
        int linkStd;
        bool lost;
        int port;        // 0-based
        KvDetVidStdEx expected;
    };
    // Each link of a quad picture carries its own payload identifier. The third argument counts
    // links from 0, while m_LinkNum counts from 1: port 3 carries link 4 and the identifier made
    // with 3.
    const int quadId0 = static_cast<int>(VidStd2PayloadId(KVAPI_VIDSTD_2160P50, 0, 0, false));
    const int quadId3 = static_cast<int>(VidStd2PayloadId(KVAPI_VIDSTD_2160P50, 0, 3, false));
    const int hdId = static_cast<int>(VidStd2PayloadId(KVAPI_VIDSTD_1080I50, 0, 0, false));
    // A lost signal gives the same record as a failed detection, three times -1 and three times 0,
    // but with KVAPI_OK; the result code is what separates the two.
    const Row rows[] = {
        {"1080i50", -1, -1, false, 0, {KVAPI_VIDSTD_1080I50, -1, -1, hdId, 0, 0}},
        {"quad link 1", KVAPI_VIDSTD_2160P50, 0, false, 0, {KVAPI_VIDSTD_2160P50, 0, 1, quadId0, 0, 0}},
        {"quad link 4", KVAPI_VIDSTD_2160P50, 0, false, 3, {KVAPI_VIDSTD_2160P50, 0, 4, quadId3, 0, 0}},
        {"signal loss", -1, -1, true, 0, {-1, -1, -1, 0, 0, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SimKvaFixture card = Card(0);
        if (row.sourceStd >= 0) {
            SimKvaSourceFixture s;
            s.m_VidStd = row.sourceStd;
            s.m_LinkStd = row.linkStd;
            s.m_Ports = {0, 1, 2, 3};
            card.m_Sources.push_back(s);
        }
        if (row.lost) {
            SimKvaFrameFault f;
            f.m_Kind = SimKvaFrameFault::Kind::SignalLoss;
            f.m_Port = row.port;
            card.m_FrameFaults.push_back(f);
        }
        Open(card);
        KvDetVidStdEx d{7, 7, 7, 7, 7, 7};
        EXPECT_EQ(m_Dev->DetectVidStd(row.port, d), KVAPI_OK);
        EXPECT_EQ(d.m_VidStd, row.expected.m_VidStd);
        EXPECT_EQ(d.m_LinkStd, row.expected.m_LinkStd);
        EXPECT_EQ(d.m_LinkNum, row.expected.m_LinkNum);
        EXPECT_EQ(d.m_PayloadId, row.expected.m_PayloadId);
        EXPECT_EQ(d.m_Value4, row.expected.m_Value4);
        EXPECT_EQ(d.m_Value5, row.expected.m_Value5);
        // Called by hand to release the device and remove the card before the next row installs
        // another. m_Dev must be cleared after it, or the TearDown that follows the test would
        // release the device a second time.
        TearDown();
        m_Dev = nullptr;
    }
}

} // namespace
