#include "InstallerReport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "os/IXpSetup.h"

namespace {

FILE* g_Log = nullptr;

// The original's text-mode stream wrote every line feed as CR LF.
void PutText(const char* text)
{
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '\n')
            std::fputc('\r', g_Log);
        std::fputc(*p, g_Log);
    }
}

}  // namespace

bool OpenInstallerLog(const std::filesystem::path& path)
{
    CloseInstallerLog();
    // Never through a symbolic link: the log is the target folder's own file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // Only a regular file: a pipe there would hold every line up.
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    g_Log = ::fdopen(fd, "a");
    if (g_Log == nullptr) {
        ::close(fd);
        return false;
    }
    PutText("-------------------------\n");
    std::fflush(g_Log);
    return true;
}

void CloseInstallerLog()
{
    if (g_Log != nullptr)
        std::fclose(g_Log);
    g_Log = nullptr;
}

bool InstallerLogIsOpen() { return g_Log != nullptr; }

void WriteLog(const char* text)
{
    if (g_Log == nullptr)
        return;
    timeval now{};
    ::gettimeofday(&now, nullptr);
    std::tm local{};
    ::localtime_r(&now.tv_sec, &local);
    char stamp[64];
    std::snprintf(stamp, sizeof(stamp), "[%d.%02d.%02d %02d:%02d:%02d.%03d] ", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(now.tv_usec / 1000));
    PutText(stamp);
    PutText(text);
    PutText("\n");
    // A run may end anywhere; every line is on disk when the next step starts.
    std::fflush(g_Log);
}

void ShowError(const char* text)
{
    WriteLog(text);
    GetXpSetup()->MessageBox(text, "KvDrivInstall Error", XpBoxIcon::Error);
}

void ShowLastError(const char* what)
{
    const uint32_t code = XpGetLastError();
    std::string system;
    if (XpErrorText(code, &system)) {
        const TempString text = KV_INSTALLER_TEXT("%s FAILURE: %s", what, system.c_str());
        GetXpSetup()->MessageBox(text.Get(), "KvDrivInstall", XpBoxIcon::Error);
    } else {
        const TempString text = KV_INSTALLER_TEXT("%s FAILURE: (0x%08x)", what, code);
        GetXpSetup()->MessageBox(text.Get(), "KvDrivInstall", XpBoxIcon::Error);
    }
}
