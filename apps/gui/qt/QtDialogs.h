/*
 * Declares the Qt version of IDialogs, whose calls share a single parent window.
 */
#pragma once
// The framework's dialogs shown with Qt Widgets.

#include <Dialogs.h>

// A forward declaration is enough for a pointer and spares users of this header the Qt includes.
class QWidget;

class QtDialogs final : public IDialogs
{
public:
    // The window is not owned: it must outlive its use here, or be replaced by null first.
    void SetParent(QWidget* parent) { m_Parent = parent; }

    int MessageBox(const std::string& text, const std::string& caption, MessageIcon icon, MessageButtons buttons) override;
    void About(const AboutContent& content) override;
    void FatalError(const std::string& caption, const std::string& text, const std::string& notice) override;
    std::optional<std::string> OpenFile(const std::string& title, const std::string& filter) override;
    std::optional<std::string> SaveFile(const std::string& title, const std::string& filter) override;

private:
    QWidget* m_Parent = nullptr;
};
