/*
 * Checks the header parser and writer, the file code table, the flag mapping and the frame lengths
 * against literal expected values. The tests are independent of one another, and most run a table
 * of cases through one function. Header cases are built with the writer and then altered, so
 * parser and writer are exercised together.
 */
#include "frame/KvsdiFormat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <kvapi/KvVidStd.h>

TEST(KvsdiFormat, FileCodesBothWays)
{
    // The file's own order: 14 is 1080P30 and 15 is 1080P29_97, the reverse of the SDK's codes.
    const int expected[27] = {-1, 87, 86, 78, 79, 80, 81, 82, 83, 84, 85, 68, 69, 70,
                              72, 71, 65, 66, 67, 54, 56, 58, 73, 74, 75, 76, 77};
    // Each code goes through both directions, which would also reveal a standard listed twice,
    // since the reverse search returns the first match.
    for (int code = 1; code <= 26; ++code)
    {
        EXPECT_EQ(KvsdiCodeToVidStd(code), expected[code]) << code;
        EXPECT_EQ(VidStdToKvsdiCode(expected[code]), code) << code;
    }
    // The codes just outside the range on both sides, plus the largest value that a header byte
    // can hold.
    for (int code : {-1, 0, 27, 0xFF})
        EXPECT_EQ(KvsdiCodeToVidStd(code), -1) << code;
    // Standard -1 is here because the table's unused entry 0 holds that value and must not be
    // found; 88 is one above the largest standard in the table.
    for (int vidStd : {-1, KVAPI_VIDSTD_2160P50, KVAPI_VIDSTD_1080P50B, KVAPI_VIDSTD_2160P25, 88, 1000})
        EXPECT_EQ(VidStdToKvsdiCode(vidStd), -1) << vidStd;
}

TEST(KvsdiFormat, HeadersParse)
{
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        KvsdiHeaderStatus status;
        int version, code, flags;
        uint32_t frameSize, count;
    };
    // Writes a full version-1 header whatever version is asked for, and patches the version byte
    // afterwards. A version-0 case therefore has real values in bytes 16 to 23, which the parser
    // has to ignore.
    auto header = [](uint8_t version, uint8_t code, uint16_t flags, uint32_t size, uint32_t count) {
        std::vector<uint8_t> b(24);
        KvsdiHeader h;
        h.version = 1;
        h.fileCode = code;
        h.flags = flags;
        h.frameSize = size;
        h.frameCount = count;
        WriteKvsdiHeader(h, b.data());
        b[12] = version;
        return b;
    };
    std::vector<uint8_t> badMagic = header(1, 16, 0x101, 0, 0);
    badMagic[0] = 'v';
    std::vector<uint8_t> v0 = header(0, 1, 0x181, 1234, 99);
    // Failed cases expect the defaults of KvsdiHeader (version 1, code -1, the rest 0), which
    // shows that the parser resets its output before it checks anything.
    Case cases[] = {
        {"v1", header(1, 16, 0x101, 5529600, 25), KvsdiHeaderStatus::Ok, 1, 16, 0x101, 5529600, 25},
        {"v0 ignores bytes 16-23", v0, KvsdiHeaderStatus::Ok, 0, 1, 0x181, 0, 0},
        {"v0 alone", std::vector<uint8_t>(v0.begin(), v0.begin() + 16), KvsdiHeaderStatus::Ok, 0, 1, 0x181, 0, 0},
        {"v2", header(2, 16, 0x101, 0, 0), KvsdiHeaderStatus::BadVersion, 1, -1, 0, 0, 0},
        {"magic", badMagic, KvsdiHeaderStatus::BadMagic, 1, -1, 0, 0, 0},
        {"short v1", std::vector<uint8_t>(v0.begin(), v0.begin() + 15), KvsdiHeaderStatus::Short, 1, -1, 0, 0, 0},
        {"code 0xFF", header(1, 0xFF, 0x101, 0, 0), KvsdiHeaderStatus::Ok, 1, 0xFF, 0x101, 0, 0},
    };
    // Passes the 16-byte minimum but is one byte short of 24, so it reaches the second size check.
    // Only its status is tested below.
    Case shortV1{"v1 of 23 bytes", header(1, 16, 0x101, 0, 0), KvsdiHeaderStatus::Short, 1, 16, 0x101, 0, 0};
    shortV1.bytes.resize(23);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        KvsdiHeader h;
        // An assertion, not an expectation: after a wrong status the field comparisons would say
        // nothing useful.
        ASSERT_EQ(ParseKvsdiHeader(c.bytes.data(), c.bytes.size(), h), c.status);
        EXPECT_EQ(h.version, c.version);
        EXPECT_EQ(h.fileCode, c.code);
        EXPECT_EQ(h.flags, c.flags);
        EXPECT_EQ(h.frameSize, c.frameSize);
        EXPECT_EQ(h.frameCount, c.count);
    }
    KvsdiHeader h;
    EXPECT_EQ(ParseKvsdiHeader(shortV1.bytes.data(), shortV1.bytes.size(), h), KvsdiHeaderStatus::Short);
}

TEST(KvsdiFormat, FlagsMapOntoConverterFormats)
{
    struct Case
    {
        int flags, vidStd, format;
    } cases[] = {
        {0x001, KVAPI_VIDSTD_625I50, KVAPI_SDIFMT_FULL | KVAPI_SDIFMT_8BIT | KVAPI_SDIFMT_625},
        {0x081, KVAPI_VIDSTD_525I59_94, KVAPI_SDIFMT_FULL | KVAPI_SDIFMT_10BIT | KVAPI_SDIFMT_525},
        {0x181, KVAPI_VIDSTD_625I50, KVAPI_SDIFMT_FULL | KVAPI_SDIFMT_16BIT | KVAPI_SDIFMT_625}, // 16-bit wins
        {0x302, KVAPI_VIDSTD_625I50, KVAPI_SDIFMT_ACTIVE | KVAPI_SDIFMT_16BIT | KVAPI_SDIFMT_625},
        {0x003, KVAPI_VIDSTD_1080I50, KVAPI_SDIFMT_ACTIVE | KVAPI_SDIFMT_8BIT},
        {0x101, KVAPI_VIDSTD_1080I50, KVAPI_SDIFMT_FULL | KVAPI_SDIFMT_16BIT},
    };
    // The 1080-line cases expect no line-standard bit, since only 525 and 625 lines have one.
    for (const Case& c : cases)
        EXPECT_EQ(KvsdiFlagsToFormat(c.flags, c.vidStd), c.format) << std::hex << c.flags;
    EXPECT_EQ(KvsdiFormatToFlags(KVAPI_SDIFMT_FULL | KVAPI_SDIFMT_10BIT, false), 0x81);
    // The 625-line bit has no counterpart in the file flags and drops out: 0x002 for active, 0x100
    // for 16-bit and 0x200 for compressed give 0x302.
    EXPECT_EQ(KvsdiFormatToFlags(KVAPI_SDIFMT_ACTIVE | KVAPI_SDIFMT_16BIT | KVAPI_SDIFMT_625, true), 0x302);
    EXPECT_EQ(KvsdiFormatToFlags(KVAPI_SDIFMT_FULL | KVAPI_SDIFMT_8BIT, false), 0x01);
}

TEST(KvsdiFormat, FrameLengths)
{
    struct Case
    {
        int vidStd, flags, bytes;
    } cases[] = {
        {KVAPI_VIDSTD_625I50, 0x001, 1080000},  {KVAPI_VIDSTD_625I50, 0x081, 1350000},
        {KVAPI_VIDSTD_625I50, 0x101, 2160000},  {KVAPI_VIDSTD_525I59_94, 0x001, 900904},
        {KVAPI_VIDSTD_525I59_94, 0x081, 1126128}, {KVAPI_VIDSTD_525I59_94, 0x101, 1801800},
        {KVAPI_VIDSTD_1080I50, 0x101, 2640 * 2 * 1125 * 2}, {KVAPI_VIDSTD_720P60, 0x081, 3093752},
        {-1, 0x101, 0},
    };
    // 720P60 shows the rounding in 10-bit: 2,475,000 symbols take 3,093,750 bytes, rounded up to
    // 3,093,752. Standard -1 has no properties and gives 0.
    for (const Case& c : cases)
        EXPECT_EQ(KvsdiFrameLength(c.vidStd, c.flags), c.bytes) << c.vidStd << " " << c.flags;
}
