// The pane windows of layout-edit mode on a real X server (Xvfb): placed inside the main window,
// framed by the engine, and moved and resized by pointer drags on the frame.

#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "engine/MxAvRecorderDemo.h"
#include "engine/PaneWindowsSdl.h"

#include <X11/Xlib.h>

namespace
{

// Each test gets its own X server and two connections to it: the one SDL opened, which the pane
// windows use too, and m_Test, which looks at the window tree and sends pointer events as an
// outside client. The test body changes m_Record through m_Windows, then compares geometry and
// parent windows with the expected numbers.
class PaneWindowsX11 : public ::testing::Test
{
protected:
    void SetUp() override
    {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        m_Xvfb = fork();
        if (m_Xvfb == 0)
        {
            close(fds[0]);
            // Xvfb picks a free display itself and writes its number, followed by a newline, to
            // this descriptor.
            const std::string fd = std::to_string(fds[1]);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "800x600x24", "-nolisten", "tcp", nullptr);
            // _exit keeps the forked copy of the test program from running the parent's exit
            // handlers or flushing its buffers when exec fails.
            _exit(127);
        }
        // The parent's write end has to go first: while it is open, the read below would never see
        // end of file if Xvfb ended without writing.
        close(fds[1]);
        std::string number;
        char c;
        // Blocks until the server reports its number, so this is also the wait for its start.
        // Output "99\n" gives number "99" and DISPLAY ":99".
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (number.empty())
            GTEST_SKIP() << "Xvfb did not start (package xvfb)";
        // Both SDL_Init and XOpenDisplay(nullptr) take the display from the environment, so this
        // comes before either.
        setenv("DISPLAY", (":" + number).c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        m_Main = SDL_CreateWindow("SDI Analyser", 0, 0, 640, 360, SDL_WINDOW_SHOWN | SDL_WINDOW_BORDERLESS);
        ASSERT_NE(m_Main, nullptr) << SDL_GetError();
        SDL_SysWMinfo info;
        // SDL_GetWindowWMInfo checks this version and fails if it is not filled in.
        SDL_VERSION(&info.version);
        ASSERT_TRUE(SDL_GetWindowWMInfo(m_Main, &info));
        m_MainNative = info.info.x11.window;
        m_Windows = MakeSdlPaneWindows(info.info.x11.display, m_MainNative);
        ASSERT_NE(m_Windows, nullptr);
        m_Test = XOpenDisplay(nullptr);
        ASSERT_NE(m_Test, nullptr);
    }

    // GoogleTest also calls this after a skipped or failed SetUp, hence the checks. Clients go
    // before the server, because Xlib ends the process when its connection breaks.
    void TearDown() override
    {
        // Released while SDL's display connection, which it was given, is still open; SDL_Quit
        // closes that.
        m_Windows.reset();
        if (m_Record.renderer)
            SDL_DestroyRenderer(m_Record.renderer);
        if (m_Record.window)
            SDL_DestroyWindow(m_Record.window);
        if (m_Main)
            SDL_DestroyWindow(m_Main);
        if (m_Test)
            XCloseDisplay(m_Test);
        SDL_Quit();
        // The check matters when fork failed: kill with -1 would signal every process the user may
        // signal.
        if (m_Xvfb > 0)
        {
            kill(m_Xvfb, SIGTERM);
            waitpid(m_Xvfb, nullptr, 0);
        }
    }

    std::vector<int> Geometry()
    {
        int x = 0, y = 0, w = 0, h = 0;
        EXPECT_TRUE(m_Windows->Geometry(m_Record, x, y, w, h));
        return {x, y, w, h};
    }

    // The frame around the pane window: the main window's child holding it.
    Window FrameWindow()
    {
        // Without an edit frame the parent is the main window itself, which the test uses to tell
        // the two states apart. Xlib allocates the child list, so it is freed even though unused.
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        XQueryTree(m_Test, m_Record.native, &root, &parent, &children, &count);
        if (children)
            XFree(children);
        return parent;
    }
    Window GripWindow(Window frame)
    {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        XQueryTree(m_Test, frame, &root, &parent, &children, &count);
        Window grip = 0;
        // The frame's child that is not the pane is taken as the grip; 0 means there is none.
        for (unsigned int i = 0; i < count; ++i)
            if (children[i] != m_Record.native)
                grip = children[i];
        if (children)
            XFree(children);
        return grip;
    }

    // A pointer drag with button 1 from (x, y) in `window` by (dx, dy).
    void Drag(Window window, int x, int y, int dx, int dy)
    {
        XEvent press{};
        press.xbutton.type = ButtonPress;
        press.xbutton.display = m_Test;
        press.xbutton.window = window;
        press.xbutton.button = Button1;
        press.xbutton.x = x;
        press.xbutton.y = y;
        // The root position is an arbitrary start. A drag by (20, 10) moves it from (300, 300) to
        // (320, 310), while x and y say where in the window the button went down.
        press.xbutton.x_root = 300;
        press.xbutton.y_root = 300;
        press.xbutton.same_screen = True;
        XSendEvent(m_Test, window, False, ButtonPressMask, &press);
        XEvent motion{};
        motion.xmotion.type = MotionNotify;
        motion.xmotion.display = m_Test;
        motion.xmotion.window = window;
        motion.xmotion.x_root = 300 + dx;
        motion.xmotion.y_root = 300 + dy;
        motion.xmotion.state = Button1Mask;
        motion.xmotion.same_screen = True;
        XSendEvent(m_Test, window, False, Button1MotionMask, &motion);
        // Copied from the press, root position included, so the motion event alone carries the
        // distance.
        XEvent release = press;
        release.xbutton.type = ButtonRelease;
        XSendEvent(m_Test, window, False, ButtonReleaseMask, &release);
        // Waits until the server has handled the three sends, so that they are on their way before
        // pumping starts.
        XSync(m_Test, False);
    }

    // Pumps until a pane-window event arrives (bounded); its size, or (0, 0).
    std::pair<int, int> PumpForEvent()
    {
        // At most 200 rounds with 5 ms pauses, about one second. Other SDL events read on the way
        // are dropped.
        for (int i = 0; i < 200; ++i)
        {
            m_Windows->Pump();
            SDL_PumpEvents();
            SDL_Event e;
            while (SDL_PollEvent(&e))
                if (e.type == SDL_WINDOWEVENT && e.window.windowID == m_Record.window_id &&
                    e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED && e.window.data1 != 0)
                    return {e.window.data1, e.window.data2};
            usleep(5000);
        }
        return {0, 0};
    }

    pid_t m_Xvfb = -1;
    SDL_Window* m_Main = nullptr;
    unsigned long m_MainNative = 0;
    std::shared_ptr<IPaneWindows> m_Windows;
    PaneWindowRecord m_Record;
    Display* m_Test = nullptr;
};

} // namespace

TEST_F(PaneWindowsX11, FramedPaneMovesAndResizesByDrags)
{
    m_Record.number = 3;
    const int rect[4] = {40, 30, 200, 100};
    std::copy(rect, rect + 4, m_Record.rect);
    m_Record.parent_native = m_MainNative;
    ASSERT_TRUE(m_Windows->Create(m_Record));
    EXPECT_STREQ(m_Record.title, "Pane 3");
    EXPECT_NE(m_Record.window_id, 0u);
    EXPECT_EQ(FrameWindow(), m_MainNative) << "a child of the main window";
    EXPECT_EQ(m_Windows->FrameBorder(m_Record), 0);

    m_Windows->Place(m_Record, 40, 30, 200, 100);
    EXPECT_EQ(Geometry(), (std::vector<int>{40, 30, 200, 100}));

    // In layout-edit mode the same rectangle holds the frame and, B pixels in, the pane.
    m_Windows->SetEditFrame(m_Record, true);
    m_Windows->Place(m_Record, 40, 30, 200, 100);
    // The border takes b pixels on each side, so the pane's origin moves in by b and its size
    // shrinks by 2 * b.
    const int b = kPaneFrameBorder;
    EXPECT_EQ(m_Windows->FrameBorder(m_Record), b);
    EXPECT_EQ(Geometry(), (std::vector<int>{40 + b, 30 + b, 200 - 2 * b, 100 - 2 * b}));
    const Window frame = FrameWindow();
    ASSERT_NE(frame, m_MainNative);
    const Window grip = GripWindow(frame);
    ASSERT_NE(grip, 0u);

    // Dragging inside moves it; the layout hears of it through the pane window's event.
    Drag(grip, 10, 10, 20, 10);
    // A move leaves the size alone, yet a size event is still expected. The outer corner goes from
    // (40, 30) to (60, 40).
    EXPECT_EQ(PumpForEvent(), std::make_pair(200 - 2 * b, 100 - 2 * b));
    EXPECT_EQ(Geometry(), (std::vector<int>{60 + b, 40 + b, 200 - 2 * b, 100 - 2 * b}));

    // Dragging the right frame edge widens it.
    Drag(frame, 200 - 1, 50, 30, 0);
    // The press was at x = 199, the last column of the 200 pixel wide frame; 30 more pixels make
    // it 230.
    EXPECT_EQ(PumpForEvent(), std::make_pair(230 - 2 * b, 100 - 2 * b));
    EXPECT_EQ(Geometry(), (std::vector<int>{60 + b, 40 + b, 230 - 2 * b, 100 - 2 * b}));

    // A picture shows in it, and out of the mode the frame goes and the pane stays where it was.
    std::vector<uint8_t> uyvy(64 * 32 * 2, 128);
    // UYVY takes two bytes per pixel, so a 64 pixel line is 128 bytes long.
    m_Windows->Present(m_Record, uyvy.data(), 64, 32, 128);
    EXPECT_NE(m_Record.texture, nullptr);
    m_Windows->SetEditFrame(m_Record, false);
    EXPECT_EQ(m_Windows->FrameBorder(m_Record), 0);
    EXPECT_EQ(FrameWindow(), m_MainNative);
    EXPECT_EQ(Geometry(), (std::vector<int>{60 + b, 40 + b, 230 - 2 * b, 100 - 2 * b}));
}
