// Named mutexes and shared memory between this process and kvapi_xp_peer, including a peer that is
// killed while it holds them.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../support/BesideSelf.h"
#include "os/Xp.h"
#include "os/XpTime.h"
#include "os/posix/PosixShmTestSupport.h"

// Runs a helper program as a child process and checks how a named mutex or a shared memory block
// behaves between the two. Each test starts a Peer with a command and reads its first line, which
// proves that the peer has got hold of the object. Then the test sends it a line, closes its input
// or kills it. Where the peer dies, End() collects it before the leftovers are checked, so those
// checks do not race with its death.
extern char** environ;

namespace {

constexpr int kReplyMs = 30000;  // generous: only a broken peer ever takes this long

std::string PeerPath() { return BesideSelf("kvapi_xp_peer"); }

// One peer process, talked to through its standard input and output.
class Peer {
public:
    explicit Peer(std::vector<std::string> args)
    {
        int in[2], out[2];
        // Close-on-exec keeps the parent's ends out of the peer. If the peer inherited in[1], its
        // own input would never reach end of file and CloseInput() could not end it.
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // dup2 clears close-on-exec on the copies, so descriptors 0 and 1 survive the exec while
        // the originals close.
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        const std::string path = PeerPath();
        args.insert(args.begin(), path);
        std::vector<char*> argv;
        // The pointers lead into the strings of args, so args must not change from here until the
        // spawn.
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&m_Pid, path.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            m_Pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The parent must drop its copy of the peer's ends: with out[1] still open here, reading
        // m_Out would not see end of file after the peer's death.
        close(in[0]);
        close(out[1]);
        m_In = in[1];
        m_Out = out[0];
    }
    ~Peer()
    {
        // Closing the input first lets a peer that waits for a command end by itself; otherwise
        // End() would wait its full time and kill it.
        if (m_In >= 0)
            close(m_In);
        End();
        if (m_Out >= 0)
            close(m_Out);
    }

    // The next line the peer writes, or "" when it writes none in time.
    std::string ReadLine()
    {
        std::string line;
        const uint64_t deadline = XpGetTickCount64() + kReplyMs;
        for (;;) {
            // One read may bring half a line or several. "data par" stays in m_Buffer until
            // "set\n" arrives, and text after the line break is kept for the next call.
            const size_t nl = m_Buffer.find('\n');
            if (nl != std::string::npos) {
                line = m_Buffer.substr(0, nl);
                m_Buffer.erase(0, nl + 1);
                return line;
            }
            const uint64_t now = XpGetTickCount64();
            pollfd p{m_Out, POLLIN, 0};
            // The deadline is tested first because the unsigned difference would wrap once it has
            // passed.
            if (now >= deadline || poll(&p, 1, static_cast<int>(deadline - now)) <= 0)
                return "";
            char chunk[256];
            const ssize_t n = read(m_Out, chunk, sizeof chunk);
            if (n <= 0)
                return "";
            m_Buffer.append(chunk, static_cast<size_t>(n));
        }
    }

    void Send(const std::string& line)
    {
        const std::string l = line + "\n";
        EXPECT_EQ(write(m_In, l.data(), l.size()), static_cast<ssize_t>(l.size()));
    }
    // Ends the peer's input: it ends as it is.
    void CloseInput()
    {
        close(m_In);
        // Keeps the destructor from closing the same number again, which may belong to another
        // file by then.
        m_In = -1;
    }
    // Only ever the peer's own id: kill(-1) would reach every process of the user.
    void Kill()
    {
        if (m_Pid > 0)
            kill(m_Pid, SIGKILL);
    }

    // Waits for the peer to end (killing it when it does not); its exit status.
    int End()
    {
        // Also the way out of a second call, such as the destructor's after a test has called
        // End() itself.
        if (m_Pid <= 0)
            return -1;
        int status = 0;
        for (int waited = 0; waited < kReplyMs; ++waited) {
            if (waitpid(m_Pid, &status, WNOHANG) == m_Pid) {
                // Once collected, the id may be given to another process, so Kill() must not find
                // it here.
                m_Pid = -1;
                // This is the raw waitpid status, not the exit code: 0 means a normal exit with 0,
                // while a peer that returns 2 gives 512 on Linux.
                return status;
            }
            XpSleepMs(1);
        }
        Kill();
        waitpid(m_Pid, &status, 0);
        m_Pid = -1;
        return status;
    }

private:
    pid_t m_Pid = -1;
    int m_In = -1;
    int m_Out = -1;
    std::string m_Buffer;
};

class XpSharedObjectsProcessTest : public ::testing::Test {
protected:
    PosixShmTestNames names;
};

TEST_F(XpSharedObjectsProcessTest, MutexHeldByAnotherProcessTimesOutUntilReleased)
{
    const std::string name = names.Make("held");
    Peer peer({"mutex-hold", name});
    ASSERT_EQ(peer.ReadLine(), "locked");
    std::unique_ptr<IXpNamedMutex> m(GetXp()->CreateNamedMutex());
    ASSERT_EQ(m->Open(("Global\\" + name).c_str()), KVAPI_OK);
    EXPECT_EQ(m->Lock(0), KVAPI_E_TIMEOUT);
    EXPECT_EQ(m->Lock(20), KVAPI_E_TIMEOUT);
    // A process that does not hold the mutex is refused, and the peer's hold must survive the
    // attempt: its own Unlock still reports KVAPI_OK below.
    EXPECT_EQ(m->Unlock(), KVAPI_E_NOT_LOCKED);
    peer.Send("release");
    EXPECT_EQ(peer.ReadLine(), "released KVAPI_OK");
    EXPECT_EQ(m->Lock(kReplyMs), KVAPI_OK);
    EXPECT_EQ(m->Unlock(), KVAPI_OK);
}

TEST_F(XpSharedObjectsProcessTest, MutexOfAProcessThatDiedHoldingItCountsAsAcquired)
{
    for (const bool killed : {true, false}) {
        const std::string name = names.Make("abandoned");
        std::unique_ptr<IXpNamedMutex> m(GetXp()->CreateNamedMutex());
        // Created here before the peer starts, so this process has the mutex open throughout the
        // peer's life and death.
        ASSERT_EQ(m->Create(name.c_str()), KVAPI_OK);
        Peer peer({"mutex-hold", name});
        ASSERT_EQ(peer.ReadLine(), "locked");
        EXPECT_EQ(m->Lock(0), KVAPI_E_TIMEOUT);
        if (killed)
            peer.Kill();
        else
            peer.CloseInput();  // the peer exits without unlocking
        peer.End();
        EXPECT_EQ(m->Lock(kReplyMs), KVAPI_OK) << "killed " << killed;
        EXPECT_EQ(m->Unlock(), KVAPI_OK);
        EXPECT_EQ(m->Lock(0), KVAPI_OK);  // consistent again
        EXPECT_EQ(m->Unlock(), KVAPI_OK);
    }
}

struct TimedLocker {
    IXpNamedMutex* mutex = nullptr;
    // Starts as a failure, so a thread that never got to Lock cannot pass for a success.
    std::atomic<KVAPI_RESULT> result{KVAPI_E_INTERNAL};
};

void LockWithTimeOut(void* p)
{
    auto* l = static_cast<TimedLocker*>(p);
    l->result = l->mutex->Lock(kReplyMs);
    // The thread that locked must give the mutex back, or the Lock(0) at the end of the test would
    // time out.
    if (l->result == KVAPI_OK)
        l->mutex->Unlock();
}

TEST_F(XpSharedObjectsProcessTest, AWaiterTakesTheMutexWhenItsHolderDiesDuringTheWait)
{
    const std::string name = names.Make("dies-while-waited-for");
    Peer peer({"mutex-hold", name});
    ASSERT_EQ(peer.ReadLine(), "locked");
    std::unique_ptr<IXpNamedMutex> m(GetXp()->CreateNamedMutex());
    ASSERT_EQ(m->Open(("Global\\" + name).c_str()), KVAPI_OK);
    TimedLocker locker;
    locker.mutex = m.get();
    std::unique_ptr<IXpThread> t(GetXp()->CreateThread());
    // Nothing tells whether the thread already waits in Lock when the peer is killed; the expected
    // result is the same either way.
    ASSERT_EQ(t->Start(&LockWithTimeOut, &locker), KVAPI_OK);
    peer.Kill();
    peer.End();
    // Twice the time of the Lock in the thread, so a Lock that times out still ends the thread and
    // shows up in result.
    ASSERT_EQ(t->WaitForEndTimeout(2 * kReplyMs), KVAPI_OK);
    EXPECT_EQ(locker.result.load(), KVAPI_OK);
    EXPECT_EQ(m->Lock(0), KVAPI_OK);  // consistent again
    EXPECT_EQ(m->Unlock(), KVAPI_OK);
}

TEST_F(XpSharedObjectsProcessTest, SharedMemoryIsSeenByBothProcesses)
{
    const std::string name = names.Make("data");
    std::unique_ptr<IXpSharedMem> s(GetXp()->CreateSharedMem());
    void* address = nullptr;
    ASSERT_EQ(s->Create(name.c_str(), 4096, &address), KVAPI_OK);
    strcpy(static_cast<char*>(address), "parset");
    Peer peer({"shm-open", name, "statinfo"});
    // The peer writes its reply at 100 before it prints this line, so reading the line also makes
    // the next check wait for the reply.
    EXPECT_EQ(peer.ReadLine(), "data parset");
    EXPECT_STREQ(static_cast<const char*>(address) + 100, "statinfo");
    peer.Send("exit");
    EXPECT_EQ(peer.End(), 0);
}

TEST_F(XpSharedObjectsProcessTest, LastUserRemovesTheBlockAlsoAfterTheMakerCrashed)
{
    const std::string name = names.Make("survivor");
    Peer peer({"shm-create", name, "8192", "service list"});
    ASSERT_EQ(peer.ReadLine(), "ready");
    std::unique_ptr<IXpSharedMem> s(GetXp()->CreateSharedMem());
    void* address = nullptr;
    // Must come before the kill: it makes this process a second user, which keeps the block alive
    // when its maker dies.
    ASSERT_EQ(s->Open(name.c_str(), 8192, &address, true), KVAPI_OK);
    peer.Kill();
    peer.End();
    EXPECT_STREQ(static_cast<const char*>(address), "service list");
    EXPECT_TRUE(PosixShmTestNames::SharedMemExists(name));
    s->Close();
    EXPECT_FALSE(PosixShmTestNames::SharedMemExists(name));
}

TEST_F(XpSharedObjectsProcessTest, BlockOfACrashedSoleUserIsGone)
{
    const std::string name = names.Make("crashed");
    Peer peer({"shm-create", name, "64", "stale"});
    ASSERT_EQ(peer.ReadLine(), "ready");
    peer.Kill();
    peer.End();
    std::unique_ptr<IXpSharedMem> s(GetXp()->CreateSharedMem());
    void* address = nullptr;
    // The killed peer had no chance to clean up, yet its block must no longer be found under the
    // name.
    EXPECT_EQ(s->Open(name.c_str(), 64, &address, true), KVAPI_E_NOT_FOUND);
    ASSERT_EQ(s->Create(name.c_str(), 64, &address), KVAPI_OK);
    // Reused memory would show the 's' of "stale" here.
    EXPECT_EQ(static_cast<const char*>(address)[0], '\0');  // a new, empty block
}

}  // namespace
