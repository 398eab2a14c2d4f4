/*
 * Takes a per-user lock by opening a file in a private runtime folder and locking the descriptor
 * without waiting. The descriptor stays in m_Fd until destruction, and closing it gives up the
 * lock. Acquire answers false in one case, when the lock is already held elsewhere.
 */
#include "SingleInstance.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

SingleInstance::~SingleInstance()
{
    if (m_Fd >= 0)
        close(m_Fd);
}

std::string SingleInstance::RuntimeFolder()
{
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && run[0] == '/')
        return run;
    const std::string folder = "/tmp/zivra-" + std::to_string(getuid());
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    // lstat does not follow a symbolic link, so a link planted under this name fails the directory
    // test.
    struct stat st{};
    // Someone else's folder of that name is not ours to use.
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid())
        return {};
    return folder;
}

bool SingleInstance::Acquire(const std::string& name)
{
    if (m_Fd >= 0)
        return true;
    const std::string folder = RuntimeFolder();
    if (folder.empty())
    {
        std::fprintf(stderr, "Zivra: no runtime folder for the instance lock\n");
        return true;
    }
    const std::string path = folder + "/" + name + ".lock";
    // O_CLOEXEC closes the descriptor on exec; O_NOFOLLOW refuses a link as the lock file.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
    {
        std::fprintf(stderr, "Zivra: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
        return true;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0)
    {
        // Saved before close, which may overwrite errno.
        const int err = errno;
        close(fd);
        if (err == EWOULDBLOCK)
            return false;
        std::fprintf(stderr, "Zivra: cannot lock %s: %s\n", path.c_str(), std::strerror(err));
        return true;
    }
    m_Fd = fd;
    return true;
}
