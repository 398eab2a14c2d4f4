/*
 * Takes the base folder from the environment or, failing that, from the user's home, makes the
 * sub-folders under it and builds the settings path on top; a failure at one step travels up as an
 * empty string.
 */
#include "SettingsLocation.h"

#include <Folders.h>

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
    // A user without an entry gives 0 with a null result, so both are tested. pw_dir points into
    // buf, and the returned string copies it before buf is freed.
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result && pw.pw_dir && pw.pw_dir[0] == '/')
        return pw.pw_dir;
    return {};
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
    return MakeFolders(zivra) ? zivra : std::string();
}

std::string SettingsFilePath()
{
    const std::string folder = CommonDocumentsFolder();
    return folder.empty() ? std::string() : folder + "/" + kSettingsFileName;
}
