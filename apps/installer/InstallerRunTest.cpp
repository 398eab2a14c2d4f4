// The run in process: the command line, its log text, the target folder checks and the result the
// entry point gives (a process shows 1603 as 67).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "InstallerRun.h"
#include "InstallerTestSupport.h"
#include "device/DriverVersions.h"
#include "os/IXpDriverDevice.h"
#include "os/XpDriverIo.h"
#include "os/XpDriverRegistry.h"

namespace fs = std::filesystem;

namespace {

// Spelled out again because kUsage is local to InstallerRun.cpp; a change of wording there fails
// here.
const std::string kSyntax =
    "Syntax error on command line.\nUsage: KvDrivInstall [-kva | -kvanw | -kvanwap | -kvu | -kvpcie ] [-f] TempDir "
    "TargetDir";

TEST(InstallerCommandLine, JoinsWithBlanksAndQuotesArgumentsHoldingOne)
{
    EXPECT_EQ(InstallerCommandLineText({}), "");
    EXPECT_EQ(InstallerCommandLineText({"-kva", "/tmp/a", "/tmp/b"}), "-kva /tmp/a /tmp/b");
    EXPECT_EQ(InstallerCommandLineText({"-kva", "-f", "/tmp/my stage", "/t"}), "-kva -f \"/tmp/my stage\" /t");
    // The empty argument leaves two blanks in a row, and quotes alone do not cause quoting.
    EXPECT_EQ(InstallerCommandLineText({"-kvu", "", "it's-\"q\""}), "-kvu  it's-\"q\"");
    // Inner quotes are not escaped; the blank alone decides that the argument is wrapped.
    EXPECT_EQ(InstallerCommandLineText({"-kvu", "a \"b\""}), "-kvu \"a \"b\"\"");
    EXPECT_EQ(InstallerCommandLineText({" "}), "\" \"");
}

// Runs each malformed command line and expects the same single box, result 1603 and an untouched
// target.
TEST(InstallerRun, ASyntaxErrorShowsTheUsageAndWritesNoLog)
{
    TempFolder temp;
    ScriptedSetup setup(temp.Path() / "Windows");
    const std::string t = (temp.Path() / "target").string();
    const std::string s = (temp.Path() / "stage").string();
    // Neither folder exists, which does not matter: the syntax is judged before any path is looked
    // at.
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"-kva"},
        {"-kva", s},
        {"-kvx", s, t},
        {"kva", s, t},
        {"-kva", "-f", s},           // "-f" with four arguments
        {"-kva", "-F", s, t},        // "-F" is a folder, so five arguments without "-f"
        {"-kva", s, t, "more"},
        {"-kva", "-f", s, t, "more"},
    };
    for (const auto& args : bad) {
        // Cleared for each case, so the count of one below belongs to this run.
        setup.boxes.clear();
        EXPECT_EQ(RunInstaller(InstallerFlavour::Bits64, args), 1603) << InstallerCommandLineText(args);
        ASSERT_EQ(setup.boxes.size(), 1u);
        EXPECT_EQ(setup.boxes[0].text, kSyntax);
        EXPECT_EQ(setup.boxes[0].caption, "KvDrivInstall Error");
        EXPECT_EQ(setup.boxes[0].icon, XpBoxIcon::Error);
    }
    // The target was not even created, so no log can have been written into it.
    EXPECT_FALSE(fs::exists(t));
}

// Covers the three outcomes for a target that is not yet a folder: no parent, a file in the way,
// and a folder that can be made.
TEST(InstallerRun, TargetFolderChecks)
{
    TempFolder temp;
    ScriptedSetup setup(temp.Path() / "Windows");
    // Deliberately not created: a run that gets past the target checks has to stop at the copy
    // step.
    const fs::path stage = temp.Path() / "stage";

    // A missing parent is named in its normal form.
    const fs::path deep = temp.Path() / "no" / "such" / "target";
    // The capitals check that options ignore case, and the slash at the end must not show up in
    // the parent's name.
    EXPECT_EQ(RunInstaller(InstallerFlavour::Bits32, {"-KVA", stage.string(), deep.string() + "/"}), 1603);
    ASSERT_EQ(setup.boxes.size(), 1u);
    EXPECT_EQ(setup.boxes[0].text, "'" + (temp.Path() / "no" / "such").string() + "' does not exist");

    // A target that is a file cannot be made a folder.
    WriteTextFile(temp.Path() / "file", "x");
    setup.boxes.clear();
    // The parent exists here, so the run gets as far as creating the folder and fails there.
    EXPECT_EQ(RunInstaller(InstallerFlavour::Bits64, {"-kvu", stage.string(), (temp.Path() / "file").string()}), 1603);
    ASSERT_EQ(setup.boxes.size(), 1u);
    EXPECT_EQ(setup.boxes[0].text, "Can't create '" + (temp.Path() / "file").string() + "'");

    // A missing target with an existing parent is made; the run goes on to the copy step.
    setup.boxes.clear();
    const fs::path target = temp.Path() / "target";
    // Still 1603, but now because of the missing stage folder. The new target shows how far the
    // run came.
    EXPECT_EQ(RunInstaller(InstallerFlavour::Bits64, {"-kvu", stage.string(), target.string()}), 1603);
    EXPECT_TRUE(fs::is_directory(target));
    ASSERT_EQ(setup.boxes.size(), 1u);
    EXPECT_EQ(setup.boxes[0].text, "Can't find '" + (stage / "Kvu64.inf").string() + "'");
    const std::vector<std::string> log = ReadLogLines(target / "KvDrivInstall.txt");
    // Compares the whole log: separator, command line, error. The error is in the box as well as
    // in the log, since ShowError writes both.
    EXPECT_EQ(log, (std::vector<std::string>{"-------------------------",
                                             "KvDrivInstall (64-bit) '-kvu " + stage.string() + " " +
                                                 target.string() + "'",
                                             "Can't find '" + (stage / "Kvu64.inf").string() + "'"}));
}

// Writes a minimal package whose INF carries the given version after a fixed date. The last two
// arguments have to match what Select sets for the option: a co-installer for Kva, KvPcie and Kvu,
// an extra DLL for the network options.
void StagePackage(const fs::path& stage, const std::string& base, const std::string& version, bool coInstaller,
                  const std::string& extra = "")
{
    WriteTextFile(stage / (base + ".inf"), "{5D3A1E72-8B40-4C19-9E6F-2A7C0B3D4E81}\nDriverVer=10/31/2019," + version +
                                               "\nCopyFiles=" + base + ".sys\n");
    WriteTextFile(stage / (base + ".sys"), "sys");
    WriteTextFile(stage / (base + ".cat"), "cat");
    if (coInstaller)
        WriteTextFile(stage / "WdfCoInstaller01009.dll", "dll");
    if (!extra.empty())
        WriteTextFile(stage / extra, "extra");
}

// Held in a global because the reader is a plain function with no argument for its data.
int g_PcieVersion[4] = {9, 0, 0, 0};

// Only instance 0 has a version, so counting up through the instances finds a single driver.
KVAPI_RESULT NewerPcieDriver(int instance, int version[4])
{
    if (instance != 0)
        return KVAPI_E_NOT_FOUND;
    std::copy(g_PcieVersion, g_PcieVersion + 4, version);
    return KVAPI_OK;
}

// Each family's own records decide: a newer driver of the other PCIe family is passed over.
TEST(InstallerRun, EachPcieOptionComparesOnlyItsOwnFamily)
{
    TempFolder temp;
    ScriptedSetup setup(temp.Path() / "Windows");
    // The reader is shared by the process; the old one is kept here and put back at the end so
    // that other tests do not see 9.0.0.0.
    const PcieDriverVersionReader before = SetPcieDriverVersionReader(NewerPcieDriver);
    const fs::path stage = temp.Path() / "stage";
    const fs::path target = temp.Path() / "target";
    // One card for each option: DEV_0834 is matched by "-kva", DEV_087C belongs to the PCIe table.
    setup.Add({"PCI\\VEN_7A51&DEV_0834&SUBSYS_00000000"});
    setup.Add({"PCI\\VEN_7A51&DEV_087C&SUBSYS_00000000"});

    StagePackage(stage, "Kva64", "4.30.0.1", true);
    EXPECT_EQ(RunInstaller(InstallerFlavour::Bits64, {"-kva", stage.string(), target.string()}), 0);
    ASSERT_EQ(setup.updates.size(), 1u);
    EXPECT_EQ(setup.updates[0].first, "PCI\\VEN_7A51&DEV_0834&SUBSYS_00000000");

    StagePackage(stage, "KvPcie32", "1.4.0.0", true);
    EXPECT_EQ(RunInstaller(InstallerFlavour::Bits32, {"-kvpcie", stage.string(), target.string()}), 0);
    // The list was not cleared, so still one entry means that the second run updated nothing.
    EXPECT_EQ(setup.updates.size(), 1u);
    const std::vector<std::string> log = ReadLogLines(target / "KvDrivInstall.txt");
    ASSERT_GE(log.size(), 2u);
    // The log is opened for appending and holds both runs; its last two lines come from the
    // second.
    EXPECT_EQ(log[log.size() - 2],
              "Driver '" + (target / "KvPcie32.inf").string() + "' is an older version than the currently installed driver");
    EXPECT_EQ(log.back(), "and will not be installed.");
    SetPcieDriverVersionReader(before);
}

// A run that fails after disabling cards enables them again before it ends.
TEST(InstallerRun, AFailureAfterDisablingEnablesTheCardsAgain)
{
    TempFolder temp;
    ScriptedSetup setup(temp.Path() / "Windows");
    const fs::path stage = temp.Path() / "stage";
    const fs::path target = temp.Path() / "target";
    const uint64_t kva = setup.Add({"PCI\\VEN_7A51&DEV_0834&SUBSYS_00000000"});
    const uint64_t pcie = setup.Add({"PCI\\VEN_7A51&DEV_087C&SUBSYS_00000000"});
    // Neither card belongs to KvaNw, so the run takes the first-install path, which disables the
    // Kva and PCIe tables in turn.
    StagePackage(stage, "KvaNw64", "4.28.2.0", false, "KvaNwProp64.dll");
    // The KvPcie card's disable fails after the Kva card's succeeded.
    setup.Fail("SetupDiChangeState", XP_SETUP_ERROR_ACCESS_DENIED, 1, 1);
    // The failed PCIe disable makes NoDevice return, and Go then calls Fail, which enables both
    // tables. Only one state change was set to fail, so these succeed.
    EXPECT_EQ(RunInstaller(InstallerFlavour::Bits64, {"-kvanw", stage.string(), target.string()}), 1603);
    EXPECT_TRUE(setup.At(kva).enabled);
    EXPECT_TRUE(setup.At(pcie).enabled);
    // The first box comes from the failed system call, the second from NoDevice.
    ASSERT_EQ(setup.boxes.size(), 2u);
    EXPECT_EQ(setup.boxes[0].text, "SetupDiChangeState FAILURE: Access is denied.");
    EXPECT_EQ(setup.boxes[1].text, "ChangeStateOfAllOurDevices(false) FAILS");
    const std::vector<std::string> log = ReadLogLines(target / "KvDrivInstall.txt");
    // The PCIe card is enabled although its disable failed, because Disable notes the table before
    // it tries. The system error is missing from these lines since ShowLastError does not log.
    const std::vector<std::string> tail = {"Stopping Kva driver before KvaNw/KvaNwAp install",
                                           "Disable device PCI\\VEN_7A51&DEV_0834&SUBSYS_00000000",
                                           "Disable device PCI\\VEN_7A51&DEV_087C&SUBSYS_00000000",
                                           "ChangeStateOfAllOurDevices(false) FAILS",
                                           "Enable device PCI\\VEN_7A51&DEV_0834&SUBSYS_00000000",
                                           "Enable device PCI\\VEN_7A51&DEV_087C&SUBSYS_00000000"};
    ASSERT_GE(log.size(), tail.size());
    EXPECT_EQ(std::vector<std::string>(log.end() - static_cast<std::ptrdiff_t>(tail.size()), log.end()), tail);

    // A re-enable that fails too is reported; the result stays 1603.
    StagePackage(stage, "KvaNw64", "4.28.2.0", false, "KvaNwProp64.dll");
    setup.boxes.clear();
    // This time the first state change succeeds and all later ones fail, including those that
    // should enable the cards.
    setup.Fail("SetupDiChangeState", XP_SETUP_ERROR_ACCESS_DENIED, 1, -1);
    EXPECT_EQ(RunInstaller(InstallerFlavour::Bits64, {"-kvanw", "-f", stage.string(), target.string()}), 1603);
    // Two boxes for the failed disable and two for each of the two tables that cannot be enabled:
    // 2 + 2 + 2 = 6. That the third pair appears shows that Fail goes on after a table it could
    // not enable.
    ASSERT_EQ(setup.boxes.size(), 6u);
    EXPECT_EQ(setup.boxes[3].text, "ChangeStateOfAllOurDevices(true) FAILS");
    EXPECT_EQ(setup.boxes[5].text, "ChangeStateOfAllOurDevices(true) FAILS");
}

// The network-adapter driver answering its version request.
class NwApDriver : public IXpDriverDevice {
public:
    void IoControl(const std::shared_ptr<XpDriverIo>& io) override
    {
        // Answers this one request, and only if the buffer holds the four 32-bit numbers copied
        // below; anything else completes with an error and no data.
        if (io->GetCode() != 0xB02C7074u || io->GetOutSize() < 16) {
            io->Complete(0xE0000005u, 0);
            return;
        }
        const int32_t v[4] = {1, 5, 0, 0};
        std::memcpy(io->GetOut(), v, 16);
        io->Complete(0, 16);
    }
};

struct ProtocolVersionCase {
    const char* name;
    // Called on a fresh setup before the run, to choose the file's version resource and the calls
    // that fail.
    std::function<void(ScriptedSetup&)> prepare;
    bool driverAnswers;
    // {inf} likewise stands for the INF in the target folder. These are the last lines of the log,
    // not all of it.
    std::vector<std::string> tail;  // {sys} stands for the installed driver file
};

// Where the protocol step takes the installed version from, and what it does without one.
TEST(InstallerRun, ProtocolStepVersionSources)
{
    const int newer[4] = {1, 2, 0, 0};
    const std::string skip = "Could not determine protocol driver version. Skip installing.";
    // The first four cases end without a version. NoResource lacks the "Could not find" line
    // because the size of 0 returns before the signature is tested.
    const std::vector<ProtocolVersionCase> cases = {
        {"NoResource", [](ScriptedSetup&) {}, false, {skip}},
        {"WrongSignature",
         [&](ScriptedSetup& s) { s.fileResource = XpMakeVersionResource(newer, 0xFEEF04BCu); },
         false,
         {"Could not find version number in '{sys}'", skip}},
        {"RootBlockUnreadable",
         [&](ScriptedSetup& s) {
             // The resource itself is good; the failing query leaves the info block zeroed, which
             // looks the same as a wrong signature.
             s.fileResource = XpMakeVersionResource(newer);
             s.Fail("VerQueryValue", XP_SETUP_ERROR_INVALID_DATA);
         },
         false,
         {"Could not find version number in '{sys}'", skip}},
        {"ResourceUnreadable",
         [&](ScriptedSetup& s) {
             s.fileResource = XpMakeVersionResource(newer);
             s.Fail("GetFileVersionInfo", XP_SETUP_ERROR_INVALID_DATA);
         },
         false,
         {"Could not find version number in '{sys}'", skip}},
        {"FromTheFile", [&](ScriptedSetup& s) { s.fileResource = XpMakeVersionResource(newer); }, false,
         {"Found version number in '{sys}'", "Version of currently installed protocol driver: 1.2.0.0",
          "Driver '{inf}' is an older version than the currently installed driver", "and will not be installed."}},
        {"FromTheDriver", [&](ScriptedSetup& s) { s.fileResource = XpMakeVersionResource(newer); }, true,
         {"Version of currently installed protocol driver: 1.5.0.0",
          "Driver '{inf}' is an older version than the currently installed driver", "and will not be installed."}},
    };
    for (const ProtocolVersionCase& c : cases) {
        // Names the case in any failure message, as all cases share the same checks.
        SCOPED_TRACE(c.name);
        TempFolder temp;
        ScriptedSetup setup(temp.Path() / "Windows");
        c.prepare(setup);
        auto driver = std::make_shared<NwApDriver>();
        if (c.driverAnswers) {
            // Registered under the device name of the network-adapter driver, so that the version
            // request reaches it before the file is considered.
            ASSERT_EQ(XpDriverRegistry::Get().Add(driver, {{false, XpGuid{}, "\\\\.\\KvaNwAp", "KvaNwAp"}}), KVAPI_OK);
        }
        const fs::path stage = temp.Path() / "stage";
        const fs::path target = temp.Path() / "target";
        StagePackage(stage, "KvaNwAp32", "1.1.0.0", false, "KvaNwAp32.dll");
        // Holds no version, which is enough: the protocol step reads the version from the first
        // INF.
        WriteTextFile(stage / "KvaNwApM32.inf", "miniport");
        // No devices were added, so the run registers both INFs and reaches the protocol step
        // through Tail. Skipping and refusing both give 0.
        EXPECT_EQ(RunInstaller(InstallerFlavour::Bits32, {"-kvanwap", stage.string(), target.string()}), 0);
        // The registry is shared by the process; a driver left in it would answer in the next
        // case.
        XpDriverRegistry::Get().Remove(driver.get());
        const std::string sys = (temp.Path() / "Windows" / "System32" / "drivers" / "KvaNwAp32.sys").string();
        const std::string inf = (target / "KvaNwAp32.inf").string();
        std::vector<std::string> tail;
        // Each line is a copy, so filling in the paths leaves the case table unchanged.
        for (std::string line : c.tail) {
            for (const auto& [key, value] : {std::pair<std::string, std::string>{"{sys}", sys}, {"{inf}", inf}}) {
                const size_t at = line.find(key);
                if (at != std::string::npos)
                    line.replace(at, key.size(), value);
            }
            tail.push_back(line);
        }
        const std::vector<std::string> log = ReadLogLines(target / "KvDrivInstall.txt");
        ASSERT_GE(log.size(), tail.size());
        EXPECT_EQ(std::vector<std::string>(log.end() - static_cast<std::ptrdiff_t>(tail.size()), log.end()), tail);
        // A skipped or refused protocol install is a matter for the log; the user sees no box.
        EXPECT_TRUE(setup.boxes.empty());
    }
}

// Without the system folder there is no driver file to read: a file of that name under the working
// folder is some other file, and its version must not decide the install.
TEST(InstallerRun, ProtocolStepWithoutTheSystemFolderSkipsTheInstall)
{
    TempFolder temp;
    ScriptedSetup setup(temp.Path() / "Windows");
    const int older[4] = {0, 1, 0, 0};
    setup.fileResource = XpMakeVersionResource(older);
    // Makes the folder lookup fail. DeleteObsolete asks for no folder with this option, so the
    // protocol step is where it shows.
    setup.folderResult = XP_E_FAIL;
    const fs::path stage = temp.Path() / "stage";
    const fs::path target = temp.Path() / "target";
    StagePackage(stage, "KvaNwAp32", "1.1.0.0", false, "KvaNwAp32.dll");
    WriteTextFile(stage / "KvaNwApM32.inf", "miniport");
    EXPECT_EQ(RunInstaller(InstallerFlavour::Bits32, {"-kvanwap", stage.string(), target.string()}), 0);
    const std::vector<std::string> log = ReadLogLines(target / "KvDrivInstall.txt");
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "Could not determine protocol driver version. Skip installing.");
    // No call at all: the step gave up before it looked for a file version, and so did not get to
    // the install either.
    EXPECT_EQ(std::count(setup.calls.begin(), setup.calls.end(), "GetFileVersionInfoSize"), 0);
    EXPECT_EQ(std::count(setup.calls.begin(), setup.calls.end(), "SetupDiCreateDeviceInfoList"), 0);
}

}  // namespace
