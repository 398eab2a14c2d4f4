#pragma once
// The ribbon on screen: the application button with its menu, a tab for each visible category and
// the panels of the active one. Small controls fill columns of three rows; buttons with a picture
// stand in a column of their own. The model is the truth: the widgets are rebuilt when its structure
// changes and brought up to date after every batch; what the user does goes to the model and then
// to the command of the control.

#include <core/RibbonModel.h>

#include <QIcon>
#include <QPixmap>
#include <QWidget>

#include <functional>
#include <map>
#include <vector>

class CMainFrame;
class QHBoxLayout;
class QTabBar;
class QToolButton;

// The picture strips: image n of the small (16 x 16, bitmap 136) or large (32 x 32, bitmap 135)
// strip, and the application button's picture (bitmap 130). Drawn here, from simple shapes.
QPixmap RibbonImage(int index, int size);
QPixmap RibbonApplicationPicture(int size);

class QtRibbonBar final : public QWidget
{
public:
    // runCommand executes a control's command and lets the program catch up afterwards.
    QtRibbonBar(CMainFrame& frame, std::function<void(int)> runCommand, QWidget* parent = nullptr);

    // Rebuilds what changed in the model and copies the control states.
    void SyncFromModel();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Control
    {
        int category;
        int panel;
        int element;
        QWidget* widget;
    };

    void Rebuild();
    void BuildPanels();
    QWidget* MakeControl(const RibbonElement& e, int category, int panel, int element, bool& large);
    RibbonElement* ElementOf(const Control& c);
    void OnTab(int tab);

    CMainFrame& m_Frame;
    std::function<void(int)> m_Run;
    QToolButton* m_AppButton = nullptr;
    QTabBar* m_Tabs = nullptr;
    QWidget* m_PanelArea = nullptr;
    QHBoxLayout* m_PanelLayout = nullptr;
    std::vector<int> m_TabCategory; // category index of each tab
    std::vector<Control> m_Controls;
    std::map<QObject*, int> m_HoverIds;
    unsigned m_Revision = ~0u;
    int m_BuiltCategory = -2;
    bool m_Syncing = false;
};
