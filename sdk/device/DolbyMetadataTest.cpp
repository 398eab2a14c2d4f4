/*
 * Builds metadata streams and captured words with known contents, runs them through
 * ParseDolbyStream, SplitCapturedAnc and ParseCapturedAnc, and compares what comes back. Write
 * makes the usual input and keeps the field values beside the encoded bytes, so a test holds both
 * sides of the comparison. Some tests hand a stream straight to the parser; others first wrap it
 * in packets and packed words, covering the way from capture to record. The later cases narrow to
 * lengths, the leading descriptor word, damaged streams and short segments.
 */
#include "device/DolbyMetadata.h"

#include <gtest/gtest.h>

#include "device/DolbyMetadataTestSupport.h"

namespace {

// Turns a plain array of a record into a vector, so that one EXPECT_EQ compares and prints the
// whole segment. n must not exceed the array's length.
std::vector<int> Fields(const int* fields, size_t n)
{
    return {fields, fields + n};
}

// Every segment type in the first subframe, segment 4 again (as id 6) in the second.
struct WrittenStream {
    std::vector<int> s1, programs, s2, s3, s4, s6;
    Bytes bytes;
};

WrittenStream Write(int seed, int programConfig, int programCount)
{
    WrittenStream w;
    w.s1 = SampleFields(1, seed);
    // Replaces the sample value of the first field, because the parser has to derive the number of
    // programmes from this configuration; programCount must therefore match it.
    w.s1[0] = programConfig;
    for (int p = 0; p < programCount; ++p)
        w.programs.push_back((seed * 13 + p * 29) & 0xFF);
    w.s2 = SampleFields(2, seed + 1);
    w.s3 = SampleFields(3, seed + 2);
    w.s4 = SampleFields(4, seed + 3);
    // The seed differs from that of s4 by one, which shifts each value by 37. As 37 is odd, even
    // the one-bit fields differ, so a leftover of segment 4 shows in the comparison.
    w.s6 = SampleFields(4, seed + 4);
    w.bytes = MetadataStream({Segment(1, Segment1Payload(w.s1, w.programs)), Segment(2, Segment2Payload(w.s2)),
                              Segment(3, Segment3Payload(w.s3)), Segment(4, Segment4Payload(w.s4))},
                             {Segment(6, Segment4Payload(w.s6))});
    return w;
}

TEST(DolbyMetadataTest, EveryFieldReadsBackAsWrittenForEachProgrammeConfiguration)
{
    // Programmes per configuration, as the metadata standard lists them.
    const int counts[24] = {2, 3, 2, 3, 4, 5, 4, 5, 6, 7, 8, 1, 2, 3, 3, 4, 5, 6, 1, 2, 3, 4, 1, 1};
    for (int config = 0; config < 24; ++config) {
        // The configuration doubles as the seed, so the field values change from one round to the
        // next.
        const WrittenStream w = Write(config, config, counts[config]);
        AvDolbyMetadata record;
        ASSERT_EQ(ParseDolbyStream(w.bytes.data(), w.bytes.size(), record), KVAPI_OK) << config;
        EXPECT_TRUE(record.m_HasSegment1 && record.m_HasSegment2 && record.m_HasSegment3 && record.m_HasSegment4);
        EXPECT_EQ(Fields(record.m_Segment1, 11), w.s1) << config;
        EXPECT_EQ(record.m_Programs, w.programs) << config;
        EXPECT_EQ(Fields(record.m_Segment2, 3), w.s2);
        EXPECT_EQ(Fields(record.m_Segment3, 39), w.s3);
        // The second subframe's segment 6 replaces the first's segment 4.
        EXPECT_EQ(Fields(record.m_Segment4, 13), w.s6);
    }
}

TEST(DolbyMetadataTest, StreamsFromCapturedWordsBecomeRecordsPerChannelPair)
{
    // The programme counts 8, 2 and 1 belong to configurations 10, 0 and 11; see the counts table
    // in the test above.
    const WrittenStream programme = Write(1, 10, 8);
    const WrittenStream pair0 = Write(2, 0, 2);
    const WrittenStream pair14 = Write(3, 11, 1);
    std::vector<CapturedPacket> packets = StreamPackets(1, programme.bytes);
    for (const auto& p : StreamPackets(2, pair0.bytes))
        packets.push_back(p);
    for (const auto& p : StreamPackets(9, pair14.bytes))
        packets.push_back(p);
    // A packet of another DID and one with SDID 10 are not metadata.
    packets.push_back({10, {1, 2, 3}});
    Bytes words = PackCapturedAnc(packets);
    const Bytes other = PackCapturedAnc({{1, {0xCF, 0xFC}}});
    Bytes foreign = other;
    // The flag word fills bytes 0 to 3, and the DID sits in the low ten bits of the little-endian
    // word after it, so byte 4 holds its low eight bits.
    foreign[4] = 0x41; // the DID's low byte
    words.insert(words.end(), foreign.begin(), foreign.end());
    ASSERT_LE(words.size(), 4096u);

    std::vector<AvDolbyMetadata> records;
    ParseCapturedAnc(words.data(), static_cast<int>(words.size()), records);
    ASSERT_EQ(records.size(), 3u);
    // -1 marks the programme-wide stream of SDID 1. The pair streams are expected as (SDID - 2) *
    // 2: SDID 2 gives 0 and SDID 9 gives 14.
    EXPECT_EQ(records[0].m_ChannelPair, -1);
    EXPECT_EQ(records[1].m_ChannelPair, 0);
    EXPECT_EQ(records[2].m_ChannelPair, 14);
    EXPECT_EQ(Fields(records[0].m_Segment1, 11), programme.s1);
    EXPECT_EQ(records[0].m_Programs, programme.programs);
    EXPECT_EQ(Fields(records[1].m_Segment3, 39), pair0.s3);
    EXPECT_EQ(Fields(records[2].m_Segment4, 13), pair14.s6);
}

TEST(DolbyMetadataTest, CapturedWordsAreReadOnlyWithinTheReportedLength)
{
    const WrittenStream w = Write(4, 1, 3);
    const Bytes words = PackCapturedAnc(StreamPackets(1, w.bytes));
    std::vector<AvDolbyMetadata> records;
    // One byte short of the last word: that word is not read, so the stream never completes.
    ParseCapturedAnc(words.data(), static_cast<int>(words.size()) - 1, records);
    EXPECT_TRUE(records.empty());
    ParseCapturedAnc(words.data(), static_cast<int>(words.size()), records);
    EXPECT_EQ(records.size(), 1u);
    ParseCapturedAnc(nullptr, 100, records);
    // The vector still held the record of the call before, so finding it empty also shows that a
    // call replaces the list instead of adding to it.
    EXPECT_TRUE(records.empty());
    ParseCapturedAnc(words.data(), -4, records);
    EXPECT_TRUE(records.empty());
}

TEST(DolbyMetadataTest, FirstUserWordIsSkippedUnlessItStartsTheMetadata)
{
    // The stream must fit one packet here, since it is packed without StreamPackets and the
    // packet's count is a single byte; two programmes keep it at 86 bytes.
    const WrittenStream w = Write(5, 2, 2);
    DolbyStreams streams;
    // Without a descriptor the stream's own first byte (0xCF) is kept.
    Bytes words = PackCapturedAnc({{1, w.bytes}});
    SplitCapturedAnc(words.data(), static_cast<int>(words.size()), streams);
    EXPECT_EQ(streams[0], w.bytes);
    // A descriptor of 0 is data and stays.
    words = PackCapturedAnc({{2, {0x00, 0x11}}});
    SplitCapturedAnc(words.data(), static_cast<int>(words.size()), streams);
    EXPECT_EQ(streams[1], (Bytes{0x00, 0x11}));
    words = PackCapturedAnc({{2, {0x7E, 0x11}}});
    SplitCapturedAnc(words.data(), static_cast<int>(words.size()), streams);
    // 0x7E is dropped as a descriptor. The stream held two bytes from the split before, so the
    // single byte also shows that a split starts from empty streams.
    EXPECT_EQ(streams[1], (Bytes{0x11}));
}

TEST(DolbyMetadataTest, EdgeCases)
{
    const Bytes s2 = Segment(2, Segment2Payload({1, 2, 3}));
    const Bytes s4 = Segment(4, Segment4Payload(SampleFields(4, 9)));
    // One damaged or unusual stream with the result and the segment flags it must give. The flags
    // count on failing rows too: what was read before the failure stays in the record.
    struct Row {
        const char* name;
        Bytes stream;
        KVAPI_RESULT expected;
        bool segment2;
        bool segment4;
    } rows[] = {
        {"no second subframe", [&] {
             // The end mark stands where the second subframe's 0x3F 0xF3 should be.
             Bytes b = Subframe(0xCF, 0xFC, {s2});
             b.push_back(0x0A);
             b.push_back(0x0A);
             return b;
         }(),
         KVAPI_E_OUT_OF_SYNC, true, false},
        {"no end mark", [&] {
             Bytes b = MetadataStream({s2}, {s4});
             b.resize(b.size() - 2);
             return b;
         }(),
         KVAPI_E_OUT_OF_SYNC, true, true},
        {"wrong checksum skips that segment only",
         MetadataStream({Segment(2, Segment2Payload({1, 2, 3}), false), s4}, {}), KVAPI_OK, false, true},
        {"segment past the data", [&] {
             Bytes cut = Subframe(0xCF, 0xFC, {s2});
             // Takes off the closing id 0, so that the bytes pushed next are read as the header of
             // another segment.
             cut.pop_back();
             cut.push_back(4);
             cut.push_back(200); // 200 bytes announced, none there
             cut.push_back(1);
             return cut;
         }(),
         KVAPI_E_OUT_OF_SYNC, true, false},
        {"third byte above 15 ends the subframe", MetadataStream({}, {}), KVAPI_OK, false, false},
        {"no id 0 before the end", [&] {
             Bytes b = Subframe(0xCF, 0xFC, {s2});
             // Without the closing id 0 the data ends right after the checksum of segment 2.
             b.pop_back();
             return b;
         }(),
         KVAPI_E_OUT_OF_SYNC, true, false},
        {"empty", {}, KVAPI_E_OUT_OF_SYNC, false, false},
    };
    // The subframe whose third byte is above 15 carries segments that must not be read.
    rows[4].stream = [&] {
        // 16 is the first value above the limit. The row is addressed by its position, so a row
        // inserted before it would make this assignment overwrite another case.
        Bytes b = Subframe(0xCF, 0xFC, {s2}, 16);
        const Bytes second = Subframe(0x3F, 0xF3, {s4}, 200);
        b.insert(b.end(), second.begin(), second.end());
        b.push_back(0x0A);
        b.push_back(0x0A);
        return b;
    }();
    for (const Row& row : rows) {
        AvDolbyMetadata record;
        // For the empty row data() may be null, so the parser has to cope with a null pointer and
        // size 0.
        EXPECT_EQ(ParseDolbyStream(row.stream.data(), row.stream.size(), record), row.expected) << row.name;
        EXPECT_EQ(record.m_HasSegment2, row.segment2) << row.name;
        EXPECT_EQ(record.m_HasSegment4, row.segment4) << row.name;
    }

    // A record whose parse failed is not listed; the other streams still are.
    Bytes bad = Subframe(0xCF, 0xFC, {s2});
    std::vector<CapturedPacket> packets = StreamPackets(1, bad);
    for (const auto& p : StreamPackets(3, MetadataStream({s2}, {s4})))
        packets.push_back(p);
    const Bytes words = PackCapturedAnc(packets);
    std::vector<AvDolbyMetadata> records;
    ParseCapturedAnc(words.data(), static_cast<int>(words.size()), records);
    ASSERT_EQ(records.size(), 1u);
    // SDID 3 gives channel pair (3 - 2) * 2 = 2.
    EXPECT_EQ(records[0].m_ChannelPair, 2);
}

TEST(DolbyMetadataTest, ShortSegmentsReadMinusOneAndShortSegment3IsIgnored)
{
    // Segment 4 with only its first byte: the first field is there, the rest read -1.
    const Bytes s4 = Segment(4, {0xF8});
    // The fields of segment 3 take 125 bits, which is 16 bytes; 15 bytes are one short, and the
    // segment is then ignored as a whole.
    const Bytes s3 = Segment(3, Bytes(15, 0xFF));
    const Bytes stream = MetadataStream({s4, s3}, {});
    AvDolbyMetadata record;
    ASSERT_EQ(ParseDolbyStream(stream.data(), stream.size(), record), KVAPI_OK);
    EXPECT_TRUE(record.m_HasSegment4);
    // 0xF8 is 11111 000 in bits: the first five give 31, and the three left are too few for the
    // next five-bit field, which reads -1.
    EXPECT_EQ(record.m_Segment4[0], 31);
    EXPECT_EQ(record.m_Segment4[1], -1);
    EXPECT_EQ(record.m_Segment4[12], -1);
    EXPECT_FALSE(record.m_HasSegment3);
    // A segment length byte of 0 stands for 256 bytes.
    const Bytes s256 = Segment(5, Bytes(256, 0));
    ASSERT_EQ(s256[1], 0);
    // Segment 2 is found only if the reader steps over all 256 bytes. Taken as length 0, the zeros
    // would pass for a good checksum and a closing id 0, and segment 2 would go unread.
    const Bytes stream2 = MetadataStream({s256, Segment(2, Segment2Payload({4, 5, 6}))}, {});
    AvDolbyMetadata record2;
    ASSERT_EQ(ParseDolbyStream(stream2.data(), stream2.size(), record2), KVAPI_OK);
    EXPECT_EQ(Fields(record2.m_Segment2, 3), (std::vector<int>{4, 5, 6}));
}

} // namespace
