/*
 * Checks file replacement on a real file system, with a temporary folder that is removed when its
 * test or case ends. After a write the tests look at the result's flags and message, at the
 * content and mode of what stands at the path, and at whether anything was left beside it. The
 * largest test is a table: a case builds what stands at the path, may set up a fault around the
 * write, and checks the outcome. One loop runs them all, each in a fresh folder, so that no case
 * sees another's files.
 */
#include "os/XpReplaceFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <csignal>
#include <functional>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct TempDir
{
    fs::path path;
    TempDir()
    {
        // mkdtemp writes the chosen name over the X's, so this must be an array of its own and not
        // a pointer to a literal.
        char pattern[] = "/tmp/xp_replace_XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~TempDir()
    {
        // The overload with an error code does not throw on a failed removal, as a destructor must
        // not.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    // Counts direct children only, hidden ones included, so a forgotten temporary file with its
    // leading dot raises the number.
    size_t Entries() const { return static_cast<size_t>(std::distance(fs::directory_iterator(path), {})); }
};

// A file that cannot be opened reads as an empty string, so a missing target shows up as a content
// mismatch.
std::string Read(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// A view without the terminating zero; the string must outlive the call that uses it.
std::span<const uint8_t> Bytes(const char* s)
{
    return {reinterpret_cast<const uint8_t*>(s), std::strlen(s)};
}

TEST(XpReplaceFile, WritesThePartsInOrderAndReplacesTheTarget)
{
    TempDir dir;
    const std::string target = (dir.path / "f.bin").string();
    // The unnamed stream closes at the end of the statement, so the content is on file before the
    // next step. Its 26 characters outnumber the 9 of the new content, so a tail left standing
    // would be noticed.
    std::ofstream(target) << "old content that is longer";
    // The replaced file keeps this mode, whatever the umask.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    // The second round replaces what the first one left, so the mode has to survive twice.
    for (bool durable : {false, true})
    {
        // The empty part in the middle must add nothing and must not end the writing early.
        const XpReplaceFileResult r = XpReplaceFile(target, {Bytes("head"), {}, Bytes("-body")}, durable);
        ASSERT_TRUE(r.ok) << r.Reason(target);
        EXPECT_EQ(r.Reason(target), "");
        EXPECT_EQ(Read(target), "head-body");
        EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
        EXPECT_EQ(dir.Entries(), 1u); // nothing left beside it
    }
}

// A failure leaves an existing target untouched and nothing beside it, and says which step failed.
TEST(XpReplaceFile, FailuresLeaveTheTargetAsItWas)
{
    TempDir dir;
    const fs::path folder = dir.path / "folder";
    fs::create_directory(folder);
    const XpReplaceFileResult renamed = XpReplaceFile(folder.string(), {Bytes("x")}, false);
    EXPECT_FALSE(renamed.ok);
    EXPECT_FALSE(renamed.created); // a folder is not replaced: nothing is made for it
    EXPECT_EQ(renamed.error, EISDIR);
    // For a path of the wrong kind the message says "replace", since neither creating nor writing
    // was tried.
    EXPECT_EQ(renamed.Reason("T").rfind("replace T: ", 0), 0u);
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(dir.Entries(), 1u);

    // The missing parent is passed over while links are followed and reported when the temporary
    // file cannot be created, so the message says "create".
    const XpReplaceFileResult missing = XpReplaceFile((dir.path / "no" / "f").string(), {Bytes("x")}, false);
    EXPECT_FALSE(missing.ok);
    EXPECT_FALSE(missing.created);
    EXPECT_EQ(missing.error, ENOENT);
    EXPECT_EQ(missing.Reason("T").rfind("create T: ", 0), 0u);
}

// What stands at the path decides what is written where: a link is followed and stays a link, a
// path that is not a regular file is refused and left alone, a private file stays private, a new
// file takes the umask, and a failed write loses nothing.
TEST(XpReplaceFile, EachKindOfPathGetsItsAnswerAndNothingIsLost)
{
    struct Umask
    {
        // The umask belongs to the whole process, so the destructor puts the old one back even
        // when a failed ASSERT leaves the test early.
        mode_t old = ::umask(027);
        ~Umask() { ::umask(old); }
    } umaskForTheTest;
    const std::string content = "new content of the file";
    struct Case
    {
        const char* name;
        // Makes what stands at the path; answers the path to write.
        std::function<std::string(const fs::path&)> make;
        // Checks the folder after the write.
        std::function<void(const fs::path&, const std::string&, const XpReplaceFileResult&)> check;
        // Empty functions as defaults let a case leave both out; calling a std::function that
        // holds nothing would throw.
        std::function<void()> during = [] {}; // around the write: set up and undo a stand-in fault
        std::function<void()> after = [] {};
    };
    const auto perms = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; };
    // Builds the check for a path that must be left alone: the answer is a refusal, and the thing
    // named by at is still of its kind. The inner function outlives this call, so it captures by
    // value. Its lstat would show a link put in the thing's place as a link.
    const auto refused = [](const fs::path& at, bool (*kind)(const struct stat&)) {
        return [at, kind](const fs::path& d, const std::string& path, const XpReplaceFileResult& r) {
            EXPECT_FALSE(r.ok);
            EXPECT_TRUE(r.not_regular);
            EXPECT_FALSE(r.created);
            EXPECT_NE(r.Reason(path).find("not a regular file"), std::string::npos) << r.Reason(path);
            struct stat st{};
            ASSERT_EQ(::lstat((d / at).c_str(), &st), 0);
            EXPECT_TRUE(kind(st)) << "replaced";
        };
    };
    const bool root = ::geteuid() == 0;
    // The checks hold references to content and perms, so both must be declared before the table
    // and outlive it.
    const Case cases[] = {
        {"link",
         [](const fs::path& d) {
             std::ofstream(d / "real.bin") << "old";
             // A relative link, which must be resolved from its own folder and not from the
             // current one of the test.
             fs::create_symlink("real.bin", d / "link.bin");
             return (d / "link.bin").string();
         },
         [&](const fs::path& d, const std::string&, const XpReplaceFileResult& r) {
             EXPECT_TRUE(r.ok) << r.Reason("link");
             EXPECT_TRUE(fs::is_symlink(d / "link.bin"));
             EXPECT_EQ(Read(d / "real.bin"), content);
         }},
        {"dangling link",
         [](const fs::path& d) {
             fs::create_directory(d / "sub");
             // The link is absolute and its target does not exist yet. The temporary file has to
             // be made in sub, and a rename onto the unresolved path would have replaced the link
             // itself.
             fs::create_symlink(d / "sub" / "later.bin", d / "link.bin");
             return (d / "link.bin").string();
         },
         [&](const fs::path& d, const std::string&, const XpReplaceFileResult& r) {
             EXPECT_TRUE(r.ok) << r.Reason("dangling link");
             EXPECT_TRUE(fs::is_symlink(d / "link.bin"));
             EXPECT_EQ(Read(d / "sub" / "later.bin"), content);
         }},
        {"FIFO",
         [](const fs::path& d) {
             // Nobody reads this FIFO, so a plain open for writing would hang the test; the
             // refusal has to come from looking at the kind first.
             EXPECT_EQ(::mkfifo((d / "fifo").c_str(), 0600), 0);
             return (d / "fifo").string();
         },
         refused("fifo", [](const struct stat& st) { return S_ISFIFO(st.st_mode); })},
        // A device of the test's own where it may make one; a FIFO stands in for it otherwise.
        {"character device",
         [root](const fs::path& d) {
             if (root)
                 EXPECT_EQ(::mknod((d / "dev").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
             else
                 EXPECT_EQ(::mkfifo((d / "dev").c_str(), 0600), 0);
             return (d / "dev").string();
         },
         refused("dev", [](const struct stat& st) { return S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode); })},
        {"private file",
         [](const fs::path& d) {
             std::ofstream(d / "own.bin") << "old";
             // A file made anew under the test's umask would get 0666 less 027, which is 0640, so
             // finding 0600 afterwards proves that the old mode was carried over.
             fs::permissions(d / "own.bin", fs::perms::owner_read | fs::perms::owner_write);
             return (d / "own.bin").string();
         },
         [&](const fs::path& d, const std::string&, const XpReplaceFileResult& r) {
             EXPECT_TRUE(r.ok) << r.Reason("private file");
             EXPECT_EQ(Read(d / "own.bin"), content);
             EXPECT_EQ(perms(d / "own.bin"), fs::perms::owner_read | fs::perms::owner_write);
         }},
        {"new file",
         [](const fs::path& d) { return (d / "new.bin").string(); },
         [&](const fs::path& d, const std::string&, const XpReplaceFileResult& r) {
             EXPECT_TRUE(r.ok) << r.Reason("new file");
             EXPECT_EQ(Read(d / "new.bin"), content);
             // 0666 less the umask of 027.
             EXPECT_EQ(perms(d / "new.bin"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
         }},
        {"250-byte name",
         [](const fs::path& d) { return (d / std::string(250, 'n')).string(); },
         [&](const fs::path& d, const std::string& path, const XpReplaceFileResult& r) {
             // File names are commonly limited to 255 bytes. The target's 250 plus a 12-character
             // addition would make 262, so the temporary name cannot be built on the target's.
             EXPECT_TRUE(r.ok) << r.Reason(path);
             EXPECT_EQ(Read(d / std::string(250, 'n')), content);
         }},
        // A file size limit of a few bytes stands in for a full disk: the write fails part way.
        {"full disk",
         [](const fs::path& d) {
             std::ofstream(d / "kept.bin") << "old";
             return (d / "kept.bin").string();
         },
         [&](const fs::path& d, const std::string& path, const XpReplaceFileResult& r) {
             EXPECT_FALSE(r.ok);
             // The temporary file was opened before the write failed, hence created and the
             // "write" wording; the rename was not reached, so the old content stands.
             EXPECT_TRUE(r.created);
             EXPECT_EQ(r.error, EFBIG);
             EXPECT_EQ(r.Reason(path).rfind("write ", 0), 0u);
             EXPECT_EQ(Read(d / "kept.bin"), "old");
         },
         [] {
             // Passing the limit raises SIGXFSZ, which by default ends the process; when it is
             // ignored, the write fails with EFBIG instead.
             std::signal(SIGXFSZ, SIG_IGN);
             struct rlimit limit{};
             ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
             // Of the 23 bytes the first write takes 5, and the next one, at the limit, fails.
             // Only the soft limit is lowered, since a lowered hard limit could not be raised
             // again without privilege.
             limit.rlim_cur = 5;
             ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
         },
         [] {
             struct rlimit limit{};
             ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
             limit.rlim_cur = limit.rlim_max;
             ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
             std::signal(SIGXFSZ, SIG_DFL);
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = c.make(dir.path);
        // The fault is process-wide, so it is set up after the case's own files are written and
        // undone before the checks, whose output might hit it too.
        c.during();
        const XpReplaceFileResult r = XpReplaceFile(path, {Bytes(content.c_str())}, false);
        c.after();
        c.check(dir.path, path, r);
        // Nothing is left beside the target.
        for (const auto& e : fs::recursive_directory_iterator(dir.path))
            EXPECT_EQ(e.path().filename().string().rfind(".", 0), std::string::npos) << e.path();
    }
}

} // namespace
