/*
 * Tests the hook on two levels. The first tests call Handle directly on a ribbon harness and
 * compare answers and program state. The last one goes through a real pipe, with a client thread
 * that asks while the test's own thread plays the GUI thread and calls Serve. Channel names are
 * checked on their own, without a harness.
 */
#include "RibbonTestSupport.h"
#include "TestHook.h"

#include <os/Xp.h>

#include <cstring>
#include <gtest/gtest.h>
#include <unistd.h>

namespace
{
// The client's side of the message format: a 4-byte length and the text, then the reply read the
// same way. Failures come back as marker texts in angle brackets, so a broken pipe shows up in the
// comparison of the reply.
std::string Ask(IXpPipeConnection& pipe, const std::string& request)
{
    std::string message(4, '\0');
    const uint32_t size = static_cast<uint32_t>(request.size());
    std::memcpy(message.data(), &size, 4);
    message += request;
    if (pipe.Write(message.data(), static_cast<int>(message.size()), 5000) != KVAPI_OK)
        return "<write failed>";
    uint32_t n = 0;
    if (pipe.Read(&n, 4, 5000) != KVAPI_OK)
        return "<read failed>";
    std::string reply(n, '\0');
    if (n > 0 && pipe.Read(reply.data(), static_cast<int>(n), 5000) != KVAPI_OK)
        return "<read failed>";
    return reply;
}
} // namespace

TEST(TestHookTest, RequestsDriveTheRibbon)
{
    RibbonHarness h;
    h.Publish(MakeInventory({MakeDevice(2178, 7, {{1}, {2}})}));
    // Wraps the harness's dialogs, so a test can queue answers at either level and see which one
    // is used.
    HookDialogs dialogs(h.z.dialogs);
    TestHook hook(h.z.App(), dialogs);
    EXPECT_EQ(hook.Handle("command\t620"), "ok");
    EXPECT_EQ(h.z.Working().source_count, 2);
    // This path goes to the harness's dialogs, not to the hook's queue, and must be there before
    // the file item is selected.
    h.z.dialogs.QueuePath(std::string("/rec/x.kvsdi"));
    EXPECT_EQ(hook.Handle("select\t505\tKVSDI File"), "ok");
    EXPECT_EQ(h.z.Applied().sources[2].card_type, 1000);
    EXPECT_EQ(h.Selected(505), "KVSDI File");
    // Answers of the hook come before the program's own dialogs, in order.
    EXPECT_EQ(hook.Handle("dialog\tok\t/rec/y.kvsdi"), "ok");
    EXPECT_EQ(hook.Handle("dialog\tcancel"), "ok");
    EXPECT_EQ(dialogs.OpenFile("Open", "*"), "/rec/y.kvsdi");
    EXPECT_EQ(dialogs.SaveFile("Save", "*"), std::nullopt);
    // With the hook's queue used up, the next call must reach the inner dialogs. The growth of
    // shown by one proves that, while the two answers above came from the queue.
    const size_t shown = h.z.dialogs.shown.size();
    h.z.dialogs.QueuePath(std::string("/rec/z.kvsdi"));
    EXPECT_EQ(dialogs.OpenFile("Open", "*"), "/rec/z.kvsdi");
    EXPECT_EQ(h.z.dialogs.shown.size(), shown + 1);
    EXPECT_EQ(hook.Handle("select\t505\tnothing like it"), "error no such item");
    EXPECT_EQ(hook.Handle("select\t999\tx"), "error no such combo box");
    // Three words do not match the two that "command" takes, so the verb itself counts as unknown.
    EXPECT_EQ(hook.Handle("command\t631\textra"), "error unknown request");
    EXPECT_EQ(hook.Handle("command\t12ab"), "error bad id");
    // 300 ends up as 255, the position checked next, although the answer is an error: the slider
    // is moved before its command is tried.
    EXPECT_EQ(hook.Handle("slider\t565\t300"), "error disabled");
    EXPECT_EQ(h.Find(565)->position, 255);
    // Element 504 is not found as an edit box; a wrong kind and a missing element get the same
    // answer.
    EXPECT_EQ(hook.Handle("edit\t504\tx"), "error no such edit box");
    EXPECT_EQ(hook.Handle("title"), h.z.Frame().Title());
    EXPECT_NE(hook.Handle("status").find("37807\t"), std::string::npos);
    EXPECT_EQ(hook.Handle("dump"), h.Ribbon().Dump());
    EXPECT_EQ(hook.Handle("category"), "Input Select");
    // Empty text still splits into one empty word, which matches no verb.
    EXPECT_EQ(hook.Handle(""), "error unknown request");
}

TEST(TestHookTest, ActivatesOnlyVisibleCategories)
{
    RibbonHarness h;
    h.Publish(MakeInventory({MakeDevice(2178, 7, {{1}})}));
    HookDialogs dialogs(h.z.dialogs);
    TestHook hook(h.z.App(), dialogs);
    const int analyser = h.Ribbon().FindCategory("Analyser");
    // Asserted, because the index is used below to hide the category.
    ASSERT_GE(analyser, 0);
    EXPECT_EQ(hook.Handle("activate\tAnalyser"), "ok");
    EXPECT_EQ(h.Ribbon().ActiveCategory(), analyser);
    EXPECT_EQ(hook.Handle("category"), "Analyser");
    EXPECT_EQ(hook.Handle("activate\tInput Select"), "ok");
    EXPECT_EQ(hook.Handle("category"), "Input Select");

    // The category still exists after this, so the error that follows comes from the visibility
    // test and not from the name lookup.
    h.Ribbon().ShowCategory(analyser, false);
    EXPECT_EQ(hook.Handle("activate\tAnalyser"), "error no such category");
    // In turn: an unknown name, an empty name, no name and one word too many. rfind with position
    // 0 matches at the very start or not at all, so this checks that the answer begins with
    // "error".
    for (const char* bad : {"activate\tNo Such Tab", "activate\t", "activate", "activate\tAnalyser\textra"})
        EXPECT_NE(hook.Handle(bad).rfind("error", 0), std::string::npos) << bad;
    // None of the refused requests may have moved the active category.
    EXPECT_EQ(hook.Handle("category"), "Input Select");
}

TEST(TestHookTest, ChannelNames)
{
    for (const char* good : {"a", "zivra-test_1.x", "ABC123"})
        EXPECT_TRUE(TestHook::ValidChannel(good)) << good;
    for (const char* bad : {"", ".", "..", "a/b", "../x", "a b", "x\n"})
        EXPECT_FALSE(TestHook::ValidChannel(bad)) << bad;
    // One character over the limit of 64.
    EXPECT_FALSE(TestHook::ValidChannel(std::string(65, 'a')));
}

TEST(TestHookTest, RequestsOverThePipeAreServedOnTheGuiThread)
{
    RibbonHarness h;
    h.Publish(MakeInventory({MakeDevice(2178, 7, {{1}})}));
    HookDialogs dialogs(h.z.dialogs);
    TestHook hook(h.z.App(), dialogs);
    // The process id keeps test runs that overlap from meeting on one channel.
    const std::string channel = "zivra_hook_test_" + std::to_string(getpid());
    std::atomic<int> wakes{0};
    ASSERT_TRUE(hook.Start(channel, [&wakes] { ++wakes; }));
    // A second Start is refused while the first listener lives, and must leave it working for the
    // rest of the test.
    EXPECT_FALSE(hook.Start(channel, [] {}));

    std::unique_ptr<IXpPipeConnection> pipe(GetXp()->CreatePipeConnection());
    ASSERT_EQ(pipe->Init(), KVAPI_OK);
    // The pipe exists once the hook's thread waits for a client.
    KVAPI_RESULT connected = KVAPI_E_NOT_FOUND;
    // Up to 100 tries with pauses of 20 ms, about two seconds in total, since the thread may not
    // have reached Accept yet.
    for (int i = 0; i < 100 && connected != KVAPI_OK; ++i)
    {
        connected = pipe->Connect(channel.c_str());
        if (connected != KVAPI_OK)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(connected, KVAPI_OK);
    std::string reply;
    std::atomic<bool> answered{false};
    // Ask blocks until the reply arrives, so it needs a thread of its own; on this one, nobody
    // would be left to call Serve.
    std::thread client([&] {
        reply = Ask(*pipe, "title");
        answered = true;
    });
    // The GUI thread serves it in its idle pass.
    while (wakes == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Serve returns at once when there is no request, so calling it repeatedly does no harm. The
    // limit of 5000 passes keeps a lost reply from hanging the test.
    for (int i = 0; i < 5000 && !answered; ++i)
    {
        hook.Serve();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The join comes before reply is read, as the client thread writes that string.
    client.join();
    EXPECT_EQ(reply, h.z.Frame().Title());
    pipe->Close();
    hook.Stop();
}
