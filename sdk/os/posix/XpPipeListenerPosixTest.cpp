/*
 * Drives a pipe listener through the interface that GetXp() hands out, checking both result codes
 * and real traffic between an Accept thread and clients in the same process. Create only takes the
 * name; the socket appears with an Accept, so most of the tests run Accept on a second thread and
 * use WaitListening or repeated Connects to learn when a client can get in. An Accept's result is
 * read after its thread is joined. The connection a successful Accept hands out belongs to the
 * test, which must delete it.
 */
#include "os/posix/XpPipeListenerPosix.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "os/Xp.h"

namespace {

using ConnPtr = std::unique_ptr<IXpPipeConnection>;
using ListenerPtr = std::unique_ptr<IXpPipeListener>;

// The process id keeps test programs running side by side apart and the counter keeps the tests of
// one program apart: process 412 gets kvtest-listen-412-0, then kvtest-listen-412-1.
std::string UniqueName()
{
    static std::atomic<int> counter{0};
    return "kvtest-listen-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

TEST(XpPipeListener, NameLimitsAndStates)
{
    ListenerPtr l(GetXp()->CreatePipeListener());
    IXpPipeConnection* c = nullptr;
    // Without a name there is nothing to listen on, so all three are refused at once;
    // WaitListening must not block here, as no Accept could wake it.
    EXPECT_EQ(l->Accept(&c), KVAPI_E_NOT_INITIALIZED);
    EXPECT_EQ(l->WaitListening(), KVAPI_E_NOT_INITIALIZED);
    EXPECT_EQ(l->Cancel(), KVAPI_E_NOT_INITIALIZED);
    // With the prefix the full name must stay below 100 characters.
    EXPECT_EQ(l->Create(std::string(91, 'n').c_str()), KVAPI_E_BUF_TOO_SMALL);
    // The prefix has 9 characters: 9 + 90 = 99 fits, 9 + 91 = 100 does not. The refused Create
    // above left the listener free to take a name.
    EXPECT_EQ(l->Create(std::string(90, 'n').c_str()), KVAPI_OK);
    EXPECT_EQ(l->Create("again"), KVAPI_E_IN_USE);
}

TEST(XpPipeListener, CancelBeforeAcceptEndsItAndLeavesNoPipe)
{
    const std::string name = UniqueName();
    ListenerPtr l(GetXp()->CreatePipeListener());
    ASSERT_EQ(l->Create(name.c_str()), KVAPI_OK);
    // No Accept is running, so the cancel is kept for the next one, which ends at once and uses it
    // up; the later Accept can therefore wait for a client.
    ASSERT_EQ(l->Cancel(), KVAPI_OK);
    // Starts as a non-null value to show that a cancelled Accept writes null instead of leaving
    // the variable alone.
    IXpPipeConnection* c = reinterpret_cast<IXpPipeConnection*>(1);
    EXPECT_EQ(l->Accept(&c), KVAPI_E_CANCELLED);
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(l->WaitListening(), KVAPI_OK);  // it did listen, and stays so marked
    ConnPtr client(GetXp()->CreatePipeConnection());
    EXPECT_EQ(client->Connect(name.c_str()), KVAPI_E_NOT_FOUND);

    // The listener goes on: the next Accept takes a client.
    KVAPI_RESULT r = KVAPI_E_INTERNAL;
    std::thread acceptor([&] { r = l->Accept(&c); });
    KVAPI_RESULT connected;
    // WaitListening would return at once here, because the mark set by the cancelled Accept is
    // never cleared; only trying to connect tells when the new socket is there.
    do {
        connected = client->Connect(name.c_str());  // until the new Accept has made the pipe again
    } while (connected == KVAPI_E_NOT_FOUND);
    EXPECT_EQ(connected, KVAPI_OK);
    client->Init();
    ASSERT_EQ(client->Write("hi", 2, 1000), KVAPI_OK);
    acceptor.join();
    ASSERT_EQ(r, KVAPI_OK);
    ConnPtr server(c);
    char buf[2];
    ASSERT_EQ(server->Read(buf, 2, 1000), KVAPI_OK);
}

TEST(XpPipeListener, CancelEndsAWaitingAccept)
{
    ListenerPtr l(GetXp()->CreatePipeListener());
    ASSERT_EQ(l->Create(UniqueName().c_str()), KVAPI_OK);
    IXpPipeConnection* c = nullptr;
    KVAPI_RESULT r = KVAPI_OK;
    std::thread acceptor([&] { r = l->Accept(&c); });
    // Without this wait the cancel could come before Accept has started, which is the case of the
    // test above.
    ASSERT_EQ(l->WaitListening(), KVAPI_OK);
    ASSERT_EQ(l->Cancel(), KVAPI_OK);
    acceptor.join();
    EXPECT_EQ(r, KVAPI_E_CANCELLED);
}

TEST(XpPipeListener, ClientsQueueBetweenAccepts)
{
    const std::string name = UniqueName();
    ListenerPtr l(GetXp()->CreatePipeListener());
    ASSERT_EQ(l->Create(name.c_str()), KVAPI_OK);
    IXpPipeConnection* c = nullptr;
    std::thread acceptor([&] { ASSERT_EQ(l->Accept(&c), KVAPI_OK); });
    l->WaitListening();
    ConnPtr first(GetXp()->CreatePipeConnection());
    ASSERT_EQ(first->Connect(name.c_str()), KVAPI_OK);
    acceptor.join();
    ConnPtr server1(c);
    // No Accept runs now, yet a second client gets in and is served by the next Accept.
    ConnPtr second(GetXp()->CreatePipeConnection());
    ASSERT_EQ(second->Connect(name.c_str()), KVAPI_OK);
    second->Init();
    ASSERT_EQ(second->Write("2nd", 3, 1000), KVAPI_OK);
    ASSERT_EQ(l->Accept(&c), KVAPI_OK);
    ConnPtr server2(c);
    char buf[3];
    ASSERT_EQ(server2->Read(buf, 3, 1000), KVAPI_OK);
    EXPECT_EQ(std::string(buf, 3), "2nd");
}

TEST(XpPipeListener, SecondLiveListenerOfANameFailsButLeftoversAreReplaced)
{
    const std::string name = UniqueName();
    ListenerPtr first(GetXp()->CreatePipeListener());
    ListenerPtr second(GetXp()->CreatePipeListener());
    ASSERT_EQ(first->Create(name.c_str()), KVAPI_OK);
    // Both may take the name, since Create makes no socket; the clash shows only when the second
    // one Accepts while the first holds the lock file.
    ASSERT_EQ(second->Create(name.c_str()), KVAPI_OK);
    IXpPipeConnection* c = nullptr;
    KVAPI_RESULT r = KVAPI_E_INTERNAL;
    std::thread acceptor([&] { r = first->Accept(&c); });
    first->WaitListening();
    EXPECT_EQ(second->Accept(&c), KVAPI_E_INTERNAL);
    first->Cancel();
    acceptor.join();
    EXPECT_EQ(r, KVAPI_E_CANCELLED);

    // A socket file that a dead listener left behind does not keep the name.
    std::string path;
    ASSERT_TRUE(XpPipeBasePosix::SocketPath(name, true, &path));
    // Closing a bound Unix socket does not remove its file, so this leaves what a killed listener
    // would. Bind fails on an existing path, so the first listener must have left nothing there by
    // now.
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    close(fd);
    std::thread again([&] { r = second->Accept(&c); });
    second->WaitListening();
    ConnPtr client(GetXp()->CreatePipeConnection());
    ASSERT_EQ(client->Connect(name.c_str()), KVAPI_OK);
    client->Init();
    client->Write("!", 1, 1000);
    again.join();
    EXPECT_EQ(r, KVAPI_OK);
    delete c;
    second.reset();
    EXPECT_NE(access(path.c_str(), F_OK), 0);  // the listener took its socket file away
}

}  // namespace
