#pragma once
// The application object: owns the working and the last-applied parameter sets, reads the versions
// of the system, the SDK and the drivers, refuses an incompatible driver, picks the engine's start
// mode from the command line and makes the document, the frame and the view.

#include "DriverVersions.h"
#include "SingleInstance.h"
#include "core/AppBase.h"
#include "core/GuiProfile.h"

#include <ParSet.h>

#include <memory>
#include <string>

class CMainFrame;
class CZivraDoc;
class CZivraView;
class IZivraApi;

// Makes the native windows of the frame and the view. The front-end gives the view its native
// window before the view is created, as the window system did.
class IWindowShell
{
public:
    virtual ~IWindowShell() = default;
    virtual void CreateFrameWindow(CMainFrame& frame) = 0;
    virtual void CreateViewWindow(CZivraView& view) = 0;
    virtual void ShowFrame(CMainFrame& frame) = 0;
};

// Windows that exist only as models, for tests: the view gets a made-up window id.
class HeadlessShell final : public IWindowShell
{
public:
    void CreateFrameWindow(CMainFrame&) override {}
    void CreateViewWindow(CZivraView& view) override;
    void ShowFrame(CMainFrame&) override { ++shows; }
    int shows = 0;
};

struct VersionRecord
{
    std::string osName;          // the system's name, as uname gives it
    int osMajor = 0;
    int osMinor = 0;
    int osBuild = 0;
    int osServicePack = 0;
    DriverVersion sdk;
    DriverVersion kva;
    DriverVersion kvPcie;
    DriverVersion kvu;
};

class CZivraApp : public AppBase
{
public:
    static constexpr const char* kInstanceName = "Zivra.exe";
    static constexpr const char* kUnknownException = "Unknown exception encountered";

    struct Services
    {
        IZivraApi& api;
        IDriverVersionProvider& drivers;
        IWindowShell& shell;
    };

    CZivraApp(IGuiClock& clock, IDialogs& dialogs, Services services);
    ~CZivraApp() override;

    bool InitInstance() override;
    int ExitInstance() override;

    void ReadVersions();
    bool CheckDriverCompatibility();
    void OnAppAbout();
    AboutContent AboutBoxContent() const;
    void ShowFatalError(const std::string& text);

    // The start mode a command line selects: "debug2" wins over "debug1", case-sensitive.
    static int StartModeOf(const std::string& commandLine);

    ParSet& Working() { return *m_Working; }
    ParSet& Applied() { return *m_Applied; }
    IZivraApi& Api() { return m_Services.api; }
    const VersionRecord& Versions() const { return m_Versions; }

    CZivraDoc* Document() { return m_Doc.get(); }
    CMainFrame* MainFrame() { return m_Frame.get(); }
    CZivraView* View() { return m_View.get(); }

    bool AcquireSingleInstance() { return m_Instance.Acquire(kInstanceName); }

    // Where the window state is kept.
    void SetProfilePath(std::string path) { m_ProfilePath = std::move(path); }
    const std::string& ProfilePath() const { return m_ProfilePath; }

    // Closing the main window: the view goes, its state is saved.
    void CloseMainWindow();

private:
    bool Start();
    bool OpenDocument();

    Services m_Services;
    std::unique_ptr<ParSet> m_Working;
    std::unique_ptr<ParSet> m_Applied;
    VersionRecord m_Versions;
    SingleInstance m_Instance;
    GuiProfile m_Profile;
    std::string m_ProfilePath;
    std::unique_ptr<CZivraDoc> m_Doc;
    std::unique_ptr<CMainFrame> m_Frame;
    std::unique_ptr<CZivraView> m_View;
};
