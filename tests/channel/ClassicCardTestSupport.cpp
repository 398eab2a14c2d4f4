/*
 * Builds and takes down the simulated card that the channel tests run on. SetUp lets the test
 * change the fixture, installs it, and then attaches the device by the fixture's serial; a stepped
 * test also gets its channel time from card 0. From there a channel's sleep moves the same clock
 * that Now reads and StepMs advances, so FIFO traffic, time-outs and watchdogs share one time.
 * TearDown detaches the device before the card is removed.
 */
#include "ClassicCardTestSupport.h"

#include <chrono>
#include <thread>

#include "channel/ChannelTime.h"
#include "device/DeviceScanAll.h"
#include "device/ScanKvaDevices.h"
#include "hw/SimHardware.h"
#include "hw/SimKvaClassicCard.h"
#include "hw/SimKvaFrames.h"

namespace {

constexpr int64_t kTicksPerMs = 54000;

uint64_t CardNowMs(void*)
{
    const std::shared_ptr<SimKvaDriver> card = SimHardware::Card(0);
    return card != nullptr ? static_cast<uint64_t>(card->Card().Frames().Clock().Now() / kTicksPerMs) : 0;
}

void CardSleep(void*, int ms)
{
    // A negative sleep counts as zero, so the card's clock is not asked to run backwards.
    SimHardware::Advance(0, static_cast<int64_t>(ms > 0 ? ms : 0) * kTicksPerMs);
    // A moment of real time, so that other threads of the test get on between two steps (a detach's
    // tries would otherwise all pass before a waiting read looks again).
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

} // namespace

void ClassicCardTest::SetUp()
{
    RegisterDeviceFamilyScan(KvDeviceFamily::OlderPcie, ScanKvaDevicesFamily);
    SimKvaFixture fixture = SimKvaClassicFixture(0);
    fixture.m_SteppedClock = m_Stepped;
    fixture.m_ClockStart = 1000 * kTicksPerMs;
    Customise(fixture);
    ASSERT_TRUE(SimHardware::Install({fixture}));
    m_Card = SimHardware::Card(0);
    ASSERT_NE(m_Card, nullptr);
    if (m_Stepped) {
        SetChannelTime({&CardNowMs, &CardSleep, nullptr});
        // The fail-safe watchdogs run on card time too.
        std::weak_ptr<SimKvaDriver> card = m_Card;
        // Ticks become nanoseconds: 54 ticks give 54 * 1000 / 54 = 1000. The callback is handed to
        // the card itself, so it holds the card weakly instead of as another owner.
        m_Card->Card().PortState().SetClock([card] {
            const std::shared_ptr<SimKvaDriver> c = card.lock();
            return c != nullptr ? c->Card().Frames().Clock().Now() * 1000 / 54 : 0;
        });
    }
    ASSERT_EQ(m_Device.AttachToSerial(fixture.m_Serial), KVAPI_OK);
}

void ClassicCardTest::TearDown()
{
    m_Device.Detach();
    SimHardware::RemoveAll();
    SetChannelTime({});
    m_Card.reset();
}

int64_t ClassicCardTest::Now() { return m_Card->Card().Frames().Clock().Now(); }

void ClassicCardTest::StepMs(int ms)
{
    SimHardware::Advance(0, ms * kTicksPerMs);
}

int ClassicCardTest::CountRequests(int function)
{
    int n = 0;
    for (const SimKvaTraceEntry& e : m_Card->Trace())
        n += e.m_Function == function ? 1 : 0;
    return n;
}

uint32_t ClassicCardTest::RxReg(int port, int offset)
{
    return Card().ReadRegister(SimKvaRxBlock(port - 1) + offset);
}

uint32_t ClassicCardTest::TxReg(int port, int offset)
{
    return Card().ReadRegister(SimKvaTxBlock(port - 1) + offset);
}
