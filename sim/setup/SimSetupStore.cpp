/*
 * Imitates the Windows driver setup, shell folder, file version and message box calls on files
 * below one root folder. Devices, packages, faults, installs and boxes are tab-separated records
 * in its setup folder, read afresh when needed, while device info sets live only in m_Sets. The
 * layer calls take m_Mutex and, apart from SetupDiDestroyDeviceInfoList and MessageBox, ask Hit
 * for an injected fault before working. A driver is installed either by
 * UpdateDriverForPlugAndPlayDevices or step by step on an own element: hardware ID, driver path,
 * list, select, install files. Create must run first, because record files need their folder.
 */
#include "setup/SimSetupStore.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "hw/SimKvaConfig.h"
#include "hw/SimKvaFixture.h"

namespace fs = std::filesystem;

namespace {

// Keeps tabs and line breaks inside a value from being read as separators. The percent sign is
// encoded as well, so a literal "%09" is stored as "%2509" and comes back as three characters, not
// as a tab.
std::string Escape(const std::string& s)
{
    std::string out;
    for (char c : s) {
        if (c == '\t')
            out += "%09";
        else if (c == '\n')
            out += "%0A";
        else if (c == '\r')
            out += "%0D";
        else if (c == '%')
            out += "%25";
        else
            out += c;
    }
    return out;
}

std::string Unescape(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // A code needs two characters after the percent sign; a percent sign too close to the end
        // is kept as it stands.
        if (s[i] == '%' && i + 2 < s.size()) {
            const std::string hex = s.substr(i + 1, 2);
            char* end = nullptr;
            const long v = std::strtol(hex.c_str(), &end, 16);
            // Both characters must have been used up. For "%4x" strtol stops after the 4, so the
            // percent sign is copied literally.
            if (end == hex.c_str() + 2) {
                out += static_cast<char>(v);
                i += 2;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

// A missing file gives no records, just like an empty one, so a new store works before any state
// file exists. Fields are split first and unescaped afterwards, since a decoded tab must not split
// its own field.
std::vector<std::vector<std::string>> ReadRecords(const fs::path& file)
{
    std::vector<std::vector<std::string>> records;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::string field;
        std::istringstream ls(line);
        while (std::getline(ls, field, '\t'))
            fields.push_back(Unescape(field));
        // A blank line yields no fields and is dropped, so callers may look at r[0] once they have
        // checked the size.
        if (!fields.empty())
            records.push_back(fields);
    }
    return records;
}

// Replaces the whole list. The records go to a side file in the same folder, which is then renamed
// over the old one, so a reader finds the old list or the new one rather than a half-written file.
void WriteRecords(const fs::path& file, const std::vector<std::vector<std::string>>& records)
{
    const fs::path temp = file.string() + ".new";
    {
        // The inner scope closes the stream before the rename; otherwise buffered records could
        // still be unwritten when the file takes its final name.
        std::ofstream out(temp, std::ios::trunc);
        for (const auto& r : records) {
            for (size_t i = 0; i < r.size(); ++i)
                out << (i > 0 ? "\t" : "") << Escape(r[i]);
            out << '\n';
        }
    }
    std::error_code ec;
    fs::rename(temp, file, ec);
}

// A regular file's bytes; anything else is no file. A pipe's open and read would wait for a
// writer that never comes.
std::string ReadAll(const fs::path& file, bool* ok = nullptr)
{
    // Starts as false and turns true only after the last read, so each early return reports
    // failure. An empty result with ok true is an empty file.
    if (ok != nullptr)
        *ok = false;
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};
    // Asks about the open descriptor, not the path, so the check and the reads concern the same
    // file even if the path is replaced in between.
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return {};
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        // A signal can interrupt the read before any data arrives; that is no error and the read
        // is repeated.
        if (n < 0 && errno == EINTR)
            continue;
        // An error halfway drops the bytes read so far, so that a partial INF is not compared or
        // searched as if it were whole.
        if (n < 0) {
            ::close(fd);
            return {};
        }
        if (n == 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    if (ok != nullptr)
        *ok = true;
    return text;
}

bool ContainsNoCase(const std::string& text, const std::string& word)
{
    // std::search finds an empty word at the start of any text, so without this test an empty
    // hardware ID would match every INF.
    if (word.empty())
        return false;
    // The casts matter because tolower is undefined for negative values other than EOF, which a
    // plain char above 127 may become.
    auto it = std::search(text.begin(), text.end(), word.begin(), word.end(),
                          [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) ==
                                                      std::tolower(static_cast<unsigned char>(b)); });
    return it != text.end();
}

bool SameNoCase(const std::string& a, const std::string& b) { return ::strcasecmp(a.c_str(), b.c_str()) == 0; }

// Needs four numbers and ignores whatever follows the last one. On failure v may be partly filled,
// so it is to be read only after true.
bool ParseVersionText(const std::string& text, int v[4])
{
    return std::sscanf(text.c_str(), "%d.%d.%d.%d", &v[0], &v[1], &v[2], &v[3]) == 4;
}

}  // namespace

SimSetupStore::SimSetupStore(fs::path root) : m_Root(std::move(root)) {}

// Folders that already exist are no error, so this can run again on a used root. The first folder
// that cannot be made ends it with false.
bool SimSetupStore::Create()
{
    std::error_code ec;
    for (const fs::path& p : {InfFolder(), DriversFolder(), ProgramFiles(), ProgramFilesX86(), m_Root / "setup"}) {
        fs::create_directories(p, ec);
        if (ec)
            return false;
    }
    return true;
}

std::string SimSetupStore::InfDriverVer(const fs::path& inf)
{
    std::istringstream in(ReadAll(inf));
    std::string line;
    while (std::getline(in, line)) {
        // Matches only at the start of the line and in this exact case; an indented line is passed
        // over.
        if (line.rfind("DriverVer", 0) != 0)
            continue;
        const size_t comma = line.rfind(',');
        if (comma == std::string::npos)
            continue;
        int v[4];
        std::string rest = line.substr(comma + 1);
        // With nothing but blanks after the comma, find_first_not_of returns npos and the whole
        // rest is erased, so the parse below fails and the search goes on.
        rest.erase(0, rest.find_first_not_of(" \t"));
        if (ParseVersionText(rest, v))
            return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." +
                   std::to_string(v[3]);
    }
    return "";
}

// --- state files ---------------------------------------------------------------------------------

std::vector<SimSetupStore::Device> SimSetupStore::LoadDevices()
{
    std::vector<Device> devices;
    for (const auto& r : ReadRecords(m_Root / "setup" / "devices.txt")) {
        // Seven fixed fields come first and the hardware IDs take whatever follows, because their
        // number varies. Their order is kept, and the first one later names the device in
        // installed.txt.
        if (r.size() < 7 || r[0] != "dev")
            continue;
        Device d;
        d.devInst = std::strtoull(r[1].c_str(), nullptr, 10);
        d.present = r[2] == "1";
        d.enabled = r[3] == "1";
        d.package = r[4];
        d.driverVer = r[5];
        d.powerData = r[6];
        d.hardwareIds.assign(r.begin() + 7, r.end());
        devices.push_back(d);
    }
    return devices;
}

// Must write the fields in the order LoadDevices reads them. Like LoadDevices it takes no lock, so
// a caller holds m_Mutex from load to save, or a change made in between is lost.
void SimSetupStore::SaveDevices(const std::vector<Device>& devices)
{
    std::vector<std::vector<std::string>> records;
    for (const Device& d : devices) {
        std::vector<std::string> r = {"dev", std::to_string(d.devInst), d.present ? "1" : "0", d.enabled ? "1" : "0",
                                      d.package, d.driverVer, d.powerData};
        r.insert(r.end(), d.hardwareIds.begin(), d.hardwareIds.end());
        records.push_back(r);
    }
    WriteRecords(m_Root / "setup" / "devices.txt", records);
}

// Locks for outside callers, but Stage and SetupUninstallOEMInf call it with m_Mutex already held,
// so the mutex has to be one that its owner may lock again.
std::vector<SimSetupStore::Package> SimSetupStore::Packages()
{
    std::lock_guard lock(m_Mutex);
    std::vector<Package> packages;
    for (const auto& r : ReadRecords(m_Root / "setup" / "packages.txt")) {
        if (r.size() >= 4 && r[0] == "pkg")
            packages.push_back({r[1], r[2], r[3]});
    }
    return packages;
}

void SimSetupStore::SavePackages(const std::vector<Package>& packages)
{
    std::vector<std::vector<std::string>> records;
    for (const Package& p : packages)
        records.push_back({"pkg", p.oemName, p.source, p.driverVer});
    WriteRecords(m_Root / "setup" / "packages.txt", records);
}

// Reads both kinds of entry from one file: "fault" makes a call fail, "reboot" makes it report a
// restart. The error code is hexadecimal, skip and times are decimal.
std::vector<SimSetupStore::Fault> SimSetupStore::LoadFaults()
{
    std::vector<Fault> faults;
    for (const auto& r : ReadRecords(m_Root / "setup" / "faults.txt")) {
        if (r.size() >= 5 && (r[0] == "fault" || r[0] == "reboot")) {
            Fault f;
            f.reboot = r[0] == "reboot";
            f.call = r[1];
            f.error = static_cast<uint32_t>(std::strtoul(r[2].c_str(), nullptr, 16));
            f.skip = std::atoi(r[3].c_str());
            f.times = std::atoi(r[4].c_str());
            faults.push_back(f);
        }
    }
    return faults;
}

void SimSetupStore::SaveFaults(const std::vector<Fault>& faults)
{
    std::vector<std::vector<std::string>> records;
    for (const Fault& f : faults) {
        char code[16];
        // Eight hex digits without a prefix, matching the base 16 in LoadFaults: error 5 is stored
        // as "00000005".
        std::snprintf(code, sizeof(code), "%08x", f.error);
        records.push_back({f.reboot ? "reboot" : "fault", f.call, code, std::to_string(f.skip), std::to_string(f.times)});
    }
    WriteRecords(m_Root / "setup" / "faults.txt", records);
}

// The call fails after skip successful passes, and then times times; a negative times makes it
// fail from then on. The name must be the one the layer passes to Hit.
void SimSetupStore::InjectFault(const std::string& call, uint32_t error, int skip, int times)
{
    std::lock_guard lock(m_Mutex);
    std::vector<Fault> faults = LoadFaults();
    Fault f;
    f.call = call;
    f.error = error;
    f.skip = skip;
    f.times = times;
    faults.push_back(f);
    SaveFaults(faults);
}

void SimSetupStore::InjectReboot(const std::string& call)
{
    std::lock_guard lock(m_Mutex);
    std::vector<Fault> faults = LoadFaults();
    Fault f;
    f.call = call;
    f.reboot = true;
    // Reboot looks at neither skip nor times, so the entry holds for as long as it stays in the
    // file.
    f.times = -1;
    faults.push_back(f);
    SaveFaults(faults);
}

// Whether the call fails now (with the thread's last error set).
bool SimSetupStore::Hit(const std::string& call)
{
    // The counters live in the file, not in memory, so they carry on across store objects on the
    // same root. The caller holds m_Mutex, as this loads, changes and saves.
    std::vector<Fault> faults = LoadFaults();
    for (Fault& f : faults) {
        // A used-up fault stays in the list with times 0 and is passed over, which lets a later
        // entry for the same call take effect.
        if (f.reboot || f.call != call || f.times == 0)
            continue;
        // One call uses up one skip and ends the search. With skip 2 and times 1, the first two
        // calls pass, the third fails and the fourth passes again.
        if (f.skip > 0) {
            --f.skip;
            SaveFaults(faults);
            return false;
        }
        // Only positive counts go down; a negative one stays as it is and so never runs out.
        if (f.times > 0)
            --f.times;
        SaveFaults(faults);
        XpSetLastError(f.error);
        return true;
    }
    return false;
}

// Unlike Hit, this changes nothing, so asking twice gives the same answer.
bool SimSetupStore::Reboot(const std::string& call)
{
    for (const Fault& f : LoadFaults()) {
        if (f.reboot && f.call == call)
            return true;
    }
    return false;
}

// The new number is one above the highest in the file, starting at 1: devices 1, 2 and 5 give 6.
// Gaps are not filled, but the number of a removed highest device is given out again.
uint64_t SimSetupStore::AddDevice(const std::vector<std::string>& hardwareIds, bool present)
{
    std::lock_guard lock(m_Mutex);
    std::vector<Device> devices = LoadDevices();
    uint64_t next = 1;
    for (const Device& d : devices)
        next = std::max(next, d.devInst + 1);
    Device d;
    d.devInst = next;
    d.hardwareIds = hardwareIds;
    d.present = present;
    devices.push_back(d);
    SaveDevices(devices);
    return next;
}

std::vector<SimSetupStore::Device> SimSetupStore::Devices()
{
    std::lock_guard lock(m_Mutex);
    return LoadDevices();
}

// Replaces the whole record with the same devInst, so a caller should start from a copy obtained
// from Devices. An unknown number returns false and adds nothing.
bool SimSetupStore::SetDevice(const Device& device)
{
    std::lock_guard lock(m_Mutex);
    std::vector<Device> devices = LoadDevices();
    for (Device& d : devices) {
        if (d.devInst == device.devInst) {
            d = device;
            SaveDevices(devices);
            return true;
        }
    }
    return false;
}

// Gives the boxes in the order MessageBox recorded them, as icon number, caption and text.
std::vector<SimSetupStore::Box> SimSetupStore::Boxes()
{
    std::lock_guard lock(m_Mutex);
    std::vector<Box> boxes;
    for (const auto& r : ReadRecords(m_Root / "setup" / "boxes.txt")) {
        if (r.size() >= 4 && r[0] == "box")
            boxes.push_back({std::atoi(r[1].c_str()), r[2], r[3]});
    }
    return boxes;
}

// Adds two devices for each card, one on the PCI bus and one on the VORLIX bus. The configuration
// is read completely first, so a bad file adds none. Devices already in the store stay, so seeding
// twice lists the cards twice.
bool SimSetupStore::SeedFromConfig(const std::string& configPath, std::string* error)
{
    std::vector<SimKvaFixture> cards;
    if (configPath.empty()) {
        cards.push_back(SimKvaDefaultFixture(0));
    } else {
        std::string e;
        if (!SimKvaReadConfig(configPath, cards, e)) {
            if (error != nullptr)
                *error = e;
            return false;
        }
    }
    for (const SimKvaFixture& card : cards) {
        char pci[64];
        // The mask keeps the type number within four hex digits. Type 4660 gives DEV_1234 here,
        // while the second device spells it in decimal as NW-KVA-4660.
        std::snprintf(pci, sizeof(pci), "PCI\\VEN_7A51&DEV_%04X&SUBSYS_00000000", card.m_TypeNumber & 0xFFFF);
        char rev[80];
        std::snprintf(rev, sizeof(rev), "%s&REV_01", pci);
        // The more specific ID goes first, since the first ID is the one installs are recorded
        // under.
        AddDevice({rev, pci});
        char nw[64];
        std::snprintf(nw, sizeof(nw), "VORLIX\\*NW-KVA-%d", card.m_TypeNumber);
        AddDevice({nw});
    }
    return true;
}

// Finds the newest install whose ID starts with the prefix, in any case. Installs are appended, so
// the scan runs to the end and the last match wins.
bool SimSetupStore::LastInstalledVersion(const fs::path& root, const std::string& prefix, int version[4])
{
    bool found = false;
    for (const auto& r : ReadRecords(root / "setup" / "installed.txt")) {
        if (r.size() >= 3 && r[0] == "installed" && r[1].size() >= prefix.size() &&
            SameNoCase(r[1].substr(0, prefix.size()), prefix)) {
            // Parsed into a local array first, so a record with an unusable version leaves the
            // caller's earlier result untouched.
            int v[4];
            if (ParseVersionText(r[2], v)) {
                std::copy(v, v + 4, version);
                found = true;
            }
        }
    }
    return found;
}

// --- the layer -----------------------------------------------------------------------------------

int32_t SimSetupStore::SHGetFolderPath(XpShellFolder folder, std::string* path)
{
    // Success is 0 and failure XP_E_FAIL, unlike the calls that return bool. An injected fault's
    // own code is found only in the last error.
    std::lock_guard lock(m_Mutex);
    if (Hit("SHGetFolderPath"))
        return XP_E_FAIL;
    switch (folder) {
    case XpShellFolder::Windows:
        *path = WindowsFolder().string();
        return 0;
    case XpShellFolder::System:
        *path = (WindowsFolder() / "System32").string();
        return 0;
    case XpShellFolder::ProgramFiles:
        *path = ProgramFiles().string();
        return 0;
    case XpShellFolder::ProgramFilesX86:
        *path = ProgramFilesX86().string();
        return 0;
    }
    return XP_E_FAIL;
}

// Copies an INF into the INF folder under an oemN.inf name and reports that name. The caller holds
// m_Mutex and has already asked Hit.
bool SimSetupStore::Stage(const fs::path& inf, std::string* oemName)
{
    bool ok = false;
    const std::string text = ReadAll(inf, &ok);
    if (!ok) {
        XpSetLastError(XP_SETUP_ERROR_FILE_NOT_FOUND);
        return false;
    }
    std::error_code ec;
    fs::create_directories(InfFolder(), ec);
    std::vector<int> used;
    for (fs::directory_iterator it(InfFolder(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        int n = 0;
        char tail[8] = {};
        // The width of 4 leaves room for one character more than "inf", so "oem3.info" is told
        // apart from "oem3.inf". A .pnf file fails the comparison too.
        if (std::sscanf(name.c_str(), "oem%d.%4s", &n, tail) == 2 && std::strcmp(tail, "inf") == 0) {
            used.push_back(n);
            // The same bytes are already staged, so the existing name is reused and neither a copy
            // nor a new package record is made.
            if (ReadAll(it->path()) == text) {
                *oemName = name;
                return true;
            }
        }
    }
    // Takes the lowest free number: with 0, 1 and 3 in use the new file is oem2.inf.
    int n = 0;
    while (std::find(used.begin(), used.end(), n) != used.end())
        ++n;
    *oemName = "oem" + std::to_string(n) + ".inf";
    const fs::path target = InfFolder() / *oemName;
    fs::copy_file(inf, target, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        XpSetLastError(XP_SETUP_ERROR_ACCESS_DENIED);
        return false;
    }
    // The .pnf companion shares the number and is deleted along with the INF by
    // SetupUninstallOEMInf.
    fs::path pnf = target;
    pnf.replace_extension(".pnf");
    std::ofstream(pnf, std::ios::binary) << "PNF " << inf.filename().string() << '\n';
    std::vector<Package> packages = Packages();
    // A record may still carry this name although its INF is gone from the folder; it is dropped
    // so that a name stands in the list once.
    packages.erase(std::remove_if(packages.begin(), packages.end(),
                                  [&](const Package& p) { return p.oemName == *oemName; }),
                   packages.end());
    packages.push_back({*oemName, inf.string(), InfDriverVer(inf)});
    SavePackages(packages);
    return true;
}

bool SimSetupStore::SetupCopyOEMInf(const std::string& infPath, uint32_t, uint32_t)
{
    std::lock_guard lock(m_Mutex);
    if (Hit("SetupCopyOEMInf"))
        return false;
    std::string name;
    return Stage(infPath, &name);
}

// Removes a staged INF, its .pnf and its package record. Devices are not changed, so after a
// forced delete they still name the removed package.
bool SimSetupStore::SetupUninstallOEMInf(const std::string& infFileName, uint32_t flags)
{
    std::lock_guard lock(m_Mutex);
    if (Hit("SetupUninstallOEMInf"))
        return false;
    // A name in the INF folder, never a path that could lead out of it.
    if (infFileName.empty() || infFileName.find('/') != std::string::npos || infFileName == "." ||
        infFileName == ".." || ::strncasecmp(infFileName.c_str(), "oem", 3) != 0) {
        XpSetLastError(XP_SETUP_ERROR_INVALID_PARAMETER);
        return false;
    }
    const fs::path inf = InfFolder() / infFileName;
    std::error_code ec;
    if (!fs::is_regular_file(inf, ec)) {
        XpSetLastError(XP_SETUP_ERROR_FILE_NOT_FOUND);
        return false;
    }
    std::vector<Device> devices = LoadDevices();
    const bool inUse = std::any_of(devices.begin(), devices.end(),
                                   [&](const Device& d) { return SameNoCase(d.package, infFileName); });
    // A device counts as a user of the package even when it is absent or disabled; only
    // XP_SUOI_FORCEDELETE overrides that.
    if (inUse && (flags & XP_SUOI_FORCEDELETE) == 0) {
        XpSetLastError(XP_SETUP_ERROR_INF_IN_USE_BY_DEVICES);
        return false;
    }
    fs::remove(inf, ec);
    fs::path pnf = inf;
    pnf.replace_extension(".pnf");
    fs::remove(pnf, ec);
    std::vector<Package> packages = Packages();
    packages.erase(std::remove_if(packages.begin(), packages.end(),
                                  [&](const Package& p) { return SameNoCase(p.oemName, infFileName); }),
                   packages.end());
    SavePackages(packages);
    return true;
}

// The set is a snapshot of device numbers alone. Properties are looked up in devices.txt later, so
// a device removed meanwhile is still enumerated but its properties can no longer be read.
XpDevInfoSet SimSetupStore::SetupDiGetClassDevs(bool presentOnly)
{
    std::lock_guard lock(m_Mutex);
    if (Hit("SetupDiGetClassDevs"))
        return 0;
    Set set;
    for (const Device& d : LoadDevices()) {
        if (!presentOnly || d.present) {
            Element e;
            e.devInst = d.devInst;
            set.elements.push_back(e);
        }
    }
    // Callers see 0 as failure, so m_NextSet must not hand out 0.
    const XpDevInfoSet id = m_NextSet++;
    m_Sets[id] = std::move(set);
    return id;
}

XpDevInfoSet SimSetupStore::SetupDiCreateDeviceInfoList(const XpGuid&)
{
    std::lock_guard lock(m_Mutex);
    if (Hit("SetupDiCreateDeviceInfoList"))
        return 0;
    const XpDevInfoSet id = m_NextSet++;
    m_Sets[id] = Set{};
    return id;
}

// Callers count index up from 0 until XP_SETUP_ERROR_NO_MORE_ITEMS: a set of two answers 0 and 1
// and ends at 2.
bool SimSetupStore::SetupDiEnumDeviceInfo(XpDevInfoSet set, uint32_t index, XpDevInfoData* device)
{
    std::lock_guard lock(m_Mutex);
    if (Hit("SetupDiEnumDeviceInfo"))
        return false;
    auto it = m_Sets.find(set);
    if (it == m_Sets.end()) {
        XpSetLastError(XP_SETUP_ERROR_INVALID_HANDLE);
        return false;
    }
    if (index >= it->second.elements.size()) {
        XpSetLastError(XP_SETUP_ERROR_NO_MORE_ITEMS);
        return false;
    }
    device->devInst = it->second.elements[index].devInst;
    return true;
}

// Drops the set with its elements, including own ones, which exist nowhere else.
bool SimSetupStore::SetupDiDestroyDeviceInfoList(XpDevInfoSet set)
{
    std::lock_guard lock(m_Mutex);
    if (m_Sets.erase(set) == 0) {
        XpSetLastError(XP_SETUP_ERROR_INVALID_HANDLE);
        return false;
    }
    return true;
}

// Sets the last error itself, so callers just return false on null. The pointer leads into the
// set's vector and holds only until an element is added or the set is destroyed; use it under
// m_Mutex.
SimSetupStore::Element* SimSetupStore::Find(XpDevInfoSet set, const XpDevInfoData* device)
{
    auto it = m_Sets.find(set);
    if (it == m_Sets.end() || device == nullptr) {
        XpSetLastError(XP_SETUP_ERROR_INVALID_HANDLE);
        return nullptr;
    }
    for (Element& e : it->second.elements) {
        if (e.devInst == device->devInst)
            return &e;
    }
    XpSetLastError(XP_SETUP_ERROR_NO_SUCH_DEVINST);
    return nullptr;
}

bool SimSetupStore::SetupDiGetDeviceRegistryProperty(XpDevInfoSet set, const XpDevInfoData& device, uint32_t property,
                                                     uint8_t* buffer, uint32_t bufferSize, uint32_t* requiredSize)
{
    std::lock_guard lock(m_Mutex);
    if (Hit("SetupDiGetDeviceRegistryProperty"))
        return false;
    Element* e = Find(set, &device);
    if (e == nullptr)
        return false;
    std::string value;
    bool has = false;
    // An own element has no record in devices.txt and answers for its hardware IDs only, with the
    // bytes exactly as they were set.
    if (e->own) {
        has = property == XP_SPDRP_HARDWAREID && !e->ownIds.empty();
        value = e->ownIds;
    } else {
        std::vector<Device> devices = LoadDevices();
        auto d = std::find_if(devices.begin(), devices.end(), [&](const Device& x) { return x.devInst == e->devInst; });
        if (d == devices.end()) {
            XpSetLastError(XP_SETUP_ERROR_NO_SUCH_DEVINST);
            return false;
        }
        if (property == XP_SPDRP_HARDWAREID && !d->hardwareIds.empty()) {
            // Builds a multi-string: each ID ends with a zero and one more zero closes the list.
            // "AB" and "C" take 3 + 2 + 1 = 6 bytes.
            for (const std::string& id : d->hardwareIds)
                value.append(id).push_back('\0');
            value.push_back('\0');
            has = true;
        } else if (property == XP_SPDRP_ADDRESS && d->present) {
            // The device number doubles as the address, cut to 32 bits and returned as four raw
            // bytes. An absent device has none.
            const uint32_t address = static_cast<uint32_t>(d->devInst);
            value.assign(reinterpret_cast<const char*>(&address), sizeof(address));
            has = true;
        } else if (property == XP_SPDRP_DEVICE_POWER_DATA && d->present && !d->powerData.empty()) {
            value = d->powerData;
            has = true;
        }
    }
    if (!has) {
        XpSetLastError(XP_SETUP_ERROR_INVALID_DATA);
        return false;
    }
    // The size is given before the buffer is checked, so a first call with a null buffer learns
    // how much to allocate.
    if (requiredSize != nullptr)
        *requiredSize = static_cast<uint32_t>(value.size());
    if (buffer == nullptr || bufferSize < value.size()) {
        XpSetLastError(XP_SETUP_ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    std::memcpy(buffer, value.data(), value.size());
    return true;
}

bool SimSetupStore::SetupDiSetDeviceRegistryProperty(XpDevInfoSet set, const XpDevInfoData& device, uint32_t property,
                                                     const uint8_t* data, uint32_t size)
{
    std::lock_guard lock(m_Mutex);
    if (Hit("SetupDiSetDeviceRegistryProperty"))
        return false;
    Element* e = Find(set, &device);
    if (e == nullptr)
        return false;
    // Stored devices cannot be changed this way; only an element made by SetupDiCreateDeviceInfo
    // takes a hardware ID.
    if (!e->own || property != XP_SPDRP_HARDWAREID || data == nullptr) {
        XpSetLastError(XP_SETUP_ERROR_INVALID_PARAMETER);
        return false;
    }
    // Copies size bytes, embedded zeros included. Later steps read the value through c_str() and
    // so see just the first ID.
    e->ownIds.assign(reinterpret_cast<const char*>(data), size);
    return true;
}

// Only remembers the request in the element. Nothing happens to the device until
// SetupDiChangeState is called for the same set and device.
bool SimSetupStore::SetupDiSetClassInstallParams(XpDevInfoSet set, const XpDevInfoData& device,
                                                 const XpPropChangeParams& params)
{
    std::lock_guard lock(m_Mutex);
    if (Hit("SetupDiSetClassInstallParams"))
        return false;
    Element* e = Find(set, &device);
    if (e == nullptr)
        return false;
    e->change = params;
    e->hasChange = true;
    return true;
}

bool SimSetupStore::SetupDiChangeState(XpDevInfoSet set, const XpDevInfoData& device)
{
    std::lock_guard lock(m_Mutex);
    if (Hit("SetupDiChangeState"))
        return false;
    Element* e = Find(set, &device);
    if (e == nullptr)
        return false;
    // Refuses to act unless SetupDiSetClassInstallParams came first and asked for a property
    // change.
    if (!e->hasChange || e->change.installFunction != XP_DIF_PROPERTYCHANGE) {
        XpSetLastError(XP_SETUP_ERROR_INVALID_PARAMETER);
        return false;
    }
    std::vector<Device> devices = LoadDevices();
    for (Device& d : devices) {
        // Only XP_DICS_ENABLE enables; any other state change value leaves the device disabled.
        if (d.devInst == e->devInst)
            d.enabled = e->change.stateChange == XP_DICS_ENABLE;
    }
    SaveDevices(devices);
    return true;
}

// Supports removal alone. The device leaves devices.txt but its element stays in the set, and the
// package it used stays staged.
bool SimSetupStore::SetupDiCallClassInstaller(uint32_t function, XpDevInfoSet set, const XpDevInfoData& device)
{
    std::lock_guard lock(m_Mutex);
    if (Hit("SetupDiCallClassInstaller"))
        return false;
    Element* e = Find(set, &device);
    if (e == nullptr)
        return false;
    if (function != XP_DIF_REMOVE) {
        XpSetLastError(XP_SETUP_ERROR_NOT_SUPPORTED);
        return false;
    }
    std::vector<Device> devices = LoadDevices();
    devices.erase(std::remove_if(devices.begin(), devices.end(), [&](const Device& d) { return d.devInst == e->devInst; }),
                  devices.end());
    SaveDevices(devices);
    return true;
}

bool SimSetupStore::UpdateDriverForPlugAndPlayDevices(const std::string& hardwareId, const std::string& infPath,
                                                      uint32_t, bool* rebootRequired)
{
    std::lock_guard lock(m_Mutex);
    if (Hit("UpdateDriverForPlugAndPlayDevices"))
        return false;
    bool ok = false;
    const std::string text = ReadAll(infPath, &ok);
    if (!ok) {
        XpSetLastError(XP_SETUP_ERROR_FILE_NOT_FOUND);
        return false;
    }
    std::vector<Device> devices = LoadDevices();
    // Holds positions in the device list, not numbers. A device is entered once, even if several
    // of its IDs match.
    std::vector<size_t> matching;
    for (size_t i = 0; i < devices.size(); ++i) {
        if (!devices[i].present)
            continue;
        for (const std::string& id : devices[i].hardwareIds) {
            if (SameNoCase(id, hardwareId)) {
                matching.push_back(i);
                break;
            }
        }
    }
    // The INF must name the ID, or another ID of the devices (a less specific one), as the system
    // ranks every ID of a device against the INF's models.
    bool named = false;
    // With the IDs from SeedFromConfig, an INF that names only the form without REV_01 still
    // passes, because the shorter ID is found in its text.
    for (size_t i : matching) {
        for (const std::string& id : devices[i].hardwareIds)
            named = named || ContainsNoCase(text, id);
    }
    // Checked before Stage, so an INF that fits no present device leaves the INF folder as it was.
    if (matching.empty() || !named) {
        XpSetLastError(XP_SETUP_ERROR_NO_SUCH_DEVINST);
        return false;
    }
    std::string oem;
    if (!Stage(infPath, &oem))
        return false;
    // Stage does not write devices.txt, so the positions in matching still fit the list read again
    // here.
    devices = LoadDevices();
    const std::string version = InfDriverVer(infPath);
    std::vector<std::vector<std::string>> installed = ReadRecords(m_Root / "setup" / "installed.txt");
    for (size_t i : matching) {
        devices[i].package = oem;
        devices[i].driverVer = version;
        // front() is valid because a device gets into matching only through one of its IDs. Each
        // updated device adds its own record, which LastInstalledVersion reads.
        installed.push_back({"installed", devices[i].hardwareIds.front(), version, oem});
    }
    SaveDevices(devices);
    WriteRecords(m_Root / "setup" / "installed.txt", installed);
    if (rebootRequired != nullptr)
        *rebootRequired = Reboot("UpdateDriverForPlugAndPlayDevices");
    return true;
}

// Adds an element that lives only in this set and is never written to devices.txt. The name must
// not be empty but is otherwise unused.
bool SimSetupStore::SetupDiCreateDeviceInfo(XpDevInfoSet set, const std::string& name, const XpGuid&,
                                            const std::string&, uint32_t, XpDevInfoData* device)
{
    std::lock_guard lock(m_Mutex);
    if (Hit("SetupDiCreateDeviceInfo"))
        return false;
    auto it = m_Sets.find(set);
    if (it == m_Sets.end() || name.empty()) {
        XpSetLastError(it == m_Sets.end() ? XP_SETUP_ERROR_INVALID_HANDLE : XP_SETUP_ERROR_INVALID_PARAMETER);
        return false;
    }
    Element e;
    // Find tells the elements of a set apart by devInst alone, so these numbers must not meet
    // those of stored devices.
    e.devInst = m_NextOwn++;
    e.own = true;
    it->second.elements.push_back(e);
    device->devInst = e.devInst;
    return true;
}

bool SimSetupStore::SetupDiGetDeviceInstallParams(XpDevInfoSet set, const XpDevInfoData* device,
                                                  XpDevInstallParams* params)
{
    std::lock_guard lock(m_Mutex);
    if (Hit("SetupDiGetDeviceInstallParams"))
        return false;
    // Without a device the call concerns the set's own parameters. They are kept apart from the
    // elements' and are not passed down to them.
    if (device == nullptr) {
        auto it = m_Sets.find(set);
        if (it == m_Sets.end()) {
            XpSetLastError(XP_SETUP_ERROR_INVALID_HANDLE);
            return false;
        }
        *params = it->second.params;
        return true;
    }
    Element* e = Find(set, device);
    if (e == nullptr)
        return false;
    *params = e->params;
    // A store told that a restart is needed says so in every element's parameters.
    if (Reboot("SetupDiGetDeviceInstallParams"))
        params->flags |= XP_DI_NEEDRESTART;
    return true;
}

bool SimSetupStore::SetupDiSetDeviceInstallParams(XpDevInfoSet set, const XpDevInfoData* device,
                                                  const XpDevInstallParams& params)
{
    std::lock_guard lock(m_Mutex);
    if (Hit("SetupDiSetDeviceInstallParams"))
        return false;
    if (device == nullptr) {
        auto it = m_Sets.find(set);
        if (it == m_Sets.end()) {
            XpSetLastError(XP_SETUP_ERROR_INVALID_HANDLE);
            return false;
        }
        it->second.params = params;
        return true;
    }
    Element* e = Find(set, device);
    if (e == nullptr)
        return false;
    // Replaces all parameters, so a caller that wants to keep flags reads them first. The driver
    // path set here is what the list and install steps use.
    e->params = params;
    return true;
}

// Needs the hardware ID and the driver path to be set already. It returns true even when nothing
// fits; the failure then shows in SetupDiSelectBestCompatDrv.
bool SimSetupStore::SetupDiBuildDriverInfoList(XpDevInfoSet set, const XpDevInfoData& device, uint32_t)
{
    std::lock_guard lock(m_Mutex);
    if (Hit("SetupDiBuildDriverInfoList"))
        return false;
    Element* e = Find(set, &device);
    if (e == nullptr)
        return false;
    bool ok = false;
    const std::string text = ReadAll(e->params.driverPath, &ok);
    const std::string firstId = e->ownIds.c_str();
    // False if the INF cannot be read, does not contain the first ID, or if no ID was set, since
    // an empty word matches nothing.
    e->driversListed = ok && ContainsNoCase(text, firstId);
    return true;
}

bool SimSetupStore::SetupDiSelectBestCompatDrv(XpDevInfoSet set, const XpDevInfoData& device)
{
    std::lock_guard lock(m_Mutex);
    if (Hit("SetupDiSelectBestCompatDrv"))
        return false;
    Element* e = Find(set, &device);
    if (e == nullptr)
        return false;
    if (!e->driversListed) {
        XpSetLastError(XP_SETUP_ERROR_NO_COMPAT_DRIVERS);
        return false;
    }
    e->driverSelected = true;
    return true;
}

// Copies the .sys that lies beside the INF under the same base name and records the install. It
// needs a driver selected by SetupDiSelectBestCompatDrv.
bool SimSetupStore::SetupDiInstallDriverFiles(XpDevInfoSet set, const XpDevInfoData& device)
{
    std::lock_guard lock(m_Mutex);
    if (Hit("SetupDiInstallDriverFiles"))
        return false;
    Element* e = Find(set, &device);
    if (e == nullptr)
        return false;
    if (!e->driverSelected) {
        XpSetLastError(XP_SETUP_ERROR_NO_DRIVER_SELECTED);
        return false;
    }
    // Only the base name of the INF names the driver file: it lands in the drivers folder alone.
    const fs::path inf(e->params.driverPath);
    // A driver path of /pkg/foo.inf leads to /pkg/foo.sys, which is copied to foo.sys in the
    // drivers folder.
    const fs::path sys = inf.parent_path() / (inf.stem().string() + ".sys");
    std::error_code ec;
    fs::create_directories(DriversFolder(), ec);
    fs::copy_file(sys, DriversFolder() / sys.filename(), fs::copy_options::overwrite_existing, ec);
    if (ec) {
        XpSetLastError(XP_SETUP_ERROR_FILE_NOT_FOUND);
        return false;
    }
    std::vector<std::vector<std::string>> installed = ReadRecords(m_Root / "setup" / "installed.txt");
    installed.push_back({"installed", e->ownIds.c_str(), InfDriverVer(inf), sys.filename().string()});
    WriteRecords(m_Root / "setup" / "installed.txt", installed);
    // The flag is stored in the element, so the caller learns of it by reading the install
    // parameters afterwards.
    if (Reboot("SetupDiInstallDriverFiles"))
        e->params.flags |= XP_DI_NEEDREBOOT;
    return true;
}

// Returns 0 for failure; the last error tells a file that cannot be read from one without a
// version resource.
uint32_t SimSetupStore::GetFileVersionInfoSize(const std::string& path)
{
    std::lock_guard lock(m_Mutex);
    if (Hit("GetFileVersionInfoSize"))
        return 0;
    bool ok = false;
    const std::string bytes = ReadAll(path, &ok);
    if (!ok) {
        XpSetLastError(XP_SETUP_ERROR_FILE_NOT_FOUND);
        return 0;
    }
    const std::vector<uint8_t> resource = XpFindVersionResource(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    if (resource.empty())
        XpSetLastError(XP_SETUP_ERROR_INVALID_DATA);
    return static_cast<uint32_t>(resource.size());
}

bool SimSetupStore::GetFileVersionInfo(const std::string& path, std::vector<uint8_t>* data)
{
    std::lock_guard lock(m_Mutex);
    if (Hit("GetFileVersionInfo"))
        return false;
    bool ok = false;
    const std::string bytes = ReadAll(path, &ok);
    *data = XpFindVersionResource(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    // The search above also runs on the empty bytes of an unread file, so ok is what decides which
    // error is reported.
    if (!ok || data->empty()) {
        XpSetLastError(ok ? XP_SETUP_ERROR_INVALID_DATA : XP_SETUP_ERROR_FILE_NOT_FOUND);
        return false;
    }
    return true;
}

bool SimSetupStore::VerQueryRootBlock(const std::vector<uint8_t>& data, std::vector<uint8_t>* block)
{
    std::lock_guard lock(m_Mutex);
    // The fault name here is "VerQueryValue", not the name of this method; InjectFault has to be
    // given that string.
    if (Hit("VerQueryValue"))
        return false;
    if (!XpVersionRootBlock(data, block)) {
        XpSetLastError(XP_SETUP_ERROR_INVALID_DATA);
        return false;
    }
    return true;
}

// Shows nothing and does not wait: the box is appended to boxes.txt for Boxes to read. Line breaks
// in the text survive because WriteRecords escapes them.
void SimSetupStore::MessageBox(const std::string& text, const std::string& caption, XpBoxIcon icon)
{
    std::lock_guard lock(m_Mutex);
    std::vector<std::vector<std::string>> boxes = ReadRecords(m_Root / "setup" / "boxes.txt");
    boxes.push_back({"box", std::to_string(static_cast<int>(icon)), caption, text});
    WriteRecords(m_Root / "setup" / "boxes.txt", boxes);
}

// --- packages ------------------------------------------------------------------------------------

std::string SimInfText(const SimPackage& package)
{
    std::string text;
    text += "; " + package.base + ".inf\n";
    text += "[Version]\n";
    text += "Signature=\"$WINDOWS NT$\"\n";
    text += "ClassGuid={" + package.classText + "}\n";
    char ver[96];
    // InfDriverVer reads this line back, so it must start at the left edge and have the version
    // after its last comma. Even four numbers of 11 characters need only 70 bytes of the 96.
    std::snprintf(ver, sizeof(ver), "DriverVer=10/31/2019,%d.%d.%d.%d\n", package.version[0], package.version[1],
                  package.version[2], package.version[3]);
    text += ver;
    text += "CatalogFile=" + package.base + ".cat\n\n[Models]\n";
    // The IDs must appear literally, since the install calls search the INF's text for them.
    for (const std::string& id : package.hardwareIds)
        text += "%Device% = Install, " + id + "\n";
    text += "\n[Install]\nCopyFiles=" + package.base + ".sys\n";
    return text;
}

// Writes the INF, driver and catalog, then the optional files. After a failed write the remaining
// ones are skipped, and what was already written stays in the folder.
bool SimWritePackage(const fs::path& folder, const SimPackage& package)
{
    std::error_code ec;
    fs::create_directories(folder, ec);
    auto write = [&](const std::string& name, const std::string& bytes) {
        std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
        out << bytes;
        return static_cast<bool>(out);
    };
    std::vector<uint8_t> res = XpMakeVersionResource(package.version);
    std::string sys = "MZ simulated driver " + package.base + "\n";
    // The version resource follows the text line as raw bytes, so the size is passed explicitly;
    // it may contain zeros.
    sys.append(reinterpret_cast<const char*>(res.data()), res.size());
    bool ok = write(package.base + ".inf", SimInfText(package)) && write(package.base + ".sys", sys) &&
              write(package.base + ".cat", "catalog " + package.base + "\n");
    if (package.coInstaller)
        ok = ok && write("WdfCoInstaller01009.dll", "co-installer\n");
    if (!package.extraFile.empty())
        ok = ok && write(package.extraFile, "extra " + package.extraFile + "\n");
    if (!package.secondInf.empty()) {
        // The second INF shares the hardware IDs and version of the first; only its base name and
        // class differ.
        SimPackage second = package;
        second.base = fs::path(package.secondInf).stem().string();
        second.classText = "4D36E972-E325-11CE-BFC1-08002BE10318";
        std::string text = SimInfText(second);
        // The miniport INF names the package it belongs to.
        text += "; part of " + package.base + "\n";
        ok = ok && write(package.secondInf, text);
    }
    return ok;
}
