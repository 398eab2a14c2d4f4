/*
 * Builds a folder path from the top down by recursion.
 */
#include "Folders.h"

#include <cerrno>
#include <sys/stat.h>

bool MakeFolders(const std::string& path)
{
    struct stat st{};
    if (stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    const auto slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash)))
        return false;
    // With "a/b/" the recursion already makes "a/b", so EEXIST here is success.
    return mkdir(path.c_str(), 0700) == 0 || (errno == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
}
