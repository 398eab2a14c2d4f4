// A pipe client and a listener in two processes exchanging messages; a peer killed mid-conversation.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <memory>
#include <string>
#include <thread>

#include "../support/BesideSelf.h"
#include "os/Xp.h"
#include "os/XpTime.h"

extern char** environ;

namespace {

constexpr uint32_t kReplyMs = 30000;  // generous: only a broken peer ever takes this long

std::string PeerPath() { return BesideSelf("kvapi_pipe_peer"); }

std::string UniqueName(const char* what)
{
    return std::string("kvtest-proc-") + what + "-" + std::to_string(getpid());
}

// One peer process; ended (killed if need be) when the object goes.
class Peer {
public:
    Peer(const std::string& mode, const std::string& name)
    {
        std::string path = PeerPath();
        std::string m = mode;
        std::string n = name;
        char* argv[] = {path.data(), m.data(), n.data(), nullptr};
        if (posix_spawn(&m_Pid, path.c_str(), nullptr, nullptr, argv, environ) != 0)
            m_Pid = -1;
    }
    ~Peer()
    {
        if (Wait(0) == kRunning) {
            Kill();
            Wait(kReplyMs);
        }
    }
    bool Started() const { return m_Pid > 0; }
    // Only ever the peer's own id: never 0 or -1, which would reach other processes.
    void Kill()
    {
        if (m_Pid > 0)
            kill(m_Pid, SIGKILL);
    }
    static constexpr int kRunning = -1;
    static constexpr int kGone = -2;  // killed, or never started
    // The exit code; kRunning when the peer has not ended within the time.
    int Wait(uint32_t milliseconds)
    {
        if (m_Pid <= 0)
            return kGone;
        const uint64_t end = XpGetTickCount64() + milliseconds;
        for (;;) {
            int status = 0;
            const pid_t r = waitpid(m_Pid, &status, WNOHANG);
            if (r == m_Pid) {
                m_Pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : kGone;
            }
            if (r < 0) {
                m_Pid = -1;
                return kGone;
            }
            if (XpGetTickCount64() >= end)
                return kRunning;
            XpSleepMs(5);
        }
    }

private:
    pid_t m_Pid = -1;
};

// Sends 24 bytes as one message, which the peer reads in three pieces of 8, and says goodbye.
void Converse(IXpPipeConnection& pipe)
{
    ASSERT_EQ(pipe.Write("AAAAAAAABBBBBBBBCCCCCCCC", 24, kReplyMs), KVAPI_OK);
    for (const char* expected : {"got:AAAAAAAA", "got:BBBBBBBB", "got:CCCCCCCC"}) {
        char reply[12] = {};
        ASSERT_EQ(pipe.Read(reply, 12, kReplyMs), KVAPI_OK);
        EXPECT_EQ(std::string(reply, 12), expected);
    }
    ASSERT_EQ(pipe.Write("bye", 3, kReplyMs), KVAPI_OK);
    char ok[2] = {};
    ASSERT_EQ(pipe.Read(ok, 2, kReplyMs), KVAPI_OK);
    EXPECT_EQ(std::string(ok, 2), "ok");
}

// Listens here and starts a peer in the given mode to connect; the server end of its connection, or
// null when the peer did not come.
std::unique_ptr<IXpPipeConnection> AcceptPeer(const char* mode, std::unique_ptr<Peer>* peer)
{
    const std::string name = UniqueName(mode);
    std::unique_ptr<IXpPipeListener> listener(GetXp()->CreatePipeListener());
    if (listener->Create(name.c_str()) != KVAPI_OK)
        return nullptr;
    IXpPipeConnection* accepted = nullptr;
    KVAPI_RESULT r = KVAPI_E_INTERNAL;
    std::thread acceptor([&] { r = listener->Accept(&accepted); });
    listener->WaitListening();
    *peer = std::make_unique<Peer>(mode, name);
    if (!(*peer)->Started())
        listener->Cancel();
    acceptor.join();
    return std::unique_ptr<IXpPipeConnection>(r == KVAPI_OK ? accepted : nullptr);
}

TEST(PipeProcess, ListenerHereClientThere)
{
    std::unique_ptr<Peer> peer;
    std::unique_ptr<IXpPipeConnection> pipe = AcceptPeer("client", &peer);
    ASSERT_NE(pipe, nullptr);
    Converse(*pipe);
    EXPECT_EQ(peer->Wait(kReplyMs), 0);
}

TEST(PipeProcess, ClientHereListenerThere)
{
    const std::string name = UniqueName("listen");
    Peer peer("listen", name);
    ASSERT_TRUE(peer.Started());
    std::unique_ptr<IXpPipeConnection> pipe(GetXp()->CreatePipeConnection());
    ASSERT_EQ(pipe->Init(), KVAPI_OK);
    KVAPI_RESULT r = KVAPI_E_NOT_FOUND;
    for (int tries = 0; tries < 3000 && r == KVAPI_E_NOT_FOUND; ++tries) {
        r = pipe->Connect(name.c_str());
        if (r == KVAPI_E_NOT_FOUND)
            XpSleepMs(10);  // the peer is still starting
    }
    ASSERT_EQ(r, KVAPI_OK);
    Converse(*pipe);
    EXPECT_EQ(peer.Wait(kReplyMs), 0);
}

TEST(PipeProcess, PeerKilledMidConversationEndsTheRead)
{
    std::unique_ptr<Peer> peer;
    std::unique_ptr<IXpPipeConnection> pipe = AcceptPeer("hold", &peer);
    ASSERT_NE(pipe, nullptr);
    char hello[5];
    ASSERT_EQ(pipe->Read(hello, 5, kReplyMs), KVAPI_OK);
    peer->Kill();
    EXPECT_EQ(pipe->Read(hello, 5, XP_INFINITE), KVAPI_E_INTERNAL);
    EXPECT_EQ(pipe->Write("x", 1, kReplyMs), KVAPI_E_INTERNAL);
}

}  // namespace
