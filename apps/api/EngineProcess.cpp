#include "EngineProcess.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
std::string FolderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Closes the descriptors of one spawn when it goes out of scope.
struct SpawnSetup
{
    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attr{};
    int nullFd = -1;
    int logFd = -1;

    SpawnSetup()
    {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
    }
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        if (nullFd >= 0)
            close(nullFd);
        if (logFd >= 0)
            close(logFd);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};
} // namespace

std::vector<std::string> EngineSearchFolders(const std::string& executableFolder, const std::string& libraryFolder)
{
    std::vector<std::string> folders;
    auto add = [&folders](const std::string& f) {
        if (!f.empty() && std::find(folders.begin(), folders.end(), f) == folders.end())
            folders.push_back(f);
    };
    add(executableFolder);
    add(libraryFolder);
    if (!executableFolder.empty())
        add(executableFolder + "/../../../Export/Release");
    return folders;
}

std::string ExecutableFolder()
{
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0)
        return {};
    return FolderOf(std::string(buf, static_cast<size_t>(n)));
}

std::string LibraryFolder()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&LibraryFolder), &info) == 0 || !info.dli_fname)
        return {};
    char* real = realpath(info.dli_fname, nullptr);
    if (!real)
        return {};
    std::string folder = FolderOf(real);
    free(real);
    return folder;
}

namespace
{
// The log lies in the current folder, where others may have put a link or a FIFO under its name:
// never follow a link, never wait on a reader, and append only to a plain file.
int OpenLog(const std::string& path, bool* made)
{
    constexpr int kFlags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;
    int fd = open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0666);
    *made = fd >= 0;
    if (fd < 0 && errno == EEXIST)
        fd = open(path.c_str(), kFlags);
    struct stat st{};
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)))
    {
        close(fd);
        fd = -1;
    }
    if (fd >= 0)
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK); // the engine's output may then wait
    return fd;
}
} // namespace

int SpawnEngine(const std::string& path, int mode, const std::string& logPath, pid_t* pid)
{
    SpawnSetup s;
    bool madeLog = false;
    if (mode <= 0 || mode == 2)
    {
        s.nullFd = open("/dev/null", O_RDWR | O_CLOEXEC);
        if (s.nullFd < 0)
            return errno;
        posix_spawn_file_actions_adddup2(&s.actions, s.nullFd, STDIN_FILENO);
        int outFd = s.nullFd;
        if (mode == 2)
        {
            s.logFd = OpenLog(logPath, &madeLog);
            if (s.logFd >= 0)
                outFd = s.logFd;
            else
                std::fprintf(stderr, "Start_Zivra: cannot open %s, engine output is discarded\n", logPath.c_str());
        }
        posix_spawn_file_actions_adddup2(&s.actions, outFd, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&s.actions, outFd, STDERR_FILENO);
    }

    // The engine starts with no blocked signals and default handling of those a GUI likes to ignore.
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGCHLD, SIGUSR1, SIGUSR2, SIGALRM})
        sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&s.attr, &none);
    posix_spawnattr_setsigdefault(&s.attr, &defaults);
    posix_spawnattr_setflags(&s.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // The engine takes no arguments.
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    pid_t child = 0;
    const int rc = posix_spawn(&child, path.c_str(), &s.actions, &s.attr, argv, environ);
    if (rc != 0)
    {
        if (madeLog)
            unlink(logPath.c_str()); // a start that failed leaves no empty log behind
        return rc;
    }
    if (pid)
        *pid = child;
    return 0;
}

bool IsProcessRunning(pid_t pid)
{
    if (pid <= 0)
        return false;
    int status = 0;
    pid_t r;
    do
        r = waitpid(pid, &status, WNOHANG);
    while (r < 0 && errno == EINTR);
    if (r == pid)
        return false; // our child, ended: reaped now
    if (r == 0)
        return true;  // our child, running

    // Not our child.
    if (kill(pid, 0) != 0 && errno == ESRCH)
        return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return true; // exists, but not ours to inspect
    const auto paren = line.rfind(')');
    if (paren == std::string::npos || paren + 2 >= line.size())
        return true;
    const char state = line[paren + 2];
    return state != 'Z' && state != 'X';
}
