#pragma once
// Path of a program built beside the running test program (peers of multi-process tests).

#include <climits>
#include <string>

#include <unistd.h>

inline std::string BesideSelf(const std::string& program)
{
    char self[PATH_MAX] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path(self, n > 0 ? static_cast<size_t>(n) : 0);
    return path.substr(0, path.rfind('/') + 1) + program;
}
