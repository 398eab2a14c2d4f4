// The default simulated card's colour bars, analysed by a waveform pane of an analyser instance in
// the Analyser category (raw rows): the luma, R, G and B waveforms the slice decoders gather hold the
// bars' levels across their columns, and nothing else. The instance chooses its own colour tables.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ParSet.h"
#include "CardInstance.h"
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
// Of the last good frame drawn, per gathered plane: level (8 bits) -> columns lit.
std::map<int, std::map<int, int>> g_Levels;
// Of the same frame, per plane: levels lit in the middle column of each of the eight bars.
std::map<int, std::map<int, std::vector<int>>> g_BarLevels;
int g_Drawn = 0;              // good frames drawn; the blank frames drawn after a run of late ones are not looked at
// Of the same frame: the CIE diagram's accumulation cells that hold counts, as (x, y) in thousandths / 2.
std::vector<std::pair<int, int>> g_CieCells;
RenderDriver g_Driver = nullptr; // the driver the inspection stands in front of, if any

// Looks at what the decoders gathered before the pane's driver draws it.
int Inspect(SubAnalyser& sub, AnalysisBuffer& b, int k)
{
    if (b.frame_status == 0)
    {
        std::lock_guard<std::mutex> lock(g_Mutex);
        ++g_Drawn;
        g_Levels.clear();
        g_BarLevels.clear();
        g_CieCells.clear();
        const AnalysisPlane& cie = b.planes[kPlaneCie];
        if (b.graph[4] && cie.data && cie.width == 400 && cie.height == 450)
            for (int y = 0; y < 450; ++y)
                for (int x = 0; x < 400; ++x)
                    if (cie.data[static_cast<size_t>(449 - y) * 400 + x] != 0)
                        g_CieCells.emplace_back(x, y);
        for (int p : {kPlaneY, kPlaneR, kPlaneG, kPlaneB})
        {
            const AnalysisPlane& plane = b.planes[p];
            const int mask = p == kPlaneY ? 0x41 : p == kPlaneR ? 0x88 : p == kPlaneG ? 0x90 : 0xA0;
            if (!(b.graph[0] & mask))
                continue;
            for (int l = 0; plane.data && l < plane.height; ++l)
            {
                int lit = 0;
                for (int x = 0; x < plane.width; ++x)
                    lit += plane.data[static_cast<size_t>(l) * plane.width + x] != 0;
                if (lit > 0)
                    g_Levels[p][plane.height - 1 - l] = lit;
                for (int bar = 0; bar < 8; ++bar)
                {
                    const int x = plane.width * (2 * bar + 1) / 16;
                    if (plane.data[static_cast<size_t>(l) * plane.width + x] != 0)
                        g_BarLevels[p][bar].push_back(plane.height - 1 - l);
                }
            }
        }
    }
    return g_Driver ? g_Driver(sub, b, k) : 0;
}

// Runs the default card's bars through a pane of the type (waveform 1 showing the components of the
// mask) until three good frames are drawn; what the last gathered is in g_Levels and g_CieCells.
void GatherBars(int componentMask, int paneType = kRenderCodeWaveform1)
{
    {
        std::lock_guard<std::mutex> lock(g_Mutex);
        g_Drawn = 0;
        g_Levels.clear();
        g_BarLevels.clear();
    }
    SimKvaFixture f = SimKvaDefaultFixture(0);
    f.m_SteppedClock = true;
    f.m_ClockStart = 1000000;
    ASSERT_TRUE(SimHardware::Install({f}));
    RegisterDefaultRenderDrivers();
    // The CIE diagram has no drawing of its own yet: the inspection is its driver.
    g_Driver = FindRenderDriver(paneType);
    ASSERT_TRUE(g_Driver != nullptr || paneType == kRenderCodeCie);
    RegisterRenderDriver(paneType, Inspect);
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
        ShowPaneOne(in, paneType, 640, 360);
        for (ParSet* set : {in.m_pCurParSet, in.m_pPrevParSet})
        {
            set->select_line = -1; // no line chosen: every line counts
            set->panes[1].pane_setting = 1;
            set->panes[1].component_mask = componentMask;
        }
        SteppedCard card;
        ASSERT_EQ(main_zivra_sub_output_pane(in, 1), 1);
        // Frames are stepped until three good ones are drawn.
        StepCardUntil(in, card, [&] {
            std::lock_guard<std::mutex> lock(g_Mutex);
            return g_Drawn >= 3;
        });
        in.MxStop(-1);
    }
    RegisterRenderDriver(paneType, g_Driver);
    SimHardware::RemoveAll();

    std::lock_guard<std::mutex> lock(g_Mutex);
    std::lock_guard<std::mutex> logLock(logMutex);
    ASSERT_GE(g_Drawn, 3) << log;
}

TEST(WaveformCard, BarsLevelsAreGatheredOnEveryLine)
{
    GatherBars(1); // Y
    ASSERT_FALSE(HasFatalFailure());
    std::lock_guard<std::mutex> lock(g_Mutex);
    // 75 % bars at 8 bits (white to black), each an eighth of the 1920 columns; black also below the
    // bars, and the burn-in's white digits.
    const int bars[] = {180, 168, 145, 133, 62, 51, 27, 16};
    for (int level : bars)
        EXPECT_GE(g_Levels[kPlaneY][level], 1920 / 8) << "level " << level;
    for (const auto& [level, columns] : g_Levels[kPlaneY])
        EXPECT_TRUE(level == 235 || std::find(std::begin(bars), std::end(bars), level) != std::end(bars))
            << "stray level " << level << " in " << columns << " columns";
}

TEST(WaveformCard, RgbTracesOfBarsLieAtTheirLevels)
{
    GatherBars(0xB8); // R, G and B
    ASSERT_FALSE(HasFatalFailure());
    std::lock_guard<std::mutex> lock(g_Mutex);
    // 75 % bars in BT.709: each of R, G and B is 75 % (180 at 8 bits) in four bars and 0 % (16) in the
    // other three and below the bars; the burn-in's white digits are 100 % (235). One step either way is
    // the rounding of the colour tables.
    const struct
    {
        int plane;
        const char* name;
        int on[4]; // bars (white, yellow, cyan, green, magenta, red, blue) at 75 %
    } cases[] = {
        {kPlaneR, "R", {0, 1, 4, 5}},
        {kPlaneG, "G", {0, 1, 2, 3}},
        {kPlaneB, "B", {0, 2, 4, 6}},
    };
    const auto near = [](int level, int target) { return level >= target - 1 && level <= target + 1; };
    for (const auto& c : cases)
    {
        int high = 0;
        int low = 0;
        for (const auto& [level, columns] : g_Levels[c.plane])
        {
            // Within a bar every column lies at one level: the columns of the levels add up.
            if (near(level, 180))
                high += columns;
            else if (near(level, 16))
                low += columns;
            else
                EXPECT_EQ(level, 235) << c.name << ": stray level " << level << " in " << columns << " columns";
        }
        EXPECT_GE(high, 4 * 1920 / 8) << c.name << " at 75 %";
        EXPECT_GE(low, 3 * 1920 / 8) << c.name << " at 0 %";
        for (int bar = 0; bar < 7; ++bar)
        {
            const std::vector<int>& levels = g_BarLevels[c.plane][bar];
            const bool on = std::find(std::begin(c.on), std::end(c.on), bar) != std::end(c.on);
            const bool lit = std::any_of(levels.begin(), levels.end(), [&](int l) { return near(l, 180); });
            EXPECT_EQ(lit, on) << c.name << " in bar " << bar;
        }
    }
}

// The CIE diagram of the bars counts the chromaticities of BT.709's primaries, of their mixtures and
// of its white point, D65.
TEST(WaveformCard, CieDiagramCountsTheBarsChromaticities)
{
    GatherBars(0, kRenderCodeCie);
    ASSERT_FALSE(HasFatalFailure());
    std::lock_guard<std::mutex> lock(g_Mutex);
    ASSERT_FALSE(g_CieCells.empty()) << "no counts";
    // (x, y) in thousandths: D65 and the primaries of BT.709.
    const struct
    {
        const char* name;
        int x, y;
    } points[] = {{"white", 313, 329}, {"red", 640, 330}, {"green", 300, 600}, {"blue", 150, 60}};
    for (const auto& p : points)
    {
        const bool counted = std::any_of(g_CieCells.begin(), g_CieCells.end(), [&](const auto& c) {
            return std::abs(c.first - p.x / 2) <= 3 && std::abs(c.second - p.y / 2) <= 3;
        });
        EXPECT_TRUE(counted) << p.name;
    }
}

} // namespace
