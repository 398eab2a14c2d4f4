/*
 * Replaces a file's content as a whole: the parts go to a temporary file beside the target, which
 * is then renamed over it, so that whoever opens the path gets the old content or the new and no
 * mixture. Links are resolved and the target's kind checked first; then come the writes, the old
 * mode, an optional fsync, the close and the rename, in that order. A failure on this way removes
 * the temporary file. Only if the folder refuses one, and the caller allows it, is an existing
 * file rewritten in place, where a failure can cost the old content.
 */
#include "os/XpReplaceFile.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <random>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// True means all n bytes were taken; on false errno holds the reason. A short write goes round
// again: if 4 of 10 bytes are taken, data moves on by 4 and 6 remain.
bool WriteAll(int fd, const uint8_t* data, size_t n)
{
    while (n > 0)
    {
        const ssize_t w = ::write(fd, data, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
        {
            // A write that returns 0 sets no errno, and the caller would otherwise report a stale
            // one.
            if (w == 0)
                errno = EIO;
            return false;
        }
        data += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

bool WriteParts(int fd, std::span<const std::span<const uint8_t>> parts)
{
    for (const std::span<const uint8_t>& part : parts)
        if (!part.empty() && !WriteAll(fd, part.data(), part.size()))
            return false;
    return true;
}

// The file a path finally names, following links also when the last one names nothing yet, so that
// a write through a link lands where the link points and the link stays a link.
bool FollowLinks(std::string& path)
{
    // Each round resolves one link; the bound ends a cycle such as a -> b -> a with ELOOP.
    for (int hops = 0; hops < 40; ++hops)
    {
        struct stat st{};
        // A failed lstat is no error here: a missing file is a valid target, and other troubles
        // show up in a later step.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return true;
        // Readlink neither terminates the text nor reports a cut, so one spare byte is kept: an
        // 8-byte link gets room for 9, and a full buffer means it did not fit. Some file systems
        // give links a size of 0, hence PATH_MAX.
        std::vector<char> buf(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
        const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
        if (n < 0 || static_cast<size_t>(n) >= buf.size())
        {
            if (n >= 0)
                errno = ENAMETOOLONG;
            return false;
        }
        std::string link(buf.data(), static_cast<size_t>(n));
        if (link.empty())
        {
            errno = ENOENT;
            return false;
        }
        // A relative link counts from the link's own folder: ../c found in /a/b/link becomes
        // /a/b/../c.
        if (link[0] != '/')
        {
            const size_t slash = path.rfind('/');
            link = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + link;
        }
        path = std::move(link);
    }
    errno = ELOOP;
    return false;
}

// Creates a new file with a short name in the target's folder. The mode goes through the umask as
// for any new file; a replaced file's own mode is set afterwards.
int CreateBeside(const std::string& target, mode_t mode, std::string& temp)
{
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // The same folder means the same file system, which rename needs. A bare name gives an empty
    // folder, that is, the current one.
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    thread_local std::mt19937_64 random(std::random_device{}() ^ static_cast<uint64_t>(::getpid()));
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        // The name has 12 characters however long the target's is, so a target near the name
        // length limit still works.
        temp = folder + ".xp-";
        uint64_t bits = random();
        for (int i = 0; i < 8; ++i, bits /= 62)
            temp += kLetters[bits % 62];
        // O_EXCL settles a clash of names, also with a link; only then is another name drawn,
        // while other errors go back at once in errno.
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// Rewrites an existing regular file in place; a file that turned into something else since it was
// looked at is not opened for a wait on a reader.
XpReplaceFileResult WriteInPlace(const std::string& path, std::span<const std::span<const uint8_t>> parts,
                                 bool durable)
{
    XpReplaceFileResult result;
    result.in_place = true;
    // With O_NONBLOCK a FIFO without a reader fails at once instead of waiting. Truncation is left
    // until fstat has shown a regular file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
    {
        result.error = errno;
        return result;
    }
    result.created = true;
    struct stat st{};
    bool ok = ::fstat(fd, &st) == 0;
    int error = ok ? 0 : errno;
    if (ok && !S_ISREG(st.st_mode))
    {
        ::close(fd);
        result.created = false;
        result.not_regular = true;
        result.error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return result;
    }
    // The chain stops at the first failure, so errno still belongs to that step when it is read
    // below.
    ok = ok && ::ftruncate(fd, 0) == 0 && WriteParts(fd, parts) && (!durable || ::fsync(fd) == 0);
    if (!ok && error == 0)
        error = errno;
    if (::close(fd) != 0 && ok)
    {
        ok = false;
        error = errno;
    }
    result.ok = ok;
    result.error = error;
    return result;
}

} // namespace

std::string XpReplaceFileResult::Reason(const std::string& path) const
{
    if (ok)
        return {};
    // Tested before created, which is false for a refused path and would give the "create"
    // wording.
    if (not_regular)
        return "replace " + path + ": " + (error == EISDIR ? std::strerror(EISDIR) : "not a regular file");
    return std::string(created ? "write " : "create ") + path + ": " + std::strerror(error != 0 ? error : EIO);
}

XpReplaceFileResult XpReplaceFile(const std::string& path, std::span<const std::span<const uint8_t>> parts,
                                  unsigned flags)
{
    const bool durable = (flags & XpReplaceDurable) != 0;
    XpReplaceFileResult result;
    std::string target = path;
    if (!FollowLinks(target))
    {
        result.error = errno;
        return result;
    }
    struct stat st{};
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode))
    {
        result.not_regular = true;
        result.error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return result;
    }
    std::string temp;
    // A replacement starts at 0600 so that nobody else can open the content before the old mode is
    // set; a new file gets 0666 less the umask.
    const int fd = CreateBeside(target, exists ? 0600 : 0666, temp);
    if (fd < 0)
    {
        result.error = errno;
        // Only a refused permission leads to the rewrite; after a full disk, say, truncating the
        // file would throw away content that is still good.
        if (exists && (flags & XpReplaceInPlaceWhenFolderLocked) && (errno == EACCES || errno == EPERM))
            return WriteInPlace(target, parts, durable);
        return result;
    }
    result.created = true;
    bool ok = WriteParts(fd, parts);
    // Done after the writes, which can clear the set-user-ID bit, and before the rename, so that
    // the target never shows the temporary mode.
    if (ok && exists && ::fchmod(fd, st.st_mode & 07777) != 0)
        ok = false;
    // Content and mode must reach the disk before the name points to them, or a crash could leave
    // an incomplete file under it.
    if (ok && durable && ::fsync(fd) != 0)
        ok = false;
    // Saved now, because close and unlink may overwrite errno.
    int error = ok ? 0 : errno;
    if (::close(fd) != 0 && ok)
    {
        ok = false;
        error = errno;
    }
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0)
    {
        ok = false;
        error = errno;
    }
    if (!ok)
    {
        ::unlink(temp.c_str());
        result.error = error;
        return result;
    }
    result.ok = true;
    return result;
}
