// KvDrivInstall64 and KvDrivInstall run as processes against a simulated driver store seeded here:
// exit statuses (1603 shows as 67), the log's lines and bytes, the boxes, and the store afterwards.

#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "setup/SimSetupStore.h"

// Drives the two installer builds as child processes and compares what they leave behind with
// expected values. A test writes a package into the staging folder, adds devices or faults to the
// store, calls Run, and then looks at the exit status, Log, Boxes, Devices and Packages. Test and
// child share no memory: they meet through folders under a temporary root, which Run passes on in
// environment variables. Log remembers how far it has read, so a test with several runs has to
// take the lines of one run before it can judge the next alone. The expected logs are put together
// from small helpers and joined with the vector operator+. The fixtures take an index into
// kFlavours, so the tests run once per build.
extern char** environ;

// The log since the last look, against the expected lines (a list that holds commas).
#define EXPECT_LOG(...) EXPECT_EQ(Log(), (__VA_ARGS__))

namespace fs = std::filesystem;

namespace {

// The ID without a revision. Devices often carry both forms, the revision form first, and the log
// is expected to name that first one.
const std::string kKva = "PCI\\VEN_7A51&DEV_0834&SUBSYS_00000000";
const std::string kKvaRev = kKva + "&REV_01";

// Binary mode keeps CR LF as written, which the log checks depend on. A file that can't be opened
// gives an empty string, so a missing log reads as no lines and not as an error.
std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// What differs between the two builds. The expectations take these values through F() and Base(),
// so one test body serves both.
struct Flavour {
    const char* program;
    // Also the start of the test name suffix, "64bit" or "32bit", so it must stay alphanumeric.
    const char* bits;      // package names end in it
    // Ends in an opening quote; Header adds the arguments and the closing one.
    const char* logLine;   // the log's first line, before the command line
    // The folder, below the store's root, in which the program is expected to look for obsolete
    // driver files.
    const char* programFiles;
};

// The position is the test parameter: 0 is the 64-bit build, 1 the 32-bit one. A new row also
// needs its index in both INSTANTIATE_TEST_SUITE_P lists at the end.
const Flavour kFlavours[] = {
    {KV_DRIVINSTALL64, "64", "KvDrivInstall (64-bit) '", "Program Files (x86)"},
    {KV_DRIVINSTALL32, "32", "KvDrivInstall '", "Program Files"},
};

// Gives each test its own temporary root with a store, a staging path, a target path and a config
// file, so that tests don't see each other's packages or logs. A fatal failure in SetUp skips the
// test body, but TearDown still runs.
class InstallerProgram : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        std::string t = (fs::temp_directory_path() / "kvdrivXXXXXX").string();
        // mkdtemp replaces the six X in place, hence the writable string. root is set only after
        // success, so a failure here leaves TearDown without a folder to delete.
        ASSERT_NE(::mkdtemp(t.data()), nullptr);
        root = t;
        store = std::make_unique<SimSetupStore>(root / "store");
        ASSERT_TRUE(store->Create());
        stage = root / "stage";
        target = root / "Program Files" / "Vorlix";
        // Only the parent is made. The target is left for the program to create, and
        // CommandLineEdgeCases checks that a syntax error doesn't create it.
        fs::create_directories(target.parent_path());
        config = root / "sim.xml";
        WriteConfig("4.28.1.0");
    }
    void TearDown() override
    {
        // With the error_code overload a file that can't be deleted doesn't throw out of the
        // clean-up and fail a test that passed.
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    const Flavour& F() const { return kFlavours[GetParam()]; }
    // Package name for this build: "Kva" gives "Kva64" or "Kva32".
    std::string Base(const char* family) const { return std::string(family) + F().bits; }

    void WriteConfig(const char* driverVersion)
    {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a later Run starts a child that reads it.
        std::ofstream(config) << "<kvsim><kvacard default=\"1\" driverVersion=\"" << driverVersion
                              << "\"/></kvsim>\n";
    }

    SimPackage Kva(int major, int minor, int bugfix, int build)
    {
        SimPackage package;
        package.base = Base("Kva");
        package.version[0] = major;
        package.version[1] = minor;
        package.version[2] = bugfix;
        package.version[3] = build;
        package.hardwareIds = {kKva, "PCI\\VEN_7A51&DEV_0835&SUBSYS_00000000", "PCI\\VEN_7A51&DEV_0836&SUBSYS_00000000"};
        return package;
    }

    // Runs the program; gives its exit status (-1 when it did not exit).
    int Run(std::vector<std::string> args, bool withConfig = true, bool withStore = true)
    {
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            // Drops simulator settings inherited from the shell, comparing the 10 characters of
            // the prefix. Without this, a run with withStore false could still find a store set
            // outside the test.
            if (std::strncmp(*e, "KVAPI_SIM_", 10) != 0)
                env.emplace_back(*e);
        }
        if (withStore)
            env.push_back("KVAPI_SIM_SETUP=" + (root / "store").string());
        if (withConfig)
            env.push_back("KVAPI_SIM_CONFIG=" + config.string());
        // The pointers are taken only once env is complete. A push_back after this point could
        // move the strings and leave dangling pointers; the same holds for args and argv below.
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        // posix_spawn finds the end of both arrays by a null pointer.
        envp.push_back(nullptr);
        // The program path becomes argv[0]. args is a copy, so the caller's list stays without it
        // and can go to Header unchanged.
        args.insert(args.begin(), F().program);
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        // Returns an error number and does not set -1 as fork does, so the test is against 0.
        if (::posix_spawn(&pid, F().program, nullptr, nullptr, argv.data(), envp.data()) != 0)
            return -1;
        int status = 0;
        // A child ended by a signal has no exit status. It gives -1, which can't be mistaken for a
        // real status of 0 to 255.
        if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
            return -1;
        // Only the low eight bits of an exit code get through: 1603 = 6 * 256 + 67, so failure is
        // seen as 67.
        return WEXITSTATUS(status);
    }

    // The log's lines since the last call, stamps checked and removed.
    std::vector<std::string> Log()
    {
        const std::string bytes = ReadAll(target / "KvDrivInstall.txt");
        // Matches a bracketed date and time with milliseconds plus the one space after it, at the
        // start of the line only. It is static so that the pattern is compiled once.
        static const std::regex kStamp(R"(^\[\d{4}\.\d{2}\.\d{2} \d{2}:\d{2}:\d{2}\.\d{3}\] )");
        std::vector<std::string> lines;
        size_t at = m_LogRead;
        while (at < bytes.size()) {
            const size_t end = bytes.find("\r\n", at);
            // A last line without its end is reported and left out of the result. The failure is
            // non-fatal, so the caller still gets the lines before it.
            if (end == std::string::npos) {
                ADD_FAILURE() << "a line without CR LF";
                break;
            }
            std::string line = bytes.substr(at, end - at);
            // The line was cut at the first CR LF, so a line feed still inside it is one written
            // without its carriage return.
            EXPECT_EQ(line.find('\n'), std::string::npos);
            std::smatch m;
            // A stamp is cut off so that expected lists need no times. A line without one is
            // accepted only if it is empty or the separator.
            if (std::regex_search(line, m, kStamp))
                line = m.suffix();
            else
                EXPECT_TRUE(line.empty() || line == "-------------------------") << line;
            lines.push_back(line);
            at = end + 2;
        }
        // Set to the whole size even after a broken last line, so that the same bytes are not
        // reported again by the next call.
        m_LogRead = bytes.size();
        return lines;
    }

    // The two lines that open a run's log: the separator, then the build's name with the command
    // line as given.
    std::vector<std::string> Header(const std::vector<std::string>& args)
    {
        std::string text;
        // Arguments are joined by one space, and one that contains a space is quoted: "-kva",
        // "/s", "/Program Files/Vorlix" gives -kva /s "/Program Files/Vorlix". The default target
        // has such a space, so the quoting is exercised by many tests.
        for (const std::string& a : args)
            text += (text.empty() ? "" : " ") + (a.find(' ') != std::string::npos ? "\"" + a + "\"" : a);
        return {"-------------------------", std::string(F().logLine) + text + "'"};
    }

    // One line per name, in the order of the list. Log comparisons are exact, so this order is the
    // order in which the program must delete.
    std::vector<std::string> Deletes(const fs::path& folder, const std::vector<std::string>& names)
    {
        std::vector<std::string> lines;
        for (const std::string& n : names)
            lines.push_back("Delete '" + (folder / n).string() + "'");
        return lines;
    }

    // The order .inf, .sys, .cat is the order of the delete lines, unlike the copy line, which
    // names .cat before .sys.
    std::vector<std::string> PackageNames(const std::string& base, bool coInstaller = true)
    {
        std::vector<std::string> names = {base + ".inf", base + ".sys", base + ".cat"};
        if (coInstaller)
            names.push_back("WdfCoInstaller01009.dll");
        return names;
    }

    std::string Copy(const std::string& base)
    {
        return "Copy '" + base + ".inf', '" + base + ".cat' and '" + base + ".sys' to '" + target.string() + "'";
    }

    std::string Oem(const std::string& name) { return (store->InfFolder() / name).string(); }

    fs::path root;
    // A pointer because the store needs its folder, which is known only once SetUp has made the
    // root.
    std::unique_ptr<SimSetupStore> store;
    // Only a path at first. Tests create it by writing a package there, or as a symbolic link.
    fs::path stage;
    // Also where Log looks for the log file, so a test that wants another target must change this
    // before it calls Run.
    fs::path target;
    fs::path config;

private:
    // Byte offset into the log file up to which Log has read. The program appends on later runs,
    // so the offset stays valid.
    size_t m_LogRead = 0;
};

// Joins lists so that an expected log can be written as Header(...) + {...} + Deletes(...). The
// left side is taken by value and grown, so the operands stay unchanged.
template <typename T>
std::vector<T> operator+(std::vector<T> a, const std::vector<T>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Wrong argument counts must end in the usage box and 67 without touching the target. The later
// cases are well formed but name folders or files that aren't there.
TEST_P(InstallerProgram, CommandLineEdgeCases)
{
    const std::string s = stage.string();
    const std::string t = target.string();
    // In turn: a flag with only one folder after it, "-F" counted as a third folder because only
    // the small letter is the flag, one argument too many, and no arguments at all.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"-kva", "-f", s}, {"-kva", "-F", s, t}, {"-kva", s, t, "x"}, {}}) {
        EXPECT_EQ(Run(args), 67);
    }
    EXPECT_FALSE(fs::exists(target));
    const auto boxes = store->Boxes();
    // The store keeps the boxes of successive runs, so four failed runs give four entries.
    ASSERT_EQ(boxes.size(), 4u);
    for (const auto& b : boxes) {
        EXPECT_EQ(b.text, "Syntax error on command line.\nUsage: KvDrivInstall [-kva | -kvanw | -kvanwap | -kvu | "
                          "-kvpcie ] [-f] TempDir TargetDir");
        EXPECT_EQ(b.caption, "KvDrivInstall Error");
        EXPECT_EQ(b.icon, 0x10);
    }

    // "-F" in the place of "-f" is the staging folder.
    EXPECT_EQ(Run({"-KVA", "-F", t}), 67);
    // The family switch is accepted in capitals. "-F" is taken as a relative folder, so the file
    // searched for is "-F/Kva64.inf" or "-F/Kva32.inf". The log can be read because the target is
    // made before the staged file is found missing.
    EXPECT_LOG(Header({"-KVA", "-F", t}) + std::vector<std::string>{"Can't find '-F/" + Base("Kva") + ".inf'"});

    // A missing parent is named in its normal form; a missing target with a parent is made.
    const std::string deep = (root / "a" / "b" / ".." / "c" / "target").string();
    // The target's parent is root/a/b/../c, and the box must show it as root/a/c. No log is
    // compared here because the folder for it is never made.
    EXPECT_EQ(Run({"-kva", s, deep}), 67);
    EXPECT_EQ(store->Boxes().back().text, "'" + (root / "a" / "c").string() + "' does not exist");
}

// With no matching device, the package is only registered through SetupCopyOEMInf, after old files
// and old OEM entries of the family are cleared away.
TEST_P(InstallerProgram, FirstInstallWithoutADevice)
{
    ASSERT_TRUE(SimWritePackage(stage, Kva(4, 30, 0, 1)));
    const fs::path drivers = root / "store" / F().programFiles / "Vorlix" / "Drivers";
    fs::create_directories(drivers);
    // The first three are expected to go. Kvu2xx.sys belongs to another family and must survive a
    // -kva install.
    for (const char* f : {"Kva1xx.sys", "Kva1xx.cat", "KvDrivInstall.log", "Kvu2xx.sys"})
        std::ofstream(drivers / f) << "old";
    // An OEM file that names this family's .sys, so it is counted before the update and then
    // deleted. No oem3.pnf is written beside it, which is what brings up the "file does not exist"
    // line.
    std::ofstream(store->InfFolder() / "oem3.inf") << "{5D3A1E72-8B40-4C19-9E6F-2A7C0B3D4E81}\n" << Base("Kva") << ".sys\n";

    // The trailing slash must appear in the logged command line, yet the delete lines must not
    // show a doubled one.
    const std::vector<std::string> args = {"-kva", stage.string() + "/", target.string()};
    ASSERT_EQ(Run(args), 0);
    const std::string base = Base("Kva");
    // The OEM count is 1 both before and after, but not for the same file: oem3.inf is deleted and
    // the new package is added as oem0.inf.
    EXPECT_LOG(Header(args) + std::vector<std::string>{"'" + (target / (base + ".inf")).string() + "' does not exist",
                                                             Copy(base)} +
                         Deletes(stage, PackageNames(base)) +
                         std::vector<std::string>{"Deleting obsolete file: 'Kva1xx.sys'",
                                                  "Delete '" + (drivers / "Kva1xx.sys").string() + "'",
                                                  "Deleting obsolete file: 'Kva1xx.cat'",
                                                  "Delete '" + (drivers / "Kva1xx.cat").string() + "'",
                                                  "Deleting obsolete file: 'KvDrivInstall.log'",
                                                  "Delete '" + (drivers / "KvDrivInstall.log").string() + "'",
                                                  "Num OEMs found before update: 1",
                                                  "Device does not exist yet; delete all obsolete Vorlix OEM files",
                                                  "Delete '" + Oem("oem3.inf") + "'",
                                                  "Deleting '" + (store->InfFolder() / "oem3.pnf").string() +
                                                      "', but file does not exist?!",
                                                  "Call SetupCopyOEMInf", "Num OEMs found after update: 1"});
    EXPECT_TRUE(fs::exists(drivers / "Kvu2xx.sys"));
    // The files are deleted from the staging folder, but the folder itself stays.
    EXPECT_TRUE(fs::is_empty(stage));
    for (const std::string& n : PackageNames(base))
        EXPECT_TRUE(fs::exists(target / n)) << n;
    const auto packages = store->Packages();
    ASSERT_EQ(packages.size(), 1u);
    EXPECT_EQ(packages[0].oemName, "oem0.inf");
    EXPECT_EQ(packages[0].driverVer, "4.30.0.1");
    EXPECT_TRUE(fs::exists(store->InfFolder() / "oem0.pnf"));
    EXPECT_TRUE(store->Boxes().empty());
}

// Four runs on one store, each building on the state left by the one before: a first install, an
// equal version, the equal version with -f, and an older version. Their order can't be changed.
TEST_P(InstallerProgram, OneDeviceThenTheSamePackageThenForcedThenOlder)
{
    const std::string base = Base("Kva");
    // The returned number identifies the device, so the check below can tell that this same device
    // was updated and not replaced by a new one.
    const uint64_t card = store->AddDevice({kKvaRev, kKva});
    ASSERT_TRUE(SimWritePackage(stage, Kva(4, 30, 0, 1)));
    const std::vector<std::string> args = {"-kva", stage.string(), target.string()};
    const std::string inf = (target / (base + ".inf")).string();
    ASSERT_EQ(Run(args), 0);
    EXPECT_LOG(Header(args) + std::vector<std::string>{"'" + inf + "' does not exist", Copy(base)} +
                         Deletes(stage, PackageNames(base)) +
                         std::vector<std::string>{"Num OEMs found before update: 0", "Single Device found",
                                                  "Call UpdateDriverForPlugAndPlayDevices HwId='" + kKvaRev + "'",
                                                  "InfPath='" + inf + "'", "Num OEMs after update: 1",
                                                  "New OEM.inf file: '" + Oem("oem0.inf") + "'"});
    auto devices = store->Devices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].devInst, card);
    EXPECT_EQ(devices[0].driverVer, "4.30.0.1");
    EXPECT_EQ(devices[0].package, "oem0.inf");

    // The same package again: the simulated driver now answers the installed version.
    ASSERT_TRUE(SimWritePackage(stage, Kva(4, 30, 0, 1)));
    const std::string staged = (stage / (base + ".inf")).string();
    ASSERT_EQ(Run(args), 0);
    // Two separate comparisons show here: staged against target INF decides about the copy, target
    // INF against the running driver decides about the update. The staging folder is emptied even
    // though nothing was copied, which is why each run below stages the package anew.
    EXPECT_LOG(Header(args) +
                         std::vector<std::string>{"Driver version in '" + staged + "': 4.30.0.1",
                                                  "Driver version in '" + inf + "': 4.30.0.1",
                                                  "'" + staged + "' is not newer than '" + inf + "'",
                                                  "Do NOT copy '" + base + ".inf' and '" + base + ".sys' to '" +
                                                      target.string() + "'"} +
                         Deletes(stage, PackageNames(base)) +
                         std::vector<std::string>{"Num OEMs found before update: 1",
                                                  "Version of '" + inf + "' equals version of currently installed driver",
                                                  "Driver will not be re-installed."});

    // Forced, it updates.
    ASSERT_TRUE(SimWritePackage(stage, Kva(4, 30, 0, 1)));
    const std::vector<std::string> forced = {"-kva", "-f", stage.string(), target.string()};
    ASSERT_EQ(Run(forced), 0);
    // With -f neither version comparison is logged. No "New OEM.inf file" line follows either, and
    // the count stays at 1.
    EXPECT_LOG(Header(forced) + std::vector<std::string>{"Forced install", Copy(base)} +
                         Deletes(stage, PackageNames(base)) +
                         std::vector<std::string>{"Num OEMs found before update: 1", "Single Device found",
                                                  "Call UpdateDriverForPlugAndPlayDevices HwId='" + kKvaRev + "'",
                                                  "InfPath='" + inf + "'", "Num OEMs after update: 1"});

    // An older package is not installed.
    ASSERT_TRUE(SimWritePackage(stage, Kva(4, 10, 0, 0)));
    fs::remove(target / (base + ".sys"));  // so that the copy step copies it
    ASSERT_EQ(Run(args), 0);
    const std::vector<std::string> log = Log();
    ASSERT_GE(log.size(), 2u);
    // Only the last two lines matter here; the size check before it keeps end() - 2 inside the
    // vector.
    EXPECT_EQ(std::vector<std::string>(log.end() - 2, log.end()),
              (std::vector<std::string>{"Driver '" + inf + "' is an older version than the currently installed driver",
                                        "and will not be installed."}));
    EXPECT_EQ(store->Devices()[0].driverVer, "4.30.0.1");
    EXPECT_TRUE(store->Boxes().empty());
}

// With several devices, all present ones are disabled first, then each distinct hardware ID is
// updated once, then all are enabled again.
TEST_P(InstallerProgram, ThreeDevicesAreDisabledUpdatedOneByOneAndEnabled)
{
    const std::string base = Base("Kva");
    const std::vector<std::string> ids = {kKvaRev, "PCI\\VEN_7A51&DEV_0835&SUBSYS_00000000",
                                          "PCI\\VEN_7A51&DEV_0836&SUBSYS_00000000"};
    store->AddDevice({ids[0], kKva});
    store->AddDevice({ids[1]});
    store->AddDevice({ids[2]});
    store->AddDevice({ids[1]});  // a second card of a type lists its ID once
    store->AddDevice({"PCI\\VEN_7A51&DEV_0838&SUBSYS_00000000"}, false);  // gone
    SimPackage old = Kva(4, 20, 0, 0);
    // An older version already registered as oem5.inf. It makes the count 1 before the update and
    // 2 after it, and it must be gone when the program ends.
    std::ofstream(store->InfFolder() / "oem5.inf") << SimInfText(old);
    ASSERT_TRUE(SimWritePackage(stage, Kva(4, 30, 0, 1)));
    const std::vector<std::string> args = {"-kva", stage.string(), target.string()};
    ASSERT_EQ(Run(args), 0);
    const std::string inf = (target / (base + ".inf")).string();
    std::vector<std::string> expected = {"Num OEMs found before update: 1", "Multiple Devices found"};
    for (const std::string& id : ids)
        expected.push_back("Disable device " + id);
    // Devices are logged in the order they were added, 0, 1, 2, 1, so the second card of type 1
    // comes last. The fifth device isn't present and gets no disable line.
    expected.push_back("Disable device " + ids[1]);
    // Three calls serve four devices, because the repeated ID is updated only once. The numbering
    // in the log starts at 0, and each call is followed by an empty line.
    for (size_t i = 0; i < ids.size(); ++i) {
        expected.push_back("Call UpdateDriverForPlugAndPlayDevices for Hardware ID #" + std::to_string(i) + ": " + ids[i]);
        expected.push_back("");
    }
    for (const std::string& id : ids)
        expected.push_back("Enable device " + id);
    expected.push_back("Enable device " + ids[1]);
    expected = expected + std::vector<std::string>{"Num OEMs after update: 2", "New OEM.inf file: '" + Oem("oem0.inf") + "'",
                                                  "Remove unused node: PCI\\VEN_7A51&DEV_0838&SUBSYS_00000000"};
    const std::vector<std::string> log = Log();
    ASSERT_GE(log.size(), expected.size());
    // Compares the end of the log only: 2 + 4 + 6 + 4 + 3 = 19 lines. The cast is there because
    // iterator arithmetic takes a signed distance.
    EXPECT_EQ(std::vector<std::string>(log.end() - static_cast<std::ptrdiff_t>(expected.size()), log.end()), expected);
    const auto devices = store->Devices();
    // Five were added; the one that wasn't present has been removed as an unused node.
    ASSERT_EQ(devices.size(), 4u);
    for (const auto& d : devices) {
        EXPECT_TRUE(d.enabled);
        EXPECT_EQ(d.driverVer, "4.30.0.1");
        EXPECT_EQ(d.package, "oem0.inf");
    }
    EXPECT_FALSE(fs::exists(store->InfFolder() / "oem5.inf"));
    EXPECT_TRUE(store->Boxes().empty());
}

// Cards are disabled before the updates, so leaving early on an error would keep them switched
// off. The run must fail with 67 and one box, and still enable all of them.
TEST_P(InstallerProgram, AnUpdateFailingOnTheSecondDeviceLeavesAllEnabled)
{
    for (const char* id : {"PCI\\VEN_7A51&DEV_0834&SUBSYS_00000000", "PCI\\VEN_7A51&DEV_0835&SUBSYS_00000000",
                           "PCI\\VEN_7A51&DEV_0836&SUBSYS_00000000"})
        store->AddDevice({id});
    store->InjectFault("UpdateDriverForPlugAndPlayDevices", XP_SETUP_ERROR_ACCESS_DENIED, 1, 1);
    ASSERT_TRUE(SimWritePackage(stage, Kva(4, 30, 0, 1)));
    EXPECT_EQ(Run({"-kva", stage.string(), target.string()}), 67);
    for (const auto& d : store->Devices())
        EXPECT_TRUE(d.enabled) << d.hardwareIds[0];
    const auto boxes = store->Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "UpdateDriverForPlugAndPlayDevices FAILURE: Access is denied.");
    EXPECT_EQ(boxes[0].caption, "KvDrivInstall");
    const std::vector<std::string> log = Log();
    ASSERT_GE(log.size(), 3u);
    // The last line is the enabling of the third card, so the program went through the whole list
    // after the failure.
    EXPECT_EQ(log.back(), "Enable device PCI\\VEN_7A51&DEV_0836&SUBSYS_00000000");
}

// Staging and target are two names for one folder. If the program only compared the path texts,
// deleting the staged files would delete the installed ones through the link.
TEST_P(InstallerProgram, AStagingFolderLinkedToTheTargetKeepsThePackage)
{
    ASSERT_TRUE(SimWritePackage(target, Kva(4, 30, 0, 1)));
    fs::create_directory_symlink(target, stage);
    store->AddDevice({kKvaRev, kKva});
    const std::vector<std::string> args = {"-kva", stage.string(), target.string()};
    ASSERT_EQ(Run(args), 0);
    const std::vector<std::string> log = Log();
    ASSERT_GE(log.size(), 4u);
    // Indexes 0 and 1 are the header lines, so the in-place message is the first thing logged
    // after them.
    EXPECT_EQ(log[2], "In-place install, skipping copy step");
    EXPECT_EQ(log[4], "Single Device found");
    for (const std::string& n : PackageNames(Base("Kva")))
        EXPECT_TRUE(fs::exists(target / n)) << n;
    EXPECT_EQ(store->Devices()[0].driverVer, "4.30.0.1");
}

// A device's ID list can be far longer than one ID, and it must be read to the end without being
// cut off or failing the match.
TEST_P(InstallerProgram, ALongHardwareIdListIsReadWholeAndMatched)
{
    std::vector<std::string> ids = {kKvaRev};
    size_t length = kKvaRev.size();
    // Adds IDs until the list passes 3000 characters, counting one separator for each. The lengths
    // run 44, then 82 with kKva, 604 after i = 9, and 3023 after i = 50, which makes 52 IDs.
    for (int i = 0; length < 3000; ++i) {
        ids.push_back(i == 0 ? kKva : "PCI\\VEN_7A51&DEV_0834&SUBSYS_00000000&REV_01&COMPATIBLE_" + std::to_string(i));
        length += ids.back().size() + 1;
    }
    store->AddDevice(ids);
    ASSERT_TRUE(SimWritePackage(stage, Kva(4, 30, 0, 1)));
    ASSERT_EQ(Run({"-kva", stage.string(), target.string()}), 0);
    const std::vector<std::string> log = Log();
    EXPECT_NE(std::find(log.begin(), log.end(), "Call UpdateDriverForPlugAndPlayDevices HwId='" + kKvaRev + "'"),
              log.end());
    EXPECT_EQ(store->Devices()[0].driverVer, "4.30.0.1");
}

// The version check must look at the driver of the family being installed, and a version that
// can't be read must lead to an update rather than to a skip.
TEST_P(InstallerProgram, KvPcieGoesOnOverANewerKvaDriverAndAFailedVersionReadUpdates)
{
    WriteConfig("9.0.0.0");  // the older PCIe driver is newer; it is not the family being installed
    const std::string pcie = "PCI\\VEN_7A51&DEV_087C&SUBSYS_00000000";
    store->AddDevice({pcie});
    SimPackage package = Kva(1, 4, 0, 0);
    package.base = Base("KvPcie");
    package.hardwareIds = {pcie};
    ASSERT_TRUE(SimWritePackage(stage, package));
    ASSERT_EQ(Run({"-kvpcie", stage.string(), target.string()}), 0);
    std::vector<std::string> log = Log();
    EXPECT_NE(std::find(log.begin(), log.end(), "Single Device found"), log.end());
    EXPECT_EQ(store->Devices()[0].driverVer, "1.4.0.0");

    // No driver answers at all: the devices are updated.
    std::ofstream(config) << "<kvsim></kvsim>\n";
    ASSERT_TRUE(SimWritePackage(stage, Kva(4, 30, 0, 1)));
    store->AddDevice({kKva});
    ASSERT_EQ(Run({"-kva", "-f", stage.string(), target.string()}), 0);
    // Holds the second run's lines only, so "Single Device found" can't be a leftover of the
    // first. The store has two devices by now, but the PCIe card matches none of the Kva package's
    // IDs.
    log = Log();
    EXPECT_NE(std::find(log.begin(), log.end(), "Can't read version of current device driver"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "Single Device found"), log.end());
}

// The cards are stopped for the duration of a -kvanw install and started again after it. Nodes
// with old IDs are then removed, but only those whose device isn't present.
TEST_P(InstallerProgram, KvaNwDisablesThePcieCardsAroundAFirstInstallAndCleansUpLegacyNodes)
{
    store->AddDevice({kKvaRev});
    store->AddDevice({"*KVA-2100"}, false);
    store->AddDevice({"VORLIX\\*KVA-2160"});
    SimPackage package = Kva(4, 28, 2, 0);
    package.base = Base("KvaNw");
    package.coInstaller = false;
    package.extraFile = "KvaNwProp" + std::string(F().bits) + ".dll";
    package.hardwareIds = {"VORLIX\\*NW-KVA-2100"};
    ASSERT_TRUE(SimWritePackage(stage, package));
    ASSERT_EQ(Run({"-kvanw", stage.string(), target.string()}), 0);
    const std::vector<std::string> log = Log();
    const std::vector<std::string> expected = {"Stopping Kva driver before KvaNw/KvaNwAp install",
                                               "Disable device " + kKvaRev,
                                               "Device does not exist yet; delete all obsolete Vorlix OEM files",
                                               "Call SetupCopyOEMInf",
                                               "Num OEMs found after update: 1",
                                               "Re-starting Kva driver after KvaNw/KvaNwAp install",
                                               "Enable device " + kKvaRev,
                                               "Remove unused node: *KVA-2100"};
    ASSERT_GE(log.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(log.end() - static_cast<std::ptrdiff_t>(expected.size()), log.end()), expected);
    EXPECT_TRUE(fs::exists(target / package.extraFile));
    const auto devices = store->Devices();
    // The card and the present VORLIX\*KVA-2160 remain; only the absent *KVA-2100 was removed.
    // Index 0 is the card, which has to be enabled again.
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_TRUE(devices[0].enabled);
}

// A -kvu install also clears a file out of the system's drivers folder, outside both the staging
// and the target folder.
TEST_P(InstallerProgram, KvuRemovesTheOldLoader)
{
    const fs::path loader = store->DriversFolder() / "kvu2xxload.sys";
    std::ofstream(loader) << "old";
    SimPackage package = Kva(4, 9, 0, 0);
    package.base = Base("Kvu");
    package.hardwareIds = {"USB\\VID_4E63&PID_09EA"};
    ASSERT_TRUE(SimWritePackage(stage, package));
    ASSERT_EQ(Run({"-kvu", stage.string(), target.string()}), 0);
    EXPECT_FALSE(fs::exists(loader));
    const std::vector<std::string> log = Log();
    EXPECT_NE(std::find(log.begin(), log.end(), "Delete '" + loader.string() + "'"), log.end());
}

// Fixture for -kvanwap, where a second step follows the package registration: the version of the
// installed protocol driver file is compared with the package, and the driver is installed if the
// package is newer.
class ProtocolStep : public InstallerProgram {
protected:
    SimPackage Package(int major)
    {
        SimPackage package = Kva(major, 0, 0, 0);
        package.base = Base("KvaNwAp");
        package.coInstaller = false;
        package.extraFile = "KvaNwAp" + std::string(F().bits) + ".dll";
        package.secondInf = "KvaNwApM" + std::string(F().bits) + ".inf";
        package.classText = "4D36E975-E325-11CE-BFC1-08002BE10318";
        package.hardwareIds = {"vorlix_nw-ap", "VORLIX_NW-AMP"};
        return package;
    }
    // The program reads the installed protocol driver's version from this file. Tests put an old
    // package's .sys here to stand for an earlier install.
    fs::path InstalledSys() { return store->DriversFolder() / (Base("KvaNwAp") + ".sys"); }
};

// Without a readable version the protocol step is skipped, yet the run still counts as a success
// with 0, and both INF files stay registered.
TEST_P(ProtocolStep, UndeterminableVersionSkipsTheInstall)
{
    ASSERT_TRUE(SimWritePackage(stage, Package(2)));
    ASSERT_EQ(Run({"-kvanwap", stage.string(), target.string()}), 0);
    const std::vector<std::string> log = Log();
    const std::vector<std::string> tail = {"Call SetupCopyOEMInf", "Call SetupCopyOEMInf 2",
                                           "Num OEMs found after update: 2",
                                           "Re-starting Kva driver after KvaNw/KvaNwAp install",
                                           "Could not determine protocol driver version. Skip installing."};
    ASSERT_GE(log.size(), tail.size());
    EXPECT_EQ(std::vector<std::string>(log.end() - static_cast<std::ptrdiff_t>(tail.size()), log.end()), tail);
    EXPECT_EQ(store->Packages().size(), 2u);
    EXPECT_FALSE(fs::exists(InstalledSys()));

    // A driver file without a version resource: the two lines.
    std::ofstream(InstalledSys()) << "no resource";
    ASSERT_TRUE(SimWritePackage(stage, Package(2)));
    // Even -f does not get past the missing version: the last line is the same as without it.
    ASSERT_EQ(Run({"-kvanwap", "-f", stage.string(), target.string()}), 0);
    const std::vector<std::string> again = Log();
    ASSERT_GE(again.size(), 1u);
    EXPECT_EQ(again.back(), "Could not determine protocol driver version. Skip installing.");
}

// An older installed driver leads to a real install between stopping and starting the cards. A
// wish to reboot is shown in a box but doesn't change the exit status 0.
TEST_P(ProtocolStep, NewerPackageIsInstalledWithTheCardsStoppedAndTheRebootBoxWhenAsked)
{
    // Puts the card from the config file into the store as a device. Without it there would be no
    // card for the disable and enable lines below.
    store->SeedFromConfig(config.string(), nullptr);
    SimPackage old = Package(1);
    // Written to a folder of its own, so that the old files don't mix with the package staged for
    // the run.
    SimWritePackage(root / "old", old);
    fs::copy_file(root / "old" / (old.base + ".sys"), InstalledSys());
    store->InjectReboot("SetupDiInstallDriverFiles");
    ASSERT_TRUE(SimWritePackage(stage, Package(2)));
    ASSERT_EQ(Run({"-kvanwap", stage.string(), target.string()}), 0);
    const std::vector<std::string> log = Log();
    const std::vector<std::string> tail = {"Found version number in '" + InstalledSys().string() + "'",
                                           "Version of currently installed protocol driver: 1.0.0.0",
                                           "Stopping Kva/KvPcie driver before KvaNwAp install",
                                           "Disable device " + kKvaRev,
                                           "Installing Vorlix Advanced Protocol driver",
                                           "Installing Vorlix Advanced Protocol driver finished.",
                                           "Re-starting Kva driver after KvaNwAp install",
                                           "Enable device " + kKvaRev};
    ASSERT_GE(log.size(), tail.size());
    EXPECT_EQ(std::vector<std::string>(log.end() - static_cast<std::ptrdiff_t>(tail.size()), log.end()), tail);
    const auto boxes = store->Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Please reboot to enable the new driver");
    EXPECT_EQ(boxes[0].icon, 0x40);

    // Now the installed file carries version 2: the same package is not installed again.
    ASSERT_TRUE(SimWritePackage(stage, Package(2)));
    ASSERT_EQ(Run({"-kvanwap", stage.string(), target.string()}), 0);
    const std::vector<std::string> again = Log();
    ASSERT_GE(again.size(), 2u);
    EXPECT_EQ(again.back(), "Driver will not be re-installed.");
    // Still the one box of the first run, so the skipped install did not ask for a reboot again.
    EXPECT_EQ(store->Boxes().size(), 1u);
}

// When a device with one of the protocol IDs is present, it is updated, and the INF path handed
// over must be that of the second file.
TEST_P(ProtocolStep, ThePresentAdapterIsUpdatedFromTheSecondInfAndARestartIsAsked)
{
    store->AddDevice({"VORLIX_NW-AMP"});
    SimPackage old = Package(1);
    SimWritePackage(root / "old", old);
    fs::copy_file(root / "old" / (old.base + ".sys"), InstalledSys());
    store->InjectReboot("SetupDiGetDeviceInstallParams");
    ASSERT_TRUE(SimWritePackage(stage, Package(2)));
    ASSERT_EQ(Run({"-kvanwap", stage.string(), target.string()}), 0);
    const std::string second = (target / ("KvaNwApM" + std::string(F().bits) + ".inf")).string();
    const std::vector<std::string> log = Log();
    // The elements are spelled as std::string because a braced list in a range-for needs a single
    // type; plain literals beside the joined string would not compile. Only the presence of the
    // lines is checked, not their order.
    for (const std::string& line : {std::string("Can't read version of current device driver"),
                                    std::string("Single Device found"), "InfPath='" + second + "'",
                                    std::string("Installing Vorlix Advanced Protocol driver finished.")})
        EXPECT_NE(std::find(log.begin(), log.end(), line), log.end()) << line;
    EXPECT_EQ(store->Devices()[0].driverVer, "2.0.0.0");
    const auto boxes = store->Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Please reboot to enable the new driver");
}

// The cards are stopped before the protocol install, so its failure must not leave them disabled.
// The program ends with 67 and a single box.
TEST_P(ProtocolStep, AFailedProtocolInstallExits1603WithTheCardsEnabled)
{
    store->SeedFromConfig(config.string(), nullptr);
    SimPackage old = Package(1);
    SimWritePackage(root / "old", old);
    fs::copy_file(root / "old" / (old.base + ".sys"), InstalledSys());
    store->InjectFault("SetupDiInstallDriverFiles", XP_SETUP_ERROR_ACCESS_DENIED, 0, -1);
    ASSERT_TRUE(SimWritePackage(stage, Package(2)));
    EXPECT_EQ(Run({"-kvanwap", stage.string(), target.string()}), 67);
    for (const auto& d : store->Devices())
        EXPECT_TRUE(d.enabled);
    const auto boxes = store->Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    // This message gives the error as eight hex digits with an h, while a failed device update
    // shows the system's text, "Access is denied."
    EXPECT_EQ(boxes[0].text, "SetupDiInstallDriverFiles FAILS. Error: 00000005h");
}

// Looks at raw bytes, which Log would partly hide: the separator has no stamp, the line after it
// starts with one, and non-ASCII path letters are written as UTF-8.
TEST_P(InstallerProgram, LogBytesCarryUtf8PathsAndCrLf)
{
    // Changed before the first Run, so that both the command line and the log path use the new
    // name.
    target = root / "Zielördner";
    ASSERT_TRUE(SimWritePackage(stage, Kva(4, 30, 0, 1)));
    ASSERT_EQ(Run({"-kva", stage.string(), target.string()}), 0);
    const std::string bytes = ReadAll(target / "KvDrivInstall.txt");
    // rfind with position 0 tests only the start of the text, so this means "begins with".
    EXPECT_EQ(bytes.rfind("-------------------------\r\n[", 0), 0u);
    EXPECT_NE(bytes.find("Ziel\xC3\xB6rdner"), std::string::npos);
    // A second run appends after a new separator.
    ASSERT_TRUE(SimWritePackage(stage, Kva(4, 30, 0, 1)));
    ASSERT_EQ(Run({"-kva", stage.string(), target.string()}), 0);
    const std::string twice = ReadAll(target / "KvDrivInstall.txt");
    // The first run's bytes must still be there unchanged, which shows that the log is appended to
    // and not rewritten.
    EXPECT_EQ(twice.substr(0, bytes.size()), bytes);
    // 27 is 25 dashes plus CR and LF.
    EXPECT_EQ(twice.compare(bytes.size(), 27, "-------------------------\r\n"), 0);
}

// Copying comes before registration and isn't undone when registration fails: the run ends with
// 67, but the files stay in the target and the staged ones are gone.
TEST_P(InstallerProgram, WithoutAStoreTheFilesAreCopiedAndTheRegistrationFails)
{
    ASSERT_TRUE(SimWritePackage(stage, Kva(4, 30, 0, 1)));
    const std::vector<std::string> args = {"-kva", stage.string(), target.string()};
    EXPECT_EQ(Run(args, true, false), 67);
    const std::string base = Base("Kva");
    // The log stops at the SetupCopyOEMInf call, with no count after the update. The folder error
    // appears twice, each time followed by an empty line.
    EXPECT_LOG(Header(args) + std::vector<std::string>{"'" + (target / (base + ".inf")).string() + "' does not exist",
                                                       Copy(base)} +
               Deletes(stage, PackageNames(base)) +
               std::vector<std::string>{"SHGetFolderPath CSIDL_WINDOWS fails. HRESULT = 0x80004005", "",
                                        "Num OEMs found before update: 0",
                                        "Device does not exist yet; delete all obsolete Vorlix OEM files",
                                        "SHGetFolderPath CSIDL_WINDOWS fails. HRESULT = 0x80004005", "",
                                        "Call SetupCopyOEMInf"});
    for (const std::string& n : PackageNames(base))
        EXPECT_TRUE(fs::exists(target / n)) << n;
}

TEST_P(InstallerProgram, ALogThatCannotBeOpenedChangesNothingElse)
{
    // A folder with the log's name makes opening the log fail. The install must still succeed
    // without a box and must leave that folder empty.
    fs::create_directories(target / "KvDrivInstall.txt");
    ASSERT_TRUE(SimWritePackage(stage, Kva(4, 30, 0, 1)));
    EXPECT_EQ(Run({"-kva", stage.string(), target.string()}), 0);
    EXPECT_EQ(store->Packages().size(), 1u);
    EXPECT_TRUE(fs::is_empty(target / "KvDrivInstall.txt"));
    EXPECT_TRUE(store->Boxes().empty());
}

// The names become "64bit" and "32bit", since gtest allows only letters, digits and underscores in
// them.
INSTANTIATE_TEST_SUITE_P(Builds, InstallerProgram, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& i) { return std::string(kFlavours[i.param].bits) + "bit"; });
// A derived fixture is a suite of its own, so it needs its own instantiation. It does not run the
// base fixture's tests again.
INSTANTIATE_TEST_SUITE_P(Builds, ProtocolStep, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& i) { return std::string(kFlavours[i.param].bits) + "bit"; });

}  // namespace
