/*
 * Drives the global and the network event source with simulated hardware. FamilyDevice answers the
 * requests that identify a device, and the GlobalEvents fixture adds such devices to the driver
 * registry and removes them, so that arrivals and removals come out of WaitEvent with a source
 * kind and a serial. The network tests change an adapter table in memory and replace the source's
 * clock and wait function, so polling intervals pass without real delay. Changes made after Start
 * are what gets reported, and a Stop from another thread ends a wait that has no event to give.
 */
#include "os/posix/XpGlobalEventsPosix.h"
#include "os/posix/XpNetworkEventsPosix.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "os/IXpDriverDevice.h"
#include "os/XpAdapterSource.h"
#include "os/XpDriverClasses.h"
#include "os/XpDriverIo.h"
#include "os/Xp.h"
#include "os/XpDriverRegistry.h"

namespace {

enum class Family { Kva, KvPcie, Kvu };

// A device of one driver family that answers its information request with a serial, and (older
// PCIe family) the sub-device property and a mapped parent block.
class FamilyDevice : public IXpDriverDevice {
public:
    // A parentId of 0 makes the sub-device property request fail, and answers = false does the
    // same to the information request, which leaves the device without a serial to tell.
    FamilyDevice(Family family, int64_t serial, int64_t parentId = 0, bool answers = true)
        : m_Family(family), m_Serial(serial), m_ParentId(parentId), m_Answers(answers)
    {
        // The parent block: the selector picks the late layout for odd ids, to cover both.
        std::memset(m_Block, 0, sizeof(m_Block));
        const int32_t selector = (parentId & 1) ? 0xCE58E5 : 0x123;
        std::memcpy(m_Block + 256, &selector, 4);
        // The id is stored as two 32-bit halves, high half first. For the odd id
        // 0x0102030405060709, 0x01020304 goes to offset 268 and 0x05060709 to 272; an even id uses
        // offsets 260 and 264.
        const uint32_t high = static_cast<uint32_t>(static_cast<uint64_t>(parentId) >> 32);
        const uint32_t low = static_cast<uint32_t>(parentId);
        std::memcpy(m_Block + ((parentId & 1) ? 268 : 260), &high, 4);
        std::memcpy(m_Block + ((parentId & 1) ? 272 : 264), &low, 4);
    }

    // Each branch completes the request and returns, so a request is completed exactly once;
    // whatever no branch accepts ends as an invalid function.
    void IoControl(const std::shared_ptr<XpDriverIo>& io) override
    {
        const uint32_t code = io->GetCode();
        const uint32_t info = m_Family == Family::Kva ? 0xB02C7076 : m_Family == Family::KvPcie ? 0xAFC86EE6 : 0xB1BC76B6;
        const size_t serialAt = m_Family == Family::KvPcie ? 16 : 32;
        // A reply buffer too short for the serial, under 24 bytes for KvPcie and under 40 for the
        // other two, is not answered here and falls through to the refusal at the end.
        if (code == info && m_Answers && io->GetOutSize() >= serialAt + 8)
        {
            std::memset(io->GetOut(), 0, io->GetOutSize());
            std::memcpy(io->GetOut() + serialAt, &m_Serial, 8);
            io->Complete(XP_ERROR_SUCCESS, io->GetOutSize());
            return;
        }
        // Success alone is the answer to this request, with no bytes returned. The length is
        // tested before the name at offset 24 is looked at.
        if (code == 0xB02C7132 && m_Family == Family::Kva && m_ParentId != 0 && io->GetInSize() == 92 &&
            std::strcmp(reinterpret_cast<const char*>(io->GetIn() + 24), "SUBDVC_PORT_MAP") == 0)
        {
            io->Complete(XP_ERROR_SUCCESS, 0);
            return;
        }
        if (code == 0xB02C7086 && io->GetOutSize() >= 16)
        {
            // Device and caller share one process, so the block's own address serves as the
            // mapping; it stays valid as long as the device object lives.
            const uint64_t address = reinterpret_cast<uintptr_t>(m_Block);
            std::memset(io->GetOut(), 0, 16);
            std::memcpy(io->GetOut() + 8, &address, 8);
            ++m_Maps;
            io->Complete(XP_ERROR_SUCCESS, 16);
            return;
        }
        if (code == 0xB02C708A)
        {
            ++m_Unmaps;
            io->Complete(XP_ERROR_SUCCESS, 0);
            return;
        }
        io->Complete(XP_ERROR_INVALID_FUNCTION, 0);
    }

    // Counted so that a test can check that each mapping was given back.
    std::atomic<int> m_Maps{0}, m_Unmaps{0};

private:
    Family m_Family;
    int64_t m_Serial;
    int64_t m_ParentId;
    bool m_Answers;
    uint8_t m_Block[512];
};

const XpGuid& ClassOf(Family f)
{
    return f == Family::Kva ? kKva1xxInterfaceClass : f == Family::KvPcie ? kKvPcieInterfaceClass : kKvu2xxInterfaceClass;
}

class GlobalEvents : public ::testing::Test {
protected:
    std::shared_ptr<FamilyDevice> Plug(Family f, const std::string& path, int64_t serial, int64_t parent = 0,
                                       bool answers = true)
    {
        auto d = std::make_shared<FamilyDevice>(f, serial, parent, answers);
        XpDriverInterface iface;
        iface.hasClass = true;
        iface.interfaceClass = ClassOf(f);
        iface.path = path;
        EXPECT_EQ(KVAPI_OK, XpDriverRegistry::Get().Add(d, {iface}));
        // Remembered so that TearDown can take it out of the registry, which other tests use too.
        m_Plugged.push_back(d);
        return d;
    }
    void Unplug(const std::shared_ptr<FamilyDevice>& d) { XpDriverRegistry::Get().Remove(d.get()); }
    void TearDown() override
    {
        // Devices that a test has already unplugged are removed a second time here, so Remove has
        // to accept one it no longer holds.
        for (auto& d : m_Plugged)
            Unplug(d);
    }

    // The next event, which must come.
    std::pair<int, EventRecord> Next()
    {
        int event = 0;
        EventRecord r{};
        EXPECT_EQ(KVAPI_OK, m_Source.WaitEvent(&event, &r));
        return {event, r};
    }
    // Whether an event comes before a Stop from another thread ends the wait.
    bool NothingMore()
    {
        // True means the Stop ended the wait; an event within the 250 ms makes the result false.
        // The source is stopped afterwards, so a test calls this last.
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            m_Source.Stop();
        });
        int event = 0;
        EventRecord r{};
        const KVAPI_RESULT res = m_Source.WaitEvent(&event, &r);
        stopper.join();
        return res == KVAPI_E_CANCELLED;
    }

    XpGlobalEventsPosix m_Source;
    std::vector<std::shared_ptr<FamilyDevice>> m_Plugged;
};

TEST_F(GlobalEvents, ArrivalAndRemovalOfAUsbDevice)
{
    Plug(Family::KvPcie, "\\\\.\\KvPcie-present", 111); // present at start: no event
    ASSERT_EQ(KVAPI_OK, m_Source.Start());
    auto usb = Plug(Family::Kvu, "\\\\.\\Kvu2xx-0", 4242);
    auto [e1, r1] = Next();
    EXPECT_EQ(XP_EVENT_DEVICE_ARRIVAL, e1);
    EXPECT_EQ(XP_SOURCE_USB, r1.m_SourceKind);
    EXPECT_EQ(4242, r1.m_Serial);
    Unplug(usb);
    auto [e2, r2] = Next();
    EXPECT_EQ(XP_EVENT_DEVICE_REMOVAL, e2);
    EXPECT_EQ(XP_SOURCE_USB, r2.m_SourceKind);
    // The removal has to carry 4242 as well, the serial the device gave while it was still plugged
    // in.
    EXPECT_EQ(4242, r2.m_Serial);
    EXPECT_TRUE(NothingMore());
}

TEST_F(GlobalEvents, UnknownDevicesSayNothingAndReplugsGiveBothEvents)
{
    ASSERT_EQ(KVAPI_OK, m_Source.Start());
    auto mute = Plug(Family::Kva, "\\\\.\\Kva1xx-9", 1, 0, false); // cannot tell its serial
    auto pcie = Plug(Family::KvPcie, "\\\\.\\KvPcie-0", 77);
    // The silent device was plugged in first, so getting this arrival as the first event shows
    // that the other one was passed over.
    EXPECT_EQ(XP_EVENT_DEVICE_ARRIVAL, Next().first); // the silent device was looked at too
    Unplug(mute);
    // Removed and added again under the same path before the source looks.
    Unplug(pcie);
    // The path is the same but the serial is 78 instead of 77, so a source that compared paths
    // alone would miss the change; the removal must come before the arrival.
    Plug(Family::KvPcie, "\\\\.\\KvPcie-0", 78);
    auto [e1, r1] = Next();
    auto [e2, r2] = Next();
    EXPECT_EQ(XP_EVENT_DEVICE_REMOVAL, e1);
    EXPECT_EQ(77, r1.m_Serial);
    EXPECT_EQ(XP_EVENT_DEVICE_ARRIVAL, e2);
    EXPECT_EQ(78, r2.m_Serial);
    EXPECT_EQ(XP_SOURCE_PCIE, r2.m_SourceKind);
    EXPECT_TRUE(NothingMore());
}

// A sub-device gives 0 as its own serial and shares a parent id with its main device, which is how
// the two are matched whichever comes first.
TEST_F(GlobalEvents, SubDevicesCarryTheCardSerialInEitherOrder)
{
    for (bool mainFirst : {true, false})
    {
        SCOPED_TRACE(mainFirst ? "main first" : "sub-device first");
        XpGlobalEventsPosix source;
        ASSERT_EQ(KVAPI_OK, source.Start());
        // The main device of the first round stays plugged in during the second, so each round has
        // its own paths and parent id. One id is odd and the other even, which covers both block
        // layouts.
        const int64_t parent = mainFirst ? 0x1234567800000001 : 0x1234567800000002;
        auto plugMain = [&] { return Plug(Family::Kva, std::string("\\\\.\\Kva1xx-m") + (mainFirst ? "1" : "2"), 5005, parent); };
        auto plugSub = [&] { return Plug(Family::Kva, std::string("\\\\.\\Kva1xx-s") + (mainFirst ? "1" : "2"), 0, parent); };
        std::shared_ptr<FamilyDevice> first = mainFirst ? plugMain() : plugSub();
        int event = 0;
        EventRecord r{};
        ASSERT_EQ(KVAPI_OK, source.WaitEvent(&event, &r));
        // A sub-device that arrives alone has no card to take a serial from yet, so it is reported
        // with 0.
        EXPECT_EQ(mainFirst ? 5005 : 0, r.m_Serial);
        std::shared_ptr<FamilyDevice> second = mainFirst ? plugSub() : plugMain();
        ASSERT_EQ(KVAPI_OK, source.WaitEvent(&event, &r));
        EXPECT_EQ(5005, r.m_Serial);
        // Whatever was mapped on the first device to read its parent id must have been unmapped
        // again.
        EXPECT_EQ(first->m_Maps.load(), first->m_Unmaps.load());
        // The sub-device now goes under the card's serial.
        Unplug(mainFirst ? second : first);
        ASSERT_EQ(KVAPI_OK, source.WaitEvent(&event, &r));
        EXPECT_EQ(XP_EVENT_DEVICE_REMOVAL, event);
        EXPECT_EQ(5005, r.m_Serial);
        source.Stop();
    }
}

TEST(ParentId, BothBlockLayoutsAndAFailedMap)
{
    // The two ids differ only in the last bit, which makes FamilyDevice lay out its block in one
    // way and then the other.
    for (int64_t id : {int64_t{0x0102030405060708}, int64_t{0x0102030405060709}})
    {
        auto d = std::make_shared<FamilyDevice>(Family::Kva, 1, id);
        XpDriverInterface iface;
        iface.path = "\\\\.\\Kva1xx-parent";
        ASSERT_EQ(KVAPI_OK, XpDriverRegistry::Get().Add(d, {iface}));
        std::unique_ptr<IXpDriver> h(GetXp()->CreateDriver(nullptr));
        ASSERT_EQ(KVAPI_OK, h->OpenPath(iface.path.c_str(), false));
        EXPECT_EQ(id, XpReadParentId(h.get()));
        EXPECT_EQ(1, d->m_Unmaps.load());
        // The handle is closed before its device leaves the registry.
        h.reset();
        XpDriverRegistry::Get().Remove(d.get());
    }
    // 0 stands for no parent id, so a handle that was never opened and a null handle give the same
    // answer.
    std::unique_ptr<IXpDriver> closed(GetXp()->CreateDriver(nullptr));
    EXPECT_EQ(0, XpReadParentId(closed.get()));
    EXPECT_EQ(0, XpReadParentId(nullptr));
}

// Network events on the adapter table, with time stepped by the test.
class NetworkEvents : public ::testing::Test {
protected:
    void SetUp() override
    {
        XpAdapterInfo a;
        a.name = "eth0";
        a.index = 2;
        std::memcpy(a.mac, kMac, 6);
        a.macLength = 6;
        a.ethernet = true;
        a.adminUp = true;
        a.operState = XP_OPER_UP;
        m_Table->SetAdapters({a});
        XpSetAdapterSource(m_Table);
        // The replaced wait does not sleep: it moves m_Now on by the requested time and tells
        // whether the table's generation has changed since the last look.
        m_Source.SetTiming([this] { return m_Now; },
                           [this](int ms) {
                               m_Now += static_cast<uint64_t>(ms);
                               const uint64_t g = m_Table->GetGeneration();
                               const bool changed = g != m_Seen;
                               m_Seen = g;
                               return changed;
                           });
        ASSERT_EQ(KVAPI_OK, m_Source.Start());
        // Takes the table as it stands after Start as already seen, so that filling it above does
        // not count as an address change.
        m_Seen = m_Table->GetGeneration();
    }
    // The adapter source is set for the whole process, so it is cleared before other tests run.
    void TearDown() override { XpSetAdapterSource(nullptr); }

    static constexpr uint8_t kMac[6] = {2, 0, 0, 0, 0, 0x0A};
    std::shared_ptr<XpAdapterTable> m_Table = std::make_shared<XpAdapterTable>();
    XpNetworkEventsPosix m_Source;
    uint64_t m_Now = 1000;
    uint64_t m_Seen = 0;
};

TEST_F(NetworkEvents, AddressChangesAndAdapterStates)
{
    // Port 3 is the number expected back in the event, while the table knows the adapter by index
    // 2; the MAC address links the two.
    ASSERT_EQ(KVAPI_OK, m_Source.AddAdapter(3, kMac, true));
    m_Table->UpdateAdapter(2, [](XpAdapterInfo& a) { a.addresses.push_back({}); });
    int event = 0;
    EventRecord r{};
    ASSERT_EQ(KVAPI_OK, m_Source.WaitEvent(&event, &r));
    EXPECT_EQ(XP_EVENT_IP_ADDRESS_CHANGE, event);
    EXPECT_EQ(XP_SOURCE_NETWORK, r.m_SourceKind);

    // Down: reported once, after the 2 s poll, with the port and the new state.
    m_Table->UpdateAdapter(2, [](XpAdapterInfo& a) { a.adminUp = false; a.operState = XP_OPER_DOWN; });
    // The update raised the generation, which the wait function would report at once; with it
    // marked as seen, only the poll of the adapter's state can notice the change.
    m_Seen = m_Table->GetGeneration(); // not an address change
    const uint64_t before = m_Now;
    ASSERT_EQ(KVAPI_OK, m_Source.WaitEvent(&event, &r));
    EXPECT_EQ(XP_EVENT_ADAPTER_STATE, event);
    EXPECT_EQ(3, r.m_PortIndex);
    EXPECT_EQ(0, r.m_NewState);
    // Measured on the stepped clock, so the state change must not be reported before a full poll
    // interval has passed.
    EXPECT_GE(m_Now - before, uint64_t{XpNetworkEventsPosix::kPollMs});
}

TEST_F(NetworkEvents, AnUnchangedAdapterNeverReportsAndStopCancels)
{
    ASSERT_EQ(KVAPI_OK, m_Source.AddAdapter(0, kMac, true));
    // The 200 ms are real time, while the replaced wait returns at once, so the source goes
    // through many polls before the Stop arrives.
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        m_Source.Stop();
    });
    int event = 0;
    EventRecord r{};
    EXPECT_EQ(KVAPI_E_CANCELLED, m_Source.WaitEvent(&event, &r)); // many polls, no change, then the stop
    stopper.join();
    // m_Now began at 1000, so this requires more than ten poll intervals to have gone by without
    // an event.
    EXPECT_GT(m_Now, uint64_t{1000 + 10 * XpNetworkEventsPosix::kPollMs});
}

} // namespace
