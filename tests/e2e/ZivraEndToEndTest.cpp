// The whole road under a virtual X display: the real Zivra starts the real Zivra_Console on the
// default simulated card, hosts its window, and the ribbon (driven through the test hook) chooses
// the card's port 1 and a waveform pane. The test watches the shared block, the status bar, the
// engine's log and the pixels of the engine's window, then kills the engine and the GUI in turn.

#include "E2eHarness.h"

#include <gtest/gtest.h>

// Xlib last: its macros (None, Bool, Status) would meet the headers above.
#include "E2eX11.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
using namespace e2e;

namespace
{
constexpr int kStatusFps = 37807;
constexpr int kStatusDropped = 37808;
constexpr int kSlot1Combo = 503 + 1;
constexpr int kPaneTypeCombo = 509;    // + pane
constexpr int kPaneSettingCombo = 537; // + pane
constexpr int kPaneTypeWaveform1 = 4;
constexpr int kSettingY = 1;
constexpr int kSettingRgb = 128;

// Generous: a loaded machine (or a sanitizer) slows every step, and only a broken run waits this long.
constexpr auto kStartLimit = 120s;
constexpr auto kStepLimit = 60s;

#ifdef ZIVRA_E2E_REALTIME
constexpr bool kRealTime = true;
#else
constexpr bool kRealTime = false;
#endif

// The line of the ribbon dump that describes the element id.
std::string DumpLine(const std::string& dump, int id)
{
    std::istringstream in(dump);
    std::string line;
    const std::string key = " " + std::to_string(id) + " ";
    while (std::getline(in, line))
        if (line.find(key) != std::string::npos && line.find(key) < 16)
            return line;
    return {};
}

// Levels of the 75 % colour bars in BT.709, in 10-bit video range: white, yellow, cyan, green,
// magenta, red, blue, black.
std::vector<int> BarLumaCodes()
{
    static constexpr int kOn[8][3] = {{1, 1, 1}, {1, 1, 0}, {0, 1, 1}, {0, 1, 0}, {1, 0, 1}, {1, 0, 0}, {0, 0, 1}, {0, 0, 0}};
    std::vector<int> codes;
    for (const auto& bar : kOn)
    {
        const double y = 0.75 * (0.2126 * bar[0] + 0.7152 * bar[1] + 0.0722 * bar[2]);
        codes.push_back(static_cast<int>(std::lround(64 + 876 * y)));
    }
    return codes;
}

// Where a waveform pane of paneHeight rows draws a 10-bit code: the rows (top, bottom inclusive)
// of the pane whose level bin holds it. The trace area is the pane less the vertical margin; its
// row i from the bottom shows level i x levels / inner height.
struct RowSpan
{
    int top = 0;
    int bottom = -1;
};
RowSpan WaveformRows(int code, int paneHeight, int marginY, int levels)
{
    const int innerH = paneHeight - 2 * marginY;
    const int level = code * levels / 1024;
    RowSpan span;
    // The first and last i with floor(i x levels / innerH) == level.
    const int first = static_cast<int>((static_cast<int64_t>(level) * innerH + levels - 1) / levels);
    const int last = static_cast<int>((static_cast<int64_t>(level + 1) * innerH + levels - 1) / levels) - 1;
    span.top = marginY + innerH - 1 - last;
    span.bottom = marginY + innerH - 1 - first;
    return span;
}

// The row of a graticule line at a 10-bit code (the scale's line sits one row above its level row).
int GraticuleRow(int code, int paneHeight, int marginY)
{
    const int innerH = paneHeight - 2 * marginY;
    const double rows = std::trunc(std::round(static_cast<double>(code) * innerH / 1024.0 * 10.0) / 10.0);
    return marginY + innerH - static_cast<int>(rows) - 1;
}

class ZivraEndToEnd : public ::testing::Test
{
public:
    static void SetUpTestSuite()
    {
        BecomeSubreaper();
        s_Procs = new Processes;
        s_Display = new VirtualDisplay;
        if (!s_Display->Start(*s_Procs))
        {
            delete s_Display;
            s_Display = nullptr;
        }
    }

    static void TearDownTestSuite()
    {
        delete s_Display;
        s_Display = nullptr;
        delete s_Procs;
        s_Procs = nullptr;
    }

protected:
    void SetUp() override
    {
        ASSERT_NE(s_Display, nullptr) << "Xvfb could not be started (package xvfb)";
        ASSERT_TRUE(BecomeSubreaper());
        ASSERT_TRUE(m_X.Open(s_Display->Name()));
    }

    // The log of everything a failing step may need.
    std::string Story(const Session& s) const
    {
        return "--- Zivra:\n" + ReadFile(s.Output("zivra")) + "--- engine:\n" + s.EngineLogText();
    }

    // The view's native window, as the GUI traced it.
    static Window ViewWindow(const Session& s)
    {
        std::istringstream in(ReadFile(s.TraceFile()));
        std::string line;
        Window view = 0;
        while (std::getline(in, line))
            if (line.rfind("view\t", 0) == 0)
                view = static_cast<Window>(std::stoul(line.substr(5)));
        return view;
    }

    // Step 1: the engine's window is a child of the view and covers it. Answers the engine's window.
    Window HostedEngineWindow(const Session& s)
    {
        Window view = 0, engine = 0;
        WindowBox vb, eb;
        const bool covered = WaitUntil(kStartLimit, [&] {
            view = ViewWindow(s);
            engine = 0;
            if (view == 0)
                return false;
            for (Window w : m_X.Children(view))
                if (m_X.Name(w) == "SDI Analyser")
                    engine = w;
            return engine != 0 && m_X.Box(view, vb) && m_X.Box(engine, eb) && eb.viewable && eb.x == 0 && eb.y == 0 &&
                   eb.width == vb.width && eb.height == vb.height;
        }, 200ms);
        EXPECT_TRUE(covered) << "view " << view << " " << vb.width << "x" << vb.height << ", engine " << engine << " "
                             << eb.width << "x" << eb.height << "\n"
                             << Story(s);
        return covered ? engine : 0;
    }

    // Steps 2 and 3: the card's port 1 in slot 1 of Input Select; it is chosen, the Analyser category
    // activated and pane 1 made "Waveform 1" / "Y" (or the setting given).
    void ChooseWaveformOnPort1(Session& s, const std::string& settingName = "Y", int setting = kSettingY)
    {
        HookClient& hook = s.Hook();
        std::string slot;
        const bool listed = WaitUntil(kStepLimit, [&] {
            slot = DumpLine(hook.Ask("dump"), kSlot1Combo);
            return slot.find("\"KVA-2100.1\"") != std::string::npos;
        }, 250ms);
        ASSERT_TRUE(listed) << slot << "\n" << hook.Ask("dump");
        EXPECT_EQ(hook.Ask("category"), "Input Select");

        ASSERT_EQ(hook.Ask("select\t" + std::to_string(kSlot1Combo) + "\tKVA-2100.1"), "ok");
        ASSERT_EQ(hook.Ask("activate\tAnalyser"), "ok") << hook.Ask("dump");
        ASSERT_TRUE(WaitUntil(kStepLimit, [&] { return hook.Ask("category") == "Analyser"; }));
        // The category takes effect with the GUI's next tick, which makes slot 1 the panes' source.
        auto set = std::make_unique<ParSet>();
        ASSERT_TRUE(WaitUntil(kStepLimit, [&] {
            return s.Block().ReadSet(*set) && set->ribbon_category == 1 && set->current_source_index == 1;
        })) << "category " << set->ribbon_category << " source " << set->current_source_index;
        // The other panes give up their saved types, so that every type is offered to pane 1.
        for (int pane = 2; pane <= 6; ++pane)
            EXPECT_EQ(hook.Ask("select\t" + std::to_string(kPaneTypeCombo + pane) + "\t-"), "ok") << pane;
        ASSERT_EQ(hook.Ask("select\t" + std::to_string(kPaneTypeCombo + 1) + "\tWaveform 1"), "ok") << hook.Ask("dump");
        ASSERT_EQ(hook.Ask("select\t" + std::to_string(kPaneSettingCombo + 1) + "\t" + settingName), "ok")
            << hook.Ask("dump");

        const bool sent = WaitUntil(kStepLimit, [&] {
            return s.Block().ReadSet(*set) && set->ribbon_category == 1 && set->panes[1].pane_type == kPaneTypeWaveform1 &&
                   set->panes[1].pane_setting == setting && set->sources[1].card_type == 2100 &&
                   set->sources[1].card_port == 1;
        });
        EXPECT_TRUE(sent) << "category " << set->ribbon_category << " pane 1 " << set->panes[1].pane_type << "/"
                          << set->panes[1].pane_setting << " slot 1 " << set->sources[1].card_type << "."
                          << set->sources[1].card_port;
    }

    // The engine's pid once one runs (other than not), or -1.
    pid_t WaitForEngine(const Session& s, pid_t zivra, pid_t not_ = -1)
    {
        pid_t engine = -1;
        WaitUntil(kStartLimit, [&] {
            engine = s.EnginePid(zivra);
            return engine > 0 && engine != not_;
        }, 100ms);
        return engine != not_ ? engine : -1;
    }

    // Steps 5 and 7: "FPS: 25 fps" in the status bar within a few seconds (frames flowing at all under
    // a sanitizer).
    bool WaitForRate(Session& s)
    {
        std::string fps;
        if (kRealTime)
        {
            const bool ok = WaitUntil(kStepLimit, [&] {
                fps = s.Hook().StatusText(kStatusFps);
                return fps == "FPS: 25 fps";
            }, 250ms);
            EXPECT_TRUE(ok) << fps << "\n" << Story(s);
            return ok;
        }
        // Under a sanitizer a second may see less than one frame analysed: frames flowing is what
        // counts, seen in the engine's published counts of a second.
        auto status = std::make_unique<ParSet>();
        const bool ok = WaitUntil(2 * kStepLimit, [&] {
            return s.Block().ReadStatus(*status) &&
                   (status->Stat().analysis_rate > 0 || status->Stat().window_frames > 0);
        }, 100ms);
        EXPECT_TRUE(ok) << s.Hook().StatusText(kStatusFps) << "\n" << Story(s);
        return ok;
    }

    static inline Processes* s_Procs = nullptr;
    static inline VirtualDisplay* s_Display = nullptr;
    XClient m_X;
};
} // namespace

// Steps 1, 2, 3, 7 and 8: hosting, the ribbon's sources, the choices reaching the engine's block,
// a killed engine replaced, and the engine ending with the GUI.
TEST_F(ZivraEndToEnd, HostingRibbonAndEngineLifecycle)
{
    Session s("life");
    const pid_t zivra = s.StartZivra(ZIVRA_GUI_PROGRAM, s_Display->Name(), {"debug2"});
    ASSERT_GT(zivra, 0);
    ASSERT_TRUE(s.Attach(ZIVRA_API_LIBRARY)) << Story(s);

    // Step 1, with the view inside Zivra's main window.
    const Window engineWindow = HostedEngineWindow(s);
    ASSERT_NE(engineWindow, 0u);
    bool inFrame = false;
    for (Window w = m_X.Parent(ViewWindow(s)); w != 0 && !inFrame; w = m_X.Parent(w))
        inFrame = m_X.Name(w).rfind("Zivra - ", 0) == 0;
    EXPECT_TRUE(inFrame);

    // The engine's inventory reached the block.
    auto status = std::make_unique<ParSet>();
    EXPECT_TRUE(WaitUntil(kStepLimit, [&] {
        return s.Block().ReadStatus(*status) && status->Stat().inventory_ready == 1 &&
               status->Stat().no_capture_device == 0;
    })) << Story(s);

    // Steps 2 and 3.
    ChooseWaveformOnPort1(s);
    if (HasFatalFailure())
        return;

    // Step 7: a killed engine is replaced by the next tick's start, in the same start mode.
    const pid_t first = WaitForEngine(s, zivra);
    ASSERT_GT(first, 0) << Story(s);
    const size_t logs = s.EngineLogs().size();
    ASSERT_EQ(kill(first, SIGKILL), 0);
    const pid_t second = WaitForEngine(s, zivra, first);
    ASSERT_GT(second, 0) << Story(s);
    EXPECT_NE(HostedEngineWindow(s), 0u);
    EXPECT_EQ(s.EngineLogs().size(), logs + 1);

    // Step 8: without its GUI the engine ends within the watchdog period, with 0. The test, as
    // subreaper, inherits it and reads its code.
    ASSERT_EQ(kill(zivra, SIGKILL), 0);
    EXPECT_EQ(s.Procs().Wait(zivra, 30s), 128 + SIGKILL);
    s.Procs().Adopt(second);
    EXPECT_EQ(s.Procs().Wait(second, 60s), 0) << Story(s);
}

namespace
{
class ZivraLiveRoad : public ZivraEndToEnd
{
protected:
    // traces: step 6 on pane 1; lossless: step 5's ten seconds without a dropped or skipped frame;
    // rgb: pane 1 shows the "RGB" setting, whose traces are checked instead of the luma's.
    void Run(bool traces, bool lossless, bool rgb = false);
    void CheckWaveformTraces(Window engineWindow);
    void CheckRgbTraces(Window engineWindow);
    // Writes a capture beside the test's other output; answers its path.
    static std::string KeepCapture(const LumaPicture& pic, const char* name);
};
} // namespace

void ZivraLiveRoad::CheckWaveformTraces(Window engineWindow)
{
    // Step 6: the traces of the bars on the rows the layout and the waveform's scale give. Pane 1 is
    // alone in the Analyser category: it fills the window less the 2-thousandths gap.
    WindowBox box;
    ASSERT_TRUE(m_X.Box(engineWindow, box));
    const int paneW = box.width * 998 / 1000;
    const int paneH = box.height * 998 / 1000;
    const int marginX = 50, marginY = 20, levels = 256;
    const int innerW = paneW - 2 * marginX;
    const std::vector<int> codes = BarLumaCodes();
    std::string report;
    LumaPicture last;
    // A capture may meet the pane between two frames; the trace is there within a few.
    const bool traced = WaitUntil(kStepLimit, [&] {
        LumaPicture pic;
        if (!m_X.CaptureLuma(engineWindow, 0, 0, paneW, paneH, pic))
            return false;
        last = pic;
        report.clear();
        bool all = true;
        for (size_t bar = 0; bar < codes.size(); ++bar)
        {
            const RowSpan rows = WaveformRows(codes[bar], paneH, marginY, levels);
            // The middle of the bar's columns: its edges blend with the neighbours.
            const int x0 = marginX + static_cast<int>(bar) * innerW / 8 + innerW / 40;
            const int x1 = marginX + (static_cast<int>(bar) + 1) * innerW / 8 - innerW / 40;
            int lit = 0;
            for (int x = x0; x < x1; ++x)
            {
                bool on = false;
                for (int r = std::max(rows.top - 1, 0); r <= std::min(rows.bottom + 1, paneH - 1) && !on; ++r)
                    on = pic.At(x, r) > 60;
                lit += on ? 1 : 0;
            }
            const bool ok = lit * 10 >= (x1 - x0) * 8;
            all = all && ok;
            report += "bar " + std::to_string(bar) + " code " + std::to_string(codes[bar]) + " rows " +
                      std::to_string(rows.top) + ".." + std::to_string(rows.bottom) + ": " + std::to_string(lit) + "/" +
                      std::to_string(x1 - x0) + " columns\n";
        }
        // The graticule's 0 % and 100 % lines across the trace area.
        for (int code : {64, 940})
        {
            const int r = GraticuleRow(code, paneH, marginY);
            int lit = 0;
            for (int x = marginX; x < marginX + innerW; ++x)
                lit += pic.At(x, r) > 60 ? 1 : 0;
            const bool ok = lit * 10 >= innerW * 8;
            all = all && ok;
            report += "graticule " + std::to_string(code) + " row " + std::to_string(r) + ": " + std::to_string(lit) + "/" +
                      std::to_string(innerW) + "\n";
        }
        return all;
    }, 500ms);
    if (!traced && last.width > 0)
        report += "capture: " + KeepCapture(last, "pane1") + "\n";
    EXPECT_TRUE(traced) << "window " << box.width << "x" << box.height << ", pane " << paneW << "x" << paneH << "\n"
                        << report;

}

std::string ZivraLiveRoad::KeepCapture(const LumaPicture& pic, const char* name)
{
    // A greyscale picture, to look at.
    const std::string path = ::testing::TempDir() + "zivra_e2e_" + name + "_" + std::to_string(getpid()) + ".pgm";
    std::ofstream pgm(path, std::ios::binary);
    pgm << "P5\n" << pic.width << " " << pic.height << "\n255\n";
    pgm.write(reinterpret_cast<const char*>(pic.y.data()), static_cast<std::streamsize>(pic.y.size()));
    return path;
}

void ZivraLiveRoad::CheckRgbTraces(Window engineWindow)
{
    // The "RGB" setting draws R, G and B side by side, each in a third of the trace area. On 75 % bars
    // in BT.709 each component is 75 % (code 721) or 0 % (code 64) in every bar; nothing lies below 0 %.
    WindowBox box;
    ASSERT_TRUE(m_X.Box(engineWindow, box));
    const int paneW = box.width * 998 / 1000;
    const int paneH = box.height * 998 / 1000;
    const int marginX = 50, marginY = 20, levels = 256;
    const int innerW = paneW - 2 * marginX;
    const int innerBottom = paneH - marginY - 1;
    const RowSpan high = WaveformRows(721, paneH, marginY, levels);
    const RowSpan zero = WaveformRows(64, paneH, marginY, levels);
    // White, yellow, cyan, green, magenta, red, blue, black.
    static constexpr int kOn[3][8] = {{1, 1, 0, 0, 1, 1, 0, 0}, {1, 1, 1, 1, 0, 0, 0, 0}, {1, 0, 1, 0, 1, 0, 1, 0}};
    static constexpr const char* kNames[3] = {"R", "G", "B"};
    std::string report;
    LumaPicture last;
    const bool traced = WaitUntil(kStepLimit, [&] {
        LumaPicture pic;
        if (!m_X.CaptureLuma(engineWindow, 0, 0, paneW, paneH, pic))
            return false;
        last = pic;
        report.clear();
        bool all = true;
        const auto litColumns = [&](int x0, int x1, int top, int bottom) {
            int lit = 0;
            for (int x = x0; x < x1; ++x)
            {
                bool on = false;
                for (int r = std::max(top, 0); r <= std::min(bottom, paneH - 1) && !on; ++r)
                    on = pic.At(x, r) > 60;
                lit += on ? 1 : 0;
            }
            return lit;
        };
        for (int c = 0; c < 3; ++c)
        {
            // The third's columns, as the parade lays them out.
            const int areaW = (innerW - 12) / 3 / 4 * 4;
            const int offset = marginX + c * (innerW / 3) / 4 * 4;
            for (int bar = 0; bar < 8; ++bar)
            {
                // The middle of the bar's columns: its edges blend with the neighbours.
                const int x0 = offset + bar * areaW / 8 + areaW / 40;
                const int x1 = offset + (bar + 1) * areaW / 8 - areaW / 40;
                const int at75 = litColumns(x0, x1, high.top - 1, high.bottom + 1);
                const int at0 = litColumns(x0, x1, zero.top - 1, zero.bottom + 1);
                const int below = litColumns(x0, x1, zero.bottom + 2, innerBottom);
                const bool on = bar < 7 && kOn[c][bar] == 1;
                const bool ok = (on ? at75 * 10 >= (x1 - x0) * 8 : at75 * 10 <= (x1 - x0)) &&
                                (on || at0 * 10 >= (x1 - x0) * 8) && below == 0;
                all = all && ok;
                report += std::string(kNames[c]) + " bar " + std::to_string(bar) + ": 75 % rows " +
                          std::to_string(high.top) + ".." + std::to_string(high.bottom) + " " + std::to_string(at75) +
                          ", 0 % rows " + std::to_string(zero.top) + ".." + std::to_string(zero.bottom) + " " +
                          std::to_string(at0) + ", below " + std::to_string(below) + " of " + std::to_string(x1 - x0) +
                          " columns" + (ok ? "" : "  <-") + "\n";
            }
        }
        return all;
    }, 500ms);
    if (!traced && last.width > 0)
        report += "capture: " + KeepCapture(last, "rgb") + "\n";
    EXPECT_TRUE(traced) << "window " << box.width << "x" << box.height << ", pane " << paneW << "x" << paneH << "\n"
                        << report;
}

void ZivraLiveRoad::Run(bool traces, bool lossless, bool rgb)
{
    Session s("live");
    const pid_t zivra = s.StartZivra(ZIVRA_GUI_PROGRAM, s_Display->Name(), {"debug2"});
    ASSERT_GT(zivra, 0);
    ASSERT_TRUE(s.Attach(ZIVRA_API_LIBRARY)) << Story(s);
    const Window engineWindow = HostedEngineWindow(s);
    ASSERT_NE(engineWindow, 0u);
    if (rgb)
        ChooseWaveformOnPort1(s, "RGB", kSettingRgb);
    else
        ChooseWaveformOnPort1(s);
    if (HasFatalFailure())
        return;

    // Step 4: an instance on an input row of port 1, which the block shows in use, at 1080i50.
    auto status = std::make_unique<ParSet>();
    const bool inUse = WaitUntil(kStepLimit, [&] {
        if (!s.Block().ReadStatus(*status))
            return false;
        const StatInfo_& st = status->Stat();
        const KvVidStdInfo& v = st.input_vid_std_info;
        return st.device_inventory.ValidDeviceCount() > 0 && st.device_inventory.devices[0].ports[0].in_use == 1 &&
               v.m_Height == 1080 && v.m_IsInterlaced && std::lround(v.m_Fps) == 25;
    }, 250ms);
    EXPECT_TRUE(inUse) << "port 1 in use " << status->Stat().device_inventory.devices[0].ports[0].in_use << ", "
                       << status->Stat().input_vid_std_info.m_Height << " lines at "
                       << status->Stat().input_vid_std_info.m_Fps << "\n"
                       << Story(s);
    EXPECT_TRUE(WaitUntil(kStepLimit, [&] {
        const std::string log = s.EngineLogText();
        return log.find("successfully configured") != std::string::npos && log.find("matrix started") != std::string::npos;
    })) << Story(s);

    // Step 5: 25 fps, then 10 s without a dropped or skipped frame.
    ASSERT_TRUE(WaitForRate(s));
    if (kRealTime && lossless)
    {
        ASSERT_TRUE(s.Block().ReadStatus(*status));
        std::fprintf(stderr, "at 25 fps: dropped %lld skipped %lld (last bad status %d)\n",
                     static_cast<long long>(status->Stat().frames_dropped),
                     static_cast<long long>(status->Stat().frames_skipped), status->panes[1].last_bad_status);
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < end)
        {
            EXPECT_EQ(s.Hook().StatusText(kStatusDropped), "#Dropped Frames: 00");
            ASSERT_TRUE(s.Block().ReadStatus(*status));
            EXPECT_EQ(status->Stat().frames_dropped, 0);
            EXPECT_EQ(status->Stat().frames_skipped, 0);
            if (HasFailure())
                break;
            std::this_thread::sleep_for(500ms);
        }
    }

    if (traces && rgb)
        CheckRgbTraces(engineWindow);
    else if (traces)
        CheckWaveformTraces(engineWindow);

    // Step 7: the engine killed, the next one analyses again.
    const pid_t first = WaitForEngine(s, zivra);
    ASSERT_GT(first, 0);
    ASSERT_EQ(kill(first, SIGKILL), 0);
    ASSERT_GT(WaitForEngine(s, zivra, first), 0) << Story(s);
    EXPECT_TRUE(WaitForRate(s));

    // The choices were saved; the same settings as a preset in the working folder start the same
    // analysis without any hook command.
    const fs::path saved = s.Root() / "data" / "Vorlix" / "Zivra" / "Zivra.xml";
    // Saves replace the file every fourth tick: one written after the engine came back holds the choices.
    const auto chosen = fs::file_time_type::clock::now();
    ASSERT_TRUE(WaitUntil(kStepLimit, [&] {
        std::error_code ec;
        const auto written = fs::last_write_time(saved, ec);
        return !ec && written > chosen;
    }, 200ms));
    s.Procs().StopAll();

    Session p("preset");
    fs::copy_file(saved, p.WorkingFolder() / "Zivra.xml");
    const pid_t again = p.StartZivra(ZIVRA_GUI_PROGRAM, s_Display->Name(), {"debug2"});
    ASSERT_GT(again, 0);
    ASSERT_TRUE(p.Attach(ZIVRA_API_LIBRARY)) << Story(p);
    ASSERT_NE(HostedEngineWindow(p), 0u);
    EXPECT_TRUE(WaitUntil(kStepLimit, [&] {
        return p.EngineLogText().find("matrix started") != std::string::npos;
    })) << Story(p);
    ASSERT_TRUE(WaitForRate(p));
    if (kRealTime && lossless)
    {
        std::this_thread::sleep_for(3s);
        EXPECT_EQ(p.Hook().StatusText(kStatusDropped), "#Dropped Frames: 00");
    }
}

// Steps 4, 5 (the rate) and 7 and the preset: the engine starts an instance on the card's port 1
// and analyses it in real time, also after its engine was killed and from a preset.
TEST_F(ZivraLiveRoad, CardPortIsAnalysedLive)
{
    Run(false, false);
}

// Step 6: the bars' traces where the layout and the waveform's scale put them.
TEST_F(ZivraLiveRoad, BarsAreTraced)
{
    if (!kRealTime)
        GTEST_SKIP() << "under a sanitizer the road is checked, not the picture at the signal's pace";
    Run(true, false);
}

// The "RGB" setting's R, G and B traces of the bars at 75 % and 0 %, none below 0 %.
TEST_F(ZivraLiveRoad, RgbTracesOfBarsLieAtTheirLevels)
{
    if (!kRealTime)
        GTEST_SKIP() << "under a sanitizer the road is checked, not the picture at the signal's pace";
    Run(true, false, true);
}

// Step 5: no frame lost over ten seconds at 25 fps.
TEST_F(ZivraLiveRoad, NoFrameIsLost)
{
    if (!kRealTime)
        GTEST_SKIP() << "under a sanitizer the road is checked, not the real-time figures";
    Run(false, true);
}
