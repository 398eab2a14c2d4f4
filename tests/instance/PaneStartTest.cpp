// The pane start of an analyser instance on the simulated card: attach, capture set-up, callback,
// linking of further panes, and what a stop or a failed start leaves behind.

#include "engine/PaneStart.h"

#include <gtest/gtest.h>

#include <kvapi/KvCapsList.h>
#include <kvapi/KvDevice.h>
#include <kvapi/KvIoConfigList.h>
#include <kvapi/KvVidStd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/AnalyserPipeline.h"
#include "engine/CaptureSetup.h"
#include "engine/MxAvRecorderDemo.h"
#include "hw/SimHardware.h"
#include "hw/SimKvaClassicCard.h"
#include "hw/SimKvaConfig.h"
#include "hw/SimKvaFixture.h"
#include "StillChannelTime.h"

namespace
{
class PaneStart : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SimHardware::InstallDefault());
        in = std::make_unique<MxAvRecorderDemo>();
        in->m_Log = [this](const char* line) { log += line; };
        in->m_Sleep = [this](int ms) { slept += ms; };
        ASSERT_EQ(in->InitDeviceList(), 5);
    }
    void TearDown() override
    {
        in.reset();
        SimHardware::RemoveAll();
    }

    // Pane p shows device-list entry e.
    void ShowPane(int p, int e, int type = 1, int category = 0)
    {
        ParSet& set = *in->m_pCurParSet;
        set.ribbon_category = category;
        PaneRecord& pane = set.panes[p];
        pane.pane_type = type;
        pane.source.card_id = e;
        pane.source.quad_split_scale = 1;
        pane.source.device_index = -1;
    }

    PortRecord* Record(int code) { return FindPortRecord(in->m_Inventory, 0, code); }

    std::unique_ptr<MxAvRecorderDemo> in;
    std::string log;
    int slept = 0;
};

TEST_F(PaneStart, LiveSourceStartsConfiguresAndStopsClean)
{
    ShowPane(1, 0);
    ASSERT_EQ(main_zivra_sub_output_pane(*in, 1), 1) << log;
    EXPECT_EQ(in->m_OutputState.load(), kOutputRunning);
    EXPECT_TRUE(in->Running());
    const InputContext& ctx0 = in->m_InputContexts[0];
    EXPECT_EQ(ctx0.source_index, 0);
    EXPECT_EQ(ctx0.pane_type, 5);
    EXPECT_EQ(ctx0.output_ready.load(), 1);
    EXPECT_EQ(ctx0.no_matrix, 0);
    EXPECT_EQ(ctx0.input_ok, 1);
    // Pane 1 is linked as context 1.
    EXPECT_EQ(in->m_InputContexts[1].source_index, 0);
    EXPECT_EQ(in->m_InputContexts[1].order, 1);
    EXPECT_EQ(in->m_InputContexts[1].shown.load(), 1);
    EXPECT_EQ(in->m_Pool.SlotsInUse(), kSlotsDefault);
    EXPECT_EQ(in->m_Pool.Slot(0).size, kLargeFrameBytes);
    ASSERT_NE(Record(1), nullptr);
    EXPECT_EQ(Record(1)->in_use, 1);
    EXPECT_EQ(in->m_DeviceList[0].input_row, 0);
    EXPECT_EQ(in->m_InputRowConfig.m_VideoEnable, true);
    EXPECT_EQ(in->m_InputRowConfig.m_RawMode, false);

    // The port is configured as an input with the signal's standard, read back through a second
    // handle on the same card.
    KvDevice second;
    ASSERT_EQ(second.AttachToType(2100, 0), KVAPI_OK);
    int value = -1, sub = -1;
    ASSERT_EQ(second.GetIoConfig(1, KVAPI_IOCONFIG_IODIR, value, sub), KVAPI_OK);
    EXPECT_EQ(value, KVAPI_IOCONFIG_INPUT);
    ASSERT_EQ(second.GetIoConfig(1, KVAPI_IOCONFIG_IOSTD, value, sub), KVAPI_OK);
    EXPECT_EQ(value, in->m_DeviceList[0].io_std_value);
    EXPECT_EQ(sub, in->m_DeviceList[0].io_std_sub);
    EXPECT_EQ(in->m_pCurParSet->panes[1].source.input_format, in->m_DeviceList[0].video_std);
    EXPECT_EQ(in->m_pPrevParSet->panes[1].source.input_format, in->m_DeviceList[0].video_std);
    second.Detach();

    in->MxStop(-1);
    EXPECT_FALSE(in->Running());
    EXPECT_EQ(in->m_OutputState.load(), kOutputStopped);
    EXPECT_FALSE(in->m_Attached[0]);
    EXPECT_FALSE(in->m_DeviceList[0].m_TheCard->IsAttached());
    EXPECT_EQ(Record(1)->in_use, 0);
    EXPECT_EQ(in->m_Pool.SlotsInUse(), 0);
    EXPECT_NE(log.find("MxStop::Successfully detached from KVA-2100, Port 1"), std::string::npos);

    // The instance starts again.
    ASSERT_EQ(main_zivra_sub_output_pane(*in, 1), 1) << log;
    in->MxStop(-1);
}

TEST_F(PaneStart, SecondPaneOnTheSameSourceBecomesContextTwo)
{
    ShowPane(1, 0);
    ShowPane(2, 0, 3);
    ASSERT_EQ(main_zivra_sub_output_pane(*in, 1), 1) << log;
    EXPECT_EQ(in->m_InputContexts[2].source_index, 0);
    EXPECT_EQ(in->m_InputContexts[2].pane_type, 3);
    EXPECT_EQ(in->m_InputContexts[2].order, 2);
    in->MxStop(-1);
}

// Every analysis buffer tells which further contexts show the source: none for a pane alone, the
// contexts beyond the first for several panes; a start clears what an earlier one marked.
TEST_F(PaneStart, LinkedPanesAreMarkedInEveryAnalysisBuffer)
{
    struct Case
    {
        const char* name;
        std::vector<int> panes; // panes 1.. that show entry 0; the others show entry 1
        std::vector<int> links; // expected link words
    };
    const Case cases[] = {{"three panes", {1, 2, 3}, {1, 1, 0, 0, 0, 0}},
                          {"one pane", {1}, {0, 0, 0, 0, 0, 0}},
                          {"eight panes", {1, 2, 3, 4, 5, 6, 7, 8}, {1, 1, 1, 1, 1, 1}},
                          {"two panes", {1, 4}, {1, 0, 0, 0, 0, 0}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (int p = 1; p <= 8; ++p)
            ShowPane(p, 1);
        for (int p : c.panes)
            ShowPane(p, 0);
        ASSERT_EQ(main_zivra_sub_output_pane(*in, 1), 1) << log;
        for (int b = 0; b < kAnalysisBufferCount; ++b)
        {
            const AnalysisBuffer& buffer = in->m_Pool.Buffer(b);
            EXPECT_EQ(std::vector<int>(buffer.context_links, buffer.context_links + kContextLinkWords), c.links)
                << "buffer " << b;
        }
        in->MxStop(-1);
    }
}

TEST_F(PaneStart, FileSourceNeedsNoAttachAndStartsTheFileThread)
{
    ShowPane(1, 1002);
    ASSERT_EQ(main_zivra_sub_output_pane(*in, 1), 1) << log;
    EXPECT_TRUE(in->m_pFileInputThread);
    EXPECT_FALSE(in->m_pKvInpChanThread);
    for (bool attached : in->m_Attached)
        EXPECT_FALSE(attached);
    in->MxStop(-1);
}

TEST_F(PaneStart, FailedStartAfterTheAttachLeavesNothingAndTheNextStartWorks)
{
    ShowPane(1, 0);
    // The output matrix refuses to start without a row: with the output bit injected through a
    // failing decode thread instead, the start fails after the attach and the set-up.
    int fails = 1;
    in->m_ThreadFactory = [&fails](const char* name) -> std::unique_ptr<MxExamples::IMxThread> {
        if (std::string(name) == "analysis_collect" && fails-- > 0)
            return nullptr;
        return std::make_unique<MxExamples::MxThreadPosix>(name);
    };
    EXPECT_EQ(main_zivra_sub_output_pane(*in, 1), 0);
    EXPECT_FALSE(in->Running());
    EXPECT_FALSE(in->m_Attached[0]);
    EXPECT_EQ(Record(1)->in_use, 0);
    EXPECT_EQ(in->m_OutputState.load(), kOutputStopped);
    EXPECT_EQ(in->m_InputContexts[0].output_ready.load(), 0);

    ASSERT_EQ(main_zivra_sub_output_pane(*in, 1), 1) << log;
    EXPECT_EQ(Record(1)->in_use, 1);
    in->MxStop(-1);
}

TEST_F(PaneStart, IndexesOutOfRangeFailThePaneStartAndChangeNothing)
{
    const int bad[] = {-1, 5, 31, 999};
    for (int card : bad)
    {
        SCOPED_TRACE(card);
        ShowPane(1, card);
        EXPECT_EQ(main_zivra_sub_output_pane(*in, 1), 0);
        EXPECT_FALSE(in->Running());
        for (bool attached : in->m_Attached)
            EXPECT_FALSE(attached);
    }
    EXPECT_EQ(main_zivra_sub_output_pane(*in, 0), 0);
    EXPECT_EQ(main_zivra_sub_output_pane(*in, 9), 0);
    EXPECT_TRUE(Attach2Device(*in, -1));
    EXPECT_TRUE(Attach2Device(*in, 32));
}

TEST_F(PaneStart, QuadGroupMarksAndClearsTheGroupAndItsLinks)
{
    // Entry 4 is the group of ports 1-4 (code 14).
    ASSERT_EQ(in->m_DeviceList[4].port, 14);
    ASSERT_FALSE(Attach2Device(*in, 4));
    InputContext& ctx = in->m_InputContexts[0];
    ctx.source_index = 4;
    in->m_MarkedPorts.push_back({4, 0, 14});
    MarkPortInUse(in->m_Inventory, 0, 14, 1);
    for (int code : {14, 1, 2, 3, 4})
        EXPECT_EQ(Record(code)->in_use, 1) << code;
    in->MxStop(-1);
    for (int code : {14, 1, 2, 3, 4})
        EXPECT_EQ(Record(code)->in_use, 0) << code;
}

std::mutex g_FramesMutex;
std::vector<int64_t> g_Frames;
// The instance's clock in ms: only the stand-in intake moves it, by what each frame costs there.
std::atomic<uint64_t> g_Ticks{0};
constexpr uint64_t kIntakeMs = 7;
int RecordFrame(MxAvRecorderDemo&, KvMxFrame* frame, int context, int64_t n)
{
    std::lock_guard<std::mutex> lock(g_FramesMutex);
    if (frame && context == 0)
        g_Frames.push_back(n);
    g_Ticks += kIntakeMs;
    return 1;
}

size_t FramesSeen()
{
    std::lock_guard<std::mutex> lock(g_FramesMutex);
    return g_Frames.size();
}

class PaneStartStepped : public PaneStart
{
protected:
    void SetUp() override
    {
        SimKvaFixture f = SimKvaDefaultFixture(0);
        f.m_SteppedClock = true;
        f.m_ClockStart = 1000000;
        SimKvaSourceFixture source;
        source.m_VidStd = KVAPI_VIDSTD_1080I50;
        source.m_Ports = {0};
        f.m_Sources = {source};
        ASSERT_TRUE(SimHardware::Install({f}));
        in = std::make_unique<MxAvRecorderDemo>();
        in->m_Log = [this](const char* line) { log += line; };
        in->m_Sleep = [this](int ms) { slept += ms; };
        in->m_Hooks.new_raw_frame = RecordFrame;
        in->m_Pipeline = std::make_unique<AnalyserPipeline>();
        in->m_Pipeline->ticks = [] { return g_Ticks.load(); };
        in->m_Pipeline->debug = [this](const std::string& line) {
            std::lock_guard<std::mutex> lock(g_FramesMutex);
            debug.push_back(line);
        };
        ASSERT_EQ(in->InitDeviceList(), 5);
        g_Frames.clear();
    }
    std::vector<std::string> debug; // the debugger output, under g_FramesMutex
    // Steps the card's clock one frame at a time until the callback has seen count frames (or a
    // generous number of steps went by without them).
    void StepUntil(size_t count)
    {
        for (int step = 0; step < 400 && FramesSeen() < count; ++step)
        {
            SimHardware::AdvanceFrames(0, 0, 1);
            for (int spin = 0; spin < 50 && FramesSeen() < count; ++spin)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
};

TEST_F(PaneStartStepped, FramesOfTheRowReachTheIntakeInOrder)
{
    ShowPane(1, 0);
    ASSERT_EQ(main_zivra_sub_output_pane(*in, 1), 1) << log;
    StepUntil(10);
    in->MxStop(-1);
    std::lock_guard<std::mutex> lock(g_FramesMutex);
    ASSERT_GE(g_Frames.size(), 10u) << log;
    for (size_t i = 1; i < g_Frames.size(); ++i)
        EXPECT_EQ(g_Frames[i], g_Frames[i - 1] + 1);
    // Each hand-over reports on the debugger output how long the intake took.
    EXPECT_EQ(debug.size(), g_Frames.size());
    for (const std::string& line : debug)
        EXPECT_EQ(line, "=====>   OnNewRawFrame2Buffer : 7\n");
    // After the stop no frame arrives any more.
    const size_t seen = g_Frames.size();
    SimHardware::AdvanceFrames(0, 0, 5);
    EXPECT_EQ(g_Frames.size(), seen);
}

// The FIFO ports of the classic card have no Matrix: the raw channel carries their SD signal.
TEST(PaneStartRaw, FifoPortsStartTheRawThreadsAndRegisterNoCallback)
{
    struct Case
    {
        const char* name;
        int port;  // 1-based
        int lines; // signal at the port
        int rx_mode;
        int vid_std;
    };
    const Case cases[] = {{"625i50 with Huffman", 1, 625, 0x7100, 87},
                          {"525i59.94", 4, 525, 0x5100, 86},
                          {"525i59.94 with Huffman", 1, 525, 0x7100, 86},
                          {"no signal", 4, 0, 0x5100, 87}};
    // The card stands still, so a probe of the port's IO standard has nothing to settle: without a
    // signal a start probes four times, each probe sleeping seven tenths of a second in real time.
    StillChannelTime channelTime;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SimKvaFixture card = SimKvaClassicFixture(0);
        // The card's clock stands still: the threads, the port and the stop need no frame, and a card
        // in real time makes an SD frame every period all along, which a sanitizer build cannot make
        // in a period and whose making the raw reader's every request then waits for.
        card.m_SteppedClock = true;
        card.m_ClockStart = 1000000;
        auto& port = card.m_Ports[static_cast<size_t>(c.port - 1)];
        port.m_Fifo.m_SignalLines = c.lines;
        // Port 4 carries SDI without Huffman compression once it knows the two SD standards.
        port.m_Caps |= KvCaps(KVAPI_CAP_625I50);
        port.m_Caps |= KvCaps(KVAPI_CAP_525I59_94);
        ASSERT_TRUE(SimHardware::Install({card}));
        auto in = std::make_unique<MxAvRecorderDemo>();
        // The raw threads log and sleep too, beside the test's own thread.
        std::mutex logMutex;
        std::string log;
        auto logText = [&] {
            std::lock_guard<std::mutex> lock(logMutex);
            return log;
        };
        std::atomic<int> slept{0};
        in->m_Log = [&](const char* line) {
            std::lock_guard<std::mutex> lock(logMutex);
            log += line;
        };
        in->m_Sleep = [&slept](int ms) { slept += ms; };
        ASSERT_GE(in->InitDeviceList(), 1);
        int entry = -1;
        for (int n = 0; n < in->m_DeviceListCount; ++n)
            if (in->m_DeviceList[n].port == c.port)
                entry = n;
        ASSERT_GE(entry, 0) << logText();
        EXPECT_EQ(in->m_DeviceList[entry].no_matrix, 1);
        ParSet& set = *in->m_pCurParSet;
        set.panes[1].pane_type = 1;
        set.panes[1].source.card_id = entry;
        set.panes[1].source.quad_split_scale = 1;
        set.panes[1].source.device_index = -1;
        ASSERT_EQ(main_zivra_sub_output_pane(*in, 1), 1) << logText();
        EXPECT_EQ(in->m_InputContexts[0].no_matrix, 1);
        EXPECT_TRUE(in->m_pKvInpChanThread);
        EXPECT_TRUE(in->m_pKvInpChanReadThread);
        EXPECT_EQ(in->m_DeviceList[entry].rx_mode, c.rx_mode);
        EXPECT_EQ(in->m_DeviceList[entry].video_std, c.vid_std);
        EXPECT_EQ(set.panes[1].source.input_format, c.vid_std);
        EXPECT_EQ(set.panes[1].source.quad_split_scale, 1);
        if (c.lines == 0)
        {
            EXPECT_GE(slept.load(), 40);
        }
        // No callback: the input matrix was never attached.
        EXPECT_EQ(in->m_InputMatrix.AddFrameCallback(OnNewFrame, nullptr), KVAPI_E_NOT_ATTACHED);
        in->MxStop(-1);
        EXPECT_FALSE(in->m_DeviceList[entry].m_InpChannelAttached);
        EXPECT_FALSE(in->m_Attached[entry]);
        // The port can be taken again at once.
        ASSERT_EQ(main_zivra_sub_output_pane(*in, 1), 1) << logText();
        in->MxStop(-1);
        in.reset();
        SimHardware::RemoveAll();
    }
}

TEST(ScaleDivider, PicksTheLargestDividerThatStillFillsThePane)
{
    struct Case
    {
        int std;
        int w;
        int h;
        int expected;
    };
    // 1080-line standard (width 1920): a pane of 480 x 270 takes a quarter picture, 960 x 540 a
    // half one, the whole window the full picture; SD standards are never scaled.
    KvVidStdInfo info{};
    ASSERT_EQ(KvapiGetVidStdInfo(KVAPI_VIDSTD_1080I50, info), KVAPI_OK);
    ASSERT_EQ(info.m_Width, 1920);
    const int hd = KVAPI_VIDSTD_1080I50;
    const Case cases[] = {{hd, 480, 270, 3}, {hd, 700, 400, 3}, {hd, 960, 540, 2}, {hd, 1920, 1080, 1},
                          {hd, 0, 540, 1},   {87, 100, 100, 1}, {0, 100, 100, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(ChooseScaleDivider(c.std, -1, c.w, c.h, false), c.expected) << c.std << " " << c.w;
}

TEST(ScaleDivider, QuadLinkStandardsMapToOneLink)
{
    const int from[] = {54, 55, 56, 57, 58, 59, 68, 69, 70, 71, 72, 34};
    const int to[] = {48, 49, 50, 51, 52, 53, 60, 61, 62, 63, 64, 34};
    for (size_t i = 0; i < std::size(from); ++i)
        EXPECT_EQ(QuadLinkTo2160Std(from[i]), to[i]);
}

} // namespace
