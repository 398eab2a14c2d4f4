// The default simulated card's line CRCs and a 625-line card's EDH through an analyser instance: a
// text pane ("Anc Data") in the Analyser category takes, for each good frame drawn, the lines the
// EDH/CRC writer (kind 13) gives for that buffer, and the buffer's counters.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <utility>
#include <functional>
#include <memory>
#include <cstdio>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "ParSet.h"
#include "CardInstance.h"
#include "decode/AncDecoders.h"
#include "engine/AnalysisBuffer.h"
#include "engine/AnalysisPool.h"
#include "engine/MxAvRecorderDemo.h"
#include "engine/PaneStart.h"
#include "engine/RenderSwitch.h"
#include "hw/SimHardware.h"
#include "hw/SimKvaFixture.h"
#include "panes/InfoText.h"

namespace
{

std::mutex g_Mutex;
int g_Kind = 3;
int g_Decoder = -1;
std::vector<std::vector<std::string>> g_Texts; // per good frame drawn, the writer's lines
std::vector<std::pair<int64_t, EdhCrcCounters>> g_Counters; // and the frame numbers and counters of the same buffers
RenderDriver g_Text = nullptr;

int Inspect(SubAnalyser& sub, AnalysisBuffer& b, int k)
{
    if (b.frame_status == 0)
    {
        auto set = std::make_unique<InfoTextSet>();
        ClearInfoText(*set);
        WriterContext context;
        {
            std::lock_guard<std::mutex> lock(g_Mutex);
            context.caption_decoder = g_Decoder;
        }
        int kind;
        {
            std::lock_guard<std::mutex> lock(g_Mutex);
            kind = g_Kind;
        }
        WriteInfoKind(kind, b, *set, context);
        std::vector<std::string> lines;
        for (int i = 0; i < set->columns[0].line_count; ++i)
            lines.push_back(InfoLineText(set->columns[0], i));
        std::lock_guard<std::mutex> lock(g_Mutex);
        g_Texts.push_back(std::move(lines));
        g_Counters.emplace_back(b.frame_number, b.stream_mirror.edh_crc_counters);
    }
    // Until the text panes draw, the pane is only looked at.
    return g_Text ? g_Text(sub, b, k) : 0;
}

struct Settings
{
    int kind;
    int decoder;
    int ccChannel;
    bool crc;
    int vidStd = 65; // KVAPI_VIDSTD_1080I50, the default card's
};

// Steps the card until `enough` says the texts gathered so far suffice (or three minutes pass).
void RunCard(const Settings& s, const std::function<bool(const std::vector<std::vector<std::string>>&)>& enough)
{
    {
        std::lock_guard<std::mutex> lock(g_Mutex);
        g_Texts.clear();
        g_Counters.clear();
        g_Kind = s.kind;
        g_Decoder = s.decoder;
    }
    SimKvaFixture f = SimKvaDefaultFixture(0);
    f.m_SteppedClock = true;
    f.m_ClockStart = 1000000;
    if (s.vidStd != 65)
    {
        SimKvaSourceFixture source;
        source.m_VidStd = s.vidStd;
        source.m_Ports = {0};
        f.m_Sources.push_back(source);
    }
    ASSERT_TRUE(SimHardware::Install({f}));
    RegisterDefaultRenderDrivers();
    RegisterAncDecoders();
    g_Text = FindRenderDriver(kRenderCodeText);
    RegisterRenderDriver(kRenderCodeText, Inspect);
    {
        MxAvRecorderDemo in;
        in.m_Log = [](const char*) {};
        in.m_Sleep = [](int) {};
        ASSERT_EQ(in.InitDeviceList(), 5);
        ShowPaneOne(in, kRenderCodeText, 640, 360);
        for (ParSet* set : {in.m_pCurParSet, in.m_pPrevParSet})
        {
            set->cc_channel = s.ccChannel;
            set->info_pane_crc = s.crc ? 1 : 0;
        }
        SteppedCard card;
        ASSERT_EQ(main_zivra_sub_output_pane(in, 1), 1);
        StepCardUntil(in, card, [&] {
            std::lock_guard<std::mutex> lock(g_Mutex);
            return enough(g_Texts);
        });
        in.MxStop(-1);
    }
    RegisterRenderDriver(kRenderCodeText, g_Text);
    SimHardware::RemoveAll();
}

bool AnyLineMatches(const std::vector<std::string>& lines, const std::regex& re)
{
    for (const std::string& l : lines)
        if (std::regex_search(l, re))
            return true;
    return false;
}

} // namespace

TEST(EdhCrcCard, EdhAndLineCrcsAreCleanAndFramesCheckedGrow)
{
    struct Case
    {
        const char* name;
        int vidStd;
        const char* errorLine;
        int mode;
    };
    const Case cases[] = {
        {"1080i50", 65, "^  CRC Line Errors    : 0$", 1},
        {"625i50", 87, "^  Active Picture Area: 0$", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RunCard({13, -1, 1, true, c.vidStd}, [&](const auto& texts) { return texts.size() >= 4; });
        std::lock_guard<std::mutex> lock(g_Mutex);
        ASSERT_GE(g_Texts.size(), 4u);
        for (size_t i = 0; i < g_Texts.size(); ++i)
        {
            EXPECT_TRUE(AnyLineMatches(g_Texts[i], std::regex(c.errorLine))) << i;
            EXPECT_TRUE(AnyLineMatches(g_Texts[i], std::regex("^  Running Time       : \\d\\d:\\d\\d$"))) << i;
        }
        // Pane threads draw the buffers in any order; by frame number the counts only grow.
        std::vector<std::pair<int64_t, EdhCrcCounters>> byFrame = g_Counters;
        std::sort(byFrame.begin(), byFrame.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
        for (size_t i = 0; i < byFrame.size(); ++i)
        {
            const EdhCrcCounters& n = byFrame[i].second;
            EXPECT_EQ(n.check_mode, c.mode);
            EXPECT_EQ(n.error_frames, 0) << byFrame[i].first;
            EXPECT_EQ(n.edh_missing, 0) << byFrame[i].first;
            if (i > 0 && byFrame[i].first > byFrame[i - 1].first)
            {
                EXPECT_GT(n.frames_checked, byFrame[i - 1].second.frames_checked) << byFrame[i].first;
            }
        }
    }
}
