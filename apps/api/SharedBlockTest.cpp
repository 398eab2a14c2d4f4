#include "SharedBlock.h"

#include "ApiTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
bool ObjectExists(const std::string& name)
{
    int fd = shm_open(name.c_str(), O_RDONLY, 0);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

mode_t ObjectMode(const std::string& name)
{
    struct stat st{};
    int fd = shm_open(name.c_str(), O_RDONLY, 0);
    if (fd < 0)
        return 0;
    fstat(fd, &st);
    close(fd);
    return st.st_mode & 0777;
}

// Runs body in a child process and returns its exit status; the child never returns into the test.
template <typename F>
int InChild(F body)
{
    pid_t pid = fork();
    if (pid == 0)
        _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class SharedBlockTest : public ::testing::Test
{
protected:
    // The scope is this test's own: nothing of it may stay behind.
    void TearDown() override
    {
        for (const std::string* n : {&names.block, &names.mutex, &names.section, &names.setupLock, &names.usersLock})
            shm_unlink(n->c_str());
    }

    SharedNames names = SharedNames::ForUser(UniqueScope("block"));
};

TEST_F(SharedBlockTest, LaterUsersSeeTheImagesAndTheLastOneRemovesThem)
{
    auto first = std::make_unique<SharedBlock>();
    ASSERT_TRUE(first->Attach(names));
    EXPECT_TRUE(first->Created());
    // A fresh block: all zero, except that the status reads "never published".
    EXPECT_EQ(first->StatImage()->no_capture_device, -1);
    EXPECT_EQ(first->ParImage()->decoder_level, 0);
    EXPECT_EQ(ObjectMode(names.block), 0600u);
    EXPECT_EQ(ObjectMode(names.mutex), 0600u);
    EXPECT_EQ(ObjectMode(names.section), 0600u);

    first->ParImage()->decoder_level = 25;
    first->StatImage()->no_capture_device = 0;
    first->Section()->engine_pid = 1234;

    auto second = std::make_unique<SharedBlock>();
    ASSERT_TRUE(second->Attach(names));
    EXPECT_FALSE(second->Created());
    EXPECT_EQ(second->ParImage()->decoder_level, 25);
    EXPECT_EQ(second->StatImage()->no_capture_device, 0);
    EXPECT_EQ(second->Section()->engine_pid.load(), 1234u);

    first.reset();
    EXPECT_TRUE(ObjectExists(names.block));
    second.reset();
    EXPECT_FALSE(ObjectExists(names.block));
    EXPECT_FALSE(ObjectExists(names.mutex));
    EXPECT_FALSE(ObjectExists(names.section));
    EXPECT_FALSE(ObjectExists(names.setupLock));
    EXPECT_FALSE(ObjectExists(names.usersLock));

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
        _exit(0);
    });
    ASSERT_EQ(rc, 0);
    ASSERT_TRUE(ObjectExists(names.block));

    SharedBlock b;
    ASSERT_TRUE(b.Attach(names));
    EXPECT_TRUE(b.Created());
    EXPECT_EQ(b.ParImage()->decoder_level, 0);
    EXPECT_EQ(b.Section()->engine_pid.load(), 0u);
    EXPECT_EQ(b.StatImage()->no_capture_device, -1);
}

TEST_F(SharedBlockTest, AHolderThatDiedCountsAsReleased)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer does not follow a lock taken over from a dead holder";
#endif
    SharedBlock b;
    ASSERT_TRUE(b.Attach(names));

    int toChild[2];
    int fromChild[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(fromChild), 0);
    pid_t pid = fork();
    if (pid == 0)
    {
        close(toChild[1]);
        SharedBlock c;
        char byte = c.Attach(names) && c.Lock() ? 1 : 0;
        (void)!write(fromChild[1], &byte, 1);
        (void)!read(toChild[0], &byte, 1); // hold the lock until told, then die holding it
        _exit(0);
    }
    close(toChild[0]);
    char locked = 0;
    ASSERT_EQ(read(fromChild[0], &locked, 1), 1);
    ASSERT_EQ(locked, 1);

    EXPECT_FALSE(b.Lock(std::chrono::milliseconds(20)));
    close(toChild[1]);
    int status = 0;
    waitpid(pid, &status, 0);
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
    int fd = shm_open(names.block.c_str(), O_RDWR, 0);
    ASSERT_GE(fd, 0);
    fchmod(fd, 0644);
    close(fd);

    SharedBlock second;
    EXPECT_FALSE(second.Attach(names));
    EXPECT_EQ(second.ParImage(), nullptr);
    EXPECT_FALSE(second.Lock());
}

TEST(SharedNamesTest, NamesArePerUserAndScopesAreCleaned)
{
    const std::string uid = std::to_string(geteuid());
    const SharedNames plain = SharedNames::ForUser();
    EXPECT_EQ(plain.block, "/zivra_memfilemap." + uid);
    EXPECT_EQ(plain.mutex, "/Lock_Mutex." + uid);
    const SharedNames scoped = SharedNames::ForUser("../a b/c");
    EXPECT_EQ(scoped.block, "/zivra_memfilemap." + uid + "...abc");
}
} // namespace
