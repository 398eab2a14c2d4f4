/*
 * Checks the frame store against real files in a temporary folder. The fixture owns the folder,
 * the patterned samples and the buffer that points at them, and Target chooses name and format
 * before each store. One test reads a stored recording back through the file reader, and another
 * makes the final replacement fail and looks at what is left.
 */
#include "engine/StoreKvsdiFrame.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <kvapi/KvVidStd.h>

#include "engine/AnalysisBuffer.h"
#include "engine/CReadKvsdi.h"

namespace {

// A file that cannot be opened gives an empty vector, which fails the size and content comparisons
// below.
std::vector<uint8_t> ReadAll(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

struct StoreFixture
{
    StoreFixture()
    {
        char pattern[] = "/tmp/kvsdi_store_XXXXXX";
        dir = ::mkdtemp(pattern);
        KvapiGetVidStdInfo(KVAPI_VIDSTD_625I50, buffer.video_info);
        samples.resize(static_cast<size_t>(buffer.video_info.m_NumSymsPerFrame));
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<uint16_t>(i * 7 & 0x3FF);
        buffer.samples = samples.data();
        buffer.sample_bytes = static_cast<int32_t>(samples.size() * 2);
    }
    ~StoreFixture() { std::system(("rm -rf '" + dir + "'").c_str()); }
    void Target(const std::string& name, int format)
    {
        // The buffer keeps only a pointer to these characters, so path16 must stay unchanged until
        // the store is done; the next call replaces both.
        path16 = std::u16string(dir.begin(), dir.end()) + u"/" + std::u16string(name.begin(), name.end());
        buffer.store_file = path16.c_str();
        buffer.store_format = format;
    }
    std::string dir;
    std::u16string path16;
    std::vector<uint16_t> samples;
    AnalysisBuffer buffer;
};

} // namespace

TEST(StoreKvsdiFrame, ExtensionRules)
{
    EXPECT_EQ(StorePathFor("/x/frame", 1), "/x/frame.kvsdi");
    EXPECT_EQ(StorePathFor("/x/frame.kvsdi", 1), "/x/frame.kvsdi");
    // Format 2 has bit 0 clear, yet the extension already there wins over adding \".raw\".
    EXPECT_EQ(StorePathFor("/x/FRAME.KVSDI", 2), "/x/FRAME.KVSDI");
    EXPECT_EQ(StorePathFor("/x/frame", 2), "/x/frame.raw");
    EXPECT_EQ(StorePathFor("/x/frame.raw", 2), "/x/frame.raw");
    // With bit 0 set, \".raw\" is no extension of its own but part of the name.
    EXPECT_EQ(StorePathFor("/x/frame.raw", 1), "/x/frame.raw.kvsdi");
}

TEST(StoreKvsdiFrame, StoresAFrameTheReaderPlays)
{
    StoreFixture f;
    // 9 has bit 0 set, which is what brings the header and the extension.
    f.Target("stored", 9);
    const StoreResult r = StoreKvsdiFrame(f.buffer);
    ASSERT_EQ(r.code, 0) << r.message;
    EXPECT_EQ(r.message, "Successfully stored");
    EXPECT_EQ(r.path, f.dir + "/stored.kvsdi");
    MxExamples::CReadKvsdi reader;
    reader.SetLog(nullptr);
    // The store added the extension to its own copy of the path, so path16 still lacks it.
    reader.SetPath(f.path16 + u".kvsdi");
    ASSERT_EQ(reader.Open(), KVAPI_VIDSTD_625I50);
    EXPECT_EQ(reader.Count(), 1); // count 0 in the header: the file's one frame plays
    int bytes = 0, delivered = 0;
    uint8_t* frame = reader.ReadFrame(bytes, delivered, -1);
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(bytes, f.buffer.sample_bytes);
    EXPECT_EQ(std::memcmp(frame, f.samples.data(), static_cast<size_t>(bytes)), 0);

    f.Target("stored.raw", 2);
    ASSERT_EQ(StoreKvsdiFrame(f.buffer).code, 0);
    // A size equal to the sample bytes shows that no header was written.
    EXPECT_EQ(ReadAll(f.dir + "/stored.raw").size(), static_cast<size_t>(f.buffer.sample_bytes));
}

TEST(StoreKvsdiFrame, FailureKeepsTheOldFileAndSaysWhy)
{
    StoreFixture f;
    // A folder in the target's place cannot be replaced by a file: the store fails after writing.
    const std::string target = f.dir + "/keep.kvsdi";
    ASSERT_EQ(::mkdir(target.c_str(), 0700), 0);
    { std::ofstream(target + "/old") << "old"; }
    f.Target("keep.kvsdi", 1);
    const StoreResult r = StoreKvsdiFrame(f.buffer);
    EXPECT_EQ(r.code, -1);
    EXPECT_NE(r.message.find("keep.kvsdi"), std::string::npos);
    EXPECT_NE(r.message, "Successfully stored");
    EXPECT_EQ(ReadAll(target + "/old"), std::vector<uint8_t>({'o', 'l', 'd'}));
    // The -A option counts hidden names too, so the one entry allowed is the keep.kvsdi folder
    // itself.
    EXPECT_EQ(std::system(("test $(ls -A '" + f.dir + "' | wc -l) -eq 1").c_str()), 0); // no temporary left
    // No samples, then no name: both are refused before anything is written.
    f.buffer.sample_bytes = 0;
    EXPECT_EQ(StoreKvsdiFrame(f.buffer).code, -1);
    f.buffer.store_file = nullptr;
    EXPECT_EQ(StoreKvsdiFrame(f.buffer).code, -1);
}
