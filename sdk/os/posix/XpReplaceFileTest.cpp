#include "os/XpReplaceFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

struct TempDir
{
    fs::path path;
    TempDir()
    {
        char pattern[] = "/tmp/xp_replace_XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~TempDir()
    {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    size_t Entries() const { return static_cast<size_t>(std::distance(fs::directory_iterator(path), {})); }
};

std::string Read(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

std::span<const uint8_t> Bytes(const char* s)
{
    return {reinterpret_cast<const uint8_t*>(s), std::strlen(s)};
}

TEST(XpReplaceFile, WritesThePartsInOrderAndReplacesTheTarget)
{
    TempDir dir;
    const std::string target = (dir.path / "f.bin").string();
    std::ofstream(target) << "old content that is longer";
    for (bool durable : {false, true})
    {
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
    EXPECT_TRUE(renamed.created);
    EXPECT_EQ(renamed.error, EISDIR);
    EXPECT_EQ(renamed.Reason("T").rfind("write T: ", 0), 0u);
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(dir.Entries(), 1u);

    const XpReplaceFileResult missing = XpReplaceFile((dir.path / "no" / "f").string(), {Bytes("x")}, false);
    EXPECT_FALSE(missing.ok);
    EXPECT_FALSE(missing.created);
    EXPECT_EQ(missing.error, ENOENT);
    EXPECT_EQ(missing.Reason("T").rfind("create T: ", 0), 0u);
}

} // namespace
