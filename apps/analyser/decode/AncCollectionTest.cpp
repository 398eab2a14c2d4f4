/*
 * Checks the type table, both collection paths, navigation and dispatch on frames built in memory.
 * RawTestFrame supplies sample words, an AnalysisBuffer and the shown results it publishes to;
 * packets are written at known positions, a scan runs, and records, decoded fields and published
 * copies are compared. The Matrix path reads from a ListedAncFrame and is measured against the raw
 * scan of the same content. Dispatch is observed through spy handlers that replace the registered
 * ones for the length of a test. Several tests scan one buffer repeatedly, so the order of their
 * steps matters.
 */
#include "decode/AncCollection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>

#include <kvapi/KvVidStd.h>

#include "decode/AncDispatch.h"
#include "decode/AncTypeTable.h"
#include "decode/DecodeTestSupport.h"

namespace {

const AncPacketRecord* Find(const AncFrameInfo& info, int did, int sdid)
{
    return FindAncRecord(info, did, sdid);
}

// A frame with the packets an analyser meets: audio control, payload identifier, AFD, captions,
// timecode, teletext and one unregistered DID.
void WriteMixedPackets(RawTestFrame& f)
{
    f.WritePacket(10, 0, 0, 0x41, 0x01, {0x89, 0x0A, 0x20, 0x01});            // payload identifier, HANC
    f.WritePacket(11, 0, 0, 0xE3, 0x01, std::vector<int>(11, 0x111));          // HD audio control, group 1
    f.WritePacket(12, 800, 1, 0x41, 0x05, {0x4C, 0, 0, 0, 0, 0, 0, 0});         // AFD in VANC
    f.WritePacket(13, 800, 1, 0x61, 0x02, {0x8A, 0x94, 0x80});                  // CEA-608
    f.WritePacket(14, 800, 1, 0x61, 0x01, std::vector<int>(20, 0x55));          // CEA-708
    f.WritePacket(14, 900, 1, 0x60, 0x60, std::vector<int>(16, 0x100));         // timecode
    f.WritePacket(15, 800, 1, 0x43, 0x02, std::vector<int>(10, 0x2A));          // OP-47
    f.WritePacket(16, 800, 1, 0x30, 0x01, {1, 2, 3});                           // unregistered
    f.WritePacket(17, 800, 1, 0x61, 0x02, {0x80, 0x80, 0x80});                  // a second 608 packet
}

} // namespace

TEST(AncTypeTable, RowsNamesAndLookup)
{
    ASSERT_EQ(AncTypeTable.size(), 76u);
    // The stored index must equal the row's position, because the type list is compared and sorted
    // by this index.
    for (int i = 0; i < kAncTypeRows; ++i)
        EXPECT_EQ(AncTypeTable[static_cast<size_t>(i)].type_index, i);
    // The last row is an end marker whose DID of -1 cannot equal an 8-bit DID.
    EXPECT_STREQ(AncTypeTable[75].name, "END_COUNT");
    EXPECT_EQ(AncTypeTable[75].did, -1);
    // Three names end in a blank, and the string comparisons in these tests include it, so
    // trimming the table would break them.
    int blanks = 0;
    for (int i = 0; i < kAncTypeRows; ++i)
        blanks += std::string(AncTypeTable[static_cast<size_t>(i)].name).back() == ' ';
    EXPECT_EQ(blanks, 3);
    // Index 0 is both a real row, 0x08/0x08, and the answer for an unknown type, so only the name
    // tells them apart. The 0x41/0x02 case shows that a listed DID with an unlisted SDID is still
    // unknown.
    struct Case
    {
        int did, sdid, index;
        const char* name;
    } cases[] = {{0x41, 0x05, 7, "AFD and BAR Data"},      {0x45, 0x09, 29, "Compressed Audio Metadata"},
                 {0xE7, 0x23, 59, "HDTV Audio Group 1"},   {0xFF, -1, 74, "AES Audio Data Group 1"},
                 {0x61, 0x01, 38, "EIA 708B Closed Caption "}, {0x30, 0x01, 0, "UNKNOWN"},
                 {0x41, 0x02, 0, "UNKNOWN"},               {0x08, 0x08, 0, "MPEG Recoding Data"}};
    for (const Case& c : cases)
    {
        // Starts at a value no case expects, so a lookup that failed to write the index would be
        // noticed.
        int index = -1;
        EXPECT_STREQ(AncTypeName(c.did, c.sdid, index), c.name) << c.did;
        EXPECT_EQ(index, c.index) << c.did;
    }
    // The bare lookup answers -1 when nothing matches, where AncTypeName answers index 0.
    EXPECT_EQ(FindAncType(0x100, 0), -1);
}

TEST(ScanRawFrameAnc, ListsEveryPacketWithPositionsWordsAndDecodes)
{
    RawTestFrame f(KVAPI_VIDSTD_1080I50);
    WriteMixedPackets(f);
    AnalysisBuffer& b = *f.buffer;
    // Statistics entries are made only while logging is on; the entry count at the end of this
    // test needs it.
    b.anc_logging = 1;
    ASSERT_EQ(ScanRawFrameAnc(b), 1);
    const AncFrameInfo& info = b.Anc();
    // Nine packets, but the second 608 packet joins the record of the first.
    EXPECT_EQ(info.packet_count, 8);

    const AncPacketRecord* cc = Find(info, 0x61, 0x02);
    ASSERT_NE(cc, nullptr);
    EXPECT_STREQ(cc->name, "EIA 608 Closed Caption ");
    EXPECT_EQ(cc->type_index, 39);
    EXPECT_EQ(cc->packet_count, 2);
    // first_line stays with the packet that made the record, while last_line follows each repeat.
    EXPECT_EQ(cc->first_line, 13);
    EXPECT_EQ(cc->last_line, 17);
    EXPECT_EQ(cc->space, 2);
    // The raw scan marks its records with link -1, unlike the Matrix path's 0 for a single link.
    EXPECT_EQ(cc->link, -1);
    // The position counts the words of both streams: sample 800 is word 1600, the second stream
    // adds 1, and counting from 1 adds another, giving 1602.
    EXPECT_EQ(cc->sample, 2 * 800 + 1 + 1);
    // Three user words plus the seven words around them.
    EXPECT_EQ(cc->length, 10);
    EXPECT_EQ(cc->words[3] & 0xFF, 0x61);
    // User words start at index 6, behind the three flag words, DID, SDID and data count.
    EXPECT_EQ(cc->words[6], 0x8A);
    EXPECT_EQ(cc->words[8], 0x80);

    const AncPacketRecord* unknown = Find(info, 0x30, 0x01);
    ASSERT_NE(unknown, nullptr);
    EXPECT_STREQ(unknown->name, "UNKNOWN");
    EXPECT_EQ(unknown->type_index, 0);

    const AncPacketRecord* pid = Find(info, 0x41, 0x01);
    ASSERT_NE(pid, nullptr);
    EXPECT_EQ(pid->space, 1);
    // The flag is in the line's first word, and positions count from 1.
    EXPECT_EQ(pid->sample, 1);

    // DIDs from 0x80 up are recorded with SDID -1, although the packet was written with 0x01 as
    // its second word.
    const AncPacketRecord* ctl = Find(info, 0xE3, -1);
    ASSERT_NE(ctl, nullptr);
    EXPECT_STREQ(ctl->name, "HDTV Audio Control Group 1");
    EXPECT_EQ(info.audio_control.hd_counters[0], 1);
    // The stored words start at the DID, so index 2 is the data count of 11 and index 3 the first
    // user word.
    EXPECT_EQ(info.audio_control.hd_words[0][2] & 0xFF, 11);
    EXPECT_EQ(info.audio_control.hd_words[0][3], 0x111);

    // AFD 0x4C: code 9 (bits 6-3), aspect flag 1 (bit 2).
    EXPECT_EQ(info.afd.present, 1);
    EXPECT_EQ(info.afd.afd_code, 9);
    EXPECT_EQ(info.afd.aspect, 1);
    EXPECT_EQ(b.cc608_present, 1);
    EXPECT_EQ(b.cc708_present, 1);
    // 1 stands for the OP-47 packet; the dispatch test below expects 0 for 0x41/0x08.
    EXPECT_EQ(b.teletext_source, 1);

    // Published and listed for the panes.
    EXPECT_EQ(f.shown->packet_count, 8);
    EXPECT_EQ(f.shown->afd.afd_code, 9);
    EXPECT_EQ(b.anc_list_count, 8);
    // The whole arrays must match, unused slots included, because FinishAncLink copies them
    // entire.
    EXPECT_EQ(std::memcmp(b.anc_list, info.packets, sizeof(info.packets)), 0);
    const AncStatistics& s = f.shown->statistics;
    EXPECT_EQ(s.entry_count, 8);
    // The raw path finishes once per frame, after both streams, so one scan counts one frame.
    EXPECT_EQ(s.frames_logged, 1);
}

TEST(ScanRawFrameAnc, StatisticsTypeListAndTrigger)
{
    RawTestFrame f(KVAPI_VIDSTD_1080I50);
    WriteMixedPackets(f);
    AnalysisBuffer& b = *f.buffer;
    b.anc_logging = 1;
    AncStatistics& s = f.shown->statistics;
    // State 1 waits for the trigger type. The unregistered 0x30/0x01 packet is in every frame
    // written here, so the first scan already fires it.
    s.logging_state = 1;
    s.trigger_did = 0x30;
    s.trigger_sdid = 0x01;
    // One scan short of the period of 50: the types have accumulated but nothing is published yet.
    for (int frame = 0; frame < 49; ++frame)
        ScanRawFrameAnc(b);
    EXPECT_EQ(f.shown->shown_types.count, 0);
    EXPECT_EQ(f.shown->accumulating_types.tick, 49);
    // The 50th scan brings the tick up to the period, which publishes the list and empties the
    // accumulating one.
    ScanRawFrameAnc(b);
    const AncTypeList& shown = f.shown->shown_types;
    ASSERT_EQ(shown.count, 8);
    EXPECT_EQ(shown.period, 50);
    // Index 55 is the audio control packet, the highest of the eight, and as a DID above 0x80 it
    // is listed with SDID -1.
    EXPECT_EQ(shown.entries[0].type_index, 55); // ordered from index 74 down
    EXPECT_EQ(shown.entries[0].sdid, -1);
    // The unregistered packet has index 0 and therefore comes last.
    EXPECT_EQ(shown.entries[7].type_index, 0);
    EXPECT_EQ(f.shown->accumulating_types.count, 0);
    // The period must survive the clearing, or the list would be published only once.
    EXPECT_EQ(f.shown->accumulating_types.period, 50);

    EXPECT_EQ(s.logging_state, 2);
    EXPECT_EQ(s.frames_logged, 1); // counted once, then the trigger stopped it
    const AncStatEntry* cc = nullptr;
    for (int i = 0; i < s.entry_count; ++i)
        if (s.entries[i].did == 0x61 && s.entries[i].sdid == 2)
            cc = &s.entries[i];
    ASSERT_NE(cc, nullptr);
    // Two 608 packets in each of 50 scans. The entries kept counting after the trigger had stopped
    // frames_logged.
    EXPECT_EQ(cc->packets, 100);
    EXPECT_EQ(cc->frames, 50);

    // A change of the logging setting resets the statistics.
    b.anc_statistics_reset = 1;
    // The reset runs at the start of the scan, so the same frame refills the table: eight entries
    // again, each seen in one frame.
    ScanRawFrameAnc(b);
    EXPECT_EQ(s.entry_count, 8);
    EXPECT_EQ(s.reset_marker, 1);
    EXPECT_EQ(s.entries[0].frames, 1);
}

TEST(ScanRawFrameAnc, FormatsLineSelectionAndEightBitFlags)
{
    RawTestFrame f(KVAPI_VIDSTD_625I50);
    f.WritePacket(9, 0, 0, 0xEF, 0x01, std::vector<int>(18, 0x155));
    const int end = f.WritePacket(12, 0, 0, 0x41, 0x05, {0x20});
    (void)end;
    // An 8-bit source's flag: 0x000, 0x3FC, 0x3FC.
    uint16_t* line20 = f.words.data() + 19 * f.lineLength;
    f.WritePacket(20, 0, 0, 0x61, 0x02, {1, 2, 3});
    // Without its two lowest bits 0x3FF becomes 0x3FC, and the search has to accept that as a
    // flag.
    line20[1] = line20[2] = 0x3FC;
    AnalysisBuffer& b = *f.buffer;
    ScanRawFrameAnc(b);
    EXPECT_EQ(b.Anc().packet_count, 3);
    EXPECT_EQ(b.Anc().audio_control.sd_counters[0], 1);
    // Index 3 is the first user word, as in the HD audio control words.
    EXPECT_EQ(b.Anc().audio_control.SdWords(0)[3], 0x155);
    EXPECT_NE(Find(b.Anc(), 0x61, 0x02), nullptr);

    b.select_line = 12;
    ScanRawFrameAnc(b);
    ASSERT_EQ(b.Anc().packet_count, 1);
    EXPECT_EQ(b.Anc().packets[0].did, 0x41);

    // The frame has 625 lines. The line range becomes empty, but the results are cleared first, so
    // the AFD of the previous scan must not remain.
    b.select_line = 626; // beyond the frame: nothing is scanned
    ScanRawFrameAnc(b);
    EXPECT_EQ(b.Anc().packet_count, 0);
    EXPECT_EQ(b.Anc().afd.present, 0);

    // 2160-line formats are not scanned; the previous results stay.
    b.select_line = 0;
    // Fills the buffer with three records again, so that the refused format has something to leave
    // untouched.
    ScanRawFrameAnc(b);
    // One above the last format the raw scan accepts; it returns before clearing.
    b.format_index = 30;
    EXPECT_EQ(ScanRawFrameAnc(b), 0);
    EXPECT_EQ(b.Anc().packet_count, 3);
}

TEST(ScanRawFrameAnc, DamagedDataCountAtTheFrameEndIsNotListed)
{
    RawTestFrame f(KVAPI_VIDSTD_625I50);
    const int lines = f.buffer->total_lines;
    // A packet header in the last words of the frame whose data count runs past the buffer.
    const size_t at = f.words.size() - 8;
    // Eight words remain from the flag to the end of the frame, but a count of 200 needs 207
    // including the checksum, so the scan must stop here.
    const uint16_t header[] = {0x000, 0x3FF, 0x3FF, AncWord(0x41), AncWord(0x05), AncWord(200)};
    std::copy(std::begin(header), std::end(header), f.words.begin() + static_cast<long>(at));
    // An intact packet on an earlier line shows that the scan ran and that only the damaged one is
    // missing.
    f.WritePacket(lines - 1, 0, 0, 0x61, 0x02, {1, 2});
    ScanRawFrameAnc(*f.buffer);
    EXPECT_EQ(f.buffer->Anc().packet_count, 1);
    EXPECT_EQ(Find(f.buffer->Anc(), 0x41, 0x05), nullptr);
}

TEST(ScanRawFrameAnc, FrameEndingBeforeTheDataCountIsNotReadPast)
{
    struct Case {
        int vidStd;
        int stream;
    };
    // Covers step 1 and both offsets of step 2, since the distance to the frame end differs: from
    // the DID on, 2, 4 and 3 words are left in the three cases.
    const Case cases[] = {{KVAPI_VIDSTD_625I50, 0}, {KVAPI_VIDSTD_1080I50, 0}, {KVAPI_VIDSTD_1080I50, 1}};
    for (const Case& c : cases)
    {
        RawTestFrame f(c.vidStd);
        // A complete packet ahead of the cut, which must still be listed.
        f.WritePacket(9, 0, c.stream, 0x41, 0x05, {0x20});
        // The frame ends in line 10 right after a header's SDID word, so its data count would be the
        // first word past the buffer. The words are copied into an allocation of exactly that size for
        // a sanitizer build to see such a read.
        const size_t size = static_cast<size_t>(9 * f.lineLength + 100 * f.step);
        // The stream's last word in the shortened frame: size - 1 with step 1, and size - 2 or
        // size - 1 for the two streams with step 2.
        const size_t sdid = size - static_cast<size_t>(f.step) + static_cast<size_t>(c.stream);
        const uint16_t header[] = {0x000, 0x3FF, 0x3FF, AncWord(0x61), AncWord(0x02)};
        // Written backwards from the SDID: the last header word lands on it and the first flag
        // word four steps earlier.
        for (size_t i = 0; i < std::size(header); ++i)
            f.words[sdid - (std::size(header) - 1 - i) * static_cast<size_t>(f.step)] = header[i];
        auto exact = std::make_unique<uint16_t[]>(size);
        std::copy(f.words.begin(), f.words.begin() + static_cast<long>(size), exact.get());
        AnalysisBuffer& b = *f.buffer;
        b.samples = exact.get();
        // The byte count is what shortens the scan; the line count of the geometry still describes
        // the full frame.
        b.sample_bytes = static_cast<int32_t>(size * 2);
        EXPECT_EQ(ScanRawFrameAnc(b), 1) << c.vidStd << " " << c.stream;
        EXPECT_EQ(b.Anc().packet_count, 1) << c.vidStd << " " << c.stream;
        EXPECT_NE(Find(b.Anc(), 0x41, 0x05), nullptr) << c.vidStd << " " << c.stream;
        EXPECT_EQ(Find(b.Anc(), 0x61, 0x02), nullptr) << c.vidStd << " " << c.stream;
        // The local array is destroyed before the frame that points to it, so the pointer is
        // dropped first.
        b.samples = nullptr;
    }
}

TEST(AddAncPacketRecord, LimitOf254RecordsAndTheIgnoredType)
{
    RawTestFrame f(KVAPI_VIDSTD_1080I50);
    AnalysisBuffer& b = *f.buffer;
    b.anc_logging = 1;
    AncFrameInfo& info = b.Anc();
    AncPacketRecord r{};
    for (int k = 0; k < 255; ++k)
    {
        // Dividing k this way gives 255 distinct pairs, from 0x10/0 to 0x12/54. The DIDs stay
        // below 0x80, where the SDID still separates types.
        r.did = 0x10 + k / 100;
        r.sdid = k % 100;
        r.line = 9;
        r.sample = 1;
        // k = 0 to 253 make new records; k = 254 finds the list full.
        EXPECT_EQ(AddAncPacketRecord(b, info, r), k < 254 ? 1 : 0);
    }
    EXPECT_EQ(info.packet_count, 254);
    EXPECT_EQ(f.shown->statistics.entry_count, 254);
    r.sdid = 0; // an existing type is ignored too once the list is full
    r.did = 0x10;
    EXPECT_EQ(AddAncPacketRecord(b, info, r), 0);
    // Still 1, because a full list returns before looking for an existing record.
    EXPECT_EQ(info.packets[0].packet_count, 1);
}

TEST(AddAncPacketRecord, NavigationAroundTheCursor)
{
    struct Case
    {
        int cursorLine, cursorSample;
        std::vector<std::pair<int, int>> packets; // (line, sample) of the selected type
        int nextLine, nextSample, nextFound, prevLine, prevSample, prevFound, onSelected, stepLine, stepSample;
    };
    // The selected type is the list's only record, so each later packet matches at index 0 before
    // any navigation update. Next and previous therefore keep the first packet's position, with
    // both found flags at 0.
    const Case cases[] = {
        // The cursor on the second packet: held words move to it and stay on a later packet; the step
        // moves to the first packet past the cursor sample.
        {10, 100, {{9, 100}, {10, 101}, {11, 100}}, 9, 100, 0, 9, 100, 0, 1, 10, 101},
        // Cursor at the origin: on-selected by rule.
        {1, 0, {{9, 100}, {12, 50}}, 9, 100, 0, 9, 100, 0, 1, 12, 50},
        // Cursor between packets, away from any.
        {10, 5, {{9, 100}, {12, 50}}, 9, 100, 0, 9, 100, 0, 0, 12, 50},
    };
    for (const Case& c : cases)
    {
        RawTestFrame f(KVAPI_VIDSTD_1080I50);
        AnalysisBuffer& b = *f.buffer;
        b.selected_did = 0x61;
        b.selected_sdid = 0x02;
        b.cursor_line = c.cursorLine;
        b.cursor_sample = c.cursorSample;
        AncFrameInfo& info = b.Anc();
        for (auto [line, sample] : c.packets)
        {
            AncPacketRecord r{};
            r.did = 0x61;
            r.sdid = 0x02;
            r.line = line;
            r.sample = sample;
            // Tags each packet with its line, so the record shows whose words it holds.
            r.words[6] = static_cast<uint16_t>(line);
            AddAncPacketRecord(b, info, r);
        }
        SCOPED_TRACE(c.cursorLine);
        EXPECT_EQ(b.next_line, c.nextLine);
        EXPECT_EQ(b.next_sample, c.nextSample);
        EXPECT_EQ(b.next_found, c.nextFound);
        EXPECT_EQ(b.prev_line, c.prevLine);
        EXPECT_EQ(b.prev_sample, c.prevSample);
        EXPECT_EQ(b.prev_found, c.prevFound);
        EXPECT_EQ(info.cursor_on_selected, c.onSelected);
        EXPECT_EQ(info.packets[0].step_line, c.stepLine);
        EXPECT_EQ(info.packets[0].step_sample, c.stepSample);
        if (c.cursorLine == 10 && c.cursorSample == 100)
        {
            EXPECT_EQ(info.packets[0].words[6], 10);
        }
    }

    // Passing another type's record: the next and previous positions follow the selected packets.
    RawTestFrame f(KVAPI_VIDSTD_1080I50);
    AnalysisBuffer& b = *f.buffer;
    b.selected_did = 0x61;
    b.selected_sdid = 0x02;
    b.cursor_line = 12;
    b.cursor_sample = 10;
    AncFrameInfo& info = b.Anc();
    AncPacketRecord other{};
    other.did = 0x41;
    other.sdid = 0x05;
    other.line = 9;
    other.sample = 1;
    // Entered first so that it is record 0 and the selected packets have another type's record to
    // pass.
    AddAncPacketRecord(b, info, other);
    AncPacketRecord r{};
    r.did = 0x61;
    r.sdid = 0x02;
    r.line = 11;
    r.sample = 50;
    // Lies before the cursor, so it sets the previous position; as the first selected packet it
    // also seeds next_line with 11.
    AddAncPacketRecord(b, info, r);
    EXPECT_EQ(b.prev_found, 1);
    EXPECT_EQ(b.prev_line, 11);
    r.line = 14;
    AddAncPacketRecord(b, info, r);
    EXPECT_EQ(b.next_found, 0); // the next line did not match the passed record's first line
    // Set by hand to the first line of the passed record, which is the condition for accepting a
    // next packet.
    b.next_line = 9;
    r.line = 15;
    AddAncPacketRecord(b, info, r);
    EXPECT_EQ(b.next_found, 1);
    EXPECT_EQ(b.next_line, 15);
}

namespace {

// Handlers are plain functions without state of their own, so the counters are global and the
// template argument picks the slot.
int g_Calls[static_cast<int>(AncHandlerKind::Count)];
template <AncHandlerKind K>
int Spy(AnalysisBuffer&, AncFrameInfo&, const AncPacketRecord&)
{
    ++g_Calls[static_cast<int>(K)];
    return 0;
}

// Swaps the handlers in on construction and restores them on destruction, so later tests see the
// previous registration even if this one fails.
struct SpyHandlers
{
    SpyHandlers()
    {
        std::memset(g_Calls, 0, sizeof(g_Calls));
        Set<AncHandlerKind::DolbyMetadata>();
        Set<AncHandlerKind::Timecode>();
        Set<AncHandlerKind::Cea608>();
        Set<AncHandlerKind::Cea708>();
        Set<AncHandlerKind::Teletext2031>();
        Set<AncHandlerKind::Op47>();
        Set<AncHandlerKind::Klv>();
        Set<AncHandlerKind::PayloadId>();
        Set<AncHandlerKind::HdrWcg>();
    }
    ~SpyHandlers()
    {
        // Goes over all kinds: one without a Set call above has a null entry in old and would be
        // unregistered here.
        for (int k = 0; k < static_cast<int>(AncHandlerKind::Count); ++k)
            RegisterAncHandler(static_cast<AncHandlerKind>(k), old[k]);
    }
    template <AncHandlerKind K>
    void Set()
    {
        old[static_cast<int>(K)] = RegisterAncHandler(K, &Spy<K>);
    }
    AncPacketHandler old[static_cast<int>(AncHandlerKind::Count)] = {};
};

} // namespace

TEST(DecodeAncPacket, DispatchByDidSdidDataCountAndCursor)
{
    constexpr int kNone = -1;
    struct Case
    {
        int did, sdid, dc, onSelected;
        int handler; // AncHandlerKind or kNone
        int cc608, cc708, subtitle;
    };
    using K = AncHandlerKind;
    // Pairs of rows mark the limits: 0x45 stops after SDID 0x09, timecode starts at SDID 0x60 and
    // is refused with 15 data words, and 0x44/0x04 reaches its handler only with the cursor on the
    // selected type. AFD and audio control expect no handler call.
    const Case cases[] = {
        {0x45, 0x01, 10, 0, int(K::DolbyMetadata), 0, 0, 9},  {0x45, 0x09, 10, 0, int(K::DolbyMetadata), 0, 0, 9},
        {0x45, 0x0A, 10, 0, kNone, 0, 0, 9},                  {0x60, 0x60, 16, 0, int(K::Timecode), 0, 0, 9},
        {0x60, 0x61, 20, 0, int(K::Timecode), 0, 0, 9},       {0x60, 0x60, 15, 0, kNone, 0, 0, 9},
        {0x60, 0x5F, 16, 0, kNone, 0, 0, 9},                  {0x61, 0x02, 3, 0, int(K::Cea608), 1, 0, 9},
        {0x61, 0x01, 3, 0, int(K::Cea708), 0, 1, 9},          {0x41, 0x08, 3, 0, int(K::Teletext2031), 0, 0, 0},
        {0x43, 0x02, 3, 0, int(K::Op47), 0, 0, 1},            {0x44, 0x04, 3, 1, int(K::Klv), 0, 0, 9},
        {0x44, 0x04, 3, 0, kNone, 0, 0, 9},                   {0x41, 0x01, 4, 0, int(K::PayloadId), 0, 0, 9},
        {0x41, 0x0C, 4, 0, int(K::HdrWcg), 0, 0, 9},          {0x41, 0x05, 1, 0, kNone, 0, 0, 9},
        {0xE0, -1, 11, 0, kNone, 0, 0, 9},                    {0x30, 0x01, 1, 0, kNone, 0, 0, 9},
    };
    SpyHandlers spies;
    for (const Case& c : cases)
    {
        std::memset(g_Calls, 0, sizeof(g_Calls));
        RawTestFrame f(KVAPI_VIDSTD_1080I50);
        AnalysisBuffer& b = *f.buffer;
        // Neither 0 nor 1, the two values dispatch may write, so 9 afterwards means the field was
        // left alone.
        b.teletext_source = 9;
        AncFrameInfo& info = b.Anc();
        info.cursor_on_selected = c.onSelected;
        AncPacketRecord r{};
        r.did = c.did;
        r.sdid = c.sdid;
        // Dispatch takes the data count from the record's sixth word, so no user words are needed.
        r.words[5] = static_cast<uint16_t>(c.dc);
        DecodeAncPacket(b, info, r);
        SCOPED_TRACE(std::to_string(c.did) + "/" + std::to_string(c.sdid));
        for (int k = 0; k < int(K::Count); ++k)
            EXPECT_EQ(g_Calls[k], k == c.handler ? 1 : 0) << k;
        EXPECT_EQ(b.cc608_present, c.cc608);
        EXPECT_EQ(b.cc708_present, c.cc708);
        EXPECT_EQ(b.teletext_source, c.subtitle);
    }
    // Without handlers the dispatch's own effects still hold.
    for (int k = 0; k < int(K::Count); ++k)
        RegisterAncHandler(static_cast<K>(k), nullptr);
    RawTestFrame f(KVAPI_VIDSTD_1080I50);
    AncPacketRecord r{};
    r.did = 0x61;
    r.sdid = 0x02;
    DecodeAncPacket(*f.buffer, f.buffer->Anc(), r);
    EXPECT_EQ(f.buffer->cc608_present, 1);
}

TEST(CollectAncPackets, AgreesWithTheRawScanAndLimitsInputSelect)
{
    RawTestFrame raw(KVAPI_VIDSTD_1080I50);
    WriteMixedPackets(raw);
    ScanRawFrameAnc(*raw.buffer);

    // The same packets as the SDK's reader lists them: HANC/VANC by the raw positions, chroma stream 1.
    RawTestFrame mx(KVAPI_VIDSTD_1080I50);
    ListedAncFrame frame;
    const AncFrameInfo& r = raw.buffer->Anc();
    for (int i = 0; i < r.packet_count; ++i)
    {
        const AncPacketRecord& p = r.packets[i];
        for (int line = p.first_line; line <= p.last_line; ++line)
        {
            if (line != p.first_line && line != p.last_line)
                continue;
            std::vector<int> udw(p.words + 6, p.words + 6 + p.DataCount());
            // p.sdid is -1 for a DID from 0x80 up, so the second word comes from words[4]. The
            // parity of the position gives the stream: 1 - 1 is even for stream 1, 1602 - 1 is odd
            // for stream 2.
            frame.Add(p.did, p.did >= 0x80 ? (p.words[4] & 0xFF) : p.sdid, line, p.space == 1 ? KV_ANC_HANC : KV_ANC_VANC,
                      (p.sample - 1) % 2 == 0 ? 1 : 2, -1, udw);
        }
    }
    // Any value other than 0 makes the collection go through the whole type table.
    mx.buffer->stream_mirror.ribbon_category = 3;
    CollectAncPackets(*mx.buffer, frame);
    const AncFrameInfo& m = mx.buffer->Anc();
    // The Matrix path reads registered types only: the unregistered packet is the one it lacks.
    ASSERT_EQ(m.packet_count, r.packet_count - 1);
    for (int i = 0; i < r.packet_count; ++i)
    {
        const AncPacketRecord& p = r.packets[i];
        if (p.did == 0x30)
            continue;
        const AncPacketRecord* q = Find(m, p.did, p.sdid);
        ASSERT_NE(q, nullptr) << p.did;
        EXPECT_EQ(q->packet_count, p.packet_count);
        EXPECT_EQ(q->first_line, p.first_line);
        EXPECT_EQ(q->last_line, p.last_line);
        EXPECT_EQ(q->space, p.space);
        EXPECT_EQ(q->link, 0);
        // The Matrix path supplies a line but no sample position.
        EXPECT_EQ(q->sample, 0);
        EXPECT_STREQ(q->name, p.name);
        // Header words: the reader gives 8-bit values where the raw words carry parity.
        for (int w = 3; w < 6; ++w)
            EXPECT_EQ(q->words[w] & 0xFF, p.words[w] & 0xFF) << w;
        EXPECT_EQ(std::memcmp(q->UserWords(), p.UserWords(), sizeof(uint16_t) * static_cast<size_t>(p.DataCount())), 0);
    }
    EXPECT_EQ(m.afd.afd_code, 9);

    // Now only the rows of the two caption types are read, so two records remain.
    mx.buffer->stream_mirror.ribbon_category = 0;
    frame.calls = 0;
    CollectAncPackets(*mx.buffer, frame);
    EXPECT_EQ(mx.buffer->Anc().packet_count, 2);
    EXPECT_EQ(frame.calls, 2 * 2 * 2 + 2); // two rows, two streams, HANC and VANC counts; two reads
}

TEST(CollectAncPackets, QuadLinkHancFirstAndReaderFailures)
{
    RawTestFrame mx(KVAPI_VIDSTD_1080I50);
    AnalysisBuffer& b = *mx.buffer;
    b.quad_link = 1;
    // With one stream the collection asks for stream -1, once per link and row.
    b.two_streams = 0;
    b.anc_logging = 1;
    b.stream_mirror.ribbon_category = 3;
    ListedAncFrame frame;
    for (int link = 0; link < 4; ++link)
    {
        frame.Add(0x61, 0x02, 13, KV_ANC_VANC, 1, link, {1, 2, 3});
        // The same type is in both spaces with different payloads, so the decoded AFD code tells
        // which one was read: 0x4C gives 9.
        frame.Add(0x41, 0x05, 12, KV_ANC_HANC, 1, link, {0x4C});
        frame.Add(0x41, 0x05, 12, KV_ANC_VANC, 1, link, {0x00});
    }
    CollectAncPackets(b, frame);
    const AncFrameInfo& info = b.Anc();
    const AncPacketRecord* afd = Find(info, 0x41, 0x05);
    ASSERT_NE(afd, nullptr);
    EXPECT_EQ(afd->space, 1);
    // One packet from each link, merged into one record.
    EXPECT_EQ(afd->packet_count, 4);
    // The record keeps the link of the packet that created it, counted from 1.
    EXPECT_EQ(afd->link, 1);
    EXPECT_EQ(info.afd.afd_code, 9);
    EXPECT_EQ(mx.shown->accumulating_types.tick, 4);
    EXPECT_EQ(mx.shown->statistics.frames_logged, 4);
    // Rows are read downwards, so entry 0 is the 608 type. Its record is created once for the four
    // links, hence one frame but four packets.
    EXPECT_EQ(mx.shown->statistics.entries[0].frames, 1);
    EXPECT_EQ(mx.shown->statistics.entries[0].packets, 4);

    // Makes the reader fail; the collection must print both messages and carry on without packets.
    frame.fail = KVAPI_E_INTERNAL;
    testing::internal::CaptureStdout();
    CollectAncPackets(b, frame);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("Failed to read HANC Data  (KVAPI_E_INTERNAL)"), std::string::npos);
    EXPECT_NE(log.find("Failed to read VANC Data  (KVAPI_E_INTERNAL)"), std::string::npos);
    // The successful collection before left records and an AFD in this buffer, so zeros show that
    // a failing frame does not keep them.
    EXPECT_EQ(b.Anc().packet_count, 0);
    EXPECT_EQ(b.Anc().afd.present, 0);
}
