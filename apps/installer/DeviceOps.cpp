/*
 * Finds the OEM copies of a driver package and the device nodes whose hardware IDs match a family
 * table, and changes both through the setup layer that GetXpSetup returns. INF work starts from
 * FindOemInfs, whose list the delete and uninstall functions walk. Device work opens a device set,
 * steps through it by index, reads the first hardware ID with ReadDeviceProperty, tests it with
 * MatchesTable, acts on the node and destroys the set at the end. The last error is read directly
 * after a failing call, before another setup call can replace it.
 */
#include "DeviceOps.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "DriverPackage.h"
#include "InstallerReport.h"

namespace fs = std::filesystem;

namespace {

// The same class as the third text in kOemClassTexts, in binary form; the device list and the
// element made in it must both carry it.
constexpr XpGuid kNetTransClass = {0x4D36E975, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

// Only the prefix's length is compared, so a shorter string fails at its terminator and an empty
// prefix matches everything.
bool StartsWith(const std::string& s, const char* prefix)
{
    return std::strncmp(s.c_str(), prefix, std::strlen(prefix)) == 0;
}

bool StartsWithNoCase(const std::string& s, const char* prefix)
{
    return ::strncasecmp(s.c_str(), prefix, std::strlen(prefix)) == 0;
}

// Seven is the length of "oem" plus ".inf", so the two compared parts cannot overlap and the
// subtraction cannot wrap. "oem.inf" passes: nothing asks for digits in between.
bool IsOemInfName(const std::string& name)
{
    return name.size() >= 7 && ::strncasecmp(name.c_str(), "oem", 3) == 0 &&
           ::strcasecmp(name.c_str() + name.size() - 4, ".inf") == 0;
}

// Swaps the last extension on a copy of the path: "oem4.inf" gives "oem4.pnf" in the same folder.
fs::path WithPnf(const fs::path& inf)
{
    fs::path p = inf;
    p.replace_extension(".pnf");
    return p;
}

}  // namespace

// The class text and the base name may stand on different lines and in either order, so each has a
// flag that stays set. Reading starts at the stream's current position, and closing it is left to
// the caller.
bool OemInfNamesPackage(FILE* inf, const std::string& base)
{
    // One byte more than the line length, for the terminator. A longer line arrives in several
    // pieces, each searched by itself.
    char line[kInfLineLength + 1];
    bool classSeen = false;
    bool baseSeen = false;
    while (std::fgets(line, sizeof(line), inf) != nullptr) {
        for (const char* c : kOemClassTexts) {
            if (std::strstr(line, c) != nullptr)
                classSeen = true;
        }
        // strstr finds an empty text in every line, so without the first test an empty base would
        // let any INF with a known class count as the package's.
        if (!base.empty() && std::strstr(line, base.c_str()) != nullptr)
            baseSeen = true;
    }
    return classSeen && baseSeen;
}

// Returns full paths in case-blind name order. An empty list can mean that no INF matched or that
// the Windows folder was not found; only the second shows an error.
std::vector<std::string> FindOemInfs(const std::string& base)
{
    std::vector<std::string> list;
    std::string windows;
    const int32_t hr = GetXpSetup()->SHGetFolderPath(XpShellFolder::Windows, &windows);
    if (hr != 0) {
        ShowError(KV_INSTALLER_TEXT("SHGetFolderPath CSIDL_WINDOWS fails. HRESULT = 0x%08x\n",
                                    static_cast<uint32_t>(hr)));
        return list;
    }
    const fs::path folder = fs::path(windows) / "inf";
    std::vector<std::string> names;
    std::error_code ec;
    // The error-code forms keep a missing or unreadable folder from throwing: the loop is not
    // entered, or ends with the names read so far.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (IsOemInfName(name))
            names.push_back(name);
    }
    // The system's search lists names in case-blind order.
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return ::strcasecmp(a.c_str(), b.c_str()) < 0; });
    size_t leftOut = 0;
    for (const std::string& name : names) {
        const fs::path path = folder / name;
        FILE* f = OpenRegularFile(path);
        if (f == nullptr)
            continue;
        const bool ours = OemInfNamesPackage(f, base);
        std::fclose(f);
        if (!ours)
            continue;
        // The scan goes on past the limit so that the log can give the exact number: of 1003
        // matching files, 1000 are listed and 3 counted.
        if (list.size() < kMaxOemInfs)
            list.push_back(path.string());
        else
            ++leftOut;
    }
    if (leftOut > 0)
        WriteLog(KV_INSTALLER_TEXT("%zu further OEM INF files of '%s' left out (at most %zu are listed)", leftOut,
                                   base.c_str(), kMaxOemInfs));
    return list;
}

// Works on the files directly and does not tell the driver store; UninstallOldOemInfs goes through
// the store first.
void DeleteAllOemFiles(const std::string& base)
{
    for (const std::string& path : FindOemInfs(base)) {
        DeleteFileLogged(path);
        DeleteFileLogged(WithPnf(path));
    }
}

// The caller takes the before list from FindOemInfs with the same base ahead of the update, since
// paths are compared as strings. The first path not in it is kept as the new one and all others
// go: with oem1 and oem2 before and oem3 added, oem1 and oem2 are removed.
void UninstallOldOemInfs(const std::string& base, const std::vector<std::string>& before)
{
    const std::vector<std::string> after = FindOemInfs(base);
    WriteLog(KV_INSTALLER_TEXT("Num OEMs after update: %d", static_cast<int>(after.size())));
    auto fresh = std::find_if(after.begin(), after.end(), [&](const std::string& p) {
        return std::find(before.begin(), before.end(), p) == before.end();
    });
    // With no new INF the loop below would remove every copy, so the old ones stay.
    if (fresh == after.end())
        return;
    WriteLog(KV_INSTALLER_TEXT("New OEM.inf file: '%s'", fresh->c_str()));
    for (auto it = after.begin(); it != after.end(); ++it) {
        if (it == fresh)
            continue;
        // The store takes the INF's name in its own folder, never a path that could lead elsewhere.
        const std::string name = fs::path(*it).filename().string();
        if (!GetXpSetup()->SetupUninstallOEMInf(name, XP_SUOI_FORCEDELETE)) {
            DeleteFileLogged(*it);
            DeleteFileLogged(WithPnf(*it));
        }
    }
}

// Asks for the size first, then reads into a buffer of that size. On failure the buffer gets a
// text beginning with "ERROR", which matches none of the kinds MatchesTable accepts.
bool ReadDeviceProperty(XpDevInfoSet set, const XpDevInfoData& device, uint32_t property, std::string* buffer,
                        uint32_t* error)
{
    std::vector<uint8_t> data;
    uint32_t required = 0;
    bool ok = GetXpSetup()->SetupDiGetDeviceRegistryProperty(set, device, property, nullptr, 0, &required);
    uint32_t code = ok ? 0 : XpGetLastError();
    // The size is asked for anew by each read, so a property that grew between two calls is read
    // again with the larger buffer.
    while (!ok && code == XP_SETUP_ERROR_INSUFFICIENT_BUFFER) {
        // Leaving here keeps the insufficient-buffer code, so a property of 70,000 bytes, above
        // the limit of 65,536, is reported as a failure and not as a missing property.
        if (required == 0 || required > kMaxPropertyBytes)
            break;
        data.assign(required, 0);
        ok = GetXpSetup()->SetupDiGetDeviceRegistryProperty(set, device, property, data.data(), required,
                                                            &required);
        code = ok ? 0 : XpGetLastError();
    }
    if (error != nullptr)
        *error = code;
    if (ok) {
        // A multi-string without its final terminator ends at its stated length.
        const auto end = std::find(data.begin(), data.end(), uint8_t{0});
        buffer->assign(data.begin(), end);
        return true;
    }
    *buffer = code == XP_SETUP_ERROR_INVALID_DATA ? "ERROR_INVALID_DATA" : "ERROR in GetDeviceRegistryProperty";
    return false;
}

// An ID passes two tests: its kind prefix, then a table entry that it begins with, whatever the
// letter case. "PCI\ven_7a51&dev_0834" can match while "pci\..." stops at the first. strictKind
// makes a difference only for "VORLIX", as "*" has no case.
bool MatchesTable(const std::string& id, HardwareIdTable table, bool strictKind)
{
    const bool kind = StartsWith(id, "PCI") || StartsWith(id, "USB") ||
                      (strictKind ? StartsWith(id, "*") || StartsWith(id, "VORLIX")
                                  : StartsWithNoCase(id, "*") || StartsWithNoCase(id, "VORLIX"));
    if (!kind)
        return false;
    for (const char* entry : table) {
        if (StartsWithNoCase(id, entry))
            return true;
    }
    return false;
}

// False means either that the device set could not be opened or that nothing matched; only the
// first shows a box. The list is emptied first, so it holds no IDs from an earlier call.
bool FindOurDevices(HardwareIdTable table, bool allowExcluded, std::vector<std::string>* ids)
{
    ids->clear();
    IXpSetup* setup = GetXpSetup();
    const XpDevInfoSet set = setup->SetupDiGetClassDevs(true);
    if (set == 0) {
        ShowLastError("SetupDiGetClassDevs");
        return false;
    }
    // The null device addresses the parameters of the whole set. They are read before the flag is
    // added so that other flags survive, and are not written back if the read failed. Either
    // failure is only logged and the search goes on.
    if (allowExcluded) {
        XpDevInstallParams params;
        const bool read = setup->SetupDiGetDeviceInstallParams(set, nullptr, &params);
        if (!read)
            WriteLog(KV_INSTALLER_TEXT("SetupDiGetDeviceInstallParams FAILS. Error: %08xh", XpGetLastError()));
        params.flagsEx |= XP_DI_FLAGSEX_ALLOWEXCLUDEDDRVS;
        if (read && !setup->SetupDiSetDeviceInstallParams(set, nullptr, params))
            WriteLog(KV_INSTALLER_TEXT("SetupDiSetDeviceInstallParams FAILS. Error: %08xh", XpGetLastError()));
    }
    size_t leftOut = 0;
    XpDevInfoData device;
    for (uint32_t i = 0; setup->SetupDiEnumDeviceInfo(set, i, &device); ++i) {
        std::string id;
        if (!ReadDeviceProperty(set, device, XP_SPDRP_HARDWAREID, &id) || !MatchesTable(id, table, false))
            continue;
        // Dropped ahead of the limit check, so a repeat of a listed ID is not counted as left out.
        if (std::find(ids->begin(), ids->end(), id) != ids->end())
            continue;
        if (ids->size() < kMaxDeviceIds)
            ids->push_back(id);
        else
            ++leftOut;
    }
    setup->SetupDiDestroyDeviceInfoList(set);
    if (leftOut > 0)
        WriteLog(KV_INSTALLER_TEXT("%zu further hardware IDs left out (at most %zu are listed)", leftOut,
                                   kMaxDeviceIds));
    return !ids->empty();
}

// Stops at the first failure, and devices already switched stay as they are. Having no matching
// device counts as success.
bool ChangeStateOfAllOurDevices(HardwareIdTable table, bool enable)
{
    IXpSetup* setup = GetXpSetup();
    const XpDevInfoSet set = setup->SetupDiGetClassDevs(true);
    if (set == 0) {
        ShowLastError("SetupDiGetClassDevs");
        return false;
    }
    bool ok = true;
    XpDevInfoData device;
    for (uint32_t i = 0; ok && setup->SetupDiEnumDeviceInfo(set, i, &device); ++i) {
        std::string id;
        if (!ReadDeviceProperty(set, device, XP_SPDRP_HARDWAREID, &id) || !MatchesTable(id, table, false))
            continue;
        WriteLog(KV_INSTALLER_TEXT("%s device %s", enable ? "Enable" : "Disable", id.c_str()));
        // The change takes two steps: these parameters are stored for the device, then
        // SetupDiChangeState carries them out. Global scope covers every hardware profile, so none
        // is named.
        XpPropChangeParams params;
        params.installFunction = XP_DIF_PROPERTYCHANGE;
        params.stateChange = enable ? XP_DICS_ENABLE : XP_DICS_DISABLE;
        params.scope = XP_DICS_FLAG_GLOBAL;
        params.hwProfile = 0;
        if (!setup->SetupDiSetClassInstallParams(set, device, params)) {
            ShowLastError("SetupDiSetClassInstallParams");
            ok = false;
        } else if (!setup->SetupDiChangeState(set, device)) {
            ShowLastError("SetupDiChangeState");
            ok = false;
        }
    }
    setup->SetupDiDestroyDeviceInfoList(set);
    return ok;
}

// Takes a node as gone when it lacks one telling property: the power data for network nodes, the
// address for others. The set is opened with false so that absent devices are in it too.
void RemoveUnusedNodes(HardwareIdTable table, bool network)
{
    IXpSetup* setup = GetXpSetup();
    const XpDevInfoSet set = setup->SetupDiGetClassDevs(false);
    if (set == 0) {
        ShowLastError("SetupDiGetClassDevs");
        return;
    }
    XpDevInfoData device;
    for (uint32_t i = 0; setup->SetupDiEnumDeviceInfo(set, i, &device); ++i) {
        std::string id;
        if (!ReadDeviceProperty(set, device, XP_SPDRP_HARDWAREID, &id) || !MatchesTable(id, table, true))
            continue;
        std::string value;
        uint32_t error = 0;
        if (ReadDeviceProperty(set, device, network ? XP_SPDRP_DEVICE_POWER_DATA : XP_SPDRP_ADDRESS, &value,
                               &error))
            continue;
        // Only a property the node does not have says it is gone; a read that failed for another
        // reason (one too long, say) says nothing, and the node may be a device in use.
        if (error != XP_SETUP_ERROR_INVALID_DATA && error != XP_SETUP_ERROR_FILE_NOT_FOUND)
            continue;
        WriteLog(KV_INSTALLER_TEXT("Remove unused node: %s", id.c_str()));
        // A failed removal is shown and the walk goes on, unlike in ChangeStateOfAllOurDevices.
        if (!setup->SetupDiCallClassInstaller(XP_DIF_REMOVE, set, device))
            ShowLastError("CallClassInstaller(REMOVE)");
    }
    setup->SetupDiDestroyDeviceInfoList(set);
}

// The error variable carries the state through all steps: a guarded step runs only while it is 0,
// and the result is true only if it still is at the end. *reboot is set to 1 or left alone, so the
// caller sets it to 0 first.
bool InstallProtocolDriver(const fs::path& inf, int* reboot)
{
    IXpSetup* setup = GetXpSetup();
    WriteLog("Installing Vorlix Advanced Protocol driver");
    uint32_t error = 0;
    // Has to be called directly after the failing setup call, whose last error it reads.
    auto failed = [&](const char* call) {
        error = XpGetLastError();
        if (error == 0)
            error = XP_SETUP_ERROR_INVALID_PARAMETER;  // a failure never reads as success
        ShowError(KV_INSTALLER_TEXT("%s FAILS. Error: %08xh", call, error));
    };

    const XpDevInfoSet set = setup->SetupDiCreateDeviceInfoList(kNetTransClass);
    if (set == 0)
        failed("SetupDiCreateDeviceInfoList");
    XpDevInfoData device;
    if (error == 0 && !setup->SetupDiCreateDeviceInfo(set, "VORLIX_NW-AP", kNetTransClass,
                                                      "Vorlix Advanced Protocol Manual", XP_DICD_GENERATE_ID,
                                                      &device))
        failed("SetupDiCreateDeviceInfo");
    if (error == 0) {
        // The array holds 12 characters, the written zero and the literal's own zero, so sizeof
        // gives the 14 bytes of a complete multi-string.
        static const char kIds[] = "vorlix_nw-ap\0";  // the list's own terminator follows
        if (!setup->SetupDiSetDeviceRegistryProperty(set, device, XP_SPDRP_HARDWAREID,
                                                     reinterpret_cast<const uint8_t*>(kIds), sizeof(kIds)))
            failed("SetupDiSetDeviceRegistryProperty");
    }
    XpDevInstallParams params;
    if (error == 0 && !setup->SetupDiGetDeviceInstallParams(set, &device, &params))
        failed("SetupDiGetDeviceInstallParams");
    // flagsEx is added to, while flags is replaced. With the single-INF flag the driver path names
    // one file to search, not a folder.
    params.flagsEx |= XP_DI_FLAGSEX_ALLOWEXCLUDEDDRVS;
    params.flags = XP_DI_ENUMSINGLEINF;
    params.driverPath = inf.string();
    if (error == 0) {
        if (!setup->SetupDiSetDeviceInstallParams(set, &device, params))
            failed("SetupDiSetDeviceInstallParams");
        else if (!setup->SetupDiBuildDriverInfoList(set, device, XP_SPDIT_COMPATDRIVER))
            failed("SetupDiBuildDriverInfoList");
    }
    // Runs even after an earlier failure, as does the second read of the parameters below; the
    // step test lists both among the calls still made.
    if (!setup->SetupDiSelectBestCompatDrv(set, device))
        failed("SetupDiSelectBestCompatDrv");
    if (error == 0 && !setup->SetupDiInstallDriverFiles(set, device))
        failed("SetupDiInstallDriverFiles");
    // Read anew because the file install may have set the reboot or restart flag since the first
    // read.
    XpDevInstallParams after;
    if (!setup->SetupDiGetDeviceInstallParams(set, &device, &after))
        failed("SetupDiGetDeviceInstallParams");
    else if ((after.flags & (XP_DI_NEEDREBOOT | XP_DI_NEEDRESTART)) != 0)
        *reboot = 1;
    if (set != 0) {
        setup->SetupDiDestroyDeviceInfoList(set);
        if (error == 0)
            WriteLog("Installing Vorlix Advanced Protocol driver finished.");
    }
    return error == 0;
}
