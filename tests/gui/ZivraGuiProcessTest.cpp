// The program Zivra as a real process: a virtual X display (Xvfb), private XDG folders and a shared
// block of its own per test, and the engine's stand-in copied beside it as Zivra_Console (the
// library looks there first). The program reports what it shows through its trace file and answers
// its dialogs from a script whose log the tests read.

// The SDK and the records come before Xlib, whose macros (Success, None) they would meet.
#include <ParSet.h>
#include <RecordText.h>
#include <os/Xp.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <memory>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{
// A file that does not exist or cannot be opened gives an empty string, not an error. The polling
// helpers count on this, since they read trace files before the program has written them.
std::string ReadFile(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Polls until the condition holds; the deadline only keeps a broken run from hanging.
bool Eventually(const std::function<bool()>& condition, int seconds = 60)
{
    // The steady clock keeps the deadline right when the system time is changed. The condition can
    // run many times, so one with side effects must bear repetition; after its first true result
    // it is not called again.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // One last check after the deadline catches a condition that came true during the final sleep.
    return condition();
}

// A virtual X display for the whole suite.
class VirtualDisplay
{
public:
    // Xvfb picks a free display number itself and writes it, followed by a newline, to the
    // descriptor named by -displayfd. Parallel runs therefore need no fixed number, and reading up
    // to the newline also waits for the server. An answer of "99" gives the name ":99".
    bool Start()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        m_Pid = fork();
        if (m_Pid == 0)
        {
            close(fds[0]);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 1);
            dup2(null, 2);
            const std::string fd = std::to_string(fds[1]);
            // The write end of the pipe was opened without close-on-exec, so Xvfb inherits it
            // under the same number that is passed here as text.
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1000x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            // Leaving through _exit keeps the forked copy from running the test program's exit
            // handlers and flushing its buffers a second time. The exit also closes the pipe, so
            // the parent reads no number and Start returns false.
            _exit(127);
        }
        // The parent must give up its own write end; otherwise the read loop below would wait
        // forever for an end of file if Xvfb ended without writing a number.
        close(fds[1]);
        std::string number;
        char c = 0;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (m_Pid < 0 || number.empty())
            return false;
        m_Name = ":" + number;
        return true;
    }

    void Stop()
    {
        // The guard matters beyond saving a call: kill with -1 would signal every process this
        // user may signal. Resetting the id below makes a second Stop do nothing.
        if (m_Pid > 0)
        {
            kill(m_Pid, SIGTERM);
            // Collects the ended child so that it does not remain as a zombie.
            waitpid(m_Pid, nullptr, 0);
            m_Pid = -1;
        }
    }

    const std::string& Name() const { return m_Name; }

private:
    pid_t m_Pid = -1;
    std::string m_Name;
};

// Shared by the tests of the suite. Null means that the display did not start, and SetUp then
// fails each test.
VirtualDisplay* g_Display = nullptr;

// Fixture that gives each test its own folder tree, program copies and scope. Processes started by
// Launch are listed in programs, and TearDown stops what is still there; a test that has already
// collected a process must take it off the list.
class ZivraProcessTest : public ::testing::Test
{
public:
    static void SetUpTestSuite()
    {
        g_Display = new VirtualDisplay;
        if (!g_Display->Start())
        {
            delete g_Display;
            g_Display = nullptr;
        }
    }

    static void TearDownTestSuite()
    {
        if (g_Display)
            g_Display->Stop();
        delete g_Display;
        g_Display = nullptr;
    }

protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so no test launches a program
        // without a display.
        ASSERT_NE(g_Display, nullptr) << "Xvfb could not be started";
        static int counter = 0;
        // The process id separates parallel test runs and the counter separates tests within one
        // run. The scope below is built after the increment, so with process id 500 the first test
        // uses folder zivra_gui_it_500_0 and scope gt500_1.
        root = fs::temp_directory_path() / ("zivra_gui_it_" + std::to_string(getpid()) + "_" + std::to_string(counter++));
        // Process ids are reused, so a folder of the same name may be left from an interrupted
        // run.
        fs::remove_all(root);
        for (const char* d : {"bin", "config", "data", "run", "cwd"})
            fs::create_directories(root / d);
        // The XDG base directory specification wants the runtime folder to be accessible to its
        // owner alone, whatever the umask made of it.
        fs::permissions(root / "run", fs::perms::owner_all, fs::perm_options::replace);
        fs::copy_file(ZIVRA_GUI_PROGRAM, root / "bin" / "Zivra");
        // Since this is a copy in the test's own folder, a test can overwrite it with the real
        // engine without touching the build output.
        fs::copy_file(ZIVRA_STANDIN_PROGRAM, root / "bin" / "Zivra_Console");
        scope = "gt" + std::to_string(getpid()) + "_" + std::to_string(counter);
        settings = root / "data" / "Vorlix" / "Zivra" / "Zivra.xml";
    }

    void TearDown() override
    {
        // The programs go first, so that none of them still writes into the folder while it is
        // being removed. Stop leaves the list unchanged, which keeps this loop valid.
        for (pid_t p : programs)
            Stop(p);
        // The overload with an error code does not throw, so a failed clean-up does not turn into
        // a test failure.
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // Starts Zivra with the arguments; extra environment entries are "NAME=value".
    pid_t Launch(const std::vector<std::string>& args, const std::vector<std::string>& extra = {},
                 const std::string& tag = "a")
    {
        // This list is the child's whole environment; nothing else of the test's own environment
        // gets through. The tag gives each launch its own trace, dialog log and output file, so
        // two programs can run in one folder without mixing their records.
        std::vector<std::string> env = {
            "DISPLAY=" + g_Display->Name(),
            "HOME=" + root.string(),
            "PATH=/usr/bin:/bin",
            "XDG_CONFIG_HOME=" + (root / "config").string(),
            "XDG_DATA_HOME=" + (root / "data").string(),
            "XDG_RUNTIME_DIR=" + (root / "run").string(),
            "ZIVRA_API_SCOPE=" + scope,
            "ZIVRA_GUI_TRACE=" + (root / ("trace_" + tag)).string(),
            "ZIVRA_DIALOG_SCRIPT=" + (root / ("dialogs_" + tag)).string(),
            "QT_QPA_PLATFORM=xcb",
        };
        // Sanitizer settings have to be handed on by name because the child does not inherit the
        // environment.
        for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS"})
            if (const char* v = std::getenv(keep))
                env.push_back(std::string(keep) + "=" + v);
        // The entries are appended, not merged: a name that is already in the list would appear
        // twice instead of being replaced.
        env.insert(env.end(), extra.begin(), extra.end());
        const std::string program = (root / "bin" / "Zivra").string();
        const pid_t pid = fork();
        if (pid == 0)
        {
            // Files that the program writes with a relative name land in this folder, which is
            // where LogFiles counts them.
            if (chdir((root / "cwd").c_str()) != 0)
                _exit(126);
            // Append mode keeps the output of an earlier launch with the same tag. Both streams
            // share this one open file, so their lines stay in the order of writing.
            const int out = open((root / ("out_" + tag)).c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            dup2(out, 1);
            dup2(out, 2);
            // The pointers refer to strings that live until execve replaces the process. The casts
            // are needed because execve takes pointers to non-const characters, though it does not
            // change the texts.
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (const std::string& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            std::vector<char*> envp;
            for (const std::string& e : env)
                envp.push_back(const_cast<char*>(e.c_str()));
            envp.push_back(nullptr);
            execve(program.c_str(), argv.data(), envp.data());
            _exit(127);
        }
        programs.push_back(pid);
        return pid;
    }

    // The exit code of a program that ends by itself, or -1 when it does not.
    int WaitExit(pid_t pid)
    {
        // An exit code lies between 0 and 255, so a death by signal is reported as 1000 plus the
        // signal number: a program killed by signal 9 gives 1009 and cannot be mistaken for a
        // normal end.
        int status = 0;
        const bool ended = Eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; });
        if (!ended)
            return -1;
        // The process has been collected and its id may be given to another one, so TearDown must
        // not signal it. A process that did not end in time stays on the list and is stopped
        // there.
        programs.erase(std::remove(programs.begin(), programs.end(), pid), programs.end());
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    }

    // Asks politely first and kills after ten seconds. The entry in programs stays, so a test that
    // calls this itself must erase it afterwards.
    void Stop(pid_t pid)
    {
        kill(pid, SIGTERM);
        int status = 0;
        // Any result other than 0 ends the wait, including -1 for a child that was already
        // collected.
        if (!Eventually([&] { return waitpid(pid, &status, WNOHANG) != 0; }, 10))
        {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
    }

    // The trace lines of kind, in order.
    std::vector<std::string> Trace(const std::string& kind, const std::string& tag = "a") const
    {
        std::vector<std::string> out;
        std::istringstream in(ReadFile(root / ("trace_" + tag)));
        std::string line;
        // A trace line is the kind, a tab and the value. Checking for the tab right after the kind
        // keeps "status 319" from matching a line of kind "status 3190". For the kind "title", the
        // value starts at character 6.
        while (std::getline(in, line))
            if (line.size() > kind.size() && line.compare(0, kind.size(), kind) == 0 && line[kind.size()] == '\t')
                out.push_back(line.substr(kind.size() + 1));
        return out;
    }

    std::string LastTrace(const std::string& kind, const std::string& tag = "a") const
    {
        // An empty result means either that no such line has been written yet or that the last one
        // had an empty value.
        const auto all = Trace(kind, tag);
        return all.empty() ? std::string() : all.back();
    }

    long TimerRuns(const std::string& tag = "a") const
    {
        // The last "timers" line holds the running count of ticks; before the first one the count
        // is taken as 0.
        const std::string t = LastTrace("timers", tag);
        return t.empty() ? 0 : std::stol(t);
    }

    bool WaitTimerRuns(long n, const std::string& tag = "a") const
    {
        // The limit n is a total since the program started, not a number of further ticks. To wait
        // for more, a caller adds to a fresh reading, as in seen + 4.
        return Eventually([&] { return TimerRuns(tag) >= n; });
    }

    // The number the stand-in publishes in a status text ("CPU Load: 123 %" gives 123).
    static long NumberIn(const std::string& text)
    {
        // In "CPU Load: 123 %" the first digit is at index 10, and stol stops at the blank after
        // 123. A text without digits gives -1, which lets callers poll for a value above 0 before
        // the line exists.
        const auto at = text.find_first_of("0123456789");
        return at == std::string::npos ? -1 : std::stol(text.substr(at));
    }

    int LogFiles() const
    {
        int n = 0;
        // Each engine start in mode 2 opens a new log file, so this count tells the tests how
        // often the engine was started.
        for (const auto& e : fs::directory_iterator(root / "cwd"))
            if (e.path().filename().string().rfind("ZivraLog_", 0) == 0)
                ++n;
        return n;
    }

    fs::path root;
    fs::path settings;
    std::string scope;
    std::vector<pid_t> programs;
};
} // namespace

TEST_F(ZivraProcessTest, EngineRunsInTheCommandLineModeAndItsStatusReachesTheStatusBar)
{
    Launch({"debug2"});
    // The stand-in publishes the received decoder level (35 by default) as its analysis rate.
    ASSERT_TRUE(Eventually([&] { return LastTrace("status 37807") == "FPS: 35 fps"; })) << ReadFile(root / "out_a");
    // Mode 2 appends the engine's output to a log file in the current folder.
    ASSERT_EQ(LogFiles(), 1);
    // Numbering starts at 0, so this is the log of the first engine start.
    EXPECT_NE(ReadFile(root / "cwd" / "ZivraLog_0.txt").find("Zivra_Console stand-in"), std::string::npos);
    // The status bar's texts and the command states are refreshed by the next ticks, not with the status.
    EXPECT_TRUE(Eventually([&] { return LastTrace("status 319") == "Reset Counter (disabled)"; }))
        << LastTrace("status 319");
    EXPECT_TRUE(Eventually([&] { return LastTrace("title") == "Zivra - Input Source Selection"; })) << LastTrace("title");
    // The defaults were written to the settings folder.
    EXPECT_NE(ReadFile(settings).find("Zivra_Config"), std::string::npos);
}

TEST_F(ZivraProcessTest, KilledEngineIsStartedAgainByTheNextTick)
{
    Launch({"debug2"});
    long first = -1;
    // The stand-in shows its process id as the dropped-frame count.
    ASSERT_TRUE(Eventually([&] {
        first = NumberIn(LastTrace("status 37808"));
        return first > 0;
    }));
    // SIGKILL cannot be caught, so the engine gets no chance to sign off. The result 0 also
    // confirms that the published number was the id of an existing process.
    ASSERT_EQ(kill(static_cast<pid_t>(first), SIGKILL), 0);
    long second = -1;
    // The old id remains the last trace line until the new engine publishes, so a positive number
    // alone would prove nothing; it must also differ from the first.
    ASSERT_TRUE(Eventually([&] {
        second = NumberIn(LastTrace("status 37808"));
        return second > 0 && second != first;
    }));
    // The restart kept the command-line mode: its output went to the next log file.
    EXPECT_EQ(LogFiles(), 2);
}

TEST_F(ZivraProcessTest, NoCaptureDeviceShowsTheMessageScreenAndIsNotRestarted)
{
    Launch({"debug2"}, {"ZIVRA_STANDIN_STATUS=1", "ZIVRA_STANDIN_END_AFTER_PUBLISH=1"});
    ASSERT_TRUE(Eventually([&] { return LastTrace("screen-title") == "No capture source detected."; }));
    EXPECT_TRUE(Eventually([&] {
        return LastTrace("screen-text") ==
               "Please shutdown the application and install a supported Vorlix SDI input adapter.";
    }));
    EXPECT_EQ(LastTrace("fill"), "24,24,96");
    // Four more ticks give a restart time to happen, for instance from 12 to 16. A restarted
    // engine would have opened a second log file, as it does after a kill.
    const long seen = TimerRuns();
    ASSERT_TRUE(WaitTimerRuns(seen + 4));
    EXPECT_EQ(LogFiles(), 1);
}

TEST_F(ZivraProcessTest, DefaultsAreWrittenAndSavedAgainEveryFourthTick)
{
    Launch({});
    ASSERT_TRUE(Eventually([&] { return fs::exists(settings); }));
    // The word struct is required here, because the function stat hides the type of the same name.
    struct stat first{};
    ASSERT_EQ(stat(settings.c_str(), &first), 0);
    // Saves replace the file through a rename, so a save shows as a new inode.
    ASSERT_TRUE(WaitTimerRuns(6));
    struct stat later{};
    ASSERT_EQ(stat(settings.c_str(), &later), 0);
    EXPECT_NE(first.st_ino, later.st_ino);
    EXPECT_NE(ReadFile(settings).find("Zivra_Config"), std::string::npos);
    // The settings belong in the data folder; a file here would mean that the program had used its
    // current folder.
    EXPECT_FALSE(fs::exists(root / "cwd" / "Zivra.xml"));
}

TEST_F(ZivraProcessTest, BrokenSettingsFileIsReportedAndNeverOverwritten)
{
    const struct
    {
        const char* name;
        const char* content;
        // A part of the message that tells the two failures apart: the parser's error for text
        // that is not XML, and the expected root name for a well-formed file of another kind.
        const char* reason;
    } rows[] = {
        {"not XML", "this is <not xml", "Error="},
        {"another root element", "<?xml version=\"1.0\"?>\n<Other><a/></Other>\n", "Zivra_Config"},
    };
    int n = 0;
    for (const auto& row : rows)
    {
        const std::string tag = "b" + std::to_string(n++);
        fs::create_directories(settings.parent_path());
        {
            // The inner block closes the file, so its content is on disk before the program
            // starts.
            std::ofstream f(settings, std::ios::binary | std::ios::trunc);
            f << row.content;
        }
        const pid_t pid = Launch({}, {}, tag);
        // Ten ticks reach past the periodic save on every fourth one, so a program that still
        // saved would have replaced the file by now.
        ASSERT_TRUE(WaitTimerRuns(10, tag)) << row.name;
        const std::string dialogs = ReadFile(root / ("dialogs_" + tag));
        EXPECT_NE(dialogs.find("message\tZivra\tThe settings file " + settings.string() + " cannot be read:"),
                  std::string::npos)
            << dialogs;
        EXPECT_NE(dialogs.find(row.reason), std::string::npos) << dialogs;
        EXPECT_EQ(ReadFile(settings), row.content) << row.name;
        // The next row uses the same scope and folders, so a program still running would make the
        // next one end as a second instance.
        Stop(pid);
        programs.erase(std::remove(programs.begin(), programs.end(), pid), programs.end());
    }
}

TEST_F(ZivraProcessTest, SecondInstanceIsToldAndEndsWithZero)
{
    const pid_t first = Launch({});
    // The first program must be up before the second starts, or it would be open which of the two
    // finds the other.
    ASSERT_TRUE(Eventually([&] { return !LastTrace("title").empty(); }));
    const pid_t second = Launch({}, {}, "second");
    EXPECT_EQ(WaitExit(second), 0);
    // Comparing the whole log shows that this was the one dialog, with nothing before or after it.
    EXPECT_EQ(ReadFile(root / "dialogs_second"), "message\tZivra\tApplication is already running!\n");
    EXPECT_EQ(waitpid(first, nullptr, WNOHANG), 0); // the first goes on
}

namespace
{
std::string WindowName(Display* d, Window w)
{
    // Xlib allocates the name and the caller frees it. A window without a name, or one that has
    // gone, gives an empty string.
    char* name = nullptr;
    std::string out;
    if (XFetchName(d, w, &name) && name)
    {
        out = name;
        XFree(name);
    }
    return out;
}

std::vector<Window> Children(Display* d, Window w)
{
    Window root = 0, parent = 0;
    Window* kids = nullptr;
    unsigned n = 0;
    std::vector<Window> out;
    if (XQueryTree(d, w, &root, &parent, &kids, &n) && kids)
    {
        // The list belongs to Xlib, so it is copied before it is freed. A window without children
        // leaves the pointer null and the result empty.
        out.assign(kids, kids + n);
        XFree(kids);
    }
    return out;
}

Window ParentOf(Display* d, Window w)
{
    Window root = 0, parent = 0;
    Window* kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, w, &root, &parent, &kids, &n))
        return 0;
    if (kids)
        XFree(kids);
    // A top-level window counts as having no parent, so a walk upwards ends with 0 instead of
    // reaching the root window.
    return parent == root ? 0 : parent;
}

// Xlib's default handler ends the process on a protocol error. Windows can vanish between listing
// and querying them, so such errors are swallowed and the failed call shows it in its return
// value.
int IgnoreErrors(Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

TEST_F(ZivraProcessTest, EngineWindowIsAChildOfTheViewAndCoversIt)
{
    // The engine finds the default simulated card, reaches its event loop and follows the host window.
    fs::copy_file(ZIVRA_REAL_ENGINE, root / "bin" / "Zivra_Console", fs::copy_options::overwrite_existing);
    Launch({});
    long viewId = 0;
    ASSERT_TRUE(Eventually([&] {
        // The trace gives the view's native window id as a number; until that line exists,
        // NumberIn returns -1 and the polling goes on.
        viewId = NumberIn(LastTrace("view"));
        return viewId > 0;
    }));
    Display* d = XOpenDisplay(g_Display->Name().c_str());
    ASSERT_NE(d, nullptr);
    XSetErrorHandler(IgnoreErrors);
    // The engine reads its host from the shared section; finding its window in the view shows that
    // the host stored there is the view's native window.
    const Window view = static_cast<Window>(viewId);
    Window engine = 0;
    XWindowAttributes va{}, ea{};
    const bool covered = Eventually([&] {
        for (Window w : Children(d, view))
            if (WindowName(d, w) == "SDI Analyser")
                engine = w;
        // Positions of a child are relative to its parent, so 0,0 with equal sizes means full
        // cover. IsViewable also requires that all windows above it are mapped. Both sets of
        // attributes are read afresh in each round, because the engine follows the view's size
        // with a delay.
        return engine != 0 && XGetWindowAttributes(d, view, &va) && XGetWindowAttributes(d, engine, &ea) &&
               ea.map_state == IsViewable && ea.x == 0 && ea.y == 0 && ea.width == va.width && ea.height == va.height;
    });
    EXPECT_TRUE(covered) << "engine " << engine << " " << ea.width << "x" << ea.height << " in " << va.width << "x"
                         << va.height << "\n"
                         << ReadFile(root / "out_a");
    // The view sits inside Zivra's main window.
    bool inFrame = false;
    // There may be native windows between the view and the main window, so the walk climbs until a
    // title fits or the top is reached.
    for (Window w = ParentOf(d, view); w != 0 && !inFrame; w = ParentOf(d, w))
        inFrame = WindowName(d, w).rfind("Zivra - ", 0) == 0;
    EXPECT_TRUE(inFrame);
    XCloseDisplay(d);
}

TEST_F(ZivraProcessTest, RealEngineWithoutACardShowsTheNoCaptureScreen)
{
    fs::copy_file(ZIVRA_REAL_ENGINE, root / "bin" / "Zivra_Console", fs::copy_options::overwrite_existing);
    // The engine inherits a simulated setup that lists no card.
    const fs::path config = root / "nocard.xml";
    {
        // The temporary stream is destroyed at the end of the statement, which closes the file
        // before the launch.
        std::ofstream(config) << "<kvsim></kvsim>";
    }
    Launch({"debug2"}, {"KVAPI_SIM_CONFIG=" + config.string()});
    ASSERT_TRUE(Eventually([&] { return LastTrace("screen-title") == "No capture source detected."; }))
        << ReadFile(root / "out_a");
    const long seen = TimerRuns();
    ASSERT_TRUE(WaitTimerRuns(seen + 4));
    EXPECT_EQ(LogFiles(), 1);
}

namespace
{
// The test channel of a running Zivra: requests and answers as length-prefixed texts.
class HookClient
{
public:
    // The pipe lives in the program's runtime folder.
    bool Connect(const fs::path& runtime, const std::string& channel)
    {
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        // The value is copied because setenv may invalidate the pointer that getenv returned. The
        // pointer itself is used afterwards just to tell an unset variable from a set one.
        const std::string saved = old ? old : "";
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        m_Pipe.reset(GetXp()->CreatePipeConnection());
        // Init runs once, while Connect is repeated, since the program needs time after its launch
        // to open the channel.
        bool ok = m_Pipe && m_Pipe->Init() == KVAPI_OK &&
                  Eventually([&] { return m_Pipe->Connect(channel.c_str()) == KVAPI_OK; });
        if (old)
            setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
        return ok;
    }

    // Any failure gives "<no answer>", which differs from the expected replies, so the comparison
    // in the test fails with a readable text.
    std::string Ask(const std::string& request)
    {
        std::string message(4, '\0');
        const uint32_t size = static_cast<uint32_t>(request.size());
        std::memcpy(message.data(), &size, 4);
        message += request;
        if (m_Pipe->Write(message.data(), static_cast<int>(message.size()), 10000) != KVAPI_OK)
            return "<no answer>";
        uint32_t n = 0;
        // The length is checked against 1 MiB before it is used as a size, so a stream out of step
        // cannot cause a huge allocation.
        if (m_Pipe->Read(&n, 4, 70000) != KVAPI_OK || n > (1u << 20))
            return "<no answer>";
        std::string reply(n, '\0');
        if (n > 0 && m_Pipe->Read(reply.data(), static_cast<int>(n), 10000) != KVAPI_OK)
            return "<no answer>";
        return reply;
    }

private:
    std::unique_ptr<IXpPipeConnection> m_Pipe;
};

// The shared block as the engine reads it, through the interface library of the scope.
class BlockReader
{
public:
    // The block's names come from the scope and the runtime folder, read when the library loads.
    bool Open(const std::string& scope, const fs::path& runtime)
    {
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        const std::string saved = old ? old : "";
        setenv("ZIVRA_API_SCOPE", scope.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        // The variables must be set before this call, because loading is when the library reads
        // them. RTLD_NOW makes an unresolved symbol fail here and not at the first read.
        m_Lib = dlopen(ZIVRA_API_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        unsetenv("ZIVRA_API_SCOPE");
        if (old)
            setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
        if (!m_Lib)
            return false;
        m_Get = reinterpret_cast<int (*)(ParSet*)>(dlsym(m_Lib, "ZivraApi_GetParSet"));
        return m_Get != nullptr;
    }
    ~BlockReader()
    {
        if (m_Lib)
            dlclose(m_Lib);
    }
    // The latest image the GUI sent.
    bool Read(ParSet& set) { return m_Get && m_Get(&set) == 1; }

private:
    void* m_Lib = nullptr;
    // Points into the loaded library and is valid until the destructor closes it.
    int (*m_Get)(ParSet*) = nullptr;
};

void SendKey(Display* d, Window w, KeySym sym)
{
    XKeyEvent e{};
    e.display = d;
    e.window = w;
    e.root = DefaultRootWindow(d);
    e.subwindow = None;
    e.time = CurrentTime;
    e.same_screen = True;
    e.keycode = XKeysymToKeycode(d, sym);
    e.type = KeyPress;
    // The same structure serves for press and release, with just the type changed. The True
    // argument lets the event pass to ancestor windows if no client has selected it on this one.
    XSendEvent(d, w, True, KeyPressMask, reinterpret_cast<XEvent*>(&e));
    e.type = KeyRelease;
    XSendEvent(d, w, True, KeyReleaseMask, reinterpret_cast<XEvent*>(&e));
    // Xlib buffers its requests, and the caller goes on to poll the shared block instead of making
    // X calls, so without the flush the key might stay unsent.
    XFlush(d);
}
} // namespace

TEST_F(ZivraProcessTest, RibbonChoicesReachTheEngineThroughTheSharedBlock)
{
    const std::string channel = "zivra_it_" + std::to_string(getpid());
    const fs::path recording = root / "data" / "bars.kvsdi";
    ASSERT_EQ(std::system((std::string(ZIVRA_KVSDIGEN) + " -o " + recording.string() + " --frames 2 > /dev/null").c_str()), 0);
    // The inventory describes card type 2178 with serial 7 and ports 1 to 4. The source list shows
    // these as "KVA-2178.1" to "KVA-2178.4", and the checks below find the same numbers in the
    // block.
    Launch({}, {"ZIVRA_TEST_HOOK=" + channel, "ZIVRA_STANDIN_INVENTORY=2178:7:1,2,3,4"});
    HookClient hook;
    ASSERT_TRUE(hook.Connect(root / "run", channel)) << ReadFile(root / "out_a");
    // The engine's inventory fills the source list.
    ASSERT_TRUE(Eventually([&] { return hook.Ask("dump").find("\"KVA-2178.4\", \"KVSDI File\"") != std::string::npos; }))
        << hook.Ask("dump");

    EXPECT_EQ(hook.Ask("command\t620"), "ok");
    EXPECT_EQ(hook.Ask("select\t504\tKVA-2178.3"), "ok");
    // The dialog's answer is queued first, because choosing "KVSDI File" in the next step asks for
    // a file.
    EXPECT_EQ(hook.Ask("dialog\tok\t" + recording.string()), "ok");
    EXPECT_EQ(hook.Ask("select\t505\tKVSDI File"), "ok");
    BlockReader block;
    ASSERT_TRUE(block.Open(scope, root / "run"));
    auto seen = std::make_unique<ParSet>();
    const bool sources = Eventually([&] {
        // "KVA-2178.3" arrives as type 2178 and port 3. The file source has type 1000 instead of a
        // card's type, and its path is checked separately below.
        return block.Read(*seen) && seen->sources[1].card_type == 2178 && seen->sources[1].card_port == 3 &&
               seen->sources[2].card_type == 1000;
    });
    EXPECT_TRUE(sources) << seen->sources[1].card_type << "." << seen->sources[1].card_port << " "
                         << seen->sources[2].card_type;
    EXPECT_EQ(seen->sources[1].card_serial, 7);
    EXPECT_EQ(seen->sources[1].configured, 1);
    EXPECT_EQ(seen->sources[2].card_port, 1002);
    EXPECT_EQ(seen->sources[2].configured, 1);
    EXPECT_EQ(Utf16ToUtf8(FieldText(seen->sources[2].file_path)), recording.string());
    EXPECT_EQ(seen->source_count, 2);

    // "Start Analyser" of slot 1: its source goes to the panes of the "Analyser" category.
    EXPECT_EQ(hook.Ask("command\t601"), "ok");
    EXPECT_EQ(hook.Ask("category"), "Analyser");
    // The other panes give up their saved types, so that every type is offered to pane 1.
    for (int pane = 2; pane <= 6; ++pane)
        EXPECT_EQ(hook.Ask("select\t" + std::to_string(509 + pane) + "\t-"), "ok") << pane;
    EXPECT_EQ(hook.Ask("select\t510\tWaveform 1"), "ok") << hook.Ask("dump");
    EXPECT_EQ(hook.Ask("title").rfind("Zivra - ", 0), 0u);
    const bool pane = Eventually([&] {
        return block.Read(*seen) && seen->panes[1].pane_type == 4 && seen->current_source_index == 1;
    });
    EXPECT_TRUE(pane) << "pane " << seen->panes[1].pane_type << " source " << seen->current_source_index;
    // The first source is checked again to show that starting the analyser and choosing a pane did
    // not disturb it.
    EXPECT_EQ(seen->sources[1].card_type, 2178);
    EXPECT_EQ(seen->sources[1].card_port, 3);
    EXPECT_EQ(seen->pane_view[0].show_pane, 1);

    // Esc toggles full screen both ways.
    Display* d = XOpenDisplay(g_Display->Name().c_str());
    ASSERT_NE(d, nullptr);
    XSetErrorHandler(IgnoreErrors);
    Window frame = 0;
    ASSERT_TRUE(Eventually([&] {
        // No window manager runs on this display, so the main window is a direct child of the root
        // and is not wrapped in a frame.
        for (Window w : Children(d, DefaultRootWindow(d)))
            if (WindowName(d, w).rfind("Zivra - ", 0) == 0)
                frame = w;
        return frame != 0;
    }));
    for (int on : {1, 0})
    {
        SendKey(d, frame, XK_Escape);
        // The second Esc must wait until the first has shown in the block; otherwise the two
        // changes could cancel out unseen.
        EXPECT_TRUE(Eventually([&] { return block.Read(*seen) && seen->fullscreen == on; }, 20)) << "full screen " << on;
    }
    XCloseDisplay(d);
}
