// The simulated driver store: OEM INF names, uninstall rules, device updates, version resources and
// state that a second store object (another process) reads back.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>

#include "setup/SimSetupStore.h"

namespace fs = std::filesystem;

namespace {

class SimSetupStoreTest : public ::testing::Test {
protected:
    static fs::path MakeRoot()
    {
        // mkdtemp writes the real name over the six X in place, so it needs a writable string; an
        // empty path stands for failure.
        std::string t = (fs::temp_directory_path() / "simsetupXXXXXX").string();
        return ::mkdtemp(t.data()) != nullptr ? fs::path(t) : fs::path();
    }
    void SetUp() override
    {
        // With an empty root the store's path would be the relative "store", and Create would make
        // its tree in the working directory.
        ASSERT_FALSE(root.empty());
        ASSERT_TRUE(store.Create());
        package.base = "Kva64";
        package.version[0] = 4;
        package.version[1] = 30;
        package.hardwareIds = {"PCI\\VEN_7A51&DEV_0834&SUBSYS_00000000"};
        ASSERT_TRUE(SimWritePackage(root / "pkg", package));
    }
    // Runs even when an assertion in SetUp fails, so a half-built folder goes too.
    void TearDown() override { fs::remove_all(root); }

    // Must stay above store: members are initialised in the order of declaration, and store's path
    // is built from root.
    fs::path root = MakeRoot();
    SimSetupStore store{root / "store"};
    SimPackage package;
};

TEST_F(SimSetupStoreTest, CopyOemInfNamesTheNextFreeOemFileOrKeepsAnIdenticalOne)
{
    const std::string inf = (root / "pkg" / "Kva64.inf").string();
    ASSERT_TRUE(store.SetupCopyOEMInf(inf, XP_SPOST_PATH, 0));
    // The same INF again succeeds but gets no second name, which the missing oem1.inf below shows.
    ASSERT_TRUE(store.SetupCopyOEMInf(inf, XP_SPOST_PATH, 0));
    EXPECT_TRUE(fs::exists(store.InfFolder() / "oem0.inf"));
    EXPECT_TRUE(fs::exists(store.InfFolder() / "oem0.pnf"));
    EXPECT_FALSE(fs::exists(store.InfFolder() / "oem1.inf"));
    package.version[0] = 5;
    // Same file name, but a changed DriverVer makes the text differ. Identity goes by content, so
    // this copy takes the next name, oem1.inf.
    ASSERT_TRUE(SimWritePackage(root / "pkg5", package));
    ASSERT_TRUE(store.SetupCopyOEMInf((root / "pkg5" / "Kva64.inf").string(), XP_SPOST_PATH, 0));
    const auto packages = store.Packages();
    // Three successful copies leave two records, since the repeated one added none.
    ASSERT_EQ(packages.size(), 2u);
    EXPECT_EQ(packages[1].oemName, "oem1.inf");
    EXPECT_EQ(packages[1].driverVer, "5.30.0.0");
    EXPECT_FALSE(store.SetupCopyOEMInf((root / "none.inf").string(), XP_SPOST_PATH, 0));
    EXPECT_EQ(XpGetLastError(), XP_SETUP_ERROR_FILE_NOT_FOUND);
}

TEST_F(SimSetupStoreTest, UpdateRecordsThePackageAndUninstallRefusesItWhileInUse)
{
    // The card lists its IDs from the most specific down; the package's INF names only the second,
    // without the revision.
    const uint64_t card = store.AddDevice({"PCI\\VEN_7A51&DEV_0834&SUBSYS_00000000&REV_01",
                                           "PCI\\VEN_7A51&DEV_0834&SUBSYS_00000000"});
    // Shares the first ID but is not present, so the update must pass it by.
    store.AddDevice({"PCI\\VEN_7A51&DEV_0834&SUBSYS_00000000&REV_01"}, false);
    const std::string inf = (root / "pkg" / "Kva64.inf").string();
    // Starts as true so that the false expected below can only come from the call writing its
    // answer.
    bool reboot = true;
    // The ID is given in lower case, while the device was added in upper case: the match ignores
    // case.
    ASSERT_TRUE(store.UpdateDriverForPlugAndPlayDevices("pci\\ven_7a51&dev_0834&subsys_00000000&rev_01", inf,
                                                        XP_INSTALLFLAG_FORCE, &reboot));
    EXPECT_FALSE(reboot);
    const auto devices = store.Devices();
    EXPECT_EQ(devices[0].devInst, card);
    EXPECT_EQ(devices[0].package, "oem0.inf");
    EXPECT_EQ(devices[1].package, "");  // not present
    int v[4] = {};
    // Reads from the folder tree alone, through a static function, as a program without a store
    // object would. The prefix stops before the subsystem part and mixes letter case.
    ASSERT_TRUE(SimSetupStore::LastInstalledVersion(store.Root(), "pci\\VEN_7A51&DEV_0834", v));
    EXPECT_EQ(v[0], 4);
    EXPECT_EQ(v[1], 30);

    // No device has this ID, so the call fails although the INF itself is good.
    EXPECT_FALSE(store.UpdateDriverForPlugAndPlayDevices("USB\\VID_4E63&PID_09EA", inf, 0, &reboot));
    EXPECT_EQ(XpGetLastError(), XP_SETUP_ERROR_NO_SUCH_DEVINST);

    // The card still has oem0.inf installed, and without the force flag that blocks the removal.
    EXPECT_FALSE(store.SetupUninstallOEMInf("oem0.inf", 0));
    EXPECT_EQ(XpGetLastError(), XP_SETUP_ERROR_INF_IN_USE_BY_DEVICES);
    // Names that climb out of the INF folder, are absolute, or are not of the form oemN.inf are
    // refused as a bad parameter. The force flag is set here to show that it lifts the in-use rule
    // but not the name check.
    for (const char* name : {"../oem0.inf", "/etc/passwd", "..", "oem0.inf/../x", "setup.inf"}) {
        EXPECT_FALSE(store.SetupUninstallOEMInf(name, XP_SUOI_FORCEDELETE)) << name;
        EXPECT_EQ(XpGetLastError(), XP_SETUP_ERROR_INVALID_PARAMETER) << name;
    }
    // Force removes the package although the card uses it, and takes the INF, its PNF and the
    // package record together.
    ASSERT_TRUE(store.SetupUninstallOEMInf("oem0.inf", XP_SUOI_FORCEDELETE));
    EXPECT_FALSE(fs::exists(store.InfFolder() / "oem0.inf"));
    EXPECT_FALSE(fs::exists(store.InfFolder() / "oem0.pnf"));
    EXPECT_TRUE(store.Packages().empty());
}

TEST_F(SimSetupStoreTest, PropertiesOfGoneNodesAndTheBufferProtocol)
{
    store.AddDevice({"PCI\\A", "PCI\\B"});
    store.AddDevice({"PCI\\C"}, false);
    const XpDevInfoSet all = store.SetupDiGetClassDevs(false);
    const XpDevInfoSet present = store.SetupDiGetClassDevs(true);
    XpDevInfoData d;
    ASSERT_TRUE(store.SetupDiEnumDeviceInfo(all, 1, &d));
    // The set of present nodes holds only the first device, so index 1 is already past its end.
    EXPECT_FALSE(store.SetupDiEnumDeviceInfo(present, 1, &d));
    EXPECT_EQ(XpGetLastError(), XP_SETUP_ERROR_NO_MORE_ITEMS);
    ASSERT_TRUE(store.SetupDiEnumDeviceInfo(all, 0, &d));
    uint32_t size = 0;
    // First half of the usual two-call protocol: a null buffer fails but reports the size to
    // allocate.
    EXPECT_FALSE(store.SetupDiGetDeviceRegistryProperty(all, d, XP_SPDRP_HARDWAREID, nullptr, 0, &size));
    EXPECT_EQ(XpGetLastError(), XP_SETUP_ERROR_INSUFFICIENT_BUFFER);
    // Two IDs of 5 characters with a NUL each make 12 bytes, and the NUL that closes the list
    // makes 13.
    EXPECT_EQ(size, 13u);
    std::vector<uint8_t> buffer(size);
    ASSERT_TRUE(store.SetupDiGetDeviceRegistryProperty(all, d, XP_SPDRP_HARDWAREID, buffer.data(), size, &size));
    // The length is passed explicitly because a string built from the literal alone would stop at
    // its first NUL.
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), std::string("PCI\\A\0PCI\\B\0\0", 13));
    ASSERT_TRUE(store.SetupDiEnumDeviceInfo(all, 1, &d));
    // For a node that is gone the answer is "invalid data" even with a null buffer, not
    // "insufficient buffer": there is no value to size.
    EXPECT_FALSE(store.SetupDiGetDeviceRegistryProperty(all, d, XP_SPDRP_ADDRESS, nullptr, 0, &size));
    EXPECT_EQ(XpGetLastError(), XP_SETUP_ERROR_INVALID_DATA);
    EXPECT_FALSE(store.SetupDiGetDeviceRegistryProperty(all, d, XP_SPDRP_DEVICE_POWER_DATA, nullptr, 0, &size));
    EXPECT_EQ(XpGetLastError(), XP_SETUP_ERROR_INVALID_DATA);
    // Removing through the set also deletes the node from the stored list, so one device is left;
    // the set itself must still be destroyed afterwards.
    ASSERT_TRUE(store.SetupDiCallClassInstaller(XP_DIF_REMOVE, all, d));
    EXPECT_EQ(store.Devices().size(), 1u);
    EXPECT_TRUE(store.SetupDiDestroyDeviceInfoList(all));
    EXPECT_TRUE(store.SetupDiDestroyDeviceInfoList(present));
}

TEST_F(SimSetupStoreTest, FaultsFailTheChosenCallsAndPersist)
{
    // One call passes, the next fails, and later ones pass again.
    store.InjectFault("SetupDiGetClassDevs", XP_SETUP_ERROR_ACCESS_DENIED, 1, 1);
    const XpDevInfoSet first = store.SetupDiGetClassDevs(true);
    EXPECT_NE(first, 0u);
    SimSetupStore other(store.Root());  // another process's view of the same tree
    // The first store used up the passing call, so the failure falls on the other one. This works
    // only if the counters are kept in the tree rather than in the object.
    EXPECT_EQ(other.SetupDiGetClassDevs(true), 0u);
    EXPECT_EQ(XpGetLastError(), XP_SETUP_ERROR_ACCESS_DENIED);
    EXPECT_NE(store.SetupDiGetClassDevs(true), 0u);
    // With -1 the fault never runs out, so both stores fail, whichever folder they ask for.
    store.InjectFault("SHGetFolderPath", 1, 0, -1);
    std::string path;
    EXPECT_EQ(store.SHGetFolderPath(XpShellFolder::Windows, &path), XP_E_FAIL);
    EXPECT_EQ(other.SHGetFolderPath(XpShellFolder::System, &path), XP_E_FAIL);
    // Line feed and tab separate records and fields in the stored file, so this text survives only
    // if it is escaped on writing and restored on reading.
    store.MessageBox("line one\nline\ttwo", "KvDrivInstall", XpBoxIcon::Information);
    const auto boxes = other.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "line one\nline\ttwo");
    EXPECT_EQ(boxes[0].icon, 0x40);
}

TEST_F(SimSetupStoreTest, VersionResourcesOfDriverFiles)
{
    const std::string sys = (root / "pkg" / "Kva64.sys").string();
    const uint32_t size = store.GetFileVersionInfoSize(sys);
    ASSERT_GT(size, 52u);
    std::vector<uint8_t> resource;
    ASSERT_TRUE(store.GetFileVersionInfo(sys, &resource));
    EXPECT_EQ(resource.size(), size);
    std::vector<uint8_t> block;
    ASSERT_TRUE(store.VerQueryRootBlock(resource, &block));
    // Must hold before the copy below, which reads that many bytes from the block.
    ASSERT_EQ(block.size(), sizeof(XpFixedFileInfo));
    XpFixedFileInfo info;
    std::memcpy(&info, block.data(), sizeof(info));
    EXPECT_EQ(info.signature, XP_VS_FFI_SIGNATURE);
    // The upper 16 bits carry the first version part and the lower 16 the second: 4 and 30 of
    // 4.30.0.0.
    EXPECT_EQ(info.fileVersionMS, (4u << 16) | 30u);
    EXPECT_EQ(store.GetFileVersionInfoSize((root / "pkg" / "Kva64.cat").string()), 0u);
    EXPECT_EQ(store.GetFileVersionInfoSize((root / "none.sys").string()), 0u);
    // A resource whose stated length runs past the file is none.
    std::vector<uint8_t> cut(resource.begin(), resource.end() - 1);
    EXPECT_TRUE(XpFindVersionResource(cut).empty());
}

// A pipe where a file is expected is refused, as no file: reading it would wait for a writer that
// never comes and hold the installer up.
TEST_F(SimSetupStoreTest, PipesInPlaceOfFilesAreRefusedWithoutWaiting)
{
    const fs::path pipeInf = root / "pkg" / "Pipe.inf";
    const fs::path pipeSys = root / "pkg" / "Pipe.sys";
    // Sits in the INF folder itself, where staging looks for an identical OEM INF.
    const fs::path pipeOem = store.InfFolder() / "oem7.inf";
    for (const fs::path& p : {pipeInf, pipeSys, pipeOem})
        ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0) << p;
    // Runs on another thread so that the test can time a blocked call. The future's destructor
    // waits for that thread, so a blocked reader has to be released before the test can end.
    auto calls = std::async(std::launch::async, [&] {
        std::vector<uint32_t> errors;
        // Collects an error code where failure is expected, with 0 standing for an unexpected
        // success.
        errors.push_back(store.SetupCopyOEMInf(pipeInf.string(), XP_SPOST_PATH, 0) ? 0 : XpGetLastError());
        errors.push_back(store.GetFileVersionInfoSize(pipeSys.string()));
        std::vector<uint8_t> resource;
        errors.push_back(store.GetFileVersionInfo(pipeSys.string(), &resource) ? 0 : XpGetLastError());
        // A pipe among the OEM INF files is passed over when a package is staged.
        errors.push_back(store.SetupCopyOEMInf((root / "pkg" / "Kva64.inf").string(), XP_SPOST_PATH, 0) ? 1 : 0);
        return errors;
    });
    if (calls.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        // A non-fatal failure, so that the release loop below still runs.
        ADD_FAILURE() << "a call waits on a pipe";
        // Give every waiting reader its end of file, so the test ends.
        for (int round = 0; round < 100 && calls.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready;
             ++round) {
            for (const fs::path& p : {pipeInf, pipeSys, pipeOem}) {
                // A non-blocking open for writing fails at once when nobody reads the pipe. When
                // it succeeds, closing it again gives the reader its end of file.
                const int fd = ::open(p.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0)
                    ::close(fd);
            }
        }
    }
    const std::vector<uint32_t> results = calls.get();
    EXPECT_EQ(results, (std::vector<uint32_t>{XP_SETUP_ERROR_FILE_NOT_FOUND, 0, XP_SETUP_ERROR_FILE_NOT_FOUND, 1}));
    // The pipe at oem7.inf does not push the numbering up: the lowest free name is still taken.
    EXPECT_TRUE(fs::exists(store.InfFolder() / "oem0.inf"));
}

TEST_F(SimSetupStoreTest, ProtocolDriverFilesLandInTheDriversFolder)
{
    package.base = "KvaNwAp64";
    package.hardwareIds = {"vorlix_nw-ap"};
    ASSERT_TRUE(SimWritePackage(root / "ap", package));
    const XpGuid cls{0x4D36E975, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
    const XpDevInfoSet set = store.SetupDiCreateDeviceInfoList(cls);
    XpDevInfoData d;
    ASSERT_TRUE(store.SetupDiCreateDeviceInfo(set, "VORLIX_NW-AP", cls, "x", XP_DICD_GENERATE_ID, &d));
    // The written NUL ends the ID and the literal's own NUL ends the list, so sizeof covers both:
    // 12 + 2 = 14 bytes.
    const char ids[] = "vorlix_nw-ap\0";
    ASSERT_TRUE(store.SetupDiSetDeviceRegistryProperty(set, d, XP_SPDRP_HARDWAREID,
                                                       reinterpret_cast<const uint8_t*>(ids), sizeof(ids)));
    // Installing needs a selected driver. The calls below must come in this order: set the INF
    // path, build the driver list, select from it, then install.
    EXPECT_FALSE(store.SetupDiInstallDriverFiles(set, d));
    EXPECT_EQ(XpGetLastError(), XP_SETUP_ERROR_NO_DRIVER_SELECTED);
    XpDevInstallParams p;
    p.driverPath = (root / "ap" / "KvaNwAp64.inf").string();
    ASSERT_TRUE(store.SetupDiSetDeviceInstallParams(set, &d, p));
    ASSERT_TRUE(store.SetupDiBuildDriverInfoList(set, d, XP_SPDIT_COMPATDRIVER));
    ASSERT_TRUE(store.SetupDiSelectBestCompatDrv(set, d));
    ASSERT_TRUE(store.SetupDiInstallDriverFiles(set, d));
    EXPECT_TRUE(fs::exists(store.DriversFolder() / "KvaNwAp64.sys"));
    EXPECT_TRUE(store.SetupDiDestroyDeviceInfoList(set));
}

}  // namespace
