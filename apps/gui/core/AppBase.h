#pragma once
// The application object of the framework: command line, string table, exit code, timers on an
// injectable clock, the idle pass and the modal state.
//
// The front-end feeds it batches: after a batch of input events it calls Pump(), which runs the due
// timers and then one idle pass. So an update handler that changes the layout cannot make the idle
// pass spin, and nothing runs while a modal dialog is up: timer ticks and idle passes wait until the
// dialog is closed, so a tick, the update handlers and a command never overlap.

#include "Dialogs.h"
#include "GuiClock.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Ends the program with an exit code; thrown by AppBase::ExitProcess and caught where the program
// runs its application object.
struct AppExit
{
    int code;
};

class AppBase
{
public:
    using TimerHandler = std::function<void(int id)>;

    AppBase(IGuiClock& clock, IDialogs& dialogs);
    virtual ~AppBase() = default;
    AppBase(const AppBase&) = delete;
    AppBase& operator=(const AppBase&) = delete;

    // The program's start-up; false ends the program.
    virtual bool InitInstance() = 0;
    // Called once when the main loop ends; the exit code.
    virtual int ExitInstance() { return m_ExitCode; }

    // The raw command line, as one string (arguments after the program, joined by blanks).
    void SetCommandLine(std::string line) { m_CommandLine = std::move(line); }
    const std::string& CommandLine() const { return m_CommandLine; }
    static std::string JoinArguments(int argc, const char* const* argv);

    void SetExitCode(int code) { m_ExitCode = code; }
    int ExitCode() const { return m_ExitCode; }
    [[noreturn]] void ExitProcess(int code);

    // The string table; an unknown id gives an empty text.
    void AddStrings(const std::map<int, std::string>& strings);
    std::string LoadString(int id) const;

    IGuiClock& Clock() { return m_Clock; }
    IDialogs& Dialogs() { return m_Dialogs; }
    // Shows a message box as a modal dialog (timers and idle are held meanwhile).
    int MessageBox(const std::string& text, const std::string& caption, MessageIcon icon,
                   MessageButtons buttons = MessageButtons::Ok);

    // Timers: the handler runs once the period has passed, at most once per pump however late it is.
    void SetTimer(int id, int periodMs, TimerHandler handler);
    void KillTimer(int id);
    bool HasTimer(int id) const { return m_Timers.count(id) != 0; }
    // Milliseconds until the next timer is due (0 when one is due), or -1 without timers.
    int64_t NextTimerDelay() const;

    // Idle clients run in each idle pass, in the order they were added.
    void AddIdleClient(std::function<void()> client) { m_IdleClients.push_back(std::move(client)); }

    // One batch: due timers, then one idle pass. Nothing runs while a modal dialog is up. Returns the
    // number of timer handlers that ran.
    int Pump();
    void RunIdle();
    int IdlePasses() const { return m_IdlePasses; }

    // A modal dialog's lifetime.
    class ModalScope
    {
    public:
        explicit ModalScope(AppBase& app) : m_App(app) { ++m_App.m_ModalDepth; }
        ~ModalScope() { --m_App.m_ModalDepth; }
        ModalScope(const ModalScope&) = delete;
        ModalScope& operator=(const ModalScope&) = delete;

    private:
        AppBase& m_App;
    };
    bool InModal() const { return m_ModalDepth > 0; }

private:
    struct Timer
    {
        int periodMs;
        int64_t due;
        TimerHandler handler;
    };

    IGuiClock& m_Clock;
    IDialogs& m_Dialogs;
    std::string m_CommandLine;
    int m_ExitCode = 0;
    std::map<int, std::string> m_Strings;
    std::map<int, Timer> m_Timers;
    std::vector<std::function<void()>> m_IdleClients;
    int m_ModalDepth = 0;
    int m_IdlePasses = 0;
};
