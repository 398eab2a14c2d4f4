// The card's captions and line CRCs through the real programs under a virtual X display: the real
// Zivra starts the real Zivra_Console on the default simulated card, and the ribbon (driven through
// the test hook) chooses the card's port 1 and makes pane 1 "Anc Data". With "CC 608" the engine's
// published status record carries the pop-on captions the card sends on CC1; with "EDH/CRC Errors"
// it carries the line-CRC counters of the card's clean frames.

#include "E2eHarness.h"

#include <gtest/gtest.h>

// Xlib last: its macros (None, Bool, Status) would meet the headers above.
#include "E2eX11.h"

#include <cstdio>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

using namespace e2e;

namespace
{
constexpr int kSlot1Combo = 503 + 1;
constexpr int kPaneTypeCombo = 509;    // + pane
constexpr int kPaneSettingCombo = 537; // + pane
constexpr int kPaneTypeAncData = 13;
constexpr int kSettingCc608 = 3;
constexpr int kSettingEdhCrc = 13;
constexpr int kCaptionRow = 14;

#ifdef ZIVRA_E2E_REALTIME
constexpr bool kRealTime = true;
#else
constexpr bool kRealTime = false;
#endif

// Generous: a loaded machine (or a sanitizer) slows every step, and only a broken run waits this long.
constexpr auto kStartLimit = 120s;
constexpr auto kStepLimit = 60s;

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

// A displayed caption row as text: the printable ASCII codes as themselves, anything else as '?'.
std::string CaptionRowText(const CaptionOutput& out, int row)
{
    std::string text;
    for (int c = 0; c < kCaptionColumns; ++c)
    {
        const int32_t code = out.rows[row][c];
        text += code >= 0x20 && code < 0x7F ? static_cast<char>(code) : '?';
    }
    return text;
}

// The number of "ZIVRA CAPTION nnnn" on the row, or -1 when the row does not hold one.
int CaptionNumber(const CaptionOutput& out, int row)
{
    static const std::regex caption("ZIVRA CAPTION (\\d{4})");
    if (out.row_used[row] == 0)
        return -1;
    std::smatch m;
    const std::string text = CaptionRowText(out, row);
    return std::regex_search(text, m, caption) ? std::stoi(m[1].str()) : -1;
}

class CaptionEndToEnd : public ::testing::Test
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

    std::string Story(const Session& s) const
    {
        return "--- Zivra:\n" + ReadFile(s.Output("zivra")) + "--- engine:\n" + s.EngineLogText();
    }

    // The engine's window hosted in the view, which gives its panes their areas.
    bool EngineHosted(const Session& s)
    {
        const bool hosted = WaitUntil(kStartLimit, [&] {
            std::istringstream in(ReadFile(s.TraceFile()));
            std::string line;
            Window view = 0;
            while (std::getline(in, line))
                if (line.rfind("view\t", 0) == 0)
                    view = static_cast<Window>(std::stoul(line.substr(5)));
            if (view == 0)
                return false;
            for (Window w : m_X.Children(view))
            {
                WindowBox box;
                if (m_X.Name(w) == "SDI Analyser" && m_X.Box(w, box) && box.viewable)
                    return true;
            }
            return false;
        }, 200ms);
        EXPECT_TRUE(hosted) << Story(s);
        return hosted;
    }

    // The card's port 1 in slot 1 of Input Select, the Analyser category and pane 1 "Anc Data".
    void ChooseAncDataOnPort1(Session& s)
    {
        HookClient& hook = s.Hook();
        std::string slot;
        const bool listed = WaitUntil(kStepLimit, [&] {
            slot = DumpLine(hook.Ask("dump"), kSlot1Combo);
            return slot.find("\"KVA-2100.1\"") != std::string::npos;
        }, 250ms);
        ASSERT_TRUE(listed) << slot << "\n" << hook.Ask("dump");
        ASSERT_EQ(hook.Ask("select\t" + std::to_string(kSlot1Combo) + "\tKVA-2100.1"), "ok");
        ASSERT_EQ(hook.Ask("activate\tAnalyser"), "ok") << hook.Ask("dump");
        ASSERT_TRUE(WaitUntil(kStepLimit, [&] { return hook.Ask("category") == "Analyser"; }));
        auto set = std::make_unique<ParSet>();
        ASSERT_TRUE(WaitUntil(kStepLimit, [&] {
            return s.Block().ReadSet(*set) && set->ribbon_category == 1 && set->current_source_index == 1;
        })) << "category " << set->ribbon_category << " source " << set->current_source_index;
        // The other panes give up their saved types, so that "Anc Data" and all its settings are
        // offered to pane 1.
        for (int pane = 2; pane <= 6; ++pane)
            EXPECT_EQ(hook.Ask("select\t" + std::to_string(kPaneTypeCombo + pane) + "\t-"), "ok") << pane;
        ASSERT_EQ(hook.Ask("select\t" + std::to_string(kPaneTypeCombo + 1) + "\tAnc Data"), "ok") << hook.Ask("dump");
    }

    // Pane 1's setting chosen in the ribbon, and seen in the set the GUI sends with port 1 as source.
    void ChooseSetting(Session& s, const std::string& name, int setting)
    {
        ASSERT_EQ(s.Hook().Ask("select\t" + std::to_string(kPaneSettingCombo + 1) + "\t" + name), "ok")
            << s.Hook().Ask("dump");
        auto set = std::make_unique<ParSet>();
        const bool sent = WaitUntil(kStepLimit, [&] {
            return s.Block().ReadSet(*set) && set->ribbon_category == 1 && set->panes[1].pane_type == kPaneTypeAncData &&
                   set->panes[1].pane_setting == setting && set->sources[1].card_type == 2100 &&
                   set->sources[1].card_port == 1;
        });
        ASSERT_TRUE(sent) << name << ": category " << set->ribbon_category << " pane 1 " << set->panes[1].pane_type
                          << "/" << set->panes[1].pane_setting << " slot 1 " << set->sources[1].card_type << "."
                          << set->sources[1].card_port;
        EXPECT_EQ(set->cc_channel, 1);
    }

    // A run whose pane 1 is "Anc Data" on port 1.
    void Start(Session& s)
    {
        const pid_t zivra = s.StartZivra(ZIVRA_GUI_PROGRAM, s_Display->Name(), {"debug2"});
        ASSERT_GT(zivra, 0);
        ASSERT_TRUE(s.Attach(ZIVRA_API_LIBRARY)) << Story(s);
        ASSERT_TRUE(EngineHosted(s));
        ChooseAncDataOnPort1(s);
    }

    static inline Processes* s_Procs = nullptr;
    static inline VirtualDisplay* s_Display = nullptr;
    XClient m_X;
};
} // namespace

// "CC 608": the published record shows the card's CC1 pop-on captions on row 14, their number
// moving on.
TEST_F(CaptionEndToEnd, PublishedRecordCarriesTheCardsCaptions)
{
    Session s("captions");
    Start(s);
    if (HasFatalFailure())
        return;
    ChooseSetting(s, "CC 608", kSettingCc608);
    if (HasFatalFailure())
        return;
    // A caption is built from the pairs of many frames in a row; an engine that analyses only some
    // of them (slowed by a sanitizer) shows fragments.
    if (!kRealTime)
        GTEST_SKIP() << "under a sanitizer the road is checked, not captions that need every frame at the signal's pace";
    // The card completes a caption every two seconds; a second, later one shows the decoder follows.
    auto status = std::make_unique<ParSet>();
    int first = -1, later = -1;
    const bool captions = WaitUntil(kStepLimit, [&] {
        if (!s.Block().ReadStatus(*status))
            return false;
        const int n = CaptionNumber(status->Stat().stream.mirror.caption_output[0], kCaptionRow);
        if (first < 0)
            first = n;
        else if (n > first)
            later = n;
        return later > first;
    }, 100ms);
    const CaptionOutput& shown = status->Stat().stream.mirror.caption_output[0];
    std::fprintf(stderr, "row 14: \"%s\" after caption %d\n", CaptionRowText(shown, kCaptionRow).c_str(), first);
    EXPECT_TRUE(captions) << "first " << first << ", row 14 used " << shown.row_used[kCaptionRow] << ": \""
                          << CaptionRowText(shown, kCaptionRow) << "\", present " << shown.present << "\n"
                          << Story(s);
    EXPECT_EQ(shown.present, 1);
    // Pop-on captions of one row: nothing else is displayed.
    for (int row = 0; row < kCaptionRows; ++row)
    {
        if (row != kCaptionRow)
        {
            EXPECT_EQ(shown.row_used[row], 0) << row << ": \"" << CaptionRowText(shown, row) << "\"";
        }
    }
}

// "EDH/CRC Errors": 1080i50 carries line CRCs, the card's frames are clean, and the published
// counters show frames checked growing without an error.
TEST_F(CaptionEndToEnd, PublishedRecordCarriesLineCrcCounts)
{
    Session s("crc");
    Start(s);
    if (HasFatalFailure())
        return;
    ChooseSetting(s, "EDH/CRC Errors", kSettingEdhCrc);
    if (HasFatalFailure())
        return;
    // Only received raw frames are checked. An engine slowed by a sanitizer falls behind the card's
    // real time and is given blank frames for the late ones, so there the road is checked (the
    // setting reached the engine); the instance test on the stepped card checks the counts there.
    if (!kRealTime)
        GTEST_SKIP() << "under a sanitizer the road is checked, not counts that need the frames at the signal's pace";
    auto status = std::make_unique<ParSet>();
    int32_t checked = 0;
    bool grew = WaitUntil(2 * kStepLimit, [&] {
        if (!s.Block().ReadStatus(*status))
            return false;
        checked = status->Stat().stream.mirror.edh_crc_counters.frames_checked;
        return checked > 0;
    }, 100ms);
    ASSERT_TRUE(grew) << Story(s);
    const int32_t before = checked;
    grew = WaitUntil(2 * kStepLimit, [&] {
        if (!s.Block().ReadStatus(*status))
            return false;
        checked = status->Stat().stream.mirror.edh_crc_counters.frames_checked;
        return checked > before;
    }, 100ms);
    EXPECT_TRUE(grew) << "frames checked stayed at " << before << "\n" << Story(s);
    const EdhCrcCounters& counters = status->Stat().stream.mirror.edh_crc_counters;
    std::fprintf(stderr, "frames checked %d, then %d; line CRC errors %d in %d frames\n", before,
                 counters.frames_checked, counters.line_crc_errors, counters.error_frames);
    EXPECT_EQ(counters.check_mode, 1);
    EXPECT_EQ(counters.line_crc_errors, 0) << Story(s);
    EXPECT_EQ(counters.error_frames, 0);
    EXPECT_EQ(counters.active_picture_errors, 0);
    EXPECT_EQ(counters.full_field_errors, 0);
}
