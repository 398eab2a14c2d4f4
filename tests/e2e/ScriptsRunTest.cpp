// scripts/run from the suite: its refusal without a display, and a run on its own virtual display
// that SIGTERM ends without leaving any of its processes behind.

#include "E2eHarness.h"

#include <gtest/gtest.h>

// Xlib last: its macros (None, Bool, Status) would meet the headers above.
#include "E2eX11.h"

#include <algorithm>
#include <csignal>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;
using namespace e2e;

namespace
{
const std::string kScript = std::string(ZIVRA_SOURCE_DIR) + "/scripts/run";

std::vector<std::string> WithoutDisplay(std::vector<std::string> env)
{
    env.erase(std::remove_if(env.begin(), env.end(), [](const std::string& e) { return e.rfind("DISPLAY=", 0) == 0; }),
              env.end());
    return env;
}

// What the build folder's last build left, to tell that nothing was built since.
std::string BuildStamp()
{
    struct stat st{};
    const std::string log = std::string(ZIVRA_BUILD_DIR) + "/.ninja_log";
    if (stat(log.c_str(), &st) != 0)
        return "none";
    return std::to_string(st.st_size) + "@" + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
}
} // namespace

TEST(ScriptsRun, WithoutADisplayItSaysHowAndExitsWithTwo)
{
    ASSERT_TRUE(BecomeSubreaper());
    Session s("run_nodisplay");
    const std::string before = BuildStamp();
    const pid_t script = s.Procs().Spawn({"/bin/bash", kScript}, WithoutDisplay(s.Environment("")), s.WorkingFolder(),
                                         s.Output("script"));
    ASSERT_GT(script, 0);
    EXPECT_EQ(s.Procs().Wait(script, 60s), 2);
    const std::string out = ReadFile(s.Output("script"));
    EXPECT_NE(out.find("no X display found"), std::string::npos) << out;
    EXPECT_NE(out.find("--xvfb"), std::string::npos) << out;
    // Nothing was installed, built or started.
    EXPECT_EQ(out.find("installing"), std::string::npos) << out;
    EXPECT_EQ(BuildStamp(), before);
    // Anything it had started would now be the test's (the subreaper's) child.
    EXPECT_TRUE(Descendants(getpid()).empty());
}

TEST(ScriptsRun, OnItsVirtualDisplayTheGuiHostsTheEngineAndSigtermEndsAll)
{
    ASSERT_TRUE(BecomeSubreaper());
    Session s("run_xvfb");
    const pid_t script = s.Procs().Spawn({"/bin/bash", kScript, "--xvfb", "--no-build"},
                                         WithoutDisplay(s.Environment("", {"ZIVRA_TEST_HOOK=" + s.Channel()})),
                                         s.WorkingFolder(), s.Output("script"), true);
    ASSERT_GT(script, 0);

    // The display it prints.
    std::string display;
    ASSERT_TRUE(WaitUntil(120s, [&] {
        const std::string out = ReadFile(s.Output("script"));
        const size_t at = out.find("virtual display :");
        if (at == std::string::npos)
            return false;
        std::istringstream in(out.substr(at + 16));
        in >> display;
        return !display.empty();
    })) << ReadFile(s.Output("script"));

    // Everything it started, by pid, for the check at the end.
    std::vector<pid_t> seen;
    auto collect = [&] {
        for (pid_t p : Descendants(script))
            if (std::find(seen.begin(), seen.end(), p) == seen.end())
                seen.push_back(p);
    };

    // Closed before the display goes: Xlib ends a process whose display connection breaks.
    auto x = std::make_unique<XClient>();
    ASSERT_TRUE(x->Open(display));
    ASSERT_TRUE(s.Attach(ZIVRA_API_LIBRARY)) << ReadFile(s.Output("script"));
    Window view = 0, engine = 0;
    const bool hosted = WaitUntil(120s, [&] {
        collect();
        std::istringstream in(ReadFile(s.TraceFile()));
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("view\t", 0) == 0)
                view = static_cast<Window>(std::stoul(line.substr(5)));
        engine = view ? x->FindByName(view, "SDI Analyser") : 0;
        WindowBox vb, eb;
        return engine != 0 && x->Box(view, vb) && x->Box(engine, eb) && eb.viewable && eb.width == vb.width &&
               eb.height == vb.height;
    }, 200ms);
    EXPECT_TRUE(hosted) << "view " << view << " engine " << engine << "\n" << ReadFile(s.Output("script"));
    auto status = std::make_unique<ParSet>();
    EXPECT_TRUE(WaitUntil(60s, [&] {
        collect();
        return s.Block().ReadStatus(*status) && status->Stat().inventory_ready == 1 &&
               status->Stat().no_capture_device == 0;
    })) << status->Stat().no_capture_device;
    collect();
    std::vector<std::string> names;
    for (pid_t p : seen)
        names.push_back(ProcessName(p));
    for (const char* want : {"Xvfb", "Zivra", "Zivra_Console"})
        EXPECT_NE(std::find(names.begin(), names.end(), want), names.end()) << want;

    x.reset();
    ASSERT_EQ(kill(script, SIGTERM), 0);
    const int code = s.Procs().Wait(script, 60s);
    EXPECT_NE(code, kRunning);
    // Nothing it started is left; orphans handed to the test are reaped by pid.
    for (pid_t p : seen)
    {
        if (Alive(p))
            ADD_FAILURE() << ProcessName(p) << " " << p << " outlived the script";
        s.Procs().Adopt(p);
        s.Procs().Wait(p, 1s);
    }
}
