// The default simulated card's ancillary data through an analyser instance, on both of its live
// paths (its own scan of the raw SDI words and the Matrix ANC reader): the card's VANC packets
// (payload identifier, CEA-608 packet, caption distribution packet) reach the instance's ANC list
// and decoders, so a text pane ("Anc Data"/"CC 608", kind 3) shows the pop-on captions the card
// sends on CC1.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ParSet.h"
#include "CardInstance.h"
#include "TestScale.h"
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

struct Seen
{
    int64_t frame_number;
    std::vector<std::string> lines;     // the caption writer's lines (decoder 0, CC1)
    std::set<std::pair<int, int>> anc;  // DID/SDID of the frame's ANC list
    std::set<int> spaces;               // and the spaces they were read from
};

std::mutex g_Mutex;
std::vector<Seen> g_Seen; // per good frame drawn
RenderDriver g_Text = nullptr;

int Inspect(SubAnalyser& sub, AnalysisBuffer& b, int k)
{
    if (b.frame_status == 0)
    {
        auto set = std::make_unique<InfoTextSet>();
        ClearInfoText(*set);
        WriterContext context;
        context.caption_decoder = 0;
        WriteInfoKind(3, b, *set, context);
        Seen seen;
        seen.frame_number = b.frame_number;
        for (int i = 0; i < set->columns[0].line_count; ++i)
            seen.lines.push_back(InfoLineText(set->columns[0], i));
        for (int i = 0; i < b.anc_list_count && i < kAncPacketSlots; ++i)
        {
            seen.anc.emplace(b.anc_list[i].did, b.anc_list[i].sdid);
            seen.spaces.insert(b.anc_list[i].space);
        }
        std::lock_guard<std::mutex> lock(g_Mutex);
        g_Seen.push_back(std::move(seen));
    }
    // Until the text panes draw, the pane is only looked at.
    return g_Text ? g_Text(sub, b, k) : 0;
}

// Steps the default card (1080i50) until `enough` says the frames seen so far suffice (or three
// minutes pass). A pane picture at scale 0 (1:1) has the frames come as raw SDI words, which the
// instance scans for ANC itself; a scaled one has them come through the Matrix ANC reader.
void RunCard(int scale, const std::function<bool(const std::vector<Seen>&)>& enough)
{
    {
        std::lock_guard<std::mutex> lock(g_Mutex);
        g_Seen.clear();
    }
    SimKvaFixture f = SimKvaDefaultFixture(0);
    f.m_SteppedClock = true;
    f.m_ClockStart = 1000000;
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
        // The Analyser category: every ANC kind is read.
        ShowPaneOne(in, kRenderCodeText, 640, 360, scale);
        for (ParSet* set : {in.m_pCurParSet, in.m_pPrevParSet})
            set->cc_channel = 1;
        SteppedCard card;
        ASSERT_EQ(main_zivra_sub_output_pane(in, 1), 1);
        StepCardUntil(in, card, [&] {
            std::lock_guard<std::mutex> lock(g_Mutex);
            return enough(g_Seen);
        });
        in.MxStop(-1);
    }
    RegisterRenderDriver(kRenderCodeText, g_Text);
    SimHardware::RemoveAll();
}

const std::regex kCaption("ZIVRA CAPTION (\\d{4})");

bool AnyCaption(const std::vector<Seen>& seen)
{
    for (const Seen& s : seen)
        for (const std::string& l : s.lines)
            if (std::regex_search(l, kCaption))
                return true;
    return false;
}

struct Path
{
    const char* name;
    int scale;
};
const Path kPaths[] = {{"raw scan", 0}, {"Matrix reader", 1}};

} // namespace

TEST(CaptionCard, VancPacketsOfTheLiveFrameReachTheAncList)
{
    for (const Path& path : kPaths)
    {
        SCOPED_TRACE(path.name);
        RunCard(path.scale, [](const std::vector<Seen>& seen) { return seen.size() >= 4; });
        std::lock_guard<std::mutex> lock(g_Mutex);
        ASSERT_GE(g_Seen.size(), 4u);
        for (const Seen& s : g_Seen)
        {
            SCOPED_TRACE(s.frame_number);
            std::string listed;
            for (const auto& [did, sdid] : s.anc)
            {
                char text[16];
                std::snprintf(text, sizeof text, " %02X/%02X", did & 0xFF, sdid & 0xFF);
                listed += text;
            }
            SCOPED_TRACE(listed);
            EXPECT_TRUE(s.anc.count({0x41, 0x01})) << "payload identifier";
            EXPECT_TRUE(s.anc.count({0x61, 0x02})) << "CEA-608 packet";
            EXPECT_TRUE(s.anc.count({0x61, 0x01})) << "caption distribution packet";
            EXPECT_TRUE(s.anc.count({0xE7, -1})) << "audio of group 1";
            EXPECT_TRUE(s.spaces.count(1)) << "HANC";
            EXPECT_TRUE(s.spaces.count(2)) << "VANC";
        }
    }
}

// Steps the card on one path until frame `last` has been seen and checks the caption each frame
// shows: a caption every 50 frames from frame 0, each complete within its first half second.
static void ExpectCardCaptions(const Path& path, int64_t last)
{
    constexpr int64_t kPeriod = 50;
    SCOPED_TRACE(path.name);
    RunCard(path.scale, [last](const std::vector<Seen>& seen) {
        int64_t newest = -1;
        for (const Seen& s : seen)
            newest = std::max(newest, s.frame_number);
        return newest >= last;
    });
    std::lock_guard<std::mutex> lock(g_Mutex);
    ASSERT_TRUE(AnyCaption(g_Seen)) << g_Seen.size() << " frames seen";
    std::set<int> numbers;
    for (const Seen& s : g_Seen)
    {
        int shown = 0;
        for (const std::string& l : s.lines)
        {
            std::smatch m;
            if (std::regex_search(l, m, kCaption))
                shown = std::stoi(m[1].str());
        }
        const int64_t n = s.frame_number;
        // Past the first half of a period its caption is shown; before it the one before (if any)
        // or the new one, depending on where its EOC fell.
        if (n % kPeriod >= kPeriod / 2)
        {
            EXPECT_EQ(shown, n / kPeriod + 1) << n;
        }
        else if (shown != 0 || n >= kPeriod)
        {
            EXPECT_GE(shown, n / kPeriod) << n;
            EXPECT_LE(shown, n / kPeriod + 1) << n;
        }
        if (shown != 0)
            numbers.insert(shown);
    }
    for (int k = 1; k <= last / kPeriod + 1; ++k)
        EXPECT_TRUE(numbers.count(k)) << k;
}

// Up to frame 80 the first caption and the second have come; under a sanitizer, whose frames cost
// many times more, up to frame 30 the first one has.
TEST(CaptionCard, Cc1ShowsTheCardsPopOnCaptionsFromTheRawScan)
{
    ExpectCardCaptions(kPaths[0], TestScaled(80, 30));
}

TEST(CaptionCard, Cc1ShowsTheCardsPopOnCaptionsFromTheMatrixReader)
{
    ExpectCardCaptions(kPaths[1], TestScaled(80, 30));
}
