// The package copy's decisions and their log lines, the DriverVer reader, the version rule and the
// logged delete.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "DriverPackage.h"
#include "InstallerReport.h"
#include "InstallerTestSupport.h"

namespace fs = std::filesystem;

namespace {

// DriverVer stands at the start of its line because the parser accepts it only there. Tests also
// compare a whole target INF with this text to learn which version ended up in the folder.
std::string Inf(const std::string& version)
{
    return "[Version]\nSignature=\"$WINDOWS NT$\"\nDriverVer=10/31/2019," + version + "\n";
}

// Replaces {S} and {T} by the staging and target folders.
std::string Fill(std::string s, const fs::path& stage, const fs::path& target)
{
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"{S}", stage.string()}, {"{T}", target.string()}}) {
        // The search goes on behind the inserted value, so a path that itself contained the
        // placeholder could not keep the loop running.
        for (size_t at = s.find(key); at != std::string::npos; at = s.find(key, at + value.size()))
            s.replace(at, key.size(), value);
    }
    return s;
}

// Gives each test its own staging and target folders side by side, an open log and a scripted
// setup that collects message boxes. Stage and Target write the same four names with different
// contents, so a test can tell a copied file from an old one. The members are public because the
// row functions in Rows() work on the fixture from outside.
class PackageFixture : public ::testing::Test {
public:
    void SetUp() override
    {
        stage = temp.Path() / "stage";
        target = temp.Path() / "target";
        fs::create_directories(stage);
        fs::create_directories(target);
        ASSERT_TRUE(OpenInstallerLog(temp.Path() / "log.txt"));
    }
    void TearDown() override
    {
        CloseInstallerLog();
        // The hooks live in a global object and would otherwise still refuse file calls in the
        // next test.
        SetFileCallFaults({});
    }

    void Stage(const std::string& version)
    {
        WriteTextFile(stage / "Kva64.inf", Inf(version));
        for (const char* f : {"Kva64.sys", "Kva64.cat", "WdfCoInstaller01009.dll"})
            WriteTextFile(stage / f, std::string("staged ") + f);
    }
    void Target(const std::string& version)
    {
        WriteTextFile(target / "Kva64.inf", Inf(version));
        for (const char* f : {"Kva64.sys", "Kva64.cat", "WdfCoInstaller01009.dll"})
            WriteTextFile(target / f, std::string("old ") + f);
    }
    // The log after the separator.
    std::vector<std::string> Log()
    {
        // The log is closed before it is read, so call this after the code under test has
        // finished.
        CloseInstallerLog();
        std::vector<std::string> lines = ReadLogLines(temp.Path() / "log.txt");
        EXPECT_FALSE(lines.empty());
        if (!lines.empty())
            lines.erase(lines.begin());
        return lines;
    }

    TempFolder temp;
    fs::path stage;
    fs::path target;
    // Its initializer uses temp, so temp has to be declared before it.
    ScriptedSetup setup{temp.Path() / "Windows"};
};

// The order is that of the file list in CopyDriverFiles: INF, SYS, CAT, then the co-installer.
const std::vector<std::string> kDeleteSources = {"Delete '{S}/Kva64.inf'", "Delete '{S}/Kva64.sys'",
                                                 "Delete '{S}/Kva64.cat'", "Delete '{S}/WdfCoInstaller01009.dll'"};

std::vector<std::string> Then(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One run of CopyDriverFiles: the folders before it, the request, and what must be left after it.
// The texts in log and boxes may hold {S} and {T}, which the test fills in. stagedKept matters
// only when tempDir is "", since an in-place row has no separate staged files.
struct CopyRow {
    const char* name;
    std::function<void(PackageFixture&)> prepare;
    bool forced;
    const char* tempDir;  // relative to the test folder; "" for the staging folder
    int result;
    std::vector<std::string> log;
    const char* targetVersionAfter;  // "" when no target INF
    bool stagedKept;
    std::vector<std::string> boxes;
};

class CopyDriverFilesTable : public PackageFixture, public ::testing::WithParamInterface<int> {};

const std::string kCopy = "Copy 'Kva64.inf', 'Kva64.cat' and 'Kva64.sys' to '{T}'";
const std::vector<std::string> kVersions = {"Driver version in '{S}/Kva64.inf': 4.30.0.1",
                                            "Driver version in '{T}/Kva64.inf': "};

std::vector<CopyRow> Rows()
{
    auto staged = [](PackageFixture& f) { f.Stage("4.30.0.1"); };
    // v is captured by value because the returned function runs long after this call has ended.
    auto stagedOver = [](const char* v) {
        return [v](PackageFixture& f) {
            f.Stage("4.30.0.1");
            f.Target(v);
        };
    };
    // Stages a full package and takes one file away. These rows expect the "Can't find" line and
    // nothing else in the log, which shows that the sources are checked before any decision about
    // copying.
    auto missing = [](const char* file) {
        return [file](PackageFixture& f) {
            f.Stage("4.30.0.1");
            fs::remove(f.stage / file);
        };
    };
    const std::vector<std::string> older = {"Driver version in '{S}/Kva64.inf': 4.30.0.1",
                                            "Driver version in '{T}/Kva64.inf': 4.20.0.0"};
    auto notNewer = [](const char* v) {
        return std::vector<std::string>{"Driver version in '{S}/Kva64.inf': 4.30.0.1",
                                        std::string("Driver version in '{T}/Kva64.inf': ") + v,
                                        "'{S}/Kva64.inf' is not newer than '{T}/Kva64.inf'",
                                        "Do NOT copy 'Kva64.inf' and 'Kva64.sys' to '{T}'"};
    };
    return {
        {"Forced", stagedOver("5.0.0.0"), true, "", 0, Then({"Forced install", kCopy}, kDeleteSources), "4.30.0.1",
         false, {}},
        {"TargetInfMissing", staged, false, "", 0, Then({"'{T}/Kva64.inf' does not exist", kCopy}, kDeleteSources),
         "4.30.0.1", false, {}},
        {"TargetSysMissing",
         [](PackageFixture& f) {
             f.Stage("4.30.0.1");
             f.Target("5.0.0.0");
             fs::remove(f.target / "Kva64.sys");
         },
         false, "", 0, Then({"'{T}/Kva64.sys' does not exist", kCopy}, kDeleteSources), "4.30.0.1", false, {}},
        {"TargetOlder", stagedOver("4.20.0.0"), false, "", 0, Then(Then(older, {kCopy}), kDeleteSources), "4.30.0.1",
         false, {}},
        {"TargetEqual", stagedOver("4.30.0.1"), false, "", 0, Then(notNewer("4.30.0.1"), kDeleteSources), "4.30.0.1",
         false, {}},
        {"TargetNewer", stagedOver("5.0.0.0"), false, "", 0, Then(notNewer("5.0.0.0"), kDeleteSources), "5.0.0.0",
         false, {}},
        {"InfMissing", missing("Kva64.inf"), false, "", 1603, {"Can't find '{S}/Kva64.inf'"}, "", true,
         {"Can't find '{S}/Kva64.inf'"}},
        {"SysMissing", missing("Kva64.sys"), false, "", 1603, {"Can't find '{S}/Kva64.sys'"}, "", true,
         {"Can't find '{S}/Kva64.sys'"}},
        {"CatMissing", missing("Kva64.cat"), false, "", 1603, {"Can't find '{S}/Kva64.cat'"}, "", true,
         {"Can't find '{S}/Kva64.cat'"}},
        {"CoInstallerMissing", missing("WdfCoInstaller01009.dll"), false, "", 1603,
         {"Can't find '{S}/WdfCoInstaller01009.dll'"}, "", true, {"Can't find '{S}/WdfCoInstaller01009.dll'"}},
        {"ReadOnlyTargetReplaced",
         [](PackageFixture& f) {
             // The first copy of the INF is refused because the target is read-only.
             // DeleteFileLogged then fails once, clears the attribute and deletes the file, and
             // the second copy succeeds, which accounts for the three extra log lines.
             f.Stage("4.30.0.1");
             f.Target("4.20.0.0");
             ASSERT_TRUE(SetReadOnly(f.target / "Kva64.inf", true));
         },
         false, "", 0,
         Then(Then(older, {kCopy, "Delete '{T}/Kva64.inf'", "'{T}/Kva64.inf' is read only, remove read-only attribute",
                           "Delete of '{T}/Kva64.inf' succeeded"}),
              kDeleteSources),
         "4.30.0.1", false, {}},
        {"CopyFailsTwice",
         [](PackageFixture& f) {
             f.Stage("4.30.0.1");
             SetFileCallFaults({{}, {}, [](const fs::path& p) { return p.filename() == "Kva64.sys"; }});
         },
         false, "", 1603,
         {"'{T}/Kva64.inf' does not exist", kCopy, "Deleting '{T}/Kva64.sys', but file does not exist?!",
          "Can't copy '{S}/Kva64.sys' to '{T}/Kva64.sys'"},
         "4.30.0.1", true, {"Can't copy '{S}/Kva64.sys' to '{T}/Kva64.sys'"}},
        {"InPlaceByText", [](PackageFixture& f) { f.Target("4.20.0.0"); }, false, "target", 0,
         {"In-place install, skipping copy step"}, "4.20.0.0", false, {}},
        {"InPlaceForced", [](PackageFixture& f) { f.Target("4.20.0.0"); }, true, "target", 0,
         {"In-place install, skipping copy step", "Forced install"}, "4.20.0.0", false, {}},
        {"InPlaceBySymbolicLink",
         [](PackageFixture& f) {
             // The one package lies in the target folder, and the request reaches it through a
             // link. The two paths differ as text, so only the file system comparison can
             // recognise them as the same folder.
             f.Target("4.20.0.0");
             fs::create_directory_symlink(f.target, f.temp.Path() / "link");
         },
         false, "link", 0, {"In-place install, skipping copy step"}, "4.20.0.0", false, {}},
        {"InPlaceByDotSegment", [](PackageFixture& f) { f.Target("4.20.0.0"); }, false, "./target", 0,
         {"In-place install, skipping copy step"}, "4.20.0.0", false, {}},
        {"InPlaceByDotDot", [](PackageFixture& f) { f.Target("4.20.0.0"); }, false, "stage/../target", 0,
         {"In-place install, skipping copy step"}, "4.20.0.0", false, {}},
    };
}

TEST_P(CopyDriverFilesTable, DecidesLogsAndLeavesTheFiles)
{
    // A copy, because Rows() returns a temporary vector and a reference into it would dangle.
    const CopyRow row = Rows()[static_cast<size_t>(GetParam())];
    SCOPED_TRACE(row.name);
    row.prepare(*this);
    CopyRequest r;
    r.forced = row.forced;
    r.base = "Kva64";
    r.tempDir = *row.tempDir == '\0' ? stage : temp.Path() / row.tempDir;
    r.targetDir = target;
    fs::path inf;
    fs::path second;
    EXPECT_EQ(CopyDriverFiles(r, &inf, &second), row.result);
    // Checked for failing rows too, since the path is set before the sources are looked for.
    EXPECT_EQ(inf, target / "Kva64.inf");
    EXPECT_TRUE(second.empty());

    std::vector<std::string> expected;
    // Filled with r.tempDir and not stage, because the log shows the folder as the request spells
    // it.
    for (const std::string& line : row.log)
        expected.push_back(Fill(line, r.tempDir, target));
    EXPECT_EQ(Log(), expected);
    // Must stop the test on a mismatch, as the loop below indexes both lists.
    ASSERT_EQ(setup.boxes.size(), row.boxes.size());
    for (size_t i = 0; i < row.boxes.size(); ++i) {
        EXPECT_EQ(setup.boxes[i].text, Fill(row.boxes[i], r.tempDir, target));
        EXPECT_EQ(setup.boxes[i].caption, "KvDrivInstall Error");
    }
    if (*row.targetVersionAfter != '\0') {
        EXPECT_EQ(ReadTextFile(target / "Kva64.inf"), Inf(row.targetVersionAfter));
    }
    // In place, the target folder holds the package and nothing may be deleted from it.
    const bool inPlace = *row.tempDir != '\0';
    if (inPlace)
        EXPECT_TRUE(fs::exists(target / "Kva64.inf"));
    else if (row.stagedKept)
        EXPECT_FALSE(fs::is_empty(stage));
    else
        EXPECT_TRUE(fs::is_empty(stage));
}

// The parameter is an index into Rows(), so a new row is picked up without a change here. Its name
// becomes part of the test name and has to be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Rows, CopyDriverFilesTable, ::testing::Range(0, static_cast<int>(Rows().size())),
                         [](const ::testing::TestParamInfo<int>& i) { return Rows()[static_cast<size_t>(i.param)].name; });

TEST_F(PackageFixture, NetworkPackageCopiesTheExtraFileAndTheSecondInfAndLeavesTheCoInstaller)
{
    WriteTextFile(stage / "KvaNwAp64.inf", Inf("1.2.3.4"));
    // The second INF holds just its own name, with no DriverVer line. That is enough, because
    // versions are read from the base INF alone, and here not even from that, as the target folder
    // is empty.
    for (const char* f : {"KvaNwAp64.sys", "KvaNwAp64.cat", "KvaNwAp64.dll", "KvaNwApM64.inf"})
        WriteTextFile(stage / f, f);
    CopyRequest r{false, "KvaNwAp64", "KvaNwAp64.dll", "KvaNwApM64.inf", true, stage, target};
    fs::path inf;
    fs::path second;
    ASSERT_EQ(CopyDriverFiles(r, &inf, &second), 0);
    EXPECT_EQ(second, target / "KvaNwApM64.inf");
    for (const char* f : {"KvaNwAp64.inf", "KvaNwAp64.sys", "KvaNwAp64.cat", "KvaNwAp64.dll", "KvaNwApM64.inf"})
        EXPECT_TRUE(fs::exists(target / f)) << f;
    // The staging folder has no co-installer either. Without skipCoInstaller the run would have
    // ended with 1603.
    EXPECT_FALSE(fs::exists(target / "WdfCoInstaller01009.dll"));
    EXPECT_TRUE(fs::is_empty(stage));
}

TEST_F(PackageFixture, ACopyNeverWritesThroughALinkAtTheTarget)
{
    Stage("4.30.0.1");
    const fs::path outside = temp.Path() / "outside.txt";
    WriteTextFile(outside, "keep");
    fs::create_symlink(outside, target / "Kva64.cat");
    // Forced, so that the copy takes place whatever the target folder holds.
    CopyRequest r{true, "Kva64", "", "", false, stage, target};
    fs::path inf;
    fs::path second;
    ASSERT_EQ(CopyDriverFiles(r, &inf, &second), 0);
    EXPECT_EQ(ReadTextFile(outside), "keep");
    // The rename has put a regular file in the place of the link. Target and source are then two
    // files, so the staged one can be deleted.
    EXPECT_FALSE(fs::is_symlink(target / "Kva64.cat"));
    EXPECT_EQ(ReadTextFile(target / "Kva64.cat"), "staged Kva64.cat");
}

// Target files that are links to the staged files are the staged files: with the target "not
// newer", deleting the sources would leave the target folder with links to nothing.
TEST_F(PackageFixture, StagedFilesThatTheTargetLinksToAreKept)
{
    Stage("4.30.0.1");
    for (const char* f : {"Kva64.inf", "Kva64.sys", "Kva64.cat"})
        fs::create_symlink(stage / f, target / f);
    WriteTextFile(target / "WdfCoInstaller01009.dll", "old");
    CopyRequest r{false, "Kva64", "", "", false, stage, target};
    fs::path inf;
    fs::path second;
    ASSERT_EQ(CopyDriverFiles(r, &inf, &second), 0);
    std::vector<std::string> expected = {"Driver version in '{S}/Kva64.inf': 4.30.0.1",
                                         "Driver version in '{T}/Kva64.inf': 4.30.0.1",
                                         "'{S}/Kva64.inf' is not newer than '{T}/Kva64.inf'",
                                         "Do NOT copy 'Kva64.inf' and 'Kva64.sys' to '{T}'",
                                         "Keep '{S}/Kva64.inf', the file of '{T}/Kva64.inf'",
                                         "Keep '{S}/Kva64.sys', the file of '{T}/Kva64.sys'",
                                         "Keep '{S}/Kva64.cat', the file of '{T}/Kva64.cat'",
                                         "Delete '{S}/WdfCoInstaller01009.dll'"};
    for (std::string& line : expected)
        line = Fill(line, stage, target);
    EXPECT_EQ(Log(), expected);
    EXPECT_EQ(ReadTextFile(target / "Kva64.inf"), Inf("4.30.0.1"));
    EXPECT_EQ(ReadTextFile(target / "Kva64.sys"), "staged Kva64.sys");
    EXPECT_FALSE(fs::exists(stage / "WdfCoInstaller01009.dll"));
}

struct InfCase {
    const char* name;
    std::string text;
    bool found;
    DriverVer version;
};

TEST_F(PackageFixture, ReadInfDriverVerCases)
{
    // The first piece of 1,023 characters has the name and the comma, 21 characters in all, but
    // blanks after them and no dot. The later pieces do not start with DriverVer, so no version is
    // found although the line holds one.
    const std::string longLine = "DriverVer=10/31/2019," + std::string(5000, ' ') + "1.2.3.4\n";
    // The comment fills five reads, the last of which ends at its newline, so the DriverVer line
    // after it is read from its first column.
    const std::string longComment = "; " + std::string(5000, 'x') + "\nDriverVer=1/1/2020,2.3.4.5\n";
    // A line read in pieces: the piece that begins after 1,023 characters is a line of its own.
    const std::string piece = std::string(1023, ';') + "DriverVer=x,7.8.9.10\n";
    const std::vector<InfCase> cases = {
        {"Plain", "DriverVer=10/31/2019,4.20.1.33\n", true, {4, 20, 1, 33}},
        {"Blanks", "DriverVer = 10/31/2019, 4.20.1.33\r\n", true, {4, 20, 1, 33}},
        {"DateOnlyPassedOver", "DriverVer=10/31/2019,\nDriverVer=10/31/2019,5.6.7.8\n", true, {5, 6, 7, 8}},
        {"LowerCaseNotUsed", "driverver=10/31/2019,1.1.1.1\nDriverVer=1/1/2020,2.2.2.2\n", true, {2, 2, 2, 2}},
        {"NotInFirstColumn", " DriverVer=10/31/2019,1.1.1.1\n", false, {}},
        {"FewerThanThreeDots", "DriverVer=10/31/2019,1.2.3\nDriverVer=x,9.8.7.6\n", true, {9, 8, 7, 6}},
        {"NoComma", "DriverVer=1.2.3.4\n", false, {}},
        {"LastComma", "DriverVer=10/31/2019,1.1.1.1,3.4.5.6\n", true, {3, 4, 5, 6}},
        {"Int32Saturates", "DriverVer=x,99999999999.2.-99999999999.4\n", true, {INT32_MAX, 2, INT32_MIN, 4}},
        {"StopsAtNonDigit", "DriverVer=x,4a.20b.1c.33d\n", true, {4, 20, 1, 33}},
        {"LongLineInPieces", longLine, false, {}},
        {"LongCommentSkipped", longComment, true, {2, 3, 4, 5}},
        {"PieceAfterBuffer", piece, true, {7, 8, 9, 10}},
        {"NoVersion", "[Version]\nSignature=x\n", false, {}},
        {"Empty", "", false, {}},
    };
    for (const InfCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path inf = temp.Path() / (std::string(c.name) + ".inf");
        WriteTextFile(inf, c.text);
        // One setup serves all cases, so boxes from the case before must not be counted.
        setup.boxes.clear();
        DriverVer v;
        ASSERT_EQ(ReadInfDriverVer(inf, &v), c.found);
        if (c.found) {
            EXPECT_EQ(v, c.version);
            EXPECT_TRUE(setup.boxes.empty());
        } else {
            ASSERT_EQ(setup.boxes.size(), 1u);
            EXPECT_EQ(setup.boxes[0].text, "Could not find version number in '" + inf.string() + "'");
        }
    }
    DriverVer v;
    setup.boxes.clear();
    EXPECT_FALSE(ReadInfDriverVer(temp.Path() / "none.inf", &v));
    ASSERT_EQ(setup.boxes.size(), 1u);
    EXPECT_EQ(setup.boxes[0].text, "Can't open '" + (temp.Path() / "none.inf").string() + "' for version check");

    // A pipe in the place of the INF is refused at once rather than waited on.
    const fs::path pipe = temp.Path() / "pipe.inf";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    setup.boxes.clear();
    // Without O_NONBLOCK the open would wait for a writer. With it the open succeeds, and the
    // check for a regular file refuses the pipe, hence the same message as for a missing file.
    EXPECT_FALSE(ReadInfDriverVer(pipe, &v));
    ASSERT_EQ(setup.boxes.size(), 1u);
    EXPECT_EQ(setup.boxes[0].text, "Can't open '" + pipe.string() + "' for version check");
}

TEST(CompareDriverVersion, ComparesSignedNumbersMajorFirst)
{
    struct Case {
        DriverVer a;
        DriverVer b;
        int r;
    } cases[] = {
        {{1, 2, 3, 4}, {1, 2, 3, 4}, 0},
        {{1, 2, 3, 5}, {1, 2, 3, 4}, 1},
        {{1, 2, 3, 4}, {1, 2, 4, 0}, -1},
        {{2, 0, 0, 0}, {1, 99, 99, 99}, 1},
        {{-1, 0, 0, 0}, {0, 0, 0, 0}, -1},
        {{0, -5, 0, 0}, {0, -6, 0, 0}, 1},
        {{INT32_MIN, 0, 0, 0}, {INT32_MAX, 0, 0, 0}, -1},
        {{4, 20, 1, 33}, {4, 20, 1, -33}, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompareDriverVersion(c.a, c.b), c.r);
}

// The steps build on one another: the state in which one leaves the file is the start of the next,
// so their order cannot be changed freely.
TEST_F(PackageFixture, DeleteFileLoggedBranches)
{
    const fs::path f = temp.Path() / "a file.sys";
    auto lines = [&](std::function<void()> prepare) {
        OpenInstallerLog(temp.Path() / "d.txt");
        // The calls share one path, so the file is removed to keep an earlier call's lines out of
        // this result.
        fs::remove(temp.Path() / "d.txt");
        OpenInstallerLog(temp.Path() / "d.txt");
        prepare();
        DeleteFileLogged(f);
        CloseInstallerLog();
        std::vector<std::string> l = ReadLogLines(temp.Path() / "d.txt");
        l.erase(l.begin());
        // Hooks set by prepare last for one call only.
        SetFileCallFaults({});
        return l;
    };
    const std::string p = f.string();
    EXPECT_EQ(lines([] {}), std::vector<std::string>{"Deleting '" + p + "', but file does not exist?!"});

    EXPECT_EQ(lines([&] { WriteTextFile(f, "x"); }), std::vector<std::string>{"Delete '" + p + "'"});
    EXPECT_FALSE(fs::exists(f));

    EXPECT_EQ(lines([&] {
                  WriteTextFile(f, "x");
                  // The file is writable, so the refused delete is not blamed on the attribute and
                  // there is no second try. The file stays for the next step.
                  SetFileCallFaults({[](const fs::path&) { return true; }, {}, {}});
              }),
              (std::vector<std::string>{"Delete '" + p + "'", "Deleting '" + p + "' FAILS"}));
    EXPECT_TRUE(fs::exists(f));

    EXPECT_EQ(lines([&] { SetReadOnly(f, true); }),
              (std::vector<std::string>{"Delete '" + p + "'", "'" + p + "' is read only, remove read-only attribute",
                                        "Delete of '" + p + "' succeeded"}));
    EXPECT_FALSE(fs::exists(f));

    EXPECT_EQ(lines([&] {
                  WriteTextFile(f, "x");
                  // Has to come before the hook is set, since the hook would refuse this call as
                  // well.
                  SetReadOnly(f, true);
                  SetFileCallFaults({{}, [](const fs::path&) { return true; }, {}});
              }),
              (std::vector<std::string>{"Delete '" + p + "'", "'" + p + "' is read only, remove read-only attribute",
                                        "Removing read-only attribute for '" + p + "' FAILS", ""}));
    EXPECT_TRUE(IsReadOnly(f));

    int calls = 0;
    EXPECT_EQ(lines([&] {
                  // The hook answers true for any call and counts them. The file is still
                  // read-only from the step before, so the attribute is removed and a second
                  // delete follows. The count of 2 shows that it is tried once more and no
                  // further.
                  SetFileCallFaults({[&calls](const fs::path&) { return ++calls > 0; }, {}, {}});
              }),
              (std::vector<std::string>{"Delete '" + p + "'", "'" + p + "' is read only, remove read-only attribute",
                                        "Delete of '" + p + "' fails again"}));
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(setup.boxes.empty());
}

}  // namespace
