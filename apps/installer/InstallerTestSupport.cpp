/*
 * Stands in for the Windows setup API in tests: while a ScriptedSetup exists it is the installed
 * setup layer, answering from an in-memory device table and a version resource held in memory.
 * Calls that go through Hit are logged in order and can be told in advance to fail, and on such a
 * failure they return before changing any state. Device lists are handles to saved node numbers,
 * while properties are read from the live table. The rest gives tests a temporary folder and
 * byte-exact text files, with log lines stripped of their stamps.
 */
#include "InstallerTestSupport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;

// The layer that was active before is kept and put back by the destructor, so nested instances
// must be destroyed in reverse order of creation.
ScriptedSetup::ScriptedSetup(fs::path windows) : m_Windows(std::move(windows))
{
    fs::create_directories(m_Windows / "inf");
    m_Previous = SetXpSetup(this);
}

ScriptedSetup::~ScriptedSetup() { SetXpSetup(m_Previous); }

// Each string gets its own terminator and the list one more: {"A", "BC"} becomes A, 0, B, C, 0, 0,
// six bytes. An empty list gives a single zero byte.
std::string ScriptedSetup::MultiString(const std::vector<std::string>& ids)
{
    std::string s;
    for (const std::string& id : ids)
        s.append(id).push_back('\0');
    s.push_back('\0');
    return s;
}

uint64_t ScriptedSetup::Add(const std::vector<std::string>& ids, bool present)
{
    Node n;
    n.devInst = m_NextNode++;
    n.ids = MultiString(ids);
    n.present = present;
    // An absent node has no address or power data, so reading either gives
    // XP_SETUP_ERROR_INVALID_DATA, while its hardware IDs stay readable.
    n.hasAddress = present;
    n.hasPower = present;
    nodes[n.devInst] = n;
    return n.devInst;
}

// The reference stays valid until the node is erased; an unknown number throws std::out_of_range.
ScriptedSetup::Node& ScriptedSetup::At(uint64_t devInst) { return nodes.at(devInst); }

// Replaces any earlier plan for the same name. With skip 1 and times 2, the first call passes, the
// second and third fail, and the fourth passes again.
void ScriptedSetup::Fail(const std::string& call, uint32_t error, int skip, int times)
{
    m_Failures[call] = Failure{error, skip, times};
}

// Returns true when the caller must fail, with the last error already set. The call is logged
// first, so failed calls appear in the list too.
bool ScriptedSetup::Hit(const std::string& call)
{
    calls.push_back(call);
    auto it = m_Failures.find(call);
    if (it == m_Failures.end() || it->second.times == 0)
        return false;
    if (it->second.skip > 0) {
        --it->second.skip;
        return false;
    }
    // A negative count is never lowered, so -1 fails for good; a positive one runs down to 0,
    // which the test above treats as no plan.
    if (it->second.times > 0)
        --it->second.times;
    XpSetLastError(it->second.error);
    return true;
}

int32_t ScriptedSetup::SHGetFolderPath(XpShellFolder folder, std::string* path)
{
    calls.push_back("SHGetFolderPath");
    // A nonzero result is returned before the path is touched.
    if (folderResult != 0)
        return folderResult;
    switch (folder) {
    case XpShellFolder::Windows:
        *path = m_Windows.string();
        break;
    case XpShellFolder::System:
        *path = (m_Windows / "System32").string();
        break;
    // Program Files lies beside the Windows folder: for /t/Windows it is /t/Program Files. The
    // given folder therefore needs a parent the test owns.
    case XpShellFolder::ProgramFiles:
        *path = (m_Windows.parent_path() / "Program Files").string();
        break;
    case XpShellFolder::ProgramFilesX86:
        *path = (m_Windows.parent_path() / "Program Files (x86)").string();
        break;
    }
    return 0;
}

bool ScriptedSetup::SetupCopyOEMInf(const std::string&, uint32_t, uint32_t) { return !Hit("SetupCopyOEMInf"); }

bool ScriptedSetup::SetupUninstallOEMInf(const std::string& name, uint32_t)
{
    if (Hit("SetupUninstallOEMInf"))
        return false;
    uninstalled.push_back(name);
    // The error code is dropped, so a name with no file in the inf folder still counts as
    // uninstalled.
    std::error_code ec;
    fs::remove(m_Windows / "inf" / name, ec);
    return true;
}

XpDevInfoSet ScriptedSetup::SetupDiGetClassDevs(bool presentOnly)
{
    if (Hit("SetupDiGetClassDevs"))
        return 0;
    // The list is a snapshot in ascending node number. A node erased later is still enumerated,
    // but reading its properties then gives XP_SETUP_ERROR_NO_SUCH_DEVINST. Handles start at 1
    // because 0 means failure.
    std::vector<uint64_t> list;
    for (const auto& [id, n] : nodes) {
        if (!presentOnly || n.present)
            list.push_back(id);
    }
    m_Sets[m_NextSet] = list;
    return m_NextSet++;
}

XpDevInfoSet ScriptedSetup::SetupDiCreateDeviceInfoList(const XpGuid&)
{
    if (Hit("SetupDiCreateDeviceInfoList"))
        return 0;
    m_Sets[m_NextSet] = {};
    return m_NextSet++;
}

bool ScriptedSetup::SetupDiEnumDeviceInfo(XpDevInfoSet set, uint32_t index, XpDevInfoData* device)
{
    auto it = m_Sets.find(set);
    if (it == m_Sets.end() || index >= it->second.size()) {
        XpSetLastError(XP_SETUP_ERROR_NO_MORE_ITEMS);
        return false;
    }
    device->devInst = it->second[index];
    return true;
}

bool ScriptedSetup::SetupDiDestroyDeviceInfoList(XpDevInfoSet set)
{
    calls.push_back("SetupDiDestroyDeviceInfoList");
    return m_Sets.erase(set) == 1;
}

bool ScriptedSetup::SetupDiGetDeviceRegistryProperty(XpDevInfoSet, const XpDevInfoData& device, uint32_t property,
                                                     uint8_t* buffer, uint32_t bufferSize, uint32_t* requiredSize)
{
    auto it = nodes.find(device.devInst);
    if (it == nodes.end()) {
        XpSetLastError(XP_SETUP_ERROR_NO_SUCH_DEVINST);
        return false;
    }
    const Node& n = it->second;
    // The node's scripted error comes before any look at which property was asked for.
    if (n.propertyError != 0) {
        XpSetLastError(n.propertyError);
        return false;
    }
    std::string value;
    bool has = false;
    if (property == XP_SPDRP_HARDWAREID) {
        has = n.hasIds;
        value = n.ids;
    } else if (property == XP_SPDRP_ADDRESS) {
        has = n.hasAddress;
        value = n.address;
    } else if (property == XP_SPDRP_DEVICE_POWER_DATA) {
        has = n.hasPower;
        value = n.power;
    }
    if (!has) {
        XpSetLastError(XP_SETUP_ERROR_INVALID_DATA);
        return false;
    }
    *requiredSize = static_cast<uint32_t>(value.size());
    // The size is reported even when the copy is refused, which serves the usual two-step read:
    // for "addr", a null buffer yields 4 and the insufficient-buffer error, then a 4-byte buffer
    // receives the data. requiredSize itself must not be null.
    if (buffer == nullptr || bufferSize < value.size()) {
        XpSetLastError(XP_SETUP_ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    std::memcpy(buffer, value.data(), value.size());
    return true;
}

bool ScriptedSetup::SetupDiSetDeviceRegistryProperty(XpDevInfoSet, const XpDevInfoData&, uint32_t, const uint8_t*,
                                                     uint32_t)
{
    return !Hit("SetupDiSetDeviceRegistryProperty");
}

bool ScriptedSetup::SetupDiSetClassInstallParams(XpDevInfoSet, const XpDevInfoData& device,
                                                 const XpPropChangeParams& params)
{
    if (Hit("SetupDiSetClassInstallParams"))
        return false;
    // Only remembers the wanted state; SetupDiChangeState applies it. Every value other than
    // XP_DICS_ENABLE counts as disable.
    pendingState[device.devInst] = params.stateChange == XP_DICS_ENABLE;
    return true;
}

bool ScriptedSetup::SetupDiChangeState(XpDevInfoSet, const XpDevInfoData& device)
{
    if (Hit("SetupDiChangeState"))
        return false;
    // Both lookups throw std::out_of_range, so the device must be in the table and have had its
    // class install parameters set first.
    nodes.at(device.devInst).enabled = pendingState.at(device.devInst);
    return true;
}

bool ScriptedSetup::SetupDiCallClassInstaller(uint32_t, XpDevInfoSet, const XpDevInfoData& device)
{
    if (Hit("SetupDiCallClassInstaller"))
        return false;
    // The function code is not looked at: any successful call removes the node.
    nodes.erase(device.devInst);
    return true;
}

bool ScriptedSetup::UpdateDriverForPlugAndPlayDevices(const std::string& id, const std::string& inf, uint32_t,
                                                      bool* reboot)
{
    if (Hit("UpdateDriverForPlugAndPlayDevices"))
        return false;
    // Reached only on success, so a scripted failure leaves no entry here and does not write the
    // reboot flag.
    updates.emplace_back(id, inf);
    *reboot = rebootOnUpdate;
    return true;
}

bool ScriptedSetup::SetupDiCreateDeviceInfo(XpDevInfoSet, const std::string&, const XpGuid&, const std::string&,
                                            uint32_t, XpDevInfoData* device)
{
    if (Hit("SetupDiCreateDeviceInfo"))
        return false;
    m_ElementMade = true;
    // A fixed number that is not entered in the node table or the set, so enumeration does not
    // return the new element.
    device->devInst = 9999;
    return true;
}

bool ScriptedSetup::SetupDiGetDeviceInstallParams(XpDevInfoSet, const XpDevInfoData* device,
                                                  XpDevInstallParams* params)
{
    if (Hit("SetupDiGetDeviceInstallParams"))
        return false;
    *params = device == nullptr ? XpDevInstallParams{} : m_ElementParams;
    // The extra flags are added to the caller's copy only, and only once SetupDiInstallDriverFiles
    // has succeeded; the stored parameters change only when the caller writes them back.
    if (device != nullptr && m_FilesInstalled)
        params->flags |= installFlagsAfter;
    return true;
}

bool ScriptedSetup::SetupDiSetDeviceInstallParams(XpDevInfoSet, const XpDevInfoData* device,
                                                  const XpDevInstallParams& params)
{
    if (Hit("SetupDiSetDeviceInstallParams"))
        return false;
    written = params;
    // Parameters written without a device show up in "written" but do not alter what a later read
    // for a device returns. One stored set serves all devices.
    if (device != nullptr)
        m_ElementParams = params;
    return true;
}

bool ScriptedSetup::SetupDiBuildDriverInfoList(XpDevInfoSet, const XpDevInfoData&, uint32_t)
{
    return !Hit("SetupDiBuildDriverInfoList");
}

bool ScriptedSetup::SetupDiSelectBestCompatDrv(XpDevInfoSet, const XpDevInfoData&)
{
    return !Hit("SetupDiSelectBestCompatDrv");
}

bool ScriptedSetup::SetupDiInstallDriverFiles(XpDevInfoSet, const XpDevInfoData&)
{
    if (Hit("SetupDiInstallDriverFiles"))
        return false;
    m_FilesInstalled = true;
    return true;
}

uint32_t ScriptedSetup::GetFileVersionInfoSize(const std::string&)
{
    calls.push_back("GetFileVersionInfoSize");
    // An empty resource gives size 0, the value Windows uses for a file without version
    // information.
    return static_cast<uint32_t>(fileResource.size());
}

bool ScriptedSetup::GetFileVersionInfo(const std::string&, std::vector<uint8_t>* data)
{
    if (Hit("GetFileVersionInfo"))
        return false;
    *data = fileResource;
    return true;
}

bool ScriptedSetup::VerQueryRootBlock(const std::vector<uint8_t>& data, std::vector<uint8_t>* block)
{
    // The scripted name is "VerQueryValue", so Fail must be given that and not the method's name.
    if (Hit("VerQueryValue"))
        return false;
    return XpVersionRootBlock(data, block);
}

void ScriptedSetup::MessageBox(const std::string& text, const std::string& caption, XpBoxIcon icon)
{
    boxes.push_back({text, caption, icon});
}

TempFolder::TempFolder()
{
    std::string t = (fs::temp_directory_path() / "kvinstXXXXXX").string();
    // mkdtemp replaces the six X characters in place, so t then holds the real name. If it fails,
    // the path stays empty.
    if (::mkdtemp(t.data()) != nullptr)
        m_Path = t;
}

TempFolder::~TempFolder()
{
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    // Read-only files are left by some tests; the removal does not care.
    fs::remove_all(m_Path, ec);
}

// A missing or empty log gives an empty list.
std::vector<std::string> ReadLogLines(const fs::path& log)
{
    const std::string bytes = ReadTextFile(log);
    std::vector<std::string> lines;
    static const std::regex kStamp(R"(^\[\d{4}\.\d{2}\.\d{2} \d{2}:\d{2}:\d{2}\.\d{3}\] )");
    size_t at = 0;
    while (at < bytes.size()) {
        const size_t end = bytes.find("\r\n", at);
        if (end == std::string::npos) {
            ADD_FAILURE() << "log line without CR LF: " << bytes.substr(at);
            // The unterminated rest is reported as a test failure and left out of the result.
            break;
        }
        std::string line = bytes.substr(at, end - at);
        EXPECT_EQ(line.find('\n'), std::string::npos) << "a line feed without CR in: " << line;
        std::smatch m;
        // "[2024.01.02 03:04:05.678] Done" becomes "Done"; the pattern is anchored, so a stamp
        // later in the line stays.
        if (std::regex_search(line, m, kStamp))
            line = m.suffix();
        lines.push_back(line);
        at = end + 2;
    }
    return lines;
}

void WriteTextFile(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    // The stream is a temporary, so the file is flushed and closed before the function returns and
    // can be read at once.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string ReadTextFile(const fs::path& path)
{
    // Binary mode passes the bytes on unchanged, which the CR LF check in ReadLogLines depends on.
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}
