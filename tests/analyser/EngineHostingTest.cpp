// The analyser engine on a display server: hosted in a window of ours (playing the GUI), alone as a
// top-level window, and the product program without a capture device. Xvfb runs on a free display
// for the test's duration, and the interface library uses a scope of shared objects of its own.

#include <ParSet.h>
#include <ZivraApi.h>

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
using Clock = std::chrono::steady_clock;

struct Api
{
    decltype(&ZivraApi_SetParentHandle) SetParentHandle = nullptr;
    decltype(&ZivraApi_GetStreamInfo) GetStreamInfo = nullptr;
    decltype(&ZivraApi_SetStreamInfo) SetStreamInfo = nullptr;
};

pid_t Spawn(const std::vector<std::string>& argv, const std::string& output, int extraFd = -1)
{
    const pid_t pid = fork();
    if (pid == 0)
    {
        const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0)
        {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        (void)extraFd;
        execv(args[0], args.data());
        _exit(127);
    }
    return pid;
}

// Waits for the process's end; -1 when it did not end in time (it is then killed).
// What WaitExit answers, when not told to end the process, for an engine still running.
constexpr int kStillRunning = -2;

int WaitExit(pid_t pid, std::chrono::milliseconds limit, bool final = true)
{
    const auto end = Clock::now() + limit;
    while (Clock::now() < end)
    {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!final)
        return kStillRunning;
    // Before the engine is killed, say where each of its threads waits, so a hang can be placed.
    const std::string task = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* dir = opendir(task.c_str()))
    {
        while (const dirent* e = readdir(dir))
        {
            if (e->d_name[0] == '.')
                continue;
            auto first = [](const std::string& path) {
                std::ifstream in(path);
                std::string line;
                std::getline(in, line);
                return line;
            };
            const std::string t = task + "/" + e->d_name;
            std::fprintf(stderr, "engine thread %s \"%s\" waits in %s\n", e->d_name, first(t + "/comm").c_str(),
                         first(t + "/wchan").c_str());
        }
        closedir(dir);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

bool WaitFor(std::chrono::milliseconds limit, const std::function<bool()>& done)
{
    const auto end = Clock::now() + limit;
    while (Clock::now() < end)
    {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class EngineHosting : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        s_Xvfb = fork();
        if (s_Xvfb == 0)
        {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1200x24", "-nolisten", "tcp", "-ac", nullptr);
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb did not start (package xvfb)";
        setenv("DISPLAY", (":" + number).c_str(), 1);
        setenv("ZIVRA_API_SCOPE", ("eh" + std::to_string(getpid())).c_str(), 1);
        // Engines under test must not look for sound.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        void* lib = dlopen(ZIVRA_API_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib, nullptr) << dlerror();
        s_Api.SetParentHandle = reinterpret_cast<decltype(s_Api.SetParentHandle)>(dlsym(lib, "ZivraApi_SetParentHandle"));
        s_Api.GetStreamInfo = reinterpret_cast<decltype(s_Api.GetStreamInfo)>(dlsym(lib, "ZivraApi_GetStreamInfo"));
        s_Api.SetStreamInfo = reinterpret_cast<decltype(s_Api.SetStreamInfo)>(dlsym(lib, "ZivraApi_SetStreamInfo"));
        ASSERT_TRUE(s_Api.SetParentHandle && s_Api.GetStreamInfo && s_Api.SetStreamInfo);
    }

    static void TearDownTestSuite()
    {
        if (s_Xvfb > 0)
        {
            kill(s_Xvfb, SIGTERM);
            waitpid(s_Xvfb, nullptr, 0);
        }
    }

    void SetUp() override
    {
        if (!s_Api.GetStreamInfo)
            GTEST_SKIP() << "no display server";
        m_Display = XOpenDisplay(nullptr);
        ASSERT_NE(m_Display, nullptr);
        m_Log = ::testing::TempDir() + "engine_" + std::to_string(getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
        // A fresh status record, as the GUI's block would hold before an engine publishes.
        ParSet fresh;
        fresh.Stat().no_capture_device = -1;
        s_Api.SetStreamInfo(&fresh);
    }

    void TearDown() override
    {
        if (m_Engine > 0)
            WaitExit(m_Engine, std::chrono::milliseconds(0));
        if (m_Display)
            XCloseDisplay(m_Display);
    }

    struct Published
    {
        int no_capture_device, inventory_ready, cpu_load;
    };
    Published Read()
    {
        ParSet set;
        s_Api.GetStreamInfo(&set);
        const StatInfo_& s = set.Stat();
        return {s.no_capture_device, s.inventory_ready, s.cpu_load};
    }

    // The children of a window: (window, x, y, width, height).
    struct Child
    {
        Window window = 0;
        int x = 0, y = 0;
        unsigned width = 0, height = 0;
    };
    std::vector<Child> Children(Window parent)
    {
        Window root, up, *kids = nullptr;
        unsigned n = 0;
        std::vector<Child> out;
        // The engine's first window is destroyed when SDL replaces it for its renderer; a child that
        // goes between the query and its geometry is simply not listed.
        XSync(m_Display, False);
        XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        if (XQueryTree(m_Display, parent, &root, &up, &kids, &n))
        {
            for (unsigned i = 0; i < n; ++i)
            {
                Child c;
                c.window = kids[i];
                Window r;
                unsigned border, depth;
                if (XGetGeometry(m_Display, kids[i], &r, &c.x, &c.y, &c.width, &c.height, &border, &depth))
                    out.push_back(c);
            }
        }
        if (kids)
            XFree(kids);
        XSync(m_Display, False);
        XSetErrorHandler(previous);
        return out;
    }

    static inline pid_t s_Xvfb = -1;
    static inline Api s_Api;
    Display* m_Display = nullptr;
    pid_t m_Engine = -1;
    std::string m_Log;
};
} // namespace

TEST_F(EngineHosting, FollowsTheHostAndEndsWithIt)
{
    const Window host = XCreateSimpleWindow(m_Display, DefaultRootWindow(m_Display), 50, 50, 800, 600, 0, 0, 0);
    XMapWindow(m_Display, host);
    XSync(m_Display, False);
    s_Api.SetParentHandle(static_cast<int>(host));
    m_Engine = Spawn({ZIVRA_CONSOLE}, m_Log);

    auto covers = [&](unsigned w, unsigned h) {
        for (const Child& c : Children(host))
            if (c.x == 0 && c.y == 0 && c.width == w && c.height == h)
                return true;
        return false;
    };
    ASSERT_TRUE(WaitFor(std::chrono::seconds(10), [&] { return covers(800, 600); })) << ReadFile(m_Log);
    const Window engine = Children(host).at(0).window;

    XResizeWindow(m_Display, host, 640, 400);
    XSync(m_Display, False);
    // The engine looks at its host every 2 s (its cadence is checked without a display); here only
    // the following counts, so a loaded machine gets room rather than a deadline.
    EXPECT_TRUE(WaitFor(std::chrono::seconds(10), [&] { return covers(640, 400); })) << ReadFile(m_Log);

    // Settled: while the host stays as it is, the engine's window is neither moved nor resized.
    XSelectInput(m_Display, engine, StructureNotifyMask);
    XSync(m_Display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    int configures = 0;
    XEvent event;
    while (XCheckTypedWindowEvent(m_Display, engine, ConfigureNotify, &event))
        ++configures;
    EXPECT_EQ(configures, 0);

    ASSERT_TRUE(WaitFor(std::chrono::seconds(5), [&] { return Read().cpu_load != 0; }));
    const Published status = Read();
    EXPECT_EQ(status.no_capture_device, 0);
    EXPECT_EQ(status.inventory_ready, 1);
    EXPECT_GT(status.cpu_load, 0);
    EXPECT_LE(status.cpu_load, 100);

    XDestroyWindow(m_Display, host);
    XSync(m_Display, False);
    const int code = WaitExit(m_Engine, std::chrono::seconds(30));
    m_Engine = -1;
    const std::string log = ReadFile(m_Log);
    EXPECT_EQ(code, 0) << log;
    EXPECT_NE(log.find("Parent Handle: " + std::to_string(host)), std::string::npos) << log;
    EXPECT_NE(log.find("Client: 0 / 0  -   Win Rect: 50 / 50"), std::string::npos) << log;
    EXPECT_EQ(log.find("X Error"), std::string::npos) << log;
    EXPECT_EQ(log.find("BadWindow"), std::string::npos) << log;
}

TEST_F(EngineHosting, AloneIsATopLevelWindowThatClosesWithZero)
{
    s_Api.SetParentHandle(0);
    m_Engine = Spawn({ZIVRA_CONSOLE}, m_Log);
    const Window root = DefaultRootWindow(m_Display);
    Window analyser = 0;
    auto find = [&] {
        for (const Child& c : Children(root))
        {
            char* name = nullptr;
            XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
            const Status fetched = XFetchName(m_Display, c.window, &name);
            XSync(m_Display, False);
            XSetErrorHandler(previous);
            if (fetched && name)
            {
                const bool match = std::string(name) == "SDI Analyser" && c.width == 1280 && c.height == 720;
                XFree(name);
                if (match)
                {
                    analyser = c.window;
                    return true;
                }
            }
        }
        return false;
    };
    ASSERT_TRUE(WaitFor(std::chrono::seconds(30), find)) << ReadFile(m_Log);

    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = analyser;
    close.xclient.message_type = XInternAtom(m_Display, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(m_Display, "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    // The window can be found just before SDL replaces it with one fit for its renderer (same name
    // and size), and a close sent to the first is lost with it. So the test looks the window up
    // again and repeats the close once a second, as a user would; a close that reaches a window
    // already gone is no error here.
    XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    int code = -1;
    for (int tries = 0; tries < 30; ++tries)
    {
        if (tries > 0)
            find();
        close.xclient.window = analyser;
        XSendEvent(m_Display, analyser, False, NoEventMask, &close);
        XSync(m_Display, False);
        code = WaitExit(m_Engine, std::chrono::seconds(1), tries == 29);
        if (code != kStillRunning)
            break;
    }
    XSetErrorHandler(previous);
    m_Engine = -1;
    EXPECT_EQ(code, 0) << ReadFile(m_Log);
}

TEST_F(EngineHosting, ProductWithoutACaptureDevicePublishesAndEnds)
{
    s_Api.SetParentHandle(0);
    // A simulated setup that lists no card.
    const std::string config = m_Log + ".nocard.xml";
    {
        std::FILE* f = std::fopen(config.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("<kvsim></kvsim>", f);
        std::fclose(f);
    }
    setenv("KVAPI_SIM_CONFIG", config.c_str(), 1);
    m_Engine = Spawn({ZIVRA_CONSOLE}, m_Log);
    unsetenv("KVAPI_SIM_CONFIG");
    const int code = WaitExit(m_Engine, std::chrono::seconds(30));
    std::remove(config.c_str());
    m_Engine = -1;
    EXPECT_EQ(code, 0) << ReadFile(m_Log);
    const Published status = Read();
    EXPECT_EQ(status.no_capture_device, 1);
    EXPECT_EQ(status.inventory_ready, 1);
}
