// The OEM INF scan and clean-up, the device match rule and the device operations over a scripted
// setup layer; the hardware-ID tables.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <set>

#include "DeviceOps.h"
#include "DriverPackage.h"
#include "InstallerReport.h"
#include "InstallerTestSupport.h"

namespace fs = std::filesystem;

namespace {

// The first of kOemClassTexts with the braces an INF writes around it; the scan looks for the text
// inside a line, so the braces do no harm.
const std::string kMakerClass = "{5D3A1E72-8B40-4C19-9E6F-2A7C0B3D4E81}";
// An entry of kKvaIds. Entries match as prefixes, so tests add endings such as "&REV_01" to get
// different IDs of the same family.
const std::string kKvaId = "PCI\\VEN_7A51&DEV_0834&SUBSYS_00000000";

// Gives each test its own folder, with the log and a Windows tree in it, and a scripted setup
// layer that the functions under test reach through GetXpSetup.
class DeviceOpsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(OpenInstallerLog(temp.Path() / "log.txt")); }
    // Runs before the fixture's members are destroyed, so the log is closed while its folder still
    // exists.
    void TearDown() override
    {
        CloseInstallerLog();
        SetFileCallFaults({});
    }
    // Returns what was logged since the last call and starts a new log, without the first line, so
    // that tests compare only what follows it. Calls that ignore the result clear out the lines of
    // the preparation.
    std::vector<std::string> Log()
    {
        CloseInstallerLog();
        std::vector<std::string> lines = ReadLogLines(temp.Path() / "log.txt");
        if (!lines.empty())
            lines.erase(lines.begin());
        // With the file gone, lines already returned cannot turn up in the next call.
        fs::remove(temp.Path() / "log.txt");
        OpenInstallerLog(temp.Path() / "log.txt");
        return lines;
    }
    // Writes into the folder that FindOemInfs searches and returns the path in the form it lists,
    // so results can be compared directly.
    std::string Oem(const std::string& name, const std::string& text)
    {
        const fs::path p = temp.Path() / "Windows" / "inf" / name;
        WriteTextFile(p, text);
        return p.string();
    }

    // Has to stand before setup, whose initialiser uses its path: members are initialised in the
    // order of declaration.
    TempFolder temp;
    ScriptedSetup setup{temp.Path() / "Windows"};
};

// Only files with both texts in the right letter case are listed, while the file name's case does
// not matter. OEM7.INF comes last because names are sorted case-blind; by byte value it would come
// first. Its base name stands behind a semicolon, which shows that INF comments are searched as
// well.
TEST_F(DeviceOpsTest, FindOemInfsNeedsAClassTextAndTheBaseNameWithLetterCase)
{
    const std::string both = Oem("oem1.inf", "ClassGuid=" + kMakerClass + "\nCopyFiles=Kva64.sys\n");
    Oem("oem2.inf", "ClassGuid=" + kMakerClass + "\n");                                  // class without base
    Oem("oem3.inf", "CopyFiles=Kva64.sys\n");                                             // base without class
    Oem("oem4.inf", "ClassGuid={4d36e972-e325-11ce-bfc1-08002be10318}\nKva64.sys\n");    // class in lower case
    Oem("oem5.inf", "ClassGuid=" + kMakerClass + "\nkva64.sys\n");                       // base in lower case
    const std::string net = Oem("oem6.inf", "Class={4D36E972-E325-11CE-BFC1-08002BE10318} Kva64\n");
    const std::string trans = Oem("OEM7.INF", "4D36E975-E325-11CE-BFC1-08002BE10318\n;Kva64\n");
    Oem("other.inf", "ClassGuid=" + kMakerClass + "\nKva64\n");
    // A pipe or a folder with an OEM name cannot be read and is passed over.
    ASSERT_EQ(::mkfifo((temp.Path() / "Windows" / "inf" / "oem8.inf").c_str(), 0644), 0);
    fs::create_directory(temp.Path() / "Windows" / "inf" / "oem9.inf");
    // Opening a pipe without a writer for reading would normally wait, so the return of this call
    // also shows that oem8.inf does not hold up the scan.
    EXPECT_EQ(FindOemInfs("Kva64"), (std::vector<std::string>{both, net, trans}));

    // A failed folder lookup gives an empty list and one box, with the result code printed as
    // eight hexadecimal digits.
    setup.folderResult = XP_E_FAIL;
    EXPECT_TRUE(FindOemInfs("Kva64").empty());
    ASSERT_EQ(setup.boxes.size(), 1u);
    EXPECT_EQ(setup.boxes[0].text, "SHGetFolderPath CSIDL_WINDOWS fails. HRESULT = 0x80004005\n");
}

// Each file has the class and the base name on one line, so all 1003 match and exactly 3 go over
// the limit of 1000.
TEST_F(DeviceOpsTest, FindOemInfsKeepsAThousandAndSaysHowManyWereLeftOut)
{
    for (int i = 0; i < 1003; ++i)
        Oem("oem" + std::to_string(i) + ".inf", kMakerClass + " Kvu64\n");
    Log();
    EXPECT_EQ(FindOemInfs("Kvu64").size(), 1000u);
    EXPECT_EQ(Log(), std::vector<std::string>{"3 further OEM INF files of 'Kvu64' left out (at most 1000 are listed)"});
}

// The three stages share one folder, and each starts from the files the stage before left behind.
TEST_F(DeviceOpsTest, UninstallOldOemInfs)
{
    const std::string text = kMakerClass + "\nKva64.sys\n";
    const std::string a = Oem("oem1.inf", text);
    const std::string b = Oem("oem2.inf", text);
    const std::vector<std::string> before = FindOemInfs("Kva64");
    Log();

    // No new INF: nothing is removed.
    UninstallOldOemInfs("Kva64", before);
    EXPECT_EQ(Log(), std::vector<std::string>{"Num OEMs after update: 2"});
    EXPECT_TRUE(setup.uninstalled.empty());

    // One new INF: the others are uninstalled by name.
    const std::string fresh = Oem("oem3.inf", text);
    UninstallOldOemInfs("Kva64", before);
    EXPECT_EQ(Log(), (std::vector<std::string>{"Num OEMs after update: 3", "New OEM.inf file: '" + fresh + "'"}));
    // The store is given bare file names, while the lists before and after hold full paths.
    EXPECT_EQ(setup.uninstalled, (std::vector<std::string>{"oem1.inf", "oem2.inf"}));

    // A failed uninstall falls back to deleting the INF and its .pnf.
    Oem("oem1.inf", text);
    Oem("oem3.pnf", "pnf");
    setup.Fail("SetupUninstallOEMInf", XP_SETUP_ERROR_ACCESS_DENIED);
    // The list passed as the earlier state holds only oem3.inf, so the roles change: oem1.inf
    // counts as new and oem3.inf as old. The count is 2 because the uninstall above took oem2.inf
    // away.
    UninstallOldOemInfs("Kva64", {fresh});
    const std::string pnf = temp.Path().string() + "/Windows/inf/oem3.pnf";
    EXPECT_EQ(Log(), (std::vector<std::string>{"Num OEMs after update: 2", "New OEM.inf file: '" + a + "'",
                                               "Delete '" + fresh + "'", "Delete '" + pnf + "'"}));
    // The scripted failure hits the one uninstall of this stage, so oem3.inf can only have gone
    // through the direct deletion.
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_TRUE(fs::exists(a));
    (void)b;
}

// The log must name the INF first and its .pnf second, and the scripted store must have recorded
// no uninstall.
TEST_F(DeviceOpsTest, DeleteAllOemFilesDeletesInfAndPnfWithoutTheStore)
{
    const std::string inf = Oem("oem4.inf", kMakerClass + " KvaNw64\n");
    Oem("oem4.pnf", "x");
    Log();
    DeleteAllOemFiles("KvaNw64");
    const std::string pnf = temp.Path().string() + "/Windows/inf/oem4.pnf";
    EXPECT_EQ(Log(), (std::vector<std::string>{"Delete '" + inf + "'", "Delete '" + pnf + "'"}));
    EXPECT_TRUE(setup.uninstalled.empty());
    EXPECT_FALSE(fs::exists(inf));
}

// Needs no fixture, since MatchesTable works on its arguments alone and touches neither the log
// nor the setup layer.
TEST(MatchRule, KindPrefixesAndTableEntries)
{
    const char* const entries[] = {"PCI\\VEN_7A51&DEV_0834", "VORLIX\\*NW-KVA-2100", "*KVA-2160", "USB\\VID_4E63&PID_09EA"};
    // The array has no closing null, so its length is given here and has to follow any change to
    // the entries.
    const HardwareIdTable table(entries, 4);
    // The two flags are the results expected with strictKind false and true. "PCI\VEN_7A51" fails
    // because it is shorter than the entry it would have to begin with, and "ERROR_INVALID_DATA"
    // is a text that ReadDeviceProperty leaves after a failure.
    struct Case {
        const char* id;
        bool normal;
        bool strict;
    } cases[] = {
        {"PCI\\VEN_7A51&DEV_0834&SUBSYS_00000000&REV_01", true, true},
        {"pci\\VEN_7A51&DEV_0834&SUBSYS_00000000", false, false},  // "PCI" counts letter case
        {"PCI\\ven_7a51&dev_0834", true, true},                    // the entry does not
        {"USB\\VID_4E63&PID_09EA&REV_0100", true, true},
        {"Usb\\VID_4E63&PID_09EA", false, false},
        {"vorlix\\*NW-KVA-2100", true, false},  // "VORLIX" ignores case, except for the node clean-up
        {"VORLIX\\*nw-kva-2100", true, true},
        {"*kva-2160", true, true},
        {"PCI\\VEN_7A51&DEV_0835", false, false},
        {"PCI\\VEN_7A51", false, false},
        {"ERROR_INVALID_DATA", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MatchesTable(c.id, table, false), c.normal) << c.id;
        EXPECT_EQ(MatchesTable(c.id, table, true), c.strict) << c.id;
    }
}

// Of six nodes two are listed, in the order they were added. The others are a repeat, an absent
// device, one whose first ID is foreign and one whose ID cannot be read.
TEST_F(DeviceOpsTest, FindOurDevicesListsDistinctFirstIdsOfMatchingPresentDevices)
{
    setup.Add({kKvaId + "&REV_01", kKvaId});
    setup.Add({kKvaId + "&REV_01"});  // the same ID again
    setup.Add({"PCI\\VEN_7A51&DEV_0835&SUBSYS_00000000"});
    setup.Add({"PCI\\VEN_7A51&DEV_0836&SUBSYS_00000000"}, false);  // not present
    setup.Add({"ACPI\\PNP0A03", kKvaId});                         // only a later ID matches
    const uint64_t unreadable = setup.Add({kKvaId + "&REV_02"});
    // The read of this node fails, which must skip the node without ending the walk or showing a
    // box.
    setup.At(unreadable).propertyError = XP_SETUP_ERROR_INVALID_DATA;
    std::vector<std::string> ids;
    ASSERT_TRUE(FindOurDevices(IdTable(kKvaIds), false, &ids));
    EXPECT_EQ(ids, (std::vector<std::string>{kKvaId + "&REV_01", "PCI\\VEN_7A51&DEV_0835&SUBSYS_00000000"}));
    // Without allowExcluded the parameters of the set are not written at all.
    EXPECT_EQ(setup.written.flagsEx, 0u);

    // An empty result and a failed open both return false; the single box counted below belongs to
    // the failed open.
    setup.nodes.clear();
    EXPECT_FALSE(FindOurDevices(IdTable(kKvaIds), false, &ids));
    EXPECT_TRUE(ids.empty());
    setup.Fail("SetupDiGetClassDevs", XP_SETUP_ERROR_ACCESS_DENIED);
    EXPECT_FALSE(FindOurDevices(IdTable(kKvaIds), false, &ids));
    ASSERT_EQ(setup.boxes.size(), 1u);
    EXPECT_EQ(setup.boxes[0].text, "SetupDiGetClassDevs FAILURE: Access is denied.");
    // ShowLastError's caption. The boxes of ShowError, checked in the protocol driver's step test,
    // end in "Error".
    EXPECT_EQ(setup.boxes[0].caption, "KvDrivInstall");
}

// The flag has to reach the parameters written for the set. When reading or writing them fails,
// the device is still found and only the log tells of it.
TEST_F(DeviceOpsTest, FindOurDevicesAllowsExcludedDriversAndLogsFailedParameterCalls)
{
    setup.Add({"VORLIX_NW-AMP"});
    std::vector<std::string> ids;
    ASSERT_TRUE(FindOurDevices(IdTable(kKvaNwApIds), true, &ids));
    EXPECT_EQ(setup.written.flagsEx, XP_DI_FLAGSEX_ALLOWEXCLUDEDDRVS);
    Log();
    // A scripted failure is used up by one call. In the search after this the read succeeds again;
    // otherwise the write would be skipped and its message would be missing.
    setup.Fail("SetupDiGetDeviceInstallParams", XP_SETUP_ERROR_INVALID_PARAMETER);
    ASSERT_TRUE(FindOurDevices(IdTable(kKvaNwApIds), true, &ids));
    setup.Fail("SetupDiSetDeviceInstallParams", 0xE0000209u);
    ASSERT_TRUE(FindOurDevices(IdTable(kKvaNwApIds), true, &ids));
    EXPECT_EQ(Log(), (std::vector<std::string>{"SetupDiGetDeviceInstallParams FAILS. Error: 00000057h",
                                               "SetupDiSetDeviceInstallParams FAILS. Error: e0000209h"}));
}

// Covers the two ends of ReadDeviceProperty: data that stops without a zero, and data above the
// size limit.
TEST_F(DeviceOpsTest, FindOurDevicesReadsLongAndUnterminatedIdListsWhole)
{
    // 3,000 characters of IDs: more than the old buffer of 1,024 held.
    std::vector<std::string> many = {kKvaId + "&REV_01"};
    // The running number makes each added ID different. Only the first is listed, since the text
    // ends at the first zero.
    while (ScriptedSetup::MultiString(many).size() < 3000)
        many.push_back("PCI\\VEN_7A51&DEV_0834&SUBSYS_00000000&REV_01&CC_" + std::to_string(many.size()));
    setup.Add(many);
    const uint64_t raw = setup.Add({});
    // Replaces the stored bytes directly, so the data ends with its last character and the stated
    // length alone marks the end.
    setup.At(raw).ids = "PCI\\VEN_7A51&DEV_0835&SUBSYS_00000000";  // no terminator at all
    const uint64_t huge = setup.Add({});
    // 21 characters and 70,000 more are above the limit of 65,536 bytes, so the read is refused;
    // the direct call below checks the code and the text.
    setup.At(huge).ids = "PCI\\VEN_7A51&DEV_0836" + std::string(70000, 'x');  // above the limit
    std::vector<std::string> ids;
    ASSERT_TRUE(FindOurDevices(IdTable(kKvaIds), false, &ids));
    EXPECT_EQ(ids, (std::vector<std::string>{kKvaId + "&REV_01", "PCI\\VEN_7A51&DEV_0835&SUBSYS_00000000"}));

    std::string buffer;
    uint32_t error = 0;
    // The node's number is all the device data needed here, so the property can be read without
    // walking the set.
    EXPECT_FALSE(ReadDeviceProperty(1, XpDevInfoData{huge}, XP_SPDRP_HARDWAREID, &buffer, &error));
    EXPECT_EQ(error, XP_SETUP_ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(buffer, "ERROR in GetDeviceRegistryProperty");
    // Now the property is missing instead of too long, which gives the other error text.
    // RemoveUnusedNodes depends on this difference.
    setup.At(huge).hasIds = false;
    EXPECT_FALSE(ReadDeviceProperty(1, XpDevInfoData{huge}, XP_SPDRP_HARDWAREID, &buffer, &error));
    EXPECT_EQ(buffer, "ERROR_INVALID_DATA");
}

// The 203 IDs all differ, so none is dropped as a repeat. The first 200 are kept in order, from
// INST_0 to INST_199, and 3 are counted.
TEST_F(DeviceOpsTest, FindOurDevicesKeepsTwoHundredIds)
{
    for (int i = 0; i < 203; ++i)
        setup.Add({kKvaId + "&INST_" + std::to_string(i)});
    Log();
    std::vector<std::string> ids;
    ASSERT_TRUE(FindOurDevices(IdTable(kKvaIds), false, &ids));
    EXPECT_EQ(ids.size(), 200u);
    EXPECT_EQ(ids[199], kKvaId + "&INST_199");
    EXPECT_EQ(Log(), std::vector<std::string>{"3 further hardware IDs left out (at most 200 are listed)"});
}

TEST_F(DeviceOpsTest, ChangeStateOfAllOurDevices)
{
    Log();
    // With no nodes the walk ends at once, which is a success and logs nothing.
    EXPECT_TRUE(ChangeStateOfAllOurDevices(IdTable(kKvaIds), false));
    EXPECT_TRUE(Log().empty());

    const uint64_t a = setup.Add({kKvaId});
    const uint64_t b = setup.Add({"PCI\\VEN_7A51&DEV_0835&SUBSYS_00000000"});
    const uint64_t other = setup.Add({"USB\\VID_4E63&PID_09EA"});
    EXPECT_TRUE(ChangeStateOfAllOurDevices(IdTable(kKvaIds), false));
    EXPECT_FALSE(setup.At(a).enabled);
    EXPECT_FALSE(setup.At(b).enabled);
    // The USB device is not in the table passed, so it keeps its state and is not named in the
    // log.
    EXPECT_TRUE(setup.At(other).enabled);
    EXPECT_EQ(Log(), (std::vector<std::string>{"Disable device " + kKvaId,
                                               "Disable device PCI\\VEN_7A51&DEV_0835&SUBSYS_00000000"}));

    // The first failure ends the walk.
    setup.Fail("SetupDiChangeState", XP_SETUP_ERROR_NO_SUCH_DEVINST);
    EXPECT_FALSE(ChangeStateOfAllOurDevices(IdTable(kKvaIds), true));
    // The line is logged before the change is tried, so the first device is named although
    // enabling it failed. The second is neither named nor enabled.
    EXPECT_EQ(Log(), std::vector<std::string>{"Enable device " + kKvaId});
    EXPECT_FALSE(setup.At(b).enabled);
    ASSERT_EQ(setup.boxes.size(), 1u);
    EXPECT_EQ(setup.boxes[0].text, "SetupDiChangeState FAILURE: The device instance does not exist.");
    // For a code without a known text the box shows the bare number. This failure comes one step
    // earlier, when the parameters are stored.
    setup.Fail("SetupDiSetClassInstallParams", 0x12345678u);
    EXPECT_FALSE(ChangeStateOfAllOurDevices(IdTable(kKvaIds), true));
    EXPECT_EQ(setup.boxes.back().text, "SetupDiSetClassInstallParams FAILURE: (0x12345678)");
}

// Each node kept stands for one reason to leave it alone: a readable address, a kind prefix in
// lower case, or an address too long to read.
TEST_F(DeviceOpsTest, RemoveUnusedNodes)
{
    const uint64_t present = setup.Add({kKvaId});
    const uint64_t gone = setup.Add({"PCI\\VEN_7A51&DEV_0835&SUBSYS_00000000"}, false);
    const uint64_t goneToo = setup.Add({"PCI\\VEN_7A51&DEV_0836&SUBSYS_00000000"}, false);
    const uint64_t lowerCase = setup.Add({"pci\\VEN_7A51&DEV_0837&SUBSYS_00000000"}, false);
    const uint64_t longAddress = setup.Add({"PCI\\VEN_7A51&DEV_0838&SUBSYS_00000000"});
    // Too long gives the insufficient-buffer code and not the one for a missing property, so the
    // node must stay.
    setup.At(longAddress).address = std::string(70000, 'a');
    Log();
    // Hits only the first removal, that of DEV_0835. DEV_0836 has to go all the same, which shows
    // that the walk continues.
    setup.Fail("SetupDiCallClassInstaller", XP_SETUP_ERROR_ACCESS_DENIED);
    RemoveUnusedNodes(IdTable(kKvaIds), false);
    EXPECT_EQ(Log(), (std::vector<std::string>{"Remove unused node: PCI\\VEN_7A51&DEV_0835&SUBSYS_00000000",
                                               "Remove unused node: PCI\\VEN_7A51&DEV_0836&SUBSYS_00000000"}));
    ASSERT_EQ(setup.boxes.size(), 1u);
    EXPECT_EQ(setup.boxes[0].text, "CallClassInstaller(REMOVE) FAILURE: Access is denied.");
    EXPECT_TRUE(setup.nodes.count(present));
    EXPECT_TRUE(setup.nodes.count(gone));  // its removal failed; the walk went on
    EXPECT_FALSE(setup.nodes.count(goneToo));
    EXPECT_TRUE(setup.nodes.count(lowerCase));
    EXPECT_TRUE(setup.nodes.count(longAddress));

    // Network nodes are judged by their power data; a property too long to read is not a gone node.
    const uint64_t nw = setup.Add({"VORLIX\\*NW-KVA-2100"});
    // Lacks only the address. As the network pass asks for the power data, this node must survive.
    setup.At(nw).hasAddress = false;
    const uint64_t nwGone = setup.Add({"VORLIX\\*NW-KVA-2145"}, false);
    const uint64_t nwLong = setup.Add({"VORLIX\\*NW-KVA-2160-1"});
    setup.At(nwLong).power = std::string(70000, 'p');
    RemoveUnusedNodes(IdTable(kKvaNwIds), true);
    EXPECT_TRUE(setup.nodes.count(nw));
    EXPECT_FALSE(setup.nodes.count(nwGone));
    EXPECT_TRUE(setup.nodes.count(nwLong));
    // The node that was kept for its overlong power data now has none, so the next pass has to
    // remove it.
    setup.At(nwLong).hasPower = false;
    // An unreadable ID (every property failing) is never a node of ours.
    setup.At(nw).propertyError = XP_SETUP_ERROR_INSUFFICIENT_BUFFER;
    RemoveUnusedNodes(IdTable(kKvaNwIds), true);
    EXPECT_TRUE(setup.nodes.count(nw));
    EXPECT_FALSE(setup.nodes.count(nwLong));
}

// One row per failing call. The text is expected both in the log and in the box, as ShowError
// writes to both.
struct ProtocolStepCase {
    const char* call;
    const char* text;
    std::vector<std::string> laterCalls;  // of the calls after the failing one, those still made
};

// Fixes which calls still follow a failure: choosing the driver and reading the parameters again.
// The list is destroyed too, except in the first row, where it was never made.
TEST_F(DeviceOpsTest, InstallProtocolDriverFailureAtEachStep)
{
    const std::vector<ProtocolStepCase> cases = {
        {"SetupDiCreateDeviceInfoList", "SetupDiCreateDeviceInfoList FAILS. Error: 00000005h",
         {"SetupDiSelectBestCompatDrv", "SetupDiGetDeviceInstallParams"}},
        {"SetupDiCreateDeviceInfo", "SetupDiCreateDeviceInfo FAILS. Error: 00000005h",
         {"SetupDiSelectBestCompatDrv", "SetupDiGetDeviceInstallParams", "SetupDiDestroyDeviceInfoList"}},
        {"SetupDiSetDeviceRegistryProperty", "SetupDiSetDeviceRegistryProperty FAILS. Error: 00000005h",
         {"SetupDiSelectBestCompatDrv", "SetupDiGetDeviceInstallParams", "SetupDiDestroyDeviceInfoList"}},
        {"SetupDiSetDeviceInstallParams", "SetupDiSetDeviceInstallParams FAILS. Error: 00000005h",
         {"SetupDiSelectBestCompatDrv", "SetupDiGetDeviceInstallParams", "SetupDiDestroyDeviceInfoList"}},
        {"SetupDiBuildDriverInfoList", "SetupDiBuildDriverInfoList FAILS. Error: 00000005h",
         {"SetupDiSelectBestCompatDrv", "SetupDiGetDeviceInstallParams", "SetupDiDestroyDeviceInfoList"}},
        {"SetupDiSelectBestCompatDrv", "SetupDiSelectBestCompatDrv FAILS. Error: 00000005h",
         {"SetupDiGetDeviceInstallParams", "SetupDiDestroyDeviceInfoList"}},
        {"SetupDiInstallDriverFiles", "SetupDiInstallDriverFiles FAILS. Error: 00000005h",
         {"SetupDiGetDeviceInstallParams", "SetupDiDestroyDeviceInfoList"}},
    };
    const fs::path inf = temp.Path() / "KvaNwAp64.inf";
    for (const ProtocolStepCase& c : cases) {
        SCOPED_TRACE(c.call);
        // A new scripted layer for each row, so calls, boxes and the pending failure do not carry
        // over from the row before.
        ScriptedSetup s(temp.Path() / "Windows");
        s.Fail(c.call, XP_SETUP_ERROR_ACCESS_DENIED);
        Log();
        int reboot = 0;
        EXPECT_FALSE(InstallProtocolDriver(inf, &reboot));
        const std::vector<std::string> log = Log();
        // Two lines are the opening line and the one failure; the line that reports the finished
        // install must not appear.
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[0], "Installing Vorlix Advanced Protocol driver");
        EXPECT_EQ(log[1], c.text);
        ASSERT_EQ(s.boxes.size(), 1u);
        EXPECT_EQ(s.boxes[0].text, c.text);
        EXPECT_EQ(s.boxes[0].caption, "KvDrivInstall Error");
        const auto failed = std::find(s.calls.begin(), s.calls.end(), c.call);
        ASSERT_NE(failed, s.calls.end());
        // Compares everything after the failing call, order included, so one call too many fails
        // the test just as a missing one does.
        EXPECT_EQ(std::vector<std::string>(failed + 1, s.calls.end()), c.laterCalls);
        EXPECT_EQ(reboot, 0);
    }

    // The second read of the parameters fails: reported, no reboot.
    {
        ScriptedSetup s(temp.Path() / "Windows");
        // The last argument lets one call through first: the read before the install succeeds and
        // the one after it fails.
        s.Fail("SetupDiGetDeviceInstallParams", XP_SETUP_ERROR_ACCESS_DENIED, 1);
        int reboot = 0;
        EXPECT_FALSE(InstallProtocolDriver(inf, &reboot));
        EXPECT_EQ(s.boxes.size(), 1u);
        Log();
    }
}

// Runs once without flags and once with each of the two that ask for a restart; either one alone
// must set reboot to 1.
TEST_F(DeviceOpsTest, InstallProtocolDriverSucceedsAndTakesTheRebootFlags)
{
    const fs::path inf = temp.Path() / "KvaNwAp64.inf";
    for (uint32_t flags : {0u, XP_DI_NEEDREBOOT, XP_DI_NEEDRESTART}) {
        ScriptedSetup s(temp.Path() / "Windows");
        s.installFlagsAfter = flags;
        int reboot = 0;
        Log();
        EXPECT_TRUE(InstallProtocolDriver(inf, &reboot));
        EXPECT_EQ(reboot, flags != 0 ? 1 : 0);
        EXPECT_EQ(Log(), (std::vector<std::string>{"Installing Vorlix Advanced Protocol driver",
                                                   "Installing Vorlix Advanced Protocol driver finished."}));
        // The parameters last written must hold exactly the single-INF flag, the excluded-drivers
        // flag and the path of the INF passed in.
        EXPECT_EQ(s.written.flags, XP_DI_ENUMSINGLEINF);
        EXPECT_EQ(s.written.flagsEx, XP_DI_FLAGSEX_ALLOWEXCLUDEDDRVS);
        EXPECT_EQ(s.written.driverPath, inf.string());
        EXPECT_TRUE(s.boxes.empty());
    }
}

// Pins the length and the form of every table, so an entry lost, added or mistyped shows up here.
TEST(HardwareIdTables, CountsFormsAndTheSimulatedDevices)
{
    struct Table {
        HardwareIdTable table;
        size_t count;
        const char* pattern;
    } tables[] = {
        {IdTable(kKvaIds), 53, R"(PCI\\VEN_[0-9A-F]{4}&DEV_[0-9A-F]{4}&SUBSYS_[0-9A-F]{8})"},
        {IdTable(kKvPcieIds64), 10, R"(PCI\\VEN_7A51&DEV_[0-9A-F]{4}&SUBSYS_00000000)"},
        {IdTable(kKvPcieIds32), 7, R"(PCI\\VEN_7A51&DEV_[0-9A-F]{4}&SUBSYS_00000000)"},
        {IdTable(kKvaNwIds), 4, R"(VORLIX\\\*NW-KVA-\d{4}(-[12])?)"},
        {IdTable(kKvaNwApIds), 1, R"(VORLIX_NW-AMP)"},
        {IdTable(kKvuIds), 24, R"(USB\\VID_4E63&PID_[0-9A-F]{4})"},
        {IdTable(kLegacyNwIds), 5, R"((VORLIX\\)?\*KVA-\d{4}|VORLIX\\\*NW-KVA-\d{4})"},
    };
    std::set<std::string> all;
    for (const Table& t : tables) {
        EXPECT_EQ(t.table.size(), t.count);
        // The arrays close with a null that size() does not count, so 53 entries take up 54
        // places.
        EXPECT_EQ(t.table.data()[t.count], nullptr);
        std::set<std::string> own;
        for (const char* e : t.table) {
            EXPECT_TRUE(std::regex_match(e, std::regex(t.pattern))) << e;
            EXPECT_TRUE(own.insert(e).second) << "duplicate " << e;
            // The 32-bit PCIe table is left out because its 7 entries repeat the first 7 of the
            // 64-bit table, which the loop further down checks one by one.
            if (t.table.data() != kKvPcieIds32) {
                EXPECT_TRUE(all.insert(e).second) << "in two tables: " << e;
            }
        }
    }
    // Of the 53 entries, 36 have vendor 7A51 with a subsystem of zeros; the other 17 differ in one
    // or both.
    int maker = 0;
    for (const char* e : IdTable(kKvaIds))
        maker += std::regex_match(e, std::regex(R"(PCI\\VEN_7A51&DEV_[0-9A-F]{4}&SUBSYS_00000000)")) ? 1 : 0;
    EXPECT_EQ(maker, 36);
    for (size_t i = 0; i < 7; ++i)
        EXPECT_STREQ(kKvPcieIds32[i], kKvPcieIds64[i]);
    // The simulated devices are in their families' tables.
    EXPECT_TRUE(MatchesTable(kKvaId + "&REV_01", IdTable(kKvaIds), true));
    // Matched with strictKind, the narrower rule, so these IDs also pass in the node clean-up.
    EXPECT_TRUE(MatchesTable("VORLIX\\*NW-KVA-2100", IdTable(kKvaNwIds), true));
    EXPECT_TRUE(MatchesTable("VORLIX_NW-AMP", IdTable(kKvaNwApIds), true));
    EXPECT_TRUE(MatchesTable("PCI\\VEN_7A51&DEV_087C&SUBSYS_00000000", IdTable(kKvPcieIds32), true));
    EXPECT_TRUE(MatchesTable("USB\\VID_4E63&PID_09EA", IdTable(kKvuIds), true));
}

}  // namespace
