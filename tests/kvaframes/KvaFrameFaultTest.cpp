// The simulated card's faults, one per row of its fault plan, seen through the PCIe HAL.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <kvapi/KvIoConfigList.h>

#include "KvaFrameTestSupport.h"
#include "device/KvaHal.h"
#include "hw/SimHardware.h"
#include "hw/SimKvaFrames.h"
#include "os/Xp.h"
#include "os/XpDriverStatus.h"

namespace {

// One 1080i50 frame of 40 ms in stamp ticks. The 720p50 frame expected further down lasts half as
// long, 1080000.
constexpr int64_t kPeriod = 2160000;

// One reply to a frame wait. m_Frame goes both ways: it holds the frame asked for on the call and
// the frame reported on return.
struct Interrupt {
    KVAPI_RESULT m_Result = KVAPI_OK;
    int64_t m_Buffer = -1, m_Start = 0, m_End = 0, m_Frame = -1;
    int m_Field = 0;
};

// Starts capture on port 0 and steps one boundary, which arms it without completing a frame. The
// first step in a test body therefore completes frame 0, and n steps complete frames 0 to n - 1.
class KvaFrameFaultTest : public KvaFrameCardTest {
protected:
    void SetUp() override
    {
        KvaFrameCardTest::SetUp();
        ASSERT_EQ(m_Port.FrameCmd24(0, 0, false, false, 0, 0, 0, false), KVAPI_OK);
        ASSERT_TRUE(SimHardware::AdvanceFrames(0, 0, 1));  // armed
    }

    // Waits from the given frame number on, with -1 for whichever completion comes next. Without a
    // handle of its own the call goes through m_Port.
    Interrupt Wait(int64_t from, int timeoutMs = 100, KvaHal* hal = nullptr)
    {
        Interrupt i;
        i.m_Frame = from;
        i.m_Result = (hal != nullptr ? *hal : m_Port).WaitFrameInterrupt(0, i.m_Buffer, timeoutMs, i.m_Start, i.m_End,
                                                                          i.m_Frame, i.m_Field);
        return i;
    }
    // Steps n frames while a waiter for the next completion is pending, and returns its reply.
    Interrupt StepWithWaiter(int n)
    {
        // Written by the waiting thread and read only after the join, so it needs no lock.
        Interrupt got;
        std::atomic<bool> done{false};
        std::thread waiter([&] {
            got = Wait(-1, 5000);
            done.store(true);
        });
        // The wait must be pending before the boundaries come.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        for (int k = 0; k < n; ++k)
            SimHardware::AdvanceFrames(0, 0, 1);
        waiter.join();
        return got;
    }
};

// Frames 0 to 2 arrive, the signal goes for five boundaries, then returns. Neither kind of wait
// may report a frame meanwhile, and numbering must go on at 3 as if the gap had not been there.
TEST_F(KvaFrameFaultTest, SignalLossTimesOutDetectsNothingAndReturnsWithoutAJump)
{
    ASSERT_TRUE(SimHardware::AdvanceFrames(0, 0, 3));
    ASSERT_EQ(Wait(2).m_Frame, 2);
    Frames().Inject(0, [](SimKvaPortFaults& f) { f.m_SignalLost = true; });
    ASSERT_TRUE(SimHardware::AdvanceFrames(0, 0, 5));
    EXPECT_EQ(Wait(-1, 100).m_Result, KVAPI_E_TIMEOUT);
    EXPECT_EQ(Wait(3, 100).m_Result, KVAPI_E_TIMEOUT);
    int vidStd = 0, payload = 0, value = 0, link = 0;
    ASSERT_EQ(m_CardHal.DetectVidStd(0, vidStd, payload, value, link), KVAPI_OK);
    EXPECT_EQ(vidStd, -1);
    KvaPortStatus status;
    ASSERT_EQ(m_CardHal.GetPortStatus(0, status), KVAPI_OK);
    EXPECT_EQ(status.m_Flags & 1, 0);
    EXPECT_NE(status.m_Flags & 4, 0);  // frames were lost since the last read
    // One for each of the five boundaries stepped without a signal.
    EXPECT_EQ(status.m_Word20, 5);

    // Back: the frame in progress when it returned is not whole; the next one is frame 3.
    Frames().Inject(0, [](SimKvaPortFaults& f) { f.m_SignalLost = false; });
    // The first step begins a whole frame and the second completes it, which is why two are needed
    // for a single frame.
    ASSERT_TRUE(SimHardware::AdvanceFrames(0, 0, 2));
    const Interrupt i = Wait(3);
    ASSERT_EQ(i.m_Result, KVAPI_OK);
    EXPECT_EQ(i.m_Frame, 3);
    EXPECT_EQ(i.m_End - i.m_Start, kPeriod);
    ASSERT_EQ(m_CardHal.DetectVidStd(0, vidStd, payload, value, link), KVAPI_OK);
    EXPECT_EQ(vidStd, KVAPI_VIDSTD_1080I50);
}

// After the source changes, detection already names the new standard, but no frames arrive until
// the port's configuration is set to match it.
TEST_F(KvaFrameFaultTest, StandardChangeStopsCaptureAndIsDetected)
{
    ASSERT_TRUE(SimHardware::AdvanceFrames(0, 0, 1));
    ASSERT_EQ(Wait(0).m_Result, KVAPI_OK);
    ASSERT_TRUE(Frames().ChangeStandard(0, KVAPI_VIDSTD_720P50));
    ASSERT_TRUE(SimHardware::AdvanceFrames(0, 0, 4));
    EXPECT_EQ(Wait(1, 100).m_Result, KVAPI_E_TIMEOUT);
    int vidStd = 0, payload = 0, value = 0, link = 0;
    ASSERT_EQ(m_CardHal.DetectVidStd(0, vidStd, payload, value, link), KVAPI_OK);
    EXPECT_EQ(vidStd, KVAPI_VIDSTD_720P50);
    EXPECT_EQ(payload & 0xFF, 0x84);
    KvaPortStatus status;
    ASSERT_EQ(m_CardHal.GetPortStatus(0, status), KVAPI_OK);
    EXPECT_EQ(status.m_Flags & 3, 1);  // a carrier, not of the port's standard

    // The set-up writes the new standard; frames come at its pace.
    const IoConfigItem std = {1, KVAPI_IOCONFIG_IOSTD, KVAPI_IOCONFIG_HDSDI, KVAPI_IOCONFIG_720P50, -1, -1};
    ASSERT_EQ(m_CardHal.SetIoConfig(&std, 1), KVAPI_OK);
    ASSERT_TRUE(SimHardware::AdvanceFrames(0, 0, 2));
    const Interrupt i = Wait(1);
    ASSERT_EQ(i.m_Result, KVAPI_OK);
    // 720p50 runs at 50 frames a second: 20 ms at 54,000,000 ticks a second is 1080000.
    EXPECT_EQ(i.m_End - i.m_Start, 1080000);
}

TEST_F(KvaFrameFaultTest, DriftScalesThePeriod)
{
    Frames().SetDrift(0, 250.0);
    // Frame 0 was already under way when the drift was set, so the test measures frame 2, which
    // began afterwards. A drift of 250 millionths adds 2160000 / 4000 = 540 ticks, a period of
    // 2160540.
    ASSERT_TRUE(SimHardware::AdvanceFrames(0, 0, 3));
    const Interrupt i = Wait(2);
    ASSERT_EQ(i.m_Result, KVAPI_OK);
    EXPECT_EQ(i.m_End - i.m_Start, kPeriod + kPeriod / 4000);
}

// Frame 0 is reported normally. Of frames 1 to 3 the first two interrupts are swallowed, so the
// pending waiter wakes only at frame 3. The card thus counts four completions but two interrupts.
TEST_F(KvaFrameFaultTest, MissedInterruptsJumpTheFrameNumber)
{
    ASSERT_TRUE(SimHardware::AdvanceFrames(0, 0, 1));
    ASSERT_EQ(Wait(0).m_Frame, 0);
    Frames().Inject(0, [](SimKvaPortFaults& f) { f.m_MissedInterrupts = 2; });
    const Interrupt i = StepWithWaiter(3);
    ASSERT_EQ(i.m_Result, KVAPI_OK);
    EXPECT_EQ(i.m_Frame, 3);
    EXPECT_EQ(Frames().Counters(0).m_Completions, 4);
    EXPECT_EQ(Frames().Counters(0).m_Interrupts, 2);
}

// The delay passes in real time, measured with steady_clock, while the stamps come from the
// stepped card clock and still span exactly one period.
TEST_F(KvaFrameFaultTest, LateInterruptKeepsItsStamps)
{
    Frames().Inject(0, [](SimKvaPortFaults& f) { f.m_LateInterruptMs = 60; });
    ASSERT_TRUE(SimHardware::AdvanceFrames(0, 0, 1));
    const auto t0 = std::chrono::steady_clock::now();
    const Interrupt i = Wait(0);
    ASSERT_EQ(i.m_Result, KVAPI_OK);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(60));
    EXPECT_EQ(i.m_End - i.m_Start, kPeriod);
}

TEST_F(KvaFrameFaultTest, WrongBufferOnce)
{
    Frames().Inject(0, [](SimKvaPortFaults& f) { f.m_WrongBufferOnce = true; });
    ASSERT_TRUE(SimHardware::AdvanceFrames(0, 0, 2));
    EXPECT_EQ(Wait(0).m_Buffer, 2);  // frame 1 lives in buffer 1; the fault names another
    // The fault is used up by the first reply, so the next one names the right buffer again.
    EXPECT_EQ(Wait(1).m_Buffer, 1);
}

TEST_F(KvaFrameFaultTest, PortSkewShiftsOnePortsStamps)
{
    // Both ports of a quad group on one schedule: equal stamps, but for the skew.
    KvaHal second;
    ASSERT_EQ(second.Open(0, 1, 0), KVAPI_OK);
    // Port 0 is started again together with the second port, so that both arm at the same boundary
    // and their buffers fill in step.
    ASSERT_EQ(m_Port.FrameCmd24(0, 0, false, false, 0, 0, 0, false), KVAPI_OK);
    ASSERT_EQ(second.FrameCmd24(0, 0, false, false, 0, 0, 0, false), KVAPI_OK);
    ASSERT_TRUE(SimHardware::AdvanceFrames(0, 0, 1));
    for (int64_t skew : {0, 100, 101}) {
        SCOPED_TRACE(skew);
        Frames().Inject(1, [skew](SimKvaPortFaults& f) { f.m_SkewTicks = skew; });
        ASSERT_TRUE(SimHardware::AdvanceFrames(0, 0, 1));
        int64_t s0 = 0, e0 = 0, s1 = 0, e1 = 0;
        int64_t f = 0;
        ASSERT_EQ(m_Port.GetFrameValue5(f), KVAPI_OK);
        // The value read is one ahead of the last completed frame, and buffers fill in ring order
        // because the test never chooses one. A value of 17 means frame 16, which lies in buffer
        // 0.
        const int b = static_cast<int>((f - 1) % 16);
        ASSERT_EQ(m_Port.FrameQuery21(b, 0, s0, e0), KVAPI_OK);
        ASSERT_EQ(second.FrameQuery21(b, 0, s1, e1), KVAPI_OK);
        // Start and end move by the same amount, so the skew shifts the frame without changing its
        // length.
        EXPECT_EQ(s1 - s0, skew);
        EXPECT_EQ(e1 - e0, skew);
    }
}

TEST_F(KvaFrameFaultTest, TransferDelayStallAndError)
{
    ASSERT_TRUE(SimHardware::AdvanceFrames(0, 0, 1));
    const TestRegion vanc{2, 1, 20, 16, false, false, false, 1, false, -1};
    std::vector<uint8_t> mem(153600 + 32);
    // Moves up to the next 32-byte boundary; the 32 spare bytes leave room for it. An address with
    // remainder 16 moves by 16, and for remainder 0 the outer modulo turns 32 into 0.
    uint8_t* at = mem.data() + (32 - reinterpret_cast<uintptr_t>(mem.data()) % 32) % 32;
    FrameBufDmaPars p = TestPars(0, vanc);

    Frames().Inject(0, [](SimKvaPortFaults& f) { f.m_DmaDelayMs = 40; });
    // The 20 lines of 3840 words at two bytes each. The call changes size to what was moved, so it
    // is set again before each read.
    int size = 153600;
    ASSERT_EQ(m_Port.DmaReadFrame(at, size, p), KVAPI_OK);
    KvaPortStatus status;
    ASSERT_EQ(m_CardHal.GetPortStatus(0, status), KVAPI_OK);
    EXPECT_GE(status.m_LastDmaUs, 40000);

    // The delay is cleared as well, so the timeout can only come from the stall.
    Frames().Inject(0, [](SimKvaPortFaults& f) { f.m_DmaDelayMs = 0; f.m_DmaStall = true; });
    size = 153600;
    p.m_ChannelValue = 50;
    EXPECT_EQ(m_Port.DmaReadFrame(at, size, p), KVAPI_E_TIMEOUT);

    Frames().Inject(0, [](SimKvaPortFaults& f) {
        f.m_DmaStall = false;
        f.m_DmaErrors = 2;
        f.m_DmaErrorStatus = XP_ERROR_NO_SYSTEM_RESOURCES;
    });
    // The fault counts down with each failed read: two reads get the system's error as
    // KVAPI_E_OUT_OF_RESOURCES, and the third goes through.
    for (int k = 0; k < 2; ++k) {
        size = 153600;
        EXPECT_EQ(m_Port.DmaReadFrame(at, size, p), KVAPI_E_OUT_OF_RESOURCES);
    }
    size = 153600;
    EXPECT_EQ(m_Port.DmaReadFrame(at, size, p), KVAPI_OK);
}

// A short transfer still returns KVAPI_OK, so the size handed back is the one sign of it. A caller
// has to compare that size with what it needs.
TEST_F(KvaFrameFaultTest, ShortTransfersAreReportedShort)
{
    ASSERT_TRUE(SimHardware::AdvanceFrames(0, 0, 1));
    const TestRegion raw{7, 1, 1125, 10, false, false, false, 1, false, -1};
    std::vector<uint8_t> mem(7425024 + 32);
    uint8_t* at = mem.data() + (32 - reinterpret_cast<uintptr_t>(mem.data()) % 32) % 32;
    Frames().Inject(0, [](SimKvaPortFaults& f) {
        f.m_ShortTransfers = 2;
        f.m_ShortBytes = 1000000;
    });
    int size = 7425024;
    ASSERT_EQ(m_Port.DmaReadFrame(at, size, TestPars(0, raw)), KVAPI_OK);
    EXPECT_EQ(size, 1000000);
    size = 7425024;
    ASSERT_EQ(m_Port.DmaReadFrame(at, size, TestPars(0, raw)), KVAPI_OK);
    EXPECT_EQ(size, 1000000);
    size = 7425024;
    ASSERT_EQ(m_Port.DmaReadFrame(at, size, TestPars(0, raw)), KVAPI_OK);
    // The buffer offered is rounded up to 32 bytes, but a full transfer reports the frame's true
    // size, 1125 * 5280 * 10 / 8 = 7425000.
    EXPECT_EQ(size, 7425000);

    Frames().Inject(0, [](SimKvaPortFaults& f) {
        f.m_ShortTransfers = 1;
        f.m_ShortBytes = 0;
    });
    size = 7425024;
    ASSERT_EQ(m_Port.DmaReadFrame(at, size, TestPars(0, raw)), KVAPI_OK);
    EXPECT_EQ(size, 0);

    // The system's no-resources error for transfers above a size; smaller ones pass.
    Frames().Inject(0, [](SimKvaPortFaults& f) {
        f.m_ShortTransfers = 1;
        f.m_ShortStatus = XP_ERROR_NO_SYSTEM_RESOURCES;
        // The limit is 4194304 bytes. The 153600-byte read stays below it and doesn't use up the
        // single fault, so the first raw read fails and the second succeeds.
        f.m_ShortAbove = 4 << 20;
    });
    const TestRegion vanc{2, 1, 20, 16, false, false, false, 1, false, -1};
    size = 153600;
    EXPECT_EQ(m_Port.DmaReadFrame(at, size, TestPars(0, vanc)), KVAPI_OK);
    size = 7425024;
    EXPECT_EQ(m_Port.DmaReadFrame(at, size, TestPars(0, raw)), KVAPI_E_OUT_OF_RESOURCES);
    size = 7425024;
    EXPECT_EQ(m_Port.DmaReadFrame(at, size, TestPars(0, raw)), KVAPI_OK);
}

// While another holder has the third port, index 2, both ways of asking are refused: through the
// card's handle naming the port, and through the port's own handle. Once it is let go, the same
// request succeeds.
TEST_F(KvaFrameFaultTest, HeldElsewhereRefusesExclusiveAccess)
{
    KvaHal third;
    ASSERT_EQ(third.Open(0, 2, 0), KVAPI_OK);
    m_Card->Card().SetHeldElsewhere(2, true);
    EXPECT_EQ(m_CardHal.ExclusiveAccess(3, 2), KVAPI_E_IN_USE);
    EXPECT_EQ(third.ExclusiveAccess(1, 0), KVAPI_E_IN_USE);
    m_Card->Card().SetHeldElsewhere(2, false);
    EXPECT_EQ(third.ExclusiveAccess(1, 0), KVAPI_OK);
}

// A frame wait and a transfer are both blocked when the card is removed, each on its own handle.
// Both must return with a failure soon, and later calls must fail too.
TEST_F(KvaFrameFaultTest, RemovalEndsPendingWaitsAndTransfers)
{
    KvaHal dma;
    ASSERT_EQ(dma.Open(0, 0, 0), KVAPI_OK);
    ASSERT_TRUE(SimHardware::AdvanceFrames(0, 0, 1));
    // The transfer alone would take five seconds, so ending within three shows that the removal
    // cut it short.
    Frames().Inject(0, [](SimKvaPortFaults& f) { f.m_DmaDelayMs = 5000; });
    const TestRegion raw{7, 1, 1125, 16, false, false, false, 1, false, -1};
    // The transfer's memory is freed as soon as the call returns: a late write would show under ASan.
    auto* mem = static_cast<uint8_t*>(std::aligned_alloc(32, 11880000));
    KVAPI_RESULT waitResult = KVAPI_OK, dmaResult = KVAPI_OK;
    std::thread waiter([&] { waitResult = Wait(-1, -1).m_Result; });
    std::thread transfer([&] {
        int size = 11880000;
        dmaResult = dma.DmaReadFrame(mem, size, TestPars(0, raw));
        std::free(mem);
    });
    // Gives both threads time to enter their calls, since the test is about calls already pending.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto t0 = std::chrono::steady_clock::now();
    m_Card->Remove();
    waiter.join();
    transfer.join();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
    EXPECT_TRUE(KvapiFailed(waitResult));
    EXPECT_TRUE(KvapiFailed(dmaResult));
    int64_t f = 0;
    EXPECT_TRUE(KvapiFailed(m_Port.GetFrameValue5(f)));
}

}  // namespace

namespace {

// Signal changes reach the card's event waits as port events: lost, back, another standard.
TEST_F(KvaFrameFaultTest, SignalChangesAreCardEvents)
{
    IKvHal* raw = nullptr;
    ASSERT_EQ(m_CardHal.OpenInstance(&raw, -1, 1), KVAPI_OK);
    std::unique_ptr<IKvHal> watcher(raw);
    ASSERT_EQ(watcher->SubscribeEvents(-1), KVAPI_OK);
    std::unique_ptr<IXpAsyncIoCtl> request(GetXp()->CreateAsyncIoCtl());
    ASSERT_EQ(watcher->GetEventRequest(request.get()), KVAPI_OK);
    // Signal faults are set by port but a change of standard is made on the source, so the source
    // feeding port 0 is looked up first.
    const int source = Frames().PortSource(0);
    ASSERT_GE(source, 0);
    // The order matters: the signal can only come back after it was lost, and it has to be there
    // again when the standard changes.
    const struct {
        std::function<void()> change;
        int value2;
    } rows[] = {
        {[&] { Frames().Inject(0, [](SimKvaPortFaults& f) { f.m_SignalLost = true; }); }, 1},
        {[&] { Frames().Inject(0, [](SimKvaPortFaults& f) { f.m_SignalLost = false; }); }, 2},
        {[&] { ASSERT_TRUE(Frames().ChangeStandard(source, KVAPI_VIDSTD_1080P25)); }, 3},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value2);
        ASSERT_TRUE(KvapiSucceeded(watcher->IoCtlAsync(request.get())));
        // The change may be made only once the card holds the wait; made earlier, it would not
        // test that a pending wait is woken. The same request is issued again for each row.
        while (m_Card->PendingEventWaits() == 0)
            std::this_thread::yield();
        row.change();
        ASSERT_EQ(watcher->WaitAsync(request.get()), KVAPI_OK);
        int kind = 0, value = 0, value2 = 0;
        ASSERT_EQ(watcher->DecodeEvent(request.get(), kind, value, value2), KVAPI_OK);
        EXPECT_EQ(kind, 16);
        EXPECT_EQ(value, 1);  // port 1
        EXPECT_EQ(value2, row.value2);
    }
    // A change that changes nothing sends nothing.
    Frames().Inject(0, [](SimKvaPortFaults& f) { f.m_SkewTicks = 5; });
    ASSERT_TRUE(KvapiSucceeded(watcher->IoCtlAsync(request.get())));
    while (m_Card->PendingEventWaits() == 0)
        std::this_thread::yield();
    EXPECT_EQ(m_Card->PendingEventWaits(), 1u);
    // The wait is still pending at this point, so it is aborted and collected before the request
    // and the watcher are destroyed.
    ASSERT_EQ(watcher->AbortAsync(request.get()), KVAPI_OK);
    EXPECT_EQ(watcher->WaitAsync(request.get()), KVAPI_OK);
}

// Faults of the configuration that take effect later: the signal of port 1 goes at source frame 6,
// and the card is removed at a card time while a frame wait is pending.
TEST(KvaFrameScheduledFault, SignalLossAtAFrameAndRemovalAtACardTime)
{
    SimKvaFixture f = SimKvaDefaultFixture(0);
    f.m_SteppedClock = true;
    f.m_ClockStart = 1000000;
    SimKvaFrameFault loss;
    loss.m_Kind = SimKvaFrameFault::Kind::SignalLoss;
    loss.m_Port = 0;
    loss.m_AtFrame = 6;
    SimKvaFrameFault removal;
    removal.m_Kind = SimKvaFrameFault::Kind::Removal;
    // One tick past boundary 12, at 25920001. The clock starts at 1000000, before boundary 1 at
    // 2160000, so boundaries are whole multiples of the period.
    removal.m_AtTime = 12 * kPeriod + 1;
    f.m_FrameFaults = {loss, removal};
    ASSERT_TRUE(SimHardware::Install({f}));
    std::shared_ptr<SimKvaDriver> card = SimHardware::Card(0);
    SimKvaFrames& frames = card->Card().Frames();
    EXPECT_EQ(frames.PendingScheduled(), 2u);
    {
        KvaHal port;
        ASSERT_EQ(port.Open(0, 0, 0), KVAPI_OK);
        ASSERT_EQ(port.FrameCmd24(0, 0, false, false, 0, 0, 0, false), KVAPI_OK);
        ASSERT_TRUE(SimHardware::AdvanceFrames(0, 0, 1));  // armed at boundary 1
        ASSERT_TRUE(SimHardware::AdvanceFrames(0, 0, 9));  // boundaries 2-10
        // Boundaries 2-5 complete source frames 1-4; from boundary 6 on the signal is gone.
        EXPECT_EQ(frames.Counters(0).m_Completions, 4);
        // The loss has taken effect and left the list; the removal still waits for its time.
        EXPECT_EQ(frames.PendingScheduled(), 1u);
        int vidStd = 0, payload = 0, value = 0, link = 0;
        ASSERT_EQ(port.DetectVidStd(0, vidStd, payload, value, link), KVAPI_OK);
        EXPECT_EQ(vidStd, -1);

        KVAPI_RESULT waited = KVAPI_OK;
        // With the signal gone no frame can complete, so this wait is still pending when the card
        // is removed, and the removal has to end it.
        std::thread waiter([&] {
            int64_t buffer = 0, start = 0, end = 0, frame = -1;
            int field = 0;
            waited = port.WaitFrameInterrupt(0, buffer, -1, start, end, frame, field);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_FALSE(card->IsRemoved());
        // The distance is taken from the current clock, so the step lands exactly on the tick of
        // the removal wherever the earlier steps ended.
        SimHardware::Advance(0, 12 * kPeriod + 1 - frames.Clock().Now());
        EXPECT_TRUE(card->IsRemoved());
        waiter.join();
        EXPECT_TRUE(KvapiFailed(waited));
        EXPECT_EQ(frames.PendingScheduled(), 0u);
    }
    SimHardware::RemoveAll();
}

}  // namespace
