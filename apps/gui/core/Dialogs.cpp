/*
 * Stands in for real dialogs by recording each request and answering from queues, and converts
 * file filters to the toolkit's form. Each dialog method builds a Shown record, logs it, stores it
 * and only then takes an answer, so a dialog is on record even when no answer was queued. Answers
 * and paths have separate queues, each used up from the front.
 */
#include "Dialogs.h"

#include <cstdio>

int ScriptedDialogs::MessageBox(const std::string& text, const std::string& caption, MessageIcon icon,
                                MessageButtons buttons)
{
    Shown s{"message", caption, text, icon, {}};
    // Logging comes before the move, which would leave the record's texts unspecified.
    Log(s);
    shown.push_back(std::move(s));
    if (!m_Answers.empty())
    {
        const int a = m_Answers.front();
        m_Answers.pop_front();
        return a;
    }
    // With no queued answer, OkCancel gets OK just as a plain message does; only YesNo differs.
    return buttons == MessageButtons::YesNo ? kAnswerYes : kAnswerOk;
}

void ScriptedDialogs::About(const AboutContent& content)
{
    Shown s{"about", content.caption, content.productDetails, MessageIcon::None, content};
    Log(s);
    shown.push_back(std::move(s));
}

void ScriptedDialogs::FatalError(const std::string& caption, const std::string& text, const std::string& notice)
{
    Shown s{"fatal", caption, text + "\n" + notice, MessageIcon::Error, {}};
    Log(s);
    shown.push_back(std::move(s));
}

std::optional<std::string> ScriptedDialogs::NextPath()
{
    // An empty queue and a queued empty path look the same to the caller: both mean the user
    // cancelled.
    if (m_Paths.empty())
        return std::nullopt;
    auto p = std::move(m_Paths.front());
    m_Paths.pop_front();
    return p;
}

std::optional<std::string> ScriptedDialogs::OpenFile(const std::string& title, const std::string& filter)
{
    Shown s{"open", title, filter, MessageIcon::None, {}};
    Log(s);
    shown.push_back(std::move(s));
    return NextPath();
}

std::optional<std::string> ScriptedDialogs::SaveFile(const std::string& title, const std::string& filter)
{
    Shown s{"save", title, filter, MessageIcon::None, {}};
    Log(s);
    shown.push_back(std::move(s));
    return NextPath();
}

void ScriptedDialogs::Log(const Shown& s) const
{
    if (m_LogPath.empty())
        return;
    std::FILE* f = std::fopen(m_LogPath.c_str(), "a");
    if (!f)
        return;
    // Line breaks and tabs inside a text are escaped because they separate the records and fields
    // of the log.
    auto escaped = [](const std::string& t) {
        std::string out;
        for (char c : t)
        {
            if (c == '\n')
                out += "\\n";
            else if (c == '\r')
                out += "\\r";
            else if (c == '\t')
                out += "\\t";
            else
                out += c;
        }
        return out;
    };
    std::fprintf(f, "%s\t%s\t%s\n", s.kind.c_str(), escaped(s.caption).c_str(), escaped(s.text).c_str());
    std::fclose(f);
}

std::string QtStyleFileFilter(const std::string& filter)
{
    // "name|pattern|name|pattern||": pairs of texts between bars, ended by an empty one.
    std::vector<std::string> parts;
    size_t start = 0;
    // The bound includes size() so that a filter ending in a bar yields one last empty part, which
    // ends the loop.
    while (start <= filter.size())
    {
        const size_t bar = filter.find('|', start);
        const std::string part = filter.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        if (part.empty())
            break;
        parts.push_back(part);
        if (bar == std::string::npos)
            break;
        start = bar + 1;
    }
    std::string out;
    for (size_t i = 0; i < parts.size(); i += 2)
    {
        std::string name = parts[i];
        // "Logs|*.csv;*.txt" becomes "Logs (*.csv *.txt)". A name that already has a bracket is
        // kept as it is, and so is a last name without a pattern.
        if (i + 1 < parts.size() && name.find('(') == std::string::npos)
        {
            std::string patterns = parts[i + 1];
            for (char& c : patterns)
                if (c == ';')
                    c = ' ';
            name += " (" + patterns + ")";
        }
        out += (out.empty() ? "" : ";;") + name;
    }
    return out;
}
