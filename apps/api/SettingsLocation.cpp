#include "SettingsLocation.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
std::string HomeFolder()
{
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return home;
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* result = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result && pw.pw_dir && pw.pw_dir[0] == '/')
        return pw.pw_dir;
    return {};
}

// Makes the folder and any missing parents (mode 0700); true when it exists as a folder.
bool MakeFolder(const std::string& path)
{
    struct stat st{};
    if (stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    const auto slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !MakeFolder(path.substr(0, slash)))
        return false;
    return mkdir(path.c_str(), 0700) == 0 || (errno == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
}
} // namespace

std::string CommonDocumentsFolder()
{
    std::string base;
    // Relative values are to be ignored, as for every XDG variable.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/')
    {
        base = data;
    }
    else
    {
        const std::string home = HomeFolder();
        if (home.empty())
            return {};
        base = home + "/.local/share";
    }
    const std::string zivra = base + "/Vorlix/Zivra";
    return MakeFolder(zivra) ? zivra : std::string();
}

std::string SettingsFilePath()
{
    const std::string folder = CommonDocumentsFolder();
    return folder.empty() ? std::string() : folder + "/" + kSettingsFileName;
}
