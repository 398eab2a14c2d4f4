/*
 * Installs a driver package by copying it from a staging folder to a target folder and then
 * deleting the staged files. CopyDriverFiles builds one list of source and target paths, settles
 * whether to copy, and walks that list once to copy and once to delete. When versions decide,
 * ReadInfDriverVer scans the INF line by line and CompareDriverVersion ranks the four numbers
 * found. The file calls underneath use POSIX functions but report failure through the last-error
 * value. Those that change files first ask the hooks in g_Faults, the state shared by the whole
 * process.
 */
#include "DriverPackage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "InstallerReport.h"
#include "os/IXpSetup.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kCoInstaller = "WdfCoInstaller01009.dll";

void SetErrno(int e)
{
    switch (e) {
    case ENOENT:
    case ENOTDIR:
        XpSetLastError(XP_SETUP_ERROR_FILE_NOT_FOUND);
        break;
    default:
        XpSetLastError(XP_SETUP_ERROR_ACCESS_DENIED);
        break;
    }
}

// A decimal number as the C runtime reads it: leading blanks, an optional sign, digits up to the
// first non-digit; beyond the int32 range it saturates.
int32_t ReadNumber(const char* p)
{
    while (*p == ' ' || *p == '\t')
        ++p;
    bool negative = false;
    if (*p == '-' || *p == '+') {
        negative = *p == '-';
        ++p;
    }
    int64_t value = 0;
    // Without a digit the loop does not run and the result is 0, so the empty part in "1..3.4"
    // counts as 0.
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + (*p - '0');
        // The cap is one above INT32_MAX because the sign is applied later: 99999999999 is held at
        // 2147483648, which ends as INT32_MAX, or as INT32_MIN after a minus. Capping at each
        // digit also keeps the multiplication inside int64 for a text of any length.
        if (value > int64_t{INT32_MAX} + 1)
            value = int64_t{INT32_MAX} + 1;
        ++p;
    }
    if (negative)
        return static_cast<int32_t>(-value);
    return value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value);
}

// Empty hooks refuse nothing, so the calls go on to the system until SetFileCallFaults is used.
// There is no lock around it.
FileCallFaults g_Faults;

bool Refused(const std::function<bool(const fs::path&)>& hook, const fs::path& path)
{
    if (hook && hook(path)) {
        XpSetLastError(XP_SETUP_ERROR_ACCESS_DENIED);
        return true;
    }
    return false;
}

struct PackageFile {
    fs::path source;
    fs::path target;
};

// A descriptor of a regular file, opened without waiting (as a pipe's open would), then blocking.
int OpenRegularDescriptor(const fs::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        SetErrno(errno);
        return -1;
    }
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        XpSetLastError(XP_SETUP_ERROR_ACCESS_DENIED);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

}  // namespace

FILE* OpenRegularFile(const fs::path& path)
{
    const int fd = OpenRegularDescriptor(path);
    if (fd < 0)
        return nullptr;
    FILE* f = ::fdopen(fd, "r");
    if (f == nullptr)
        ::close(fd);
    return f;
}

void SetFileCallFaults(FileCallFaults faults) { g_Faults = std::move(faults); }

// lstat does not follow a link, so a link whose target is gone still counts as existing and can be
// deleted. A folder does not count.
bool FileExists(const fs::path& path)
{
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// A symbolic link is not a regular file to lstat and so is not read-only here, even when it leads
// to a file that is.
bool IsReadOnly(const fs::path& path)
{
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0;
}

bool SetReadOnly(const fs::path& path, bool readOnly)
{
    if (Refused(g_Faults.setAttributes, path))
        return false;
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        SetErrno(errno != 0 ? errno : EACCES);
        return false;
    }
    // Just the owner's bit changes: 0644 becomes 0444 and back, while the group and other bits
    // stay.
    const mode_t mode = readOnly ? (st.st_mode & ~S_IWUSR) : (st.st_mode | S_IWUSR);
    if (::chmod(path.c_str(), mode & 07777) != 0) {
        SetErrno(errno);
        return false;
    }
    return true;
}

bool DeleteFileNative(const fs::path& path)
{
    if (Refused(g_Faults.remove, path))
        return false;
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) {
        SetErrno(errno);
        return false;
    }
    // unlink needs write permission on the folder, not on the file, so the read-only rule has to
    // be applied here by hand.
    if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0)) {
        XpSetLastError(XP_SETUP_ERROR_ACCESS_DENIED);
        return false;
    }
    if (::unlink(path.c_str()) != 0) {
        SetErrno(errno);
        return false;
    }
    return true;
}

bool CopyFileNative(const fs::path& source, const fs::path& target)
{
    if (Refused(g_Faults.copy, target))
        return false;
    // rename would replace a read-only target without complaint, so the refusal must come first.
    // CopyDriverFiles answers it with DeleteFileLogged, which clears the attribute, and a second
    // copy.
    if (IsReadOnly(target)) {
        XpSetLastError(XP_SETUP_ERROR_ACCESS_DENIED);
        return false;
    }
    struct stat st{};
    if (::lstat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        XpSetLastError(XP_SETUP_ERROR_ACCESS_DENIED);
        return false;
    }
    const int in = OpenRegularDescriptor(source);
    if (in < 0)
        return false;
    // The copy is made beside the target and renamed over it, so a target that is a symbolic link
    // is replaced, not written through.
    std::string temp = target.string() + ".XXXXXX";
    // mkstemp writes the real name over the X's in temp, which rename and unlink need later.
    const int out = ::mkstemp(temp.data());
    if (out < 0) {
        SetErrno(errno);
        ::close(in);
        return false;
    }
    bool ok = true;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof(buffer));
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        // write may take fewer bytes than offered. If 4096 of 65536 are taken, the next call
        // offers the remaining 61440 from offset 4096.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok)
            break;
    }
    struct stat sst{};
    // mkstemp creates a file for its owner alone, so the source's permission bits are carried
    // over. A read-only source therefore gives a read-only target.
    if (ok && ::fstat(in, &sst) == 0)
        ::fchmod(out, sst.st_mode & 0777);
    const int e = errno;
    ::close(in);
    if (::close(out) != 0)
        ok = false;
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0)
        ok = false;
    if (!ok) {
        SetErrno(e != 0 ? e : EIO);
        ::unlink(temp.c_str());
    }
    return ok;
}

bool ParseDriverVerLine(const char* line, DriverVer* version)
{
    if (std::strncmp(line, "DriverVer", 9) != 0)
        return false;
    const char* comma = std::strrchr(line, ',');
    if (comma == nullptr)
        return false;
    const char* p = comma + 1;
    int32_t numbers[4] = {};
    numbers[0] = ReadNumber(p);
    for (int i = 1; i < 4; ++i) {
        p = std::strchr(p, '.');
        if (p == nullptr)
            return false;
        ++p;
        numbers[i] = ReadNumber(p);
    }
    *version = DriverVer{numbers[0], numbers[1], numbers[2], numbers[3]};
    return true;
}

bool ScanInfDriverVer(FILE* f, DriverVer* version)
{
    // A longer line is read on in pieces of this size, each taken as a line.
    char line[kInfLineLength + 1];
    while (std::fgets(line, sizeof(line), f) != nullptr) {
        if (ParseDriverVerLine(line, version))
            return true;
    }
    return false;
}

bool ReadInfDriverVer(const fs::path& inf, DriverVer* version)
{
    FILE* f = OpenRegularFile(inf);
    if (f == nullptr) {
        ShowError(KV_INSTALLER_TEXT("Can't open '%s' for version check", inf.c_str()));
        return false;
    }
    const bool found = ScanInfDriverVer(f, version);
    std::fclose(f);
    if (!found) {
        ShowError(KV_INSTALLER_TEXT("Could not find version number in '%s'", inf.c_str()));
        return false;
    }
    return true;
}

int CompareDriverVersion(const DriverVer& a, const DriverVer& b)
{
    const int32_t x[4] = {a.major, a.minor, a.bugfix, a.build};
    const int32_t y[4] = {b.major, b.minor, b.bugfix, b.build};
    for (int i = 0; i < 4; ++i) {
        if (x[i] < y[i])
            return -1;
        if (x[i] > y[i])
            return 1;
    }
    return 0;
}

void DeleteFileLogged(const fs::path& path)
{
    const char* p = path.c_str();
    if (!FileExists(path)) {
        WriteLog(KV_INSTALLER_TEXT("Deleting '%s', but file does not exist?!", p));
        return;
    }
    WriteLog(KV_INSTALLER_TEXT("Delete '%s'", p));
    if (DeleteFileNative(path))
        return;
    // The attribute is looked at only after a failed delete. A writable file that was refused for
    // another reason ends here without a second try.
    if (!IsReadOnly(path)) {
        WriteLog(KV_INSTALLER_TEXT("Deleting '%s' FAILS", p));
        return;
    }
    WriteLog(KV_INSTALLER_TEXT("'%s' is read only, remove read-only attribute", p));
    if (!SetReadOnly(path, false)) {
        WriteLog(KV_INSTALLER_TEXT("Removing read-only attribute for '%s' FAILS\n", p));
        return;
    }
    if (DeleteFileNative(path))
        WriteLog(KV_INSTALLER_TEXT("Delete of '%s' succeeded", p));
    else
        WriteLog(KV_INSTALLER_TEXT("Delete of '%s' fails again", p));
}

void DeleteObsoleteFiles(const fs::path& folder, const char* const names[4])
{
    for (int i = 0; i < 4; ++i) {
        const fs::path file = folder / names[i];
        if (FileExists(file)) {
            WriteLog(KV_INSTALLER_TEXT("Deleting obsolete file: '%s'", names[i]));
            DeleteFileLogged(file);
        }
    }
}

int CopyDriverFiles(const CopyRequest& r, fs::path* targetInf, fs::path* targetSecondInf)
{
    const std::string base = r.base;
    std::vector<PackageFile> files;
    auto add = [&](const std::string& name) { files.push_back({r.tempDir / name, r.targetDir / name}); };
    // The order matters: the INF goes first because files[0] is read for the version, and the
    // second INF goes last because files.back() supplies its target path.
    add(base + ".inf");
    add(base + ".sys");
    add(base + ".cat");
    if (!r.skipCoInstaller)
        add(kCoInstaller);
    if (!r.extraFile.empty())
        add(r.extraFile);
    if (!r.secondInf.empty())
        add(r.secondInf);
    *targetInf = files[0].target;
    if (!r.secondInf.empty())
        *targetSecondInf = files.back().target;

    // The same folder under another text (a link, "/./", "..") is still the only copy of the
    // package: deleting the "stale" sources would delete it.
    std::error_code ec;
    const bool sameText = r.tempDir.native() == r.targetDir.native();
    if (sameText || fs::equivalent(r.tempDir, r.targetDir, ec)) {
        WriteLog("In-place install, skipping copy step");
        if (r.forced)
            WriteLog("Forced install");
        return 0;
    }

    // The whole list is checked before the first copy, so a package with a missing file leaves the
    // target folder untouched.
    for (const PackageFile& f : files) {
        if (!FileExists(f.source)) {
            ShowError(KV_INSTALLER_TEXT("Can't find '%s'", f.source.c_str()));
            return kInstallFailure;
        }
    }

    const fs::path& sourceInf = files[0].source;
    const fs::path targetSys = r.targetDir / (base + ".sys");
    bool copy = true;
    if (r.forced) {
        WriteLog("Forced install");
    } else if (!FileExists(*targetInf)) {
        WriteLog(KV_INSTALLER_TEXT("'%s' does not exist", targetInf->c_str()));
    } else if (!FileExists(targetSys)) {
        WriteLog(KV_INSTALLER_TEXT("'%s' does not exist", targetSys.c_str()));
    } else {
        DriverVer source;
        DriverVer target;
        if (!ReadInfDriverVer(sourceInf, &source))
            return kInstallFailure;
        WriteLog(KV_INSTALLER_TEXT("Driver version in '%s': %d.%d.%d.%d", sourceInf.c_str(), source.major,
                                   source.minor, source.bugfix, source.build));
        if (!ReadInfDriverVer(*targetInf, &target))
            return kInstallFailure;
        WriteLog(KV_INSTALLER_TEXT("Driver version in '%s': %d.%d.%d.%d", targetInf->c_str(), target.major,
                                   target.minor, target.bugfix, target.build));
        if (CompareDriverVersion(source, target) != 1) {
            WriteLog(KV_INSTALLER_TEXT("'%s' is not newer than '%s'", sourceInf.c_str(), targetInf->c_str()));
            WriteLog(KV_INSTALLER_TEXT("Do NOT copy '%s.inf' and '%s.sys' to '%s'", base.c_str(), base.c_str(),
                                       r.targetDir.c_str()));
            copy = false;
        }
    }

    if (copy) {
        WriteLog(KV_INSTALLER_TEXT("Copy '%s.inf', '%s.cat' and '%s.sys' to '%s'", base.c_str(), base.c_str(),
                                   base.c_str(), r.targetDir.c_str()));
        for (const PackageFile& f : files) {
            if (CopyFileNative(f.source, f.target))
                continue;
            // This clears a read-only target out of the way for the second try. If that fails too,
            // files copied earlier in the loop stay in the target, and no source has been deleted
            // yet.
            DeleteFileLogged(f.target);
            if (!CopyFileNative(f.source, f.target)) {
                ShowError(KV_INSTALLER_TEXT("Can't copy '%s' to '%s'", f.source.c_str(), f.target.c_str()));
                return kInstallFailure;
            }
        }
    }

    // Reached with or without a copy: staged files are also removed when the target was already
    // new enough.
    for (const PackageFile& f : files) {
        // A target that leads to its source (a link into the staging folder) is that very file:
        // deleting the source would leave the target folder without the package.
        std::error_code same;
        if (fs::equivalent(f.source, f.target, same)) {
            WriteLog(KV_INSTALLER_TEXT("Keep '%s', the file of '%s'", f.source.c_str(), f.target.c_str()));
            continue;
        }
        DeleteFileLogged(f.source);
    }
    return 0;
}
