/*
 * Shows the framework's dialogs with Qt Widgets. Each call builds its dialog, runs it modally and
 * returns only once the user has closed it. Strings are converted to QString on the way in, and
 * paths back to std::string on the way out. The dialogs belong to the window given to SetParent,
 * or to none when it was not called.
 */
#include "QtDialogs.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace
{
QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}
} // namespace

// Translates the icon and the button set to Qt's, and the pressed button back to one of the
// kAnswer values.
int QtDialogs::MessageBox(const std::string& text, const std::string& caption, MessageIcon icon, MessageButtons buttons)
{
    QMessageBox box(m_Parent);
    box.setWindowTitle(Q(caption));
    box.setText(Q(text));
    switch (icon)
    {
    case MessageIcon::None:
        box.setIcon(QMessageBox::NoIcon);
        break;
    case MessageIcon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case MessageIcon::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case MessageIcon::Error:
        box.setIcon(QMessageBox::Critical);
        break;
    }
    switch (buttons)
    {
    case MessageButtons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case MessageButtons::OkCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    case MessageButtons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    }
    // Escape counts as Cancel where there is a Cancel button and as No in a Yes/No box. With a
    // lone Ok button it ends in the default case, like Ok itself.
    switch (box.exec())
    {
    case QMessageBox::Cancel:
        return kAnswerCancel;
    case QMessageBox::Yes:
        return kAnswerYes;
    case QMessageBox::No:
        return kAnswerNo;
    default:
        return kAnswerOk;
    }
}

// Shows the product details as read-only text above a two-column table of names and versions.
void QtDialogs::About(const AboutContent& content)
{
    QDialog dialog(m_Parent);
    dialog.setWindowTitle(Q(content.caption));
    // The layout hands the widgets added to it to the dialog as children, so they are freed with
    // it when the function returns and need no delete.
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("Product Details:")));
    auto* details = new QPlainTextEdit(Q(content.productDetails));
    details->setReadOnly(true);
    layout->addWidget(details);
    layout->addWidget(new QLabel(QStringLiteral("System Details:")));
    auto* list = new QTreeWidget;
    list->setRootIsDecorated(false);
    list->setHeaderLabels({Q(content.columns.first), Q(content.columns.second)});
    for (const auto& [name, version] : content.rows)
        list->addTopLevelItem(new QTreeWidgetItem(QStringList{Q(name), Q(version)}));
    // The first column gets 35 percent of the 400 pixel minimum width set below: 35 * 400 / 100 =
    // 140.
    list->header()->resizeSection(0, 35 * 400 / 100);
    list->setMinimumWidth(400);
    layout->addWidget(list);
    auto* ok = new QDialogButtonBox(QDialogButtonBox::Ok);
    QObject::connect(ok, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    layout->addWidget(ok);
    dialog.exec();
}

// Puts the error text in a scrolling box and the notice in a wrapped label under it, so a long
// text does not stretch the window.
void QtDialogs::FatalError(const std::string& caption, const std::string& text, const std::string& notice)
{
    QDialog dialog(m_Parent);
    dialog.setWindowTitle(Q(caption));
    auto* layout = new QVBoxLayout(&dialog);
    auto* edit = new QPlainTextEdit(Q(text));
    // Read-only text can still be selected and copied, for instance into an error report.
    edit->setReadOnly(true);
    layout->addWidget(edit);
    auto* label = new QLabel(Q(notice));
    label->setWordWrap(true);
    layout->addWidget(label);
    auto* ok = new QDialogButtonBox(QDialogButtonBox::Ok);
    QObject::connect(ok, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    layout->addWidget(ok);
    dialog.exec();
}

// Qt returns an empty path when the user cancels, which becomes nullopt here. The filter is first
// rewritten by QtStyleFileFilter into the form Qt expects.
std::optional<std::string> QtDialogs::OpenFile(const std::string& title, const std::string& filter)
{
    const QString path = QFileDialog::getOpenFileName(m_Parent, Q(title), QString(), Q(QtStyleFileFilter(filter)));
    if (path.isEmpty())
        return std::nullopt;
    return path.toStdString();
}

// Only asks for a name; no file is written. Qt itself asks for confirmation when the chosen file
// already exists.
std::optional<std::string> QtDialogs::SaveFile(const std::string& title, const std::string& filter)
{
    const QString path = QFileDialog::getSaveFileName(m_Parent, Q(title), QString(), Q(QtStyleFileFilter(filter)));
    if (path.isEmpty())
        return std::nullopt;
    return path.toStdString();
}
