/*
 * Checks the search order for the engine, the liveness test and the spawning of programs against
 * real processes, pipes and files. The liveness tests fork children and poll through EndsWithin,
 * because a killed process does not end at the instant of the signal. The log tests run /bin/pwd
 * in place of the engine and compare the files in a TempDir afterwards. Children that were started
 * are waited for before their results are checked.
 */
#include "EngineProcess.h"

#include "ApiTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <csignal>
#include <filesystem>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
// Polls the liveness test until it reports the end; no timing is asserted, the limit only keeps a
// broken test from hanging.
bool EndsWithin(pid_t pid, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // For a child of this process the call that reports the end has also reaped it, so the caller
    // has no status left to collect.
    while (IsProcessRunning(pid))
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST(EngineProcessTest, SearchFoldersNeverIncludeTheCurrentDirectory)
{
    struct Case
    {
        std::string exe, lib;
        std::vector<std::string> expected;
    };
    // The second case has equal folders and must list them once. In the third an empty program
    // folder also drops the build-output entry, which would otherwise start at the root.
    const Case cases[] = {
        {"/opt/zivra/bin", "/opt/zivra/lib", {"/opt/zivra/bin", "/opt/zivra/lib", "/opt/zivra/bin/../../../Export/Release"}},
        {"/b/Export/Release", "/b/Export/Release", {"/b/Export/Release", "/b/Export/Release/../../../Export/Release"}},
        {"", "/opt/zivra/lib", {"/opt/zivra/lib"}},
        {"", "", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EngineSearchFolders(c.exe, c.lib), c.expected) << c.exe << " | " << c.lib;
}

TEST(EngineProcessTest, TheProgramsOwnFolderIsFound)
{
    EXPECT_FALSE(ExecutableFolder().empty());
    EXPECT_EQ(ExecutableFolder().front(), '/');
}

TEST(EngineProcessTest, AnEndedChildIsReapedAndNeverLooksAlive)
{
    pid_t pid = fork();
    if (pid == 0)
    {
        // Keeps the child alive until the kill below, so the first liveness check cannot race with
        // its end.
        pause();
        _exit(0);
    }
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(IsProcessRunning(pid));
    kill(pid, SIGKILL);
    EXPECT_TRUE(EndsWithin(pid, std::chrono::seconds(10)));
    // Reaped by the liveness test: nothing is left to wait for.
    errno = 0;
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    EXPECT_FALSE(IsProcessRunning(pid));
    // Process id 0 must be refused before waitpid sees it, where 0 stands for any child of the
    // caller's process group.
    EXPECT_FALSE(IsProcessRunning(0));
}

TEST(EngineProcessTest, AZombieOfAnotherParentCountsAsEnded)
{
    // The middle process sends the grandchild's id through up, then blocks on down. It has to stay
    // alive during the check: once it ended, the zombie would pass to another parent that may reap
    // it.
    int up[2];
    int down[2];
    ASSERT_EQ(pipe(up), 0);
    ASSERT_EQ(pipe(down), 0);
    pid_t middle = fork();
    if (middle == 0)
    {
        // The grandchild ends at once and stays a zombie: its parent does not wait for it.
        pid_t grandchild = fork();
        if (grandchild == 0)
            _exit(0);
        (void)!write(up[1], &grandchild, sizeof(grandchild));
        char byte;
        (void)!read(down[0], &byte, 1);
        _exit(0);
    }
    pid_t grandchild = 0;
    ASSERT_EQ(read(up[0], &grandchild, sizeof(grandchild)), static_cast<ssize_t>(sizeof(grandchild)));
    EXPECT_TRUE(EndsWithin(grandchild, std::chrono::seconds(10)));
    char byte = 0;
    (void)!write(down[1], &byte, 1);
    waitpid(middle, nullptr, 0);
    for (int fd : {up[0], up[1], down[0], down[1]})
        close(fd);
}

TEST(EngineProcessTest, LogModeAppendsToTheLogFile)
{
    TempDir dir;
    const std::string log = dir.File("ZivraLog_0.txt");
    WriteFile(log, "earlier run\n");
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
    // The spawned program inherits this directory and prints it, which gives the log a known line.
    ASSERT_EQ(chdir(dir.Path().c_str()), 0);
    pid_t pid = 0;
    // pwd writes the current directory to its standard output.
    const int rc = SpawnEngine("/bin/pwd", 2, log, &pid);
    int status = 0;
    if (rc == 0)
        waitpid(pid, &status, 0);
    // Go back before the checks that can leave the test, or the later tests would run in a removed
    // folder.
    ASSERT_EQ(chdir(previous), 0);
    ASSERT_EQ(rc, 0);
    char* real = realpath(dir.Path().c_str(), nullptr);
    ASSERT_NE(real, nullptr);
    EXPECT_EQ(ReadFile(log), "earlier run\n" + std::string(real) + "\n");
    free(real);
}

// A failed start leaves no empty log; a link planted under the log's name is not followed.
TEST(EngineProcessTest, TheLogIsNeitherLeftEmptyNorFollowedThroughALink)
{
    TempDir dir;
    const std::string log = dir.File("ZivraLog_1.txt");
    pid_t pid = 0;
    EXPECT_EQ(SpawnEngine("/nonexistent/Zivra_Console", 2, log, &pid), ENOENT);
    EXPECT_FALSE(std::filesystem::exists(log));

    const std::string victim = dir.File("victim");
    WriteFile(victim, "kept\n");
    // The exclusive create finds the name taken and the second open refuses the link. The program
    // then still starts with its output discarded, so rc is 0 and only the message names the log.
    ASSERT_EQ(symlink(victim.c_str(), log.c_str()), 0);
    testing::internal::CaptureStderr();
    const int rc = SpawnEngine("/bin/pwd", 2, log, &pid);
    int status = 0;
    if (rc == 0)
        waitpid(pid, &status, 0);
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(ReadFile(victim), "kept\n");
    EXPECT_NE(said.find(log), std::string::npos) << said;
}

TEST(EngineProcessTest, AMissingProgramIsReportedAsNotFound)
{
    pid_t pid = 0;
    EXPECT_EQ(SpawnEngine("/nonexistent/Zivra_Console", 0, "", &pid), ENOENT);
}
} // namespace
