// The default simulated card's colour bars, analysed by a waveform pane of an analyser instance in
// the Analyser category (raw rows): the luma waveform the slice decoders gather holds the bars' levels
// across their columns, and nothing else.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "ParSet.h"
#include "PipelineIdle.h"
#include "SteppedCard.h"
#include "engine/AnalysisBuffer.h"
#include "engine/AnalysisPool.h"
#include "engine/MxAvRecorderDemo.h"
#include "engine/PaneStart.h"
#include "engine/RenderSwitch.h"
#include "hw/SimHardware.h"
#include "hw/SimKvaFixture.h"

namespace
{

std::mutex g_Mutex;
std::map<int, int> g_Levels; // of the last good frame drawn: luma level (8 bits) -> columns lit
int g_Drawn = 0;              // good frames drawn; the blank frames drawn after a run of late ones are not looked at
RenderDriver g_Waveform = nullptr;

// Looks at what the decoders gathered before the waveform driver draws it.
int Inspect(SubAnalyser& sub, AnalysisBuffer& b, int k)
{
    const AnalysisPlane& y = b.planes[kPlaneY];
    if (b.frame_status == 0)
    {
        std::lock_guard<std::mutex> lock(g_Mutex);
        ++g_Drawn;
        g_Levels.clear();
        for (int l = 0; y.data && l < y.height; ++l)
        {
            int lit = 0;
            for (int x = 0; x < y.width; ++x)
                lit += y.data[static_cast<size_t>(l) * y.width + x] != 0;
            if (lit > 0)
                g_Levels[y.height - 1 - l] = lit;
        }
    }
    return g_Waveform(sub, b, k);
}

TEST(WaveformCard, BarsLevelsAreGatheredOnEveryLine)
{
    SimKvaFixture f = SimKvaDefaultFixture(0);
    f.m_SteppedClock = true;
    f.m_ClockStart = 1000000;
    ASSERT_TRUE(SimHardware::Install({f}));
    RegisterDefaultRenderDrivers();
    g_Waveform = FindRenderDriver(kRenderCodeWaveform1);
    ASSERT_NE(g_Waveform, nullptr);
    RegisterRenderDriver(kRenderCodeWaveform1, Inspect);
    std::mutex logMutex;
    std::string log;
    {
        MxAvRecorderDemo in;
        in.m_Log = [&](const char* line) {
            std::lock_guard<std::mutex> lock(logMutex);
            log += line;
        };
        in.m_Sleep = [](int) {};
        ASSERT_EQ(in.InitDeviceList(), 5);
        // What the change handling and the main window give a first instance showing pane 1.
        in.m_AssignedPane = 1;
        in.m_PaneArea[1][0] = 640;
        in.m_PaneArea[1][1] = 360;
        for (ParSet* set : {in.m_pCurParSet, in.m_pPrevParSet})
        {
            set->ribbon_category = 1;
            set->select_line = -1; // no line chosen: every line counts
            PaneRecord& pane = set->panes[1];
            pane.pane_type = kRenderCodeWaveform1;
            pane.pane_setting = 1;
            pane.component_mask = 1; // Y
            pane.shown = 1;
            pane.started = 1;
            pane.instance_id = 1;
            pane.source.card_id = 0;
            pane.source.quad_split_scale = 0;
            pane.source.device_index = -1;
        }
        SteppedCard card;
        ASSERT_EQ(main_zivra_sub_output_pane(in, 1), 1);
        // Frames are stepped until three good ones are drawn, each once the analysis is done with the
        // one before, as a live input paces the pipeline.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(3);
        while (std::chrono::steady_clock::now() < limit)
        {
            {
                std::lock_guard<std::mutex> lock(g_Mutex);
                if (g_Drawn >= 3)
                    break;
            }
            for (int spin = 0; spin < 5000 && !PipelineIdle(in.m_Pool); ++spin)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (!card.Step(in.m_InputMatrix))
                break;
        }
        in.MxStop(-1);
    }
    RegisterRenderDriver(kRenderCodeWaveform1, g_Waveform);
    SimHardware::RemoveAll();

    std::lock_guard<std::mutex> lock(g_Mutex);
    std::lock_guard<std::mutex> logLock(logMutex);
    ASSERT_GE(g_Drawn, 3) << log;
    // 75 % bars at 8 bits (white to black), each an eighth of the 1920 columns; black also below the
    // bars, and the burn-in's white digits.
    const int bars[] = {180, 168, 145, 133, 62, 51, 27, 16};
    for (int level : bars)
        EXPECT_GE(g_Levels[level], 1920 / 8) << "level " << level;
    for (const auto& [level, columns] : g_Levels)
        EXPECT_TRUE(level == 235 || std::find(std::begin(bars), std::end(bars), level) != std::end(bars))
            << "stray level " << level << " in " << columns << " columns";
}

} // namespace
