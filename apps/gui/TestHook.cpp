/*
 * Carries text requests from a pipe client to the GUI thread and sends the answers back. Run
 * accepts one client at a time and passes each message to Forward, which stores it in m_Request,
 * calls the wake function and waits. Serve, called on the GUI thread, takes the request, lets
 * Handle work on the program and puts the answer in m_Reply. m_Lock guards both slots and m_Done
 * signals the reply, so one request is under way at a time.
 */
#include "TestHook.h"

#include "CMainFrame.h"
#include "CZivraApp.h"

#include <os/Xp.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <cstdint>
#include <cstdio>
#include <pthread.h>
#include <vector>

namespace
{
// How long a read waits for the next request before it looks at the stop flag again; this bounds
// the delay of a stop while a client is idle.
constexpr uint32_t kPollMs = 200;
constexpr uint32_t kMaxMessage = 1 << 20;
constexpr auto kReplyWait = std::chrono::seconds(60);

// Splits at tabs and keeps empty words: "activate\t" gives "activate" and "". The result has at
// least one word even for empty text, which Handle relies on when it reads w[0].
std::vector<std::string> Words(const std::string& text)
{
    std::vector<std::string> words;
    size_t start = 0;
    for (;;)
    {
        const size_t tab = text.find('\t', start);
        words.push_back(text.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos)
            return words;
        start = tab + 1;
    }
}

// A whole decimal number, or nothing.
std::optional<int> Number(const std::string& text)
{
    if (text.empty() || text.size() > 10)
        return std::nullopt;
    size_t used = 0;
    try
    {
        const long v = std::stol(text, &used);
        // stol stops at the first character that is no digit, so "12ab" gives 12 with used at 2 of
        // 4 and is refused here. Text without a number makes it throw, which ends in the same
        // empty result.
        if (used != text.size() || v < INT32_MIN || v > INT32_MAX)
            return std::nullopt;
        return static_cast<int>(v);
    }
    catch (...)
    {
        return std::nullopt;
    }
}

// Waits without limit for a length, in short polls so that a stop is noticed, then gives the text
// itself one fixed wait. False ends the conversation with this client, be it through a stop, a
// failed read or a length above the limit.
bool ReadMessage(IXpPipeConnection& pipe, std::string& out, const std::atomic<bool>& stop)
{
    uint32_t size = 0;
    for (;;)
    {
        if (stop)
            return false;
        const KVAPI_RESULT r = pipe.Read(&size, sizeof size, kPollMs);
        if (r == KVAPI_E_TIMEOUT)
            continue;
        if (r != KVAPI_OK)
            return false;
        break;
    }
    // Checked before the buffer is sized, so a wild length from the peer cannot cause a huge
    // allocation.
    if (size > kMaxMessage)
        return false;
    out.assign(size, '\0');
    return size == 0 || pipe.Read(out.data(), static_cast<int>(size), 5000) == KVAPI_OK;
}

bool WriteMessage(IXpPipeConnection& pipe, const std::string& text)
{
    // Length and text go out in one buffer and one write. The length is copied in the machine's
    // own byte order, as ReadMessage takes it.
    std::string message(sizeof(uint32_t), '\0');
    const uint32_t size = static_cast<uint32_t>(text.size());
    std::memcpy(message.data(), &size, sizeof size);
    message += text;
    return pipe.Write(message.data(), static_cast<int>(message.size()), 5000) == KVAPI_OK;
}
} // namespace

std::optional<std::string> HookDialogs::Answer(const std::function<std::optional<std::string>()>& ask)
{
    // An empty queue and a queued nullopt differ: the first asks the real dialog, the second is a
    // Cancel and is returned without showing anything.
    if (m_Answers.empty())
        return ask();
    auto answer = std::move(m_Answers.front());
    m_Answers.pop_front();
    return answer;
}

std::optional<std::string> HookDialogs::OpenFile(const std::string& title, const std::string& filter)
{
    return Answer([&] { return m_Inner.OpenFile(title, filter); });
}

std::optional<std::string> HookDialogs::SaveFile(const std::string& title, const std::string& filter)
{
    return Answer([&] { return m_Inner.SaveFile(title, filter); });
}

TestHook::TestHook(CZivraApp& app, HookDialogs& dialogs) : m_App(app), m_Dialogs(dialogs) {}

TestHook::~TestHook()
{
    Stop();
}

bool TestHook::ValidChannel(const std::string& name)
{
    if (name.empty() || name.size() > 64)
        return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
              c == '-'))
            return false;
    return name != "." && name != "..";
}

bool TestHook::Start(const std::string& channel, std::function<void()> wake)
{
    if (m_Listener || !ValidChannel(channel))
        return false;
    m_Listener.reset(GetXp()->CreatePipeListener());
    if (!m_Listener || m_Listener->Create(channel.c_str()) != KVAPI_OK)
    {
        // Dropped again so that a later Start is not refused as already running.
        m_Listener.reset();
        return false;
    }
    m_Wake = std::move(wake);
    // Cleared before the thread exists, since Run tests it first; after an earlier Stop it is
    // still true.
    m_Stop = false;
    m_Thread = std::thread([this] { Run(); });
    return true;
}

void TestHook::Stop()
{
    // Makes a second Stop, or the destructor after Stop, do nothing.
    if (!m_Thread.joinable())
        return;
    // The flag must be set before the thread is roused from Accept or from its wait, or it could
    // find the flag false and wait again.
    m_Stop = true;
    m_Listener->Cancel();
    {
        // Taking the mutex closes a gap: Forward has either not yet tested the flag, or is already
        // waiting and gets the notification.
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Done.notify_all();
    }
    m_Thread.join();
    // Released after the join because Run uses the listener until it returns.
    m_Listener.reset();
}

void TestHook::Run()
{
    pthread_setname_np(pthread_self(), "ZivraTestHook");
    while (!m_Stop)
    {
        IXpPipeConnection* raw = nullptr;
        // A failed Accept ends the thread, and this is also how Cancel gets through. A connection
        // that fails Init costs just that client.
        if (m_Listener->Accept(&raw) != KVAPI_OK || !raw)
            break;
        std::unique_ptr<IXpPipeConnection> pipe(raw);
        if (pipe->Init() != KVAPI_OK)
            continue;
        std::string request;
        while (ReadMessage(*pipe, request, m_Stop))
            if (!WriteMessage(*pipe, Forward(request)))
                break;
        pipe->Close();
    }
}

std::string TestHook::Forward(const std::string& request)
{
    std::unique_lock<std::mutex> lock(m_Lock);
    m_Request = request;
    // Clears an answer that came after an earlier request had timed out, so it is not taken for
    // this one's.
    m_Reply.reset();
    // The wake function runs without the mutex, because it may lead to Serve, which locks it too.
    lock.unlock();
    if (m_Wake)
        m_Wake();
    lock.lock();
    // The wait ends on an answer, a stop or the time limit. A stop makes the predicate true
    // without an answer, hence the extra test of m_Reply.
    if (!m_Done.wait_for(lock, kReplyWait, [this] { return m_Reply.has_value() || m_Stop.load(); }) || !m_Reply)
    {
        // Withdraws a request that was not picked up, so a later Serve does not carry it out after
        // the client was told of the failure.
        m_Request.reset();
        return "error the program did not answer";
    }
    std::string reply = std::move(*m_Reply);
    m_Reply.reset();
    return reply;
}

void TestHook::Serve()
{
    std::optional<std::string> request;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        // The swap empties the slot, so a request is carried out once however often Serve is
        // called.
        request.swap(m_Request);
    }
    if (!request)
        return;
    // Runs unlocked: a slow command then does not keep Forward from timing out.
    std::string reply = Handle(*request);
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Reply = std::move(reply);
    m_Done.notify_all();
}

// Picks the action by verb and word count together, so a known verb with a missing or extra word
// falls through to the last line. The verbs that change an element set its value first and then
// execute its command, as a user's action would.
std::string TestHook::Handle(const std::string& request)
{
    CMainFrame* frame = m_App.MainFrame();
    if (!frame)
        return "error no main frame";
    const std::vector<std::string> w = Words(request);
    const std::string& verb = w[0];
    // Gives null for a missing word, a bad number or an unknown id alike, so the callers need one
    // test.
    auto element = [&](size_t at) -> RibbonElement* {
        const auto id = w.size() > at ? Number(w[at]) : std::nullopt;
        return id ? frame->Ribbon().FindById(*id) : nullptr;
    };
    auto run = [&](int id) { return frame->Commands().Execute(id) ? std::string("ok") : std::string("error disabled"); };

    if (verb == "command" && w.size() == 2)
    {
        const auto id = Number(w[1]);
        if (!id)
            return "error bad id";
        return run(*id);
    }
    if (verb == "select" && w.size() == 3)
    {
        RibbonElement* e = element(1);
        if (!e || e->kind != RibbonKind::ComboBox)
            return "error no such combo box";
        if (!e->SelectItem(e->FindItem(w[2])))
            return "error no such item";
        return run(e->id);
    }
    if (verb == "slider" && w.size() == 3)
    {
        RibbonElement* e = element(1);
        const auto pos = Number(w[2]);
        if (!e || e->kind != RibbonKind::Slider || !pos)
            return "error no such slider";
        // Happens before the command is tried, so the new position stays even when run answers
        // "error disabled".
        e->SetPosition(*pos);
        return run(e->id);
    }
    if (verb == "edit" && w.size() == 3)
    {
        RibbonElement* e = element(1);
        if (!e || e->kind != RibbonKind::EditBox)
            return "error no such edit box";
        e->text = w[2];
        return run(e->id);
    }
    if (verb == "dialog" && w.size() == 3 && w[1] == "ok")
    {
        m_Dialogs.QueueFileAnswer(w[2]);
        return "ok";
    }
    if (verb == "dialog" && w.size() == 2 && w[1] == "cancel")
    {
        m_Dialogs.QueueFileAnswer(std::nullopt);
        return "ok";
    }
    if (verb == "dump" && w.size() == 1)
        return frame->Ribbon().Dump();
    if (verb == "status" && w.size() == 1)
    {
        std::string out;
        // One line per element, id and text parted by a tab; separators are left out.
        for (const StatusBar::Element& e : frame->StatusBarModel().Elements())
            if (e.kind != StatusBar::Element::Separator)
                out += std::to_string(e.id) + "\t" + e.text + "\n";
        return out;
    }
    if (verb == "title" && w.size() == 1)
        return frame->Title();
    if (verb == "category" && w.size() == 1)
        return frame->ActiveCategory();
    if (verb == "activate" && w.size() == 2)
    {
        // As a click on the category's tab: only a tab the user can see can be picked.
        const int index = frame->Ribbon().FindCategory(w[1]);
        if (index < 0 || !frame->Ribbon().Category(index).visible)
            return "error no such category";
        frame->SetActiveCategory(w[1]);
        return "ok";
    }
    return "error unknown request";
}
