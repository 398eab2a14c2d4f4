#pragma once
// The Qt front-end of the framework: a main window with the status bar and the native view that
// hosts the engine's window, and the pump that feeds the application object its timer and idle
// batches. Models are the truth; after each batch the widgets are brought up to date from them.

#include <CZivraApp.h>

#include <QMainWindow>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <map>
#include <string>

class CMainFrame;
class CZivraView;
class QLabel;
class QToolButton;
class QtShell;
class QtRibbonBar;

// The view: a native X11 window that neither erases nor paints over the engine's child window.
class QtViewWidget final : public QWidget
{
public:
    QtViewWidget(QtShell& shell, CZivraView& view);
    void ReportGeometry();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    QtShell& m_Shell;
    CZivraView& m_View;
};

class QtFrameWindow final : public QMainWindow
{
public:
    QtFrameWindow(QtShell& shell, CMainFrame& frame);

    void SyncFromModel();
    void SetViewWidget(QtViewWidget* view);
    // Runs a control's command (0: none, only catch up), then one batch.
    void RunCommand(int id);
    QtViewWidget* ViewWidget() const { return m_ViewWidget; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void ReportGeometry();
    void RebuildStatusBar();

    QtShell& m_Shell;
    CMainFrame& m_Frame;
    QtViewWidget* m_ViewWidget = nullptr;
    QtRibbonBar* m_Ribbon = nullptr;
    std::map<int, QWidget*> m_StatusWidgets;
    unsigned m_StatusRevision = ~0u;
    unsigned m_PlacementRevision = 0;
    bool m_StatusBuilt = false;
    bool m_Applying = false;
};

class QtShell final : public QObject, public IWindowShell
{
public:
    QtShell();
    ~QtShell() override;

    void SetApp(CZivraApp& app) { m_App = &app; }
    CZivraApp& App() { return *m_App; }

    void CreateFrameWindow(CMainFrame& frame) override;
    void CreateViewWindow(CZivraView& view) override;
    void ShowFrame(CMainFrame& frame) override;

    // Runs one batch now (timers, idle), then brings the widgets up to date.
    void PumpNow();
    // Asks for a batch soon (after the current input events).
    void SchedulePump();
    void StartPumping();

    QtFrameWindow* FrameWindow() const { return m_FrameWindow; }

    // Diagnostics: with ZIVRA_GUI_TRACE set, the title, the status texts, the painted texts and the
    // number of timer runs are appended to that file as they change.
    void Trace(const std::string& kind, const std::string& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CZivraApp* m_App = nullptr;
    QtFrameWindow* m_FrameWindow = nullptr;
    QtViewWidget* m_PendingView = nullptr;
    QTimer m_Pump;
    bool m_Pumping = false;
    long m_TimerRuns = 0;
    std::FILE* m_Trace = nullptr;
    std::map<std::string, std::string> m_LastTraced;
};
