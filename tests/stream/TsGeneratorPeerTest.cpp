// The generated transport stream read by programs that share no code with it: ffprobe (FFmpeg) must
// find the program and its elementary PID, tshark (Wireshark) must find no continuity-counter error.
// Without a tool its test says so and skips; scripts/test installs both. The records the tests' writer
// makes of the stream go through the SDK's converter and must give the generator's packets back.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "channel/RingBuffer.h"
#include "channel/TrpFmtConverter.h"
#include "signal/TrpRecordWriter.h"
#include "signal/TsGenerator.h"

namespace {

namespace fs = std::filesystem;

bool HaveTool(const char* name)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        const size_t end = std::min(dirs.find(':', start), dirs.size());
        const fs::path candidate = fs::path(dirs.substr(start, end - start)) / name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

std::string RunTool(const std::string& command)
{
    std::string out;
    FILE* p = popen((command + " 2>/dev/null").c_str(), "r");
    if (p == nullptr)
        return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

// A file of the test's own, removed at the end.
struct TempFile {
    fs::path path;
    explicit TempFile(const std::string& name)
        : path(fs::temp_directory_path() / ("kv_stream_" + std::to_string(::getpid()) + "_" + name))
    {
    }
    ~TempFile()
    {
        std::error_code ec;
        fs::remove(path, ec);
    }
    void Write(const std::vector<uint8_t>& bytes) const
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
};

// Two seconds of stream.
std::vector<uint8_t> TwoSeconds(const TsGenerator& gen)
{
    const auto count = static_cast<size_t>(gen.Config().bitRate * 2 / 1504);
    return gen.GetPackets(0, count);
}

} // namespace

TEST(TsGeneratorPeer, FfprobeListsProgramAndElementaryPid)
{
    if (!HaveTool("ffprobe"))
        GTEST_SKIP() << "ffprobe (package ffmpeg) is not installed";
    for (bool packets204 : {false, true}) {
        SCOPED_TRACE(packets204 ? "204-byte packets" : "188-byte packets");
        const TsGenerator gen({10000000, 100, packets204});
        TempFile file(packets204 ? "ffprobe204.ts" : "ffprobe188.ts");
        file.Write(TwoSeconds(gen));
        const std::string out = RunTool("ffprobe -v error -show_entries program=program_id:stream=id -of json '" +
                                    file.path.string() + "'");
        const auto json = nlohmann::json::parse(out, nullptr, false);
        ASSERT_FALSE(json.is_discarded()) << out;
        ASSERT_TRUE(json.contains("programs")) << out;
        ASSERT_EQ(json["programs"].size(), 1u) << out;
        const auto& program = json["programs"][0];
        EXPECT_EQ(program.value("program_id", -1), TsGenerator::kProgramNumber);
        ASSERT_EQ(program["streams"].size(), 1u) << out;
        EXPECT_EQ(program["streams"][0].value("id", std::string()), "0x101");
    }
}

TEST(TsGeneratorPeer, TsharkFindsNoContinuityError)
{
    if (!HaveTool("tshark"))
        GTEST_SKIP() << "tshark (package tshark) is not installed";
    // The reader must see a real slip: the same stream with one elementary packet left out.
    struct Row {
        const char* name;
        int64_t rate;
        int nullPerMille;
        bool dropOne;
        bool errors;
    };
    const Row rows[] = {{"10 Mb/s", 10000000, 100, false, false},
                        {"38 Mb/s without nulls", 38000000, 0, false, false},
                        {"one packet left out", 10000000, 100, true, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const TsGenerator gen({row.rate, row.nullPerMille, false});
        std::vector<uint8_t> ts = TwoSeconds(gen);
        if (row.dropOne) {
            uint64_t n = 1000;
            while (gen.KindOf(n) != TsGenerator::Kind::Es)
                n++;
            ts.erase(ts.begin() + static_cast<ptrdiff_t>(n * 188), ts.begin() + static_cast<ptrdiff_t>((n + 1) * 188));
        }
        TempFile file(std::string("tshark_") + (row.dropOne ? "drop" : std::to_string(row.rate)) + ".ts");
        file.Write(ts);
        // The packets tshark read as MPEG-2 transport stream, and those it flagged with a counter error.
        const std::string path = "'" + file.path.string() + "'";
        const std::string all = RunTool("tshark -r " + path + " -T fields -e mp2t.pid | wc -l");
        ASSERT_GE(std::atol(all.c_str()), static_cast<long>(ts.size() / 188)) << all;
        const std::string drops = RunTool("tshark -r " + path + " -Y mp2t.cc.drop -T fields -e mp2t.pid");
        EXPECT_EQ(!drops.empty(), row.errors) << drops;
    }
}

// Records of the stream, handed to the converter in random cuts as a receive pump would, come out in
// mode 17 as the generator's 188-byte packets, whether the records hold 188- or 204-byte packets.
TEST(TsGeneratorPeer, RecordsConvertBackToThePackets)
{
    for (bool packets204 : {false, true}) {
        SCOPED_TRACE(packets204 ? "204-byte packets" : "188-byte packets");
        const TsGenerator gen({38000000, 100, packets204});
        const TsGenerator gen188({38000000, 100, false});
        const size_t count = 20000;
        TrpRecordWriter writer(KvTimeNs(43200, 0), 38000000, 0xFF00);
        const std::vector<uint8_t> records = writer.Records(gen.GetPackets(0, count), gen.PacketSize());
        ASSERT_EQ(records.size(), count * 216);

        TrpFmtConverter conv(10000000000, 250);
        conv.SetRxMode(17);
        RingBuffer ring;
        ASSERT_TRUE(ring.Allocate(8 * 1024 * 1024));
        std::mt19937 rng(7);
        size_t pos = 0;
        while (pos < records.size()) {
            const auto cut = static_cast<int32_t>(std::min<size_t>(rng() % 5000 + 1, records.size() - pos));
            int32_t consumed = 0;
            conv.Convert(records.data() + pos, cut, consumed, &ring);
            ASSERT_FALSE(conv.IsOutOfSync());
            // A pump keeps what was not consumed (a cut record) and hands it over again.
            pos += static_cast<size_t>(consumed);
        }
        std::vector<uint8_t> out(static_cast<size_t>(ring.GetLoad()));
        ring.Read(out.data(), static_cast<int32_t>(out.size()));
        EXPECT_TRUE(out == gen188.GetPackets(0, count));
        int current = -1, latched = -1;
        conv.GetFlags(current, latched);
        EXPECT_EQ(current | latched, 0);
        int32_t rate = 0;
        conv.GetRate(writer.TimeOf(count - 1), rate);
        EXPECT_NEAR(rate, 38000000, 1);
    }
}

// The writer's fault marks take the converter's fault paths: a record not passed on is left out and
// flagged; a bad status loses sync, which the next three good records find again; a skipped counter
// keeps the search from confirming across it.
TEST(TsGeneratorPeer, MarkedRecordsTakeTheConvertersFaultPaths)
{
    const TsGenerator gen({10000000, 0, false});
    const size_t count = 40;
    TrpRecordWriter writer(KvTimeNs(100, 0), 10000000);
    writer.Mark(5, TrpRecordWriter::kNotPassedOn);
    writer.Mark(10, TrpRecordWriter::kBadStatus);
    writer.Mark(20, TrpRecordWriter::kBadStatus);
    writer.Mark(22, TrpRecordWriter::kSkipCounter);
    const std::vector<uint8_t> packets = gen.GetPackets(0, count);
    const std::vector<uint8_t> records = writer.Records(packets, 188);

    TrpFmtConverter conv(10000000000, 250);
    conv.SetRxMode(19);
    RingBuffer ring;
    ASSERT_TRUE(ring.Allocate(1 << 20));
    int32_t consumed = 0;
    conv.Convert(records.data(), static_cast<int32_t>(records.size()), consumed, &ring);
    EXPECT_EQ(consumed, static_cast<int32_t>(records.size()));
    EXPECT_FALSE(conv.IsOutOfSync());

    // 5: not passed on. 10: bad status, sync found again at 11. 20: bad status; 21's counter is not
    // followed by 22's (skipped), so the search confirms from 22 on.
    std::vector<uint8_t> expected;
    for (size_t n = 0; n < count; n++)
        if (n != 5 && n != 10 && n != 20 && n != 21)
            expected.insert(expected.end(), packets.begin() + static_cast<ptrdiff_t>(n * 188),
                            packets.begin() + static_cast<ptrdiff_t>((n + 1) * 188));
    std::vector<uint8_t> out(static_cast<size_t>(ring.GetLoad()));
    ring.Read(out.data(), static_cast<int32_t>(out.size()));
    EXPECT_EQ(out.size(), expected.size());
    EXPECT_TRUE(out == expected);
    int current = -1, latched = -1;
    conv.GetFlags(current, latched);
    EXPECT_EQ(current, 0);
    EXPECT_EQ(latched, TrpFmtConverter::kFlagInvalid);
}
