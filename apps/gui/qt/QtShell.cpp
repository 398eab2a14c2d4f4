/*
 * Drives the application object from Qt's event loop and keeps the main window in step with the
 * framework's models. After StartPumping a single-shot timer and an event filter lead to PumpNow,
 * which runs one batch, syncs the widgets and arms the timer again. Moves, resizes and state
 * changes travel the other way, through the ReportGeometry methods into the frame and the view.
 * m_Pumping keeps batches from nesting, and m_Applying keeps placement changes that come from the
 * model from being reported back to it.
 */
#include "QtShell.h"

#include "QtPainter.h"
#include "QtRibbon.h"

#include <CMainFrame.h>
#include <CZivraView.h>

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QKeyEvent>
#include <QStatusBar>
#include <QToolButton>

#include <cstdlib>
#include <exception>

namespace
{
GuiRect ToGui(const QRect& r)
{
    // The right and bottom edges are exclusive: x 10 and width 100 give right 110, where
    // QRect::right() would say 109.
    return {r.x(), r.y(), r.x() + r.width(), r.y() + r.height()};
}

QRect ToQt(const GuiRect& r)
{
    return QRect(r.left, r.top, r.Width(), r.Height());
}
} // namespace

// The widget gets a native window of its own while its ancestors need none. Qt is told not to
// clear the background, so the view's Paint has to cover the area itself.
QtViewWidget::QtViewWidget(QtShell& shell, CZivraView& view) : m_Shell(shell), m_View(view)
{
    setAttribute(Qt::WA_NativeWindow);
    setAttribute(Qt::WA_DontCreateNativeAncestors);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    setMinimumSize(1, 1);
}

void QtViewWidget::ReportGeometry()
{
    // The view is told its place in screen coordinates, not relative to the frame.
    const QPoint origin = mapToGlobal(QPoint(0, 0));
    m_View.SetWindowRect(ToGui(QRect(origin, size())));
}

void QtViewWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QtPainter painter(p);
    // Passes each call on to the real painter and records fills and texts in the trace. Text whose
    // rectangle starts at the top edge counts as the title.
    struct Tracing final : IPainter
    {
        IPainter& inner;
        QtShell& shell;
        Tracing(IPainter& i, QtShell& s) : inner(i), shell(s) {}
        void FillRect(const GuiRect& r, GuiColour c) override
        {
            inner.FillRect(r, c);
            shell.Trace("fill", std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b));
        }
        GuiFont SelectFont(const GuiFont& f) override { return inner.SelectFont(f); }
        GuiColour SetTextColour(GuiColour c) override { return inner.SetTextColour(c); }
        void DrawText(const std::string& t, const GuiRect& r, TextPlacement pl) override
        {
            inner.DrawText(t, r, pl);
            shell.Trace(r.top == 0 ? "screen-title" : "screen-text", t);
        }
    } tracing(painter, m_Shell);
    m_View.Paint(tracing);
}

void QtViewWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    ReportGeometry();
}

void QtViewWidget::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    ReportGeometry();
}

QtFrameWindow::QtFrameWindow(QtShell& shell, CMainFrame& frame) : m_Shell(shell), m_Frame(frame)
{
    // Closing hides the window but does not delete it, so the shell's pointer stays valid.
    setAttribute(Qt::WA_DeleteOnClose, false);
    resize(1280, 800);
    m_Ribbon = new QtRibbonBar(frame, [this](int id) { RunCommand(id); }, this);
    setMenuWidget(m_Ribbon);
}

// Exceptions are caught here because they must not pass through Qt's signal code. AppExit ends the
// loop without another batch; after any other standard exception the message is printed and the
// batch still runs.
void QtFrameWindow::RunCommand(int id)
{
    try
    {
        if (id != 0)
            m_Frame.Commands().Execute(id);
    }
    catch (const AppExit& e)
    {
        // Exit from the application menu: the toolkit's loop ends with the code.
        QApplication::exit(e.code);
        return;
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "Zivra: %s\n", e.what());
    }
    m_Shell.PumpNow();
}

void QtFrameWindow::SetViewWidget(QtViewWidget* view)
{
    m_ViewWidget = view;
    setCentralWidget(view);
}

// Creates the widgets once, without texts; SyncFromModel fills them in. Separators get no entry in
// m_StatusWidgets, as they have nothing to update.
void QtFrameWindow::RebuildStatusBar()
{
    const StatusBar& model = m_Frame.StatusBarModel();
    QStatusBar* bar = statusBar();
    for (const StatusBar::Element& e : model.Elements())
    {
        QWidget* w = nullptr;
        switch (e.kind)
        {
        case StatusBar::Element::Pane:
            w = new QLabel(bar);
            break;
        case StatusBar::Element::Separator: {
            auto* line = new QFrame(bar);
            line->setFrameShape(QFrame::VLine);
            w = line;
            break;
        }
        case StatusBar::Element::Button: {
            auto* button = new QToolButton(bar);
            // Copied for the handler, which outlives the loop's reference e.
            const int id = e.id;
            QObject::connect(button, &QToolButton::clicked, [this, id] {
                m_Frame.Commands().Execute(id);
                m_Shell.SchedulePump();
            });
            w = button;
            break;
        }
        }
        bar->addPermanentWidget(w);
        if (e.kind != StatusBar::Element::Separator)
            m_StatusWidgets[e.id] = w;
    }
    m_StatusBuilt = true;
}

// Copies the models to the window. The status texts and the placement have revision counters of
// their own and are touched only when these change; the title, the size limits and the view's
// repaint are handled on each call.
void QtFrameWindow::SyncFromModel()
{
    const QString title = QString::fromStdString(m_Frame.Title());
    if (windowTitle() != title)
        setWindowTitle(title);
    m_Shell.Trace("title", m_Frame.Title());

    StatusBar& model = m_Frame.StatusBarModel();
    if (!m_StatusBuilt && model.Created())
        RebuildStatusBar();
    // m_StatusRevision starts at ~0u so that newly built widgets get their texts on the first
    // pass.
    if (m_StatusRevision != model.Revision())
    {
        m_StatusRevision = model.Revision();
        for (const StatusBar::Element& e : model.Elements())
        {
            const auto it = m_StatusWidgets.find(e.id);
            if (e.kind == StatusBar::Element::Separator || it == m_StatusWidgets.end())
                continue;
            const QString text = QString::fromStdString(e.text);
            if (auto* label = dynamic_cast<QLabel*>(it->second))
                label->setText(text);
            else if (auto* button = dynamic_cast<QToolButton*>(it->second))
                button->setText(text);
            it->second->setToolTip(QString::fromStdString(e.tooltip));
            it->second->setEnabled(e.enabled);
            m_Shell.Trace("status " + std::to_string(e.id), e.text + (e.enabled ? "" : " (disabled)"));
        }
    }

    if (m_Ribbon)
        m_Ribbon->SyncFromModel();

    // The limits come before the placement because setGeometry keeps to them. The maximum is never
    // set below the minimum: a maximum of 0 with a minimum of 300 becomes 300.
    const MinMaxInfo mm = m_Frame.QueryMinMaxInfo();
    setMinimumSize(mm.minTrackSize.cx, mm.minTrackSize.cy);
    setMaximumSize(std::max(mm.maxTrackSize.cx, mm.minTrackSize.cx), std::max(mm.maxTrackSize.cy, mm.minTrackSize.cy));

    if (m_PlacementRevision != m_Frame.PlacementRevision())
    {
        m_PlacementRevision = m_Frame.PlacementRevision();
        const WindowPlacement p = m_Frame.GetWindowPlacement();
        // The calls below can raise move, resize and state events at once. With the flag up
        // ReportGeometry ignores them, so half-applied positions do not reach the model.
        m_Applying = true;
        switch (p.show)
        {
        case ShowState::Normal:
            // The window leaves the minimised or maximised state first, so that the rectangle
            // applies to a normal window.
            if (isMinimized() || isMaximized())
                showNormal();
            setGeometry(ToQt(p.normal));
            break;
        case ShowState::Minimised:
            showMinimized();
            break;
        case ShowState::Maximised:
            showMaximized();
            break;
        }
        m_Applying = false;
    }
    if (m_ViewWidget)
        m_ViewWidget->update();
}

// Reports the window's rectangle, without the window manager's border, together with its state and
// the screen it is on now.
void QtFrameWindow::ReportGeometry()
{
    if (m_Applying)
        return;
    const ShowState show = isMinimized() ? ShowState::Minimised : isMaximized() ? ShowState::Maximised : ShowState::Normal;
    m_Frame.OnMoved(ToGui(geometry()), show);
    if (QScreen* s = screen())
        m_Frame.SetDesktopRect(ToGui(s->geometry()));
    // A child widget gets no move event when its top-level window moves, yet its screen position
    // changes, so the frame passes the report on. A minimised window leaves the view's last
    // rectangle in place.
    if (m_ViewWidget && show != ShowState::Minimised)
        m_ViewWidget->ReportGeometry();
}

void QtFrameWindow::closeEvent(QCloseEvent* event)
{
    // The application closes its main window before the loop is told to quit. SetApp must have
    // been called by then, as App() dereferences the pointer.
    m_Shell.App().CloseMainWindow();
    event->accept();
    QApplication::quit();
}

void QtFrameWindow::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    ReportGeometry();
}

void QtFrameWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    ReportGeometry();
}

// Minimising and maximising are reported from here as well, since a change of state need not come
// with a move or resize.
void QtFrameWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        ReportGeometry();
}

QtShell::QtShell()
{
    // The timer fires once per start; PumpNow arms it again with a delay that suits the
    // application's next timer.
    m_Pump.setSingleShot(true);
    QObject::connect(&m_Pump, &QTimer::timeout, [this] { PumpNow(); });
    // An unset or empty variable leaves tracing off, and so does a file that cannot be opened:
    // m_Trace stays null and Trace returns at once.
    if (const char* path = std::getenv("ZIVRA_GUI_TRACE"); path && *path)
        m_Trace = std::fopen(path, "a");
}

QtShell::~QtShell()
{
    // The application object may already be gone when the shell is destroyed.
    if (qApp)
        qApp->removeEventFilter(this);
    if (m_Trace)
        std::fclose(m_Trace);
}

// The desktop rectangle is taken from the primary screen for now; once the window reports its
// geometry, the screen it stands on replaces it.
void QtShell::CreateFrameWindow(CMainFrame& frame)
{
    m_FrameWindow = new QtFrameWindow(*this, frame);
    if (QScreen* s = QGuiApplication::primaryScreen())
        frame.SetDesktopRect(ToGui(s->geometry()));
}

// The widget is put into the frame before winId is asked for, so the handle given to the view
// belongs to a widget that already has its parent. The frame window therefore has to be created
// first.
void QtShell::CreateViewWindow(CZivraView& view)
{
    auto* widget = new QtViewWidget(*this, view);
    if (m_FrameWindow)
        m_FrameWindow->SetViewWidget(widget);
    // The native window exists from here on; the engine is parented to it.
    view.SetNativeWindow(static_cast<unsigned long>(widget->winId()));
    Trace("view", std::to_string(view.NativeWindow()));
}

void QtShell::ShowFrame(CMainFrame& frame)
{
    if (!m_FrameWindow)
        return;
    // Title, size limits and placement are applied before the window appears.
    m_FrameWindow->SyncFromModel();
    if (frame.GetWindowPlacement().show == ShowState::Maximised)
        m_FrameWindow->showMaximized();
    else
        m_FrameWindow->show();
}

void QtShell::StartPumping()
{
    // Installed on the application, the filter sees the events of the program's windows and
    // widgets before they do.
    qApp->installEventFilter(this);
    SchedulePump();
}

void QtShell::SchedulePump()
{
    // A batch that is already due is left alone. One waiting longer, say another 400 ms, is
    // brought forward to the next turn of the event loop.
    if (!m_Pump.isActive() || m_Pump.remainingTime() > 0)
        m_Pump.start(0);
}

// A nested call, for example from a signal raised while the widgets are synced, returns at once;
// the outer call arms the timer. After AppExit the timer is not armed again.
void QtShell::PumpNow()
{
    if (!m_App || m_Pumping)
        return;
    m_Pumping = true;
    int timers = 0;
    try
    {
        timers = m_App->Pump();
    }
    catch (const AppExit& e)
    {
        m_Pumping = false;
        QApplication::exit(e.code);
        return;
    }
    catch (const std::exception& e)
    {
        // Nothing may unwind through the toolkit's event loop; the next batch tries again.
        std::fprintf(stderr, "Zivra: %s\n", e.what());
    }
    if (timers > 0)
    {
        m_TimerRuns += timers;
        // The running total is traced, not the count of this batch, so a line is written each time
        // timers have run.
        Trace("timers", std::to_string(m_TimerRuns));
    }
    if (m_FrameWindow)
        m_FrameWindow->SyncFromModel();
    // Lowered only after the sync, so that signals from the widgets cannot start a second batch
    // inside this one.
    m_Pumping = false;
    // Waits at most a second: a delay of 250 is used as it is, while 5000 and a negative value,
    // meaning no timer, both become 1000.
    const int64_t next = m_App->NextTimerDelay();
    // A modal dialog holds the batch: look again shortly.
    m_Pump.start(m_App->InModal() ? 50 : static_cast<int>(next < 0 ? 1000 : std::min<int64_t>(next, 1000)));
}

bool QtShell::eventFilter(QObject* watched, QEvent* event)
{
    // The frame's accelerators. A key reaches the window first and then its widgets, so it is taken
    // at the window, once; an open popup keeps its own Esc.
    if (event->type() == QEvent::KeyPress && watched->isWindowType() && m_FrameWindow &&
        !QApplication::activePopupWidget())
    {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Esc counts only without modifiers; the keypad flag is ignored.
        if (key->key() == Qt::Key_Escape && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier)
        {
            bool taken = false;
            try
            {
                taken = m_App && m_App->MainFrame() && m_App->MainFrame()->Commands().TranslateAccelerator("Esc");
            }
            catch (const AppExit& e)
            {
                QApplication::exit(e.code);
                return true;
            }
            if (taken)
            {
                // The batch runs at once, and returning true keeps the key from the widgets. An
                // Esc that no command took goes on as usual.
                PumpNow();
                return true;
            }
        }
    }
    // These events may change what the program has to show. The batch is only scheduled, so the
    // widgets handle the event first.
    switch (event->type())
    {
    case QEvent::MouseButtonRelease:
    case QEvent::KeyRelease:
    case QEvent::Resize:
        SchedulePump();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

// Writes a line of kind, tab and text. Repeats of the last text of the same kind are dropped,
// except for fills and the screen kinds, where each painting is recorded. A new kind starts with
// an empty last text, so an empty first title is not written.
void QtShell::Trace(const std::string& kind, const std::string& text)
{
    if (!m_Trace)
        return;
    auto& last = m_LastTraced[kind];
    if (last == text && kind.rfind("screen", 0) != 0 && kind != "fill")
        return;
    last = text;
    std::string escaped;
    // Line breaks are escaped so that a record stays on one line.
    for (char c : text)
        escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
    std::fprintf(m_Trace, "%s\t%s\n", kind.c_str(), escaped.c_str());
    // Flushed line by line, so the file is current while the program runs and after a crash.
    std::fflush(m_Trace);
}
