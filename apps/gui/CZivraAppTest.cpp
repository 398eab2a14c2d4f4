/*
 * Runs the application's start-up and shutdown against fakes: scripted dialogs, preset driver
 * results and an engine library that logs its calls as text. A test fills the fakes first, because
 * start-up is where they are read, then initialises the application and inspects the dialogs, the
 * call log and the parameter sets. Init gives the exit code if the program ended, or -1000 if it
 * went on running.
 */
#include "GuiTestSupport.h"
#include "KvExc.h"
#include "ZivraStrings.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
// Compares whole log entries, so "start 1" is not found in a longer entry such as "start 10".
bool Called(const FakeZivraApi& api, const std::string& call)
{
    return std::find(api.calls.begin(), api.calls.end(), call) != api.calls.end();
}

DriverVersionRecord Record(int family, const char16_t* name, DriverVersion v)
{
    return DriverVersionRecord{0, family, name, v};
}
} // namespace

// The word is found as a substring, so "xdebug1y" gives 1, while "debug 2" with its space gives 0.
// With both words present 2 wins in either order.
TEST(CZivraAppTest, StartModeComesFromTheRawCommandLine)
{
    const struct
    {
        const char* line;
        int mode;
    } rows[] = {
        {"", 0},
        {"debug1", 1},
        {"xdebug1y", 1},
        {"debug2", 2},
        {"debug1 debug2", 2},
        {"debug2 debug1", 2},
        {"DEBUG1 DEBUG2", 0},
        {"Debug2", 0},
        {"debug 2", 0},
    };
    for (const auto& row : rows)
    {
        EXPECT_EQ(CZivraApp::StartModeOf(row.line), row.mode) << row.line;
        HeadlessZivra z(row.line);
        ASSERT_EQ(z.Init(), -1000) << row.line;
        EXPECT_EQ(z.Applied().start_mode, row.mode) << row.line;
        EXPECT_EQ(z.api.block->start_mode, row.mode) << row.line; // restarts keep it
        EXPECT_TRUE(Called(z.api, "start " + std::to_string(row.mode))) << row.line;
    }
}

// Of the results tried here, only KVAPI_E_DRIVER_INCOMP ends the program. Check 0 is asked before
// check 1, and an incompatible first answer skips the second, so the old PCIe row expects {0}
// although its USB check would fail too.
TEST(CZivraAppTest, IncompatibleDriversEndTheProgramWithTheirMessage)
{
    const struct
    {
        const char* name;
        KVAPI_RESULT pcie;
        KVAPI_RESULT usb;
        int exitCode;
        const char* message; // empty: no message
        std::vector<int> checks;
    } rows[] = {
        {"none installed", KVAPI_E_NO_DEVICE, KVAPI_E_NO_DEVICE, -1000, "", {0, 1}},
        {"old PCIe", KVAPI_E_DRIVER_INCOMP, KVAPI_E_DRIVER_INCOMP, 1, "(Kva V1.2.3.4)", {0}},
        {"old USB", KVAPI_OK, KVAPI_E_DRIVER_INCOMP, 1, "(Kvu V4.7.0.9)", {0, 1}},
        {"other failure passes", KVAPI_E_NOT_SUPPORTED, KVAPI_E_INVALID_ARG, -1000, "", {0, 1}},
    };
    for (const auto& row : rows)
    {
        HeadlessZivra z;
        // Both records are there in every row, as the check results decide the outcome; the
        // versions supply the bracketed part of the message.
        z.drivers.installed = {Record(kFamilyKva, u"Kva", {1, 2, 3, 4}), Record(kFamilyKvu, u"Kvu", {4, 7, 0, 9})};
        z.drivers.pcieCheck = row.pcie;
        z.drivers.usbCheck = row.usb;
        EXPECT_EQ(z.Init(), row.exitCode) << row.name;
        EXPECT_EQ(z.drivers.checksAsked, row.checks) << row.name;
        if (row.message[0] == 0)
        {
            EXPECT_TRUE(z.dialogs.shown.empty()) << row.name;
            continue;
        }
        ASSERT_EQ(z.dialogs.shown.size(), 1u) << row.name;
        EXPECT_NE(z.dialogs.shown[0].text.find(row.message), std::string::npos) << z.dialogs.shown[0].text;
        EXPECT_NE(z.dialogs.shown[0].text.find("is not compatible with this version of Zivra\n\nPlease install"),
                  std::string::npos);
        // The check ends the program before the frame exists: no settings, no engine.
        EXPECT_TRUE(z.api.calls.empty()) << row.name;
    }
}

// With no driver records the KVAPI row still has the SDK version. The second half shows that a
// zero major hides KvPcie but not Kvu: {0, 9, 9, 9} gives "Not loaded", {0, 0, 0, 1} gives
// "Version 0.0.0 Build 1".
TEST(CZivraAppTest, AboutBoxRowsFollowTheNotLoadedRules)
{
    HeadlessZivra none;
    ASSERT_EQ(none.Init(), -1000);
    AboutContent a = none.App().AboutBoxContent();
    ASSERT_EQ(a.rows.size(), 5u);
    EXPECT_EQ(a.caption, "About Zivra");
    EXPECT_EQ(a.rows[1], (std::pair<std::string, std::string>{"KVAPI", "Version 5.39.0 Build 138"}));
    for (int i = 2; i < 5; ++i)
        EXPECT_EQ(a.rows[i].second, "Not loaded") << a.rows[i].first;
    EXPECT_NE(a.rows[0].second.find(" Build "), std::string::npos);
    EXPECT_EQ(a.productDetails.rfind("Zivra\r\nVersion: ", 0), 0u);
    EXPECT_NE(a.productDetails.find("\r\n\nThis software uses libraries from the FFmpeg project under the LGPLv2.1"),
              std::string::npos);

    HeadlessZivra some;
    // A later record of a family overrides an earlier one; a KvPcie major of 0 is "Not loaded".
    some.drivers.installed = {Record(kFamilyKva, u"Kva", {1, 1, 1, 1}), Record(kFamilyKvPcie, u"KvPcie", {0, 9, 9, 9}),
                              Record(kFamilyKva, u"Kva", {4, 20, 1, 7}), Record(kFamilyKvu, u"Kvu", {0, 0, 0, 1})};
    ASSERT_EQ(some.Init(), -1000);
    a = some.App().AboutBoxContent();
    EXPECT_EQ(a.rows[2].second, "Version 4.20.1 Build 7");
    EXPECT_EQ(a.rows[3].second, "Not loaded");
    EXPECT_EQ(a.rows[4].second, "Version 0.0.0 Build 1");

    // The About command shows it as a modal dialog.
    EXPECT_TRUE(some.Frame().Commands().Execute(ID_APP_ABOUT));
    ASSERT_FALSE(some.dialogs.shown.empty());
    EXPECT_EQ(some.dialogs.shown.back().kind, "about");
}

namespace
{
// Throws from the driver check, as a failing start-up step would.
class ThrowingDrivers final : public IDriverVersionProvider
{
public:
    // Selects a KvExc, whose own text is shown, or a plain int, which carries no text and leads to
    // the fixed message.
    bool kvExc = false;
    KVAPI_RESULT GetSdkVersion(DriverVersion&) override { return KVAPI_OK; }
    KVAPI_RESULT ListDriverVersions(int, std::vector<DriverVersionRecord>&) override { return KVAPI_E_NO_DEVICE; }
    KVAPI_RESULT GetDriverVersion(int, DriverVersion&) override { return KVAPI_E_NO_DEVICE; }
    KVAPI_RESULT CheckDriverVersions(int) override
    {
        if (kvExc)
            throw KvExc("driver table damaged");
        throw 42;
    }
};
} // namespace

TEST(CZivraAppTest, StartUpExceptionsShowTheFatalErrorDialogAndExitMinusOne)
{
    for (bool kvExc : {true, false})
    {
        SteppedGuiClock clock;
        ScriptedDialogs dialogs;
        FakeZivraApi api;
        ThrowingDrivers drivers;
        drivers.kvExc = kvExc;
        HeadlessShell shell;
        CZivraApp app(clock, dialogs, {api, drivers, shell});
        // Starts at a value other than the expected -1, so the test fails if InitInstance returns
        // without throwing AppExit.
        int code = 0;
        try
        {
            app.InitInstance();
        }
        catch (const AppExit& e)
        {
            code = e.code;
        }
        EXPECT_EQ(code, -1);
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown[0].kind, "fatal");
        EXPECT_EQ(dialogs.shown[0].caption, "Fatal Application Error");
        // Compares the first line alone; without a line break find gives npos and substr takes the
        // whole text.
        EXPECT_EQ(dialogs.shown[0].text.substr(0, dialogs.shown[0].text.find('\n')),
                  kvExc ? "driver table damaged" : "Unknown exception encountered");
    }
}

// The first application lives to the end of the test, so it is still running while the second
// starts. The empty call log shows that the second stopped before it reached settings or engine.
TEST(CZivraAppTest, SecondInstanceIsToldAndEndsWithZeroBeforeReadingSettings)
{
    HeadlessZivra first;
    ASSERT_EQ(first.Init(), -1000);

    SteppedGuiClock clock;
    ScriptedDialogs dialogs;
    FakeZivraApi api;
    FixedDriverVersions drivers;
    HeadlessShell shell;
    CZivraApp second(clock, dialogs, {api, drivers, shell});
    // Not 0, because the expected 0 must come from the caught AppExit.
    int code = -1000;
    try
    {
        second.InitInstance();
    }
    catch (const AppExit& e)
    {
        code = e.code;
    }
    EXPECT_EQ(code, 0);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, "Application is already running!");
    EXPECT_EQ(dialogs.shown[0].caption, "Zivra");
    EXPECT_TRUE(api.calls.empty());
}

// A path without an entry in results counts as not found: the search moves on to the settings
// folder and, if that fails too, defaults are written there. A file that is found but broken ends
// the search, so the settings folder is not tried after a broken file in the current one, and
// nothing is saved over it. Start-up goes on in every row.
TEST(CZivraAppTest, SettingsAreLoadedFromTheCurrentFolderThenTheSettingsFolder)
{
    struct Row
    {
        const char* name;
        std::map<std::string, int> results;
        // The load reports success but leaves the path empty; the message then names the root
        // element instead of an error number.
        bool wrongRoot;
        std::vector<std::string> calls; // load and save calls
        bool message;
    };
    const Row rows[] = {
        {"current folder", {{"Zivra.xml", 0}}, false, {"load Zivra.xml"}, false},
        {"settings folder", {{"/settings/Zivra.xml", 0}}, false, {"load Zivra.xml", "load /settings/Zivra.xml"}, false},
        {"none: defaults written", {}, false, {"load Zivra.xml", "load /settings/Zivra.xml", "save /settings/Zivra.xml 1"}, false},
        {"broken in current folder", {{"Zivra.xml", 6}}, false, {"load Zivra.xml"}, true},
        {"broken in settings folder", {{"/settings/Zivra.xml", 6}}, false, {"load Zivra.xml", "load /settings/Zivra.xml"}, true},
        {"other root element", {{"/settings/Zivra.xml", 0}}, true, {"load Zivra.xml", "load /settings/Zivra.xml"}, true},
    };
    for (const Row& row : rows)
    {
        HeadlessZivra z;
        z.api.loadResults = row.results;
        z.api.loadLeavesPathEmpty = row.wrongRoot;
        ASSERT_EQ(z.Init(), -1000) << row.name;
        std::vector<std::string> calls;
        for (const std::string& c : z.api.calls)
            if (c.rfind("load", 0) == 0 || c.rfind("save", 0) == 0)
                calls.push_back(c);
        EXPECT_EQ(calls, row.calls) << row.name;
        ASSERT_EQ(z.dialogs.shown.size(), row.message ? 1u : 0u) << row.name;
        if (row.message)
        {
            const std::string& text = z.dialogs.shown[0].text;
            // Dropping the five characters of "load " leaves the path, so the message must name
            // the file tried last.
            EXPECT_NE(text.find(row.calls.back().substr(5)), std::string::npos) << text;
            EXPECT_NE(text.find(row.wrongRoot ? "Zivra_Config" : "Error="), std::string::npos) << text;
        }
    }
}

// Neither failure ends the program. The attach error is shown first, then the failed start with
// the system's text for ENOENT, and the graph still counts as started.
TEST(CZivraAppTest, AttachFailureAndFailedEngineStartAreShownAndTheProgramGoesOn)
{
    HeadlessZivra z;
    z.api.attachError = "shared block \"zivra_memfilemap\" belongs to another user";
    z.api.startResult = ENOENT;
    ASSERT_EQ(z.Init(), -1000);
    EXPECT_TRUE(z.initResult);
    ASSERT_EQ(z.dialogs.shown.size(), 2u);
    EXPECT_NE(z.dialogs.shown[0].text.find("belongs to another user"), std::string::npos);
    EXPECT_EQ(z.dialogs.shown[1].text, "Cannot start Process\nNo such file or directory");
    EXPECT_EQ(z.dialogs.shown[1].icon, MessageIcon::Error);
    EXPECT_TRUE(z.View().Graph().Started());
}

// The inner block ends the first application before the second is set up; a temporary file carries
// the profile from one folder to the other.
TEST(CZivraAppTest, WindowPlacementIsKeptInTheProfile)
{
    WindowPlacement placed{ShowState::Normal, {30, 40, 1230, 940}};
    {
        HeadlessZivra z;
        ASSERT_EQ(z.Init(), -1000);
        z.Frame().SetWindowPlacement(placed);
        // Closing saves the placement, so it comes before the copy, and the copy is made while z
        // still exists.
        z.App().CloseMainWindow();
        std::filesystem::copy_file(z.folder / "config" / "GUI.ini", std::filesystem::temp_directory_path() / "zivra_gui_placement.ini",
                                   std::filesystem::copy_options::overwrite_existing);
    }
    HeadlessZivra again;
    std::filesystem::create_directories(again.folder / "config");
    std::filesystem::copy_file(std::filesystem::temp_directory_path() / "zivra_gui_placement.ini",
                               again.folder / "config" / "GUI.ini");
    std::filesystem::remove(std::filesystem::temp_directory_path() / "zivra_gui_placement.ini");
    ASSERT_EQ(again.Init(), -1000);
    EXPECT_EQ(again.Frame().GetWindowPlacement(), placed);
}
