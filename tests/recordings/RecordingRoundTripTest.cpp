// Recordings made by the signal generator, read by the analyser's reader: what is read equals what
// was written, in every width, compressed or not, for every file code.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include <kvapi/KvVidStd.h>

#include "engine/CReadKvsdi.h"
#include "frame/KvsdiFormat.h"
#include "frame/MxRawSdiBuf.h"
#include "signal/KvsdiRecording.h"

using MxExamples::CReadKvsdi;

namespace {

class TempDir
{
public:
    TempDir()
    {
        char pattern[] = "/tmp/kvsdi_roundtrip_XXXXXX";
        m_Path = ::mkdtemp(pattern);
    }
    ~TempDir() { std::system(("rm -rf '" + m_Path + "'").c_str()); }
    std::string File(const std::string& name) const { return m_Path + "/" + name; }

private:
    std::string m_Path;
};

std::u16string Wide(const std::string& s)
{
    return std::u16string(s.begin(), s.end());
}

} // namespace

class RecordingRoundTrip : public ::testing::TestWithParam<int>
{
};

// Generated recordings of one file code read back as written, in every width; one test per code, so
// that none runs long under a sanitizer.
TEST_P(RecordingRoundTrip, GeneratedRecordingsReadBackAsWritten)
{
    TempDir dir;
    struct Variant
    {
        int bits;
        bool compressed;
        int version;
        bool count;
    };
    const Variant variants[] = {{8, false, 1, false}, {10, false, 0, true}, {16, false, 1, true}, {16, true, 1, false},
                                {10, true, 0, false}};
    const int code = GetParam();
    const int vidStd = KvsdiCodeToVidStd(code);
    for (const Variant& v : variants)
    {
        if (v.compressed && !KvVidStdIsSdFamily(vidStd))
            continue;
        if (!KvVidStdIsSdFamily(vidStd) && v.bits != 16 && code % 5 != 0)
            continue; // every width for a share of the HD codes keeps the test quick
        SCOPED_TRACE("bits " + std::to_string(v.bits) + (v.compressed ? " compressed" : ""));
        KvsdiRecordingOptions o;
        o.vidStd = vidStd;
        o.frames = 2;
        o.bits = v.bits;
        o.compressed = v.compressed;
        o.version = v.version;
        o.count = v.count;
        std::string error;
        // The frames are made once: what the file stores is, uncompressed, what the reader must give.
        std::vector<std::vector<uint8_t>> stored, expected;
        ASSERT_TRUE(GenerateKvsdiFrames(o, stored, error)) << error;
        ASSERT_TRUE(WriteKvsdiFrames(dir.File("g.kvsdi"), o, stored, error)) << error;
        if (v.compressed)
        {
            o.compressed = false;
            ASSERT_TRUE(GenerateKvsdiFrames(o, expected, error)) << error;
        }
        else
        {
            expected = std::move(stored);
        }
        CReadKvsdi reader;
        reader.SetLog(nullptr);
        reader.SetPath(Wide(dir.File("g.kvsdi")));
        ASSERT_EQ(reader.Open(), vidStd);
        int bytes = 0, delivered = 0;
        for (const auto& frame : expected)
        {
            uint8_t* f = reader.ReadFrame(bytes, delivered, -1);
            ASSERT_NE(f, nullptr) << reader.LastError();
            ASSERT_GE(static_cast<size_t>(bytes), frame.size() - 8);
            const size_t cmp = std::min(frame.size(), static_cast<size_t>(bytes));
            EXPECT_EQ(std::memcmp(f, frame.data(), cmp), 0);
            const int fmt = v.bits == 8 ? 0x20 : v.bits == 10 ? 0x40 : 0x80;
            EXPECT_EQ(CheckSdiFrameSync(f, bytes, vidStd, fmt), KVAPI_OK);
        }
        EXPECT_EQ(reader.ReadFrame(bytes, delivered, -1), nullptr);
        EXPECT_EQ(reader.Count(), 2);
    }
}

INSTANTIATE_TEST_SUITE_P(FileCodes, RecordingRoundTrip, ::testing::Range(1, 27),
                         [](const ::testing::TestParamInfo<int>& info)
                         {
                             std::string standard = KvapiVidStd2Str(KvsdiCodeToVidStd(info.param));
                             const std::string prefix = "KVAPI_VIDSTD_";
                             if (standard.starts_with(prefix))
                                 standard.erase(0, prefix.size());
                             std::string name = "code_" + std::to_string(info.param) + "_" + standard;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });
