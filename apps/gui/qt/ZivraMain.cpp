// The program Zivra: the application object on the Qt front-end.

#include "QtDialogs.h"
#include "QtShell.h"

#include <CZivraApp.h>
#include <TestHook.h>
#include <DriverVersions.h>
#include <ZivraApiLink.h>

#include <QApplication>
#include <QMetaObject>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#if defined(__SANITIZE_THREAD__)
// Qt's libraries are not built with ThreadSanitizer, so the synchronisation inside them is not seen
// and their own threads (xcb events, D-Bus) show as races. Reports are dropped only when a frame of
// one of Qt's libraries is on the stack; our code is checked in full. libxcb's reader thread takes
// file descriptors passed by the X server, and their close is not seen either: a socket accepted
// later under the same number then showed as a race with that reader.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:libQt6Core.so\n"
           "race:libQt6Gui.so\n"
           "race:libQt6Widgets.so\n"
           "race:libQt6DBus.so\n"
           "race:libQt6XcbQpa.so\n"
           "called_from_lib:libQt6Core.so\n"
           "called_from_lib:libQt6Gui.so\n"
           "called_from_lib:libQt6DBus.so\n"
           "called_from_lib:libQt6XcbQpa.so\n"
           "called_from_lib:libxcb.so\n";
}
#endif

int main(int argc, char** argv)
{
    // The command line as given, before Qt takes its own options out of it.
    const std::string commandLine = AppBase::JoinArguments(argc, argv);
    // The engine's window is hosted through X11 window ids.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "xcb", 1);
#if defined(__SANITIZE_THREAD__)
    // GLib is not built with ThreadSanitizer either: Qt's own event dispatcher keeps it out.
    setenv("QT_NO_GLIB", "1", 0);
#endif
    QApplication qapp(argc, argv);

    SteadyGuiClock clock;
    QtDialogs qtDialogs;
    std::unique_ptr<ScriptedDialogs> scripted;
    IDialogs* dialogs = &qtDialogs;
    // Tests answer the dialogs from a script and read what was shown from its log.
    if (const char* script = std::getenv("ZIVRA_DIALOG_SCRIPT"); script && *script)
    {
        scripted = std::make_unique<ScriptedDialogs>(script);
        dialogs = scripted.get();
    }
    // End-to-end tests drive the program through a channel that only they switch on.
    const char* hookChannel = std::getenv(TestHook::kVariable);
    std::unique_ptr<HookDialogs> hookDialogs;
    if (hookChannel && *hookChannel)
    {
        hookDialogs = std::make_unique<HookDialogs>(*dialogs);
        dialogs = hookDialogs.get();
    }
    SdkDriverVersions drivers;
    QtShell shell;
    CZivraApp app(clock, *dialogs, CZivraApp::Services{LinkedZivraApi(), drivers, shell});
    shell.SetApp(app);
    app.SetCommandLine(commandLine);
    try
    {
        if (!app.InitInstance())
            return app.ExitInstance();
        qtDialogs.SetParent(shell.FrameWindow());
        std::unique_ptr<TestHook> hook;
        if (hookDialogs)
        {
            hook = std::make_unique<TestHook>(app, *hookDialogs);
            if (hook->Start(hookChannel, [&shell] {
                    QMetaObject::invokeMethod(&shell, [&shell] { shell.SchedulePump(); }, Qt::QueuedConnection);
                }))
                app.AddIdleClient([h = hook.get()] { h->Serve(); });
            else
                std::fprintf(stderr, "Zivra: the test channel \"%s\" cannot be opened\n", hookChannel);
        }
        shell.StartPumping();
        const int rc = qapp.exec();
        return rc != 0 ? rc : app.ExitInstance();
    }
    catch (const AppExit& e)
    {
        // Ending the process, as the program asked: the windows are not taken down one by one.
        std::fflush(nullptr);
        std::exit(e.code);
    }
}
