#pragma once
// The driver package in the staging and target folders: copying it under the version rule, reading
// an INF's DriverVer version, and deleting files with a log line for every step. The Windows
// read-only attribute is a file whose owner may not write it; the installer's own copy and delete
// refuse such a file as the system would, whatever rights the process has.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

struct DriverVer {
    int32_t major = 0;
    int32_t minor = 0;
    int32_t bugfix = 0;
    int32_t build = 0;
    bool operator==(const DriverVer&) const = default;
};

inline constexpr int kInstallFailure = 1603;
// Lines of an INF are read with a buffer of this many characters (and its terminator).
inline constexpr int kInfLineLength = 1023;

struct CopyRequest {
    bool forced = false;
    std::string base;             // package base name
    std::string extraFile;        // empty: none
    std::string secondInf;        // empty: none
    bool skipCoInstaller = false;
    std::filesystem::path tempDir;
    std::filesystem::path targetDir;
};

// 0, or 1603 after its own message. The target INF paths are set before anything else happens.
int CopyDriverFiles(const CopyRequest& request, std::filesystem::path* targetInf,
                    std::filesystem::path* targetSecondInf);

bool ReadInfDriverVer(const std::filesystem::path& inf, DriverVer* version);
// Reads lines as ReadInfDriverVer does, without its message; true at the first complete line.
bool ScanInfDriverVer(FILE* inf, DriverVer* version);
// The version text of one INF line: true and the version when the line is a complete DriverVer line.
bool ParseDriverVerLine(const char* line, DriverVer* version);

// -1, 0 or 1: the four numbers compared as signed 32-bit integers, major first.
int CompareDriverVersion(const DriverVer& a, const DriverVer& b);

void DeleteFileLogged(const std::filesystem::path& path);
void DeleteObsoleteFiles(const std::filesystem::path& folder, const char* const names[4]);

// Opens a regular file for reading as a text stream; null for anything else (a pipe or a device
// would hold the run up, waiting for a writer that never comes).
FILE* OpenRegularFile(const std::filesystem::path& path);

// File calls with the system's read-only rule; false with the thread's last error set.
bool FileExists(const std::filesystem::path& path);
bool IsReadOnly(const std::filesystem::path& path);
bool SetReadOnly(const std::filesystem::path& path, bool readOnly);
bool DeleteFileNative(const std::filesystem::path& path);
// Replaces an existing target; never writes through a symbolic link at the target.
bool CopyFileNative(const std::filesystem::path& source, const std::filesystem::path& target);

// Tests make the file calls fail: a hook, when set, is asked first and fails the call (access
// denied) when it answers true.
struct FileCallFaults {
    std::function<bool(const std::filesystem::path&)> remove;
    std::function<bool(const std::filesystem::path&)> setAttributes;
    std::function<bool(const std::filesystem::path&)> copy;
};
void SetFileCallFaults(FileCallFaults faults);
