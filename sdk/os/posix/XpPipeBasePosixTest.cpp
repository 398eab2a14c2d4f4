/*
 * Tests the shared pipe base against the real file system and real sockets: file naming, path
 * length, folder checks, the choice of folder and the peer check. Cases that need a second user
 * run as root alone and use the id 65534 for that user. Most folders are made in a scratch folder
 * that is removed at the end of the test, but the path test works in the user's actual pipe
 * folder.
 */
#include "os/posix/XpPipeBasePosix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A scratch folder under the system's temporary folder, removed with what it holds.
class ScratchDir {
public:
    ScratchDir()
    {
        // mkdtemp writes the final name into this array, so it must be a writable copy and not a
        // pointer to the literal.
        char tmpl[] = "/tmp/kvtest-pipebase-XXXXXX";
        const char* made = mkdtemp(tmpl);
        // An empty path marks failure: the tests assert on it, and the destructor then runs no
        // removal.
        m_Path = made != nullptr ? made : "";
    }
    ~ScratchDir()
    {
        if (!m_Path.empty())
            (void)std::system(("rm -rf '" + m_Path + "'").c_str());
    }
    const std::string& Path() const { return m_Path; }

private:
    std::string m_Path;
};

TEST(XpPipeBase, SocketFileNamesFoldCaseEscapeAndHashLongNames)
{
    EXPECT_EQ(XpPipeBasePosix::SocketFileName("KvDemod_Svc-1", 100), "p-kvdemod_svc-1");
    // The separators and the dot become their byte values in hex, so a name cannot leave the
    // folder or act as a path.
    EXPECT_EQ(XpPipeBasePosix::SocketFileName("a/b\\c.d", 100), "p-a%2Fb%5Cc%2Ed");
    EXPECT_EQ(XpPipeBasePosix::SocketFileName("..", 100), "p-%2E%2E");
    // Escaped, the name takes 2 + 90 = 92 characters, more than the 40 allowed, so the hash form
    // is used.
    const std::string longName(90, 'Q');
    const std::string hashed = XpPipeBasePosix::SocketFileName(longName, 40);
    // The prefix of 2 and 16 hex digits, zeros in front included.
    EXPECT_EQ(hashed.size(), 18u);
    EXPECT_EQ(hashed.substr(0, 2), "h-");
    EXPECT_EQ(XpPipeBasePosix::SocketFileName(std::string(90, 'q'), 40), hashed);  // one pipe
    EXPECT_NE(XpPipeBasePosix::SocketFileName(std::string(89, 'q') + "r", 40), hashed);
}

TEST(XpPipeBase, SocketPathsFitASocketAddress)
{
    std::string path;
    // Each percent sign is itself escaped to three characters, so the name would take 752 and must
    // be hashed to fit.
    ASSERT_TRUE(XpPipeBasePosix::SocketPath(std::string(250, '%'), true, &path));
    EXPECT_LT(path.size(), sizeof(sockaddr_un{}.sun_path));
    std::string dir;
    // Without create this succeeds because the SocketPath call above has already made the folder.
    ASSERT_TRUE(XpPipeBasePosix::RuntimeDir(false, &dir));
    struct stat st {};
    ASSERT_EQ(lstat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, geteuid());
}

TEST(XpPipeBase, PrivateFolderIsCheckedAndNarrowed)
{
    ScratchDir scratch;
    ASSERT_FALSE(scratch.Path().empty());
    const std::string dir = scratch.Path() + "/pipes";
    EXPECT_FALSE(XpPipeBasePosix::EnsurePrivateDir(dir, false));  // missing
    ASSERT_TRUE(XpPipeBasePosix::EnsurePrivateDir(dir, true));
    // Opens the folder to everybody, so that the next call has permissions to narrow.
    ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
    ASSERT_TRUE(XpPipeBasePosix::EnsurePrivateDir(dir, true));
    struct stat st {};
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    const std::string link = scratch.Path() + "/link";
    ASSERT_EQ(symlink(dir.c_str(), link.c_str()), 0);
    // The link leads to a folder that passes on its own, so the refusal comes from the link alone.
    EXPECT_FALSE(XpPipeBasePosix::EnsurePrivateDir(link, true));
    const std::string file = scratch.Path() + "/file";
    ASSERT_EQ(close(open(file.c_str(), O_CREAT | O_WRONLY, 0600)), 0);
    // mkdir reports that the name exists, which is let through; opening it as a folder is what
    // fails.
    EXPECT_FALSE(XpPipeBasePosix::EnsurePrivateDir(file, true));
    if (geteuid() == 0) {
        const std::string foreign = scratch.Path() + "/foreign";
        ASSERT_EQ(mkdir(foreign.c_str(), 0700), 0);
        ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
        EXPECT_FALSE(XpPipeBasePosix::EnsurePrivateDir(foreign, true));
    }
}

// Another user who makes the predictable folder first gets it refused; the user's own folder under
// the home folder serves instead.
TEST(XpPipeBase, AFolderAnotherUserMadeFirstIsPassedOver)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs the right to give a folder to another user";
    ScratchDir scratch;
    ASSERT_FALSE(scratch.Path().empty());
    const std::string shared = scratch.Path() + "/kvapi-shared";
    ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
    ASSERT_EQ(chown(shared.c_str(), 65534, 65534), 0);
    const std::string home = scratch.Path() + "/home/.cache/kvapi";
    ASSERT_EQ(mkdir((scratch.Path() + "/home").c_str(), 0700), 0);

    std::string dir;
    testing::internal::CaptureStderr();
    // Without create the home candidate is checked but not made, and the shared one is foreign, so
    // no candidate is left.
    EXPECT_FALSE(XpPipeBasePosix::ChooseDir("", shared, home, false, &dir));  // nothing made yet
    // With create the missing .cache parent is made first, then the folder in it; the home folder
    // above them must exist already.
    ASSERT_TRUE(XpPipeBasePosix::ChooseDir("", shared, home, true, &dir));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(dir, home);
    struct stat st {};
    ASSERT_EQ(lstat(home.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The log names the folder and its owner (said once per process, so it may have come earlier).
    if (!said.empty()) {
        EXPECT_NE(said.find(shared), std::string::npos) << said;
        EXPECT_NE(said.find("65534"), std::string::npos) << said;
    }
    ASSERT_TRUE(XpPipeBasePosix::ChooseDir("", shared, home, false, &dir));  // a peer finds it too
    EXPECT_EQ(dir, home);

    // A folder of this user's own under the predictable name is used as before.
    const std::string own = scratch.Path() + "/kvapi-own";
    ASSERT_TRUE(XpPipeBasePosix::ChooseDir("", own, home, true, &dir));
    EXPECT_EQ(dir, own);
}

TEST(XpPipeBase, PeerOfAnotherUserIsRefused)
{
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    // Both ends of the pair were made by this process, so the peer's user is its own.
    EXPECT_TRUE(XpPipeBasePosix::PeerAllowed(pair[0]));
    close(pair[0]);
    close(pair[1]);
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to connect as another user";

    ScratchDir scratch;
    // mkdtemp gives mode 0700, which would keep the other user from reaching the socket. The
    // socket file needs write permission too, hence the second chmod below.
    ASSERT_EQ(chmod(scratch.Path().c_str(), 0777), 0);
    const std::string path = scratch.Path() + "/s";
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(chmod(path.c_str(), 0777), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    // The listener is ready before the fork, so the child can connect without waiting for accept.
    const pid_t child = fork();
    // The group is changed first, because the right to do so is lost with the user id.
    if (child == 0) {
        // The other user connects and waits for the parent to hang up.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(2);
        const int s = socket(AF_UNIX, SOCK_STREAM, 0);
        if (connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
            _exit(3);
        // This read holds the connection open while the parent checks the peer.
        char byte;
        (void)read(s, &byte, 1);
        // Ends the child here, so it never gets back to the test's cleanup and the parent's
        // scratch folder stays.
        _exit(0);
    }
    ASSERT_GT(child, 0);
    const int accepted = accept(listener, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    EXPECT_FALSE(XpPipeBasePosix::PeerAllowed(accepted));
    // Must come before waitpid: the child sits in its read until this end closes.
    close(accepted);
    close(listener);
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
