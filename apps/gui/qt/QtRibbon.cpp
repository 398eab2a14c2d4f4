/*
 * Turns the frame's ribbon model into Qt widgets and carries user input back to it. SyncFromModel
 * is the way in after a batch: a changed revision makes Rebuild recreate the tabs and BuildPanels
 * the controls, then the current states are copied onto the widgets. In the other direction a
 * control's signal handler writes a new value into the model through ElementOf, where there is
 * one, and then passes the command id to m_Run. m_Syncing is raised while tabs or states are set
 * from the model, so that the resulting signals are not taken for user input.
 */
#include "QtRibbon.h"

#include <CMainFrame.h>

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QSlider>
#include <QSpinBox>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace
{
QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

// The class library's tab colours by code; 0 is the style's own.
QColor TabColour(int code)
{
    switch (code)
    {
    case 4:
        return QColor(0x3c, 0xa0, 0x3c); // green
    case 6:
        return QColor(0x4b, 0x3c, 0xa0); // indigo
    default:
        return QColor();
    }
}

// "&About" shows "About" with an underlined A in Qt too; a single ampersand is kept as it is.
QString Caption(const std::string& s)
{
    return Q(s);
}
} // namespace

QPixmap RibbonImage(int index, int size)
{
    // A rounded tile in one of eight hues with a simple glyph; the glyph's shape changes with the
    // index, so neighbouring images stay distinct.
    QPixmap pix(size, size);
    // A new QPixmap has undefined content, so it is cleared before the painter opens on it.
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    // The hue repeats after eight images and the glyph after four. Index 10 gives 450 % 360 = 90
    // and glyph 10 % 4 = 2, the diagonal cross; index 8 looks the same as index 0.
    const QColor tile = QColor::fromHsv((index * 45) % 360, 140, 200);
    p.setBrush(tile);
    p.setPen(tile.darker(150));
    const qreal m = size / 10.0;
    p.drawRoundedRect(QRectF(m, m, size - 2 * m, size - 2 * m), size / 6.0, size / 6.0);
    // The tile brush stays selected, so the circle and the square below appear as white outlines
    // on the tile. The pen is 1.6 wide at size 16 and 3.2 at size 32.
    p.setPen(QPen(Qt::white, std::max(1.0, size / 10.0)));
    const QRectF inner(size * 0.3, size * 0.3, size * 0.4, size * 0.4);
    switch (index % 4)
    {
    case 0:
        p.drawEllipse(inner);
        break;
    case 1:
        p.drawRect(inner);
        break;
    case 2:
        p.drawLine(inner.topLeft(), inner.bottomRight());
        p.drawLine(inner.bottomLeft(), inner.topRight());
        break;
    default:
        p.drawLine(QPointF(inner.left(), inner.center().y()), QPointF(inner.right(), inner.center().y()));
        p.drawLine(QPointF(inner.center().x(), inner.top()), QPointF(inner.center().x(), inner.bottom()));
        break;
    }
    return pix;
}

QPixmap RibbonApplicationPicture(int size)
{
    QPixmap pix(size, size);
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x20, 0x50, 0x90));
    p.setPen(Qt::NoPen);
    // The margin of one pixel keeps the smoothed edge of the disc inside the pixmap.
    p.drawEllipse(QRectF(1, 1, size - 2, size - 2));
    // A waveform trace across the disc.
    p.setPen(QPen(QColor(0x80, 0xff, 0x80), std::max(1.5, size / 16.0)));
    // Nine points zigzag from 15 % to 85 % of the width, even ones low and odd ones high, as y
    // grows downwards. At size 32 the first is (4.8, 20.8), the second (7.6, 11.2) and the last
    // (27.2, 20.8).
    QPolygonF trace;
    for (int i = 0; i <= 8; ++i)
        trace << QPointF(size * (0.15 + 0.7 * i / 8.0), size * (i % 2 ? 0.35 : 0.65));
    p.drawPolyline(trace);
    return pix;
}

// Creates the parts that stay for the life of the bar. Tabs, panels and the application menu are
// missing until the first SyncFromModel finds a created model. The frame is kept by reference and
// must outlive the bar.
QtRibbonBar::QtRibbonBar(CMainFrame& frame, std::function<void(int)> runCommand, QWidget* parent)
    : QWidget(parent), m_Frame(frame), m_Run(std::move(runCommand))
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(2, 2, 2, 2);
    outer->setSpacing(0);
    auto* top = new QHBoxLayout;
    m_AppButton = new QToolButton(this);
    m_AppButton->setPopupMode(QToolButton::InstantPopup);
    m_AppButton->setIconSize(QSize(32, 32));
    top->addWidget(m_AppButton);
    m_Tabs = new QTabBar(this);
    m_Tabs->setObjectName("ribbonTabs");
    m_Tabs->setExpanding(false);
    top->addWidget(m_Tabs, 1);
    outer->addLayout(top);
    // The area itself is kept; BuildPanels replaces just the contents of its layout.
    m_PanelArea = new QWidget(this);
    m_PanelLayout = new QHBoxLayout(m_PanelArea);
    m_PanelLayout->setContentsMargins(2, 2, 2, 2);
    outer->addWidget(m_PanelArea);
    QObject::connect(m_Tabs, &QTabBar::currentChanged, [this](int tab) { OnTab(tab); });
}

void QtRibbonBar::OnTab(int tab)
{
    // Qt reports tab -1 when the last tab goes. Hidden categories have no tab, so the position has
    // to be translated: with category 1 of three hidden, m_TabCategory is {0, 2} and tab 1 means
    // category 2.
    if (m_Syncing || tab < 0 || tab >= static_cast<int>(m_TabCategory.size()))
        return;
    // Picking a tab makes its category the active one; the frame's refresh acts on it.
    m_Frame.Ribbon().SetActiveCategory(m_TabCategory[static_cast<size_t>(tab)]);
    // Id 0 stands for no command: the callback just runs a batch, and the sync after it rebuilds
    // the panels if the model's revision has moved.
    m_Run(0);
}

// Recreates the tabs from the model and then the panels of the active category. It lowers
// m_Syncing before it returns, so a caller that needs the flag has to raise it again.
void QtRibbonBar::Rebuild()
{
    const RibbonModel& model = m_Frame.Ribbon();
    const RibbonApplicationMenu& menu = model.ApplicationMenu();
    m_AppButton->setIcon(QIcon(RibbonApplicationPicture(menu.width > 0 ? menu.width : 32)));
    m_AppButton->setFixedSize(std::max(menu.width, 24), std::max(menu.height, 24));
    m_AppButton->setToolTip(Q(menu.tooltip));
    // The menu is built on the first rebuild and kept by later ones.
    if (!m_AppButton->menu())
    {
        auto* m = new QMenu(m_AppButton);
        m->setTitle(Q(menu.mainCategory));
        for (const auto* list : {&menu.elements, &menu.bottomElements})
            for (const RibbonElement& e : *list)
            {
                if (e.kind == RibbonKind::Separator)
                {
                    m->addSeparator();
                    continue;
                }
                // The id is copied for the handler, which runs long after the loop's reference e
                // has gone.
                const int id = e.id;
                QAction* a = m->addAction(QIcon(RibbonImage(e.image, 16)), Caption(e.caption));
                QObject::connect(a, &QAction::triggered, [this, id] { m_Run(id); });
            }
        m_AppButton->setMenu(m);
    }

    // Removing, adding and selecting tabs all emit currentChanged. Without the flag OnTab would
    // take these for clicks and move the model's active category while the tabs are being
    // replaced.
    m_Syncing = true;
    while (m_Tabs->count() > 0)
        m_Tabs->removeTab(0);
    m_TabCategory.clear();
    for (int i = 0; i < model.CategoryCount(); ++i)
    {
        const RibbonCategory& c = model.Category(i);
        if (!c.visible)
            continue;
        const int tab = m_Tabs->addTab(Q(c.name));
        // An invalid colour means the code has none of its own, and the tab keeps the style's text
        // colour.
        if (const QColor colour = TabColour(c.colour); colour.isValid())
            m_Tabs->setTabTextColor(tab, colour);
        m_TabCategory.push_back(i);
        if (i == model.ActiveCategory())
            m_Tabs->setCurrentIndex(tab);
    }
    m_Syncing = false;
    BuildPanels();
}

// Discards the old controls and lays out the active category. m_Controls and m_HoverIds are
// emptied first because they refer to widgets that are about to go.
void QtRibbonBar::BuildPanels()
{
    // Every hovered widget belongs to a panel: the map goes with them.
    m_HoverIds.clear();
    m_Frame.Ribbon().SetPointerOver(0);
    m_Controls.clear();
    while (QLayoutItem* item = m_PanelLayout->takeAt(0))
    {
        // A rebuild can start inside a signal of one of these widgets, through its command and the
        // batch that follows, so deletion waits for the event loop. The item of the trailing
        // stretch has no widget; deleting a layout item does not delete the widget it holds.
        if (QWidget* w = item->widget())
            w->deleteLater();
        delete item;
    }
    const RibbonModel& model = m_Frame.Ribbon();
    const int active = model.ActiveCategory();
    m_BuiltCategory = active;
    // Without a valid active category the area stays empty.
    if (active < 0 || active >= model.CategoryCount())
        return;
    const RibbonCategory& category = model.Category(active);
    for (size_t p = 0; p < category.panels.size(); ++p)
    {
        const RibbonPanel& panel = category.panels[p];
        auto* box = new QGroupBox(Q(panel.name), m_PanelArea);
        box->setAlignment(Qt::AlignHCenter);
        auto* grid = new QGridLayout(box);
        grid->setContentsMargins(4, 2, 4, 2);
        grid->setSpacing(2);
        // The next free cell of the grid. Four small controls take rows 0 to 2 of column 0 and row
        // 0 of column 1; a large button after them goes to column 2 across three rows, and the
        // next control starts in column 3.
        int column = 0;
        int row = 0;
        for (size_t i = 0; i < panel.elements.size(); ++i)
        {
            const RibbonElement& e = panel.elements[i];
            if (e.kind == RibbonKind::Separator)
            {
                // A partly filled column is closed first. When row is 0 the column is still
                // unused, since a full one has already moved it on.
                if (row > 0)
                    ++column;
                auto* line = new QFrame(box);
                line->setFrameShape(QFrame::VLine);
                grid->addWidget(line, 0, column++, 3, 1);
                row = 0;
                continue;
            }
            bool large = false;
            QWidget* w = MakeControl(e, active, static_cast<int>(p), static_cast<int>(i), large);
            if (large)
            {
                if (row > 0)
                    ++column;
                grid->addWidget(w, 0, column++, 3, 1);
                row = 0;
            }
            else
            {
                grid->addWidget(w, row, column);
                if (++row == 3)
                {
                    row = 0;
                    ++column;
                }
            }
        }
        m_PanelLayout->addWidget(box);
    }
    // The stretch takes the spare width and keeps the panels at the left.
    m_PanelLayout->addStretch(1);
}

// Creates the widget for one element, connects its signals and records it in m_Controls. The
// caller passes large as false; it is set only for buttons with a picture. Combo and edit boxes
// come back inside a holder widget together with their caption.
QWidget* QtRibbonBar::MakeControl(const RibbonElement& e, int category, int panel, int element, bool& large)
{
    QWidget* w = nullptr;
    const int id = e.id;
    // The place this control will take in m_Controls. The handlers below capture it, so exactly
    // one entry must be added per call, at the end.
    const size_t index = m_Controls.size();
    switch (e.kind)
    {
    case RibbonKind::Button: {
        auto* b = new QToolButton(m_PanelArea);
        b->setText(Caption(e.caption));
        if (e.image >= 0)
        {
            b->setIcon(QIcon(RibbonImage(e.image, 32)));
            b->setIconSize(QSize(32, 32));
            b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
            large = true;
        }
        QObject::connect(b, &QToolButton::clicked, [this, id] { m_Run(id); });
        w = b;
        break;
    }
    case RibbonKind::CheckBox: {
        auto* c = new QCheckBox(Caption(e.caption), m_PanelArea);
        // The model decides the check state; a click only runs the command.
        QObject::connect(c, &QCheckBox::clicked, [this, id] { m_Run(id); });
        w = c;
        break;
    }
    case RibbonKind::ComboBox: {
        auto* holder = new QWidget(m_PanelArea);
        auto* h = new QHBoxLayout(holder);
        h->setContentsMargins(0, 0, 0, 0);
        if (!e.caption.empty())
            h->addWidget(new QLabel(Q(e.caption), holder));
        auto* c = new QComboBox(holder);
        c->setObjectName(QString("combo%1").arg(id));
        c->setMinimumWidth(e.width);
        h->addWidget(c);
        // Qt emits activated for a user's choice but not for changes made by code, so filling the
        // list in SyncFromModel runs no command. The model gets the item before the command runs,
        // so that the command sees the new selection.
        QObject::connect(c, qOverload<int>(&QComboBox::activated), [this, index, id](int item) {
            if (RibbonElement* el = ElementOf(m_Controls[index]))
                el->SelectItem(item);
            m_Run(id);
        });
        // The combo box is registered itself, as it covers its part of the holder; the holder gets
        // the same id further down.
        m_HoverIds[c] = id;
        c->installEventFilter(this);
        w = holder;
        break;
    }
    case RibbonKind::Slider: {
        auto* s = new QSlider(Qt::Horizontal, m_PanelArea);
        s->setMinimumWidth(e.width);
        // The model may give its limits in either order: rangeMin 100 and rangeMax 0 become 0 to
        // 100. Qt would otherwise reduce the range to the single value 100. Range and value are
        // set before the signal is connected, so they run no command.
        s->setRange(std::min(e.rangeMin, e.rangeMax), std::max(e.rangeMin, e.rangeMax));
        s->setValue(e.position);
        // Unlike the combo box's signal, valueChanged also fires for setValue calls from code,
        // hence the check of m_Syncing.
        QObject::connect(s, &QSlider::valueChanged, [this, index, id](int value) {
            if (m_Syncing)
                return;
            if (RibbonElement* el = ElementOf(m_Controls[index]))
                el->SetPosition(value);
            m_Run(id);
        });
        w = s;
        break;
    }
    case RibbonKind::EditBox: {
        auto* holder = new QWidget(m_PanelArea);
        auto* h = new QHBoxLayout(holder);
        h->setContentsMargins(0, 0, 0, 0);
        if (!e.caption.empty())
            h->addWidget(new QLabel(Q(e.caption), holder));
        auto* edit = new QLineEdit(Q(e.text), holder);
        edit->setMinimumWidth(e.width);
        h->addWidget(edit);
        // Comes on Return and also when the field loses the focus, so text is handed over when the
        // user moves on to another control.
        QObject::connect(edit, &QLineEdit::editingFinished, [this, index, id, edit] {
            if (RibbonElement* el = ElementOf(m_Controls[index]))
                el->text = edit->text().toStdString();
            m_Run(id);
        });
        w = holder;
        break;
    }
    case RibbonKind::Label:
        w = new QLabel(Q(e.caption), m_PanelArea);
        break;
    case RibbonKind::Separator:
        break;
    }
    // Id 0 tells the model that the pointer is over nothing, so elements with that id are not
    // tracked.
    if (w && id != 0 && !m_HoverIds.count(w))
    {
        m_HoverIds[w] = id;
        w->installEventFilter(this);
    }
    m_Controls.push_back({category, panel, element, w});
    return w;
}

// Finds the element afresh at each use. Indices are stored instead of pointers, because a pointer
// into the model's lists could dangle after a change of structure. Null means that the indices no
// longer fit the model.
RibbonElement* QtRibbonBar::ElementOf(const Control& c)
{
    RibbonModel& model = m_Frame.Ribbon();
    if (c.category < 0 || c.category >= model.CategoryCount())
        return nullptr;
    RibbonCategory& cat = model.Category(c.category);
    if (c.panel < 0 || c.panel >= static_cast<int>(cat.panels.size()))
        return nullptr;
    RibbonPanel& panel = cat.panels[static_cast<size_t>(c.panel)];
    if (c.element < 0 || c.element >= static_cast<int>(panel.elements.size()))
        return nullptr;
    return &panel.elements[static_cast<size_t>(c.element)];
}

void QtRibbonBar::SyncFromModel()
{
    const RibbonModel& model = m_Frame.Ribbon();
    if (!model.Created())
        return;
    // m_Revision starts at ~0u, a value the model is not expected to have, so the first sync
    // builds everything.
    if (m_Revision != model.Revision())
    {
        m_Revision = model.Revision();
        Rebuild();
    }
    // Rebuild has lowered the flag again, and the slider's setValue below would otherwise run its
    // command.
    m_Syncing = true;
    for (const Control& c : m_Controls)
    {
        const RibbonElement* e = ElementOf(c);
        if (!e || !c.widget)
            continue;
        // Labels stay enabled so that their text is not greyed.
        c.widget->setEnabled(e->enabled || e->kind == RibbonKind::Label);
        if (auto* b = dynamic_cast<QToolButton*>(c.widget))
        {
            b->setText(Caption(e->caption));
            // A button is checkable only while the model has it checked. A click on an unchecked
            // one therefore does not leave it pressed down.
            b->setCheckable(e->checked);
            b->setChecked(e->checked);
        }
        else if (auto* box = dynamic_cast<QCheckBox*>(c.widget))
        {
            // The box toggles itself on a click; this puts it back to what the model says.
            box->setChecked(e->checked);
        }
        else if (auto* label = dynamic_cast<QLabel*>(c.widget))
        {
            label->setText(Q(e->caption));
        }
        else if (auto* slider = dynamic_cast<QSlider*>(c.widget))
        {
            slider->setValue(e->position);
        }
        else if (auto* combo = c.widget->findChild<QComboBox*>())
        {
            // The list is refilled only if its length or a text differs, which spares an unchanged
            // combo box a clear and refill at each batch.
            bool same = combo->count() == static_cast<int>(e->items.size());
            for (int i = 0; same && i < combo->count(); ++i)
                same = combo->itemText(i).toStdString() == e->items[static_cast<size_t>(i)].text;
            if (!same)
            {
                combo->clear();
                for (const RibbonComboItem& item : e->items)
                    combo->addItem(Q(item.text));
            }
            combo->setCurrentIndex(e->selection);
        }
        else if (auto* edit = c.widget->findChild<QLineEdit*>(); edit && !edit->hasFocus())
        {
            // A field with the focus is skipped, so that a batch does not overwrite what the user
            // is typing.
            edit->setText(Q(e->text));
        }
    }
    m_Syncing = false;
}

// Tells the model which control the pointer is over, by id, and 0 when it leaves. The event itself
// still goes on to the widget.
bool QtRibbonBar::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Enter || event->type() == QEvent::Leave)
        if (const auto it = m_HoverIds.find(watched); it != m_HoverIds.end())
            m_Frame.Ribbon().SetPointerOver(event->type() == QEvent::Enter ? it->second : 0);
    return QWidget::eventFilter(watched, event);
}
