#include "engine/StoreKvsdiFrame.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include <sys/stat.h>
#include <unistd.h>

#include "RecordText.h"
#include "engine/AnalysisBuffer.h"
#include "frame/KvsdiFormat.h"

namespace {

constexpr size_t kStorePathChars = 259;

bool WriteAll(int fd, const uint8_t* data, size_t n)
{
    while (n > 0)
    {
        const ssize_t w = ::write(fd, data, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        data += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

} // namespace

std::string StorePathFor(const std::string& path, int store_format)
{
    if (path.find(".kvsdi") != std::string::npos || path.find(".KVSDI") != std::string::npos)
        return path;
    if ((store_format & 1) != 0)
        return path + ".kvsdi";
    if (path.size() >= 4 && std::string_view(path).substr(path.size() - 4) == ".raw")
        return path;
    return path + ".raw";
}

StoreResult StoreKvsdiFrame(const AnalysisBuffer& buffer)
{
    StoreResult result;
    result.code = -1;
    std::u16string wide;
    for (size_t i = 0; buffer.store_file && i < kStorePathChars && buffer.store_file[i] != 0; ++i)
        wide.push_back(buffer.store_file[i]);
    if (wide.empty())
    {
        result.message = "No file name for the frame store";
        return result;
    }
    result.path = StorePathFor(Utf16ToUtf8(wide), buffer.store_format);
    if (buffer.samples == nullptr || buffer.sample_bytes <= 0)
    {
        result.message = "No frame to store";
        return result;
    }

    std::string temp = result.path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
    {
        result.message = "Cannot create " + result.path + ": " + std::strerror(errno);
        return result;
    }
    bool ok = true;
    if ((buffer.store_format & 1) != 0)
    {
        KvsdiHeader header;
        header.version = 1;
        header.fileCode = VidStdToKvsdiCode(buffer.video_info.m_VidStd) & 0xFF;
        header.flags = KVSDI_FLAG_FULL | KVSDI_FLAG_16BIT;
        uint8_t bytes[kKvsdiHeaderSizeV1];
        WriteKvsdiHeader(header, bytes);
        ok = WriteAll(fd, bytes, sizeof(bytes));
    }
    ok = ok && WriteAll(fd, reinterpret_cast<const uint8_t*>(buffer.samples), static_cast<size_t>(buffer.sample_bytes));
    const int writeErrno = errno;
    // The store is meant to survive; make it durable before it replaces anything.
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::chmod(temp.c_str(), 0644) != 0 || ::rename(temp.c_str(), result.path.c_str()) != 0)
    {
        const int e = ok ? errno : writeErrno;
        ::unlink(temp.c_str());
        result.message = "Cannot write " + result.path + ": " + std::strerror(e != 0 ? e : EIO);
        return result;
    }
    result.code = 0;
    result.message = "Successfully stored";
    return result;
}
