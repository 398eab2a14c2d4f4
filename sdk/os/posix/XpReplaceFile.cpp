#include "os/XpReplaceFile.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool WriteAll(int fd, const uint8_t* data, size_t n)
{
    while (n > 0)
    {
        const ssize_t w = ::write(fd, data, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
        {
            if (w == 0)
                errno = EIO;
            return false;
        }
        data += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

} // namespace

std::string XpReplaceFileResult::Reason(const std::string& path) const
{
    if (ok)
        return {};
    return std::string(created ? "write " : "create ") + path + ": " + std::strerror(error != 0 ? error : EIO);
}

XpReplaceFileResult XpReplaceFile(const std::string& path, std::span<const std::span<const uint8_t>> parts,
                                  bool durable)
{
    XpReplaceFileResult result;
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
    {
        result.error = errno;
        return result;
    }
    result.created = true;
    bool ok = true;
    for (const std::span<const uint8_t>& part : parts)
        if (ok && !part.empty())
            ok = WriteAll(fd, part.data(), part.size());
    if (ok && durable && ::fsync(fd) != 0)
        ok = false;
    int error = ok ? 0 : errno;
    if (::close(fd) != 0 && ok)
    {
        ok = false;
        error = errno;
    }
    // mkstemp creates the file private; a replaced file is an ordinary document.
    if (ok && (::chmod(temp.c_str(), 0644) != 0 || ::rename(temp.c_str(), path.c_str()) != 0))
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
