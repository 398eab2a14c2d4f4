// The program Zivra: the application object on the Qt front-end.

#include "QtDialogs.h"
#include "QtShell.h"

#include <CZivraApp.h>
#include <DriverVersions.h>
#include <ZivraApiLink.h>

#include <QApplication>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    // The command line as given, before Qt takes its own options out of it.
    const std::string commandLine = AppBase::JoinArguments(argc, argv);
    // The engine's window is hosted through X11 window ids.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "xcb", 1);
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
        shell.StartPumping();
        const int rc = qapp.exec();
        return rc != 0 ? rc : app.ExitInstance();
    }
    catch (const AppExit& e)
    {
        return e.code;
    }
}
