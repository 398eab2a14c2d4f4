#pragma once
// A channel through which end-to-end tests drive the program: run a command, pick a combo-box item
// by its text, set a slider or an edit box, activate a ribbon category, answer the next file dialog,
// and read the ribbon, the status bar and the title. It is off unless ZIVRA_TEST_HOOK names a channel; the channel is a
// local pipe of the SDK, which takes peers of the same user only.
//
// Requests arrive on a named thread of the hook and are carried out on the GUI thread (Serve, an
// idle client), so they never overlap a tick or a handler. A message is a 4-byte length followed
// by that many bytes of text; the request's words are separated by tabs.

#include "core/Dialogs.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

class CZivraApp;
class IXpPipeListener;

// The program's dialogs, except that the hook may answer the next file dialogs.
class HookDialogs final : public IDialogs
{
public:
    explicit HookDialogs(IDialogs& inner) : m_Inner(inner) {}

    // Answers for the next open or save dialogs, in order: a path (OK) or nothing (Cancel).
    void QueueFileAnswer(std::optional<std::string> path) { m_Answers.push_back(std::move(path)); }

    int MessageBox(const std::string& text, const std::string& caption, MessageIcon icon, MessageButtons buttons) override
    {
        return m_Inner.MessageBox(text, caption, icon, buttons);
    }
    void About(const AboutContent& content) override { m_Inner.About(content); }
    void FatalError(const std::string& caption, const std::string& text, const std::string& notice) override
    {
        m_Inner.FatalError(caption, text, notice);
    }
    std::optional<std::string> OpenFile(const std::string& title, const std::string& filter) override;
    std::optional<std::string> SaveFile(const std::string& title, const std::string& filter) override;

private:
    // The next queued answer, or what the program's own dialog answers.
    std::optional<std::string> Answer(const std::function<std::optional<std::string>()>& ask);

    IDialogs& m_Inner;
    std::deque<std::optional<std::string>> m_Answers;
};

class TestHook
{
public:
    static constexpr const char* kVariable = "ZIVRA_TEST_HOOK";

    TestHook(CZivraApp& app, HookDialogs& dialogs);
    ~TestHook();
    TestHook(const TestHook&) = delete;
    TestHook& operator=(const TestHook&) = delete;

    // A channel name is 1 to 64 letters, digits, '.', '_' or '-'.
    static bool ValidChannel(const std::string& name);

    // Listens on the channel; wake (any thread) asks the front-end for a batch soon.
    bool Start(const std::string& channel, std::function<void()> wake);
    void Stop();

    // GUI thread: carries out the requests that arrived.
    void Serve();
    // GUI thread: one request, its answer ("ok ...", "error ...", or the text asked for).
    std::string Handle(const std::string& request);

private:
    void Run();
    std::string Forward(const std::string& request);

    CZivraApp& m_App;
    HookDialogs& m_Dialogs;
    std::unique_ptr<IXpPipeListener> m_Listener;
    std::thread m_Thread;
    std::atomic<bool> m_Stop{false};
    std::function<void()> m_Wake;
    std::mutex m_Lock;
    std::condition_variable m_Done;
    std::optional<std::string> m_Request;
    std::optional<std::string> m_Reply;
};
