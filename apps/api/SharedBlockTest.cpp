/*
 * Runs the life cycle of the shared objects for real: attach, exchange through the mappings, lock,
 * detach, and the clean-up after a process has died. The other user of the objects is either a
 * second SharedBlock in the same process or a forked child; a child that has to die attached
 * leaves through _exit, so that no destructor detaches for it. The fixture works in a scope of its
 * own, with one set of names as the environment yields them and one forced into POSIX shared
 * memory, and unlinks both afterwards.
 */
#include "SharedBlock.h"

#include "ApiTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
bool ObjectExists(const SharedNames& names, const std::string& name)
{
    int fd = names.Open(name, O_RDONLY, 0);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

mode_t ObjectMode(const SharedNames& names, const std::string& name)
{
    struct stat st{};
    int fd = names.Open(name, O_RDONLY, 0);
    if (fd < 0)
        return 0;
    fstat(fd, &st);
    close(fd);
    // The mask drops the file type bits, so the result compares directly with 0600. The 0 returned
    // for an object that cannot be opened never equals that.
    return st.st_mode & 0777;
}

// Runs body in a child process and returns its exit status; the child never returns into the test.
template <typename F>
int InChild(F body)
{
    pid_t pid = fork();
    // _exit ends the child here, without the exit handlers and stream buffers it inherited from
    // the test program.
    if (pid == 0)
        _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal has no exit status; -1 keeps it apart from the 0 to 255 that a
    // body can return.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class SharedBlockTest : public ::testing::Test
{
protected:
    // The scope is this test's own: nothing of it may stay behind.
    void TearDown() override
    {
        // Runs after a failed ASSERT as well. Names that are already gone just fail to unlink, and
        // that result is ignored.
        for (const SharedNames* each : {&names, &shm})
            for (const std::string* n : {&each->block, &each->mutex, &each->section, &each->setupLock, &each->usersLock})
                each->Unlink(*n);
    }

    // Must stay declared before shm, whose initialiser copies it: members are initialised in order
    // of declaration.
    SharedNames names = SharedNames::ForUser(UniqueScope("block"));
    // The same names in POSIX shared memory, where there is no runtime folder.
    SharedNames shm = [this] {
        SharedNames n = names;
        n.folder.clear();
        return n;
    }();
};

TEST_F(SharedBlockTest, LaterUsersSeeTheImagesAndTheLastOneRemovesThem)
{
    auto first = std::make_unique<SharedBlock>();
    ASSERT_TRUE(first->Attach(names));
    EXPECT_TRUE(first->Created());
    // A fresh block: all zero, except that the status reads "never published".
    EXPECT_EQ(first->StatImage()->no_capture_device, -1);
    EXPECT_EQ(first->ParImage()->decoder_level, 0);
    EXPECT_EQ(ObjectMode(names, names.block), 0600u);
    EXPECT_EQ(ObjectMode(names, names.mutex), 0600u);
    EXPECT_EQ(ObjectMode(names, names.section), 0600u);

    first->ParImage()->decoder_level = 25;
    first->StatImage()->no_capture_device = 0;
    first->Section()->engine_pid = 1234;

    // Counts as a separate user although it is in the same process: it opens the users lock file
    // itself, and a flock belongs to the open file, not to the process.
    auto second = std::make_unique<SharedBlock>();
    ASSERT_TRUE(second->Attach(names));
    EXPECT_FALSE(second->Created());
    EXPECT_EQ(second->ParImage()->decoder_level, 25);
    EXPECT_EQ(second->StatImage()->no_capture_device, 0);
    EXPECT_EQ(second->Section()->engine_pid.load(), 1234u);

    // Removal hangs on the users lock, not on who created the objects: the second share makes the
    // first's try for an exclusive lock fail, so the creator leaves them in place and the joiner
    // removes them.
    first.reset();
    EXPECT_TRUE(ObjectExists(names, names.block));
    second.reset();
    EXPECT_FALSE(ObjectExists(names, names.block));
    EXPECT_FALSE(ObjectExists(names, names.mutex));
    EXPECT_FALSE(ObjectExists(names, names.section));
    EXPECT_FALSE(ObjectExists(names, names.setupLock));
    EXPECT_FALSE(ObjectExists(names, names.usersLock));

    SharedBlock again;
    ASSERT_TRUE(again.Attach(names));
    EXPECT_TRUE(again.Created());
    EXPECT_EQ(again.ParImage()->decoder_level, 0);
    EXPECT_EQ(again.Section()->engine_pid.load(), 0u);
}

TEST_F(SharedBlockTest, ObjectsLeftByDeadProcessesAreReplaced)
{
    // A process that dies attached never detaches; its objects stay behind.
    const int rc = InChild([this] {
        SharedBlock b;
        if (!b.Attach(names))
            return 1;
        b.ParImage()->decoder_level = 25;
        b.Section()->engine_pid = 4321;
        // Returning 0 instead would run b's destructor, which detaches and removes the objects.
        // The kernel still drops the child's share of the users lock.
        _exit(0);
    });
    ASSERT_EQ(rc, 0);
    ASSERT_TRUE(ObjectExists(names, names.block));

    SharedBlock b;
    // With no share left, Attach gets the exclusive lock, unlinks the old objects and makes new
    // ones, so the 25 written by the child is not seen.
    ASSERT_TRUE(b.Attach(names));
    EXPECT_TRUE(b.Created());
    EXPECT_EQ(b.ParImage()->decoder_level, 0);
    EXPECT_EQ(b.Section()->engine_pid.load(), 0u);
    EXPECT_EQ(b.StatImage()->no_capture_device, -1);
}

TEST_F(SharedBlockTest, AHolderThatDiedCountsAsReleased)
{
    SharedBlock b;
    ASSERT_TRUE(b.Attach(names));

    int toChild[2];
    int fromChild[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(fromChild), 0);
    pid_t pid = fork();
    if (pid == 0)
    {
        // The child's copy of the write end must go, or its read below would not see the end of
        // the pipe when the parent closes its own, and waitpid would hang.
        close(toChild[1]);
        SharedBlock c;
        char byte = c.Attach(names) && c.Lock() ? 1 : 0;
        (void)!write(fromChild[1], &byte, 1);
        (void)!read(toChild[0], &byte, 1); // hold the lock until told, then die holding it
        _exit(0);
    }
    close(toChild[0]);
    char locked = 0;
    // Blocks until the child has reported, so the short lock attempt below meets a mutex that is
    // already held.
    ASSERT_EQ(read(fromChild[0], &locked, 1), 1);
    ASSERT_EQ(locked, 1);

    EXPECT_FALSE(b.Lock(std::chrono::milliseconds(20)));
    close(toChild[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    // The first lock takes over from the dead holder and marks the mutex consistent. The second
    // round proves that step: a robust mutex unlocked without it can no longer be locked.
    EXPECT_TRUE(b.Lock());
    b.Unlock();
    EXPECT_TRUE(b.Lock());
    b.Unlock();
    close(fromChild[0]);
    close(fromChild[1]);
}

TEST_F(SharedBlockTest, ObjectsOthersCanReachAreRefused)
{
    SharedBlock first;
    ASSERT_TRUE(first.Attach(names));
    int fd = names.Open(names.block, O_RDWR, 0);
    ASSERT_GE(fd, 0);
    // The second attach joins existing objects, so it checks the mode instead of setting it: 0644
    // & 077 is 044, not zero, and the block is refused.
    fchmod(fd, 0644);
    close(fd);

    SharedBlock second;
    EXPECT_FALSE(second.Attach(names));
    EXPECT_EQ(second.ParImage(), nullptr);
    EXPECT_FALSE(second.Lock());
    EXPECT_NE(second.Error().find(names.Where(names.block)), std::string::npos) << second.Error();
    EXPECT_NE(second.Error().find("0644"), std::string::npos) << second.Error();
}

// Another user who makes one of the names first: in the runtime folder nobody else can, so the
// objects are attached; in POSIX shared memory the attach fails and says which object and why.
TEST_F(SharedBlockTest, ObjectsAnotherUserMadeFirst)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs the right to give an object to another user";
    TempDir runtime;
    ASSERT_EQ(chmod(runtime.Path().c_str(), 0700), 0);
    SharedNames inFolder = shm;
    inFolder.folder = runtime.Path();
    // A planted setup lock stops Attach at its first step. A planted block is met after both locks
    // are taken, when a first user unlinks old objects before creating its own.
    for (const std::string* planted : {&shm.setupLock, &shm.block})
    {
        SCOPED_TRACE(*planted);
        const int fd = shm_open(planted->c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        // The id only has to differ from the effective user id, which is 0 here; the message is
        // searched for it below.
        ASSERT_EQ(fchown(fd, 65534, 65534), 0);
        close(fd);

        // The system account may remove what it finds and attach; otherwise the attach says why.
        SharedBlock inShm;
        if (!inShm.Attach(shm))
        {
            EXPECT_NE(inShm.Error().find("/dev/shm" + *planted), std::string::npos) << inShm.Error();
            EXPECT_NE(inShm.Error().find("65534"), std::string::npos) << inShm.Error();
        }
        inShm.Detach();

        SharedBlock b;
        EXPECT_TRUE(b.Attach(inFolder)) << b.Error();
        EXPECT_TRUE(b.Created());
        b.Detach();
        // A refused attach leaves the planted object in place. Left there, the setup lock of the
        // first round would stop the second before it reached the block.
        shm_unlink(planted->c_str());
    }
}

// With the runtime folder set, the objects are files there and POSIX shared memory is left alone.
TEST_F(SharedBlockTest, TheRuntimeFolderHoldsTheObjects)
{
    TempDir runtime;
    ASSERT_EQ(chmod(runtime.Path().c_str(), 0700), 0);
    const char* before = std::getenv("XDG_RUNTIME_DIR");
    // Copied because setenv and unsetenv may invalidate the pointer that getenv returned.
    const std::string saved = before ? before : "";
    setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
    const SharedNames inFolder = SharedNames::ForUser(UniqueScope("folder"));
    // ForUser checks the folder's mode on each call: 0755 & 077 is 055, so the next names fall
    // back to shared memory.
    ASSERT_EQ(chmod(runtime.Path().c_str(), 0755), 0);
    const SharedNames open = SharedNames::ForUser(UniqueScope("folder"));
    unsetenv("XDG_RUNTIME_DIR");
    const SharedNames unset = SharedNames::ForUser(UniqueScope("folder"));
    if (before)
        setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    EXPECT_EQ(inFolder.folder, runtime.Path());
    EXPECT_EQ(open.folder, ""); // others could reach it: not used
    EXPECT_EQ(unset.folder, "");
    ASSERT_EQ(chmod(runtime.Path().c_str(), 0700), 0);

    // The names keep the folder that ForUser found, so the variable's present value no longer
    // matters.
    SharedBlock b;
    ASSERT_TRUE(b.Attach(inFolder)) << b.Error();
    struct stat st{};
    ASSERT_EQ(lstat((runtime.Path() + inFolder.block).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(ObjectExists(unset, unset.block));
    b.Detach();
    EXPECT_NE(lstat((runtime.Path() + inFolder.block).c_str(), &st), 0);
}

// A strict umask must not keep this user's second process out of the lock files or the objects.
TEST_F(SharedBlockTest, AStrictUmaskStillLetsASecondProcessAttach)
{
    TempDir runtime;
    ASSERT_EQ(chmod(runtime.Path().c_str(), 0700), 0);
    SharedNames inFolder = shm;
    inFolder.folder = runtime.Path();
    for (const SharedNames* where : {&shm, &inFolder})
    {
        SCOPED_TRACE(where->folder);
        // 0600 under this umask leaves 0400, which would keep an ordinary user's next process from
        // opening the file for writing; the attach has to set the mode again.
        const mode_t old = umask(0277);
        SharedBlock first;
        const bool attached = first.Attach(*where);
        // Restored before the ASSERT, which returns from the test on failure and would leave the
        // umask in force for later tests.
        umask(old);
        ASSERT_TRUE(attached) << first.Error();
        for (const std::string* n : {&where->setupLock, &where->usersLock, &where->block})
            EXPECT_EQ(ObjectMode(*where, *n), 0600u) << *n;
        // The child's status tells the cases apart: 0 joined the existing objects, 1 could not
        // attach, 2 attached but made fresh ones, so it had missed the first user's share.
        const int rc = InChild([where] {
            umask(0277);
            SharedBlock second;
            if (!second.Attach(*where))
            {
                std::fprintf(stderr, "%s\n", second.Error().c_str());
                return 1;
            }
            return second.Created() ? 2 : 0;
        });
        EXPECT_EQ(rc, 0);
    }
}

TEST(SharedNamesTest, NamesArePerUserAndScopesAreCleaned)
{
    const std::string uid = std::to_string(geteuid());
    const SharedNames plain = SharedNames::ForUser();
    EXPECT_EQ(plain.block, "/zivra_memfilemap." + uid);
    EXPECT_EQ(plain.mutex, "/Lock_Mutex." + uid);
    // Slashes and the space are dropped and the dots stay: "../a b/c" becomes "..abc", and the
    // joining dot makes it "...abc". Without slashes the scope cannot lead into another folder.
    const SharedNames scoped = SharedNames::ForUser("../a b/c");
    EXPECT_EQ(scoped.block, "/zivra_memfilemap." + uid + "...abc");
}
} // namespace
