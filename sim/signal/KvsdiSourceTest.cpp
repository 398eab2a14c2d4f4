/*
 * Checks the source against recordings that the tests write into the temporary directory. Good
 * recordings are compared word for word with the output of a second generator, which must repeat
 * the frames the writer stored. Bad ones are made by patching or cutting the bytes of a good file,
 * and each must fail in Open with its path and reason. The last two tests cover what happens after
 * opening: a file that shrinks, and several threads that share one source.
 */
#include "signal/KvsdiSource.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "frame/SdiPayloadId.h"
#include "signal/KvsdiRecording.h"
#include "signal/SdiSignalGenerator.h"

namespace {

// The process id keeps test processes that run at the same time from overwriting each other's
// files.
std::string TempPath(const std::string& name)
{
    return testing::TempDir() + "kvsdi-source-" + std::to_string(::getpid()) + "-" + name;
}

std::vector<uint8_t> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Truncation matters because the bad-file test reuses one path: a short case must not keep the
// tail of the longer one before it. The stream is closed on return, so the bytes can be read back
// at once.
void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Every width and form the file format has: the source gives the generator's frames word for word
// (8-bit files keep their 8 most significant bits), in order and looped, with the payload identifier
// the frames carry.
TEST(KvsdiSource, DeliversTheRecordedFramesLooped)
{
    struct Row {
        int vidStd, bits;
        bool compressed;
        int version;
        bool count;
    };
    // Covers the three widths, plain and compressed, header versions 0 and 1, and files with and
    // without a frame count.
    const Row rows[] = {
        {KVAPI_VIDSTD_625I50, 10, false, 1, true},
        {KVAPI_VIDSTD_525I59_94, 16, false, 0, false},
        {KVAPI_VIDSTD_720P50, 8, false, 1, false},
        {KVAPI_VIDSTD_625I50, 10, true, 1, false},
        {KVAPI_VIDSTD_525I59_94, 8, true, 1, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(KvapiVidStd2Str(row.vidStd)) + " " + std::to_string(row.bits) + "-bit" +
                     (row.compressed ? " compressed" : ""));
        KvsdiRecordingOptions o;
        o.vidStd = row.vidStd;
        o.frames = 3;
        o.bits = row.bits;
        o.compressed = row.compressed;
        o.version = row.version;
        o.count = row.count;
        const std::string path = TempPath("good.kvsdi");
        std::string error;
        ASSERT_TRUE(WriteKvsdiRecording(path, o, error)) << error;
        auto source = KvsdiSource::Open(path, error);
        ASSERT_NE(source, nullptr) << error;
        EXPECT_EQ(source->VidStd(), row.vidStd);
        EXPECT_EQ(source->FrameCount(), 3);
        // An 8-bit recording loses the identifier's parity bits: no packet is recognised.
        EXPECT_EQ(source->PayloadId(0), row.bits == 8 ? 0u : VidStd2PayloadId(row.vidStd, 0, 0, false));

        // Starts afresh, so its first three frames are the ones the writer got from its own
        // generator.
        SdiSignalGenerator gen(row.vidStd);
        std::vector<std::vector<uint16_t>> expected(3);
        for (auto& words : expected) {
            ASSERT_EQ(gen.NextFrame(words), KVAPI_OK);
            // Clears the two lowest bits, which 8-bit storage drops: 0x3FF becomes 0x3FC.
            if (row.bits == 8)
                for (uint16_t& w : words)
                    w &= 0x3FC;
        }
        // 0 to 2 are decoded from the file; 3 and 7 wrap round to frames 0 and 1. Three frames fit
        // in the recent list, so 3, 7 and the last 1 are served from there.
        for (int64_t index : {0, 1, 2, 3, 7, 1}) {
            auto frame = source->Frame(index, 0);
            ASSERT_NE(frame, nullptr) << index;
            EXPECT_EQ(frame->m_Number, index % 3);
            EXPECT_TRUE(frame->Words() == expected[static_cast<size_t>(index % 3)]) << "frame " << index;
        }
        // The recording feeds link 0 only, and the schedule has no frames before 0.
        EXPECT_EQ(source->Frame(0, 1), nullptr);
        EXPECT_EQ(source->Frame(-1, 0), nullptr);
        std::filesystem::remove(path);
    }
}

// A file that cannot feed an input is refused when opened, with its path and the reason.
TEST(KvsdiSource, BadFilesAreRefusedWithTheReason)
{
    KvsdiRecordingOptions o;
    o.vidStd = KVAPI_VIDSTD_625I50;
    o.frames = 2;
    o.bits = 10;
    // The count is needed by the row that cuts a counted file, and is zeroed again by the rows
    // that need a file without one.
    o.count = true;
    const std::string goodPath = TempPath("base.kvsdi");
    std::string error;
    ASSERT_TRUE(WriteKvsdiRecording(goodPath, o, error)) << error;
    const std::vector<uint8_t> good = ReadAll(goodPath);
    o.compressed = true;
    // Without a count the decoding loop runs to the end of the file, so a shortened last frame is
    // still tried and fails to decode.
    o.count = false;
    ASSERT_TRUE(WriteKvsdiRecording(goodPath, o, error)) << error;
    const std::vector<uint8_t> packed = ReadAll(goodPath);
    std::filesystem::remove(goodPath);
    // Makes sure there is enough to patch and to cut; `cut` would wrap round if asked for more
    // bytes than there are.
    ASSERT_GT(good.size(), 1000u);

    // Works on a copy, so `good` stays intact for the next row. Bytes that would fall behind the
    // end are dropped.
    auto with = [](std::vector<uint8_t> b, size_t at, std::vector<uint8_t> bytes) {
        for (size_t i = 0; i < bytes.size() && at + i < b.size(); ++i)
            b[at + i] = bytes[i];
        return b;
    };
    auto cut = [](std::vector<uint8_t> b, size_t n) {
        b.resize(b.size() - n);
        return b;
    };
    std::vector<uint8_t> garbage = good;
    // The header and the file size stay right, so the checks before the first frame pass. Filled
    // with 0x55, each 10-bit word reads 0x155, whose top 8 bits are 0x55 and not the 0xFF of a
    // timing reference.
    std::fill(garbage.begin() + 24, garbage.end(), 0x55);
    struct Row {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* reason;
    };
    // Offsets are those of the header: version at byte 12, standard code at 13, flags from 14,
    // frame count at 20. Each row breaks one thing and keeps the earlier checks passing, so that
    // the reason it names is the one reached.
    const Row rows[] = {
        {"empty", {}, "truncated: shorter than the recording header"},
        {"not a recording", with(good, 0, {'R', 'I', 'F', 'F'}), "not a KVSDI recording"},
        {"version", with(good, 12, {7}), "unknown KVSDI version 7"},
        {"standard code", with(good, 13, {200}), "unknown video standard code 200"},
        {"active lines", with(good, 14, {0x82}), "active lines only"},
        {"compressed HD", with(with(good, 13, {16}), 15, {0x02}), "compressed frames of a standard other"},
        {"fewer frames than counted", cut(good, 100), "truncated: the header gives 2 frames, the file holds 1"},
        {"last frame cut short", cut(with(good, 20, {0, 0, 0, 0}), 100), "bytes after the last whole frame"},
        {"no frame", with(std::vector<uint8_t>(good.begin(), good.begin() + 24), 20, {0, 0, 0, 0}), "holds no frame"},
        {"compressed frame cut short", cut(packed, 64), "cannot be decoded"},
        {"no timing reference", garbage, "does not start with a timing reference"},
    };
    const std::string path = TempPath("bad.kvsdi");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WriteAll(path, row.bytes);
        error.clear();
        EXPECT_EQ(KvsdiSource::Open(path, error), nullptr);
        EXPECT_NE(error.find(path), std::string::npos) << error;
        EXPECT_NE(error.find(row.reason), std::string::npos) << error;
    }
    std::filesystem::remove(path);
    // The same path once more, now that nothing is there.
    EXPECT_EQ(KvsdiSource::Open(path, error), nullptr);
    EXPECT_NE(error.find("cannot be opened"), std::string::npos) << error;
    // A directory, and a FIFO nobody writes (opening it must not wait for a writer).
    const std::string fifo = TempPath("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& other : {testing::TempDir(), fifo}) {
        EXPECT_EQ(KvsdiSource::Open(other, error), nullptr);
        EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
    }
    std::filesystem::remove(fifo);
}

// A recording cut short after it was checked gives no frame there (the input reads an unwritten
// buffer), counted, never a read past the file.
TEST(KvsdiSource, AFileCutAfterOpeningIsCountedNotRead)
{
    KvsdiRecordingOptions o;
    o.vidStd = KVAPI_VIDSTD_625I50;
    o.frames = 3;
    const std::string path = TempPath("shrinks.kvsdi");
    std::string error;
    ASSERT_TRUE(WriteKvsdiRecording(path, o, error)) << error;
    auto source = KvsdiSource::Open(path, error);
    ASSERT_NE(source, nullptr) << error;
    // Half of three frames leaves frame 0 whole and ends before frame 2 starts, at about two
    // thirds of the file. The open descriptor still refers to this file and sees its new size.
    std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
    // Open read frame 0 but did not put it in the recent list, so this is a real read from the
    // shortened file.
    EXPECT_NE(source->Frame(0, 0), nullptr);
    EXPECT_EQ(source->Frame(2, 0), nullptr);
    // Only the failed request counts; the good one before it adds nothing.
    EXPECT_EQ(source->ReadErrors(), 1);
    std::filesystem::remove(path);
}

// Four ports' transfers ask for frames at once: each gets the recording's frame, decoded or cached.
TEST(KvsdiSource, FramesAskedFromSeveralThreadsAreTheRecordedOnes)
{
    KvsdiRecordingOptions o;
    o.vidStd = KVAPI_VIDSTD_625I50;
    o.frames = 12;  // more than the source keeps decoded
    o.bits = 10;
    o.compressed = true;
    const std::string path = TempPath("threads.kvsdi");
    std::string error;
    ASSERT_TRUE(WriteKvsdiRecording(path, o, error)) << error;
    auto source = KvsdiSource::Open(path, error);
    ASSERT_NE(source, nullptr) << error;
    SdiSignalGenerator gen(o.vidStd);
    std::vector<std::vector<uint16_t>> expected(12);
    for (auto& words : expected)
        ASSERT_EQ(gen.NextFrame(words), KVAPI_OK);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int64_t i = 0; i < 30; ++i) {
                // Each thread walks at its own pace, so hits, evictions and repeated decoding mix.
                // Thread 3 takes steps of 4: at i = 9 it asks for index 36, which is frame 0 of
                // the 12, and at i = 10 it starts again at 0.
                const int64_t index = (i * (t + 1)) % 40;
                auto frame = source->Frame(index, 0);
                // m_Words can be compared directly because this source makes frames without a
                // base, so it holds the whole raster.
                if (frame == nullptr || frame->m_Words != expected[static_cast<size_t>(index % 12)])
                    ++wrong;
            }
        });
    }
    // Joined before the count is read, as the threads use `source`, `expected` and `wrong` by
    // reference.
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
    std::filesystem::remove(path);
}

}  // namespace
