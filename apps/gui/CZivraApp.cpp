/*
 * Starts and closes the application and owns the document, frame, view and the two parameter sets.
 * Start-up reads versions, checks the drivers, loads the profile, builds the windows and then
 * starts the refresh; closing stops the refresh before it saves the placement and destroys the
 * view. Errors during the start end in a dialog and exit code -1. The version record filled at the
 * start also serves the driver message and the About box.
 */
#include "CZivraApp.h"

#include "CMainFrame.h"
#include "CZivraDoc.h"
#include "CZivraView.h"
#include "KvExc.h"
#include "RibbonLayout.h"
#include "ZivraApiLink.h"
#include "ZivraStrings.h"

#include <cstdio>
#include <sys/utsname.h>

#ifndef ZIVRA_VERSION_TEXT
// Used only when the build does not supply a version. It has to be a string literal, because the
// About text joins it to its neighbours.
#define ZIVRA_VERSION_TEXT "0.0.0"
#endif

namespace
{
constexpr const char* kFatalNotice = "Fatal application error detected. The application will exit now. If this problem "
                                     "persists then please contact Vorlix for support.";

std::string VersionText(const DriverVersion& v)
{
    return FormatText("Version %d.%d.%d Build %d", v.major, v.minor, v.bugfix, v.build);
}

bool AllZero(const DriverVersion& v)
{
    return v.major == 0 && v.minor == 0 && v.bugfix == 0 && v.build == 0;
}
} // namespace

// Hands out made-up, distinct window numbers; the counter is shared by all shells of the process.
void HeadlessShell::CreateViewWindow(CZivraView& view)
{
    static unsigned long next = 0x400001;
    view.SetNativeWindow(next++);
}

CZivraApp::CZivraApp(IGuiClock& clock, IDialogs& dialogs, Services services)
    : AppBase(clock, dialogs), m_Services(services), m_Working(std::make_unique<ParSet>()),
      m_Applied(std::make_unique<ParSet>())
{
    AddStrings(ZivraStrings());
    AddStrings(RibbonStrings());
    m_ProfilePath = GuiProfile::DefaultPath("Vorlix", "Zivra", "GUI");
}

// CloseMainWindow keeps m_View, so after a normal close the view's OnDestroy is called a second
// time here.
CZivraApp::~CZivraApp()
{
    if (m_View)
        m_View->OnDestroy();
}

// Looks for the words anywhere in the command line; when both are present, debug2 wins.
int CZivraApp::StartModeOf(const std::string& commandLine)
{
    int mode = 0;
    if (commandLine.find("debug1") != std::string::npos)
        mode = 1;
    if (commandLine.find("debug2") != std::string::npos)
        mode = 2;
    return mode;
}

bool CZivraApp::InitInstance()
{
    try
    {
        return Start();
    }
    catch (const AppExit&)
    {
        // Passed on untouched; otherwise the last handler would report a deliberate exit as a
        // fatal error and replace its code with -1.
        throw;
    }
    catch (const KvExc& e)
    {
        ShowFatalError(e.Text());
    }
    catch (...)
    {
        ShowFatalError(kUnknownException);
    }
    ExitProcess(-1);
}

bool CZivraApp::Start()
{
    // Has to come first, since the message about an incompatible driver quotes these versions.
    ReadVersions();
    if (!CheckDriverCompatibility())
        ExitProcess(1);
    if (!m_ProfilePath.empty())
        m_Profile.Load(m_ProfilePath);
    // The working set carries the mode as well, so that restarts of the engine keep it.
    Applied().start_mode = StartModeOf(CommandLine());
    Working().start_mode = Applied().start_mode;
    if (!OpenDocument())
        return false;
    m_Frame->StartRefresh();
    // The saved placement is set before the frame is shown, so the window appears in its old place
    // at once.
    if (const auto placement = m_Profile.Placement())
        m_Frame->SetWindowPlacement(*placement);
    m_Services.shell.ShowFrame(*m_Frame);
    return true;
}

// The frame must exist before the view that is attached to it. A nonzero OnCreate ends the start
// with false; the objects created so far stay in their members.
bool CZivraApp::OpenDocument()
{
    m_Doc = std::make_unique<CZivraDoc>();
    m_Frame = std::make_unique<CMainFrame>(*this);
    m_Services.shell.CreateFrameWindow(*m_Frame);
    if (m_Frame->OnCreate() != 0)
        return false;
    AddIdleClient([this] {
        if (m_Frame)
            m_Frame->OnIdle();
    });
    m_View = std::make_unique<CZivraView>(*this);
    m_Services.shell.CreateViewWindow(*m_View);
    m_Frame->SetView(m_View.get());
    m_Doc->AddView(m_View.get());
    if (m_View->OnCreate() != 0)
        return false;
    m_Frame->Commands().OnCommand(ID_APP_ABOUT, [this] { OnAppAbout(); });
    return true;
}

void CZivraApp::CloseMainWindow()
{
    if (!m_Frame)
        return;
    // Stopped first, so that no refresh can reach the view once it is destroyed.
    KillTimer(CMainFrame::kRefreshTimer);
    if (!m_ProfilePath.empty())
    {
        // With an empty profile path nothing is saved, just as nothing was loaded.
        m_Profile.SetPlacement(m_Frame->GetWindowPlacement());
        m_Profile.Save(m_ProfilePath);
    }
    if (m_View)
    {
        m_View->OnDestroy();
        m_Doc->RemoveView(m_View.get());
    }
}

int CZivraApp::ExitInstance()
{
    return ExitCode();
}

void CZivraApp::ReadVersions()
{
    utsname u{};
    if (uname(&u) == 0)
    {
        m_Versions.osName = u.sysname;
        int parts[3] = {0, 0, 0};
        // A release such as "5.15.0-91-generic" gives 5, 15 and 0; parts that cannot be read stay
        // 0.
        std::sscanf(u.release, "%d.%d.%d", &parts[0], &parts[1], &parts[2]);
        m_Versions.osMajor = parts[0];
        m_Versions.osMinor = parts[1];
        m_Versions.osBuild = parts[2];
    }
    IDriverVersionProvider& d = m_Services.drivers;
    d.GetSdkVersion(m_Versions.sdk);
    std::vector<DriverVersionRecord> list;
    // A failed listing leaves the versions at their defaults, and if a family occurs twice the
    // later record counts.
    if (KvapiSucceeded(d.ListDriverVersions(kSelectAll, list)))
        for (const DriverVersionRecord& r : list)
        {
            if (r.family == kFamilyKva)
                m_Versions.kva = r.version;
            else if (r.family == kFamilyKvPcie)
                m_Versions.kvPcie = r.version;
        }
    DriverVersion kvu;
    if (KvapiSucceeded(d.GetDriverVersion(kSelectUsb, kvu)))
        m_Versions.kvu = kvu;
}

// Only the explicit "incompatible" result stops the start; other errors, such as a failed query,
// let it go on. The PCIe check comes first, so at most one message appears.
bool CZivraApp::CheckDriverCompatibility()
{
    IDriverVersionProvider& d = m_Services.drivers;
    const DriverVersion* shown = nullptr;
    int message = 0;
    if (d.CheckDriverVersions(kSelectPcie) == KVAPI_E_DRIVER_INCOMP)
        shown = &m_Versions.kva, message = IDS_DRIVER_KVA;
    else if (d.CheckDriverVersions(kSelectUsb) == KVAPI_E_DRIVER_INCOMP)
        shown = &m_Versions.kvu, message = IDS_DRIVER_KVU;
    if (!shown)
        return true;
    MessageBox(FormatText(LoadString(message), shown->major, shown->minor, shown->bugfix, shown->build),
               LoadString(IDS_APP_TITLE), MessageIcon::None);
    return false;
}

AboutContent CZivraApp::AboutBoxContent() const
{
    AboutContent a;
    a.caption = "About Zivra";
    // One literal: g++ 12 misreads a chain of string concatenations here as a write out of bounds.
    a.productDetails = "Zivra\r\nVersion: " ZIVRA_VERSION_TEXT "\r\nCopyright (C) Vorlix\r\n\n"
                       "This software uses libraries from the FFmpeg project under the LGPLv2.1";
    a.columns = {"System Info", "Version"};
    const VersionRecord& v = m_Versions;
    // An empty name means that uname failed, so a general label is shown. The service pack is
    // added only when there is one.
    a.rows.emplace_back(v.osName.empty() ? "Operating System" : v.osName,
                        v.osServicePack > 0
                            ? FormatText("%d.%d Build %d SP%d", v.osMajor, v.osMinor, v.osBuild, v.osServicePack)
                            : FormatText("%d.%d Build %d", v.osMajor, v.osMinor, v.osBuild));
    a.rows.emplace_back("KVAPI", VersionText(v.sdk));
    a.rows.emplace_back("Kva", AllZero(v.kva) ? "Not loaded" : VersionText(v.kva));
    const DriverVersion& p = v.kvPcie;
    // Stricter than the neighbouring rows: a major version of 0 already counts as not loaded, so
    // 0.9.1 would be hidden here but shown for Kva.
    a.rows.emplace_back("KvPcie",
                        p.major <= 0 || p.minor < 0 || p.bugfix < 0 || p.build < 0 ? "Not loaded" : VersionText(p));
    a.rows.emplace_back("Kvu", AllZero(v.kvu) ? "Not loaded" : VersionText(v.kvu));
    return a;
}

void CZivraApp::OnAppAbout()
{
    // Holds the refresh back while the box is open.
    ModalScope modal(*this);
    Dialogs().About(AboutBoxContent());
}

void CZivraApp::ShowFatalError(const std::string& text)
{
    ModalScope modal(*this);
    Dialogs().FatalError("Fatal Application Error", text, kFatalNotice);
}
