#pragma once
// Command routing: a control's id leads to its command handler and to its update handler. A control
// with no command handler is shown disabled; an update handler may then change what it shows.

#include <functional>
#include <map>
#include <optional>
#include <string>

// What an update handler decides about one control.
struct CommandUi
{
    bool enabled = true;
    bool checked = false;
    bool radio = false;
    std::optional<std::string> text; // set when the handler gives the control a text
};

class CommandRouter
{
public:
    using CommandHandler = std::function<void()>;
    using UpdateHandler = std::function<void(CommandUi&)>;

    void OnCommand(int id, CommandHandler handler) { m_Commands[id] = std::move(handler); }
    void OnUpdate(int id, UpdateHandler handler) { m_Updates[id] = std::move(handler); }

    bool HasCommand(int id) const { return m_Commands.count(id) != 0; }

    // Runs the command of id; false when there is none or its control is disabled.
    bool Execute(int id);

    // The state of id's control: disabled without a command handler, then the update handler's say.
    CommandUi Update(int id) const;

    // Accelerators: a key text such as "Ctrl+O" runs a command.
    void AddAccelerator(const std::string& key, int id) { m_Accelerators[key] = id; }
    bool TranslateAccelerator(const std::string& key);

private:
    std::map<int, CommandHandler> m_Commands;
    std::map<int, UpdateHandler> m_Updates;
    std::map<std::string, int> m_Accelerators;
};
