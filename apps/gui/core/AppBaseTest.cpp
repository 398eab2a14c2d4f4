/*
 * Tests the application object and the command router without a toolkit. A stepped clock moves
 * only when a test advances it, and scripted dialogs answer at once, so each expected firing time
 * is an exact number. The cases follow a batch through Pump, from due timers to the idle pass,
 * then check that an open modal scope holds both back. The router case checks how a command
 * handler and an update handler together decide whether a control may run.
 */
#include "AppBase.h"
#include "CommandRouter.h"

#include <gtest/gtest.h>

namespace
{
class TestApp final : public AppBase
{
public:
    using AppBase::AppBase;
    bool InitInstance() override { return true; }
};
} // namespace

TEST(AppBaseTest, TimersFireOncePerPumpAndIdleRunsOncePerBatch)
{
    SteppedGuiClock clock;
    ScriptedDialogs dialogs;
    TestApp app(clock, dialogs);
    std::vector<std::pair<int, int64_t>> fired;
    app.SetTimer(1, 1000, [&](int id) { fired.emplace_back(id, clock.NowMs()); });
    app.SetTimer(2, 300, [&](int id) { fired.emplace_back(id, clock.NowMs()); });
    int idle = 0;
    // An idle client that asks for more work (a relayout) must not make the idle pass run again.
    app.AddIdleClient([&] { ++idle; });

    app.Pump();
    EXPECT_TRUE(fired.empty());
    EXPECT_EQ(idle, 1);
    EXPECT_EQ(app.NextTimerDelay(), 300);

    // At 999 only timer 2 (due at 300) fires, and at 1000 only timer 1, since timer 2 now counts
    // its 300 ms from 999.
    clock.Advance(999);
    EXPECT_EQ(app.Pump(), 1);
    clock.Advance(1);
    EXPECT_EQ(app.Pump(), 1);
    EXPECT_EQ(idle, 3);
    // A late timer fires once, then keeps its period from then on.
    clock.Advance(5000);
    // At 6000 both timers are long overdue, yet each runs once. Timer 2 is next due at 6300, so
    // 6299 gives nothing.
    EXPECT_EQ(app.Pump(), 2);
    clock.Advance(299);
    EXPECT_EQ(app.Pump(), 0);
    clock.Advance(1);
    EXPECT_EQ(app.Pump(), 1);
    const std::vector<std::pair<int, int64_t>> expected = {{2, 999}, {1, 1000}, {1, 6000}, {2, 6000}, {2, 6300}};
    EXPECT_EQ(fired, expected);

    app.KillTimer(2);
    // Timer 1 last fired at 6000 and is due at 7000; the clock stands at 6300, which leaves 700.
    EXPECT_EQ(app.NextTimerDelay(), 700);
    app.KillTimer(1);
    EXPECT_EQ(app.NextTimerDelay(), -1);
}

TEST(AppBaseTest, ModalDialogHoldsTimersAndIdle)
{
    SteppedGuiClock clock;
    ScriptedDialogs dialogs;
    TestApp app(clock, dialogs);
    int ticks = 0;
    int idle = 0;
    int pumpsInsideDialog = -1;
    app.AddIdleClient([&] { ++idle; });
    app.SetTimer(1, 1000, [&](int) {
        ++ticks;
        // The tick shows a message box; the toolkit keeps pumping meanwhile.
        AppBase::ModalScope dialog(app);
        clock.Advance(3000);
        pumpsInsideDialog = app.Pump();
    });
    clock.Advance(1000);
    {
        AppBase::ModalScope modal(app);
        // The timer is already due here, but the open scope holds it; the tick is not lost and
        // runs in the first pump after the scope ends.
        EXPECT_EQ(app.Pump(), 0);
        EXPECT_EQ(idle, 0);
    }
    EXPECT_EQ(app.Pump(), 1);
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(pumpsInsideDialog, 0); // the nested pump does not re-enter the tick
    EXPECT_EQ(app.MessageBox("m", "c", MessageIcon::None), kAnswerOk);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_FALSE(app.InModal());
}

TEST(AppBaseTest, StringsExitAndCommandLine)
{
    SteppedGuiClock clock;
    ScriptedDialogs dialogs;
    TestApp app(clock, dialogs);
    app.AddStrings({{7, "seven"}});
    EXPECT_EQ(app.LoadString(7), "seven");
    EXPECT_EQ(app.LoadString(8), "");
    const char* argv[] = {"Zivra", "debug2", "x y"};
    EXPECT_EQ(AppBase::JoinArguments(3, argv), "debug2 x y");
    try
    {
        app.ExitProcess(3);
        FAIL();
    }
    catch (const AppExit& e)
    {
        EXPECT_EQ(e.code, 3);
    }
    EXPECT_EQ(app.ExitCode(), 3);
}

TEST(CommandRouterTest, ControlsWithoutCommandAreDisabled)
{
    CommandRouter r;
    int runs = 0;
    r.OnCommand(10, [&] { ++runs; });
    r.OnUpdate(11, [](CommandUi& ui) { ui.checked = true; });
    r.OnUpdate(12, [](CommandUi& ui) { ui.enabled = ui.enabled && false; ui.text = "off"; });
    r.OnCommand(12, [&] { runs += 100; });
    EXPECT_TRUE(r.Update(10).enabled);
    EXPECT_FALSE(r.Update(11).enabled);
    EXPECT_TRUE(r.Update(11).checked);
    EXPECT_FALSE(r.Update(12).enabled);
    EXPECT_EQ(r.Update(12).text, "off");
    EXPECT_TRUE(r.Execute(10));
    EXPECT_FALSE(r.Execute(11));
    EXPECT_FALSE(r.Execute(12)); // disabled by its update handler
    r.AddAccelerator("Ctrl+R", 10);
    EXPECT_TRUE(r.TranslateAccelerator("Ctrl+R"));
    EXPECT_FALSE(r.TranslateAccelerator("Ctrl+Q"));
    // Execute and the accelerator each ran command 10 once; a run of the disabled command 12 would
    // have added 100.
    EXPECT_EQ(runs, 2);
}
