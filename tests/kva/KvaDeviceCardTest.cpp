// The older-PCIe device's clock, genlock, lock, fail-safe and driver-mode operations against the
// simulated card, seen where the card keeps what they sent: its general registers, the I2C device
// of the clock, the stored clock-control and driver-mode requests, and the fail-safe watchdog
// running in the card's stepped time.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <kvapi/IoConfigItem.h>
#include <kvapi/KvFrameBufTrPars.h>
#include <kvapi/KvIoConfigList.h>

#include "device/FrameBufDmaPars.h"
#include "device/KvaDevice.h"
#include "device/KvaHal.h"
#include "device/ScanKvaDevices.h"
#include "drivers/kva/SimKvaDriver.h"
#include "hw/SimHardware.h"
#include "startup/KvProcessTables.h"

namespace {

constexpr int kOutput = 4;  // the default card's output, 0-based

// Holds one device on one simulated card. Open can be called several times in a test, since it
// first releases the old device and removes its card.
class KvaDeviceCardTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { KvapiInitProcessTables(); }
    void TearDown() override
    {
        // The device is released while its card still exists; removing the cards first would leave
        // it holding an open handle to a card that is gone.
        Close();
        SimHardware::RemoveAll();
    }

    void Open(SimKvaFixture f)
    {
        Close();
        SimHardware::RemoveAll();
        ASSERT_TRUE(SimHardware::Install({f}));
        // Replaces the card's clock by m_NowNs, so that card time stands still until a test adds
        // to it. The lambda refers to this fixture, so the card must be removed before the fixture
        // ends, which TearDown does.
        SimHardware::Card(0)->Card().PortState().SetClock([this] { return m_NowNs.load(); });
        int count = 0, typeCounter = 0;
        IDevice* dev = nullptr;
        ASSERT_EQ(KVAPI_OK,
                  ScanKvaDevices(1, 0, 0, count, nullptr, &dev, -1, -1, -1, 0, typeCounter, f.m_Serial, false));
        m_Dev = dynamic_cast<KvaDevice*>(dev);
        ASSERT_NE(m_Dev, nullptr);
    }
    void Close()
    {
        if (m_Dev != nullptr)
            m_Dev->Release();
        m_Dev = nullptr;
    }
    SimKvaCard& Card() { return SimHardware::Card(0)->Card(); }

    static SimKvaFixture WithArch(int arch)
    {
        SimKvaFixture f = SimKvaDefaultFixture(0);
        // The architecture is a property of the card. The I2C device at 24 is installed whatever
        // the architecture, though just the test of architecture 2 reads it back.
        f.m_ExtraProperties["GENLOCK_ARCH"] = arch;
        f.m_I2c.push_back(SimKvaI2cDevice{-1, 24, std::vector<uint8_t>(256, 0)});
        return f;
    }

    std::atomic<int64_t> m_NowNs{1000000000};
    KvaDevice* m_Dev = nullptr;
};

TEST_F(KvaDeviceCardTest, ClockTuningReachesEachArchitecturesControl)
{
    // Architecture 1: general register 64, enable in bit 0 and the value from bit 8.
    Open(WithArch(1));
    ASSERT_EQ(m_Dev->SetClockTuning(1, 1000), KVAPI_OK);
    // 1000 is 0x3E8, so the register holds 0x3E801. The refused 1001 below must leave this value
    // as it is.
    EXPECT_EQ(Card().ReadRegister(64), (1000u << 8) | 1);
    EXPECT_EQ(m_Dev->SetClockTuning(1, 1001), KVAPI_E_INVALID_ARG);
    EXPECT_EQ(Card().ReadRegister(64), (1000u << 8) | 1);

    // Architecture 2: the I2C device at 24 gets two bytes, high first (the device keeps the second
    // byte at the place the first names).
    Open(WithArch(2));
    ASSERT_EQ(m_Dev->SetClockTuning(1, 4093), KVAPI_OK);
    uint8_t byte = 0;
    ASSERT_EQ(Card().I2cRead(-1, 24, &byte, 1), kSimKvaOk);
    EXPECT_EQ(byte, 0xFD);  // 4093 = 0x0FFD: read back at 0x0F
    SimHardware::Card(0)->ClearTrace();
    EXPECT_EQ(m_Dev->SetClockTuning(1, 4094), KVAPI_E_INVALID_ARG);
    for (const SimKvaTraceEntry& e : SimHardware::Card(0)->Trace())
        EXPECT_NE(e.m_Function, 3104);

    // Architecture 4: driver function 3138 {0, value}.
    Open(WithArch(4));
    // The refused value comes first: after an accepted one the stored request would exist and
    // could not show that nothing was sent.
    EXPECT_EQ(m_Dev->SetClockTuning(1, 1024), KVAPI_E_INVALID_ARG);
    EXPECT_FALSE(Card().PortState().ClockControl().has_value());
    ASSERT_EQ(m_Dev->SetClockTuning(1, 1023), KVAPI_OK);
    ASSERT_TRUE(Card().PortState().ClockControl().has_value());
    EXPECT_EQ(Card().PortState().ClockControl()->second, 1023);
    EXPECT_EQ(m_Dev->SetClockTuning(1, -1), KVAPI_E_INVALID_ARG);

    // Any other architecture has no range; the card's HAL has no control for it.
    Open(WithArch(3));
    EXPECT_EQ(m_Dev->SetClockTuning(1, 1 << 30), KVAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(m_Dev->SetClockTuning(1, -5), KVAPI_E_INVALID_ARG);
}

TEST_F(KvaDeviceCardTest, GenlockLockAndDriverMode)
{
    SimKvaFixture f = SimKvaDefaultFixture(0);
    Open(f);
    int state = 0, vidStd = 0;
    ASSERT_EQ(m_Dev->GetGenlockState(state, vidStd), KVAPI_OK);
    EXPECT_EQ(state, 1);  // the default {0, 0}: no reference
    EXPECT_EQ(vidStd, KvaHal().DrvVidStdToVidStd(0));

    // Install took a copy of the fixture, so these changes reach a card only through the second
    // Open.
    f.m_Genlock = {3, 0};
    f.m_LockWords = {1, 0};
    Open(f);
    ASSERT_EQ(m_Dev->GetGenlockState(state, vidStd), KVAPI_OK);
    EXPECT_EQ(state, 3);
    // The status is read from entry 96 of the register page, so it is planted here after Open, on
    // the card just installed.
    Card().RegisterPage()[96] = 0x5A;
    bool locked = false;
    int status = 0;
    ASSERT_EQ(m_Dev->GetLockStatus(7, locked, status), KVAPI_OK);
    EXPECT_TRUE(locked);
    EXPECT_EQ(status, 0x5A);

    ASSERT_EQ(m_Dev->SetDriverMode(true), KVAPI_OK);
    ASSERT_TRUE(Card().PortState().DriverMode().has_value());
    EXPECT_EQ(*Card().PortState().DriverMode(), 1);
}

TEST_F(KvaDeviceCardTest, FailsafeWatchdogInCardTime)
{
    SimKvaFixture f = SimKvaDefaultFixture(0);
    f.m_Ports[kOutput].m_Caps |= KvCaps(KVAPI_CAP_FAILSAFE);
    Open(f);
    int enable = 0, timeout = 0, alive = 0;
    // Ports without the capability, and the capability without the IO configuration.
    EXPECT_EQ(m_Dev->SetFailsafeAlive(0), KVAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(m_Dev->GetFailsafeConfig(kOutput, enable, timeout), KVAPI_E_CONFIG);
    EXPECT_EQ(m_Dev->SetFailsafeConfig(kOutput, 1, 100), KVAPI_E_CONFIG);

    // Configuration items count ports from 1, the device's methods from 0, so output 4 is port 5
    // here.
    const IoConfigItem on{kOutput + 1, KVAPI_IOCONFIG_FAILSAFE, KVAPI_IOCONFIG_TRUE, -1, -1, -1};
    ASSERT_EQ(m_Dev->SetIoConfig(&on, 1), KVAPI_OK);
    ASSERT_EQ(m_Dev->SetFailsafeConfig(kOutput, 1, 100), KVAPI_OK);
    ASSERT_EQ(m_Dev->GetFailsafeConfig(kOutput, enable, timeout), KVAPI_OK);
    EXPECT_EQ(enable, 1);
    EXPECT_EQ(timeout, 100);
    ASSERT_EQ(m_Dev->GetFailsafeAlive(kOutput, alive), KVAPI_OK);
    EXPECT_EQ(alive, 1);

    // Pulses within the time-out keep it alive; silence past it lets it fall.
    for (int i = 0; i < 5; ++i) {
        // 80,000,000 ns are 80 ms, inside the time-out of 100 ms. Five rounds make 400 ms, so the
        // state could not stay alive unless each pulse restarted the count.
        m_NowNs += 80000000;
        ASSERT_EQ(m_Dev->SetFailsafeAlive(kOutput), KVAPI_OK);
        ASSERT_EQ(m_Dev->GetFailsafeAlive(kOutput, alive), KVAPI_OK);
        EXPECT_EQ(alive, 1);
    }
    // 101 ms without a pulse is just past the time-out. One new pulse afterwards brings the state
    // back without configuring again.
    m_NowNs += 101000000;
    ASSERT_EQ(m_Dev->GetFailsafeAlive(kOutput, alive), KVAPI_OK);
    EXPECT_EQ(alive, 0);
    ASSERT_EQ(m_Dev->SetFailsafeAlive(kOutput), KVAPI_OK);
    ASSERT_EQ(m_Dev->GetFailsafeAlive(kOutput, alive), KVAPI_OK);
    EXPECT_EQ(alive, 1);
}

TEST_F(KvaDeviceCardTest, PortFlagsLatchUntilCleared)
{
    Open(SimKvaDefaultFixture(0));
    KvaHal card;
    ASSERT_EQ(card.Open(0, -1, 0), KVAPI_OK);
    IKvHal* raw = nullptr;
    ASSERT_EQ(card.OpenInstance(&raw, 1, 0), KVAPI_OK);
    std::unique_ptr<IKvHal> port(raw);
    // Raising and then dropping leaves the present status at 0 and the latch filled. Of the 0xFF
    // raised, the receive side keeps bits 1 to 3, hence 0xE; clearing 0x2 leaves 0xC.
    Card().PortState().RaiseFlags(1, false, 0xFF);
    Card().PortState().DropFlags(1, false, 0xFF);
    int status = -1, latched = -1;
    ASSERT_EQ(port->GetRxFlags(status, latched), KVAPI_OK);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(latched, 0xE);
    ASSERT_EQ(port->ClearRxFlags(0x2), KVAPI_OK);
    ASSERT_EQ(port->GetRxFlags(status, latched), KVAPI_OK);
    EXPECT_EQ(latched, 0xC);
    // The transmit side keeps bits 1, 2, 3 and 5 of 0xFF, which is 0x2E. Nothing is dropped here,
    // so status and latch agree.
    Card().PortState().RaiseFlags(1, true, 0xFF);
    ASSERT_EQ(port->GetTxFlags(status, latched), KVAPI_OK);
    EXPECT_EQ(status, 0x2E);
    EXPECT_EQ(latched, 0x2E);
    int rate = -1;
    ASSERT_EQ(port->GetTsRateBps(rate), KVAPI_OK);
    EXPECT_EQ(rate, 0);
}

TEST_F(KvaDeviceCardTest, ScansRunBesideAPortInUse)
{
    Open(SimKvaDefaultFixture(0));
    const int64_t serial = SimKvaDefaultFixture(0).m_Serial;
    KvaHal card;
    ASSERT_EQ(card.Open(0, -1, 0), KVAPI_OK);
    IKvHal* raw = nullptr;
    ASSERT_EQ(card.OpenInstance(&raw, 0, 0), KVAPI_OK);
    // Declared after card, so the port is destroyed before the HAL it was opened from. The cast
    // gives the pointer its concrete type for the frame calls below.
    std::unique_ptr<KvaHal> port(static_cast<KvaHal*>(raw));
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        // Each round lists the cards and then finds one by serial number. The threads count
        // failures instead of asserting; the test judges the sum after the joins.
        threads.emplace_back([&] {
            for (int i = 0; i < 40; ++i) {
                int count = 0, typeCounter = 0;
                IDevice* dev = nullptr;
                KvDeviceDesc desc;
                if (ScanKvaDevices(0, 0, 1, count, &desc, nullptr, -1, -1, -1, 0, typeCounter, -1, false) != KVAPI_OK ||
                    ScanKvaDevices(1, 0, 0, count, nullptr, &dev, -1, -1, -1, 0, typeCounter, serial, false) != KVAPI_OK)
                    ++failures;
                if (dev != nullptr)
                    dev->Release();
            }
        });
    }
    // The third thread reads frames (the card's clock runs in real time) beside the port's registers.
    ASSERT_EQ(port->FrameCmd24(0, 0, false, false, 0, 0, 0, false), KVAPI_OK);
    std::atomic<int> framesRead{0};
    threads.emplace_back([&] {
        FrameBufDmaPars pars;
        pars.m_StartLine = 21;
        pars.m_NumLines = 4;
        pars.m_Region = 2;
        pars.m_DataFormat = KV_FRAMEBUF_FMT_10B;
        pars.m_Sel4 = -1;
        pars.m_ChannelValue = 200;
        // aligned_alloc wants a size that is a multiple of the alignment, and 19200 is 600 times
        // 32. Its memory must go back through std::free, hence the deleter.
        std::unique_ptr<uint8_t, decltype(&std::free)> memory(static_cast<uint8_t*>(std::aligned_alloc(32, 19200)),
                                                              &std::free);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Reads until the scans have ended and two frames have arrived; the ten-second deadline
        // keeps a card without frames from hanging the test.
        while ((!stop.load() || framesRead.load() < 2) && std::chrono::steady_clock::now() < deadline) {
            int status = 0, latched = 0;
            uint32_t v = 0;
            if (KvapiFailed(port->GetRxFlags(status, latched)) || KvapiFailed(port->ReadRxRegister(8, v)))
                ++failures;
            int64_t buffer = 0, start = 0, end = 0, frame = -1;
            int field = 0;
            const KVAPI_RESULT waited = port->WaitFrameInterrupt(0, buffer, 100, start, end, frame, field);
            // A wait that runs out is no failure, since a frame may simply not have come yet.
            if (waited == KVAPI_E_TIMEOUT)
                continue;
            // The read must use the buffer that the wait reported. The size goes in as the room
            // available and is compared after the call, so it is set afresh each round.
            pars.SetFrame(buffer);
            int size = 19200;
            if (KvapiFailed(waited) || KvapiFailed(port->DmaReadFrame(memory.get(), size, pars)) || size != 19200)
                ++failures;
            else
                ++framesRead;
        }
    });
    threads[0].join();
    threads[1].join();
    // The reader is told to stop after both scan threads have ended, so it runs beside them, and
    // the port is stopped after the reader has been joined.
    stop = true;
    threads[2].join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_GE(framesRead.load(), 2);
    EXPECT_EQ(port->FrameCmd4(), KVAPI_OK);
}

}  // namespace
