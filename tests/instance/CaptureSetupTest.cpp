// The capture set-up of a pane's source on the simulated card, as one table: the port's IO
// configuration read back through a second handle, the standard, the scaling, the input format in
// both sets and the row configuration the Matrix facade received, read back from the engine behind it.

#include "engine/CaptureSetup.h"

#include <gtest/gtest.h>

#include <kvapi/KvCapsList.h>
#include <kvapi/KvDevice.h>
#include <kvapi/KvIoConfigList.h>
#include <kvapi/KvVidStd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/MxAvRecorderDemo.h"
#include "engine/PaneStart.h"
#include "frame/MxRowConfig.h"
#include "engine/DeviceList.h"
#include "engine/EngineExit.h"
#include "hw/SimHardware.h"
#include "hw/SimKvaClassicCard.h"
#include "hw/SimKvaFifoPorts.h"
#include "hw/SimKvaFixture.h"
#include "matrix/MxProcessImpl.h"
#include "StillChannelTime.h"

namespace
{
struct SetupCase
{
    const char* name;
    std::function<void(SimKvaFixture&)> card;
    int category;
    int quad_split; // the pane's +192 word
    int port_group;
    int result; // of the pane start
    int vid_std;
    int io_value;
    bool raw_row;
    int scale;
    int min_sleep;
    int input_format = 0; // written into both sets, when it is not the entry's standard
    int link_std = -1;    // of context 0 after the set-up
    const char* log_line = nullptr;
    // Not 0: the source is port 1 of the classic card (FIFO ports, no Matrix), carrying a signal of
    // this many lines; the raw channel reads it.
    int fifo_lines = 0;
};

void Source(SimKvaFixture& f, int std, std::vector<int> ports, int link = -1)
{
    SimKvaSourceFixture s;
    s.m_VidStd = std;
    s.m_LinkStd = link;
    s.m_Ports = std::move(ports);
    f.m_Sources = {s};
}

// What the instance logs and how long it sleeps, from the test's thread and the instance's threads
// (the raw channel's run once a start succeeds) alike.
struct InstanceSink
{
    std::mutex mutex;
    std::string text;
    std::atomic<int> slept{0};

    void Wire(MxAvRecorderDemo& in)
    {
        in.m_Log = [this](const char* line) {
            std::lock_guard<std::mutex> lock(mutex);
            text += line;
        };
        in.m_Sleep = [this](int ms) { slept += ms; };
    }
    std::string Text()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return text;
    }
};

class CaptureSetupTable : public testing::TestWithParam<SetupCase>
{
protected:
    void TearDown() override { SimHardware::RemoveAll(); }
};

TEST_P(CaptureSetupTable, ConfiguresPortStandardAndRow)
{
    const SetupCase& c = GetParam();
    const bool fifo = c.fifo_lines != 0;
    SimKvaFixture f = fifo ? SimKvaClassicFixture(0) : SimKvaDefaultFixture(0);
    if (fifo)
        f.m_Ports[0].m_Fifo.m_SignalLines = c.fifo_lines;
    c.card(f);
    // The card's clock stands still: the set-up reads the ports' state, not their frames, and a card
    // in real time makes every frame of its sources all along (four 3G links, or SD frames whose
    // making the raw reader's every request waits for), more than a sanitizer build makes in a period.
    f.m_SteppedClock = true;
    f.m_ClockStart = 1000000;
    // Nor has a probe of a FIFO port's IO standard anything to settle: a start on a port without an
    // SD standard probes it four times, each probe sleeping seven tenths of a second in real time.
    StillChannelTime channelTime;
    ASSERT_TRUE(SimHardware::Install({f}));
    InstanceSink sink;
    auto in = std::make_unique<MxAvRecorderDemo>();
    sink.Wire(*in);
    in->m_MainWidth = 1280;
    in->m_MainHeight = 720;
    ASSERT_EQ(in->InitDeviceList(), fifo ? 3 : 5);
    // Entry 0 is port 1 on either card.
    ASSERT_EQ(in->m_DeviceList[0].port, 1);
    ASSERT_EQ(in->m_DeviceList[0].no_matrix, fifo ? 1 : 0);
    ParSet& set = *in->m_pCurParSet;
    set.ribbon_category = c.category;
    PaneRecord& pane = set.panes[1];
    pane.pane_type = 1;
    pane.source.card_id = 0;
    pane.source.quad_split_scale = c.quad_split;
    pane.source.port_group = c.port_group;
    pane.source.quad_mapping = 1;
    for (int k = 0; k < 4; ++k)
        pane.source.group_ports[k] = k + 1;
    pane.source.device_index = -1;

    EXPECT_EQ(main_zivra_sub_output_pane(*in, 1), c.result) << sink.Text();
    const std::string log = sink.Text();
    DeviceListEntry& entry = in->m_DeviceList[0];
    EXPECT_GE(sink.slept.load(), c.min_sleep);
    EXPECT_EQ(in->m_InputContexts[0].link_std, c.link_std) << log;
    if (c.log_line)
    {
        EXPECT_NE(log.find(c.log_line), std::string::npos) << log;
    }
    EXPECT_EQ(entry.video_std, c.vid_std) << log;
    EXPECT_EQ(entry.vid_std_info.m_VidStd, c.vid_std);
    const int format = c.input_format ? c.input_format : c.vid_std;
    EXPECT_EQ(set.panes[1].source.input_format, format);
    EXPECT_EQ(in->m_pPrevParSet->panes[1].source.input_format, format);
    EXPECT_EQ(set.panes[1].source.quad_split_scale, c.scale);

    KvDevice second;
    ASSERT_EQ(second.AttachToType(fifo ? kSimKvaClassicType : 2100, 0), KVAPI_OK);
    const int ports = c.port_group == 1 ? 4 : 1;
    for (int p = 1; p <= ports; ++p)
    {
        int value = -1, sub = -1;
        ASSERT_EQ(second.GetIoConfig(p, KVAPI_IOCONFIG_IODIR, value, sub), KVAPI_OK);
        EXPECT_EQ(value, KVAPI_IOCONFIG_INPUT) << p;
        ASSERT_EQ(second.GetIoConfig(p, KVAPI_IOCONFIG_IOSTD, value, sub), KVAPI_OK);
        EXPECT_EQ(value, c.io_value) << p;
    }
    second.Detach();

    if (c.result == 1 && !fifo)
    {
        // What the engine behind the input matrix holds for the row, as the facade handed it on.
        auto* engine = dynamic_cast<Hlm1_0::MxProcessImpl*>(in->m_InputMatrix.GetEngine());
        ASSERT_NE(engine, nullptr);
        const MxRowConfig* stored = engine->GetRowConfig(in->m_Row);
        ASSERT_NE(stored, nullptr);
        const KvMxRowConfig& row = stored->m_Original;
        EXPECT_TRUE(row.m_Enable);
        EXPECT_EQ(row.m_RawMode, c.raw_row);
        EXPECT_EQ(row.m_VideoEnable, !c.raw_row);
        EXPECT_EQ(row.m_AudioEnable, !c.raw_row);
        EXPECT_EQ(row.m_AncEnable, !c.raw_row);
        if (c.raw_row)
        {
            EXPECT_EQ(row.m_RawFormat, 0);
            EXPECT_EQ(row.m_RawSymbolFormat, 1);
            EXPECT_EQ(row.m_RawStartLine, 1);
            EXPECT_EQ(row.m_RawNumLines, -1);
        }
        else
        {
            EXPECT_EQ(row.m_Scaling, c.scale);
            EXPECT_EQ(row.m_StartLine1, 1);
            EXPECT_EQ(row.m_NumLines1, -1);
            EXPECT_EQ(row.m_LineAlignment, 8);
            EXPECT_TRUE(row.m_Anc.m_All);
        }
    }
    else
    {
        // Nothing is left: no thread, card and channel detached, the port not marked.
        EXPECT_FALSE(in->Running());
        EXPECT_FALSE(in->m_pKvInpChanThread);
        EXPECT_FALSE(in->m_pKvInpChanReadThread);
        EXPECT_FALSE(in->m_Attached[0]);
        EXPECT_FALSE(entry.m_TheCard->IsAttached());
        EXPECT_FALSE(entry.m_InpChannelAttached);
        EXPECT_EQ(in->m_OutputState.load(), kOutputStopped);
        ASSERT_NE(FindPortRecord(in->m_Inventory, 0, 1), nullptr);
        EXPECT_EQ(FindPortRecord(in->m_Inventory, 0, 1)->in_use, 0);
    }
    in->MxStop(-1);
    if (fifo && c.result == 0)
    {
        // Once the port carries SD, the same instance starts on it.
        SimHardware::Card(0)->Card().Fifos()->SetSignal(0, 625);
        ASSERT_EQ(main_zivra_sub_output_pane(*in, 1), 1) << sink.Text();
        EXPECT_TRUE(in->m_pKvInpChanThread);
        EXPECT_EQ(entry.video_std, KVAPI_VIDSTD_625I50);
        EXPECT_EQ(set.panes[1].source.input_format, KVAPI_VIDSTD_625I50);
        in->MxStop(-1);
    }
}

const SetupCase kCases[] = {
    {"Hd1080i50InputSelect", [](SimKvaFixture& f) { Source(f, KVAPI_VIDSTD_1080I50, {0}); }, 0, 1, 0, 1,
     KVAPI_VIDSTD_1080I50, KVAPI_IOCONFIG_HDSDI, false, 3, 0},
    {"Hd1080i50AnalyserRaw", [](SimKvaFixture& f) { Source(f, KVAPI_VIDSTD_1080I50, {0}); }, 1, 0, 0, 1,
     KVAPI_VIDSTD_1080I50, KVAPI_IOCONFIG_HDSDI, true, 1, 0},
    {"NoSignal",
     [](SimKvaFixture& f) {
         Source(f, KVAPI_VIDSTD_1080I50, {0});
         SimKvaFrameFault loss;
         loss.m_Port = 0;
         f.m_FrameFaults = {loss};
     }, 0, 1, 0, 1, KVAPI_VIDSTD_720P50,
     KVAPI_IOCONFIG_HDSDI, false, 2, 40},
    {"ChangedStandardAnalyser", [](SimKvaFixture& f) { Source(f, KVAPI_VIDSTD_1080P25, {0}); }, 1, 1, 0, 1,
     KVAPI_VIDSTD_1080P25, KVAPI_IOCONFIG_HDSDI, false, 1, 0},
    // Each link carries 1080p50 (3G); the set-up maps it to 2160p50 on the four ports, and the engine
    // combines the four links into the row's picture.
    {"QuadLink2160p50", [](SimKvaFixture& f) { Source(f, KVAPI_VIDSTD_2160P50, {0, 1, 2, 3}, 1); }, 1, 1, 1, 1,
     KVAPI_VIDSTD_2160P50, KVAPI_IOCONFIG_3GSDI, false, 1, 0, KVAPI_VIDSTD_1080P50, 1},
    // One 12G link carries the whole 2160p50 picture: link standard 3, the 12G IO standard and a
    // logical port of one link. The engine refuses the row (it has no 12G actions), which ends the
    // pane start cleanly.
    {"SingleLink12G",
     [](SimKvaFixture& f) {
         Source(f, KVAPI_VIDSTD_2160P50, {0}, 3);
         f.m_Ports[0].m_Caps |= KvCaps(KVAPI_CAP_12GSDI) | KvCaps(KVAPI_CAP_2160P50);
     },
     1, 1, 0, 0, KVAPI_VIDSTD_2160P50, KVAPI_IOCONFIG_12GSDI, false, 1, 0, 0, 3,
     "Port4k (VIDSTD:48, LINKSTD:3)\nquad_split_4K = 0\n=> AddPhysicalPort\n=> AttachRowToInput\n"},
    // An HD (1125 or 750 lines) or 3G signal on a FIFO port: the SD receiver sees a carrier but no SD
    // standard, and the raw channel, which reads SD only, refuses it. The port keeps the SD standard
    // the channel set; nothing is configured for the picture.
    {"HdOr3gOnFifoPortRefused", [](SimKvaFixture&) {}, 0, 1, 0, 0, 0, KVAPI_IOCONFIG_SDI, false, 1, 40, 0, -1,
     "InitInputCardNoMatrix:: Port 1 carries a signal that is not SD-SDI (such as HD or 3G): the raw channel "
     "reads SD only\n",
     1125},
    {"Hd720pOnFifoPortRefused", [](SimKvaFixture&) {}, 1, 1, 0, 0, 0, KVAPI_IOCONFIG_SDI, false, 1, 40, 0, -1,
     "Port 1 carries a signal that is not SD-SDI", 750},
};

INSTANTIATE_TEST_SUITE_P(SimulatedCard, CaptureSetupTable, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<SetupCase>& info) { return std::string(info.param.name); });

} // namespace

namespace
{
// The signal at the port changes between two starts: the second start detects and configures the
// new standard, and both sets carry it.
TEST(CaptureSetup, AChangedStandardIsTakenAtTheNextStart)
{
    struct Step
    {
        int vid_std;
        int io_value;
    };
    const Step steps[] = {{KVAPI_VIDSTD_1080I50, KVAPI_IOCONFIG_HDSDI},
                          {KVAPI_VIDSTD_1080P50, KVAPI_IOCONFIG_3GSDI},
                          {KVAPI_VIDSTD_1080I50, KVAPI_IOCONFIG_HDSDI}};
    auto in = std::make_unique<MxAvRecorderDemo>();
    std::string log;
    in->m_Log = [&log](const char* line) { log += line; };
    in->m_Sleep = [](int) {};
    bool listed = false;
    for (const Step& s : steps)
    {
        SCOPED_TRACE(s.vid_std);
        SimKvaFixture f = SimKvaDefaultFixture(0);
        Source(f, s.vid_std, {0});
        ASSERT_TRUE(SimHardware::Install({f}));
        if (!listed)
        {
            ASSERT_EQ(in->InitDeviceList(), 5);
            listed = true;
        }
        ParSet& set = *in->m_pCurParSet;
        set.panes[1].pane_type = 1;
        set.panes[1].source.card_id = 0;
        set.panes[1].source.quad_split_scale = 1;
        set.panes[1].source.device_index = -1;
        ASSERT_EQ(main_zivra_sub_output_pane(*in, 1), 1) << log;
        EXPECT_EQ(in->m_DeviceList[0].video_std, s.vid_std);
        EXPECT_EQ(set.panes[1].source.input_format, s.vid_std);
        EXPECT_EQ(in->m_pPrevParSet->panes[1].source.input_format, s.vid_std);
        KvDevice second;
        ASSERT_EQ(second.AttachToType(2100, 0), KVAPI_OK);
        int value = -1, sub = -1;
        ASSERT_EQ(second.GetIoConfig(1, KVAPI_IOCONFIG_IOSTD, value, sub), KVAPI_OK);
        EXPECT_EQ(value, s.io_value);
        second.Detach();
        in->MxStop(-1);
    }
    in.reset();
    SimHardware::RemoveAll();
}
} // namespace

namespace
{
KVAPI_RESULT AttachOutOfMemory(int, const KvMxPort&) { return KVAPI_E_OUT_OF_MEM; }

// Pane 1 shows port 1 of the default card.
void ShowPort1(MxAvRecorderDemo& in)
{
    PaneRecord& pane = in.m_pCurParSet->panes[1];
    pane.pane_type = 1;
    pane.source.card_id = 0;
    pane.source.quad_split_scale = 1;
    pane.source.device_index = -1;
}

// Out of memory when the input row is attached ends the engine through its exit helper with a
// failure code (the GUI starts a new engine; the end must not read as a clean one). Any other attach
// failure only fails the pane start.
TEST(CaptureSetup, OutOfMemoryAttachingTheRowEndsTheEngineWithAFailureCode)
{
    ASSERT_TRUE(SimHardware::InstallDefault());
    InstanceSink sink;
    auto in = std::make_unique<MxAvRecorderDemo>();
    std::vector<int> ends;
    sink.Wire(*in);
    in->m_EndEngine = [&ends](int code) { ends.push_back(code); };
    in->m_AttachRowToInput = AttachOutOfMemory;
    ASSERT_EQ(in->InitDeviceList(), 5);
    ShowPort1(*in);

    EXPECT_EQ(main_zivra_sub_output_pane(*in, 1), 0);
    ASSERT_EQ(ends, std::vector<int>{kEngineExitNoMemory});
    EXPECT_NE(ends[0], kEngineExitNormal);
    std::string log = sink.Text();
    EXPECT_NE(log.find("Out of memory attaching row 0 to in-port 1; the engine ends\n"), std::string::npos) << log;
    EXPECT_FALSE(in->Running());
    EXPECT_FALSE(in->m_Attached[0]);

    in->m_AttachRowToInput = [](int, const KvMxPort&) { return KVAPI_E_INVALID_PORT; };
    EXPECT_EQ(main_zivra_sub_output_pane(*in, 1), 0);
    EXPECT_EQ(ends.size(), 1u);
    log = sink.Text();
    EXPECT_NE(log.find("Failed to attach row 0 to in-port 1 => "), std::string::npos) << log;

    // The real attach works on the same instance afterwards.
    in->m_AttachRowToInput = nullptr;
    EXPECT_EQ(main_zivra_sub_output_pane(*in, 1), 1) << sink.Text();
    in->MxStop(-1);
    in.reset();
    SimHardware::RemoveAll();
}

void StartWithTheAttachOutOfMemory()
{
    if (!SimHardware::InstallDefault())
        std::exit(90);
    auto in = std::make_unique<MxAvRecorderDemo>();
    in->m_Log = [](const char* line) { std::fputs(line, stderr); };
    in->m_Sleep = [](int) {};
    in->m_AttachRowToInput = AttachOutOfMemory;
    if (in->InitDeviceList() != 5)
        std::exit(91);
    ShowPort1(*in);
    main_zivra_sub_output_pane(*in, 1);
    std::exit(kEngineExitNormal); // the helper must have ended the process before this
}

// Through the real exit helper: the process ends with the failure code, its log line written.
TEST(CaptureSetupDeathTest, OutOfMemoryAttachingTheRowExitsNonZero)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(StartWithTheAttachOutOfMemory(), testing::ExitedWithCode(kEngineExitNoMemory),
                "Out of memory attaching row 0 to in-port 1; the engine ends");
}
} // namespace
