// The engine's life on the card: stop and start again, reset, destruction while running, and the
// signal going and coming back.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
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
    // milliseconds: 20 frames a run keep the test within a minute and still cover start and stop.
    const int runs = kLiveSanitized ? 10 : 50;
    const int frames = kLiveSanitized ? 10 : 20;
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
    ASSERT_TRUE(live.Run(10));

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

// Not yet dependable: in some runs the engine never reports the loss (no status 5 within 30 s of
// stepped loss), in others it does; the detection under the card's injected loss needs a closer look.
TEST(MxLiveSignal, DISABLED_LossGivesStatusFiveAndTheFramesResumeInOrder)
{
    LiveEngine live;
    ASSERT_EQ(live.Setup(LiveAnalyserRow(), 1, BurnInCheck()), KVAPI_OK);
    ASSERT_EQ(live.Start(), KVAPI_OK);
    ASSERT_TRUE(live.Run(20));
    live.Card().Inject(0, [](SimKvaPortFaults& f) { f.m_SignalLost = true; });
    // Time passes on the card while the engine makes up its clock; real time lets the frame waits
    // time out and the detection run.
    // Until the engine has heard of the loss (its waits time out in real time, then the detection
    // runs), and a while after.
    auto seenLoss = [&live] {
        for (const LiveFrame& f : live.Frames())
            if (f.m_Status == 5)
                return true;
        return false;
    };
    int after = 0;
    for (int i = 0; i < 3000 && after < 30; ++i)
    {
        ASSERT_TRUE(SimHardware::AdvanceFrames(0, 0, 1));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (after > 0 || seenLoss())
            ++after;
    }
    live.Card().Inject(0, [](SimKvaPortFaults& f) { f.m_SignalLost = false; });
    ASSERT_TRUE(live.Run(40));
    ASSERT_EQ(live.Stop(), KVAPI_OK);

    // Good frames, then fillers while the engine has not heard of the loss yet (its frame waits time
    // out in real time, then the detection runs), status 5 from message 1 on, and good frames again.
    const std::vector<LiveFrame> frames = live.Frames();
    std::string phases;
    int noSignal = 0;
    size_t lastLoss = 0;
    for (size_t i = 1; i < frames.size(); ++i)
    {
        // Where the signal goes and comes back the control loop may pass over a frame number without
        // counting it as skipped, or give one twice; numbers never fall.
        EXPECT_GE(frames[i].m_Frame, frames[i - 1].m_Frame);
        const char kind = frames[i].m_Status == 0 ? 'g' : frames[i].m_Status == 5 ? 'n' : 'f';
        if (phases.empty() || phases.back() != kind)
            phases += kind;
        if (frames[i].m_Status == 5)
        {
            ++noSignal;
            lastLoss = i;
        }
    }
    EXPECT_TRUE(phases == "gfng" || phases == "gng") << phases;
    EXPECT_GT(noSignal, 10);
    // After the loss the card's frames come in order again.
    int gaps = 0;
    for (size_t i = lastLoss + 2; i < frames.size(); ++i)
        gaps += frames[i].m_Status != 0 || frames[i].m_CardFrame != frames[i - 1].m_CardFrame + 1;
    EXPECT_EQ(gaps, 0);
}

} // namespace
