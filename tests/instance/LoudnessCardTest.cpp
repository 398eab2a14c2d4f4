// The loudness meter of an analyser instance on the default simulated card: channels 1 and 2, the
// set's default assignment to L and R, carry the card's steady tones; the instance's meter, read by a
// pane through the analysis buffer, gives the integrated loudness libebur128 gives for the same
// samples, and a change of the set's restart counter restarts it.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <kvapi/KvVidStd.h>

#include "Ebur128Peer.h"
#include "ParSet.h"
#include "CardInstance.h"
#include "TestScale.h"
#include "decode/AudioMeters.h"
#include "engine/AnalysisBuffer.h"
#include "engine/AnalysisPool.h"
#include "engine/MxAvRecorderDemo.h"
#include "engine/PaneStart.h"
#include "engine/ParSetLock.h"
#include "engine/RenderSwitch.h"
#include "hw/SimHardware.h"
#include "hw/SimKvaFixture.h"
#include "signal/SdiSignalGenerator.h"

namespace
{

std::mutex g_Mutex;
RenderDriver g_Waveform = nullptr;
int g_Frames = 0;                          // frames the pane saw
ILoudnessMeter* g_Meter = nullptr;          // as the buffer hands it to the panes
int g_Restart = 0;                          // the restart value the test set
bool g_RestartSeen = false;
LoudnessSnapshot g_AtRestart;               // the pane's copy in the first frame after the restart
int64_t g_RestartFrame = -1;
int g_WordMismatches = 0;                   // frames whose copies of the set's audio words differ from it

int Inspect(SubAnalyser& sub, AnalysisBuffer& b, int k)
{
    {
        std::lock_guard<std::mutex> lock(g_Mutex);
        ++g_Frames;
        if (b.loudness_meter != nullptr)
            g_Meter = b.loudness_meter;
        const StreamMirror& m = b.stream_mirror;
        if (m.loudness_channels[0] != 0 || m.loudness_channels[1] != 1 || m.loudness_channels[2] != -1 ||
            m.loudness_graph_scale != 3 || m.loudness_mapping != 2 || m.loudness_standard != 3 ||
            b.loudness_graph_curves != 6 || b.peak_hold != 0)
            ++g_WordMismatches;
        if (g_Restart != 0 && !g_RestartSeen && b.stream_mirror.loudness_restart == g_Restart && b.loudness_meter)
        {
            g_RestartSeen = true;
            g_RestartFrame = b.frame_number;
            b.loudness_meter->Snapshot(g_AtRestart);
        }
    }
    return g_Waveform(sub, b, k);
}

int Frames()
{
    std::lock_guard<std::mutex> lock(g_Mutex);
    return g_Frames;
}

// libebur128's integrated loudness of the card's channels 1 and 2 as the audio intake takes them: the
// upper 16 bits of the generator's samples.
double PeerIntegrated(int vidStd, double seconds)
{
    SdiSignalGenerator gen(vidStd);
    std::vector<std::vector<int16_t>> ch(2);
    const auto n = static_cast<int64_t>(seconds * 48000);
    for (int c = 0; c < 2; ++c)
        for (int64_t i = 0; i < n; ++i)
            ch[static_cast<size_t>(c)].push_back(static_cast<int16_t>(gen.ToneSample(c, i) >> 16));
    return RunEbur128(ch, {0, 1, -1, -1, -1, -1}, static_cast<size_t>(n)).integrated_end;
}

void MeasureCard(int vidStd, double frameRate)
{
    {
        std::lock_guard<std::mutex> lock(g_Mutex);
        g_Frames = 0;
        g_Meter = nullptr;
        g_Restart = 0;
        g_RestartSeen = false;
        g_RestartFrame = -1;
        g_WordMismatches = 0;
    }
    SimKvaFixture f = SimKvaDefaultFixture(0);
    f.m_SteppedClock = true;
    f.m_ClockStart = 1000000;
    SimKvaSourceFixture source;
    source.m_VidStd = vidStd;
    source.m_Ports = {0};
    f.m_Sources = {source};
    ASSERT_TRUE(SimHardware::Install({f}));
    RegisterDefaultRenderDrivers();
    g_Waveform = FindRenderDriver(kRenderCodeWaveform1);
    ASSERT_NE(g_Waveform, nullptr);
    RegisterRenderDriver(kRenderCodeWaveform1, Inspect);
    std::mutex logMutex;
    std::string log;
    // Five seconds of frames; under a sanitizer one, still past the first gated blocks.
    const int measured = static_cast<int>(frameRate * TestScaled(50, 10) / 10);
    const int afterRestart = static_cast<int>(frameRate * TestScaled(6, 3) / 10);
    LoudnessSnapshot measuredSnap, restartedSnap;
    {
        MxAvRecorderDemo in;
        in.m_Log = [&](const char* line) {
            std::lock_guard<std::mutex> lock(logMutex);
            log += line;
        };
        in.m_Sleep = [](int) {};
        ASSERT_EQ(in.InitDeviceList(), 5);
        ShowPaneOne(in, kRenderCodeWaveform1, 320, 180);
        for (ParSet* set : {in.m_pCurParSet, in.m_pPrevParSet})
        {
            set->panes[1].pane_setting = 1;
            set->panes[1].component_mask = 1;
            EXPECT_EQ(set->loudness_channels[0], 0);
            EXPECT_EQ(set->loudness_channels[1], 1);
            // Words the intake copies into every frame for the meter and the audio panes.
            set->loudness_graph_scale = 3;
            set->loudness_standard = 3;
            set->loudness_graph_curves = 6;
            set->peak_hold = 0;
        }
        SteppedCard card;
        ASSERT_EQ(main_zivra_sub_output_pane(in, 1), 1);
        auto stepUntil = [&](int frames) {
            StepCardUntil(in, card, [&] { return Frames() >= frames; });
            WaitPipelineIdle(in);
        };
        stepUntil(measured);
        {
            std::lock_guard<std::mutex> lock(g_Mutex);
            ASSERT_NE(g_Meter, nullptr) << log;
            EXPECT_EQ(g_Meter, in.m_AudioMeters.loudness.get());
            g_Meter->Snapshot(measuredSnap);
            g_Restart = 1;
        }
        // The GUI's restart: the set's counter moves.
        in.SetLock()->Lock();
        in.m_pCurParSet->loudness_restart = 1;
        in.m_pPrevParSet->loudness_restart = 1;
        in.SetLock()->Unlock();
        stepUntil(measured + afterRestart);
        {
            std::lock_guard<std::mutex> lock(g_Mutex);
            g_Meter->Snapshot(restartedSnap);
        }
        in.MxStop(-1);
    }
    RegisterRenderDriver(kRenderCodeWaveform1, g_Waveform);
    SimHardware::RemoveAll();

    std::lock_guard<std::mutex> lock(g_Mutex);
    ASSERT_GE(g_Frames, measured) << log;
    EXPECT_NEAR(measuredSnap.integrated, PeerIntegrated(vidStd, 5.0), 0.1);
    EXPECT_GT(measuredSnap.point_count, 0);
    EXPECT_EQ(measuredSnap.point_ms, 300);
    EXPECT_EQ(g_WordMismatches, 0);
    // The restart: the history starts again at the restarting frame, and gating starts again with the
    // blocks of the refilling window, which lie below the tones (a pane may look a few frames after
    // the intake, so the copy it made at the restarting frame may hold a step or two more).
    ASSERT_TRUE(g_RestartSeen);
    EXPECT_EQ(g_AtRestart.start_frame, g_RestartFrame);
    EXPECT_LT(restartedSnap.point_count, measuredSnap.point_count);
    EXPECT_LT(restartedSnap.integrated, measuredSnap.integrated - 0.3);
    EXPECT_GE(restartedSnap.start_frame, g_RestartFrame);
}

TEST(LoudnessCard, IntegratedLoudnessOfTheDefaultCard)
{
    MeasureCard(KVAPI_VIDSTD_1080I50, 25.0);
}

TEST(LoudnessCard, IntegratedLoudnessAt2997)
{
    MeasureCard(KVAPI_VIDSTD_1080P29_97, 30000.0 / 1001.0);
}

} // namespace
