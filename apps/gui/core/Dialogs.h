#pragma once
// Message boxes and dialogs as the program asks for them. The front-end shows them with its
// toolkit; tests (and the multi-process tests, through ZIVRA_DIALOG_SCRIPT) answer them from a script.

#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

enum class MessageIcon
{
    None,
    Information,
    Warning,
    Error,
};

enum class MessageButtons
{
    Ok,
    OkCancel,
    YesNo,
};

// Answers, with the numbers the class library gave them.
enum DialogAnswer
{
    kAnswerOk = 1,
    kAnswerCancel = 2,
    kAnswerYes = 6,
    kAnswerNo = 7,
};

struct AboutContent
{
    std::string caption;
    std::string productDetails;                               // the multi-line text
    std::pair<std::string, std::string> columns;              // the headers of the report list
    std::vector<std::pair<std::string, std::string>> rows;    // name, version
};

class IDialogs
{
public:
    virtual ~IDialogs() = default;
    virtual int MessageBox(const std::string& text, const std::string& caption, MessageIcon icon, MessageButtons buttons) = 0;
    virtual void About(const AboutContent& content) = 0;
    virtual void FatalError(const std::string& caption, const std::string& text, const std::string& notice) = 0;
    // A chosen path, or nothing when the user cancels.
    virtual std::optional<std::string> OpenFile(const std::string& title, const std::string& filter) = 0;
    virtual std::optional<std::string> SaveFile(const std::string& title, const std::string& filter) = 0;
};

// A filter of the class library's form ("Text Files (*.txt)|*.txt||") in the toolkit's form
// ("Text Files (*.txt)", entries joined by ";;").
std::string QtStyleFileFilter(const std::string& filter);

// Answers from a queue (the default answer when it runs dry) and keeps what was shown. With a log
// path every dialog is also appended there as one line: "<kind>\t<caption>\t<text>", line feeds
// written as "\n".
class ScriptedDialogs final : public IDialogs
{
public:
    struct Shown
    {
        std::string kind; // "message", "about", "fatal", "open", "save"
        std::string caption;
        std::string text;
        MessageIcon icon = MessageIcon::None;
        AboutContent about;
    };

    explicit ScriptedDialogs(std::string logPath = {}) : m_LogPath(std::move(logPath)) {}

    void QueueAnswer(int answer) { m_Answers.push_back(answer); }
    void QueuePath(std::optional<std::string> path) { m_Paths.push_back(std::move(path)); }

    int MessageBox(const std::string& text, const std::string& caption, MessageIcon icon, MessageButtons buttons) override;
    void About(const AboutContent& content) override;
    void FatalError(const std::string& caption, const std::string& text, const std::string& notice) override;
    std::optional<std::string> OpenFile(const std::string& title, const std::string& filter) override;
    std::optional<std::string> SaveFile(const std::string& title, const std::string& filter) override;

    std::vector<Shown> shown;

private:
    void Log(const Shown& s) const;
    std::optional<std::string> NextPath();

    std::string m_LogPath;
    std::deque<int> m_Answers;
    std::deque<std::optional<std::string>> m_Paths;
};
