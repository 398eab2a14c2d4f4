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
#include "engine/AnalysisBuffer.h"
#include "engine/MxAvRecorderDemo.h"
#include "engine/PaneStart.h"
#include "engine/RenderSwitch.h"
#include "hw/SimHardware.h"
#include "hw/SimKvaFixture.h"

namespace
{

std::mutex g_Mutex;
std::map<int, int> g_Levels; // of the last frame drawn: luma level (8 bits) -> columns lit
int g_Drawn = 0;
RenderDriver g_Waveform = nullptr;

// Looks at what the decoders gathered before the waveform driver draws it.
int Inspect(SubAnalyser& sub, AnalysisBuffer& b, int k)
{
    const AnalysisPlane& y = b.planes[kPlaneY];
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
    std::string log;
    {
        MxAvRecorderDemo in;
        in.m_Log = [&log](const char* line) { log += line; };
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
        ASSERT_EQ(main_zivra_sub_output_pane(in, 1), 1) << log;
        // Frames are stepped until three are drawn; a sanitizer's build takes many steps per frame.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(3);
        while (std::chrono::steady_clock::now() < limit)
        {
            SimHardware::AdvanceFrames(0, 0, 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            std::lock_guard<std::mutex> lock(g_Mutex);
            if (g_Drawn >= 3)
                break;
        }
        in.MxStop(-1);
    }
    RegisterRenderDriver(kRenderCodeWaveform1, g_Waveform);
    SimHardware::RemoveAll();

    std::lock_guard<std::mutex> lock(g_Mutex);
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
