/*
 * Builds the list of ancillary packet types found in one frame and hands it to the display side.
 * Either source clears the frame's results, turns one packet at a time into a record, and passes
 * it to AddAncPacketRecord before DecodeAncPacket; the add step sets cursor_on_selected, which the
 * dispatch of some types depends on. The list holds one record per DID/SDID type, so a repeated
 * packet updates the existing record. FinishAncLink then names the records, publishes them and
 * advances the slower type list.
 */
#include "decode/AncCollection.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <kvapi/KvapiResult.h>

#include "decode/AncDispatch.h"
#include "decode/AncTypeTable.h"
#include "engine/AnalysisBuffer.h"

namespace {

// Highest format index the raw scan handles; the 2160-line formats lie above.
constexpr int kLastRawFormat = 29;

// A DID from 0x80 up has no SDID. Its second word is a data block number that may differ between
// packets, so it is folded to -1 and such packets compare as one type.
int EffectiveSdid(int did, int sdid) { return did >= 0x80 ? -1 : sdid; }

bool IsSelectedType(const AnalysisBuffer& b, const AncPacketRecord& r)
{
    return r.did == b.selected_did && EffectiveSdid(r.did, r.sdid) == EffectiveSdid(b.selected_did, b.selected_sdid);
}

void CopyName(char (&dst)[kAncNameChars], const char* src)
{
    // strncpy leaves no terminator when the source fills the limit, hence the explicit zero below;
    // longer names are cut.
    std::strncpy(dst, src, kAncNameChars - 1);
    dst[kAncNameChars - 1] = '\0';
}

// What every collection clears first.
void ClearFrameResults(AnalysisBuffer& b, AncFrameInfo& info)
{
    std::memset(&info.audio_control, 0, sizeof(info.audio_control));
    std::memset(info.atc_info, 0, sizeof(info.atc_info));
    info.packet_count = 0;
    // FinishAncLink copies the whole array, not just packet_count entries, so leftovers beyond the
    // count would reach the published list.
    std::memset(info.packets, 0, sizeof(info.packets));
    // A stale AFD or navigation result of an earlier frame in this buffer would be a wrong answer.
    info.afd.present = 0;
    info.cursor_on_selected = 0;
    b.cursor_hit = 0;
    b.next_found = b.prev_found = 0;
    b.next_line = b.next_sample = b.prev_line = b.prev_sample = 0;
}

// The request is consumed even when no statistics are attached. Both paths call this before adding
// packets, so the frame that performs the reset is already counted in the fresh entries.
void ResetStatisticsIfAsked(AnalysisBuffer& b)
{
    if (!b.anc_statistics_reset)
        return;
    b.anc_statistics_reset = 0;
    if (AncStatistics* s = b.anc_statistics)
    {
        std::memset(s->entries, 0, sizeof(s->entries));
        s->entry_count = 0;
        // The next increment in FinishAncLink brings this to 0, not 1.
        s->frames_logged = -1;
        s->reset_marker = 1;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Matrix path

int ReadAncPackets(KvMxFrame& frame, int did, int sdid, int stream, int link, std::vector<KvMxAncPacket>& packets,
                   int& hancCount, int& vancCount)
{
    hancCount = 0;
    vancCount = 0;
    // The null array asks for the count alone. Codes from 0x1000 up are treated as failures; a
    // failed query is printed but does not stop the other one.
    KVAPI_RESULT r = frame.AncGetPacket(did, sdid, nullptr, hancCount, KV_ANC_HANC, stream, link, -1, -1);
    if (r >= 0x1000)
        std::printf("Failed to read HANC Data  (%s)\n", KvapiResult2Str(r));
    r = frame.AncGetPacket(did, sdid, nullptr, vancCount, KV_ANC_VANC, stream, link, -1, -1);
    if (r >= 0x1000)
        std::printf("Failed to read VANC Data  (%s)\n", KvapiResult2Str(r));
    // A negative count would pass the zero test below and turn into a huge size_t in the resize.
    hancCount = std::max(hancCount, 0);
    vancCount = std::max(vancCount, 0);
    // HANC wins outright: with 2 HANC and 5 VANC packets, the 2 HANC ones are read and vancCount
    // still reports 5.
    const int kind = hancCount > 0 ? KV_ANC_HANC : KV_ANC_VANC;
    int count = hancCount > 0 ? hancCount : vancCount;
    if (count == 0)
        return 0;
    // The array can be longer than this read, so callers must go by the returned number; elements
    // behind it belong to earlier reads.
    if (packets.size() < static_cast<size_t>(count))
        packets.resize(static_cast<size_t>(count));
    r = frame.AncGetPacket(did, sdid, packets.data(), count, kind, stream, link, -1, -1);
    if (r >= 0x1000)
    {
        std::printf(kind == KV_ANC_HANC ? "Failed to read HANC Data  (%s)\n" : "Failed to read VANC Data  (%s)\n",
                    KvapiResult2Str(r));
        return 0;
    }
    // The call takes count by reference and may change it, so it is held within the array before a
    // caller indexes with it.
    return std::clamp(count, 0, static_cast<int>(packets.size()));
}

// Lays the parsed packet out as the raw scan does: three flag words, DID, SDID, data count, user
// words, with the checksum kept apart. The caller fills in space and link; sample stays 0.
void MakeAncPacketRecord(AncPacketRecord& record, const KvMxAncPacket& packet)
{
    std::memset(&record, 0, sizeof(record));
    record.did = packet.m_Did & 0xFF;
    // The field becomes -1 for a DID from 0x80 up, but words[4] keeps the second word as
    // delivered.
    record.sdid = record.did < 0x80 ? (packet.m_Sdid & 0xFF) : -1;
    record.line = packet.m_Line;
    // Taking the low byte also bounds the copy below to 255 words.
    const int dc = packet.m_NumUserWords & 0xFF;
    // Seven words surround the data: three flag words, DID, SDID, data count and checksum. Three
    // user words give a length of 10.
    record.length = dc + 7;
    record.words[0] = 0x000;
    record.words[1] = 0x3FF;
    record.words[2] = 0x3FF;
    record.words[3] = static_cast<uint16_t>(packet.m_Did);
    record.words[4] = static_cast<uint16_t>(packet.m_Sdid);
    record.words[5] = static_cast<uint16_t>(packet.m_NumUserWords);
    if (packet.m_pUserWords != nullptr)
        std::memcpy(record.words + kAncHeaderWords, packet.m_pUserWords, static_cast<size_t>(dc) * sizeof(uint16_t));
    record.checksum = static_cast<uint16_t>(packet.m_Checksum);
}

// Queries the reader by type table row, so new records appear in descending row order within a
// link, not in line order.
int CollectAncPackets(AnalysisBuffer& buffer, KvMxFrame& frame)
{
    // One reader array per intake thread, grown only: the intake allocates nothing in steady state.
    thread_local std::vector<KvMxAncPacket> packets;
    AncFrameInfo& info = buffer.Anc();
    ClearFrameResults(buffer, info);
    ResetStatisticsIfAsked(buffer);

    const int links = buffer.quad_link ? 4 : 1;
    const bool allRows = buffer.stream_mirror.ribbon_category != 0;
    // Without a ribbon category only rows 39 and 38 are read, the two closed caption types, which
    // spares the reader calls for the other rows.
    const int firstRow = allRows ? kAncTypeRows - 1 : 39;
    const int lastRow = allRows ? 0 : 38;
    AncPacketRecord work;
    for (int l = 0; l < links; ++l)
    {
        // The reader counts links from 0 and gets -1 for a single link, while records count from 1
        // and use 0 for a single link.
        const int linkArg = links == 4 ? l : -1;
        const int linkValue = links == 4 ? l + 1 : 0;
        for (int row = firstRow; row >= lastRow; --row)
        {
            const AncTypeRow& t = AncTypeTable[static_cast<size_t>(row)];
            const int sdid = t.sdid == 0 ? -1 : t.sdid;
            const int streams[2] = {buffer.two_streams ? 1 : -1, 2};
            const int numStreams = buffer.two_streams ? 2 : 1;
            for (int s = 0; s < numStreams; ++s)
            {
                int hanc = 0, vanc = 0;
                const int n = ReadAncPackets(frame, t.did, sdid, streams[s], linkArg, packets, hanc, vanc);
                for (int i = 0; i < n; ++i)
                {
                    MakeAncPacketRecord(work, packets[static_cast<size_t>(i)]);
                    // ReadAncPackets takes HANC whenever its count is above 0, so this count alone
                    // tells where the packet came from.
                    work.space = hanc != 0 ? 1 : 2;
                    work.link = linkValue;
                    AddAncPacketRecord(buffer, info, work);
                    // Every packet read is entered, but only the first of each type, stream and
                    // link is decoded.
                    if (i == 0)
                        DecodeAncPacket(buffer, info, work);
                }
            }
        }
        // The list is not cleared between links, so with four links each call publishes what has
        // built up so far, and the type list's tick advances four times per frame.
        FinishAncLink(buffer, info);
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Raw path

int FindAncDataFlag(int& did, int& sdid, const uint16_t* pos, const uint16_t* lineEnd, const uint16_t* frameEnd,
                    int step)
{
    // Only the flag's first word must lie before lineEnd. Its later words may cross into the next
    // line, because the reads are bounded by frameEnd.
    const uint16_t* limit = std::min(lineEnd, frameEnd);
    const ptrdiff_t s = step;
    for (const uint16_t* p = pos; p < limit; p += s)
    {
        // p[2 * s] must be readable: with step 2 and four words left, index 4 is already past the
        // end.
        if (frameEnd - p <= 2 * s)
            return -2;
        // The two lowest bits do not matter here, so an 8-bit source's 0x3FC passes as well as
        // 0x3FF.
        if (p[0] != 0x000 || p[s] < 0x3FC || p[2 * s] < 0x3FC)
            continue;
        if (frameEnd - p <= 4 * s)
            return -2;
        did = p[3 * s] & 0xFF;
        sdid = did < 0x80 ? (p[4 * s] & 0xFF) : -1;
        // Counted in words: a flag at pos + 10 with step 2 gives 16. The result is a multiple of
        // step, so a caller resuming there stays in its own stream.
        return static_cast<int>((p - pos) + 3 * s);
    }
    return lineEnd >= frameEnd ? -2 : -1;
}

int ScanRawFrameAnc(AnalysisBuffer& buffer)
{
    const int format = buffer.format_index;
    // Leaves before anything is cleared, so the results of an earlier scan remain in the buffer.
    if (format < 1 || format > kLastRawFormat)
        return 0;
    AncFrameInfo& info = buffer.Anc();
    buffer.anc_list_count = 0;
    std::memset(buffer.anc_list, 0, sizeof(buffer.anc_list));
    ClearFrameResults(buffer, info);
    std::memset(info.dolby_metadata, 0, sizeof(info.dolby_metadata));
    ResetStatisticsIfAsked(buffer);

    const int lineLength = buffer.fields[0].line_length;
    const int lines = buffer.total_lines;
    // The smaller of geometry and supplied bytes counts, so a short buffer shortens the scan. With
    // 0 nothing is scanned, yet the cleared results still go through FinishAncLink.
    const int64_t frameWords =
        buffer.samples == nullptr || lineLength <= 0 || lines <= 0
            ? 0
            : std::min<int64_t>(static_cast<int64_t>(lineLength) * lines, buffer.sample_bytes / 2);
    int first = 0;
    int last = lines - 1;
    if (buffer.select_line > 0)
    {
        first = last = buffer.select_line - 1;
        if (buffer.select_line > lines)
            first = 1, last = 0; // a line the frame does not have: nothing to scan
    }
    // Formats above 2 hold two streams in alternating words, so each is searched separately from
    // offset 0 or 1.
    const int step = format > 2 ? 2 : 1;
    // The inner max keeps the upper bound from dropping below 0, which std::clamp does not allow.
    const int hancLength = std::clamp(buffer.fields[0].blanking, 0, std::max(lineLength, 0));
    const FieldGeometry& f1 = buffer.fields[0];
    const FieldGeometry& f2 = buffer.fields[1];
    const bool interlaced = buffer.interlaced != 0 || f1.interlaced != 0;
    const uint16_t* base = buffer.samples;
    const uint16_t* frameEnd = base + frameWords;
    AncPacketRecord work;

    for (int stream = 0; stream < step && frameWords > 0; ++stream)
    {
        bool streamDone = false;
        for (int li = first; li <= last && !streamDone; ++li)
        {
            const uint16_t* lineStart = base + static_cast<int64_t>(li) * lineLength;
            if (lineStart >= frameEnd)
                break;
            const bool active1 = li > f1.first_active && li <= f1.last_active - 2;
            const bool active2 = interlaced && li > f2.first_active && li < f2.last_active - 2;
            // Active picture lines are searched in their horizontal blanking only, the others over
            // their full length.
            const uint16_t* lineEnd = lineStart + ((active1 || active2) ? hancLength : lineLength);
            const uint16_t* pos = lineStart + stream;
            while (pos < lineEnd)
            {
                int did = 0, sdid = -1;
                const int off = FindAncDataFlag(did, sdid, pos, lineEnd, frameEnd, step);
                if (off == -1)
                    break;
                if (off == -2)
                {
                    streamDone = true;
                    break;
                }
                const uint16_t* didWord = pos + off;
                const uint16_t* adf = didWord - 3 * step;
                // The flag search only vouches for the words up to the SDID: a frame that ends before
                // the data count ends this stream's scan.
                if (frameEnd - didWord <= 2 * step)
                {
                    streamDone = true;
                    break;
                }
                const int dc = didWord[2 * step] & 0xFF;
                // Header, user words and checksum must lie inside the buffer: a damaged data count
                // ends this stream's scan rather than reading past it.
                if (frameEnd - adf <= static_cast<int64_t>(kAncHeaderWords + dc) * step)
                {
                    // A data count of 200 with step 1 needs 207 words from the flag on; with 206
                    // left the packet is dropped.
                    streamDone = true;
                    break;
                }
                std::memset(&work, 0, sizeof(work));
                for (int i = 0; i < kAncHeaderWords + dc; ++i)
                    work.words[i] = adf[i * step];
                work.checksum = adf[(kAncHeaderWords + dc) * step];
                work.did = did;
                work.sdid = sdid;
                work.length = dc + 7;
                work.link = -1;
                const int didInLine = static_cast<int>(didWord - lineStart);
                work.space = didInLine <= hancLength ? 1 : 2;
                work.line = li + 1;
                // One-based position of the flag's first word, counted across both streams. Sample
                // 800 of the second stream puts the flag at word 1601 and the DID at 1607, so this
                // gives 1607 - 6 + 1 = 1602.
                work.sample = didInLine - 3 * step + 1;
                AddAncPacketRecord(buffer, info, work);
                DecodeAncPacket(buffer, info, work);
                // Resumes at the DID and not behind the checksum, so a wrong data count cannot
                // skip a following packet. The offset is at least three steps, so the loop moves
                // forward.
                pos = didWord;
            }
        }
    }
    FinishAncLink(buffer, info);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Per-packet steps

int AddAncPacketRecord(AnalysisBuffer& b, AncFrameInfo& info, const AncPacketRecord& r)
{
    // A full list ignores repeats of listed types too: no counter, navigation value or statistic
    // changes.
    if (info.packet_count >= kAncPacketLimit)
        return 0;
    const bool selected = IsSelectedType(b, r);
    const int cl = b.cursor_line;
    const int cs = b.cursor_sample;
    // Packets within one sample of the cursor on its line are neither before nor after; they are
    // the hits tested below.
    const bool after = r.line > cl || (r.line == cl && r.sample > cs + 1);
    const bool before = r.line < cl || (r.line == cl && r.sample < cs - 1);
    const int rSdid = EffectiveSdid(r.did, r.sdid);

    AncPacketRecord* found = nullptr;
    int foundIndex = -1;
    // A selected packet updates the navigation while passing records of other types. A match ends
    // the loop, so if the selected type is the first record, next and previous keep their seeded
    // values.
    for (int i = 0; i < info.packet_count; ++i)
    {
        AncPacketRecord& rec = info.packets[i];
        if (rec.did == r.did && EffectiveSdid(rec.did, rec.sdid) == rSdid)
        {
            found = &rec;
            foundIndex = i;
            break;
        }
        if (!selected)
            continue;
        if (!b.next_found && after && b.next_line == rec.first_line)
        {
            b.next_line = r.line;
            b.next_sample = r.sample;
            b.next_found = 1;
        }
        if (before)
        {
            b.prev_line = r.line;
            b.prev_sample = r.sample;
            b.prev_found = 1;
        }
    }

    if (found != nullptr)
    {
        ++found->packet_count;
        found->last_line = r.line;
        // Only the list's first record steps, and once step_line has left first_line it stays.
        // With the cursor at 10/5, packets at 9/100 and 12/50 leave the step at 12/50.
        if (foundIndex == 0 && found->step_line == found->first_line && r.line >= cl && r.sample > cs)
        {
            found->step_line = r.line;
            found->step_sample = r.sample;
        }
    }

    if (selected)
    {
        if (r.line == cl && r.sample >= cs - 1 && r.sample <= cs + 1)
        {
            info.cursor_on_selected = 1;
            // With both flags set the else branch is skipped, so later packets of this frame
            // cannot undo a hit.
            b.cursor_hit = 1;
            if (found != nullptr)
            {
                // A record otherwise keeps its first packet's position and words; here it takes
                // over those of the packet under the cursor.
                found->line = r.line;
                found->sample = r.sample;
                found->length = r.length;
                std::memcpy(found->words, r.words, sizeof(r.words));
                found->checksum = r.checksum;
            }
        }
        else if (info.cursor_on_selected != 1 || !b.cursor_hit)
            info.cursor_on_selected = (cl <= 1 && cs <= 1) ? 1 : 0;
    }

    const bool created = found == nullptr;
    if (created)
    {
        if (selected)
        {
            b.next_line = b.prev_line = r.line;
            b.next_sample = b.prev_sample = r.sample;
        }
        AncPacketRecord& rec = info.packets[info.packet_count++];
        rec = r;
        rec.packet_count = 1;
        rec.first_line = rec.step_line = rec.last_line = r.line;
        rec.step_sample = rec.sample = r.sample;
    }

    AncStatistics* s = b.anc_statistics;
    // At kAncStatLimit entries the whole block is skipped, so known types stop counting as well.
    if (b.anc_logging != 0 && s != nullptr && s->entry_count >= 0 && s->entry_count < kAncStatLimit)
    {
        bool any = false;
        for (int i = 0; i < s->entry_count; ++i)
        {
            AncStatEntry& e = s->entries[i];
            if (e.did == r.did && e.sdid == rSdid)
            {
                ++e.packets;
                // A record is created once per type and frame, which makes this a count of frames
                // and not of packets.
                if (created)
                    ++e.frames;
                any = true;
            }
        }
        if (!any)
        {
            AncStatEntry& e = s->entries[s->entry_count++];
            std::memset(&e, 0, sizeof(e));
            e.space = r.space;
            e.did = r.did;
            e.sdid = rSdid;
            e.packets = 1;
            e.frames = 1;
            CopyName(e.name, AncTypeName(r.did, rSdid, e.type_index));
        }
    }
    return created ? 1 : 0;
}

void FinishAncLink(AnalysisBuffer& b, AncFrameInfo& info)
{
    const int count = std::clamp(info.packet_count, 0, kAncPacketLimit);
    AncTypeList* types = b.anc_types;
    for (int i = 0; i < count; ++i)
    {
        AncPacketRecord& rec = info.packets[i];
        CopyName(rec.name, AncTypeName(rec.did, EffectiveSdid(rec.did, rec.sdid), rec.type_index));
        if (types == nullptr)
            continue;
        types->count = std::clamp(types->count, 0, kAncTypeSlots);
        bool listed = false;
        // Types are told apart by table index, so unregistered ones, which share index 0, take a
        // single slot.
        for (int k = 0; k < types->count && !listed; ++k)
            listed = types->entries[k].type_index == rec.type_index;
        if (!listed && types->count < kAncTypeSlots)
        {
            AncTypeEntry& e = types->entries[types->count++];
            std::memset(&e, 0, sizeof(e));
            e.link = rec.link;
            e.space = rec.space;
            e.did = rec.did;
            e.sdid = rec.sdid <= 0 ? -1 : rec.sdid;
            e.type_index = rec.type_index;
            CopyName(e.name, rec.name);
        }
    }

    // The Dolby metadata of the link is merged by its parser once that exists.

    if (AncFrameInfo* shown = b.shown_anc_info; shown != nullptr && shown != &info)
    {
        std::memcpy(shown->atc_info, info.atc_info, sizeof(info.atc_info));
        if (b.dolby_metadata != nullptr && b.dolby_metadata != shown->dolby_metadata)
            std::memcpy(shown->dolby_metadata, b.dolby_metadata, sizeof(shown->dolby_metadata));
        shown->audio_control = info.audio_control;
        shown->packet_count = count;
        std::memcpy(shown->packets, info.packets, sizeof(info.packets));
        if (AncStatistics* s = b.anc_statistics)
        {
            // Raised before the trigger check, so the frame containing the trigger is still
            // counted. State 2 stops only this counter; the entries go on counting.
            if (s->logging_state != 2)
                ++s->frames_logged;
            if (s->logging_state == 1)
                for (int i = 0; i < count; ++i)
                    if (info.packets[i].did == s->trigger_did && info.packets[i].sdid == s->trigger_sdid)
                    {
                        s->logging_state = 2;
                        break;
                    }
        }
        shown->afd = info.afd;
    }

    if (types != nullptr)
    {
        ++types->tick;
        if (types->period > 0 && types->tick >= types->period)
        {
            if (AncTypeList* shownTypes = b.shown_anc_types)
            {
                std::memset(shownTypes, 0, sizeof(*shownTypes));
                // Walking the indices downwards sorts the published list, since the accumulated
                // one is in order of first appearance.
                for (int index = kAncTypeRows - 1; index >= 0; --index)
                    for (int k = 0; k < types->count; ++k)
                        if (types->entries[k].type_index == index)
                            shownTypes->entries[shownTypes->count++] = types->entries[k];
                shownTypes->period = types->period;
            }
            // The clear would wipe the period too, and with a period of 0 the list would never be
            // published again.
            const int period = types->period;
            std::memset(types, 0, sizeof(*types));
            types->period = period;
        }
    }

    b.anc_list_count = count;
    std::memcpy(b.anc_list, info.packets, sizeof(info.packets));
}
