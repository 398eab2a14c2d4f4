/*
 * Gives the program its strings, modal message boxes, timers and idle work. The front-end calls
 * Pump, which fires the timers that are due and then runs the idle clients; NextTimerDelay tells
 * how long until the next one. While a modal scope is open, both timers and idle work rest.
 */
#include "AppBase.h"

#include <algorithm>

AppBase::AppBase(IGuiClock& clock, IDialogs& dialogs) : m_Clock(clock), m_Dialogs(dialogs) {}

std::string AppBase::JoinArguments(int argc, const char* const* argv)
{
    std::string line;
    for (int i = 1; i < argc; ++i)
    {
        if (i > 1)
            line += ' ';
        line += argv[i] ? argv[i] : "";
    }
    return line;
}

void AppBase::ExitProcess(int code)
{
    m_ExitCode = code;
    // Leaves by exception, so the stack unwinds up to whoever catches AppExit.
    throw AppExit{code};
}

void AppBase::AddStrings(const std::map<int, std::string>& strings)
{
    // A text added later replaces an earlier one with the same id.
    for (const auto& [id, text] : strings)
        m_Strings[id] = text;
}

std::string AppBase::LoadString(int id) const
{
    const auto it = m_Strings.find(id);
    return it == m_Strings.end() ? std::string() : it->second;
}

int AppBase::MessageBox(const std::string& text, const std::string& caption, MessageIcon icon, MessageButtons buttons)
{
    ModalScope modal(*this);
    return m_Dialogs.MessageBox(text, caption, icon, buttons);
}

void AppBase::SetTimer(int id, int periodMs, TimerHandler handler)
{
    // At least 1 ms, so a timer is not due again at the moment it is set.
    const int period = std::max(periodMs, 1);
    m_Timers[id] = Timer{period, m_Clock.NowMs() + period, std::move(handler)};
}

void AppBase::KillTimer(int id)
{
    m_Timers.erase(id);
}

// -1 means no timers; an overdue one gives 0.
int64_t AppBase::NextTimerDelay() const
{
    int64_t best = -1;
    const int64_t now = m_Clock.NowMs();
    for (const auto& [id, t] : m_Timers)
    {
        const int64_t d = std::max<int64_t>(0, t.due - now);
        if (best < 0 || d < best)
            best = d;
    }
    return best;
}

int AppBase::Pump()
{
    if (InModal())
        return 0;
    int ran = 0;
    const int64_t now = m_Clock.NowMs();
    // Ids first: a handler may set or kill timers.
    std::vector<int> due;
    for (const auto& [id, t] : m_Timers)
        if (t.due <= now)
            due.push_back(id);
    for (int id : due)
    {
        // Looked up again, since an earlier handler in this pass may have killed this timer or set
        // it anew with a later due time.
        auto it = m_Timers.find(id);
        if (it == m_Timers.end() || it->second.due > now)
            continue;
        // A late timer fires once and then keeps its period from now, as a coalesced tick does.
        it->second.due = now + it->second.periodMs;
        // Called through a copy, because a handler that kills or resets its own timer would
        // otherwise destroy the function while it runs.
        TimerHandler handler = it->second.handler;
        if (handler)
            handler(id);
        ++ran;
        // The timers still due keep their due time and fire in a later Pump.
        if (InModal())
            return ran;
    }
    RunIdle();
    return ran;
}

void AppBase::RunIdle()
{
    if (InModal())
        return;
    ++m_IdlePasses;
    for (size_t i = 0; i < m_IdleClients.size(); ++i)
        m_IdleClients[i]();
}
