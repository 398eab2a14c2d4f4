/*
 * Decides whether a command may run and what its control shows. Accelerators go through Execute,
 * and Execute through Update, so a disabled control's command cannot be started by its key either.
 */
#include "CommandRouter.h"

bool CommandRouter::Execute(int id)
{
    const auto it = m_Commands.find(id);
    if (it == m_Commands.end() || !Update(id).enabled)
        return false;
    // A copy: the handler may replace its own entry.
    CommandHandler handler = it->second;
    // An empty handler still counts as a command: nothing runs, but the result is true.
    if (handler)
        handler();
    return true;
}

CommandUi CommandRouter::Update(int id) const
{
    CommandUi ui;
    ui.enabled = HasCommand(id);
    if (const auto it = m_Updates.find(id); it != m_Updates.end() && it->second)
        it->second(ui);
    return ui;
}

bool CommandRouter::TranslateAccelerator(const std::string& key)
{
    const auto it = m_Accelerators.find(key);
    return it != m_Accelerators.end() && Execute(it->second);
}
