/*
 * Carries one installation from the argument list to the exit code. RunInstaller builds a Run
 * whose Go settles the command line, target folder, settings, log and file copy in that order,
 * then picks NoDevice or Devices by whether matching devices were found, and both can end in Tail.
 * The steps share Run's members, so each relies on what the earlier ones filled in: the settings,
 * the INF paths, the device ids, the reboot flag. Devices are disabled in the last stage alone,
 * and the list of disabled tables lets Fail switch them on again when that stage returns nonzero.
 */
#include "InstallerRun.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include <filesystem>
#include <system_error>

#include "DeviceOps.h"
#include "DriverPackage.h"
#include "HardwareIdTables.h"
#include "InstallerReport.h"
#include "device/DriverVersions.h"
#include "os/IXpSetup.h"

namespace fs = std::filesystem;

namespace {

// Goes into the error box word for word, and the run test compares the whole text, so both must
// change together.
constexpr const char* kUsage =
    "Usage: KvDrivInstall [-kva | -kvanw | -kvanwap | -kvu | -kvpcie ] [-f] TempDir TargetDir";

enum class Option { Kva, KvPcie, KvaNw, KvaNwAp, Kvu };

// Select fills this with brace lists, so the order of the fields matters.
struct Settings {
    Option option;
    // Stem of the package's file names, such as "Kva64"; it also selects the OEM INFs and names
    // the protocol driver's .sys file.
    std::string base;
    HardwareIdTable table;
    int driverType;
    bool coInstaller;
    // Empty for the options whose package has no such file.
    std::string extraFile;
    // Set for KvaNwAp alone. There it is the INF the devices are updated with, while the first INF
    // belongs to the protocol step.
    std::string secondInf;
};

// Compares whole words without regard to case, so "-KVA" is accepted and "kva" is not. On false
// *option is left as it was.
bool ParseOption(const std::string& word, Option* option)
{
    static constexpr struct {
        const char* word;
        Option option;
    } kWords[] = {{"-kva", Option::Kva},
                  {"-kvpcie", Option::KvPcie},
                  {"-kvanw", Option::KvaNw},
                  {"-kvanwap", Option::KvaNwAp},
                  {"-kvu", Option::Kvu}};
    for (const auto& w : kWords) {
        if (::strcasecmp(word.c_str(), w.word) == 0) {
            *option = w.option;
            return true;
        }
    }
    return false;
}

// Derives every name from the option and the bitness: KvaNwAp with 32 bits gives base "KvaNwAp32",
// extra file "KvaNwAp32.dll" and second INF "KvaNwApM32.inf".
Settings Select(Option option, bool bits32)
{
    const char* bits = bits32 ? "32" : "64";
    const std::string b = bits;
    switch (option) {
    case Option::Kva:
        return {option, "Kva" + b, IdTable(kKvaIds), 0, true, "", ""};
    case Option::KvPcie:
        // Same driver type 0 as Kva, which is why Devices has to tell the two apart by family.
        return {option, "KvPcie" + b, bits32 ? IdTable(kKvPcieIds32) : IdTable(kKvPcieIds64), 0, true, "", ""};
    case Option::KvaNw:
        return {option, "KvaNw" + b, IdTable(kKvaNwIds), 2, false, "KvaNwProp" + b + ".dll", ""};
    case Option::KvaNwAp:
        return {option, "KvaNwAp" + b, IdTable(kKvaNwApIds), 5, false, "KvaNwAp" + b + ".dll",
                "KvaNwApM" + b + ".inf"};
    case Option::Kvu:
        break;
    }
    // Kvu is built after the switch so that the function returns a value on every path.
    return {Option::Kvu, "Kvu" + b, IdTable(kKvuIds), 1, true, "", ""};
}

// Takes off one slash at most: "/t/" becomes "/t", "/t//" becomes "/t/", and "/" stays the root.
std::string WithoutTrailingSlash(std::string path)
{
    // The size test also keeps back() from being called on an empty string.
    if (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// The network options stop and restart the PCIe cards too, though their own table is another one.
// Disable and Enable must get the same table, because they match it by its data pointer.
HardwareIdTable KvPcieTable(bool bits32) { return bits32 ? IdTable(kKvPcieIds32) : IdTable(kKvPcieIds64); }

// The run's state that outlives single steps.
class Run {
public:
    Run(InstallerFlavour flavour, const std::vector<std::string>& args)
        : m_Bits32(flavour == InstallerFlavour::Bits32), m_Args(args)
    {
    }

    int Go();

private:
    int Fail();
    bool Disable(HardwareIdTable table);
    bool Enable(HardwareIdTable table);
    void DeleteObsolete();
    int NoDevice();
    int Devices();
    int ProtocolStep();
    bool ProtocolDriverVersion(DriverVer* installed);
    int Tail();

    const bool m_Bits32;
    // A reference, so the caller's vector has to outlive the Run.
    const std::vector<std::string>& m_Args;
    // Lifts the version comparisons and is handed on to the copy step. It does not help when the
    // protocol driver's installed version cannot be found.
    bool m_Forced = false;
    fs::path m_TempDir;
    fs::path m_TargetDir;
    Settings m_Set{};
    fs::path m_TargetInf;
    fs::path m_TargetSecondInf;
    // Taken before anything is installed, so that UninstallOldOemInfs can be told which INFs were
    // there earlier.
    std::vector<std::string> m_OemBefore;
    std::vector<std::string> m_DeviceIds;
    // Set to 1 when an update asks for a reboot and not set back by later updates; Tail shows the
    // message once.
    int m_Reboot = 0;
    DriverVer m_InfVersion;
    // Carries a failure from ProtocolStep to Tail, because the step itself returns 0 in that case.
    bool m_ProtocolFailed = false;
    // Tables whose devices this run disabled and has not enabled again.
    std::vector<const char* const*> m_Disabled;
    // Runs parallel to m_Disabled: entry i of both belongs to the same table. The pointers serve
    // for the search, the tables for the call that enables them.
    std::vector<HardwareIdTable> m_DisabledTables;
};

// Notes each table once. Enable removes a single entry, so a second one would stay behind and make
// Fail enable the devices again.
bool Run::Disable(HardwareIdTable table)
{
    // Noted before the call: a failure part-way has disabled the devices before it.
    if (std::find(m_Disabled.begin(), m_Disabled.end(), table.data()) == m_Disabled.end()) {
        m_Disabled.push_back(table.data());
        m_DisabledTables.push_back(table);
    }
    return ChangeStateOfAllOurDevices(table, false);
}

bool Run::Enable(HardwareIdTable table)
{
    // Tried once: a failure is reported where it happens, not again at the run's end.
    const bool ok = ChangeStateOfAllOurDevices(table, true);
    {
        // Both lists lose the same index, which keeps them parallel. The loop may stop at the
        // first hit because Disable adds no table twice.
        for (size_t i = 0; i < m_Disabled.size(); ++i) {
            if (m_Disabled[i] == table.data()) {
                m_Disabled.erase(m_Disabled.begin() + static_cast<std::ptrdiff_t>(i));
                m_DisabledTables.erase(m_DisabledTables.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        }
    }
    return ok;
}

// A failed run never leaves the user's cards disabled.
int Run::Fail()
{
    // A copy, because Enable erases from m_DisabledTables while this loop runs.
    const std::vector<HardwareIdTable> tables = m_DisabledTables;
    for (HardwareIdTable t : tables) {
        // A table that cannot be enabled is reported and the loop goes on, so the other cards
        // still get their turn.
        if (!Enable(t))
            ShowError("ChangeStateOfAllOurDevices(true) FAILS");
    }
    return kInstallFailure;
}

// Clears out files by fixed names for Kva, KvaNw and Kvu; the other two options have nothing to
// delete. It returns no result, so a folder that cannot be found is shown to the user but does not
// end the run.
void Run::DeleteObsolete()
{
    IXpSetup* setup = GetXpSetup();
    // Writes *folder only on success; the callers must not use it after false.
    auto programFiles = [&](fs::path* folder) {
        std::string path;
        const int32_t hr = setup->SHGetFolderPath(
            m_Bits32 ? XpShellFolder::ProgramFiles : XpShellFolder::ProgramFilesX86, &path);
        if (hr != 0) {
            ShowLastError(KV_INSTALLER_TEXT("SHGetFolderPath (HRESULT=0x%08x)", static_cast<uint32_t>(hr)));
            return false;
        }
        *folder = fs::path(path) / "Vorlix" / "Drivers";
        return true;
    };
    fs::path folder;
    if (m_Set.option == Option::Kva) {
        static constexpr const char* kNames[4] = {"Kva1xx.sys", "Kva1xx.inf", "Kva1xx.cat", "KvDrivInstall.log"};
        if (programFiles(&folder))
            DeleteObsoleteFiles(folder, kNames);
    } else if (m_Set.option == Option::KvaNw) {
        static constexpr const char* kNames[4] = {"Kva1xxNdis.sys", "Kva1xxNdis.inf", "Kva1xxNdis.cat",
                                                  "KvDrivInstall.log"};
        if (programFiles(&folder))
            DeleteObsoleteFiles(folder, kNames);
    } else if (m_Set.option == Option::Kvu) {
        std::string system;
        const int32_t hr = setup->SHGetFolderPath(XpShellFolder::System, &system);
        if (hr != 0) {
            ShowLastError(KV_INSTALLER_TEXT("SHGetFolderPath (HRESULT=0x%08x)", static_cast<uint32_t>(hr)));
            // Without the system folder the Program Files clean-up for Kvu is left out as well.
            return;
        }
        const fs::path loader = fs::path(system) / "drivers" / "kvu2xxload.sys";
        if (FileExists(loader))
            DeleteFileLogged(loader);
        static constexpr const char* kNames[4] = {"Kvu2xx.sys", "Kvu2xx.inf", "Kvu2xx.cat", "KvDrivInstall.log"};
        if (programFiles(&folder))
            DeleteObsoleteFiles(folder, kNames);
    }
}

// Failures up to step 9 return directly, since no device has been disabled by then. From step 10
// on a nonzero result must go through Fail. Errors before step 5 appear in a box alone, because
// the log is not open yet.
int Run::Go()
{
    // 1. Command line.
    Option option{};
    // "-kva temp target" gives 4, and 5 with "-f".
    const size_t count = m_Args.size() + 1;  // with the program, as the system counts
    // The order of the tests matters: count >= 2 guards m_Args[0], and a count of 4 or 5 makes
    // m_Args[1] below exist.
    bool valid = count >= 2 && ParseOption(m_Args[0], &option) && (count == 4 || count == 5);
    if (valid) {
        m_Forced = m_Args[1] == "-f";
        // "-f" is compared exactly. "-kva -F temp target" therefore has five arguments without a
        // force flag and is refused, as is "-kva -f temp" with four.
        valid = m_Forced ? count == 5 : count == 4;
    }
    if (!valid) {
        ShowError(KV_INSTALLER_TEXT("Syntax error on command line.\n%s", kUsage));
        return kInstallFailure;
    }
    const size_t first = m_Forced ? 2 : 1;
    // 2.
    m_TempDir = WithoutTrailingSlash(m_Args[first]);
    m_TargetDir = WithoutTrailingSlash(m_Args[first + 1]);

    // 3. Target folder.
    std::error_code ec;
    if (!fs::is_directory(m_TargetDir, ec)) {
        // Purely textual: "/a/b/target/.." becomes "/a/b/" and then "/a/b", and a relative
        // "target" gives ".". The message below thus names a tidy path even if that folder does
        // not exist.
        const fs::path parent =
            WithoutTrailingSlash(fs::path(m_TargetDir.native() + "/..").lexically_normal().native());
        if (!fs::is_directory(parent, ec)) {
            ShowError(KV_INSTALLER_TEXT("'%s' does not exist", parent.c_str()));
            return kInstallFailure;
        }
        // Makes one level only, hence the check of the parent. A plain file of that name also ends
        // here.
        if (!fs::create_directory(m_TargetDir, ec) || ec) {
            ShowError(KV_INSTALLER_TEXT("Can't create '%s'", m_TargetDir.c_str()));
            return kInstallFailure;
        }
    }

    // 4.
    m_Set = Select(option, m_Bits32);

    // 5. Log.
    OpenInstallerLog(m_TargetDir / "KvDrivInstall.txt");
    // If the log could not be opened the run still goes on; WriteLog then does nothing.
    const std::string line = InstallerCommandLineText(m_Args);
    WriteLog(m_Bits32 ? KV_INSTALLER_TEXT("KvDrivInstall '%s'", line.c_str())
                      : KV_INSTALLER_TEXT("KvDrivInstall (64-bit) '%s'", line.c_str()));

    // 6. Copy.
    CopyRequest copy;
    copy.forced = m_Forced;
    copy.base = m_Set.base;
    copy.extraFile = m_Set.extraFile;
    copy.secondInf = m_Set.secondInf;
    copy.skipCoInstaller = !m_Set.coInstaller;
    copy.tempDir = m_TempDir;
    copy.targetDir = m_TargetDir;
    // Fills in the two INF paths that all later steps use. A nonzero result becomes the exit code
    // unchanged.
    const int copied = CopyDriverFiles(copy, &m_TargetInf, &m_TargetSecondInf);
    if (copied != 0)
        return copied;

    // 7.
    if (!FileExists(m_TargetInf)) {
        ShowError(KV_INSTALLER_TEXT("File '%s' not found.\n", m_TargetInf.c_str()));
        return kInstallFailure;
    }

    // 8.
    DeleteObsolete();

    // 9.
    m_OemBefore = FindOemInfs(m_Set.base);
    WriteLog(KV_INSTALLER_TEXT("Num OEMs found before update: %d", static_cast<int>(m_OemBefore.size())));

    // 10.
    m_Reboot = 0;
    FindOurDevices(m_Set.table, m_Set.option == Option::KvaNwAp, &m_DeviceIds);

    // No matching device means the INF is only registered for later; otherwise the devices present
    // are updated.
    const int r = m_DeviceIds.empty() ? NoDevice() : Devices();
    if (r != 0)
        return Fail();
    return 0;
}

// Copies the INF into the system's store, where Windows finds it when a device is plugged in. An
// early return may leave cards disabled; Go then calls Fail, which enables them.
int Run::NoDevice()
{
    IXpSetup* setup = GetXpSetup();
    const bool network = m_Set.option == Option::KvaNw || m_Set.option == Option::KvaNwAp;
    if (network) {
        WriteLog("Stopping Kva driver before KvaNw/KvaNwAp install");
        // If the first call fails the second is not made. Both note their table before they start,
        // so Fail knows exactly which ones to enable.
        if (!Disable(IdTable(kKvaIds)) || !Disable(KvPcieTable(m_Bits32))) {
            ShowError("ChangeStateOfAllOurDevices(false) FAILS");
            return kInstallFailure;
        }
    }
    WriteLog("Device does not exist yet; delete all obsolete Vorlix OEM files");
    // Must come before SetupCopyOEMInf, or the INF just registered could be deleted along with the
    // old ones.
    DeleteAllOemFiles(m_Set.base);
    WriteLog("Call SetupCopyOEMInf");
    if (!setup->SetupCopyOEMInf(m_TargetInf.string(), XP_SPOST_PATH, 0)) {
        ShowLastError("SetupCopyOEMInf");
        return kInstallFailure;
    }
    if (!m_Set.secondInf.empty()) {
        WriteLog("Call SetupCopyOEMInf 2");
        if (!setup->SetupCopyOEMInf(m_TargetSecondInf.string(), XP_SPOST_PATH, 0)) {
            ShowLastError("SetupCopyOEMInf 2");
            return kInstallFailure;
        }
    }
    WriteLog(KV_INSTALLER_TEXT("Num OEMs found after update: %d", static_cast<int>(FindOemInfs(m_Set.base).size())));
    if (network) {
        WriteLog("Re-starting Kva driver after KvaNw/KvaNwAp install");
        // If the Kva cards fail here the PCIe table is not tried yet, but it is still noted and
        // Fail enables it. The Kva table is already off the list and is not tried twice.
        if (!Enable(IdTable(kKvaIds)) || !Enable(KvPcieTable(m_Bits32))) {
            ShowError("ChangeStateOfAllOurDevices(true) FAILS");
            return kInstallFailure;
        }
    }
    return Tail();
}

// Updates devices that are present, unless an installed driver is as new as the INF. Nothing is
// disabled before that decision, so the early returns leave no card to enable.
int Run::Devices()
{
    if (!ReadInfDriverVer(m_TargetInf, &m_InfVersion))
        return kInstallFailure;
    std::vector<DriverVersionRecord> records;
    // An unreadable driver version does not block the install; the comparison is skipped and the
    // update goes ahead.
    if (ListDriverVersions(m_Set.driverType, records) != KVAPI_OK) {
        WriteLog("Can't read version of current device driver");
    } else {
        for (const DriverVersionRecord& rec : records) {
            if ((m_Set.option == Option::KvPcie && rec.m_Family == kDriverFamilyKva) ||
                (m_Set.option == Option::Kva && rec.m_Family == kDriverFamilyKvPcie))
                continue;
            const int c = CompareDriverVersion(m_InfVersion, {rec.m_Major, rec.m_Minor, rec.m_Bugfix, rec.m_Build});
            // 1 means the INF is newer than this record. Every record that counts has to be older,
            // as a single equal or newer one ends the loop with a return.
            if (m_Forced || c == 1)
                continue;
            if (c == 0) {
                WriteLog(KV_INSTALLER_TEXT("Version of '%s' equals version of currently installed driver",
                                           m_TargetInf.c_str()));
                WriteLog("Driver will not be re-installed.");
            } else {
                WriteLog(KV_INSTALLER_TEXT("Driver '%s' is an older version than the currently installed driver",
                                           m_TargetInf.c_str()));
                WriteLog("and will not be installed.");
            }
            // Declining to install counts as success. Tail is not reached, so there is no node
            // clean-up and no protocol step either.
            return 0;
        }
    }
    IXpSetup* setup = GetXpSetup();
    // For KvaNwAp the devices take the second INF; the first is installed by ProtocolStep at the
    // end.
    const fs::path& inf = m_Set.option == Option::KvaNwAp ? m_TargetSecondInf : m_TargetInf;
    if (m_DeviceIds.size() == 1) {
        WriteLog("Single Device found");
        WriteLog(KV_INSTALLER_TEXT("Call UpdateDriverForPlugAndPlayDevices HwId='%s'", m_DeviceIds[0].c_str()));
        WriteLog(KV_INSTALLER_TEXT("InfPath='%s'", inf.c_str()));
        bool reboot = false;
        // The force flag makes Windows take this INF even if it ranks the present driver higher;
        // the version question was settled above.
        if (!setup->UpdateDriverForPlugAndPlayDevices(m_DeviceIds[0], inf.string(), XP_INSTALLFLAG_FORCE, &reboot)) {
            ShowLastError("UpdateDriverForPlugAndPlayDevices");
            return kInstallFailure;
        }
        if (reboot)
            m_Reboot = 1;
    } else {
        WriteLog("Multiple Devices found");
        // With several devices all are disabled first, updated id by id, and enabled together.
        if (!Disable(m_Set.table)) {
            ShowError("ChangeStateOfAllOurDevices(false) FAILS");
            return kInstallFailure;
        }
        for (size_t i = 0; i < m_DeviceIds.size(); ++i) {
            WriteLog(KV_INSTALLER_TEXT("Call UpdateDriverForPlugAndPlayDevices for Hardware ID #%d: %s\n",
                                       static_cast<int>(i), m_DeviceIds[i].c_str()));
            bool reboot = false;
            if (!setup->UpdateDriverForPlugAndPlayDevices(m_DeviceIds[i], inf.string(), XP_INSTALLFLAG_FORCE,
                                                          &reboot)) {
                ShowLastError("UpdateDriverForPlugAndPlayDevices");
                // Leaves the loop with the whole table disabled; Fail enables it.
                return kInstallFailure;
            }
            if (reboot)
                m_Reboot = 1;
        }
        if (!Enable(m_Set.table)) {
            ShowError("ChangeStateOfAllOurDevices(true) FAILS");
            return kInstallFailure;
        }
    }
    // Reached only after every update succeeded, so a failed update leaves the earlier INFs in
    // place.
    UninstallOldOemInfs(m_Set.base, m_OemBefore);
    return Tail();
}

// Asks the running driver first and falls back on the version resource of its .sys file. False
// means that no version was found and the caller skips the install.
bool Run::ProtocolDriverVersion(DriverVer* v)
{
    if (GetDriverVersion(5, &v->major, &v->minor, &v->bugfix, &v->build) == KVAPI_OK)
        return true;
    IXpSetup* setup = GetXpSetup();
    std::string system;
    // Without the system folder the path would name a file under the working folder, some other
    // file whose version must not decide the install.
    if (setup->SHGetFolderPath(XpShellFolder::System, &system) != 0 || system.empty()) {
        WriteLog("Could not determine protocol driver version. Skip installing.");
        return false;
    }
    const fs::path file = fs::path(system) / "drivers" / (m_Set.base + ".sys");
    if (setup->GetFileVersionInfoSize(file.string()) == 0) {
        WriteLog("Could not determine protocol driver version. Skip installing.");
        return false;
    }
    std::vector<uint8_t> resource;
    std::vector<uint8_t> block;
    // Zeroed, so that if either read fails or the block is too short, the signature test below
    // rejects it. One test covers all these cases.
    XpFixedFileInfo info{};
    if (setup->GetFileVersionInfo(file.string(), &resource) && setup->VerQueryRootBlock(resource, &block) &&
        block.size() >= sizeof(info)) {
        std::memcpy(&info, block.data(), sizeof(info));
    }
    if (info.signature != XP_VS_FFI_SIGNATURE) {
        WriteLog(KV_INSTALLER_TEXT("Could not find version number in '%s'", file.c_str()));
        WriteLog("Could not determine protocol driver version. Skip installing.");
        return false;
    }
    WriteLog(KV_INSTALLER_TEXT("Found version number in '%s'", file.c_str()));
    v->major = static_cast<int32_t>(info.fileVersionMS >> 16);
    v->minor = static_cast<int32_t>(info.fileVersionMS & 0xFFFF);
    v->bugfix = static_cast<int32_t>(info.fileVersionLS >> 16);
    v->build = static_cast<int32_t>(info.fileVersionLS & 0xFFFF);
    return true;
}

// The protocol step: 1603 only when the INF has no version; a failed install or re-enable is noted
// for the run's result, after the step ran to its end.
int Run::ProtocolStep()
{
    // Read here again because the first-install path arrives without having read it.
    if (!ReadInfDriverVer(m_TargetInf, &m_InfVersion))
        return kInstallFailure;
    DriverVer installed;
    // An unknown installed version skips the install with result 0, even under "-f".
    if (!ProtocolDriverVersion(&installed))
        return 0;
    WriteLog(KV_INSTALLER_TEXT("Version of currently installed protocol driver: %d.%d.%d.%d", installed.major,
                               installed.minor, installed.bugfix, installed.build));
    const int c = CompareDriverVersion(m_InfVersion, installed);
    if (m_Forced || c == 1) {
        bool ok = true;
        WriteLog("Stopping Kva/KvPcie driver before KvaNwAp install");
        // Unlike in NoDevice, a failed disable is only reported: the install is tried anyway and
        // the result is not affected.
        if (!Disable(IdTable(kKvaIds)))
            ShowError("ChangeStateOfAllOurDevices(false) FAILS");
        if (!Disable(KvPcieTable(m_Bits32)))
            ShowError("ChangeStateOfAllOurDevices(false) FAILS");
        if (!InstallProtocolDriver(m_TargetInf, &m_Reboot))
            ok = false;
        WriteLog("Re-starting Kva driver after KvaNwAp install");
        // Two separate tests rather than one with ||, so the PCIe cards are enabled even if the
        // Kva cards fail.
        if (!Enable(IdTable(kKvaIds))) {
            ShowError("ChangeStateOfAllOurDevices(true) FAILS");
            ok = false;
        }
        if (!Enable(KvPcieTable(m_Bits32))) {
            ShowError("ChangeStateOfAllOurDevices(true) FAILS");
            ok = false;
        }
        // The step has tried its re-enables and reported them; the run's end does not repeat them.
        m_Disabled.clear();
        m_DisabledTables.clear();
        // Returning 0 lets Tail go on to the reboot message before it turns the failure into the
        // exit code.
        m_ProtocolFailed = !ok;
        return 0;
    }
    if (c == 0) {
        WriteLog(KV_INSTALLER_TEXT("Version of '%s' equals version of currently installed driver", m_TargetInf.c_str()));
        WriteLog("Driver will not be re-installed.");
    } else {
        WriteLog(KV_INSTALLER_TEXT("Driver '%s' is an older version than the currently installed driver",
                                   m_TargetInf.c_str()));
        WriteLog("and will not be installed.");
    }
    return 0;
}

// The common end of both paths: the protocol step or the node clean-up, then the reboot message,
// then the result. The message appears even after a failed protocol install if a reboot was asked
// for.
int Run::Tail()
{
    if (m_Set.option == Option::KvaNwAp) {
        // An INF without a version ends the run here, as in the device path.
        if (ProtocolStep() != 0)
            return kInstallFailure;
    } else {
        RemoveUnusedNodes(m_Set.table, m_Set.option == Option::KvaNw);
    }
    if (m_Set.option == Option::KvaNw)
        RemoveUnusedNodes(IdTable(kLegacyNwIds), true);
    if (m_Reboot != 0)
        GetXpSetup()->MessageBox("Please reboot to enable the new driver", "KvDrivInstall", XpBoxIcon::Information);
    // The outside setup program must not take a failed protocol install for an installed driver.
    return m_ProtocolFailed ? kInstallFailure : 0;
}

}  // namespace

// Meant for reading, not for parsing back: quotes inside an argument are not escaped, and an empty
// argument shows only as two blanks in a row.
std::string InstallerCommandLineText(const std::vector<std::string>& args)
{
    std::string text;
    for (size_t i = 0; i < args.size(); ++i) {
        if (i > 0)
            text += ' ';
        if (args[i].find(' ') != std::string::npos)
            text += '"' + args[i] + '"';
        else
            text += args[i];
    }
    return text;
}

// Go returns from many places, so the log is closed here once for all of them. A later run in the
// same process opens its own.
int RunInstaller(InstallerFlavour flavour, const std::vector<std::string>& args)
{
    Run run(flavour, args);
    const int result = run.Go();
    CloseInstallerLog();
    return result;
}
