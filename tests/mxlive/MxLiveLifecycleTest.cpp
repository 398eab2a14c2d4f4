// The engine's life on the card: stop and start again, reset, destruction while running, and the
// signal going and coming back.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <thread>

#include <kvapi/KvMxFrame.h>

#include "MxLiveTestSupport.h"
#include "hw/SimHardware.h"
#include "hw/SimKvaCard.h"
#include "hw/SimKvaFrames.h"

namespace {

// Audio only: the lightest row with content to check, so that many runs stay quick.
KvMxRowConfig AudioRow()
{
    KvMxRowConfig c;
    c.m_Enable = true;
    c.m_AudioEnable = true;
    c.m_AudioFlag = true;
    c.m_AudioPar2 = 1;
    return c;
}

bool EngineThreadsLeft()
{
    for (const std::string& name : LiveThreadNames())
        if (name.rfind("MX ", 0) == 0)
            return true;
    return false;
}

// The card answers a frame wait on a stopped port at once with NOT_STARTED.
bool CardStarted(SimKvaFrames& card)
{
    SimKvaWaitReply reply;
    return card.Wait(0, -1, 0, nullptr, reply) != kSimKvaNotStarted;
}

LiveEngine::Check BurnInCheck()
{
    return [](KvMxFrame& frame, LiveFrame& seen) {
        KvVidStdInfo info{};
        KvapiGetVidStdInfo(KVAPI_VIDSTD_1080I50, info);
        seen.m_CardFrame = LiveBurnIn10(frame, info);
        seen.m_ContentErrors += seen.m_CardFrame < 0;
    };
}

TEST(MxLiveLifecycle, StopAndStartAgainManyTimes)
{
    // Each frame costs the card's composing and the engine's decode of a whole HANC area, tens of
    // milliseconds. The runs differ in length (4 to 20 frames, 4 to 12 under a sanitizer), so that the
    // stops fall at different places of the card's 16-buffer ring and the longer runs go around it;
    // a sanitizer's five runs still restart a stopped engine four times.
    const int runs = kLiveSanitized ? 5 : 30;
    const int spread = kLiveSanitized ? 9 : 17;
    LiveEngine live;
    ASSERT_EQ(live.Setup(AudioRow(), 1,
                         [](KvMxFrame& frame, LiveFrame& seen) {
                             seen.m_ContentErrors += frame.m_AudioChannels.size() < 16 ||
                                                     frame.m_AudioChannels[0].m_NumValid != 1920;
                         }),
              KVAPI_OK);
    for (int run = 0; run < runs; ++run)
    {
        SCOPED_TRACE(run);
        const int frames = 4 + run * 7 % spread;
        live.ClearFrames();
        ASSERT_EQ(live.Start(), KVAPI_OK);
        ASSERT_TRUE(live.Run(frames));
        ASSERT_EQ(live.Stop(), KVAPI_OK);
        EXPECT_FALSE(EngineThreadsLeft());
        EXPECT_FALSE(CardStarted(live.Card()));
        // Under a sanitizer a first frame may go unseen (see StepOne); frames must still flow.
        if (!kLiveSanitized)
            live.ExpectConsecutive(false, true, false, false);
        if (HasFailure())
            break;
    }
}

TEST(MxLiveLifecycle, ResetGivesThePortBackAndDestructionWhileRunningStops)
{
    LiveEngine live;
    ASSERT_EQ(live.Setup(AudioRow()), KVAPI_OK);
    ASSERT_EQ(live.Start(), KVAPI_OK);
    // A few frames show the engine running and holding the port.
    ASSERT_TRUE(live.Run(kLiveSanitized ? 4 : 10));

    // Another handle cannot take port 1 while the engine holds it ...
    KvDevice other;
    ASSERT_EQ(other.AttachToSerial(live.Fixture().m_Serial), KVAPI_OK);
    KvMxPort port(KVAPI_VIDSTD_1080I50, -1);
    ASSERT_EQ(port.AddPhysicalPort(&other, 1, 0, 0), KVAPI_OK);
    {
        KvMxProcess second;
        EXPECT_TRUE(KvapiFailed(second.AttachRowToInput(0, port)));
    }
    // ... and can once it was stopped and reset.
    EXPECT_EQ(live.Process().Reset(), KVAPI_E_STARTED);
    ASSERT_EQ(live.Stop(), KVAPI_OK);
    ASSERT_EQ(live.Process().Reset(), KVAPI_OK);
    EXPECT_FALSE(EngineThreadsLeft());
    {
        KvMxProcess second;
        EXPECT_EQ(second.AttachRowToInput(0, port), KVAPI_OK);
    }

    // A facade destroyed while its engine runs stops it.
    live.NewProcess();
    ASSERT_EQ(live.Setup(AudioRow()), KVAPI_OK);
    ASSERT_EQ(live.Start(), KVAPI_OK);
    ASSERT_TRUE(live.Run(5));
    const auto before = std::chrono::steady_clock::now();
    live.ResetProcess();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(6));
    EXPECT_FALSE(EngineThreadsLeft());
    EXPECT_FALSE(CardStarted(live.Card()));
    other.Detach();
}

// The input goes away and comes back: a lost signal, or the source sending another standard. The
// engine hears of it when its frame waits time out (real time) and the detection has run; from then on
// the frames carry the status of the cause until the signal is back.
struct SignalFault
{
    const char* m_Name;
    int m_Status;
    std::function<void(LiveEngine&)> m_Go, m_Back;
};

void PrintTo(const SignalFault& fault, std::ostream* os)
{
    *os << fault.m_Name;
}

class MxLiveSignal : public ::testing::TestWithParam<SignalFault>
{
};

TEST_P(MxLiveSignal, FaultGivesItsStatusAndTheFramesResumeInOrder)
{
    const SignalFault& fault = GetParam();
    LiveEngine live;
    ASSERT_EQ(live.Setup(LiveAnalyserRow(), 1, BurnInCheck()), KVAPI_OK);
    ASSERT_EQ(live.Start(), KVAPI_OK);
    // Good frames first (fewer under a sanitizer: the run is past its start either way).
    ASSERT_TRUE(live.Run(kLiveSanitized ? 8 : 20));
    fault.m_Go(live);
    const SimKvaPortCounters before = live.Card().Counters(0);
    auto seen = [&live, &fault] {
        for (const LiveFrame& f : live.Frames())
            if (f.m_Status == fault.m_Status)
                return true;
        return false;
    };
    // Two seconds of the card's time once the engine has heard of it (the card steps 10 ms apart in
    // real time so that the frame waits can time out).
    int after = 0;
    for (int i = 0; i < 3000 && after < 50; ++i)
    {
        ASSERT_TRUE(SimHardware::AdvanceFrames(0, 0, 1));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (after > 0 || seen())
            ++after;
    }
    if (after == 0)
    {
        std::string statuses;
        for (const LiveFrame& f : live.Frames())
            if (statuses.empty() || statuses.back() != static_cast<char>('0' + f.m_Status))
                statuses += static_cast<char>('0' + f.m_Status);
        FAIL() << "the engine never reported the fault; statuses: " << statuses << "; completions "
               << before.m_Completions << " -> " << live.Card().Counters(0).m_Completions << ", frame waits "
               << before.m_WaitRequests << " -> " << live.Card().Counters(0).m_WaitRequests;
    }
    const SimKvaPortCounters during = live.Card().Counters(0);
    fault.m_Back(live);
    // Under a sanitizer 16 frames after the signal is back: past the card's 16-buffer ring, so the
    // order is checked in every buffer.
    ASSERT_TRUE(live.Run(kLiveSanitized ? 16 : 40));
    ASSERT_EQ(live.Stop(), KVAPI_OK);

    // Good frames, then fillers while the engine has not heard of the fault yet, the fault's status
    // from its message on, and good frames again.
    const std::vector<LiveFrame> frames = live.Frames();
    std::string phases;
    int faulty = 0;
    size_t last = 0;
    for (size_t i = 1; i < frames.size(); ++i)
    {
        // Where the signal goes and comes back the control loop may pass over a frame number without
        // counting it as skipped, or give one twice; numbers never fall.
        EXPECT_GE(frames[i].m_Frame, frames[i - 1].m_Frame);
        const char kind = frames[i].m_Status == 0 ? 'g' : frames[i].m_Status == fault.m_Status ? 'n' : 'f';
        if (phases.empty() || phases.back() != kind)
            phases += kind;
        if (frames[i].m_Status == fault.m_Status)
        {
            ++faulty;
            last = i;
        }
    }
    // One report per fault: its status comes as one run of frames.
    EXPECT_TRUE(phases == "gfng" || phases == "gng") << phases;
    // At the pace of the made-up clock: about one frame per card frame stepped after the report.
    EXPECT_GE(faulty, 40);
    EXPECT_EQ(during.m_Completions, before.m_Completions) << "no frame completes while the fault lasts";
    // After it the card's frames come in order again.
    int gaps = 0;
    for (size_t i = last + 2; i < frames.size(); ++i)
        gaps += frames[i].m_Status != 0 || frames[i].m_CardFrame != frames[i - 1].m_CardFrame + 1;
    EXPECT_EQ(gaps, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, MxLiveSignal,
    ::testing::Values(
        SignalFault{"Loss", 5,
                    [](LiveEngine& l) { l.Card().Inject(0, [](SimKvaPortFaults& f) { f.m_SignalLost = true; }); },
                    [](LiveEngine& l) { l.Card().Inject(0, [](SimKvaPortFaults& f) { f.m_SignalLost = false; }); }},
        SignalFault{"OtherStandard", 6,
                    [](LiveEngine& l) { ASSERT_TRUE(l.Card().ChangeStandard(l.Card().PortSource(0), KVAPI_VIDSTD_1080P25)); },
                    [](LiveEngine& l) { ASSERT_TRUE(l.Card().ChangeStandard(l.Card().PortSource(0), KVAPI_VIDSTD_1080I50)); }}),
    [](const ::testing::TestParamInfo<SignalFault>& info) { return std::string(info.param.m_Name); });

} // namespace
