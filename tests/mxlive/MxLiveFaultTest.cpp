// The card misbehaving under a running engine: the source drifting off its nominal rate, interrupts
// that never come, transfers that hang, and the card taken away. The engine reports what it saw in
// the frames' status and skips, and carries on (or stops cleanly) afterwards.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include <kvapi/KvMxFrame.h>

#include "MxLiveTestSupport.h"
#include "drivers/kva/SimKvaDriver.h"
#include "hw/SimHardware.h"
#include "hw/SimKvaCard.h"
#include "hw/SimKvaFrames.h"
#include "matrix/MxPreProcess.h"
#include "matrix/MxThreadInpInt.h"

namespace {

LiveEngine::Check BurnInCheck()
{
    return [](KvMxFrame& frame, LiveFrame& seen) {
        KvVidStdInfo info{};
        KvapiGetVidStdInfo(KVAPI_VIDSTD_1080I50, info);
        seen.m_CardFrame = LiveBurnIn10(frame, info);
        seen.m_ContentErrors += seen.m_CardFrame < 0;
    };
}

// Frames from `from` on: status 0, numbers and card frames consecutive.
int GapsFrom(const std::vector<LiveFrame>& frames, size_t from)
{
    int gaps = 0;
    for (size_t i = from + 1; i < frames.size(); ++i)
        gaps += frames[i].m_Status != 0 || frames[i].m_Skipped != 0 || frames[i].m_Frame != frames[i - 1].m_Frame + 1 ||
                frames[i].m_CardFrame != frames[i - 1].m_CardFrame + 1 || frames[i].m_ContentErrors != 0;
    return gaps;
}

// A source off its nominal rate: the interrupt thread measures the mean period over ten intervals and
// asks the receiver what it sees once that is off by more than 200 ppm and a microsecond. The receiver
// still sees the row's standard, so no frame changes status.
struct Drift
{
    double m_Ppm;
    bool m_Detects;
};

void PrintTo(const Drift& d, std::ostream* os)
{
    *os << d.m_Ppm << " ppm";
}

class MxLiveDrift : public ::testing::TestWithParam<Drift>
{
};

TEST_P(MxLiveDrift, DetectsOnlyBeyondTheToleranceAndFramesKeepComing)
{
    const Drift d = GetParam();
    LiveEngine live;
    ASSERT_EQ(live.Setup(LiveAnalyserRow(), 1, BurnInCheck()), KVAPI_OK);
    live.Card().SetDrift(live.Card().PortSource(0), d.m_Ppm);
    ASSERT_EQ(live.Start(), KVAPI_OK);
    // Several full windows of drifted intervals (two and more under a sanitizer: a constant drift shows
    // in the first full window already). The card's receiver is also asked whenever a frame
    // wait times out (real time, which a slow engine in stepped time may cause), so what counts here is
    // the interrupt thread's own verdict on the period.
    ASSERT_TRUE(live.Run(kLiveSanitized ? 24 : 60));
    const Hlm1_0::MxThreadInpInt* interrupts = live.PreProcess()->GetInterruptThread();
    ASSERT_NE(interrupts, nullptr);
    const int mismatches = interrupts->GetNumPeriodMismatches();
    if (d.m_Detects)
    {
        EXPECT_GT(mismatches, 0);
        // The detection runs as a task of its own: let one that was started reach the card.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (live.Card().Counters(0).m_Detections == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_GT(live.Card().Counters(0).m_Detections, 0);
    }
    else
    {
        EXPECT_EQ(mismatches, 0);
    }
    ASSERT_EQ(live.Stop(), KVAPI_OK);

    const std::vector<LiveFrame> frames = live.Frames();
    size_t lead = 0;
    while (lead < frames.size() && frames[lead].m_Status != 0)
        ++lead;
    EXPECT_LE(lead, 1u);
    ASSERT_LT(lead, frames.size());
    EXPECT_EQ(GapsFrom(frames, lead), 0);
    EXPECT_EQ(frames[lead].m_ContentErrors, 0);
}

INSTANTIATE_TEST_SUITE_P(Card, MxLiveDrift, ::testing::Values(Drift{0.0, false}, Drift{150.0, false}, Drift{250.0, true}),
                         [](const ::testing::TestParamInfo<Drift>& info) {
                             return std::to_string(static_cast<int>(info.param.m_Ppm)) + "ppm";
                         });

// Interrupts the card swallows and transfers that hang: the control loop skips or marks what it could
// not have, and once the card behaves the frames come in order again.
struct CardFault
{
    const char* m_Name;
    std::function<void(SimKvaPortFaults&)> m_Go, m_Back;
    int m_Steps;                                     // card frames stepped while the fault lasts ...
    int m_StepMs;                                    // ... this far apart in real time
    bool m_UntilTransfer;                            // ... or once the engine has finished a transfer
    // A frame that shows the fault, given the one before it.
    std::function<bool(const LiveFrame& prev, const LiveFrame& f)> m_Shows;
};

void PrintTo(const CardFault& fault, std::ostream* os)
{
    *os << fault.m_Name;
}

class MxLiveCardFault : public ::testing::TestWithParam<CardFault>
{
};

TEST_P(MxLiveCardFault, ShowsInTheFramesAndTheRunGoesOn)
{
    const CardFault& fault = GetParam();
    LiveEngine live;
    ASSERT_EQ(live.Setup(LiveAnalyserRow(), 1, BurnInCheck()), KVAPI_OK);
    ASSERT_EQ(live.Start(), KVAPI_OK);
    ASSERT_TRUE(live.Run(10));
    const size_t before = live.Frames().size();
    const int64_t lead = live.Lead();
    live.Card().Inject(0, fault.m_Go);
    ASSERT_TRUE(live.StepLoose(fault.m_Steps, fault.m_StepMs, fault.m_UntilTransfer));
    // Let the engine work off what it was given before the card behaves again.
    live.WaitCallbacks(fault.m_Steps, 3000);
    live.Card().Inject(0, fault.m_Back);
    live.Resync(lead);
    // Under a sanitizer 16 frames after the fault: past the card's 16-buffer ring, so the order is
    // checked in every buffer.
    ASSERT_TRUE(live.Run(kLiveSanitized ? 16 : 40));
    ASSERT_EQ(live.Stop(), KVAPI_OK);

    const std::vector<LiveFrame> frames = live.Frames();
    size_t last = 0;
    int shown = 0;
    for (size_t i = before; i < frames.size(); ++i)
    {
        EXPECT_GE(frames[i].m_Frame, frames[i - 1].m_Frame);
        EXPECT_NE(frames[i].m_Status, 7);
        if (fault.m_Shows(frames[i - 1], frames[i]))
        {
            ++shown;
            last = i;
        }
    }
    EXPECT_GT(shown, 0);
    // Past the fault's frames (and the one the recovery may still give twice), every card frame once.
    ASSERT_LT(last + 3, frames.size());
    EXPECT_EQ(GapsFrom(frames, last + 2), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Card, MxLiveCardFault,
    ::testing::Values(
        CardFault{"MissedInterrupts", [](SimKvaPortFaults& f) { f.m_MissedInterrupts = 3; },
                  [](SimKvaPortFaults& f) { f.m_MissedInterrupts = 0; }, 4, 10, false,
                  // Interrupts the control loop never had are counted into the frame numbers, frames
                  // it had no buffer for are skipped or filled in late; when its wait came after the
                  // card had moved on (a loaded machine), the card frames it never heard of are missing.
                  [](const LiveFrame& p, const LiveFrame& f) {
                      return f.m_Skipped > 0 || f.m_Frame > p.m_Frame + 1 || f.m_Status == KV_FRMSTATUS_LATE ||
                             (f.m_CardFrame >= 0 && p.m_CardFrame >= 0 && f.m_CardFrame != p.m_CardFrame + 1);
                  }},
        CardFault{"DmaStall", [](SimKvaPortFaults& f) { f.m_DmaStall = true; },
                  // The card steps once the stalled transfer has failed, so that the failure is known
                  // before its frame is due (a card that runs on makes those frames late instead).
                  // Each stalled frame waits out the transfers' time-outs: under a sanitizer two of
                  // them, the first failure and one more while the card still stalls.
                  [](SimKvaPortFaults& f) { f.m_DmaStall = false; }, kLiveSanitized ? 2 : 5, 10000, true,
                  [](const LiveFrame&, const LiveFrame& f) { return f.m_Status == 8; }}),
    [](const ::testing::TestParamInfo<CardFault>& info) { return std::string(info.param.m_Name); });

// The card goes away under a running engine: its waits end, its requests fail. Nothing may hang, the
// frames that still come are fillers of a missing signal or of a failed transfer (the engine has no
// path to "disconnected"), and stop and destruction end within their bounds.
TEST(MxLiveRemoval, CardRemovedWhileRunningHangsNothing)
{
    auto live = std::make_unique<LiveEngine>();
    ASSERT_EQ(live->Setup(LiveAnalyserRow(), 1, BurnInCheck()), KVAPI_OK);
    ASSERT_EQ(live->Start(), KVAPI_OK);
    ASSERT_TRUE(live->Run(10));
    const size_t before = live->Frames().size();

    SimHardware::RemoveAll();
    // Whatever still comes for a while, in real time (the engine's made-up clock).
    live->WaitCallbacks(20, 3000);

    auto t0 = std::chrono::steady_clock::now();
    // A stop on a gone card may report the loss; it must end, and leave nothing running.
    live->Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(6));
    const std::vector<LiveFrame> frames = live->Frames();
    int bad = 0;
    for (size_t i = before; i < frames.size(); ++i)
        bad += frames[i].m_Status != 0 && frames[i].m_Status != 5 && frames[i].m_Status != 8;
    EXPECT_EQ(bad, 0);

    t0 = std::chrono::steady_clock::now();
    live.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(6));
    for (const std::string& name : LiveThreadNames())
        EXPECT_NE(name.rfind("MX ", 0), 0u) << name;
}

} // namespace
