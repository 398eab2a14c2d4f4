/*
 * Checks the .kvsdi reader against small recordings written to a temporary directory. Each test
 * builds a file image in memory from a header and constant-valued frames, writes it to disk,
 * points a fresh reader at it and compares what Open, Count or ReadFrame answer. Frame i is filled
 * with i + 1, so a byte read back tells which frame, and so which file offset, the reader used.
 * Playback is tested with uncompressed frames; the one compressed header is there to be refused.
 */
#include "engine/CReadKvsdi.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include <kvapi/KvVidStd.h>

#include "frame/KvsdiFormat.h"

using MxExamples::CReadKvsdi;

namespace {

// Owns one directory for a test and removes it with its contents at scope end. Tests declare it
// before their readers, so it is destroyed after them and the files are closed by then.
class TempDir
{
public:
    TempDir()
    {
        // mkdtemp writes the final name over the X characters, so the pattern must be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/kvsdi_test_XXXXXX";
        m_Path = ::mkdtemp(pattern);
    }
    ~TempDir() { std::system(("rm -rf '" + m_Path + "'").c_str()); }
    std::string File(const std::string& name) const { return m_Path + "/" + name; }

private:
    std::string m_Path;
};

// Every byte becomes one UTF-16 unit, which is correct for ASCII only; the temporary paths used
// here are ASCII.
std::u16string Wide(const std::string& s)
{
    return std::u16string(s.begin(), s.end());
}

// Mode "wb" truncates, so the cases of a test can reuse one file name. The assertion returns from
// this helper only; the calling test carries on.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Serialises a version 1 header and then patches byte 12, which lets a test ask for any version
// number, such as the refused 2.
std::vector<uint8_t> Header(int version, int code, int flags, uint32_t size, uint32_t count)
{
    std::vector<uint8_t> b(24, 0);
    KvsdiHeader h;
    h.version = 1;
    h.fileCode = code;
    h.flags = flags;
    h.frameSize = size;
    h.frameCount = count;
    WriteKvsdiHeader(h, b.data());
    b[12] = static_cast<uint8_t>(version);
    // Version 0 has a 16-byte header: the last 8 bytes are cut off, and frame data starts at
    // offset 16 instead of 24.
    if (version == 0)
        b.resize(16);
    return b;
}

// A recording of distinguishable frames: frame i filled with the byte i + 1.
std::vector<uint8_t> Recording(int version, int code, int flags, int frames, uint32_t size = 0, uint32_t count = 0)
{
    std::vector<uint8_t> bytes = Header(version, code, flags, size, count);
    // For the unknown codes 0 and 0xFF the callers ask for no frames, so the length found here is
    // not used.
    const int n = KvsdiFrameLength(KvsdiCodeToVidStd(code), flags);
    for (int i = 0; i < frames; ++i)
        bytes.insert(bytes.end(), static_cast<size_t>(n), static_cast<uint8_t>(i + 1));
    return bytes;
}

} // namespace

TEST(CReadKvsdi, OpenAnswers)
{
    TempDir dir;
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        int answer;
    };
    std::vector<uint8_t> magic = Recording(1, 16, 0x101, 1);
    magic[3] = 'X';
    std::vector<uint8_t> shortFile = Recording(1, 16, 0x101, 1);
    // One byte below the 24 that Open needs, although the header began as a valid one.
    shortFile.resize(23);
    const Case cases[] = {
        {"v1 1080i50", Recording(1, 16, 0x101, 1), KVAPI_VIDSTD_1080I50},
        {"v0 625", Recording(0, 1, 0x001, 1), KVAPI_VIDSTD_625I50},
        {"version 2", Recording(2, 16, 0x101, 1), CReadKvsdi::kOpenInvalid},
        {"magic", magic, CReadKvsdi::kOpenInvalid},
        {"23 bytes", shortFile, CReadKvsdi::kOpenShort},
        {"code 0", Recording(1, 0, 0x101, 0), CReadKvsdi::kOpenInvalid},
        {"code 0xFF", Recording(1, 0xFF, 0x101, 0), CReadKvsdi::kOpenInvalid},
        {"compressed HD", Header(1, 16, 0x301, 0, 0), CReadKvsdi::kOpenInvalid},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        WriteBytes(dir.File("f.kvsdi"), c.bytes);
        CReadKvsdi reader;
        int logged = 0;
        reader.SetLog([&](const std::string&) { ++logged; });
        reader.SetPath(Wide(dir.File("f.kvsdi")));
        EXPECT_EQ(reader.Open(), c.answer);
        // Refusals are 0, 1 and 2, and the accepted cases expect standards from 54 up, so this
        // branch runs for refused files alone.
        if (c.answer < 54)
        {
            EXPECT_FALSE(reader.LastError().empty());
            int bytes = 0, delivered = 0;
            for (int i = 0; i < 5; ++i)
                EXPECT_EQ(reader.ReadFrame(bytes, delivered, -1), nullptr);
            EXPECT_EQ(logged, 1); // once per file, not on every retry
        }
    }
    CReadKvsdi missing;
    missing.SetLog(nullptr);
    missing.SetPath(Wide(dir.File("missing.kvsdi")));
    EXPECT_EQ(missing.Open(), CReadKvsdi::kOpenFailed);
}

// The count must follow the computed frame length and the real file size, with the header's count
// only able to lower it. In the second case the header claims 100 frames of 1,000,000 bytes, but
// the file holds 50 of 1,080,000, so 50 is right; dividing by the header's size would give 54.
TEST(CReadKvsdi, CountsNeverExceedTheFile)
{
    TempDir dir;
    const int n = KvsdiFrameLength(KVAPI_VIDSTD_625I50, 0x001);
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        int64_t count;
    } cases[] = {
        {"writer's zeros play to the end", Recording(1, 1, 0x001, 3), 3},
        {"size 1,000,000 x 100 in 50 frames", Recording(1, 1, 0x001, 50, 1000000, 100), 50},
        {"frame size 0 with a huge count", Recording(1, 1, 0x001, 2, 0, 0xFFFFFFFF), 2},
        {"a smaller count holds", Recording(1, 1, 0x001, 4, static_cast<uint32_t>(n), 2), 2},
        {"version 0 frame data is no count", Recording(0, 1, 0x001, 2), 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        WriteBytes(dir.File("c.kvsdi"), c.bytes);
        CReadKvsdi reader;
        reader.SetLog(nullptr);
        reader.SetPath(Wide(dir.File("c.kvsdi")));
        ASSERT_EQ(reader.Open(), KVAPI_VIDSTD_625I50);
        EXPECT_EQ(reader.Count(), c.count);
    }
}

TEST(CReadKvsdi, PlaysLoopsAndReportsDelivery)
{
    TempDir dir;
    for (int version : {0, 1})
    {
        SCOPED_TRACE(version);
        WriteBytes(dir.File("p.kvsdi"), Recording(version, 1, 0x001, 3));
        CReadKvsdi reader;
        reader.SetLog(nullptr);
        reader.SetPath(Wide(dir.File("p.kvsdi")));
        int bytes = 0, delivered = 0;
        for (int pass = 0; pass < 2; ++pass)
        {
            for (int i = 0; i < 3; ++i)
            {
                uint8_t* f = reader.ReadFrame(bytes, delivered, -1);
                ASSERT_NE(f, nullptr);
                EXPECT_EQ(bytes, 1080000);
                EXPECT_EQ(f[0], i + 1); // version 0 frames start at offset 16
                EXPECT_EQ(f[bytes - 1], i + 1);
                EXPECT_EQ(delivered, 1);
            }
            EXPECT_EQ(reader.ReadFrame(bytes, delivered, -1), nullptr); // one null, then frame 0
        }
        // From here frames are asked for by index. The sequence 0, 2, 2, 1 must report 1, 1, 0,
        // -1: a jump counts as new, a repeat as 0, and a step back by one as -1.
        ASSERT_NE(reader.ReadFrame(bytes, delivered, 0), nullptr);
        EXPECT_EQ(delivered, 1);
        ASSERT_NE(reader.ReadFrame(bytes, delivered, 2), nullptr);
        EXPECT_EQ(delivered, 1);
        ASSERT_NE(reader.ReadFrame(bytes, delivered, 2), nullptr);
        EXPECT_EQ(delivered, 0);
        uint8_t* f = reader.ReadFrame(bytes, delivered, 1);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(delivered, -1);
        EXPECT_EQ(f[0], 2);
    }
}

TEST(CReadKvsdi, RealignsPacked10BitFrames)
{
    TempDir dir;
    // The shift is the offset of the first timing reference. In the second 625 case the marker is
    // word 2, hence 2 x 4 = 8 bytes. In the last HD case the 0x000FFFFF in word 0 is followed by
    // 0x1 and must be passed over; the pair starting at word 2 counts, again 8 bytes.
    struct Case
    {
        const char* name;
        int code;
        std::vector<uint32_t> words; // at the start of frame 0
        int shift;                   // bytes the frame moves
    } cases[] = {
        {"625 aligned", 1, {0x000003FF}, 0},
        {"625 misaligned", 1, {0x12345678, 0xCAFE, 0x000003FF}, 8},
        {"HD 0x80000000", 16, {0x1, 0x000FFFFF, 0x80000000}, 4},
        {"HD 0x40000000", 16, {0x000FFFFF, 0x1, 0x000FFFFF, 0x40000000}, 8},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Two frames are needed: a realigned frame 0 is still n bytes long, so its last shift
        // bytes come from the start of frame 1.
        std::vector<uint8_t> bytes = Recording(1, c.code, 0x081, 2);
        const int n = KvsdiFrameLength(KvsdiCodeToVidStd(c.code), 0x081);
        std::memcpy(bytes.data() + 24, c.words.data(), c.words.size() * 4);
        WriteBytes(dir.File("r.kvsdi"), bytes);
        CReadKvsdi reader;
        reader.SetLog(nullptr);
        reader.SetPath(Wide(dir.File("r.kvsdi")));
        int got = 0, delivered = 0;
        uint8_t* f = reader.ReadFrame(got, delivered, -1);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(got, n);
        EXPECT_EQ(std::memcmp(f, bytes.data() + 24 + c.shift, static_cast<size_t>(n)), 0);
    }
}
